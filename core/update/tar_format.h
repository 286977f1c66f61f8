#pragma once
// The layout of a tar header block (ustar, with the pax and GNU extensions the unpacker reads): the
// one place its offsets and type flags are named.

#include <cstddef>
#include <cstdint>

namespace vellicor::update::tar {

inline constexpr std::size_t kBlock = 512;

// The zero bytes after an entry's data of `size` bytes, up to the next block.
constexpr std::uint64_t padding_after(std::uint64_t size) { return (kBlock - size % kBlock) % kBlock; }

struct Field {
  std::size_t offset;
  std::size_t size;
};

inline constexpr Field kName{0, 100};
inline constexpr Field kMode{100, 8};
inline constexpr Field kUid{108, 8};
inline constexpr Field kGid{116, 8};
inline constexpr Field kSize{124, 12};
inline constexpr Field kMtime{136, 12};
inline constexpr Field kChecksum{148, 8};
inline constexpr Field kTypeFlag{156, 1};
inline constexpr Field kLinkName{157, 100};
inline constexpr Field kMagic{257, 6};  // "ustar" and a NUL
inline constexpr Field kVersion{263, 2};
inline constexpr Field kPrefix{345, 155};

// Type flags.
inline constexpr char kFile = '0';
inline constexpr char kOldFile = '\0';
inline constexpr char kHardLink = '1';
inline constexpr char kSymlink = '2';
inline constexpr char kCharDevice = '3';
inline constexpr char kBlockDevice = '4';
inline constexpr char kFolder = '5';
inline constexpr char kFifo = '6';
inline constexpr char kContiguous = '7';
inline constexpr char kPaxHeader = 'x';    // "length key=value\n" records for the next entry
inline constexpr char kPaxGlobal = 'g';    // records for every later entry (not read)
inline constexpr char kGnuLongName = 'L';  // the next entry's name, as data
inline constexpr char kGnuLongLink = 'K';  // the next entry's link target, as data

}  // namespace vellicor::update::tar
