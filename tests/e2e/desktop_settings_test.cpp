// The desktop's settings in the real window: the light or dark preference that the settings portal
// publishes, and the text scale, by which WebKitGTK zooms the page.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/base/files.h"
#include "core/base/json.h"
#include "core/testing/kit.h"
#include "core/testing/notification_daemon.h"
#include "core/testing/settings_portal.h"
#include "tests/e2e/e2e_kit.h"
#include "tests/e2e/test_desktop_harness.h"

namespace vellicor::e2e {
namespace {

using namespace std::chrono_literals;
using testing::SessionBus;
using testing::SettingsPortal;

// A change of the look on a loaded machine; the bound only catches a hang.
constexpr auto kLookChangeTimeout = 60s;

// The probe program in "page-look" mode, started at once under a display and folders of its own:
// no agent program to find, no animations (the web view's reduced motion), the desktop's GTK
// settings.ini lines `gtk_settings` besides, and `env` over all that. The test follows the page's
// look (page_look_probe.js) through the file the page keeps up to date.
class LookingPage {
 public:
  explicit LookingPage(const std::map<std::string, std::string>& env, const std::string& gtk_settings = "") {
    write_file_atomic(run_.home.path() / "xdg-config" / "gtk-3.0" / "settings.ini",
                      "[Settings]\ngtk-enable-animations=0\n" + gtk_settings)
        .value();
    auto all = run_.env(display_);
    all["VELLICOR_PROBE_DIR"] = run_.home.path().string();
    for (const auto& [key, value] : env) all[key] = value;
    probe_.emplace(VELLICOR_IPC_PROBE, std::vector<std::string>{"page-look"}, all, output());
  }

  std::filesystem::path output() const { return run_.home.path() / "probe.out"; }
  const VirtualDisplay& display() const { return display_; }

