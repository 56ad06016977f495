// The erase's verification pass: the erased range read back in the check's
// large requests, each block compared with zeros, through the block loop
// (progress, stop, error policy and a medium that leaves as in the erase).
#pragma once

#include <cstdint>
#include <vector>

#include "jobs/Jobs.h"
#include "jobs/Report.h"
#include "media/Records.h"

namespace kalvorin::jobs {

// The blocks the sampled verification reads. Blocks are the loop's: 128
// sectors from `first` (the last one may be shorter). The range's B blocks
// are cut into P = min(B, kSampleParts) parts of ⌊B/P⌋ or ⌈B/P⌉ blocks; in
// each part of n blocks, runs of ⌊n/40⌋ blocks (1 to 16) at pseudo-random
// places cover at least ⌈n/10⌉ blocks, so that a disk's sample is read in
// large requests. The first and last blocks of the
// range are always read. The same (first, count, seed) always plans the same
// blocks, so a certificate's seed lets anyone list them again.
class SamplePlan {
 public:
  static constexpr std::uint64_t kSampleParts = 1000;

  SamplePlan(std::uint64_t first, std::uint64_t count, std::uint64_t seed);
  std::uint64_t blocks() const { return blocks_; }
  std::uint64_t parts() const { return parts_; }
  // Block `index` (0-based) of the range [first, first + 128 × index, ...).
  std::uint64_t PartStart(std::uint64_t part) const;  // its first block
  // Whether block `index` (< blocks()) is read.
  bool Planned(std::uint64_t index);
  // Sectors of the blocks the plan reads.
  std::uint64_t PlannedSectors();

 private:
  std::uint64_t PartOf(std::uint64_t index) const;
  void Build(std::uint64_t part);

  std::uint64_t count_, seed_;
  std::uint64_t blocks_, parts_;
  std::uint64_t builtPart_ = UINT64_MAX;  // the part `planned_` describes
  std::uint64_t builtStart_ = 0;
  std::vector<bool> planned_;  // one flag per block of that part
};

// Whether the `bytes` bytes at `data` are all zero.
bool AllZero(const std::uint8_t* data, std::size_t bytes);

// After an erase of [first, first + count) of `disk` (open) that went through
// its range, reads it back as context.Verification asks, into `buffer`
// (kRunBytes): each block found not zero or not readable gets its report
// line and the error policy of a failed block, and the status text ends with
// the outcome. Fills result.verification; errors told besides count in
// result.otherErrors.
void VerifyErasure(JobContext& context, Report& report, std::uint8_t* buffer,
                   media::listeSupport& disk, JobResult& result);

}  // namespace kalvorin::jobs
