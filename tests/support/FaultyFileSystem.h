// A small FUSE file system of the tests' own that serves one file,
// "disk.img", over an image, the way a dying disk answers: reads and writes
// that touch a bad sector fail with EIO (after a delay, as a drive's own
// retries take), those that touch a slow sector are answered late, and the
// whole file may be served at a limited rate, and chosen sectors may drop
// the writes they are given. A loop device over that file
// then brings the kernel's own I/O errors and waits to the jobs. Linux with
// libfuse3 only; elsewhere Mount says why not.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kalvorin::test {

class FaultyFileSystem {
 public:
  struct Faults {
    std::vector<std::uint64_t> badSectors = {};
    std::uint32_t failDelayMs = 0;  // before a bad sector's EIO
    std::vector<std::uint64_t> slowSectors = {};
    std::uint32_t slowMs = 0;          // added to a transfer touching a slow sector
    std::uint64_t bytesPerSecond = 0;  // 0: as fast as the image
    // Writes over these sectors succeed, but they keep their old data (a
    // failing or fake-capacity medium); the rest of such a write lands.
    std::vector<std::uint64_t> droppedSectors = {};
  };

  // Serves `image` at `mountPoint` (an empty folder) from a child process;
  // nullptr with `whyNot` when FUSE is not available here.
  static std::unique_ptr<FaultyFileSystem> Mount(const std::string& image, Faults faults,
                                                 const std::string& mountPoint,
                                                 std::string& whyNot);
  ~FaultyFileSystem();  // unmounts and reaps the server
  FaultyFileSystem(const FaultyFileSystem&) = delete;
  FaultyFileSystem& operator=(const FaultyFileSystem&) = delete;

  std::string file() const { return mountPoint_ + "/disk.img"; }

 private:
  FaultyFileSystem(std::string mountPoint, pid_t child)
      : mountPoint_(std::move(mountPoint)), child_(child) {}

  std::string mountPoint_;
  pid_t child_;
};

}  // namespace kalvorin::test
