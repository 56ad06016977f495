// The device paths the logic opens, formed and parsed here only. They are
// the Windows names, which the Windows backend hands to the system as they
// are and the other backends parse:
//   "\\.\PHYSICALDRIVE<n>" (any case)  a whole physical disk, n in 0..127
//   "\\.\<X>:"                         the volume of drive letter X
//   kProgramVolumePath                 the program's own volume (not Windows)
// Any other "\\.\" or "\\?\" path names a device no backend but Windows'
// opens; everything else is a path of the file system.
#pragma once

#include <string>

namespace kalvorin::device {

// The path a backend other than Windows' answers for the program's volume:
// a handle that answers only the disk extents of the disk holding the program.
inline constexpr const char* kProgramVolumePath = "\\\\.\\KALVORIN-PROGRAM-VOLUME";

std::string PhysicalDrivePath(int number);
std::string VolumePath(char letter);

struct DevicePath {
  enum class Kind {
    File,           // a path of the file system
    PhysicalDrive,  // "\\.\PHYSICALDRIVEn", any case, n in 0..127 without leading zeros
    Volume,         // "\\.\X:", X a letter, any case
    ProgramVolume,  // kProgramVolumePath
    UnknownDevice,  // any other "\\.\" or "\\?\" path: never opened
  };
  Kind kind = Kind::File;
  int number = -1;  // PhysicalDrive
  char letter = 0;  // Volume, upper case
};

DevicePath ParseDevicePath(const std::string& path);

}  // namespace kalvorin::device
