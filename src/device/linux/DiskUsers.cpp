/*
 * Finds what keeps a whole disk from a job by reading the proc, sys and dev trees under the given
 * SystemPaths. For a writing job, FindDiskUsers first takes the devices built on the disk from
 * StorageStack. It then matches mounts against them, names arrays, mapped devices and claimed
 * stacked devices, and checks swap areas. It also scans processes for a descriptor open for
 * writing on one of those devices or on a loop disk's backing file. When none of these is found
 * and the job does not yet hold the disk, an exclusive open and a nonblocking lock probe whether
 * another program holds it; a reading job gets only this probe. Fixed bounds cap how much of the
 * system is listed.
 */
#include "device/linux/DiskUsers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace kalvorin::device::linuxbackend {
namespace {

namespace fs = std::filesystem;

// 4096 swap entries, 65,536 processes and 65,536 descriptors per process at most.
constexpr std::size_t kMaxEntries = 4096;         // bound on what is listed from the system
constexpr std::size_t kMaxProcesses = 1 << 16;    // bound on the processes looked at
constexpr std::size_t kMaxDescriptors = 1 << 16;  // and on the descriptors of each

// Keeps first-seen order and skips empty strings. The search is linear, which suits these short
// lists.
void AddOnce(std::vector<std::string>& list, const std::string& item) {
  if (!item.empty() && std::find(list.begin(), list.end(), item) == list.end()) {
    list.push_back(item);
  }
}

bool Contains(const std::vector<dev_t>& devices, dev_t device) {
  return std::find(devices.begin(), devices.end(), device) != devices.end();
}

bool AllDigits(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Reads at most 64 KiB; longer content is cut off. A missing or unreadable file gives an empty
// string, because gcount is then zero.
std::string ReadSmallFile(const std::string& path) {
  std::ifstream file(path);
  std::string text;
  text.resize(1 << 16);
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
  return text;
}

void AddSwaps(const SystemPaths& paths, const std::vector<dev_t>& devices,
              std::vector<std::string>& users) {
  for (const std::string& device : ParseSwaps(ReadSmallFile(paths.proc + "/swaps"))) {
    struct stat status {};
    // stat follows the swap path to its node. Only block devices whose number is among `devices`
    // count, so a swap file, being a regular file, is not listed here.
    if (::stat(device.c_str(), &status) == 0 && S_ISBLK(status.st_mode) &&
        Contains(devices, status.st_rdev)) {
      AddOnce(users, "swap " + device);
    }
  }
}

// The other programs holding one of `devices` or `files` open for writing,
// as "name, PID n". Only descriptors whose link names a device node or one
// of `filePaths` are looked at (a look at any other could wait on a remote
// or stalled file system).
std::vector<std::string> FindWriters(const SystemPaths& paths, const std::vector<dev_t>& devices,
                                     const std::vector<FileIdentity>& files,
                                     const std::vector<std::string>& filePaths) {
  std::vector<std::string> writers;
  // The program's own process is skipped, so its own descriptors on the disk never count as
  // another writer.
  const std::string self = std::to_string(::getpid());
  const std::string devPrefix = paths.dev + "/";
  std::error_code error;
  std::size_t processes = 0;
  for (fs::directory_iterator it(paths.proc, error), end;
       !error && it != end && processes < kMaxProcesses; it.increment(error)) {
    const std::string pid = it->path().filename().string();
    if (!AllDigits(pid) || pid == self) continue;
    ++processes;
    const std::string base = paths.proc + "/" + pid;
    std::error_code fdError;
    std::size_t seen = 0;
    for (fs::directory_iterator fd(base + "/fd", fdError), fdEnd;
         !fdError && fd != fdEnd && seen < kMaxDescriptors; fd.increment(fdError), ++seen) {
      std::error_code linkError;
      const std::string target = fs::read_symlink(fd->path(), linkError).string();
      // A process that exited or whose descriptors are not readable gives a link error and is
      // passed over.
      if (linkError) continue;
      // The link text is only a cheap filter. stat on the proc entry follows it to the open file
      // itself, so the device number or inode decides, not the name.
      const bool device = target.rfind(devPrefix, 0) == 0;
      if (!device && std::find(filePaths.begin(), filePaths.end(), target) == filePaths.end()) {
        continue;
      }
      struct stat status {};
      if (::stat(fd->path().c_str(), &status) != 0) continue;
      const bool ours =
          (S_ISBLK(status.st_mode) && Contains(devices, status.st_rdev)) ||
          (S_ISREG(status.st_mode) &&
           std::find(files.begin(), files.end(),
                     FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                                  static_cast<std::uint64_t>(status.st_ino)}) != files.end());
      // The descriptor's open mode comes from its fdinfo flags; the link itself does not tell
      // whether it was opened for writing.
      if (!ours || !FdInfoOpenForWriting(
                       ReadSmallFile(base + "/fdinfo/" + fd->path().filename().string()))) {
        continue;
      }
      std::string name = ReadAttribute(base + "/comm").value_or("?");
      AddOnce(writers, name + ", PID " + pid);
      // The first writing descriptor is enough, so each process is named once and the rest of its
      // descriptors are skipped.
      break;
    }
  }
  return writers;
}

// Whether another program keeps the disk from a job: a job that writes
// needs the exclusive claim and the exclusive lock; one that reads, the
// shared lock.
// Whether something holds the device `name` exclusively (mounted, claimed
// by a program or by the system).
bool ClaimedExclusively(const SystemPaths& paths, const std::string& name) {
  const std::string node = paths.dev + "/" + name;
  const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_EXCL);
  // An O_EXCL open of a block device fails with EBUSY while it is mounted or claimed. Any other
  // failure, such as a missing node or a refused permission, counts as not claimed.
  if (fd < 0) return errno == EBUSY;
  ::close(fd);
  return false;
}

