#include <optional>

#include "jobs/JobSkeleton.h"
#include "jobs/JobSteps.h"

namespace kalvorin::jobs {

namespace {

// A source of zeros: the buffer is never read into.
class EraseTransfer : public BlockTransfer {
 public:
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
    return scope.Open(source(), device::Access::ReadWrite, OpenFor::Existing,
                      MediumRole::Source);
  }
  bool Confirm(JobContext& context) override {
    return source().TypeSupport != media::kPhysical || ConfirmOverwrite(context, source());
  }
  void Prepare(JobContext& context, const std::uint8_t* zeros) override {
    WipePartitionArea(context, source(), zeros);
  }
  BlockTransfer& Transfer(std::uint8_t* buffer) override {
    transfer_.emplace(*source().HandleSupport, buffer);
    transfer_->Watch(source());
    return *transfer_;
  }

 private:
  std::optional<EraseTransfer> transfer_;
};

}  // namespace

JobResult FormaterSupport(JobContext& context, media::listeSupport& source, std::uint64_t first,
                          std::uint64_t count) {
  EraseJob job(source);
  return RunJob(context, job, first, count);
}

}  // namespace kalvorin::jobs
