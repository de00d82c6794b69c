// The processors the process may use, counted under real affinity masks: a child
// started by taskset, checked against coreutils' nproc under the same mask.

#include "platform/system.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <string>
#include <vector>

namespace ormel::platform {
namespace {

// The processors this test may run on, by number.
std::vector<int> allowed_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> allowed;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &set)) {
                allowed.push_back(cpu);
            }
        }
    }
    return allowed;
}

std::string counted(const std::vector<std::string>& argv) {
    const test::CommandResult result = test::run_command(argv);
    EXPECT_EQ(result.status, 0) << result.output;
    return result.output;
}

TEST(UsableProcessors, FollowTheAffinityMaskTheProcessWasStartedWith) {
    const std::vector<int> allowed = allowed_processors();
    ASSERT_FALSE(allowed.empty());
    struct Case {
        std::string processors; // taskset's list; empty: the test's own mask
        unsigned expected;
    };
    std::vector<Case> cases = {
        {std::to_string(allowed.front()), 1},
        {"", static_cast<unsigned>(allowed.size())},
    };
    if (allowed.size() >= 3) {
        // Not neighbours: a mask with a hole in it.
        cases.push_back({std::to_string(allowed[0]) + "," + std::to_string(allowed[2]), 2});
    }
    const std::string probe = ORMEL_PROCESSORS_PROBE;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.processors);
        std::vector<std::string> prefix;
        if (!c.processors.empty()) {
            prefix = {"taskset", "-c", c.processors};
        }
        std::vector<std::string> ours = prefix;
        ours.push_back(probe);
        std::vector<std::string> nproc = prefix;
        nproc.push_back("nproc");
        EXPECT_EQ(counted(ours), std::to_string(c.expected) + "\n");
        EXPECT_EQ(counted(ours), counted(nproc));
    }
}

TEST(UsableProcessors, AreThoseOfTheCallingThread) {
    // A thread's own mask narrower than the process's: what that thread may use.
    const std::vector<int> allowed = allowed_processors();
    ASSERT_FALSE(allowed.empty());
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(allowed.back(), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned narrowed = usable_processors();
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(narrowed, 1u);
    EXPECT_EQ(usable_processors(), allowed.size());
}

} // namespace
} // namespace ormel::platform
