// kalvorin-cli erase --verifier on a loop device over the tests' faulty FUSE
// file system, whose chosen sectors take writes without keeping them: the
// kernel's own device, the command's own flow (the rescan recorded, not run).
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "cli/CliFixture.h"
#include "cli/JobCommand.h"
#include "cli/Options.h"
#include "cli/TerminalWindow.h"
#include "detect/VolumeNodes.h"
#include "device/linux/LinuxPlatform.h"
#include "device/sim/demo/ImageFile.h"
#include "jobs/JobFixture.h"
#include "media/Refresh.h"
#include "support/FaultyFileSystem.h"
#include "support/LoopDevice.h"

namespace kalvorin::test {
namespace {

constexpr std::uint64_t kSectors = 32768;  // 16 MiB

TEST(VerifyOnLoopDevice, TheVerificationNamesExactlyTheBlocksWhoseWritesWereDropped) {
  TempDir dir;
  const std::string image = dir.file("faulty.img");
  ASSERT_TRUE(demo::CreateSparseImage(image, kSectors));
  ASSERT_TRUE(demo::WriteAt(image, 0, std::vector<std::uint8_t>(kSectors * 512, 0xC3)));
  const std::filesystem::path mountPoint = dir.path() / "fuse";
  std::filesystem::create_directory(mountPoint);
  // Sector 5000 lies in block 4992, 20000-20001 in block 19968, 8191 at the
  // end of block 8064, the last sector in the last block.
  std::string whyNot;
  auto fs =
      FaultyFileSystem::Mount(image, {.droppedSectors = {5000, 20000, 20001, 8191, kSectors - 1}},
                              mountPoint.string(), whyNot);
  if (!fs) GTEST_SKIP() << whyNot;
  auto loop = LoopDevice::Attach(fs->file(), {}, whyNot);
  if (!loop) GTEST_SKIP() << whyNot;

  device::linuxbackend::LinuxPlatform native;
  RecordingPlatform platform{native};
  platform.runCommands = false;
  const auto number = native.DiskNumberOf(loop->name());
  ASSERT_TRUE(number.has_value()) << loop->path() << " has no disk number";
  const std::string report = dir.file("rapport.txt");
  std::string error;
  const cli::Options options =
      cli::ParseArguments({"erase", loop->path(), "--verifier", "--oui", "--ignorer-erreurs",
                           "--json", "--rapport", report},
                          error);
  ASSERT_EQ(error, "");
  ScriptedConsole console;
  cli::TerminalWindow window(console, {true, true, true});
  media::MediaState state;
  media::FindProgramDisk(platform, window, state);
  media::RefreshNamedDisks(platform, window, state, detect::AddVolumeNodes, {*number});

  EXPECT_EQ(cli::RunJobCommand(options, console, window, platform, state), cli::kStatusFailedBlocks)
      << console.err.str();
  const auto bytes = demo::ReadAt(report, 0, 1 << 16);
  const std::string text(bytes.begin(), bytes.end());
  std::vector<std::string> expected;
  for (const char* block : {"4992", "8064", "19968", "32640"}) {
    expected.push_back(std::string("V\xE9rification : secteur ") + block + " non effac\xE9.");
  }
  EXPECT_EQ(ReportMiddleLines(text), expected) << text;
  const std::string out = console.out.str();
  const auto end = nlohmann::json::parse(out.substr(out.rfind('\n', out.size() - 2) + 1));
  EXPECT_EQ(end["statut"], 1);
  EXPECT_EQ(end["blocs_en_echec"], 0);
  EXPECT_EQ(end["verification"]["blocs"], (std::vector<std::uint64_t>{4992, 8064, 19968, 32640}));
  EXPECT_EQ(end["verification"]["secteurs_relus"], kSectors);
  // A loop device hides nothing the ATA way.
  EXPECT_EQ(end["zone_cachee"]["statut"], "sans_objet");
}

}  // namespace
}  // namespace kalvorin::test
