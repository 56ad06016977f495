/*
 * Runs a job from start to finish through its JobParts hooks in a fixed order: Admit, Open,
 * Confirm, report creation, Prepare, the block loop, AfterLoop, closing media, and finishing the
 * report. The report is then offered for saving. JobScope records each medium opened for the job
 * and closes them in reverse order. It reports a failed close on a written medium as a flush
 * failure. Its destructor closes anything left open when RunJob returns early.
 */
#include "jobs/JobSkeleton.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "jobs/JobSteps.h"
#include "jobs/Messages.h"
#include "jobs/Progress.h"

namespace kalvorin::jobs {

namespace {

bool FileExists(const std::string& path) {
  std::error_code error;
  // The bytes of the path are read as UTF-8. The error_code overload makes any failure read as
  // "does not exist" instead of throwing.
  return std::filesystem::exists(std::filesystem::path(std::u8string(path.begin(), path.end())),
                                 error);
}

}  // namespace

JobScope::~JobScope() {
  // Only media still listed are closed here; Close empties the list, so a normal run does not
  // close twice.
  for (auto it = opened_.rbegin(); it != opened_.rend(); ++it) CloseMedium(*it->medium);
}

bool JobScope::Open(media::listeSupport& medium, device::Access access, OpenFor purpose,
                    MediumRole role) {
  if (!OpenJobMedium(context_, medium, access, purpose, role)) return false;
  opened_.push_back({&medium, access == device::Access::ReadWrite, role});
  return true;
}

int JobScope::Close(Report& report) {
  int failures = 0;
  for (auto it = opened_.rbegin(); it != opened_.rend(); ++it) {
    media::listeSupport& medium = *it->medium;
    const bool gone = MediumGone(medium);
    // A close failure is reported only for media opened for writing and still present; a gone
    // medium was already reported by the loop.
    if (CloseMedium(medium) || !it->written || gone) continue;
    const std::string message = FlushFailed(MediumName(medium));
    report.Line(message);
    context_.window.MessageBox(
        message, it->role == MediumRole::Source ? BlockCaption(medium.NumDisque) : kTargetCaption,
        kStyleError);
    ++failures;
  }
  opened_.clear();
  return failures;
}

JobResult RunJob(JobContext& context, JobParts& job, std::uint64_t first, std::uint64_t count) {
  JobResult result;
  result.first = first;
  // Clamps count so that first + count cannot overflow: with first = UINT64_MAX − 10 and count
  // 100, count becomes 10.
  result.count = std::min(count, UINT64_MAX - first);
  BlockBuffer buffer;
  result.started = TakeStamp(context.platform);
  JobProgress progress(context, result.started);
  JobScope scope(context);
  const auto ended = [&result, &context, &job]() -> JobResult& {
    job.Describe(result);
    result.ended = TakeStamp(context.platform);
    return result;
  };

  if (!job.Admit(context)) {
    ++result.otherErrors;
    return ended();
  }
  // A failed open adds no error here and leaves result.end unchanged.
  if (!job.Open(scope)) return ended();
  if (!job.Confirm(context)) {
    result.end = JobEnd::Declined;
    return ended();
  }
  Report report;
  if (!CreateReport(context, report, result.first, result.first + result.count)) {
    ++result.otherErrors;
    return ended();
  }
  result.reportPath = report.path();

  job.Prepare(context, buffer.data());
  RunBlockLoop(context, progress, report, result, job.source().NumDisque, result.first,
               result.count, job.Transfer(buffer.data()));
  job.AfterLoop(context, report, buffer.data(), result);
  result.otherErrors += scope.Close(report);
  // The end stamp is taken before FinishReport, so it marks the end of the work rather than of the
  // report.
  ended();
  const std::string dateTime = FinishReport(context, report);
  if (report.incomplete()) ++result.otherErrors;

  // If the report file no longer exists, nothing is offered and reportKeptAt stays empty.
  if (!FileExists(report.path())) return result;
  const std::optional<std::string> movedTo =
      OfferToSave(context, report.path(),
                  DefaultReportName(job.jobWord(), context.LibelleSource,
                                    job.source().TypeSupport == media::kImage, dateTime));
  if (movedTo) {
    result.reportKeptAt = *movedTo;
  } else if (FileExists(report.path())) {
    result.reportKeptAt = report.path();
  }
  return result;
}

}  // namespace kalvorin::jobs
