// The ATA pass-through of the identification controls (IOCTL_ATA_PASS_THROUGH)
// for the read-only commands of the native capacity.
#include <cstddef>
#include <cstring>
#include <optional>

#include "device/AtaNativeMax.h"
#include "device/WindowsLayouts.h"
#include "device/win32/Win32Services.h"
#include "device/win32/WindowsApi.h"

#include <ntddscsi.h>
#include <winioctl.h>

namespace kalvorin::device::win32 {
namespace {

// Pins the SDK constants and task-file sizes this code relies on, so headers with other values
// fail to compile instead of sending wrong flags or bytes.
static_assert(IOCTL_ATA_PASS_THROUGH == 0x0004D02C);
static_assert(ATA_FLAGS_DRDY_REQUIRED == 0x01 && ATA_FLAGS_DATA_IN == 0x02 &&
              ATA_FLAGS_48BIT_COMMAND == 0x08);
static_assert(sizeof(ATA_PASS_THROUGH_EX::CurrentTaskFile) == 8 &&
              sizeof(ATA_PASS_THROUGH_EX::PreviousTaskFile) == 8);

// Per-command timeout handed to the driver in TimeOutValue, in seconds.
constexpr ULONG kTimeoutSeconds = 3;
// Bit tested in the returned status register (task-file byte 6); when set, Send treats the command
// as failed.
constexpr std::uint8_t kStatusError = 0x01;

// STORAGE_BUS_TYPE values of disks that are not ATA drives and cannot sit
// behind an ATA bridge.
bool NeverAta(std::uint32_t busType) {
  // Any other value, including ones not listed, is treated as possibly ATA and tried.
  switch (busType) {
    case 12:  // BusTypeSd
    case 13:  // BusTypeMmc
    case 14:  // BusTypeVirtual
    case 15:  // BusTypeFileBackedVirtual
    case 16:  // BusTypeSpaces
    case 17:  // BusTypeNvme
    case 18:  // BusTypeSCM
    case 19:  // BusTypeUfs
      return true;
    default:
      return false;
  }
}

// The bus the storage descriptor names; nullopt when it does not answer.
std::optional<std::uint32_t> BusTypeOf(HANDLE handle) {
  // The zeroed buffer is the whole query; the answer only needs to reach the four-byte bus field,
  // and its length is checked against returned before reading.
  std::uint8_t query[storage_descriptor::kQuerySize] = {};  // device property, standard query
  alignas(8) std::uint8_t answer[512] = {};
  DWORD returned = 0;
  // A failed call or a reply too short to hold the bus field both count as no answer.
  if (!::DeviceIoControl(handle, IOCTL_STORAGE_QUERY_PROPERTY, query, sizeof query, answer,
                         sizeof answer, &returned, nullptr) ||
      returned < storage_descriptor::kBusType + 4) {
    return std::nullopt;
  }
  return GetU32(answer + storage_descriptor::kBusType);
}

class HandlePassThrough final : public AtaPassThrough {
 public:
  // Borrows the handle and never closes it.
  explicit HandlePassThrough(HANDLE handle) : handle_(handle) {}
  bool NonData(const AtaRegisters& command, AtaRegisters& answer) override {
    return Send(command, answer, nullptr);
  }
  // Data-in commands here always move one 512-byte block, so the sector count sent is forced to 1
  // whatever the caller set.
  bool DataIn(const AtaRegisters& command, AtaBlock& data) override {
    AtaRegisters answer;
    AtaRegisters sent = command;
    sent.count = 1;
    return Send(sent, answer, &data);
  }

 private:
  // Header and data share one struct so a single buffer goes in and out; DataBufferOffset locates
  // data from the start of the header.
  struct Request {
    ATA_PASS_THROUGH_EX header;
    std::uint8_t data[512];
  };

