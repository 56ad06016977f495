// A check in the window of a dying disk: a loop device over the tests' own
// FUSE file system, served at 8 MiB/s, whose bad sectors fail only after 3 s
// and whose slow sectors take 0.5 s more. The window keeps handling its
// events, and a stop ends the check once the request the disk holds returns.
// Linux only; skipped, saying why, without root, /dev/fuse or loop devices.
#if defined(__linux__)

#include <QAbstractButton>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <filesystem>

#include "UiHarness.h"
#include "UiTests.h"
#include "device/linux/LinuxPlatform.h"
#include "support/FaultyFileSystem.h"
#include "support/LoopDevice.h"

using kalvorin::test::EventLoopProbe;
using kalvorin::test::FaultyFileSystem;
using kalvorin::test::LoopDevice;
using kalvorin::test::ShownBox;
using kalvorin::test::TempDir;
using kalvorin::test::WindowHarness;

class DyingDiskTest : public QObject {
  Q_OBJECT
 private slots:
  void aCheckKeepsTheWindowAnsweringAndStops();
};

void DyingDiskTest::aCheckKeepsTheWindowAnsweringAndStops() {
  constexpr std::uint64_t kSectors = 98'304;  // 48 MiB
  TempDir dir;
  const std::string image = dir.file("mourant.img");
  QVERIFY(kalvorin::demo::CreateSparseImage(image, kSectors));
  // Slow sectors in the first 4 MiB; from there on a bad sector at the start
  // of every other request of 1 MiB.
  FaultyFileSystem::Faults faults;
  faults.slowSectors = {1000, 3000, 5000};
  faults.slowMs = 500;
  for (std::uint64_t sector = 8192 + 10; sector < kSectors; sector += 4096) {
    faults.badSectors.push_back(sector);
  }
  faults.failDelayMs = 3000;
  faults.bytesPerSecond = 8 << 20;
  const std::filesystem::path mountPoint = dir.path() / "fuse";
  std::filesystem::create_directory(mountPoint);
  std::string whyNot;
  const auto fs = FaultyFileSystem::Mount(image, faults, mountPoint.string(), whyNot);
  if (!fs) QSKIP(whyNot.c_str());
  const auto loop = LoopDevice::Attach(fs->file(), {}, whyNot);
  if (!loop) QSKIP(whyNot.c_str());

  auto native = std::make_unique<kalvorin::device::linuxbackend::LinuxPlatform>();
  const std::optional<int> number = native->DiskNumberOf(loop->name());
  QVERIFY(number);
  WindowHarness window(std::move(native));
  QVERIFY2(window.SelectDisk(*number), loop->name().c_str());
  window.Trigger("ToolButton_Check");
  window.child<QCheckBox>("CheckBox_Erreur")->setChecked(true);
  const std::string kept = dir.file("rapport.txt");
  window.dialogs.defaultYesNo = kalvorin::device::kIdYes;
  window.dialogs.saveAnswers.push_back(QString::fromStdString(kept));

  // Stopped as soon as a request the disk held has returned: the next one
  // (its first block, the bad one, read again alone) is then held 3 s.
  const QString late = QStringLiteral("Le support ne répond pas depuis ");
  bool lateSeen = false;
  QElapsedTimer sinceStop;
  qint64 stopLatency = -1;
  EventLoopProbe probe(window.form());
  probe.onTick = [&](qint64) {
    const bool lateNow = probe.statusTexts.back().startsWith(late);
    if (lateSeen && !lateNow && !sinceStop.isValid()) {
      sinceStop.start();
      window.button("Button_Traitement")->click();
    }
    lateSeen = lateSeen || lateNow;
  };
  window.dialogs.onMessage = [&](const ShownBox&) -> std::optional<int> {
    if (stopLatency < 0 && sinceStop.isValid()) stopLatency = sinceStop.elapsed();
    return std::nullopt;
  };
  window.button("Button_Traitement")->click();
  qInfo("stop took %lld ms; longest event-loop gap %lld ms", stopLatency, probe.longestGapMs());

  QVERIFY2(lateSeen, qPrintable(probe.statusTexts.join(QLatin1Char('|'))));
  QVERIFY2(probe.longestGapMs() <= 250, qPrintable(QString::number(probe.longestGapMs())));
  QVERIFY2(stopLatency >= 0 && stopLatency <= 3500, qPrintable(QString::number(stopLatency)));
  const auto& result = window.form().LastJobResult();
  QVERIFY(result && result->stoppedAt);
  QCOMPARE(result->end, kalvorin::jobs::JobEnd::Stopped);
  QCOMPARE(result->failedBlocks, std::vector<std::uint64_t>{8192});
  QCOMPARE(*result->stoppedAt, std::uint64_t(8320));
  QFile report(QString::fromStdString(kept));
  QVERIFY(report.open(QIODevice::ReadOnly));
  const QByteArray bytes = report.readAll();
  QVERIFY2(bytes.contains(" du secteur 0 au secteur 98304\n\n"
                          "Lecture du support au secteur 8192 impossible.\n"
                          "Arr\xEAt du traitement au secteur 8320\n\nFin du traitement"),
           bytes.constData());
}

KALVORIN_UI_TEST(DyingDiskTest)
#include "DyingDiskTest.moc"

#endif
