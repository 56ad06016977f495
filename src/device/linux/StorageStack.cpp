/*
 * Maps how Linux block devices are stacked, from sysfs and loop-device queries. The constructor
 * records every loop device that has a backing file, with what backs it: a block device, or a file
 * given by device and inode. BuiltOn walks upward from a device, breadth first, through
 * partitions, holders and loop devices set up over it, while Beneath walks downward from a device
 * through the loop devices it is and what backs them. Loop devices set up after construction are
 * not seen. Listings stop at kMaxDevices entries and Beneath at kMaxDepth levels, so cycles and
 * very large listings still end.
 */
#include "device/linux/StorageStack.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace kalvorin::device::linuxbackend {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxDevices = 4096;  // bound on any walk or listing
constexpr int kMaxDepth = 16;              // loops over loops, at most

// Decodes the kernel's packed device number: major from bits 8..19, minor from bits 0..7 and
// 20..31; 0x801 gives major 8, minor 1.
dev_t KernelDevice(std::uint64_t encoded) {
  const auto major = static_cast<unsigned>((encoded >> 8) & 0xfff);
  const auto minor = static_cast<unsigned>((encoded & 0xff) | ((encoded >> 12) & 0xfff00));
  return makedev(major, minor);
}

bool Contains(const std::vector<dev_t>& list, dev_t device) {
  return std::find(list.begin(), list.end(), device) != list.end();
}

void AddOnce(std::vector<dev_t>& list, dev_t device) {
  // Duplicates are skipped, and once kMaxDevices is reached further devices are dropped without
  // notice.
  if (!Contains(list, device) && list.size() < kMaxDevices) list.push_back(device);
}

std::string DeviceFolder(const SystemPaths& paths, dev_t device) {
  // The sysfs entry named by major and minor, such as "8:16".
  return paths.sys + "/dev/block/" + std::to_string(major(device)) + ":" +
         std::to_string(minor(device));
}

}  // namespace

bool LoopBackingFromStatus(std::uint64_t loDevice, std::uint64_t loInode, std::uint64_t loRdevice,
                           StorageStack::LoopBacking& backing) {
  // Both zero means the kernel names no backing, and false lets the caller fall back to sysfs.
  if (loDevice == 0 && loInode == 0) return false;
  // Over a block device the kernel answers its device number in
  // lo_rdevice; over a file, 0 (or, on older kernels, lo_device again).
  backing.overDevice = loRdevice != 0 && loRdevice != loDevice;
  if (backing.overDevice) backing.rawDevice = KernelDevice(loRdevice);
  // Set in both cases; over a block device it is the identity of the device node the kernel
  // reports.
  backing.file = {static_cast<std::uint64_t>(KernelDevice(loDevice)), loInode};
  return true;
}

bool ReadLoopBacking(const SystemPaths& paths, const std::string& name,
                     StorageStack::LoopBacking& backing) {
  backing.name = name;
  const std::string node = paths.dev + "/" + name;
  // O_NONBLOCK keeps the open from waiting on the device; fstat then makes sure the node really is
  // a block device before the ioctl.
  const int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    struct stat status {};
    loop_info64 info{};
    const bool asked = ::fstat(fd, &status) == 0 && S_ISBLK(status.st_mode) &&
                       ::ioctl(fd, LOOP_GET_STATUS64, &info) == 0;
    ::close(fd);
    if (asked) {
      backing.device = status.st_rdev;
      return LoopBackingFromStatus(info.lo_device, info.lo_inode, info.lo_rdevice, backing);
    }
  }
  // sysfs names the backing file as it was given when the loop device was
  // set up; it may lead elsewhere by now, which the kernel's answer avoids.
  const auto devText = ReadAttribute(paths.sys + "/block/" + name + "/dev");
  unsigned devMajor = 0, devMinor = 0;
  if (!devText || !ParseMajorMinor(*devText, devMajor, devMinor)) return false;
  backing.device = makedev(devMajor, devMinor);
  auto file = ReadAttribute(paths.sys + "/block/" + name + "/loop/backing_file");
  if (!file || file->empty()) return false;
  // A trailing " (deleted)" is removed before stat, which then finds whatever lies at that name
  // now, or fails.
  constexpr std::string_view kDeleted = " (deleted)";
  if (file->size() > kDeleted.size() &&
      file->compare(file->size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
    file->resize(file->size() - kDeleted.size());
  }
  struct stat status {};
  if (::stat(file->c_str(), &status) != 0) return false;
  backing.overDevice = S_ISBLK(status.st_mode);
  backing.rawDevice = backing.overDevice ? status.st_rdev : 0;
  backing.file = {static_cast<std::uint64_t>(status.st_dev),
                  static_cast<std::uint64_t>(status.st_ino)};
  return true;
}

