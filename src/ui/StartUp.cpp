/*
 * Settles what comes before the main window. ReadStartOptions and StartHelpText each build a fresh
 * Parser, so the options parsed and the options listed in --help are the same set.
 * StartCommandLine and ConfineQtEnvironment keep Qt from taking caller-chosen arguments or plugin
 * variables when LoadsOnlyItsOwnCode holds. The remaining functions install Qt's French texts and
 * handle a start without administrator rights.
 */
#include "ui/StartUp.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <algorithm>

#include "BuildInfo.h"
#include "device/WindowsLayouts.h"
#include "ui/DialogService.h"
#ifndef _WIN32
#include <unistd.h>
#endif

// Qt's French catalogue, compiled into the program where nothing lies beside
// it; the resource of this static library is registered by name.
static void RegisterTranslationResources() {
#ifdef KALVORIN_EMBEDDED_QT_TRANSLATIONS
  // Q_INIT_RESOURCE may not be used inside a namespace, which is why this helper sits at global
  // scope.
  Q_INIT_RESOURCE(qt_translations);
#endif
}

namespace kalvorin::ui {

namespace {

// Appended to every refusal of an unknown or incomplete option.
const QString kUsage = QStringLiteral("Utilisation : kalvorin [--demo | --machine DOSSIER]");

struct Parser {
  QCommandLineParser parser;
  QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                          QStringLiteral("Affiche cette aide et quitte.")};
  QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                             QStringLiteral("Affiche la version du programme et quitte.")};
  QCommandLineOption demo{
      QStringLiteral("demo"),
      QStringLiteral("Ouvre la machine de démonstration : des disques simulés, faits de "
                     "fichiers image dans un dossier temporaire supprimé à la fin. Les disques "
                     "réels ne sont pas touchés.")};
  QCommandLineOption machine{
      QStringLiteral("machine"),
      QStringLiteral("Ouvre la machine simulée décrite par DOSSIER/machine.json au lieu des "
                     "disques réels."),
      QStringLiteral("DOSSIER")};
  QCommandLineOption screenshot{QStringLiteral("screenshot"),
                                QStringLiteral("Enregistre une image de la fenêtre, puis quitte."),
                                QStringLiteral("FICHIER")};

  Parser() {
    parser.setApplicationDescription(QStringLiteral(
        "Kalvorin 2 : contrôle, copie et effacement de disques, secteur par secteur.\n"
        "Sans option, le programme travaille sur les disques réels de cette machine et doit\n"
        "être lancé en tant qu'administrateur (depuis le menu, ou avec kalvorin-admin)."));
    screenshot.setFlags(QCommandLineOption::HiddenFromHelp);
    // "-demo" reads as "--demo", not as the letters d, e, m and o.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions({help, version, demo, machine, screenshot});
  }
};

}  // namespace

// Values are read even when parsing fails. The refusal takes the first case that holds: a parse
// failure, then a stray positional argument, then --machine with an empty value. Only a line with
// no refusal is checked for --demo together with --machine. For example, `kalvorin --demo extra`
// parses, leaves `extra` positional, and is refused with `extra` and the usage line.
StartOptions ReadStartOptions(const QStringList& arguments) {
  Parser p;
  StartOptions options;
  const bool parsed = p.parser.parse(arguments);
  options.help = p.parser.isSet(p.help);
  options.version = p.parser.isSet(p.version);
  options.demo = p.parser.isSet(p.demo);
  options.machine = p.parser.value(p.machine);
  options.screenshot = p.parser.value(p.screenshot);
  QString refused;
  if (!parsed) {
    // The first argument the parser could not take: an unknown option, or
    // the last one, whose value is missing.
    const QStringList unknown = p.parser.unknownOptionNames();
    // Falls back to the last argument, the option left without its value, unless the scan finds an
    // unknown name. `--foo=1` loses its dashes to become `foo=1`, and the part before '=' (`foo`)
    // is compared; index 0, the program, is skipped.
    refused = arguments.value(arguments.size() - 1);
    for (int i = 1; i < arguments.size() && !unknown.isEmpty(); ++i) {
      QString name = arguments[i];
      while (name.startsWith(QLatin1Char('-'))) name.remove(0, 1);
      if (unknown.contains(name.section(QLatin1Char('='), 0, 0))) {
        refused = arguments[i];
        break;
      }
    }
  } else if (!p.parser.positionalArguments().isEmpty()) {
    refused = p.parser.positionalArguments().front();
  } else if (p.parser.isSet(p.machine) && options.machine.isEmpty()) {
    refused = QStringLiteral("--machine");
  }
  if (!refused.isEmpty()) {
    options.error = QStringLiteral("Option inconnue ou incomplète : %1\n\n%2").arg(refused, kUsage);
  } else if (options.demo && !options.machine.isEmpty()) {
    options.error = QStringLiteral("Choisir --demo ou --machine, pas les deux.");
  }
  return options;
}

