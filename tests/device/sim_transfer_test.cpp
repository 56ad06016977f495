// Transfers on simulated disks: faults at block granularity, the end of the
// image, and plain files.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

#include "device/sim/SimPlatform.h"
#include "device/sim/demo/ImageFile.h"
#include "device/sim/demo/MachineBuilder.h"
#include "support/TempDir.h"

namespace kalvorin::device {
namespace {

// 128 sectors of 512 bytes, 65536 bytes, the transfer size used by most reads below.
constexpr std::uint32_t kBlock = 128 * 512;

// Every test starts from disk 1, 4096 sectors long, with read faults on sectors 1000 to 1007, a
// write fault on 2000 and seek faults on 3000 and 3001.
class SimTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    machine.AddDisk(1, 4096).ReadFault(1000, 8).WriteFault(2000, 1).SeekFault(3000, 2);
    std::string error;
    ASSERT_TRUE(machine.Write(error)) << error;
    platform = CreateSimulatedPlatform(machine.folder(), error);
    ASSERT_NE(platform, nullptr) << error;
  }
  std::unique_ptr<File> OpenDisk1() {
    return platform->Open("\\\\.\\PHYSICALDRIVE1", Access::ReadWrite, Share::ReadWrite,
                          Disposition::OpenExisting);
  }

  // dir is declared before machine, so the folder exists when the builder is built from its path;
  // members are initialised in order of declaration.
  test::TempDir dir;
  demo::MachineBuilder machine{dir.path().string()};
  std::unique_ptr<Platform> platform;
};

TEST_F(SimTransfer, FaultsFailEveryBlockThatTouchesAListedSector) {
  auto disk = OpenDisk1();
  ASSERT_NE(disk, nullptr);
  std::vector<std::uint8_t> buffer(kBlock);
  struct Case {
    std::uint64_t firstSector;
    std::uint32_t sectors;
    bool readSucceeds;
  };
  // Faulty read sectors: 1000..1007.
  const Case cases[] = {
      {896, 104, true},   // ends at 999
      {896, 105, false},  // ends at 1000
      {1007, 1, false},  {1008, 128, true}, {992, 128, false}, {0, 128, true},
  };
  // Each case is checked twice, through Seek then Read and through ReadUncached: {992, 128} covers
  // sectors 992 to 1119, which includes 1000, and fails, while {1008, 128} starts just past 1007
  // and succeeds.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstSector);
    ASSERT_TRUE(disk->Seek(c.firstSector * 512));
    // Set to 99 so that a success which leaves the count unchanged would be noticed; it is checked
    // only on success.
    std::uint32_t transferred = 99;
    EXPECT_EQ(disk->Read(buffer.data(), c.sectors * 512, transferred), c.readSucceeds);
    if (c.readSucceeds) {
      EXPECT_EQ(transferred, c.sectors * 512);
    }
    EXPECT_EQ(disk->ReadUncached(c.firstSector * 512, buffer.data(), c.sectors * 512),
              c.readSucceeds);
  }
  // A faulty read range does not affect writes, and the reverse.
  std::uint32_t transferred = 0;
  // Sector 1000 fails reads but takes a write.
  ASSERT_TRUE(disk->Seek(1000 * 512));
  EXPECT_TRUE(disk->Write(buffer.data(), 512, transferred));
  // 1936 + 128 = 2064, so this block covers the write fault at 2000: the write fails with nothing
  // transferred, while the same block still reads.
  ASSERT_TRUE(disk->Seek(1936 * 512));
  EXPECT_FALSE(disk->Write(buffer.data(), kBlock, transferred));
  EXPECT_EQ(transferred, 0u);
  ASSERT_TRUE(disk->Seek(1936 * 512));
  EXPECT_TRUE(disk->Read(buffer.data(), kBlock, transferred));
  // Seeking onto a listed sector fails; next to it succeeds.
  EXPECT_FALSE(disk->Seek(3000 * 512));
  // An offset 100 bytes into sector 3001 also fails: what counts is the sector the offset falls
  // in.
  EXPECT_FALSE(disk->Seek(3001 * 512 + 100));
  EXPECT_TRUE(disk->Seek(2999 * 512));
  EXPECT_TRUE(disk->Seek(3002 * 512));
}

