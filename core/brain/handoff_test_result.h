#pragma once
// Reading a handoff's test result from the JSON text of its test_json column.

#include <optional>
#include <string_view>

#include "core/brain/records.h"

namespace vellicor::brain {

// One JSON document, either an object whose members "command" (string), "passed" (true or false)
// and "summary" (string) each appear exactly once (other members are ignored), or an array of
// exactly those three values in that order; only white space may follow it. Anything else gives
// no test result.
std::optional<TestResult> parse_test_result(std::string_view text);

}  // namespace vellicor::brain
