/*
 * Exercises agents working on one shared SQLite brain file, with the app's own connection beside
 * them. The app connection creates the file and its projects, two agents then write through their
 * own connections, and results are checked by reading back through the app, through an agent's
 * context, or by plain SQL. Refusals are compared with their full message, so rewording an error
 * breaks these tests. The later tests write oversized values straight into the file, then check
 * that readers agree on the cut form and that claims, reviews and reviewer changes still go
 * through.
 */
#include "core/brain/agent_brain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/brain/brain.h"
#include "core/brain/long_texts.h"
#include "core/brain/test_sqlite.h"
#include "core/brain/text_limits.h"
#include "core/testing/kit.h"

namespace vellicor::brain {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Holds three connections to the same file: the app's and one for each of two agents of project
// "shop". GoogleTest builds a new fixture for each test, so ids, reviewers and rows do not carry
// over between tests; loops inside one test have to reset them through fresh_rows.
class AgentBrainTest : public ::testing::Test {
 protected:
  // The order matters: Brain::open makes the file, and an agent refuses to open one that is not
  // there. The ASSERTs end the setup early, before anything dereferences a null app_ or agent.
  void SetUp() override {
    auto brain = Brain::open(db_);
    ASSERT_TRUE(brain.has_value());
    app_ = std::move(*brain);
    ASSERT_TRUE(app_->upsert_project("shop", "Shop", "/src/shop"));
    // The second project supplies tasks, and later an agent, that must count as not found from
    // "shop".
    ASSERT_TRUE(app_->upsert_project("other", "Other", "/src/other"));
    alice_ = agent("shop", "alice", "claude", "s-alice");
    bob_ = agent("shop", "bob", "codex", "s-bob");
  }

  // Opens one more connection to the same file. The project need not exist, since opening does not
  // look it up; tests pass "gone" to reach the later check. A failure is recorded with EXPECT,
  // because ASSERT cannot be used in a function that returns a value, and null comes back.
  std::unique_ptr<AgentBrain> agent(std::string project, std::string name, std::string provider, std::string session) {
    auto opened = AgentBrain::open(db_, std::move(project), AuthorIdentity{name, provider, session});
    EXPECT_TRUE(opened.has_value()) << (opened ? "" : opened.error().message());
    return opened ? std::move(*opened) : nullptr;
  }

  // Adds the task as the app's user, not as an agent. A failed insert is recorded and gives -1, so
  // the caller goes on with an id that no task should have.
  std::int64_t add_task(const std::string& project, const std::string& title = "Fix login") {
    auto task = app_->add_task(project, title, "", AuthorIdentity{"you", "user", "ui"});
    EXPECT_TRUE(task.has_value());
    return task ? task->id : -1;
  }

  // Reads project "shop" through the app's connection, so what an agent wrote is seen as another
  // connection sees it. On failure it records the error and returns an empty view.
  ProjectView view() {
    auto view = app_->project_view("shop", 100);
    EXPECT_TRUE(view.has_value());
    return view.value_or(ProjectView{});
  }

  // Turns a result into text that can be compared directly. A success becomes "(success)", so an
  // expected refusal that did not happen shows up as a readable mismatch instead of reading an
  // error that is not there.
  static std::string error_of(const auto& result) { return result ? "(success)" : result.error().message(); }

  struct Rows {
    std::int64_t task;
    std::int64_t handoff;
  };
  // The shop project as made with bob its reviewer, one open task and `handoff` from alice waiting for
  // bob's review, nothing else but the other project; then `sql` run on the file.
  std::optional<Rows> fresh_rows(const HandoffRequest& handoff, const std::string& sql) {
    // Undoes what the previous case may have left. Projects other than the two are deleted because
    // one case inserts a project with a huge id, and the name and folder of "shop" are put back
    // because other cases overwrite them.
    const auto reset = sqlite(db_,
                              "DELETE FROM handoffs; DELETE FROM notes; DELETE FROM tasks; "
                              "DELETE FROM projects WHERE id NOT IN ('shop','other'); "
                              "UPDATE projects SET name='Shop', repo_path='/src/shop' WHERE id='shop';");
    EXPECT_EQ(reset.exit_code, 0) << reset.output;
    // Has to come before the handoff: a handoff gets its reviewer and its "in_review" status when
    // it is made.
    EXPECT_TRUE(app_->set_reviewer("shop", "bob"));
    const auto task = add_task("shop");
    const auto made = alice_->hand_off(handoff);
    EXPECT_TRUE(made.has_value()) << error_of(made);
    // Runs last, when the file holds one task and one handoff, so a case's UPDATE needs no WHERE
    // for those two tables. Projects still has two rows, which is why the cases that change it
    // name their id.
    const auto changed = sqlite(db_, sql);
    EXPECT_EQ(changed.exit_code, 0) << changed.output;
    if (reset.exit_code != 0 || !made || changed.exit_code != 0) return std::nullopt;
    return Rows{task, made->id};
  }

