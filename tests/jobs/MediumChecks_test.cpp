// The checks a job makes on its media before it acts, over the simulated
// machine: the disk it opened is the disk that was listed, an image target is
// a file, the report is never written through a planted link; and a medium
// that disappears ends the job.
#include <filesystem>
#include <fstream>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/types.h>
#endif

#include "jobs/BlockLoop.h"
#include "jobs/JobFixture.h"
#include "jobs/Jobs.h"
#include "jobs/MediumChecks.h"
#include "jobs/Messages.h"
#include "media/Text.h"

namespace kalvorin::test {
namespace {

namespace fs = std::filesystem;

// The fixture adds nothing to JobTest; the machine, window, context, platform and dir used by
// every test below come from JobTest.
class MediumChecks : public JobTest {};

// Between the refresh and the job another disk takes the number: the job
// opens it, sees it is not the disk listed, and ends before its confirmation.
TEST_F(MediumChecks, ADiskSwappedSinceTheRefreshIsRefusedBeforeItsConfirmation) {
  // Each case changes one thing between the refresh and the job: the serial, the sector count, or
  // the sequence number. A sequence number that appears where there was none (nullopt before, 8
  // after) counts as a change, just as 7 becoming 8 does.
  struct Case {
    const char* what;
    std::string serialAfter;
    std::uint64_t sectorsAfter;
    std::optional<std::uint64_t> sequenceBefore, sequenceAfter;
  } cases[] = {
      {"another serial", "SERIE-B", 4096, std::nullopt, std::nullopt},
      {"another capacity", "SERIE-A", 4224, std::nullopt, std::nullopt},
      {"same texts and size, another medium", "SERIE-A", 4096, 7, 8},
      {"a sequence number only now", "SERIE-A", 4096, std::nullopt, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Disk 1 is the one listed at the refresh. Disk 2 serves only as the copy's source, so the
    // second job has a valid source and fails on its target alone.
    machine.AddDisk(1, 4096).Smart("DISQUE-A", "SERIE-A").diskseq = c.sequenceBefore;
    machine.AddDisk(2, 8192).Smart("DISQUE-C", "SERIE-C");
    Start();
    media::listeSupport disk = Disk(1, 4096, "DISQUE-A");
    media::listeSupport source = Disk(2, 8192, "DISQUE-C");
    // Without an identity captured at the refresh, the comparison the job makes would have nothing
    // to compare.
    ASSERT_TRUE(disk.Identite.has_value());

    // Adding disk 1 again after Start gives its number to a different medium, while the records
    // taken above still describe the old one.
    auto& newcomer = machine.AddDisk(1, c.sectorsAfter).Smart("DISQUE-A", c.serialAfter);
    newcomer.image = "newcomer.img";
    newcomer.diskseq = c.sequenceAfter;
    std::string error;
    // Write publishes the changed machine, and error says why when it cannot.
    ASSERT_TRUE(machine.Write(error)) << error;
    // The first 128 sectors of disk 1 are marked with 0x5A, so that any write by a refused job
    // shows in the final AllAre.
    Fill(1, 0, 128, 0x5A);

    // Job 0 erases the disk, which the erase reports as its source. Job 1 copies onto it, which
    // the copy reports as its target. So the caption expected below is "ERREUR support source" for
    // 0 and "ERREUR support cible" for 1.
    for (int job = 0; job < 2; ++job) {
      // A fresh window per job makes the message count below that job's alone.
      window = ScriptedWindow{};
      if (job == 0) {
        jobs::FormaterSupport(*context, disk, 0, 4096);
      } else {
        jobs::CopierSupport(*context, source, disk, 0, 0, 1024);
      }
      // A single message means the refusal came before the confirmation was asked.
      ASSERT_EQ(window.messages.size(), 1u) << "no confirmation, no save question";
      EXPECT_EQ(window.messages[0].text,
                "Le support N°1 a changé depuis la dernière actualisation. Actualiser la liste "
                "des supports.");
      EXPECT_EQ(window.messages[0].caption,
                job == 0 ? "ERREUR support source" : "ERREUR support cible");
      EXPECT_EQ(window.messages[0].style, 0x30u);
      // Both records must come back without an open handle after a refusal.
      EXPECT_FALSE(disk.HandleSupport);
      EXPECT_FALSE(source.HandleSupport);
    }
    EXPECT_TRUE(AllAre(1, 0, 128, 0x5A));
    EXPECT_FALSE(fs::exists(ReportPath()));
    // A refused job writes no report and asks for no rescan.
    EXPECT_TRUE(RescanLog().empty());
    // Both disks are removed so that the next case can add numbers 1 and 2 afresh.
    machine.RemoveDisk(1);
    machine.RemoveDisk(2);
  }
}

// A program writes the disk without any lock: the exclusive open succeeds,
// yet nothing is written and the program is named; a check still runs.
TEST_F(MediumChecks, AnUnlockedWriterKeepsTheDiskFromWrites) {
  // The text given in writers is repeated in the refusal, in parentheses after "un autre
  // programme".
  machine.AddDisk(1, 4096).writers = {"sauvegarde, PID 4242"};
  Start();
  // Every sector holds 0x77, so AllAre proves the refused erase wrote nothing.
  Fill(1, 0, 4096, 0x77);
  media::listeSupport disk = Disk(1, 4096, "DISQUE-A");
  jobs::FormaterSupport(*context, disk, 0, 4096);
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0].text,
            "Le support N°1 - DISQUE-A est utilisé par un autre programme (sauvegarde, PID "
            "4242).\rLe traitement n'est pas lancé : fermer ce programme puis recommencer.");
  EXPECT_FALSE(disk.HandleSupport);
  EXPECT_TRUE(AllAre(1, 0, 4096, 0x77));
  // The check is not refused, since it only reads: its sole message is the save question at its
  // end.
  window = ScriptedWindow{};
  jobs::ControlerSupport(*context, disk, 0, 4096);
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0].text, "Enregistrer le rapport ?");
}

