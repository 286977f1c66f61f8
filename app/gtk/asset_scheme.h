#pragma once
// Serves the embedded page on vellicor://localhost/: registered secure and CORS-enabled; HTML pages
// carry the content security policy as a response header.

#include <webkit2/webkit2.h>

#include <string>

#include "app/shell/assets.h"

namespace vellicor::gtk {

// `table` must outlive the context.
void register_asset_scheme(WebKitWebContext* context, const shell::AssetTable& table, std::string base_policy);

}  // namespace vellicor::gtk
