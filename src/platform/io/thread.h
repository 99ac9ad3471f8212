#pragma once
// The one way the run starts threads of its own. A thread that the system
// cannot give (a limit on processes or on memory) is no crash: the caller does
// the work on the threads it has. Running out of memory on any of them is the
// ENOMEM error, handed to whoever joins the thread, never an abort.

#include <cerrno>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <thread>

#include "platform/core/error.h"

namespace vexmark {

// Runs `work` (a callable giving a Status) and gives its status, or the ENOMEM
// error when it throws std::bad_alloc: the policy for work on every thread of
// the run, the main one included. A template, so that calling it allocates nothing.
template <typename Work>
Status catching_bad_alloc(Work&& work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return Error::out_of_memory();
  }
}

class Thread {
 public:
  // Starts `work` on a thread of its own, under catching_bad_alloc. Nothing when
  // no thread can be had (std::thread's EAGAIN, or no memory to start one).
  static std::optional<Thread> start(std::function<Status()> work);

  Thread(Thread&&) noexcept = default;
  // Waits for the work this one holds, then takes the other's.
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // Waits for the work, when join() has not.
  ~Thread();

  // Waits for the work to end and gives its status. Call at most once.
  Status join();

 private:
  Thread() = default;
  // Where the thread leaves its status; apart, so that the Thread can move.
  std::unique_ptr<Status> status_;
  std::thread thread_;
};

}  // namespace vexmark
