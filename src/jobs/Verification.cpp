/*
 * Reads an erased range back and checks that it is all zeros, either whole or through a
 * reproducible sample. SamplePlan turns a seed into the blocks to read, building one part's flags
 * at a time. VerifyTransfer plugs into the shared block loop, skipping unplanned blocks and
 * reading planned ones. VerifyErasure ties these together: it runs the loop with its own progress
 * display and result, then copies that pass's outcome into the job's verification record.
 */
#include "jobs/Verification.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>

#include "jobs/BlockLoop.h"
#include "jobs/Messages.h"
#include "jobs/Progress.h"

namespace kalvorin::jobs {

namespace {

__extension__ using Wide = unsigned __int128;  // block × part products fit

// splitmix64: the same numbers on every platform and compiler, so that a
// seed always names the same sample.
std::uint64_t Mix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// A number below `bound` (> 0), without the bias of a plain modulo.
std::uint64_t Below(std::uint64_t& state, std::uint64_t bound) {
  // limit is the largest multiple of bound not above UINT64_MAX; values at or above it are drawn
  // again so every remainder is equally likely. Example: UINT64_MAX is itself a multiple of 3, so
  // for bound 3 only that one value is redrawn.
  const std::uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
  std::uint64_t value;
  do {
    value = Mix(state);
  } while (value >= limit);
  return value % bound;
}

std::uint64_t DrawSeed(device::Platform& platform) {
  std::uint64_t seed = platform.MonotonicMilliseconds();
  try {
    std::random_device device;
    // One draw is shifted into the high half and another fills the low half; both are mixed into
    // the clock reading.
    seed ^= (static_cast<std::uint64_t>(device()) << 32) ^ device();
  } catch (...) {  // no source of randomness here: the clock alone
  }
  return seed;
}

// Reads blocks back and compares them with zeros; in a sample, the blocks
// the plan leaves out succeed without a read.
class VerifyTransfer : public BlockTransfer {
 public:
  VerifyTransfer(device::File& disk, std::uint8_t* buffer, std::uint64_t first, std::uint64_t count,
                 SamplePlan* plan)
      : reader_(disk, buffer), buffer_(buffer), first_(first), end_(first + count), plan_(plan) {}

  Outcome Transfer(std::uint64_t p, std::uint32_t sectors) override {
    // A block left out of the sample counts as a success without a read and adds nothing to
    // sectorsRead.
    if (!Planned(p)) return Outcome::Success;
    const Outcome outcome = Check(p, sectors);
    // A block that was read but is not zero still counts as read; only an unreadable one does not.
    if (outcome != Outcome::VerifyReadFailed) sectorsRead_ += sectors;
    return outcome;
  }
  bool TransferRun(std::uint64_t p, std::uint32_t sectors) override {
    const std::uint64_t runEnd = p + sectors;
    std::uint64_t read = 0;
    // Walks the run block by block and reads each stretch of consecutive planned blocks in one
    // request. Example: with blocks 0 and 1 planned and block 2 not, one Check covers two blocks
    // and block 2 is stepped over.
    for (std::uint64_t q = p; q < runEnd;) {
      if (!Planned(q)) {
        q += BlockAt(q);
        continue;
      }
      std::uint64_t r = q;
      while (r < runEnd && Planned(r)) r += BlockAt(r);
      // The first stretch that fails or is not zero ends the run with false, and none of the run's
      // stretches are added to sectorsRead.
      if (Check(q, static_cast<std::uint32_t>(r - q)) != Outcome::Success) return false;
      read += r - q;
      q = r;
    }
    sectorsRead_ += read;
    return true;
  }
  std::uint64_t sectorsRead() const { return sectorsRead_; }

 private:
  std::uint64_t BlockAt(std::uint64_t p) const {
    // Only the last block can be shorter, when count is not a multiple of kBlockSectors.
    return std::min<std::uint64_t>(kBlockSectors, end_ - p);
  }
  bool Planned(std::uint64_t p) const {
    // Without a plan every block is read. The index counts blocks from first, not from sector 0.
    return plan_ == nullptr || plan_->Planned((p - first_) / kBlockSectors);
  }
  Outcome Check(std::uint64_t p, std::uint32_t sectors) {
    if (reader_.Read(p, sectors) != Outcome::Success) return Outcome::VerifyReadFailed;
    return AllZero(buffer_, std::size_t{sectors} * 512) ? Outcome::Success : Outcome::NotErased;
  }

