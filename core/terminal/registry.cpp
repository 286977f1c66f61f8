#include "core/terminal/registry.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "core/base/files.h"
#include "core/base/text.h"
#include "core/os/environment.h"
#include "core/os/pty.h"
#include "core/os/pty_writer.h"
#include "core/os/session_kill.h"
#include "core/os/spawner.h"
#include "core/terminal/command_text.h"
#include "core/terminal/terminal_threads.h"

namespace vellicor::terminal {

namespace fs = std::filesystem;

struct TerminalRegistry::Entry {
  std::uint64_t instance = 0;
  std::optional<std::uint32_t> pid;
  std::string program;
  std::shared_ptr<os::ChildProcess> child;
  std::shared_ptr<Scrollback> scrollback;
  os::UniqueFd master;
  std::shared_ptr<os::StopSignal> closed;  // set when the terminal is removed: stops its threads
  std::shared_ptr<os::PtyWriter> writer;

  TerminalInfo info(const std::string& id) const { return TerminalInfo{id, pid, program, instance}; }
};

namespace {

std::string no_terminal(std::string_view id) { return "no terminal " + std::string(id); }

os::Environment terminal_environment(const TerminalSpec& spec) {
  os::Environment env = os::Environment::current();
  for (const auto& name : spec.env_remove) env.remove(name);
  for (const auto& [name, value] : spec.env) env.set(name, value);
  env.set("TERM", "xterm-256color");
  env.set("COLORTERM", "truecolor");
  env.set("TERM_PROGRAM", "Vellicor");
  return env;
}

// The requested folder when it exists, else $HOME of the child's environment, else ours.
fs::path terminal_cwd(const fs::path& wanted, const os::Environment& env) {
  const auto usable = [](const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::is_directory(p, ec);
  };
  std::error_code ec;
  if (usable(wanted)) return fs::absolute(wanted, ec);
  if (const auto home = env.get("HOME"); home && usable(fs::path(*home))) return fs::absolute(fs::path(*home), ec);
  return fs::current_path(ec);
}

// Ends the child and everything it started: its job, or without one its session.
void end_child(os::ChildProcess& child) {
  child.kill();
  // The child is not reaped before its last owner drops it, so its session id still names this
  // terminal's session.
  if (!child.has_job()) os::kill_session(child.pid());
}

// Ends a child that was started but could not be set up as a terminal.
void abandon(std::shared_ptr<os::ChildProcess>& child) {
  end_child(*child);
  child.reset();  // the last owner reaps it
}

}  // namespace

TerminalRegistry::TerminalRegistry(TerminalRegistryOptions options) : options_(options) {}

TerminalRegistry::~TerminalRegistry() { close_all(); }

std::expected<TerminalInfo, std::string> TerminalRegistry::open(TerminalSpec spec, TerminalCallback callback) {
  std::uint64_t instance;
  {
    std::lock_guard lock(m_);
    if (entries_.contains(spec.id)) return std::unexpected("terminal " + spec.id + " is already running");
    instance = ++next_instance_;
  }

  auto pty = os::open_pty(std::max<std::uint16_t>(spec.cols, 10), std::max<std::uint16_t>(spec.rows, 2));
  if (!pty) return std::unexpected("failed to create pseudo-terminal: " + error_text(pty.error()));

  os::SpawnRequest request;
  request.program = spec.program;
  request.args = spec.args;
  request.env = terminal_environment(spec);
  request.cwd = terminal_cwd(spec.cwd, request.env);
  request.pty_slave_fd = pty->slave.get();
  auto spawned = os::spawn(request);
  pty->slave.reset();  // only the child holds the terminal now, so its end shows as end of output
  if (!spawned) {
    return std::unexpected("failed to start `" + command_text(spec.program, spec.args) + "` in cwd `" +
                           request.cwd.string() + "`: " + spawned.error().message());
  }
  auto child = std::make_shared<os::ChildProcess>(std::move(*spawned));

  auto entry = std::make_unique<Entry>();
  entry->instance = instance;
  entry->pid = static_cast<std::uint32_t>(child->pid());
  entry->program = lossy_utf8(spec.program);
  entry->child = child;
  entry->scrollback = std::make_shared<Scrollback>();

  // The read thread and the writer each get a descriptor of the master of their own, so nobody
  // closes a descriptor that another thread uses; the closed signal is shared.
  const auto setup_failed = [&](const std::error_code& ec) {
    abandon(child);
    return std::unexpected("failed to set up the terminal: " + error_text(ec));
  };
  auto reader_master = os::duplicate(pty->master.get());
  if (!reader_master) return setup_failed(reader_master.error());
  auto writer_master = os::duplicate(pty->master.get());
  if (!writer_master) return setup_failed(writer_master.error());
  // Shared by all duplicates: reads and writes never block, they wait in wait_ready.
  if (auto nonblocking = os::set_nonblocking(pty->master.get()); !nonblocking) {
    return setup_failed(nonblocking.error());
  }
  entry->master = std::move(pty->master);
  entry->closed = std::make_shared<os::StopSignal>();
  entry->writer = std::make_shared<os::PtyWriter>(std::move(*writer_master), entry->closed, options_.input_queue_bytes);

  const auto shared_callback = std::make_shared<const TerminalCallback>(std::move(callback));
  const auto done = std::make_shared<ReadDone>();
  const auto start = std::chrono::steady_clock::now();
  // Stops the threads started so far and ends the child.
  const auto thread_failed = [&](const char* which, const std::system_error& e) {
    entry->closed->stop();
    entry->writer->wake();
    entry->child.reset();
    abandon(child);
    return std::unexpected(std::string("failed to start the terminal's ") + which + " thread: " + error_text(e.code()));
  };
  try {
    std::thread(run_read_thread, ReadThreadArgs{threads_.enter(), spec.id, instance, std::move(*reader_master),
                                                entry->closed, entry->scrollback, shared_callback, done})
        .detach();
  } catch (const std::system_error& e) {
    return thread_failed("read", e);
  }
  try {
    std::thread(run_wait_thread, WaitThreadArgs{threads_.enter(), spec.id, instance, spec.owner, child, start,
                                                options_.exit_grace, shared_callback, done})
        .detach();
  } catch (const std::system_error& e) {
    return thread_failed("wait", e);
  }
  try {
    std::thread(run_write_thread, spec.id, entry->writer).detach();
  } catch (const std::system_error& e) {
    return thread_failed("write", e);
  }
  child.reset();

  TerminalInfo info = entry->info(spec.id);
  std::unique_ptr<Entry> replaced;
  {
    std::lock_guard lock(m_);
    auto& slot = entries_[spec.id];
    replaced = std::move(slot);
    slot = std::move(entry);
  }
  if (replaced) end_terminal(*replaced);
  return info;
}

namespace {

std::string write_error_text(std::string_view id, std::error_code error) {
  return error == std::errc::operation_canceled ? no_terminal(id) : error_text(error);
}

}  // namespace

std::expected<void, std::string> TerminalRegistry::write(std::string_view id, std::string bytes, WriteDone done) {
  std::shared_ptr<os::PtyWriter> writer;
  {
    std::lock_guard lock(m_);
    const auto it = entries_.find(id);
    if (it == entries_.end()) return std::unexpected(no_terminal(id));
    writer = it->second->writer;
  }
  os::PtyWriter::Done written;
  if (done) {
    written = [id = std::string(id), done = std::move(done)](std::error_code error) {
      if (error) {
        done(std::unexpected(write_error_text(id, error)));
      } else {
        done({});
      }
    };
  }
  if (auto queued = writer->write(std::move(bytes), std::move(written)); !queued) {
    return std::unexpected(write_error_text(id, queued.error()));
  }
  return {};
}

std::expected<void, std::string> TerminalRegistry::resize(std::string_view id, std::uint16_t cols, std::uint16_t rows) {
  cols = std::max<std::uint16_t>(cols, 10);
  rows = std::max<std::uint16_t>(rows, 2);
  std::lock_guard lock(m_);
  const auto it = entries_.find(id);
  if (it == entries_.end()) return std::unexpected(no_terminal(id));
  if (auto sized = os::set_pty_size(it->second->master.get(), cols, rows); !sized) {
    return std::unexpected("failed to resize terminal to " + std::to_string(cols) + "x" + std::to_string(rows) + ": " +
                           error_text(sized.error()));
  }
  return {};
}

std::optional<std::string> TerminalRegistry::attach(std::string_view id, const std::function<void()>& then) {
  std::lock_guard lock(m_);
  const auto it = entries_.find(id);
  if (it == entries_.end()) return std::nullopt;
  return it->second->scrollback->copy_then([&] {
    if (then) then();
  });
}

std::vector<TerminalInfo> TerminalRegistry::list() {
  std::lock_guard lock(m_);
  std::vector<TerminalInfo> out;
  out.reserve(entries_.size());
  for (const auto& [id, entry] : entries_) out.push_back(entry->info(id));
  return out;
}

std::map<std::string, std::uint32_t> TerminalRegistry::snapshot() {
  std::lock_guard lock(m_);
  std::map<std::string, std::uint32_t> out;
  for (const auto& [id, entry] : entries_) {
    if (entry->pid) out.emplace(id, *entry->pid);
  }
  return out;
}

bool TerminalRegistry::is_open(std::string_view id) {
  std::lock_guard lock(m_);
  return entries_.find(id) != entries_.end();
}

void TerminalRegistry::close(std::string_view id) {
  std::unique_ptr<Entry> taken;
  {
    std::lock_guard lock(m_);
    const auto it = entries_.find(id);
    if (it == entries_.end()) return;
    taken = std::move(it->second);
    entries_.erase(it);
  }
  end_terminal(*taken);
}

void TerminalRegistry::forget(std::string_view id, std::optional<std::uint64_t> instance) {
  std::unique_ptr<Entry> taken;
  {
    std::lock_guard lock(m_);
    const auto it = entries_.find(id);
    if (it == entries_.end()) return;
    if (instance && it->second->instance != *instance) return;
    taken = std::move(it->second);
    entries_.erase(it);
  }
  end_terminal(*taken);
}

void TerminalRegistry::close_all() {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(m_);
    for (const auto& [id, entry] : entries_) ids.push_back(id);
  }
  for (const auto& id : ids) close(id);
  // The callbacks reach beyond the registry (an executor, the page); whoever closes everything is
  // about to let those go.
  threads_.wait_idle(options_.threads_end_limit);
}

void TerminalRegistry::end_terminal(Entry& entry) {
  entry.closed->stop();  // ends the read thread and the writer, dropping input not yet written
  entry.writer->wake();
  // Closing and forgetting alike end whatever is left: grandchildren in process groups of their
  // own, daemons, programs that ignore SIGHUP. After the child's exit that is only the rest.
  end_child(*entry.child);
}

}  // namespace vellicor::terminal