// A copy never writes its source's own storage: a disk into the file that
// holds it, whatever the name says, and an image onto itself.
TEST_F(MediumChecks, ACopyIntoItsSourcesStorageIsRefused) {
  machine.AddDisk(1, 4096);
  Start();
  Fill(1, 0, 4096, 0x77);
  media::listeSupport disk = Disk(1, 4096, "DISQUE-A");
  std::filesystem::create_directory(dir.file("sub"));
  // A byte copy of disk 1's image, under another name, serves later as an image source whose
  // target is itself.
  std::filesystem::copy_file(machine.ImagePath(1), dir.file("copy-of-disk1.img"));
  // The target is spelled through "sub/.." yet names the very file that stores disk 1, so a
  // comparison of names alone would miss it.
  const std::string ownImage =
      dir.file("sub") + "/../" + std::filesystem::path(machine.ImagePath(1)).filename().string();
  media::listeSupport target = Image(ownImage);
  // Marking the target as an existing file to replace does not lift the refusal.
  target.ImageRemplacee = platform->ExistingFile(ownImage);
  jobs::CopierSupport(*context, disk, target, 0, 0, 4096);
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0].text, jobs::TargetFileOnSourceText(ownImage, 1));

  window = ScriptedWindow{};
  media::listeSupport image = Image(dir.file("copy-of-disk1.img"));
  // The same file reached through "sub/..": the source and target are one file, so
  // kImageTargetIsSource is expected.
  media::listeSupport sameImage = Image(dir.file("sub") + "/../copy-of-disk1.img");
  sameImage.ImageRemplacee = platform->ExistingFile(sameImage.CheminImage);
  jobs::CopierSupport(*context, image, sameImage, 0, 0, 4096);
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0].text, jobs::kImageTargetIsSource);
  // opens was not reset between the two copies, so its being empty shows that neither copy opened
  // anything.
  EXPECT_TRUE(platform->opens.empty());
  EXPECT_TRUE(AllAre(1, 0, 4096, 0x77));
}

// The system holds the disk: a job that writes it says by what, before its
// confirmation; a check, which only reads, runs.
TEST_F(MediumChecks, ABusyDiskIsRefusedForWritingWithWhatHoldsIt) {
  // The disk has a mount point and a system holder. The DiskUse built for the expected text
  // carries the same two lists, an empty third list and a false flag.
  machine.AddDisk(1, 4096).busy = {{"/mnt/donnees"}, {"md127"}};
  machine.AddDisk(2, 4096);
  Start();
  Fill(1, 0, 4096, 0x77);
  media::listeSupport disk = Disk(1, 4096, "DISQUE-A");
  // A volume record covering sectors 2048 to 4095 of disk 1. Erasing just that range is refused
  // too, with the text naming "EXT4" instead of "DISQUE-A".
  media::listeSupport volume = Disk(1, 2048, "EXT4");
  volume.FirstSct = 2048;
  media::listeSupport source = Disk(2, 4096, "DISQUE-B");
  for (int job = 0; job < 3; ++job) {
    SCOPED_TRACE(job);
    window = ScriptedWindow{};
    if (job == 0) jobs::FormaterSupport(*context, disk, 0, 4096);
    if (job == 1) jobs::FormaterSupport(*context, volume, 2048, 2048);
    if (job == 2) jobs::CopierSupport(*context, source, disk, 0, 0, 4096);
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].text,
              jobs::DiskBusyText(1, job == 1 ? "EXT4" : "DISQUE-A",
                                 device::DiskUse{{"/mnt/donnees"}, {"md127"}, {}, false}));
    EXPECT_EQ(window.messages[0].caption,
              job == 2 ? "ERREUR support cible" : "ERREUR support source");
    // The copy's source, disk 2, is free, yet it must not be left open when the target is refused.
    EXPECT_FALSE(source.HandleSupport);
  }
  EXPECT_TRUE(AllAre(1, 0, 4096, 0x77));
  window = ScriptedWindow{};
  // Busy only refuses writing: the check runs to its save question.
  jobs::ControlerSupport(*context, disk, 0, 4096);
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0].text, "Enregistrer le rapport ?");
}

