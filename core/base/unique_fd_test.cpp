/*
 * Checks descriptor ownership and full writes on real pipes, asking the kernel through `is_open`
 * whether a number is still in use.
 */
#include "core/base/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace vellicor {
namespace {

// F_GETFD changes nothing and fails for a number that is not open.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, ClosesOnDestructionResetAndMoveButNotAfterRelease) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  {
    UniqueFd a(fds[0]);
    UniqueFd b = std::move(a);
    EXPECT_FALSE(a);
    EXPECT_EQ(b.get(), fds[0]);
    UniqueFd c(fds[1]);
    c = std::move(b);  // closes fds[1]
    EXPECT_FALSE(is_open(fds[1]));
    EXPECT_TRUE(is_open(fds[0]));
  }
  EXPECT_FALSE(is_open(fds[0]));

  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  UniqueFd kept(fds[0]);
  // `kept` no longer owns the number after this, so the test has to close it by hand.
  EXPECT_EQ(kept.release(), fds[0]);
  EXPECT_TRUE(is_open(fds[0]));
  ::close(fds[0]);
  UniqueFd closing(fds[1]);
  EXPECT_TRUE(closing.close().has_value());
  EXPECT_FALSE(closing);
  EXPECT_FALSE(is_open(fds[1]));
  EXPECT_TRUE(closing.close().has_value());  // nothing left to close
}

TEST(WriteAll, WritesEverythingThroughShortWritesAndReportsTheError) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  UniqueFd read_end(fds[0]);
  UniqueFd write_end(fds[1]);
  // Much more than a pipe holds: the writes are short until the reader catches up.
  const std::string big(1 << 20, 'x');
  std::string got;
  std::thread reader([&] {
    char buf[65536];
    ssize_t n;
    while ((n = ::read(read_end.get(), buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
  });
  EXPECT_TRUE(write_all(write_end.get(), big).has_value());
  // The reader's loop ends when `read` returns 0, which happens only once the write end is closed;
  // joining first would wait forever.
  write_end.reset();
  reader.join();
  EXPECT_EQ(got.size(), big.size());

  const auto failed = write_all(read_end.get(), "x");  // the read end does not take writes
  ASSERT_FALSE(failed);
  // The system code EBADF compares equal to this portable condition through its category.
  EXPECT_EQ(failed.error(), std::errc::bad_file_descriptor);
}

}  // namespace
}  // namespace vellicor