  // Declared first because db_ is built from its path. Members are destroyed in reverse order, so
  // the three connections close before the directory object goes.
  testing::ScratchDir dir_;
  std::filesystem::path db_ = dir_.path() / "brain.sqlite";
  std::unique_ptr<Brain> app_;
  std::unique_ptr<AgentBrain> alice_;
  std::unique_ptr<AgentBrain> bob_;
};

TEST_F(AgentBrainTest, OpenNeverCreatesAFile) {
  const auto missing = dir_.path() / "missing.sqlite";
  const auto opened = AgentBrain::open(missing, "shop", AuthorIdentity{"a", "claude", "s"});
  ASSERT_FALSE(opened.has_value());
  // The middle of the message is SQLite's own text for a file it cannot open; the rest is the
  // brain's wording around it.
  EXPECT_EQ(opened.error().message(), "database error: " + missing.string() +
                                          " could not be checked: unable to open database file; it was left as it is");
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(AgentBrainTest, OpenRefusesAnUnknownSchemaAndLeavesTheFileAlone) {
  // A projects table alone, without the rest of the app's schema, is enough for the file to be
  // taken as another program's.
  const auto older = dir_.path() / "older.sqlite";
  ASSERT_EQ(sqlite(older,
                   "CREATE TABLE projects (id TEXT PRIMARY KEY, name TEXT NOT NULL, "
                   "repo_path TEXT NOT NULL, created_at INTEGER NOT NULL);")
                .exit_code,
            0);
  const auto opened = AgentBrain::open(older, "shop", AuthorIdentity{"a", "claude", "s"});
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().message(),
            "database error: " + older.string() + " belongs to another program; it was left as it is");
  // Reading the columns back shows that the refused open did not add any to the table.
  EXPECT_EQ(sqlite(older, "SELECT group_concat(name) FROM pragma_table_info('projects');").output,
            "id,name,repo_path,created_at\n");
}

TEST_F(AgentBrainTest, ClaimTakesAnOpenTaskForTheAgentOnce) {
  const auto id = add_task("shop");
  auto claimed = alice_->claim_task(id);
  ASSERT_TRUE(claimed.has_value()) << error_of(claimed);
  EXPECT_EQ(claimed->status, "claimed");
  EXPECT_EQ(claimed->claimed_by, "alice (claude)");
  EXPECT_EQ(claimed->claimed_session, "s-alice");
  // Comparing whole tasks shows both that the claim was stored and that the returned task matches
  // the stored one in every field.
  EXPECT_EQ(view().tasks, std::vector<Task>{*claimed});

  const auto id_str = std::to_string(id);
  EXPECT_EQ(error_of(bob_->claim_task(id)), "task " + id_str + " is already claimed by alice (claude)");
  // Claiming is not idempotent: the agent that holds the task is refused with the same message as
  // anyone else.
  EXPECT_EQ(error_of(alice_->claim_task(id)), "task " + id_str + " is already claimed by alice (claude)");
}

TEST_F(AgentBrainTest, ClaimRefusals) {
  const auto other = add_task("other");
  const auto done = add_task("shop", "Shipped");
  // AgentBrain offers no way to finish a task, so the status is set in the file directly.
  ASSERT_EQ(sqlite(db_, "UPDATE tasks SET status='done' WHERE id=" + std::to_string(done)).exit_code, 0);
  EXPECT_EQ(error_of(alice_->claim_task(other)), "task " + std::to_string(other) + " not found");
  EXPECT_EQ(error_of(alice_->claim_task(999)), "task 999 not found");
  EXPECT_EQ(error_of(alice_->claim_task(done)), "task " + std::to_string(done) + " is done, not open");
  auto stray = agent("gone", "carol", "claude", "s-carol");
  // The task exists in project "other", yet the error names the project: the agent's own project
  // is checked before the task is looked up.
  EXPECT_EQ(error_of(stray->claim_task(other)), "project gone not found");
  // Nothing changed in either project.
  auto others = app_->project_view("other", 100);
  ASSERT_TRUE(others.has_value());
  EXPECT_EQ(others->tasks.at(0).status, "open");
}

// Each thread drives its own AgentBrain, which keeps to the rule that one object belongs to one
// thread; the two meet only in the file. Repeating the race 30 times gives the claims more chances
// to overlap.
TEST_F(AgentBrainTest, TwoConnectionsRacingForOneTaskGiveExactlyOneClaim) {
  for (int round = 0; round < 30; ++round) {
    const auto id = add_task("shop");
    std::atomic<int> wins = 0;
    std::atomic<bool> go = false;
    // Both threads spin on `go`, so the cost of starting a thread does not give the first one a
    // head start. A refused claim is not counted, so a round where both fail is caught as surely
    // as one where both win.
    auto racer = [&](AgentBrain& brain) {
      while (!go) std::this_thread::yield();
      if (brain.claim_task(id)) ++wins;
    };
    std::thread a(racer, std::ref(*alice_));
    std::thread b(racer, std::ref(*bob_));
    go = true;
    a.join();
    b.join();
    EXPECT_EQ(wins, 1) << "round " << round;
  }
}

TEST_F(AgentBrainTest, NotesCarryTheAuthorAndAnOptionalTaskOfTheProject) {
  const auto id = add_task("shop");
  auto plain = alice_->post_note("decision", "Use WAL everywhere.", std::nullopt);
  ASSERT_TRUE(plain.has_value()) << error_of(plain);
  auto tied = bob_->post_note("finding", "Login fails on empty passwords.", id);
  ASSERT_TRUE(tied.has_value()) << error_of(tied);
  // Expects the older note first. The ids and times come from the returned notes, so this also
  // checks that post_note returns what was stored.
  EXPECT_THAT(view().notes, ElementsAre(Note{plain->id, "shop", std::nullopt, "decision", "Use WAL everywhere.",
                                             "alice (claude)", "s-alice", plain->created_at},
                                        Note{tied->id, "shop", id, "finding", "Login fails on empty passwords.",
                                             "bob (codex)", "s-bob", tied->created_at}));

  const auto foreign = add_task("other");
  EXPECT_EQ(error_of(alice_->post_note("note", "x", foreign)), "task " + std::to_string(foreign) + " not found");
  EXPECT_EQ(error_of(alice_->post_note("note", " \n", std::nullopt)), "invalid input: the note's body is empty");
  EXPECT_EQ(error_of(alice_->post_note("", "x", std::nullopt)), "invalid input: the note's kind is empty");
  // Still the two notes from above: the three refused posts left nothing behind.
  EXPECT_EQ(view().notes.size(), 2u);
}

TEST_F(AgentBrainTest, HandoffIsReadByTheAppWithItsTestResult) {
  const auto id = add_task("shop");
  HandoffRequest request{.summary = "Login fixed",
                         .task_id = id,
                         .to_agent = "bob",
                         .branch = "vellicor/fix-login",
                         .commit = "0123456789abcdef",
                         .worktree = "/data/worktrees/shop/s-alice",
                         .test = TestResult{"ctest -L auth", true, "12 passed"},
                         .open_question = "Keep the old endpoint?"};
  // No reviewer is set for the project here, so the handoff starts as "open" and its reviewer
  // stays absent.
  auto made = alice_->hand_off(request);
  ASSERT_TRUE(made.has_value()) << error_of(made);
  const auto handoffs = view().handoffs;
  ASSERT_EQ(handoffs.size(), 1u);
  const Handoff& h = handoffs[0];
  EXPECT_EQ(h, *made);
  EXPECT_EQ(h.from_agent, "alice");
  EXPECT_EQ(h.from_session, "s-alice");
  EXPECT_EQ(h.to_agent, "bob");
  EXPECT_EQ(h.task_id, id);
  EXPECT_EQ(h.commit, "0123456789abcdef");
  EXPECT_EQ(h.test, (TestResult{"ctest -L auth", true, "12 passed"}));
  EXPECT_EQ(h.status, "open");
  EXPECT_EQ(h.reviewer, std::nullopt);
  // Checks the stored form itself, since the fields above could agree even if writer and reader
  // shared a different format: compact JSON with the keys in this order.
  EXPECT_EQ(sqlite(db_, "SELECT test_json FROM handoffs").output,
            "{\"command\":\"ctest -L auth\",\"passed\":true,\"summary\":\"12 passed\"}\n");

  // Empty, space-only and newline-only texts all have to become absent, while a receiver padded
  // with spaces is kept and trimmed to "bob".
  auto blanks = alice_->hand_off(
      HandoffRequest{.summary = "Tidy", .to_agent = "  bob ", .branch = "", .commit = " ", .open_question = "\n"});
  ASSERT_TRUE(blanks.has_value()) << error_of(blanks);
  EXPECT_EQ(blanks->to_agent, "bob");
  EXPECT_EQ(blanks->branch, std::nullopt);
  EXPECT_EQ(blanks->commit, std::nullopt);
  EXPECT_EQ(blanks->open_question, std::nullopt);

  EXPECT_EQ(error_of(alice_->hand_off(HandoffRequest{.summary = "  "})),
            "invalid input: the handoff's summary is empty");
  EXPECT_EQ(error_of(alice_->hand_off(HandoffRequest{.summary = "x", .task_id = 999})), "task 999 not found");
}

TEST_F(AgentBrainTest, InReviewModeHandoffsWaitForTheReviewerExceptTheReviewersOwn) {
  ASSERT_TRUE(app_->set_reviewer("shop", "bob"));
  auto from_alice = alice_->hand_off(HandoffRequest{.summary = "Login fixed", .to_agent = "carol"});
  ASSERT_TRUE(from_alice.has_value());
  EXPECT_EQ(from_alice->status, "in_review");
  EXPECT_EQ(from_alice->reviewer, "bob");
  // Bob is both sender and reviewer here. Were his handoff to start in review, he would have to
  // review his own work, so it goes straight to "open" without a reviewer.
  auto from_bob = bob_->hand_off(HandoffRequest{.summary = "Docs updated"});
  ASSERT_TRUE(from_bob.has_value());
  EXPECT_EQ(from_bob->status, "open");
  EXPECT_EQ(from_bob->reviewer, std::nullopt);
}

TEST_F(AgentBrainTest, ReviewApprovesOrSendsBackAndLeavesAReviewNote) {
  ASSERT_TRUE(app_->set_reviewer("shop", "bob"));
  const auto task = add_task("shop");
  auto first = alice_->hand_off(HandoffRequest{.summary = "Login fixed", .task_id = task});
  auto second = alice_->hand_off(HandoffRequest{.summary = "Cache added"});
  ASSERT_TRUE(first && second);

  auto approved = bob_->review(first->id, ReviewVerdict::approved, "  Looks right.  ");
  ASSERT_TRUE(approved.has_value()) << error_of(approved);
  EXPECT_EQ(approved->status, "open");
  EXPECT_EQ(approved->review_verdict, "approved");
  EXPECT_EQ(approved->review_notes, "Looks right.");
  // Empty notes have to come back as absent, not as an empty string, and they also change how the
  // review note ends below.
  auto sent_back = bob_->review(second->id, ReviewVerdict::changes_requested, "");
  ASSERT_TRUE(sent_back.has_value()) << error_of(sent_back);
  EXPECT_EQ(sent_back->status, "changes_requested");
  EXPECT_EQ(sent_back->review_verdict, "changes_requested");
  EXPECT_EQ(sent_back->review_notes, std::nullopt);

  const auto notes = view().notes;
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].kind, "review");
  // The review note takes over the task of the handoff, so the verdict stays tied to the work it
  // judges.
  EXPECT_EQ(notes[0].task_id, task);
  EXPECT_EQ(notes[0].author, "bob (codex)");
  // With notes the body ends in a colon and the trimmed text; without them, as in the next check,
  // it ends in a full stop.
  EXPECT_EQ(notes[0].body, "Approved handoff #" + std::to_string(first->id) + ": Looks right.");
  EXPECT_EQ(notes[1].body, "Changes requested on handoff #" + std::to_string(second->id) + ".");
}

