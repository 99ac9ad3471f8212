// Stored entries: the compressed bytes are the content.
#include "platform/zip/decoder.h"

namespace vexmark {
namespace {

// Copies straight into the caller's buffer: no window between.
class StoredDecoder : public Decoder {
 public:
  explicit StoredDecoder(CompressedInput input) : input_(input) {}
  Result<std::size_t> read(std::uint8_t* buffer, std::size_t size) override {
    return input_.read(buffer, size);
  }

 private:
  CompressedInput input_;
};

}  // namespace

Result<std::unique_ptr<Decoder>> make_stored_decoder(const DecoderParams&, CompressedInput input) {
  return std::unique_ptr<Decoder>(std::make_unique<StoredDecoder>(input));
}

}  // namespace vexmark
