/*
 * Builds the simulated platform from a machine folder and routes each path it is asked to open.
 * Open sorts a path by its device kind: a physical drive becomes a DiskFile over the disk's image,
 * a drive letter or the program's volume becomes a VolumeFile that only answers extents, and any
 * other non-empty path is an existing host file wrapped in a HostBackedFile. Disk and letter
 * lookups read folder_.Current(), so they follow what MachineFolder loaded. Storage comparisons
 * match image files by host identity, not by path text.
 */
#include "device/sim/SimPlatform.h"

#include <cctype>
#include <utility>

#include "device/sim/HostFile.h"
#include "device/sim/SimFile.h"
#include "device/sim/SimulatedPlatform.h"

namespace kalvorin::device {

// On a load failure the loader's message stays in `error` and null is returned; on success the
// loaded folder is moved into the platform.
std::unique_ptr<Platform> CreateSimulatedPlatform(const std::string& folder, std::string& error) {
  sim::MachineFolder machine;
  if (!machine.Load(folder, error)) return nullptr;
  return std::make_unique<sim::SimulatedPlatform>(std::move(machine));
}

namespace sim {

namespace {}  // namespace

// Share and disposition play no part here; a plain path opens read-write only when ReadWrite is
// asked.
std::unique_ptr<File> SimulatedPlatform::Open(const std::string& path, Access access, Share,
                                              Disposition) {
  const DevicePath device = ParseDevicePath(path);
  switch (device.kind) {
    case DevicePath::Kind::PhysicalDrive:
      return OpenDisk(device.number, access);
    case DevicePath::Kind::Volume:
      // Any letter outside 'C' to 'Z' gives null before the description is searched.
      return device.letter >= 'C' && device.letter <= 'Z' ? OpenLetter(device.letter) : nullptr;
    case DevicePath::Kind::ProgramVolume:
      return OpenProgramVolume();
    case DevicePath::Kind::UnknownDevice:
      return nullptr;
    case DevicePath::Kind::File:
      break;
  }
  if (path.empty()) return nullptr;
  auto host = HostFile::Open(PathFromUtf8(path), access == Access::ReadWrite);
  if (!host) return nullptr;
  // Plain files get a default-constructed Faults, unlike disks, which carry the faults of their
  // description.
  return std::make_unique<HostBackedFile>(std::move(host), Faults{});
}

// Only plain file paths can be targets; with `replacing` given the file is opened through
// OpenReplacing with that identity, otherwise through CreateNew.
std::unique_ptr<File> SimulatedPlatform::OpenImageTarget(
    const std::string& path, const std::optional<FileIdentity>& replacing) {
  if (path.empty() || ParseDevicePath(path).kind != DevicePath::Kind::File) return nullptr;
  auto host = replacing ? HostFile::OpenReplacing(PathFromUtf8(path), *replacing)
                        : HostFile::CreateNew(PathFromUtf8(path));
  if (!host) return nullptr;
  return std::make_unique<HostBackedFile>(std::move(host), Faults{});
}

std::optional<FileIdentity> SimulatedPlatform::ExistingFile(const std::string& path) {
  // Empty and device paths have no identity here; other paths get whatever IdentityOf answers.
  if (path.empty() || ParseDevicePath(path).kind != DevicePath::Kind::File) return std::nullopt;
  return HostFile::IdentityOf(PathFromUtf8(path));
}

// A busy disk still opens for reading and refuses only ReadWrite, matching DiskInUse. The DiskFile
// receives a copy of the description.
std::unique_ptr<File> SimulatedPlatform::OpenDisk(int number, Access access) {
  const MachineDescription& machine = folder_.Current();
  const DiskDescription* disk = machine.FindDisk(number);
  if (disk == nullptr || !disk->opens) return nullptr;
  if (disk->busy && access == Access::ReadWrite) return nullptr;
  auto host = HostFile::OpenBeneath(folder_.folder(), disk->image, access == Access::ReadWrite);
  if (!host) return nullptr;
  return std::make_unique<DiskFile>(std::move(host), *disk);
}

std::unique_ptr<File> SimulatedPlatform::OpenLetter(char letter) {
  const LetterDescription* entry = folder_.Current().FindLetter(letter);
  // A listed letter opens even with no extents; its extents query then fails in VolumeFile.
  if (entry == nullptr || !entry->opens) return nullptr;
  return std::make_unique<VolumeFile>(entry->extents, false);
}

std::unique_ptr<File> SimulatedPlatform::OpenProgramVolume() {
  const MachineDescription& machine = folder_.Current();
  // Absent gives no volume at all; Fail gives a volume that opens but whose extents query fails.
  switch (machine.programDiskKind) {
    case ProgramDiskKind::Absent:
      return nullptr;
    case ProgramDiskKind::Fail:
      return std::make_unique<VolumeFile>(std::vector<ExtentDescription>{}, true);
    case ProgramDiskKind::Number:
      break;
  }
  // The program's volume starts where a first partition would.
  ExtentDescription extent{machine.programDisk, 2048, 0};
  // The count stays 0 unless the image size can be read and exceeds 2048 sectors; a trailing
  // partial sector is dropped. Example: a 256 MiB image is 524288 sectors, giving 522240 sectors
  // from sector 2048.
  if (const DiskDescription* disk = machine.FindDisk(machine.programDisk)) {
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(folder_.Resolve(disk->image), error);
    if (!error && bytes / 512 > 2048) extent.count = bytes / 512 - 2048;
  }
  return std::make_unique<VolumeFile>(std::vector<ExtentDescription>{extent}, false);
}

std::string SimulatedPlatform::ProgramVolumePath() { return kProgramVolumePath; }

std::optional<DiskUse> SimulatedPlatform::DiskInUse(int number, Access access) {
  const DiskDescription* disk = folder_.Current().FindDisk(number);
  // Only a ReadWrite request on a disk marked busy is reported; reads get nullopt, as OpenDisk
  // lets them through.
  if (disk == nullptr || !disk->busy || access != Access::ReadWrite) return std::nullopt;
  return DiskUse{disk->busy->first, disk->busy->second, {}, false};
}

std::optional<DiskUse> SimulatedPlatform::OtherDiskUsers(int number) {
  const DiskDescription* disk = folder_.Current().FindDisk(number);
  if (disk == nullptr || disk->writers.empty()) return std::nullopt;
  DiskUse use;
  use.writers = disk->writers;
  return use;
}

// An unlisted disk answers false, not nullopt; a listed one answers true only when its image and
// `path` both resolve to the same host identity.
std::optional<bool> SimulatedPlatform::FileStoredOnDisk(const std::string& path, int number) {
  const DiskDescription* disk = folder_.Current().FindDisk(number);
  if (disk == nullptr) return false;
  const auto image = HostFile::IdentityOf(folder_.Resolve(disk->image));
  return image && HostFile::IdentityOf(PathFromUtf8(path)) == image;
}

std::optional<bool> SimulatedPlatform::DisksShareStorage(int first, int second) {
  // Two listed disks naming one image file, or links to it, count as the same storage.
  if (first == second) return true;
  const MachineDescription& machine = folder_.Current();
  const DiskDescription* a = machine.FindDisk(first);
  const DiskDescription* b = machine.FindDisk(second);
  if (a == nullptr || b == nullptr) return false;
  const auto imageA = HostFile::IdentityOf(folder_.Resolve(a->image));
  return imageA && HostFile::IdentityOf(folder_.Resolve(b->image)) == imageA;
}

std::vector<AttachedDisk> SimulatedPlatform::AttachedDisks() {
  std::vector<AttachedDisk> disks;
  // Numbers 0 to 127 are listed whether described or not; which exist is learned by opening them.
  for (int n = 0; n < 128; ++n) disks.push_back({n, PhysicalDrivePath(n)});
  return disks;
}

Platform::ReportFolder SimulatedPlatform::WorkingReportFolder(const std::string& programFolder) {
  return {programFolder, {}};
}

std::string SimulatedPlatform::DiskDevicePath(int number) { return PhysicalDrivePath(number); }

}  // namespace sim
}  // namespace kalvorin::device
