#include "core/os/job_request.h"

#include <gtest/gtest.h>

namespace vellicor::os::job {
namespace {

using namespace std::string_literals;

TEST(JobRequest, ReadsBackWhatWasWritten) {
  const std::vector<Request> requests = {
      {true, "/bin/sh", "/tmp/a b", {"sh", "-c", "echo hi", ""}, {"A=1", "EMPTY="}},
      {false, "/usr/bin/env", "", {"env"}, {}},
      {false, "/p", "/", {}, {"ONLY=env"}},
  };
  for (const auto& r : requests) {
    const auto back = decode_request(encode_request(r));
    ASSERT_TRUE(back) << r.path;
    EXPECT_EQ(back->pty, r.pty);
    EXPECT_EQ(back->path, r.path);
    EXPECT_EQ(back->cwd, r.cwd);
    EXPECT_EQ(back->args, r.args);
    EXPECT_EQ(back->env, r.env);
  }
}

TEST(JobRequest, RefusesTextsThatAreNotRequests) {
  const std::vector<std::string> texts = {
      ""s,
      "pipes\0/p\0/\0"s,  // no argument count
      "pipes\0/p\0/\0"
      "2\0a\0"s,  // fewer arguments than counted
      "pipes\0/p\0/\0"
      "1\0a"s,  // the last string is not ended
      "pipes\0/p\0/\0"
      "x\0"s,  // the count is no number
      "pipes\0/p\0/\0"
      "1a\0a\0"s,  // nor is this
  };
  for (const auto& text : texts) EXPECT_FALSE(decode_request(text)) << text;
}

}  // namespace
}  // namespace vellicor::os::job
