// The native capacity of an ATA drive, read with three read-only commands
// (IDENTIFY DEVICE, READ NATIVE MAX ADDRESS (EXT), DEVICE CONFIGURATION
// IDENTIFY) over the pass-through a backend provides. Never a command that
// sets or removes a hidden area: changing one can leave a drive unusable
// until it is powered off.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "device/Platform.h"

namespace kalvorin::device {

// The registers of one ATA command, or of its answer. For a 48-bit command
// the `high` bytes are the second writes (LBA 47:24, count 15:8, features 15:8).
struct AtaRegisters {
  std::uint8_t features = 0, count = 0, lbaLow = 0, lbaMid = 0, lbaHigh = 0;
  std::uint8_t device = 0, command = 0;  // command: the status in an answer
  std::uint8_t featuresHigh = 0, countHigh = 0, lbaLowHigh = 0, lbaMidHigh = 0, lbaHighHigh = 0;
  bool extended = false;  // a 48-bit command
};

using AtaBlock = std::array<std::uint8_t, 512>;

class AtaPassThrough {
 public:
  virtual ~AtaPassThrough() = default;
  // A command without data; true with the answer's registers when the drive
  // completed it without error.
  virtual bool NonData(const AtaRegisters& command, AtaRegisters& answer) = 0;
  // A command that reads one 512-byte block; true when it completed with
  // the whole block.
  virtual bool DataIn(const AtaRegisters& command, AtaBlock& data) = 0;
};

inline constexpr std::uint8_t kAtaReadNativeMax = 0xF8;
inline constexpr std::uint8_t kAtaReadNativeMaxExt = 0x27;
inline constexpr std::uint8_t kAtaDeviceConfiguration = 0xB1;
inline constexpr std::uint8_t kDcoIdentifyFeature = 0xC2;

// IDENTIFY DEVICE data of an ATA (not packet) device: not all zeros, word 0
// bit 15 clear, and the checksum of word 255 holds where its signature 0xA5
// is present.
bool IdentifyDataLooksValid(const AtaBlock& data);

// The maximum address in the answer to READ NATIVE MAX ADDRESS (EXT), of
// the 48-bit command when `extended`.
std::uint64_t NativeMaxAddress(const AtaRegisters& answer, bool extended);

// The maximum address of DEVICE CONFIGURATION IDENTIFY data (words 3-6);
// nullopt when the data is not such an answer.
std::optional<std::uint64_t> OverlayMaxAddress(const AtaBlock& data);

// Asks the drive behind `ata`; addresses are counted in `logicalSectorBytes`
// (512, 4096...) and answered in 512-byte sectors. NoAnswer when the drive
// does not answer IDENTIFY or READ NATIVE MAX ADDRESS; the overlay is left
// unknown when only its command goes unanswered (a frozen overlay refuses it).
NativeCapacity ReadNativeCapacity(AtaPassThrough& ata, std::uint32_t logicalSectorBytes);

}  // namespace kalvorin::device