// A disk that answers every request late, and some sectors later still: a
// transfer touching them waits their delay, then fails when they are faulty.
TEST_F(SimTransfer, DroppedWritesSucceedAndKeepTheOldDataOfTheirSectorsOnly) {
  // Disk 2, 64 sectors, drops writes on sectors 10 and 11 and from 40 onward; the range of 100
  // runs past the image, so 24 sectors, 40 to 63, are affected.
  machine.AddDisk(2, 64).DropWrites(10, 2).DropWrites(40, 100);
  std::string error;
  ASSERT_TRUE(machine.Write(error)) << error;
  // The image is filled with 0xEE first, so dropped sectors show as 0xEE after the writes.
  ASSERT_TRUE(demo::WriteAt(machine.ImagePath(2), 0, std::vector<std::uint8_t>(64 * 512, 0xEE)));
  auto disk = platform->Open("\\\\.\\PHYSICALDRIVE2", Access::ReadWrite, Share::ReadWrite,
                             Disposition::OpenExisting);
  ASSERT_NE(disk, nullptr);
  // One write over everything, then one over sectors 9 and 10.
  const std::vector<std::uint8_t> zeros(64 * 512, 0);
  std::uint32_t done = 0;
  ASSERT_TRUE(disk->Seek(0));
  // The write reports all 64 * 512 bytes, dropped sectors included.
  ASSERT_TRUE(disk->Write(zeros.data(), 64 * 512, done));
  EXPECT_EQ(done, 64u * 512);
  const std::vector<std::uint8_t> ones(2 * 512, 0x11);
  ASSERT_TRUE(disk->Seek(9 * 512));
  // The two sectors are 9 and 10: 9 takes 0x11, 10 keeps its 0xEE.
  ASSERT_TRUE(disk->Write(ones.data(), 2 * 512, done));
  EXPECT_EQ(done, 2u * 512);
  ASSERT_TRUE(disk->Close());
  // Expected image: zeros, 0xEE on 10 and 11 and on 40 to 63, then 0x11 on sector 9.
  auto expected = zeros;
  std::fill_n(expected.begin() + 10 * 512, 2 * 512, 0xEE);
  std::fill_n(expected.begin() + 40 * 512, 24 * 512, 0xEE);
  std::fill_n(expected.begin() + 9 * 512, 512, 0x11);
  EXPECT_TRUE(demo::ReadAt(machine.ImagePath(2), 0, 64 * 512) == expected);
}

TEST_F(SimTransfer, TheNativeCapacityIsTheDescriptionsAnswer) {
  // The description gives a native maximum of 100 and an overlay of 200 sectors, and both are
  // answered as they stand.
  machine.AddDisk(2, 64).Smart("M", "S").NativeMax(100);
  machine.Disk(2).overlayMaxSectors = 200;
  // SMART data with no native maximum: answered, with the image size of 64 sectors as native and
  // no overlay.
  machine.AddDisk(3, 64).Smart("M", "S");
  machine.AddDisk(4, 64).Smart("M", "S").nativeMaxFails = true;
  // Without SMART data the disk answers NotAta, and so does disk 6 with its added arguments, as
  // the cases below require.
  machine.AddDisk(5, 64);
  machine.AddDisk(6, 64).Smart("CD", "S", 1, true);
  std::string error;
  ASSERT_TRUE(machine.Write(error)) << error;
  using Answer = NativeCapacity::Answer;
  struct Case {
    int disk;
    Answer answer;
    std::uint64_t native;
    std::optional<std::uint64_t> overlay;
  };
  const Case cases[] = {{2, Answer::Answered, 100, 200},
                        {3, Answer::Answered, 64, std::nullopt},
                        {4, Answer::NoAnswer, 0, std::nullopt},
                        {5, Answer::NotAta, 0, std::nullopt},
                        {6, Answer::NotAta, 0, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disk);
    auto disk = platform->Open("\\\\.\\PHYSICALDRIVE" + std::to_string(c.disk), Access::Read,
                               Share::ReadWrite, Disposition::OpenExisting);
    ASSERT_NE(disk, nullptr);
    const NativeCapacity capacity = disk->NativeMaximum();
    EXPECT_EQ(capacity.answer, c.answer);
    EXPECT_EQ(capacity.nativeSectors, c.native);
    EXPECT_EQ(capacity.overlaySectors, c.overlay);
  }
  // The same image opened by its file path is a plain file and answers NotAta.
  auto file = platform->Open(machine.ImagePath(3), Access::Read, Share::ReadWrite,
                             Disposition::OpenExisting);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->NativeMaximum().answer, Answer::NotAta);
}