TEST_F(AgentBrainTest, ReviewRefusals) {
  ASSERT_TRUE(app_->set_reviewer("shop", "bob"));
  auto waiting = alice_->hand_off(HandoffRequest{.summary = "Login fixed"});
  // Sent by the reviewer, so it is already "open" and serves as the handoff that is not waiting
  // for a review.
  auto own = bob_->hand_off(HandoffRequest{.summary = "Docs"});
  ASSERT_TRUE(waiting && own);
  const auto w = std::to_string(waiting->id);
  EXPECT_EQ(error_of(alice_->review(waiting->id, ReviewVerdict::approved, "")),
            "invalid input: handoff " + w + " waits for the review of bob, not yours");
  EXPECT_EQ(error_of(bob_->review(own->id, ReviewVerdict::approved, "")),
            "invalid input: handoff " + std::to_string(own->id) + " is open, not in review");
  EXPECT_EQ(error_of(bob_->review(999, ReviewVerdict::approved, "")), "handoff 999 not found");
  // Same agent name as the reviewer but another project: the handoff must be reported as not
  // found, so a matching name is not enough to reach it.
  auto stranger = agent("other", "bob", "codex", "s-bob2");
  EXPECT_EQ(error_of(stranger->review(waiting->id, ReviewVerdict::approved, "")), "handoff " + w + " not found");
  // The verdict and its note belong together, so a refused review must leave neither: no note is
  // stored and the first handoff still waits.
  EXPECT_THAT(view().notes, IsEmpty());
  EXPECT_EQ(view().handoffs.at(0).status, "in_review");
}

