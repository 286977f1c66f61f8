/*
 * Runs the two-argument form against scratch folders filled with plain files, so the result does
 * not depend on the graphics card or environment of the machine running the tests. One test goes
 * through a table of nodes and settings, the other takes a folder that does not exist.
 */
#include "app/gtk/render_mode.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/testing/kit.h"

namespace vellicor::gtk {
namespace {

struct Case {
  std::string name;
  std::vector<std::string> nodes;  // files under the device folder
  // No value means the variable is unset, which the table keeps apart from one set to an empty
  // string.
  std::optional<std::string_view> always_software;
  bool available;
};

TEST(RenderMode, TheGraphicsCardIsUsedOnlyWhereThereIsOneAndSoftwareIsNotAskedFor) {
  const std::vector<Case> cases = {
      {"no device folder entries", {}, std::nullopt, false},
      {"a display card without a render node", {"dri/card0"}, std::nullopt, false},
      {"a render node", {"dri/card0", "dri/renderD128"}, std::nullopt, true},
      {"the NVIDIA driver's control node", {"nvidiactl"}, std::nullopt, true},
      {"software asked for", {"dri/renderD128"}, "1", false},
      {"software asked for in words", {"dri/renderD128"}, "True", false},
      {"software turned off", {"dri/renderD128"}, "0", true},
      {"an empty setting", {"dri/renderD128"}, "", true},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so that one case's nodes cannot make the next one pass.
    testing::ScratchDir dev;
    for (const std::string& node : c.nodes) {
      std::filesystem::create_directories((dev / node).parent_path());
      // An ordinary file will do for a device node, since the code under test looks at names and
      // existence, not at the file's type.
      std::ofstream(dev / node).put('\0');
    }
    EXPECT_EQ(gpu_rendering_available(dev.path(), c.always_software), c.available) << c.name;
  }
}

TEST(RenderMode, AMissingDeviceFolderMeansNoGraphicsCard) {
  testing::ScratchDir dev;
  // Nothing creates "absent", so both the folder listing and the nvidiactl lookup meet a missing
  // path and must give false without throwing.
  EXPECT_FALSE(gpu_rendering_available(dev / "absent", std::nullopt));
}

}  // namespace
}  // namespace vellicor::gtk
