#include "core/update/package_unpack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "core/base/unique_fd.h"

namespace vellicor::update {

namespace {

constexpr std::size_t kBlock = 512;

std::expected<std::string, std::string> gunzip(std::string_view data, std::size_t max_bytes) {
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return std::unexpected("the package could not be read");
  std::string out;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  char buffer[1 << 16];
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) {
      inflateEnd(&stream);
      return std::unexpected("the package is not a valid gzip stream");
    }
    out.append(buffer, sizeof buffer - stream.avail_out);
    if (out.size() > max_bytes) {
      inflateEnd(&stream);
      return std::unexpected("the package unpacks to more than " + std::to_string(max_bytes) + " bytes");
    }
    if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) {
      inflateEnd(&stream);
      return std::unexpected("the package is cut short");
    }
  }
  inflateEnd(&stream);
  return out;
}

std::string field(const char* header, std::size_t offset, std::size_t size) {
  const char* begin = header + offset;
  return std::string(begin, strnlen(begin, size));
}

std::optional<std::uint64_t> octal(const char* header, std::size_t offset, std::size_t size) {
  std::uint64_t value = 0;
  bool any = false;
  for (std::size_t i = 0; i < size; ++i) {
    const char c = header[offset + i];
    if (c == '\0' || c == ' ') {
      if (any) break;
      continue;
    }
    if (c < '0' || c > '7' || value > (UINT64_MAX >> 3)) return std::nullopt;
    value = value * 8 + static_cast<std::uint64_t>(c - '0');
    any = true;
  }
  return value;
}

bool checksum_ok(const char* header) {
  const auto stored = octal(header, 148, 8);
  if (!stored) return false;
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(header[i]);
  }
  return sum == *stored;
}

