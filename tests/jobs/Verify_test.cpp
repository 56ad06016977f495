// The erase's verification pass and the hidden area told before an erase,
// over the simulated machine: a medium that drops writes while it reports
// success, sectors that cannot be read back, and drives that hide sectors.
#include <algorithm>
#include <functional>
#include <set>

#include "jobs/JobFixture.h"
#include "jobs/Jobs.h"
#include "jobs/Verification.h"

namespace kalvorin::test {
namespace {

using jobs::FormaterSupport;
using jobs::JobEnd;
using jobs::VerifyMode;

constexpr const char* kConfirmStart =
    "Toutes les données du support N°1 - DISQUE seront inaccessibles.\r";
constexpr const char* kQuestion = "Voulez-vous continuer ?";
constexpr const char* kNbsp = "\u00A0";

class Verify : public JobTest {
 protected:
  std::vector<std::string> ReportLines() const { return ReportMiddleLines(ReportBytes()); }
  // The sectors the verification read: the reads after the erase's last write.
  std::vector<FileOp> VerificationReads(int disk) {
    const auto transfers = Transfers(DiskPath(disk));
    std::vector<FileOp> reads;
    for (const FileOp& op : transfers) {
      if (op.kind == 'W') reads.clear();
      if (op.kind == 'R') reads.push_back(op);
    }
    return reads;
  }
  jobs::JobResult Erase(int disk, std::uint64_t first, std::uint64_t count, VerifyMode mode) {
    context->Verification = mode;
    media::listeSupport record = Disk(disk, first + count);
    return FormaterSupport(*context, record, first, count);
  }
};

// "Vérification : secteur <p> non effacé." for each block.
std::vector<std::string> NotErasedLines(const std::vector<std::uint64_t>& blocks) {
  std::vector<std::string> lines;
  for (const std::uint64_t p : blocks) {
    lines.push_back("V\xE9rification : secteur " + std::to_string(p) + " non effac\xE9.");
  }
  return lines;
}

TEST_F(Verify, TheFullPassNamesEveryBlockWhoseWritesWereDropped) {
  // Sector 300 lies in block 256, sectors 1000-1130 in blocks 896 and 1024,
  // the last sector in the last block, 3968.
  machine.AddDisk(1, 4000).DropWrites(300, 1).DropWrites(1000, 131).DropWrites(3999, 1);
  Start();
  Fill(1, 0, 4000, 0x5A);
  window.ignoreErrors = true;
  const jobs::JobResult result = Erase(1, 0, 4000, VerifyMode::Full);

  EXPECT_EQ(result.end, JobEnd::Completed);
  EXPECT_EQ(result.failedBlockCount, 0u);  // every write said it succeeded
  const std::vector<std::uint64_t> blocks = {256, 896, 1024, 3968};
  EXPECT_EQ(ReportLines(), NotErasedLines(blocks));
  EXPECT_EQ(result.verification.mode, VerifyMode::Full);
  EXPECT_EQ(result.verification.end, JobEnd::Completed);
  EXPECT_EQ(result.verification.failedBlocks, blocks);
  EXPECT_EQ(result.verification.failedBlockCount, 4u);
  EXPECT_EQ(result.verification.sectorsRead, 4000u);
  EXPECT_EQ(result.method,
            "\xC3\x89"
            "crasement par des z\xC3\xA9ros, 1 passe");
  // Read back in the check's large requests: runs of 16 blocks.
  const auto reads = VerificationReads(1);
  ASSERT_FALSE(reads.empty());
  EXPECT_EQ(reads[0], (FileOp{'R', 0, 16 * 65536}));
  // The status says which pass runs.
  EXPECT_TRUE(std::any_of(
      window.statusTexts.begin(), window.statusTexts.end(),
      [](const std::string& text) { return text.rfind("V\xC3\xA9rification - Sct ", 0) == 0; }));
  // Its outcome last.
  EXPECT_EQ(window.statusTexts.back(),
            "V\xC3\xA9rification \xC3\xA9"
            "chou\xC3\xA9"
            "e : 4 blocs non effac\xC3\xA9s");
}

TEST_F(Verify, ABlockThatCannotBeReadBackFailsTheVerification) {
  machine.AddDisk(1, 2048).ReadFault(700, 1);
  Start();
  Fill(1, 0, 2048, 0x33);
  window.ignoreErrors = true;
  const jobs::JobResult result = Erase(1, 0, 2048, VerifyMode::Full);
  EXPECT_EQ(ReportLines(),
            (std::vector<std::string>{"V\xE9rification : lecture du secteur 640 impossible."}));
  EXPECT_EQ(result.verification.failedBlocks, (std::vector<std::uint64_t>{640}));
  EXPECT_EQ(result.verification.sectorsRead, 2048u - 128);
}

TEST_F(Verify, AFailedVerificationBlockAsksAsAFailedBlockDoes) {
  machine.AddDisk(1, 2048).DropWrites(130, 1).DropWrites(1500, 1);
  Start();
  Fill(1, 0, 2048, 0x44);
  // Yes to the confirmation, No at the first failed block: the pass stops there.
  window.answers = {device::kIdYes, device::kIdNo};
  const jobs::JobResult result = Erase(1, 0, 2048, VerifyMode::Full);
  ASSERT_GE(window.messages.size(), 2u);
  EXPECT_EQ(window.messages[1].text,
            "V\xC3\xA9rification : secteur 128 non effac\xC3\xA9.\n\rVoulez_vous continuer ?");
  EXPECT_EQ(window.messages[1].style, 0x1014u);
  EXPECT_EQ(result.end, JobEnd::Completed);
  EXPECT_EQ(result.verification.end, JobEnd::StoppedAtFailure);
  EXPECT_EQ(result.verification.stoppedAt, 128u);
  EXPECT_EQ(result.verification.failedBlockCount, 1u);
}

TEST_F(Verify, AStopDuringThePassEndsItWithTheStopLine) {
  machine.AddDisk(1, 300'000);
  Start();
  window.onProcessEvents = [this] {
    if (!window.statusTexts.empty() && window.statusTexts.back().rfind("V\xC3\xA9rif", 0) == 0) {
      window.running = false;
    }
  };
  const jobs::JobResult result = Erase(1, 0, 300'000, VerifyMode::Full);
  EXPECT_EQ(result.end, JobEnd::Completed);
  EXPECT_EQ(result.verification.end, JobEnd::Stopped);
  EXPECT_EQ(result.verification.stoppedAt, 128'000u);
  EXPECT_EQ(ReportLines(), (std::vector<std::string>{"Arr\xEAt du traitement au secteur 128000"}));
}

TEST_F(Verify, WithoutVerificationNothingIsReadBack) {
  machine.AddDisk(1, 2048).DropWrites(300, 1);
  Start();
  const jobs::JobResult result = Erase(1, 0, 2048, VerifyMode::None);
  EXPECT_TRUE(VerificationReads(1).empty());
  EXPECT_EQ(result.verification.end, JobEnd::NotStarted);
  EXPECT_TRUE(ReportLines().empty());
  // An erase that ends early is not verified either.
  window = ScriptedWindow{};
  window.answers = {device::kIdYes};
  window.onProcessEvents = [this] { window.running = false; };
  machine.AddDisk(2, 300'000);
  Start();
  const jobs::JobResult stopped = Erase(2, 0, 300'000, VerifyMode::Full);
  EXPECT_EQ(stopped.end, JobEnd::Stopped);
  EXPECT_EQ(stopped.verification.end, JobEnd::NotStarted);
}

// A range of 1 500 blocks: parts of one or two blocks, so that a fault over
// a few parts is met by every sample.
TEST_F(Verify, TheSampleCatchesAFaultOverMoreThanOnePart) {
  constexpr std::uint64_t kCount = 1500 * 128;
  machine.AddDisk(1, kCount).DropWrites(100'000, 3 * 256);
  Start();
  Fill(1, 100'000, 3 * 256, 0x77);  // the erases leave these sectors as they are
  window.ignoreErrors = true;
  for (const std::uint64_t seed : {1ull, 42ull, 987654321ull}) {
    SCOPED_TRACE(seed);
    context->VerificationSeed = seed;
    platform->ops.clear();
    const jobs::JobResult result = Erase(1, 0, kCount, VerifyMode::Sample);
    EXPECT_EQ(result.verification.seed, seed);
    EXPECT_GE(result.verification.failedBlockCount, 1u);
    for (const std::uint64_t p : result.verification.failedBlocks) {
      EXPECT_GE(p + 128, 100'000u);
      EXPECT_LT(p, 100'000u + 3 * 256);
    }
    // What was read: the plan's blocks, the first and the last among them.
    jobs::SamplePlan plan(0, kCount, seed);
    std::set<std::uint64_t> blocksRead;  // a failed run is read again block by block
    for (const FileOp& read : VerificationReads(1)) {
      for (std::uint64_t b = read.offset / 65536; b < (read.offset + read.bytes) / 65536; ++b) {
        blocksRead.insert(b);
      }
    }
    const std::uint64_t sectors = blocksRead.size() * 128;
    EXPECT_EQ(result.verification.sectorsRead, plan.PlannedSectors());
    EXPECT_EQ(sectors, plan.PlannedSectors());
    EXPECT_GE(sectors * 10, kCount);
    EXPECT_TRUE(blocksRead.count(0));
    EXPECT_TRUE(blocksRead.count(1499));
    for (const std::uint64_t b : blocksRead) EXPECT_TRUE(plan.Planned(b)) << b;
  }
}

TEST(SamplePlan, EachPartHasATenthOfItsBlocksThePlanRepeatsFromItsSeed) {
  struct Case {
    std::uint64_t first, count, seed;
  };
  const Case cases[] = {
      {0, 20'000 * 128, 7},               // parts of 20 blocks
      {2048, 123'457 * 128 + 77, 99},     // uneven parts, a short last block
      {0, 5'000'000ull * 128, 0xABCDEF},  // parts of 5 000 blocks: runs of 16
      {10, 999 * 128, 3},                 // fewer blocks than parts: all of them
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    jobs::SamplePlan plan(c.first, c.count, c.seed), again(c.first, c.count, c.seed),
        other(c.first, c.count, c.seed + 1);
    ASSERT_EQ(plan.parts(), std::min<std::uint64_t>(plan.blocks(), 1000));
    EXPECT_TRUE(plan.Planned(0));
    EXPECT_TRUE(plan.Planned(plan.blocks() - 1));
    std::uint64_t planned = 0, differences = 0;
    for (std::uint64_t part = 0; part < plan.parts(); ++part) {
      const std::uint64_t start = plan.PartStart(part), end = plan.PartStart(part + 1);
      std::uint64_t inPart = 0;
      for (std::uint64_t b = start; b < end; ++b) {
        const bool read = plan.Planned(b);
        inPart += read;
        EXPECT_EQ(read, again.Planned(b));
        differences += read != other.Planned(b);
      }
      ASSERT_GE(inPart * 10, end - start) << "part " << part;
      planned += inPart;
    }
    if (plan.blocks() < 1000) {
      EXPECT_EQ(planned, plan.blocks());
    } else {
      EXPECT_LE(planned * 10, plan.blocks() * 3);  // a sample, not the whole range
      EXPECT_GT(differences, 0u);                  // another seed, other places
    }
  }
}

struct HiddenCase {
  const char* name;
  std::function<void(demo::MachineDisk&)> declare;
  jobs::HiddenArea::Status status;
  std::string sentence;  // said before the question; empty: nothing
  std::uint64_t hidden;
};

TEST_F(Verify, TheConfirmationTellsTheSectorsTheDriveHides) {
  const std::string unverifiable =
      "Secteurs cach\xC3\xA9s par le disque : non v\xC3\xA9rifiable (le disque ou son adaptateur "
      "ne r\xC3\xA9pond pas).\r";
  const std::vector<HiddenCase> cases = {
      {"host protected area", [](auto& d) { d.Smart("M", "S").NativeMax(4096 + 976773); },
       jobs::HiddenArea::Status::Hidden,
       std::string("Le disque compte 980") + kNbsp + "869 secteurs, dont 976" + kNbsp +
           "773 secteurs cach\xC3\xA9s par le disque ne seront pas effac\xC3\xA9s.\r",
       976773},
      {"overlay beyond the native maximum",
       [](auto& d) {
         d.Smart("M", "S").NativeMax(5000);
         d.overlayMaxSectors = 1'004'096;
       },
       jobs::HiddenArea::Status::Hidden,
       std::string("Le disque compte 1") + kNbsp + "004" + kNbsp + "096 secteurs, dont 1" + kNbsp +
           "000" + kNbsp +
           "000 secteurs cach\xC3\xA9s par le disque ne seront pas effac\xC3\xA9s.\r",
       1'000'000},
      {"nothing hidden", [](auto& d) { d.Smart("M", "S"); }, jobs::HiddenArea::Status::None, "", 0},
      {"no answer", [](auto& d) { d.Smart("M", "S").nativeMaxFails = true; },
       jobs::HiddenArea::Status::Unverifiable, unverifiable, 0},
      {"not an ATA drive", [](auto&) {}, jobs::HiddenArea::Status::NotAta, "", 0},
  };
  for (const HiddenCase& c : cases) {
    SCOPED_TRACE(c.name);
    window = ScriptedWindow{};
    window.answers = {device::kIdNo};
    c.declare(machine.AddDisk(1, 4096));
    Start();
    const jobs::JobResult result = Erase(1, 0, 4096, VerifyMode::None);
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].text, kConfirmStart + c.sentence + kQuestion);
    EXPECT_EQ(result.end, JobEnd::Declined);
    EXPECT_EQ(result.hiddenArea.status, c.status);
    EXPECT_EQ(result.hiddenArea.hiddenSectors, c.hidden);
    EXPECT_EQ(result.hiddenArea.visibleSectors, 4096u);
    EXPECT_TRUE(result.method.empty());  // nothing was erased
  }
}

}  // namespace
}  // namespace kalvorin::test
