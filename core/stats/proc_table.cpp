#include "core/stats/proc_table.h"

#include <unistd.h>

#include <charconv>
#include <system_error>

#include "core/base/files.h"

namespace vellicor {

namespace fs = std::filesystem;

namespace {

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
  const std::size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  StatFields out;
  out.name = std::string(text.substr(open + 1, close - open - 1));
  std::string_view rest = text.substr(close + 1);
  if (next_field(rest).empty()) return std::nullopt;  // state
  const auto parent = parse_number<std::uint32_t>(next_field(rest));
  if (!parent) return std::nullopt;
  out.parent = *parent;
  return out;
}

std::optional<std::uint64_t> parse_statm_resident(std::string_view text) {
  if (!parse_number<std::uint64_t>(next_field(text))) return std::nullopt;  // size
  return parse_number<std::uint64_t>(next_field(text));
}

ProcessTable read_process_table(const fs::path& proc_root) {
  ProcessTable table;
  const std::uint64_t page = page_size();
  std::error_code ec;
  fs::directory_iterator it(proc_root, ec);
  if (ec) return table;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string folder = it->path().filename().string();
    const auto pid = parse_number<std::uint32_t>(folder);
    if (!pid || *pid == 0) continue;
    const auto stat_text = read_file(it->path() / "stat");
    const auto statm_text = read_file(it->path() / "statm");
    if (!stat_text || !statm_text) continue;  // gone meanwhile, or not readable
    const auto stat = parse_proc_stat(*stat_text);
    const auto resident = parse_statm_resident(*statm_text);
    if (!stat || !resident) continue;
    ProcessEntry entry;
    entry.pid = *pid;
    if (stat->parent != 0) entry.parent = stat->parent;
    entry.name = std::move(stat->name);
    entry.memory_bytes = *resident * page;
    table.emplace(*pid, std::move(entry));
  }
  return table;
}

}  // namespace vellicor
