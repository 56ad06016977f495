/*
 * Answers the platform's questions about Linux disks, letters and files. Most queries first
 * refresh the disk numbering from a fresh listing of whole disks, then turn a disk number into its
 * /dev node, its device number or its letter entries. Open parses the path: disks and letters open
 * as LinuxFile with device queries attached, the program volume opens as a handle with no data
 * that answers only the extents query, and other paths open as plain files. Whether a file lies on
 * a disk, or two disks share storage, is decided by building a StorageStack from sysfs and
 * comparing device and inode numbers rather than names.
 */
#include "device/linux/LinuxPlatform.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "device/DevicePath.h"
#include "device/WindowsLayouts.h"
#include "device/linux/DeviceAnswers.h"
#include "device/linux/DiskIdentity.h"
#include "device/linux/DiskUsers.h"
#include "device/linux/LinuxFile.h"
#include "device/linux/ProgramDisk.h"
#include "device/linux/StorageStack.h"

namespace kalvorin::device {

// Uses the default SystemPaths; the constructor has already listed the disks once.
std::unique_ptr<Platform> CreateNativePlatform() {
  return std::make_unique<linuxbackend::LinuxPlatform>();
}

}  // namespace kalvorin::device

namespace kalvorin::device::linuxbackend {
namespace {

// The program's volume: a handle with no data that answers the extents of
// the disk holding the executable.
class ProgramVolumeFile final : public File {
 public:
  explicit ProgramVolumeFile(std::vector<DiskExtent> extents) : extents_(std::move(extents)) {}
  bool Seek(std::uint64_t) override { return false; }
  bool Read(void*, std::uint32_t, std::uint32_t& transferred) override {
    transferred = 0;
    return false;
  }
  bool Write(const void*, std::uint32_t, std::uint32_t& transferred) override {
    transferred = 0;
    return false;
  }
  bool Size(std::uint64_t& bytes) override {
    bytes = 0;
    return false;
  }
  bool DeviceIoControl(std::uint32_t code, const void*, std::uint32_t, void* out,
                       std::uint32_t outSize, std::uint32_t& returned) override {
    returned = 0;
    // Only the volume-disk-extents code is answered, and only until Close; any other code, or a
    // call after Close, fails with returned at 0.
    if (closed_ || code != kIoctlVolumeGetVolumeDiskExtents) return false;
    return AnswerDiskExtents(extents_, out, outSize, returned);
  }
  bool ReadUncached(std::uint64_t, void*, std::uint32_t) override { return false; }
  void AdviseSequential(std::uint64_t, std::uint64_t) override {}
  void AdviseWillNeed(std::uint64_t, std::uint64_t) override {}
  NativeCapacity NativeMaximum() override { return {}; }
  // True only for the first call, so closing twice reports failure the second time.
  bool Close() override {
    const bool wasOpen = !closed_;
    closed_ = true;
    return wasOpen;
  }

