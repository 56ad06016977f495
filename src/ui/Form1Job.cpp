// The start/stop button: validation of a copy and the run of the prepared job.
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "device/WindowsLayouts.h"
#include "jobs/CopyParameters.h"
#include "jobs/Jobs.h"
#include "ui/Form1.h"
#include "ui/JobRunner.h"

namespace kalvorin::ui {

namespace {
// Every input refusal uses this style: an error icon and no button flag, so the box shows OK only.
constexpr std::uint32_t kRefusalStyle = device::kMbIconError | device::kMbSystemModal;
}

void Form1::RefuseInput(const std::string& text) {
  MessageBox(text, "Saisie invalide", kRefusalStyle);
}

// The same button starts and stops. RunPreparedJob returns only once the job has ended, so a
// second click reaches this handler while jobActive_ is still true.
void Form1::Button_TraitementClick() {
  if (jobActive_) {
    // A click handled inside the running job. Its media and its report
    // stay held until it returns (end dialogs included), so a stop only
    // asks it to end, and a click after that does nothing.
    if (job_.TraitementEnCours) {
      // Clearing the flag is the stop request, since the job asks JobRunning before each request.
      // Disabling the button makes any later click do nothing until the job returns.
      job_.TraitementEnCours = false;
      SetButtonRunning(false);
      Button_Traitement_->setEnabled(false);
    }
    return;
  }
  // The flag is set before the job runs because the job reads it. Panel1 is disabled so that no
  // refresh can destroy the records that source and target point to.
  job_.TraitementEnCours = true;
  jobActive_ = true;
  SetButtonRunning(true);
  Panel1_->setEnabled(false);
  RunPreparedJob();
  // All of this state is restored even when RunPreparedJob returned early on a refused copy.
  jobActive_ = false;
  job_.TraitementEnCours = false;
  SetButtonRunning(false);
  Button_Traitement_->setEnabled(true);
  Panel1_->setEnabled(true);
}

void Form1::closeEvent(QCloseEvent* event) {
  if (jobActive_) {
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

void Form1::RunPreparedJob() {
  media::listeSupport* source = job_.SupportSource;
  const std::int32_t type = job_.TypeTraitement;
  // Nothing runs without a prepared source or with an unknown job type.
  if (!source || (type != kJobCheck && type != kJobErase && type != kJobCopy)) return;
  media::listeSupport* target = job_.SupportCible;
  // "Fichier" may replace job_.targetFile while the copy runs.
  const std::shared_ptr<media::listeSupport> heldTarget = job_.targetFile;
  // The order matters: ReadCopyFields writes FirstSctCible and NBSctTraitement into job_ before
  // CopyTargetAccepted checks the target against them.
  if (type == kJobCopy && (!target || !ReadCopyFields() || !CopyTargetAccepted())) return;
  // What the job works with is fixed now: the panel stays usable while it runs.
  const std::uint64_t first = job_.FirstSctSource, firstTarget = job_.FirstSctCible,
                      count = job_.NBSctTraitement;
  const std::string label = job_.LibelleSource, programFolder = state_.CheminProgramme;
  const int programDisk = state_.NumDisqueProgramme;
  const jobs::VerifyMode verify = type == kJobErase ? VerificationAsked() : jobs::VerifyMode::None;

  // The lambda captures these locals by reference, so they must stay alive while Run executes it.
  JobRunner runner(*this, *this, statusText_->text().toStdString());
  runner.Run([&](media::WindowPort& window) {
    jobs::JobContext context{platform_, window, programFolder, label, programDisk};
    context.Verification = verify;
    switch (type) {
      case kJobCheck:
        // lastResult_ is written from the job's thread, so it is read only after the job has
        // returned.
        lastResult_ = jobs::ControlerSupport(context, *source, first, count);
        break;
      case kJobErase:
        lastResult_ = jobs::FormaterSupport(context, *source, first, count);
        break;
      // Only kJobCopy reaches here, since the type was checked on entry; target is non-null for a
      // copy.
      default:
        lastResult_ = jobs::CopierSupport(context, *source, *target, first, firstTarget, count);
        break;
    }
  });
}

// Unchecked gives None; combo index 1 gives Sample, and any other index gives Full.
jobs::VerifyMode Form1::VerificationAsked() const {
  if (!CheckBox_Verifier_->isChecked()) return jobs::VerifyMode::None;
  return ComboBox_ModeVerification_->currentIndex() == 1 ? jobs::VerifyMode::Sample
                                                         : jobs::VerifyMode::Full;
}

// Each field is trimmed and parsed in turn. The count must be at least 1, so a zero-length copy is
// refused. The first bad field gets the message and the focus, although fields read before it are
// already stored in job_. The three values are then checked together by RangeRefusal.
bool Form1::ReadCopyFields() {
  struct Field {
    QLineEdit* edit;
    const char* label;
    std::uint64_t minimum;
    std::uint64_t* value;
  };
  const Field fields[] = {
      {Edit_FirstSctSource_, "1er Secteur source", 0, &job_.FirstSctSource},
      {Edit_FirstSctCible_, "1er Secteur cible", 0, &job_.FirstSctCible},
      {Edit_NBSctCopie_, "Nombre de secteurs à copier", 1, &job_.NBSctTraitement},
  };
  for (const Field& field : fields) {
    const std::optional<std::uint64_t> value =
        jobs::ReadSectorField(field.edit->text().trimmed().toStdString());
    if (!value || *value < field.minimum) {
      RefuseInput(jobs::InvalidFieldMessage(field.label, field.minimum));
      field.edit->setFocus();
      return false;
    }
    *field.value = *value;
  }
  if (const auto refusal =
          jobs::RangeRefusal(job_.FirstSctSource, job_.FirstSctCible, job_.NBSctTraitement)) {
    RefuseInput(*refusal);
    return false;
  }
  return true;
}

// A target that is neither a disk nor an image is refused without a message. Otherwise
// CopyTargetRefusal weighs it against the source and the range.
bool Form1::CopyTargetAccepted() {
  const media::listeSupport& target = *job_.SupportCible;
  if (target.TypeSupport != media::kPhysical && target.TypeSupport != media::kImage) return false;
  if (const auto refusal = jobs::CopyTargetRefusal(platform_, *job_.SupportSource, target,
                                                   job_.FirstSctCible, job_.NBSctTraitement)) {
    RefuseInput(*refusal);
    return false;
  }
  return true;
}

}  // namespace kalvorin::ui
