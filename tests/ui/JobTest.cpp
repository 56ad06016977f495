// The start/stop button: copy validation, the run of a job from the window,
// stopping it, and what the window allows while a job holds its media.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <filesystem>

#include "StandardMachine.h"
#include "UiHarness.h"
#include "UiTests.h"
#include "device/sim/demo/ImageFile.h"

using kalvorin::test::ShownBox;
using kalvorin::test::WindowHarness;

namespace {

// Caption of the box shown when the fields are refused. Counting boxes that carry it tells a
// refused start apart from an accepted one that later asks a question.
const QString kInvalid = QStringLiteral("Saisie invalide");

// setText does not run the fields' digit filter, so empty text and oversized numbers reach the
// start-time check unchanged.
void SetFields(WindowHarness& window, const QString& firstSource, const QString& firstTarget,
               const QString& count) {
  window.child<QLineEdit>("Edit_FirstSctSource")->setText(firstSource);
  window.child<QLineEdit>("Edit_FirstSctCible")->setText(firstTarget);
  window.child<QLineEdit>("Edit_NBSctCopie")->setText(count);
}

// Prepares a copy of disk 1 to disk 2 through the target dialog.
void PrepareCopyToDisk2(WindowHarness& window) {
  // A failing QVERIFY records the failure and returns from this helper only. The calling test goes
  // on with whatever state the window has.
  QVERIFY(window.SelectDisk(1));
  window.Trigger("ToolButton_Copy");
  // The target dialog opens modally inside the B_HDSource click, so its handler must be set first.
  // It selects the first child of the first top-level row and confirms with ToolButton1. The check
  // below shows that row is disk 2.
  window.dialogs.onModal = [](QDialog& dialog) {
    auto* list = dialog.findChild<QTreeView*>("VST_SupportCbl");
    list->setCurrentIndex(list->model()->index(0, 0, list->model()->index(0, 0)));
    dialog.findChild<QAction*>("ToolButton1")->trigger();
  };
  window.button("B_HDSource")->click();
  QCOMPARE(window.form().Job().SupportCible->NumDisque, 2);
}

// Prepares a copy of disk 1 to a new image file `path`.
void PrepareCopyToFile(WindowHarness& window, const std::string& path) {
  QVERIFY(window.SelectDisk(1));
  window.Trigger("ToolButton_Copy");
  // The queued answer is taken by the save dialog that the next click opens. With no answer queued
  // the dialog counts as cancelled and no target is set.
  window.dialogs.saveAnswers.push_back(QString::fromStdString(path));
  window.button("B_FILESource")->click();
}

// The click runs the whole job before returning, so callers check its messages, files and widget
// states right after this call.
void Start(WindowHarness& window) { window.button("Button_Traitement")->click(); }

// Counts boxes, not occurrences: a box whose text holds `part` twice still adds one.
int Count(const std::vector<ShownBox>& boxes, const QString& part) {
  int count = 0;
  for (const ShownBox& box : boxes) count += box.text.contains(part) ? 1 : 0;
  return count;
}

}  // namespace

class JobTest : public QObject {
  Q_OBJECT
 private slots:
  void copyFieldsDefaultToTheNode();
  void copyToDiskNeedsRoomBeforeTheLastSector();
  void copyToFileNeedsFreeSpace();
  void fileTargetCommand();
  void refusesFieldsThatAreNotSectorNumbers_data();
  void refusesFieldsThatAreNotSectorNumbers();
  void refusesToCopyAnImageOntoItself();
  void withoutTargetNothingStarts();
  void checkRunsAndKeepsItsReport();
  void checkOfTheDemoDiskWritesTheExpectedReport();
  void eraseAsksBeforeOverwriting();
  void verificationIsOfferedForAnEraseOnlyAndKept();
  void aVerifiedEraseTellsHiddenSectorsAndDroppedWrites();
  void stopWithTheButton();
  void clicksDuringEndDialogsStartNothing();
  void replacingTheTargetFileDuringACopy();
};

