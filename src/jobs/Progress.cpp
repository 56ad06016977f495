/*
 * Decides when a running job's display is refreshed and builds what it shows: the percentage, the
 * speed and end-time estimate, and the status line. JobProgress::Show passes the sectors done
 * since the start stamp and the last estimate to CalculTemps. It then gives that same estimate to
 * the window's position and to its status text, prefixed by the pass name when there is one.
 * Refresh does the same and then lets the window handle its events.
 */
#include "jobs/Progress.h"

namespace kalvorin::jobs {

bool RefreshDue(std::uint64_t p, std::uint64_t first, std::uint64_t end, bool previousFailed,
                std::uint64_t previousCount) {
  // Nothing is refreshed at or before the first block, even when the previous block failed.
  if (p <= first) return false;
  if (previousFailed) return true;
  if ((p - first) % kRefreshInterval == 0) return true;
  // Example: end 1000, p 900 and a previous block of 100 sectors give 1000 − 900 = 100, so a
  // refresh is due. The `p < end` test keeps the subtraction from wrapping.
  return p < end && end - p == previousCount;
}

int PercentDone(std::uint64_t p, std::uint64_t first, std::uint64_t count) {
  if (count == 0 || p <= first) return 0;
  __extension__ using Wide = unsigned __int128;  // done × 100 cannot overflow it
  // The 128-bit product holds done × 100 for any 64-bit count. Example: 50 of 200 sectors done
  // gives 5000 / 200 = 25.
  const Wide percent = static_cast<Wide>(p - first) * 100 / count;
  return static_cast<int>(percent > 100 ? 100 : percent);
}

std::string StatusText(std::uint64_t p, std::uint64_t end, const CT_TIME& estimate) {
  return "Sct " + std::to_string(p) + " / " + std::to_string(end) + " - " +
         std::to_string(estimate.Vitesse) + " Mo/seconde - fin à : " + estimate.HeureFin;
}

void JobProgress::Refresh(std::uint64_t p, std::uint64_t first, std::uint64_t count) {
  Show(p, first, count);
  context_.window.ProcessEvents();
}

void JobProgress::Show(std::uint64_t p, std::uint64_t first, std::uint64_t count) {
  context_.window.SetProgress(PercentDone(p, first, count));
  device::Platform& platform = context_.platform;
  shown_ = CalculTemps(start_, platform.MonotonicMilliseconds(), p - first, count, shown_,
                       [&platform](int hour, int minute, int second) {
                         return platform.FormatLongTime(hour, minute, second);
                       });
  context_.window.JobPosition(p, first, first + count, shown_.Vitesse, shown_.HeureFin);
  const std::string status = StatusText(p, first + count, shown_);
  context_.window.SetStatusText(pass_ != nullptr ? std::string(pass_) + " - " + status : status);
}

}  // namespace kalvorin::jobs
