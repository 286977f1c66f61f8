#pragma once
// For the brain's tests: SQL run through the sqlite3 program, the other connection to the
// database, as an agent's server would be; and files left as a program that stopped mid-way
// leaves them.

#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/brain/sqlite.h"
#include "core/testing/kit.h"

namespace vellicor::brain {

inline testing::ProgramRun sqlite(const std::filesystem::path& db, const std::string& sql) {
  return testing::run_program({"sqlite3", "-batch", db.string(), sql});
}

// How a file is left beside its journal.
enum class Unfinished {
  wal,              // in WAL mode, its last changes only in the -wal beside it, with its -shm
  wal_without_shm,  // the same without the -shm
  journal,          // in the middle of a transaction, with the hot rollback journal beside it
};

// Makes `db` with `sql` and leaves it as a program that stopped without closing it would. The file
// is made under another name by a connection of this process and copied while that is still open.
inline void leave_unfinished(const std::filesystem::path& db, const std::string& sql, Unfinished how) {
  const std::filesystem::path maker = db.string() + ".maker";
  const bool wal = how != Unfinished::journal;
  {
    auto conn = Connection::open(maker, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(conn.has_value());
    if (wal) {
      ASSERT_TRUE(conn->exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"));
      ASSERT_TRUE(conn->exec(sql.c_str())) << sql;
    } else {
      // Enough rows through a one-page cache that the transaction writes into the file itself.
      ASSERT_TRUE(conn->exec((sql + "; CREATE TABLE filler (x); PRAGMA cache_size=1; BEGIN;"
                                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<2000) "
                                    "INSERT INTO filler SELECT randomblob(600) FROM n;")
                                 .c_str()));
    }
    std::filesystem::copy_file(maker, db);
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
      if (std::string_view(suffix) == "-shm" && how != Unfinished::wal) continue;
      if (std::filesystem::exists(maker.string() + suffix))
        std::filesystem::copy_file(maker.string() + suffix, db.string() + suffix);
    }
  }
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(maker.string() + suffix);
}

}  // namespace vellicor::brain
