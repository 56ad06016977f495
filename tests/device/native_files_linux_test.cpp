// Files of the Linux platform: positioned transfers, short reads, the
// uncached read, the flush on close, and the file services.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <vector>

#include "device/Platform.h"
#include "device/linux/LinuxPlatform.h"
#include "support/TempDir.h"

namespace kalvorin::device {
namespace {

namespace fs = std::filesystem;

// The i / 512 term shifts each sector's bytes, so data read from the wrong sector cannot match.
// For example, byte 0 is 0 while byte 512 is (3584 + 1) mod 256 = 1.
std::vector<std::uint8_t> Pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 512);
  return bytes;
}

// The temporary stream is closed at the end of the statement, so the file is complete before the
// test opens it.
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Each test gets a fresh Linux platform and its own temporary folder.
class LinuxFiles : public ::testing::Test {
 protected:
  linuxbackend::LinuxPlatform platform;
  test::TempDir dir;
};

TEST_F(LinuxFiles, ReadsWritesAndReportsShortTransfers) {
  const auto content = Pattern(8 * 512 + 100);  // ends in a partial sector
  WriteFile(dir.file("image.img"), content);
  auto file = platform.Open(dir.file("image.img"), Access::ReadWrite, Share::ReadWrite,
                            Disposition::OpenExisting);
  ASSERT_NE(file, nullptr);
  std::uint64_t size = 0;
  ASSERT_TRUE(file->Size(size));
  // Size reports the exact byte length, 4196, not a length rounded to whole sectors.
  EXPECT_EQ(size, content.size());

  std::vector<std::uint8_t> buffer(1024);
  std::uint32_t moved = 0;
  ASSERT_TRUE(file->Seek(512));
  ASSERT_TRUE(file->Read(buffer.data(), 1024, moved));
  EXPECT_EQ(moved, 1024u);
  EXPECT_EQ(std::memcmp(buffer.data(), content.data() + 512, 1024), 0);
  // The position moved on: the next read follows.
  ASSERT_TRUE(file->Read(buffer.data(), 512, moved));
  // The second read starts where the first ended: 512 + 1024 = 1536.
  EXPECT_EQ(std::memcmp(buffer.data(), content.data() + 1536, 512), 0);

  // A read across the end succeeds short; at the end it moves nothing.
  ASSERT_TRUE(file->Seek(8 * 512));
  ASSERT_TRUE(file->Read(buffer.data(), 512, moved));
  // The last sector holds only 100 bytes, so the read succeeds with 100 bytes moved.
  EXPECT_EQ(moved, 100u);
  ASSERT_TRUE(file->Read(buffer.data(), 512, moved));
  EXPECT_EQ(moved, 0u);

  const std::vector<std::uint8_t> ones(512, 0x11);
  ASSERT_TRUE(file->Seek(1024));
  // The overwrite is read back from the same handle to show it took effect.
  ASSERT_TRUE(file->Write(ones.data(), 512, moved));
  EXPECT_EQ(moved, 512u);
  ASSERT_TRUE(file->Seek(1024));
  ASSERT_TRUE(file->Read(buffer.data(), 512, moved));
  EXPECT_EQ(std::memcmp(buffer.data(), ones.data(), 512), 0);
  EXPECT_TRUE(file->Close());

  // After Close() only failures.
  EXPECT_FALSE(file->Seek(0));
  EXPECT_FALSE(file->Read(buffer.data(), 512, moved));
  EXPECT_EQ(moved, 0u);
  EXPECT_FALSE(file->Close());
}

