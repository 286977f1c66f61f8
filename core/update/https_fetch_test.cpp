/*
 * Runs `fetch_https` against a local TLS server and compares the body or the error text. The
 * fixture sets up the routes, starts the server and points `ca_file` at its certificate authority,
 * so the shared options reach it. Tests that need other options change a copy. Most outcomes are
 * rows of one table; an unknown certificate and the time limit have tests of their own.
 */
#include "core/update/https_fetch.h"

#include <gtest/gtest.h>

#include "core/testing/https_server.h"
#include "core/testing/kit.h"

namespace vellicor::update {
namespace {

using namespace std::chrono_literals;

class HttpsFetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& routes = server_.routes();
    routes.Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("body", "text/plain"); });
    // Four times the limit of 1024 bytes set below.
    routes.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(4096, 'x'), "application/octet-stream");
    });
    routes.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(1500ms);
      res.set_content("late", "text/plain");
    });
    // Asks for the address when a request comes in, by which time the server has started.
    routes.Get("/to-ok",
               [this](const httplib::Request&, httplib::Response& res) { res.set_redirect(server_.url("/ok")); });
    // Nothing has to listen at this address, as the scheme is refused before a connection is
    // tried.
    routes.Get("/to-http",
               [](const httplib::Request&, httplib::Response& res) { res.set_redirect("http://127.0.0.1:9/ok"); });
    // Leads back to itself, so it uses up the default maximum of redirects.
    routes.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
    server_.start();
    options_.ca_file = server_.ca_file();
    options_.max_bytes = 1024;
    options_.timeout = 5s;
  }

  // Must stay above `server_`, which is built from its path: members are made in this order and
  // destroyed in reverse.
  vellicor::testing::ScratchDir dir_;
  testing::TestHttpsServer server_{dir_.path()};
  FetchOptions options_;
};

TEST_F(HttpsFetchTest, Table) {
  // `body_or_error` is the body where `ok` is true and the whole error text otherwise.
  struct Case {
    std::string url;
    std::string body_or_error;
    bool ok;
  };
  const std::vector<Case> cases = {
      {server_.url("/ok"), "body", true},
      {server_.url("/to-ok"), "body", true},
      {server_.url("/missing"), "Download request failed with status: 404 Not Found", false},
      {"http://127.0.0.1:9/ok", "the update download URL http://127.0.0.1:9/ok does not use the `https` protocol",
       false},
      {server_.url("/to-http"), "the update download URL http://127.0.0.1:9/ok does not use the `https` protocol",
       false},
      {"file:///etc/passwd", "the update download URL file:///etc/passwd does not use the `https` protocol", false},
      {server_.url("/big"), "the download is larger than the limit of 1024 bytes", false},
      {server_.url("/loop"), "the download was redirected too many times", false},
  };
  for (const Case& c : cases) {
    auto fetched = fetch_https(c.url, options_);
    // Ends the test on a mismatch, because the next line reads the value or the error according to
    // `ok`.
    ASSERT_EQ(fetched.has_value(), c.ok) << c.url << ": " << (fetched ? *fetched : fetched.error());
    EXPECT_EQ(c.ok ? *fetched : fetched.error(), c.body_or_error) << c.url;
  }
}

TEST_F(HttpsFetchTest, CertificateOutsideTheTrustAnchorIsRefused) {
  FetchOptions system_trust = options_;
  // Without a file libcurl falls back on its default certificates, which do not include the test's
  // authority, so the connection fails before an answer arrives.
  system_trust.ca_file.reset();
  auto fetched = fetch_https(server_.url("/ok"), system_trust);
  ASSERT_FALSE(fetched);
  // Checks only the start of the text, since the rest comes from libcurl and varies with the TLS
  // library.
  EXPECT_NE(fetched.error().find("the download failed"), std::string::npos) << fetched.error();
}

TEST_F(HttpsFetchTest, TimeLimit) {
  FetchOptions quick = options_;
  quick.timeout = 300ms;
  // The answer comes after 1.5 s: a fetch that did not give up at its limit would have it.
  auto fetched = fetch_https(server_.url("/slow"), quick);
  ASSERT_FALSE(fetched) << *fetched;
  // The exact text tells the time limit from a transport failure, which would begin with "the
  // download failed".
  EXPECT_EQ(fetched.error(), "the download took too long");
}

}  // namespace
}  // namespace vellicor::update
