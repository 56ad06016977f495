// check, erase and copy from the command line over the simulated machine:
// the rules of the window, the questions on the terminal, the report, the
// JSON lines and the exit statuses.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cli/CliFixture.h"
#include "cli/JobCommand.h"
#include "cli/JsonSchema.h"
#include "cli/Options.h"
#include "media/Text.h"

namespace kalvorin::test {
namespace {

using cli::kStatusDone;
using cli::kStatusFailedBlocks;
using cli::kStatusRefused;
using cli::kStatusStopped;

// ExpectReport searches for this from the end, so the last occurrence marks the end line, and the
// time written after it is never compared.
const std::string kEndLinePrefix = "\nFin du traitement -> le ";

class Jobs : public CliTest {
 protected:
  // The report holds the header, then `middle`, then the end line.
  void ExpectReport(const std::string& title, std::uint64_t first, std::uint64_t end,
                    const std::string& middle) {
    // Read once: the header, middle and end checks all slice this one string.
    const std::string text = Report();
    const std::string header = ReportHeader(title, first, end);
    // The header is compared byte for byte, in the report's Latin-1. Because it must match first,
    // `text` is known to be non-empty when `back()` is read below.
    ASSERT_EQ(text.substr(0, header.size()), header) << text;
    const std::size_t endLine = text.rfind(kEndLinePrefix);
    ASSERT_NE(endLine, std::string::npos) << text;
    // The middle is everything between the header and the start of the end line, so an empty
    // `middle` means the report holds no line between them.
    EXPECT_EQ(text.substr(header.size(), endLine - header.size()), middle);
    EXPECT_EQ(text.back(), '\n');
  }
  void ExpectSchema() {
    // SchemaViolation gives an empty string for a conforming line; otherwise its message is
    // printed together with the offending line.
    const auto schema = LoadSchema("job-line.schema.json");
    for (const auto& line : JsonLines()) EXPECT_EQ(SchemaViolation(schema, line), "") << line;
  }
  bool AllZero(int disk, std::uint64_t first, std::uint64_t count) {
    // The size test makes a short read, such as a range past the image's end, count as not zero
    // rather than pass vacuously.
    const auto bytes = Sectors(disk, first, count);
    return bytes.size() == count * 512 &&
           std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
  }
};

TEST_F(Jobs, CheckWritesItsReportWhereAsked) {
  // The disk is named by its number. The report goes to the fixture's `report` path, which does
  // not exist before the run.
  ASSERT_EQ(Run({"check", "2", "--rapport", report}), kStatusDone);
  ExpectReport("Contrôler l'intégrité du support N° 2 - NEXORA TEST-2", 0, kDiskSectors, "");
  // Standard output carries only the report line; the summary goes to standard error, checked
  // next.
  EXPECT_EQ(console.out.str(), "Rapport : " + report + "\n");
  EXPECT_NE(console.err.str().find("sans bloc en échec"), std::string::npos);
  // An explicit --rapport leaves no default-named file in the machine folder.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(machine.folder()) / "Rapport.txt"));

  // The same with JSON lines: start, one progress line a second at most
  // (two refreshes, the clock moves 1 s a reading), end.
  std::filesystem::remove(report);
  // Each clock reading now advances 1 s, so every refresh passes the one-second limit. Refreshes
  // fall every 128 000 sectors, and 300 000 sectors allow two (128 000 and 256 000) before the
  // end.
  console.step = 1000;
  // The serial SER002 resolves to the same disk 2, as `support` below confirms.
  ASSERT_EQ(Run({"check", "SER002", "--json", "--rapport", report}), kStatusDone);
  ExpectSchema();
  const auto lines = JsonLines();
  ASSERT_EQ(Events(), (std::vector<std::string>{"debut", "progression", "progression", "fin"}));
  EXPECT_EQ(lines[0]["commande"], "check");
  EXPECT_EQ(lines[0]["support"], 2);
  EXPECT_EQ(lines[0]["nombre_secteurs"], kDiskSectors);
  EXPECT_EQ(lines[0]["rapport"], report);
  EXPECT_EQ(lines[1]["secteur"], 128'000);
  // 128 000 of 300 000 is 42.67 %, so the percentage is truncated, not rounded.
  EXPECT_EQ(lines[1]["pourcentage"], 42);
  EXPECT_EQ(lines[2]["secteur"], 256'000);
  EXPECT_EQ(lines[3]["statut"], 0);
  EXPECT_EQ(lines[3]["blocs_en_echec"], 0);
  EXPECT_EQ(lines[3]["arrete"], false);
  EXPECT_EQ(lines[3]["rapport"], report);

  // Two refreshes within a second give one progress line.
  std::filesystem::remove(report);
  // At 400 ms a reading, the second refresh comes under a second after the first line and is not
  // written.
  console.step = 400;
  ASSERT_EQ(Run({"check", "2", "--json", "--rapport", report}), kStatusDone);
  EXPECT_EQ(Events(), (std::vector<std::string>{"debut", "progression", "fin"}));
}

TEST_F(Jobs, ProgressLineIsRedrawnAtMostFourTimesASecond) {
  // Re-adding disk 2 with 2 000 000 sectors: 2 000 000 / 128 000 gives 15 refreshes.
  machine.AddDisk(kPlain, 2'000'000);  // 15 refreshes
  console.errTerminal = true;
  console.step = 100;  // one refresh every 100 ms of the clock
  ASSERT_EQ(Run({"check", "2", "--rapport", report}), kStatusDone);
  const std::string err = console.err.str();
  // On a terminal each redraw starts with a carriage return, so counting them counts redraws.
  const auto redraws = std::count(err.begin(), err.end(), '\r');
  EXPECT_GE(redraws, 4);
  EXPECT_LE(redraws, 6);  // 15 refreshes over 1.5 s of the clock
  // The fourth refresh at sector 512 000 shows 25 %, since 25.6 is truncated.
  EXPECT_NE(err.find("\r25 % - Sct 512000 / 2000000 - "), std::string::npos) << err;
  EXPECT_NE(err.find(" Mo/seconde - fin à : "), std::string::npos);
}

TEST_F(Jobs, AFailedBlockAsksOnTheTerminalAndIsNoWithoutOne) {
  // Faults are reported at their block's first sector, in 128-sector blocks: sector 1000 lies in
  // the block at 7 × 128 = 896, and 200 000 in the block at 1562 × 128 = 199 936.
  machine.Disk(kPlain).ReadFault(1000, 1).ReadFault(200'000, 1);
  const std::string title = "Contrôler l'intégrité du support N° 2 - NEXORA TEST-2";
  const std::string first = "Lecture du support au secteur 896 impossible.\n";
  const std::string second = "Lecture du support au secteur 199936 impossible.\n";
  struct Case {
    const char* name;
    bool interactive;
    std::vector<std::string> extra;
    std::deque<std::string> answers;
    std::string middle;
    int failed;
  } cases[] = {
      {"no terminal: No", false, {}, {}, first + "Arrêt du traitement au secteur 896\n", 1},
      {"ignore errors", false, {"--ignorer-erreurs"}, {}, first + second, 2},
      {"answered o then n",
       true,
       {},
       {"o", "n"},
       first + second + "Arrêt du traitement au secteur 199936\n",
       2},
      {"input ends: No", true, {}, {}, first + "Arrêt du traitement au secteur 896\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs the report path free, since a report never replaces an existing file.
    std::filesystem::remove(report);
    console.interactive = c.interactive;
    console.input = c.answers;
    std::vector<std::string> arguments{"check", "2", "--json", "--rapport", report};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    ASSERT_EQ(Run(arguments), kStatusFailedBlocks);
    ExpectSchema();
    // The expected lines are written in UTF-8 here and converted to match the report's Latin-1.
    ExpectReport(title, 0, kDiskSectors, media::Utf8ToLatin1Truncated(c.middle));
    const auto lines = JsonLines();
    EXPECT_EQ(lines.back()["blocs_en_echec"], c.failed);
    EXPECT_EQ(lines.back()["statut"], kStatusFailedBlocks);
    const auto events = Events();
    // Each failed block emits exactly one bloc_en_echec event.
    EXPECT_EQ(std::count(events.begin(), events.end(), "bloc_en_echec"), c.failed);
    if (c.interactive && !c.answers.empty()) {
      EXPECT_NE(console.err.str().find("Voulez_vous continuer ? (o/n) : "), std::string::npos);
    }
  }
}

// --rapport names a file that must not exist: one that appears while the
// confirmation waits is neither removed nor written, and the job is refused.
TEST_F(Jobs, AReportNameTakenWhileAskingRefusesTheJob) {
  // Sector 0 is marked, so an erase that ran would show as zeros.
  Fill(kPlain, 0, 200, 0xAB);
  console.interactive = true;
  console.input = {"2"};
  // The file appears during ReadLine, after the name was checked but before the answer is read.
  console.whileAsking = [&] { std::ofstream(report) << "le fichier d'un autre"; };
  // Disk 2 is named by its device path; the typed "2" would otherwise confirm the erase.
  EXPECT_EQ(Run({"erase", "\\\\.\\PHYSICALDRIVE2", "--rapport", report}), kStatusRefused)
      << console.err.str();
  std::ifstream kept(report);
  // The other file keeps its content: it is neither removed nor overwritten.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "le fichier d'un autre");
  EXPECT_FALSE(AllZero(kPlain, 0, 1));
}

// Only the disk's number confirms an erase. Surrounding spaces are tolerated (" 2 "), while
// another number or the word oui refuses. --oui stands in for the answer when there is no
// terminal.
TEST_F(Jobs, EraseIsConfirmedByTypingTheDisksNumber) {
  struct Case {
    const char* name;
    bool interactive;
    std::vector<std::string> extra;
    std::deque<std::string> answers;
    int status;
  } cases[] = {
      {"no terminal, no --oui", false, {}, {}, kStatusRefused},
      {"wrong number typed", true, {}, {"4"}, kStatusRefused},
      {"oui typed", true, {}, {"oui"}, kStatusRefused},
      {"input ends", true, {}, {}, kStatusRefused},
      {"number typed", true, {}, {" 2 "}, kStatusDone},
      {"--oui without terminal", false, {"--oui", "--json"}, {}, kStatusDone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(report);
    // Marking the first 200 and the last 10 sectors shows that the erase covers both ends of the
    // disk.
    Fill(kPlain, 0, 200, 0xAB);
    Fill(kPlain, kDiskSectors - 10, 10, 0xAB);
    console.interactive = c.interactive;
    console.input = c.answers;
    std::vector<std::string> arguments{"erase", "\\\\.\\PHYSICALDRIVE2", "--rapport", report};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    ASSERT_EQ(Run(arguments), c.status) << console.err.str();
    // A refused erase writes neither the disk nor the report.
    if (c.status == kStatusRefused) {
      EXPECT_FALSE(AllZero(kPlain, 0, 1));
      EXPECT_FALSE(std::filesystem::exists(report));
      continue;
    }
    EXPECT_TRUE(AllZero(kPlain, 0, 200));
    EXPECT_TRUE(AllZero(kPlain, kDiskSectors - 10, 10));
    // Only the "--oui without terminal" case has two extra arguments, and it is the one run with
    // --json.
    if (c.extra.size() == 2) {
      ExpectSchema();
      EXPECT_EQ(Events().front(), "debut");
      EXPECT_EQ(JsonLines().front()["commande"], "erase");
      EXPECT_EQ(JsonLines().back()["statut"], kStatusDone);
    }
    ExpectReport("Formater le support N° 2 - NEXORA TEST-2", 0, kDiskSectors, "");
  }
  // The Part's text was shown, then the prompt naming the number.
  console.interactive = true;
  // The answer x refuses; this run is made only for the text shown before the prompt.
  console.input = {"x"};
  // A new report name is needed because the loop's last case left `report` in place, and an
  // existing report refuses the job.
  Run({"erase", "2", "--rapport", report + ".2"});
  EXPECT_NE(console.err.str().find("Toutes les données du support N°2 - NEXORA TEST-2 seront "
                                   "inaccessibles.\nVoulez-vous continuer ?"),
            std::string::npos)
      << console.err.str();
  // The prompt names the number to type.
  EXPECT_NE(console.err.str().find("taper le numéro du support (2) : "), std::string::npos);
}

TEST_F(Jobs, AVerifiedEraseNamesTheBlocksItFindsNotErasedAndEndsWithStatus1) {
  // Writes over sector 1000 (block 896) and sectors 250 000 to 251 279
  // (eleven blocks from 249 984, more than three parts of the sample's
  // thousand) are dropped by the medium, which says they succeeded.
  machine.Disk(kPlain).DropWrites(1000, 1).DropWrites(250'000, 1280);
  // The whole disk is filled with a non-zero byte, so any sector left unwritten reads back
  // non-zero during verification.
  Fill(kPlain, 0, kDiskSectors, 0x66);
  ASSERT_EQ(Run({"erase", "2", "--oui", "--verifier", "--ignorer-erreurs", "--rapport", report}),
            kStatusFailedBlocks);
  // The report lines are Latin-1 (\xE9); the message on standard error below is UTF-8.
  std::string lines = "V\xE9rification : secteur 896 non effac\xE9.\n";
  // Blocks 249 984 to 251 264 in steps of 128 make eleven; with block 896 that gives the 12 named
  // in the summary.
  for (std::uint64_t block = 249'984; block <= 251'264; block += 128) {
    lines += "V\xE9rification : secteur " + std::to_string(block) + " non effac\xE9.\n";
  }
  ExpectReport("Formater le support N° 2 - NEXORA TEST-2", 0, kDiskSectors, lines);
  EXPECT_NE(console.err.str().find("V\xC3\xA9rification \xC3\xA9"
                                   "chou\xC3\xA9"
                                   "e : 12 blocs non effac\xC3\xA9s."),
            std::string::npos)
      << console.err.str();

  // The sample, in JSON: the seed and the sectors read are told.
  std::filesystem::remove(report);
  // Sample verification re-reads only part of the disk and tells its seed.
  ASSERT_EQ(Run({"erase", "2", "--oui", "--verifier=echantillon", "--ignorer-erreurs", "--json",
                 "--rapport", report}),
            kStatusFailedBlocks);
  ExpectSchema();
  const auto start = JsonLines().front();
  EXPECT_EQ(start["verification"], "echantillon");
  const auto end = JsonLines().back();
  EXPECT_EQ(end["statut"], kStatusFailedBlocks);
  // Non-erased blocks are counted apart from failed blocks, yet the status is still 1.
  EXPECT_EQ(end["blocs_en_echec"], 0);
  EXPECT_EQ(end["methode"],
            "\xC3\x89"
            "crasement par des z\xC3\xA9ros, 1 passe");
  const auto& verification = end["verification"];
  EXPECT_EQ(verification["mode"], "echantillon");
  EXPECT_TRUE(verification["graine"].is_number_unsigned());
  // The sample covers at least a tenth of the disk and less than all of it.
  EXPECT_GE(verification["secteurs_relus"].get<std::uint64_t>() * 10, kDiskSectors);
  EXPECT_LT(verification["secteurs_relus"].get<std::uint64_t>(), kDiskSectors);
  // Parts of two or three blocks: every sample meets the eleven blocks' fault.
  EXPECT_GE(verification["blocs_non_effaces"].get<std::uint64_t>(), 1u);

  // Without faults the verification passes and the status is 0.
  machine.Disk(kPlain).droppedWrites.clear();
  std::filesystem::remove(report);
  ASSERT_EQ(Run({"erase", "2", "--oui", "--verifier", "--rapport", report}), kStatusDone);
  // A full verification re-reads all 300 000 sectors.
  EXPECT_NE(console.err.str().find("V\xC3\xA9rification r\xC3\xA9ussie : 300000 secteurs relus"),
            std::string::npos)
      << console.err.str();
}

TEST_F(Jobs, TheEraseTellsTheSectorsTheDiskHidesBeforeItsConfirmation) {
  // A native maximum of 977 773 against 1000 visible sectors leaves 976 773 sectors hidden. They
  // are shown with a non-breaking space as the thousands separator.
  machine.Disk(kSmall).NativeMax(1000 + 976'773);
  console.interactive = true;
  // The answer x refuses; only the warning shown before the prompt is checked.
  console.input = {"x"};
  ASSERT_EQ(Run({"erase", "4", "--rapport", report}), kStatusRefused);
  EXPECT_NE(console.err.str().find("seront inaccessibles.\nLe disque compte 977\u00A0773 "
                                   "secteurs, dont 976\u00A0773 secteurs cach\xC3\xA9s par le "
                                   "disque ne seront pas effac\xC3\xA9s.\nVoulez-vous continuer ?"),
            std::string::npos)
      << console.err.str();

  ASSERT_EQ(Run({"erase", "4", "--oui", "--json", "--rapport", report}), kStatusDone);
  ExpectSchema();
  const auto area = JsonLines().back()["zone_cachee"];
  EXPECT_EQ(area["statut"], "cachee");
  EXPECT_EQ(area["secteurs_caches"], 976'773);
  EXPECT_EQ(area["secteurs_visibles"], 1000);
  EXPECT_EQ(area["secteurs_natifs"], 977'773);
  // Without --verifier the end line has no verification member.
  EXPECT_FALSE(JsonLines().back().contains("verification"));
}

TEST_F(Jobs, EraseOfAVolumeNamesTheVolumeAndKeepsTheRest) {
  Fill(kTable, 1000, 1, 0xAB);     // between the table area and the volume
  Fill(kTable, 2100, 10, 0xCD);    // inside the volume, after its boot sector
  Fill(kTable, 102'048, 1, 0xEF);  // the next volume
  console.interactive = true;
  console.input = {"1"};
  // Volume 1 is the NTFS entry at sector 2048 in disk 1's table.
  ASSERT_EQ(Run({"erase", "1", "--volume", "1", "--rapport", report}), kStatusDone);
  EXPECT_NE(console.err.str().find("support N°1 - NTFS seront inaccessibles"), std::string::npos)
      << console.err.str();
  EXPECT_TRUE(AllZero(kTable, 0, 128));
  EXPECT_FALSE(AllZero(kTable, 1000, 1));
  EXPECT_TRUE(AllZero(kTable, 2048, 100));
  EXPECT_FALSE(AllZero(kTable, 102'048, 1));
  // The report range is the volume's extent: 2048 plus 100 000 sectors ends at 102 048.
  ExpectReport("Formater le support N° 1 - ORVANTA TEST-1", 2048, 102'048, "");
  // After a volume erase, the simulated machine records a rescan in its folder.
  EXPECT_EQ(ReadText(machine.folder() + "/rescan.log").empty(), false);

  // Disk 1's table holds two entries, so volume 3 is refused.
  EXPECT_EQ(Run({"check", "1", "--volume", "3", "--rapport", report + ".2"}), kStatusRefused);
  EXPECT_NE(console.err.str().find("n'a pas de volume 3"), std::string::npos);
}

// Each case is refused before the job starts: one fin event, a null rapport, and no report file.
TEST_F(Jobs, TheDockAndTheSourceItselfAreNeverWritten) {
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{"erase", "3", "--oui"}, "Il est impossible de formater le support présent sur le DOCK."},
      {{"copy", "2", "--vers", "3", "--oui"}, "ne peut pas être la cible d'une copie"},
      {{"copy", "2", "--vers", "SER002", "--oui"}, "le support source lui-même"},
      {{"copy", "2", "--vers", "4", "--oui"},
       "Le nombre de secteurs du support cible est insuffisant."},
      {{"copy", "2", "--vers", "1", "--premier-secteur-cible", "1", "--oui"},
       "Le nombre de secteurs du support cible est insuffisant."},
      {{"copy", "2", "--vers", "1", "--nombre-secteurs", "1000"}, "demande l'option --oui"},
      {{"erase", "0", "--oui"}, "contient le programme"},
      // Named by their device paths, only the named disks are identified:
      // the same refusals hold.
      {{"erase", "\\\\.\\PHYSICALDRIVE3", "--oui"},
       "Il est impossible de formater le support présent sur le DOCK."},
      {{"copy", "\\\\.\\PHYSICALDRIVE2", "--vers", "\\\\.\\PHYSICALDRIVE3", "--oui"},
       "ne peut pas être la cible d'une copie"},
      {{"copy", "\\\\.\\PHYSICALDRIVE2", "--vers", "\\\\.\\physicaldrive2", "--oui"},
       "le support source lui-même"},
      {{"erase", "\\\\.\\PHYSICALDRIVE0", "--oui"}, "contient le programme"},
      {{"check", "\\\\.\\PHYSICALDRIVE7"}, "Support inconnu"},
      {{"check", "2", "--premier-secteur", "299999", "--nombre-secteurs", "2"},
       "dépasse la fin du support N°2"},
  };
  // The first sectors of three disks are marked so that any write among the cases would show.
  Fill(kDock, 0, 1, 0xAB);
  Fill(kPlain, 0, 1, 0xAB);
  Fill(kTable, 0, 1, 0xAB);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> arguments = c.arguments;
    // --json and --rapport are added to every case so that the end line and the report file can be
    // checked.
    arguments.insert(arguments.end(), {"--json", "--rapport", report});
    ASSERT_EQ(Run(arguments), kStatusRefused);
    EXPECT_NE(console.err.str().find(c.message), std::string::npos) << console.err.str();
    ExpectSchema();
    // No debut line means the refusal came before the job began.
    ASSERT_EQ(Events(), std::vector<std::string>{"fin"});
    EXPECT_EQ(JsonLines()[0]["rapport"], nullptr);
    EXPECT_FALSE(std::filesystem::exists(report));
  }
  EXPECT_FALSE(AllZero(kDock, 0, 1));
  EXPECT_FALSE(AllZero(kPlain, 0, 1));
  EXPECT_FALSE(AllZero(kTable, 0, 1));
}

// The serial SER001 names disk 1 as the target; 1000 sectors starting at sector 0 are copied.
TEST_F(Jobs, CopyToADiskAndToAnImage) {
  Fill(kPlain, 500, 300, 0x5A);
  ASSERT_EQ(Run({"copy", "2", "--vers", "SER001", "--nombre-secteurs", "1000", "--oui", "--json",
                 "--rapport", report}),
            kStatusDone);
  ExpectSchema();
  EXPECT_EQ(JsonLines()[0]["cible"], 1);
  EXPECT_EQ(Sectors(kTable, 500, 300), Sectors(kPlain, 500, 300));
  ExpectReport("Copier le support N° 2 - NEXORA TEST-2", 0, 1000, "");

  const std::string image = (dir.path() / "copie.img").string();
  // Sectors 500 to 799 of disk 2 go to the start of the image file.
  ASSERT_EQ(Run({"copy", "2", "--image", image, "--premier-secteur", "500", "--nombre-secteurs",
                 "300", "--premier-secteur-cible", "0", "--rapport", report + ".2"}),
            kStatusDone);
  EXPECT_EQ(demo::ReadAt(image, 0, 300 * 512), Sectors(kPlain, 500, 300));
  // The image holds exactly the copied sectors, with nothing more.
  EXPECT_EQ(std::filesystem::file_size(image), 300u * 512);

  // An image that exists is replaced only when confirmed.
  EXPECT_EQ(Run({"copy", "2", "--image", image, "--rapport", report + ".3"}), kStatusRefused);
  EXPECT_EQ(std::filesystem::file_size(image), 300u * 512);
  console.interactive = true;
  // Answering o confirms the replacement.
  console.input = {"o"};
  EXPECT_EQ(
      Run({"copy", "2", "--image", image, "--nombre-secteurs", "10", "--rapport", report + ".4"}),
      kStatusDone);
  // The replaced image is cut to the new copy's length and keeps none of the old tail.
  EXPECT_EQ(std::filesystem::file_size(image), 10u * 512);
}

TEST_F(Jobs, TheDefaultReportNameIsUniqueInTheCurrentFolder) {
  const std::filesystem::path before = std::filesystem::current_path();
  const std::filesystem::path here = dir.path() / "ici";
  std::filesystem::create_directories(here);
  // The default report is created in the current folder, so the test moves into a fresh one.
  std::filesystem::current_path(here);
  const int first = Run({"check", "2", "--nombre-secteurs", "10"});
  const std::string out = console.out.str();
  const int second = Run({"check", "2", "--nombre-secteurs", "10", "--json"});
  const auto lines = JsonLines();
  // The folder is restored before any ASSERT can return early.
  std::filesystem::current_path(before);

  ASSERT_EQ(first, kStatusDone);
  ASSERT_EQ(second, kStatusDone);
  // The default name starts with the job's word and the disk's number.
  ASSERT_EQ(out.rfind("Rapport : Rapport-controle-2-", 0), 0u) << out;
  // 4711 is the scripted console's process id, placed last in the name.
  EXPECT_NE(out.find("-4711.txt\n"), std::string::npos) << out;
  // "Rapport : " is 10 characters, and the trailing newline is dropped to leave the bare name.
  const std::string name = out.substr(10, out.size() - 11);
  const std::string other = lines.back()["rapport"];
  // The two runs must produce two different files; neither replaces the other.
  EXPECT_NE(name, other);
  EXPECT_TRUE(std::filesystem::exists(here / name));
  EXPECT_TRUE(std::filesystem::exists(here / other));
  EXPECT_FALSE(std::filesystem::exists(here / "Rapport.txt"));

  // A report never replaces another.
  ASSERT_EQ(Run({"check", "2", "--rapport", (here / name).string()}), kStatusRefused);
  EXPECT_NE(console.err.str().find("existe déjà"), std::string::npos);
}

TEST_F(Jobs, AStopEndsTheJobWithStatus3AndAFullReport) {
  // Stop requests are only seen after the job calls CatchStopSignals. Here the stop comes once the
  // first progress line is on standard output.
  console.stopWhen = [this] { return console.out.str().find("progression") != std::string::npos; };
  ASSERT_EQ(Run({"check", "2", "--json", "--rapport", report}), kStatusStopped);
  ExpectSchema();
  // The job ends right after that first progress line, yet still writes its fin line.
  EXPECT_EQ(Events(), (std::vector<std::string>{"debut", "progression", "fin"}));
  EXPECT_EQ(JsonLines().back()["arrete"], true);
  EXPECT_EQ(JsonLines().back()["statut"], kStatusStopped);
  // No stop line: the stop is the user's, not an answer to a failure.
  ExpectReport("Contrôler l'intégrité du support N° 2 - NEXORA TEST-2", 0, kDiskSectors, "");

  // A stop while the confirmation waits writes nothing.
  Fill(kPlain, 0, 1, 0xAB);
  console.interactive = true;
  // Every stop test answers yes, so the stop comes while the erase waits for its confirmation.
  console.stopWhen = [] { return true; };
  ASSERT_EQ(Run({"erase", "2", "--rapport", report + ".2"}), kStatusStopped);
  EXPECT_FALSE(AllZero(kPlain, 0, 1));
  // Stopped before confirmation, the erase writes neither the disk nor the report.
  EXPECT_FALSE(std::filesystem::exists(report + ".2"));
}

TEST_F(Jobs, UniqueReportNamesDifferByProcessAndTime) {
  device::LocalTime t;
  t.year = 2026;
  t.month = 12;
  t.day = 10;
  t.hour = 6;
  t.minute = 5;
  t.second = 9;
  // Month, day, hour, minute and second are zero-padded to two digits. The name puts the date,
  // then the time, then the process id.
  EXPECT_EQ(cli::UniqueReportName("formatage", 3, t, 77),
            "Rapport-formatage-3-20261210-060509-77.txt");
  // Two processes starting in the same second still get distinct names.
  EXPECT_NE(cli::UniqueReportName("formatage", 3, t, 77),
            cli::UniqueReportName("formatage", 3, t, 78));
}

}  // namespace
}  // namespace kalvorin::test