  SourceReader reader_;
  std::uint8_t* buffer_;
  std::uint64_t first_, end_;
  SamplePlan* plan_;
  std::uint64_t sectorsRead_ = 0;
};

}  // namespace

// The plan speaks of block indices from the range's start: `first` only
// names the range.
SamplePlan::SamplePlan(std::uint64_t /*first*/, std::uint64_t count, std::uint64_t seed)
    : count_(count), seed_(seed) {
  // Blocks round up, so a partial last block counts as one. Example: count 300 with 128-sector
  // blocks gives 2 + 1 = 3 blocks.
  blocks_ = count / kBlockSectors + (count % kBlockSectors != 0 ? 1 : 0);
  // A range of fewer than kSampleParts blocks gets one part per block.
  parts_ = std::min(blocks_, kSampleParts);
}

std::uint64_t SamplePlan::PartStart(std::uint64_t part) const {
  if (parts_ == 0) return 0;
  // Parts split blocks_ as evenly as integer division allows. Example: 10 blocks in 3 parts start
  // at 0, 3 and 6, and PartStart(3) is 10, the end.
  return static_cast<std::uint64_t>(static_cast<Wide>(part) * blocks_ / parts_);
}

std::uint64_t SamplePlan::PartOf(std::uint64_t index) const {
  // The estimate index × parts / blocks can be off by rounding, so the two loops move it until
  // PartStart(part) ≤ index < PartStart(part + 1).
  auto part = static_cast<std::uint64_t>(static_cast<Wide>(index) * parts_ / blocks_);
  while (part + 1 < parts_ && PartStart(part + 1) <= index) ++part;
  while (part > 0 && PartStart(part) > index) --part;
  return part;
}

void SamplePlan::Build(std::uint64_t part) {
  builtPart_ = part;
  builtStart_ = PartStart(part);
  const std::uint64_t n = PartStart(part + 1) - builtStart_;
  planned_.assign(n, false);
  // Example: a part of 200 blocks gets runs of 5 blocks (200 / 40, within the clamp), which makes
  // 40 runs. It wants (200 + 9) / 10 = 20 blocks, so the draws stop after four runs.
  const std::uint64_t runBlocks = std::clamp<std::uint64_t>(n / 40, 1, kRunBlocks);
  const std::uint64_t runs = (n + runBlocks - 1) / runBlocks;
  const std::uint64_t wanted = (n + 9) / 10;
  std::vector<std::uint64_t> order(runs);
  std::iota(order.begin(), order.end(), std::uint64_t{0});
  // The state depends only on the seed and the part number, so a part rebuilt later plans the same
  // blocks again.
  std::uint64_t state = seed_ ^ (part * 0xD1B54A32D192ED03ULL);
  std::uint64_t covered = 0;
  // A partial Fisher-Yates shuffle: each step draws one more run.
  for (std::uint64_t i = 0; i < runs && covered < wanted; ++i) {
    // A random run not yet drawn is swapped into position i, so no run is drawn twice. A shorter
    // last run counts only its real length toward covered.
    std::swap(order[i], order[i + Below(state, runs - i)]);
    const std::uint64_t start = order[i] * runBlocks;
    const std::uint64_t stop = std::min(n, start + runBlocks);
    for (std::uint64_t b = start; b < stop; ++b) planned_[b] = true;
    covered += stop - start;
  }
}

bool SamplePlan::Planned(std::uint64_t index) {
  if (index >= blocks_) return false;
  // The first and last blocks are always read, whatever their part's draw.
  if (index == 0 || index + 1 == blocks_) return true;
  const std::uint64_t part = PartOf(index);
  // Only one part's flags are kept. A lookup in another part rebuilds them, so blocks looked up in
  // order build each part once.
  if (part != builtPart_) Build(part);
  return planned_[index - builtStart_];
}

std::uint64_t SamplePlan::PlannedSectors() {
  std::uint64_t sectors = 0;
  for (std::uint64_t index = 0; index < blocks_; ++index) {
    if (!Planned(index)) continue;
    const std::uint64_t at = index * kBlockSectors;
    // count_ − at is the length of a short last block.
    sectors += std::min<std::uint64_t>(kBlockSectors, count_ - at);
  }
  return sectors;
}

bool AllZero(const std::uint8_t* data, std::size_t bytes) {
  // Comparing the buffer with itself shifted by one byte proves that each byte equals the next.
  // With the first byte zero, all bytes are zero.
  return bytes == 0 || (data[0] == 0 && std::memcmp(data, data + 1, bytes - 1) == 0);
}

void VerifyErasure(JobContext& context, Report& report, std::uint8_t* buffer,
                   media::listeSupport& disk, JobResult& result) {
  VerificationResult& verification = result.verification;
  verification.mode = context.Verification;
  // Nothing is read when verification is off, when the erase did not complete, or when the disk
  // has no open handle. The mode is recorded in every case.
  if (verification.mode == VerifyMode::None || result.end != JobEnd::Completed ||
      !disk.HandleSupport) {
    return;
  }
  std::optional<SamplePlan> plan;
  if (verification.mode == VerifyMode::Sample) {
    // A seed given in the context is used as is; otherwise one is drawn. The seed is stored either
    // way, so the same sample can be listed again.
    verification.seed = context.VerificationSeed.value_or(DrawSeed(context.platform));
    plan.emplace(result.first, result.count, verification.seed);
  }
  VerifyTransfer transfer(*disk.HandleSupport, buffer, result.first, result.count,
                          plan ? &*plan : nullptr);
  transfer.Watch(disk);
  verification.started = TakeStamp(context.platform);
  JobProgress progress(context, verification.started, kVerificationStatus);
  // The verification's bar and status text are shown before any block is read.
  progress.Show(result.first, result.first, result.count);
  // The pass runs into its own JobResult, so the erase's end and failed blocks in result are kept;
  // only otherErrors is added back.
  JobResult pass;
  RunBlockLoop(context, progress, report, pass, disk.NumDisque, result.first, result.count,
               transfer);
  verification.ended = TakeStamp(context.platform);
  verification.end = pass.end;
  verification.stoppedAt = pass.stoppedAt;
  verification.failedBlocks = std::move(pass.failedBlocks);
  verification.failedBlockCount = pass.failedBlockCount;
  verification.sectorsRead = transfer.sectorsRead();
  result.otherErrors += pass.otherErrors;
  // Failed blocks take precedence in the status text. A pass that stopped without failures leaves
  // the status as the loop set it.
  if (verification.failedBlockCount > 0) {
    context.window.SetStatusText(VerificationFailedText(verification.failedBlockCount));
  } else if (verification.end == JobEnd::Completed) {
    context.window.SetStatusText(VerificationPassedText(verification.sectorsRead));
  }
}

}  // namespace kalvorin::jobs