TEST_F(AgentBrainTest, ContextListsTheWorkLeftAndWhatWaitsForThisAgent) {
  const auto open = add_task("shop", "Open one");
  const auto claimed = add_task("shop", "Claimed one");
  const auto done = add_task("shop", "Done one");
  add_task("other", "Elsewhere");
  ASSERT_TRUE(bob_->claim_task(claimed));
  ASSERT_EQ(sqlite(db_, "UPDATE tasks SET status='done' WHERE id=" + std::to_string(done)).exit_code, 0);
  ASSERT_TRUE(bob_->post_note("decision", "Keep it simple.", std::nullopt));
  auto to_alice = bob_->hand_off(HandoffRequest{.summary = "For alice", .to_agent = "alice"});
  auto to_anyone = bob_->hand_off(HandoffRequest{.summary = "For anyone"});
  ASSERT_TRUE(bob_->hand_off(HandoffRequest{.summary = "For carol", .to_agent = "carol"}));
  ASSERT_TRUE(alice_->hand_off(HandoffRequest{.summary = "Alice's own"}));
  // The reviewer is switched between handoffs on purpose. A handoff keeps the reviewer it was made
  // with, so "Review me" goes on waiting for alice after the project has moved on to bob.
  ASSERT_TRUE(app_->set_reviewer("shop", "alice"));
  auto to_review = bob_->hand_off(HandoffRequest{.summary = "Review me"});
  ASSERT_TRUE(app_->set_reviewer("shop", "bob"));
  auto sent_back = alice_->hand_off(HandoffRequest{.summary = "Sent back"});
  ASSERT_TRUE(to_alice && to_anyone && to_review && sent_back);
  ASSERT_TRUE(bob_->review(sent_back->id, ReviewVerdict::changes_requested, "Add a test."));

  auto context = alice_->context();
  ASSERT_TRUE(context.has_value()) << error_of(context);
  EXPECT_EQ(context->project.id, "shop");
  // The claimed task is still work left and is listed even though bob holds it; the finished task
  // and the one of the other project are not.
  EXPECT_THAT(context->tasks, ElementsAre(Field(&Task::id, open), Field(&Task::id, claimed)));
  EXPECT_EQ(context->notes.size(), 2u);  // the decision and the review
  // Alice sees what is addressed to her, what is open to anyone, and her own handoff that was sent
  // back for changes. The one for carol and her own open one are left out.
  EXPECT_THAT(context->handoffs, ElementsAre(Field(&Handoff::id, to_alice->id), Field(&Handoff::id, to_anyone->id),
                                             Field(&Handoff::id, sent_back->id)));
  EXPECT_THAT(context->reviews, ElementsAre(Field(&Handoff::id, to_review->id)));

  auto stray = agent("gone", "carol", "claude", "s-carol");
  EXPECT_EQ(error_of(stray->context()), "project gone not found");
}

