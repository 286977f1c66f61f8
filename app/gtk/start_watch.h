#pragma once
// The desktop host's part of the start-up timeline: the web view's load steps, the web process's
// launch and, once the page is ready, the page's own performance entries.

#include <webkit2/webkit2.h>

namespace vellicor::gtk {

// Only when the timeline is on; `view` must outlive the start.
void watch_start(WebKitWebContext* context, WebKitWebView* view);

}  // namespace vellicor::gtk
