/*
 * Serves an image file through FUSE from a forked child process, injecting the delays and failures
 * listed in the Faults settings. Mount checks /dev/fuse, opens the image, and stores its
 * descriptor, size and faults in the file-scope `served_` before forking, so the child inherits
 * them. The child runs Serve, which routes getattr, open, read and write to the handlers here.
 * Each read or write first goes through Answer for its delays and bad-sector failures, and writes
 * that touch dropped sectors are split per sector. The parent polls until disk.img appears; the
 * destructor lazily unmounts and then reaps or kills the child.
 */
#include "support/FaultyFileSystem.h"

#if defined(__linux__) && defined(KALVORIN_HAVE_FUSE)

#define FUSE_USE_VERSION 31
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace kalvorin::test {
namespace {

// What the server process serves (set before it forks).
struct Served {
  int fd = -1;
  std::uint64_t size = 0;
  FaultyFileSystem::Faults faults;
};
Served served_;

bool Touches(const std::vector<std::uint64_t>& sectors, std::uint64_t offset, std::uint64_t size) {
  // A zero size would make `offset + size - 1` wrap around (at offset 0 it becomes the largest
  // value), so that case is answered first. Example: offset 1000, size 100 gives sectors 1 to 2,
  // because 1099 / 512 = 2.
  if (size == 0) return false;
  const std::uint64_t first = offset / 512, last = (offset + size - 1) / 512;
  for (const std::uint64_t sector : sectors) {
    if (sector >= first && sector <= last) return true;
  }
  return false;
}

void SleepMs(std::uint64_t ms) {
  if (ms != 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Waits as the disk answers a transfer of [offset, offset + size); false
// when it fails.
bool Answer(std::uint64_t offset, std::uint64_t size) {
  const FaultyFileSystem::Faults& faults = served_.faults;
  // The rate limit is paid first: 1 MiB at 8 MiB/s sleeps 1048576 * 1000 / 8388608 = 125 ms. A bad
  // sector still pays the rate and slow-sector delays before its own fail delay.
  if (faults.bytesPerSecond != 0) SleepMs(size * 1000 / faults.bytesPerSecond);
  if (Touches(faults.slowSectors, offset, size)) SleepMs(faults.slowMs);
  if (!Touches(faults.badSectors, offset, size)) return true;
  SleepMs(faults.failDelayMs);
  return false;
}

int GetAttr(const char* path, struct stat* status, fuse_file_info*) {
  std::memset(status, 0, sizeof *status);
  // Only the root folder and /disk.img exist; any other path gets ENOENT. The file's size comes
  // from the image as measured in Mount.
  if (std::strcmp(path, "/") == 0) {
    status->st_mode = S_IFDIR | 0755;
    status->st_nlink = 2;
    return 0;
  }
  if (std::strcmp(path, "/disk.img") != 0) return -ENOENT;
  status->st_mode = S_IFREG | 0644;
  status->st_nlink = 1;
  status->st_size = static_cast<off_t>(served_.size);
  return 0;
}

int Open(const char* path, fuse_file_info* info) {
  if (std::strcmp(path, "/disk.img") != 0) return -ENOENT;
  info->direct_io = 1;  // every read reaches the server with its own range
  return 0;
}

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info*) {
  // A failed answer returns EIO without reading; otherwise the bytes come from the image itself,
  // and a pread error is returned as a negated errno.
  if (!Answer(static_cast<std::uint64_t>(offset), size)) return -EIO;
  const ssize_t got = ::pread(served_.fd, buffer, size, offset);
  return got < 0 ? -errno : static_cast<int>(got);
}

// Writes [offset, offset + size) but the dropped sectors, and tells that
// all of it was written.
int WriteKeepingDropped(const char* buffer, size_t size, off_t offset) {
  const auto start = static_cast<std::uint64_t>(offset);
  const std::uint64_t end = start + size;
  // Steps along sector boundaries: offset 1000, size 100 writes 1000..1024 and then 1024..1100,
  // skipping any piece whose sector is dropped. A short pwrite becomes EIO, and the full size is
  // returned so the caller sees success.
  for (std::uint64_t at = start; at < end;) {
    const std::uint64_t sectorEnd = std::min(end, (at / 512 + 1) * 512);
    if (!Touches(served_.faults.droppedSectors, at, sectorEnd - at)) {
      const ssize_t put =
          ::pwrite(served_.fd, buffer + (at - start), sectorEnd - at, static_cast<off_t>(at));
      if (put != static_cast<ssize_t>(sectorEnd - at)) return put < 0 ? -errno : -EIO;
    }
    at = sectorEnd;
  }
  return static_cast<int>(size);
}

// A write that fails writes nothing.
int Write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info*) {
  if (!Answer(static_cast<std::uint64_t>(offset), size)) return -EIO;
  // Only writes that touch a dropped sector are split; all others go out as a single pwrite.
  if (Touches(served_.faults.droppedSectors, static_cast<std::uint64_t>(offset), size)) {
    return WriteKeepingDropped(buffer, size, offset);
  }
  const ssize_t put = ::pwrite(served_.fd, buffer, size, offset);
  return put < 0 ? -errno : static_cast<int>(put);
}

[[noreturn]] void Serve(const std::string& mountPoint) {
  fuse_operations operations{};
  operations.getattr = GetAttr;
  operations.open = Open;
  operations.read = Read;
  operations.write = Write;
  char name[] = "kalvorin-faulty";
  char* argv[] = {name, nullptr};
  // The only argument is the program name, so fuse_new gets no mount options.
  fuse_args args = FUSE_ARGS_INIT(1, argv);
  fuse* server = fuse_new(&args, &operations, sizeof operations, nullptr);
  if (server == nullptr || fuse_mount(server, mountPoint.c_str()) != 0) ::_exit(1);
  // fuse_loop blocks until the file system is unmounted, which the parent's destructor does. _exit
  // then ends the child without running the parent's atexit handlers or flushing its stdio
  // buffers.
  fuse_loop(server);
  fuse_unmount(server);
  fuse_destroy(server);
  ::_exit(0);
}

}  // namespace

std::unique_ptr<FaultyFileSystem> FaultyFileSystem::Mount(const std::string& image, Faults faults,
                                                          const std::string& mountPoint,
                                                          std::string& whyNot) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    whyNot = "no usable /dev/fuse";
    return nullptr;
  }
  served_.fd = ::open(image.c_str(), O_RDWR);
  if (served_.fd < 0) {
    whyNot = "the image to serve cannot be opened";
    return nullptr;
  }
  served_.size = std::filesystem::file_size(image);
  served_.faults = std::move(faults);
  // `served_` is filled in before the fork, so the child sees the descriptor, size and faults in
  // its own copy of memory.
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(served_.fd);
    whyNot = "fork failed";
    return nullptr;
  }
  if (child == 0) Serve(mountPoint);
  ::close(served_.fd);
  std::unique_ptr<FaultyFileSystem> fs(new FaultyFileSystem(mountPoint, child));
  // Polls up to 100 times at 50 ms, about 5 s, until disk.img is a regular file. On every failure
  // return, `fs` is destroyed, and its destructor unmounts and reaps or kills the child.
  for (int attempt = 0; attempt < 100; ++attempt) {
    struct stat status {};
    if (::stat(fs->file().c_str(), &status) == 0 && S_ISREG(status.st_mode)) return fs;
    int childStatus = 0;
    if (::waitpid(child, &childStatus, WNOHANG) == child) {
      // The child has already been reaped here, so -1 keeps the destructor from waiting for it.
      fs->child_ = -1;
      whyNot = "the FUSE server could not mount its file system";
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  whyNot = "the FUSE file system did not appear";
  return nullptr;
}

// The lazy unmount ends the child's fuse_loop. The child then gets up to 100 × 20 ms to exit
// before it is killed and reaped with a blocking wait.
FaultyFileSystem::~FaultyFileSystem() {
  ::umount2(mountPoint_.c_str(), MNT_DETACH);
  if (child_ <= 0) return;
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (::waitpid(child_, nullptr, WNOHANG) == child_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(child_, SIGKILL);
  ::waitpid(child_, nullptr, 0);
}

}  // namespace kalvorin::test

#else

namespace kalvorin::test {

std::unique_ptr<FaultyFileSystem> FaultyFileSystem::Mount(const std::string&, Faults,
                                                          const std::string&, std::string& whyNot) {
  // Without Linux and libfuse3, Mount always gives nullptr with this reason.
  whyNot = "built without libfuse3 (Linux only)";
  return nullptr;
}

FaultyFileSystem::~FaultyFileSystem() = default;

}  // namespace kalvorin::test

#endif
