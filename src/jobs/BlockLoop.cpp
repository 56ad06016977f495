/*
 * Drives a job's sectors through a BlockTransfer and applies the refresh, stop and error rules
 * around each request. RunBlockLoop groups consecutive blocks into runs of up to kRunBlocks when
 * RefreshDue allows it. It falls back to single blocks from the failed run's start up to
 * singleUntil, so that error handling only ever sees single blocks. Failures go through
 * RecordFailure and then either end the job, when a watched medium has vanished, or go to
 * ApplyErrorPolicy. EndLoop stamps how and where the walk stopped in the JobResult.
 */
#include "jobs/BlockLoop.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "jobs/JobSteps.h"

namespace kalvorin::jobs {

namespace {

void RecordFailure(JobResult& result, std::uint64_t p) {
  ++result.failedBlockCount;
  // Every failure is counted, but only the first kListedFailures sector numbers are kept in the
  // list.
  if (result.failedBlocks.size() < JobResult::kListedFailures) result.failedBlocks.push_back(p);
}

// False when the user answered No: the job stops at p.
bool ApplyErrorPolicy(JobContext& context, Report& report, std::int32_t disk, Outcome outcome,
                      std::uint64_t p) {
  const std::string message = BlockMessage(outcome, p);
  report.Line(message);
  context.window.BlockFailed(p, message);
  // With "ignore errors" set, the failure is reported and shown but no question is asked.
  if (context.window.IgnoreErrors()) return true;
  // Any answer other than No, including a closed box, continues the job.
  if (context.window.MessageBox(message + kContinueQuestion, BlockCaption(disk),
                                kStyleBlockFailed) != device::kIdNo) {
    return true;
  }
  context.window.StopJob();
  report.Stop(p);
  return false;
}

// Every later block would fail the same way, each with a line and a refresh.
void EndOnDisconnection(JobContext& context, Report& report, std::int32_t disk,
                        const media::listeSupport& medium, std::uint64_t p) {
  const std::string message = MediumGoneText(MediumName(medium), p);
  report.Line(message);
  context.window.MessageBox(message, BlockCaption(disk), kStyleError);
  context.window.StopJob();
}

void EndLoop(JobResult& result, JobEnd end, std::uint64_t p) {
  result.end = end;
  result.stoppedAt = p;
}

}  // namespace

const media::listeSupport* BlockTransfer::Vanished() const {
  for (const media::listeSupport* medium : watched_) {
    // A medium with no open handle is never considered gone.
    if (medium->HandleSupport && medium->HandleSupport->MediumGone()) return medium;
  }
  return nullptr;
}

BlockBuffer::BlockBuffer()
    : data_(static_cast<std::uint8_t*>(::operator new (kRunBytes, std::align_val_t{kAlignment}))) {
  // Zero-filling means the buffer holds zeros until the first read overwrites it.
  std::memset(data_, 0, kRunBytes);
}

BlockBuffer::~BlockBuffer() { ::operator delete (data_, std::align_val_t{kAlignment}); }

bool SectorOffset(std::uint64_t sector, std::uint64_t& byteOffset) {
  // Rejects sectors whose byte offset would wrap; for example, UINT64_MAX / 512 + 1 would overflow
  // when multiplied.
  if (sector > UINT64_MAX / 512) return false;
  byteOffset = sector * 512;
  return true;
}

Outcome SourceReader::Read(std::uint64_t p, std::uint32_t sectors) {
  // Sectors never exceed kRunSectors (2048), so bytes is at most 1 MiB and cannot overflow 32
  // bits.
  const std::uint32_t bytes = sectors * 512;
  std::uint64_t offset = 0;
  if (!SectorOffset(p, offset) || !file_.Seek(offset)) return Outcome::SeekFailed;
  std::uint32_t transferred = 0;
  if (!file_.Read(buffer_, bytes, transferred) || transferred != bytes) return Outcome::ReadFailed;
  return Outcome::Success;
}

Outcome WriteBlock(device::File& file, std::uint64_t sector, const std::uint8_t* buffer,
                   std::uint32_t sectors) {
  const std::uint32_t bytes = sectors * 512;
  std::uint64_t offset = 0;
  if (!SectorOffset(sector, offset) || !file.Seek(offset)) return Outcome::SeekFailed;
  std::uint32_t transferred = 0;
  if (!file.Write(buffer, bytes, transferred) || transferred != bytes) return Outcome::WriteFailed;
  return Outcome::Success;
}

void RunBlockLoop(JobContext& context, JobProgress& progress, Report& report, JobResult& result,
                  std::int32_t disk, std::uint64_t first, std::uint64_t count,
                  BlockTransfer& transfer) {
  media::WindowPort& window = context.window;
  const std::uint64_t end = first + count;
  const auto blockAt = [end](std::uint64_t p) {
    // The last block may be short: with end = 1000 and p = 896, the block is min(128, 104) = 104
    // sectors.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(kBlockSectors, end - p));
  };
  const auto request = [&window](std::uint64_t p, auto&& transferIt) {
    window.RequestStarted(p);
    const auto outcome = transferIt();
    window.RequestEnded();
    return outcome;
  };
  result.end = JobEnd::Completed;
  bool previousFailed = false;
  std::uint64_t previousCount = 0;
  std::uint64_t singleUntil = first;  // blocks before it are transferred one by one
  for (std::uint64_t p = first; p < end;) {
    // A stop asked before this block, or handled by its refresh, takes effect here.
    bool running = window.JobRunning();
    // RefreshDue is given the previous block's outcome and size. A refresh can let the user stop,
    // so JobRunning is read again afterward.
    if (running && RefreshDue(p, first, end, previousFailed, previousCount)) {
      progress.Refresh(p, first, count);
      running = window.JobRunning();
    } else if (running && p > first && window.DisplayDue()) {
      // As a refresh, never before the first block: the estimate needs sectors done.
      progress.Show(p, first, count);
    }
    if (!running) {
      EndLoop(result, JobEnd::Stopped, p);
      if (context.ReportUserStop) report.Stop(p);
      return;
    }
    if (p >= singleUntil) {
      // The run from p: the following blocks as long as none of them is due
      // a refresh (every block before the last is whole).
      std::uint64_t runEnd = p + blockAt(p);
      // The run grows block by block while the next block start is not due a refresh. That check
      // assumes a successful whole block before it, which is exactly what a run that succeeds has
      // done.
      std::uint32_t lastCount = blockAt(p);
      for (std::uint32_t blocks = 1; blocks < kRunBlocks && runEnd < end &&
                                     !RefreshDue(runEnd, first, end, false, kBlockSectors);
           ++blocks) {
        lastCount = blockAt(runEnd);
        runEnd += lastCount;
      }
      // A run of only one block gains nothing, so it goes through the single-block path below.
      if (runEnd - p > kBlockSectors) {
        const auto sectors = static_cast<std::uint32_t>(runEnd - p);
        if (request(p, [&] { return transfer.TransferRun(p, sectors); })) {
          previousFailed = false;
          // After a successful run, the previous count is that of its last block, as if the blocks
          // had been done singly.
          previousCount = lastCount;
          p = runEnd;
          continue;
        }
        // The failed run's blocks, from p up to runEnd, are redone one by one. Runs resume only
        // once p has passed them.
        singleUntil = runEnd;
      }
    }
    const std::uint32_t sectors = blockAt(p);
    const Outcome outcome = request(p, [&] { return transfer.Transfer(p, sectors); });
    previousFailed = outcome != Outcome::Success;
    previousCount = sectors;
    if (previousFailed) {
      // A vanished medium takes precedence over the error policy and is counted as an other error,
      // not as a failed block.
      if (const media::listeSupport* gone = transfer.Vanished()) {
        EndOnDisconnection(context, report, disk, *gone, p);
        EndLoop(result, JobEnd::MediumGone, p);
        ++result.otherErrors;
        return;
      }
      RecordFailure(result, p);
      if (!ApplyErrorPolicy(context, report, disk, outcome, p)) {
        EndLoop(result, JobEnd::StoppedAtFailure, p);
        return;
      }
    }
    // Reached after a success or after a failure the user chose to pass over, so the failed block
    // is skipped.
    p += sectors;
  }
}

}  // namespace kalvorin::jobs