bool LoadsOnlyItsOwnCode() {
#ifdef _WIN32
  return false;
#else
  return geteuid() == 0;
#endif
}

// When ownCodeOnly, Qt's argc is at most 1, so Qt sees only argv[0] (or nothing when argc is 0).
// qtArgv_ copies the pointers, not the strings, so argv must stay alive. whole_ always decodes the
// full line with the local 8-bit encoding.
StartCommandLine::StartCommandLine(int argc, char** argv, bool ownCodeOnly)
    : ownCodeOnly_(ownCodeOnly), qtArgc_(ownCodeOnly ? std::min(argc, 1) : argc) {
  qtArgv_.assign(argv, argv + qtArgc_);
  qtArgv_.push_back(nullptr);
  for (int i = 0; i < argc; ++i) whole_ << QString::fromLocal8Bit(argv[i]);
}

QStringList StartCommandLine::ProgramArguments() const {
  return ownCodeOnly_ ? whole_ : QCoreApplication::arguments();
}

// Nothing changes when Qt may load from anywhere. In the list below, the empty name stands for an
// unset QT_QPA_PLATFORM, which leaves Qt to pick its default.
QString ConfineQtEnvironment(bool ownCodeOnly) {
  if (!ownCodeOnly) return {};
  for (const char* name : {"QT_PLUGIN_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH", "QT_QPA_PLATFORMTHEME",
                           "QT_STYLE_OVERRIDE", "QT_QPA_GENERIC_PLUGINS"}) {
    qunsetenv(name);
  }
  // The desktop's platforms, and those of the tests, which run as root.
  const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
  const QStringList accepted{QString(),
                             QStringLiteral("xcb"),
                             QStringLiteral("wayland"),
                             QStringLiteral("wayland;xcb"),
                             QStringLiteral("offscreen"),
                             QStringLiteral("minimal")};
  if (accepted.contains(platform)) return {};
  return QStringLiteral(
             "Plateforme d'affichage refusée en administrateur : %1 (xcb, wayland ou "
             "wayland;xcb)")
      .arg(platform);
}

QString StartHelpText() {
  Parser p;
  return p.parser.helpText();
}

QString StartVersionText() {
  // The version is the KALVORIN_VERSION string literal built into the program; the line ends with
  // a newline.
  return QStringLiteral("Kalvorin 2, version %1\n").arg(QStringLiteral(KALVORIN_VERSION));
}

// The French locale is set whether or not a catalogue is found. The first folder where qtbase_fr
// loads wins and its install result is returned, so later folders are not tried. The translator
// must outlive its use, since Qt keeps only its address.
bool InstallQtFrenchTranslation(QTranslator& translator) {
  QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
  // Compiled into the program (the single-executable Windows cross build),
  // else beside the executable (a Windows deployment puts them there), then
  // Qt's own folder (Debian: /usr/share/qt6/translations).
  RegisterTranslationResources();
  const QStringList folders{
      QStringLiteral(":/translations"),
      QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
      QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
  for (const QString& folder : folders) {
    if (translator.load(QStringLiteral("qtbase_fr"), folder)) {
      return QCoreApplication::installTranslator(&translator);
    }
  }
  return false;
}

bool RunsAsAdministrator() {
#ifdef _WIN32
  return true;
#else
  // Uses the same test as LoadsOnlyItsOwnCode off Windows; the two differ only on Windows.
  return geteuid() == 0;
#endif
}

// Any answer other than kIdYes counts as a refusal.
bool OfferDemoMachine(DialogService& dialogs) {
  const int answer = dialogs.MessageBox(
      QStringLiteral("Kalvorin 2 doit être lancé en tant qu'administrateur pour voir les disques "
                     "réels de cette machine.\n\n"
                     "Depuis le menu des applications, « Kalvorin 2 » demande le mot de passe "
                     "administrateur ; dans un terminal, lancer : kalvorin-admin\n\n"
                     "Ouvrir la machine de démonstration (disques simulés) à la place ?"),
      QStringLiteral("Droits administrateur nécessaires"),
      device::kMbYesNo | device::kMbIconWarning | device::kMbTaskModal);
  return answer == device::kIdYes;
}

}  // namespace kalvorin::ui
