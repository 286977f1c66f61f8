/*
 * Answers whether the GPU may draw the page, from a device folder and one optional setting. The
 * form without arguments gathers /dev and the environment's value and hands them to the other,
 * which reads nothing else, so a test can pass a folder of its own.
 */
#include "app/gtk/render_mode.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "core/base/text.h"
#include "core/os/environment.h"

namespace vellicor::gtk {

namespace {

// Mesa reads the variable as a boolean: "1", "true", "yes" and "y", in any case, are true.
bool asks_for_software(std::string_view value) {
  constexpr std::array<std::string_view, 4> kTrue{"1", "true", "yes", "y"};
  // The list is lower case, so "True" matches through ascii_lower; "0" and "" match nothing and
  // leave the GPU allowed.
  return std::ranges::find(kTrue, ascii_lower(value)) != kTrue.end();
}

bool has_render_node(const std::filesystem::path& dri) {
  std::error_code error;
  // A folder that cannot be opened sets `error` instead of throwing, and the loop ends before its
  // first step.
  for (std::filesystem::directory_iterator it(dri, error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace

bool gpu_rendering_available(const std::filesystem::path& dev, std::optional<std::string_view> always_software) {
  // The setting is asked first: it wins even where a render node exists.
  if (always_software && asks_for_software(*always_software)) return false;
  std::error_code error;
  return has_render_node(dev / "dri") || std::filesystem::exists(dev / "nvidiactl", error);
}

bool gpu_rendering_available() {
  const auto environment = os::Environment::current();
  return gpu_rendering_available("/dev", environment.get("LIBGL_ALWAYS_SOFTWARE"));
}

}  // namespace vellicor::gtk
