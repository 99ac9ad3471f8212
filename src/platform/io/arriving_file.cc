/*
 * Lets readers wait for the bytes of a file that is still being written. The writer calls begin(),
 * then arrived() with a running total, then end(); each updates the shared state under one mutex
 * and wakes the waiting readers. Readers block on that state alone and then read the file without
 * the lock, so a slow disk read does not hold up the writer.
 */
#include "platform/io/arriving_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace vexmark {

void ArrivingFile::begin(const File& file, std::uint64_t length) {
  // The writer's descriptor may be open for writing only: the file is opened
  // again for reading through it, which names the very file whatever becomes
  // of its name. A descriptor that cannot be had leaves the readers to see
  // the end.
  const std::string through = "/proc/self/fd/" + std::to_string(file.fd());
  const int own = ::open(through.c_str(), O_RDONLY | O_CLOEXEC);
  std::lock_guard lock(mutex_);
  if (begun_ || ended_) {
    if (own >= 0) ::close(own);
    return;
  }
  if (own < 0) {
    ended_ = true;
  } else {
    file_ = File::adopt(own, file.name());
    length_ = length;
    begun_ = true;
  }
  changed_.notify_all();
}

void ArrivingFile::arrived(std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  // `bytes` is a total, not an increment. The cap at length_ keeps the subtraction in
  // still_to_arrive() from wrapping below zero.
  arrived_ = std::min(bytes, length_);
  changed_.notify_all();
}

void ArrivingFile::end() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

void ArrivingFile::cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  changed_.notify_all();
}

std::optional<std::uint64_t> ArrivingFile::length() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return begun_ || ended_ || cancelled_; });
  if (!begun_ || cancelled_) return std::nullopt;
  return length_;
}

std::uint64_t ArrivingFile::still_to_arrive() {
  std::lock_guard lock(mutex_);
  return length_ - arrived_;
}

Result<std::size_t> ArrivingFile::read_at(void* buffer, std::size_t size, std::uint64_t offset) {
  {
    std::unique_lock lock(mutex_);
    auto wanted = [&] {
      return offset >= length_ ? length_ : offset + std::min<std::uint64_t>(size, length_ - offset);
    };
    changed_.wait(lock, [&] { return cancelled_ || (begun_ && arrived_ >= wanted()) || ended_; });
    if (cancelled_) return Error("the reading of an arriving file was stopped");
    // With length_ 100 and 60 bytes arrived when the writing ends, 50 bytes at offset 10 are still
    // read (60 wanted), while 50 at offset 20 fail (70 wanted).
    if (!begun_ || arrived_ < wanted()) return Error("the file ended before the bytes read arrived");
    if (offset >= length_) return std::size_t{0};
    size = static_cast<std::size_t>(wanted() - offset);
  }
  std::size_t done = 0;
  auto* out = static_cast<char*>(buffer);
  while (done < size) {
    TRY_ASSIGN(std::size_t n, file_.read_at(out + done, size - done, offset + done));
    if (n == 0) return Error("the file is shorter than the bytes that arrived");
    done += n;
  }
  return done;
}

}  // namespace vexmark
