// The three jobs. Each asks everything of its window through media::WindowPort
// and may run on a thread of its own beside the window (the window's side of
// that interface then carries each request to the window's thread). Each
// returns what it did.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/Platform.h"
#include "jobs/TimeEstimate.h"
#include "media/Records.h"
#include "media/WindowPort.h"

namespace kalvorin::jobs {

// The erase's verification pass: every block of the range read back
// (Full), or a sample of it (Sample, see SamplePlan in Verification.h).
enum class VerifyMode { None, Full, Sample };

struct JobContext {
  device::Platform& platform;
  media::WindowPort& window;
  std::string CheminProgramme;  // the program's folder, with its separator
  std::string LibelleSource;    // label of the source medium (report name)
  int NumDisqueProgramme = 0;   // never written to
  // Where the report is written; empty: "Rapport.txt" in the platform's
  // WorkingReportFolder(CheminProgramme).
  // Jobs run side by side (one per disk) each need their own.
  std::string ReportPath = {};
  // Whether a stop asked by the user (not a No at a failed block) writes the
  // stop line in the report, so that a stopped job's report never reads as
  // complete. The terminal tells its stops by its exit status and last line.
  bool ReportUserStop = true;
  // The erase's verification pass; the other jobs ignore it.
  VerifyMode Verification = VerifyMode::None;
  // The sample's seed; unset: one drawn when the pass starts.
  std::optional<std::uint64_t> VerificationSeed = std::nullopt;
};

enum class JobEnd {
  NotStarted,        // refused, a medium did not open, or no report: nothing written
  Declined,          // No to the confirmation before a disk is overwritten
  Completed,         // the loop went through the whole range
  Stopped,           // stopped by the user
  StoppedAtFailure,  // No to the question after a failed block
  MediumGone,        // a medium left while the job ran
};

// The sectors a drive hides from the system, as the erase asked them before
// its confirmation. Counts are 512-byte sectors.
struct HiddenArea {
  enum class Status {
    NotAsked,      // not an erase of a disk, or the job ended before its confirmation
    NotAta,        // not a drive that hides sectors that way (NVMe, virtual, loop)
    Unverifiable,  // "non vérifiable": the drive or its bridge did not answer
    None,          // the drive answered: nothing hidden
    Hidden,        // hiddenSectors sectors lie beyond those the system sees
  };
  Status status = Status::NotAsked;
  std::uint64_t visibleSectors = 0;  // the size the system sees
  // None and Hidden: the native capacity (READ NATIVE MAX ADDRESS), and the
  // device configuration overlay's where the drive answered it.
  std::uint64_t nativeSectors = 0;
  std::optional<std::uint64_t> overlaySectors;
  // max(native, overlay) - visible: sectors no overwrite through the system
  // reaches, and that the erase leaves as they are.
  std::uint64_t hiddenSectors = 0;
};

// What the erase's verification pass did. It runs after an erase that went
// through its whole range (JobEnd::Completed), when it was asked.
struct VerificationResult {
  VerifyMode mode = VerifyMode::None;  // as asked; None: not asked
  // NotStarted: not run (not asked, or the erase ended early). Otherwise how
  // the pass ended, as JobResult::end says of the erase; stoppedAt likewise.
  JobEnd end = JobEnd::NotStarted;
  std::optional<std::uint64_t> stoppedAt;
  // Sample: the blocks read are those SamplePlan(first, count, seed) plans.
  std::uint64_t seed = 0;
  std::uint64_t sectorsRead = 0;  // sectors read back and compared with zeros
  // First sectors of the blocks found not zero or not readable, in order (at
  // most JobResult::kListedFailures); the report names each.
  std::vector<std::uint64_t> failedBlocks;
  std::uint64_t failedBlockCount = 0;  // all of them
  JobStamp started;                    // when the pass began, once it runs
  JobStamp ended;                      // when it ended
};

// How the erase overwrites its range, as an erasure certificate states it.
inline constexpr const char* kEraseMethod = "Écrasement par des zéros, 1 passe";

// What a job did, for the front ends and for what is built from it later.
struct JobResult {
  // Failed blocks listed one by one; further ones are only counted.
  static constexpr std::size_t kListedFailures = 1 << 20;

  JobEnd end = JobEnd::NotStarted;
  std::uint64_t first = 0;  // the range [first, first + count); first + count fits
  std::uint64_t count = 0;
  // Set when the loop ended early: the first sector not processed after a
  // stop; the failed block's first sector (the one the report names) after a
  // No or when a medium left.
  std::optional<std::uint64_t> stoppedAt;
  std::vector<std::uint64_t> failedBlocks;  // first sectors, in order; at most kListedFailures
  std::uint64_t failedBlockCount = 0;       // all of them
  // Errors told besides the failed blocks: a refusal, a report not created or
  // not complete, a medium gone, a failed flush, a first sector not put back.
  int otherErrors = 0;
  std::string reportPath;    // the report the job created; empty when none
  std::string reportKeptAt;  // where it is now: a saved name, reportPath, or empty when deleted
  JobStamp started;          // before anything was opened or asked
  JobStamp ended;            // once the media were closed, before the save offer

  // The erase only (empty, NotAsked and None for the other jobs).
  std::string method;  // kEraseMethod once the erase has started
  HiddenArea hiddenArea;
  VerificationResult verification;
};

JobResult ControlerSupport(JobContext& context, media::listeSupport& source, std::uint64_t first,
                           std::uint64_t count);
JobResult FormaterSupport(JobContext& context, media::listeSupport& source, std::uint64_t first,
                          std::uint64_t count);
JobResult CopierSupport(JobContext& context, media::listeSupport& source,
                        media::listeSupport& target, std::uint64_t firstSource,
                        std::uint64_t firstTarget, std::uint64_t count);

}  // namespace kalvorin::jobs
