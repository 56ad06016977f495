// The Linux backend's readers of kernel texts and its Windows-shaped answers,
// over fake sysfs trees and texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "device/DevicePath.h"
#include "device/WindowsLayouts.h"
#include "device/linux/AtaIdentify.h"
#include "device/linux/DiskIdentity.h"
#include "device/linux/DiskNumbering.h"
#include "device/linux/DiskUsers.h"
#include "device/linux/LinuxPlatform.h"
#include "device/linux/Mounts.h"
#include "device/linux/SysfsDisks.h"
#include "media/Identify.h"
#include "support/TempDir.h"

namespace kalvorin::device::linuxbackend {
namespace {

namespace fs = std::filesystem;

// Creates missing parent folders and ends the text with a newline, as sysfs attribute files end.
void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text << "\n";
}

// A /sys/block entry of a fake tree.
struct FakeDisk {
  std::string name;
  // The "major:minor" text written to the dev file.
  std::string dev;
  // Written to the ro file; 1 marks the device as read-only.
  int ro = 0;
  // Written to the hidden file; 1 marks a path the listing must skip.
  int hidden = 0;
  // Written to loop/backing_file only for names starting with "loop"; empty means nothing is
  // attached.
  std::string backing;  // loop devices
};

// Keeps only the names so the listing's order can be checked in one assertion.
std::vector<std::string> Names(const std::vector<WholeDisk>& disks) {
  std::vector<std::string> names;
  for (const auto& disk : disks) names.push_back(disk.name);
  return names;
}

TEST(LinuxDiskListing, KeepsPhysicalDisksInStableOrder) {
  test::TempDir root;
  // The expected list below leaves out loop devices with no backing file or attached read-only,
  // hidden paths, mmcblk boot areas and the zram, ram, dm, md, sr and nbd entries.
  const std::vector<FakeDisk> fakes = {
      {"loop10", "7:10", 0, 0, "/images/b.img"},
      {"loop2", "7:2", 0, 0, "/images/a.img"},
      {"loop3", "7:3", 0, 0, ""},             // nothing attached
      {"loop4", "7:4", 1, 0, "/snap/x.img"},  // attached read-only
      {"vda", "254:0", 0, 0, ""},
      {"sdaa", "65:160", 0, 0, ""},
      {"sdb", "8:16", 0, 0, ""},
      {"sdc", "8:32", 1, 0, ""},  // write-protected: still a disk
      {"nvme0n1", "259:0", 0, 0, ""},
      {"nvme0c0n1", "259:9", 0, 1, ""},  // hidden multipath path
      {"mmcblk0", "179:0", 0, 0, ""},
      {"mmcblk0boot0", "179:8", 0, 0, ""},
      {"zram0", "252:0", 0, 0, ""},
      {"ram0", "1:0", 0, 0, ""},
      {"dm-0", "253:0", 0, 0, ""},
      {"md127", "9:127", 0, 0, ""},
      {"sr0", "11:0", 0, 0, ""},
      {"nbd0", "43:0", 0, 0, ""},
  };
  for (const auto& fake : fakes) {
    const fs::path base = root.path() / "block" / fake.name;
    WriteText(base / "dev", fake.dev);
    WriteText(base / "ro", std::to_string(fake.ro));
    WriteText(base / "hidden", std::to_string(fake.hidden));
    WriteText(base / "removable", "0");
    // rfind with position 0 tests for a "loop" prefix.
    if (fake.name.rfind("loop", 0) == 0) WriteText(base / "loop" / "backing_file", fake.backing);
  }
  SystemPaths paths;
  paths.sys = root.path().string();
  const auto disks = ListWholeDisks(paths);
  // The expected order puts sd disks first, shorter names before longer (sdc before sdaa), then
  // nvme, vda, mmcblk, and last the loops in numeric order (loop2 before loop10), whatever the
  // folder order.
  EXPECT_EQ(Names(disks), (std::vector<std::string>{"sdb", "sdc", "sdaa", "nvme0n1", "vda",
                                                    "mmcblk0", "loop2", "loop10"}));
  // disks[1] is sdc, kept despite ro=1; disks[6] is loop2.
  EXPECT_TRUE(disks[1].readOnly);
  EXPECT_TRUE(disks[6].loop);
}

// The identity joins the name with a sequence text, so the same name with another sequence counts
// as another disk.
WholeDisk Disk(const std::string& name, const std::string& sequence) {
  WholeDisk disk;
  disk.name = name;
  disk.identity = name + "/" + sequence;
  return disk;
}

TEST(LinuxDiskNumbering, NumbersStayWithTheirDiskWhileOthersComeAndGo) {
  DiskNumbering numbering;
  // In this order sdb, vda and loop0 take 0, 1 and 2.
  numbering.Update({Disk("sdb", "1"), Disk("vda", "2"), Disk("loop0", "3")});
  EXPECT_EQ(numbering.NumberOf("vda"), 1);

  // sda is plugged in: sorted first, yet vda keeps number 1.
  numbering.Update({Disk("sda", "4"), Disk("sdb", "1"), Disk("vda", "2"), Disk("loop0", "3")});
  EXPECT_EQ(numbering.NumberOf("sdb"), 0);
  EXPECT_EQ(numbering.NumberOf("vda"), 1);
  EXPECT_EQ(numbering.NumberOf("loop0"), 2);
  // sda is new and takes 3, the lowest number nobody holds.
  EXPECT_EQ(numbering.NumberOf("sda"), 3);

  // sdb leaves; the next newcomer takes its number.
  numbering.Update({Disk("sda", "4"), Disk("vda", "2"), Disk("loop0", "3")});
  // Number 0 is freed and stays empty until a newcomer arrives.
  EXPECT_EQ(numbering.Find(0), nullptr);
  numbering.Update({Disk("sda", "4"), Disk("vda", "2"), Disk("loop0", "3"), Disk("loop1", "5")});
  // The new loop1 takes the freed 0.
  EXPECT_EQ(numbering.NumberOf("loop1"), 0);

  // Another image attached under the same name is another disk.
  numbering.Update({Disk("sda", "4"), Disk("vda", "2"), Disk("loop0", "6"), Disk("loop1", "5")});
  // loop0/3 leaving frees 2, the lowest free number since 0, 1 and 3 are held, so loop0/6 gets 2
  // again.
  EXPECT_EQ(numbering.NumberOf("loop0"), 2);
  EXPECT_EQ(numbering.Find(2)->identity, "loop0/6");
  // Numbers run from 0 to 127; anything outside finds nothing.
  EXPECT_EQ(numbering.Find(-1), nullptr);
  EXPECT_EQ(numbering.Find(128), nullptr);
}

TEST(LinuxPlatformDisks, OnlyTheNumbersOfAttachedDisksAreOffered) {
  test::TempDir root;
  // No ro, hidden or removable files are written here, so the platform lists disks without them;
  // loop3 has no backing file and is not offered.
  for (const FakeDisk& fake :
       {FakeDisk{"sdb", "8:16", 0, 0, ""}, FakeDisk{"vda", "254:0", 0, 0, ""},
        FakeDisk{"loop2", "7:2", 0, 0, "/images/a.img"}, FakeDisk{"loop3", "7:3", 0, 0, ""}}) {
    const fs::path base = root.path() / "block" / fake.name;
    WriteText(base / "dev", fake.dev);
    if (!fake.backing.empty()) WriteText(base / "loop" / "backing_file", fake.backing);
  }
  SystemPaths paths;
  paths.sys = root.path().string();
  // Each disk's device path is this folder joined with the disk name.
  paths.dev = "/fake-dev";
  LinuxPlatform platform(paths);
  // Each call asks the platform again, so the second check sees the tree after sdb's folder is
  // removed.
  const auto numbers = [&platform] {
    std::vector<std::pair<int, std::string>> attached;
    for (const AttachedDisk& disk : platform.AttachedDisks()) {
      attached.emplace_back(disk.number, disk.devicePath);
    }
    return attached;
  };
  using Attached = std::vector<std::pair<int, std::string>>;
  EXPECT_EQ(numbers(),
            (Attached{{0, "/fake-dev/sdb"}, {1, "/fake-dev/vda"}, {2, "/fake-dev/loop2"}}));

  // sdb leaves: its number is no longer offered, the others keep theirs.
  fs::remove_all(root.path() / "block" / "sdb");
  EXPECT_EQ(numbers(), (Attached{{1, "/fake-dev/vda"}, {2, "/fake-dev/loop2"}}));
  // A number whose disk has left gives an empty device path.
  EXPECT_EQ(platform.DiskDevicePath(0), "");
}

TEST(LinuxDiskNumbering, DisksBeyond128StayUnnumbered) {
  std::vector<WholeDisk> disks;
  // All share the sequence "1", but the names differ, so these are 130 distinct identities.
  for (int i = 0; i < 130; ++i) disks.push_back(Disk("loop" + std::to_string(i), "1"));
  DiskNumbering numbering;
  numbering.Update(disks);
  // Numbers follow the given order; loop128 and loop129 get none, as only 0..127 exist.
  EXPECT_EQ(numbering.NumberOf("loop127"), 127);
  EXPECT_FALSE(numbering.NumberOf("loop128").has_value());
}

TEST(LinuxDevicePath, TellsDevicePathsFromFiles) {
  using Kind = DevicePath::Kind;
  struct Case {
    std::string path;
    Kind kind;
    int number;
    char letter;
  };
  // The drive number must be 0..127 with no leading zeros, sign or trailing text, and the prefix
  // matches in upper, mixed or lower case; a volume is one letter, returned uppercase, with
  // nothing after the colon. A single leading backslash makes an ordinary file. Fields a kind does
  // not use stay -1 and 0.
  const std::vector<Case> cases = {
      {"\\\\.\\PHYSICALDRIVE0", Kind::PhysicalDrive, 0, 0},
      {"\\\\.\\PhysicalDrive127", Kind::PhysicalDrive, 127, 0},
      {"\\\\.\\physicaldrive12", Kind::PhysicalDrive, 12, 0},
      {"\\\\.\\PHYSICALDRIVE128", Kind::UnknownDevice, -1, 0},
      {"\\\\.\\PHYSICALDRIVE007", Kind::UnknownDevice, -1, 0},
      {"\\\\.\\PHYSICALDRIVE", Kind::UnknownDevice, -1, 0},
      {"\\\\.\\PHYSICALDRIVE-1", Kind::UnknownDevice, -1, 0},
      {"\\\\.\\PHYSICALDRIVE1x", Kind::UnknownDevice, -1, 0},
      {"\\\\.\\PHYSICALDRIVE99999999999", Kind::UnknownDevice, -1, 0},
      {"\\\\.\\C:", Kind::Volume, -1, 'C'},
      {"\\\\.\\z:", Kind::Volume, -1, 'Z'},
      {"\\\\.\\1:", Kind::UnknownDevice, -1, 0},
      {"\\\\.\\C:\\", Kind::UnknownDevice, -1, 0},
      {"\\\\.\\GLOBALROOT", Kind::UnknownDevice, -1, 0},
      {kProgramVolumePath, Kind::ProgramVolume, -1, 0},
      {"/tmp/disk.img", Kind::File, -1, 0},
      {"Rapport.txt", Kind::File, -1, 0},
      {"\\.\\C:", Kind::File, -1, 0},
  };
  for (const auto& c : cases) {
    const DevicePath parsed = ParseDevicePath(c.path);
    EXPECT_EQ(parsed.kind, c.kind) << c.path;
    EXPECT_EQ(parsed.number, c.number) << c.path;
    EXPECT_EQ(parsed.letter, c.letter) << c.path;
  }
}

TEST(LinuxWmiSelection, ReadsTheDiskNumberDefensively) {
  // Keywords match in any case shown and extra spaces are ignored; the index must be a single
  // number 0..127 with nothing after it, and only the disk drive class counts; every other text
  // gives -1.
  const std::vector<std::pair<std::string, int>> cases = {
      {"WIN32_DiskDrive where Index=3", 3},
      {"win32_diskdrive WHERE index = 127", 127},
      {"  WIN32_DiskDrive  where  Index=0  ", 0},
      {"WIN32_DiskDrive where Index=128", -1},
      {"WIN32_DiskDrive where Index=", -1},
      {"WIN32_DiskDrive where Index=-1", -1},
      {"WIN32_DiskDrive where Index=1 or Index=2", -1},
      {"WIN32_DiskDrive where Index=99999999999999999999", -1},
      {"WIN32_DiskDrive", -1},
      {"WIN32_LogicalDisk where Index=1", -1},
      {"", -1},
  };
  for (const auto& [selection, expected] : cases) {
    EXPECT_EQ(ParseDiskDriveSelection(selection), expected) << selection;
  }
}

TEST(LinuxStorageDescriptor, TextsComeBackWhatTheyWereThroughTheLogicsDecoder) {
  DiskIdentity identity;
  identity.vendor = "ATA";
  identity.model = "4142";  // plain, it would read as hex "AB"
  // The spaces around the serial are dropped when it is stored, as the decoded text shows.
  identity.serial = "  WD-123 456  ";
  identity.busType = 11;
  const auto descriptor = BuildStorageDescriptor(identity);
  ASSERT_GE(descriptor.size(), storage_descriptor::kRawData);
  const auto productOffset = GetU32(descriptor.data() + storage_descriptor::kProductIdOffset);
  const auto serialOffset = GetU32(descriptor.data() + storage_descriptor::kSerialNumberOffset);
  EXPECT_EQ(media::DecodeDescriptorText(descriptor.data(), descriptor.size(), productOffset),
            "4142");
  EXPECT_EQ(media::DecodeDescriptorText(descriptor.data(), descriptor.size(), serialOffset),
            "WD-123 456");
  EXPECT_EQ(GetU32(descriptor.data() + storage_descriptor::kBusType), 11u);
  // The 32-bit value at byte 4 holds the descriptor's total length.
  EXPECT_EQ(GetU32(descriptor.data() + 4), descriptor.size());

  identity.serial.clear();
  identity.model = "Caf\xC3\xA9";  // not ASCII: kept readable, not emptied
  const auto second = BuildStorageDescriptor(identity);
  // An empty serial leaves its offset at 0, so no text is pointed to.
  EXPECT_EQ(GetU32(second.data() + storage_descriptor::kSerialNumberOffset), 0u);
  // "Caf" plus the two bytes of the non-ASCII letter, each stored as '_', decodes to five
  // characters.
  EXPECT_EQ(
      media::DecodeDescriptorText(second.data(), second.size(),
                                  GetU32(second.data() + storage_descriptor::kProductIdOffset)),
      "Caf__");
}

TEST(LinuxWmiObject, CarriesThePropertiesTheIdentificationReads) {
  DiskIdentity identity;
  identity.model = "Generic Flash Disk";
  identity.serial = "201804ABCDEF";
  identity.interfaceType = "USB";
  identity.pnpDeviceId = "USBSTOR\\DISK&VEN_GENERIC&PROD_FLASH_DISK&REV_8.07\\201804ABCDEF&0";
  // The object is a list of Name=Value lines; Index comes from the second argument.
  const auto object = BuildWmiObject(identity, 5, 1000204886016ULL);
  auto has = [&object](const std::string& line) {
    return std::find(object.begin(), object.end(), line) != object.end();
  };
  EXPECT_TRUE(has("Index=5"));
  EXPECT_TRUE(has("Model=Generic Flash Disk"));
  EXPECT_TRUE(has("SerialNumber=201804ABCDEF"));
  EXPECT_TRUE(has("InterfaceType=USB"));
  EXPECT_TRUE(has("PNPDeviceID=" + identity.pnpDeviceId));
  identity.serial.clear();
  const auto noSerial = BuildWmiObject(identity, 5, 0);
  // With the serial empty no line starts with SerialNumber, not even one with an empty value.
  for (const auto& line : noSerial) EXPECT_NE(line.rfind("SerialNumber", 0), 0u) << line;
}

TEST(LinuxAtaIdentify, AcceptsOnlyPlausibleIdentifyData) {
  IdentifyData data{};
  EXPECT_FALSE(IdentifyDataLooksValid(data));  // nothing came
  // With data[0] set to 0x40 and a nonzero byte at 54, the check accepts.
  data[0] = 0x40;
  data[54] = 'S';
  EXPECT_TRUE(IdentifyDataLooksValid(data));
  data[1] = 0x85;  // a packet device's word 0
  EXPECT_FALSE(IdentifyDataLooksValid(data));
  // data[1] is cleared before the checksum case so only the signature and sum decide.
  data[1] = 0;
  data[510] = 0xA5;  // signature: the checksum must then hold
  std::uint8_t sum = 0;
  // Bytes 0..510 sum to 0x40 + 'S' (0x53) + 0xA5 = 0x138, kept in 8 bits as 0x38; byte 511 becomes
  // 0x100 - 0x38 = 0xC8, so all 512 bytes add up to 0 mod 256.
  for (int i = 0; i < 511; ++i) sum = static_cast<std::uint8_t>(sum + data[i]);
  data[511] = static_cast<std::uint8_t>(0x100 - sum);
  EXPECT_TRUE(IdentifyDataLooksValid(data));
  // Flipping one bit breaks the sum, and the data is refused.
  data[511] ^= 1;
  EXPECT_FALSE(IdentifyDataLooksValid(data));
}

TEST(LinuxAtaPassThrough, ReadsTheReturnedRegistersFromTheSense) {
  // Descriptor format: an information descriptor first, then the ATA Status
  // Return descriptor of READ NATIVE MAX ADDRESS EXT (address 0x70_6D74_B0AF).
  const std::vector<std::uint8_t> descriptor = {
      0x72, 0x01, 0x00, 0x1D, 0, 0, 0,    26,                         // header
      0x00, 0x0A, 0x80, 0,    0, 0, 0,    0,    0,    0,    0,    0,  // information
      0x09, 0x0C, 0x01, 0x00, 0, 0, 0x6D, 0xAF, 0x70, 0xB0, 0x00, 0x74, 0x40, 0x50};
  AtaRegisters answer;
  // The same true flag is passed on to NativeMaxAddress, which builds the address from the
  // registers read here.
  ASSERT_TRUE(RegistersFromSense(descriptor.data(), descriptor.size(), true, answer));
  EXPECT_EQ(NativeMaxAddress(answer, true), 0x70'6D74'B0AFu);
  EXPECT_EQ(answer.command, 0x50);  // status

  struct Case {
    const char* name;
    std::vector<std::uint8_t> sense;
    bool read;
  };
  // Each variant starts from the accepted descriptor and changes one thing.
  auto errorStatus = descriptor;
  errorStatus[33] = 0x51;  // ERR
  auto cut = descriptor;
  cut.resize(30);  // the descriptor does not fit
  auto overlong = descriptor;
  overlong[9] = 0xFF;  // a first descriptor that runs past the end
  // The two fixed-format senses differ only in byte 8 (0x00 against 0x20), and that byte alone
  // turns the result from read to refused.
  const std::vector<Case> cases = {
      {"error bit", errorStatus, false},
      {"truncated", cut, false},
      {"descriptor past the end", overlong, false},
      {"fixed format, 24-bit address",
       {0x70, 0, 0x01, 0x00, 0x50, 0x40, 0, 0, 0x00, 0x56, 0x34, 0x12, 0, 0x1D},
       true},
      {"fixed format, upper bits lost",
       {0x70, 0, 0x01, 0x00, 0x50, 0x40, 0, 0, 0x20, 0x56, 0x34, 0x12, 0, 0x1D},
       false},
      {"nothing", {}, false},
      {"other format", {0x7F, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AtaRegisters registers;
    // Every table case passes false as the flag.
    EXPECT_EQ(
        RegistersFromSense(c.sense.data(), static_cast<unsigned>(c.sense.size()), false, registers),
        c.read);
  }
  AtaRegisters fixed;
  const std::vector<std::uint8_t> fixedSense = {0x70, 0,    0x01, 0x00, 0x50, 0x40, 0,
                                                0,    0x00, 0x56, 0x34, 0x12, 0,    0x1D};
  ASSERT_TRUE(RegistersFromSense(fixedSense.data(), 14, false, fixed));
  EXPECT_EQ(NativeMaxAddress(fixed, false), 0x12'3456u);
}

TEST(LinuxSwaps, ReadsTheDevicePathsOfTheSwapAreas) {
  // The header line and lines with too few fields are skipped, \040 in a path becomes a space,
  // tabs and spaces both separate fields, and the last line needs no newline.
  EXPECT_EQ(ParseSwaps("Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n"
                       "/dev/sdb2                               partition\t1048572\t0\t-2\n"
                       "/swap\\040file                           file\t\t4096\t\t0\t\t-3\n"
                       "garbage\n\n"
                       "/dev/dm-1 partition 1 0 -4"),
            (std::vector<std::string>{"/dev/sdb2", "/swap file", "/dev/dm-1"}));
  // Empty text and a header alone both give no paths.
  EXPECT_TRUE(ParseSwaps("").empty());
  EXPECT_TRUE(ParseSwaps("Filename Type Size Used Priority\n").empty());
}

TEST(LinuxMountInfo, ReadsFieldsAndSkipsMalformedLines) {
  // Kept: the vda root, the loop1p1 mount with optional fields before "-", and the overlay;
  // dropped: a one-word line, a non-numeric major:minor and a line with no "-" separator.
  const auto mounts = ParseMountInfo(
      "26 1 254:0 / / rw,relatime - ext4 /dev/vda rw,discard\n"
      "90 26 7:1 /sub /media/my\\040disk rw shared:4 master:1 - vfat /dev/loop1p1 rw\n"
      "garbage\n"
      "91 26 x:y / /bad rw - ext4 /dev/sdz rw\n"
      "92 26 8:1 / /no-separator rw ext4 /dev/sda1 rw\n"
      "93 26 0:40 / /merged rw - overlay overlay rw,lowerdir=/l1:/l2,upperdir=/u\n");
  ASSERT_EQ(mounts.size(), 3u);
  EXPECT_EQ(mounts[0].major, 254u);
  EXPECT_EQ(mounts[0].mountPoint, "/");
  EXPECT_EQ(mounts[0].source, "/dev/vda");
  // \040 in the mount point is unescaped to a space, while root keeps the mounted subtree.
  EXPECT_EQ(mounts[1].mountPoint, "/media/my disk");
  EXPECT_EQ(mounts[1].root, "/sub");
  EXPECT_EQ(mounts[1].fsType, "vfat");
  // The options after the source are kept whole, commas and colons included.
  EXPECT_EQ(mounts[2].superOptions, "rw,lowerdir=/l1:/l2,upperdir=/u");
}

// A fake sysfs in which /sys/dev/block/M:m links to each device's folder.
class FakeBlockTree {
 public:
  // root is declared before paths, so it exists when its path is copied here.
  FakeBlockTree() { paths.sys = root.path().string(); }

  // The disk's real folder is devices/<name>; block/<name> and dev/block/<M:m> are symlinks to it,
  // one for listing and one for major:minor lookups. Size is given in sectors.
  void AddDisk(const std::string& name, const std::string& dev, std::uint64_t sectors) {
    const fs::path dir = root.path() / "devices" / name;
    WriteText(dir / "dev", dev);
    WriteText(dir / "size", std::to_string(sectors));
    WriteText(dir / "ro", "0");
    WriteText(dir / "removable", "0");
    fs::create_directories(root.path() / "block");
    fs::create_directory_symlink(dir, root.path() / "block" / name);
    Link(dev, dir);
  }
  // A partition's folder sits inside its disk's folder with partition, start and size files; its
  // dev/block link is what joins a mounted major:minor to that folder.
  void AddPartition(const std::string& disk, const std::string& name, const std::string& dev,
                    std::uint64_t start, std::uint64_t sectors) {
    const fs::path dir = root.path() / "devices" / disk / name;
    WriteText(dir / "dev", dev);
    WriteText(dir / "partition", "1");
    WriteText(dir / "start", std::to_string(start));
    WriteText(dir / "size", std::to_string(sectors));
    Link(dev, dir);
  }

  test::TempDir root;
  SystemPaths paths;

 private:
  // Creates dev/block on first use, then links one major:minor name to the folder.
  void Link(const std::string& dev, const fs::path& dir) {
    fs::create_directories(root.path() / "dev" / "block");
    fs::create_directory_symlink(dir, root.path() / "dev" / "block" / dev);
  }
};

TEST(LinuxLetters, OrderedByDiskThenFirstSectorOneLetterPerDevice) {
  FakeBlockTree tree;
  tree.AddDisk("sda", "8:0", 1000000);
  tree.AddPartition("sda", "sda1", "8:1", 2048, 4096);
  tree.AddPartition("sda", "sda2", "8:2", 8192, 4096);
  tree.AddDisk("sdb", "8:16", 500000);  // a file system on the whole disk
  DiskNumbering numbering;
  numbering.Update(ListWholeDisks(tree.paths));
  ASSERT_EQ(numbering.NumberOf("sda"), 0);
  const auto mounts = ParseMountInfo(
      "1 0 8:16 / /media/whole rw - ext4 /dev/sdb rw\n"
      "2 0 8:2 /data /srv/bind rw - ext4 /dev/sda2 rw\n"  // bind of a subtree first
      "3 0 8:2 / /home rw - ext4 /dev/sda2 rw\n"
      "4 0 8:1 / /boot rw - ext4 /dev/sda1 rw\n"
      "5 0 254:7 / /elsewhere rw - ext4 /dev/dm-7 rw\n"  // not a numbered disk
      "6 0 0:30 / /tmp rw - tmpfs tmpfs rw\n");
  // Letters start at C and go by disk number, then first sector: sda1 at 2048 gets C although
  // mounted after sda2, sda2 at 8192 gets D, and the whole sdb gets E.
  const auto letters = AssignLetters(tree.paths, numbering, mounts);
  // dm-7 belongs to no numbered disk and tmpfs has no block device, so only three letters come
  // out.
  ASSERT_EQ(letters.size(), 3u);
  EXPECT_EQ(letters[0].letter, 'C');
  EXPECT_EQ(letters[0].mountPoint, "/boot");
  EXPECT_EQ(letters[0].location.firstSector, 2048u);
  EXPECT_EQ(letters[1].letter, 'D');
  // sda2 is mounted twice but gets one letter, recorded with /home rather than the earlier bind of
  // /data.
  EXPECT_EQ(letters[1].mountPoint, "/home");
  EXPECT_EQ(letters[1].location.sectors, 4096u);
  EXPECT_EQ(letters[2].letter, 'E');
  EXPECT_EQ(letters[2].diskNumber, 1);
  // A file system on a whole disk covers it from sector 0 over all its sectors.
  EXPECT_EQ(letters[2].location.firstSector, 0u);
  EXPECT_EQ(letters[2].location.sectors, 500000u);
}

TEST(LinuxLetters, NoMoreThanTwentyFourLetters) {
  FakeBlockTree tree;
  tree.AddDisk("sda", "8:0", 1000000);
  std::string mountinfo;
  for (int i = 1; i <= 30; ++i) {
    // The partitions' numbers 259:i share nothing with the disk's 8:0; only the folder nesting
    // under devices/sda ties them to disk 0.
    const std::string dev = "259:" + std::to_string(i);
    // Partition i starts at 1000*i, so first-sector order is m1, m2, up to m30.
    tree.AddPartition("sda", "sda" + std::to_string(i), dev, 1000u * i, 100);
    mountinfo +=
        std::to_string(i) + " 0 " + dev + " / /m" + std::to_string(i) + " rw - ext4 /dev/x rw\n";
  }
  DiskNumbering numbering;
  numbering.Update(ListWholeDisks(tree.paths));
  const auto letters = AssignLetters(tree.paths, numbering, ParseMountInfo(mountinfo));
  // C through Z is 24 letters; partitions 25 to 30 get none.
  ASSERT_EQ(letters.size(), 24u);
  EXPECT_EQ(letters.back().letter, 'Z');
  EXPECT_EQ(letters.back().mountPoint, "/m24");
}

}  // namespace
}  // namespace kalvorin::device::linuxbackend
