#include "app/gtk/page_outbox.h"

#include <string_view>
#include <utility>

#include "app/shell/setup/start_timeline.h"

namespace vellicor::gtk {

std::shared_ptr<PageOutbox> PageOutbox::create() { return std::shared_ptr<PageOutbox>(new PageOutbox()); }

// The pump's wake-up holds no reference to the outbox; schedule_drain is called through it only
// while a pusher holds one.
PageOutbox::PageOutbox() : pump_(*this) {}

PageOutbox::~PageOutbox() = default;

namespace {

void release(WebKitScriptMessageReply* reply, JSCContext* values) {
  webkit_script_message_reply_unref(reply);
  g_object_unref(values);
}

// What one script run carries to its completion.
struct BatchRun {
  std::shared_ptr<PageOutbox> outbox;
  std::uint64_t batch = 0;
};

}  // namespace

void PageOutbox::attach(WebKitWebView* view) {
  view_ = view;
  // A new document never settles the batch the old one was given.
  load_handler_ =
      g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         if (event == WEBKIT_LOAD_COMMITTED) static_cast<shell::DeliveryPump*>(data)->page_changed();
                       }),
                       &pump_);
}

void PageOutbox::detach() {
  if (view_ != nullptr && load_handler_ != 0) g_signal_handler_disconnect(view_, load_handler_);
  load_handler_ = 0;
  view_ = nullptr;
  // Replies still queued have no page to go to; their handles are released here, on the main thread.
  pump_.close();
}

bool PageOutbox::emit(std::string_view name, std::string payload_json) {
  return pump_.emit(std::string(name), std::move(payload_json));
}

bool PageOutbox::send(std::uint64_t page_load, std::uint32_t channel, std::string bytes) {
  return pump_.send(page_load, channel, std::move(bytes));
}

void PageOutbox::retire(std::uint64_t page_load, std::uint32_t channel) { pump_.retire(page_load, channel); }

void PageOutbox::reply(WebKitScriptMessageReply* reply, JSCContext* values, std::string text) {
  // Once closed, the window is gone and the process is ending. A reply's handles must only be
  // released on the main thread, so a late reply's handles are left to the process's end.
  pump_.reply([reply, values, text = std::move(text)](bool deliver) {
    if (deliver) {
      g_autoptr(GBytes) bytes = g_bytes_new(text.data(), text.size());
      g_autoptr(JSCValue) value = jsc_value_new_string_from_bytes(values, bytes);
      webkit_script_message_reply_return_value(reply, value);
      shell::timeline::mark("reply handed over");
    }
    release(reply, values);
  });
}

void PageOutbox::schedule_drain() {
  auto* self = new std::shared_ptr<PageOutbox>(shared_from_this());
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::shared_ptr<PageOutbox>*>(data))->pump_.drain();
        return G_SOURCE_REMOVE;
      },
      self, [](gpointer data) { delete static_cast<std::shared_ptr<PageOutbox>*>(data); });
}

bool PageOutbox::deliver(const std::string& batch_json, std::uint64_t batch) {
  if (view_ == nullptr) return false;
  // One function body for every batch, so the page compiles it once; the batch is its argument.
  static constexpr std::string_view kBody = "return __VELLICOR_DELIVER__(JSON.parse(batch));";
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert_value(&arguments, "batch", g_variant_new_string(batch_json.c_str()));
  auto* run = new BatchRun{shared_from_this(), batch};
  webkit_web_view_call_async_javascript_function(
      view_, kBody.data(), static_cast<gssize>(kBody.size()), g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<BatchRun> run(static_cast<BatchRun*>(data));
        g_autoptr(GError) error = nullptr;
        g_autoptr(JSCValue) value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
        (void)value;  // settled (or failed, or the page went away): either way the next batch may go
        run->outbox->pump_.finished(run->batch);
      },
      run);
  return true;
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
