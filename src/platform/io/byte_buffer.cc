#include "platform/io/byte_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

namespace vexmark {

namespace {

std::size_t page_rounded(std::size_t bytes) {
  static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return (bytes + page - 1) / page * page;
}

}  // namespace

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
  }
  return *this;
}

ByteBuffer::~ByteBuffer() { release(); }

void ByteBuffer::release() {
  if (data_ != nullptr) ::munmap(data_, mapped_);
  data_ = nullptr;
  size_ = capacity_ = mapped_ = 0;
}

// Mapped memory rather than the allocator's: mremap moves the pages of a grown
// buffer instead of copying them, so at no moment are the old and the new copy
// both in memory (with a copy, a line of n bytes would briefly take 2.5 n), and
// the pages of the room not yet written take no memory at all.
char* ByteBuffer::room(std::size_t more) {
  if (data_ != nullptr && more <= capacity_ - size_) return data_ + size_;
  if (more > SIZE_MAX / 2 - size_) throw std::bad_alloc();
  const std::size_t wanted = std::max(size_ + more, capacity_ + capacity_ / 2);
  const std::size_t mapped = page_rounded(wanted + SLACK);
  void* grown = data_ == nullptr
                    ? ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                    : ::mremap(data_, mapped_, mapped, MREMAP_MAYMOVE);
  if (grown == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<char*>(grown);
  mapped_ = mapped;
  capacity_ = mapped - SLACK;
  return data_ + size_;
}

}  // namespace vexmark
