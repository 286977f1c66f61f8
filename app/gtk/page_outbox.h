#pragma once
// Everything that goes back to the page — command replies, application events and output-channel
// messages — passes through one `DeliveryPump` that the main thread drains. Any thread may push;
// nobody waits for the main thread. Events and channel messages go to the page as script runs, one
// at a time: the next leaves when the page has settled the last. Replies are returned through the
// web view's message reply, in queue order with the rest.

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "app/shell/delivery/delivery_pump.h"
#include "app/shell/wire/app_events.h"
#include "app/shell/wire/ipc_types.h"
#include "app/shell/wire/output_channel.h"

namespace vellicor::gtk {

class PageOutbox : public shell::AppEvents,
                   public shell::ChannelTransport,
                   public std::enable_shared_from_this<PageOutbox>,
                   private shell::DeliveryPump::Host {
 public:
  static std::shared_ptr<PageOutbox> create();
  ~PageOutbox() override;

  // Main thread: the web view that receives the deliveries.
  void attach(WebKitWebView* view);
  // Main thread: the window is gone; later pushes are dropped.
  void detach();

  bool emit(std::string_view name, std::string payload_json) override;
  bool send(std::uint64_t page_load, std::uint32_t channel, std::string bytes) override;
  void retire(std::uint64_t page_load, std::uint32_t channel) override;

  // Queues the reply text of one call; takes over the caller's references on `reply` and `values`
  // (the script context in which the reply's value is made).
  void reply(WebKitScriptMessageReply* reply, JSCContext* values, std::string text);

 private:
  PageOutbox();
  void schedule_drain() override;
  bool deliver(const std::string& batch_json, std::uint64_t batch) override;

  shell::DeliveryPump pump_;
  WebKitWebView* view_ = nullptr;  // main thread only
  gulong load_handler_ = 0;        // main thread only
};

// The means to answer one call from the page: hands the encoded answer to the outbox.
class PageResponder : public shell::Responder {
 public:
  // Takes new references on `reply` and on the context of the call's message value.
  PageResponder(std::shared_ptr<PageOutbox> outbox, WebKitScriptMessageReply* reply, JSCValue* message);
  ~PageResponder() override;
  void answer(shell::Answer answer) override;

 private:
  std::shared_ptr<PageOutbox> outbox_;
  WebKitScriptMessageReply* reply_;
  JSCContext* values_;
};

}  // namespace vellicor::gtk
