/*
 * Runs one job on a thread of its own while the calling thread keeps a local event loop turning,
 * and stands in for the window toward the job. Calls that need an answer run on the window's
 * thread through a blocking queued call, while progress and status are posted without waiting. A
 * timer on the window's thread asks the request watch every kWatchIntervalMs for a late text, and
 * once there is none it puts the job's last status back.
 */
#include "ui/JobRunner.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

namespace kalvorin::ui {

std::uint64_t JobRunner::NowMs() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

template <typename Call>
auto JobRunner::Ask(Call call) {
  // The answer is default-constructed first, so each answer type needs a default value. The
  // blocking call lets the lambda write through references into this frame.
  decltype(call()) answer{};
  QMetaObject::invokeMethod(
      &windowThread_, [&answer, &call] { answer = call(); }, Qt::BlockingQueuedConnection);
  return answer;
}

void JobRunner::Run(const std::function<void(media::WindowPort&)>& job) {
  lastDisplayMs_ = NowMs();
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, &windowThread_, [this] { Watch(); });
  watcher.start(kWatchIntervalMs);

  QEventLoop loop;
  std::atomic<bool> done = false;
  std::thread thread([&] {
    job(*this);
    done = true;
    // Queued, so the quit runs inside loop.exec() on this thread, even if the job ends before
    // exec() has started.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  while (!done) {
    loop.exec();
    // exec() returns at once while the application quits: the job still
    // holds its media and may wait for an answer of this thread.
    if (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  thread.join();
  watcher.stop();
  // What the job sent last (its status) is shown before the runner goes.
  QCoreApplication::sendPostedEvents(&windowThread_, QEvent::MetaCall);
  if (lateShown_) window_.SetStatusText(shownStatus_);
}

int JobRunner::MessageBox(const std::string& text, const std::string& caption,
                          std::uint32_t style) {
  return Ask([&] { return window_.MessageBox(text, caption, style); });
}

std::optional<std::string> JobRunner::SaveDialog(const media::SaveDialogSpec& spec,
                                                 const std::string& fileName) {
  return Ask([&] { return window_.SaveDialog(spec, fileName); });
}

std::string JobRunner::PanelTitle() {
  return Ask([&] { return window_.PanelTitle(); });
}

// An empty blocking call: it returns only after the window's thread has reached it, past
// everything queued to that object before.
void JobRunner::ProcessEvents() {
  QMetaObject::invokeMethod(
      &windowThread_, [] {}, Qt::BlockingQueuedConnection);
}

void JobRunner::SetProgress(int percent) {
  QMetaObject::invokeMethod(
      &windowThread_, [this, percent] { window_.SetProgress(percent); }, Qt::QueuedConnection);
}

void JobRunner::SetStatusText(const std::string& text) {
  lastDisplayMs_ = NowMs();
  QMetaObject::invokeMethod(
      &windowThread_,
      [this, text] {
        shownStatus_ = text;
        lateShown_ = false;
        window_.SetStatusText(text);
      },
      Qt::QueuedConnection);
}

void JobRunner::Watch() {
  if (const std::optional<std::string> late = watch_.LateText(NowMs())) {
    window_.SetStatusText(*late);
    lateShown_ = true;
  } else if (lateShown_) {
    window_.SetStatusText(shownStatus_);
    lateShown_ = false;
  }
}

}  // namespace kalvorin::ui