// The path's components, or nullopt when it is absolute, empty or uses "..".
std::optional<std::vector<std::string>> components(std::string_view path) {
  if (path.empty() || path.front() == '/') return std::nullopt;
  std::vector<std::string> parts;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

// A link target relative to the link's own folder (depth = number of folders above the link inside
// the package) must not climb above the package's top.
bool link_stays_inside(std::string_view target, std::size_t depth) {
  if (target.empty() || target.front() == '/') return false;
  std::size_t level = depth;
  while (!target.empty()) {
    const std::size_t slash = target.find('/');
    const std::string_view part = target.substr(0, slash);
    if (part == "..") {
      if (level == 0) return false;
      --level;
    } else if (!part.empty() && part != ".") {
      ++level;
    }
    if (slash == std::string_view::npos) break;
    target.remove_prefix(slash + 1);
  }
  return true;
}

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// Opens (making it when missing) each folder of `parts` but the last, below `root`, never following
// a symbolic link; gives the descriptor of the last entry's folder.
std::expected<UniqueFd, std::string> open_parent(int root, const std::vector<std::string>& parts,
                                                 const std::string& name) {
  UniqueFd dir(fcntl(root, F_DUPFD_CLOEXEC, 0));
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (mkdirat(dir.get(), parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
      return std::unexpected(errno_text("the package entry " + name + " could not be unpacked"));
    }
    UniqueFd next(openat(dir.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return std::unexpected("the package entry " + name + " goes through a link or a file");
    dir = std::move(next);
  }
  return dir;
}

struct PaxNames {
  std::optional<std::string> path;
  std::optional<std::string> link;
};

// Reads "length key=value\n" records of an extended header.
PaxNames read_pax(std::string_view data) {
  PaxNames names;
  while (!data.empty()) {
    const std::size_t space = data.find(' ');
    if (space == std::string_view::npos) break;
    std::size_t length = 0;
    for (char c : data.substr(0, space)) {
      if (c < '0' || c > '9') return names;
      length = length * 10 + static_cast<std::size_t>(c - '0');
    }
    if (length <= space + 1 || length > data.size()) break;
    std::string_view record = data.substr(space + 1, length - space - 2);  // without the '\n'
    const std::size_t equals = record.find('=');
    if (equals != std::string_view::npos) {
      const std::string_view key = record.substr(0, equals);
      if (key == "path") names.path = std::string(record.substr(equals + 1));
      if (key == "linkpath") names.link = std::string(record.substr(equals + 1));
    }
    data.remove_prefix(length);
  }
  return names;
}

}  // namespace

std::expected<void, std::string> unpack_package(std::string_view gzip_tar, const std::filesystem::path& folder,
                                                const UnpackLimits& limits) {
  auto tar = gunzip(gzip_tar, limits.max_unpacked_bytes);
  if (!tar) return std::unexpected(tar.error());
  if (mkdir(folder.c_str(), 0755) != 0)
    return std::unexpected(errno_text("the folder " + folder.string() + " could not be made"));
  UniqueFd root(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root) return std::unexpected(errno_text("the folder " + folder.string() + " could not be opened"));

  const std::string& bytes = *tar;
  std::size_t at = 0;
  std::size_t entries = 0;
  PaxNames pending;
  bool ended = false;
  while (at + kBlock <= bytes.size()) {
    const char* header = bytes.data() + at;
    if (std::all_of(header, header + kBlock, [](char c) { return c == '\0'; })) {
      ended = true;
      break;
    }
    if (!checksum_ok(header)) return std::unexpected("the package has a damaged entry header");
    const auto size = octal(header, 124, 12);
    if (!size || *size > bytes.size() - at - kBlock) return std::unexpected("the package has an entry cut short");
    const std::string_view data(header + kBlock, *size);
    at += kBlock + (*size + kBlock - 1) / kBlock * kBlock;
    if (++entries > limits.max_entries) return std::unexpected("the package has too many entries");

    const char type = header[156];
    if (type == 'x') {
      pending = read_pax(data);
      continue;
    }
    if (type == 'L') {
      pending.path = std::string(data.substr(0, strnlen(data.data(), data.size())));
      continue;
    }
    if (type == 'K') {
      pending.link = std::string(data.substr(0, strnlen(data.data(), data.size())));
      continue;
    }
    if (type == 'g') continue;

    std::string name = field(header, 0, 100);
    if (std::memcmp(header + 257, "ustar", 5) == 0 && header[345] != '\0') name = field(header, 345, 155) + "/" + name;
    std::string link = field(header, 157, 100);
    if (pending.path) name = *pending.path;
    if (pending.link) link = *pending.link;
    pending = {};

    auto parts = components(name);
    if (!parts) return std::unexpected("the package entry " + name + " would leave its folder");
    if (parts->empty()) continue;  // the top folder itself ("./")
    const auto mode = octal(header, 100, 8).value_or(0644) & 0755;

    auto parent = open_parent(root.get(), *parts, name);
    if (!parent) return std::unexpected(parent.error());
    const std::string& last = parts->back();
    switch (type) {
      case '0':
      case '\0':
      case '7': {
        UniqueFd file(openat(parent->get(), last.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                             static_cast<mode_t>(mode)));
        if (!file) return std::unexpected(errno_text("the package entry " + name + " could not be written"));
        if (auto wrote = write_all(file.get(), data); !wrote) {
          return std::unexpected("the package entry " + name + " could not be written: " + wrote.error().message());
        }
        if (fchmod(file.get(), static_cast<mode_t>(mode)) != 0) {
          return std::unexpected(errno_text("the package entry " + name + " could not be written"));
        }
        break;
      }
      case '5': {
        if (mkdirat(parent->get(), last.c_str(), 0755) != 0 && errno != EEXIST) {
          return std::unexpected(errno_text("the package entry " + name + " could not be unpacked"));
        }
        UniqueFd dir(openat(parent->get(), last.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!dir) return std::unexpected("the package entry " + name + " is not a folder");
        break;
      }
      case '2':
        if (!link_stays_inside(link, parts->size() - 1)) {
          return std::unexpected("the package link " + name + " -> " + link + " would leave its folder");
        }
        if (symlinkat(link.c_str(), parent->get(), last.c_str()) != 0) {
          return std::unexpected(errno_text("the package link " + name + " could not be made"));
        }
        break;
      default:
        return std::unexpected("the package entry " + name + " is of a kind that is not installed (type '" +
                               std::string(1, type) + "')");
    }
  }
  if (!ended) return std::unexpected("the package is cut short");
  return {};
}

}  // namespace vellicor::update
