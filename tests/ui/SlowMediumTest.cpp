// A job on a medium that answers slowly: the window keeps handling its
// events, shows the job moving every second, stops it at the next request and
// says when one request keeps it waiting.
#include <QAbstractButton>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTest>

#include "UiHarness.h"
#include "UiTests.h"

using kalvorin::test::EventLoopProbe;
using kalvorin::test::ShownBox;
using kalvorin::test::WindowHarness;

namespace {

constexpr int kDisk = 2;
constexpr std::uint64_t kSectors = 1'000'000;

// Disk 2 answers every request `delayMs` late, and the request holding
// `slowSector` (if any) `slowMs` later still.
void DescribeSlowDisk(kalvorin::demo::MachineBuilder& machine, std::uint32_t delayMs,
                      std::uint64_t slowSector = 0, std::uint32_t slowMs = 0) {
  machine.SetProgramDisk(0);
  machine.AddDisk(0, 4096);
  auto& disk = machine.AddDisk(kDisk, kSectors)
                   .Wmi("Model", "Disque lent")
                   .Wmi("SerialNumber", "LENT0001")
                   .Wmi("InterfaceType", "USB")
                   .Delay(delayMs);
  if (slowMs != 0) disk.Slow(slowSector, 8, slowMs);
}

// Prepares the check of disk 2; the report is kept under `kept`.
void PrepareCheck(WindowHarness& window, const std::string& kept) {
  QVERIFY(window.SelectDisk(kDisk));
  window.Trigger("ToolButton_Check");
  window.dialogs.defaultYesNo = kalvorin::device::kIdYes;
  window.dialogs.saveAnswers.push_back(QString::fromStdString(kept));
}

// The report's lines between the header and the end line.
QByteArray ReportMiddle(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return "(no report)";
  const QByteArray bytes = file.readAll();
  const qsizetype body = bytes.indexOf("\n\n") + 2;
  return bytes.mid(body, bytes.lastIndexOf("\nFin du traitement") - body);
}

QByteArray StopLine(std::uint64_t sector) {
  return "Arr\xEAt du traitement au secteur " + QByteArray::number(sector) + "\n";
}

}  // namespace

class SlowMediumTest : public QObject {
  Q_OBJECT
 private slots:
  void theWindowAnswersAndTheJobMovesEverySecond();
  void stopEndsTheJobAtTheNextRequest();
  void aRequestThatKeepsTheJobWaitingIsTold();
};

// 1 MiB every 100 ms: 20 480 sectors a second, the first refresh of the
// position would come after six seconds.
void SlowMediumTest::theWindowAnswersAndTheJobMovesEverySecond() {
  WindowHarness window([](kalvorin::demo::MachineBuilder& m) { DescribeSlowDisk(m, 100); });
  const std::string kept = window.dir.file("rapport.txt");
  PrepareCheck(window, kept);
  EventLoopProbe probe(window.form());
  probe.onTick = [&](qint64 ms) {
    if (ms >= 5000 && window.form().Job().TraitementEnCours) {
      window.button("Button_Traitement")->click();
    }
  };
  window.button("Button_Traitement")->click();
  qInfo("longest event-loop gap %lld ms", probe.longestGapMs());

  QVERIFY2(probe.longestGapMs() <= 100, qPrintable(QString::number(probe.longestGapMs())));
  // The position moved every second: one display a second, each within a
  // request (100 ms) of its second.
  QVERIFY2(probe.statusTexts.size() >= 5, qPrintable(probe.statusTexts.join(QLatin1Char('|'))));
  for (std::size_t i = 2; i < probe.statusChangedAt.size(); ++i) {
    const qint64 gap = probe.statusChangedAt[i] - probe.statusChangedAt[i - 1];
    QVERIFY2(gap <= 1250, qPrintable(QStringLiteral("%1 ms before « %2 »")
                                         .arg(gap)
                                         .arg(probe.statusTexts[static_cast<int>(i)])));
  }
  for (int i = 1; i < probe.statusTexts.size(); ++i) {
    QVERIFY2(probe.statusTexts[i].startsWith(QStringLiteral("Sct ")) &&
                 probe.statusTexts[i].contains(QStringLiteral(" / 1000000 - ")),
             qPrintable(probe.statusTexts[i]));
  }
  QVERIFY(window.form().LastJobResult());
  QCOMPARE(window.form().LastJobResult()->end, kalvorin::jobs::JobEnd::Stopped);
}

