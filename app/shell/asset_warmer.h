#pragma once
// The page's text assets (pages, scripts, style sheets), decompressed on a worker thread as soon as
// the window is made, so that the first requests of the page are answered without decompressing on
// the main thread. Each warmed body is handed out once; a later request decompresses as usual.

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "core/assets/asset_table.h"

namespace vellicor::shell {

class AssetWarmer {
 public:
  // Starts the worker; `table` must outlive the warmer.
  explicit AssetWarmer(const assets::AssetTable& table);
  // Stops the worker after the asset it is on.
  ~AssetWarmer();
  AssetWarmer(const AssetWarmer&) = delete;
  AssetWarmer& operator=(const AssetWarmer&) = delete;

  // The decompressed body of the asset `key`, when it has been warmed and not taken yet.
  std::optional<std::string> take(std::string_view key);
  // Blocks until the worker has been through every text asset.
  void wait();

 private:
  void run(const std::stop_token& stop, const assets::AssetTable& table);

  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::unordered_map<std::string_view, std::string> bodies_;
  std::jthread worker_;
};

}  // namespace vellicor::shell
