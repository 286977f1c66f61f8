#pragma once
// Reads the entries of a tar archive from an inflating stream, one header at a time, and hands each
// entry's data out piece by piece. Extended headers (pax "path" and "linkpath", GNU long names) are
// applied to the entry they precede; what the names hold is the caller's to judge.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "core/update/gunzip_stream.h"

namespace vellicor::update {

struct TarEntry {
  char type = '0';  // a type flag of tar_format.h
  std::string name;
  std::string link;   // a link's target
  unsigned mode = 0;  // the permission bits as stored
  std::uint64_t size = 0;
};

class TarReader {
 public:
  // An extended header's data is read whole, so it may hold at most this many bytes.
  static constexpr std::size_t kMaxExtendedHeaderBytes = 64 * 1024;

  // At most `max_entries` headers, extended ones included.
  TarReader(GunzipStream& input, std::size_t max_entries) : input_(input), max_entries_(max_entries) {}

  // The next entry; nullopt at the archive's closing zero block. Skips what is left of the entry
  // before it.
  std::expected<std::optional<TarEntry>, std::string> next();

  // Up to `out.size()` bytes of the present entry's data; 0 once it is all read.
  std::expected<std::size_t, std::string> read_data(std::span<char> out);

 private:
  std::expected<void, std::string> read_exactly(std::span<char> out);
  std::expected<void, std::string> skip(std::uint64_t bytes);
  std::expected<std::string, std::string> read_extended_header(std::uint64_t size);

  GunzipStream& input_;
  std::size_t max_entries_;
  std::size_t entries_ = 0;
  std::uint64_t data_left_ = 0;  // of the present entry
  std::uint64_t padding_ = 0;    // after the present entry's data, up to the next block
};

}  // namespace vellicor::update
