// The command line, the --help text, the offer of the demo machine to a
// user without administrator rights, and what Qt is given as administrator.
#include <QTest>
#include <map>
#include <string>
#include <vector>

#include "UiHarness.h"
#include "UiTests.h"
#include "ui/StartUp.h"

using kalvorin::ui::StartOptions;

// Each private slot is one test, and QtTest runs commandLine once for each row that
// commandLine_data adds, matching columns by name.
class StartUpTest : public QObject {
  Q_OBJECT
 private slots:
  void commandLine_data();
  void commandLine();
  void helpText();
  void demoMachineOffered();
  void qtGetsNoOptionAsAdministrator();
  void pluginSettingsDroppedAsAdministrator();
};

// Each row gives the arguments after the program name and the StartOptions fields expected from
// them. In the expected error, %1 is filled with the offending argument. For example, {"--demo",
// "--bogus=1"} keeps demo true and reports "--bogus=1" whole.
void StartUpTest::commandLine_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<QString>("machine");
  QTest::addColumn<bool>("demo");
  QTest::addColumn<bool>("help");
  QTest::addColumn<bool>("version");
  QTest::addColumn<QString>("error");
  const QString unknown = QStringLiteral(
      "Option inconnue ou incomplète : %1\n\nUtilisation : kalvorin [--demo | --machine DOSSIER]");
  const QString both = QStringLiteral("Choisir --demo ou --machine, pas les deux.");
  // No argument leaves every field at its default, with no error.
  QTest::newRow("real disks") << QStringList{} << QString() << false << false << false << QString();
  QTest::newRow("demo") << QStringList{"--demo"} << QString() << true << false << false
                        << QString();
  // A single dash is read as the same option as two dashes.
  QTest::newRow("single dash") << QStringList{"-demo"} << QString() << true << false << false
                               << QString();
  // The folder is the next argument, taken whole even when it contains a space.
  QTest::newRow("machine") << QStringList{"--machine", "/srv/m 1"} << "/srv/m 1" << false << false
                           << false << QString();
  QTest::newRow("machine=") << QStringList{"--machine=/srv/m"} << "/srv/m" << false << false
                            << false << QString();
  QTest::newRow("help") << QStringList{"--help"} << QString() << false << true << false
                        << QString();
  QTest::newRow("-h") << QStringList{"-h"} << QString() << false << true << false << QString();
  QTest::newRow("version") << QStringList{"--version"} << QString() << false << false << true
                           << QString();
  QTest::newRow("-v") << QStringList{"-v"} << QString() << false << false << true << QString();
  // Reading goes on past an unknown option, so --help after it is still seen while the error names
  // --bogus.
  QTest::newRow("help with an unknown option") << QStringList{"--bogus", "--help"} << QString()
                                               << false << true << false << unknown.arg("--bogus");
  QTest::newRow("unknown") << QStringList{"--demo", "--bogus=1"} << QString() << true << false
                           << false << unknown.arg("--bogus=1");
  // A --machine with no value, or an empty one, is reported as the option itself rather than its
  // value.
  QTest::newRow("value missing") << QStringList{"--machine"} << QString() << false << false << false
                                 << unknown.arg("--machine");
  QTest::newRow("empty value") << QStringList{"--machine", ""} << QString() << false << false
                               << false << unknown.arg("--machine");
  QTest::newRow("argument") << QStringList{"disque.img"} << QString() << false << false << false
                            << unknown.arg("disque.img");
  // With both options, demo and machine are each still filled and the error is the conflict
  // message.
  QTest::newRow("both") << QStringList{"--demo", "--machine", "m"} << "m" << true << false << false
                        << both;
}

// The rows omit the program name, but ReadStartOptions gets a full command line whose first entry
// is the program. Without the prepend, the first real argument would be skipped.
void StartUpTest::commandLine() {
  QFETCH(QStringList, arguments);
  arguments.prepend(QStringLiteral("kalvorin"));
  const StartOptions options = kalvorin::ui::ReadStartOptions(arguments);
  QTEST(options.machine, "machine");
  QTEST(options.demo, "demo");
  QTEST(options.help, "help");
  QTEST(options.version, "version");
  QTEST(options.error, "error");
}

