// The program's own death, in the hardest way: SIGKILL to a stand-in that owns two headless agents
// and two terminals, each of which left processes behind that detached in every usual way.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/os/fd.h"
#include "core/os/spawner.h"
#include "core/testing/kit.h"
#include "core/testing/processes.h"

namespace vellicor::proc {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::processes_marked;

// How soon they end is a figure of bench/proc_bench ("owner's end"), not of this test.
TEST(JobOwner, EveryProcessOfEveryJobEndsAfterTheOwnersSigkill) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const std::string marker = testing::new_marker("owner");
    auto out = os::make_pipe();
    ASSERT_TRUE(out);
    os::SpawnRequest request;
    request.program = VELLICOR_JOB_OWNER_PROBE;
    request.args = {marker};
    request.stdout_fd = out->write.get();
    request.job = false;  // only the owner's own jobs may do the work here
    auto owner = os::spawn(request);
    ASSERT_TRUE(owner) << owner.error().message();
    out->write.reset();
    ASSERT_EQ(testing::read_line(out->read.get()), "ready");
    // The owner, and four agents with three processes each.
    ASSERT_TRUE(eventually([&] { return processes_marked(marker).size() == 17; })) << processes_marked(marker).size();
    // The four jobs' guardians, and the one waiting for the next job once it has started.
    std::vector<pid_t> guardians;
    ASSERT_TRUE(eventually([&] {
      guardians = testing::job_guardians(owner->pid());
      return guardians.size() == 5;
    })) << guardians.size();

    ::kill(owner->pid(), SIGKILL);
    EXPECT_TRUE(eventually([&] { return processes_marked(marker).empty(); }))
        << processes_marked(marker).size() << " left";
    EXPECT_TRUE(eventually([&] { return std::ranges::all_of(guardians, testing::process_ended); }));
    EXPECT_EQ(owner->reap(), 128 + SIGKILL);
  }
}

}  // namespace
}  // namespace vellicor::proc
