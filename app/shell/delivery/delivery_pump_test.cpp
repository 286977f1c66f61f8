#include "app/shell/delivery/delivery_pump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "core/base/base64.h"
#include "core/base/json.h"

namespace vellicor::shell {
namespace {

// One item of a batch as the page sees it.
struct Item {
  std::string kind;  // "e", "c" or "o"
  std::string text;  // the event's payload, or the channel's bytes
  std::uint32_t channel = 0;
};

std::vector<Item> parse_batch(const std::string& batch_json) {
  const Json items = Json::parse(batch_json);
  std::vector<Item> out;
  for (const Json& item : items) {
    const std::string kind = item[0];
    if (kind == "e") {
      out.push_back({kind, item[2].get<std::string>(), 0});
    } else if (kind == "c") {
      out.push_back({kind, base64_decode(item[3].get<std::string>()).value(), item[2].get<std::uint32_t>()});
    } else {
      out.push_back({kind, "", item[2].get<std::uint32_t>()});
    }
  }
  return out;
}

// The desktop host, stubbed: it records each batch and settles it only when the test says so, and
// counts the batches it was handed while another was still unsettled.
class StubHost : public DeliveryPump::Host {
 public:
  void schedule_drain() override { wanted = true; }
  bool deliver(const std::string& batch_json, std::uint64_t batch) override {
    if (in_flight != 0) ++overlaps;
    in_flight = batch;
    batches.push_back(parse_batch(batch_json));
    return true;
  }
  // Settles the batch in flight, as the page does once its readers are ready.
  void settle(DeliveryPump& pump) {
    const std::uint64_t batch = in_flight.exchange(0);
    if (batch != 0) pump.finished(batch);
  }

  std::atomic<bool> wanted = false;
  std::atomic<std::uint64_t> in_flight = 0;
  int overlaps = 0;
  std::vector<std::vector<Item>> batches;
};

TEST(DeliveryPump, NeverHasTwoBatchesInFlightAndMergesEachChannelsBytes) {
  StubHost host;
  DeliveryPump pump(host);
  std::atomic<bool> stop = false;
  constexpr int kPushers = 4;
  constexpr int kEach = 2000;
  // Each pusher sends numbered events and bytes on its own channel, as a terminal's read thread and
  // the event bridge do, while the main thread drains.
  std::vector<std::thread> pushers;
  for (int p = 0; p < kPushers; ++p) {
    pushers.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i) {
        pump.emit("vellicor", std::to_string(p) + ":" + std::to_string(i));
        pump.send(7, static_cast<std::uint32_t>(p), std::to_string(i) + ",");
      }
    });
  }
  std::mt19937 random(5);
  std::thread main_thread([&] {
    while (!stop) {
      if (host.wanted.exchange(false)) pump.drain();
      // The page settles its batch after a while, sometimes at once.
      if (random() % 3 == 0) host.settle(pump);
      std::this_thread::yield();
    }
  });
  for (auto& t : pushers) t.join();
  stop = true;
  main_thread.join();
  // What is still queued goes now, one batch after another, each settled before the next.
  pump.drain();
  while (host.in_flight != 0) host.settle(pump);

  EXPECT_EQ(host.overlaps, 0);
  std::vector<int> next_event(kPushers, 0);
  std::vector<std::string> bytes(kPushers);
  for (const auto& batch : host.batches) {
    std::vector<int> chunks(kPushers, 0);
    for (const Item& item : batch) {
      if (item.kind == "e") {
        const int p = std::stoi(item.text.substr(0, item.text.find(':')));
        EXPECT_EQ(item.text, std::to_string(p) + ":" + std::to_string(next_event[p]++)) << "events stay in order";
      } else {
        ASSERT_EQ(item.kind, "c");
        bytes[item.channel] += item.text;
        EXPECT_EQ(++chunks[item.channel], 1) << "one chunk per channel per batch";
      }
    }
  }
  std::string expected;
  for (int i = 0; i < kEach; ++i) expected += std::to_string(i) + ",";
  for (int p = 0; p < kPushers; ++p) {
    EXPECT_EQ(next_event[p], kEach);
    EXPECT_EQ(bytes[p], expected) << "channel " << p;
  }
}

TEST(DeliveryPump, AChannelThatFallsTooFarBehindIsCutAndToldOnce) {
  StubHost host;
  DeliveryPump pump(host, PumpLimits{.chunk_bytes = 4, .backlog_bytes = 10});
  pump.send(1, 3, "abcdef");
  pump.drain();
  ASSERT_EQ(host.batches.size(), 1u);
  EXPECT_EQ(host.batches[0][0].text, "abcd") << "at most one chunk's worth per batch";

  // While the page holds that batch: "ef" waits, then more than the backlog takes; another channel's
  // sends wait together, to leave as one chunk.
  pump.send(1, 3, "ghijk");
  pump.send(1, 3, "lmnop");
  pump.send(1, 3, "dropped");
  pump.emit("vellicor", "after");
  pump.send(1, 4, "o");
  pump.send(1, 4, "th");
  pump.send(1, 4, "er");
  pump.drain();
  EXPECT_EQ(host.batches.size(), 1u) << "nothing leaves while a batch is in flight";
  host.settle(pump);
  ASSERT_EQ(host.batches.size(), 2u);
  const auto& second = host.batches[1];
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[0].kind, "o");
  EXPECT_EQ(second[0].channel, 3u);
  EXPECT_EQ(second[1].text, "after");
  EXPECT_EQ(second[2].text, "othe");

  // Until the cut channel is retired, its bytes are dropped; then it carries bytes again.
  pump.send(1, 3, "late");
  host.settle(pump);
  ASSERT_EQ(host.batches.size(), 3u);
  ASSERT_EQ(host.batches[2].size(), 1u);
  EXPECT_EQ(host.batches[2][0].text, "r");
  pump.retire(1, 3);
  pump.send(1, 3, "new");
  host.settle(pump);
  ASSERT_EQ(host.batches.size(), 4u);
  EXPECT_EQ(host.batches[3][0].text, "new");
}

TEST(DeliveryPump, RepliesKeepTheirPlaceWithoutWaitingForTheBatchInFlight) {
  StubHost host;
  DeliveryPump pump(host);
  std::vector<std::string> trail;
  pump.emit("vellicor", "one");
  pump.reply([&](bool deliver) { trail.push_back(deliver ? "reply a" : "dropped a"); });
  pump.drain();
  ASSERT_EQ(host.batches.size(), 1u);
  EXPECT_EQ(trail, std::vector<std::string>{"reply a"}) << "behind the batch that was handed over";

  pump.emit("vellicor", "two");
  pump.reply([&](bool deliver) { trail.push_back(deliver ? "reply b" : "dropped b"); });
  pump.drain();
  EXPECT_EQ(trail.size(), 1u) << "b waits for the event queued before it";
  host.settle(pump);
  EXPECT_EQ(trail.back(), "reply b");
  EXPECT_EQ(host.batches.size(), 2u);

  // A new document never settles the old one's batch; the next goes all the same.
  pump.emit("vellicor", "three");
  pump.page_changed();
  pump.emit("vellicor", "four");
  pump.page_changed();
  EXPECT_EQ(host.batches.size(), 4u);
  host.settle(pump);

  pump.emit("vellicor", "five");
  pump.reply([&](bool deliver) { trail.push_back(deliver ? "reply c" : "dropped c"); });
  pump.close();
  EXPECT_EQ(trail.back(), "dropped c");
  EXPECT_FALSE(pump.emit("vellicor", "six"));
}

}  // namespace
}  // namespace vellicor::shell
