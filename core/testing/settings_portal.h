#pragma once
// Part of the test kit for the desktop host's tests (GUI builds only, it needs GIO): a stand-in for
// the desktop's settings portal on the private session bus (notification_daemon.h), holding
// org.freedesktop.portal.Desktop while it lives. It knows one setting, the appearance's
// "color-scheme", and answers it as the portal does: ReadOne with the value, Read with the value
// wrapped in one more variant; an older portal knows Read only.
//
//   SettingsPortal portal(1);                 answers 1 (prefer dark)
//   SettingsPortal portal(1, Methods::read);  the same through Read only (ReadOne is unknown)
//   portal.set_color_scheme(0)                the user changes it: SettingChanged(appearance, color-scheme, 0)
//   portal.signal(namespace, key, value)      SettingChanged for any setting
//   portal.hold_answers() / release_answers() keeps its answers back until released, in order
//   portal.asked()                            the read calls it has had, in order ("ReadOne", "Read")
//
// Its calls are served on the default main context (pump_until).

#include <gio/gio.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vellicor::testing {

class SettingsPortal {
 public:
  enum class Methods { read_one, read };

  explicit SettingsPortal(std::uint32_t color_scheme, Methods methods = Methods::read_one);
  ~SettingsPortal();
  SettingsPortal(const SettingsPortal&) = delete;
  SettingsPortal& operator=(const SettingsPortal&) = delete;

  bool serving() const { return registration_ != 0; }
  void set_color_scheme(std::uint32_t value);
  // `value` may be floating; it is sent as the signal's variant.
  void signal(const std::string& space, const std::string& key, GVariant* value);
  void hold_answers();
  void release_answers();
  std::vector<std::string> asked() const { return asked_; }

 private:
  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
                      GDBusMethodInvocation* invocation, gpointer self);
  void answer(GDBusMethodInvocation* invocation, GVariant* value);

  GDBusConnection* bus_;
  Methods methods_;
  std::uint32_t color_scheme_;
  unsigned registration_ = 0;
  bool holding_ = false;
  std::vector<std::pair<GDBusMethodInvocation*, GVariant*>> held_;
  std::vector<std::string> asked_;
};

}  // namespace vellicor::testing
