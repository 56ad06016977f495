/*
 * Simulated files stand in for opened disks and volumes. HostBackedFile forwards reads and writes
 * to a host image and applies the disk's faults in a fixed order: first the delay, then the vanish
 * check, then the read or write fault ranges. For writes, the dropped sectors are then rewritten
 * with what the image holds now. DiskFile adds whole-logical-sector transfers and answers disk
 * control queries and the native capacity from its description. VolumeFile holds no data and
 * answers only its size and disk extents, both computed from the extents it was given.
 */
#include "device/sim/SimFile.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "device/WindowsLayouts.h"
#include "device/sim/SimIdentity.h"

namespace kalvorin::device::sim {

namespace {
// Byte offsets must fit a signed 64-bit value, and seeks, transfer ends and volume sizes are
// checked against this limit.
constexpr std::uint64_t kMaxOffset = static_cast<std::uint64_t>(INT64_MAX);
}

HostBackedFile::HostBackedFile(std::unique_ptr<HostFile> host, Faults faults)
    : host_(std::move(host)), faults_(std::move(faults)) {}

bool HostBackedFile::Faulty(const std::vector<SectorRange>& ranges, std::uint64_t offset,
                            std::uint32_t bytes) const {
  if (bytes == 0 || ranges.empty()) return false;
  // This is the last byte of the transfer. When the transfer's end would pass kMaxOffset, it is
  // taken as UINT64_MAX, so the transfer touches every range that reaches the top. Example: 1024
  // bytes at offset 1024 end at byte 2047, which touches sectors 2 to 3.
  const std::uint64_t last = offset > kMaxOffset - bytes ? UINT64_MAX : offset + bytes - 1;
  return TouchesRange(ranges, offset / 512, last / 512);
}

void HostBackedFile::Wait(std::uint64_t offset, std::uint32_t bytes) const {
  // The base delay applies to every transfer, including ones that then fail. The slow ranges add
  // only their largest ms, not their sum.
  std::uint32_t ms = faults_.delayMs;
  if (bytes != 0 && !faults_.slow.empty()) {
    const std::uint64_t last = offset > kMaxOffset - bytes ? UINT64_MAX : offset + bytes - 1;
    std::uint32_t slowest = 0;
    for (const SlowRange& range : faults_.slow) {
      if (TouchesRange(range.sectors, offset / 512, last / 512)) {
        slowest = std::max(slowest, range.ms);
      }
    }
    ms += slowest;
  }
  if (ms != 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool HostBackedFile::Present(std::uint64_t offset, std::uint32_t bytes) {
  if (gone_) return false;
  if (!faults_.vanish || bytes == 0) return true;
  const std::uint64_t last = offset > kMaxOffset - bytes ? UINT64_MAX : offset + bytes - 1;
  // gone_ stays set once any transfer reaches the vanish sector, so later transfers, seeks, size
  // and medium-sequence queries fail as well. Example: with vanish 100, a 1024-byte transfer at
  // offset 99 * 512 ends in sector 100 and unplugs the disk.
  gone_ = last / 512 >= *faults_.vanish;
  return !gone_;
}

bool HostBackedFile::Seek(std::uint64_t byteOffset) {
  if (!host_ || gone_ || byteOffset > kMaxOffset) return false;
  // A seek fault checks only the sector that the target offset falls in.
  if (TouchesRange(faults_.seek, byteOffset / 512, byteOffset / 512)) return false;
  position_ = byteOffset;
  return true;
}

bool HostBackedFile::Read(void* buffer, std::uint32_t bytes, std::uint32_t& transferred) {
  transferred = 0;
  // The wait comes before the presence and fault checks, so a read that fails is still answered
  // late.
  if (host_) Wait(position_, bytes);
  if (!host_ || !Present(position_, bytes) || Faulty(faults_.read, position_, bytes)) return false;
  if (!host_->ReadAt(position_, buffer, bytes, transferred)) return false;
  position_ += transferred;
  return true;
}

bool HostBackedFile::Write(const void* buffer, std::uint32_t bytes, std::uint32_t& transferred) {
  transferred = 0;
  if (host_) Wait(position_, bytes);
  if (!host_ || !Present(position_, bytes) || Faulty(faults_.write, position_, bytes)) {
    return false;
  }
  // This guarantees that position_ + bytes fits, which KeepDropped relies on.
  if (position_ > kMaxOffset - bytes) return false;
  std::vector<std::uint8_t> kept;
  if (Faulty(faults_.dropped, position_, bytes)) {
    // The caller's buffer is left untouched. The write goes out from a copy in which the dropped
    // sectors hold what the image holds now.
    if (!KeepDropped(buffer, bytes, kept)) return false;
    buffer = kept.data();
  }
  if (!host_->WriteAt(position_, buffer, bytes, transferred)) return false;
  position_ += transferred;
  return true;
}

bool HostBackedFile::KeepDropped(const void* buffer, std::uint32_t bytes,
                                 std::vector<std::uint8_t>& kept) {
  const auto* data = static_cast<const std::uint8_t*>(buffer);
  kept.assign(data, data + bytes);
  const std::uint64_t end = position_ + bytes;  // position_ <= kMaxOffset - bytes
  for (const SectorRange& range : faults_.dropped) {
    // Empty ranges and ranges that start after the write's last sector are skipped. The saturated
    // last sector keeps a range that reaches the top of the sector space from wrapping.
    if (range.count == 0 || range.first > (end - 1) / 512) continue;
    const std::uint64_t last =
        range.count - 1 > UINT64_MAX - range.first ? UINT64_MAX : range.first + (range.count - 1);
    if (last < position_ / 512) continue;
    const std::uint64_t from = std::max(position_, range.first * 512);
    // Example: 2048 bytes at offset 0 cover sectors 0 to 3, and a dropped range with first 1 and
    // count 2 has last 2. Then from is 512 and to is min(2048, 1536) = 1536, so bytes 512 to 1535
    // are reread from the image. When the range covers the write's last sector, to is the end of
    // the write, which avoids computing (last + 1) * 512.
    const std::uint64_t to = last >= (end - 1) / 512 ? end : std::min(end, (last + 1) * 512);
    if (from >= to) continue;
    const auto length = static_cast<std::uint32_t>(to - from);
    std::uint32_t got = 0;
    // Past the end of the image nothing was there to keep: zeros stay.
    if (!host_->ReadAt(from, kept.data() + (from - position_), length, got)) return false;
    std::fill(kept.begin() + static_cast<std::ptrdiff_t>(from - position_ + got),
              kept.begin() + static_cast<std::ptrdiff_t>(to - position_), std::uint8_t{0});
  }
  return true;
}

// This fails once the file is closed or once the disk has vanished.
bool HostBackedFile::Size(std::uint64_t& bytes) { return host_ && !gone_ && host_->Size(bytes); }

// A plain host-backed file answers no control code.
bool HostBackedFile::DeviceIoControl(std::uint32_t, const void*, std::uint32_t, void*,
                                     std::uint32_t, std::uint32_t& returned) {
  returned = 0;
  return false;
}

bool HostBackedFile::ReadUncached(std::uint64_t byteOffset, void* buffer, std::uint32_t bytes) {
  // This reads at an absolute offset without moving position_, and it succeeds only when every
  // requested byte is read.
  if (host_ && byteOffset <= kMaxOffset) Wait(byteOffset, bytes);
  if (!host_ || byteOffset > kMaxOffset || !Present(byteOffset, bytes) ||
      Faulty(faults_.read, byteOffset, bytes)) {
    return false;
  }
  std::uint32_t transferred = 0;
  return host_->ReadAt(byteOffset, buffer, bytes, transferred) && transferred == bytes;
}

bool HostBackedFile::Close() {
  if (!host_) return false;
  // host_ is released even when the flush fails, so every later call fails, including a second
  // Close.
  const bool flushed = host_->SyncAndClose();
  host_.reset();
  return flushed;
}

DiskFile::DiskFile(std::unique_ptr<HostFile> host, DiskDescription disk)
    : HostBackedFile(std::move(host), disk.faults), disk_(std::move(disk)) {
  const std::uint32_t size = disk_.logicalSectorSize;
  // Only a power of two above 512 and up to 65536 becomes the transfer granule. For example, 4096
  // qualifies, while 520 or 512 leave granule_ at its initial value.
  if (size > 512 && size <= 65536 && (size & (size - 1)) == 0) granule_ = size;
}

bool DiskFile::WholeSectors(std::uint32_t bytes) const {
  // Both the current position and the length must be multiples of the granule.
  return position_ % granule_ == 0 && bytes % granule_ == 0;
}

bool DiskFile::Seek(std::uint64_t byteOffset) {
  if (!HostBackedFile::Seek(byteOffset)) return false;
  position_ = byteOffset;
  return true;
}

bool DiskFile::Read(void* buffer, std::uint32_t bytes, std::uint32_t& transferred) {
  transferred = 0;
  if (!WholeSectors(bytes)) return false;
  const bool ok = HostBackedFile::Read(buffer, bytes, transferred);
  position_ += transferred;
  return ok;
}

bool DiskFile::Write(const void* buffer, std::uint32_t bytes, std::uint32_t& transferred) {
  transferred = 0;
  if (!WholeSectors(bytes)) return false;
  const bool ok = HostBackedFile::Write(buffer, bytes, transferred);
  position_ += transferred;
  return ok;
}

bool DiskFile::DeviceIoControl(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                               std::uint32_t outSize, std::uint32_t& returned) {
  returned = 0;
  std::uint64_t imageBytes = 0;
  // Size also fails once the disk has vanished, so such a disk answers no query.
  if (!Size(imageBytes)) return false;  // also refuses a closed disk
  return AnswerDiskQuery(disk_, imageBytes, code, in, inSize, out, outSize, returned);
}

NativeCapacity DiskFile::NativeMaximum() {
  NativeCapacity capacity;
  std::uint64_t imageBytes = 0;
  const bool ata = disk_.smart && !disk_.smart->packet;
  // With no configured capacity, no configured failure and no ATA identity, the
  // default-constructed capacity is returned unchanged.
  if (!disk_.nativeMaxFails && !disk_.nativeMaxSectors && !ata) return capacity;
  capacity.answer = NativeCapacity::Answer::NoAnswer;
  if (disk_.nativeMaxFails || !Size(imageBytes)) return capacity;
  capacity.answer = NativeCapacity::Answer::Answered;
  // Example: an ATA disk with a 1 MiB image and no native_max_sectors answers 2048 sectors.
  capacity.nativeSectors = disk_.nativeMaxSectors.value_or(imageBytes / 512);
  capacity.overlaySectors = disk_.overlayMaxSectors;
  return capacity;
}

std::optional<std::uint64_t> DiskFile::MediumSequence() {
  if (gone()) return std::nullopt;
  return disk_.diskseq;
}

VolumeFile::VolumeFile(std::vector<ExtentDescription> extents, bool extentsFail)
    : extents_(std::move(extents)), extentsFail_(extentsFail) {}

// A volume keeps no position, so seeking only checks that the volume is open and that the offset
// fits.
bool VolumeFile::Seek(std::uint64_t byteOffset) { return !closed_ && byteOffset <= kMaxOffset; }

// A volume carries no data, so reads and writes always fail.
bool VolumeFile::Read(void*, std::uint32_t, std::uint32_t& transferred) {
  transferred = 0;
  return false;
}

bool VolumeFile::Write(const void*, std::uint32_t, std::uint32_t& transferred) {
  transferred = 0;
  return false;
}

bool VolumeFile::Size(std::uint64_t& bytes) {
  if (closed_) return false;
  std::uint64_t total = 0;
  for (const ExtentDescription& extent : extents_) {
    const std::uint64_t extentBytes = extent.count * 512;  // count <= INT64_MAX / 512
    // Example: extents of 2048 and 4096 sectors give 3 MiB. A total that would pass kMaxOffset
    // fails instead of wrapping.
    if (extentBytes > kMaxOffset - total) return false;
    total += extentBytes;
  }
  bytes = total;
  return true;
}

bool VolumeFile::DeviceIoControl(std::uint32_t code, const void*, std::uint32_t, void* out,
                                 std::uint32_t outSize, std::uint32_t& returned) {
  returned = 0;
  // Only the disk-extents query is answered, and only while the volume is open and the description
  // has not made that query fail.
  if (closed_ || extentsFail_ || code != kIoctlVolumeGetVolumeDiskExtents) return false;
  return AnswerExtentsQuery(extents_, out, outSize, returned);
}

bool VolumeFile::ReadUncached(std::uint64_t, void*, std::uint32_t) { return false; }

bool VolumeFile::Close() {
  // Closing a second time fails.
  if (closed_) return false;
  closed_ = true;
  return true;
}

}  // namespace kalvorin::device::sim