 private:
  std::vector<DiskExtent> extents_;
  bool closed_ = false;
};

// Gives the dev_t form of a disk's major and minor numbers, which is what the opened node's device
// number must match through expectedDevice.
std::uint64_t DeviceNumber(unsigned devMajor, unsigned devMinor) {
  return static_cast<std::uint64_t>(makedev(devMajor, devMinor));
}

}  // namespace

// Lists the disks once here so that numbering_ is filled before the first query.
LinuxPlatform::LinuxPlatform(SystemPaths paths) : paths_(std::move(paths)) { RefreshDisks(); }

// Called at the start of most queries, so disk numbers describe the disks attached at that call
// rather than at construction.
void LinuxPlatform::RefreshDisks() { numbering_.Update(ListWholeDisks(paths_)); }

std::optional<int> LinuxPlatform::DiskNumberOf(const std::string& kernelName) {
  RefreshDisks();
  return numbering_.NumberOf(kernelName);
}

std::vector<AttachedDisk> LinuxPlatform::AttachedDisks() {
  RefreshDisks();
  std::vector<AttachedDisk> disks;
  // Numbers are tried in increasing order and gaps are skipped, so the result is sorted by disk
  // number.
  for (int n = 0; n < kMaxDiskNumbers; ++n) {
    if (const WholeDisk* disk = numbering_.Find(n))
      disks.push_back({n, paths_.dev + "/" + disk->name});
  }
  return disks;
}

std::string LinuxPlatform::DiskDevicePath(int number) {
  RefreshDisks();
  const WholeDisk* disk = numbering_.Find(number);
  // An empty string when no disk currently holds `number`.
  return disk != nullptr ? paths_.dev + "/" + disk->name : std::string();
}

std::vector<LetterEntry> LinuxPlatform::Letters() {
  RefreshDisks();
  return AssignLetters(paths_, numbering_, ReadMountInfo(paths_));
}

// Share and Disposition are ignored. Device paths go to the disk, volume and program-volume
// openers; an unrecognised device path fails; anything else opens as a plain file with no device
// queries.
std::unique_ptr<File> LinuxPlatform::Open(const std::string& path, Access access, Share,
                                          Disposition) {
  const DevicePath device = ParseDevicePath(path);
  switch (device.kind) {
    case DevicePath::Kind::PhysicalDrive:
      return OpenDisk(device.number, access);
    case DevicePath::Kind::Volume:
      return OpenVolume(device.letter, access);
    case DevicePath::Kind::ProgramVolume:
      return OpenProgramVolume();
    case DevicePath::Kind::UnknownDevice:
      return nullptr;
    case DevicePath::Kind::File:
      break;
  }
  if (path.empty()) return nullptr;
  OpenRequest request;
  request.path = path;
  request.access = access;
  return LinuxFile::Open(request, nullptr);
}

std::unique_ptr<File> LinuxPlatform::OpenDisk(int number, Access access) {
  RefreshDisks();
  const WholeDisk* disk = numbering_.Find(number);
  if (disk == nullptr) return nullptr;
  OpenRequest request;
  request.path = paths_.dev + "/" + disk->name;
  request.access = access;
  // A write-protected disk still opens, for reading only, rather than failing outright.
  request.readOnlyFallback = true;
  request.kernelReadOnly = disk->readOnly;
  request.expectedDevice = DeviceNumber(disk->major, disk->minor);
  // Read and ReadWrite both claim and lock the disk for the job; only Inspect opens it without
  // that.
  request.forJob = access != Access::Inspect;
  // A starts-with test: "sdb" counts as SCSI, "nvme0n1" does not.
  const bool scsi = disk->name.rfind("sd", 0) == 0;
  return LinuxFile::Open(request, MakeDiskQueries(ReadDiskIdentity(paths_, *disk), scsi));
}

// The letter is compared exactly as given; unlike DriveType and VolumeLabel, it is not uppercased
// first.
std::unique_ptr<File> LinuxPlatform::OpenVolume(char letter, Access access) {
  for (const auto& entry : Letters()) {
    if (entry.letter != letter) continue;
    OpenRequest request;
    request.path = paths_.dev + "/" + entry.location.name;
    request.access = access;
    request.readOnlyFallback = true;
    // The kernel's read-only flag from sysfs; when that file cannot be read, the device counts as
    // writable.
    request.kernelReadOnly = ReadNumber(paths_.sys + "/dev/block/" + std::to_string(entry.major) +
                                        ":" + std::to_string(entry.minor) + "/ro")
                                 .value_or(0) != 0;
    request.expectedDevice = DeviceNumber(entry.major, entry.minor);
    // One extent on the volume's disk, in bytes: a partition starting at sector 2048 gives offset
    // 2048 * 512 = 1048576.
    std::vector<DiskExtent> extents{{static_cast<std::uint32_t>(entry.diskNumber),
                                     entry.location.firstSector * 512,
                                     entry.location.sectors * 512}};
    return LinuxFile::Open(request, MakeVolumeQueries(std::move(extents)));
  }
  return nullptr;
}

std::unique_ptr<File> LinuxPlatform::OpenProgramVolume() {
  // Refreshed so that the extents are resolved against the disks attached now.
  RefreshDisks();
  // Unknown extents leave the extents query failing, so the logic keeps its
  // guess rather than offering a disk that may hold the program.
  return std::make_unique<ProgramVolumeFile>(
      ExtentsHoldingFile(paths_, numbering_, paths_.proc + "/self/exe")
          .value_or(std::vector<DiskExtent>{}));
}

int LinuxPlatform::DriveType(char letter) {
  // Letters are uppercased first, so 'e' and 'E' name the same entry.
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  for (const auto& entry : Letters()) {
    if (entry.letter == letter) return entry.removable ? kDriveRemovable : kDriveFixed;
  }
  // A letter with no entry reads as unused.
  return kDriveNoRootDir;
}

std::optional<std::string> LinuxPlatform::VolumeLabel(char letter) {
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  for (const auto& entry : Letters()) {
    if (entry.letter == letter) return LetterDisplayText(paths_, entry);
  }
  // No label at all for a letter that has no entry.
  return std::nullopt;
}

std::vector<WmiObject> LinuxPlatform::QueryWmi(const std::string& selection) {
  const int number = ParseDiskDriveSelection(selection);
  // A negative number means the selection names no disk drive, so nothing is returned.
  if (number < 0) return {};
  RefreshDisks();
  const WholeDisk* disk = numbering_.Find(number);
  if (disk == nullptr) return {};
  // sysfs gives the size in 512-byte sectors; a missing file gives 0.
  const auto sectors = ReadNumber(paths_.sys + "/block/" + disk->name + "/size").value_or(0);
  // An overflowing product gives 0 rather than a wrapped value; 976773168 sectors give
  // 500107862016 bytes.
  const std::uint64_t bytes = sectors <= UINT64_MAX / 512 ? sectors * 512 : 0;
  return {BuildWmiObject(ReadDiskIdentity(paths_, *disk), number, bytes)};
}

std::string LinuxPlatform::ProgramPath() {
  std::error_code error;
  const auto target = std::filesystem::read_symlink(paths_.proc + "/self/exe", error);
  // The target of /proc/self/exe, or an empty string when it cannot be read.
  return error ? std::string() : target.string();
}

std::string LinuxPlatform::ProgramVolumePath() { return kProgramVolumePath; }

std::optional<DiskUse> LinuxPlatform::DiskInUse(int number, Access access) {
  RefreshDisks();
  const WholeDisk* disk = numbering_.Find(number);
  if (disk == nullptr) return std::nullopt;
  return FindDiskUsers(paths_, *disk, ReadMountInfo(paths_), {access, false});
}

std::optional<DiskUse> LinuxPlatform::OtherDiskUsers(int number) {
  RefreshDisks();
  const WholeDisk* disk = numbering_.Find(number);
  if (disk == nullptr) return std::nullopt;
  // The same search as DiskInUse, always as ReadWrite and with the second option set, the form the
  // header gives for the job's own claim and lock.
  return FindDiskUsers(paths_, *disk, ReadMountInfo(paths_), {Access::ReadWrite, true});
}

std::optional<dev_t> LinuxPlatform::DiskDevice(int number) {
  RefreshDisks();
  const WholeDisk* disk = numbering_.Find(number);
  if (disk == nullptr) return std::nullopt;
  return makedev(disk->major, disk->minor);
}

namespace {

// BuiltOn lists `base` itself first, so this is also true when `base` is one of `devices`.
bool AnyBuiltOn(const StorageStack& stack, const std::vector<dev_t>& devices, dev_t base) {
  for (const StackedDevice& built : stack.BuiltOn(base)) {
    for (const dev_t device : devices) {
      if (built.device == device) return true;
    }
  }
  return false;
}

// What lies under `device`, as devices any write to which may land in it.
std::vector<dev_t> Underneath(const Storage& storage) {
  std::vector<dev_t> devices = storage.rawDevices;
  devices.insert(devices.end(), storage.fileSystems.begin(), storage.fileSystems.end());
  return devices;
}

}  // namespace

std::optional<bool> LinuxPlatform::FileStoredOnDisk(const std::string& path, int number) {
  const auto disk = DiskDevice(number);
  // An unknown disk or an empty path answers false, not nullopt.
  if (!disk || path.empty()) return false;
  const StorageStack stack(paths_);
  const Storage storage = stack.Beneath(*disk);
  // The name itself and, when it is a link, what it leads to; for a name
  // not taken yet, the folder it would be made in.
  std::vector<struct stat> found;
  struct stat status {};
  // lstat identifies the name itself and stat what a link leads to; for a plain file both give the
  // same identity.
  if (::lstat(path.c_str(), &status) == 0) found.push_back(status);
  if (::stat(path.c_str(), &status) == 0) found.push_back(status);
  if (found.empty()) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A name with no folder part is looked up in the current folder.
    if (::stat(folder.empty() ? "." : folder.c_str(), &status) != 0) return false;
    found.push_back(status);
  }
  for (const struct stat& file : found) {
    const FileIdentity identity{static_cast<std::uint64_t>(file.st_dev),
                                static_cast<std::uint64_t>(file.st_ino)};
    // The path is itself a backing file of a loop device the disk rests on.
    for (const FileIdentity& own : storage.files) {
      if (own == identity) return true;
    }
    // A device given as a file: the disk's own storage when one is built
    // on the other.
    if (S_ISBLK(file.st_mode) && (AnyBuiltOn(stack, Underneath(storage), file.st_rdev) ||
                                  AnyBuiltOn(stack, {file.st_rdev}, *disk))) {
      return true;
    }
    // The file's file system lies on the disk, or on a device whose every
    // block the disk's data lies on.
    for (const dev_t raw : storage.rawDevices) {
      if (AnyBuiltOn(stack, {file.st_dev}, raw)) return true;
    }
  }
  return false;
}

