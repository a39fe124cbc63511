// The process's own resources as main sets them.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "program/ProcessResources.h"

namespace quor {
namespace {

TEST(ProcessResourcesTest, TheSoftOpenFileLimitRisesToTheHardOne) {
  rlimit start{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &start), 0);
  if (start.rlim_max < 64) GTEST_SKIP() << "hard open-file limit too low to lower";
  // In a child: the limit is the whole process's.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit low = start;
    low.rlim_cur = 32;
    if (::setrlimit(RLIMIT_NOFILE, &low) != 0) ::_exit(2);
    const size_t answered = RaiseOpenFileLimit();
    rlimit now{};
    if (::getrlimit(RLIMIT_NOFILE, &now) != 0) ::_exit(3);
    ::_exit(now.rlim_cur == start.rlim_max && answered == static_cast<size_t>(now.rlim_cur) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace quor