// Each listed option and phrase must appear in the help. --screenshot is accepted by the parser
// (see qtGetsNoOptionAsAdministrator) but must stay out of the help.
void StartUpTest::helpText() {
  const QString help = kalvorin::ui::StartHelpText();
  for (const char* expected : {"--demo", "--machine <DOSSIER>", "--version", "--help",
                               "Ouvre la machine de démonstration", "administrateur"}) {
    QVERIFY2(help.contains(QString::fromUtf8(expected)), expected);
  }
  QVERIFY(!help.contains(QStringLiteral("--screenshot")));
  QVERIFY(kalvorin::ui::StartVersionText().contains(QStringLiteral("Kalvorin 2, version ")));
}

// Both answers are scripted in turn. OfferDemoMachine must return true only for Yes and show
// exactly one warning box whose text ends with the question.
void StartUpTest::demoMachineOffered() {
  using namespace kalvorin::device;
  for (const int answer : {kIdYes, kIdNo}) {
    kalvorin::test::ScriptedDialogs dialogs;
    dialogs.defaultYesNo = answer;
    QCOMPARE(kalvorin::ui::OfferDemoMachine(dialogs), answer == kIdYes);
    QCOMPARE(dialogs.messages.size(), 1u);
    const kalvorin::test::ShownBox& box = dialogs.messages.front();
    QVERIFY(box.text.contains(QStringLiteral("administrateur pour voir les disques réels")));
    QVERIFY(box.text.contains(QStringLiteral("kalvorin-admin")));
    QVERIFY(
        box.text.endsWith(QStringLiteral("Ouvrir la machine de démonstration (disques "
                                         "simulés) à la place ?")));
    // Only the low byte of the style is compared, which holds the button set and the icon.
    QCOMPARE(box.style & 0xFFu, kMbYesNo | kMbIconWarning);
  }
}

// With ownCodeOnly, StartCommandLine hands Qt only the program name (QtArgc 1), so Qt options such
// as -platform stay in ProgramArguments, where ReadStartOptions refuses them. Without it, all four
// arguments go to Qt.
void StartUpTest::qtGetsNoOptionAsAdministrator() {
  // arguments includes the program name. qtArgc is the argument count Qt is expected to receive.
  struct Case {
    std::vector<std::string> arguments;
    bool ownCodeOnly;
    int qtArgc;
    QString error;  // what the program refuses, empty when it accepts the line
  };
  const QString unknown = QStringLiteral(
      "Option inconnue ou incomplète : %1\n\nUtilisation : kalvorin [--demo | --machine DOSSIER]");
  // In the first case, -platformpluginpath is reported, not the later -platform. A "-style=evil"
  // is reported with its value attached.
  const std::vector<Case> cases{
      {{"kalvorin", "-platformpluginpath", "/tmp/x", "-platform", "evil"},
       true,
       1,
       unknown.arg("-platformpluginpath")},
      {{"kalvorin", "--demo", "-plugin", "evil"}, true, 1, unknown.arg("-plugin")},
      {{"kalvorin", "--demo", "-style=evil"}, true, 1, unknown.arg("-style=evil")},
      {{"kalvorin", "--demo", "--screenshot", "f.png"}, true, 1, QString()},
      {{"kalvorin", "-platform", "offscreen", "--demo"}, false, 4, QString()},
  };
  for (const Case& c : cases) {
    // argv needs mutable char* pointers into strings that outlive commandLine, so each case works
    // on its own copy kept alive for the whole iteration.
    std::vector<std::string> copies = c.arguments;
    std::vector<char*> argv;
    for (std::string& argument : copies) argv.push_back(argument.data());
    kalvorin::ui::StartCommandLine commandLine(static_cast<int>(argv.size()), argv.data(),
                                               c.ownCodeOnly);
    QCOMPARE(commandLine.QtArgc(), c.qtArgc);
    // Qt's argv keeps the caller's own program-name pointer and is null-terminated right after its
    // last argument, as a C argv is.
    QCOMPARE(commandLine.QtArgv()[0], argv[0]);
    QCOMPARE(commandLine.QtArgv()[c.qtArgc], nullptr);
    if (!c.ownCodeOnly) continue;  // the application object takes Qt's options out
    const StartOptions options = kalvorin::ui::ReadStartOptions(commandLine.ProgramArguments());
    QCOMPARE(options.error, c.error);
    if (c.error.isEmpty()) QCOMPARE(options.screenshot, QStringLiteral("f.png"));
  }
}

