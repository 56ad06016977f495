/*
 * Checks a medium by reading its sectors and discarding them; a block counts as failed only when
 * its read fails. CheckJob opens the source read-only. Its Transfer hands RunJob a CheckTransfer
 * that reads into the job buffer and watches the source, so a vanished source ends the loop.
 */
#include <optional>

#include "jobs/JobSkeleton.h"

namespace kalvorin::jobs {

namespace {

class CheckTransfer : public BlockTransfer {
 public:
  CheckTransfer(device::File& source, std::uint8_t* buffer) : reader_(source, buffer) {}
  Outcome Transfer(std::uint64_t p, std::uint32_t sectors) override {
    return reader_.Read(p, sectors);
  }
  bool TransferRun(std::uint64_t p, std::uint32_t sectors) override {
    // A run is read into the buffer in one request; BlockBuffer is sized for a full run.
    return reader_.Read(p, sectors) == Outcome::Success;
  }

 private:
  SourceReader reader_;
};

class CheckJob final : public JobParts {
 public:
  explicit CheckJob(media::listeSupport& source) : JobParts(source, "Contrôler - ") {}

  bool Open(JobScope& scope) override {
    // The check only reads: a write-protected medium can be checked too.
    return scope.Open(source(), device::Access::Read, OpenFor::Existing,
                      MediumRole::Source);
  }
  BlockTransfer& Transfer(std::uint8_t* buffer) override {
    // The transfer is built only here, once RunJob provides the buffer and the source handle is
    // open.
    transfer_.emplace(*source().HandleSupport, buffer);
    transfer_->Watch(source());
    return *transfer_;
  }

 private:
  std::optional<CheckTransfer> transfer_;
};

}  // namespace

JobResult ControlerSupport(JobContext& context, media::listeSupport& source, std::uint64_t first,
                           std::uint64_t count) {
  CheckJob job(source);
  return RunJob(context, job, first, count);
}

}  // namespace kalvorin::jobs
