// Arbitrary bytes as a dump file that may be compressed: the decompressing
// stream looks for a magic, then every byte of the content is read to its end
// or to the decoder's error. No input may crash, hang, or make the decoders hold
// more than a bounded amount of memory; the content read is capped, since a few
// bytes of Zstandard or bzip2 stand for megabytes.
//
// Input layout: the file's bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/codec/decompressing_stream.h"

namespace {

// The file's bytes as a pipe may give them: a few at a time, as many as the
// first byte says, so that the decoders meet every way of a header being cut.
class PieceStream final : public vexmark::ByteStream {
 public:
  PieceStream(const std::uint8_t* data, std::size_t size)
      : data_(data), size_(size), piece_(size == 0 ? 1 : 1 + data[0] % 64) {}
  vexmark::Result<std::size_t> read(void* buffer, std::size_t size) override {
    const std::size_t n = std::min({size, piece_, size_ - at_});
    std::memcpy(buffer, data_ + at_, n);
    at_ += n;
    return n;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

constexpr std::size_t CONTENT_CAP = 64 * 1024 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  PieceStream source(data, size);
  auto stream = vexmark::DecompressingStream::open(source);
  if (!stream) return 0;
  std::vector<char> buffer(64 * 1024);
  std::size_t total = 0;
  while (total < CONTENT_CAP) {
    auto got = stream.value()->read(buffer.data(), buffer.size());
    // Errors are the expected outcome for almost every input.
    if (!got || got.value() == 0) break;
    total += got.value();
  }
  return 0;
}
