#pragma once
// Moved to the test kit (core/testing/block_on.h); kept only until the tests of the process layer,
// the agent process and the supervisor include the kit themselves.

#include "core/testing/block_on.h"

namespace vellicor::async::testing {

using vellicor::testing::block_on;

}  // namespace vellicor::async::testing
