/*
 * Answers Windows device-control requests for a Linux disk or volume by filling the reply layouts
 * of device/WindowsLayouts.h from Linux block ioctls, the disk's sysfs identity and ATA
 * pass-through. DiskQueries serves a whole disk, covering geometry, the storage descriptor, SMART
 * version, IDENTIFY DEVICE and the native capacity. VolumeQueries serves only the disk-extents
 * request. Answer routes each control code to one builder, which checks the input and output
 * sizes, zero-fills the reply, writes fields at fixed offsets and sets `returned`. An unknown code
 * or a short buffer gives false. Both SMART answers share one IDENTIFY result, fetched at most
 * once per object.
 */
#include "device/linux/DeviceAnswers.h"

#include <linux/fs.h>
#include <sys/ioctl.h>

#include <cstring>
#include <optional>

#include "device/WindowsLayouts.h"
#include "device/linux/AtaIdentify.h"

namespace kalvorin::device::linuxbackend {
namespace {

// MediaType values for the geometry reply: the removable one when the identity marks the disk
// removable, the fixed one otherwise.
constexpr std::uint32_t kFixedMedia = 12;
constexpr std::uint32_t kRemovableMedia = 11;

class DiskQueries final : public DeviceQueries {
 public:
  DiskQueries(DiskIdentity identity, bool tryAtaPassThrough)
      : identity_(std::move(identity)), tryAta_(tryAtaPassThrough) {}

  bool Answer(int fd, std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
              std::uint32_t outSize, std::uint32_t& returned) override {
    auto* answer = static_cast<std::uint8_t*>(out);
    // Every code needs an output buffer; `in` may be null and is checked by the builders that read
    // it.
    if (answer == nullptr) return false;
    switch (code) {
      case kIoctlDiskGetDriveGeometryEx:
        return Geometry(fd, answer, outSize, returned);
      case kIoctlStorageQueryProperty:
        return Descriptor(static_cast<const std::uint8_t*>(in), inSize, answer, outSize, returned);
      case kSmartGetVersion:
        return SmartVersion(fd, answer, outSize, returned);
      case kSmartRcvDriveData:
        return SmartIdentify(fd, static_cast<const std::uint8_t*>(in), inSize, answer, outSize,
                             returned);
      default:
        return false;
    }
  }

  NativeCapacity NativeMaximum(int fd) override {
    // Only SCSI disks (SATA through libata, USB and SAS bridges) may carry
    // an ATA drive; the others cannot hide sectors this way.
    if (!tryAta_) return {};
    int logical = 0;
    // ReadNativeCapacity is given the logical sector size, or 512 when the ioctl fails or reports
    // a size of zero or less.
    if (::ioctl(fd, BLKSSZGET, &logical) != 0 || logical <= 0) logical = 512;
    SgAtaPassThrough ata(fd);
    return ReadNativeCapacity(ata, static_cast<std::uint32_t>(logical));
  }

 private:
  bool Geometry(int fd, std::uint8_t* out, std::uint32_t outSize, std::uint32_t& returned) {
    std::uint64_t size = 0;
    // The buffer size is checked before anything is written, so a too-small buffer gets no partial
    // reply and `returned` is left untouched.
    if (outSize < geometry_ex::kSize || ::ioctl(fd, BLKGETSIZE64, &size) != 0) return false;
    int logical = 0;  // the logical sector size, as the device states it
    if (::ioctl(fd, BLKSSZGET, &logical) != 0 || logical <= 0) logical = 512;
    std::memset(out, 0, geometry_ex::kSize);
    // The geometry is made up as 255 heads by 63 sectors per track, and the cylinder count is what
    // fits. With 1,000,204,886,016 bytes and 512-byte sectors: 255*63*512 = 8,225,280, which gives
    // 121,601 cylinders. The exact byte size is also written at kDiskSize.
    PutU64(out, size / (255ULL * 63 * static_cast<std::uint64_t>(logical)));
    PutU32(out + 8, identity_.removable ? kRemovableMedia : kFixedMedia);
    PutU32(out + 12, 255);
    PutU32(out + 16, 63);
    PutU32(out + geometry_ex::kBytesPerSector, static_cast<std::uint32_t>(logical));
    PutU64(out + geometry_ex::kDiskSize, size);
    returned = geometry_ex::kSize;
    return true;
  }

  bool Descriptor(const std::uint8_t* in, std::uint32_t inSize, std::uint8_t* out,
                  std::uint32_t outSize, std::uint32_t& returned) {
    // Only StorageDeviceProperty with PropertyStandardQuery.
    if (in == nullptr || inSize < storage_descriptor::kQuerySize || GetU32(in) != 0 ||
        GetU32(in + 4) != 0) {
      return false;
    }
    // The descriptor is rebuilt from the identity on every call and copied only when it fits
    // whole.
    const auto descriptor = BuildStorageDescriptor(identity_);
    if (outSize < descriptor.size()) return false;
    std::memcpy(out, descriptor.data(), descriptor.size());
    returned = static_cast<std::uint32_t>(descriptor.size());
    return true;
  }

