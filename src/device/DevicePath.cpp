/*
 * Builds the Windows-style device names the logic opens and sorts any path into a DevicePath kind,
 * so other backends can recognise a drive or volume name without system calls. The builders and
 * the parser must agree: ParseDevicePath(PhysicalDrivePath(n)) gives PhysicalDrive n for n in
 * 0..127.
 */
#include "device/DevicePath.h"

#include <cctype>
#include <string_view>

namespace kalvorin::device {

std::string PhysicalDrivePath(int number) {
  return "\\\\.\\PHYSICALDRIVE" + std::to_string(number);
}

std::string VolumePath(char letter) { return std::string("\\\\.\\") + letter + ":"; }

DevicePath ParseDevicePath(const std::string& path) {
  DevicePath result;
  const std::string_view text = path;
  // A path without either device prefix stays Kind::File with the default number and letter.
  if (text.substr(0, 4) != "\\\\.\\" && text.substr(0, 4) != "\\\\?\\") return result;
  result.kind = DevicePath::Kind::UnknownDevice;
  // The whole path is compared case-sensitively, so a different spelling of the program volume
  // name is an UnknownDevice.
  if (path == kProgramVolumePath) {
    result.kind = DevicePath::Kind::ProgramVolume;
    return result;
  }
  const std::string_view rest = text.substr(4);
  if (rest.size() == 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
    result.kind = DevicePath::Kind::Volume;
    result.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
    return result;
  }
  constexpr std::string_view kDrive = "physicaldrive";
  // One to three characters must follow "physicaldrive": "PHYSICALDRIVE127" leaves a rest of 16
  // characters and passes, while a bare "PHYSICALDRIVE" (13) or a four-digit number (17) stays
  // UnknownDevice.
  if (rest.size() <= kDrive.size() || rest.size() > kDrive.size() + 3) return result;
  for (std::size_t i = 0; i < kDrive.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(rest[i])) != kDrive[i]) return result;
  }
  const std::string_view digits = rest.substr(kDrive.size());
  int number = 0;
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return result;
    number = number * 10 + (c - '0');
  }
  // At most three digits, so number cannot overflow. "07" is refused for its leading zero, and
  // "128" is refused as too large; both stay UnknownDevice.
  if ((digits.size() > 1 && digits[0] == '0') || number > 127) return result;
  result.kind = DevicePath::Kind::PhysicalDrive;
  result.number = number;
  return result;
}

}  // namespace kalvorin::device
