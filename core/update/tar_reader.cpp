/*
 * Turns an inflating byte stream into tar entries, working in 512-byte blocks and only ever moving
 * forward. next() skips the rest of the previous entry, checks a header and gathers the names from
 * extended headers until an ordinary header takes them. `data_left_` and `padding_` record how far
 * the stream is from the next header; next() sets them and read_data() counts the first one down.
 * An entry's data must therefore be read before the following next().
 */
#include "core/update/tar_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "core/base/try.h"
#include "core/update/tar_format.h"

namespace vellicor::update {

namespace {

using Header = std::array<char, tar::kBlock>;

// A name that fills its field has no closing NUL, so the search for one stops at the field's
// width.
std::string text_field(const Header& header, tar::Field field) {
  const char* begin = header.data() + field.offset;
  return std::string(begin, strnlen(begin, field.size));
}

// Skips leading blanks and NULs and stops at the first one after a digit: "0000644" and a NUL give
// 0644. A blank field gives 0. Any other character gives nullopt, including the binary form GNU
// tar uses for very large numbers.
std::optional<std::uint64_t> octal_field(const Header& header, tar::Field field) {
  std::uint64_t value = 0;
  bool any = false;
  for (std::size_t i = 0; i < field.size; ++i) {
    const char c = header[field.offset + i];
    if (c == '\0' || c == ' ') {
      if (any) break;
      continue;
    }
    // The limit is tested before multiplying: the largest value let through, times 8 plus 7, is
    // exactly UINT64_MAX.
    if (c < '0' || c > '7' || value > (UINT64_MAX >> 3)) return std::nullopt;
    value = value * 8 + static_cast<std::uint64_t>(c - '0');
    any = true;
  }
  return value;
}

// The sum counts the checksum's own eight bytes as spaces, as the writer did before it knew the
// result. Bytes are added unsigned, or names outside ASCII would give another sum.
bool checksum_ok(const Header& header) {
  const auto stored = octal_field(header, tar::kChecksum);
  if (!stored) return false;
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < tar::kBlock; ++i) {
    const bool in_checksum = i >= tar::kChecksum.offset && i < tar::kChecksum.offset + tar::kChecksum.size;
    sum += in_checksum ? ' ' : static_cast<unsigned char>(header[i]);
  }
  return sum == *stored;
}

// The names an extended header gives the next entry.
struct ExtendedNames {
  std::optional<std::string> path;
  std::optional<std::string> link;
};

// Reads "length key=value\n" records; values are taken byte for byte.
void read_pax_records(std::string_view data, ExtendedNames& names) {
  // In "12 path=a/b\n" the length 12 counts itself, the space and the line break; `space` is 2, so
  // the record is the 8 characters "path=a/b". A malformed record ends the reading without an
  // error and keeps the names found so far; a repeated key takes the later value.
  while (!data.empty()) {
    const std::size_t space = data.find(' ');
    if (space == std::string_view::npos) return;
    std::size_t length = 0;
    for (char c : data.substr(0, space)) {
      // Testing before each further digit keeps `length` from overflowing on a long run of digits.
      if (c < '0' || c > '9' || length > data.size()) return;
      length = length * 10 + static_cast<std::size_t>(c - '0');
    }
    // Keeps `length - space - 2` from wrapping below zero and makes sure that each round consumes
    // something.
    if (length <= space + 1 || length > data.size()) return;
    const std::string_view record = data.substr(space + 1, length - space - 2);  // without the '\n'
    const std::size_t equals = record.find('=');
    if (equals != std::string_view::npos) {
      const std::string_view key = record.substr(0, equals);
      if (key == "path") names.path = std::string(record.substr(equals + 1));
      if (key == "linkpath") names.link = std::string(record.substr(equals + 1));
    }
    data.remove_prefix(length);
  }
}

// A GNU long name is the name followed by its terminating NUL; only that end is dropped, so a NUL
// inside the name stays for the caller to see.
std::string gnu_long_name(std::string data) {
  while (!data.empty() && data.back() == '\0') data.pop_back();
  return data;
}

}  // namespace

