/*
 * Exercises both stores on real files in a scratch folder. The first tests pin the exact bytes
 * written and read them back; the later ones feed in missing, malformed, unreadable or misplaced
 * files and check two things: what the reader returns, and which files lie in the folder
 * afterwards. Those folder listings are how the tests notice a leftover temporary file or a copy
 * moved aside.
 */
#include "core/records/store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/base/files.h"
#include "core/testing/kit.h"
#include "core/testing/ordinary_user.h"

namespace vellicor::records {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture object for each test, so each starts with its own scratch folder
// and no store file.
class StoreTest : public ::testing::Test {
 protected:
  // A failed ASSERT leaves only this helper. The calling test is marked as failed but carries on.
  void put(const fs::path& p, std::string_view bytes) { ASSERT_TRUE(write_file_atomic(p, bytes).has_value()); }

  // Names of the files in the folder other than `name`.
  std::vector<std::string> others(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) {
      // No entry has an empty name, so `others("")` lists the whole folder.
      if (e.path().filename() != name) out.push_back(e.path().filename().string());
    }
    return out;
  }

  // Must be declared before `dir_`, which is initialized from it; members are built in declaration
  // order.
  testing::ScratchDir scratch_;
  const fs::path dir_ = scratch_.path();
};

// The name holds quotes and a non-ASCII letter, so one sample covers both escaping and UTF-8
// output. Values are given by position and must follow the declared field order.
SessionSpec spec(std::string id, std::optional<std::string> prompt) {
  return {std::move(id),     "Fix \"login\" é", "claude", "shop",
          "claude-0a1b2c3d", "vellicor/fix",    true,     std::move(prompt)};
}

TEST_F(StoreTest, SessionsFileBytes) {
  const fs::path p = dir_ / "sessions.json";
  SessionStore store{{spec("a1b2c3d4e5f6", std::nullopt), spec("0f0f0f0f0f0f", "go")}};
  // The two records differ in flag and prompt, so true, false, null and a string all appear in the
  // expected text.
  store.sessions[1].use_worktree = false;
  ASSERT_TRUE(write_json_pretty(store, p).has_value());
  EXPECT_EQ(read_file_or_empty(p),
            "{\n"
            "  \"sessions\": [\n"
            "    {\n"
            "      \"id\": \"a1b2c3d4e5f6\",\n"
            "      \"name\": \"Fix \\\"login\\\" \xC3\xA9\",\n"
            "      \"provider\": \"claude\",\n"
            "      \"project_id\": \"shop\",\n"
            "      \"profile_id\": \"claude-0a1b2c3d\",\n"
            "      \"branch\": \"vellicor/fix\",\n"
            "      \"use_worktree\": true,\n"
            "      \"initial_prompt\": null\n"
            "    },\n"
            "    {\n"
            "      \"id\": \"0f0f0f0f0f0f\",\n"
            "      \"name\": \"Fix \\\"login\\\" \xC3\xA9\",\n"
            "      \"provider\": \"claude\",\n"
            "      \"project_id\": \"shop\",\n"
            "      \"profile_id\": \"claude-0a1b2c3d\",\n"
            "      \"branch\": \"vellicor/fix\",\n"
            "      \"use_worktree\": false,\n"
            "      \"initial_prompt\": \"go\"\n"
            "    }\n"
            "  ]\n"
            "}");
  EXPECT_EQ(read_session_store(p), store);
  // An empty listing shows that the write left no temporary file behind and that the read moved
  // nothing aside.
  EXPECT_TRUE(others("sessions.json").empty());
}

TEST_F(StoreTest, ProfilesFileBytesAndEmptyList) {
  const fs::path p = dir_ / "nested" / "profiles.json";
  ASSERT_TRUE(write_json_pretty(ProfileStore{}, p).has_value()) << "creates its folder";
  // An empty list stays on one line as [] and still counts as a valid file, unlike one that lacks
  // the member.
  EXPECT_EQ(read_file_or_empty(p), "{\n  \"profiles\": []\n}");
  EXPECT_TRUE(read_profile_store(p).profiles.empty());

  const ProfileStore store{{{"codex-0a1b2c3d", "codex", "Work", "/data/profiles/codex-0a1b2c3d"}}};
  ASSERT_TRUE(write_json_pretty(store, p).has_value());
  EXPECT_EQ(read_file_or_empty(p),
            "{\n"
            "  \"profiles\": [\n"
            "    {\n"
            "      \"id\": \"codex-0a1b2c3d\",\n"
            "      \"provider\": \"codex\",\n"
            "      \"label\": \"Work\",\n"
            "      \"dir\": \"/data/profiles/codex-0a1b2c3d\"\n"
            "    }\n"
            "  ]\n"
            "}");
  EXPECT_EQ(read_profile_store(p), store);
}

