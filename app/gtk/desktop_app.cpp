#include "app/gtk/desktop_app.h"

#include <gtk/gtk.h>
#include <pthread.h>

#include <csignal>
#include <iostream>
#include <memory>
#include <optional>

#include "app/embedded_assets.h"
#include "app/gtk/bridge_script.h"
#include "app/gtk/folder_dialog.h"
#include "app/gtk/main_window.h"
#include "app/gtk/page_outbox.h"
#include "app/shell/app_config.h"
#include "app/shell/data_folder.h"
#include "app/shell/ipc_message.h"
#include "app/shell/ipc_permissions.h"
#include "app/shell/state_commands.h"

namespace vellicor::gtk {

namespace {

constexpr std::size_t kConfigStack = 8 * 1024 * 1024;

// The configuration is built on a thread of its own with an 8 MiB stack; the main thread waits.
shell::AppConfig build_config_or_exit() {
  struct Job {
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
  if (rc != 0) {
    std::cerr << "unable to create thread with 8MiB stack\n";
    std::exit(101);
  }
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result) {
    std::cerr << "failed to create the generated configuration: " << (job.result ? job.result->error() : "no result")
              << "\n";
    std::exit(101);
  }
  return std::move(**job.result);
}

class Host {
 public:
  Host(std::chrono::steady_clock::time_point started, async::Runtime& runtime, shell::AppConfig config,
       const HostOptions& options)
      : started_(started), runtime_(runtime), config_(std::move(config)), options_(options),
        outbox_(PageOutbox::create()) {}

  int exit_code() const { return exit_code_; }

  // The event loop's first event: the window, then setup.
  void start() {
    auto website = website_dirs();
    if (!website) return fail_setup(website.error());
    MainWindowSetup setup;
    setup.config = &config_;
    setup.assets = &embedded_assets();
    setup.website_data_dir = website->first;
    setup.website_cache_dir = website->second;
    setup.bridge_script = std::string(kBridgeScript);
    setup.extra_scripts = options_.extra_scripts;
    setup.on_message = [this](JSCValue* value, WebKitScriptMessageReply* reply) { on_message(value, reply); };
    setup.on_destroyed = [this] { on_window_destroyed(); };
    window_ = std::make_unique<MainWindow>(std::move(setup));
    outbox_->attach(window_->view());
    window_->show();

    if (auto error = setup_app()) return fail_setup(*error);
  }

 private:
  std::expected<std::pair<std::filesystem::path, std::filesystem::path>, std::string> website_dirs() {
    auto data = shell::app_local_data_dir();
    if (!data) return std::unexpected(data.error());
    auto cache = shell::user_cache_home();
    if (!cache) return std::unexpected(cache.error());
    return std::pair{*data / "webview", *cache / std::string(shell::kAppIdentifier) / "webview"};
  }

  // Chooses the data folder, builds the application state and hands it to the command layer.
  std::optional<std::string> setup_app() {
    auto data_dir = shell::choose_data_dir();
    if (!data_dir) return data_dir.error();
    auto state = std::make_shared<shell::AppState>();
    state->started = started_;
    state->data_dir = *data_dir;

    shell::CommandTable table;
    shell::add_state_commands(table);
    if (options_.add_commands) options_.add_commands(table);
    dispatcher_ = std::make_unique<shell::Dispatcher>(
        std::move(table), shell::CommandContext{std::move(state), shell::AppHandle{outbox_, outbox_}},
        runtime_.executor());
    return std::nullopt;
  }

  void fail_setup(const std::string& error) {
    std::cerr << "Failed to setup app: error encountered during setup hook: " << error << "\n";
    exit_code_ = 1;
    gtk_main_quit();
  }

  void on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
    auto responder = std::make_unique<PageResponder>(outbox_, reply, value);
    const char* uri = window_ && window_->view() ? webkit_web_view_get_uri(window_->view()) : nullptr;
    if (uri == nullptr || !shell::is_app_address(uri)) {
      return responder->answer(shell::Answer::failure("calls are accepted only from the app's own page"));
    }
    if (!jsc_value_is_string(value)) return responder->answer(shell::Answer::failure("malformed IPC message"));
    char* text = jsc_value_to_string(value);
    auto message = shell::parse_ipc_message(text);
    g_free(text);
    if (!message) return responder->answer(shell::Answer::failure(message.error()));

    switch (shell::route_call(message->name)) {
      case shell::IpcRoute::refused:
        return responder->answer(shell::Answer::failure(shell::call_refused(message->name)));
      case shell::IpcRoute::dialog_open:
        return open_file_dialog(window_->window(), shell::read_dialog_open_options(message->payload),
                                std::move(responder));
      case shell::IpcRoute::command:
        break;
    }
    shell::Call call{std::move(message->name), std::move(message->payload), message->page_load, std::move(responder)};
    if (!dispatcher_ || !dispatcher_->dispatch(call)) {
      call.responder->answer(shell::Answer::failure(shell::command_not_found(call.name)));
    }
  }

  // The window is gone: nothing more reaches a page, and the loop ends.
  void on_window_destroyed() {
    outbox_->detach();
    gtk_main_quit();
  }

  std::chrono::steady_clock::time_point started_;
  async::Runtime& runtime_;
  shell::AppConfig config_;
  const HostOptions& options_;
  std::shared_ptr<PageOutbox> outbox_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<shell::Dispatcher> dispatcher_;
  int exit_code_ = 0;
};

}  // namespace

int app_main(std::chrono::steady_clock::time_point started, int argc, char** argv, const HostOptions& options) {
  std::signal(SIGPIPE, SIG_IGN);
  async::Runtime runtime(2);
  shell::AppConfig config = build_config_or_exit();

  g_set_prgname("brenmoor");
  g_set_application_name(config.product_name.c_str());
  if (!gtk_init_check(&argc, &argv)) {
    std::cerr << "error while running Vellicor: the display could not be opened\n";
    return 1;
  }
  Host host(started, runtime, std::move(config), options);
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
