// What stores on a disk without the kernel refusing the job's exclusive
// open: a file system mounted through a loop device stacked on the disk, a
// second loop device over the same file, a program writing the disk without
// a lock; and a copy whose target is the source's own storage. Each is
// refused before anything is written, on loop devices the tests attach.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "device/sim/demo/ImageFile.h"
#include "jobs/Jobs.h"
#include "jobs/LoopJobFixture.h"
#include "jobs/Messages.h"
#include "support/LoopDevice.h"

namespace kalvorin::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kSectors = 65536;   // 32 MiB images
constexpr std::uint64_t kOffset = 4194304;  // where the stacked file system starts

std::string Quote(const std::string& text) { return "'" + text + "'"; }

class BackDoors : public LoopJobTest {
 protected:
  media::listeSupport Listed(const LoopDevice& loop) {
    media::listeSupport record = Record(loop.name(), "LOOP");
    EXPECT_TRUE(record.Identite.has_value()) << loop.name() << " was not identified";
    return record;
  }
  // An ext4 file system made on `device` and mounted on a folder of the
  // test's; null with skipReason set when the machine does not allow it.
  std::unique_ptr<MountedFileSystem> MountExt4(const std::string& device, fs::path& where) {
    if (RunShell("mkfs.ext4 -q -F " + Quote(device) + " >/dev/null 2>&1") != 0) {
      skipReason = "mkfs.ext4 is missing or refused";
      return nullptr;
    }
    where = dir.path() / ("mnt-" + std::to_string(++mounts_));
    fs::create_directory(where);
    auto mounted = MountedFileSystem::Mount(device, where.string(), skipReason);
    return mounted;
  }

 private:
  int mounts_ = 0;
};

// (a) mount -o loop,offset=... of the disk: the erase of that range, of the
// whole disk and a copy onto the disk are refused naming the mount point and
// the stacked device; the file system is intact afterwards.
TEST_F(BackDoors, AFileSystemMountedThroughAStackedLoopDeviceKeepsTheDiskFromWrites) {
  const std::string image = dir.file("disk.img");
  ASSERT_TRUE(demo::CreateSparseImage(image, kSectors));
  auto disk = Attach(image);
  if (!disk) GTEST_SKIP() << skipReason;
  LoopDevice::Options stackedOptions;
  stackedOptions.offset = kOffset;
  auto stacked = Attach(disk->path(), stackedOptions);
  if (!stacked) GTEST_SKIP() << skipReason;
  fs::path mountPoint;
  auto mounted = MountExt4(stacked->path(), mountPoint);
  if (!mounted) GTEST_SKIP() << skipReason;
  const std::string inside = (mountPoint / "source.img").string();
  ASSERT_TRUE(demo::CreateSparseImage(inside, 64));
  // The sectors before the file system: the mounted file system never
  // writes them, and every refused job would have written them first.
  const auto before = demo::ReadAt(image, 0, kOffset);

  media::listeSupport record = Listed(*disk);
  media::listeSupport stackedRecord = Listed(*stacked);
  const std::string expected =
      "montés sur " + mountPoint.string() + " (par " + stacked->path() + ")";
  for (int job = 0; job < 3; ++job) {
    SCOPED_TRACE(job);
    window = ScriptedWindow{};
    media::listeSupport sourceImage;
    sourceImage.TypeSupport = media::kImage;
    sourceImage.CheminImage = dir.file("elsewhere.img");
    ASSERT_TRUE(demo::CreateSparseImage(sourceImage.CheminImage, 64));
    if (job == 0) jobs::FormaterSupport(*context, record, kOffset / 512, 4096);
    if (job == 1) jobs::FormaterSupport(*context, record, 0, record.NBSct);
    if (job == 2) jobs::CopierSupport(*context, sourceImage, record, 0, 0, 64);
    ASSERT_EQ(window.messages.size(), 1u) << "refused before the confirmation";
    EXPECT_NE(window.messages[0].text.find(expected), std::string::npos) << window.messages[0].text;
  }
  // Reading stays allowed; a copy of the disk onto what is built on it, or
  // into a file of the file system stored on it, is not.
  window = ScriptedWindow{};
  media::listeSupport intoMount;
  intoMount.TypeSupport = media::kImage;
  intoMount.CheminImage = (mountPoint / "copy.img").string();
  jobs::CopierSupport(*context, record, intoMount, 0, 0, 64);
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0].text,
            jobs::TargetFileOnSourceText(intoMount.CheminImage, record.NumDisque));
  EXPECT_FALSE(fs::exists(intoMount.CheminImage));
  window = ScriptedWindow{};
  jobs::CopierSupport(*context, record, stackedRecord, 0, 0, 64);
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0].text,
            jobs::DisksShareStorageText(record.NumDisque, stackedRecord.NumDisque));

  mounted.reset();
  EXPECT_EQ(demo::ReadAt(image, 0, kOffset), before);
  EXPECT_EQ(RunShell("fsck.ext4 -fn " + Quote(stacked->path()) + " >/dev/null 2>&1"), 0);
}

