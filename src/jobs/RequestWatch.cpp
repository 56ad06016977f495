/*
 * Shares the job's current read or write between the job's thread, which calls Started and Ended
 * around each request, and a watcher thread that asks LateText. One mutex guards all three fields.
 */
#include "jobs/RequestWatch.h"

#include "jobs/Messages.h"

namespace kalvorin::jobs {

void RequestWatch::Started(std::uint64_t sector, std::uint64_t nowMs) {
  const std::lock_guard<std::mutex> lock(mutex_);
  waiting_ = true;
  sector_ = sector;
  startedMs_ = nowMs;
}

void RequestWatch::Ended() {
  const std::lock_guard<std::mutex> lock(mutex_);
  waiting_ = false;
}

std::optional<std::string> RequestWatch::LateText(std::uint64_t nowMs) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  // A clock read on another thread may lag behind the start.
  if (!waiting_ || nowMs < startedMs_ || nowMs - startedMs_ <= kLateMs) return std::nullopt;
  return MediumNotAnswering((nowMs - startedMs_) / 1000, sector_);
}

}  // namespace kalvorin::jobs
