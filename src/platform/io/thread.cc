/*
 * Runs a callable on a std::thread, which writes its Status to a heap slot that join() empties
 * once the thread has ended.
 */
#include "platform/io/thread.h"

#include <system_error>
#include <utility>

namespace vexmark {

std::optional<Thread> Thread::start(std::function<Status()> work) {
  Thread made;
  try {
    made.status_ = std::make_unique<Status>();
    made.thread_ = std::thread(
        [status = made.status_.get(), work = std::move(work)] { *status = catching_bad_alloc(work); });
  } catch (const std::system_error&) {
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  return made;
}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    // Assigning over a joinable std::thread terminates the process, and the running work still
    // writes to the old status_.
    if (thread_.joinable()) thread_.join();
    thread_ = std::move(other.thread_);
    status_ = std::move(other.status_);
  }
  return *this;
}

Thread::~Thread() {
  if (thread_.joinable()) thread_.join();
}

Status Thread::join() {
  thread_.join();
  return std::move(*status_);
}

}  // namespace vexmark
