// The native capacity of an ATA drive from its answers: what is asked, in
// which order, and how the answers (or their absence) are read.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "device/AtaNativeMax.h"

namespace kalvorin::device {
namespace {

// A drive that answers from a script and records the commands it was sent.
class ScriptedDrive : public AtaPassThrough {
 public:
  std::optional<AtaBlock> identify;                         // nullopt: IDENTIFY fails
  std::optional<AtaRegisters> nativeMax;                    // nullopt: READ NATIVE MAX fails
  std::optional<AtaBlock> overlay;                          // nullopt: DCO IDENTIFY fails
  std::vector<std::pair<std::uint8_t, std::uint8_t>> sent;  // command, features

  // NonData answers only the two READ NATIVE MAX opcodes, and only when an answer is scripted.
  // Every other command fails, but every command is still recorded in sent, so the test sees each
  // attempt, including refused ones.
  bool NonData(const AtaRegisters& command, AtaRegisters& answer) override {
    sent.emplace_back(command.command, command.features);
    if (!nativeMax ||
        (command.command != kAtaReadNativeMax && command.command != kAtaReadNativeMaxExt)) {
      return false;
    }
    answer = *nativeMax;
    return true;
  }
  bool DataIn(const AtaRegisters& command, AtaBlock& data) override {
    sent.emplace_back(command.command, command.features);
    // 0xEC is IDENTIFY DEVICE. The overlay block is returned only for DEVICE CONFIGURATION with
    // the DCO IDENTIFY feature. Any other data-in command fails.
    const std::optional<AtaBlock>& block =
        command.command == 0xEC ? identify
        : command.command == kAtaDeviceConfiguration && command.features == kDcoIdentifyFeature
            ? overlay
            : std::nullopt;
    if (!block) return false;
    data = *block;
    return true;
  }
};

// ATA data words are little-endian, so word n sits at bytes 2n and 2n+1, low byte first. For
// example, 0x0040 in word 0 gives data[0] = 0x40 and data[1] = 0.
void PutWord(AtaBlock& data, std::size_t word, std::uint16_t value) {
  data[2 * word] = static_cast<std::uint8_t>(value);
  data[2 * word + 1] = static_cast<std::uint8_t>(value >> 8);
}

// IDENTIFY data of a drive of `sectors` addressable sectors.
AtaBlock Identify(std::uint64_t sectors, bool lba48, bool protectedArea, bool overlay) {
  AtaBlock data{};
  // In word 0, bit 15 is clear, which marks an ATA device rather than a packet device.
  PutWord(data, 0, 0x0040);
  // Words 60-61 hold the 28-bit addressable count, capped at 0x0FFFFFFF.
  PutWord(data, 60, static_cast<std::uint16_t>(std::min<std::uint64_t>(sectors, 0x0FFFFFFF)));
  PutWord(data, 61, static_cast<std::uint16_t>(std::min<std::uint64_t>(sectors, 0x0FFFFFFF) >> 16));
  // Word 82, bit 10 advertises the Host Protected Area feature set.
  PutWord(data, 82, protectedArea ? 1u << 10 : 0);
  // In word 83, bit 14 marks the word as valid. Bit 10 advertises 48-bit addressing, and bit 11
  // advertises Device Configuration Overlay.
  PutWord(data, 83,
          static_cast<std::uint16_t>(0x4000 | (lba48 ? 1u << 10 : 0) | (overlay ? 1u << 11 : 0)));
  for (int i = 0; i < 4; ++i) {
    // Words 100-103 hold the 48-bit count, 16 bits per word, and are zero on a 28-bit drive.
    PutWord(data, 100 + i, lba48 ? static_cast<std::uint16_t>(sectors >> (16 * i)) : 0);
  }
  return data;
}

// Packs a 48-bit address into the six LBA registers, 8 bits each. The low three bytes go in
// lbaLow, lbaMid and lbaHigh, and the next three go in the "High" registers.
AtaRegisters Extended(std::uint64_t address) {
  AtaRegisters answer;
  answer.lbaLow = static_cast<std::uint8_t>(address);
  answer.lbaMid = static_cast<std::uint8_t>(address >> 8);
  answer.lbaHigh = static_cast<std::uint8_t>(address >> 16);
  answer.lbaLowHigh = static_cast<std::uint8_t>(address >> 24);
  answer.lbaMidHigh = static_cast<std::uint8_t>(address >> 32);
  answer.lbaHighHigh = static_cast<std::uint8_t>(address >> 40);
  return answer;
}

// Builds a DCO IDENTIFY block whose words 3-6 hold the maximum address. Byte 510 is the 0xA5
// signature, and byte 511 is the checksum that brings the sum of all 512 bytes to 0 mod 256. For
// example, if the first 511 bytes sum to 0x37, byte 511 is 0xC9.
AtaBlock Overlay(std::uint64_t address) {
  AtaBlock data{};
  PutWord(data, 0, 0x0002);
  for (int i = 0; i < 4; ++i) PutWord(data, 3 + i, static_cast<std::uint16_t>(address >> (16 * i)));
  data[510] = 0xA5;
  std::uint8_t sum = 0;
  for (int i = 0; i < 511; ++i) sum = static_cast<std::uint8_t>(sum + data[i]);
  data[511] = static_cast<std::uint8_t>(0x100 - sum);
  return data;
}

using Answer = NativeCapacity::Answer;
using Sent = std::vector<std::pair<std::uint8_t, std::uint8_t>>;

TEST(NativeCapacity, ReadFromTheDrivesAnswersWithReadOnlyCommandsOnly) {
  // 1 TB drive with 976 773 sectors in a host protected area.
  constexpr std::uint64_t kShown = 1'953'525'168 - 976'773;
  struct Case {
    const char* name;
    std::function<void(ScriptedDrive&)> script;
    std::uint32_t logical;
    Answer answer;
    std::uint64_t native;
    std::optional<std::uint64_t> overlay;
    Sent sent;
  };
  const std::vector<Case> cases = {
      {"protected area, 48-bit",
       [](ScriptedDrive& d) {
         d.identify = Identify(kShown, true, true, false);
         // The drive answers with its maximum address, 1 953 525 167, and the expected native
         // count is that address plus one.
         d.nativeMax = Extended(1'953'525'167);
       },
       512,
       Answer::Answered,
       1'953'525'168,
       std::nullopt,
       {{0xEC, 0}, {0x27, 0}}},
      {"28-bit drive: the address's top bits in the device register",
       [](ScriptedDrive& d) {
         // On a 28-bit drive, bits 24-27 of the address come from the low nibble of the device
         // register, not from lbaLowHigh. 0x02 there and 0x345678 below give 0x02345678, so the
         // expected count is 0x02345679, and the 28-bit opcode 0xF8 is sent.
         d.identify = Identify(0x0123'0000, false, true, false);
         AtaRegisters answer = Extended(0x0034'5678);
         answer.lbaLowHigh = 0;
         answer.device = 0x40 | 0x02;
         d.nativeMax = answer;
       },
       512,
       Answer::Answered,
       0x0234'5679,
       std::nullopt,
       {{0xEC, 0}, {0xF8, 0}}},
      {"overlay answered, 4096-byte sectors",
       [](ScriptedDrive& d) {
         // With 4096-byte logical sectors, results are counted in 512-byte units. A native maximum
         // of 999 gives 1000 × 8 = 8000, and an overlay maximum of 1999 gives 2000 × 8 = 16000.
         d.identify = Identify(1000, true, true, true);
         d.nativeMax = Extended(999);
         d.overlay = Overlay(1999);
       },
       4096,
       Answer::Answered,
       8000,
       16000,
       {{0xEC, 0}, {0x27, 0}, {0xB1, 0xC2}}},
      {"overlay refused (frozen): left unknown",
       [](ScriptedDrive& d) { d.identify = Identify(1000, true, false, true); },
       512,
       Answer::Answered,
       1000,
       std::nullopt,
       {{0xEC, 0}, {0xB1, 0xC2}}},
      {"no protected area feature: the addressable capacity",
       [](ScriptedDrive& d) { d.identify = Identify(5000, true, false, false); },
       512,
       Answer::Answered,
       5000,
       std::nullopt,
       {{0xEC, 0}}},
      {"READ NATIVE MAX refused",
       [](ScriptedDrive& d) { d.identify = Identify(5000, true, true, false); },
       512,
       Answer::NoAnswer,
       0,
       std::nullopt,
       {{0xEC, 0}, {0x27, 0}}},
      {"no IDENTIFY (a bridge that passes nothing)",
       [](ScriptedDrive&) {},
       512,
       Answer::NoAnswer,
       0,
       std::nullopt,
       {{0xEC, 0}}},
      {"a packet device's IDENTIFY",
       [](ScriptedDrive& d) {
         // Setting byte 1 to 0x85 sets bit 15 of word 0, which marks a packet device, so nothing
         // beyond IDENTIFY may be sent.
         d.identify = Identify(5000, true, true, false);
         (*d.identify)[1] = 0x85;
       },
       512,
       Answer::NoAnswer,
       0,
       std::nullopt,
       {{0xEC, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDrive drive;
    c.script(drive);
    const NativeCapacity capacity = ReadNativeCapacity(drive, c.logical);
    EXPECT_EQ(capacity.answer, c.answer);
    EXPECT_EQ(capacity.nativeSectors, c.native);
    EXPECT_EQ(capacity.overlaySectors, c.overlay);
    // The recorded commands pin both their order and the fact that only IDENTIFY, READ NATIVE MAX
    // and DCO IDENTIFY are sent.
    EXPECT_EQ(drive.sent, c.sent);
  }
}

TEST(NativeCapacity, OverlayDataIsReadOnlyWhenItLooksLikeOne) {
  EXPECT_EQ(OverlayMaxAddress(Overlay(123456)), 123456u);
  AtaBlock broken = Overlay(123456);
  // Flipping one bit of the checksum byte breaks the zero sum, so the block is rejected.
  broken[511] ^= 1;  // checksum
  EXPECT_EQ(OverlayMaxAddress(broken), std::nullopt);
  EXPECT_EQ(OverlayMaxAddress(AtaBlock{}), std::nullopt);
  // Words 3-6 can carry 64 bits, but an address above 48 bits is refused.
  EXPECT_EQ(OverlayMaxAddress(Overlay(1ull << 50)), std::nullopt);  // beyond 48 bits
}

}  // namespace
}  // namespace kalvorin::device
