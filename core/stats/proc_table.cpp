/*
 * Reads process details from a /proc-style folder tree. Small parsers take the text of `stat` and
 * `statm` apart, and one shared walk over the numbered folders feeds both the session lookup and
 * the full table. Processes can start and end during a walk, so one that cannot be read or parsed
 * is skipped without failing the rest, and the result is not a picture of a single instant.
 */
#include "core/stats/proc_table.h"

#include <unistd.h>

#include <charconv>
#include <system_error>

#include "core/base/files.h"

namespace vellicor {

namespace fs = std::filesystem;

namespace {

// The whole text must be the number. Empty text, "12x", "-1" for an unsigned type and 99999999999
// for 32 bits all give nullopt.
template <typename T>
std::optional<T> parse_number(std::string_view text) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The next field separated by spaces, advancing `text` past it.
std::string_view next_field(std::string_view& text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  // A line break ends a field but is not skipped afterwards. For "5000\n" the first call gives
  // "5000" and the next an empty field, which no number parser accepts.
  const std::size_t end = std::min(text.find_first_of(" \n"), text.size());
  const std::string_view field = text.substr(0, end);
  text.remove_prefix(end);
  return field;
}

std::uint64_t page_size() {
  const long size = ::sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::uint64_t>(size) : 4096;
}

}  // namespace

std::optional<StatFields> parse_proc_stat(std::string_view text) {
  const std::size_t open = text.find('(');
  // A process name may itself hold spaces and parentheses, so the last ')' ends it: "77 (we ird)
  // (name)) R 5" gives the name "we ird) (name)" and leaves " R 5" to be split.
  const std::size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  StatFields out;
  out.name = std::string(text.substr(open + 1, close - open - 1));
  std::string_view rest = text.substr(close + 1);
  if (next_field(rest).empty()) return std::nullopt;  // state
  const auto parent = parse_number<std::uint32_t>(next_field(rest));
  if (!parent) return std::nullopt;
  out.parent = *parent;
  // The value is dropped, but it must be read to reach the session field behind it.
  if (!parse_number<std::uint32_t>(next_field(rest))) return std::nullopt;  // process group
  const auto session = parse_number<std::uint32_t>(next_field(rest));
  if (!session) return std::nullopt;
  out.session = *session;
  return out;
}

std::optional<std::uint64_t> parse_statm_resident(std::string_view text) {
  if (!parse_number<std::uint64_t>(next_field(text))) return std::nullopt;  // size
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
    // Entries such as "self" or "uptime" are not numbers and drop out here.
    const auto pid = parse_number<std::uint32_t>(it->path().filename().string());
    if (pid && *pid != 0) visit(*pid, it->path());
  }
}

}  // namespace

std::vector<std::uint32_t> session_members(std::uint32_t session, const fs::path& proc_root) {
  std::vector<std::uint32_t> members;
  for_each_process_folder(proc_root, [&](std::uint32_t pid, const fs::path& folder) {
    const auto text = read_file(folder / "stat");
    if (!text) return;
    const auto stat = parse_proc_stat(*text);
    if (stat && stat->session == session) members.push_back(pid);
  });
  return members;
}

ProcessTable read_process_table(const fs::path& proc_root) {
  ProcessTable table;
  const std::uint64_t page = page_size();
  for_each_process_folder(proc_root, [&](std::uint32_t pid, const fs::path& folder) {
    const auto stat_text = read_file(folder / "stat");
    const auto statm_text = read_file(folder / "statm");
    if (!stat_text || !statm_text) return;  // gone meanwhile, or not readable
    auto stat = parse_proc_stat(*stat_text);
    const auto resident = parse_statm_resident(*statm_text);
    if (!stat || !resident) return;
    ProcessEntry entry;
    entry.pid = pid;
    // Parent 0 means there is none, so the field stays unset and no tree hangs below an id 0.
    if (stat->parent != 0) entry.parent = stat->parent;
    entry.name = std::move(stat->name);
    // `statm` counts pages: 10 resident pages of 4096 bytes make 40960.
    entry.memory_bytes = *resident * page;
    table.emplace(pid, std::move(entry));
  });
  return table;
}

}  // namespace vellicor