// A stop is looked at before every request: with requests of 300 ms, it ends
// the job within one of them (a stop at the refreshes only would take 20 s),
// and the report says where.
void SlowMediumTest::stopEndsTheJobAtTheNextRequest() {
  WindowHarness window([](kalvorin::demo::MachineBuilder& m) { DescribeSlowDisk(m, 300); });
  const std::string kept = window.dir.file("rapport.txt");
  PrepareCheck(window, kept);
  QElapsedTimer sinceStop;
  qint64 stopLatency = -1;
  EventLoopProbe probe(window.form());
  probe.onTick = [&](qint64 ms) {
    if (ms >= 1000 && !sinceStop.isValid()) {
      sinceStop.start();
      window.button("Button_Traitement")->click();
    }
  };
  window.dialogs.onMessage = [&](const ShownBox&) -> std::optional<int> {
    if (stopLatency < 0 && sinceStop.isValid()) stopLatency = sinceStop.elapsed();
    return std::nullopt;
  };
  window.button("Button_Traitement")->click();
  qInfo("stop took %lld ms; longest event-loop gap %lld ms", stopLatency, probe.longestGapMs());

  QCOMPARE(window.dialogs.Texts(), QStringList{QStringLiteral("Enregistrer le rapport ?")});
  QVERIFY2(stopLatency >= 0 && stopLatency < 300 + 250, qPrintable(QString::number(stopLatency)));
  const auto& result = window.form().LastJobResult();
  QVERIFY(result && result->stoppedAt);
  QCOMPARE(result->end, kalvorin::jobs::JobEnd::Stopped);
  QVERIFY(*result->stoppedAt > 0 && *result->stoppedAt < 128'000);
  QCOMPARE(QString::fromStdString(result->reportKeptAt), QString::fromStdString(kept));
  QCOMPARE(ReportMiddle(kept), StopLine(*result->stoppedAt));
  QVERIFY(probe.longestGapMs() <= 100);
}

// A request the medium keeps over two seconds is told in the status, the
// seconds counting; a stop meanwhile takes effect as soon as it returns.
void SlowMediumTest::aRequestThatKeepsTheJobWaitingIsTold() {
  // Fast up to the request that starts at 205 824 (after the refresh at
  // 128 000 the requests start at 128 000 + k × 2048), which takes 2.6 s.
  constexpr std::uint64_t kSlow = 128'000 + 38 * 2048;
  WindowHarness window(
      [](kalvorin::demo::MachineBuilder& m) { DescribeSlowDisk(m, 0, kSlow, 2600); });
  const std::string kept = window.dir.file("rapport.txt");
  PrepareCheck(window, kept);
  const QString late = QStringLiteral("Le support ne répond pas depuis 2 s (secteur 205824)");
  QElapsedTimer sinceStop;
  qint64 stopLatency = -1;
  EventLoopProbe probe(window.form());
  probe.onTick = [&](qint64) {
    if (!sinceStop.isValid() && probe.statusTexts.contains(late)) {
      sinceStop.start();
      window.button("Button_Traitement")->click();
    }
  };
  window.dialogs.onMessage = [&](const ShownBox&) -> std::optional<int> {
    if (stopLatency < 0 && sinceStop.isValid()) stopLatency = sinceStop.elapsed();
    return std::nullopt;
  };
  window.button("Button_Traitement")->click();
  qInfo("stop took %lld ms; longest event-loop gap %lld ms", stopLatency, probe.longestGapMs());

  QVERIFY2(sinceStop.isValid(), qPrintable(probe.statusTexts.join(QLatin1Char('|'))));
  // Told between 2 and 2.25 s into the request: it returns 0.35 to 0.6 s later.
  QVERIFY2(stopLatency >= 0 && stopLatency < 600 + 250, qPrintable(QString::number(stopLatency)));
  const auto& result = window.form().LastJobResult();
  QVERIFY(result);
  QCOMPARE(result->stoppedAt, std::optional<std::uint64_t>(kSlow + 2048));
  QCOMPARE(ReportMiddle(kept), StopLine(kSlow + 2048));
  // The job's own text is back once the request has returned.
  QVERIFY2(window.child<QLabel>("StatusBar1Panel1")->text().startsWith(QStringLiteral("Sct ")),
           qPrintable(window.child<QLabel>("StatusBar1Panel1")->text()));
  QVERIFY(probe.longestGapMs() <= 100);
}

KALVORIN_UI_TEST(SlowMediumTest)
#include "SlowMediumTest.moc"
