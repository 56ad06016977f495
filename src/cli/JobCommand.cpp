/*
 * Carries out check, erase and copy from the command line: it finds the disk and optional volume
 * and builds the sector range from the options or the volume's own bounds. It then refuses bad
 * ranges, protected or ineligible targets and destructive jobs nobody can confirm, picks a report
 * name, and runs the matching job with the terminal window as its interface. With --json the job
 * is bracketed by a "debut" line and a "fin" line on standard output, and each refusal also writes
 * a "fin" line, so a reading program gets a closing event on every path past the disk lookup. The
 * exit status ranks a stop above a refusal, and a refusal above failed blocks, errors or an unmet
 * verification.
 */
#include "cli/JobCommand.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "cli/DiskNames.h"
#include "cli/JsonOutput.h"
#include "jobs/CopyParameters.h"
#include "jobs/Jobs.h"
#include "jobs/Messages.h"
#include "media/Selection.h"

namespace kalvorin::cli {

namespace {

// Builds the path from UTF-8 bytes, so a name with accented letters is read as UTF-8 whatever the
// platform's narrow encoding is.
std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

bool Exists(const std::string& path) {
  std::error_code error;
  // symlink_status looks at a link itself, so a dangling link counts as existing and its name is
  // not taken; a failed lookup counts as absent.
  return std::filesystem::exists(std::filesystem::symlink_status(PathOf(path), error));
}

// The prepared job, as the window's commands and panel leave it.
struct PreparedJob {
  // Not owned here: it is the record of the chosen disk or volume node.
  media::listeSupport* source = nullptr;
  media::listeSupport* target = nullptr;  // disk record, or `targetFile`
  // Owns the record made for an image file target, which target then points to; it stays null for
  // a disk target and for a check or erase.
  std::unique_ptr<media::listeSupport> targetFile;
  std::string sourceLabel;  // LibelleSource
  std::string title;
  // The range read from the source; firstTarget is where a copy starts writing on its target.
  std::uint64_t first = 0, firstTarget = 0, count = 0;
  // Stays -1 for a check or an image copy, which name no disk to confirm.
  int confirmDisk = -1;  // the disk a confirmation names
};

class Refusal {
 public:
  Refusal(Console& console, bool json) : console_(console), json_(json) {}
  // Writes the text as a prefixed error and, under --json, a closing "fin" line with zero counts
  // and no report; returning the refused status lets callers write return refuse(...).
  int operator()(const std::string& text) const {
    console_.Err() << "kalvorin-cli : " << text << '\n';
    if (json_) {
      WriteJsonLine(console_.Out(), Json{{"evenement", "fin"},
                                         {"statut", kStatusRefused},
                                         {"message", text},
                                         {"blocs_en_echec", 0},
                                         {"erreurs", 0},
                                         {"arrete", false},
                                         {"rapport", nullptr}});
    }
    return kStatusRefused;
  }

