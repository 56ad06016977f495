// The machine description: refused descriptions, letters and their extents,
// the program's volume, plugging between opens and the machine's services.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "device/WindowsLayouts.h"
#include "device/sim/SimPlatform.h"
#include "device/sim/demo/MachineBuilder.h"
#include "support/TempDir.h"

namespace kalvorin::device {
namespace {

// Opens with trunc and in binary mode, so the bytes land exactly as given and any earlier content
// is gone; the tests use it to plant machine.json, including text that is deliberately broken.
void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Reads the whole file as raw bytes through stream iterators; a file that cannot be opened gives
// an empty string rather than an error.
std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One record of the extents answer as decoded by Extents: disk number, then byte offset and byte
// length; the defaulted == lets whole vectors be compared in EXPECT_EQ.
struct Extent {
  std::uint32_t disk;
  std::uint64_t offset, length;
  bool operator==(const Extent&) const = default;
};

// The extents answered by the volume at `path`; nullopt when it does not
// open or the query fails.
std::optional<std::vector<Extent>> Extents(Platform& platform, const std::string& path) {
  // Any failure to open the volume is folded into nullopt, the same as a failed query, so callers
  // cannot tell the two apart.
  auto volume = platform.Open(path, Access::ReadWrite, Share::ReadWrite, Disposition::OpenExisting);
  if (!volume) return std::nullopt;
  // 8192 bytes is far more than the handful of extents these tests describe, so the answer is
  // never cut short by the buffer here.
  std::array<std::uint8_t, 8192> answer{};
  std::uint32_t returned = 0;
  if (!volume->DeviceIoControl(kIoctlVolumeGetVolumeDiskExtents, nullptr, 0, answer.data(), 8192,
                               returned)) {
    return std::nullopt;
  }
  std::vector<Extent> extents;
  // The count is the first 32-bit word of the answer; record i starts at kFirstExtent + i *
  // kExtentSize, with the disk number at +0, the offset at +8 and the length at +16.
  for (std::uint32_t i = 0; i < GetU32(answer.data()); ++i) {
    const std::uint8_t* record =
        answer.data() + disk_extents::kFirstExtent + i * disk_extents::kExtentSize;
    extents.push_back({GetU32(record), GetU64(record + 8), GetU64(record + 16)});
  }
  return extents;
}

// Each description breaks one key, and the error must name that key's full path, array index
// included; for a duplicate disk number it is the second entry, disks[1].number, that is blamed.
TEST(SimMachine, MalformedDescriptionsAreRefusedNamingTheKey) {
  struct Case {
    const char* json;
    const char* key;
  };
  // Image paths are refused when absolute or when they climb out of the folder, even through a
  // subfolder as in sub/../../x.img; a top-level array is reported against (racine).
  const Case cases[] = {
      {R"({"disks": [{"number": 128, "image": "a.img"}]})", "disks[0].number"},
      {R"({"disks": [{"number": -1, "image": "a.img"}]})", "disks[0].number"},
      {R"({"disks": [{"number": 1.5, "image": "a.img"}]})", "disks[0].number"},
      {R"({"disks": [{"image": "a.img"}]})", "disks[0].number"},
      {R"({"disks": [{"number": 1, "image": "a.img"}, {"number": 1, "image": "b.img"}]})",
       "disks[1].number"},
      {R"({"disks": [{"number": 1, "image": "/etc/passwd"}]})", "disks[0].image"},
      {R"({"disks": [{"number": 1, "image": "../outside.img"}]})", "disks[0].image"},
      {R"({"disks": [{"number": 1, "image": "sub/../../x.img"}]})", "disks[0].image"},
      {R"({"disks": [{"number": 1, "image": 3}]})", "disks[0].image"},
      {R"({"disks": [{"number": 1, "image": "a.img", "opens": "yes"}]})", "disks[0].opens"},
      {R"({"disks": [{"number": 1, "image": "a.img", "smart": {"device_map": 256}}]})",
       "disks[0].smart.device_map"},
      {R"({"disks": [{"number": 1, "image": "a.img", "smart": {"model": 5}}]})",
       "disks[0].smart.model"},
      {R"({"disks": [{"number": 1, "image": "a.img", "descriptor": {"serial": ["x"]}}]})",
       "disks[0].descriptor.serial"},
      {R"({"disks": [{"number": 1, "image": "a.img", "wmi": {"Model": {"a": 1}}}]})",
       "disks[0].wmi.Model"},
      {R"({"disks": [{"number": 1, "image": "a.img", "wmi": {"Caps": ["a", 2]}}]})",
       "disks[0].wmi.Caps"},
      {R"({"disks": [{"number": 1, "image": "a.img", "faults": {"read": [[1]]}}]})",
       "disks[0].faults.read[0]"},
      {R"({"disks": [{"number": 1, "image": "a.img", "faults": {"seek": [[1, -2]]}}]})",
       "disks[0].faults.seek[0][1]"},
      {R"({"disks": [{"number": 1, "image": "a.img", "delay_ms": 600001}]})", "disks[0].delay_ms"},
      {R"({"disks": [{"number": 1, "image": "a.img", "faults": {"slow": [[1, 2]]}}]})",
       "disks[0].faults.slow[0]"},
      {R"({"disks": [{"number": 1, "image": "a.img", "faults": {"slow": [[1, 2, -3]]}}]})",
       "disks[0].faults.slow[0][2]"},
      {R"({"disks": [{"number": 1, "image": "a.img", "faults": {"dropped_writes": [2]}}]})",
       "disks[0].faults.dropped_writes[0]"},
      {R"({"disks": [{"number": 1, "image": "a.img", "native_max_sectors": "non"}]})",
       "disks[0].native_max_sectors"},
      {R"({"disks": [{"number": 1, "image": "a.img", "native_max_sectors": -1}]})",
       "disks[0].native_max_sectors"},
      {R"({"disks": [{"number": 1, "image": "a.img", "dco_max_sectors": "x"}]})",
       "disks[0].dco_max_sectors"},
      {R"({"disks": {}})", "disks"},
      {R"({"letters": [{"letter": "B"}]})", "letters[0].letter"},
      {R"({"letters": [{"letter": "DE"}]})", "letters[0].letter"},
      {R"({"letters": [{"letter": "D"}, {"letter": "d"}]})", "letters[1].letter"},
      {R"({"letters": [{"letter": "D", "drive_type": 7}]})", "letters[0].drive_type"},
      {R"({"letters": [{"letter": "D", "extents": [{"disk": 1, "first": 0}]}]})",
       "letters[0].extents[0].count"},
      {R"({"letters": [{"letter": "D", "extents": [{"disk": 1, "first": 18014398509481984,
           "count": 1}]}]})",
       "letters[0].extents[0].first"},
      {R"({"program_disk": "none"})", "program_disk"},
      {R"({"program_disk": 200})", "program_disk"},
      {R"({"free_bytes": -5})", "free_bytes"},
      {R"([1, 2])", "(racine)"},
  };
  // A fresh TempDir for each case, so no case's machine.json can be seen by the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    test::TempDir dir;
    WriteText(dir.path() / "machine.json", c.json);
    std::string error;
    EXPECT_EQ(CreateSimulatedPlatform(dir.path().string(), error), nullptr);
    // The key is looked for between "« " and " »", so a message naming only a longer or shorter
    // key path does not match.
    EXPECT_NE(error.find(std::string("« ") + c.key + " »"), std::string::npos) << error;
  }
}

