/*
 * Tests the row cap, numbering, paging and batching of OutputLog, first by calling flush directly
 * and then through the flusher task on a real runtime. The fixture joins each log to a fresh event
 * channel and keeps the receiving end, from which tests take what was sent. Many rows carry their
 * own number as text, so a row that moved or went missing shows up in both seq and text.
 */
#include "core/output/output_log.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/base/clock.h"
#include "core/base/text.h"

namespace vellicor::output {

using records::event_channel;
using records::EventReceiver;
using records::EventSender;
using records::OutputKind;
using records::SupervisorEvent;

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

class OutputLogTest : public ::testing::Test {
 protected:
  // Replaces the receiver of an earlier log, so events_ belongs to the log made last.
  std::shared_ptr<OutputLog> make_log(std::size_t capacity = 5000) {
    auto [tx, rx] = event_channel();
    events_.emplace(std::move(rx));
    return std::make_shared<OutputLog>(std::optional<EventSender>(std::move(tx)), capacity);
  }

  // Takes what is queued now without waiting, which suits tests that call flush themselves. An
  // event of another type fails the test but doesn't stop the loop.
  std::vector<SupervisorEvent::Output> drain() {
    std::vector<SupervisorEvent::Output> out;
    while (auto e = events_->try_recv()) {
      const auto* o = e->get_if<SupervisorEvent::Output>();
      EXPECT_NE(o, nullptr) << e->type();
      if (o) out.push_back(*o);
    }
    return out;
  }