TEST_F(AgentBrainTest, ContextShowsOnlyTheNewestNotes) {
  // Posts 35 notes, n0 to n34. The newest 30 are n5 to n34, and they come back oldest first, so n5
  // is at the front.
  for (int i = 0; i < AgentBrain::kContextNotes + 5; ++i)
    ASSERT_TRUE(alice_->post_note("note", "n" + std::to_string(i), std::nullopt));
  auto context = alice_->context();
  ASSERT_TRUE(context.has_value());
  ASSERT_EQ(context->notes.size(), static_cast<std::size_t>(AgentBrain::kContextNotes));
  EXPECT_EQ(context->notes.front().body, "n5");
  EXPECT_EQ(context->notes.back().body, "n" + std::to_string(AgentBrain::kContextNotes + 4));
}

TEST_F(AgentBrainTest, TextsWrittenStraightIntoTheFileAreReadBackCut) {
  // 4 MiB of text in a note's body and a task's detail, written past the brain MCP server's checks.
  const std::string big = "hex(zeroblob(2097152))";
  // hex() writes two characters for each byte, so 2097152 zero bytes become 4194304 characters
  // '0'. Going through SQL skips the limits that the agents' own calls apply.
  const auto wrote = sqlite(
      db_, "INSERT INTO notes (project_id,kind,body,author,author_session,created_at) VALUES ('shop','note'," + big +
               ",'mallory (claude)','s-m',1);"
               "INSERT INTO tasks (project_id,title,detail,created_by,updated_at) VALUES ('shop','big'," +
               big + ",'mallory (claude)',1);");
  ASSERT_EQ(wrote.exit_code, 0) << wrote.output;
  // The cut form is the first kMaxTextBytes bytes followed by an ellipsis, which takes three bytes
  // in UTF-8.
  const std::string cut = std::string(kMaxTextBytes, '0') + "…";

  const auto context = alice_->context();
  ASSERT_TRUE(context.has_value()) << context.error().message();
  ASSERT_EQ(context->notes.size(), 1u);
  EXPECT_EQ(context->notes[0].body, cut);
  ASSERT_EQ(context->tasks.size(), 1u);
  EXPECT_EQ(context->tasks[0].detail, cut);

  const ProjectView shown = view();
  ASSERT_EQ(shown.notes.size(), 1u);
  EXPECT_EQ(shown.notes[0].body, cut);
  const auto text = app_->project_view_text("shop", 100);
  ASSERT_TRUE(text.has_value()) << text.error().message();
  // The text form has to match the serialized view byte for byte, so the two ways of reading a
  // project cannot drift apart on what a cut value looks like.
  EXPECT_EQ(*text, dump_compact(to_json(shown)));
  // Two long values are in the view, each cut to about kMaxTextBytes, which leaves roughly one
  // more share for all the other fields.
  EXPECT_LT(text->size(), 3 * kMaxTextBytes);
}

