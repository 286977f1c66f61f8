#include "app/gtk/page_outbox.h"

#include <utility>

namespace vellicor::gtk {

std::shared_ptr<PageOutbox> PageOutbox::create() { return std::shared_ptr<PageOutbox>(new PageOutbox()); }

// The queue's wake-up holds no reference to the outbox; schedule_drain is called through it only
// while a pusher holds one.
PageOutbox::PageOutbox() : queue_([this] { schedule_drain(); }) {}

PageOutbox::~PageOutbox() = default;

namespace {

void release(WebKitScriptMessageReply* reply, JSCContext* values) {
  webkit_script_message_reply_unref(reply);
  g_object_unref(values);
}

}  // namespace

void PageOutbox::attach(WebKitWebView* view) { view_ = view; }

void PageOutbox::detach() {
  view_ = nullptr;
  // Replies still queued have no page to go to; their handles are released here, on the main thread.
  for (Item& item : queue_.close()) {
    if (auto* r = std::get_if<Reply>(&item)) release(r->handle, r->values);
  }
}

void PageOutbox::push(Item item) {
  if (!queue_.push(std::move(item))) {
    // Closed: the window is gone and the process is ending. A reply's handles must only be
    // released on the main thread, so a late reply's handles are left to the process's end.
  }
}

bool PageOutbox::emit(std::string_view name, std::string payload_json) {
  return queue_.push(shell::EventDelivery{std::string(name), std::move(payload_json)});
}

bool PageOutbox::send(std::uint64_t page_load, std::uint32_t channel, std::string bytes) {
  return queue_.push(shell::ChannelDelivery{page_load, channel, std::move(bytes)});
}

void PageOutbox::reply(WebKitScriptMessageReply* reply, JSCContext* values, std::string text) {
  push(Reply{reply, values, std::move(text)});
}

void PageOutbox::schedule_drain() {
  auto* self = new std::shared_ptr<PageOutbox>(shared_from_this());
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::shared_ptr<PageOutbox>*>(data))->drain();
        return G_SOURCE_REMOVE;
      },
      self, [](gpointer data) { delete static_cast<std::shared_ptr<PageOutbox>*>(data); });
}

void PageOutbox::flush(std::vector<shell::Delivery>& batch) {
  if (batch.empty()) return;
  if (view_ != nullptr) {
    const std::string script = shell::encode_delivery_script(batch);
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
  batch.clear();
}

void PageOutbox::drain() {
  std::vector<shell::Delivery> batch;
  for (Item& item : queue_.take_all()) {
    if (auto* delivery = std::get_if<shell::Delivery>(&item)) {
      batch.push_back(std::move(*delivery));
      continue;
    }
    flush(batch);
    Reply& r = std::get<Reply>(item);
    g_autoptr(GBytes) bytes = g_bytes_new(r.text.data(), r.text.size());
    g_autoptr(JSCValue) value = jsc_value_new_string_from_bytes(r.values, bytes);
    webkit_script_message_reply_return_value(r.handle, value);
    release(r.handle, r.values);
  }
  flush(batch);
}

PageResponder::PageResponder(std::shared_ptr<PageOutbox> outbox, WebKitScriptMessageReply* reply, JSCValue* message)
    : outbox_(std::move(outbox)),
      reply_(webkit_script_message_reply_ref(reply)),
      values_(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))) {}

PageResponder::~PageResponder() {
  if (reply_ != nullptr) answer(shell::Answer::failure("the command ended without an answer"));
}

void PageResponder::answer(shell::Answer answer) {
  if (reply_ == nullptr) return;  // answered already
  outbox_->reply(std::exchange(reply_, nullptr), std::exchange(values_, nullptr), shell::encode_reply(answer));
}

}  // namespace vellicor::gtk
