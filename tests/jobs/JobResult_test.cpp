// What a job returns, and how it meets its window between two requests: the
// stop, the position shown once a second, the requests a watcher sees.
#include <filesystem>
#include <functional>

#include "jobs/BlockLoop.h"
#include "jobs/JobFixture.h"
#include "jobs/Jobs.h"
#include "jobs/Report.h"
#include "jobs/RequestWatch.h"

namespace kalvorin::test {
namespace {

using jobs::DateTimeText;
using jobs::JobEnd;
using jobs::JobResult;

constexpr const char* kEnd = "\nFin du traitement -> le 5/3/2025 \xE0 9:7\n";
constexpr const char* kHeader = "Titre du secteur 0 au secteur 4096\n\n";

class JobResults : public JobTest {};

TEST_F(JobResults, TheResultSaysHowTheJobEndedWhereAndWhatItLeft) {
  // Disk 1: an unreadable sector 600 (block 512); disk 2 goes at sector 1000.
  machine.AddDisk(1, 4096).ReadFault(600, 1);
  machine.AddDisk(2, 4096).Vanish(1000);
  Start();
  const std::string kept = dir.file("garde.txt");
  const std::string failure = "Lecture du support au secteur 512 impossible.\n";
  enum Run { kCheck, kErase };
  struct Case {
    const char* name;
    Run run;
    int disk;
    std::deque<int> answers;
    std::optional<std::string> saveAs;
    std::function<void(ScriptedWindow&)> script;
    JobEnd end;
    std::optional<std::uint64_t> stoppedAt;
    std::vector<std::uint64_t> failed;
    int otherErrors;
    const char* report;  // after the failures, before the end line: checked when saved
  } cases[] = {
      {"completed and kept",
       kCheck,
       1,
       {device::kIdYes},
       kept,
       [](ScriptedWindow& w) { w.ignoreErrors = true; },
       JobEnd::Completed,
       std::nullopt,
       {512},
       0,
       ""},
      // The run [0, 2048) fails and is read again block by block: stopped
      // between two of those requests, after the blocks at 0 and 128.
      {"stopped",
       kCheck,
       1,
       {device::kIdYes},
       kept,
       [](ScriptedWindow& w) {
         w.ignoreErrors = true;
         w.onRequestEnded = [&w] {
           if (w.requestsEnded == 3) w.StopJob();
         };
       },
       JobEnd::Stopped,
       256,
       {},
       0,
       "Arr\xEAt du traitement au secteur 256\n"},
      {"No at a failed block",
       kCheck,
       1,
       {device::kIdNo, device::kIdYes},
       kept,
       {},
       JobEnd::StoppedAtFailure,
       512,
       {512},
       0,
       "Arr\xEAt du traitement au secteur 512\n"},
      {"medium gone",
       kCheck,
       2,
       {device::kIdOk, device::kIdNo},
       std::nullopt,
       {},
       JobEnd::MediumGone,
       0,
       {},
       1,
       ""},
      {"declined",
       kErase,
       1,
       {device::kIdNo},
       std::nullopt,
       {},
       JobEnd::Declined,
       std::nullopt,
       {},
       0,
       ""},
      {"refused: the program's disk",
       kErase,
       0,
       {},
       std::nullopt,
       {},
       JobEnd::NotStarted,
       std::nullopt,
       {},
       1,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(kept);
    window = ScriptedWindow{};
    window.answers = c.answers;
    window.saveAnswers = {c.saveAs};
    if (c.script) c.script(window);
    media::listeSupport disk = Disk(c.disk, 4096);
    const JobResult result = c.run == kCheck ? jobs::ControlerSupport(*context, disk, 0, 4096)
                                             : jobs::FormaterSupport(*context, disk, 0, 4096);

    EXPECT_EQ(result.end, c.end);
    EXPECT_EQ(result.first, 0u);
    EXPECT_EQ(result.count, 4096u);
    EXPECT_EQ(result.stoppedAt, c.stoppedAt);
    EXPECT_EQ(result.failedBlocks, c.failed);
    EXPECT_EQ(result.failedBlockCount, c.failed.size());
    EXPECT_EQ(result.otherErrors, c.otherErrors);
    EXPECT_EQ(DateTimeText(result.started.local), "5-3-2025_9h7min");
    EXPECT_GE(result.ended.monotonicMs, result.started.monotonicMs);
    const bool reported = c.end != JobEnd::NotStarted && c.end != JobEnd::Declined;
    if (reported) {
      // The program's folder ends with "/" on every system: compare paths.
      EXPECT_EQ(std::filesystem::path(result.reportPath).lexically_normal(),
                std::filesystem::path(ReportPath()).lexically_normal());
    } else {
      EXPECT_EQ(result.reportPath, "");
    }
    EXPECT_EQ(result.reportKeptAt, c.saveAs.value_or(""));
    if (c.saveAs) {
      const auto bytes = demo::ReadAt(*c.saveAs, 0, 4096);
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
                kHeader + (c.failed.empty() ? "" : failure) + c.report + kEnd);
    }
    // Every request the watcher was told of has returned.
    EXPECT_EQ(window.requestsStarted.size(), static_cast<std::size_t>(window.requestsEnded));
  }
}

// The user's stop is looked at before every request: a stop asked while one
// runs takes effect when it returns, and the report names the first sector
// not processed.
TEST_F(JobResults, AStopTakesEffectAtTheNextRequest) {
  machine.AddDisk(1, 300'000);
  Start();
  window.answers = {device::kIdYes};
  window.saveAnswers = {dir.file("garde.txt")};
  window.onRequestEnded = [this] {
    if (window.requestsEnded == 5) window.StopJob();
  };
  media::listeSupport disk = Disk(1, 300'000);
  const JobResult result = jobs::ControlerSupport(*context, disk, 1000, 256'000);

  const std::uint64_t at = 1000 + 5 * jobs::kRunSectors;
  EXPECT_EQ(result.end, JobEnd::Stopped);
  EXPECT_EQ(result.stoppedAt, at);
  EXPECT_EQ(window.requestsStarted, (std::vector<std::uint64_t>{1000, 3048, 5096, 7144, 9192}));
  const auto transfers = Transfers(DiskPath(1));
  ASSERT_EQ(transfers.size(), 2 * 5 + 1u);  // five requests, then the close
  EXPECT_TRUE(window.progress.empty());     // long before the first refresh
  const auto bytes = demo::ReadAt(dir.file("garde.txt"), 0, 4096);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "Titre du secteur 1000 au secteur 257000\n\nArr\xEAt du traitement au secteur " +
                std::to_string(at) + "\n" + kEnd);
}

// Between the refreshes the position is shown again when the window says a
// second has passed, from the same estimate, without waiting for the window;
// the refreshes, the requests and the report stay as they were.
TEST_F(JobResults, ThePositionIsShownAgainWhenTheWindowSaysItIsDue) {
  machine.AddDisk(1, 300'000);
  Start();
  platform->monotonicStep = 10'000;
  int asked = 0;
  window.displayDue = [&asked] { return ++asked % 40 == 0; };
  media::listeSupport disk = Disk(1, 300'000);
  jobs::ControlerSupport(*context, disk, 1000, 256'000);

  EXPECT_EQ(window.processEventsCalls, 2);  // the refreshes at 129 000 and 256 872
  const auto transfers = Transfers(DiskPath(1));
  EXPECT_EQ(transfers.size(), 2 * 127 + 1u);
  std::vector<std::string> shownAt;
  for (const std::string& text : window.statusTexts) {
    shownAt.push_back(text.substr(0, text.find(" - ")));
  }
  // Asked before each of the 124 requests after the first that get no
  // refresh: shown before the 40th, 80th and 120th of them. The requests
  // start at 1000 + k × 2048 up to the refresh at 129 000, then at
  // 129 000 + k × 2048.
  const auto at = [](std::uint64_t p) { return "Sct " + std::to_string(p) + " / 257000"; };
  EXPECT_EQ(shownAt,
            (std::vector<std::string>{at(1000 + 40 * 2048), at(129'000), at(129'000 + 18 * 2048),
                                      at(129'000 + 58 * 2048), at(256'872)}));
  EXPECT_EQ(window.progress.size(), window.statusTexts.size());
  EXPECT_EQ(ReportBytes(), std::string("Titre du secteur 1000 au secteur 257000\n\n") + kEnd);
}

TEST(RequestWatch, TellsARequestThatWaitedOverTwoSeconds) {
  jobs::RequestWatch watch;
  EXPECT_EQ(watch.LateText(10'000), std::nullopt);  // nothing waits
  watch.Started(1'048'576, 10'000);
  struct Case {
    std::uint64_t now;
    std::optional<std::string> text;
  } cases[] = {
      {9'000, std::nullopt},  // a clock read elsewhere, behind the start
      {12'000, std::nullopt},
      {12'001, "Le support ne répond pas depuis 2 s (secteur 1048576)"},
      {22'999, "Le support ne répond pas depuis 12 s (secteur 1048576)"},
  };
  for (const Case& c : cases) EXPECT_EQ(watch.LateText(c.now), c.text) << c.now;
  watch.Ended();
  EXPECT_EQ(watch.LateText(30'000), std::nullopt);
  watch.Started(2048, 30'000);
  EXPECT_EQ(watch.LateText(33'000), "Le support ne répond pas depuis 3 s (secteur 2048)");
}

}  // namespace
}  // namespace kalvorin::test
