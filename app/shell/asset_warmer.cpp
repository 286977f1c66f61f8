#include "app/shell/asset_warmer.h"

#include "core/assets/compression.h"

namespace vellicor::shell {

namespace {

// The text kinds the page asks for first; fonts and media are decompressed when requested.
bool is_warmed_kind(std::string_view key) {
  return key.ends_with(".html") || key.ends_with(".js") || key.ends_with(".mjs") || key.ends_with(".css");
}

}  // namespace

AssetWarmer::AssetWarmer(const assets::AssetTable& table)
    : worker_([this, &table](const std::stop_token& stop) { run(stop, table); }) {}

AssetWarmer::~AssetWarmer() {
  worker_.request_stop();
  if (worker_.joinable()) worker_.join();
}

void AssetWarmer::run(const std::stop_token& stop, const assets::AssetTable& table) {
  for (const assets::AssetEntry& entry : table.entries) {
    if (stop.stop_requested()) break;
    if (!is_warmed_kind(entry.key)) continue;
    // A blob that does not decompress is left to the request, which reports it.
    auto body = assets::decompress_asset(entry);
    if (!body) continue;
    const std::lock_guard lock(mutex_);
    bodies_.emplace(entry.key, std::move(*body));
  }
  const std::lock_guard lock(mutex_);
  done_ = true;
  done_changed_.notify_all();
}

std::optional<std::string> AssetWarmer::take(std::string_view key) {
  const std::lock_guard lock(mutex_);
  const auto found = bodies_.find(key);
  if (found == bodies_.end()) return std::nullopt;
  std::string body = std::move(found->second);
  bodies_.erase(found);
  return body;
}

void AssetWarmer::wait() {
  std::unique_lock lock(mutex_);
  done_changed_.wait(lock, [this] { return done_; });
}

}  // namespace vellicor::shell