// (b) Two loop devices over one file, the first mounted: the second is
// refused for an erase.
TEST_F(BackDoors, ALoopDeviceSharingItsFileWithAMountedOneIsNotErased) {
  const std::string image = dir.file("shared.img");
  ASSERT_TRUE(demo::CreateSparseImage(image, kSectors));
  auto first = Attach(image);
  if (!first) GTEST_SKIP() << skipReason;
  auto second = Attach(image);
  if (!second) GTEST_SKIP() << skipReason;
  fs::path mountPoint;
  auto mounted = MountExt4(first->path(), mountPoint);
  if (!mounted) GTEST_SKIP() << skipReason;

  media::listeSupport record = Listed(*second);
  jobs::FormaterSupport(*context, record, 0, record.NBSct);
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_NE(window.messages[0].text.find("montés sur " + mountPoint.string() + " (par " +
                                         first->path() + ")"),
            std::string::npos)
      << window.messages[0].text;
  mounted.reset();
  EXPECT_EQ(RunShell("fsck.ext4 -fn " + Quote(first->path()) + " >/dev/null 2>&1"), 0);
}

// (c) A copy of a loop disk into the very file behind it is refused before
// the file is opened, even confirmed as an existing file to replace.
TEST_F(BackDoors, ACopyIntoTheFileBehindItsSourceIsRefused) {
  const std::string image = dir.file("backing.img");
  ASSERT_TRUE(demo::CreateSparseImage(image, kSectors));
  ASSERT_TRUE(demo::WriteAt(image, 0, std::vector<std::uint8_t>(512 * 64, 0x5a)));
  auto disk = Attach(image);
  if (!disk) GTEST_SKIP() << skipReason;
  const auto before = demo::ReadAt(image, 0, kSectors * 512);

  media::listeSupport record = Listed(*disk);
  // Also named through a link and a path with "..": the numbers decide.
  fs::create_directory(dir.path() / "sub");
  fs::create_symlink(image, dir.path() / "alias.img");
  for (const std::string& path :
       {image, (dir.path() / "sub" / ".." / "backing.img").string(), dir.file("alias.img")}) {
    SCOPED_TRACE(path);
    window = ScriptedWindow{};
    media::listeSupport target;
    target.TypeSupport = media::kImage;
    target.CheminImage = path;
    target.ImageRemplacee = native.ExistingFile(path);
    jobs::CopierSupport(*context, record, target, 0, 0, kSectors);
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_NE(window.messages[0].text.find("support source"), std::string::npos)
        << window.messages[0].text;
  }
  EXPECT_TRUE(platform.opens.empty());
  EXPECT_EQ(demo::ReadAt(image, 0, kSectors * 512), before);
}

// (d) A program holding the disk open for writing without any lock: the
// exclusive open succeeds, the erase is still refused, naming it.
TEST_F(BackDoors, AProgramWritingTheDiskWithoutALockIsNamed) {
  const std::string image = dir.file("written.img");
  ASSERT_TRUE(demo::CreateSparseImage(image, kSectors));
  auto disk = Attach(image);
  if (!disk) GTEST_SKIP() << skipReason;
  std::string pidText;
  ASSERT_EQ(RunShell("sleep 60 3<>" + Quote(disk->path()) + " >/dev/null 2>&1 & echo $!", &pidText),
            0);
  const pid_t writer = static_cast<pid_t>(std::stol(pidText));
  struct Killer {
    pid_t pid;
    ~Killer() { ::kill(pid, SIGKILL); }
  } killer{writer};
  // The shell's child has the device open once its descriptor shows.
  const std::string fd3 = "/proc/" + std::to_string(writer) + "/fd/3";
  for (int i = 0; i < 100 && !fs::exists(fd3); ++i) ::usleep(20'000);
  ASSERT_TRUE(fs::exists(fd3));

  media::listeSupport record = Listed(*disk);
  jobs::FormaterSupport(*context, record, 0, record.NBSct);
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_NE(window.messages[0].text.find("par un autre programme (sleep, PID " +
                                         std::to_string(writer) + ")"),
            std::string::npos)
      << window.messages[0].text;
  // A check only reads: it runs.
  window = ScriptedWindow{};
  jobs::ControlerSupport(*context, record, 0, 4096);
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0].text, "Enregistrer le rapport ?");
}

}  // namespace
}  // namespace kalvorin::test
