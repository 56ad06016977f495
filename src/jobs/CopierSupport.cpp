#include <array>
#include <cstring>
#include <optional>

#include "jobs/JobSkeleton.h"
#include "jobs/JobSteps.h"
#include "jobs/Messages.h"

namespace kalvorin::jobs {

namespace {

// Copies block p of the source to p − firstSource + firstTarget. A block
// whose read failed is not written.
class CopyTransfer : public BlockTransfer {
 public:
  CopyTransfer(SourceReader& reader, device::File& target, std::uint8_t* buffer,
               std::uint64_t firstSource, std::uint64_t firstTarget, bool diskTarget)
      : reader_(reader),
        target_(target),
        buffer_(buffer),
        firstSource_(firstSource),
        firstTarget_(firstTarget),
        guarded_(diskTarget && firstTarget == 0) {}

  Outcome Transfer(std::uint64_t p, std::uint32_t sectors) override {
    const Outcome read = reader_.Read(p, sectors);
    if (read != Outcome::Success) return read;
    const std::uint64_t delta = p - firstSource_;
    if (delta > UINT64_MAX - firstTarget_) return Outcome::SeekFailed;
    if (guarded_ && p == firstSource_) Guard();
    return WriteBlock(target_, delta + firstTarget_, buffer_, sectors);
  }
  bool TransferRun(std::uint64_t p, std::uint32_t sectors) override {
    return Transfer(p, sectors) == Outcome::Success;
  }

  // Whether the target's sector 0 carries the guard mark in place of the
  // source's boot signature.
  bool marked() const { return marked_; }
  const std::array<std::uint8_t, 512>& originalFirstSector() const { return original_; }

 private:
  // While the copy runs the target's first sector must not look bootable:
  // its boot signature 0x55 0xAA is written as 0x55 0xBB.
  void Guard() {
    if (buffer_[510] != 0x55 || buffer_[511] != 0xAA) return;
    std::memcpy(original_.data(), buffer_, original_.size());
    buffer_[511] = 0xBB;
    marked_ = true;
  }

  SourceReader& reader_;
  device::File& target_;
  std::uint8_t* buffer_;
  std::uint64_t firstSource_;
  std::uint64_t firstTarget_;
  bool guarded_;
  bool marked_ = false;
  std::array<std::uint8_t, 512> original_{};
};

class CopyJob final : public JobParts {
 public:
  CopyJob(media::listeSupport& source, media::listeSupport& target, std::uint64_t firstSource,
          std::uint64_t firstTarget)
      : JobParts(source, "Copie - "),
        target_(target),
        firstSource_(firstSource),
        firstTarget_(firstTarget),
        diskTarget_(target.TypeSupport == media::kPhysical) {}

  bool Admit(JobContext& context) override {
    if (RefuseProgramDisk(context, target_)) return false;
    // Checked before anything is opened for writing; the open checks again
    // what it actually opened.
    if (!diskTarget_) {
      if (const auto refusal = ImageTargetRefusal(source(), target_.CheminImage)) {
        context.window.MessageBox(*refusal, kTargetCaption, kStyleError);
        return false;
      }
      // The file the user agreed to replace, or none when a new file was chosen.
      if (context.platform.ExistingFile(target_.CheminImage) != target_.ImageRemplacee) {
        context.window.MessageBox(ImageTargetChangedText(target_.CheminImage), kTargetCaption,
                                  kStyleError);
        return false;
      }
    }
    if (const auto refusal = SourceStorageRefusal(context.platform, source(), target_)) {
      context.window.MessageBox(*refusal, kTargetCaption, kStyleError);
      return false;
    }
    return true;
  }
  bool Open(JobScope& scope) override {
    return scope.Open(source(), device::Access::Read, OpenFor::Existing, MediumRole::Source) &&
           scope.Open(target_, device::Access::ReadWrite,
                      diskTarget_ ? OpenFor::Existing : OpenFor::ImageTarget, MediumRole::Target);
  }
  bool Confirm(JobContext& context) override {
    return !diskTarget_ || ConfirmOverwrite(context, target_);
  }
  void Prepare(JobContext& context, const std::uint8_t* zeros) override {
    if (diskTarget_) WipePartitionArea(context, target_, zeros);
  }
  BlockTransfer& Transfer(std::uint8_t* buffer) override {
    reader_.emplace(*source().HandleSupport, buffer);
    transfer_.emplace(*reader_, *target_.HandleSupport, buffer, firstSource_, firstTarget_,
                      diskTarget_);
    transfer_->Watch(source());
    transfer_->Watch(target_);
    return *transfer_;
  }
  // Puts the boot signature back before the report ends, so a failure can be
  // written there. A target that has gone was reported as such.
  void AfterLoop(JobContext& context, Report& report, std::uint8_t* buffer,
                 JobResult& result) override {
    if (!transfer_->marked() || MediumGone(target_)) return;
    std::memcpy(buffer, transfer_->originalFirstSector().data(), 512);
    if (WriteBlock(*target_.HandleSupport, firstTarget_, buffer, 1) == Outcome::Success) return;
    const std::string message =
        BootSectorNotRestored(target_.NumDisque, target_.Libelle, firstTarget_);
    report.Line(message);
    context.window.MessageBox(message, kTargetCaption, kStyleError);
    ++result.otherErrors;
  }

 private:
  media::listeSupport& target_;
  std::uint64_t firstSource_;
  std::uint64_t firstTarget_;
  bool diskTarget_;
  std::optional<SourceReader> reader_;
  std::optional<CopyTransfer> transfer_;
};

}  // namespace

JobResult CopierSupport(JobContext& context, media::listeSupport& source,
                        media::listeSupport& target, std::uint64_t firstSource,
                        std::uint64_t firstTarget, std::uint64_t count) {
  CopyJob job(source, target, firstSource, firstTarget);
  return RunJob(context, job, firstSource, count);
}

}  // namespace kalvorin::jobs
