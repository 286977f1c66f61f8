/*
 * Finds programs on disk and works out the PATH a child process needs. Name searches build a list
 * of folders in order of preference and hand it to one probe that returns the first match, so
 * precedence is simply the order of the list. The per-user search tries PATH first and builds its
 * fallback folders, listing the version managers' folders on disk, only after a miss. One splitter
 * of PATH text serves both the search and the child's PATH, so the two agree on empty and relative
 * entries.
 */
#include "core/programs/search.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace vellicor::programs {

namespace fs = std::filesystem;

namespace {

// A variable set to the empty string comes back as an empty string, not as none, so callers can
// tell it from an unset one.
std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<fs::path> first_executable(const std::vector<fs::path>& folders, std::string_view name) {
  for (const auto& folder : folders) {
    // Joining with an absolute `name` discards the folder, so such a name is tested as it stands.
    fs::path candidate = folder / name;
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

// `below` in each folder of `versions` (a Node version manager's folder of installed versions), most
// recently written version first; folders with equal times keep the listing's order.
std::vector<fs::path> version_folders(const fs::path& versions, const fs::path& below) {
  struct Entry {
    fs::path path;
    fs::file_time_type written;
  };
  std::vector<Entry> entries;
  std::error_code ec;
  fs::directory_iterator it(versions, ec);
  // A manager that is not installed has no such folder, which ends here as an empty list rather
  // than an exception.
  if (ec) return {};
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // A separate error code per entry: one unreadable entry is skipped, while a failure in `ec`
    // ends the listing with the entries gathered so far. Links to folders count as folders, since
    // is_directory follows them.
    std::error_code entry_ec;
    if (!it->is_directory(entry_ec) || entry_ec) continue;
    const auto written = fs::last_write_time(it->path(), entry_ec);
    if (entry_ec) continue;
    entries.push_back({it->path(), written});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.written > b.written; });
  std::vector<fs::path> out;
  out.reserve(entries.size());
  for (const auto& e : entries) out.push_back(e.path / below);
  return out;
}

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share; none without either.
std::optional<fs::path> user_data_folder(const std::optional<std::string>& home) {
  // An empty value is not absolute either, so it falls through to the home folder.
  if (const auto data = env_value("XDG_DATA_HOME"); data && fs::path(*data).is_absolute()) return fs::path(*data);
  if (home) return fs::path(*home) / ".local" / "share";
  return std::nullopt;
}

// The folders of the Node versions that nvm, fnm, mise and asdf installed, each manager's versions
// most recently written first. fnm's default alias (the version its shells start with) goes before
// its versions.
std::vector<fs::path> node_manager_folders(const std::optional<std::string>& home) {
  std::vector<fs::path> out;
  const auto append = [&out](std::vector<fs::path> folders) {
    for (auto& folder : folders) out.push_back(std::move(folder));
  };
  const auto data = user_data_folder(home);
  if (home) append(version_folders(fs::path(*home) / ".nvm" / "versions" / "node", "bin"));

  std::vector<fs::path> fnm_roots;
  if (const auto dir = env_value("FNM_DIR")) {
    fnm_roots.push_back(*dir);
  } else {
    if (data) fnm_roots.push_back(*data / "fnm");
    if (home) fnm_roots.push_back(fs::path(*home) / ".fnm");  // where older releases kept it
  }
  for (const auto& root : fnm_roots) {
    // Added without checking that it exists; the probe passes over folders that are missing.
    out.push_back(root / "aliases" / "default" / "bin");
    append(version_folders(root / "node-versions", fs::path("installation") / "bin"));
  }

  if (const auto dir = env_value("MISE_DATA_DIR")) {
    append(version_folders(fs::path(*dir) / "installs" / "node", "bin"));
  } else if (data) {
    append(version_folders(*data / "mise" / "installs" / "node", "bin"));
  }
  if (const auto dir = env_value("ASDF_DATA_DIR")) {
    append(version_folders(fs::path(*dir) / "installs" / "nodejs", "bin"));
  } else if (home) {
    append(version_folders(fs::path(*home) / ".asdf" / "installs" / "nodejs", "bin"));
  }
  return out;
}

// The folders of a ":"-separated list, in order. An empty entry stands for the current folder;
// relative entries are made absolute against it.
std::vector<fs::path> path_list_folders(std::string_view path_list) {
  std::error_code ec;
  const fs::path here = fs::current_path(ec);
  std::vector<fs::path> folders;
  // Runs once more than there are colons: "/a::/b" gives "/a", the current folder and "/b"; "/a:"
  // ends with the current folder, and an empty list is the current folder alone.
  for (std::size_t start = 0;;) {
    const std::size_t colon = path_list.find(':', start);
    const std::string_view entry = path_list.substr(start, colon == std::string_view::npos ? colon : colon - start);
    fs::path folder(entry);
    if (folder.is_relative()) folder = here / folder;
    folders.push_back(std::move(folder));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return folders;
}

// A folder spelled so that two spellings of one absolute folder compare equal ("/a/./b/" is "/a/b").
fs::path comparable_folder(const fs::path& folder) {
  fs::path out = folder.lexically_normal();
  // Normalising "/a/./b/" leaves "/a/b/", whose file name is empty, and taking the parent drops
  // the slash. The root "/" has no relative part and is kept.
  if (out.has_relative_path() && !out.has_filename()) out = out.parent_path();
  return out;
}

// The list a program search uses when PATH is not set.
std::string default_path_list() {
  const std::size_t size = ::confstr(_CS_PATH, nullptr, 0);
  if (size == 0) return "/bin:/usr/bin";
  std::string out(size, '\0');
  ::confstr(_CS_PATH, out.data(), size);
  // confstr counts the terminating null in its size, so the last character is dropped.
  out.resize(size - 1);
  return out;
}

std::optional<fs::path> passwd_shell() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  // A missing entry is reported as success with `found` null, hence both tests. The strings of
  // `entry` point into `buf`, so the shell is copied into a path before the buffer goes away.
  if (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found) != 0 || found == nullptr) return std::nullopt;
  if (found->pw_shell == nullptr || found->pw_shell[0] == '\0') return std::nullopt;
  return fs::path(found->pw_shell);
}

}  // namespace

