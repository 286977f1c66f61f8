#pragma once
// The page's one native dialog: "plugin:dialog|open", a file or folder picker.
// Arguments: {"options": {"directory": bool, "multiple": bool, "title": text, "defaultPath": text}};
// every member is optional and a member of another type counts as absent.

#include <optional>
#include <string>
#include <vector>

#include "app/shell/wire/ipc_types.h"

namespace vellicor::shell {

struct DialogOpenOptions {
  bool directory = false;
  bool multiple = false;
  std::optional<std::string> title;
  std::optional<std::string> default_path;
};

DialogOpenOptions read_dialog_open_options(const Payload& payload);

// null when nothing was chosen; the path, or with `multiple` the array of paths.
Answer dialog_open_answer(const std::vector<std::string>& paths, bool multiple);

}  // namespace vellicor::shell
