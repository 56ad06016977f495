// Image sources and the program's own disk, over the simulated machine.
#include <gtest/gtest.h>

#include <fstream>

#include "SimMachine.h"
#include "detect/VolumeNodes.h"
#include "device/Forwarding.h"
#include "device/WindowsLayouts.h"
#include "device/sim/demo/PartitionBuilders.h"

namespace kalvorin::media {
namespace {

// Writes `bytes` copies of 'x' to a new file in the temporary folder and returns its path; the
// unnamed ofstream is destroyed at the end of the statement, so the file is flushed and closed
// before the path is returned.
std::string MakeFile(const test::TempDir& dir, const std::string& name, std::size_t bytes) {
  const std::string path = dir.file(name);
  std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
  return path;
}

TEST(AddImage, CountsWholeSectorsOfTheFile) {
  struct Case {
    std::size_t bytes;
    std::uint64_t sectors;
  };
  // Sizes are counted in whole 512-byte sectors, rounded down: 1048576 / 512 = 2048; 1000 bytes
  // give 1 sector with 488 bytes ignored; 511 bytes give 0 sectors, and the image is still added.
  const Case cases[] = {{1048576, 2048}, {1000, 1}, {511, 0}};
  for (const auto& c : cases) {
    // A fresh machine for each case, so every case starts with no image header and finds exactly
    // one image record.
    test::SimMachine sim;
    ASSERT_TRUE(sim.Refresh());
    const std::string path = MakeFile(sim.dir, "disque.img", c.bytes);
    ASSERT_TRUE(AddImage(*sim.platform, sim.state, path));
    ASSERT_TRUE(sim.state.GroupeImages);
    const auto images = sim.Records(*sim.state.NoeudImages);
    ASSERT_EQ(images.size(), 1u);
    const listeSupport& image = *images[0];
    EXPECT_EQ(image.TypeSupport, kImage);
    EXPECT_EQ(image.TypeVolume, 1);
    EXPECT_EQ(image.CheminImage, path);
#ifdef _WIN32
    EXPECT_EQ(image.Libelle, path.substr(3));  // "C:\" dropped
#else
    EXPECT_EQ(image.Libelle, path.substr(1));  // the leading "/" dropped
#endif
    EXPECT_EQ(image.NumSerie, "Image Disque");
    // An image is recorded as one volume starting at sector 0 and covering the whole file, so its
    // volume and disk sector counts are equal.
    EXPECT_EQ(image.FirstSct, 0u);
    EXPECT_EQ(image.NBSct, c.sectors) << c.bytes;
    EXPECT_EQ(image.NBSctDisque, c.sectors) << c.bytes;
  }
}

TEST(AddImage, ImagesShareOneHeaderUntilTheNextRefresh) {
  test::SimMachine sim;
  // The disk makes the refresh build the supports header, so the image header must come second at
  // the top level.
  sim.machine.AddDisk(1, 2048);
  ASSERT_TRUE(sim.Refresh());
  const std::string first = MakeFile(sim.dir, "a.img", 512);
  const std::string second = MakeFile(sim.dir, "b.img", 1024);
  ASSERT_TRUE(AddImage(*sim.platform, sim.state, first));
  ASSERT_TRUE(AddImage(*sim.platform, sim.state, second));
  // Adding the same path again gives a second record rather than merging with the first one.
  ASSERT_TRUE(AddImage(*sim.platform, sim.state, first));

  const auto& top = sim.state.tree.TopLevel();
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0]->record->Libelle, "Support(s) connecté(s)");
  EXPECT_EQ(top[1].get(), sim.state.NoeudImages);
  EXPECT_EQ(top[1]->record->Libelle, "Image(s) connecté(s)");
  EXPECT_EQ(top[1]->record->TypeSupport, kGroupHeader);
  EXPECT_TRUE(top[1]->expanded);
  std::vector<std::string> paths;
  for (const auto* image : sim.Records(*top[1])) paths.push_back(image->CheminImage);
  EXPECT_EQ(paths, (std::vector<std::string>{first, second, first}));

  // A refresh rebuilds the tree with only the supports header and clears both the flag and the
  // header pointer, so no stale pointer to a removed node remains.
  ASSERT_TRUE(sim.Refresh());
  EXPECT_EQ(sim.state.tree.TopLevel().size(), 1u);
  EXPECT_FALSE(sim.state.GroupeImages);
  EXPECT_EQ(sim.state.NoeudImages, nullptr);

  // After a refresh, the next image creates a new header that holds only that one image.
  ASSERT_TRUE(AddImage(*sim.platform, sim.state, second));
  ASSERT_EQ(sim.state.tree.TopLevel().size(), 2u);
  EXPECT_EQ(sim.Records(*sim.state.NoeudImages).size(), 1u);
}

TEST(AddImage, AFileThatDoesNotOpenChangesNothing) {
  test::SimMachine sim;
  ASSERT_TRUE(sim.Refresh());
  // A path that cannot be opened makes AddImage return false and leaves the tree and the flag
  // unchanged.
  EXPECT_FALSE(AddImage(*sim.platform, sim.state, sim.dir.file("absent.img")));
  EXPECT_FALSE(sim.state.GroupeImages);
  EXPECT_EQ(sim.state.tree.TopLevel().size(), 1u);
  // The failure is reported only through the return value, with no message box.
  EXPECT_TRUE(sim.window.messages.empty());
}

// The simulated machine, except that every file it opens cannot tell its size.
class SizelessFiles : public device::ForwardingPlatform {
 public:
  explicit SizelessFiles(device::Platform& inner) : ForwardingPlatform(inner) {}
  std::unique_ptr<device::File> Open(const std::string& path, device::Access access,
                                     device::Share share,
                                     device::Disposition disposition) override {
    // Opens through the wrapped platform and wraps only a file that opened; a failed open passes
    // through as nullptr.
    auto file = inner().Open(path, access, share, disposition);
    return file ? std::make_unique<SizelessFile>(std::move(file)) : nullptr;
  }

