#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <streambuf>

#include "cli/Console.h"

#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

namespace kalvorin::cli {

namespace {

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void OnStopSignal(int) { stopRequested = 1; }

// Standard output through C's stdout, as std::cout writes it, keeping the
// reason of the first write that failed (std::cout keeps only a flag). After
// a failure nothing more is written.
class StdoutBuffer final : public std::streambuf {
 public:
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return Put(&byte, 1) ? c : traits_type::eof();
  }
  std::streamsize xsputn(const char* text, std::streamsize size) override {
    return Put(text, size) ? size : 0;
  }
  int sync() override {
    if (error_ != 0) return -1;
    errno = 0;
    if (std::fflush(stdout) == 0) return 0;
    Failed();
    return -1;
  }

 private:
  bool Put(const char* text, std::streamsize size) {
    if (error_ != 0) return false;
    errno = 0;
    const auto count = static_cast<std::size_t>(size);
    if (std::fwrite(text, 1, count, stdout) == count) return true;
    Failed();
    return false;
  }
  void Failed() { error_ = errno != 0 ? errno : EIO; }

  int error_ = 0;
};

class ProcessConsole final : public Console {
 public:
  ProcessConsole() {
    // As with std::cout: a message on the error stream comes after the
    // results written before it, also when both streams go to one file.
    std::cerr.tie(&out_);
#ifndef _WIN32
    // A reader that went away must not end a job in the middle of a block.
    std::signal(SIGPIPE, SIG_IGN);
#endif
  }
  ~ProcessConsole() override { std::cerr.tie(nullptr); }
  void CatchStopSignals() override {
#ifdef _WIN32
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
#else
    // No SA_RESTART: a question waiting for an answer is interrupted.
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
  }
  std::ostream& Out() override { return out_; }
  std::optional<std::string> FlushOut() override {
    out_.flush();
    if (outBuffer_.error() == 0) return std::nullopt;
    return std::string(std::strerror(outBuffer_.error()));
  }
  std::ostream& Err() override { return std::cerr; }
#ifdef _WIN32
  bool Interactive() override { return _isatty(_fileno(stdin)) != 0; }
  bool ErrIsTerminal() override { return _isatty(_fileno(stderr)) != 0; }
  std::optional<std::string> ReadLine() override {
    std::string line;
    if (!std::getline(std::cin, line) || stopRequested) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  long ProcessId() override { return static_cast<long>(_getpid()); }
#else
  bool Interactive() override { return ::isatty(STDIN_FILENO) != 0; }
  bool ErrIsTerminal() override { return ::isatty(STDERR_FILENO) != 0; }
  std::optional<std::string> ReadLine() override {
    // Byte by byte from the descriptor, so a signal interrupts the wait.
    std::string line;
    for (;;) {
      char c = 0;
      const ssize_t got = ::read(STDIN_FILENO, &c, 1);
      if (got < 0 && errno == EINTR && !stopRequested) continue;
      if (got <= 0 || stopRequested) return std::nullopt;
      if (c == '\n') return line;
      line += c;
      if (line.size() > 4096) return std::nullopt;  // no answer is that long
    }
  }
  long ProcessId() override { return static_cast<long>(::getpid()); }
#endif
  bool StopRequested() override { return stopRequested != 0; }
  std::uint64_t NowMs() override {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  }

 private:
  StdoutBuffer outBuffer_;
  std::ostream out_{&outBuffer_};
};

}  // namespace

Console& SystemConsole() {
  static ProcessConsole console;
  return console;
}

}  // namespace kalvorin::cli
