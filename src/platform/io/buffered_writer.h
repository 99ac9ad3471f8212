#pragma once
// Where streamed bytes go: a write buffer in front of a File, so that a table
// goes out in large writes, or the File itself for a writer that buffers.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/core/error.h"
#include "platform/fs/file.h"

namespace vexmark {

// Where a streamed document goes.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes `bytes` in order; fails with the error of the destination.
  virtual Status write(std::string_view bytes) = 0;
};

// Sends each piece straight to a File, for a writer that gathers large pieces
// of its own (JsonWriter): a buffer behind it would only copy them once more.
class FileSink final : public ByteSink {
 public:
  // Writes to `file`, which must outlive the sink.
  explicit FileSink(File& file) : file_(file) {}

  // Writes all of `bytes`; fails with the operating system's error.
  Status write(std::string_view bytes) override { return file_.write_all(bytes); }

 private:
  File& file_;
};

class BufferedWriter final : public ByteSink {
 public:
  // Buffers writes to `file`, which must outlive the writer.
  explicit BufferedWriter(File& file, std::size_t capacity = DEFAULT_CAPACITY);
  BufferedWriter(const BufferedWriter&) = delete;
  BufferedWriter& operator=(const BufferedWriter&) = delete;

  // Appends `bytes`, writing the buffer out whenever it fills; fails with the
  // operating system's error of that write.
  Status write(std::string_view bytes) override;
  // Writes out everything buffered; fails with the operating system's error.
  Status flush();

  // 64 KiB: large enough that a table costs few system calls, small enough
  // that the memory does not matter.
  static constexpr std::size_t DEFAULT_CAPACITY = 64 * 1024;

 private:
  File& file_;
  std::size_t capacity_;
  std::string buffer_;
};

}  // namespace vexmark
