#pragma once
// Everything that goes back to the page — command replies, application events and output-channel
// messages — passes through one FIFO that the main thread drains. Any thread may push; nobody waits
// for the main thread. Consecutive events and channel messages go to the page as one script run;
// replies are returned through the web view's message reply, in queue order with the rest.

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <variant>

#include "app/shell/app_events.h"
#include "app/shell/ipc_message.h"
#include "app/shell/ipc_types.h"
#include "app/shell/main_queue.h"
#include "app/shell/output_channel.h"

namespace vellicor::gtk {

class PageOutbox : public shell::AppEvents,
                   public shell::ChannelTransport,
                   public std::enable_shared_from_this<PageOutbox> {
 public:
  static std::shared_ptr<PageOutbox> create();
  ~PageOutbox() override;

  // Main thread: the web view that receives the deliveries.
  void attach(WebKitWebView* view);
  // Main thread: the window is gone; later pushes are dropped.
  void detach();

  bool emit(std::string_view name, std::string payload_json) override;
  bool send(std::uint64_t page_load, std::uint32_t channel, std::string bytes) override;

  // Queues the reply text of one call; takes over the caller's references on `reply` and `values`
  // (the script context in which the reply's value is made).
  void reply(WebKitScriptMessageReply* reply, JSCContext* values, std::string text);

 private:
  struct Reply {
    WebKitScriptMessageReply* handle = nullptr;
    JSCContext* values = nullptr;
    std::string text;
  };
  using Item = std::variant<Reply, shell::Delivery>;

  PageOutbox();
  void schedule_drain();
  void drain();
  void flush(std::vector<shell::Delivery>& batch);
  void push(Item item);

  shell::MainQueue<Item> queue_;
  WebKitWebView* view_ = nullptr;  // main thread only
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
