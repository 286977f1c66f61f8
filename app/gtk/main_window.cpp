/*
 * Builds the window that shows the page in a WebKit view and reacts to what happens to it. The
 * constructor prepares the web context, content manager, settings and policies before the view
 * that takes them; loading starts with show(). From then on signals drive the code: static
 * handlers get the object as user data and forward messages, focus changes and destruction to the
 * callbacks in MainWindowSetup. If the web process ends, the page is loaded again while
 * PageRestarts allows it, and after that a label replaces the view. window_ and view_ turn null
 * together when the window is destroyed.
 */
#include "app/gtk/main_window.h"

#include <cstdio>

#include "app/gtk/asset_scheme.h"
#include "app/gtk/context_menu.h"
#include "app/gtk/render_mode.h"
#include "app/gtk/window_icon.h"
#include "app/gtk/window_size.h"
#include "app/shell/bridge/ipc_permissions.h"

namespace vellicor::gtk {

namespace {

// The same name stands as the detail of the signal connected in the constructor; the two must
// match or no message arrives.
constexpr const char* kMessageHandler = "vellicor";

WebKitUserScript* top_frame_script(const std::string& source, WebKitUserScriptInjectionTime when) {
  // The two null lists set no address filter, so the script runs in the top frame whatever the
  // page's address.
  return webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, when, nullptr, nullptr);
}

const char* termination_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "it crashed or was killed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "it used more memory than it may";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "it was ended on request";
  }
  // Reached for a reason the cases above do not list, such as one added by a newer WebKitGTK.
  return "for an unknown reason";
}

}  // namespace

// restarts_ reads setup_, not the parameter, which has been moved from by then. This needs setup_
// to be declared before restarts_.
MainWindow::MainWindow(MainWindowSetup setup) : setup_(std::move(setup)), restarts_(setup_.page_restarts) {
  const shell::AppConfig& config = *setup_.config;

  g_autoptr(WebKitWebsiteDataManager) data =
      webkit_website_data_manager_new("base-data-directory", setup_.website_data_dir.c_str(), "base-cache-directory",
                                      setup_.website_cache_dir.c_str(), nullptr);
  context_.reset(webkit_web_context_new_with_website_data_manager(data));
  // Registered on the context before any load, since the page itself is served through this
  // scheme.
  register_asset_scheme_for(context_.get());

  content_.reset(webkit_user_content_manager_new());
  g_autoptr(WebKitUserScript) bridge =
      top_frame_script(setup_.bridge_script, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
  webkit_user_content_manager_add_script(content_.get(), bridge);
  for (const std::string& source : setup_.extra_scripts) {
    g_autoptr(WebKitUserScript) extra = top_frame_script(source, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END);
    webkit_user_content_manager_add_script(content_.get(), extra);
  }
  // Connected before the handler is registered, so that no message can arrive without a receiver.
  g_signal_connect(content_.get(), "script-message-with-reply-received::vellicor", G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), kMessageHandler, nullptr);

  g_autoptr(WebKitSettings) settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  if (!gpu_rendering_available()) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
#ifndef NDEBUG
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif

  // The welcome screen's sound plays on a first start, before any click.
  g_autoptr(WebKitWebsitePolicies) policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);

  // The context, content manager and policies can be given only at construction, hence
  // g_object_new with properties.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "user-content-manager",
                                       content_.get(), "settings", settings, "website-policies", policies, nullptr));
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "notify::title", G_CALLBACK(on_title_changed), this);
  attach_context_menu(view_);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, config.window.title.c_str());
  size_window_for_page(window_, config.window);
  set_window_icon(window_);
  // The container takes over the view's floating reference; view_ stays a plain pointer that does
  // not keep the view alive.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(on_active), this);
}

MainWindow::~MainWindow() {
  // The view's end may report its web process's end: nothing is loaded again here.
  if (view_ != nullptr) g_signal_handlers_disconnect_by_data(view_, this);
  // Null if the user closed the window. Otherwise the handlers go first, so this destruction does
  // not call on_destroyed.
  if (window_ != nullptr) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
  if (content_ != nullptr) g_signal_handlers_disconnect_by_data(content_.get(), this);
  // After the page was lost, on_destroy may have cleared view_ while this reference still holds
  // the view, so it is disconnected and destroyed here.
  if (lost_view_ != nullptr) {
    g_signal_handlers_disconnect_by_data(lost_view_.get(), this);
    gtk_widget_destroy(lost_view_.get());
  }
}

