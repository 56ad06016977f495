// The copy job over the simulated machine: to an image file, to a disk with
// the boot-signature guard, and its failures.
#include <filesystem>
#include <fstream>

#include "jobs/JobFixture.h"
#include "jobs/Jobs.h"
#include "jobs/Messages.h"
#include "media/Text.h"

namespace kalvorin::test {
namespace {

using jobs::CopierSupport;

// The closing line of every report, Latin-1 bytes from the fixture's fixed clock.
constexpr const char* kEnd = "\nFin du traitement -> le 5/3/2025 \xE0 9:7\n";

// Each sector holds seed plus its index, wrapping at 256: with seed 1, sector 255 holds 0 and
// sector 2048 holds 1, so sectors 256 apart look alike and comparisons go by position.
std::vector<std::uint8_t> Pattern(std::size_t sectors, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(sectors * 512);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(seed + i / 512);
  return bytes;
}

class Copy : public JobTest {
 protected:
  // Source disk 1 of 4096 sectors with a pattern and a boot signature in
  // sectors 0 and 2048; target disk 2 of 8192 sectors filled with 0xEE.
  void StartTwoDisks() {
    machine.AddDisk(1, 4096);
    machine.AddDisk(2, 8192);
    Start();
    source = Pattern(4096, 1);
    for (std::size_t boot : {0u, 2048u}) {
      source[boot * 512 + 510] = 0x55;
      source[boot * 512 + 511] = 0xAA;
    }
    // The pattern is written into disk 1's image after Start.
    ASSERT_TRUE(demo::WriteAt(machine.ImagePath(1), 0, source));
    Fill(2, 0, 8192, 0xEE);
  }
  // Bytes of source sectors first..first+count−1, to compare with what reached the target.
  std::vector<std::uint8_t> SourceSectors(std::uint64_t first, std::uint64_t count) const {
    return {source.begin() + first * 512, source.begin() + (first + count) * 512};
  }

