#include "app/gtk/color_scheme.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/testing/notification_daemon.h"
#include "core/testing/settings_portal.h"

namespace vellicor::gtk {
namespace {

using vellicor::testing::pump_until;
using vellicor::testing::SessionBus;
using vellicor::testing::SettingsPortal;
using Changes = std::vector<ColorScheme>;

TEST(ColorScheme, APortalValueIsReadInsideAnyNumberOfVariants) {
  const auto wrapped = [](GVariant* value, int times) {
    for (int i = 0; i < times; ++i) value = g_variant_new_variant(value);
    return g_variant_ref_sink(value);
  };
  const struct {
    GVariant* value;
    std::optional<ColorScheme> scheme;
  } cases[] = {
      {wrapped(g_variant_new_uint32(0), 0), ColorScheme::no_preference},
      {wrapped(g_variant_new_uint32(1), 0), ColorScheme::prefer_dark},
      {wrapped(g_variant_new_uint32(2), 0), ColorScheme::prefer_light},
      // A value the reader does not know is no preference.
      {wrapped(g_variant_new_uint32(7), 0), ColorScheme::no_preference},
      // ReadOne's answer, and Read's, which wraps it once more.
      {wrapped(g_variant_new_uint32(1), 1), ColorScheme::prefer_dark},
      {wrapped(g_variant_new_uint32(2), 2), ColorScheme::prefer_light},
      {wrapped(g_variant_new_int32(1), 1), std::nullopt},
      {wrapped(g_variant_new_string("prefer-dark"), 1), std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? std::string("null") : std::string(g_variant_print(c.value, TRUE)));
    EXPECT_EQ(color_scheme_of(c.value), c.scheme);
    if (c.value != nullptr) g_variant_unref(c.value);
  }
}

// What a watch reported, in order.
struct Recorder {
  Changes changes;
  ColorSchemeWatch::OnChange callback() {
    return [this](ColorScheme scheme) { changes.push_back(scheme); };
  }
  bool reached(const Changes& expected) {
    return pump_until([&] { return changes.size() >= expected.size(); }) && changes == expected;
  }
};

// The answer of a current portal (ReadOne) and of an older one (Read only, its value wrapped once
// more), then the user's changes; a change of another setting, of the same key in another
// namespace or of a value that is not a number is not followed. Signals from the portal arrive in
// the order it sent them, so the last expected change shows that none of the others was taken.
TEST(ColorSchemeWatch, FollowsThePortalsAnswerAndItsChanges) {
  ASSERT_TRUE(SessionBus::get().up()) << "dbus-daemon did not start";
  const struct {
    SettingsPortal::Methods methods;
    std::vector<std::string> asked;
  } cases[] = {
      {SettingsPortal::Methods::read_one, {"ReadOne"}},
      {SettingsPortal::Methods::read, {"ReadOne", "Read"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked.back());
    SettingsPortal portal(1, c.methods);
    ASSERT_TRUE(portal.serving());
    Recorder recorder;
    ColorSchemeWatch watch(recorder.callback());
    ASSERT_TRUE(recorder.reached({ColorScheme::prefer_dark}));
    EXPECT_EQ(portal.asked(), c.asked);

    portal.set_color_scheme(0);
    ASSERT_TRUE(recorder.reached({ColorScheme::prefer_dark, ColorScheme::no_preference}));
    portal.signal("org.freedesktop.appearance", "accent-color", g_variant_new("(ddd)", 0.1, 0.2, 0.3));
    portal.signal("org.gnome.desktop.interface", "color-scheme", g_variant_new_uint32(1));
    portal.signal("org.freedesktop.appearance", "color-scheme", g_variant_new_string("dark"));
    portal.set_color_scheme(2);
    EXPECT_TRUE(recorder.reached({ColorScheme::prefer_dark, ColorScheme::no_preference, ColorScheme::prefer_light}));
  }
}

// A portal that keeps its answers back until the test releases them.
class ColorSchemeWatchSlowPortal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SessionBus::get().up()) << "dbus-daemon did not start";
    portal.emplace(1);
    ASSERT_TRUE(portal->serving());
    portal->hold_answers();
  }
  // Whether a watch's question has reached the portal.
  bool asked() {
    return pump_until([&] { return !portal->asked().empty(); });
  }

  std::optional<SettingsPortal> portal;
  Recorder recorder;
};

// The user changes the setting while the portal has not answered: the answer, older than the
// change, is dropped. The portal answers before it signals the next change, so that change
// arriving shows the answer has been handled.
TEST_F(ColorSchemeWatchSlowPortal, AChangeBeforeTheAnswerWinsOverIt) {
  ColorSchemeWatch watch(recorder.callback());
  ASSERT_TRUE(asked());
  portal->set_color_scheme(2);
  ASSERT_TRUE(recorder.reached({ColorScheme::prefer_light}));
  portal->release_answers();
  portal->set_color_scheme(0);
  EXPECT_TRUE(recorder.reached({ColorScheme::prefer_light, ColorScheme::no_preference}));
}

// A watch that goes before its answer comes: nothing is reported after it, and nothing fails.
TEST_F(ColorSchemeWatchSlowPortal, NothingIsReportedOnceTheWatchIsGone) {
  {
    ColorSchemeWatch watch(recorder.callback());
    ASSERT_TRUE(asked());
  }
  portal->release_answers();
  portal->set_color_scheme(2);
  // A second watch shares the process's bus connection, on which the first one's answer and the
  // signal came before the second one's answer.
  Recorder later;
  ColorSchemeWatch watch(later.callback());
  ASSERT_TRUE(later.reached({ColorScheme::prefer_light}));
  EXPECT_TRUE(recorder.changes.empty());
}

}  // namespace
}  // namespace vellicor::gtk
