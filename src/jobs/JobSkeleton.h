// The steps every job takes around its block loop, written once: the start
// stamp, the job's own checks, opening its media, the confirmation, the
// report, the preparation, the loop, closing the media (flushes checked), the
// report's end and the save offer. A job brings only its checks and its
// transfer (JobParts).
#pragma once

#include <cstdint>
#include <vector>

#include "device/Platform.h"
#include "jobs/BlockLoop.h"
#include "jobs/Jobs.h"
#include "jobs/MediumChecks.h"
#include "jobs/Report.h"
#include "media/Records.h"

namespace kalvorin::jobs {

// Owns the media a job opened: whatever is still open when the scope ends is
// closed, on every path.
class JobScope {
 public:
  explicit JobScope(JobContext& context) : context_(context) {}
  ~JobScope();
  JobScope(const JobScope&) = delete;
  JobScope& operator=(const JobScope&) = delete;

  // OpenJobMedium; false when the medium is not open (the user was told).
  bool Open(media::listeSupport& medium, device::Access access, OpenFor purpose, MediumRole role);
  // Closes the media, the last opened first. A medium opened for writing
  // whose flush fails (and that has not gone: that was told already) is told
  // and reported. The number of such failures.
  int Close(Report& report);

 private:
  struct Opened {
    media::listeSupport* medium;
    bool written;
    MediumRole role;
  };
  JobContext& context_;
  std::vector<Opened> opened_;
};

// What one job brings to the skeleton.
class JobParts {
 public:
  // `source` names the saved report and captions the failed blocks;
  // `jobWord` begins the saved report's default name.
  JobParts(media::listeSupport& source, const char* jobWord) : source_(source), jobWord_(jobWord) {}
  virtual ~JobParts() = default;

  media::listeSupport& source() { return source_; }
  const char* jobWord() const { return jobWord_; }

  // Before any medium is opened: false after the user was told why the job
  // is refused.
  virtual bool Admit(JobContext&) { return true; }
  // Opens the job's media through the scope; false when one is not open.
  virtual bool Open(JobScope& scope) = 0;
  // The question before anything is written; false when the user declines.
  virtual bool Confirm(JobContext&) { return true; }
  // Once the report exists, before the loop; `zeros` is the zero-filled buffer.
  virtual void Prepare(JobContext&, const std::uint8_t* /*zeros*/) {}
  // The loop's transfer through `buffer`, over the open media.
  virtual BlockTransfer& Transfer(std::uint8_t* buffer) = 0;
  // After the loop, the media still open; errors told count in `result`.
  virtual void AfterLoop(JobContext&, Report&, std::uint8_t* /*buffer*/, JobResult& /*result*/) {}
  // What the job adds to its result, however it ended; before its end stamp.
  virtual void Describe(JobResult& /*result*/) const {}

 private:
  media::listeSupport& source_;
  const char* jobWord_;
};

// Runs `job` over [first, first + count) (count cut so that the end fits).
JobResult RunJob(JobContext& context, JobParts& job, std::uint64_t first, std::uint64_t count);

}  // namespace kalvorin::jobs
