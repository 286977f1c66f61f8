/*
 * Turns a system error code into an error carrying only its text.
 */
#include "core/records/core_error.h"

#include "core/base/files.h"

namespace vellicor::records {

CoreError CoreError::other(const std::error_code& error) { return {Kind::other, error_text(error)}; }

}  // namespace vellicor::records
