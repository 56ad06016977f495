// What the program settles before its window: the command line, Qt's own
// French texts, and the administrator rights the real disks need.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

class QTranslator;

namespace kalvorin::ui {

class DialogService;

struct StartOptions {
  QString machine;       // --machine DIR
  bool demo = false;     // --demo
  QString screenshot;    // --screenshot FILE (a grab of the window, then exit)
  bool help = false;     // --help, -h
  bool version = false;  // --version, -v
  QString error;         // the French refusal, empty when the line is accepted
};

// Reads `arguments` (the first is the program). Needs an application object.
StartOptions ReadStartOptions(const QStringList& arguments);

// Run as root on Linux, the program must not load code that whoever started
// it names: Qt's plugins then come from Qt's own folders only.
bool LoadsOnlyItsOwnCode();

// The command line shared between Qt and the program. Qt normally sees all
// of it and takes its own options (-platform, -style...) out before the
// program reads the rest. When `ownCodeOnly`, Qt sees the program's name
// alone (-platformpluginpath, -platform or -plugin would make it load a
// library from any folder) and the program reads the whole line, refusing
// Qt's options as unknown ones.
class StartCommandLine {
 public:
  StartCommandLine(int argc, char** argv, bool ownCodeOnly);
  // What Qt's application objects are given; valid as long as this object.
  int& QtArgc() { return qtArgc_; }
  char** QtArgv() { return qtArgv_.data(); }
  // The arguments the program reads. Unless `ownCodeOnly`, needs the
  // application object, which has taken Qt's options out.
  QStringList ProgramArguments() const;

 private:
  bool ownCodeOnly_;
  int qtArgc_;
  std::vector<char*> qtArgv_;  // ends with a null pointer
  QStringList whole_;
};

// When `ownCodeOnly`: removes from the environment the variables that make
// Qt load plugins from elsewhere or by a name of the caller's choice
// (QT_PLUGIN_PATH, QT_QPA_PLATFORM_PLUGIN_PATH, QT_QPA_PLATFORMTHEME,
// QT_STYLE_OVERRIDE, QT_QPA_GENERIC_PLUGINS), and returns the French refusal
// when QT_QPA_PLATFORM names a platform other than xcb, wayland,
// "wayland;xcb", offscreen or minimal (vnc would show the administrator's
// window on the network). Empty when the program may go on. Call it before
// any Qt object exists.
QString ConfineQtEnvironment(bool ownCodeOnly);

// The French --help text and the --version line.
QString StartHelpText();
QString StartVersionText();

// Qt in French: loads Qt's French catalogue (standard dialogs, buttons, the
// --help headings) into `translator` and installs it on the running
// application, and makes French the default locale. False when the
// catalogue is not installed (Debian: qt6-translations-l10n).
bool InstallQtFrenchTranslation(QTranslator& translator);

// Whether the real disks can be opened: administrator rights (always true
// on Windows, where the program runs at the level it was started with).
bool RunsAsAdministrator();

// Started without the rights the real disks need: says so and offers the
// demo machine; true when the user takes it.
bool OfferDemoMachine(DialogService& dialogs);

}  // namespace kalvorin::ui
