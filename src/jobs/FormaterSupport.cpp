/*
 * Erases a medium by writing zeros over the requested sectors and then verifying the erasure.
 * EraseJob refuses the program's own disk and opens the medium for writing. For a physical disk,
 * it asks about a hidden area before confirming and wipes the partition area before the loop. Its
 * EraseTransfer writes from the zero buffer that RunJob passes as both zeros and buffer. The loop
 * is followed by VerifyErasure. Describe reports the hidden area and the erase method.
 */
#include <optional>

#include "jobs/HiddenArea.h"
#include "jobs/JobSkeleton.h"
#include "jobs/JobSteps.h"
#include "jobs/Verification.h"

namespace kalvorin::jobs {

namespace {

// A source of zeros: the buffer is never read into.
class EraseTransfer : public BlockTransfer {
 public:
  // The zeros pointer must outlive the transfer; RunJob's buffer does.
  EraseTransfer(device::File& medium, const std::uint8_t* zeros) : medium_(medium), zeros_(zeros) {}
  Outcome Transfer(std::uint64_t p, std::uint32_t sectors) override {
    return WriteBlock(medium_, p, zeros_, sectors);
  }
  bool TransferRun(std::uint64_t p, std::uint32_t sectors) override {
    return WriteBlock(medium_, p, zeros_, sectors) == Outcome::Success;
  }

 private:
  device::File& medium_;
  const std::uint8_t* zeros_;
};

class EraseJob final : public JobParts {
 public:
  explicit EraseJob(media::listeSupport& source) : JobParts(source, "Formater - ") {}

  bool Admit(JobContext& context) override { return !RefuseProgramDisk(context, source()); }
  bool Open(JobScope& scope) override {
    return scope.Open(source(), device::Access::ReadWrite, OpenFor::Existing, MediumRole::Source);
  }
  bool Confirm(JobContext& context) override {
    // Media other than physical disks, such as images, are erased without a confirmation or a
    // hidden-area check; hiddenArea_ keeps its default.
    if (source().TypeSupport != media::kPhysical) return true;
    hiddenArea_ = AskHiddenArea(*source().HandleSupport);
    return ConfirmOverwrite(context, source(), HiddenAreaSentence(hiddenArea_));
  }
  void Prepare(JobContext& context, const std::uint8_t* zeros) override {
    WipePartitionArea(context, source(), zeros);
  }
  BlockTransfer& Transfer(std::uint8_t* buffer) override {
    transfer_.emplace(*source().HandleSupport, buffer);
    transfer_->Watch(source());
    return *transfer_;
  }
  void AfterLoop(JobContext& context, Report& report, std::uint8_t* buffer,
                 JobResult& result) override {
    VerifyErasure(context, report, buffer, source(), result);
  }
  void Describe(JobResult& result) const override {
    result.hiddenArea = hiddenArea_;
    // The method is recorded only for a job that got past admission and confirmation.
    if (result.end != JobEnd::NotStarted && result.end != JobEnd::Declined) {
      result.method = kEraseMethod;
    }
  }

 private:
  std::optional<EraseTransfer> transfer_;
  HiddenArea hiddenArea_;
};

}  // namespace

JobResult FormaterSupport(JobContext& context, media::listeSupport& source, std::uint64_t first,
                          std::uint64_t count) {
  EraseJob job(source);
  return RunJob(context, job, first, count);
}

}  // namespace kalvorin::jobs