  // Empty until make_log runs, so drain must not be called before it.
  std::optional<EventReceiver> events_;
};

TEST(OutputRowCap, CutsLongRowsAtACharacterBoundary) {
  EXPECT_EQ(cap_output_row(std::string(8000, 'a')), std::string(8000, 'a'));
  EXPECT_EQ(cap_output_row(std::string(8001, 'a')), std::string(8000, 'a') + " \xE2\x80\xA6[truncated]");
  // 8000 bytes kept plus the 15 of the mark.
  EXPECT_EQ(cap_output_row(std::string(8001, 'a')).size(), 8015u);

  // "é" (2 bytes) at bytes 7999-8000, "✓" (3 bytes) at 7998-8000: the cut falls before either.
  const std::string two = std::string(7999, 'a') + "\xC3\xA9" + "tail";
  EXPECT_EQ(cap_output_row(two), std::string(7999, 'a') + std::string(kOutputCutMark));
  const std::string three = std::string(7998, 'a') + "\xE2\x9C\x93" + "tail";
  const std::string cut = cap_output_row(three);
  EXPECT_EQ(cut, std::string(7998, 'a') + std::string(kOutputCutMark));
  EXPECT_TRUE(is_valid_utf8(cut));
  // A character that ends exactly at byte 8000 is kept.
  const std::string ends = std::string(7998, 'a') + "\xC3\xA9" + "x";
  EXPECT_EQ(cap_output_row(ends), std::string(7998, 'a') + "\xC3\xA9" + std::string(kOutputCutMark));
}

TEST_F(OutputLogTest, PushNumbersRowsPerSessionAndCapsText) {
  auto log = make_log();
  // Taken before the pushes, as a lower bound for the row's time.
  const auto before = now_ms();
  log->push("s1", OutputKind::system, "Session started.");
  log->push_str("s1", OutputKind::agent, std::string(8001, 'x'));
  log->push("s2", OutputKind::user, "hi");
  const auto page = log->read("s1", 0, 10);
  ASSERT_EQ(page.rows.size(), 2u);
  EXPECT_EQ(page.rows[0].seq, 0u);
  EXPECT_EQ(page.rows[0].kind, OutputKind::system);
  EXPECT_EQ(page.rows[0].text, "Session started.");
  EXPECT_GE(page.rows[0].ts, before);
  EXPECT_EQ(page.rows[1].seq, 1u);
  EXPECT_EQ(page.rows[1].text.size(), 8015u);
  EXPECT_EQ(log->read("s2", 0, 10).rows.at(0).seq, 0u) << "numbering is per session";
}

TEST_F(OutputLogTest, ReadPagesThroughTheRowsStillKept) {
  auto log = make_log();
  // One row more than the capacity: seq 0 is dropped and 1 to 5000 stay, hence first 1 and total
  // 5001 below.
  for (int i = 0; i < 5001; ++i) log->push("s", OutputKind::agent, std::to_string(i));
  struct Case {
    std::uint64_t from, count;
    std::uint64_t first_seq;  // of the first returned row
    std::size_t rows;
  };
  // For {4990, 100} the skip is 4990 - 1 = 4989, which leaves 5000 - 4989 = 11 rows. The
  // UINT64_MAX case checks that a huge count is clamped to the rows left instead of overflowing.
  const Case cases[] = {
      {0, 10, 1, 10},         // older than the oldest kept row: starts at the oldest
      {4990, 100, 4990, 11},  // runs to the newest
      {2500, 1, 2500, 1},
      {5000, 5, 5000, 1},
      {5001, 5, 0, 0},  // at total
      {9999, 5, 0, 0},  // beyond total
      {3, 0, 0, 0},     // count 0
      {0, UINT64_MAX, 1, 5000},
  };
  for (const auto& c : cases) {
    const auto page = log->read("s", c.from, c.count);
    // The bounds are reported even when the page holds no rows, so a reader that asked past the
    // end learns where to go on.
    EXPECT_EQ(page.first, 1u);
    EXPECT_EQ(page.total, 5001u);
    ASSERT_EQ(page.rows.size(), c.rows) << c.from << "/" << c.count;
    for (std::size_t i = 0; i < page.rows.size(); ++i) {
      EXPECT_EQ(page.rows[i].seq, c.first_seq + i);
      EXPECT_EQ(page.rows[i].text, std::to_string(c.first_seq + i));
    }
  }
  const auto none = log->read("never", 0, 10);
  EXPECT_TRUE(none.rows.empty());
  EXPECT_EQ(none.first, 0u);
  EXPECT_EQ(none.total, 0u);
}

TEST_F(OutputLogTest, FlushSendsOnlyTheNewestRowsWithTheTotal) {
  auto log = make_log();
  // Pending is capped at 5000 as well: of seqs 0 to 5999 the first 1000 are dropped before the
  // flush, while total still counts all 6000.
  for (int i = 0; i < 6000; ++i) log->push("s", OutputKind::agent, std::to_string(i));
  log->flush();
  const auto sent = drain();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].session_id, "s");
  EXPECT_EQ(sent[0].total, 6000u);
  ASSERT_EQ(sent[0].rows.size(), 5000u);
  EXPECT_EQ(sent[0].rows.front().seq, 1000u);
  EXPECT_EQ(sent[0].rows.back().seq, 5999u);
  EXPECT_EQ(sent[0].rows.back().text, "5999");

  log->flush();
  EXPECT_TRUE(drain().empty()) << "nothing new, nothing sent";
}

TEST_F(OutputLogTest, OneFlushSendsOneEventPerSessionWithNewRows) {
  auto log = make_log();
  // Flushed and drained up front, so this session is known to the log but has nothing pending when
  // the later flush runs.
  log->push("quiet", OutputKind::agent, "old");
  log->flush();
  drain();
  log->push("a", OutputKind::agent, "1");
  log->push("b", OutputKind::tool, "2");
  log->push("a", OutputKind::error, "3");
  log->flush();
  auto sent = drain();
  ASSERT_EQ(sent.size(), 2u);
  // Sorted so that the checks don't depend on the order in which sessions are flushed.
  std::sort(sent.begin(), sent.end(), [](const auto& x, const auto& y) { return x.session_id < y.session_id; });
  EXPECT_EQ(sent[0].session_id, "a");
  ASSERT_EQ(sent[0].rows.size(), 2u);
  EXPECT_EQ(sent[0].rows[1].text, "3");
  EXPECT_EQ(sent[0].total, 2u);
  EXPECT_EQ(sent[1].session_id, "b");
  EXPECT_EQ(sent[1].rows.size(), 1u);
}

TEST_F(OutputLogTest, WithoutAReaderRowsStayReadable) {
  // Built without a sender: flush still empties the pending rows, but the ring that read uses is
  // left as it was.
  auto log = std::make_shared<OutputLog>(std::nullopt, 5000);
  log->push("s", OutputKind::agent, "kept");
  log->flush();
  EXPECT_EQ(log->read("s", 0, 1).rows.at(0).text, "kept");
}

