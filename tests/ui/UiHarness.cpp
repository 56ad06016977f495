/*
 * Test doubles for the main window. ScriptedDialogs stands in for the dialog service: it records
 * every message box, save request and modal dialog, and answers from scripted callbacks or queued
 * values. WindowHarness writes a simulated machine into its temporary folder, creates the
 * simulated platform over that folder, then opens Form1 on the platform with the scripted dialogs,
 * so the machine must be written before Open runs. The Select helpers walk the form's media tree
 * and select a node in the view, and EventLoopProbe samples the window's thread from a timer.
 */
#include "UiHarness.h"

#include <QAbstractButton>
#include <QAction>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <stdexcept>

#include "device/sim/SimPlatform.h"
#include "device/sim/demo/DemoMachine.h"
#include "device/sim/demo/ImageFile.h"
#include "ui/MediaTreeModel.h"

namespace kalvorin::test {

// The box is recorded before onMessage is asked, so it appears in messages even when the callback
// answers. When onMessage returns no value, the low four bits of the style pick the answer:
// defaultYesNo for a Yes/No box, kIdOk for anything else.
int ScriptedDialogs::MessageBox(const QString& text, const QString& caption, std::uint32_t style) {
  const ShownBox box{text, caption, style};
  messages.push_back(box);
  if (onMessage) {
    if (const std::optional<int> answer = onMessage(box)) return *answer;
  }
  return (style & 0xF) == device::kMbYesNo ? defaultYesNo : device::kIdOk;
}

// Every request is recorded. Each call consumes the front answer, and an empty answer cancels just
// as an exhausted queue does.
std::optional<QString> ScriptedDialogs::SaveFile(const ui::SaveFileRequest& request) {
  saveRequests.push_back(request);
  if (saveAnswers.empty()) return std::nullopt;
  const QString answer = saveAnswers.front();
  saveAnswers.pop_front();
  if (answer.isEmpty()) return std::nullopt;
  return answer;
}

// The result is reset first so a value left from an earlier run of the same dialog is not read
// back. If onModal leaves it at 0, reject() hides the dialog as its close box would.
int ScriptedDialogs::RunModal(QDialog& dialog) {
  dialog.setResult(0);
  dialog.show();
  if (onModal) onModal(dialog);
  // Still open: the user closes it with its close box.
  if (dialog.result() == 0) dialog.reject();
  return dialog.result();
}

QStringList ScriptedDialogs::Texts() const {
  QStringList texts;
  for (const ShownBox& box : messages) texts << box.text;
  return texts;
}

// With a describe callback, only that description is written. Otherwise the standard machine is
// written, and its partitions are added after Write succeeds. Any write failure throws
// runtime_error with the builder's message.
WindowHarness::WindowHarness(std::function<void(demo::MachineBuilder&)> describe)
    : machine(dir.path().string()) {
  if (describe) {
    describe(machine);
  } else {
    DescribeStandardMachine(machine);
  }
  std::string error;
  if (!machine.Write(error)) throw std::runtime_error(error);
  if (!describe) WriteStandardPartitions(machine);
  Open();
}

// BuildDemoMachine writes the demo directly into the folder, so the machine builder is never used.
WindowHarness::WindowHarness(Demo) : machine(dir.path().string()) {
  std::string error;
  if (!demo::BuildDemoMachine(dir.path().string(), error)) throw std::runtime_error(error);
  Open();
}

// Form1 keeps references to platform and dialogs, so both must outlive form_.
void WindowHarness::Open() {
  std::string error;
  platform = device::CreateSimulatedPlatform(dir.path().string(), error);
  if (!platform) throw std::runtime_error(error);
  form_ = std::make_unique<ui::Form1>(*platform, dialogs);
  form_->show();
}

WindowHarness::WindowHarness(std::unique_ptr<device::Platform> machinePlatform)
    : machine(dir.path().string()) {
  platform = std::move(machinePlatform);
  form_ = std::make_unique<ui::Form1>(*platform, dialogs);
  form_->show();
}

// form_ is released first so the window never outlives the platform and dialogs it refers to.
WindowHarness::~WindowHarness() { form_.reset(); }

struct EventLoopProbe::Clock {
  QTimer timer;
  QElapsedTimer elapsed;
  qint64 lastTick = 0;
};

// The lambda captures this, which is why the probe cannot be copied. At each tick, the gap since
// the previous tick updates longestGapMs_: ticks at 10 and 85 ms give a gap of 75. The status text
// is recorded only when it differs from the last one recorded. A precise timer keeps gaps from
// reflecting timer coarseness.
EventLoopProbe::EventLoopProbe(ui::Form1& form) : clock_(std::make_unique<Clock>()) {
  auto* status = form.findChild<QLabel*>(QStringLiteral("StatusBar1Panel1"));
  clock_->timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&clock_->timer, &QTimer::timeout, [this, status] {
    const qint64 now = clock_->elapsed.elapsed();
    longestGapMs_ = std::max(longestGapMs_, now - clock_->lastTick);
    clock_->lastTick = now;
    if (statusTexts.isEmpty() || status->text() != statusTexts.back()) {
      statusTexts << status->text();
      statusChangedAt.push_back(now);
    }
    if (onTick) onTick(now);
  });
  clock_->elapsed.start();
  clock_->timer.start(10);
}

