// ATA commands through the SCSI generic pass-through (ATA PASS-THROUGH
// (16)): IDENTIFY DEVICE for the identity, and the read-only commands of the
// native capacity (device/AtaNativeMax.h). No other ATA command is sent.
#pragma once

#include <cstdint>

#include "device/AtaNativeMax.h"

namespace kalvorin::device::linuxbackend {

using IdentifyData = AtaBlock;

// The pass-through on an open SCSI disk (sd). Each command gives up after a
// few seconds.
class SgAtaPassThrough final : public AtaPassThrough {
 public:
  explicit SgAtaPassThrough(int fd) : fd_(fd) {}
  bool NonData(const AtaRegisters& command, AtaRegisters& answer) override;
  bool DataIn(const AtaRegisters& command, AtaBlock& data) override;

 private:
  int fd_;
};

// True when the device answered with IDENTIFY data that passes
// IdentifyDataLooksValid.
bool SendAtaIdentify(int fd, IdentifyData& data);

// The registers the device returned, from the sense data of a pass-through
// asked to return them (CK_COND): the ATA Status Return descriptor of
// descriptor-format sense, or fixed-format sense when the address fits in its
// 24 bits. False when the sense holds no such answer or the answer reports an
// error. `length` bytes of `sense` are read at most.
bool RegistersFromSense(const std::uint8_t* sense, unsigned length, bool extended,
                        AtaRegisters& answer);

}  // namespace kalvorin::device::linuxbackend
