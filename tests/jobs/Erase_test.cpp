// The erase job over the simulated machine.
#include <filesystem>
#include <fstream>

#include "jobs/JobFixture.h"
#include "jobs/Jobs.h"
#include "media/Text.h"

namespace kalvorin::test {
namespace {

using jobs::FormaterSupport;

// The end line every saved report closes with, stamped from the recording platform's fixed clock,
// so the report text can be compared byte for byte.
constexpr const char* kEnd = "\nFin du traitement -> le 5/3/2025 \xE0 9:7\n";

class Erase : public JobTest {};

TEST_F(Erase, AVolumeLosesItsRangeAndTheDiskItsPartitionArea) {
  machine.AddDisk(3, 8192);
  Start();
  Fill(3, 0, 8192, 0xA5);
  // The label passed here is what the confirmation text names after the disk number.
  media::listeSupport volume = Disk(3, 4096, "EXT4");
  // The volume starts at sector 2048 of disk 3, so its range is [2048, 6144) and the erase must
  // not touch the sectors around it.
  volume.FirstSct = 2048;
  FormaterSupport(*context, volume, 2048, 4096);

  ASSERT_GE(window.messages.size(), 1u);
  EXPECT_EQ(
      window.messages[0].text,
      "Toutes les données du support N°3 - EXT4 seront inaccessibles.\rVoulez-vous continuer ?");
  EXPECT_EQ(window.messages[0].caption, "Formater le support");
  EXPECT_EQ(window.messages[0].style, 0x1134u);
  // The disk's first 128 sectors (65536 bytes) are zeroed even though they lie outside the volume,
  // while sectors 128 to 2047 keep their 0xA5 fill.
  EXPECT_TRUE(AllAre(3, 0, 128, 0));
  EXPECT_TRUE(AllAre(3, 128, 1920, 0xA5));
  EXPECT_TRUE(AllAre(3, 2048, 4096, 0));
  EXPECT_TRUE(AllAre(3, 6144, 2048, 0xA5));
  EXPECT_EQ(ReportBytes(), std::string("Titre du secteur 2048 au secteur 6144\n\n") + kEnd);
  // Exactly one rescan is logged after the erase.
  EXPECT_EQ(RescanLog().size(), 1u);
  // The partition area, the rescan, then the range.
  const auto transfers = Transfers(DiskPath(3));
  ASSERT_GE(transfers.size(), 4u);
  EXPECT_EQ(transfers[1], (FileOp{'W', 0, 65536}));
  // 16 blocks of 65536 bytes make 2048 sectors, so the 4096-sector range takes two such runs.
  EXPECT_EQ(transfers[3], (FileOp{'W', 2048 * 512, 16 * 65536}));  // a run of 16 blocks
  // Identification opens use Inspect access and are never listed, so the first recorded open is
  // the job's own.
  EXPECT_EQ(platform->opens[0].access, device::Access::ReadWrite);
  ASSERT_EQ(window.saveDialogNames.size(), 1u);
  // The suggested name joins the job title, the context's "DATA01" and the fixed clock's time
  // stamp.
  EXPECT_EQ(window.saveDialogNames[0], "Formater - DATA01 - 5-3-2025_9h7min");
}

TEST_F(Erase, AWholeDiskIsZeroedWithItsFirstBlockTwice) {
  machine.AddDisk(1, 1000);
  Start();
  Fill(1, 0, 1000, 0x11);
  media::listeSupport disk = Disk(1, 1000);
  FormaterSupport(*context, disk, 0, 1000);
  EXPECT_TRUE(AllAre(1, 0, 1000, 0));
  const auto transfers = Transfers(DiskPath(1));
  // The partition area, then the whole range as one run of 8 blocks.
  EXPECT_EQ(std::count(transfers.begin(), transfers.end(), FileOp{'W', 0, 65536}), 1);
  EXPECT_EQ(std::count(transfers.begin(), transfers.end(), FileOp{'W', 0, 1000 * 512}), 1);
  EXPECT_EQ(ReportBytes(), std::string("Titre du secteur 0 au secteur 1000\n\n") + kEnd);
}

TEST_F(Erase, NoToTheConfirmationWritesNothing) {
  machine.AddDisk(1, 1024);
  Start();
  Fill(1, 0, 1024, 0x22);
  std::ofstream(ReportPath()) << "ancien";
  window.answers = {device::kIdNo};
  media::listeSupport disk = Disk(1, 1024);
  FormaterSupport(*context, disk, 0, 1024);
  EXPECT_EQ(window.messages.size(), 1u);
  // A No leaves only the close in the log: no write, no rescan, no report and no save dialog.
  EXPECT_EQ(Transfers(DiskPath(1)), (std::vector<FileOp>{{'C', 0, 0}}));
  EXPECT_TRUE(AllAre(1, 0, 1024, 0x22));
  EXPECT_EQ(ReportBytes(), "ancien");
  EXPECT_TRUE(RescanLog().empty());
  EXPECT_TRUE(window.saveDialogNames.empty());
}

TEST_F(Erase, WriteAndSeekFailuresAndShortWritesAreFailedBlocks) {
  // Faults are reported by the block start that holds them: the write fault at sector 300 falls in
  // the 128-sector block 256 to 383, so the report names sector 256.
  machine.AddDisk(1, 1024).WriteFault(300, 1).SeekFault(512, 1);
  Start();
  platform->injections[DiskPath(1)].shortWrites = {768 * 512};
  // With errors ignored the job goes on past each failed block, so all three failures reach the
  // report.
  window.ignoreErrors = true;
  media::listeSupport disk = Disk(1, 1024);
  FormaterSupport(*context, disk, 0, 1024);
  EXPECT_EQ(ReportBytes(), std::string("Titre du secteur 0 au secteur 1024\n\n") +
                               "Ecriture du support au secteur 256 impossible.\n"
                               "Positionnement du support au secteur 512 impossible.\n"
                               "Ecriture du support au secteur 768 impossible.\n" +
                               kEnd);
  // A failed write is not read again.
  for (const FileOp& op : platform->ops[DiskPath(1)]) EXPECT_NE(op.kind, 'U');
}

TEST_F(Erase, AFailedFlushIsAWriteFailureToldAndReported) {
  machine.AddDisk(1, 256);
  Start();
  platform->injections[DiskPath(1)].closeFails = true;
  media::listeSupport disk = Disk(1, 256, "USB");
  FormaterSupport(*context, disk, 0, 256);
  // A close that fails counts as a failed flush and adds its own error box between the
  // confirmation and the save question.
  ASSERT_EQ(window.messages.size(), 3u);  // confirmation, flush failure, save question
  const std::string message = window.messages[1].text;
  EXPECT_EQ(message.rfind("Ecriture du support N°1 - USB impossible", 0), 0u);
  EXPECT_EQ(window.messages[1].caption, "ID1 - ERREUR DISQUE");
  EXPECT_EQ(window.messages[1].style, 0x1010u);
  // The report carries the same message text as the box, converted to Latin-1.
  EXPECT_EQ(ReportBytes(), "Titre du secteur 0 au secteur 256\n\n" +
                               std::string(media::Utf8ToLatin1Truncated(message)) + "\n" + kEnd);
}

TEST_F(Erase, TheProgramDiskIsNeverWritten) {
  machine.AddDisk(2, 256);
  Start();
  // Marking disk 2 as the program's disk makes the job refuse before opening anything or creating
  // a report.
  context->NumDisqueProgramme = 2;
  media::listeSupport disk = Disk(2, 256);
  FormaterSupport(*context, disk, 0, 256);
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_NE(window.messages[0].text.find("N°2"), std::string::npos);
  EXPECT_TRUE(platform->opens.empty());
  EXPECT_FALSE(std::filesystem::exists(ReportPath()));
}

TEST_F(Erase, AReportThatCannotBeCreatedWritesNothing) {
  machine.AddDisk(1, 256);
  Start();
  Fill(1, 0, 256, 0x33);
  // The report folder points into a directory that does not exist, so Rapport.txt cannot be
  // created and the disk is only closed.
  context->CheminProgramme = dir.file("absent") + "/";
  media::listeSupport disk = Disk(1, 256);
  FormaterSupport(*context, disk, 0, 256);
  ASSERT_EQ(window.messages.size(), 2u);  // confirmation, then the report message
  EXPECT_NE(window.messages[1].text.find("Rapport.txt"), std::string::npos);
  EXPECT_EQ(Transfers(DiskPath(1)), (std::vector<FileOp>{{'C', 0, 0}}));
  EXPECT_TRUE(AllAre(1, 0, 256, 0x33));
  EXPECT_TRUE(RescanLog().empty());
}

TEST_F(Erase, StoppedAtTheFirstRefreshTheRangeStartIsErased) {
  machine.AddDisk(1, 140'000);
  Start();
  Fill(1, 127'000, 13'000, 0x44);
  // Stopping at the first process-events call halts the job at its first refresh, here at sector
  // 128000.
  window.onProcessEvents = [this] { window.StopJob(); };
  media::listeSupport disk = Disk(1, 140'000);
  FormaterSupport(*context, disk, 0, 140'000);
  // Everything before the refresh point is already zero and everything after it keeps its fill,
  // yet the job still offers to save the report.
  EXPECT_TRUE(AllAre(1, 127'000, 1000, 0));
  EXPECT_TRUE(AllAre(1, 128'000, 12'000, 0x44));
  EXPECT_EQ(window.messages.back().text, "Enregistrer le rapport ?");
}

}  // namespace
}  // namespace kalvorin::test