TEST_F(StoreTest, MissingFilesReadEmptyAndNothingIsMoved) {
  EXPECT_TRUE(read_session_store(dir_ / "sessions.json").sessions.empty());
  EXPECT_TRUE(read_profile_store(dir_ / "profiles.json").profiles.empty());
  EXPECT_TRUE(others("").empty());
}

// The first entry leaves out both `use_worktree` and `initial_prompt`, which then read as true and
// nullopt. The second sets them to false and null, and repeats the id s1, which must not merge the
// two.
TEST_F(StoreTest, StoredSpecDefaultsDuplicatesAndExtraKeys) {
  const fs::path p = dir_ / "sessions.json";
  put(p, R"({"other": 1, "sessions": [
    {"id": "s1", "name": "a", "provider": "codex", "project_id": "p", "profile_id": "codex-1", "branch": "b",
     "extra": {"x": 1}},
    {"id": "s1", "name": "b", "provider": "codex", "project_id": "p", "profile_id": "codex-1", "branch": "b",
     "initial_prompt": null, "use_worktree": false}
  ]}
)");
  const auto store = read_session_store(p);
  ASSERT_EQ(store.sessions.size(), 2u) << "duplicates are kept";
  EXPECT_TRUE(store.sessions[0].use_worktree);
  EXPECT_EQ(store.sessions[0].initial_prompt, std::nullopt);
  EXPECT_FALSE(store.sessions[1].use_worktree);
  EXPECT_TRUE(others("sessions.json").empty()) << "a good file stays where it is";

  // Only the parsed records are written back, so `extra` inside an entry and `other` beside the
  // list both disappear, while the absent prompt now appears as an explicit null.
  ASSERT_TRUE(write_json_pretty(store, p).has_value());
  const std::string text = read_file_or_empty(p);
  EXPECT_EQ(text.find("extra"), std::string::npos) << "unknown keys are lost at the next write";
  EXPECT_EQ(text.find("other"), std::string::npos);
  EXPECT_NE(text.find("\"initial_prompt\": null"), std::string::npos);
}

// Each case must read as empty and leave one kept copy with the same bytes. Several wrap the valid
// entry `good` around a single fault, so a reader that skipped the fault would return one session
// and fail the test. The empty file matters too: it exists, so unlike a missing one it is moved
// aside.
TEST_F(StoreTest, MalformedSessionsFileReadsEmptyAndIsKept) {
  // Valid as it stands, since `use_worktree` and `initial_prompt` may be left out. A case built
  // from it therefore fails only for the fault added around it.
  const std::string good =
      R"({"id": "s1", "name": "a", "provider": "codex", "project_id": "p", "profile_id": "codex-1", "branch": "b"})";
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"missing field",
       R"({"sessions": [)" + good +
           R"(, {"id": "s2", "name": "a", "provider": "codex", "project_id": "p", "profile_id": "x"}]})"},
      {"use_worktree null",
       R"({"sessions": [{"id": "s1", "name": "a", "provider": "codex", "project_id": "p", "profile_id": "codex-1",)"
       R"( "branch": "b", "use_worktree": null}]})"},
      {"duplicate key", R"({"sessions": [{"id": "s1", "id": "s2", "name": "a", "provider": "codex", "project_id": "p",)"
                        R"( "profile_id": "codex-1", "branch": "b"}]})"},
      {"duplicate list", R"({"sessions": [], "sessions": [)" + good + "]}"},
      {"invalid UTF-8", R"({"sessions": [)" + good + "], \"note\": \"\xFF\"}"},
      {"invalid UTF-8 outside strings", R"({"sessions": [)" + good + "]}\xC3"},
      {"truncated", R"({"sessions": [)" + good.substr(0, 40)},
      {"traversal id", R"({"sessions": [{"id": "../../etc", "name": "a", "provider": "codex", "project_id": "p",)"
                       R"( "profile_id": "codex-1", "branch": "b"}]})"},
      {"empty id", R"({"sessions": [{"id": "", "name": "a", "provider": "codex", "project_id": "p",)"
                   R"( "profile_id": "codex-1", "branch": "b"}]})"},
      {"no sessions member", R"({"session": [])" + good + "]}"},
      {"not an object", "[" + good + "]"},
      {"entry not an object", R"({"sessions": [1]})"},
      {"empty file", ""},
      {"byte-order mark", "\xEF\xBB\xBF{\"sessions\": []}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case with an empty folder; otherwise copies kept by earlier cases would break
    // the count of one below.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const fs::path p = dir_ / "sessions.json";
    put(p, c.bytes);
    EXPECT_TRUE(read_session_store(p).sessions.empty());
    EXPECT_FALSE(fs::exists(p)) << "moved aside before anything can be written over it";
    const auto kept = others("sessions.json");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].starts_with("sessions.json.unreadable-")) << kept[0];
    EXPECT_EQ(read_file_or_empty(dir_ / kept[0]), c.bytes);

    // Writes a new file at the path just vacated, then compares the kept copy again to show that
    // the two no longer share a name.
    ASSERT_TRUE(write_json_pretty(SessionStore{}, p).has_value());
    EXPECT_EQ(read_file_or_empty(dir_ / kept[0]), c.bytes) << "the next write leaves the kept copy alone";
  }
}