TEST(SimMachine, UnreadableDescriptionsAreRefusedWithAMessage) {
  test::TempDir dir;
  std::string error;
  // A folder that does not exist is refused with some message, whatever its wording.
  EXPECT_EQ(CreateSimulatedPlatform((dir.path() / "missing").string(), error), nullptr);
  EXPECT_FALSE(error.empty());
  error.clear();
  // An existing folder without machine.json is refused and the message names the missing file.
  EXPECT_EQ(CreateSimulatedPlatform(dir.path().string(), error), nullptr);  // no machine.json
  EXPECT_NE(error.find("machine.json"), std::string::npos);
  // A truncated JSON document is refused and the message says JSON, apart from any key error.
  WriteText(dir.path() / "machine.json", "{\"disks\": [");
  EXPECT_EQ(CreateSimulatedPlatform(dir.path().string(), error), nullptr);
  EXPECT_NE(error.find("JSON"), std::string::npos) << error;
  // Unknown keys are ignored; an empty machine is valid.
  WriteText(dir.path() / "machine.json", R"({"comment": "x", "disks": [], "future": {"a": 1}})");
  // Unknown top-level keys such as comment and future are ignored, and an empty disks list gives a
  // valid machine.
  EXPECT_NE(CreateSimulatedPlatform(dir.path().string(), error), nullptr) << error;
}

