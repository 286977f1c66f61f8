/*
 * Carries the application's requests to the page, the window, the notification daemon and the
 * clipboard. Events pass through the notifier to keep their place behind notifications, while
 * channel bytes go straight to the transport. The window pointer and the focus flag are set from
 * the main thread, and dialogs and attention requests cope with a null window.
 */
#include "app/gtk/desktop_services.h"

#include <gtk/gtk.h>

#include "app/gtk/folder_dialog.h"
#include "app/gtk/main_window.h"
#include "app/gtk/system_clipboard.h"

namespace vellicor::gtk {

DesktopServices::DesktopServices(std::shared_ptr<shell::AppEvents> page,
                                 std::shared_ptr<shell::ChannelTransport> channels)
    : page_(std::move(page)),
      channels_(std::move(channels)),
      notifier_(
          [this](const std::string& event, const std::string& payload) { open_from_notification(event, payload); }) {}

void DesktopServices::set_window(MainWindow* window) {
  window_ = window;
  // A window that is gone reports no further focus change, so the flag is cleared here.
  if (window == nullptr) focused_ = false;
}

void DesktopServices::on_window_active(bool active) {
  focused_ = active;
  if (active && window_ != nullptr) gtk_window_set_urgency_hint(window_->window(), FALSE);
}

bool DesktopServices::emit(std::string_view name, std::string payload_json) {
  // Behind the notifications shown before it, which the main thread hands to the daemon first.
  notifier_.after_shown([page = page_, name = std::string(name), payload = std::move(payload_json)]() mutable {
    page->emit(name, std::move(payload));
  });
  // True means the event was queued, not that the page has received it.
  return true;
}

bool DesktopServices::send(std::uint64_t page_load, std::uint32_t channel, std::string bytes) {
  return channels_->send(page_load, channel, std::move(bytes));
}

void DesktopServices::retire(std::uint64_t page_load, std::uint32_t channel) { channels_->retire(page_load, channel); }

void DesktopServices::open_dialog(const shell::DialogOpenOptions& options,
                                  std::unique_ptr<shell::Responder> responder) {
  open_file_dialog(window_ != nullptr ? window_->window() : nullptr, options, std::move(responder));
}

void DesktopServices::request_attention() {
  // The idle callback may run after the services are gone, so it gets a weak reference on the
  // heap, freed by the source's destroy function.
  auto* self = new std::weak_ptr<DesktopServices>(weak_from_this());
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        if (auto me = static_cast<std::weak_ptr<DesktopServices>*>(data)->lock()) {
          // Window and focus are tested when the callback runs, so a window focused in the
          // meantime gets no hint.
          if (me->window_ != nullptr && !me->focused_) gtk_window_set_urgency_hint(me->window_->window(), TRUE);
        }
        return G_SOURCE_REMOVE;
      },
      self, [](gpointer data) { delete static_cast<std::weak_ptr<DesktopServices>*>(data); });
}

void DesktopServices::show_notification(const shell::DesktopNotification& notification) {
  notifier_.show(notification);
}

void DesktopServices::read_text(shell::Selection which, std::function<void(std::optional<std::string>)> done) {
  read_selection_text(which, std::move(done));
}

void DesktopServices::write_text(shell::Selection which, const std::string& text) { write_selection_text(which, text); }

void DesktopServices::open_from_notification(const std::string& event, const std::string& payload) {
  if (window_ != nullptr) window_->present();
  page_->emit(event, payload);
}

}  // namespace vellicor::gtk
