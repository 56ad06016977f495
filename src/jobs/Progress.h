// The progress display of a running job: when it is refreshed and what it
// shows. At a refresh the job also waits for the window to handle its events;
// between refreshes the display is shown again once a second has passed.
#pragma once

#include <cstdint>
#include <string>

#include "jobs/Jobs.h"
#include "jobs/TimeEstimate.h"

namespace kalvorin::jobs {

inline constexpr std::uint64_t kRefreshInterval = 128'000;  // sectors between two refreshes

// Whether the block at `p` gets a refresh before it: never before the first
// block, always after a failed block, every kRefreshInterval sectors, and
// when the previous block's count ends exactly at `end`.
bool RefreshDue(std::uint64_t p, std::uint64_t first, std::uint64_t end, bool previousFailed,
                std::uint64_t previousCount);

// (p − first) × 100 / count, truncated; 0 when count is 0.
int PercentDone(std::uint64_t p, std::uint64_t first, std::uint64_t count);

// "Sct <p> / <end> - <Vitesse> Mo/seconde - fin à : <HeureFin>"
std::string StatusText(std::uint64_t p, std::uint64_t end, const CT_TIME& estimate);

class JobProgress {
 public:
  // `pass`, when given, begins the status text ("Vérification - Sct ...").
  JobProgress(JobContext& context, const JobStamp& start, const char* pass = nullptr)
      : context_(context), start_(start), pass_(pass) {}
  // Shows the position p of [first, first + count) and lets the window handle its events.
  void Refresh(std::uint64_t p, std::uint64_t first, std::uint64_t count);
  // Shows the position only: the progress bar and the status text, from the
  // same estimate.
  void Show(std::uint64_t p, std::uint64_t first, std::uint64_t count);

 private:
  JobContext& context_;
  JobStamp start_;
  const char* pass_;
  CT_TIME shown_;  // values of the last refresh
};

}  // namespace kalvorin::jobs
