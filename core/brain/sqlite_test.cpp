/*
 * Exercises the SQLite layer, mostly on in-memory databases: strict reads by storage type,
 * RowReader's handling of a failed read, parameter binding and the error messages passed up from
 * the library. Each test opens its own database, and the reading tests step once before they look
 * at a column, as the readers work on the current row. Expected messages are compared whole, so
 * they pin the exact wording.
 */
#include "core/brain/sqlite.h"

#include <gtest/gtest.h>

namespace vellicor::brain {
namespace {

Connection memory_db() {
  auto db = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  EXPECT_TRUE(db.has_value());
  return std::move(*db);
}

// One value of each storage type, read with each reader: only the matching type (and NULL for the
// optional readers) may pass; nothing is converted.
TEST(SqliteTest, ReadersCheckTheStorageTypeStrictly) {
  auto db = memory_db();
  auto stmt = db.prepare("SELECT 7 AS i, 'seven' AS t, NULL AS n, 7.5 AS r, x'07' AS b, '7' AS digits");
  ASSERT_TRUE(stmt.has_value());
  // Comparing with a whole SqlResult covers both points at once: the step succeeded and a row is
  // ready.
  ASSERT_EQ(stmt->step(), SqlResult<bool>(true));

  struct Case {
    int column;
    bool integer_ok, optional_integer_ok, text_ok, optional_text_ok;
  };
  const Case cases[] = {
      {0, true, true, false, false},    // INTEGER
      {1, false, false, true, true},    // TEXT
      {2, false, true, false, true},    // NULL
      {3, false, false, false, false},  // REAL
      {4, false, false, false, false},  // BLOB
      {5, false, false, true, true},    // TEXT made of digits stays TEXT
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    EXPECT_EQ(stmt->integer(c.column).has_value(), c.integer_ok);
    EXPECT_EQ(stmt->optional_integer(c.column).has_value(), c.optional_integer_ok);
    EXPECT_EQ(stmt->text(c.column).has_value(), c.text_ok);
    EXPECT_EQ(stmt->optional_text(c.column).has_value(), c.optional_text_ok);
  }
  EXPECT_EQ(*stmt->integer(0), 7);
  EXPECT_EQ(*stmt->text(1), "seven");
  EXPECT_EQ(*stmt->optional_integer(2), std::nullopt);
  EXPECT_EQ(stmt->integer(1).error().message(), "column 1 (t) holds TEXT where INTEGER is required");
  EXPECT_EQ(stmt->text(2).error().message(), "column 2 (n) holds NULL where TEXT is required");
}

TEST(SqliteTest, RowReaderKeepsTheFirstFailure) {
  auto db = memory_db();
  // The columns have no alias, so SQLite names the second after its expression, which is why the
  // message below holds the quoted literal.
  auto stmt = db.prepare("SELECT 'a', 'not a number', NULL");
  ASSERT_TRUE(stmt.has_value());
  ASSERT_EQ(stmt->step(), SqlResult<bool>(true));
  RowReader r(*stmt);
  EXPECT_EQ(r.text(), "a");
  // Column 1 holds TEXT, so this fails, gives 0 and still moves the reader on to column 2, the
  // NULL.
  EXPECT_EQ(r.integer(), 0);
  EXPECT_EQ(r.text(), "");  // would fail too; the first failure is the one reported
  ASSERT_FALSE(r.status().has_value());
  EXPECT_EQ(r.status().error().message(), "column 1 ('not a number') holds TEXT where INTEGER is required");
}

TEST(SqliteTest, TextWithNulBytesAndBoundParametersRoundTrip) {
  auto db = memory_db();
  // The length is spelled out because the literal has a NUL at index 1; without it the string
  // would be just "a".
  const std::string odd("a\0b'; DROP TABLE x; --", 22);
  auto stmt = db.prepare("SELECT ?1, ?2, ?3", {std::string_view(odd), std::int64_t{-5}, nullptr});
  ASSERT_TRUE(stmt.has_value());
  ASSERT_EQ(stmt->step(), SqlResult<bool>(true));
  EXPECT_EQ(*stmt->text(0), odd);
  EXPECT_EQ(*stmt->integer(1), -5);
  EXPECT_EQ(*stmt->optional_text(2), std::nullopt);
}

TEST(SqliteTest, FailuresCarryTheLibraryMessage) {
  auto db = memory_db();
  EXPECT_EQ(db.prepare("SELECT FROM nowhere").error().message(), "near \"FROM\": syntax error");
  EXPECT_EQ(db.exec("INSERT INTO missing VALUES (1)").error().message(), "no such table: missing");
  // SQLITE_OPEN_CREATE can create a file but not its missing folder, so this open fails.
  EXPECT_EQ(
      Connection::open("/nonexistent-folder/x.sqlite", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE).error().message(),
      "unable to open database file");
}

}  // namespace
}  // namespace vellicor::brain
