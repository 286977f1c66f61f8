/*
 * Ties BEGIN IMMEDIATE to an object's lifetime: a successful commit clears the pointer, and
 * otherwise the destructor rolls back whatever transaction is still open on the connection.
 */
#include "core/brain/write_transaction.h"
#include "core/base/try.h"

namespace vellicor::brain {

SqlResult<WriteTransaction> WriteTransaction::begin(Connection& db) {
  VELLICOR_TRY(db.exec("BEGIN IMMEDIATE"));
  return WriteTransaction(db);
}

WriteTransaction::~WriteTransaction() {
  if (db_ != nullptr && db_->in_transaction()) (void)db_->exec("ROLLBACK");
}

SqlResult<void> WriteTransaction::commit() {
  auto committed = db_->exec("COMMIT");
  if (committed) db_ = nullptr;
  return committed;
}

}  // namespace vellicor::brain