TEST_F(OutputLogTest, FlusherWaitsForAPushThenSendsOneBatchAnIntervalLater) {
  async::Runtime rt(2);
  // Rows pushed within one interval of the first go out together. A loaded machine can hold this
  // thread between the two pushes for longer than that; such a try shows nothing, so it is made again
  // with a longer interval.
  for (auto interval = 40ms;; interval *= 4) {
    auto log = make_log();
    auto flusher = OutputLog::spawn_flusher(log, rt.executor(), interval);
    // Time for a flusher that doesn't wait for a push to give itself away.
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(events_->queued(), 0u) << "no flush before the first push";

    // Taken before the first push, so the flusher's sleep can only start later. That makes the
    // interval a sure lower bound for the wait, and two pushes done within it are sure to precede
    // the flush.
    const auto pushed = steady_clock::now();
    log->push("s", OutputKind::agent, "one");
    log->push("s", OutputKind::agent, "two");
    const bool both_within_the_interval = steady_clock::now() - pushed < interval;
    const auto event = events_->recv_for(60s);
    const auto waited = duration_cast<milliseconds>(steady_clock::now() - pushed);
    ASSERT_TRUE(event.has_value());
    EXPECT_GE(waited.count(), interval.count());
    const auto* batch = event->get_if<SupervisorEvent::Output>();
    ASSERT_NE(batch, nullptr);
    // The interval grows 40, 160, 640, 2560, 10240 ms; the last is over 10 s, so a slow try there
    // fails the assertion below instead of looping on.
    if (!both_within_the_interval && interval < 10s) {
      // Joined before the queue is emptied, so the old task can't add an event afterwards.
      flusher.abort();
      flusher.join_blocking();
      // The second row may have gone out on its own: the next try starts with nothing queued.
      while (events_->try_recv()) {
      }
      continue;
    }
    ASSERT_TRUE(both_within_the_interval) << "this thread never pushed two rows within " << interval.count() << " ms";
    EXPECT_EQ(batch->rows.size(), 2u) << "rows pushed during the sleep go out together";
    EXPECT_EQ(batch->total, 2u);

    // The second push may have left a stored wake-up, which sends the flusher round once more with
    // nothing pending; that round must not send an event.
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(events_->queued(), 0u) << "no empty batches";
    flusher.abort();
    flusher.join_blocking();
    break;
  }
}

TEST_F(OutputLogTest, ConcurrentWritersLoseNoRow) {
  async::Runtime rt(2);
  auto log = make_log();
  // The short interval makes flushes run in between the pushes.
  auto flusher = OutputLog::spawn_flusher(log, rt.executor(), 1ms);
  constexpr int kWriters = 4;
  constexpr int kRows = 1000;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      // Writers 0 and 2 share s0, 1 and 3 share s1, so each session gets 2000 rows from two
      // competing threads. That stays below the capacity of 5000, so no row may be dropped however
      // late a flush comes.
      for (int i = 0; i < kRows; ++i) log->push("s" + std::to_string(w % 2), OutputKind::agent, std::to_string(i));
    });
  }
  for (auto& t : writers) t.join();

  // Every row arrives once, in seq order, per session.
  std::map<std::string, std::uint64_t> next;
  while (next["s0"] < 2 * kRows || next["s1"] < 2 * kRows) {
    // The time limit turns a lost row into a failure instead of an endless wait.
    auto event = events_->recv_for(5s);
    ASSERT_TRUE(event.has_value()) << "rows went missing";
    const auto& batch = *event->get_if<SupervisorEvent::Output>();
    // Expects exactly the next seq, so a lost, repeated or reordered row fails here.
    for (const auto& row : batch.rows) EXPECT_EQ(row.seq, next[batch.session_id]++);
  }
  // A count of 0 fetches the total without copying rows.
  EXPECT_EQ(log->read("s0", 0, 0).total, 2u * kRows);
  flusher.abort();
  flusher.join_blocking();
}

}  // namespace
}  // namespace vellicor::output
