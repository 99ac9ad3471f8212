#include "platform/fs/signal_cleanup.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <utility>

namespace vexmark {

namespace {

// A run has at most a private directory, the archive, the dump and two tables
// in the making at once; the list leaves room to spare.
constexpr std::size_t SLOT_COUNT = 16;

enum class SlotState : int { free, claimed, listed };
static_assert(std::atomic<SlotState>::is_always_lock_free, "the handler reads slot states");

// Everything the handler reads is written before the slot is marked listed, and
// never while it is: a handler that sees a listed slot sees the whole entry.
struct Slot {
  std::atomic<SlotState> state{SlotState::free};
  int directory_fd = -1;
  SignalCleanup::Kind kind = SignalCleanup::Kind::file;
  char name[NAME_MAX + 1] = {};
};

std::array<Slot, SLOT_COUNT> slots;
std::atomic<bool> cleaning{false};
std::atomic<SignalLastStep> after_cleanup{nullptr};

// SIGXCPU comes when the CPU-time limit (ulimit -t) is passed: its default
// action ends the run as abruptly as SIGTERM's.
constexpr std::array<int, 4> CLEANUP_SIGNALS{SIGINT, SIGTERM, SIGHUP, SIGXCPU};

// Removes the files of a directory by reading its entries with the system call
// itself: readdir may allocate, which a signal handler must not.
void empty_directory(int parent_fd, const char* name) {
  const int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  alignas(8) char buffer[4096];
  while (true) {
    const long count = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (count <= 0) break;
    for (long offset = 0; offset < count;) {
      const char* record = buffer + offset;
      unsigned short length;
      std::memcpy(&length, record + 16, sizeof length);  // d_reclen, after d_ino and d_off
      const char* entry = record + 19;                   // d_name, after d_type
      if (std::strcmp(entry, ".") != 0 && std::strcmp(entry, "..") != 0) ::unlinkat(fd, entry, 0);
      offset += length;
    }
  }
  ::close(fd);
}

void remove_listed(SignalCleanup::Kind kind) {
  for (Slot& slot : slots) {
    if (slot.state.load(std::memory_order_acquire) != SlotState::listed || slot.kind != kind) continue;
    if (kind == SignalCleanup::Kind::file) {
      ::unlinkat(slot.directory_fd, slot.name, 0);
    } else {
      empty_directory(slot.directory_fd, slot.name);
      ::unlinkat(slot.directory_fd, slot.name, AT_REMOVEDIR);
    }
  }
}

void on_signal(int signal_number) {
  if (!cleaning.exchange(true)) {
    // Files first: a directory is removed only once it is empty.
    remove_listed(SignalCleanup::Kind::file);
    remove_listed(SignalCleanup::Kind::directory);
    // Then the caller's last step, for example ending a progress bar's line so
    // that the shell's prompt starts at the margin.
    const SignalLastStep step = after_cleanup.load(std::memory_order_acquire);
    if (step != nullptr) step();
  }
  // The default action ends the process with the status a shell shows as
  // 128 + the signal's number.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(signal_number, &action, nullptr);
  sigset_t unblock;
  ::sigemptyset(&unblock);
  ::sigaddset(&unblock, signal_number);
  ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(signal_number);
}

}  // namespace

void install_signal_cleanup(SignalLastStep last_step) {
  after_cleanup.store(last_step, std::memory_order_release);
  struct sigaction action {};
  action.sa_handler = on_signal;
  ::sigemptyset(&action.sa_mask);
  // One cleanup at a time: the other signals wait until it is done.
  for (int s : CLEANUP_SIGNALS) ::sigaddset(&action.sa_mask, s);
  for (int s : CLEANUP_SIGNALS) {
    struct sigaction previous {};
    // A signal ignored by whoever started us (nohup) stays ignored.
    if (::sigaction(s, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    ::sigaction(s, &action, nullptr);
  }
}

SignalCleanup::SignalCleanup(int directory_fd, std::string_view name, Kind kind) {
  if (name.size() > NAME_MAX) return;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    SlotState expected = SlotState::free;
    if (!slots[i].state.compare_exchange_strong(expected, SlotState::claimed)) continue;
    Slot& slot = slots[i];
    slot.directory_fd = directory_fd;
    slot.kind = kind;
    std::memcpy(slot.name, name.data(), name.size());
    slot.name[name.size()] = '\0';
    slot.state.store(SlotState::listed, std::memory_order_release);
    slot_ = static_cast<int>(i);
    return;
  }
}

SignalCleanup::SignalCleanup(SignalCleanup&& other) noexcept : slot_(std::exchange(other.slot_, -1)) {}

SignalCleanup& SignalCleanup::operator=(SignalCleanup&& other) noexcept {
  if (this != &other) {
    release();
    slot_ = std::exchange(other.slot_, -1);
  }
  return *this;
}

void SignalCleanup::release() {
  if (slot_ < 0) return;
  slots[static_cast<std::size_t>(slot_)].state.store(SlotState::free, std::memory_order_release);
  slot_ = -1;
}

}  // namespace vexmark
