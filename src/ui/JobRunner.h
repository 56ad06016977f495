// A job on a thread of its own beside the window. The job sees the runner as
// its window: its questions and the save dialog are carried to the window's
// thread and waited for, its progress and status are queued there, and the
// stop flag and "Ignorer les erreurs" are read where the window keeps them
// for any thread. Meanwhile the window's thread goes on handling its events
// (repaint, move, the stop button, the check box), and a watcher there tells
// the user when one request of the job keeps it waiting.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "jobs/RequestWatch.h"
#include "media/WindowPort.h"

namespace kalvorin::ui {

class JobRunner final : public media::WindowPort {
 public:
  static constexpr int kWatchIntervalMs = 250;
  static constexpr std::uint64_t kDisplayIntervalMs = 1000;

  // `window` is the window's own port; `windowThread` lives on the window's
  // thread. Both outlive the runner, which is made and run on that thread.
  // `statusShown` is the status text before the job: the watcher puts it
  // back when it told a wait before the job showed anything.
  JobRunner(media::WindowPort& window, QObject& windowThread, std::string statusShown)
      : window_(window), windowThread_(windowThread), shownStatus_(std::move(statusShown)) {}

  // Runs `job` on a thread of its own with this runner as its window, and
  // returns once it has ended and its last display is shown.
  void Run(const std::function<void(media::WindowPort&)>& job);

  // media::WindowPort, asked from the job's thread.
  int MessageBox(const std::string& text, const std::string& caption, std::uint32_t style) override;
  std::optional<std::string> SaveDialog(const media::SaveDialogSpec& spec,
                                        const std::string& fileName) override;
  void SetProgress(int percent) override;
  void SetStatusText(const std::string& text) override;
  // Waits until the window has handled what it was sent before.
  void ProcessEvents() override;
  bool JobRunning() override { return window_.JobRunning(); }
  void StopJob() override { window_.StopJob(); }
  bool IgnoreErrors() override { return window_.IgnoreErrors(); }
  std::string PanelTitle() override;
  void RequestStarted(std::uint64_t p) override { watch_.Started(p, NowMs()); }
  void RequestEnded() override { watch_.Ended(); }
  bool DisplayDue() override { return NowMs() - lastDisplayMs_ >= kDisplayIntervalMs; }

 private:
  static std::uint64_t NowMs();
  // On the window's thread: `call`'s answer, the job's thread waiting for it.
  template <typename Call>
  auto Ask(Call call);
  // On the window's thread, every kWatchIntervalMs.
  void Watch();

  media::WindowPort& window_;
  QObject& windowThread_;
  jobs::RequestWatch watch_;
  std::uint64_t lastDisplayMs_ = 0;  // the job's thread only
  std::string shownStatus_;          // the window's thread only: the job's last status text
  bool lateShown_ = false;           // the window's thread only: the watcher's text is shown
};

}  // namespace kalvorin::ui