void MainWindow::register_asset_scheme_for(WebKitWebContext* context) {
  register_asset_scheme(context, *setup_.assets, setup_.config->content_security_policy);
}

void MainWindow::load_page() {
  // Always the configured start page, also after a restart: a window.url of "index.html" gives the
  // app origin followed by "/index.html".
  const std::string url = std::string(shell::kAppOrigin) + "/" + setup_.config->window.url;
  webkit_web_view_load_uri(view_, url.c_str());
}

void MainWindow::show() {
  // The load first: it launches the web process, the slowest step, while the window is realized and mapped.
  load_page();
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_present(window_);
}

void MainWindow::present() {
  // The window may already be destroyed when a request to show it comes in.
  if (window_ == nullptr) return;
  gtk_window_deiconify(window_);
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_present(window_);
}

void MainWindow::on_active(GObject*, GParamSpec*, gpointer self) {
  auto* me = static_cast<MainWindow*>(self);
  if (me->window_ != nullptr && me->setup_.on_active_changed) {
    me->setup_.on_active_changed(gtk_window_is_active(me->window_) != FALSE);
  }
}

gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // Navigation goes ahead for app addresses; others, and a missing address, are dropped and
      // the page stays where it is.
      if (uri != nullptr && shell::is_app_address(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    // Refused whatever the address, even one of the app's own.
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: webkit_policy_decision_ignore(decision); return TRUE;
    // FALSE leaves other decisions, such as those on responses, to WebKit's default handling.
    default: return FALSE;
  }
}

void MainWindow::on_title_changed(WebKitWebView* view, GParamSpec*, gpointer self) {
  auto* me = static_cast<MainWindow*>(self);
  const char* title = webkit_web_view_get_title(view);
  // A null or empty title, as a page may have while loading, leaves the current one in place.
  if (me->window_ != nullptr && title != nullptr && *title != '\0') gtk_window_set_title(me->window_, title);
}

gboolean MainWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer self) {
  static_cast<MainWindow*>(self)->setup_.on_message(value, reply);
  // TRUE tells WebKit the message is handled, which also allows the reply to be sent later.
  return TRUE;
}

void MainWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
  auto* me = static_cast<MainWindow*>(self);
  // Nothing to reload once the window is gone, and a view already replaced must not bring a second
  // message.
  if (me->window_ == nullptr || me->lost_view_ != nullptr) return;
  // A new load starts a new web process; the page re-attaches to what still runs.
  if (me->restarts_.allow(PageRestarts::Clock::now())) {
    std::fprintf(stderr, "vellicor: the page's web process ended (%s); loading the page again\n",
                 termination_reason(reason));
    me->load_page();
    return;
  }
  const auto& limit = me->restarts_.limit();
  std::fprintf(stderr,
               "vellicor: the page's web process ended (%s); the page was loaded again %d times within %lld s, so "
               "it is not loaded again\n",
               termination_reason(reason), limit.restarts,
               static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(limit.within).count()));
  me->show_page_lost();
}

// The view leaves the window (held until the window goes) and a plain message takes its place: it
// needs no web process.
void MainWindow::show_page_lost() {
  // The extra reference comes before the removal, because the container drops its own and the view
  // would otherwise be destroyed while view_ still points to it.
  lost_view_.reset(GTK_WIDGET(g_object_ref(view_)));
  gtk_container_remove(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  GtkWidget* message = gtk_label_new(nullptr);
  gtk_label_set_markup(GTK_LABEL(message),
                       "<big><b>Brenmoor's page keeps stopping</b></big>\n\n"
                       "Its web process ended several times in a short while, so the page is not loaded again. "
                       "Your agents and terminals are still running; closing this window stops them. Start "
                       "Brenmoor again to get the page back.");
  gtk_label_set_line_wrap(GTK_LABEL(message), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(message), 60);
  gtk_label_set_justify(GTK_LABEL(message), GTK_JUSTIFY_CENTER);
  gtk_container_add(GTK_CONTAINER(window_), message);
  gtk_widget_show(message);
  // The title may still be the one the lost page set, so the configured one is put back.
  gtk_window_set_title(window_, setup_.config->window.title.c_str());
  if (setup_.on_page_lost) setup_.on_page_lost();
}

void MainWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* me = static_cast<MainWindow*>(self);
  // Both are cleared before the callback, so that code it reaches sees null from window() and
  // view() instead of widgets being torn down.
  me->window_ = nullptr;
  me->view_ = nullptr;
  if (me->setup_.on_destroyed) me->setup_.on_destroyed();
}

}  // namespace vellicor::gtk
