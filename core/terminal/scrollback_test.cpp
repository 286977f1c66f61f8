/*
 * Checks the byte ring against a plain string that keeps everything ever appended. After each
 * append the ring's copy must equal the tail of that string, for limits from one byte to 200000.
 * Fixed cases then cover the default limit, an empty ring and a limit of zero.
 */
#include "core/terminal/scrollback.h"

#include <gtest/gtest.h>

#include <random>

namespace vellicor::terminal {
namespace {

// The plain model: everything appended, cut to the newest `limit` bytes.
std::string newest(const std::string& all, std::size_t limit) {
  return all.size() <= limit ? all : all.substr(all.size() - limit);
}

std::string pattern(std::size_t n, std::size_t offset) {
  std::string s(n, '\0');
  // 251 is prime and does not divide 131, so the values repeat only every 251 bytes. A copy
  // shifted by any other distance therefore fails the comparison.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((offset + i) * 131 % 251);
  return s;
}

TEST(ByteRing, KeepsTheNewestBytesForAnyChunking) {
  for (const std::size_t limit : {1u, 7u, 100u, 65536u, 200000u}) {
    std::mt19937 rng(static_cast<unsigned>(limit));
    ByteRing ring(limit);
    std::string all;
    for (int step = 0; step < 300; ++step) {
      // Mostly small chunks, now and then one as large as the limit or larger.
      std::size_t n = rng() % 5 == 0 ? rng() % (2 * limit + 2) : rng() % 40000 % (limit + 5);
      const std::string chunk = pattern(n, all.size());
      ring.append(chunk);
      all += chunk;
      ASSERT_EQ(ring.copy(), newest(all, limit)) << "limit " << limit << " step " << step;
      ASSERT_LE(ring.size(), limit);
    }
  }
}

TEST(ByteRing, SixHundredThousandBytesLeaveTheLast512KiB) {
  ByteRing ring;
  std::string all;
  for (std::size_t sent = 0; sent < 600000; sent += 32768) {
    // Eighteen full chunks make 589824 bytes, so the last one carries the remaining 10176. The
    // ring must have dropped the oldest 75712 by then.
    const std::string chunk = pattern(std::min<std::size_t>(32768, 600000 - sent), sent);
    ring.append(chunk);
    all += chunk;
  }
  const std::string kept = ring.copy();
  ASSERT_EQ(kept.size(), 524288u);
  EXPECT_EQ(kept, all.substr(600000 - 524288));
}

TEST(ByteRing, EmptyAndZeroLimit) {
  ByteRing ring;
  EXPECT_EQ(ring.copy(), "");
  ring.append("");
  EXPECT_EQ(ring.copy(), "");
  ByteRing none(0);
  none.append("abc");
  EXPECT_EQ(none.copy(), "");
}

}  // namespace
}  // namespace vellicor::terminal
