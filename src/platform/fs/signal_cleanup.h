#pragma once
// What a run leaves when SIGINT, SIGTERM, SIGHUP or SIGXCPU ends it: nothing of its own
// making. Files still being written and the run's private directory are listed
// here while they exist; the handler removes them, runs the caller's last step
// and ends the process as the signal's default action would (128 + its number).

#include <string_view>

namespace vexmark {

// What the handler does last, before the process ends: it must be
// async-signal-safe.
using SignalLastStep = void (*)() noexcept;

// Installs the handler for SIGINT, SIGTERM, SIGHUP and SIGXCPU. `last_step`,
// when given, runs in the handler once the listed names are gone; it must be
// async-signal-safe (the console passes the end of an open progress line).
void install_signal_cleanup(SignalLastStep last_step = nullptr);

// A file or directory listed for removal on a signal while this object lives.
// It is named by a directory descriptor and a name in it, both of which must
// stay valid until the object is destroyed or released.
class SignalCleanup {
 public:
  enum class Kind { file, directory };

  SignalCleanup() = default;
  // Lists `name` in the directory `directory_fd`. A directory is emptied of the
  // files in it, then removed. Fails silently when the list is full: the
  // files are still removed on every path but a signal.
  SignalCleanup(int directory_fd, std::string_view name, Kind kind);
  SignalCleanup(const SignalCleanup&) = delete;
  SignalCleanup& operator=(const SignalCleanup&) = delete;
  SignalCleanup(SignalCleanup&& other) noexcept;
  SignalCleanup& operator=(SignalCleanup&& other) noexcept;
  ~SignalCleanup() { release(); }

  // Takes the name off the list.
  void release();

 private:
  int slot_ = -1;
};

}  // namespace vexmark
