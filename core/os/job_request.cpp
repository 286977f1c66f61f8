/*
 * Flattens a job request into one text of NUL-terminated strings and reads it back. Both
 * directions rely on the same order: four leading strings, the counted arguments, then the
 * environment. The reader splits the whole text before it checks the count.
 */
#include "core/os/job_request.h"

#include <charconv>

namespace vellicor::os::job {

namespace {

void append_part(std::string& text, std::string_view part) {
  text.append(part);
  text.push_back('\0');
}

}  // namespace

std::string encode_request(const Request& request) {
  std::string text;
  append_part(text, request.pty ? "pty" : "pipes");
  append_part(text, request.path);
  append_part(text, request.cwd);
  // Arguments and environment entries look alike in the text, so only this count marks where one
  // list ends.
  append_part(text, std::to_string(request.args.size()));
  for (const auto& arg : request.args) append_part(text, arg);
  for (const auto& entry : request.env) append_part(text, entry);
  return text;
}

std::optional<Request> decode_request(std::string_view text) {
  std::vector<std::string> parts;
  while (!text.empty()) {
    const std::size_t end = text.find('\0');
    if (end == std::string_view::npos) return std::nullopt;
    parts.emplace_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  if (parts.size() < 4) return std::nullopt;
  std::size_t argc = 0;
  const std::string& count = parts[3];
  const auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), argc);
  // At least four strings exist here, so the subtraction cannot wrap. With count "2" and five
  // strings, 5 - 4 = 1 is below 2 and the text is refused.
  if (ec != std::errc() || end != count.data() + count.size() || parts.size() - 4 < argc) return std::nullopt;
  Request r;
  r.pty = parts[0] == "pty";
  r.path = std::move(parts[1]);
  r.cwd = std::move(parts[2]);
  const auto args_begin = parts.begin() + 4;
  const auto args_end = args_begin + static_cast<std::ptrdiff_t>(argc);
  r.args.assign(std::make_move_iterator(args_begin), std::make_move_iterator(args_end));
  r.env.assign(std::make_move_iterator(args_end), std::make_move_iterator(parts.end()));
  return r;
}

}  // namespace vellicor::os::job
