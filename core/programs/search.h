#pragma once
// Where programs are: the folders of a PATH list, the per-user install folders of the agent programs,
// and the user's shell. Every call reads the environment afresh; nothing is cached.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vellicor::programs {

// A regular file (links followed) that this process may execute.
bool is_executable_file(const std::filesystem::path& path);

// The first executable regular file named `name` in the folders of `path_list` (":"-separated).
// An empty entry stands for the current folder; relative entries are made absolute against it, so
// the result stays right for a child that starts in another folder.
std::optional<std::filesystem::path> find_in_path_list(std::string_view name, std::string_view path_list);

// The PATH a child of `program` (a path as the program search found it) is given: the program's
// folder in front of `inherited` when it is not one of its entries already, so that what a script
// shim runs by name (`#!/usr/bin/env node` of an npm install under nvm, volta or fnm) is found
// beside it, as it is in the user's own shell. None when nothing changes: a bare name, or a folder
// that is on the list. An unset PATH stands for the system's default list.
std::optional<std::string> child_path_for(const std::filesystem::path& program,
                                          std::optional<std::string_view> inherited);

// `find_in_path_list` over this process's PATH; none when PATH is not set.
std::optional<std::filesystem::path> find_on_path(std::string_view name);

// `find_on_path`, then the usual per-user install folders of agent programs (desktop launchers
// often start us with a short PATH): ~/.local/bin, ~/.claude/local, ~/.npm-global/bin, ~/.bun/bin,
// ~/.cargo/bin, $NPM_CONFIG_PREFIX/bin, ~/.volta/bin, the pnpm home ($PNPM_HOME, else
// ~/.local/share/pnpm), /usr/local/bin, then the Node versions of the version managers, each
// manager's most recently written version folder first: nvm (~/.nvm/versions/node/*/bin), fnm
// ($FNM_DIR, else $XDG_DATA_HOME/fnm or ~/.local/share/fnm, and ~/.fnm: aliases/default/bin, then
// node-versions/*/installation/bin), mise ($MISE_DATA_DIR, else the data folder's mise:
// installs/node/*/bin) and asdf ($ASDF_DATA_DIR, else ~/.asdf: installs/nodejs/*/bin). A folder
// whose base variable is unset is left out.
std::optional<std::filesystem::path> find_agent_program(std::string_view name);

// The program for a plain shell terminal: $SHELL, else the shell of the user's passwd entry, else
// /bin/bash, each when it is an executable file; else /bin/sh.
std::filesystem::path default_shell();

}  // namespace vellicor::programs
