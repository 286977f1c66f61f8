#include "app/shell/setup/start_failure.h"

#include <string_view>

#include "app/shell/setup/app_config.h"
#include "core/base/json.h"
#include "core/base/text.h"
#include "core/brain/brain_file.h"
#include "core/supervisor/data_layout.h"

namespace vellicor::shell {

namespace fs = std::filesystem;

namespace {

// A path in a text: quoted, control characters escaped, as the reason names the data folder.
std::string quoted(const fs::path& path) { return Json(lossy_utf8(path.native())).dump(); }

// How the brain's refusals of its file end, after the file's path: the ones that moving the file
// away mends.
constexpr std::string_view kMovableRefusals[] = {
    " belongs to another program; it was left as it is",
    " is a symbolic link to a missing file; it was left as it is",
};

bool refuses_brain_file(std::string_view reason, const fs::path& brain) {
  for (const std::string_view ending : kMovableRefusals) {
    if (reason.ends_with(brain.string() + std::string(ending))) return true;
  }
  return false;
}

// Every file of the old brain goes: a -wal or -journal left beside a new file would be taken for
// the new file's own, or removed.
std::string move_brain_advice(const fs::path& brain) {
  std::string out = "To start with a new brain, move these files out of the data folder, then start " +
                    std::string(kProductName) + " again:";
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    const fs::path file = brain.string() + suffix;
    if (suffix[0] == '\0' || brain::something_at(file)) out += "\n" + quoted(file);
  }
  out += "\nThey stay as they are; " + std::string(kProductName) + " makes a new brain in their place.";
  return out;
}

}  // namespace

std::string already_running_advice(const fs::path& dir) {
  return std::string(kProductName) + " is already running on the data folder " + quoted(dir) +
         ". Use its window, or close it and start " + std::string(kProductName) + " again.";
}

StartFailure supervisor_failure(std::string reason, const fs::path& data_dir) {
  const fs::path brain = supervisor::DataLayout(data_dir).brain_file();
  std::string advice = refuses_brain_file(reason, brain) ? move_brain_advice(brain) : std::string();
  return StartFailure{std::move(reason), std::move(advice)};
}

StartMessage start_message(const StartFailure& failure) {
  std::string details = lossy_utf8(failure.reason);
  // The reason is a clause ("the data folder … is in use …"); in the window it opens a paragraph.
  if (!details.empty() && details[0] >= 'a' && details[0] <= 'z')
    details[0] = static_cast<char>(details[0] - 'a' + 'A');
  if (!failure.advice.empty()) details += "\n\n" + lossy_utf8(failure.advice);
  return StartMessage{std::string(kProductName), std::string(kProductName) + " could not start", std::move(details)};
}

}  // namespace vellicor::shell
