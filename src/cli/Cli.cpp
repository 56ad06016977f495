/*
 * Runs one command line: it parses the options and answers --help and --version at once. It then
 * picks a platform: a simulated machine from a folder, a freshly built demo machine, or the native
 * disks. It lists the disks and, where asked, their volumes, and hands the command to the listing,
 * detection or job code. Standard output is flushed once at the very end, so a failed write there
 * can still change the exit status; each setup error is printed with the program's prefix and
 * returns the refused status.
 */
#include "cli/Cli.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <system_error>
#include <vector>

#include "cli/DiskNames.h"
#include "cli/JobCommand.h"
#include "cli/Listing.h"
#include "cli/Options.h"
#include "cli/TerminalWindow.h"
#include "detect/VolumeNodes.h"
#include "device/sim/SimPlatform.h"
#include "device/sim/demo/DemoMachine.h"
#include "media/Refresh.h"
#ifdef _WIN32
#include "device/win32/ComInit.h"
#endif

namespace kalvorin::cli {

namespace {

// The demo machine's folder, removed when the command ends.
class DemoFolder {
 public:
  // Tries up to 100 random names under the system temporary folder; create_directory returns false
  // when the name is already taken, so a collision just moves on to the next draw, and path_ is
  // set only for a folder this call made.
  bool Create(std::string& error) {
    std::error_code code;
    const std::filesystem::path base = std::filesystem::temp_directory_path(code);
    if (code) {
      error = code.message();
      return false;
    }
    std::random_device seed;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::filesystem::path candidate =
          base / ("kalvorin-demo-" + std::to_string(seed() % 1000000000u));
      if (std::filesystem::create_directory(candidate, code)) {
        path_ = candidate;
        return true;
      }
    }
    error = "aucun dossier temporaire libre";
    return false;
  }
  // Removes the folder and all it holds, dropping errors since a destructor cannot report them; a
  // folder never created leaves path_ empty, so nothing is removed.
  ~DemoFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// Usage and setup errors pass through here so each message carries the program's prefix and the
// exit status is the refused one.
int Usage(Console& console, const std::string& error) {
  console.Err() << "kalvorin-cli : " << error << '\n';
  return kStatusRefused;
}

// The numbers of the disks a job names, when every one is named by its
// device path; nullopt when a disk is named otherwise.
std::optional<std::vector<int>> PathNamedDisks(device::Platform& platform, const Options& options) {
  // The disk named by --vers is looked up too, so a copy between two path-named disks opens only
  // those two; if either is named by number or serial, nullopt sends the caller to the full
  // listing.
  std::optional<std::vector<int>> numbers = DiskNumbersAtPath(platform, options.disk);
  if (!numbers || options.targetDisk.empty()) return numbers;
  const std::optional<std::vector<int>> target = DiskNumbersAtPath(platform, options.targetDisk);
  if (!target) return std::nullopt;
  numbers->insert(numbers->end(), target->begin(), target->end());
  return numbers;
}

int RunCommand(const std::vector<std::string>& arguments, Console& console) {
  std::string error;
  const Options options = ParseArguments(arguments, error);
  if (!error.empty()) return Usage(console, error);
  if (options.help) {
    console.Out() << HelpText(options.command);
    return kStatusDone;
  }
  if (options.version) {
    console.Out() << VersionText();
    return kStatusDone;
  }

  // Declared before the platform so that, with locals destroyed in reverse order, the platform is
  // gone before the demo folder it reads is removed.
  DemoFolder demoFolder;
  std::string machine = options.machine;
  if (options.demo) {
    std::string why;
    if (!demoFolder.Create(why) || !demo::BuildDemoMachine(demoFolder.path(), why)) {
      return Usage(console, "la machine de démonstration n'a pas pu être créée : " + why);
    }
    machine = demoFolder.path();
  }
  std::unique_ptr<device::Platform> platform;
  // Parsing refuses --demo together with --machine, so a non-empty machine here comes from exactly
  // one of them.
  if (!machine.empty()) {
    platform = device::CreateSimulatedPlatform(machine, error);
    if (!platform) {
      return Usage(console, "la machine simulée « " + machine + " » est refusée : " + error);
    }
  } else {
    platform = device::CreateNativePlatform();
#ifdef _WIN32
    // On Windows the native platform needs COM ready for WMI before any disk is listed; a failed
    // start refuses the command before anything is read.
    if (!device::win32::InitializeComForWmi()) {
      return Usage(console, "Erreur lors de l'initialisation WMI.");
    }
#endif
  }

  TerminalWindow window(console, {options.json, options.yes, options.ignoreErrors});
  media::MediaState state;
  // Finding the program's own disk first lets the listing and the jobs tell it apart from the
  // others.
  media::FindProgramDisk(*platform, window, state);
  // Volumes are detected only where they are asked for: detection reads the
  // first sectors of every disk and may show read errors.
  state.DetectionVolumes = options.command == Command::Detect || options.volume.has_value();
  // A job given its disks by device path identifies those disks only: the
  // others are neither opened nor asked their identity, which matters when
  // many processes start at once on a bench of disks.
  const bool job = options.command == Command::Check || options.command == Command::Erase ||
                   options.command == Command::Copy;
  // For list and detect, or a job with a disk not named by path, nullopt falls through to the full
  // refresh of every disk.
  if (const auto numbers = job ? PathNamedDisks(*platform, options) : std::nullopt) {
    media::RefreshNamedDisks(*platform, window, state, detect::AddVolumeNodes, *numbers);
  } else {
    media::RefreshMediaList(*platform, window, state, detect::AddVolumeNodes);
  }

  switch (options.command) {
    case Command::List:
      PrintDisks(console, *platform, state, options.json);
      return kStatusDone;
    case Command::Detect:
      return PrintVolumes(console, *platform, state, options.disk, options.json);
    case Command::Check:
    case Command::Erase:
    case Command::Copy:
      return RunJobCommand(options, console, window, *platform, state);
    case Command::None:
      break;
  }
  // Reached only for Command::None, which parsing already refuses, so the status stays refused.
  return kStatusRefused;
}

}  // namespace

int RunCli(const std::vector<std::string>& arguments, Console& console) {
  const int status = RunCommand(arguments, console);
  // Flushing after the command lets a full disk or a closed pipe on standard output be reported
  // even when every write had only been buffered.
  if (const std::optional<std::string> failure = console.FlushOut()) {
    console.Err() << "kalvorin-cli : écriture impossible sur la sortie standard : " << *failure
                  << '\n';
    // A command that otherwise succeeded becomes an output failure; one that already failed,
    // stopped or was refused keeps its own status, which says more.
    return status == kStatusDone ? kStatusOutputFailed : status;
  }
  return status;
}

}  // namespace kalvorin::cli
