#pragma once
// The window "main": a GTK window holding the web view that shows the embedded page. The view's
// website data persists under the user's data folder; it never navigates away from the app origin
// and opens no other window. Touched only on the main thread.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/gtk/gobject_ptr.h"
#include "app/gtk/page_restarts.h"
#include "app/shell/assets.h"
#include "app/shell/setup/app_config.h"

namespace vellicor::gtk {

struct MainWindowSetup {
  const shell::AppConfig* config = nullptr;
  const shell::AssetTable* assets = nullptr;
  std::filesystem::path website_data_dir;
  std::filesystem::path website_cache_dir;
  // Injected at document start into the app's top frame.
  std::string bridge_script;
  // Further scripts run at the end of each load (test programs only).
  std::vector<std::string> extra_scripts;
  // A call from the page: the message's value and the means to reply.
  std::function<void(JSCValue* message, WebKitScriptMessageReply* reply)> on_message;
  // The window was destroyed.
  std::function<void()> on_destroyed;
  // The window became the active one (it has the keyboard focus) or stopped being it.
  std::function<void(bool active)> on_active_changed;
  // How often the page is loaded again after its web process ended.
  PageRestartLimit page_restarts;
  // The page's web process ended once too often: the window shows a message, no page comes back.
  std::function<void()> on_page_lost;
};

class MainWindow {
 public:
  explicit MainWindow(MainWindowSetup setup);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Shows the window and starts loading the page.
  void show();

  // Brings the window forward: out of the minimized state, shown, focused.
  void present();

  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  WebKitWebContext* context() const { return context_.get(); }

 private:
  // The window carries the page's document title (the page puts the number of waiting requests in it).
  static void on_title_changed(WebKitWebView* view, GParamSpec* spec, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);
  static void on_active(GObject* window, GParamSpec* spec, gpointer self);
  // The web process ended: the page is loaded again, or the window says why it is not.
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  void register_asset_scheme_for(WebKitWebContext* context);
  void load_page();
  void show_page_lost();

  MainWindowSetup setup_;
  PageRestarts restarts_;
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitUserContentManager> content_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // The view once a message took its place in the window; kept until the window goes.
  GObjectPtr<GtkWidget> lost_view_;
};

}  // namespace vellicor::gtk