// Offsets above the largest signed 64-bit value are refused. A refused Seek leaves the position at
// 2048, so the next read returns bytes 2048-2559.
TEST_F(LinuxFiles, RefusesAbsurdPositionsAndKeepsThePositionOfTheLastGoodSeek) {
  WriteFile(dir.file("image.img"), Pattern(4096));
  auto file =
      platform.Open(dir.file("image.img"), Access::Read, Share::Read, Disposition::OpenExisting);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->Seek(2048));
  EXPECT_FALSE(file->Seek(0x8000000000000000ULL));
  EXPECT_FALSE(file->Seek(UINT64_MAX));
  std::vector<std::uint8_t> buffer(512);
  std::uint32_t moved = 0;
  ASSERT_TRUE(file->Read(buffer.data(), 512, moved));
  EXPECT_EQ(std::memcmp(buffer.data(), Pattern(4096).data() + 2048, 512), 0);
  // Just below the largest offset: a transfer that would pass it fails.
  ASSERT_TRUE(file->Seek(0x7FFFFFFFFFFFFF00ULL));
  // Only 0xFF = 255 bytes remain below the largest offset, so a 512-byte read must fail rather
  // than wrap.
  EXPECT_FALSE(file->Read(buffer.data(), 512, moved));
  // A file opened for reading refuses writes.
  ASSERT_TRUE(file->Seek(0));
  EXPECT_FALSE(file->Write(buffer.data(), 512, moved));
}

TEST_F(LinuxFiles, UncachedReadsAnyRangeIntoAnyBufferWithoutMovingThePosition) {
  const auto content = Pattern(3 * 65536 + 1000);
  WriteFile(dir.file("image.img"), content);
  auto file = platform.Open(dir.file("image.img"), Access::ReadWrite, Share::ReadWrite,
                            Disposition::OpenExisting);
  ASSERT_NE(file, nullptr);
  // The position is set to 512 first. The final Read then checks that none of the uncached reads
  // moved it.
  ASSERT_TRUE(file->Seek(512));
  struct Case {
    std::uint64_t offset;
    std::uint32_t bytes;
    bool complete;
  };
  // ReadUncached reports completeness. Only reads that deliver every asked byte return true,
  // whatever the alignment of the offset, the length or the buffer.
  const std::vector<Case> cases = {
      {0, 65536, true},                // aligned block
      {512, 65536, true},              // sector-aligned, not page-aligned
      {777, 3000, true},               // nothing aligned
      {65536 * 3, 1000, true},         // the file's last partial granule
      {65536 * 3 + 500, 1000, false},  // runs past the end
      {UINT64_MAX - 10, 512, false},   // absurd
  };
  // The 64 spare bytes leave room for the sentinel byte after the largest request. The +3 offset
  // makes the buffer misaligned.
  std::vector<std::uint8_t> storage(65536 + 64);
  std::uint8_t* misaligned = storage.data() + 3;  // the caller's buffer is not aligned
  for (const auto& c : cases) {
    // Each case refills the buffer with the 0xEE sentinel, covering the largest request plus one
    // byte.
    std::memset(misaligned, 0xEE, 65536 + 16);
    EXPECT_EQ(file->ReadUncached(c.offset, misaligned, c.bytes), c.complete) << c.offset;
    if (c.complete) {
      EXPECT_EQ(std::memcmp(misaligned, content.data() + c.offset, c.bytes), 0) << c.offset;
      // The byte just after the asked range must still be the sentinel.
      EXPECT_EQ(misaligned[c.bytes], 0xEE) << "wrote past the asked bytes at " << c.offset;
    }
  }
  std::vector<std::uint8_t> buffer(512);
  std::uint32_t moved = 0;
  ASSERT_TRUE(file->Read(buffer.data(), 512, moved));
  EXPECT_EQ(std::memcmp(buffer.data(), content.data() + 512, 512), 0);
}

