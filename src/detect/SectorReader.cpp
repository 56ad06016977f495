/*
 * Reads raw sectors of a medium for detection. OpenMedium opens a physical disk by its number, or
 * an image by its path, read-only, and keeps the handle on the node; every read fails without that
 * handle. Addresses are counted in 512-byte sectors. ReadWholeSectors widens a read to whole
 * logical sectors when the disk reports larger ones, then copies out the requested bytes.
 * Little-endian helpers decode fields of what was read, and ShowReadError reports a failed sector
 * through the window.
 */
#include "detect/SectorReader.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "device/DevicePath.h"
#include "device/WindowsLayouts.h"

namespace kalvorin::detect {

void OpenMedium(device::Platform& platform, media::listeSupport& node) {
  // The previous handle is released first, so a node of any other type ends with no handle rather
  // than an old one.
  node.HandleSupport.reset();
  std::string path;
  if (node.TypeSupport == media::kPhysical) {
    path = device::PhysicalDrivePath(node.NumDisque);
  } else if (node.TypeSupport == media::kImage) {
    path = node.CheminImage;
  } else {
    return;
  }
  // Detection only reads.
  node.HandleSupport = platform.Open(path, device::Access::Inspect, device::Share::ReadWrite,
                                     device::Disposition::OpenExisting);
}

void CloseMedium(media::listeSupport& node) { node.HandleSupport.reset(); }

namespace {

// ReadSectors without the bound on byteCount.
bool ReadUnbounded(media::listeSupport& node, std::uint64_t lba, std::uint8_t* buffer,
                   std::uint32_t byteCount) {
  if (!node.HandleSupport || buffer == nullptr) return false;
  // The largest sector whose byte offset fits in 64 bits; a higher lba would overflow the
  // multiplication below.
  constexpr std::uint64_t kLastAddressable =
      std::numeric_limits<std::uint64_t>::max() / media::kSectorSize;
  if (lba > kLastAddressable) return false;
  const std::uint64_t offset = lba * media::kSectorSize;
  // The end of the read must be addressable as well.
  if (byteCount > std::numeric_limits<std::uint64_t>::max() - offset) return false;
  if (!node.HandleSupport->Seek(offset)) return false;
  std::uint32_t transferred = 0;
  // A short read counts as a failure: transferred decides, not Read's return value.
  node.HandleSupport->Read(buffer, byteCount, transferred);
  return transferred == byteCount;
}

}  // namespace

bool ReadSectors(media::listeSupport& node, std::uint64_t lba, std::uint8_t* buffer,
                 std::uint32_t byteCount) {
  // Callers are held to kMaxReadBytes; only ReadWholeSectors reads a larger rounded span.
  return byteCount <= kMaxReadBytes && ReadUnbounded(node, lba, buffer, byteCount);
}

std::uint32_t LogicalSectorSize(media::listeSupport& node) {
  namespace ge = device::geometry_ex;
  // Images and media without a handle are taken to have 512-byte sectors.
  if (!node.HandleSupport || node.TypeSupport != media::kPhysical) return media::kSectorSize;
  std::array<std::uint8_t, ge::kSize> geometry{};
  std::uint32_t returned = 0;
  if (!node.HandleSupport->DeviceIoControl(device::kIoctlDiskGetDriveGeometryEx, nullptr, 0,
                                           geometry.data(), ge::kSize, returned) ||
      returned < ge::kBytesPerSector + 4) {
    return media::kSectorSize;
  }
  const std::uint32_t size = device::GetU32(&geometry[ge::kBytesPerSector]);
  const bool powerOfTwo = (size & (size - 1)) == 0;
  // An out-of-range or non-power-of-two size gives 0, not 512, e.g. 4096 is kept and 520 gives 0;
  // ReadWholeSectors then gets perSector 0 and does a plain read.
  return size >= 512 && size <= 65536 && powerOfTwo ? size : 0;
}

bool ReadWholeSectors(media::listeSupport& node, std::uint32_t logicalSize, std::uint64_t lba,
                      std::uint8_t* buffer, std::uint32_t byteCount) {
  const std::uint32_t perSector = logicalSize / media::kSectorSize;
  // 512-byte or unusable logical sizes need no widening.
  if (perSector <= 1) return ReadSectors(node, lba, buffer, byteCount);
  if (buffer == nullptr || byteCount > kMaxReadBytes) return false;
  // In 512-byte sectors: the span [first, last) of whole logical sectors.
  const std::uint64_t first = lba - lba % perSector;
  // E.g. 4096-byte sectors (perSector 8), lba 13, 1024 bytes: first is 8, asked is 2, last is 15
  // rounded up to 16, an 8-sector span of 4096 bytes.
  const std::uint64_t asked = (byteCount + media::kSectorSize - 1) / media::kSectorSize;
  // Keeps lba + asked and the rounding up to a logical sector from overflowing.
  if (lba > std::numeric_limits<std::uint64_t>::max() - asked - perSector) return false;
  std::uint64_t last = lba + asked;
  if (last % perSector != 0) last += perSector - last % perSector;
  const std::uint64_t spanBytes = (last - first) * media::kSectorSize;  // <= 1 MiB + 128 KiB
  std::vector<std::uint8_t> span(static_cast<std::size_t>(spanBytes));
  if (!ReadUnbounded(node, first, span.data(), static_cast<std::uint32_t>(spanBytes))) {
    return false;
  }
  // The requested bytes start (lba - first) sectors into the span: 5 × 512 bytes in the example
  // above.
  std::memcpy(buffer, span.data() + (lba - first) * media::kSectorSize, byteCount);
  return true;
}

std::uint16_t ReadU16LE(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t ReadU32LE(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint64_t ReadU64LE(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(ReadU32LE(p)) |
         (static_cast<std::uint64_t>(ReadU32LE(p + 4)) << 32);
}

void ShowReadError(media::WindowPort& window, const media::listeSupport& node,
                   std::uint64_t sector) {
  // The answer of MessageBox is ignored: the error is only reported.
  window.MessageBox(
      "Erreur Lecture Support " + node.Libelle + " au Secteur " + std::to_string(sector),
      "Erreur Lecture Support", device::kMbTaskModal | device::kMbIconError);
}

}  // namespace kalvorin::detect
