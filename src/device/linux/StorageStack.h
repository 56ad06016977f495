// How the machine's block devices and loop files stack: what is built on a
// disk (partitions, arrays and mapped devices, loop devices over it, over
// one of its files or over its own backing file), and what a disk's data
// lies on (the device or file behind a loop device, down the chain). Read
// from sysfs and the loop devices once, when made; every walk is bounded.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "device/Platform.h"
#include "device/linux/SysfsDisks.h"

namespace kalvorin::device::linuxbackend {

struct StackedDevice {
  std::string name;  // kernel name: "sdb1", "loop1", "dm-0"
  dev_t device = 0;
  // Reached from the disk through a device other than its own partitions:
  // a user is told which device ("/dev/loop1").
  bool stacked = false;
};

// The storage a disk's data lies on, the disk itself included: devices
// whose every block matters (the disk, and the devices loop devices were
// set up over), devices whose file systems hold a file of the chain, and
// those files.
struct Storage {
  std::vector<dev_t> rawDevices;
  std::vector<dev_t> fileSystems;
  std::vector<FileIdentity> files;
};

class StorageStack {
 public:
  explicit StorageStack(const SystemPaths& paths);

  // Every block device whose data lies on `device`, `device` first.
  std::vector<StackedDevice> BuiltOn(dev_t device) const;
  Storage Beneath(dev_t device) const;

  struct LoopBacking {
    std::string name;  // "loop1"
    dev_t device = 0;  // the loop device
    // Set up over a block device (`rawDevice`), or over a file (`file`,
    // whose file system is `file.device`).
    bool overDevice = false;
    dev_t rawDevice = 0;
    FileIdentity file;
  };
  const std::vector<LoopBacking>& loops() const { return loops_; }

 private:
  std::vector<std::pair<std::string, dev_t>> Children(dev_t device, const char* folder) const;

  SystemPaths paths_;
  std::vector<LoopBacking> loops_;
};

// The backing of loop device `name` as the kernel answers it for /dev/`name`
// (LOOP_GET_STATUS64), or, where that cannot be asked, as sysfs names it.
// False when the device has no backing.
bool ReadLoopBacking(const SystemPaths& paths, const std::string& name,
                     StorageStack::LoopBacking& backing);

// Decodes the numbers of a loop device's status (the kernel's 64-bit device
// encoding) into a backing; false when the status is of no attached device.
bool LoopBackingFromStatus(std::uint64_t loDevice, std::uint64_t loInode, std::uint64_t loRdevice,
                           StorageStack::LoopBacking& backing);

}  // namespace kalvorin::device::linuxbackend
