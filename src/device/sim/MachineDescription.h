// The simulated machine as machine.json describes it, validated: every number
// is in range and every image path stays inside the machine folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kalvorin::device::sim {

// A sector range [first, first + count); count 0 holds no sector.
struct SectorRange {
  std::uint64_t first = 0;
  std::uint64_t count = 0;
};

// A sector range whose transfers are answered late.
struct SlowRange {
  SectorRange sectors;
  std::uint32_t ms = 0;  // <= kMaxDelayMs
};

// Requests are never held longer than this (ten minutes).
inline constexpr std::uint32_t kMaxDelayMs = 600'000;

// How the disk misbehaves.
struct Faults {
  std::vector<SectorRange> read, write, seek;
  // The disk is unplugged when a transfer first touches this sector: that
  // transfer and everything after it fail as on a device that has gone.
  std::optional<std::uint64_t> vanish;
  // Every read and write waits delayMs (the "delay_ms" of the disk) before it
  // is answered, and one that touches slow sectors ("faults.slow", ranges
  // [first, count, ms]) waits the longest of their ms more, as a drive
  // retrying them does; then it succeeds or fails as above.
  std::uint32_t delayMs = 0;
  std::vector<SlowRange> slow;
  // Writes that touch these sectors ("dropped_writes") report success, but
  // the listed sectors keep their old data, as on a failing or fake-capacity
  // medium; the rest of such a write lands.
  std::vector<SectorRange> dropped;
};

bool TouchesRange(const SectorRange& range, std::uint64_t firstSector, std::uint64_t lastSector);
bool TouchesRange(const std::vector<SectorRange>& ranges, std::uint64_t firstSector,
                  std::uint64_t lastSector);

struct SmartDescription {
  std::string model, serial;
  std::uint8_t deviceMap = 1;
  // A packet device answers IDENTIFY PACKET DEVICE (0xA1) and refuses
  // IDENTIFY DEVICE (0xEC), as ATAPI devices do; other devices the reverse.
  bool packet = false;
};

struct DescriptorDescription {
  std::optional<std::string> product, serial;  // nullopt: offset 0
};

// "Name=value" pairs in the file's order; arrays already joined with ", ".
using WmiProperties = std::vector<std::pair<std::string, std::string>>;

struct DiskDescription {
  int number = 0;     // 0..127
  std::string image;  // relative to the machine folder
  bool opens = true;
  bool geometry = true;
  // The system's sequence number of the medium; nullopt: none is answered.
  std::optional<std::uint64_t> diskseq;
  // Held by the system: opening it for writing fails, and DiskInUse tells
  // these mount points and system users.
  std::optional<std::pair<std::vector<std::string>, std::vector<std::string>>> busy;
  // Programs holding it open for writing without any lock ("nom, PID n"):
  // an exclusive open still succeeds, and OtherDiskUsers tells them.
  std::vector<std::string> writers;
  // Bytes per logical sector, as the geometry answers it. Sizes that are a
  // power of two above 512 also make the disk refuse transfers that are not
  // whole logical sectors, as a physical disk does.
  std::uint32_t logicalSectorSize = 512;
  std::optional<SmartDescription> smart;
  std::optional<DescriptorDescription> descriptor;
  std::optional<WmiProperties> wmi;
  Faults faults;
  // The native capacity the drive answers ("native_max_sectors": a number
  // of sectors, or "fail" for a drive that does not answer). Absent: a disk
  // with an ATA identity (`smart`, not a packet device) answers its image's
  // size, one without it is not an ATA drive.
  std::optional<std::uint64_t> nativeMaxSectors;
  bool nativeMaxFails = false;
  // The device configuration overlay's capacity ("dco_max_sectors"), answered
  // beside the native one.
  std::optional<std::uint64_t> overlayMaxSectors;
};

struct ExtentDescription {
  int disk = 0;             // 0..127
  std::uint64_t first = 0;  // sectors; first * 512 fits a signed 64-bit offset
  std::uint64_t count = 0;  // sectors; count * 512 fits as well
};

struct LetterDescription {
  char letter = 'C';                       // 'C'..'Z'
  int driveType = 3;                       // 0..6
  std::optional<std::string> label;        // nullopt: the label query fails
  std::vector<ExtentDescription> extents;  // empty: the extents query fails
  bool opens = true;
};

enum class ProgramDiskKind { Absent, Number, Fail };

struct MachineDescription {
  ProgramDiskKind programDiskKind = ProgramDiskKind::Absent;
  int programDisk = 0;
  std::vector<DiskDescription> disks;      // numbers unique
  std::vector<LetterDescription> letters;  // letters unique
  std::optional<std::uint64_t> freeBytes;

  const DiskDescription* FindDisk(int number) const;
  const LetterDescription* FindLetter(char letter) const;
};

// Parses the text of a machine.json. False with a French message naming the
// faulty key in `error`; no exception leaves it.
bool ParseMachineDescription(const std::string& text, MachineDescription& machine,
                             std::string& error);

}  // namespace kalvorin::device::sim