// A value over the length SQLite is allowed to load (an agent can write one straight into the file)
// fails no read and no write of its row: it is read cut, and the row can still be claimed,
// reviewed and changed.
TEST_F(AgentBrainTest, AValueTooLongToLoadIsReadCutAndItsRowStillWorks) {
  const std::string huge = "replace(hex(zeroblob(1048576)),'0','x')";  // 2 MiB
  struct Case {
    const char* name;
    std::string sql;
    bool reviewable;  // else the review is refused as invalid input, never as a database error
  };
  // Only two cases make the review fail: a huge status no longer reads as "in_review", and a huge
  // reviewer no longer matches bob. Damage to any other column must not get in the way of the
  // verdict.
  const Case cases[] = {
      {"a handoff's from_agent", "UPDATE handoffs SET from_agent=" + huge, true},
      {"a handoff's to_agent", "UPDATE handoffs SET to_agent=" + huge, true},
      {"a handoff's status", "UPDATE handoffs SET status=" + huge, false},
      {"a handoff's reviewer", "UPDATE handoffs SET reviewer=" + huge, false},
      {"a handoff's summary and test", "UPDATE handoffs SET summary=" + huge + ", test_json=" + huge, true},
      {"a task's title", "UPDATE tasks SET title=" + huge, true},
      {"a task's detail and creator", "UPDATE tasks SET detail=" + huge + ", created_by=" + huge, true},
      {"the project's name", "UPDATE projects SET name=" + huge + " WHERE id='shop'", true},
      {"another project's id",
       "INSERT INTO projects (id,name,repo_path,created_at) VALUES (" + huge +
           ",'x','/x',9);"
           "INSERT INTO tasks (project_id,title,created_by,updated_at) VALUES (" +
           huge + ",'t','a',1)",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rows = fresh_rows(HandoffRequest{.summary = "Login fixed", .to_agent = "carol"}, c.sql);
    ASSERT_TRUE(rows);
    const auto [task, handoff] = *rows;

    // Bob is the reviewer in the rows just made, so his context has to read the damaged handoff as
    // one of his reviews, unless its status or reviewer is the damaged part.
    const auto context = bob_->context();
    EXPECT_TRUE(context.has_value()) << error_of(context);
    const auto projects = app_->projects();
    ASSERT_TRUE(projects.has_value()) << error_of(projects);
    // The 3 is the ellipsis added after a cut. This matters for the case with a huge project id,
    // which must be listed cut and not fail the whole list.
    for (const Project& p : *projects) EXPECT_LE(p.id.size(), kMaxTextBytes + 3);
    EXPECT_TRUE(app_->project_view("shop", 100).has_value()) << error_of(app_->project_view("shop", 100));
    EXPECT_TRUE(app_->project_view_text("shop", 100).has_value()) << error_of(app_->project_view_text("shop", 100));

    const auto claimed = bob_->claim_task(task);
    EXPECT_TRUE(claimed.has_value()) << error_of(claimed);
    const auto reviewed = bob_->review(handoff, ReviewVerdict::approved, "Fine.");
    if (c.reviewable) {
      EXPECT_TRUE(reviewed.has_value()) << error_of(reviewed);
    } else {
      ASSERT_FALSE(reviewed.has_value());
      EXPECT_EQ(reviewed.error().kind(), BrainError::Kind::invalid) << error_of(reviewed);
    }
    // Ties the note to the task just claimed, so the task has to be found again after its row was
    // written.
    EXPECT_TRUE(alice_->post_note("note", "still writable", task).has_value());
    EXPECT_TRUE(app_->set_reviewer("shop", "carol").has_value()) << error_of(app_->set_reviewer("shop", "carol"));
    EXPECT_TRUE(app_->upsert_project("shop", "Shop", "/src/shop").has_value());
    EXPECT_TRUE(app_->add_task("shop", "More", "", AuthorIdentity{"you", "user", "ui"}).has_value());
  }
}

// SQL for a text of `bytes` bytes, each `fill`.
std::string text_of(std::size_t bytes, char fill) {
  // Each zero byte becomes two '0' characters, which are then replaced by `fill`: 614400 bytes
  // come from zeroblob(307200). `bytes` should be even, as the division drops an odd one, and
  // `fill` must not be a single quote, which would end the SQL string.
  return "replace(hex(zeroblob(" + std::to_string(bytes / 2) + ")),'0','" + std::string(1, fill) + "')";
}

// A row whose values can each be loaded but make too long a row together (one of exactly the
// longest length loaded, or two of 600 KiB): claiming, reviewing and setting the reviewer rewrite it
// whole, so it is first stored as every reader reads it. What the readers see of it changes only
// where the write changed it.
TEST_F(AgentBrainTest, ARowTooLongToRewriteAsItIsIsStillClaimedReviewedAndGivenAReviewer) {
  const std::string mib = text_of(kMaxLoadedValueBytes, 'x');
  // One such value is below the 1024 KiB that can be loaded, but two make 1200 KiB. SQLite applies
  // its length limit to a whole row as well as to a single value, so the pair is too long to write
  // back.
  const std::string kib600 = text_of(600 * 1024, 'y');
  struct Case {
    const char* name;
    std::string sql;
  };
  const Case cases[] = {
      {"a task's detail of exactly 1 MiB", "UPDATE tasks SET detail=" + mib},
      {"a task's title and detail of 600 KiB", "UPDATE tasks SET title=" + kib600 + ", detail=" + kib600},
      {"a handoff's summary of exactly 1 MiB", "UPDATE handoffs SET summary=" + mib},
      {"a handoff's summary and question of 600 KiB",
       "UPDATE handoffs SET summary=" + kib600 + ", open_question=" + kib600},
      {"the project's name of exactly 1 MiB", "UPDATE projects SET name=" + mib + " WHERE id='shop'"},
      {"the project's name and folder of 600 KiB",
       "UPDATE projects SET name=" + kib600 + ", repo_path=" + kib600 + " WHERE id='shop'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rows = fresh_rows(HandoffRequest{.summary = "Login fixed", .open_question = "Why?"}, c.sql);
    ASSERT_TRUE(rows);
    const auto [task, handoff] = *rows;
    // Taken after the case's SQL, so it already holds the long values in their cut form. Comparing
    // with it later shows whether storing the row anew changed what readers see.
    const ProjectView before = view();

    // The three writes each rewrite a different row: the claim the task, the review the handoff,
    // and set_reviewer the project. Whichever one the case made too long is therefore covered.
    const auto claimed = bob_->claim_task(task);
    ASSERT_TRUE(claimed.has_value()) << error_of(claimed);
    EXPECT_EQ(claimed->claimed_by, "bob (codex)");
    const auto reviewed = bob_->review(handoff, ReviewVerdict::approved, "Fine.");
    ASSERT_TRUE(reviewed.has_value()) << error_of(reviewed);
    EXPECT_EQ(reviewed->review_verdict, "approved");
    const auto project = app_->set_reviewer("shop", "carol");
    ASSERT_TRUE(project.has_value()) << error_of(project);
    EXPECT_EQ(project->reviewer, "carol");

    const ProjectView after = view();
    ASSERT_EQ(after.tasks.size(), 1u);
    ASSERT_EQ(after.handoffs.size(), 1u);
    EXPECT_EQ(after.tasks[0], *claimed);
    EXPECT_EQ(after.handoffs[0], *reviewed);
    EXPECT_EQ(after.project, *project);
    // Applies to the old copy just the fields a claim may change, then compares whole tasks, so a
    // change to any other field fails the test. The same is done below for the handoff and the
    // project.
    Task task_before = before.tasks.at(0);
    task_before.status = "claimed";
    task_before.claimed_by = claimed->claimed_by;
    task_before.claimed_session = claimed->claimed_session;
    task_before.updated_at = claimed->updated_at;
    EXPECT_EQ(after.tasks[0], task_before);
    // The reviewer is not patched here: it must still be bob, although the project's reviewer has
    // become carol by now.
    Handoff handoff_before = before.handoffs.at(0);
    handoff_before.status = "open";
    handoff_before.review_verdict = "approved";
    handoff_before.review_notes = "Fine.";
    EXPECT_EQ(after.handoffs[0], handoff_before);
    Project project_before = before.project;
    project_before.reviewer = "carol";
    EXPECT_EQ(after.project, project_before);
  }
}

// A test result longer than any the brain MCP server writes is none, however it goes on (here a
// valid result padded with spaces), for every reader, whether the value can be loaded or not, and
// before and after a review rewrites its row; one of the server's is kept through the rewrite.
TEST_F(AgentBrainTest, ReadersAndRewritesAgreeOnWhatALongTestResultIs) {
  // The single quotes are part of the text, making it an SQL string literal that can be joined to
  // padding with ||.
  const std::string result = R"('{"command":"make","passed":true,"summary":"ok"}')";
  // Trailing spaces keep the JSON valid, so a reader that parsed it would find a result. Only the
  // length can make it count as none.
  const auto padded = [&](std::size_t bytes) { return result + " || " + text_of(bytes, ' '); };
  struct Case {
    const char* name;
    std::string sql;
    std::optional<TestResult> test;
  };
  // 1200 KiB is over the 1 MiB that can be loaded, while 300 KiB loads but is longer than the
  // server writes. In the third case 300 and 900 KiB together push the row over the limit, so the
  // review has to shorten it first; in the last, a short result must survive that.
  const Case cases[] = {
      {"padded past what can be loaded", "UPDATE handoffs SET test_json=" + padded(1200 * 1024), std::nullopt},
      {"padded past what the server writes", "UPDATE handoffs SET test_json=" + padded(300 * 1024), std::nullopt},
      {"padded past what the server writes, beside a summary of 900 KiB",
       "UPDATE handoffs SET test_json=" + padded(300 * 1024) + ", summary=" + text_of(900 * 1024, 's'), std::nullopt},
      {"the server's, beside a summary of exactly 1 MiB",
       "UPDATE handoffs SET test_json=" + result + ", summary=" + text_of(kMaxLoadedValueBytes, 's'),
       TestResult{"make", true, "ok"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rows = fresh_rows(HandoffRequest{.summary = "Login fixed"}, c.sql);
    ASSERT_TRUE(rows);
    const std::int64_t handoff = rows->handoff;
    const std::string shown = c.test ? dump_compact(to_json(*c.test)) : "null";

    EXPECT_EQ(view().handoffs.at(0).test, c.test);
    const auto text = app_->project_view_text("shop", 100);
    ASSERT_TRUE(text.has_value()) << error_of(text);
    // The comma after the value makes sure that nothing follows it, so a result that was cut or
    // extended would not match.
    EXPECT_THAT(*text, HasSubstr("\"test\":" + shown + ","));
    const auto context = bob_->context();
    ASSERT_TRUE(context.has_value()) << error_of(context);
    EXPECT_EQ(context->reviews.at(0).test, c.test);

    // The review writes the row again, so from here on the readers see the stored outcome of that
    // rewrite and must still give the same answer as before.
    const auto reviewed = bob_->review(handoff, ReviewVerdict::approved, "");
    ASSERT_TRUE(reviewed.has_value()) << error_of(reviewed);
    EXPECT_EQ(reviewed->test, c.test);
    EXPECT_EQ(view().handoffs.at(0).test, c.test);
  }
}

}  // namespace
}  // namespace vellicor::brain