TEST(SimMachine, LettersAnswerTypeLabelAndExtents) {
  test::TempDir dir;
  demo::MachineBuilder machine(dir.path().string());
  machine.AddDisk(1, 8192);
  machine.AddDisk(2, 8192);
  // Extents are given in sectors and answered in bytes: D covers sectors 2048 to 6143 of disk 1,
  // so offset 2048 * 512 = 1048576 and length 4096 * 512 = 2097152.
  machine.AddLetter('D').Extent(1, 2048, 4096).label = "DATA";
  // A removable letter whose label is cleared answers no label and its volume does not open.
  machine.AddLetter('E', kDriveRemovable).label = std::nullopt;  // card reader, no medium
  // F spans two disks, and the answer keeps the extents in the order they were added.
  machine.AddLetter('F').Extent(1, 6144, 2048).Extent(2, 0, 8192);
  // G has an extent but opens = false, so the letter exists while its volume refuses to open.
  machine.AddLetter('G').Extent(2, 0, 100).opens = false;
  std::string error;
  ASSERT_TRUE(machine.Write(error)) << error;
  auto platform = CreateSimulatedPlatform(machine.folder(), error);
  ASSERT_NE(platform, nullptr) << error;

  EXPECT_EQ(Extents(*platform, "\\\\.\\D:"), (std::vector<Extent>{{1, 2048 * 512, 4096 * 512}}));
  // Letters are matched without regard to case.
  EXPECT_EQ(Extents(*platform, "\\\\.\\d:"), (std::vector<Extent>{{1, 2048 * 512, 4096 * 512}}));
  EXPECT_EQ(Extents(*platform, "\\\\.\\F:"),
            (std::vector<Extent>{{1, 6144 * 512, 2048 * 512}, {2, 0, 8192 * 512}}));
  // E, G and H all give nullopt: E and G are listed but refused, H is not listed at all.
  EXPECT_EQ(Extents(*platform, "\\\\.\\E:"), std::nullopt);
  EXPECT_EQ(Extents(*platform, "\\\\.\\G:"), std::nullopt);
  EXPECT_EQ(Extents(*platform, "\\\\.\\H:"), std::nullopt);

  // A letter added without a drive type answers fixed; letters not listed, A among them, answer no
  // root directory.
  EXPECT_EQ(platform->DriveType('D'), kDriveFixed);
  EXPECT_EQ(platform->DriveType('E'), kDriveRemovable);
  EXPECT_EQ(platform->DriveType('H'), kDriveNoRootDir);
  EXPECT_EQ(platform->DriveType('A'), kDriveNoRootDir);
  EXPECT_EQ(platform->VolumeLabel('D'), "DATA");
  // F has no label set and answers an empty string, unlike E (label cleared) and H (unlisted),
  // which answer nullopt.
  EXPECT_EQ(platform->VolumeLabel('F'), "");
  EXPECT_EQ(platform->VolumeLabel('E'), std::nullopt);
  EXPECT_EQ(platform->VolumeLabel('H'), std::nullopt);

  // The extents answer respects the caller's buffer: one extent needs 32 bytes.
  auto volume =
      platform->Open("\\\\.\\D:", Access::ReadWrite, Share::ReadWrite, Disposition::OpenExisting);
  // One extent fills exactly 32 bytes, so 31 is refused outright rather than answered in part.
  std::array<std::uint8_t, 32> answer{};
  std::uint32_t returned = 0;
  EXPECT_FALSE(volume->DeviceIoControl(kIoctlVolumeGetVolumeDiskExtents, nullptr, 0, answer.data(),
                                       31, returned));
  EXPECT_TRUE(volume->DeviceIoControl(kIoctlVolumeGetVolumeDiskExtents, nullptr, 0, answer.data(),
                                      32, returned));
  EXPECT_EQ(returned, 32u);
}

