/*
 * Checks which addresses may be opened, then opens one for real with a script standing in for
 * xdg-open. The script records its arguments, and the process table shows whether the started
 * child was also reaped.
 */
#include "core/programs/browser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "core/base/files.h"
#include "core/os/proc_table.h"
#include "core/testing/kit.h"

namespace vellicor::programs {
namespace {

TEST(OpenableAddress, HttpsAnywhereAndPlainHttpOnlyToThisMachine) {
  struct Case {
    const char* url;
    bool accepted;
  };
  const Case cases[] = {
      {"https://example.com/path?q=1", true},
      {"https://", true},
      {"http://localhost", true},
      {"http://localhost:1455/auth/callback?code=x", true},
      {"http://127.0.0.1:8080/", true},
      {"http://127.0.0.1?x", true},
      {"http://localhost#top", true},
      {"http://localhost.example.com/", false},
      {"http://localhostevil.com", false},
      {"http://localhost@example.com/", false},
      {"http://127.0.0.1.nip.io/", false},
      {"http://127.0.0.10/", false},
      {"http://example.com", false},
      {"http://192.168.1.1/", false},
      {"HTTPS://example.com", false},
      {"Http://localhost", false},
      {"http://[::1]:8080/", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {" https://example.com", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_openable_address(c.url), c.accepted) << c.url;
}

// An ended child keeps its entry until it is waited for, so a count of zero means ended and
// reaped.
std::size_t children_of_this_process() {
  std::size_t n = 0;
  for (const auto& [pid, entry] : os::read_process_table()) n += entry.parent == static_cast<std::uint32_t>(::getpid());
  return n;
}

TEST(OpenInBrowser, StartsTheUrlHandlerWithTheAddressAsOneArgument) {
  using namespace std::chrono_literals;
  testing::ScratchDir dir;
  const auto record = dir / "calls";
  // The stand-in appends its argument count and each argument on a line of its own.
  testing::write_script(dir / "bin" / "xdg-open", "printf '%s\\n' \"$#\" \"$@\" >> '" + record.string() + "'\n");
  testing::ScopedEnv path("PATH", (dir / "bin").string());

  open_in_browser("http://example.com/?$(touch pwned)");  // refused: starts nothing
  open_in_browser("HTTPS://example.com");                 // refused
  // The space, semicolon, quotes and `$(...)` would split the address or create a file if a shell
  // ever interpreted it.
  const std::string url = "https://example.com/a b;$(touch pwned)&c='d'";
  open_in_browser(url);

  // `open_in_browser` returns before the handler has finished, and the record may appear before
  // the child is reaped, so both are waited for.
  testing::eventually([&] { return !read_file_or_empty(record).empty() && children_of_this_process() == 0; }, 10s);
  // The script appends, so a refused address that had started it would have left extra lines here.
  EXPECT_EQ(read_file_or_empty(record), "1\n" + url + "\n");
  EXPECT_EQ(children_of_this_process(), 0u);  // ended and reaped: no zombie left
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

}  // namespace
}  // namespace vellicor::programs
