/*
 * Creates a uniquely named folder when constructed and deletes it with its contents when
 * destroyed.
 */
#pragma once
// A temporary folder for one test, removed afterwards.

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace vellicor::testing {

class TempDir {
 public:
  TempDir() {
    // `mkdtemp` overwrites the six X's in place, so the template has to be a writable string.
    std::string tmpl = (std::filesystem::temp_directory_path() / "vellicor-profiles-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace vellicor::testing