bool HeldByAnotherProgram(const SystemPaths& paths, const WholeDisk& disk, Access access) {
  const std::string node = paths.dev + "/" + disk.name;
  // A writing job needs both the exclusive claim and the exclusive lock. A reading job opens
  // plainly and asks for a shared lock, so only an exclusive lock holder blocks it. A lock that
  // succeeds is released by the close.
  const int claim = access == Access::ReadWrite ? O_EXCL : 0;
  const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | claim);
  if (fd < 0) return errno == EBUSY;
  const int lock = access == Access::ReadWrite ? LOCK_EX : LOCK_SH;
  const bool locked = ::flock(fd, lock | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return locked;
}

}  // namespace

std::vector<std::string> ParseSwaps(std::string_view text) {
  std::vector<std::string> devices;
  bool header = true;
  while (!text.empty() && devices.size() < kMaxEntries) {
    // With no newline, find returns npos and min takes the rest of the text as the last line.
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (header) {
      header = false;
      // The header is dropped only when the first line starts with "Filename"; otherwise that line
      // is parsed like the others. For example, "/dev/sda2\tpartition\t..." gives "/dev/sda2", and
      // names not starting with '/' are ignored.
      if (line.rfind("Filename", 0) == 0) continue;
    }
    const std::size_t field = line.find_first_of(" \t");
    const std::string_view name = line.substr(0, field);
    if (!name.empty() && name[0] == '/') devices.push_back(DecodeOctal(name));
  }
  return devices;
}

