/*
 * Turns the job's window calls into terminal text and questions. Every message goes through Say,
 * which first ends any progress line drawn with '\r', so the text starts on its own line.
 * MessageBox picks by style: the report-save style is answered Yes at once, overwrite confirmation
 * goes to Confirm, a failed block to AskToContinue, and any other box is printed and answered
 * without asking. Progress is either one line redrawn on a terminal error stream (SetStatusText)
 * or, in JSON mode, throttled progress objects on standard output (JobPosition); both use the
 * percentage stored by the last SetProgress. A stop signal seen by JobRunning ends the job and is
 * announced once.
 */
#include "cli/TerminalWindow.h"

#include <cctype>

#include "device/WindowsLayouts.h"
#include "jobs/Messages.h"

namespace kalvorin::cli {

namespace {

constexpr std::uint64_t kDrawIntervalMs = 250;   // at most four redraws a second
constexpr std::uint64_t kJsonIntervalMs = 1000;  // at most one progress line a second

// Strips spaces, tabs and carriage returns at both ends; text made only of these gives an empty
// string, e.g. " 3\r" gives "3".
std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx), so "é" (two bytes) counts as
// one column.
std::size_t Columns(const std::string& text) {
  std::size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

}  // namespace

// Each "\r\n" or "\n\r" pair becomes one '\n' and a lone '\r' becomes '\n', e.g. "a\n\rb\rc" gives
// "a\nb\nc". The pair cases are tested first so that a pair never becomes two line ends.
std::string TerminalText(const std::string& text) {
  std::string shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && i + 1 < text.size() && text[i + 1] == '\r') {
      shown += '\n';
      ++i;
    } else if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      shown += '\n';
      ++i;
    } else {
      shown += text[i] == '\r' ? '\n' : text[i];
    }
  }
  return shown;
}

bool IsYes(const std::string& answer) {
  std::string word = Trimmed(answer);
  // tolower works byte by byte, so only ASCII letters change case; "OUI " is trimmed, then lowered
  // to "oui".
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return word == "o" || word == "oui";
}

void TerminalWindow::PrepareJob(const std::string& title, int confirmDisk) {
  title_ = title;
  confirmDisk_ = confirmDisk;
  // running_ is set again for the new job, but stopAnnounced_ is not reset, so the stop message is
  // printed at most once for this window.
  running_ = true;
}

void TerminalWindow::EndProgressLine() {
  // Only when SetStatusText left the cursor on a progress line; the line end keeps that line and
  // puts later text below it.
  if (!progressLine_) return;
  console_.Err() << '\n';
  console_.Err().flush();
  progressLine_ = false;
}

void TerminalWindow::Say(const std::string& text) {
  EndProgressLine();
  console_.Err() << TerminalText(text) << '\n';
  console_.Err().flush();
}

int TerminalWindow::MessageBox(const std::string& text, const std::string& caption,
                               std::uint32_t style) {
  if (style == jobs::kStyleSaveReport) {
    // The report is already where it was asked to be: it is kept there.
    return device::kIdYes;
  }
  if (style == jobs::kStyleConfirmOverwrite) return Confirm(text);
  if (style == jobs::kStyleBlockFailed) return AskToContinue(text);
  // The icon is in bits 0xF0 and the buttons in bits 0x0F; only the error icon marks the JSON
  // event as an error.
  const bool error = (style & 0xF0) == device::kMbIconError;
  // Printed on the error stream in every mode; in JSON mode it is also written as an event on
  // standard output.
  Say(caption + " : " + text);
  if (settings_.json) {
    WriteJsonLine(console_.Out(), Json{{"evenement", "message"},
                                       {"titre", caption},
                                       {"texte", TerminalText(text)},
                                       {"erreur", error}});
  }
  // Nobody answers here: a yes/no box gets No, any other box Ok.
  return (style & 0xF) == device::kMbYesNo ? device::kIdNo : device::kIdOk;
}

int TerminalWindow::Confirm(const std::string& text) {
  Say(text);
  // --oui is checked before the terminal, so it confirms even when input is not a terminal.
  if (settings_.assumeYes) {
    Say("Confirmé par l'option --oui.");
    return device::kIdYes;
  }
  // A negative confirmDisk_ means the job gave no number to type, so even a person at the terminal
  // cannot confirm.
  if (!console_.Interactive() || confirmDisk_ < 0) {
    Say("Pas de terminal pour confirmer : rien n'est écrit (--oui confirme d'avance).");
    return device::kIdNo;
  }
  const std::string expected = std::to_string(confirmDisk_);
  console_.Err() << "Pour continuer, taper le numéro du support (" << expected << ") : ";
  console_.Err().flush();
  const std::optional<std::string> answer = console_.ReadLine();
  // Only the exact disk number, blanks aside, confirms: for disk 2, " 2 " confirms while "o" or
  // "02" refuse.
  if (answer && Trimmed(*answer) == expected) return device::kIdYes;
  // No answer (end of input, a stop signal or an over-long line) leaves the prompt line open, so a
  // line end closes it.
  if (!answer) console_.Err() << '\n';
  Say("Confirmation refusée : rien n'est écrit.");
  return device::kIdNo;
}

