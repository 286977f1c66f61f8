#pragma once
// What the application needs from the desktop host: the outbox to the page (events and output
// channels, from any thread), desktop notifications (from the event bridge), the native file or
// folder picker and the system's clipboard and primary selection (main thread).

#include <memory>

#include "app/shell/bridge/desktop_notifier.h"
#include "app/shell/wire/app_events.h"
#include "app/shell/wire/clipboard.h"
#include "app/shell/wire/dialog_options.h"
#include "app/shell/wire/ipc_types.h"
#include "app/shell/wire/output_channel.h"

namespace vellicor::shell {

class HostServices : public AppEvents, public ChannelTransport, public DesktopNotifier, public Clipboard {
 public:
  // Shows the picker without blocking the loop; answers `responder` once the user has chosen.
  virtual void open_dialog(const DialogOpenOptions& options, std::unique_ptr<Responder> responder) = 0;
};

}  // namespace vellicor::shell