std::expected<void, std::string> TarReader::read_exactly(std::span<char> out) {
  auto got = VELLICOR_TRY(input_.read(out));
  if (got != out.size()) return std::unexpected("the package is cut short");
  return {};
}

// The data is inflated and thrown away in pieces, so a huge size in a header costs time but no
// memory.
std::expected<void, std::string> TarReader::skip(std::uint64_t bytes) {
  std::array<char, 16 * 1024> sink;
  while (bytes > 0) {
    const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, sink.size()));
    if (auto read = read_exactly(std::span(sink.data(), step)); !read) return read;
    bytes -= step;
  }
  return {};
}

std::expected<std::string, std::string> TarReader::read_extended_header(std::uint64_t size) {
  // Checked before the string is allocated, because the size comes from the archive.
  if (size > kMaxExtendedHeaderBytes) return std::unexpected("the package has an oversized extended header");
  std::string data(static_cast<std::size_t>(size), '\0');
  VELLICOR_TRY(read_exactly(data));
  VELLICOR_TRY(skip(tar::padding_after(size)));
  return data;
}

std::expected<std::optional<TarEntry>, std::string> TarReader::next() {
  // Both are zero on the first call. A size has at most 12 octal digits, so the sum cannot
  // overflow.
  VELLICOR_TRY(skip(data_left_ + padding_));
  data_left_ = 0;
  padding_ = 0;
  ExtendedNames pending;
  for (;;) {
    Header header;
    VELLICOR_TRY(read_exactly(header));
    // Must come before the checksum test: an all-zero block stores 0 but sums to 256, its eight
    // assumed spaces, and would be reported as damaged.
    if (std::all_of(header.begin(), header.end(), [](char c) { return c == '\0'; })) return std::nullopt;
    if (!checksum_ok(header)) return std::unexpected("the package has a damaged entry header");
    const auto size = octal_field(header, tar::kSize);
    if (!size) return std::unexpected("the package has a damaged entry header");
    // Extended headers count too, which bounds this loop when an archive holds nothing else.
    if (++entries_ > max_entries_) return std::unexpected("the package has too many entries");

    const char type = header[tar::kTypeFlag.offset];
    if (type == tar::kPaxHeader || type == tar::kGnuLongName || type == tar::kGnuLongLink) {
      auto data = VELLICOR_TRY(read_extended_header(*size));
      if (type == tar::kPaxHeader) read_pax_records(data, pending);
      if (type == tar::kGnuLongName) pending.path = gnu_long_name(std::move(data));
      if (type == tar::kGnuLongLink) pending.link = gnu_long_name(std::move(data));
      continue;
    }
    if (type == tar::kPaxGlobal) {
      VELLICOR_TRY(skip(*size + tar::padding_after(*size)));
      continue;
    }

    TarEntry entry;
    entry.type = type;
    entry.name = text_field(header, tar::kName);
    // Five bytes are compared because GNU tar puts a space where the standard has a NUL. The
    // prefix "a/b" and the name "c" give "a/b/c".
    const bool ustar = std::memcmp(header.data() + tar::kMagic.offset, "ustar", 5) == 0;
    if (ustar && header[tar::kPrefix.offset] != '\0') entry.name = text_field(header, tar::kPrefix) + "/" + entry.name;
    entry.link = text_field(header, tar::kLinkName);
    // An extended name replaces the header's, prefix included, as the header has room only for a
    // shortened one.
    if (pending.path) entry.name = std::move(*pending.path);
    if (pending.link) entry.link = std::move(*pending.link);
    // An unreadable mode becomes 0644 instead of an error. The mask keeps the setuid, setgid and
    // sticky bits, so the caller sees them.
    entry.mode = static_cast<unsigned>(octal_field(header, tar::kMode).value_or(0644) & 07777);
    entry.size = *size;
    data_left_ = *size;
    padding_ = tar::padding_after(*size);
    return entry;
  }
}

std::expected<std::size_t, std::string> TarReader::read_data(std::span<char> out) {
  const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(data_left_, out.size()));
  // Zero means the data is used up, or that `out` is empty.
  if (step == 0) return 0;
  VELLICOR_TRY(read_exactly(out.first(step)));
  data_left_ -= step;
  return step;
}

}  // namespace vellicor::update
