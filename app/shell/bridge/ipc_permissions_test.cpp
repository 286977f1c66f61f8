/*
 * Pins the call routing and the address check with near misses, which differ from an accepted text
 * by a suffix, a trailing space or letter case.
 */
#include "app/shell/bridge/ipc_permissions.h"

#include <gtest/gtest.h>

namespace vellicor::shell {
namespace {

TEST(IpcPermissions, OnlyTheOpenDialogOfThePluginsIsGranted) {
  EXPECT_EQ(route_call("plugin:dialog|open"), IpcRoute::dialog_open);
  // The last entry ends in a space: the grant needs the whole name to match, and a name that
  // misses it still carries the plugin prefix.
  for (std::string_view refused :
       {"plugin:dialog|message", "plugin:dialog|ask", "plugin:dialog|confirm", "plugin:dialog|save",
        "plugin:updater|check", "plugin:updater|download", "plugin:updater|install",
        "plugin:updater|download_and_install", "plugin:window|close", "plugin:dialog|open "}) {
    EXPECT_EQ(route_call(refused), IpcRoute::refused) << refused;
  }
  // Routing does not check that a command exists, so "nope" passes as one, and so does
  // "Plugin:dialog|open", whose capital letter keeps it from matching the prefix.
  for (std::string_view command : {"snapshot", "update_check", "update_install", "nope", "Plugin:dialog|open"}) {
    EXPECT_EQ(route_call(command), IpcRoute::command) << command;
  }
  EXPECT_EQ(call_refused("plugin:dialog|message"), "Command plugin:dialog|message not allowed");
}

TEST(IpcPermissions, AppAddresses) {
  for (std::string_view ours : {"vellicor://localhost", "vellicor://localhost/", "vellicor://localhost/index.html",
                                "vellicor://localhost/settings?x=1", "vellicor://localhost#top"}) {
    EXPECT_TRUE(is_app_address(ours)) << ours;
  }
  // The first three begin with the complete app origin and fail on the character after it: ".",
  // ":" and "@".
  for (std::string_view other :
       {"vellicor://localhost.example.com/", "vellicor://localhost:8080/", "vellicor://localhost@evil/",
        "vellicor://other/", "http://localhost/", "https://example.com/", "about:blank", "file:///etc/passwd", "",
        "vellicor:", "VELLICOR://localhost/"}) {
    EXPECT_FALSE(is_app_address(other)) << other;
  }
}

}  // namespace
}  // namespace vellicor::shell
