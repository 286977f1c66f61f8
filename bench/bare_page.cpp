// The yardstick for the start-up benchmark: a bare WebKitGTK program, a window of the program's
// size whose page makes one script-message call. The call writes {"ui_ready_ms": N} (milliseconds
// since main began) to the file named by VELLICOR_MEASURE_FILE, as the program's own `ui_ready`
// does, and the program then waits to be killed. With --after-first-frame the page makes its call
// only after its own first frame (an animation frame, then a task), as the program's page sends
// `ui_ready` once its first frame is up.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::chrono::steady_clock::time_point g_started;

constexpr const char* kPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Bare</title></head><body><p>Bare page</p>"
    "<script>window.webkit.messageHandlers.ready.postMessage('ready');</script></body></html>";

constexpr const char* kPageAfterFirstFrame =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Bare</title></head><body><p>Bare page</p>"
    "<script>requestAnimationFrame(() => setTimeout(() => "
    "window.webkit.messageHandlers.ready.postMessage('ready')));</script></body></html>";

void on_ready(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_started).count();
  const char* path = std::getenv("VELLICOR_MEASURE_FILE");
  if (path == nullptr) return;
  if (FILE* file = std::fopen(path, "w")) {
    std::fprintf(file, "{\"ui_ready_ms\": %lld}\n", static_cast<long long>(ms));
    std::fclose(file);
  }
}

}  // namespace

int main(int argc, char** argv) {
  g_started = std::chrono::steady_clock::now();
  gtk_init(&argc, &argv);
  const bool after_first_frame = argc > 1 && std::strcmp(argv[1], "--after-first-frame") == 0;
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::ready", G_CALLBACK(on_ready), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "ready");
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1320, 840);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), after_first_frame ? kPageAfterFirstFrame : kPage, "about:blank");
  gtk_main();
  return 0;
}