bool FdInfoOpenForWriting(std::string_view fdinfo) {
  while (!fdinfo.empty()) {
    const std::size_t end = std::min(fdinfo.find('\n'), fdinfo.size());
    std::string_view line = fdinfo.substr(0, end);
    fdinfo.remove_prefix(std::min(end + 1, fdinfo.size()));
    constexpr std::string_view kFlags = "flags:";
    // Only the first "flags:" line decides the answer. For example, "flags:\t0100002" has access
    // mode 2 (O_RDWR) and gives true, while "0100000" is O_RDONLY and gives false.
    if (line.substr(0, kFlags.size()) != kFlags) continue;
    line.remove_prefix(kFlags.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    unsigned long flags = 0;
    const auto [stop, problem] = std::from_chars(line.data(), line.data() + line.size(), flags, 8);
    // Flags that do not parse as octal give false rather than a guess.
    if (problem != std::errc() || stop == line.data()) return false;
    const unsigned long mode = flags & O_ACCMODE;
    return mode == O_WRONLY || mode == O_RDWR;
  }
  return false;
}

std::optional<DiskUse> FindDiskUsers(const SystemPaths& paths, const WholeDisk& disk,
                                     const std::vector<MountEntry>& mounts, UseQuery query) {
  DiskUse use;
  // A reading job skips all the listing below, because only another program's lock or claim can
  // stop a reader.
  if (query.access == Access::ReadWrite) {
    const StorageStack stack(paths);
    const std::vector<StackedDevice> built = stack.BuiltOn(makedev(disk.major, disk.minor));
    std::vector<dev_t> devices;
    for (const StackedDevice& device : built) devices.push_back(device.device);
    std::vector<dev_t> mounted;
    for (const MountEntry& mount : mounts) {
      // Mount sources that are not block devices are skipped. A mount on a stacked device is
      // labelled with that device's node, so the user sees which layer is mounted.
      const auto device = MountBlockDevice(paths, mount);
      if (!device) continue;
      const dev_t number = makedev(device->first, device->second);
      const auto found = std::find_if(built.begin(), built.end(),
                                      [&](const StackedDevice& d) { return d.device == number; });
      if (found == built.end()) continue;
      mounted.push_back(number);
      AddOnce(use.mountPoints,
              found->stacked ? mount.mountPoint + " (par " + paths.dev + "/" + found->name + ")"
                             : mount.mountPoint);
    }
    // Starts at the second entry of BuiltOn. Names beginning with "md" or "dm-" are always listed.
    // Other stacked devices are listed only when they are unmounted and exclusively claimed, so a
    // mounted one appears once, under its mount point.
    for (std::size_t i = 1; i < built.size(); ++i) {
      const StackedDevice& device = built[i];
      if (device.name.rfind("md", 0) == 0 || device.name.rfind("dm-", 0) == 0) {
        AddOnce(use.systemUsers, device.name);
      } else if (device.stacked && !Contains(mounted, device.device) &&
                 ClaimedExclusively(paths, device.name)) {
        // A stacked device that something holds without mounting it.
        AddOnce(use.systemUsers, paths.dev + "/" + device.name);
      }
    }
    AddSwaps(paths, devices, use.systemUsers);
    // A loop disk's own file, written by a program, is the disk written.
    std::vector<FileIdentity> files;
    std::vector<std::string> filePaths;
    for (const auto& loop : stack.loops()) {
      // Only loops on this very disk that are backed by a file count. The identity from the stack
      // matches the open file exactly, and the sysfs path feeds FindWriters' name filter.
      if (loop.device != makedev(disk.major, disk.minor) || loop.overDevice) continue;
      files.push_back(loop.file);
      if (auto path = ReadAttribute(paths.sys + "/block/" + disk.name + "/loop/backing_file")) {
        filePaths.push_back(*path);
      }
    }
    use.writers = FindWriters(paths, devices, files, filePaths);
  }
  const bool found = !use.mountPoints.empty() || !use.systemUsers.empty() || !use.writers.empty();
  // The lock probe runs only when nothing else was found and the job does not hold the disk
  // itself; otherwise the job's own claim would report as another program.
  if (!found && !query.heldByJob)
    use.otherProgram = HeldByAnotherProgram(paths, disk, query.access);
  // nullopt means nothing was found that stands in the job's way.
  if (!found && !use.otherProgram) return std::nullopt;
  return use;
}

}  // namespace kalvorin::device::linuxbackend
