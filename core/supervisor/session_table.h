#pragma once
// The sessions table: the live record of every session and the stored list behind sessions.json,
// under one lock. Records are copied whenever they leave the table.
//
// Status changes are sent to the page while the lock is held (sending never waits), so the last
// Status event of a session always matches the status stored for it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/core_error.h"
#include "core/records/event.h"
#include "core/records/session.h"
#include "core/records/store.h"

namespace vellicor::supervisor {

class SessionTable {
 public:
  // Loads `store_file`: every stored spec becomes a stopped record (a later spec with the same id
  // replaces the earlier record; the stored list keeps both). `is_fake` answers for each provider.
  SessionTable(std::filesystem::path store_file, std::optional<records::EventSender> events,
               const std::function<bool(std::string_view provider)>& is_fake);

  std::optional<records::SessionRecord> find(std::string_view id) const;
  // Every record, in no particular order.
  std::vector<records::SessionRecord> all() const;
  std::vector<std::string> ids_in_project(std::string_view project_id) const;
  // The process id of every session that has one.
  std::map<std::string, std::uint32_t> pids() const;

  // Inserts or replaces the record; its spec replaces every stored spec of that id, last in the
  // list, and sessions.json is rewritten. When the file cannot be written nothing changes and the
  // file system's error is returned.
  std::expected<void, records::CoreError> put(records::SessionRecord record);
  // Removes the record and every stored spec with its id and rewrites sessions.json. False when
  // there was no record (nothing is written then); when the file cannot be written the record
  // stays and the file system's error is returned.
  std::expected<bool, records::CoreError> remove(std::string_view id);

  // Stores the status and detail and sends a Status event, unless both are unchanged. An unknown id
  // stores nothing but still sends the event.
  void set_status(std::string_view id, records::SessionStatus status, std::optional<std::string> detail);

  // From now on the start `generation` owns the record's live state (status, working folder,
  // process id); the end of an earlier run no longer changes it.
  void claim(std::string_view id, std::uint64_t generation);
  // Whether the record is gone or no start later than `generation` has claimed it.
  bool is_current(std::string_view id, std::uint64_t generation) const;
  // Whether the record exists and the start `generation` was the last to claim it.
  bool is_owned_by(std::string_view id, std::uint64_t generation) const;
  // A status report of the run `generation`: stored (and sent) only while that run owns the record
  // and has not been asked to stop. A gone record takes nothing and sends nothing.
  void report(std::string_view id, std::uint64_t generation, records::SessionStatus status,
              std::optional<std::string> detail);
  // The stop of the run `generation`: the session reads `stopped` at once, and nothing that run
  // reports from now on changes it. An unknown id stores nothing but still gets the event.
  void stop_run(std::string_view id, std::uint64_t generation);
  // The start `generation` was called off before its agent ran: while that start still owns the
  // record, the session reads `stopped` (it read `starting`). A gone record takes nothing and sends
  // nothing.
  void call_off(std::string_view id, std::uint64_t generation);
  // Sets the working folder and process id when `generation` still owns the record.
  void set_process(std::string_view id, std::uint64_t generation, std::filesystem::path cwd,
                   std::optional<std::uint32_t> pid);

  // The end of an agent: clears the process id and, unless the session was stopped, sets `status`
  // and `detail` (a gone record only gets the event). With `generation`, nothing happens when a
  // later start owns the record.
  void end_run(std::string_view id, std::optional<std::uint64_t> generation, records::SessionStatus status,
               std::optional<std::string> detail);

 private:
  struct Entry {
    records::SessionRecord record;
    std::uint64_t owner = 0;     // the generation of the start that last claimed the record
    std::uint64_t stopping = 0;  // the generation of the run last asked to stop
  };
  void set_status_locked(std::string_view id, records::SessionStatus status, std::optional<std::string> detail);
  std::expected<void, records::CoreError> write_store_locked();

  std::filesystem::path store_file_;
  std::optional<records::EventSender> events_;
  mutable std::mutex m_;
  std::map<std::string, Entry, std::less<>> entries_;
  records::SessionStore stored_;
};

}  // namespace vellicor::supervisor