// A cached write followed by an uncached read of the same range must return the new bytes, not the
// older ones still on storage.
TEST_F(LinuxFiles, UncachedReadSeesWhatWasWrittenThroughTheCache) {
  WriteFile(dir.file("image.img"), std::vector<std::uint8_t>(8192, 0));
  auto file = platform.Open(dir.file("image.img"), Access::ReadWrite, Share::ReadWrite,
                            Disposition::OpenExisting);
  ASSERT_NE(file, nullptr);
  const auto block = Pattern(4096);
  std::uint32_t moved = 0;
  ASSERT_TRUE(file->Seek(4096));
  ASSERT_TRUE(file->Write(block.data(), 4096, moved));
  std::vector<std::uint8_t> read(4096);
  ASSERT_TRUE(file->ReadUncached(4096, read.data(), 4096));
  EXPECT_EQ(read, block);
  EXPECT_TRUE(file->Close());
}

TEST_F(LinuxFiles, ReplacingTruncatesAndCloseFlushesTheWrittenFile) {
  WriteFile(dir.file("target.img"), Pattern(10000));
  auto file = platform.OpenImageTarget(dir.file("target.img"),
                                       platform.ExistingFile(dir.file("target.img")));
  ASSERT_NE(file, nullptr);
  // size starts at 1, so reading 0 proves both that Size wrote it and that replacing the confirmed
  // file truncated it.
  std::uint64_t size = 1;
  ASSERT_TRUE(file->Size(size));
  EXPECT_EQ(size, 0u);
  const auto block = Pattern(65536);
  std::uint32_t moved = 0;
  ASSERT_TRUE(file->Write(block.data(), 65536, moved));
  EXPECT_EQ(moved, 65536u);
  // The advice calls return nothing to check. The close and the final size after them must still
  // hold.
  file->AdviseSequential(0, 0);
  file->AdviseWillNeed(0, 65536);
  EXPECT_TRUE(file->Close());
  EXPECT_EQ(fs::file_size(dir.file("target.img")), 65536u);

  // Existing only: a missing file does not open, nor does a folder.
  EXPECT_EQ(platform.Open(dir.file("missing.img"), Access::ReadWrite, Share::ReadWrite,
                          Disposition::OpenExisting),
            nullptr);
  // A folder is refused even though it exists.
  EXPECT_EQ(
      platform.Open(dir.path().string(), Access::Read, Share::Read, Disposition::OpenExisting),
      nullptr);
  // A Windows device path that means nothing here creates no file.
  EXPECT_EQ(platform.OpenImageTarget("\\\\.\\GLOBALROOT", std::nullopt), nullptr);
}

TEST_F(LinuxFiles, OpensOnlyRegularFilesAndBlockDevices) {
  // /dev/full is a character device and is refused.
  EXPECT_EQ(
      platform.Open("/dev/full", Access::ReadWrite, Share::ReadWrite, Disposition::OpenExisting),
      nullptr);
  // Opening a FIFO for reading normally blocks until a writer appears. The test would hang if the
  // platform opened it plainly.
  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
  EXPECT_EQ(platform.Open(dir.file("pipe"), Access::Read, Share::Read, Disposition::OpenExisting),
            nullptr);  // and does not wait for a writer
}