int TerminalWindow::AskToContinue(const std::string& text) {
  // Answering No stops the job at the first failed block when no person can answer.
  if (!console_.Interactive()) {
    Say("Pas de terminal pour répondre : le traitement s'arrête (--ignorer-erreurs pour "
        "continuer après les blocs en échec).");
    return device::kIdNo;
  }
  // The message itself was shown by BlockFailed: only the question remains.
  const std::size_t question = text.find(jobs::kContinueQuestion);
  // Since BlockFailed already printed the message, only the part from kContinueQuestion on is
  // shown, less its first character; without the question the whole text is shown.
  const std::string shown = question == std::string::npos
                                ? TerminalText(text)
                                : TerminalText(text.substr(question)).substr(1);
  EndProgressLine();
  console_.Err() << shown << " (o/n) : ";
  console_.Err().flush();
  const std::optional<std::string> answer = console_.ReadLine();
  if (!answer) console_.Err() << '\n';
  // Anything but o/oui, and no answer at all, is No.
  return answer && IsYes(*answer) ? device::kIdYes : device::kIdNo;
}

std::optional<std::string> TerminalWindow::SaveDialog(const media::SaveDialogSpec&,
                                                      const std::string&) {
  // No file dialog on a terminal: nullopt.
  return std::nullopt;
}

bool TerminalWindow::JobRunning() {
  // Stop requests are only polled here; once one is seen, running_ stays false for this job.
  if (running_ && console_.StopRequested()) {
    running_ = false;
    if (!stopAnnounced_) {
      stopAnnounced_ = true;
      Say("Arrêt demandé : le traitement s'arrête avant le bloc suivant.");
    }
  }
  return running_;
}

void TerminalWindow::JobPosition(std::uint64_t p, std::uint64_t first, std::uint64_t end,
                                 std::uint64_t megabytesPerSecond, const std::string& endTime) {
  if (!settings_.json) return;
  const std::uint64_t now = console_.NowMs();
  // The first call always writes; after that at most one line per second, e.g. calls at 0, 400 and
  // 1100 ms write at 0 and 1100.
  if (jsonShown_ && now - lastJsonMs_ < kJsonIntervalMs) return;
  jsonShown_ = true;
  lastJsonMs_ = now;
  WriteJsonLine(console_.Out(), Json{{"evenement", "progression"},
                                     {"secteur", p},
                                     {"premier_secteur", first},
                                     {"fin", end},
                                     {"pourcentage", percent_},
                                     {"mo_par_seconde", megabytesPerSecond},
                                     {"fin_estimee", endTime}});
}

void TerminalWindow::SetStatusText(const std::string& text) {
  // In JSON mode, or when the error stream is not a terminal, no line is drawn, so a file does not
  // fill with redraws.
  if (settings_.json || !console_.ErrIsTerminal()) return;
  const std::uint64_t now = console_.NowMs();
  if (drawn_ && now - lastDrawMs_ < kDrawIntervalMs) return;
  drawn_ = true;
  lastDrawMs_ = now;
  const std::string line = std::to_string(percent_) + " % - " + text;
  // Measured in code points, so the padding matches what the terminal shows for accented text.
  const std::size_t width = Columns(line);
  console_.Err() << '\r' << line;
  // Blanks over the rest of a longer previous line.
  if (width < progressWidth_) console_.Err() << std::string(progressWidth_ - width, ' ');
  console_.Err().flush();
  // The unpadded width is kept, since the blanks only cover text that is gone.
  progressWidth_ = width;
  progressLine_ = true;
}

void TerminalWindow::BlockFailed(std::uint64_t p, const std::string& message) {
  // The JSON event goes to standard output; Say still prints the message on the error stream.
  if (settings_.json) {
    WriteJsonLine(console_.Out(),
                  Json{{"evenement", "bloc_en_echec"}, {"secteur", p}, {"message", message}});
  }
  Say(message);
}

}  // namespace kalvorin::cli