std::optional<bool> LinuxPlatform::DisksShareStorage(int first, int second) {
  // A disk always shares storage with itself.
  if (first == second) return true;
  const auto a = DiskDevice(first);
  const auto b = DiskDevice(second);
  if (!a || !b) return false;
  const StorageStack stack(paths_);
  // Both directions are tried: loop0 backed by a file on sdb1 has sdb1 beneath it, and sdb1 is
  // built on sdb.
  return AnyBuiltOn(stack, Underneath(stack.Beneath(*a)), *b) ||
         AnyBuiltOn(stack, Underneath(stack.Beneath(*b)), *a);
}

std::optional<FileIdentity> LinuxPlatform::ExistingFile(const std::string& path) {
  struct stat status {};
  // Device paths are refused, and lstat makes a link answer with its own identity, not its
  // target's.
  if (path.empty() || ParseDevicePath(path).kind != DevicePath::Kind::File ||
      ::lstat(path.c_str(), &status) != 0) {
    return std::nullopt;
  }
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino)};
}

std::unique_ptr<File> LinuxPlatform::OpenImageTarget(const std::string& path,
                                                     const std::optional<FileIdentity>& replacing) {
  if (path.empty() || ParseDevicePath(path).kind != DevicePath::Kind::File) return nullptr;
  OpenRequest request;
  request.path = path;
  request.access = Access::ReadWrite;
  // With an identity the confirmed existing file is emptied; without one, a new file must be
  // created.
  request.create = replacing ? OpenRequest::Create::Replace : OpenRequest::Create::New;
  if (replacing) request.replacing = *replacing;
  return LinuxFile::Open(request, nullptr);
}

}  // namespace kalvorin::device::linuxbackend