  bool Send(const AtaRegisters& command, AtaRegisters& answer, AtaBlock* data) {
    Request request;
    // Zeroing clears every header field not set below and the data area before the driver sees
    // them.
    std::memset(&request, 0, sizeof request);
    ATA_PASS_THROUGH_EX& header = request.header;
    header.Length = sizeof header;
    // DRDY_REQUIRED is always set; DATA_IN only when a block is expected, 48BIT only for extended
    // commands.
    header.AtaFlags =
        static_cast<USHORT>(ATA_FLAGS_DRDY_REQUIRED | (data != nullptr ? ATA_FLAGS_DATA_IN : 0) |
                            (command.extended ? ATA_FLAGS_48BIT_COMMAND : 0));
    header.DataTransferLength = data != nullptr ? sizeof request.data : 0;
    header.TimeOutValue = kTimeoutSeconds;
    // Non-data commands send length 0 and offset 0.
    header.DataBufferOffset = data != nullptr ? offsetof(Request, data) : 0;
    UCHAR* current = header.CurrentTaskFile;
    // The current task file carries the low bytes and the command; the previous task file carries
    // the high bytes used by 48-bit commands.
    current[0] = command.features;
    current[1] = command.count;
    current[2] = command.lbaLow;
    current[3] = command.lbaMid;
    current[4] = command.lbaHigh;
    current[5] = command.device;
    current[6] = command.command;
    UCHAR* previous = header.PreviousTaskFile;
    previous[0] = command.featuresHigh;
    previous[1] = command.countHigh;
    previous[2] = command.lbaLowHigh;
    previous[3] = command.lbaMidHigh;
    previous[4] = command.lbaHighHigh;
    DWORD returned = 0;
    // The same buffer receives the output, so current and previous then hold the device's returned
    // registers. A failed call, a reply shorter than the header or the error bit in the status
    // byte all give false.
    if (!::DeviceIoControl(handle_, IOCTL_ATA_PASS_THROUGH, &request, sizeof request, &request,
                           sizeof request, &returned, nullptr) ||
        returned < sizeof header || (current[6] & kStatusError) != 0) {
      return false;
    }
    // previous[0] is not copied back, so featuresHigh stays zero in the answer.
    answer = AtaRegisters{};
    answer.extended = command.extended;
    answer.features = current[0];  // the error register
    answer.count = current[1];
    answer.lbaLow = current[2];
    answer.lbaMid = current[3];
    answer.lbaHigh = current[4];
    answer.device = current[5];
    answer.command = current[6];  // the status register
    answer.countHigh = previous[1];
    answer.lbaLowHigh = previous[2];
    answer.lbaMidHigh = previous[3];
    answer.lbaHighHigh = previous[4];
    if (data != nullptr) {
      // A data command must also have returned the whole 512-byte block, or the answer is
      // discarded.
      if (returned < offsetof(Request, data) + sizeof request.data) return false;
      std::memcpy(data->data(), request.data, data->size());
    }
    return true;
  }

  HANDLE handle_;
};

}  // namespace

// Only buses known never to be ATA return early; when the bus query fails the pass-through is
// still tried.
NativeCapacity NativeCapacityOf(void* diskHandle) {
  const HANDLE handle = static_cast<HANDLE>(diskHandle);
  const std::optional<std::uint32_t> bus = BusTypeOf(handle);
  if (bus && NeverAta(*bus)) return {};
  DISK_GEOMETRY_EX geometry{};
  DWORD returned = 0;
  // Defaults to 512 when the geometry query fails or reports zero bytes per sector; the value is
  // passed on to ReadNativeCapacity.
  std::uint32_t logical = 512;
  if (::DeviceIoControl(handle, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, &geometry,
                        sizeof geometry, &returned, nullptr) &&
      geometry.Geometry.BytesPerSector != 0) {
    logical = geometry.Geometry.BytesPerSector;
  }
  HandlePassThrough ata(handle);
  return ReadNativeCapacity(ata, logical);
}

}  // namespace kalvorin::device::win32
