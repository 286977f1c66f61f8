#include "core/programs/browser.h"

#include <gtest/gtest.h>

namespace vellicor {
namespace {

TEST(OpenableAddress, LeadingCharactersDecide) {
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

}  // namespace
}  // namespace vellicor
