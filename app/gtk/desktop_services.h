#pragma once
// The desktop host's services to the application: events and output-channel bytes to the page,
// desktop notifications with the window's attention and focus, the picker over the main window, and
// the system's clipboard and primary selection.
//
// Events and notifications keep the event bridge's order without anyone waiting: a notification is
// handed to the main thread, which passes it to the daemon without waiting for its answer, and an
// event emitted after it is passed on to the page only once that has happened.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/gtk/notifier.h"
#include "app/shell/bridge/host_services.h"

namespace vellicor::gtk {

class MainWindow;

class DesktopServices final : public shell::HostServices, public std::enable_shared_from_this<DesktopServices> {
 public:
  // Main thread. `page` receives the events and `channels` the output-channel bytes.
  DesktopServices(std::shared_ptr<shell::AppEvents> page, std::shared_ptr<shell::ChannelTransport> channels);

  // Main thread: the main window, or null once it is gone.
  void set_window(MainWindow* window);
  // Main thread: the window became active or inactive. Activation ends an attention request.
  void on_window_active(bool active);

  bool emit(std::string_view name, std::string payload_json) override;
  bool send(std::uint64_t page_load, std::uint32_t channel, std::string bytes) override;
  void retire(std::uint64_t page_load, std::uint32_t channel) override;
  void open_dialog(const shell::DialogOpenOptions& options, std::unique_ptr<shell::Responder> responder) override;

  bool window_has_focus() override { return focused_.load(); }
  void request_attention() override;
  void show_notification(const shell::DesktopNotification& notification) override;

  void read_text(shell::Selection which, std::function<void(std::optional<std::string>)> done) override;
  void write_text(shell::Selection which, const std::string& text) override;

 private:
  // Main thread: a click on a notification.
  void open_from_notification(const std::string& event, const std::string& payload);

  std::shared_ptr<shell::AppEvents> page_;
  std::shared_ptr<shell::ChannelTransport> channels_;
  Notifier notifier_;
  MainWindow* window_ = nullptr;  // main thread only
  std::atomic<bool> focused_ = false;
};

}  // namespace vellicor::gtk