  std::vector<std::uint8_t> source;
};

TEST_F(Copy, ToANewImageFileThatGrowsFromItsFirstTargetSector) {
  // Sector 1300 lies in the third block of the range from 1000, 1256..1383.
  machine.AddDisk(1, 4096).ReadFault(1300, 1);  // a failed block, then a refresh
  Start();
  const auto bytes = Pattern(4096, 7);
  ASSERT_TRUE(demo::WriteAt(machine.ImagePath(1), 0, bytes));
  const std::string imagePath = dir.file("copie.img");
  std::ofstream(imagePath) << std::string(100'000, 'x');  // an existing file is replaced
  media::listeSupport disk = Disk(1, 4096);
  media::listeSupport image = Image(imagePath);
  // Not confirmed: the file found under the chosen name is left alone.
  CopierSupport(*context, disk, image, 1000, 300, 1536);
  // The only message says the file under that name has changed; nothing is opened.
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0].text, jobs::ImageTargetChangedText(imagePath));
  EXPECT_EQ(std::filesystem::file_size(imagePath), 100'000u);
  EXPECT_TRUE(platform->opens.empty());

  window = ScriptedWindow{};
  // Marking the file found there as the one to replace confirms it, so the second call copies.
  image.ImageRemplacee = platform->ExistingFile(imagePath);
  std::vector<std::uintmax_t> sizes;
  window.ignoreErrors = true;
  // Samples the image's size at each refresh.
  window.onProcessEvents = [&] { sizes.push_back(std::filesystem::file_size(imagePath)); };
  CopierSupport(*context, disk, image, 1000, 300, 1536);

  // opens[0] is the source, opens[1] the image target.
  EXPECT_TRUE(platform->opens[1].imageTarget);
  ASSERT_EQ(sizes.size(), 2u);  // after the failed block, before the full last block
  // After the failed block, the first two blocks stand from target sector 300 and the failed third
  // one is not written: (300 + 256) × 512.
  EXPECT_EQ(sizes[0], (300 + 128 * 2) * 512u);
  // Before the full last block, eleven of the twelve blocks: 300 + 1536 − 128 sectors.
  EXPECT_EQ(sizes[1], (300 + 1536 - 128) * 512u);
  const auto copied = demo::ReadAt(imagePath, 0, 10'000'000);
  ASSERT_EQ(copied.size(), (300 + 1536) * 512u);
  std::vector<std::uint8_t> expected(copied.size(), 0);  // the first 300 sectors read as zeros
  // Source sectors 1000..2535 land at target sectors 300..1835.
  std::copy(bytes.begin() + 1000 * 512, bytes.begin() + 2536 * 512, expected.begin() + 300 * 512);
  // The failed block's place in the image, sectors 556..683, stays zero.
  std::fill(expected.begin() + (300 + 256) * 512, expected.begin() + (300 + 384) * 512, 0);
  EXPECT_EQ(copied, expected);
  // No confirmation, no zeroing, no rescan: only the save question.
  ASSERT_EQ(window.messages.size(), 1u);
  // An image target is never rescanned.
  EXPECT_TRUE(RescanLog().empty());
  EXPECT_EQ(ReportBytes(), std::string("Titre du secteur 1000 au secteur 2536\n\n") +
                               "Lecture du support au secteur 1256 impossible.\n" + kEnd);
  EXPECT_EQ(window.saveDialogNames.at(0), "Copie - DATA01 - 5-3-2025_9h7min");
}

TEST_F(Copy, ABlockWhoseReadFailedIsNotWritten) {
  StartTwoDisks();
  // The fault is added after Start, so the description is written again with it.
  machine.Disk(1).ReadFault(300, 1);
  std::string error;
  ASSERT_TRUE(machine.Write(error)) << error;
  // A read returning less than asked at sector 640 fails block 640 like a fault.
  platform->injections[DiskPath(1)].shortReads = {640 * 512};  // a short read fails too
  window.ignoreErrors = true;
  media::listeSupport from = Disk(1, 4096);
  media::listeSupport to = Disk(2, 8192, "CIBLE");
  // Source from sector 0, target from sector 4096, 1024 sectors.
  CopierSupport(*context, from, to, 0, 4096, 1024);

  EXPECT_EQ(ReportBytes(), std::string("Titre du secteur 0 au secteur 1024\n\n") +
                               "Lecture du support au secteur 256 impossible.\n"
                               "Lecture du support au secteur 640 impossible.\n" +
                               kEnd);
  // Target places of the failed blocks keep the 0xEE fill.
  EXPECT_TRUE(AllAre(2, 4096 + 256, 128, 0xEE));
  EXPECT_TRUE(AllAre(2, 4096 + 640, 128, 0xEE));
  // Block 768 shares the failed run with block 640 but is read again alone and written.
  EXPECT_EQ(Sectors(2, 4096 + 768, 128), SourceSectors(768, 128));  // the data read again
  EXPECT_EQ(Sectors(2, 4096, 256), SourceSectors(0, 256));
}

TEST_F(Copy, ToADiskConfirmsZeroesItsPartitionAreaAndRescans) {
  StartTwoDisks();
  media::listeSupport from = Disk(1, 4096);
  media::listeSupport to = Disk(2, 8192, "CIBLE");
  // Source from 0 to target sector 2048, so target sector 0 is not written by the copy.
  CopierSupport(*context, from, to, 0, 2048, 1024);
  ASSERT_EQ(window.messages.size(), 2u);
  EXPECT_EQ(
      window.messages[0].text,
      "Toutes les données du support N°2 - CIBLE seront inaccessibles.\rVoulez-vous continuer ?");
  EXPECT_EQ(window.messages[0].style, 0x1134u);
  // A disk target is rescanned once after the copy.
  EXPECT_EQ(RescanLog().size(), 1u);
  // The first 128 target sectors are zeroed before the copy; the rest outside the copied range
  // keeps its fill.
  EXPECT_TRUE(AllAre(2, 0, 128, 0));  // no guard: sector 0 stays zero
  EXPECT_TRUE(AllAre(2, 128, 1920, 0xEE));
  EXPECT_EQ(Sectors(2, 2048, 1024), SourceSectors(0, 1024));
  EXPECT_TRUE(AllAre(2, 3072, 5120, 0xEE));
  // The source is opened for reading only.
  EXPECT_EQ(platform->opens[0].access, device::Access::Read);
  EXPECT_FALSE(platform->opens[1].imageTarget);
}

TEST_F(Copy, TheBootSignatureIsGuardedDuringTheCopyAndRestoredAfter) {
  // A source start of 2048 is the source's second boot sector; the stop at the first refresh and
  // the No to the first error box check that sector 0 is put back however the job ends.
  struct Case {
    const char* name;
    std::uint64_t firstSource;
    bool stopAtRefresh;
    std::deque<int> answers;  // confirmation, error box...
  } cases[] = {
      {"completed", 0, false, {}},
      {"a volume at 2048", 2048, false, {}},
      {"stopped", 0, true, {}},
      {"ended by No", 0, false, {device::kIdYes, device::kIdNo}},
  };
  StartTwoDisks();
  machine.Disk(1).ReadFault(300, 1).ReadFault(2048 + 300, 1);  // a failed block, then a refresh
  std::string error;
  ASSERT_TRUE(machine.Write(error)) << error;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The target is refilled for each case.
    Fill(2, 0, 8192, 0xEE);
    window = ScriptedWindow{};
    window.answers = c.answers;
    std::vector<std::uint8_t> duringSector0;
    // Target sector 0 is sampled at each refresh and at each error box of source disk 1.
    window.onProcessEvents = [&] {
      duringSector0 = Sectors(2, 0, 1);
      if (c.stopAtRefresh) window.StopJob();
    };
    window.onMessageBox = [&](const RecordedMessage& m) {
      if (m.caption == "ID1 - ERREUR DISQUE") duringSector0 = Sectors(2, 0, 1);
    };
    media::listeSupport from = Disk(1, 4096);
    media::listeSupport to = Disk(2, 8192, "CIBLE");
    // Target from sector 0, so the copy writes the sector that is guarded.
    CopierSupport(*context, from, to, c.firstSource, 0, 1024);

    ASSERT_EQ(duringSector0.size(), 512u);
    EXPECT_EQ(duringSector0[510], 0x55);
    // During the copy byte 511 is 0xBB, not the source's 0xAA, so the target does not carry the
    // source's boot signature until the end.
    EXPECT_EQ(duringSector0[511], 0xBB);
    // After the job, completed, stopped or ended by No, target sector 0 equals the source's.
    EXPECT_EQ(Sectors(2, 0, 1), SourceSectors(c.firstSource, 1));
  }
}

TEST_F(Copy, AFirstSectorThatCannotBePutBackIsToldAndReported) {
  StartTwoDisks();
  // A one-sector write to disk 2 fails, as putting back sector 0 is.
  platform->injections[DiskPath(2)].failedWriteSizes = {512};
  media::listeSupport from = Disk(1, 4096);
  media::listeSupport to = Disk(2, 8192, "CIBLE");
  CopierSupport(*context, from, to, 0, 0, 1024);
  // The confirmation, this box and the save question.
  ASSERT_EQ(window.messages.size(), 3u);
  const std::string message = "Restauration du secteur 0 du support cible N°2 - CIBLE impossible.";
  EXPECT_EQ(window.messages[1].text, message);
  EXPECT_EQ(window.messages[1].caption, "ERREUR support cible");
  EXPECT_EQ(window.messages[1].style, 0x1010u);
  // The report holds the same text in Latin-1, for the °.
  EXPECT_EQ(ReportBytes(), "Titre du secteur 0 au secteur 1024\n\n" +
                               media::Utf8ToLatin1Truncated(message) + "\n" + kEnd);
  // Sector 0 keeps the guard byte when it cannot be put back.
  EXPECT_EQ(Sectors(2, 0, 1)[511], 0xBB);
}

TEST_F(Copy, AFailedFlushOfTheTargetIsToldAndReported) {
  machine.AddDisk(1, 512);
  Start();
  const std::string imagePath = dir.file("copie.img");
  // Closing the image fails.
  platform->injections[imagePath].closeFails = true;
  media::listeSupport disk = Disk(1, 512);
  media::listeSupport image = Image(imagePath);
  CopierSupport(*context, disk, image, 0, 0, 512);
  // The failure box, then the save question.
  ASSERT_EQ(window.messages.size(), 2u);
  EXPECT_NE(window.messages[0].text.find(imagePath), std::string::npos);
  EXPECT_EQ(window.messages[0].caption, "ERREUR support cible");
  EXPECT_NE(ReportBytes().find("impossible \xE0 la fermeture"), std::string::npos);
}

TEST_F(Copy, NoToTheConfirmationWritesNothingAndAsksNothingMore) {
  StartTwoDisks();
  std::ofstream(ReportPath()) << "ancien";
  window.answers = {device::kIdNo};
  media::listeSupport from = Disk(1, 4096);
  media::listeSupport to = Disk(2, 8192, "CIBLE");
  CopierSupport(*context, from, to, 0, 0, 1024);
  EXPECT_EQ(window.messages.size(), 1u);
  EXPECT_TRUE(AllAre(2, 0, 8192, 0xEE));
  // Each disk is only closed: nothing read, nothing written.
  EXPECT_EQ(Transfers(DiskPath(2)), (std::vector<FileOp>{{'C', 0, 0}}));
  EXPECT_EQ(Transfers(DiskPath(1)), (std::vector<FileOp>{{'C', 0, 0}}));
  EXPECT_EQ(ReportBytes(), "ancien");
  EXPECT_TRUE(RescanLog().empty());
}

TEST_F(Copy, MediaThatDoNotOpenEndTheJob) {
  machine.AddDisk(1, 256);
  // Disk 2 refuses to open, as source in one case and as target in the other.
  machine.AddDisk(2, 256).opens = false;
  Start();
  struct Case {
    int from, to;
    const char* text;
    const char* caption;
  } cases[] = {
      {2, 1, "Ouverture du support source impossible.", "ERREUR support source"},
      {1, 2, "Ouverture du support cible impossible.", "ERREUR support cible"},
  };
  for (const Case& c : cases) {
    window = ScriptedWindow{};
    media::listeSupport from = Disk(c.from, 256);
    media::listeSupport to = Disk(c.to, 256);
    CopierSupport(*context, from, to, 0, 0, 256);
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].text, c.text);
    EXPECT_EQ(window.messages[0].caption, c.caption);
    EXPECT_EQ(window.messages[0].style, 0x30u);
    // The source handle is cleared whether or not it had opened.
    EXPECT_EQ(from.HandleSupport, nullptr);
    // No report is created when a medium does not open.
    EXPECT_FALSE(std::filesystem::exists(ReportPath()));
  }
}

