/*
 * Adapts the Platform interface to Windows, passing most calls straight to the free functions in
 * the win32 namespace. The only logic of its own is in FileStoredOnDisk, which reads the disk
 * extents of a drive letter's volume, in DisksShareStorage, which knows only that a disk shares
 * storage with itself, and in AttachedDisks, which lists candidate disk numbers without probing
 * them. CreateNativePlatform is the one way out of this file; the class itself has internal
 * linkage.
 */
#include <cstring>
#include <memory>
#include <vector>

#include "device/DevicePath.h"
#include "device/Platform.h"
#include "device/WindowsLayouts.h"
#include "device/win32/Win32File.h"
#include "device/win32/Win32Services.h"

namespace kalvorin::device {
namespace {

class Win32Platform final : public Platform {
 public:
  std::unique_ptr<File> Open(const std::string& path, Access access, Share share,
                             Disposition) override {
    return win32::OpenFile(path, access, share);
  }
  std::unique_ptr<File> OpenImageTarget(const std::string& path,
                                        const std::optional<FileIdentity>& replacing) override {
    return win32::OpenImageTarget(path, replacing);
  }
  std::optional<FileIdentity> ExistingFile(const std::string& path) override {
    return win32::IdentityOf(path);
  }
  // Windows refuses a disk whose volumes are in use its own way, when the
  // job writes; it does not say who uses it, and these questions are not
  // answered here.
  std::optional<DiskUse> DiskInUse(int, Access) override { return std::nullopt; }
  std::optional<DiskUse> OtherDiskUsers(int) override { return std::nullopt; }
  // The disks under the volume of the file's drive letter; a network path
  // is on no disk of this machine.
  std::optional<bool> FileStoredOnDisk(const std::string& path, int number) override {
    std::string text = path;
    if (text.rfind("\\\\?\\", 0) == 0) text.erase(0, 4);
    // Anything that is not a drive letter followed by a colon, such as a UNC path, is a definite
    // "not on this disk" rather than an unknown answer.
    if (text.size() < 2 || text[1] != ':') return false;
    // Inspect access is enough to query the volume's layout; failing to open it leaves the answer
    // unknown.
    auto volume = win32::OpenFile(VolumePath(text[0]), Access::Inspect, Share::ReadWrite);
    if (!volume) return std::nullopt;
    using namespace disk_extents;
    // The answer buffer holds the header up to kFirstExtent plus room for 64 extent records of
    // kExtentSize bytes each.
    std::vector<std::uint8_t> answer(kFirstExtent + 64 * kExtentSize);
    std::uint32_t returned = 0;
    // A failed control, or an answer shorter than the header, means the extent count cannot be
    // read, so the answer is unknown rather than false.
    if (!volume->DeviceIoControl(kIoctlVolumeGetVolumeDiskExtents, nullptr, 0, answer.data(),
                                 static_cast<std::uint32_t>(answer.size()), returned) ||
        returned < kFirstExtent) {
      return std::nullopt;
    }
    std::uint32_t count = 0;
    std::memcpy(&count, answer.data(), sizeof count);
    // The loop stops at the stated count or at the last extent record wholly inside the returned
    // bytes, whichever comes first, so a count larger than what was returned is never read past.
    for (std::uint32_t i = 0; i < count && kFirstExtent + (i + 1) * kExtentSize <= returned; ++i) {
      std::uint32_t disk = 0;
      std::memcpy(&disk, answer.data() + kFirstExtent + i * kExtentSize + kDiskNumber, sizeof disk);
      if (disk == static_cast<std::uint32_t>(number)) return true;
    }
    return false;
  }
  std::optional<bool> DisksShareStorage(int first, int second) override {
    // Only identical numbers are known to share storage; any other pair is left unknown.
    if (first == second) return true;
    return std::nullopt;
  }
  // Every number: a physical disk is found by opening it.
  std::vector<AttachedDisk> AttachedDisks() override {
    std::vector<AttachedDisk> disks;
    // Disk numbers 0 through 127 are all listed, each with its device path, whether or not a disk
    // answers there.
    for (int n = 0; n < 128; ++n) disks.push_back({n, PhysicalDrivePath(n)});
    return disks;
  }
  ReportFolder WorkingReportFolder(const std::string& programFolder) override {
    // The working report folder is the program's own folder, with the second member left empty.
    return {programFolder, {}};
  }
  std::string DiskDevicePath(int number) override { return PhysicalDrivePath(number); }
  int DriveType(char letter) override { return win32::DriveTypeOf(letter); }
  std::optional<std::string> VolumeLabel(char letter) override {
    return win32::VolumeLabelOf(letter);
  }
  std::optional<std::uint64_t> FreeBytes(const std::string& path) override {
    return win32::FreeBytesFor(path);
  }
  bool MoveFile(const std::string& from, const std::string& to) override {
    return win32::MoveReplacing(from, to);
  }
  bool DeleteFile(const std::string& path) override { return win32::Delete(path); }
  int RunCommand(const std::string& commandLine) override {
    return win32::RunThroughInterpreter(commandLine);
  }
  std::vector<WmiObject> QueryWmi(const std::string& selection) override {
    return win32::RunWmiQuery(selection);
  }
  std::string ProgramPath() override { return win32::ExecutablePath(); }
  std::string ProgramVolumePath() override { return win32::VolumePathOf(ProgramPath()); }
  LocalTime Now() override { return win32::LocalNow(); }
  std::uint64_t MonotonicMilliseconds() override { return win32::TickMilliseconds(); }
  std::string FormatLongTime(int hour, int minute, int second) override {
    return win32::LongTimeText(hour, minute, second);
  }
};

}  // namespace

std::unique_ptr<Platform> CreateNativePlatform() { return std::make_unique<Win32Platform>(); }

}  // namespace kalvorin::device
