/*
 * Sends ATA commands to a Linux disk through the SG_IO ioctl, each wrapped in a 16-byte ATA
 * PASS-THROUGH command built by BuildCdb. Send is the shared path: it retries on EINTR, refuses
 * host or driver errors and short transfers, and accepts a check condition only when it carries
 * pass-through information. NonData asks for the resulting registers and decodes them with
 * RegistersFromSense. DataIn reads one block, and SendAtaIdentify uses DataIn for IDENTIFY DEVICE.
 */
#include "device/linux/AtaIdentify.h"

#include <scsi/sg.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>

#include "device/WindowsLayouts.h"

namespace kalvorin::device::linuxbackend {
namespace {

constexpr unsigned kTimeoutMilliseconds = 3000;
constexpr std::uint8_t kCheckCondition = 0x02;
constexpr std::uint8_t kProtocolNonData = 3;
constexpr std::uint8_t kProtocolPioDataIn = 4;
constexpr std::uint8_t kAtaStatusReturnDescriptor = 0x09;
constexpr std::uint8_t kStatusError = 0x01;

// Some translators answer a successful pass-through with CHECK CONDITION,
// RECOVERED ERROR, "ATA pass-through information available"; a command
// asked to return its registers always does.
bool IsPassThroughInformation(const std::uint8_t* sense, unsigned length) {
  // Sense key 0 or 1 with additional sense 0x00/0x1D counts. The key sits at byte 1 for format
  // codes 0x72/0x73 and at byte 2 for 0x70/0x71; the latter also need 14 bytes to reach the codes
  // at 12 and 13.
  if (length < 4) return false;
  const std::uint8_t format = sense[0] & 0x7F;
  if (format == 0x72 || format == 0x73) {
    return (sense[1] & 0x0F) <= 0x01 && sense[2] == 0x00 && sense[3] == 0x1D;
  }
  if ((format == 0x70 || format == 0x71) && length >= 14) {
    return (sense[2] & 0x0F) <= 0x01 && sense[12] == 0x00 && sense[13] == 0x1D;
  }
  return false;
}

// ATA PASS-THROUGH (16) of `command`.
void BuildCdb(const AtaRegisters& command, std::uint8_t protocol, std::uint8_t flags,
              std::uint8_t (&cdb)[16]) {
  cdb[0] = 0x85;
  // The protocol is shifted left one bit, with the extended flag in bit 0. For example, PIO
  // data-in (4) extended gives 9, and non-extended gives 8.
  cdb[1] = static_cast<std::uint8_t>(protocol << 1 | (command.extended ? 1 : 0));
  cdb[2] = flags;
  // For each register the high byte (the 48-bit command's upper half) precedes the low byte.
  cdb[3] = command.featuresHigh;
  cdb[4] = command.features;
  cdb[5] = command.countHigh;
  cdb[6] = command.count;
  cdb[7] = command.lbaLowHigh;
  cdb[8] = command.lbaLow;
  cdb[9] = command.lbaMidHigh;
  cdb[10] = command.lbaMid;
  cdb[11] = command.lbaHighHigh;
  cdb[12] = command.lbaHigh;
  cdb[13] = command.device;
  cdb[14] = command.command;
}

// Sends `cdb`; `sense` receives what the device said. False when the request
// failed beyond a check condition that carries pass-through information.
bool Send(int fd, std::uint8_t (&cdb)[16], void* data, unsigned bytes, std::uint8_t (&sense)[32],
          unsigned& senseLength, bool& informational) {
  sg_io_hdr_t request{};
  request.interface_id = 'S';
  request.dxfer_direction = bytes == 0 ? SG_DXFER_NONE : SG_DXFER_FROM_DEV;
  request.cmd_len = sizeof cdb;
  request.cmdp = cdb;
  request.mx_sb_len = sizeof sense;
  request.sbp = sense;
  request.dxfer_len = bytes;
  request.dxferp = data;
  request.timeout = kTimeoutMilliseconds;
  int result;
  do {
    result = ::ioctl(fd, SG_IO, &request);
  } while (result != 0 && errno == EINTR);
  if (result != 0 || request.host_status != 0 || (request.driver_status & ~0x08) != 0) {
    return false;
  }
  // Clamped to the buffer, so later parsing never reads past the 32 bytes.
  senseLength = request.sb_len_wr < sizeof sense ? request.sb_len_wr : sizeof sense;
  const bool clean = request.status == 0 && request.masked_status == 0;
  informational = request.status == kCheckCondition && IsPassThroughInformation(sense, senseLength);
  // A nonzero residual means fewer bytes came back than asked, which fails the call even with good
  // status.
  return (clean || informational) && request.resid == 0;
}

}  // namespace

bool RegistersFromSense(const std::uint8_t* sense, unsigned length, bool extended,
                        AtaRegisters& answer) {
  if (sense == nullptr || length < 8) return false;
  const std::uint8_t format = sense[0] & 0x7F;
  answer = AtaRegisters{};
  answer.extended = extended;
  if (format == 0x72 || format == 0x73) {
    // The walk is bounded by both the bytes written and the length the sense declares at byte 7.
    // For example, length 32 with sense[7] = 14 ends at 22, so a 14-byte descriptor at 8 exactly
    // fits.
    const unsigned end = std::min<unsigned>(length, 8u + sense[7]);
    for (unsigned at = 8; at + 2 <= end;) {
      const std::uint8_t code = sense[at];
      const unsigned size = 2u + sense[at + 1];
      // Each descriptor's size is 2 plus its own length byte. Unrecognised or short descriptors
      // are skipped by that size.
      if (code == kAtaStatusReturnDescriptor && size >= 14 && at + 14 <= end) {
        const std::uint8_t* d = sense + at;
        answer.countHigh = d[4];
        answer.count = d[5];
        answer.lbaLowHigh = d[6];
        answer.lbaLow = d[7];
        answer.lbaMidHigh = d[8];
        answer.lbaMid = d[9];
        answer.lbaHighHigh = d[10];
        answer.lbaHigh = d[11];
        answer.device = d[12];
        answer.command = d[13];
        answer.features = d[3];  // the error register
        // The registers are filled even when the status error bit is set. The false result then
        // means the drive refused the command.
        return (d[13] & kStatusError) == 0;
      }
      at += size;
    }
    return false;
  }
  if ((format == 0x70 || format == 0x71) && length >= 12) {
    // Information: error, status, device, count; then the extend and
    // "upper bits not zero" flags, and LBA 23:0.
    if ((sense[8] & 0x20) != 0) return false;  // the address does not fit
    answer.features = sense[3];
    answer.command = sense[4];
    answer.device = sense[5];
    answer.count = sense[6];
    answer.lbaLow = sense[9];
    answer.lbaMid = sense[10];
    answer.lbaHigh = sense[11];
    return (sense[4] & kStatusError) == 0;
  }
  return false;
}

bool SgAtaPassThrough::NonData(const AtaRegisters& command, AtaRegisters& answer) {
  std::uint8_t cdb[16] = {};
  BuildCdb(command, kProtocolNonData, 0x20 /* CK_COND: return the registers */, cdb);
  std::uint8_t sense[32] = {};
  unsigned senseLength = 0;
  bool informational = false;
  // With CK_COND set, a clean completion without sense carries no registers, so it is treated as a
  // failure.
  if (!Send(fd_, cdb, nullptr, 0, sense, senseLength, informational) || !informational) {
    return false;
  }
  return RegistersFromSense(sense, senseLength, command.extended, answer);
}

bool SgAtaPassThrough::DataIn(const AtaRegisters& command, AtaBlock& data) {
  // Zeroing first means a failed transfer leaves no stale bytes in `data`.
  data.fill(0);
  AtaRegisters sent = command;
  // Whatever count the caller gave is overridden, so exactly one block is requested.
  sent.count = 1;  // one block
  std::uint8_t cdb[16] = {};
  // T_DIR from the device, length in blocks, in the count.
  BuildCdb(sent, kProtocolPioDataIn, 0x0E, cdb);
  std::uint8_t sense[32] = {};
  unsigned senseLength = 0;
  bool informational = false;
  return Send(fd_, cdb, data.data(), static_cast<unsigned>(data.size()), sense, senseLength,
              informational);
}

bool SendAtaIdentify(int fd, IdentifyData& data) {
  AtaRegisters identify;
  identify.command = kAtaIdentifyDevice;
  SgAtaPassThrough ata(fd);
  // Succeeds only if the transfer succeeded and the block also passes IdentifyDataLooksValid.
  return ata.DataIn(identify, data) && IdentifyDataLooksValid(data);
}

}  // namespace kalvorin::device::linuxbackend
