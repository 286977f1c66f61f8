#pragma once
// Test-only: writes gzip-compressed tar archives entry by entry, hostile ones included.

#include <cstdint>
#include <string>
#include <vector>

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
  // A file of `size` zero bytes, which are never held in memory: a package that unpacks to far more
  // than it weighs.
  TarWriter& zeros(const std::string& name, std::uint64_t size);
  // An extended header giving the next entry's path, or its link target.
  TarWriter& pax_path(const std::string& path) { return pax("path", path); }
  TarWriter& pax_linkpath(const std::string& link) { return pax("linkpath", link); }
  std::string gzip() const;  // with the two closing zero blocks

 private:
  TarWriter& pax(const std::string& key, const std::string& value);
  void header(const std::string& name, char type, std::uint64_t size, unsigned mode, const std::string& link);

  // The archive as pieces: bytes as they stand, then that many zero bytes.
  struct Piece {
    std::string bytes;
    std::uint64_t zeros = 0;
  };
  std::vector<Piece> pieces_;
};

}  // namespace vellicor::testing