  // Whether the page's look comes to satisfy `wanted`, serving the default main context (where a
  // stand-in portal answers) meanwhile; when it does not, the last look seen is noted.
  ::testing::AssertionResult reaches(const std::function<bool(const Json&)>& wanted,
                                     std::chrono::milliseconds timeout) {
    std::optional<Json> look;
    const auto satisfied = [&] { return look && look->is_object() && wanted(*look); };
    testing::pump_until(
        [&] {
          const std::string text = read_file_or_empty(run_.home.path() / "page-look.json");
          if (!text.empty()) look = Json::parse(text, nullptr, false);
          return satisfied() || probe_->wait_exit(0ms).has_value();
        },
        timeout);
    if (satisfied()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the page's look: " << (look ? look->dump() : "none") << "\n"
                                         << read_file_or_empty(output());
  }

  // Closes the window as its close button does; the program ends.
  void close() {
    XSession x(display_.name());
    std::optional<WindowInfo> window;
    ASSERT_TRUE(testing::eventually([&] { return (window = x.find_window("Brenmoor")).has_value(); }, 10s));
    x.request_close(window->id);
    EXPECT_EQ(probe_->wait_exit(kExitTimeout), 0) << read_file_or_empty(output());
  }

 private:
  VirtualDisplay display_;
  RunFolders run_;
  std::optional<Child> probe_;
};

const std::string kDarkBackground = "rgb(11, 11, 13)", kLightBackground = "rgb(247, 247, 248)";

// The page with the appearance "system", dark (or light) all through: its root's class, its
// background and the web view's prefers-color-scheme.
std::function<bool(const Json&)> dark_is(bool dark) {
  return [dark](const Json& look) {
    return look.value("appearance", "") == "system" && look.value("dark", !dark) == dark &&
           look.value("prefersDark", !dark) == dark &&
           look.value("background", "") == (dark ? kDarkBackground : kLightBackground);
  };
}

// With the appearance "system" under a desktop that prefers dark through its settings portal (as
// GNOME and KDE publish it, with a light GTK theme): the page is dark, and follows the user's
// changes of the preference.
TEST(DesktopSettings, TheAppearanceSystemFollowsThePortalsColorScheme) {
  ASSERT_TRUE(SessionBus::get().up()) << "dbus-daemon did not start";
  SettingsPortal portal(1);
  ASSERT_TRUE(portal.serving());
  LookingPage page(
      {{"DBUS_SESSION_BUS_ADDRESS", SessionBus::get().address()}, {"VELLICOR_PROBE_APPEARANCE", "system"}});

  ASSERT_TRUE(page.reaches(dark_is(true), kStartTimeout));
  portal.set_color_scheme(0);
  ASSERT_TRUE(page.reaches(dark_is(false), kLookChangeTimeout));
  portal.set_color_scheme(1);
  ASSERT_TRUE(page.reaches(dark_is(true), kLookChangeTimeout));
  page.close();
}

// A dark GTK theme chosen in the desktop's GTK settings decides where the portal does not: with no
// portal on the bus the page is dark; with one that has no preference too, until the user prefers
// light, and again once the preference is withdrawn.
TEST(DesktopSettings, WhereThePortalHasNoPreferenceTheGtkThemeDecides) {
  ASSERT_TRUE(SessionBus::get().up()) << "dbus-daemon did not start";
  const std::map<std::string, std::string> env = {{"DBUS_SESSION_BUS_ADDRESS", SessionBus::get().address()},
                                                  {"VELLICOR_PROBE_APPEARANCE", "system"}};
  const std::string gtk_dark = "gtk-application-prefer-dark-theme=1\n";
  {
    SCOPED_TRACE("no portal");
    LookingPage page(env, gtk_dark);
    ASSERT_TRUE(page.reaches(dark_is(true), kStartTimeout));
    page.close();
  }
  SCOPED_TRACE("no preference");
  SettingsPortal portal(0);
  ASSERT_TRUE(portal.serving());
  LookingPage page(env, gtk_dark);
  ASSERT_TRUE(page.reaches(dark_is(true), kStartTimeout));
  ASSERT_TRUE(testing::pump_until([&] { return !portal.asked().empty(); }, kStartTimeout));
  portal.set_color_scheme(2);
  ASSERT_TRUE(page.reaches(dark_is(false), kLookChangeTimeout));
  portal.set_color_scheme(0);
  ASSERT_TRUE(page.reaches(dark_is(true), kLookChangeTimeout));
  page.close();
}

// Larger system text (GDK_DPI_SCALE, as the desktop's text scale sets the font resolution) zooms
// the page; the window grows with it, so that the page keeps its own default and minimum sizes:
// 1320 × 840 CSS pixels at first, where the screen has room for that, and never under 960 × 600.
// At 1.5 the first size would be 1980 × 1260: the window stays within the 1920 × 1080 screen.
TEST(DesktopSettings, LargerSystemTextGivesThePageItsSizes) {
  const struct {
    std::string scale;
    int first_width, first_height;  // the window's
    int page_width, page_height;    // the page's at that size
    int min_width, min_height;      // the window's smallest
  } cases[] = {
      {"1.25", 1650, 1050, 1320, 840, 1200, 750},
      {"1.5", 1920, 1080, 1280, 720, 1440, 900},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("GDK_DPI_SCALE=" + c.scale);
    LookingPage page({{"GDK_DPI_SCALE", c.scale}});
    const auto sized = [](int width, int height) {
      return [=](const Json& look) { return look.value("width", 0) == width && look.value("height", 0) == height; };
    };
    ASSERT_TRUE(page.reaches(sized(c.page_width, c.page_height), kStartTimeout));
    XSession x(page.display().name());
    std::optional<WindowInfo> window;
    ASSERT_TRUE(testing::eventually([&] { return (window = x.find_window("Brenmoor")).has_value(); }, 10s));
    EXPECT_EQ(window->width, c.first_width);
    EXPECT_EQ(window->height, c.first_height);
    EXPECT_EQ(window->min_width, c.min_width);
    EXPECT_EQ(window->min_height, c.min_height);

    x.resize(window->id, 400, 300);
    ASSERT_TRUE(page.reaches(sized(960, 600), kLookChangeTimeout));
    page.close();
  }
}

}  // namespace
}  // namespace vellicor::e2e