TEST_F(MediumChecks, TheSameDiskListedAgainIsAcceptedAndARecordWithoutIdentityIsNot) {
  // The disk's sequence number stays 3 throughout, so the record taken at the refresh still
  // matches the opened disk.
  machine.AddDisk(1, 4096).Smart("DISQUE-A", "SERIE-A").diskseq = 3;
  Start();
  media::listeSupport disk = Disk(1, 4096, "DISQUE-A");
  jobs::ControlerSupport(*context, disk, 0, 4096);
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0].text, "Enregistrer le rapport ?");

  window = ScriptedWindow{};
  // A record with no identity cannot be matched, so it is refused with the same "a changé" text as
  // a swapped disk.
  disk.Identite.reset();
  jobs::ControlerSupport(*context, disk, 0, 4096);
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_NE(window.messages[0].text.find("a changé"), std::string::npos);
}

// The device behind the source goes away during a check with "Ignorer les
// erreurs" ticked: one line for the disconnection, no line per remaining block.
TEST_F(MediumChecks, ADiskThatVanishesEndsTheJobAtOnce) {
  // The simulated disk disappears once sector 1000 is reached, partway through its 100 000
  // sectors.
  machine.AddDisk(1, 100'000).Vanish(1000);
  Start();
  // With errors ignored, a failed block would be written to the report without a question, so the
  // single disconnection line below is not an effect of a question being declined.
  window.ignoreErrors = true;
  media::listeSupport disk = Disk(1, 100'000, "DISQUE-A");
  jobs::ControlerSupport(*context, disk, 0, 100'000);

  // Found at the first block of the run of blocks whose transfer met the
  // unplugging.
  const std::uint64_t at = 1000 / jobs::kRunSectors * jobs::kRunSectors;
  const std::string gone = "Le support N°1 - DISQUE-A a été déconnecté au secteur " +
                           std::to_string(at) + " : le traitement est arrêté.";
  // Two messages only: the disconnection and the save question, with nothing for the blocks left
  // after it.
  ASSERT_EQ(window.messages.size(), 2u);
  EXPECT_EQ(window.messages[0].text, gone);
  EXPECT_EQ(window.messages[0].caption, "ID1 - ERREUR DISQUE");
  EXPECT_EQ(window.messages[0].style, 0x1010u);
  EXPECT_EQ(window.messages[1].text, "Enregistrer le rapport ?");
  // The report holds just the title, the disconnection line in Latin-1, and the closing line. No
  // line is written per remaining block.
  EXPECT_EQ(ReportBytes(), "Titre du secteur 0 au secteur 100000\n\n" +
                               media::Utf8ToLatin1Truncated(gone) +
                               "\n\nFin du traitement -> le 5/3/2025 \xE0 9:7\n");
  // Nothing was tried after the block that found the disk gone.
  const auto transfers = Transfers(DiskPath(1));
  ASSERT_GE(transfers.size(), 2u);
  // The read of the run starting at sector at (byte offset at × 512) is the last read. Only an
  // operation of kind 'C' follows it.
  EXPECT_EQ(transfers[transfers.size() - 2].offset, at * 512);
  EXPECT_EQ(transfers.back().kind, 'C');
  // The job ended without handing control to the window's event loop even once.
  EXPECT_EQ(window.processEventsCalls, 0);
}

TEST_F(MediumChecks, AVanishingTargetEndsTheCopyAndAVanishingDiskTheErase) {
  machine.AddDisk(1, 8192);
  // This time the target disappears at sector 4000, while the source stays present.
  machine.AddDisk(2, 8192).Vanish(4000);
  Start();
  media::listeSupport source = Disk(1, 8192, "SOURCE");
  media::listeSupport target = Disk(2, 8192, "CIBLE");
  jobs::CopierSupport(*context, source, target, 0, 0, 8192);
  const std::uint64_t at = 4000 / jobs::kRunSectors * jobs::kRunSectors;
  const std::string copyGone = "Le support N°2 - CIBLE a été déconnecté au secteur " +
                               std::to_string(at) + " : le traitement est arrêté.";
  ASSERT_EQ(window.messages.size(), 3u);  // confirmation, disconnection, save question
  EXPECT_EQ(window.messages[1].text, copyGone);
  EXPECT_EQ(window.messages[1].caption, "ID1 - ERREUR DISQUE");
  // The disconnection line is followed by a blank line in the report, as it is in the check's
  // report.
  EXPECT_NE(ReportBytes().find(media::Utf8ToLatin1Truncated(copyGone) + "\n\n"), std::string::npos);

  window = ScriptedWindow{};
  // A new record of the vanished disk 2 is erased, and the same run start, at, is reported for it.
  media::listeSupport erased = Disk(2, 8192, "CIBLE");
  jobs::FormaterSupport(*context, erased, 0, 8192);
  ASSERT_EQ(window.messages.size(), 3u);  // confirmation, disconnection (no flush failure), save
  EXPECT_NE(window.messages[1].text.find("déconnecté au secteur " + std::to_string(at)),
            std::string::npos);
}

TEST_F(MediumChecks, AnImageTargetMustBeANewPathOrARegularFile) {
  const fs::path base = dir.path();
  const std::string source = base.string() + "/source.img";
  ASSERT_TRUE(demo::CreateSparseImage(source, 64));
  // An existing regular file of 8 sectors is an accepted target, since a copy may replace it.
  ASSERT_TRUE(demo::CreateSparseImage((base / "old.img").string(), 8));
  fs::create_directory(base / "folder");
  media::listeSupport image = Image(source);
  // A physical disk record used as the source, so that no image path can be its own storage.
  media::listeSupport disk;
  disk.TypeSupport = media::kPhysical;
  disk.NumDisque = 1;

  struct Case {
    std::string path;
    bool accepted;
  } cases[] = {
      {(base / "new.img").string(), true},
      {(base / "old.img").string(), true},
      {(base / "folder").string(), false},
      {"\\\\.\\PHYSICALDRIVE1", false},
      {"//./PhysicalDrive1", false},
      {"\\\\?\\GLOBALROOT\\Device\\Harddisk1", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // A path counts as accepted exactly when ImageTargetRefusal returns no text.
    EXPECT_EQ(!jobs::ImageTargetRefusal(disk, c.path).has_value(), c.accepted);
  }
  // "folder/../source.img" resolves to the image source itself.
  EXPECT_EQ(jobs::ImageTargetRefusal(image, (base / "folder" / ".." / "source.img").string()),
            jobs::kImageTargetIsSource);
  EXPECT_EQ(*jobs::ImageTargetRefusal(disk, (base / "folder").string()),
            "La cible « " + (base / "folder").string() +
                " » n'est pas un fichier : un périphérique, un dossier, un tube ou une socket ne "
                "peut pas recevoir l'image. Choisir un nouveau fichier.");
#ifndef _WIN32
  // A FIFO and links to a folder, to the FIFO, to the source and to a regular file. The links are
  // judged by what they point to.
  ASSERT_EQ(::mkfifo((base / "fifo").c_str(), 0600), 0);
  fs::create_symlink(base / "folder", base / "to-folder");
  fs::create_symlink(base / "fifo", base / "to-fifo");
  fs::create_symlink(source, base / "to-source");
  fs::create_symlink(base / "old.img", base / "to-old");
  for (const char* name : {"fifo", "to-folder", "to-fifo"}) {
    EXPECT_TRUE(jobs::ImageTargetRefusal(disk, (base / name).string()).has_value()) << name;
  }
  // A link to an existing regular file is accepted, as the file itself is.
  EXPECT_FALSE(jobs::ImageTargetRefusal(disk, (base / "to-old").string()).has_value());
  EXPECT_EQ(jobs::ImageTargetRefusal(image, (base / "to-source").string()),
            jobs::kImageTargetIsSource);
#endif
}

TEST_F(MediumChecks, ACopyToAnImageTargetThatIsNotAFileOpensNothing) {
  machine.AddDisk(1, 4096);
  Start();
  fs::create_directory(dir.path() / "folder");
  // A disk record given without a name.
  media::listeSupport source = Disk(1, 4096);
  media::listeSupport target = Image((dir.path() / "folder").string());
  jobs::CopierSupport(*context, source, target, 0, 0, 4096);
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0].caption, "ERREUR support cible");
  EXPECT_EQ(window.messages[0].style, 0x1010u);
  // The folder target is refused before any open, and no report is created.
  EXPECT_TRUE(platform->opens.empty());
  EXPECT_FALSE(fs::exists(ReportPath()));
}

TEST(SameFile, NamesOfOneFileHoweverSpelled) {
  TempDir dir;
  const std::string image = dir.file("source.img");
  ASSERT_TRUE(demo::CreateSparseImage(image, 8));
  fs::create_directory(dir.path() / "sub");
  // The same file is recognised whatever the spelling: directly, through "sub/..", or through
  // "./".
  EXPECT_TRUE(jobs::SameFile(image, image));
  EXPECT_TRUE(jobs::SameFile(image, dir.file("sub/../source.img")));
  EXPECT_TRUE(jobs::SameFile(image, dir.file("./source.img")));
  // copy.img and sub/source.img do not exist, so neither names the image.
  EXPECT_FALSE(jobs::SameFile(image, dir.file("copy.img")));
  EXPECT_FALSE(jobs::SameFile(image, dir.file("sub/source.img")));
#ifndef _WIN32
  fs::create_symlink(image, dir.path() / "link.img");
  // A symbolic link names the file it points to.
  EXPECT_TRUE(jobs::SameFile(image, dir.file("link.img")));
#endif
}

#ifndef _WIN32
// "Rapport.txt" is written as administrator in the program's folder: a link
// planted under that name must not lead the report into another file.
TEST_F(MediumChecks, AReportLinkPlantedInTheProgramFolderIsNotFollowed) {
  machine.AddDisk(1, 1024);
  Start();
  const fs::path victim = dir.path() / "precious.txt";
  std::ofstream(victim) << "précieux";
  // The report path is made a link to a file that must stay untouched.
  fs::create_symlink(victim, ReportPath());
  media::listeSupport disk = Disk(1, 1024);
  jobs::ControlerSupport(*context, disk, 0, 1024);
  ASSERT_EQ(window.messages.size(), 1u);
  // The only message says the report could not be created. There is no save question, since no
  // report was written.
  EXPECT_EQ(window.messages[0].text, jobs::ReportNotCreated(ReportPath()));
  std::ifstream in(victim);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "précieux");
  // The planted link is left where it was.
  EXPECT_TRUE(fs::is_symlink(ReportPath()));
  // A stale report of an earlier job is replaced.
  fs::remove(ReportPath());
  std::ofstream(ReportPath()) << "ancien rapport";
  window = ScriptedWindow{};
  jobs::ControlerSupport(*context, disk, 0, 1024);
  // rfind with position 0 tests whether the text starts with the title. A report that starts with
  // the title replaced the old content instead of being appended to it.
  EXPECT_EQ(ReportBytes().rfind("Titre du secteur 0 au secteur 1024", 0), 0u);
}
#endif

// The texts use "\r" between their sentences. A remedy is suggested only when there are mount
// points; a disk held only by the system, or by a program left unnamed, gets no remedy.
TEST(DiskBusyText, NamesWhatHoldsTheDisk) {
  struct Case {
    device::DiskUse use;
    std::string expected;
  } cases[] = {
      {{{"/mnt/data", "/home"}, {}, {}, false},
       "Le support N°2 - DISQUE est utilisé : ses volumes sont montés sur /mnt/data, /home.\r"
       "Le traitement n'est pas lancé : démonter ses volumes puis recommencer."},
      {{{"/mnt/data"}, {"md127"}, {}, false},
       "Le support N°2 - DISQUE est utilisé : ses volumes sont montés sur /mnt/data, et le "
       "système s'en sert (md127).\rLe traitement n'est pas lancé : démonter ses volumes puis "
       "recommencer."},
      {{{}, {"dm-0", "swap /dev/sdb2"}, {}, false},
       "Le support N°2 - DISQUE est utilisé par le système (dm-0, swap /dev/sdb2).\r"
       "Le traitement n'est pas lancé."},
      {{{}, {}, {}, true},
       "Le support N°2 - DISQUE est utilisé par un autre programme.\rLe traitement n'est pas "
       "lancé."},
  };
  for (const Case& c : cases) EXPECT_EQ(jobs::DiskBusyText(2, "DISQUE", c.use), c.expected);
}

}  // namespace
}  // namespace kalvorin::test
