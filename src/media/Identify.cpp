/*
 * Gathers a physical disk's model, serial number, capacity, interface and device ID by querying
 * the device in several ways, and decodes the texts its answers hold. IdentifyDisk opens the disk,
 * clears the identity, and asks four sources in turn: SMART through the device map, the storage
 * descriptor, SMART with a fixed request, and the management query. A later answer overwrites an
 * earlier one, except the management serial, which only fills an empty field. Capacity and medium
 * sequence come last. IdentityOf and SameDisk compare a listed disk with one opened later.
 */
#include "media/Identify.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "device/DevicePath.h"
#include "device/WindowsLayouts.h"
#include "media/Text.h"

namespace kalvorin::media {
namespace {

namespace dl = device;

// Modele and NoSerie are fixed 256-byte fields ending in a zero byte.
constexpr std::size_t kMaxIdentityText = 255;

// Character classes of the "C" locale, whatever the process locale is.
bool IsPrint(std::uint8_t c) { return c >= 0x20 && c <= 0x7E; }
// The range '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return.
bool IsSpace(std::uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string Capped(std::string text) {
  if (text.size() > kMaxIdentityText) text.resize(kMaxIdentityText);
  return text;
}

std::string WithoutBlanks(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  return text;
}

using IdentifyBytes = std::array<std::uint8_t, dl::send_cmd_out::kIdentifySize>;

void TakeIdentify(InSupport& identity, const std::uint8_t* identifyBytes) {
  std::array<std::uint16_t, 256> words{};
  for (std::size_t i = 0; i < words.size(); ++i) {
    // IDENTIFY data are 256 little-endian 16-bit words, rebuilt here from byte pairs whatever the
    // host's byte order.
    words[i] = static_cast<std::uint16_t>(identifyBytes[2 * i] | (identifyBytes[2 * i + 1] << 8));
  }
  identity.Modele = Capped(IdentifyWordsToText(words.data(), 27, 46));
  // The serial loses every space, inside it as well as around it; the model keeps its inner
  // spaces.
  identity.NoSerie = Capped(WithoutBlanks(IdentifyWordsToText(words.data(), 10, 19)));
}

// SMART_GET_VERSION; the controller's device map, or nullopt on failure.
std::optional<std::uint8_t> SmartDeviceMap(dl::File& device) {
  std::array<std::uint8_t, dl::smart_version::kSize> answer{};
  std::uint32_t returned = 0;
  if (!device.DeviceIoControl(dl::kSmartGetVersion, nullptr, 0, answer.data(),
                              static_cast<std::uint32_t>(answer.size()), returned)) {
    return std::nullopt;
  }
  return answer[dl::smart_version::kIdeDeviceMap];
}

// One ATA IDENTIFY through SMART_RCV_DRIVE_DATA, addressed to drive n.
bool SendIdentify(dl::File& device, int n, std::uint8_t command, IdentifyBytes& identify) {
  std::array<std::uint8_t, dl::send_cmd_in::kSize> request{};
  // The request asks for one sector of IDENTIFY data from drive n. Odd n gets the other drive/head
  // value.
  dl::PutU32(&request[dl::send_cmd_in::kBufferSize], dl::send_cmd_out::kIdentifySize);
  request[dl::send_cmd_in::kFeatures] = 0;
  request[dl::send_cmd_in::kSectorCount] = 1;
  request[dl::send_cmd_in::kSectorNumber] = 1;
  request[dl::send_cmd_in::kCylinderLow] = 0;
  request[dl::send_cmd_in::kCylinderHigh] = 0;
  request[dl::send_cmd_in::kDriveHead] = (n & 1) ? 0xB0 : 0xA0;
  request[dl::send_cmd_in::kCommand] = command;
  request[dl::send_cmd_in::kDriveNumber] = static_cast<std::uint8_t>(n);
  std::array<std::uint8_t, dl::send_cmd_out::kSize> answer{};
  std::uint32_t returned = 0;
  if (!device.DeviceIoControl(dl::kSmartRcvDriveData, request.data(),
                              static_cast<std::uint32_t>(request.size()), answer.data(),
                              static_cast<std::uint32_t>(answer.size()), returned)) {
    return false;
  }
  // Only the IDENTIFY data after the answer's header are kept; a failed request leaves `identify`
  // untouched.
  std::copy_n(answer.begin() + dl::send_cmd_out::kBuffer, identify.size(), identify.begin());
  return true;
}

void AskSmartByDeviceMap(dl::File& device, InSupport& identity, int n) {
  const auto map = SmartDeviceMap(device);
  // A failed query or a zero map leaves the identity untouched.
  if (!map || *map == 0) return;
  // The map is shifted by n, taken modulo 32 so the shift stays defined; bit 4 of the result then
  // selects the packet-device IDENTIFY. Example: n 1 and map 0x20 give 0x10, so the packet command
  // is sent.
  const unsigned shifted = static_cast<unsigned>(*map) >> (static_cast<unsigned>(n) % 32u);
  const std::uint8_t command =
      (shifted & 0x10u) ? dl::kAtaIdentifyPacketDevice : dl::kAtaIdentifyDevice;
  IdentifyBytes identify{};
  if (SendIdentify(device, n, command, identify)) TakeIdentify(identity, identify.data());
}

void AskStorageDescriptor(dl::File& device, InSupport& identity) {
  std::array<std::uint8_t, dl::storage_descriptor::kQuerySize> query{};
  std::vector<std::uint8_t> answer(dl::storage_descriptor::kAnswerSize, 0);
  std::uint32_t returned = 0;
  if (!device.DeviceIoControl(dl::kIoctlStorageQueryProperty, query.data(),
                              static_cast<std::uint32_t>(query.size()), answer.data(),
                              static_cast<std::uint32_t>(answer.size()), returned)) {
    return;
  }
  // The answer gives the offsets of the product and serial texts within itself.
  // DecodeDescriptorText turns an offset outside the answer into an empty text.
  const auto productOffset = dl::GetU32(&answer[dl::storage_descriptor::kProductIdOffset]);
  const auto serialOffset = dl::GetU32(&answer[dl::storage_descriptor::kSerialNumberOffset]);
  identity.Modele = Capped(DecodeDescriptorText(answer.data(), answer.size(), productOffset));
  identity.NoSerie = Capped(DecodeDescriptorText(answer.data(), answer.size(), serialOffset));
}

// SMART again, with the fixed command 0xEC and an otherwise empty request.
void AskSmartFixed(dl::File& device, InSupport& identity) {
  // The version query only gates this request; its map is not used.
  if (!SmartDeviceMap(device)) return;
  std::array<std::uint8_t, 33> request{};
  request[dl::send_cmd_in::kCommand] = dl::kAtaIdentifyDevice;
  std::array<std::uint8_t, 545> answer{};
  std::uint32_t returned = 0;
  if (!device.DeviceIoControl(dl::kSmartRcvDriveData, request.data(),
                              static_cast<std::uint32_t>(request.size()), answer.data(),
                              static_cast<std::uint32_t>(answer.size()), returned)) {
    return;
  }
  TakeIdentify(identity, &answer[dl::send_cmd_out::kBuffer]);
}

void AskManagement(dl::Platform& platform, InSupport& identity, int n) {
  // Only the first object answered for that disk index is applied.
  const auto objects = platform.QueryWmi("WIN32_DiskDrive where Index=" + std::to_string(n));
  if (!objects.empty()) ApplyManagementAnswer(identity, objects.front());
}

// Capacity in sectors; 0 when the geometry query fails or answers a
// negative size.
std::uint64_t AskCapacity(dl::File& device) {
  std::array<std::uint8_t, dl::geometry_ex::kSize> answer{};
  std::uint32_t returned = 0;
  if (!device.DeviceIoControl(dl::kIoctlDiskGetDriveGeometryEx, nullptr, 0, answer.data(),
                              static_cast<std::uint32_t>(answer.size()), returned)) {
    return 0;
  }
  // The size is read as signed, so a value with its top bit set counts as negative and gives 0.
  const auto size = static_cast<std::int64_t>(dl::GetU64(&answer[dl::geometry_ex::kDiskSize]));
  return size > 0 ? static_cast<std::uint64_t>(size) / kSectorSize : 0;
}

// The value of a "Name=value" line when the line is property `name`.
std::optional<std::string_view> PropertyValue(std::string_view line, std::string_view name) {
  // The name must be followed at once by '='. "Model=" gives an empty value, while "Model" alone
  // or "ModelName=x" gives nullopt.
  if (line.size() <= name.size() || line.substr(0, name.size()) != name ||
      line[name.size()] != '=') {
    return std::nullopt;
  }
  return line.substr(name.size() + 1);
}

}  // namespace

std::string IdentifyWordsToText(const std::uint16_t* words, int first, int last) {
  std::string text;
  // The word range is clamped to 0–255, the words of one IDENTIFY block.
  first = std::max(first, 0);
  last = std::min(last, 255);
  for (int i = first; i <= last; ++i) {
    // Each word holds two characters, high byte first, and a zero byte ends the text. Example:
    // words 0x4142 and 0x4300 give "ABC".
    const auto high = static_cast<char>(words[i] >> 8);
    const auto low = static_cast<char>(words[i] & 0xFF);
    if (high == 0) break;
    text += high;
    if (low == 0) break;
    text += low;
  }
  while (text.size() > 1 && text.back() == ' ') text.pop_back();
  return text;
}

std::string DecodeDescriptorText(const std::uint8_t* buffer, std::size_t size,
                                 std::int64_t offset) {
  // An offset at or below zero, or at or past the buffer's end, gives an empty text.
  if (offset <= 0 || static_cast<std::uint64_t>(offset) >= size) return {};
  const std::uint8_t* const begin = buffer + offset;
  const std::uint8_t* const bufferEnd = buffer + size;
  // A text without its zero byte ends at the end of the buffer.
  const std::uint8_t* const end = std::find(begin, bufferEnd, std::uint8_t{0});

  std::string text;
  bool hexOk = true;
  bool terminated = false;  // a decoded zero byte ends the text
  int high = -1;
  // The text is first read as hexadecimal pairs, ignoring case and counting whitespace as '0'. A
  // final odd digit is dropped. Example: "4142" gives "AB".
  for (const std::uint8_t* p = begin; p != end && hexOk; ++p) {
    std::uint8_t c = *p;
    if (c >= 'A' && c <= 'Z') c = static_cast<std::uint8_t>(c - 'A' + 'a');
    if (IsSpace(c)) c = '0';
    int nibble = -1;
    if (c >= '0' && c <= '9') nibble = c - '0';
    if (c >= 'a' && c <= 'f') nibble = c - 'a' + 10;
    if (nibble < 0) {
      hexOk = false;
      break;
    }
    if (high < 0) {
      high = nibble;
      continue;
    }
    const auto byte = static_cast<std::uint8_t>((high << 4) | nibble);
    high = -1;
    // A decoded zero ends the text, but the digits after it must still decode to zero or printable
    // bytes.
    if (byte == 0) {
      terminated = true;
    } else if (!IsPrint(byte)) {
      // A non-printable decoded byte abandons the hexadecimal reading.
      hexOk = false;
    } else if (!terminated) {
      text += static_cast<char>(byte);
    }
  }
  // After a failed hexadecimal reading, the raw bytes are used only if all of them up to the zero
  // byte are printable; otherwise the result is empty.
  if (!hexOk) {
    text.clear();
    const std::uint8_t* p = begin;
    while (p != end && IsPrint(*p)) ++p;
    if (p != end) return {};
    text.assign(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(p - begin));
  }

  const auto notSpace = [](char c) { return !IsSpace(static_cast<std::uint8_t>(c)); };
  // Leading and trailing whitespace is trimmed. An empty or all-whitespace text is returned
  // unchanged.
  const auto first = std::find_if(text.begin(), text.end(), notSpace);
  if (first == text.end()) return text;
  const auto last = std::find_if(text.rbegin(), text.rend(), notSpace).base();
  return std::string(first, last);
}

void ApplyManagementAnswer(InSupport& identity, const device::WmiObject& object) {
  static constexpr std::string_view kControllerSuffix = " SCSI Disk Device";
  for (const auto& line : object) {
    if (const auto value = PropertyValue(line, "PNPDeviceID")) {
      identity.PNPDeviceID = std::string(*value);
    } else if (const auto value = PropertyValue(line, "InterfaceType")) {
      identity.TypeInterface = std::string(*value);
    } else if (const auto value = PropertyValue(line, "Model")) {
      // The model is converted to ANSI and capped, then cut where " SCSI Disk Device" first
      // appears, dropping that suffix and anything after it.
      std::string model = Capped(Utf8ToAnsi(*value));
      const auto suffix = model.find(kControllerSuffix);
      if (suffix != std::string::npos) model.resize(suffix);
      identity.Modele = std::move(model);
    } else if (const auto value = PropertyValue(line, "SerialNumber")) {
      // This serial only fills an empty field, so one found by the drive's own queries wins. Here
      // it is capped before its spaces are removed.
      if (identity.NoSerie.empty()) identity.NoSerie = WithoutBlanks(Capped(Utf8ToAnsi(*value)));
    }
  }
}

namespace {

void IdentifyOpenDisk(device::Platform& platform, device::File& device, InSupport& identity,
                      int n) {
  // Every field except NumSequence is cleared, so a source that does not answer leaves a field
  // empty rather than stale.
  identity.Modele.clear();
  identity.NoSerie.clear();
  identity.NBSctDisque = 0;
  identity.TypeInterface.clear();
  identity.PNPDeviceID.clear();
  // A later source that answers overwrites what an earlier one found.
  AskSmartByDeviceMap(device, identity, n);
  AskStorageDescriptor(device, identity);
  AskSmartFixed(device, identity);
  AskManagement(platform, identity, n);
  // The capacity always comes from the geometry query, and is 0 when that query fails.
  identity.NBSctDisque = AskCapacity(device);
  identity.NumSequence = device.MediumSequence();
}

}  // namespace

bool IdentifyDisk(device::Platform& platform, InSupport& identity, int n) {
  // Only the device's queries are asked: nothing is written.
  auto device = platform.Open(dl::PhysicalDrivePath(n), dl::Access::Inspect, dl::Share::ReadWrite,
                              dl::Disposition::OpenExisting);
  // On failure the whole identity is reset, NumSequence included, so no earlier disk's values
  // remain.
  if (!device) {
    identity.Modele.clear();
    identity.NoSerie.clear();
    identity.NBSctDisque = 0;
    identity.TypeInterface.clear();
    identity.PNPDeviceID.clear();
    identity.NumSequence.reset();
    return false;
  }
  IdentifyOpenDisk(platform, *device, identity, n);
  device->Close();
  return true;
}

IdentiteDisque IdentityOf(const InSupport& identity) {
  return {identity.Modele, identity.NoSerie, identity.NBSctDisque, identity.NumSequence};
}

bool SameDisk(const IdentiteDisque& listed, const IdentiteDisque& opened) {
  // IdentityOf fills the model, serial, capacity and medium sequence, and two disks match when
  // IdentiteDisque's equality holds for these.
  return listed == opened;
}

}  // namespace kalvorin::media
