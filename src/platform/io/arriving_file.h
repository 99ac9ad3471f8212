#pragma once
// A file that one thread writes while others read it: a reader asks for bytes
// at an offset and waits until the writer has put them there. The writer only
// says how far it has come, so that no reader can ever hold it up.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/core/error.h"
#include "platform/fs/file.h"

namespace vexmark {

class ArrivingFile {
 public:
  ArrivingFile() = default;
  ArrivingFile(const ArrivingFile&) = delete;
  ArrivingFile& operator=(const ArrivingFile&) = delete;

  // Writer: the bytes go to `file`, `length` of them in all. Readers read it
  // through a descriptor of their own, so that the writer may close or
  // remove the file whenever it likes. Called once, before arrived().
  void begin(const File& file, std::uint64_t length);
  // Writer: the first `bytes` bytes of the file are written.
  void arrived(std::uint64_t bytes);
  // Writer, or whoever waits for it: no more bytes will be written, whether
  // all have arrived or not. Idempotent.
  void end();

  // Reader: stops every read, now and from now on, with an error.
  void cancel();

  // Reader: the length announced by begin(), waiting for it; nothing when the
  // writing ended or was cancelled before it began.
  std::optional<std::uint64_t> length();
  // Reader: reads up to `size` bytes at `offset`, waiting until all of them
  // that lie within the length have arrived; fewer only at the end of the
  // length. Fails when the writing ends before they arrive, or on cancel().
  Result<std::size_t> read_at(void* buffer, std::size_t size, std::uint64_t offset);
  // Reader: the bytes of the length that have not arrived yet, without
  // waiting; 0 before begin().
  std::uint64_t still_to_arrive();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_.
  bool begun_ = false;
  bool ended_ = false;
  bool cancelled_ = false;
  std::uint64_t length_ = 0;
  std::uint64_t arrived_ = 0;
  // Set once by begin(), before begun_; read without the lock after.
  File file_;
};

}  // namespace vexmark
