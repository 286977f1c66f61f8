/*
 * Answers the web view's requests for the app scheme out of an asset table in memory. Registration
 * gives the WebKit context one heap record with the table, the base policy and the warmer, and
 * each request is handled with that same record. A request first has its origin checked, then its
 * path looked up, and ends in either an error or a stream over the asset's bytes. The table is
 * only borrowed, while the record belongs to the registration and is deleted by its destroy
 * callback.
 */
#include "app/gtk/asset_scheme.h"

#include <libsoup/soup.h>

#include <memory>

#include "app/shell/asset_warmer.h"
#include "app/shell/setup/app_config.h"
#include "app/shell/setup/start_timeline.h"

namespace vellicor::gtk {

namespace {

struct SchemeData {
  const shell::AssetTable* table;
  std::string base_policy;
  shell::AssetWarmer warmed;
};

void fail(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* message) {
  g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, code, message);
  webkit_uri_scheme_request_finish_error(request, error);
}

void serve(WebKitURISchemeRequest* request, gpointer user_data) {
  auto* data = static_cast<SchemeData*>(user_data);
  // Only the app origin is served: vellicor://localhost/...
  g_autoptr(GUri) uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
  // GUri reports port -1 when the URI names none, so "localhost:80" is refused, as is
  // "user@localhost". g_strcmp0 accepts a URI without a host.
  const bool ours = uri != nullptr && g_strcmp0(g_uri_get_host(uri), "localhost") == 0 && g_uri_get_port(uri) == -1 &&
                    g_uri_get_userinfo(uri) == nullptr;
  const std::string path = uri != nullptr ? g_uri_get_path(uri) : "";
  if (!ours) {
    fail(request, G_IO_ERROR_PERMISSION_DENIED, "not the app origin");
    return;
  }

  shell::timeline::mark("asset asked", path);
  auto response = shell::serve_asset(*data->table, path, data->base_policy, &data->warmed);
  if (!response) {
    if (response.error() == shell::AssetError::not_found) {
      fail(request, G_IO_ERROR_NOT_FOUND, "not found");
    } else {
      fail(request, G_IO_ERROR_INVALID_DATA, "the asset could not be decompressed");
    }
    return;
  }

  // The body moves to the heap so that the GBytes can point into it without a copy. The stream
  // keeps a reference to the bytes and may be read after this function has returned; the string is
  // deleted with the last reference. From here on the size must come from `bytes`, since
  // response->body has been moved from.
  auto* body = new std::string(std::move(response->body));
  g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) reply =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(reply, response->mime_type.c_str());
  // Handed over whole: the response takes this reference.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (response->content_security_policy) {
    soup_message_headers_append(headers, "Content-Security-Policy", response->content_security_policy->c_str());
  }
  soup_message_headers_append(headers, "Content-Type", response->mime_type.c_str());
  webkit_uri_scheme_response_set_http_headers(reply, headers);
  webkit_uri_scheme_request_finish_with_response(request, reply);
  shell::timeline::mark("asset answered", path);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const shell::AssetTable& table, std::string base_policy) {
  const std::string scheme(shell::kAppScheme);
  // The context owns the manager, so it is not released here.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  auto* data = new SchemeData{&table, std::move(base_policy), shell::AssetWarmer(table)};
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, data,
                                         [](gpointer p) { delete static_cast<SchemeData*>(p); });
}

}  // namespace vellicor::gtk
