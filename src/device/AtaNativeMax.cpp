/*
 * Works out a drive's native capacity from read-only ATA answers. IDENTIFY data is checked, then
 * words 82-83 tell whether 48-bit addressing, a protected area and a configuration overlay are
 * supported. The addressable count comes from words 100-103 or 60-61; with a protected area, READ
 * NATIVE MAX replaces it by the drive's own maximum address. Addresses count logical sectors and
 * are turned into 512-byte counts. The overlay maximum is added only when its command and data
 * pass checks.
 */
#include "device/AtaNativeMax.h"

#include <algorithm>

#include "device/WindowsLayouts.h"

namespace kalvorin::device {

namespace {

// The data is 256 little-endian 16-bit words; word i is bytes 2i and 2i+1.
std::uint16_t Word(const AtaBlock& data, std::size_t index) {
  return static_cast<std::uint16_t>(data[2 * index] | (data[2 * index + 1] << 8));
}

// Words first..first+count-1 as one little-endian number.
std::uint64_t Words(const AtaBlock& data, std::size_t first, std::size_t count) {
  std::uint64_t value = 0;
  // Goes from the highest word down, so word `first` ends in the low bits: words 100-103 of
  // 0x1000, 0x0002, 0, 0 give 0x21000.
  for (std::size_t i = count; i-- > 0;) value = (value << 16) | Word(data, first + i);
  return value;
}

bool ChecksumHolds(const AtaBlock& data) {
  // Without the 0xA5 signature in byte 510 there is no checksum and the data passes; with it, all
  // 512 bytes must sum to 0 modulo 256.
  if (data[510] != 0xA5) return true;
  std::uint8_t sum = 0;
  for (const std::uint8_t b : data) sum = static_cast<std::uint8_t>(sum + b);
  return sum == 0;
}

bool AllZero(const AtaBlock& data) {
  return std::all_of(data.begin(), data.end(), [](std::uint8_t b) { return b == 0; });
}

// Addresses are at most 48 bits and sectors at most 64 KiB: the product fits.
std::uint64_t Sectors512(std::uint64_t maxAddress, std::uint64_t perLogical) {
  // A maximum address is the last sector, hence +1; e.g. address 999 with 4096-byte sectors gives
  // 1000 × 8 = 8000 sectors of 512 bytes.
  return ((maxAddress & 0xFFFF'FFFF'FFFFULL) + 1) * perLogical;
}

}  // namespace

bool IdentifyDataLooksValid(const AtaBlock& data) {
  if (AllZero(data)) return false;
  if ((data[1] & 0x80) != 0) return false;  // word 0 bit 15: not an ATA device
  return ChecksumHolds(data);
}

std::uint64_t NativeMaxAddress(const AtaRegisters& answer, bool extended) {
  std::uint64_t address =
      answer.lbaLow | (std::uint64_t{answer.lbaMid} << 8) | (std::uint64_t{answer.lbaHigh} << 16);
  // For the 28-bit command, address bits 27:24 are the low nibble of the device register.
  if (!extended) return address | (std::uint64_t{answer.device & 0x0Fu} << 24);
  return address | (std::uint64_t{answer.lbaLowHigh} << 24) |
         (std::uint64_t{answer.lbaMidHigh} << 32) | (std::uint64_t{answer.lbaHighHigh} << 40);
}

std::optional<std::uint64_t> OverlayMaxAddress(const AtaBlock& data) {
  // Word 0 is the overlay's revision; words 3-6 its maximum address.
  if (AllZero(data) || Word(data, 0) == 0 || !ChecksumHolds(data)) return std::nullopt;
  const std::uint64_t address = Words(data, 3, 4);
  // Zero, or a value beyond 48 bits, is not taken as an address.
  if (address == 0 || address > 0xFFFF'FFFF'FFFFULL) return std::nullopt;
  return address;
}

NativeCapacity ReadNativeCapacity(AtaPassThrough& ata, std::uint32_t logicalSectorBytes) {
  NativeCapacity capacity;
  // Every early return below leaves the answer NoAnswer.
  capacity.answer = NativeCapacity::Answer::NoAnswer;
  AtaRegisters identify;
  identify.command = kAtaIdentifyDevice;
  AtaBlock data{};
  if (!ata.DataIn(identify, data) || !IdentifyDataLooksValid(data)) return capacity;

  // A size out of range or not a multiple of 512 counts as 512 bytes.
  const std::uint64_t perLogical =
      logicalSectorBytes >= 512 && logicalSectorBytes <= 65536 && logicalSectorBytes % 512 == 0
          ? logicalSectorBytes / 512
          : 1;
  // Words 82 and 83 mean something only when word 83 says so (bits 15:14 = 01).
  const std::uint16_t word83 = Word(data, 83);
  const bool featuresValid = (word83 & 0xC000) == 0x4000;
  const bool lba48 = featuresValid && (word83 & (1u << 10)) != 0;
  const bool overlay = featuresValid && (word83 & (1u << 11)) != 0;
  const bool protectedArea = featuresValid && (Word(data, 82) & (1u << 10)) != 0;

  std::uint64_t addressable = lba48 ? Words(data, 100, 4) : 0;
  // The 28-bit count in words 60-61 is used when 48-bit addressing is absent or its count is zero.
  if (addressable == 0) addressable = Words(data, 60, 2);
  if (addressable == 0) return capacity;
  // Counts become a last address, the form READ NATIVE MAX answers in.
  std::uint64_t nativeMax = addressable - 1;
  if (protectedArea) {
    AtaRegisters command;
    command.command = lba48 ? kAtaReadNativeMaxExt : kAtaReadNativeMax;
    command.device = 0x40;  // LBA addressing
    command.extended = lba48;
    AtaRegisters answer;
    // Here a failure makes the whole result NoAnswer, even though IDENTIFY answered.
    if (!ata.NonData(command, answer)) return capacity;
    nativeMax = NativeMaxAddress(answer, lba48);
  }
  capacity.answer = NativeCapacity::Answer::Answered;
  capacity.nativeSectors = Sectors512(nativeMax, perLogical);
  if (overlay) {
    AtaRegisters command;
    command.command = kAtaDeviceConfiguration;
    command.features = kDcoIdentifyFeature;
    command.device = 0x40;
    AtaBlock overlayData{};
    // When the overlay command or its data fails, overlaySectors keeps its default while the
    // capacity stays Answered.
    if (ata.DataIn(command, overlayData)) {
      if (const auto address = OverlayMaxAddress(overlayData)) {
        capacity.overlaySectors = Sectors512(*address, perLogical);
      }
    }
  }
  return capacity;
}

}  // namespace kalvorin::device