TEST(SimMachine, ProgramVolumeFollowsProgramDisk) {
  test::TempDir dir;
  demo::MachineBuilder machine(dir.path().string());
  machine.AddDisk(0, 8192);
  std::string error;
  ASSERT_TRUE(machine.Write(error));
  auto platform = CreateSimulatedPlatform(machine.folder(), error);
  ASSERT_NE(platform, nullptr);
  // The path is taken once and reused; each later Write changes what the same path answers,
  // without creating a new platform.
  const std::string path = platform->ProgramVolumePath();

  // Absent: the volume does not open.
  EXPECT_EQ(platform->Open(path, Access::ReadWrite, Share::ReadWrite, Disposition::OpenExisting),
            nullptr);
  // With program_disk set to 0, the program's volume opens and reports one extent on disk 0.
  machine.SetProgramDisk(0);
  ASSERT_TRUE(machine.Write(error));
  const auto extents = Extents(*platform, path);
  ASSERT_TRUE(extents.has_value());
  ASSERT_EQ(extents->size(), 1u);
  EXPECT_EQ((*extents)[0].disk, 0u);
  machine.SetProgramDisk(5);  // a disk that is not attached still names its number
  ASSERT_TRUE(machine.Write(error));
  EXPECT_EQ(Extents(*platform, path).value().at(0).disk, 5u);
  // The volume still opens in this state, but its extents query fails, so Extents gives nullopt
  // while Open is non-null.
  machine.SetProgramDiskFails();
  ASSERT_TRUE(machine.Write(error));
  EXPECT_NE(platform->Open(path, Access::ReadWrite, Share::ReadWrite, Disposition::OpenExisting),
            nullptr);
  EXPECT_EQ(Extents(*platform, path), std::nullopt);

  // The program lives in the folder, so that its reports land there.
  EXPECT_EQ(std::filesystem::path(platform->ProgramPath()).parent_path(), dir.path());
}

