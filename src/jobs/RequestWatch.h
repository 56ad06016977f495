// The request a job is waiting for, published by the job's thread for a
// watcher on another thread (the window's), which tells the user when the
// medium keeps it waiting. A read or write the system has not answered cannot
// be interrupted: the job can only stop once it returns.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace kalvorin::jobs {

class RequestWatch {
 public:
  // A request waiting longer than this is told.
  static constexpr std::uint64_t kLateMs = 2000;

  // Times are readings of one monotonic clock in milliseconds.
  void Started(std::uint64_t sector, std::uint64_t nowMs);
  void Ended();
  // While one request has waited more than kLateMs at `nowMs`, the status
  // text saying so (whole seconds, the request's first sector); otherwise
  // nullopt.
  std::optional<std::string> LateText(std::uint64_t nowMs) const;

 private:
  mutable std::mutex mutex_;
  bool waiting_ = false;
  std::uint64_t sector_ = 0;
  std::uint64_t startedMs_ = 0;
};

}  // namespace kalvorin::jobs