// The copy's image file: a new one only where nothing has the name yet,
// never through a link; an existing one only while the name leads to the
// very file confirmed, a regular file, not through a link.
TEST_F(LinuxFiles, AnImageTargetIsANewFileOrTheConfirmedRegularFile) {
  // The setup names one regular file, a link to it, a dangling link, a link to a device, a folder
  // and a FIFO.
  WriteFile(dir.file("old.img"), Pattern(4096));
  fs::create_symlink(dir.file("old.img"), dir.path() / "to-old.img");
  fs::create_symlink(dir.file("nowhere.img"), dir.path() / "dangling.img");
  fs::create_symlink("/dev/null", dir.path() / "to-null.img");
  fs::create_directory(dir.path() / "folder");
  ASSERT_EQ(::mkfifo(dir.file("pipe.img").c_str(), 0600), 0);

  for (const char* name :
       {"old.img", "to-old.img", "dangling.img", "to-null.img", "folder", "pipe.img"}) {
    SCOPED_TRACE(name);
    // Without a confirmation, any name that already exists is refused, old.img included.
    EXPECT_EQ(platform.OpenImageTarget(dir.file(name), std::nullopt), nullptr);
    // old.img is skipped here because, once confirmed, it is a valid target that would be
    // truncated, and the size check below expects it intact.
    if (std::string(name) != "old.img") {
      EXPECT_EQ(platform.OpenImageTarget(dir.file(name), platform.ExistingFile(dir.file(name))),
                nullptr);
    }
  }
  // Following the dangling link would have created its target, and it must not exist.
  EXPECT_FALSE(fs::exists(dir.file("nowhere.img")));
  EXPECT_EQ(fs::file_size(dir.file("old.img")), 4096u);
  // The file confirmed was replaced by another under the same name.
  const auto confirmed = platform.ExistingFile(dir.file("old.img"));
  ASSERT_TRUE(confirmed);
  fs::rename(dir.file("old.img"), dir.file("moved.img"));
  WriteFile(dir.file("old.img"), Pattern(512));
  EXPECT_EQ(platform.OpenImageTarget(dir.file("old.img"), confirmed), nullptr);
  EXPECT_EQ(fs::file_size(dir.file("old.img")), 512u);
  EXPECT_EQ(fs::file_size(dir.file("moved.img")), 4096u);

  auto fresh = platform.OpenImageTarget(dir.file("new.img"), std::nullopt);
  ASSERT_NE(fresh, nullptr);
  EXPECT_FALSE(fresh->MediumSequence().has_value());  // a file has none
  EXPECT_FALSE(fresh->MediumGone());
  EXPECT_TRUE(fresh->Close());
  struct stat status {};
  ASSERT_EQ(::stat(dir.file("new.img").c_str(), &status), 0);
  // A newly created image is readable and writable by its owner only.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// As administrator: the new image belongs to the person who asked for the
// program (pkexec, sudo), and another user's file is never filled with a disk.
TEST_F(LinuxFiles, AsAdministratorImagesAreTheRequesters) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root (the ownership rules are the administrator's)";
  // The guard unsets PKEXEC_UID when the scope ends, even when an ASSERT leaves the test early.
  struct EnvironmentGuard {
    ~EnvironmentGuard() { ::unsetenv("PKEXEC_UID"); }
  } guard;
  ASSERT_EQ(::setenv("PKEXEC_UID", "65534", 1), 0);  // nobody
  auto made = platform.OpenImageTarget(dir.file("theirs.img"), std::nullopt);
  ASSERT_NE(made, nullptr);
  made->Close();
  struct stat status {};
  ASSERT_EQ(::stat(dir.file("theirs.img").c_str(), &status), 0);
  // The new image is given to the uid named in PKEXEC_UID, not to root.
  EXPECT_EQ(status.st_uid, 65534u);
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  // A file owned by another user is refused even when confirmed and writable by all, and it keeps
  // its 4096 bytes.
  WriteFile(dir.file("other.img"), Pattern(4096));
  ASSERT_EQ(::chown(dir.file("other.img").c_str(), 12345, 12345), 0);
  ASSERT_EQ(::chmod(dir.file("other.img").c_str(), 0666), 0);
  EXPECT_EQ(
      platform.OpenImageTarget(dir.file("other.img"), platform.ExistingFile(dir.file("other.img"))),
      nullptr);
  EXPECT_EQ(fs::file_size(dir.file("other.img")), 4096u);
  // The requester's own file may be replaced.
  auto replaced = platform.OpenImageTarget(dir.file("theirs.img"),
                                           platform.ExistingFile(dir.file("theirs.img")));
  EXPECT_NE(replaced, nullptr);
}

TEST_F(LinuxFiles, MoveReplacesWithinAndAcrossFileSystems) {
  WriteFile(dir.file("report.txt"), {'a', 'b'});
  WriteFile(dir.file("kept.txt"), {'o', 'l', 'd'});
  // MoveFile replaces an existing destination. A second move from the now-missing source fails.
  ASSERT_TRUE(platform.MoveFile(dir.file("report.txt"), dir.file("kept.txt")));
  EXPECT_FALSE(fs::exists(dir.file("report.txt")));
  EXPECT_EQ(fs::file_size(dir.file("kept.txt")), 2u);
  EXPECT_FALSE(platform.MoveFile(dir.file("report.txt"), dir.file("other.txt")));

  // /dev/shm is another file system than the temporary folder here.
  struct stat here {
  }, shm{};
  // Moving across file systems is tested only when /dev/shm is on another device than the
  // temporary folder.
  if (::stat(dir.path().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 ||
      here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "no second file system to move across (/dev/shm)";
  }
  const std::string across = "/dev/shm/kalvorin-move-" + std::to_string(::getpid());
  WriteFile(across, {'x'});
  ASSERT_TRUE(platform.MoveFile(dir.file("kept.txt"), across));
  EXPECT_FALSE(fs::exists(dir.file("kept.txt")));
  EXPECT_EQ(fs::file_size(across), 2u);
  // DeleteFile succeeds once, then fails on the missing file.
  EXPECT_TRUE(platform.DeleteFile(across));
  EXPECT_FALSE(platform.DeleteFile(across));
}

// For a path not yet created, free space is that of its folder. When the folder is missing, there
// is no answer.
TEST_F(LinuxFiles, FreeSpaceOfAPathNotYetCreated) {
  const auto existing = platform.FreeBytes(dir.path().string());
  const auto future = platform.FreeBytes(dir.file("new-image.img"));
  ASSERT_TRUE(existing.has_value());
  ASSERT_TRUE(future.has_value());
  EXPECT_GT(*future, 0u);
  EXPECT_FALSE(platform.FreeBytes(dir.file("no-folder/new-image.img")).has_value());
}

// The exit codes follow shell conventions: "exit 3" gives 3, and a shell killed by SIGTERM gives
// 128 + 15 = 143.
TEST_F(LinuxFiles, RunsCommandsAndAnswersTheirExitStatus) {
  EXPECT_EQ(platform.RunCommand("exit 3"), 3);
  EXPECT_EQ(platform.RunCommand("true"), 0);
  const std::string touched = dir.file("ran");
  EXPECT_EQ(platform.RunCommand("touch '" + touched + "'"), 0);
  EXPECT_TRUE(fs::exists(touched));
  EXPECT_EQ(platform.RunCommand("kill -TERM $$"), 128 + 15);
}

TEST_F(LinuxFiles, ClocksAndTimeFormat) {
  const LocalTime now = platform.Now();
  EXPECT_GE(now.year, 2024);
  EXPECT_TRUE(now.month >= 1 && now.month <= 12);
  EXPECT_TRUE(now.millisecond >= 0 && now.millisecond < 1000);
  const auto first = platform.MonotonicMilliseconds();
  EXPECT_GE(platform.MonotonicMilliseconds(), first);
  // Minutes and seconds come out zero-padded, so 5 seconds appears as "05".
  const std::string text = platform.FormatLongTime(21, 47, 5);
  EXPECT_NE(text.find("47"), std::string::npos) << text;
  EXPECT_NE(text.find("05"), std::string::npos) << text;
  // Out-of-range hour, minute and second values still yield some text rather than an empty string.
  EXPECT_FALSE(platform.FormatLongTime(99, -1, 75).empty());
}

TEST_F(LinuxFiles, ProgramPathIsThisExecutable) {
  const std::string path = platform.ProgramPath();
  EXPECT_TRUE(fs::path(path).is_absolute());
  // The path must be absolute and name the same file as /proc/self/exe, which is this test
  // executable.
  EXPECT_TRUE(fs::equivalent(path, "/proc/self/exe"));
}

}  // namespace
}  // namespace kalvorin::device