StorageStack::StorageStack(const SystemPaths& paths) : paths_(paths) {
  std::error_code error;
  for (fs::directory_iterator it(fs::path(paths.sys) / "block", error), end;
       !error && it != end && loops_.size() < kMaxDevices; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("loop", 0) != 0) continue;
    const auto file = ReadAttribute(it->path().string() + "/loop/backing_file");
    // Loop devices with an empty backing_file are not bound to anything and are left out.
    if (!file || file->empty()) continue;
    LoopBacking backing;
    if (ReadLoopBacking(paths, name, backing)) loops_.push_back(std::move(backing));
  }
}

// The devices listed in `folder` of a device's sysfs entry ("holders"), or
// its partitions (folder nullptr).
std::vector<std::pair<std::string, dev_t>> StorageStack::Children(dev_t device,
                                                                  const char* folder) const {
  std::vector<std::pair<std::string, dev_t>> children;
  std::error_code error;
  // canonical resolves the /dev/block link to the device's real sysfs folder, where its partitions
  // are subfolders.
  const fs::path base = fs::canonical(DeviceFolder(paths_, device), error);
  if (error) return children;
  const fs::path where = folder == nullptr ? base : base / folder;
  for (fs::directory_iterator it(where, error), end;
       !error && it != end && children.size() < kMaxDevices; it.increment(error)) {
    // Only subfolders holding a "partition" entry are partitions; other subfolders are skipped.
    if (folder == nullptr && !fs::exists(it->path() / "partition", error)) continue;
    const fs::path entry = folder == nullptr
                               ? it->path()
                               : fs::path(paths_.sys) / "class" / "block" / it->path().filename();
    const auto devText = ReadAttribute((entry / "dev").string());
    unsigned childMajor = 0, childMinor = 0;
    if (devText && ParseMajorMinor(*devText, childMajor, childMinor)) {
      children.emplace_back(it->path().filename().string(), makedev(childMajor, childMinor));
    }
    // Cleared so that a failed exists check does not end the listing early.
    error.clear();
  }
  return children;
}

std::vector<StackedDevice> StorageStack::BuiltOn(dev_t device) const {
  std::vector<StackedDevice> found;
  std::vector<dev_t> seen;
  // `seen` stops a device from being added twice, so cycles in the stack still end.
  const auto add = [&](const std::string& name, dev_t child, bool stacked) {
    if (Contains(seen, child) || found.size() >= kMaxDevices) return;
    seen.push_back(child);
    found.push_back({name, child, stacked});
  };
  std::string ownName;
  if (const auto location = LocateBlockDevice(paths_, major(device), minor(device))) {
    ownName = location->name;
  }
  add(ownName, device, false);
  for (std::size_t i = 0; i < found.size(); ++i) {
    // Copied because `add` may grow `found` and invalidate references into it; iterating by index
    // takes in devices added along the way.
    const StackedDevice current = found[i];
    // The disk's own partitions are the disk's volumes; anything reached
    // otherwise is told as stacked, and so is everything built on that.
    const bool fromDisk = i == 0;
    for (const auto& [name, child] : Children(current.device, nullptr)) {
      add(name, child, current.stacked || !fromDisk);
    }
    for (const auto& [name, child] : Children(current.device, "holders")) add(name, child, true);
    for (const LoopBacking& loop : loops_) {
      const bool overIt = loop.overDevice
                              ? loop.rawDevice == current.device
                              : loop.file.device == static_cast<std::uint64_t>(current.device);
      if (overIt) add(loop.name, loop.device, true);
    }
    // Loop devices set up over the same file as this one share its data.
    for (const LoopBacking& loop : loops_) {
      if (loop.device != current.device || loop.overDevice) continue;
      for (const LoopBacking& other : loops_) {
        if (!other.overDevice && other.file == loop.file) add(other.name, other.device, true);
      }
    }
  }
  return found;
}

Storage StorageStack::Beneath(dev_t device) const {
  Storage storage;
  // The device itself comes first, so AnyBuiltOn on the result also covers the device.
  storage.rawDevices.push_back(device);
  std::vector<dev_t> pending{device};
  for (int depth = 0; depth < kMaxDepth && !pending.empty(); ++depth) {
    std::vector<dev_t> next;
    for (const dev_t current : pending) {
      for (const LoopBacking& loop : loops_) {
        if (loop.device != current) continue;
        // A block-backed loop adds the raw device beneath it; a file-backed one adds the file and
        // the file system holding it, and the walk goes on from there.
        if (loop.overDevice) {
          AddOnce(storage.rawDevices, loop.rawDevice);
          next.push_back(loop.rawDevice);
        } else {
          if (std::find(storage.files.begin(), storage.files.end(), loop.file) ==
                  storage.files.end() &&
              storage.files.size() < kMaxDevices) {
            storage.files.push_back(loop.file);
          }
          const auto holder = static_cast<dev_t>(loop.file.device);
          AddOnce(storage.fileSystems, holder);
          next.push_back(holder);
        }
      }
    }
    pending = std::move(next);
  }
  return storage;
}

}  // namespace kalvorin::device::linuxbackend
