/*
 * Runs the desktop program from process start to exit status. app_main prepares the process, has
 * the configuration built, opens the display and queues Host::start as work for the event loop.
 * start makes the window, ties the page outbox and the services to it, and sets up the application
 * last. Calls from the page then go through on_message to the app and are answered through a
 * PageResponder. A failed setup or the window's destruction ends the loop, and the exit code kept
 * in Host becomes the process's status.
 */
#include "app/gtk/desktop_app.h"

#include <gtk/gtk.h>
#include <pthread.h>

#include <csignal>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "app/gtk/bridge_script.h"
#include "app/gtk/color_scheme.h"
#include "app/gtk/desktop_services.h"
#include "app/gtk/main_window.h"
#include "app/gtk/page_outbox.h"
#include "app/gtk/start_stop.h"
#include "app/gtk/start_watch.h"
#include "app/gtk/web_process_env.h"
#include "app/shell/app.h"
#include "app/shell/setup/app_config.h"
#include "app/shell/setup/data_folder.h"
#include "app/shell/setup/start_timeline.h"

namespace vellicor::gtk {

namespace {

constexpr std::size_t kConfigStack = 8 * 1024 * 1024;

// The configuration is built on a thread of its own with an 8 MiB stack; the main thread waits.
// The error is the line for standard error.
std::expected<shell::AppConfig, std::string> build_config() {
  struct Job {
    // Two layers: empty until the thread has stored something, then either the configuration or
    // the error text.
    std::optional<std::expected<shell::AppConfig, std::string>> result;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kConfigStack);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        static_cast<Job*>(p)->result = shell::build_app_config();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  // Returning before the join is right here: no thread was made, so nothing holds the address of
  // job.
  if (rc != 0) return std::unexpected(std::string("unable to create thread with 8MiB stack"));
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result) {
    return std::unexpected("failed to create the generated configuration: " +
                           (job.result ? job.result->error() : std::string("no result")));
  }
  return std::move(**job.result);
}

// Holds what lives as long as the event loop. Members are destroyed in reverse order, so the app
// goes before the window, and the window before the services, outbox and configuration it uses.
// The runtime, assets and options are references and must outlive it.
class Host {
 public:
  Host(std::chrono::steady_clock::time_point started, std::vector<std::string> args, async::Runtime& runtime,
       shell::AppConfig config, const shell::AssetTable& assets, const HostOptions& options)
      : started_(started),
        args_(std::move(args)),
        runtime_(runtime),
        config_(std::move(config)),
        assets_(assets),
        options_(options),
        outbox_(PageOutbox::create()),
        services_(std::make_shared<DesktopServices>(outbox_, outbox_)) {}

  int exit_code() const { return exit_code_; }

  // The event loop's first event: the window, then setup.
  void start() {
    // Asked first, so that the answer is normally in before the page draws its first frame.
    color_scheme_ = std::make_unique<ColorSchemeWatch>(
        [](ColorScheme scheme) { apply_color_scheme(gtk_settings_get_default(), scheme); });
    auto website = website_dirs();
    // No window exists yet, so fail_setup passes a null parent for the message.
    if (!website) return fail_setup(shell::StartFailure{website.error(), {}});
    MainWindowSetup setup;
    // The window keeps this pointer and reads it again on each page load, so config_ must stay in
    // place while window_ lives.
    setup.config = &config_;
    setup.assets = &assets_;
    setup.website_data_dir = website->first;
    setup.website_cache_dir = website->second;
    setup.bridge_script = std::string(kBridgeScript);
    setup.extra_scripts = options_.extra_scripts;
    setup.on_message = [this](JSCValue* value, WebKitScriptMessageReply* reply) { on_message(value, reply); };
    setup.on_destroyed = [this] { on_window_destroyed(); };
    setup.on_active_changed = [this](bool active) { services_->on_window_active(active); };
    setup.page_restarts = options_.page_restarts;
    // No page comes back: nothing more is handed to the view.
    setup.on_page_lost = [this] { outbox_->detach(); };
    shell::timeline::mark("window setup");
    window_ = std::make_unique<MainWindow>(std::move(setup));
    watch_start(window_->context(), window_->view());
    // Attached before show(), because show() starts the page load.
    outbox_->attach(window_->view());
    services_->set_window(window_.get());
    shell::timeline::mark("view made");
    window_->show();
    shell::timeline::mark("window shown");

    shell::AppOptions app_options;
    app_options.started = started_;
    app_options.args = args_;
    app_options.add_commands = options_.add_commands;
    app_options.update_settings = options_.update_settings;
    auto app = shell::App::setup(std::move(app_options), services_, runtime_.executor());
    // The window is already on screen here and app_ stays null, so a page call is answered with a
    // failure.
    if (!app) return fail_setup(app.error());
    app_ = std::move(*app);
    shell::timeline::mark("app set up");
  }