// The only entry lacks `dir`. This shows that the profile reader goes through the same steps as
// the session reader.
TEST_F(StoreTest, MalformedProfilesFileReadsEmptyAndIsKept) {
  const fs::path p = dir_ / "profiles.json";
  const std::string bytes = R"({"profiles": [{"id": "codex-1", "provider": "codex", "label": "W"}]})";
  put(p, bytes);
  EXPECT_TRUE(read_profile_store(p).profiles.empty());
  const auto kept = others("profiles.json");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept[0].starts_with("profiles.json.unreadable-"));
  EXPECT_EQ(read_file_or_empty(dir_ / kept[0]), bytes);
}

TEST_F(StoreTest, UnreadableFileIsKept) {
  if (testing::runs_as_root()) {
    // Root reads every file: the case needs an ordinary user's view.
    EXPECT_EQ(testing::rerun_as_ordinary_user(), "");
    return;
  }
  const fs::path p = dir_ / "sessions.json";
  put(p, R"({"sessions": []})");
  // Mode 0 blocks reading the file, but renaming it needs write permission on the folder only, so
  // it can still be moved aside.
  ASSERT_EQ(::chmod(p.c_str(), 0), 0);
  EXPECT_TRUE(read_session_store(p).sessions.empty());
  EXPECT_FALSE(fs::exists(p));
  EXPECT_EQ(others("sessions.json").size(), 1u);
}

// Reading a folder as a file gives an error other than "missing", so the folder is moved away with
// its contents. The write depends on that, because a file cannot be renamed over a folder.
TEST_F(StoreTest, FolderInPlaceOfTheFileIsMovedAside) {
  const fs::path p = dir_ / "sessions.json";
  fs::create_directories(p / "inside");
  EXPECT_TRUE(read_session_store(p).sessions.empty());
  ASSERT_TRUE(write_json_pretty(SessionStore{{spec("s1", std::nullopt)}}, p).has_value());
  EXPECT_EQ(read_session_store(p).sessions.size(), 1u);
  const auto kept = others("sessions.json");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(fs::is_directory(dir_ / kept[0] / "inside"));
}

TEST_F(StoreTest, FailedWritesLeaveTheFileAsItWas) {
  // sessions.json is written into an existing data folder only.
  const auto missing = write_json_pretty(SessionStore{}, dir_ / "missing" / "sessions.json");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);

  // A profile folder whose path is not UTF-8 cannot be written without changing it.
  const fs::path p = dir_ / "profiles.json";
  const ProfileStore before{{{"codex-1", "codex", "W", "/data/profiles/codex-1"}}};
  ASSERT_TRUE(write_json_pretty(before, p).has_value());
  // Taken after the good write, so the comparison below proves that the refused write neither
  // replaced nor shortened the file.
  const std::string bytes = read_file_or_empty(p);
  const auto bad = write_json_pretty(ProfileStore{{{"codex-2", "codex", "W", "/data\xFF/profiles/codex-2"}}}, p);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), std::errc::illegal_byte_sequence);
  EXPECT_EQ(read_file_or_empty(p), bytes);

  // A file in place of the profiles folder.
  put(dir_ / "blocked", "x");
  // The parent path names a regular file, so no folder can be made there and the write must report
  // an error.
  EXPECT_FALSE(write_json_pretty(ProfileStore{}, dir_ / "blocked" / "profiles.json").has_value());
}

}  // namespace
}  // namespace vellicor::records
