#pragma once
// A program and its arguments as one line of text, for error messages.

#include <string>
#include <string_view>
#include <vector>

namespace vellicor::terminal {

// Words joined by spaces; a word that is empty or holds anything but letters, digits and
// "-_./=:,+%@" is put in single quotes (a quote inside becomes '\'').
std::string command_text(std::string_view program, const std::vector<std::string>& args);

}  // namespace vellicor::terminal
