// The real message box: French buttons, the icon of the style, the answer
// codes, and the line breaks of the texts.
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include "UiTests.h"
#include "device/WindowsLayouts.h"
#include "jobs/Messages.h"
#include "ui/DialogService.h"
#include "ui/StartUp.h"

namespace {

// What the timer callback read from the box before it clicked a button.
struct Seen {
  QStringList buttons;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString text, title;
};

// Shows a box with `style`, clicks the button labelled `click`, returns the answer.
int Answer(std::uint32_t style, const QString& click, Seen& seen) {
  // MessageBox blocks in its own event loop, so this zero-delay timer fires while the box is the
  // active modal widget and can inspect it.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    seen.icon = box->icon();
    seen.text = box->text();
    seen.title = box->windowTitle();
    QAbstractButton* target = nullptr;
    for (QAbstractButton* button : box->buttons()) {
      seen.buttons << button->text();
      if (button->text() == click) target = button;
    }
    if (target) target->click();
  });
  kalvorin::ui::QtDialogService dialogs;
  return dialogs.MessageBox(QStringLiteral("Lecture impossible.\n\rVoulez_vous continuer ?"),
                            QStringLiteral("ID2 - ERREUR DISQUE"), style);
}

// Shows a box with `style` and presses Enter in it; the answer, and the
// default button's text in `defaultText`.
int PressEnter(std::uint32_t style, QString& defaultText) {
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    if (box->defaultButton()) defaultText = box->defaultButton()->text();
    QTest::keyClick(box, Qt::Key_Return);
  });
  kalvorin::ui::QtDialogService dialogs;
  return dialogs.MessageBox(QStringLiteral("Toutes les données du support N°2 - CIBLE seront "
                                           "inaccessibles.\rVoulez-vous continuer ?"),
                            QStringLiteral("Formater le support"), style);
}

}  // namespace

class DialogServiceTest : public QObject {
  Q_OBJECT
 private slots:
  void frenchButtonsAndAnswers();
  void enterNeverOverwritesADisk();
  void lineBreaks();
  void saveDialogInFrench();
};

void DialogServiceTest::frenchButtonsAndAnswers() {
  using namespace kalvorin::device;
  Seen seen;
  // A Yes/No style with the error icon shows only "Oui" and "Non", uses the Critical icon, and
  // clicking "Non" answers kIdNo.
  QCOMPARE(Answer(kMbYesNo | kMbIconError | kMbSystemModal, QStringLiteral("Non"), seen), kIdNo);
  QCOMPARE(seen.buttons.size(), 2);
  QVERIFY(seen.buttons.contains(QStringLiteral("Oui")) &&
          seen.buttons.contains(QStringLiteral("Non")));
  QCOMPARE(seen.icon, QMessageBox::Critical);
  QCOMPARE(seen.title, QStringLiteral("ID2 - ERREUR DISQUE"));
  // The "\n\r" in the text passed to Answer shows up in the box as a single "\n".
  QCOMPARE(seen.text, QStringLiteral("Lecture impossible.\nVoulez_vous continuer ?"));

  seen = {};
  QCOMPARE(Answer(kMbYesNo | kMbIconWarning, QStringLiteral("Oui"), seen), kIdYes);
  QCOMPARE(seen.icon, QMessageBox::Warning);

  seen = {};
  QCOMPARE(Answer(kMbYesNo | kMbIconQuestion, QStringLiteral("Oui"), seen), kIdYes);
  QCOMPARE(seen.icon, QMessageBox::Question);

  seen = {};
  // A style with no button bits shows only the OK button.
  QCOMPARE(Answer(kMbIconWarning, QStringLiteral("OK"), seen), kIdOk);
  QCOMPARE(seen.buttons, QStringList{QStringLiteral("OK")});
}

// The confirmation before a disk is overwritten has "Non" as its default
// button: a stray Enter answers No. The other questions keep "Oui".
void DialogServiceTest::enterNeverOverwritesADisk() {
  using namespace kalvorin::device;
  namespace jobs = kalvorin::jobs;
  // For each confirmation style, the expected default button and the answer that a single Enter
  // press gives.
  const struct {
    std::uint32_t style;
    const char* defaultText;
    int answer;
  } cases[] = {
      {jobs::kStyleConfirmOverwrite, "Non", kIdNo},
      {jobs::kStyleBlockFailed, "Oui", kIdYes},
      {jobs::kStyleSaveReport, "Oui", kIdYes},
      {jobs::kStyleError, "OK", kIdOk},
  };
  for (const auto& c : cases) {
    QString defaultText;
    // Enter presses the default button, so the answer must match that button's text.
    QCOMPARE(PressEnter(c.style, defaultText), c.answer);
    QCOMPARE(defaultText, QString::fromUtf8(c.defaultText));
  }
}

void DialogServiceTest::lineBreaks() {
  using kalvorin::ui::MessageLines;
  // A lone "\r", a "\n\r" pair and a "\r\n" pair each become a single "\n"; a "\n" already present
  // stays as it is.
  QCOMPARE(MessageLines(QStringLiteral("a.\rb ?")), QStringLiteral("a.\nb ?"));
  QCOMPARE(MessageLines(QStringLiteral("a.\n\rb ?")), QStringLiteral("a.\nb ?"));
  QCOMPARE(MessageLines(QStringLiteral("a.\r\nb\nc")), QStringLiteral("a.\nb\nc"));
}

// Qt's own save dialog (the one this program uses outside Windows), with
// Qt's French catalogue installed as the program does at start-up.
void DialogServiceTest::saveDialogInFrench() {
  QTranslator qtFrench;
  QVERIFY2(kalvorin::ui::InstallQtFrenchTranslation(qtFrench),
           "Qt's French catalogue qtbase_fr.qm is missing (Debian: qt6-translations-l10n)");
#ifdef _WIN32
  // The catalogue is removed before the skip, so the French translation does not stay installed
  // for the tests that follow.
  QApplication::removeTranslator(&qtFrench);
  QSKIP("Windows shows its own save dialog, in the system's language");
#endif
  QStringList seen;
  bool nonNative = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    // The program must use Qt's own dialog here, not the platform's, for these labels and buttons
    // to exist.
    nonNative = dialog->testOption(QFileDialog::DontUseNativeDialog);
    // Labels are found by object name; one that is missing is recorded as "(absent)", so the
    // comparison below shows which one it was.
    for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"}) {
      auto* label = dialog->findChild<QLabel*>(QString::fromLatin1(name));
      seen << (label ? label->text() : QStringLiteral("(absent)"));
    }
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    if (buttons) {
      seen << buttons->button(QDialogButtonBox::Save)->text()
           << buttons->button(QDialogButtonBox::Cancel)->text();
    }
    // Rejecting the dialog makes SaveFile return no path.
    dialog->reject();
  });
  kalvorin::ui::QtDialogService dialogs;
  const std::optional<QString> chosen = dialogs.SaveFile(
      {QStringLiteral("Sélection du fichier image"), QStringLiteral("Image disque|*.img"),
       QStringLiteral("img"), QString(), true});
  // Removed before the checks, because a failed QVERIFY returns early from the test.
  QApplication::removeTranslator(&qtFrench);
  QVERIFY(!chosen);
  QVERIFY(nonNative);
  QCOMPARE(seen, (QStringList{QStringLiteral("Voir dans :"), QStringLiteral("&Nom de fichier :"),
                              QStringLiteral("Fichiers de type :"), QStringLiteral("&Enregistrer"),
                              QStringLiteral("Annuler")}));
}

KALVORIN_UI_TEST(DialogServiceTest)
#include "DialogServiceTest.moc"