 private:
  Console& console_;
  bool json_;
};

// Why the range may not be taken from `disk`, or an empty text.
std::string RangeProblem(const media::listeSupport& disk, std::uint64_t first,
                         std::uint64_t count) {
  // The start is passed as both source and target start, so only the range itself is judged by
  // this first check.
  if (const auto refusal = jobs::RangeRefusal(first, first, count)) return *refusal;
  // A size of zero skips the end check. Example: first 100 and count 50 on a disk of 120 sectors
  // give 150 > 120, so the range is refused. The size is the whole disk's, also when a volume was
  // chosen.
  if (disk.NBSctDisque != 0 && first + count > disk.NBSctDisque) {
    return "La plage du secteur " + std::to_string(first) + " au secteur " +
           std::to_string(first + count) + " dépasse la fin du support N°" +
           std::to_string(disk.NumDisque) + " (" + std::to_string(disk.NBSctDisque) + " secteurs).";
  }
  return {};
}

// The word goes into the default report name; Copy, and any other command, gets "copie".
const char* JobWord(Command command) {
  switch (command) {
    case Command::Check:
      return "controle";
    case Command::Erase:
      return "formatage";
    default:
      return "copie";
  }
}

const char* VerifyModeWord(jobs::VerifyMode mode) {
  return mode == jobs::VerifyMode::Sample ? "echantillon" : "complete";
}

// The hidden area the erase asked about, for the JSON end line.
Json HiddenAreaJson(const jobs::HiddenArea& area) {
  using Status = jobs::HiddenArea::Status;
  // The hidden and native counts are known only when the disk answered (Hidden or None) and are
  // written as null otherwise, while the visible count is always given.
  const bool answered = area.status == Status::Hidden || area.status == Status::None;
  const char* status = area.status == Status::Hidden         ? "cachee"
                       : area.status == Status::None         ? "aucune"
                       : area.status == Status::Unverifiable ? "non_verifiable"
                                                             : "sans_objet";
  return Json{{"statut", status},
              {"secteurs_caches", answered ? Json(area.hiddenSectors) : Json(nullptr)},
              {"secteurs_visibles", area.visibleSectors},
              {"secteurs_natifs", answered ? Json(area.nativeSectors) : Json(nullptr)},
              {"secteurs_dco", area.overlaySectors ? Json(*area.overlaySectors) : Json(nullptr)}};
}

// "effectuee" is true once the verification started at all and "terminee" only when it reached its
// end; the seed is written only for a sample.
Json VerificationJson(const jobs::VerificationResult& verification) {
  return Json{{"mode", VerifyModeWord(verification.mode)},
              {"effectuee", verification.end != jobs::JobEnd::NotStarted},
              {"terminee", verification.end == jobs::JobEnd::Completed},
              {"graine", verification.mode == jobs::VerifyMode::Sample ? Json(verification.seed)
                                                                       : Json(nullptr)},
              {"secteurs_relus", verification.sectorsRead},
              {"blocs_non_effaces", verification.failedBlockCount},
              {"blocs", verification.failedBlocks}};
}

// A yes/no question on the terminal; --oui answers it in advance.
bool AskYesNo(Console& console, bool assumeYes, const std::string& question) {
  // The question is printed even under --oui, so the output shows what was agreed to.
  console.Err() << question << '\n';
  if (assumeYes) return true;
  // Without a terminal nobody can answer, so the answer is no.
  if (!console.Interactive()) return false;
  console.Err() << "Voulez-vous continuer ? (o/n) : ";
  console.Err().flush();
  const std::optional<std::string> answer = console.ReadLine();
  // The end of input, or a stop during the read, gives nullopt, which counts as no.
  return answer && IsYes(*answer);
}

}  // namespace

// Example: word "controle", disk 3 and process 4120 give
// Rapport-controle-3-YYYYMMDD-HHMMSS-4120.txt; while that name exists, -2, -3 and so on up to -999
// are tried before ".txt".
std::string UniqueReportName(const std::string& word, int disk, const device::LocalTime& now,
                             long processId) {
  // The stamp takes 15 characters; 64 bytes leave room for wider field values, and snprintf never
  // writes past the buffer.
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", now.year, now.month, now.day,
                now.hour, now.minute, now.second);
  const std::string stem = "Rapport-" + word + "-" + std::to_string(disk) + "-" + stamp + "-" +
                           std::to_string(processId);
  std::string name = stem + ".txt";
  for (int suffix = 2; Exists(name) && suffix < 1000; ++suffix) {
    name = stem + "-" + std::to_string(suffix) + ".txt";
  }
  return name;
}