EventLoopProbe::~EventLoopProbe() = default;

qint64 EventLoopProbe::elapsedMs() const { return clock_->elapsed.elapsed(); }

void WindowHarness::Rewrite() {
  std::string error;
  if (!machine.Write(error)) throw std::runtime_error(error);
}

QTreeView& WindowHarness::tree() { return *child<QTreeView>("VST_Support"); }

QAbstractButton* WindowHarness::button(const char* name) { return child<QAbstractButton>(name); }

// The first node in ForEach order whose record matches is chosen, and nodes without a record are
// skipped. Its whole row replaces any selection, and it also becomes the current index.
bool WindowHarness::Select(const std::function<bool(const media::listeSupport&)>& match) {
  const media::MediaNode* found = nullptr;
  form_->State().tree.ForEach([&](media::MediaNode& node) {
    if (!found && node.record && match(*node.record)) found = &node;
  });
  if (!found) return false;
  const QModelIndex index = form_->TreeModel().IndexOf(found);
  tree().selectionModel()->select(index,
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  tree().setCurrentIndex(index);
  return true;
}

// A disk is a physical record with TypeVolume 0, and a volume is one with a nonzero TypeVolume
// starting at firstSector.
bool WindowHarness::SelectDisk(int number) {
  return Select([number](const media::listeSupport& r) {
    return r.TypeSupport == media::kPhysical && r.TypeVolume == 0 && r.NumDisque == number;
  });
}

bool WindowHarness::SelectVolume(int number, std::uint64_t firstSector) {
  return Select([=](const media::listeSupport& r) {
    return r.TypeSupport == media::kPhysical && r.TypeVolume != 0 && r.NumDisque == number &&
           r.FirstSct == firstSector;
  });
}

bool WindowHarness::SelectHeader(const std::string& label) {
  return Select([&](const media::listeSupport& r) {
    return r.TypeSupport == media::kGroupHeader && r.Libelle == label;
  });
}

bool WindowHarness::SelectImage() {
  return Select([](const media::listeSupport& r) { return r.TypeSupport == media::kImage; });
}

void WindowHarness::ClearSelection() { tree().selectionModel()->clearSelection(); }

// The path is queued as the next save answer before the command runs, so the file dialog that the
// command opens returns this new sparse image.
std::string WindowHarness::AddImage(const std::string& name, std::uint64_t sectors) {
  const std::string path = dir.file(name);
  demo::CreateSparseImage(path, sectors);
  dialogs.saveAnswers.push_back(QString::fromStdString(path));
  Trigger("ToolButton_AddImg");
  return path;
}

void WindowHarness::Trigger(const char* name) {
  form_->findChild<QAction*>(QString::fromLatin1(name))->trigger();
}

}  // namespace kalvorin::test