// The copy fields default to the selected volume: source and target both start at its first sector
// 206848, and the count is the volume's 204800 sectors.
void JobTest::copyFieldsDefaultToTheNode() {
  WindowHarness window;
  window.Trigger("ToolButton_DetectPartition");
  QVERIFY(window.SelectVolume(1, 206848));
  window.Trigger("ToolButton_Copy");
  QCOMPARE(window.child<QLabel>("Label_SupportSource")->text(),
           QStringLiteral("Copier le support N° 1 - WDC WD10EZEX-08WN4A0"));
  QCOMPARE(window.child<QLineEdit>("Edit_FirstSctSource")->text(), QStringLiteral("206848"));
  QCOMPARE(window.child<QLineEdit>("Edit_FirstSctCible")->text(), QStringLiteral("206848"));
  QCOMPARE(window.child<QLineEdit>("Edit_NBSctCopie")->text(), QStringLiteral("204800"));
  QCOMPARE(window.form().Job().LibelleSource, std::string("WDC WD10EZEX-08WN4A0"));
  // The fields accept digits only.
  auto* field = window.child<QLineEdit>("Edit_NBSctCopie");
  field->clear();
  // Each character is typed separately. The letters, the minus and the dot are dropped, so
  // "12a-3.4" leaves "1234".
  QTest::keyClicks(field, QStringLiteral("12a-3.4"));
  QCOMPARE(field->text(), QStringLiteral("1234"));
}