TEST_F(Copy, TheProgramDiskIsNeverATarget) {
  StartTwoDisks();
  // Disk 2 is the program's own disk.
  context->NumDisqueProgramme = 2;
  media::listeSupport from = Disk(1, 4096);
  media::listeSupport to = Disk(2, 8192);
  CopierSupport(*context, from, to, 0, 0, 1024);
  ASSERT_EQ(window.messages.size(), 1u);
  // The target is refused before anything is opened.
  EXPECT_TRUE(platform->opens.empty());
  EXPECT_TRUE(AllAre(2, 0, 8192, 0xEE));
}

TEST_F(Copy, AnImageSourceNamesTheSavedReportAfterItsFile) {
  const std::string sourcePath = dir.file("source.img");
  ASSERT_TRUE(demo::CreateSparseImage(sourcePath, 300));
  Start();
  // A path as the label: the saved report's name takes the file's stem, without folder or
  // extension.
  context->LibelleSource = "images/disque.img";
  media::listeSupport from = Image(sourcePath);
  media::listeSupport to = Image(dir.file("copie.img"));
  CopierSupport(*context, from, to, 0, 0, 300);
  EXPECT_EQ(window.saveDialogNames.at(0), "Copie - disque - 5-3-2025_9h7min");
  // The image copy holds exactly the 300 sectors.
  EXPECT_EQ(std::filesystem::file_size(dir.file("copie.img")), 300 * 512u);
}

}  // namespace
}  // namespace kalvorin::test
