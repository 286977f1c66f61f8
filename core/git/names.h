#pragma once
// The names that git folders and branches get from user-given names.

#include <string>
#include <string_view>

namespace vellicor::git {

// Lower-case ASCII letters and digits; every run of other characters (non-ASCII letters too)
// becomes one "-"; no "-" at either end; "agent" when nothing is left. "My Agent!" gives "my-agent".
std::string slug(std::string_view name);

// The folder name of a new project: the name trimmed, each of < > : " / \ | ? * and each control
// character replaced by "-", dots and spaces trimmed at both ends; "project" when nothing is left.
std::string project_folder_name(std::string_view name);

}  // namespace vellicor::git
