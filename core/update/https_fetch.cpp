/*
 * Downloads one resource into memory with libcurl, using a new handle for each request.
 * `write_body` gathers an answer in a `Sink`, and `fetch_https` turns the outcome into the body or
 * an error text. A redirect only changes `url` and goes round the loop again. The time limit
 * covers all the requests together, while the size limit holds for each answer by itself.
 */
#include "core/update/https_fetch.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string_view>

namespace vellicor::update {

namespace {

// Lets a `unique_ptr` free the handle on every way out of the loop body, `continue` included.
struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

bool is_https(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() <= kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    const char c = url[i];
    if ((c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c) != kScheme[i]) return false;
  }
  return true;
}

// The status with its standard reason phrase; servers' own phrases are not used (HTTP/2 has none).
std::string status_text(long code) {
  struct Reason {
    long code;
    const char* text;
  };
  static constexpr Reason kReasons[] = {
      {300, "Multiple Choices"},    {301, "Moved Permanently"},     {302, "Found"},
      {303, "See Other"},           {307, "Temporary Redirect"},    {308, "Permanent Redirect"},
      {400, "Bad Request"},         {401, "Unauthorized"},          {403, "Forbidden"},
      {404, "Not Found"},           {408, "Request Timeout"},       {410, "Gone"},
      {429, "Too Many Requests"},   {500, "Internal Server Error"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"},
  };
  for (const Reason& reason : kReasons) {
    if (reason.code == code) return std::to_string(code) + " " + reason.text;
  }
  // A code outside the table stands alone: 418 gives "418".
  return std::to_string(code);
}

struct Sink {
  std::string body;
  std::size_t max_bytes = 0;
  bool too_large = false;
};

// libcurl calls this for each chunk and stops the transfer when the count returned differs from
// the count given.
std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  // Checked before the append, so the body never grows past the limit: with 1000 of 1024 bytes
  // held, a chunk of 24 fits and one of 25 does not.
  if (sink->body.size() + n > sink->max_bytes) {
    sink->too_large = true;
    return 0;  // ends the transfer
  }
  sink->body.append(data, n);
  return n;
}

std::string too_large_text(std::size_t max_bytes) {
  return "the download is larger than the limit of " + std::to_string(max_bytes) + " bytes";
}

}  // namespace

std::expected<std::string, std::string> fetch_https(const std::string& first_url, const FetchOptions& options) {
  static std::once_flag curl_ready;
  // Runs once, before the first handle is made, even when several threads fetch at the same time.
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  const auto started = std::chrono::steady_clock::now();
  std::string url = first_url;
  for (int redirects = 0;; ++redirects) {
    if (!is_https(url)) return std::unexpected("the update download URL " + url + " does not use the `https` protocol");
    // Earlier requests use up the same budget: after 2 s of a 5 s limit, the next gets 3 s.
    const auto left = options.timeout -
                      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    // Zero must not reach libcurl, which takes a timeout of 0 as no limit.
    if (left <= std::chrono::milliseconds(0)) return std::unexpected("the download took too long");

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return std::unexpected("the download could not be set up");
    CURL* c = curl.get();
    char error[CURL_ERROR_SIZE] = {};
    Sink sink;
    sink.max_bytes = options.max_bytes;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    // With this off, libcurl hands back the 3xx answer itself and the loop decides about the next
    // target.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 makes libcurl match the certificate's name against the host.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (options.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file->c_str());
    // Keeps libcurl from using signals for its timeouts, which do not mix well with threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    // Ends the transfer early when the server announces too large a size; `write_body` catches
    // answers that announce none.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_bytes));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);

    const CURLcode done = curl_easy_perform(c);
    // Comes first because a stop by `write_body` reaches here as a write error, which would
    // otherwise read as a failed download.
    if (sink.too_large || done == CURLE_FILESIZE_EXCEEDED) return std::unexpected(too_large_text(options.max_bytes));
    if (done == CURLE_OPERATION_TIMEDOUT) return std::unexpected("the download took too long");
    if (done != CURLE_OK) {
      return std::unexpected(std::string("the download failed: ") + (error[0] ? error : curl_easy_strerror(done)));
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 300 && status < 400) {
      char* location = nullptr;
      // Gives an absolute URL even when the server sent a relative one such as "/loop".
      curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
      // `redirects` counts those already followed: with a maximum of 5, the sixth redirect is an
      // error.
      if (location && redirects < options.max_redirects) {
        // The text belongs to the handle, so it is copied before `continue` frees that handle.
        url = location;
        continue;
      }
      if (location) return std::unexpected("the download was redirected too many times");
    }
    // A 3xx without a target ends here too, reported by its status.
    if (status < 200 || status >= 300)
      return std::unexpected("Download request failed with status: " + status_text(status));
    return std::move(sink.body);
  }
}

}  // namespace vellicor::update
