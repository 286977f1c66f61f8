/*
 * Feeds the start-up timeline from the GTK side. A short-lived timer marks stalls of the main
 * loop, signal handlers mark the web process's launch and the load steps, and a probe left with
 * the timeline later runs a script in the page and passes its result to `finish`. With the
 * timeline off, none of this is installed.
 */
#include "app/gtk/start_watch.h"

#include <chrono>
#include <string>

#include "app/shell/setup/start_timeline.h"

namespace vellicor::gtk {

namespace {

const char* load_step(WebKitLoadEvent event) {
  switch (event) {
    case WEBKIT_LOAD_STARTED: return "load started";
    case WEBKIT_LOAD_REDIRECTED: return "load redirected";
    case WEBKIT_LOAD_COMMITTED: return "load committed";
    case WEBKIT_LOAD_FINISHED: return "load finished";
  }
  // Reached only by a value outside the four cases; having no `default` lets the compiler warn
  // about an enumerator that is not handled.
  return "load";
}

void probe_page(WebKitWebView* view) {
  const std::string_view script = shell::timeline::page_probe_script();
  // The length is passed because a string_view need not end in a zero byte. The null world name
  // runs the script in the page's own script world.
  webkit_web_view_call_async_javascript_function(
      view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        g_autoptr(GError) error = nullptr;
        g_autoptr(JSCValue) value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        // A failed call or a result that is not a string leaves this null, and "null" is passed
        // on, so the timeline is finished either way.
        g_autofree char* text = value != nullptr && jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
        shell::timeline::finish(text != nullptr ? text : "null");
      },
      nullptr);
}

// Ticks every 5 ms for the first seconds and marks each tick that came much later than that: the
// times the main loop was held by something.
void watch_main_loop() {
  using Clock = std::chrono::steady_clock;
  struct Ticks {
    Clock::time_point last = Clock::now();
    Clock::time_point until = Clock::now() + std::chrono::seconds(4);
  };
  // High priority puts the tick ahead of ordinary sources that are ready too, so a gap means that
  // something held the loop, not that a queue was waiting. The source owns the Ticks and deletes
  // them when it is removed.
  g_timeout_add_full(
      G_PRIORITY_HIGH, 5,
      [](gpointer data) -> gboolean {
        auto* ticks = static_cast<Ticks*>(data);
        const auto now = Clock::now();
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(now - ticks->last).count();
        // The gap includes the normal 5 ms wait: a tick 30 ms after the last is marked "30 ms",
        // one after 12 ms is ignored.
        if (gap >= 25) shell::timeline::mark("main loop held", std::to_string(gap) + " ms");
        ticks->last = now;
        // Checked after the mark, so a stall that runs past the four seconds is still recorded by
        // the last tick.
        return now < ticks->until ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
      },
      new Ticks, [](gpointer data) { delete static_cast<Ticks*>(data); });
}

}  // namespace

void watch_start(WebKitWebContext* context, WebKitWebView* view) {
  if (!shell::timeline::enabled()) return;
  watch_main_loop();
  g_signal_connect(context, "initialize-web-extensions",
                   G_CALLBACK(+[](WebKitWebContext*, gpointer) { shell::timeline::mark("web process launching"); }),
                   nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     shell::timeline::mark(load_step(event));
                   }),
                   nullptr);
  // `ready` comes from the command's thread; the page is asked from the main loop.
  shell::timeline::set_page_probe([view] {
    // The reference is taken when the probe is called and dropped after the callback, which keeps
    // the view alive while the call waits for the main loop.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          probe_page(static_cast<WebKitWebView*>(data));
          return G_SOURCE_REMOVE;
        },
        g_object_ref(view), g_object_unref);
  });
}

}  // namespace vellicor::gtk