// Disk 2 has 1 000 000 sectors, as the progress text in stopWithTheButton shows. Starting at 0, a
// count of 1 000 000 is refused with exactly one box, while 999 999 passes the check.
void JobTest::copyToDiskNeedsRoomBeforeTheLastSector() {
  WindowHarness window;
  PrepareCopyToDisk2(window);
  window.dialogs.messages.clear();
  SetFields(window, QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1000000"));
  Start(window);
  QCOMPARE(window.dialogs.messages.size(), std::size_t(1));
  QCOMPARE(window.dialogs.messages[0].text,
           QStringLiteral("Le nombre de secteurs du support cible est insuffisant."));
  QCOMPARE(window.dialogs.messages[0].caption, kInvalid);
  // The style is compared as an exact number, so any change to the box's flags fails here.
  QCOMPARE(window.dialogs.messages[0].style, std::uint32_t(0x1010));
  QCOMPARE(window.button("Button_Traitement")->text(), QStringLiteral("Démarrer le traitement"));

  window.dialogs.messages.clear();
  SetFields(window, QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("999999"));
  Start(window);  // accepted: the job asks before overwriting, and is told no
  QCOMPARE(Count(window.dialogs.messages, kInvalid), 0);
  // The single box left is the overwrite question naming support N°2, so no refusal came before
  // it.
  QCOMPARE(window.dialogs.messages.size(), std::size_t(1));
  QVERIFY(window.dialogs.messages[0].text.contains(QStringLiteral("support N°2")));
}

void JobTest::copyToFileNeedsFreeSpace() {
  WindowHarness window;  // 1 073 741 824 free bytes: 2 097 152 sectors
  const std::string target = window.dir.file("copie.img");
  PrepareCopyToFile(window, target);
  window.dialogs.messages.clear();
  // With target start 5, a count equal to all 2 097 152 free sectors is refused, and 2 097 151 is
  // accepted below. So in this check the target start is not added to the space needed.
  SetFields(window, QStringLiteral("999000"), QStringLiteral("5"), QStringLiteral("2097152"));
  Start(window);
  QCOMPARE(window.dialogs.messages.size(), std::size_t(1));
  QCOMPARE(window.dialogs.messages[0].text,
           QStringLiteral("L'espace disque du fichier image est insuffisant."));
  QCOMPARE(window.dialogs.messages[0].style, std::uint32_t(0x1010));
  // The refusal comes before the target file is created.
  QVERIFY(!std::filesystem::exists(target));

  // Accepted: the copy starts and meets the unreadable sector 999000 at once
  // (the user then stops it).
  window.dialogs.messages.clear();
  SetFields(window, QStringLiteral("999000"), QStringLiteral("5"), QStringLiteral("2097151"));
  Start(window);
  QCOMPARE(Count(window.dialogs.messages, kInvalid), 0);
  // The read error at 999000 is shown exactly once, and the file exists, because the job had
  // started writing.
  QCOMPARE(Count(window.dialogs.messages, QStringLiteral("999000")), 1);
  QVERIFY(std::filesystem::exists(target));
}

void JobTest::fileTargetCommand() {
  WindowHarness window;
  QVERIFY(window.SelectDisk(1));
  window.Trigger("ToolButton_Copy");
  // No answer is queued, so the dialog returns no path. The request is still recorded, and its
  // fields are checked below.
  window.button("B_FILESource")->click();  // cancelled
  QVERIFY(!window.form().Job().SupportCible);
  const kalvorin::ui::SaveFileRequest& request = window.dialogs.saveRequests.back();
  QCOMPARE(request.title, QStringLiteral("Sélection du fichier image"));
  QCOMPARE(request.filter, QStringLiteral("Image disque|*.img"));
  QCOMPARE(request.defaultSuffix, QStringLiteral("img"));
  // The proposed file name is "Copie - " followed by the source label that
  // copyFieldsDefaultToTheNode checks.
  QCOMPARE(request.fileName, QStringLiteral("Copie - WDC WD10EZEX-08WN4A0"));

  const QString path = QString::fromStdString(window.dir.file("copie.img"));
  window.dialogs.saveAnswers.push_back(path);
  window.button("B_FILESource")->click();
  const auto* target = window.form().Job().SupportCible;
  QVERIFY(target);
  QCOMPARE(target->TypeSupport, 2);
  QCOMPARE(QString::fromStdString(target->CheminImage), path);
  // Edit1 shows the chosen target as "Fichier image " followed by the full path.
  QCOMPARE(window.child<QLineEdit>("Edit1")->text(), QStringLiteral("Fichier image ") + path);
}

void JobTest::refusesFieldsThatAreNotSectorNumbers_data() {
  QTest::addColumn<int>("field");  // 0 first source, 1 first target, 2 count
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("label");
  const QString source = QStringLiteral("1er Secteur source");
  const QString target = QStringLiteral("1er Secteur cible");
  const QString count = QStringLiteral("Nombre de secteurs à copier");
  QTest::newRow("empty source") << 0 << "" << source;
  QTest::newRow("empty target") << 1 << "" << target;
  QTest::newRow("empty count") << 2 << "" << count;
  QTest::newRow("zero sectors") << 2 << "0" << count;
  // This is 2^64, one more than the largest unsigned 64-bit value, so it cannot be parsed as a
  // sector number.
  QTest::newRow("beyond 64 bits") << 0 << "18446744073709551616" << source;
  // This is 2^54 sectors; times 512 bytes it gives 2^63, one past the largest signed 64-bit file
  // offset.
  QTest::newRow("offset beyond a file position") << 1 << "18014398509481984" << target;
}

void JobTest::refusesFieldsThatAreNotSectorNumbers() {
  QFETCH(int, field);
  QFETCH(QString, text);
  QFETCH(QString, label);
  WindowHarness window;
  const std::string target = window.dir.file("copie.img");
  PrepareCopyToFile(window, target);
  window.dialogs.messages.clear();
  // Indexed by the `field` column, in the order that column's comment gives.
  const char* names[] = {"Edit_FirstSctSource", "Edit_FirstSctCible", "Edit_NBSctCopie"};
  // Only this field is changed; the other two keep the defaults of disk 1. The box must therefore
  // name this field's label between « and ».
  window.child<QLineEdit>(names[field])->setText(text);
  Start(window);
  QCOMPARE(window.dialogs.messages.size(), std::size_t(1));
  QCOMPARE(window.dialogs.messages[0].caption, kInvalid);
  QCOMPARE(window.dialogs.messages[0].style, std::uint32_t(0x1010));
  QVERIFY2(window.dialogs.messages[0].text.contains(QStringLiteral("« ") + label + " »"),
           qPrintable(window.dialogs.messages[0].text));
  // A refused start leaves no trace: no image, no default report, no active job, and Panel1 stays
  // enabled.
  QVERIFY(!std::filesystem::exists(target));
  QVERIFY(!std::filesystem::exists(window.dir.file("Rapport.txt")));
  QVERIFY(!window.form().JobActive());
  QVERIFY(window.child<QWidget>("Panel1")->isEnabled());
}

void JobTest::refusesToCopyAnImageOntoItself() {
  WindowHarness window;
  // A 4096-sector image, which is 4096 × 512 = 2 097 152 bytes; the size check at the end proves
  // it was not written.
  const std::string image = window.AddImage("source.img", 4096);
  std::filesystem::create_directory(window.dir.path() / "sub");
  QVERIFY(window.SelectImage());
  window.Trigger("ToolButton_Copy");
  QCOMPARE(window.child<QLineEdit>("Edit_NBSctCopie")->text(), QStringLiteral("4096"));
  window.dialogs.saveAnswers.push_back(
      QString::fromStdString(window.dir.file("sub/../source.img")));
  window.button("B_FILESource")->click();
  window.dialogs.messages.clear();
  Start(window);
  QCOMPARE(window.dialogs.messages.size(), std::size_t(1));
  QCOMPARE(window.dialogs.messages[0].caption, kInvalid);
  QVERIFY(window.dialogs.messages[0].text.contains(QStringLiteral("l'image source elle-même")));
  QCOMPARE(std::filesystem::file_size(image), std::uintmax_t(4096 * 512));
}

void JobTest::withoutTargetNothingStarts() {
  WindowHarness window;
  QVERIFY(window.SelectDisk(1));
  window.Trigger("ToolButton_Copy");
  window.dialogs.messages.clear();
  // With no target chosen, the click shows nothing and starts nothing; the button keeps its start
  // text.
  Start(window);
  QVERIFY(window.dialogs.messages.empty());
  QVERIFY(!window.form().JobActive());
  QCOMPARE(window.button("Button_Traitement")->text(), QStringLiteral("Démarrer le traitement"));
}

void JobTest::checkRunsAndKeepsItsReport() {
  WindowHarness window;
  window.Trigger("ToolButton_DetectPartition");
  QVERIFY(window.SelectVolume(1, 2048));
  window.Trigger("ToolButton_Check");
  const std::string kept = window.dir.file("rapport-controle.txt");
  window.dialogs.saveAnswers.push_back(QString::fromStdString(kept));
  window.dialogs.messages.clear();
  // Yes answers "Enregistrer le rapport ?", and the queued path receives the report. That is why
  // the default Rapport.txt must not appear.
  window.dialogs.defaultYesNo = kalvorin::device::kIdYes;
  Start(window);
  QCOMPARE(window.dialogs.messages.size(), std::size_t(1));
  QCOMPARE(window.dialogs.messages[0].text, QStringLiteral("Enregistrer le rapport ?"));
  QFile report(QString::fromStdString(kept));
  QVERIFY(report.open(QIODevice::ReadOnly));
  // Only the bytes "Contr" are searched for, so the test does not depend on how the report encodes
  // the rest of the word.
  QVERIFY(report.readAll().contains("Contr"));
  QVERIFY(!std::filesystem::exists(window.dir.file("Rapport.txt")));
  // The job's last progress stays shown.
  QVERIFY(window.child<QLabel>("StatusBar1Panel1")->text().startsWith(QStringLiteral("Sct ")));
}

// The whole check of the demo machine's disk 2 (unreadable sectors 65536 to
// 65543), byte for byte, on every system the program is built for. Only the
// end line's date and time vary; they are checked for their form.
void JobTest::checkOfTheDemoDiskWritesTheExpectedReport() {
  // The demo machine's disk 2 has unreadable sectors 65536 to 65543.
  WindowHarness window{WindowHarness::Demo{}};
  QVERIFY(window.SelectDisk(2));
  window.Trigger("ToolButton_Check");
  const std::string kept = window.dir.file("rapport-demo.txt");
  window.dialogs.saveAnswers.push_back(QString::fromStdString(kept));
  window.dialogs.defaultYesNo = kalvorin::device::kIdYes;
  Start(window);
  QVERIFY(!window.form().JobActive());
  // The read error is shown once, at 65536, and answered yes by defaultYesNo. Only the report
  // question follows, so the job moves past the remaining unreadable sectors without asking again.
  QCOMPARE(window.dialogs.Texts(),
           (QStringList{QStringLiteral("Lecture du support au secteur 65536 impossible.\n\r"
                                       "Voulez_vous continuer ?"),
                        QStringLiteral("Enregistrer le rapport ?")}));

  QFile report(QString::fromStdString(kept));
  QVERIFY(report.open(QIODevice::ReadOnly));
  QByteArray bytes = report.readAll();
  const QByteArray endMark("\nFin du traitement -> le ");
  // lastIndexOf finds the final end line even if the same text appears earlier in the report.
  const qsizetype end = bytes.lastIndexOf(endMark);
  QVERIFY(end >= 0);
  const QRegularExpression endLine(QStringLiteral(
      "^\\nFin du traitement -> le \\d{1,2}/\\d{1,2}/\\d{4} \\x{E0} \\d{1,2}:\\d{1,2}\\n$"));
  // fromLatin1 maps each byte to the code point of the same value, so the report's single byte E0
  // matches \x{E0} in the pattern.
  QVERIFY2(endLine.match(QString::fromLatin1(bytes.mid(end))).hasMatch(),
           bytes.mid(end).constData());
  // The varying date and time are replaced by the fixed line stored in the expected file, so the
  // whole report can be compared byte for byte.
  bytes.truncate(end);
  bytes += "\nFin du traitement -> le J/M/AAAA \xE0 H:M\n";

  // If KALVORIN_SOURCE_DIR is unset, the path is relative and the open fails, with the file name
  // given as the message.
  QFile expected(qEnvironmentVariable("KALVORIN_SOURCE_DIR") +
                 QStringLiteral("/tests/ui/expected/demo-disk2-check.txt"));
  QVERIFY2(expected.open(QIODevice::ReadOnly), qPrintable(expected.fileName()));
  QCOMPARE(bytes, expected.readAll());
}

void JobTest::eraseAsksBeforeOverwriting() {
  WindowHarness window;
  QVERIFY(window.SelectDisk(2));
  window.Trigger("ToolButton_Erase");
  window.dialogs.messages.clear();
  Start(window);  // told no
  QVERIFY(!window.dialogs.messages.empty());
  QVERIFY(window.dialogs.messages[0].text.contains(QStringLiteral("support N°2")));
  QCOMPARE(window.button("Button_Traitement")->text(), QStringLiteral("Démarrer le traitement"));
  // After the refusal, Panel1 is enabled again for a new choice.
  QVERIFY(window.child<QWidget>("Panel1")->isEnabled());
}

void JobTest::verificationIsOfferedForAnEraseOnlyAndKept() {
  WindowHarness window;
  auto* box = window.child<QCheckBox>("CheckBox_Verifier");
  auto* group = window.child<QWidget>("GroupBox_Verification");
  QVERIFY(box && group);
  QCOMPARE(box->text(), QStringLiteral("Vérifier l'effacement"));
  // Verification starts unchecked, and its group is shown for an erase only.
  QVERIFY(!box->isChecked());
  QVERIFY(window.SelectDisk(2));
  window.Trigger("ToolButton_Check");
  QVERIFY(!group->isVisible());
  window.Trigger("ToolButton_Erase");
  QVERIFY(group->isVisible());
  box->setChecked(true);
  // Index 1 is the mode whose text is checked as "échantillon" after the refresh.
  window.child<QComboBox>("ComboBox_ModeVerification")->setCurrentIndex(1);
  window.Trigger("ToolButton_Copy");
  QVERIFY(!group->isVisible());
  // A refresh and another selection keep the choice.
  window.Trigger("ToolButton_Refresh");
  QVERIFY(window.SelectDisk(1));
  window.Trigger("ToolButton_Erase");
  QVERIFY(group->isVisible());
  QVERIFY(box->isChecked());
  QCOMPARE(window.child<QComboBox>("ComboBox_ModeVerification")->currentText(),
           QStringLiteral("échantillon"));
}

void JobTest::aVerifiedEraseTellsHiddenSectorsAndDroppedWrites() {
  // Disk 4 reports 4096 sectors but has a native maximum of 4096 + 976773 = 980 869 sectors.
  // DropWrites(300, 1) is given sector 300.
  WindowHarness window([](kalvorin::demo::MachineBuilder& machine) {
    kalvorin::test::DescribeStandardMachine(machine);
    machine.AddDisk(4, 4096)
        .Smart("ORVANTA HD4", "OV4")
        .NativeMax(4096 + 976773)
        .DropWrites(300, 1);
  });
  // Data where the dropped write lands: it stays there.
  QVERIFY(kalvorin::demo::WriteAt(window.machine.ImagePath(4), 300 * 512,
                                  std::vector<std::uint8_t>(512, 0x5A)));
  QVERIFY(window.SelectDisk(4));
  window.Trigger("ToolButton_Erase");
  window.child<QCheckBox>("CheckBox_Verifier")->setChecked(true);
  window.child<QCheckBox>("CheckBox_Erreur")->setChecked(true);
  window.dialogs.messages.clear();
  window.dialogs.defaultYesNo = kalvorin::device::kIdYes;
  Start(window);
  QVERIFY(!window.dialogs.messages.empty());
  // Thousands are separated by a no-break space: 980 869 in all, 976 773 hidden.
  QVERIFY2(window.dialogs.messages[0].text.contains(
               QStringLiteral("Le disque compte 980\u00A0869 secteurs, dont 976\u00A0773 secteurs "
                              "cachés par le disque ne seront pas effacés.")),
           qPrintable(window.dialogs.messages[0].text));
  const auto& result = window.form().LastJobResult();
  QVERIFY(result.has_value());
  QCOMPARE(result->hiddenArea.hiddenSectors, std::uint64_t(976773));
  QCOMPARE(result->verification.mode, kalvorin::jobs::VerifyMode::Full);
  // The data left at sector 300 shows up as the single failed block 256.
  QCOMPARE(result->verification.failedBlocks, std::vector<std::uint64_t>{256});
  // The status ends with the outcome.
  QCOMPARE(window.child<QLabel>("StatusBar1Panel1")->text(),
           QStringLiteral("Vérification échouée : 1 blocs non effacés"));
}

void JobTest::stopWithTheButton() {
  WindowHarness window;
  QVERIFY(window.SelectDisk(2));
  window.Trigger("ToolButton_Check");
  QAbstractButton* button = window.button("Button_Traitement");
  auto* toolbar = window.child<QToolBar>("ToolBar1");

  // Every default is the opposite of the value checked later. If the refresh handler never runs,
  // or a field is not set, the test fails.
  struct Seen {
    bool visited = false;
    bool toolbarEnabled = true, treeEnabled = true, panel2Enabled = false, checkBoxEnabled = false;
    QString runningText, afterStopText;
    bool runningAfterStop = true, buttonEnabledAfterStop = true, panel1EnabledAfterStop = true;
    bool panel1EnabledAtEnd = true;
    bool closed = true;
  } seen;
  // Runs at the job's first progress refresh (the job waits there until the
  // window has handled it).
  QMetaObject::Connection atRefresh;
  // The connection is declared first so the handler can disconnect itself through the captured
  // reference. It therefore runs only at the first value change.
  atRefresh = QObject::connect(
      window.child<QProgressBar>("ProgressBar1"), &QProgressBar::valueChanged, &window.form(), [&] {
        QObject::disconnect(atRefresh);
        seen.visited = true;
        seen.toolbarEnabled = toolbar->isEnabled();
        seen.treeEnabled = window.tree().isEnabled();
        seen.panel2Enabled = window.child<QWidget>("Panel2")->isEnabled();
        seen.checkBoxEnabled = window.child<QCheckBox>("CheckBox_Erreur")->isEnabled();
        seen.runningText = button->text();
        // The close request is refused while the job is running, so `closed` must end up false.
        seen.closed = window.form().close();
        // A real mouse click stops the job. The button returns to its start text but stays
        // disabled until the job has finished.
        QTest::mouseClick(button, Qt::LeftButton);
        seen.runningAfterStop = window.form().Job().TraitementEnCours;
        seen.afterStopText = button->text();
        seen.buttonEnabledAfterStop = button->isEnabled();
        seen.panel1EnabledAfterStop = window.child<QWidget>("Panel1")->isEnabled();
      });
  // This runs at the report question. Panel1 is still disabled, and No discards the report.
  window.dialogs.onMessage = [&](const ShownBox&) -> std::optional<int> {
    seen.panel1EnabledAtEnd = window.child<QWidget>("Panel1")->isEnabled();
    button->click();  // harmless: the job still holds its report
    return kalvorin::device::kIdNo;
  };
  Start(window);

  QVERIFY(seen.visited);
  QVERIFY(!seen.closed);  // the window stays while the job holds its media
  QVERIFY(window.form().isVisible());
  QVERIFY(!seen.toolbarEnabled);
  QVERIFY(!seen.treeEnabled);
  QVERIFY(seen.panel2Enabled);
  QVERIFY(seen.checkBoxEnabled);
  QCOMPARE(seen.runningText, QStringLiteral("Arrêter le traitement"));
  QVERIFY(!seen.runningAfterStop);
  QCOMPARE(seen.afterStopText, QStringLiteral("Démarrer le traitement"));
  QVERIFY(!seen.buttonEnabledAfterStop);
  QVERIFY(!seen.panel1EnabledAfterStop);
  QVERIFY(!seen.panel1EnabledAtEnd);
  // Stopping asks nothing more: the report question is the only box.
  QCOMPARE(window.dialogs.Texts(), QStringList{QStringLiteral("Enregistrer le rapport ?")});
  // Stopped at the first refresh, before the block at 128 000.
  QVERIFY(window.child<QLabel>("StatusBar1Panel1")
              ->text()
              .startsWith(QStringLiteral("Sct 128000 / 1000000 - ")));

  // Once Start returns, the job is over and the toolbar, tree and button are usable again.
  QVERIFY(!window.form().JobActive());
  QVERIFY(toolbar->isEnabled());
  QVERIFY(window.tree().isEnabled());
  QVERIFY(button->isEnabled());
  QCOMPARE(button->text(), QStringLiteral("Démarrer le traitement"));
}

void JobTest::clicksDuringEndDialogsStartNothing() {
  WindowHarness window;
  window.Trigger("ToolButton_DetectPartition");
  // This checks the volume at sector 2048 of disk 2.
  QVERIFY(window.SelectVolume(2, 2048));
  window.Trigger("ToolButton_Check");
  QAbstractButton* button = window.button("Button_Traitement");
  int clicksAnswered = 0;
  bool activeAtEnd = false;
  // The handler runs at the end-of-job box while the job is still active. The three clicks made
  // there must neither stop it nor queue another run.
  window.dialogs.onMessage = [&](const ShownBox&) -> std::optional<int> {
    // The job has run to its end and asks about its report.
    activeAtEnd = window.form().JobActive();
    for (int i = 0; i < 3; ++i) button->click();
    ++clicksAnswered;
    return kalvorin::device::kIdNo;
  };
  Start(window);
  QVERIFY(activeAtEnd);
  // One answered box means none of the three clicks started a second job, which would have asked
  // again.
  QCOMPARE(clicksAnswered, 1);
  QCOMPARE(window.dialogs.Texts(), QStringList{QStringLiteral("Enregistrer le rapport ?")});
  QVERIFY(!window.form().JobActive());
  QVERIFY(button->isEnabled());
  QVERIFY(window.child<QWidget>("Panel1")->isEnabled());

  // The prepared job can be started again.
  Start(window);
  // The same prepared job runs again and asks its report question a second time.
  QCOMPARE(clicksAnswered, 2);
}

void JobTest::replacingTheTargetFileDuringACopy() {
  WindowHarness window;
  const std::string first = window.dir.file("premier.img");
  const std::string second = window.dir.file("second.img");
  PrepareCopyToFile(window, first);
  SetFields(window, QStringLiteral("999000"), QStringLiteral("0"), QStringLiteral("256"));
  // Any box other than the read error at 999000 is answered no.
  window.dialogs.onMessage = [&](const ShownBox& box) -> std::optional<int> {
    if (!box.text.contains(QStringLiteral("999000"))) return kalvorin::device::kIdNo;
    // At the read error: the user picks another file, then goes on.
    window.dialogs.saveAnswers.push_back(QString::fromStdString(second));
    // Choosing a new file mid-copy only updates the prepared target and Edit1. The running job
    // keeps the file it opened.
    window.button("B_FILESource")->click();
    return kalvorin::device::kIdYes;
  };
  Start(window);
  QCOMPARE(window.child<QLineEdit>("Edit1")->text(),
           QStringLiteral("Fichier image ") + QString::fromStdString(second));
  // The running copy wrote its second block to the file it was started with.
  QVERIFY(std::filesystem::exists(first));
  // 256 sectors × 512 = 131 072 bytes, the full count, all written to the first file; the second
  // file is never created.
  QCOMPARE(std::filesystem::file_size(first), std::uintmax_t(256 * 512));
  QVERIFY(!std::filesystem::exists(second));
}

KALVORIN_UI_TEST(JobTest)
#include "JobTest.moc"