TEST(SimMachine, DisksPlugAndUnplugBetweenOpens) {
  test::TempDir dir;
  demo::MachineBuilder machine(dir.path().string());
  machine.AddDisk(1, 2048);
  std::string error;
  ASSERT_TRUE(machine.Write(error));
  auto platform = CreateSimulatedPlatform(machine.folder(), error);
  ASSERT_NE(platform, nullptr);
  // True when the numbered physical drive opens read-write; the handle is released at once.
  auto opens = [&](int number) {
    return platform->Open("\\\\.\\PHYSICALDRIVE" + std::to_string(number), Access::ReadWrite,
                          Share::ReadWrite, Disposition::OpenExisting) != nullptr;
  };
  EXPECT_TRUE(opens(1));
  EXPECT_FALSE(opens(2));

  // A disk added after the platform was created is seen at the next open, and its WMI entry gives
  // exactly one WIN32_DiskDrive row for index 2.
  machine.AddDisk(2, 2048).Wmi("InterfaceType", "USB");
  ASSERT_TRUE(machine.Write(error));
  EXPECT_TRUE(opens(2));
  EXPECT_EQ(platform->QueryWmi("WIN32_DiskDrive where Index=2").size(), 1u);

  // Removing disk 1 and setting opens = false on disk 2 both take effect at the next open.
  machine.RemoveDisk(1);
  machine.Disk(2).opens = false;
  ASSERT_TRUE(machine.Write(error));
  EXPECT_FALSE(opens(1));
  EXPECT_FALSE(opens(2));

  // A description broken meanwhile leaves the last good one in force.
  WriteText(dir.path() / "machine.json", "{broken");
  // The broken description is ignored: disk 2 still refuses to open and is still listed by WMI, as
  // the last good description said.
  EXPECT_FALSE(opens(2));
  EXPECT_EQ(platform->QueryWmi("WIN32_DiskDrive where Index=2").size(), 1u);

  // A listed disk whose image is missing does not open.
  machine.Disk(2).opens = true;
  ASSERT_TRUE(machine.Write(error));
  // The description is valid and lists disk 2 as opening, yet with its image deleted the open
  // fails.
  std::filesystem::remove(machine.ImagePath(2));
  EXPECT_FALSE(opens(2));
}

TEST(SimMachine, ServicesOfTheMachine) {
  test::TempDir dir;
  demo::MachineBuilder machine(dir.path().string());
  std::string error;
  ASSERT_TRUE(machine.Write(error));
  auto platform = CreateSimulatedPlatform(machine.folder(), error);
  ASSERT_NE(platform, nullptr);

  // Each command is appended to rescan.log in the folder as its name plus a newline, and answers
  // 0.
  EXPECT_EQ(platform->RunCommand("RescanDisks.bat"), 0);
  EXPECT_EQ(platform->RunCommand("RescanDisks.bat"), 0);
  EXPECT_EQ(ReadText(dir.path() / "rescan.log"), "RescanDisks.bat\nRescanDisks.bat\n");

  // Free space: the real one, until the description gives one.
  const auto real = platform->FreeBytes(dir.file("not-yet.img"));
  // With no free_bytes in the description, the real free space of the file system is answered; a
  // path in a folder that does not exist gives nullopt.
  ASSERT_TRUE(real.has_value());
  EXPECT_GT(*real, 0u);
  EXPECT_EQ(platform->FreeBytes(dir.file("no-such-folder/x.img")), std::nullopt);
  // Once the description gives free_bytes, that value is answered as-is for a path in the folder.
  machine.SetFreeBytes(12345);
  ASSERT_TRUE(machine.Write(error));
  EXPECT_EQ(platform->FreeBytes(dir.file("x.img")), 12345u);

  // Move replaces an existing target; delete removes files only.
  WriteText(dir.path() / "Rapport.txt", "report");
  WriteText(dir.path() / "kept.txt", "old");
  // The move replaces the existing target; a second move fails because its source is gone.
  EXPECT_TRUE(platform->MoveFile(dir.file("Rapport.txt"), dir.file("kept.txt")));
  EXPECT_EQ(ReadText(dir.path() / "kept.txt"), "report");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "Rapport.txt"));
  EXPECT_FALSE(platform->MoveFile(dir.file("Rapport.txt"), dir.file("kept.txt")));
  // Deleting succeeds once, then fails; a folder path is refused because only files are deleted.
  EXPECT_TRUE(platform->DeleteFile(dir.file("kept.txt")));
  EXPECT_FALSE(platform->DeleteFile(dir.file("kept.txt")));
  EXPECT_FALSE(platform->DeleteFile(dir.path().string()));

  // Each field is padded to two digits.
  EXPECT_EQ(platform->FormatLongTime(9, 7, 5), "09:07:05");
  const LocalTime now = platform->Now();
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  // Two calls in a row never go backwards.
  const std::uint64_t first = platform->MonotonicMilliseconds();
  EXPECT_GE(platform->MonotonicMilliseconds(), first);
}

}  // namespace
}  // namespace kalvorin::device
