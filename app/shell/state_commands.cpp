/*
 * Registers two synchronous commands that ignore their arguments and answer from the shared
 * AppState.
 */
#include "app/shell/state_commands.h"

#include "app/shell/measure_file.h"

namespace vellicor::shell {

OrderedJson snapshot_record(const AppState& s) {
  // OrderedJson keeps insertion order, so the order of these assignments is the order in the
  // answer.
  OrderedJson record = OrderedJson::object();
  record["providers"] = OrderedJson::array();
  record["missing_providers"] = s.warnings;
  record["profiles"] = OrderedJson::array();
  record["projects"] = OrderedJson::array();
  record["sessions"] = OrderedJson::array();
  record["approvals"] = OrderedJson::array();
  return record;
}

void add_state_commands(CommandTable& table) {
  table.add_sync("snapshot", [](const CommandContext& c, const Args&) { return Answer::record(snapshot_record(*c.s)); });
  table.add_sync("ui_ready", [](const CommandContext& c, const Args&) {
    // Taken once, before the file is written: the answer and the measure carry the same number.
    const std::uint64_t ms = elapsed_ms(c.s->started, std::chrono::steady_clock::now());
    record_start_up_measure(ms);
    return Answer::value(Json(ms));
  });
}

}  // namespace vellicor::shell
