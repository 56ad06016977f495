// list, detect, the naming of disks and the command line itself.
#include "BuildInfo.h"
#include "cli/CliFixture.h"
#include "cli/JsonSchema.h"
#include "cli/Options.h"

namespace kalvorin::test {
namespace {

using cli::kStatusDone;
using cli::kStatusRefused;

// Fixture for the listing tests. Giving disk kSmall the SMART serial "2" makes the name "2" match
// two disks at once. The naming test below expects "2" to be refused as ambiguous between N°2 and
// N°4.
class Listing : public CliTest {
 protected:
  // A serial that is also another disk's number.
  Listing() { machine.Disk(kSmall).Smart("KALPA SMALL", "2"); }
};

// Checks both outputs of list. The text form hides the program's disk but shows each other disk's
// model, serial, device path and a size. The JSON form must match its schema and give the
// program's disk apart, by its number, in disque_programme.
TEST_F(Listing, ListShowsEveryDiskButTheProgramsOne) {
  ASSERT_EQ(Run({"list"}), kStatusDone);
  const std::string text = console.out.str();
  // Nothing of the program's own disk may appear in the text listing.
  EXPECT_EQ(text.find("PROGRAMME"), std::string::npos);
  EXPECT_NE(text.find("ORVANTA TEST-1"), std::string::npos);
  EXPECT_NE(text.find("SER002"), std::string::npos);
  EXPECT_NE(text.find("DOCK For MORVESTANIX (Protégé en écriture)"), std::string::npos);
  EXPECT_EQ(text.find("DOCK0001"), std::string::npos);  // the dock shows its text, not its serial
  EXPECT_NE(text.find("\\\\.\\PHYSICALDRIVE2"), std::string::npos);
  EXPECT_NE(text.find("300000"), std::string::npos);

  ASSERT_EQ(Run({"list", "--json"}), kStatusDone);
  const auto lines = JsonLines();
  ASSERT_EQ(lines.size(), 1u);  // one document
  EXPECT_EQ(SchemaViolation(LoadSchema("list.schema.json"), lines[0]), "");
  const auto& disks = lines[0]["supports"];
  // Four disks in the JSON list. The first one's number is kTable.
  ASSERT_EQ(disks.size(), 4u);
  EXPECT_EQ(lines[0]["disque_programme"], 0);
  EXPECT_EQ(disks[0]["numero"], kTable);
  EXPECT_EQ(disks[1]["numero_serie"], "SER002");
  // The size is given in bytes, which is the sector count times 512.
  EXPECT_EQ(disks[1]["octets"], kDiskSectors * 512);
  EXPECT_EQ(disks[1]["chemin"], "\\\\.\\PHYSICALDRIVE2");
  EXPECT_EQ(disks[2]["dock"], true);
  // The dock has an empty serial in JSON too, which matches the text form showing its label
  // instead of DOCK0001.
  EXPECT_EQ(disks[2]["numero_serie"], "");
  EXPECT_EQ(disks[2]["interface"], "USB");
}

// A command whose results cannot be written fails, and says so; one that
// failed already keeps its status.
TEST_F(Listing, AnOutputThatCannotBeWrittenFailsTheCommand) {
  // Each case pairs a command line with the status expected when standard output cannot be
  // written. Commands that would otherwise succeed expect 1.
  struct Case {
    std::vector<std::string> arguments;
    int status;
  };
  // The last case, an erase of disk 3, expects kStatusRefused rather than 1. Its own refusal comes
  // first and outlives the write failure.
  const Case cases[] = {
      {{"list"}, 1},
      {{"list", "--json"}, 1},
      {{"detect", "--json"}, 1},
      {{"--help"}, 1},
      {{"check", "SER002", "--nombre-secteurs", "10", "--json", "--rapport", report}, 1},
      {{"erase", "3", "--oui", "--rapport", report + ".dock"}, kStatusRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
    // clear() resets only the stream's state flags, not its text. Setting badbit then makes every
    // later write to the console's output fail.
    console.out.clear();
    console.out.setstate(std::ios::badbit);
    // The failure message is also checked, so the refusal must be reported, not only reflected in
    // the status.
    EXPECT_EQ(Run(c.arguments), c.status) << console.err.str();
    EXPECT_NE(console.err.str().find("kalvorin-cli : écriture impossible sur la sortie standard : "
                                     "No space left on device\n"),
              std::string::npos)
        << console.err.str();
  }
  // Once badbit is cleared, the output is healthy again. No write failure may be reported, and
  // since the loop's messages are not expected here, each Run starts from an empty error text.
  console.out.clear();
  EXPECT_EQ(Run({"list"}), kStatusDone);
  EXPECT_EQ(console.err.str().find("écriture impossible"), std::string::npos);
}

// detect with a disk number shows only that disk: its header line, then one row per volume.
TEST_F(Listing, DetectShowsTheVolumeRows) {
  ASSERT_EQ(Run({"detect", "1"}), kStatusDone);
  const std::string text = console.out.str();
  EXPECT_NE(text.find("Support N°1 - ORVANTA TEST-1 S/N : SER001"), std::string::npos);
  EXPECT_NE(text.find("DATA"), std::string::npos);  // the letter replaces the details
  // 102048 is the second volume's first sector, 2048 plus the first volume's 100 000 sectors, as
  // the JSON below confirms.
  EXPECT_NE(text.find("102048"), std::string::npos);
  EXPECT_EQ(text.find("NEXORA"), std::string::npos);  // only the disk asked for

  // Without a disk number, detect covers every disk, so JSON lists four supports.
  ASSERT_EQ(Run({"detect", "--json"}), kStatusDone);
  const auto lines = JsonLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(SchemaViolation(LoadSchema("detect.schema.json"), lines[0]), "");
  const auto& disks = lines[0]["supports"];
  ASSERT_EQ(disks.size(), 4u);
  const auto& volumes = disks[0]["volumes"];
  ASSERT_EQ(volumes.size(), 2u);
  EXPECT_EQ(volumes[0]["volume"], 1);
  EXPECT_EQ(volumes[0]["libelle"], "NTFS");
  EXPECT_EQ(volumes[0]["type_volume"], 6);
  EXPECT_EQ(volumes[0]["premier_secteur"], 2048);
  EXPECT_EQ(volumes[0]["nombre_secteurs"], 100'000);
  // A volume whose format is not recognised is labelled "Inconnu".
  EXPECT_EQ(volumes[1]["libelle"], "Inconnu");
  EXPECT_EQ(volumes[1]["premier_secteur"], 102'048);
  // Disk 2 carries no volumes, and its list is empty rather than absent.
  EXPECT_TRUE(disks[1]["volumes"].empty());
}

// A disk can be named by its number, by its device path, or by its serial. The path and serial
// match without regard to case. Names that match nothing, match two disks, or lead to the
// program's own disk are refused, each with its own message.
TEST_F(Listing, ADiskIsNamedByNumberDevicePathOrSerial) {
  // A serial that reads like another disk's device path: a path is only a path.
  machine.AddDisk(5, 1000).Smart("KALPA PATH", "\\\\.\\PHYSICALDRIVE1");
  struct Case {
    const char* name;
    int status;
    const char* shown;  // in the output, or in the message
  } cases[] = {
      {"1", kStatusDone, "Support N°1 "},
      {"\\\\.\\PHYSICALDRIVE1", kStatusDone, "Support N°1 "},
      {"\\\\.\\physicaldrive1", kStatusDone, "Support N°1 "},
      {"SER001", kStatusDone, "Support N°1 "},
      {"ser001", kStatusDone, "Support N°1 "},
      {"DOCK0001", kStatusRefused, "Support inconnu"},  // the dock's serial is not shown
      {"2", kStatusRefused, "ambigu : « 2 » désigne les supports N°2, N°4"},
      {"SER002", kStatusDone, "Support N°2 "},
      {"7", kStatusRefused, "Support inconnu : « 7 »"},
      {"0", kStatusRefused, "Le support N°0 contient le programme"},
      {"\\\\.\\PHYSICALDRIVE0", kStatusRefused, "Le support N°0 contient le programme"},
      {"PRG000", kStatusRefused, "Support inconnu"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Output and error text are searched together because successes print to standard output and
    // refusals print to standard error.
    EXPECT_EQ(Run({"detect", c.name}), c.status);
    EXPECT_NE((console.out.str() + console.err.str()).find(c.shown), std::string::npos)
        << console.out.str() << console.err.str();
  }
}

// Each malformed command line must be refused with kStatusRefused before any work is done. Nothing
// goes to standard output, and a message prefixed "kalvorin-cli : " goes to standard error.
TEST_F(Listing, BadUsageIsRefusedWithStatus2) {
  // The cases include an empty line, an unknown command, a missing or extra disk, an option the
  // command does not take, zero, malformed and negative numbers, an out-of-range volume, an option
  // without its value, and copy with no target or with two targets. They also include values given
  // to a flag, --verifier where it does not apply or with an unknown value, and --demo alongside
  // --machine.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"format", "1"},
      {"check"},
      {"list", "1"},
      {"list", "--oui"},
      {"check", "1", "--vers", "2"},
      {"check", "1", "--nombre-secteurs", "0"},
      {"check", "1", "--premier-secteur", "12a"},
      {"check", "1", "--premier-secteur", "-1"},
      {"check", "1", "--volume", "33"},
      {"check", "1", "--rapport"},
      {"check", "1", "2"},
      {"copy", "1"},
      {"copy", "1", "--vers", "2", "--image", "x.img"},
      {"detect", "--json=oui"},
      {"check", "1", "--verifier"},
      {"copy", "1", "--image", "x.img", "--verifier"},
      {"erase", "1", "--verifier=tout"},
      {"--demo", "list"},  // with --machine, added by Run()
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    EXPECT_EQ(Run(arguments), kStatusRefused);
    EXPECT_EQ(console.out.str(), "");
    EXPECT_NE(console.err.str().find("kalvorin-cli : "), std::string::npos);
  }
}

// Calls cli::RunCli directly rather than Run, so no --machine is added. Help must still succeed
// and show the expected French text.
TEST_F(Listing, HelpOfEachCommandIsInFrench) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--help"}, "Commandes :"},
      {{"--help"}, "--version"},
      {{"list", "--help"}, "Utilisation : kalvorin-cli list"},
      {{"detect", "-h"}, "Utilisation : kalvorin-cli detect"},
      {{"check", "--help"}, "Contrôle l'intégrité"},
      {{"erase", "--help"}, "--oui"},
      {{"erase", "--help"}, "--verifier=echantillon"},
      {{"copy", "--help"}, "--premier-secteur-cible"},
  };
  for (const auto& [arguments, shown] : cases) {
    SCOPED_TRACE(shown);
    std::vector<std::string> line = arguments;
    // The output is emptied before each case so the search only sees that case's help.
    console.out.str("");
    ASSERT_EQ(cli::RunCli(line, console), kStatusDone);
    EXPECT_NE(console.out.str().find(shown), std::string::npos) << console.out.str();
  }
}

TEST_F(Listing, VersionIsOneLineAndNeedsNoMachine) {
  // Before a command or after one: no disk is opened, no machine is needed.
  for (const std::vector<std::string>& line :
       {std::vector<std::string>{"--version"}, std::vector<std::string>{"check", "--version"}}) {
    SCOPED_TRACE(::testing::PrintToString(line));
    console.out.str("");
    console.err.str("");
    ASSERT_EQ(cli::RunCli(line, console), kStatusDone);
    // The version line must match exactly, with KALVORIN_VERSION spliced into the literal at
    // compile time, and nothing may go to standard error.
    EXPECT_EQ(console.out.str(), "kalvorin-cli (Kalvorin 2), version " KALVORIN_VERSION "\n");
    EXPECT_EQ(console.err.str(), "");
  }
  // --version takes no value, so "--version=2" is a usage error.
  EXPECT_EQ(cli::RunCli({"--version=2"}, console), kStatusRefused);
}

}  // namespace
}  // namespace kalvorin::test