TEST_F(SimTransfer, DelaysHoldEachTransferBeforeItIsAnswered) {
  // Every request waits 20 ms; sectors 500 to 507 wait a further 300 ms, and 504 also fails reads.
  machine.Disk(1).Delay(20).Slow(500, 8, 300).ReadFault(504, 1);
  std::string error;
  ASSERT_TRUE(machine.Write(error)) << error;
  auto disk = OpenDisk1();
  ASSERT_NE(disk, nullptr);
  std::vector<std::uint8_t> buffer(kBlock);
  // Times Seek plus one kBlock transfer in milliseconds; ok is false if either step fails.
  const auto timed = [&](std::uint64_t sector, bool write, bool& ok) {
    const auto start = std::chrono::steady_clock::now();
    std::uint32_t transferred = 0;
    ok = disk->Seek(sector * 512) && (write ? disk->Write(buffer.data(), kBlock, transferred)
                                            : disk->Read(buffer.data(), kBlock, transferred));
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
  };
  bool ok = false;
  // The block at 0 touches no slow sector: at least the 20 ms delay, well under 300.
  const auto plain = timed(0, false, ok);
  EXPECT_TRUE(ok);
  EXPECT_GE(plain, 20);
  EXPECT_LT(plain, 300);
  // 384 + 128 = 512, so sectors 384 to 511 include 500 to 507: at least 20 + 300 = 320 ms.
  EXPECT_GE(timed(384, true, ok), 320);  // touches the slow sectors, written
  EXPECT_TRUE(ok);
  // Sectors 448 to 575 include 504, so the read still waits the full delay, then fails.
  EXPECT_GE(timed(448, false, ok), 320);  // and one of them unreadable
  EXPECT_FALSE(ok);
}

TEST_F(SimTransfer, WritesReachTheImageAndReadsComeBack) {
  auto disk = OpenDisk1();
  ASSERT_NE(disk, nullptr);
  std::vector<std::uint8_t> pattern(1024);
  // i * 7 cut down to a byte, so neighbouring bytes differ.
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(i * 7);
  std::uint32_t transferred = 0;
  // 1024 bytes from sector 10 fill sectors 10 and 11.
  ASSERT_TRUE(disk->Seek(10 * 512));
  ASSERT_TRUE(disk->Write(pattern.data(), 1024, transferred));
  EXPECT_EQ(transferred, 1024u);
  // The position advanced by the transfer.
  ASSERT_TRUE(disk->Write(pattern.data(), 512, transferred));
  // The image is checked through ReadAt only after Close.
  EXPECT_TRUE(disk->Close());
  EXPECT_EQ(demo::ReadAt(machine.ImagePath(1), 10 * 512, 1024), pattern);
  EXPECT_EQ(demo::ReadAt(machine.ImagePath(1), 12 * 512, 512),
            std::vector<std::uint8_t>(pattern.begin(), pattern.begin() + 512));
  // After Close() the file only fails.
  EXPECT_FALSE(disk->Seek(0));
  EXPECT_FALSE(disk->Read(pattern.data(), 512, transferred));
  EXPECT_FALSE(disk->Close());
}

// From sector 4088 only 8 sectors remain: asking for 128 gives 8 * 512 = 4096 bytes and succeeds,
// and a read at the very end succeeds with 0 bytes.
TEST_F(SimTransfer, ReadingPastTheEndIsAShortSuccessfulRead) {
  auto disk = OpenDisk1();
  ASSERT_NE(disk, nullptr);
  std::vector<std::uint8_t> buffer(kBlock);
  std::uint32_t transferred = 0;
  ASSERT_TRUE(disk->Seek((4096 - 8) * 512));
  EXPECT_TRUE(disk->Read(buffer.data(), kBlock, transferred));
  EXPECT_EQ(transferred, 8u * 512);
  EXPECT_TRUE(disk->Read(buffer.data(), kBlock, transferred));
  EXPECT_EQ(transferred, 0u);
  // ReadUncached does not do short reads: the same request past the end fails.
  EXPECT_FALSE(disk->ReadUncached((4096 - 8) * 512, buffer.data(), kBlock));
  std::uint64_t size = 0;
  EXPECT_TRUE(disk->Size(size));
  // 4096 sectors of 512 bytes, 2097152 bytes.
  EXPECT_EQ(size, 4096u * 512);
}

TEST_F(SimTransfer, OpenedReadOnlyTheDiskRefusesWrites) {
  auto disk =
      platform->Open("\\\\.\\PhysicalDrive1", Access::Read, Share::Read, Disposition::OpenExisting);
  ASSERT_NE(disk, nullptr);
  std::uint8_t sector[512] = {};
  std::uint32_t transferred = 0;
  // A disk opened with read access refuses writes but still reads.
  EXPECT_FALSE(disk->Write(sector, 512, transferred));
  EXPECT_TRUE(disk->Read(sector, 512, transferred));
}

