#pragma once
// The settings every connection to brain.sqlite uses, in the app and in the agents' brain MCP
// servers alike: busy timeout 5 s, WAL journal, foreign keys on, synchronous NORMAL; no value longer
// than kMaxLoadedValueBytes loaded, and long texts read by their heads (long_texts.h).

#include "core/brain/sqlite.h"

namespace vellicor::brain {

inline constexpr int kBusyTimeoutMs = 5000;

SqlResult<void> apply_connection_settings(Connection& db);

}  // namespace vellicor::brain
