/*
 * Creates a throwaway certificate authority and a server certificate signed by it with the openssl
 * program, then serves HTTPS from a background thread. The constructor leaves the server loaded
 * but not listening, so that routes can be added; start binds a port and returns once the server
 * runs. URLs are meaningful only after that.
 */
#include "core/testing/https_server.h"

#include <stdexcept>

#include "core/testing/kit.h"

namespace vellicor::testing {

TestHttpsServer::TestHttpsServer(const std::filesystem::path& dir) : ca_file_(dir / "ca.crt") {
  std::filesystem::create_directories(dir);
  const auto key = [&](const char* name) { return (dir / name).string(); };
  run_or_throw({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", key("ca.key"), "-out", ca_file_.string(), "-days", "1", "-subj",
                "/CN=update test authority"});
  run_or_throw({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                key("server.key"), "-out", key("server.csr"), "-subj", "/CN=127.0.0.1"});
  // Clients check the address they connect to against these names, so the certificate must list
  // the IP itself as well as localhost.
  vellicor::testing::write_file(dir / "server.ext", "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
  run_or_throw({"openssl", "x509", "-req", "-in", key("server.csr"), "-CA", ca_file_.string(), "-CAkey", key("ca.key"),
                "-CAcreateserial", "-out", key("server.crt"), "-days", "1", "-extfile", key("server.ext")});
  server_ = std::make_unique<httplib::SSLServer>(key("server.crt").c_str(), key("server.key").c_str());
  if (!server_->is_valid()) throw std::runtime_error("the test HTTPS server could not load its certificate");
}

TestHttpsServer::~TestHttpsServer() {
  server_->stop();
  // The thread is not joinable when start was never called.
  if (thread_.joinable()) thread_.join();
}

void TestHttpsServer::start() {
  // Binding happens before the thread starts, so the port is already known here and a bind failure
  // can be thrown to the caller.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the test HTTPS server could not bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  if (!vellicor::testing::eventually([&] { return server_->is_running(); })) {
    throw std::runtime_error("the test HTTPS server did not start");
  }
}

std::string TestHttpsServer::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

}  // namespace vellicor::testing
