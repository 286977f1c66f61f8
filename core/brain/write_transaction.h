#pragma once
// A write transaction that holds the database's write lock from its first statement on
// ("BEGIN IMMEDIATE", waiting up to the busy timeout for another writer), so what is read inside it
// stays true until the commit. Rolled back when dropped without a commit.

#include <utility>

#include "core/brain/sqlite.h"

namespace vellicor::brain {

class WriteTransaction {
 public:
  static SqlResult<WriteTransaction> begin(Connection& db);

  WriteTransaction(WriteTransaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  WriteTransaction& operator=(WriteTransaction&&) = delete;
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;
  ~WriteTransaction();

  // Commits; after a failed commit the transaction is rolled back when dropped.
  SqlResult<void> commit();

 private:
  explicit WriteTransaction(Connection& db) : db_(&db) {}

  Connection* db_;  // null once committed or moved from
};

}  // namespace vellicor::brain
