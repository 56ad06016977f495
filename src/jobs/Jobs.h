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
};

enum class JobEnd {
  NotStarted,        // refused, a medium did not open, or no report: nothing written
  Declined,          // No to the confirmation before a disk is overwritten
  Completed,         // the loop went through the whole range
  Stopped,           // stopped by the user
  StoppedAtFailure,  // No to the question after a failed block
  MediumGone,        // a medium left while the job ran
};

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
};

JobResult ControlerSupport(JobContext& context, media::listeSupport& source, std::uint64_t first,
                           std::uint64_t count);
JobResult FormaterSupport(JobContext& context, media::listeSupport& source, std::uint64_t first,
                          std::uint64_t count);
JobResult CopierSupport(JobContext& context, media::listeSupport& source,
                        media::listeSupport& target, std::uint64_t firstSource,
                        std::uint64_t firstTarget, std::uint64_t count);

}  // namespace kalvorin::jobs
