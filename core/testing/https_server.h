#pragma once
// Test-only: an HTTPS server on the loopback address with a certificate from an authority made for
// this run. Hand `ca_file()` to the code under test as its only trust anchor.

#include <httplib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

namespace vellicor::testing {

class TestHttpsServer {
 public:
  // Makes the authority and the server's key and certificate (for 127.0.0.1) in `dir`.
  explicit TestHttpsServer(const std::filesystem::path& dir);
  ~TestHttpsServer();
  TestHttpsServer(const TestHttpsServer&) = delete;
  TestHttpsServer& operator=(const TestHttpsServer&) = delete;

  // Add handlers before `start`.
  httplib::Server& routes() { return *server_; }
  void start();

  std::string url(std::string_view path) const;
  const std::filesystem::path& ca_file() const { return ca_file_; }

 private:
  std::filesystem::path ca_file_;
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace vellicor::testing