 private:
  std::expected<std::pair<std::filesystem::path, std::filesystem::path>, std::string> website_dirs() {
    auto data = shell::app_local_data_dir();
    if (!data) return std::unexpected(data.error());
    auto cache = shell::user_cache_home();
    if (!cache) return std::unexpected(cache.error());
    // First the data folder, then the cache folder. Only the cache path gets the application
    // identifier added here.
    return std::pair{*data / "webview", *cache / std::string(shell::kAppIdentifier) / "webview"};
  }

  // The program ends once the user has read why (the window stays behind the message).
  void fail_setup(const shell::StartFailure& failure) {
    exit_code_ = stop_at_start("Failed to setup app: error encountered during setup hook: " + failure.reason, failure,
                               1, window_ ? window_->window() : nullptr);
    // Works because start() runs inside gtk_main; before the loop there would be nothing to quit.
    gtk_main_quit();
  }

  // A call from the page: only the text and the address the view shows are taken here.
  void on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
    // Made first so that both early failures below can answer the page through it.
    auto responder = std::make_unique<PageResponder>(outbox_, reply, value);
    if (!app_) return responder->answer(shell::Answer::failure("the application is not set up"));
    if (!jsc_value_is_string(value)) return responder->answer(shell::Answer::failure("malformed IPC message"));
    // The address comes from the view, not from the message. With no window, view or address it is
    // passed on as an empty string.
    const char* uri = window_ && window_->view() ? webkit_web_view_get_uri(window_->view()) : nullptr;
    g_autofree char* text = jsc_value_to_string(value);
    const std::string message(text);
    app_->on_page_message(uri == nullptr ? "" : uri, message, std::move(responder));
  }

  // The window is gone: it leaves the screen at once, nothing more reaches a page, the running
  // system is stopped (the loop serves nothing meanwhile), and the loop ends.
  void on_window_destroyed() {
    // The services hold a plain pointer to the window, so it is cleared before the steps that
    // follow.
    services_->set_window(nullptr);
    outbox_->detach();
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
    // Null when the window goes before setup has finished.
    if (app_) app_->shutdown();
    gtk_main_quit();
  }

  std::chrono::steady_clock::time_point started_;
  std::vector<std::string> args_;
  async::Runtime& runtime_;
  shell::AppConfig config_;
  const shell::AssetTable& assets_;
  const HostOptions& options_;
  std::shared_ptr<PageOutbox> outbox_;
  std::shared_ptr<DesktopServices> services_;
  std::unique_ptr<ColorSchemeWatch> color_scheme_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<shell::App> app_;
  int exit_code_ = 0;
};

}  // namespace

int app_main(std::chrono::steady_clock::time_point started, int argc, char** argv, const shell::AssetTable& assets,
             const HostOptions& options) {
  // A write to a closed pipe or socket then fails with EPIPE instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  set_web_process_environment();
  shell::timeline::enable_from_env(started);
  // Declared before host, which refers to it, so it is destroyed after host.
  async::Runtime runtime(2);
  g_set_prgname("brenmoor");
  auto built = build_config();
  if (!built) return stop_at_start(built.error(), shell::StartFailure{built.error(), {}}, 101);
  shell::AppConfig config = std::move(*built);
  shell::timeline::mark("config built");
  // Copied before gtk_init_check, which removes the options it handles from argv. The program's
  // name stays as the first entry.
  const std::vector<std::string> args(argv, argv + argc);

  g_set_application_name(config.product_name.c_str());
  // Unlike gtk_init, this returns FALSE when no display opens, so the failure can be reported with
  // a status.
  if (!gtk_init_check(&argc, &argv)) {
    const std::string line = "error while running Vellicor: the display could not be opened";
    return stop_at_start(line, shell::StartFailure{line, {}}, 1);
  }
  shell::timeline::mark("display open");
  Host host(started, args, runtime, std::move(config), assets, options);
  // High priority puts setup ahead of default-priority work, and G_SOURCE_REMOVE makes it run
  // once. The pointer to host stays valid because gtk_main returns before host leaves scope.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer h) -> gboolean {
        static_cast<Host*>(h)->start();
        return G_SOURCE_REMOVE;
      },
      &host, nullptr);
  gtk_main();
  return host.exit_code();
}

}  // namespace vellicor::gtk
