#include "tools/vellicor-brain-mcp/notify.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace vellicor::brain_mcp {

namespace {

struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct EasyFree {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlString {
  void operator()(char* text) const { curl_free(text); }
};

std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, 0) != CURLUE_OK) return std::nullopt;
  std::unique_ptr<char, CurlString> owned(raw);
  return std::string(raw);
}

// A header value must not be able to start another header.
bool is_header_safe(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c != 0x7f; });
}

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

}  // namespace

bool is_loopback_http_address(std::string_view address) {
  std::unique_ptr<CURLU, UrlFree> url(curl_url());
  if (!url) return false;
  const std::string text(address);
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
  const auto scheme = url_part(url.get(), CURLUPART_SCHEME);
  const auto host = url_part(url.get(), CURLUPART_HOST);
  if (url_part(url.get(), CURLUPART_USER)) return false;
  return scheme == "http" && (host == "127.0.0.1" || host == "[::1]");
}

std::expected<long, std::string> post_notice(const NoticePost& post) {
  if (!is_loopback_http_address(post.address)) return std::unexpected(std::string("not a loopback http address"));
  std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
  if (!easy) return std::unexpected(std::string("the HTTP client could not start"));

  std::unique_ptr<curl_slist, ListFree> headers;
  auto add_header = [&headers](const std::string& line) {
    if (curl_slist* longer = curl_slist_append(headers.get(), line.c_str())) {
      (void)headers.release();
      headers.reset(longer);
    }
  };
  add_header("Content-Type: application/json");
  add_header("Expect:");  // no 100-continue round trip for larger payloads
  if (post.token && is_header_safe(*post.token)) add_header("X-Vellicor-Token: " + *post.token);

  const long limit_ms = static_cast<long>(post.time_limit.count());
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, post.address.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_PROXY, "");
  curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, limit_ms);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, limit_ms);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, post.payload.data());
  curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post.payload.size()));
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, discard);

  const CURLcode rc = curl_easy_perform(e);
  if (rc != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(rc)));
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

}  // namespace vellicor::brain_mcp