  // tried_ is set before the command is sent, so a failed or skipped IDENTIFY is not retried.
  // Later calls return nullptr without touching the disk. Without tryAta_ no command is ever sent.
  const IdentifyData* Identify(int fd) {
    if (!tried_) {
      tried_ = true;
      IdentifyData data{};
      if (tryAta_ && SendAtaIdentify(fd, data)) identify_ = data;
    }
    return identify_ ? &*identify_ : nullptr;
  }

  bool SmartVersion(int fd, std::uint8_t* out, std::uint32_t outSize, std::uint32_t& returned) {
    // SMART support is reported only when IDENTIFY succeeded, so a disk that cannot answer
    // IDENTIFY never claims SMART.
    if (outSize < smart_version::kSize || Identify(fd) == nullptr) return false;
    std::memset(out, 0, smart_version::kSize);
    out[0] = 1;                             // bVersion
    out[1] = 1;                             // bRevision
    out[smart_version::kIdeDeviceMap] = 1;  // one ATA device, not a packet device
    PutU32(out + 4, 0x1 | 0x4);             // CAP_ATA_ID_CMD | CAP_SMART_CMD
    returned = smart_version::kSize;
    return true;
  }

  bool SmartIdentify(int fd, const std::uint8_t* in, std::uint32_t inSize, std::uint8_t* out,
                     std::uint32_t outSize, std::uint32_t& returned) {
    // Answers IDENTIFY DEVICE only; no other ATA command reaches the disk.
    if (in == nullptr || inSize < send_cmd_in::kSize || outSize < send_cmd_out::kSize ||
        in[send_cmd_in::kCommand] != kAtaIdentifyDevice || in[send_cmd_in::kFeatures] != 0) {
      return false;
    }
    const IdentifyData* data = Identify(fd);
    if (data == nullptr) return false;
    // The reply starts with the IDENTIFY buffer size as a 32-bit word, followed by the data at
    // kBuffer. Every other field stays zero.
    std::memset(out, 0, send_cmd_out::kSize);
    PutU32(out, static_cast<std::uint32_t>(send_cmd_out::kIdentifySize));
    std::memcpy(out + send_cmd_out::kBuffer, data->data(), data->size());
    returned = static_cast<std::uint32_t>(send_cmd_out::kSize);
    return true;
  }

  DiskIdentity identity_;
  bool tryAta_ = false;
  // tried_ and identify_ together cache the one IDENTIFY attempt for the lifetime of the object.
  bool tried_ = false;
  std::optional<IdentifyData> identify_;
};

class VolumeQueries final : public DeviceQueries {
 public:
  explicit VolumeQueries(std::vector<DiskExtent> extents) : extents_(std::move(extents)) {}
  bool Answer(int, std::uint32_t code, const void*, std::uint32_t, void* out, std::uint32_t outSize,
              std::uint32_t& returned) override {
    if (code != kIoctlVolumeGetVolumeDiskExtents) return false;
    return AnswerDiskExtents(extents_, out, outSize, returned);
  }
  // A volume answers no native-capacity query; the empty result is returned without opening
  // anything.
  NativeCapacity NativeMaximum(int) override { return {}; }

 private:
  std::vector<DiskExtent> extents_;
};

}  // namespace

bool AnswerDiskExtents(const std::vector<DiskExtent>& extents, void* out, std::uint32_t outSize,
                       std::uint32_t& returned) {
  namespace de = disk_extents;
  // `returned` is zeroed first, so every failure reports no bytes.
  returned = 0;
  // The size is computed in 64 bits, so a large extent count cannot wrap before it is compared
  // with outSize.
  const std::uint64_t size = de::kFirstExtent + de::kExtentSize * extents.size();
  // An empty list is refused rather than answered with a count of zero.
  if (out == nullptr || extents.empty() || size > outSize) return false;
  auto* answer = static_cast<std::uint8_t*>(out);
  std::memset(answer, 0, static_cast<std::size_t>(size));
  PutU32(answer + de::kCount, static_cast<std::uint32_t>(extents.size()));
  for (std::size_t i = 0; i < extents.size(); ++i) {
    std::uint8_t* extent = answer + de::kFirstExtent + i * de::kExtentSize;
    PutU32(extent + de::kDiskNumber, extents[i].diskNumber);
    PutU64(extent + de::kStartingOffset, extents[i].startingOffset);
    PutU64(extent + de::kExtentLength, extents[i].length);
  }
  returned = static_cast<std::uint32_t>(size);
  return true;
}

std::unique_ptr<DeviceQueries> MakeDiskQueries(DiskIdentity identity, bool tryAtaPassThrough) {
  return std::make_unique<DiskQueries>(std::move(identity), tryAtaPassThrough);
}

std::unique_ptr<DeviceQueries> MakeVolumeQueries(std::vector<DiskExtent> extents) {
  return std::make_unique<VolumeQueries>(std::move(extents));
}

}  // namespace kalvorin::device::linuxbackend
