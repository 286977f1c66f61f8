/*
 * Reads process facts from a /proc-like folder and answers questions about sessions, ancestry and
 * memory. The queries over many processes share one walk over the numbered folders, and every
 * query passes the stat text through the same parser. Nothing is cached, so each call reads the
 * files again. Processes can come and go during a walk, so a result is not an atomic snapshot, and
 * an entry that cannot be read or parsed is skipped rather than failing the call.
 */
#include "core/os/proc_table.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <charconv>
#include <system_error>
#include <unordered_set>

namespace vellicor::os {

namespace fs = std::filesystem;

namespace {

template <typename T>
std::optional<T> parse_number(std::string_view text) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the whole text: "12a" stops early and is refused, as are an empty field
  // and a value too large for T.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The next field separated by spaces, advancing `text` past it.
std::string_view next_field(std::string_view& text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  // Without a separator the find gives npos, which min cuts to the text's end. A newline ends a
  // field but is not skipped above, so later calls at that point return an empty field.
  const std::size_t end = std::min(text.find_first_of(" \n"), text.size());
  const std::string_view field = text.substr(0, end);
  text.remove_prefix(end);
  return field;
}

// The whole of a small /proc file; nullopt when it cannot be read (the process is gone). Plain
// reads, so that this file needs nothing else (the job guardian links it alone).
std::optional<std::string> read_proc_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[4096];
  ssize_t n;
  // An interrupted read keeps the loop going with n at -1, hence the check before appending. The
  // loop ends with n at 0 for end of file or negative for a real error.
  while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Text gathered before a failed read is dropped, so callers never parse half a file.
  if (n < 0) return std::nullopt;
  return text;
}

std::uint64_t page_size() {
  const long size = ::sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::uint64_t>(size) : 4096;
}

}  // namespace

std::optional<StatFields> parse_proc_stat(std::string_view text) {
  // For "7 (a) b) S 1 5 6", the first "(" and the last ")" give the name "a) b"; the fields after
  // it then yield parent 1, group 5 and session 6.
  const std::size_t open = text.find('(');
  const std::size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  StatFields out;
  out.name = std::string(text.substr(open + 1, close - open - 1));
  std::string_view rest = text.substr(close + 1);
  if (next_field(rest).empty()) return std::nullopt;  // state
  const auto parent = parse_number<std::uint32_t>(next_field(rest));
  if (!parent) return std::nullopt;
  out.parent = *parent;
  // The group is not stored, but it has to be consumed so that the next field is the session.
  if (!parse_number<std::uint32_t>(next_field(rest))) return std::nullopt;  // process group
  const auto session = parse_number<std::uint32_t>(next_field(rest));
  if (!session) return std::nullopt;
  out.session = *session;
  return out;
}

std::optional<std::uint64_t> parse_statm_resident(std::string_view text) {
  if (!parse_number<std::uint64_t>(next_field(text))) return std::nullopt;  // size
  // For "500 120 80" this returns 120, a count of pages and not of bytes.
  return parse_number<std::uint64_t>(next_field(text));
}

namespace {

// Calls `visit(pid, folder)` for every numbered folder under `proc_root`.
template <typename Visit>
void for_each_process_folder(const fs::path& proc_root, Visit visit) {
  std::error_code ec;
  fs::directory_iterator it(proc_root, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // Names such as "self" or "meminfo" fail the full-number parse, which leaves only the process
    // folders.
    const auto pid = parse_number<std::uint32_t>(it->path().filename().string());
    if (pid && *pid != 0) visit(*pid, it->path());
  }
}

}  // namespace

std::vector<std::uint32_t> session_members(std::uint32_t session, const fs::path& proc_root) {
  std::vector<std::uint32_t> members;
  for_each_process_folder(proc_root, [&](std::uint32_t pid, const fs::path& folder) {
    const auto text = read_proc_file(folder / "stat");
    if (!text) return;
    const auto stat = parse_proc_stat(*text);
    if (stat && stat->session == session) members.push_back(pid);
  });
  return members;
}

std::vector<std::uint32_t> descendants(std::uint32_t root, const fs::path& proc_root) {
  // The links are gathered first because a folder may be visited before or after its parent's; the
  // tree is walked only once all of them are known.
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> children;
  for_each_process_folder(proc_root, [&](std::uint32_t pid, const fs::path& folder) {
    const auto text = read_proc_file(folder / "stat");
    if (!text) return;
    if (const auto stat = parse_proc_stat(*text); stat && stat->parent != 0) children[stat->parent].push_back(pid);
  });
  // Ids may be reused, so a parent link could point back into the tree: visit each id once.
  std::vector<std::uint32_t> out;
  // Seeding with the root keeps it out of the result even if links form a loop: with 10 above 20
  // and 20 above 10, starting at 10 gives just 20.
  std::unordered_set<std::uint32_t> seen{root};
  std::vector<std::uint32_t> stack{root};
  while (!stack.empty()) {
    const std::uint32_t at = stack.back();
    stack.pop_back();
    const auto it = children.find(at);
    if (it == children.end()) continue;
    for (const std::uint32_t child : it->second) {
      if (!seen.insert(child).second) continue;
      out.push_back(child);
      stack.push_back(child);
    }
  }
  return out;
}

std::optional<std::uint32_t> parent_of(std::uint32_t pid, const fs::path& proc_root) {
  const auto text = read_proc_file(proc_root / std::to_string(pid) / "stat");
  if (!text) return std::nullopt;
  const auto stat = parse_proc_stat(*text);
  if (!stat) return std::nullopt;
  return stat->parent;
}

ProcessTable read_process_table(const fs::path& proc_root) {
  ProcessTable table;
  const std::uint64_t page = page_size();
  for_each_process_folder(proc_root, [&](std::uint32_t pid, const fs::path& folder) {
    const auto stat_text = read_proc_file(folder / "stat");
    const auto statm_text = read_proc_file(folder / "statm");
    // Both files are needed for an entry, so a process that ends between the two reads is left out
    // whole.
    if (!stat_text || !statm_text) return;  // gone meanwhile, or not readable
    auto stat = parse_proc_stat(*stat_text);
    const auto resident = parse_statm_resident(*statm_text);
    if (!stat || !resident) return;
    ProcessEntry entry;
    entry.pid = pid;
    if (stat->parent != 0) entry.parent = stat->parent;
    entry.name = std::move(stat->name);
    entry.memory_bytes = *resident * page;
    table.emplace(pid, std::move(entry));
  });
  return table;
}

}  // namespace vellicor::os
