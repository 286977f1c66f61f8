/*
 * Builds the JSON form of a terminal's info, with an explicit null when there is no pid.
 */
#include "core/terminal/types.h"

namespace vellicor::terminal {

OrderedJson terminal_info_json(const TerminalInfo& info) {
  OrderedJson out = OrderedJson::object();
  out["id"] = info.id;
  out["pid"] = info.pid ? OrderedJson(*info.pid) : OrderedJson(nullptr);
  out["program"] = info.program;
  return out;
}

}  // namespace vellicor::terminal