TEST_F(SimTransfer, OtherPathsArePlainFiles) {
  const std::string path = dir.file("copy.img");
  // A path that names no disk and no existing file does not open with OpenExisting.
  EXPECT_EQ(platform->Open(path, Access::ReadWrite, Share::ReadWrite, Disposition::OpenExisting),
            nullptr);
  auto created = platform->OpenImageTarget(path, std::nullopt);
  ASSERT_NE(created, nullptr);
  const char text[] = "0123456789";
  std::uint32_t transferred = 0;
  // 10 bytes written at offset 512 give a file of 522 bytes.
  ASSERT_TRUE(created->Seek(512));
  ASSERT_TRUE(created->Write(text, 10, transferred));
  std::uint32_t returned = 0;
  std::uint8_t answer[64];
  // A plain file refuses device control requests.
  EXPECT_FALSE(created->DeviceIoControl(0x00560000, nullptr, 0, answer, sizeof answer, returned));
  ASSERT_TRUE(created->Close());

  auto reopened = platform->Open(path, Access::Read, Share::Read, Disposition::OpenExisting);
  ASSERT_NE(reopened, nullptr);
  std::uint64_t size = 0;
  ASSERT_TRUE(reopened->Size(size));
  EXPECT_EQ(size, 522u);
  // A name taken is never created again; the file confirmed is replaced,
  // and only while the name still leads to it.
  reopened.reset();
  // An existing name is refused when no identity is given, and also when the identity given is not
  // that file's.
  EXPECT_EQ(platform->OpenImageTarget(path, std::nullopt), nullptr);
  EXPECT_EQ(platform->OpenImageTarget(path, FileIdentity{1, 2}), nullptr);
  // The identity read from the file itself is accepted, and the file is truncated to 0 bytes.
  auto truncated = platform->OpenImageTarget(path, platform->ExistingFile(path));
  ASSERT_NE(truncated, nullptr);
  ASSERT_TRUE(truncated->Size(size));
  EXPECT_EQ(size, 0u);
  // A folder is not a file.
  EXPECT_EQ(
      platform->Open(dir.path().string(), Access::Read, Share::Read, Disposition::OpenExisting),
      nullptr);
}

TEST_F(SimTransfer, DevicePathsOpenOnlyListedDisks) {
  // Disk 0 is not listed in this fixture; 01, -1, a missing number and trailing characters are
  // refused as names, and 128 and 999 are not listed either; letters with no description do not
  // open.
  const char* refused[] = {
      "\\\\.\\PHYSICALDRIVE0",
      "\\\\.\\PHYSICALDRIVE01",
      "\\\\.\\PHYSICALDRIVE128",
      "\\\\.\\PHYSICALDRIVE-1",
      "\\\\.\\PHYSICALDRIVE",
      "\\\\.\\PHYSICALDRIVE1x",
      "\\\\.\\PHYSICALDRIVE999",
      "\\\\.\\Something",
      "\\\\.\\D:",
      "\\\\.\\A:",
      "",
  };
  for (const char* path : refused) {
    SCOPED_TRACE(path);
    EXPECT_EQ(platform->Open(path, Access::ReadWrite, Share::ReadWrite, Disposition::OpenExisting),
              nullptr);
  }
  // The device prefix matches without regard to case.
  EXPECT_NE(platform->Open("\\\\.\\physicaldrive1", Access::ReadWrite, Share::ReadWrite,
                           Disposition::OpenExisting),
            nullptr);
}

TEST_F(SimTransfer, AnImageTargetNamingADiskOpensNothing) {
  // OpenImageTarget refuses a device path; disk 1 keeps its full 4096 sectors afterwards, so
  // nothing was truncated.
  EXPECT_EQ(platform->OpenImageTarget("\\\\.\\PHYSICALDRIVE1", std::nullopt), nullptr);
  auto disk =
      platform->Open("\\\\.\\PHYSICALDRIVE1", Access::Read, Share::Read, Disposition::OpenExisting);
  ASSERT_NE(disk, nullptr);
  std::uint64_t size = 0;
  ASSERT_TRUE(disk->Size(size));
  EXPECT_EQ(size, 4096u * 512);
}

}  // namespace
}  // namespace kalvorin::device
