/*
 * Answers a page request with an asset from the table, its media type and, for HTML, a content
 * security policy. serve_asset decodes the path, looks for an entry under several names, and takes
 * the body from the warmer if it has it or else decompresses it. The policy is the base one with
 * the table's script hashes added.
 */
#include "app/shell/assets.h"

#include "app/shell/asset_warmer.h"
#include "core/assets/compression.h"
#include "core/base/try.h"

namespace vellicor::shell {

using assets::decompress_asset;
using assets::find_asset;

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only `text` is lowered, and only its ASCII letters, so the suffix must be given in lower case.
bool ends_with_ci(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  const std::string_view tail = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

}  // namespace

// Decodes in a single pass, so "%2541" becomes "%41" and not "A". A percent sign without two hex
// digits after it stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string mime_type_for(std::string_view key) {
  struct Kind {
    std::string_view extension, mime;
  };
  static constexpr Kind kinds[] = {
      {".html", "text/html"},        {".js", "text/javascript"}, {".mjs", "text/javascript"},
      {".css", "text/css"},          {".woff2", "font/woff2"},   {".woff", "font/woff"},
      {".ttf", "font/ttf"},          {".mp3", "audio/mpeg"},     {".svg", "image/svg+xml"},
      {".png", "image/png"},         {".ico", "image/x-icon"},   {".json", "application/json"},
      {".wasm", "application/wasm"}, {".txt", "text/plain"},
  };
  for (const Kind& k : kinds) {
    if (ends_with_ci(key, k.extension)) return std::string(k.mime);
  }
  return "application/octet-stream";
}

// Adds the hashes at the end of the script-src directive: "script-src 'self'; img-src *" becomes
// "script-src 'self' H; img-src *" for a hash H. A policy without that directive gets one
// appended.
std::string policy_with_script_hashes(std::string_view base_policy, std::span<const std::string_view> hashes) {
  std::string policy(base_policy);
  if (hashes.empty()) return policy;
  std::string extra;
  for (std::string_view h : hashes) {
    extra += ' ';
    extra += h;
  }
  // The directive starts the policy or follows "; ".
  std::size_t at = std::string::npos;
  for (std::size_t pos = policy.find("script-src"); pos != std::string::npos;
       pos = policy.find("script-src", pos + 1)) {
    const bool starts = pos == 0 || policy[pos - 1] == ' ' || policy[pos - 1] == ';';
    const std::size_t after = pos + std::string_view("script-src").size();
    // Keeps longer names such as script-src-elem from being taken for the directive.
    const bool whole = after == policy.size() || policy[after] == ' ' || policy[after] == ';';
    if (starts && whole) {
      at = pos;
      break;
    }
  }
  if (at == std::string::npos) {
    if (!policy.empty()) policy += "; ";
    policy += "script-src" + extra;
    return policy;
  }
  const std::size_t end = policy.find(';', at);
  policy.insert(end == std::string::npos ? policy.size() : end, extra);
  return policy;
}

std::expected<AssetResponse, AssetError> serve_asset(const AssetTable& table, std::string_view request_path,
                                                     std::string_view base_policy, AssetWarmer* warmed) {
  std::string_view raw = request_path;
  // One slash is dropped before decoding, so "/" becomes empty and leads to index.html.
  if (raw.ends_with('/')) raw.remove_suffix(1);
  std::string path = percent_decode(raw);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }

  // The first match wins: "/help" tries "/help", "/help.html" and "/help/index.html". The main
  // page comes last, so an unknown path gets that page, and not_found is returned only when the
  // table lacks it.
  const AssetEntry* entry = nullptr;
  for (const std::string& candidate :
       {"/" + path, "/" + path + ".html", "/" + path + "/index.html", std::string("/index.html")}) {
    entry = find_asset(table, candidate);
    if (entry != nullptr) break;
  }
  if (entry == nullptr) return std::unexpected(AssetError::not_found);

  std::optional<std::string> body = warmed != nullptr ? warmed->take(entry->key) : std::nullopt;
  if (!body) {
    auto decompressed = VELLICOR_TRY(decompress_asset(*entry));
    body = std::move(decompressed);
  }
  AssetResponse response{std::string(entry->key), std::move(*body), mime_type_for(entry->key), std::nullopt};
  // Judged by the entry found and not by the requested path, so a path that fell back to the main
  // page gets the policy too.
  if (entry->key.ends_with(".html")) {
    response.content_security_policy = policy_with_script_hashes(base_policy, table.script_hashes);
  }
  return response;
}

}  // namespace vellicor::shell
