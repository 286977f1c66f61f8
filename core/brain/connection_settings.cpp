/*
 * Applies the settings one after another; the first failure ends the sequence and is returned.
 */
#include "core/brain/connection_settings.h"

#include "core/brain/long_texts.h"

namespace vellicor::brain {

SqlResult<void> apply_connection_settings(Connection& db) {
  if (auto ok = db.set_busy_timeout(kBusyTimeoutMs); !ok) return ok;
  for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA foreign_keys=ON", "PRAGMA synchronous=NORMAL"}) {
    if (auto ok = db.exec(pragma); !ok) return ok;
  }
  return prepare_long_text_reading(db);
}

}  // namespace vellicor::brain
