#pragma once
// Test-only: writes gzip-compressed tar archives entry by entry, hostile ones included.

#include <string>

namespace vellicor::testing {

class TarWriter {
 public:
  // `type` is the tar type flag: '0' file, '5' folder, '2' symbolic link, '1' hard link, '3' device,
  // 'x' extended header, 'L' long name.
  TarWriter& add(const std::string& name, char type, const std::string& data = "", unsigned mode = 0644,
                 const std::string& link = "");
  TarWriter& file(const std::string& name, const std::string& data, unsigned mode = 0644) {
    return add(name, '0', data, mode);
  }
  // An extended header giving the next entry's path.
  TarWriter& pax_path(const std::string& path);
  std::string gzip() const;  // with the two closing zero blocks

 private:
  std::string tar_;
};

}  // namespace vellicor::testing
