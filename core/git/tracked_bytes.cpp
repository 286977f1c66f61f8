#include "core/git/tracked_bytes.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "core/base/lines.h"
#include "core/base/unique_fd.h"

namespace vellicor::git {

namespace fs = std::filesystem;

namespace {

std::string nul_ended(const std::vector<const IndexEntry*>& entries) {
  std::string out;
  for (const IndexEntry* entry : entries) {
    out += entry->path;
    out.push_back('\0');
  }
  return out;
}

// Whether two regular files hold the same bytes; a file that cannot be read counts as different.
bool same_bytes(const fs::path& a, const fs::path& b) {
  UniqueFd fa(::open(a.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  UniqueFd fb(::open(b.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fa || !fb) return false;
  std::array<char, 65536> ba{}, bb{};
  for (;;) {
    const ssize_t na = ::read(fa.get(), ba.data(), ba.size());
    if (na < 0) return false;
    std::size_t got = 0;
    while (got < static_cast<std::size_t>(na)) {
      const ssize_t nb = ::read(fb.get(), bb.data() + got, static_cast<std::size_t>(na) - got);
      if (nb <= 0) return false;
      got += static_cast<std::size_t>(nb);
    }
    if (!std::equal(ba.begin(), ba.begin() + na, bb.begin())) return false;
    if (na == 0) {
      char extra = 0;
      return ::read(fb.get(), &extra, 1) == 0;
    }
  }
}

// A scratch folder beside `folder`, removed with everything in it when this ends.
class ScratchBeside {
 public:
  explicit ScratchBeside(const fs::path& folder) {
    std::string name = (folder.parent_path() / ("." + folder.filename().string() + ".checkout-XXXXXX")).string();
    if (::mkdtemp(name.data()) != nullptr) path_ = name;
  }
  ScratchBeside(const ScratchBeside&) = delete;
  ScratchBeside& operator=(const ScratchBeside&) = delete;
  ~ScratchBeside() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// `path` as a line of `git hash-object --stdin-paths`, which takes a line that begins with a double
// quote for a C-style quoted path: every path is quoted, so none is read as another.
std::string quoted_line(std::string_view path) {
  std::string out = "\"";
  for (const char c : path) {
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out += "\"\n";
  return out;
}

// Of `entries`, those whose bytes in the folder are not their blob's.
std::expected<std::vector<const IndexEntry*>, std::string> unlike_their_blob(
    const WorktreeLook& look, const std::vector<const IndexEntry*>& entries) {
  std::string input;
  for (const IndexEntry* entry : entries) input += quoted_line(entry->path);
  const auto oids = look.run_raw({"hash-object", "--no-filters", "--stdin-paths"}, input);
  if (!oids) return std::unexpected(oids.error().message());
  const std::vector<std::string> lines = text_lines(*oids);
  if (lines.size() != entries.size())
    return std::unexpected("git hash-object named " + std::to_string(lines.size()) + " blobs for " +
                           std::to_string(entries.size()) + " files");
  std::vector<const IndexEntry*> out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (lines[i] != entries[i]->oid) out.push_back(entries[i]);
  }
  return out;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> file_unlike_its_checkout(
    const WorktreeLook& look, const std::vector<IndexEntry>& entries) {
  std::vector<const IndexEntry*> files;
  for (const IndexEntry& entry : entries) {
    if ((entry.mode == "100644" || entry.mode == "100755") && entry.stage == '0') files.push_back(&entry);
  }
  if (files.empty()) return std::nullopt;

  // Most are their blob byte for byte; only the others are checked out.
  const auto unlike = unlike_their_blob(look, files);
  if (!unlike) return std::unexpected(unlike.error());
  if (unlike->empty()) return std::nullopt;
  const ScratchBeside scratch(look.folder());
  if (scratch.path().empty()) {
    return std::unexpected("no scratch folder could be made beside it to check files out into");
  }
  const auto checked_out = look.run_raw(
      {"checkout-index", "-z", "--stdin", "--prefix=" + scratch.path().string() + "/"}, nul_ended(*unlike));
  if (!checked_out) return std::unexpected(checked_out.error().message());
  for (const IndexEntry* entry : *unlike) {
    if (!same_bytes(look.folder() / entry->path, scratch.path() / entry->path)) return entry->path;
  }
  return std::nullopt;
}

}  // namespace vellicor::git