bool is_executable_file(const fs::path& path) {
  struct stat st {};
  // Folders usually carry execute permission too, so access alone would accept them.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::access(path.c_str(), X_OK) == 0;
}

std::optional<fs::path> find_in_path_list(std::string_view name, std::string_view path_list) {
  if (name.empty()) return std::nullopt;
  return first_executable(path_list_folders(path_list), name);
}

std::optional<std::string> child_path_for(const fs::path& program, std::optional<std::string_view> inherited) {
  if (!program.has_parent_path()) return std::nullopt;
  std::error_code ec;
  // Made absolute against the current folder, as path_list_folders does for entries, so both sides
  // of the comparison below have the same form.
  const fs::path folder = comparable_folder(fs::absolute(program.parent_path(), ec));
  if (ec) return std::nullopt;
  const std::string list = inherited ? std::string(*inherited) : default_path_list();
  for (const auto& entry : path_list_folders(list)) {
    if (comparable_folder(entry) == folder) return std::nullopt;
  }
  // The list's own text is kept, not the normalised entries; normalising serves the comparison
  // only.
  return folder.string() + ":" + list;
}

std::optional<fs::path> find_on_path(std::string_view name) {
  const auto path = env_value("PATH");
  // Unset differs from empty here: an empty PATH still searches the current folder.
  if (!path) return std::nullopt;
  return find_in_path_list(name, *path);
}

std::optional<fs::path> find_agent_program(std::string_view name) {
  if (auto found = find_on_path(name)) return found;
  // first_executable has no check of its own for an empty name.
  if (name.empty()) return std::nullopt;

  const auto home = env_value("HOME");
  std::vector<fs::path> folders;
  if (home) {
    const fs::path h(*home);
    folders.push_back(h / ".local" / "bin");
    folders.push_back(h / ".claude" / "local");
    folders.push_back(h / ".npm-global" / "bin");
    folders.push_back(h / ".bun" / "bin");
    folders.push_back(h / ".cargo" / "bin");
  }
  if (const auto prefix = env_value("NPM_CONFIG_PREFIX")) folders.push_back(fs::path(*prefix) / "bin");
  if (home) folders.push_back(fs::path(*home) / ".volta" / "bin");
  if (const auto pnpm = env_value("PNPM_HOME")) {
    folders.push_back(fs::path(*pnpm));
  } else if (home) {
    folders.push_back(fs::path(*home) / ".local" / "share" / "pnpm");
  }
  folders.push_back("/usr/local/bin");
  for (auto& folder : node_manager_folders(home)) folders.push_back(std::move(folder));
  return first_executable(folders, name);
}

fs::path default_shell() {
  if (const auto shell = env_value("SHELL"); shell && !shell->empty() && is_executable_file(*shell)) return *shell;
  if (const auto shell = passwd_shell(); shell && is_executable_file(*shell)) return *shell;
  if (is_executable_file("/bin/bash")) return "/bin/bash";
  return "/bin/sh";
}

}  // namespace vellicor::programs
