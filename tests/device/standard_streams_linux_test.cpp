// Closed standard descriptors get /dev/null, so a file opened afterwards
// never takes their number.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <initializer_list>

#include "device/StandardStreams.h"

namespace kalvorin::device {
namespace {

bool IsDevNull(int descriptor) {
  struct stat null {};
  struct stat seen {};
  return ::stat("/dev/null", &null) == 0 && ::fstat(descriptor, &seen) == 0 &&
         S_ISCHR(seen.st_mode) && seen.st_rdev == null.st_rdev;
}

// In a child whose descriptors `closed` are closed: reserves them, then
// opens a file. The child's exit status: 0 when every closed one is
// /dev/null, open for reading and writing, and the file got a number of
// its own; a step number otherwise.
int ReserveInChild(std::initializer_list<int> closed) {
  const pid_t child = ::fork();
  if (child == 0) {
    // The test's own descriptors 0..2 are left as they are in the parent.
    for (const int descriptor : closed) ::close(descriptor);
    if (!ReserveStandardDescriptors()) ::_exit(1);
    for (const int descriptor : closed) {
      if (!IsDevNull(descriptor)) ::_exit(2);
      if ((::fcntl(descriptor, F_GETFL) & O_ACCMODE) != O_RDWR) ::_exit(3);
    }
    if (::open("/proc/self/exe", O_RDONLY) < 3) ::_exit(4);
    ::_exit(0);
  }
  int status = -1;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(StandardStreams, ClosedOnesGetDevNullAndAFileNeverTakesTheirNumber) {
  EXPECT_EQ(ReserveInChild({1}), 0);
  EXPECT_EQ(ReserveInChild({0, 1, 2}), 0);
  EXPECT_EQ(ReserveInChild({0, 2}), 0);
}

TEST(StandardStreams, OpenOnesAreLeftAsTheyAre) {
  struct stat before {};
  ASSERT_EQ(::fstat(1, &before), 0);
  ASSERT_TRUE(ReserveStandardDescriptors());
  struct stat after {};
  ASSERT_EQ(::fstat(1, &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_dev, after.st_dev);
}

}  // namespace
}  // namespace kalvorin::device