 private:
  class SizelessFile : public device::ForwardingFile {
   public:
    using ForwardingFile::ForwardingFile;
    // Every size query fails and leaves its argument unset.
    bool Size(std::uint64_t&) override { return false; }
  };
};

TEST(AddImage, AFileWithoutASizeAddsNoNode) {
  test::SimMachine sim;
  ASSERT_TRUE(sim.Refresh());
  SizelessFiles platform(*sim.platform);
  // Opening succeeds but the size query fails, so AddImage must give up before it creates the
  // header or any record.
  EXPECT_FALSE(AddImage(platform, sim.state, MakeFile(sim.dir, "a.img", 4096)));
  EXPECT_FALSE(sim.state.GroupeImages);
  EXPECT_EQ(sim.state.tree.TopLevel().size(), 1u);
}

TEST(ImageLabel, DropsTheDriveOrServerPrefix) {
  struct Case {
    std::string path;
    std::string label;
  };
  const Case cases[] = {
      {"C:\\images\\disque.img", "images\\disque.img"},
      {"D:/copies/usb.img", "copies/usb.img"},
      {"\\\\serveur\\partage\\disque.img", "erveur\\partage\\disque.img"},
      {"//serveur/partage/disque.img", "erveur/partage/disque.img"},
      {"/home/tech/disque.img", "home/tech/disque.img"},
      {"É:\\x.img", "x.img"},  // characters, not bytes
      {"C:", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ImageLabel(c.path), c.label) << c.path;
}

TEST(ToggleVolumeDetection, OnThenOffRemovesVolumeAndImageNodes) {
  test::SimMachine sim;
  sim.machine.AddDisk(1, 8192);
  ASSERT_TRUE(sim.Write());
  // Writes a table with two entries into sector 0 of disk 1, so volume detection has exactly two
  // volumes to find.
  ASSERT_TRUE(demo::WriteTableSector(sim.machine.ImagePath(1), 0,
                                     {{0x83, 2048, 1024}, {0x07, 4096, 1024}}));
  ASSERT_TRUE(sim.Refresh());
  // Volume detection is off after the first refresh, so the disk node has no volume children even
  // though the table is present.
  EXPECT_TRUE(sim.DiskNode(1).children.empty());

  detect::ToggleVolumeDetection(*sim.platform, sim.window, sim.state);
  EXPECT_TRUE(sim.state.DetectionVolumes);
  EXPECT_EQ(sim.DiskNode(1).children.size(), 2u);
  ASSERT_TRUE(AddImage(*sim.platform, sim.state, MakeFile(sim.dir, "a.img", 4096)));

  // Switching detection off removes the volume nodes and also the image header, together with the
  // image added while detection was on.
  detect::ToggleVolumeDetection(*sim.platform, sim.window, sim.state);
  EXPECT_FALSE(sim.state.DetectionVolumes);
  EXPECT_TRUE(sim.DiskNode(1).children.empty());
  EXPECT_EQ(sim.state.tree.TopLevel().size(), 1u);
  EXPECT_FALSE(sim.state.GroupeImages);
}

TEST(FindProgramDisk, TakesTheDiskOfTheProgramsVolume) {
  test::SimMachine sim;
  sim.machine.SetProgramDisk(3);
  ASSERT_TRUE(sim.Write());
  // Reset to 0 first, so the expected 3 can only come from FindProgramDisk.
  sim.state.NumDisqueProgramme = 0;
  FindProgramDisk(*sim.platform, sim.window, sim.state);
  EXPECT_EQ(sim.state.NumDisqueProgramme, 3);
  EXPECT_TRUE(sim.window.messages.empty());
  const std::string program = sim.platform->ProgramPath();
  // CheminProgramme is the program path cut after its last '/' or '\', keeping that separator; the
  // next two checks make sure such a separator exists.
  EXPECT_EQ(sim.state.CheminProgramme, program.substr(0, program.find_last_of("/\\") + 1));
  ASSERT_FALSE(sim.state.CheminProgramme.empty());
  EXPECT_NE(std::string("/\\").find(sim.state.CheminProgramme.back()), std::string::npos);
}

// When the extents query fails, the disk number stays 0 and exactly one task-modal error box is
// shown; when no program disk exists, the number also stays 0 but no box is shown.
TEST(FindProgramDisk, KeepsDiskZeroHiddenWhenTheExtentsAreUnknown) {
  test::SimMachine failing;
  failing.machine.SetProgramDiskFails();
  ASSERT_TRUE(failing.Write());
  FindProgramDisk(*failing.platform, failing.window, failing.state);
  EXPECT_EQ(failing.state.NumDisqueProgramme, 0);
  ASSERT_EQ(failing.window.messages.size(), 1u);
  EXPECT_EQ(failing.window.messages[0].text,
            "IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS failed for drive");
  EXPECT_EQ(failing.window.messages[0].caption, "ERREUR");
  EXPECT_EQ(failing.window.messages[0].style, device::kMbTaskModal | device::kMbIconError);

  test::SimMachine unopened;
  unopened.machine.ClearProgramDisk();
  ASSERT_TRUE(unopened.Write());
  FindProgramDisk(*unopened.platform, unopened.window, unopened.state);
  EXPECT_EQ(unopened.state.NumDisqueProgramme, 0);
  EXPECT_TRUE(unopened.window.messages.empty());
}

}  // namespace
}  // namespace kalvorin::media