int RunJobCommand(const Options& options, Console& console, TerminalWindow& window,
                  device::Platform& platform, media::MediaState& state) {
  // Stop signals are caught before any disk is opened, so Ctrl+C during the questions or the job
  // asks it to stop instead of ending the process.
  console.CatchStopSignals();
  const Refusal refuse(console, options.json);
  const NamedDisk named = FindDisk(platform, state, options.disk);
  if (named.node == nullptr) return refuse(named.error);

  media::MediaNode* node = named.node;
  // Volume numbers start at 1 (parsing refuses 0), so volume N is children[N - 1] and any N up to
  // the child count is valid.
  if (options.volume) {
    const auto index = static_cast<std::size_t>(*options.volume);
    if (index > node->children.size()) {
      return refuse("Le support N°" + std::to_string(node->record->NumDisque) +
                    " n'a pas de volume " + std::to_string(*options.volume) + " (" +
                    std::to_string(node->children.size()) +
                    " volume(s) détecté(s) : voir « kalvorin-cli detect »).");
    }
    node = node->children[index - 1].get();
  }
  // The whole disk's record, kept apart from the volume's, so the range is checked against the end
  // of the disk.
  media::listeSupport& disk = *named.node->record;

  PreparedJob job;
  job.source = node->record.get();
  job.sourceLabel = media::SourceLabel(*node);
  // Without range options the job covers the chosen volume or disk. The target start defaults to
  // the source record's first sector, not to --premier-secteur: on a disk starting at 0, giving
  // only --premier-secteur 500 reads from 500 and writes from 0.
  job.first = options.first.value_or(job.source->FirstSct);
  job.firstTarget = options.firstTarget.value_or(job.source->FirstSct);
  job.count = options.count.value_or(job.source->NBSct);
  // A copy to an image file only creates or replaces a file, so only an erase or a copy to a disk
  // counts as destructive here.
  const bool destructive = options.command == Command::Erase || !options.targetDisk.empty();

  switch (options.command) {
    case Command::Check:
      job.title = media::CheckTitle(job.source->NumDisque, job.sourceLabel);
      break;
    case Command::Erase:
      // The dock is refused before anything is asked or opened.
      if (job.source->NumDisque == state.NumDisqueDock) return refuse(media::kDockEraseRefused);
      job.title = media::EraseTitle(job.source->NumDisque, job.sourceLabel);
      job.confirmDisk = job.source->NumDisque;
      break;
    case Command::Copy:
      job.title = media::CopyTitle(job.source->NumDisque, job.sourceLabel);
      if (!options.targetDisk.empty()) {
        const NamedDisk target = FindDisk(platform, state, options.targetDisk);
        if (target.node == nullptr) return refuse(target.error);
        media::listeSupport* record = target.node->record.get();
        // A target outside the eligible list is refused, with a message that tells a copy onto the
        // source itself apart from any other case.
        const auto eligible = media::EligibleTargets(state, job.source);
        if (std::find(eligible.begin(), eligible.end(), record) == eligible.end()) {
          if (record->NumDisque == job.source->NumDisque) {
            return refuse("La cible d'une copie ne peut pas être le support source lui-même.");
          }
          return refuse("Le support N°" + std::to_string(record->NumDisque) +
                        " ne peut pas être la cible d'une copie (DOCK protégé en écriture).");
        }
        job.target = record;
        job.confirmDisk = record->NumDisque;
      } else {
        // A copy to a file gets a record of its own, typed as an image and holding the file's
        // path, so the copy job sees it like any other target.
        job.targetFile = std::make_unique<media::listeSupport>();
        job.targetFile->CheminImage = options.image;
        job.targetFile->TypeSupport = media::kImage;
        job.target = job.targetFile.get();
      }
      break;
    default:
      return kStatusRefused;
  }

  if (const std::string problem = RangeProblem(disk, job.first, job.count); !problem.empty()) {
    return refuse(problem);
  }
  // A check or erase has no target, so the target range and target checks apply only to copies.
  if (job.target != nullptr) {
    if (const auto refusal = jobs::RangeRefusal(job.first, job.firstTarget, job.count)) {
      return refuse(*refusal);
    }
    if (const auto refusal = jobs::CopyTargetRefusal(platform, *job.source, *job.target,
                                                     job.firstTarget, job.count)) {
      return refuse(*refusal);
    }
  }
  // Refused before any question or write, so a script without a terminal fails at once instead of
  // waiting on a confirmation nobody can give.
  if (destructive && !options.yes && !console.Interactive()) {
    return refuse(
        "Sans terminal pour confirmer, formater un support ou copier vers un support demande "
        "l'option --oui.");
  }
  if (job.targetFile) {
    // What the user agrees to replace is the file the name leads to now;
    // the job writes that file only, or, for a new name, a new file only.
    const auto existing = platform.ExistingFile(job.targetFile->CheminImage);
    if (existing && !AskYesNo(console, options.yes,
                              "Le fichier image « " + job.targetFile->CheminImage +
                                  " » existe déjà : il sera remplacé.")) {
      return refuse("Le fichier image « " + job.targetFile->CheminImage +
                    " » existe déjà : rien n'est écrit (--oui pour le remplacer).");
    }
    // Recorded on the target so the job knows whether it replaces an existing file or creates a
    // new one.
    job.targetFile->ImageRemplacee = existing;
  }

  std::string reportPath = options.report;
  if (reportPath.empty()) {
    reportPath = UniqueReportName(JobWord(options.command), job.source->NumDisque, platform.Now(),
                                  console.ProcessId());
  } else if (Exists(reportPath)) {
    return refuse("Le fichier de rapport « " + reportPath +
                  " » existe déjà : choisir un autre nom (un rapport n'en remplace pas un autre).");
  }

  // The window receives the title and the disk number the confirmation asks for, or -1 when none
  // is asked.
  window.PrepareJob(job.title, job.confirmDisk);
  if (options.json) {
    // "fin" is the first sector past the range: first 100 and count 50 give 150.
    Json start{{"evenement", "debut"},         {"commande", CommandName(options.command)},
               {"titre", job.title},           {"support", job.source->NumDisque},
               {"premier_secteur", job.first}, {"nombre_secteurs", job.count},
               {"fin", job.first + job.count}, {"rapport", reportPath}};
    if (options.verify != jobs::VerifyMode::None) {
      start["verification"] = VerifyModeWord(options.verify);
    }
    if (job.target != nullptr) {
      start["cible"] =
          job.targetFile ? Json(job.targetFile->CheminImage) : Json(job.target->NumDisque);
      start["premier_secteur_cible"] = job.firstTarget;
    }
    WriteJsonLine(console.Out(), start);
  }

  jobs::JobContext context{
      platform,  window, state.CheminProgramme, job.sourceLabel, state.NumDisqueProgramme,
      reportPath};
  // A stop here is told by the exit status and the last JSON line.
  context.ReportUserStop = false;
  context.Verification = options.verify;
  jobs::JobResult result;
  switch (options.command) {
    case Command::Check:
      result = jobs::ControlerSupport(context, *job.source, job.first, job.count);
      break;
    case Command::Erase:
      result = jobs::FormaterSupport(context, *job.source, job.first, job.count);
      break;
    default:
      result = jobs::CopierSupport(context, *job.source, *job.target, job.first, job.firstTarget,
                                   job.count);
      break;
  }
  // The progress line is closed before the summary so the summary starts on a fresh line of the
  // error stream.
  window.EndProgressLine();

  // A stop asked while a question waited ends the job before it starts.
  const jobs::VerificationResult& verification = result.verification;
  // A stop counts whichever part it ended, the job or its verification.
  const bool stopped = result.end == jobs::JobEnd::Stopped ||
                       verification.end == jobs::JobEnd::Stopped || console.StopRequested();
  const bool reported = !result.reportKeptAt.empty();
  const std::uint64_t failedBlocks = result.failedBlockCount;
  const int errors = result.otherErrors;
  // An erase that was to be verified and was not, or not wholly, is not done.
  const bool notVerified =
      verification.mode != jobs::VerifyMode::None &&
      (verification.failedBlockCount > 0 || verification.end != jobs::JobEnd::Completed);
  int status = kStatusDone;
  // The order sets the priority: stopped, then refused (not started or declined), then failed
  // blocks or errors, else done.
  if (stopped) {
    status = kStatusStopped;
  } else if (result.end == jobs::JobEnd::NotStarted || result.end == jobs::JobEnd::Declined) {
    status = kStatusRefused;
  } else if (failedBlocks > 0 || errors > 0 || notVerified) {
    status = kStatusFailedBlocks;
  }

  if (options.json) {
    Json end{{"evenement", "fin"},
             {"statut", status},
             {"blocs_en_echec", failedBlocks},
             {"erreurs", errors},
             {"arrete", stopped},
             {"rapport", reported ? Json(result.reportKeptAt) : Json(nullptr)}};
    // Keys for a method or a hidden-area answer appear only when the job gave one.
    if (!result.method.empty()) end["methode"] = result.method;
    if (result.hiddenArea.status != jobs::HiddenArea::Status::NotAsked) {
      end["zone_cachee"] = HiddenAreaJson(result.hiddenArea);
    }
    if (verification.mode != jobs::VerifyMode::None)
      end["verification"] = VerificationJson(verification);
    WriteJsonLine(console.Out(), end);
  } else {
    // The report path goes to standard output as a result; the summary goes to the error stream
    // with the other messages.
    if (reported) console.Out() << "Rapport : " << result.reportKeptAt << '\n';
    switch (status) {
      case kStatusDone:
        console.Err() << "Traitement terminé sans bloc en échec.\n";
        break;
      case kStatusFailedBlocks:
        console.Err() << "Traitement terminé : " << failedBlocks << " bloc(s) en échec"
                      << (errors > 0 ? ", " + std::to_string(errors) + " autre(s) erreur(s)"
                                     : std::string())
                      << ".\n";
        break;
      case kStatusStopped:
        console.Err() << "Traitement arrêté à la demande de l'utilisateur.\n";
        break;
      default:
        console.Err() << "Traitement non effectué.\n";
        break;
    }
    // Verification lines follow the summary; a verification that did not reach its end and found
    // nothing adds no line.
    if (verification.failedBlockCount > 0) {
      console.Err() << jobs::VerificationFailedText(verification.failedBlockCount) << ".\n";
    } else if (verification.end == jobs::JobEnd::Completed) {
      console.Err() << jobs::VerificationPassedText(verification.sectorsRead) << ".\n";
    }
  }
  return status;
}

}  // namespace kalvorin::cli
