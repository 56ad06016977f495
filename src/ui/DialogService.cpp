/*
 * Carries out the window's dialogs with Qt widgets. MessageBox reads a Windows-style style word:
 * its low nibble picks the French buttons, the next nibble the icon and the third nibble the
 * default button. It then turns the clicked button back into an ID* answer. SaveFile turns a
 * Windows filter string and the request's options into a Qt save dialog. Both open
 * application-modal with no owner window.
 */
#include "ui/DialogService.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <algorithm>
#include <vector>

#include "device/WindowsLayouts.h"

namespace kalvorin::ui {

namespace {

// Only the icon nibble of style counts here; any value not listed gives a box without an icon.
QMessageBox::Icon IconOfStyle(std::uint32_t style) {
  switch (style & 0xF0) {
    case device::kMbIconError:
      return QMessageBox::Critical;
    case device::kMbIconQuestion:
      return QMessageBox::Question;
    case device::kMbIconWarning:
      return QMessageBox::Warning;
    case 0x40:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

}  // namespace

// The texts break lines as the Windows message box does: "\n", "\r", and
// the pairs "\r\n" and "\n\r" each make one line break.
QString MessageLines(QString text) {
  // The pairs are replaced first, because replacing lone \r first would turn \r\n into two breaks;
  // "a\r\nb" and "a\n\rb" both end as "a\nb".
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

int QtDialogService::MessageBox(const QString& text, const QString& caption, std::uint32_t style) {
  QMessageBox box(IconOfStyle(style), caption, MessageLines(text), QMessageBox::NoButton, nullptr);
  box.setWindowModality(Qt::ApplicationModal);
  // Plain text, so a message holding < or & is shown exactly as written.
  box.setTextFormat(Qt::PlainText);
  struct Choice {
    const char* label;
    QMessageBox::ButtonRole role;
    int answer;
  };
  std::vector<Choice> choices;
  switch (style & 0xF) {
    case device::kMbYesNo:
      choices = {{"Oui", QMessageBox::YesRole, device::kIdYes},
                 {"Non", QMessageBox::NoRole, device::kIdNo}};
      break;
    case 0x1:  // MB_OKCANCEL
      choices = {{"OK", QMessageBox::AcceptRole, device::kIdOk},
                 {"Annuler", QMessageBox::RejectRole, device::kIdCancel}};
      break;
    default:
      choices = {{"OK", QMessageBox::AcceptRole, device::kIdOk}};
      break;
  }
  std::vector<std::pair<QAbstractButton*, int>> buttons;
  for (const Choice& choice : choices) {
    buttons.emplace_back(box.addButton(QString::fromUtf8(choice.label), choice.role),
                         choice.answer);
  }
  // MB_DEFBUTTON2..4 name the default button; the first one otherwise.
  const std::size_t defaultButton = std::min<std::size_t>((style >> 8) & 0xF, buttons.size() - 1);
  // The third nibble of style is taken as a button index and clamped to the last button: a nibble
  // of 1 picks Non in a Yes/No box, but OK in an OK-only box.
  box.setDefaultButton(static_cast<QPushButton*>(buttons[defaultButton].first));
  // Escape, and closing the box, count as the last button, so they answer kIdNo, kIdCancel or
  // kIdOk depending on the buttons shown.
  box.setEscapeButton(buttons.back().first);
  box.exec();
  for (const auto& [button, answer] : buttons) {
    if (box.clickedButton() == button) return answer;
  }
  return buttons.back().second;
}

// Each label|patterns pair becomes "label (patterns)", with ; turned into spaces, and the pairs
// are joined by ";;": "Image disque|*.img" gives "Image disque (*.img)". An unpaired trailing
// label is dropped.
QString ToQtFilter(const QString& windowsFilter) {
  const QStringList parts = windowsFilter.split(QLatin1Char('|'));
  QStringList filters;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    filters << QStringLiteral("%1 (%2)").arg(parts[i], patterns);
  }
  return filters.join(QStringLiteral(";;"));
}

std::optional<QString> QtDialogService::SaveFile(const SaveFileRequest& request) {
  QFileDialog dialog(nullptr, request.title);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(ToQtFilter(request.filter));
  dialog.setDefaultSuffix(request.defaultSuffix);
  // The dialog asks before replacing an existing file only when the request sets confirmOverwrite.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
#ifndef _WIN32
  // Qt's own dialog, in French like the rest of the window: a desktop's
  // native one would speak the session's language, or none at all for a
  // program started as administrator outside the user's session.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
#endif
  dialog.setWindowModality(Qt::ApplicationModal);
  if (!request.fileName.isEmpty()) dialog.selectFile(request.fileName);
  // Cancel, or an accept with no path or an empty path, gives nullopt.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty() || files.front().isEmpty()) return std::nullopt;
  return files.front();
}

int QtDialogService::RunModal(QDialog& dialog) { return dialog.exec(); }

}  // namespace kalvorin::ui