// As administrator, ConfineQtEnvironment unsets the plugin, theme and style variables, keeps
// QT_DEBUG_PLUGINS and QT_QPA_PLATFORM, and refuses a platform outside the accepted values.
// Otherwise it leaves everything and refuses nothing.
void StartUpTest::pluginSettingsDroppedAsAdministrator() {
  const std::vector<const char*> names{"QT_PLUGIN_PATH",         "QT_QPA_PLATFORM_PLUGIN_PATH",
                                       "QT_QPA_PLATFORMTHEME",   "QT_STYLE_OVERRIDE",
                                       "QT_QPA_GENERIC_PLUGINS", "QT_DEBUG_PLUGINS",
                                       "QT_QPA_PLATFORM"};
  std::map<std::string, QByteArray> saved;  // this test's own environment, put back after
  for (const char* name : names) {
    if (qEnvironmentVariableIsSet(name)) saved[name] = qgetenv(name);
  }
  // Every variable gets a value, then QT_QPA_PLATFORM is reset to xcb, an accepted platform, so
  // the calls below are expected to return an empty message.
  const auto setAll = [&] {
    for (const char* name : names) qputenv(name, "/tmp/evil");
    qputenv("QT_QPA_PLATFORM", "xcb");
  };

  setAll();
  QCOMPARE(kalvorin::ui::ConfineQtEnvironment(false), QString());
  for (const char* name : names) QVERIFY2(qEnvironmentVariableIsSet(name), name);

  setAll();
  QCOMPARE(kalvorin::ui::ConfineQtEnvironment(true), QString());
  for (const char* name : names) {
    const bool kept =
        std::string(name) == "QT_DEBUG_PLUGINS" || std::string(name) == "QT_QPA_PLATFORM";
    QVERIFY2(qEnvironmentVariableIsSet(name) == kept, name);
  }

  // Each of these values is accepted as administrator.
  for (const char* platform : {"wayland", "wayland;xcb", "offscreen", "minimal", ""}) {
    qputenv("QT_QPA_PLATFORM", platform);
    QVERIFY2(kalvorin::ui::ConfineQtEnvironment(true).isEmpty(), platform);
  }
  // These are refused as administrator, including xcb with a parameter appended, yet every one is
  // accepted for a non-administrator.
  for (const char* platform : {"vnc:port=5999", "vnc", "linuxfb", "xcb:evil", "eglfs"}) {
    qputenv("QT_QPA_PLATFORM", platform);
    QCOMPARE(kalvorin::ui::ConfineQtEnvironment(true),
             QStringLiteral("Plateforme d'affichage refusée en administrateur : %1 (xcb, wayland "
                            "ou wayland;xcb)")
                 .arg(QString::fromUtf8(platform)));
    QVERIFY2(kalvorin::ui::ConfineQtEnvironment(false).isEmpty(), platform);
  }

  // Values present before the test are put back and the others unset, so later tests see the
  // environment they started with.
  for (const char* name : names) {
    const auto value = saved.find(name);
    if (value != saved.end()) {
      qputenv(name, value->second);
    } else {
      qunsetenv(name);
    }
  }
}

KALVORIN_UI_TEST(StartUpTest)
#include "StartUpTest.moc"
