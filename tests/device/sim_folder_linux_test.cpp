// A simulated machine stays in its folder: an image that is a link (to a
// file outside, to a device), that passes through a linked folder, or that
// is a FIFO is refused when the machine is read, and a link planted later
// is never followed; the rescan log is never written through a link.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "device/sim/SimPlatform.h"
#include "support/TempDir.h"

namespace kalvorin::device {
namespace {

namespace fs = std::filesystem;

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string MachineWithImage(const std::string& image) {
  return R"({"program_disk": 0, "disks": [{"number": 0, "image": "system.img"},
            {"number": 1, "image": ")" +
         image + R"("}]})";
}

class SimFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    machine = dir.path() / "machine";
    fs::create_directory(machine);
    outside = (dir.path() / "outside.img").string();
    WriteText(outside, std::string(4096, 'o'));
    WriteText(machine / "system.img", std::string(4096, 's'));
  }
  std::unique_ptr<Platform> Load(const std::string& image, std::string& error) {
    WriteText(machine / "machine.json", MachineWithImage(image));
    return CreateSimulatedPlatform(machine.string(), error);
  }

  test::TempDir dir;
  fs::path machine;
  std::string outside;
};

TEST_F(SimFolder, ImagesThatLeaveTheFolderAreRefusedWhenTheMachineIsRead) {
  fs::create_symlink(outside, machine / "link.img");
  fs::create_symlink("/dev/null", machine / "device.img");
  ASSERT_EQ(::mkfifo((machine / "pipe.img").c_str(), 0600), 0);
  fs::create_directory_symlink(dir.path(), machine / "elsewhere");
  fs::create_directory(machine / "folder.img");
  struct Case {
    const char* image;
    const char* problem;
  } cases[] = {
      {"link.img", "lien symbolique"},
      {"device.img", "lien symbolique"},
      {"elsewhere/outside.img", "lien symbolique"},
      {"pipe.img", "n'est pas un fichier ordinaire"},
      {"folder.img", "n'est pas un fichier ordinaire"},
      {"../outside.img", "ne doit pas sortir du dossier"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    std::string error;
    EXPECT_EQ(Load(c.image, error), nullptr);  // and a FIFO is never waited on
    EXPECT_NE(error.find(c.problem), std::string::npos) << error;
  }
  EXPECT_EQ(ReadText(outside), std::string(4096, 'o'));
}

TEST_F(SimFolder, ALinkPlantedAfterTheMachineWasReadIsNotFollowed) {
  WriteText(machine / "disk1.img", std::string(4096, 'd'));
  std::string error;
  auto platform = Load("disk1.img", error);
  ASSERT_NE(platform, nullptr) << error;
  fs::remove(machine / "disk1.img");
  fs::create_symlink(outside, machine / "disk1.img");
  EXPECT_EQ(platform->Open("\\\\.\\PHYSICALDRIVE1", Access::ReadWrite, Share::ReadWrite,
                           Disposition::OpenExisting),
            nullptr);
  // The rescan log, planted as a link, is not appended to.
  fs::create_symlink(outside, machine / "rescan.log");
  EXPECT_EQ(platform->RunCommand("RescanDisks.bat"), -1);
  EXPECT_EQ(ReadText(outside), std::string(4096, 'o'));
}

TEST_F(SimFolder, TheRescanLogIsMadeInsideTheFolder) {
  WriteText(machine / "disk1.img", std::string(4096, 'd'));
  std::string error;
  auto platform = Load("disk1.img", error);
  ASSERT_NE(platform, nullptr) << error;
  EXPECT_EQ(platform->RunCommand("un"), 0);
  EXPECT_EQ(platform->RunCommand("deux"), 0);
  EXPECT_EQ(ReadText(machine / "rescan.log"), "un\ndeux\n");
}

}  // namespace
}  // namespace kalvorin::device
