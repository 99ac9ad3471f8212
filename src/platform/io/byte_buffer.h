#pragma once
// Bytes gathered in one growing piece of memory, such as a line far longer than
// a read: a buffer of n bytes holds about n bytes of memory, never two copies.

#include <cstddef>
#include <string_view>

namespace vexmark {

class ByteBuffer {
 public:
  // Readable bytes after the last one, so that a search may look at 64 bytes at
  // a time without a look at where the bytes end.
  static constexpr std::size_t SLACK = 64;

  ByteBuffer() = default;
  ByteBuffer(ByteBuffer&& other) noexcept;
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ~ByteBuffer();

  // Room for `more` bytes after the first size(), with SLACK more readable after
  // them; the bytes written there count once resize() says so. Grows the memory
  // by half at the least, so that gathering n bytes costs time linear in n.
  // Throws std::bad_alloc when the memory cannot be had; the bytes stay.
  char* room(std::size_t more);
  void resize(std::size_t size) { size_ = size; }
  void clear() { size_ = 0; }
  // Gives the memory back.
  void release();

  char* data() { return data_; }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  std::string_view view() const { return {data_, size_}; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;  // without the slack
  std::size_t mapped_ = 0;    // the whole mapping: capacity_ and the slack, in pages
};

}  // namespace vexmark
