// Stored data: the compressed bytes are the content.
#include <memory>

#include "platform/codec/decoder.h"

namespace vexmark {
namespace {

// Reads straight into the caller's buffer once the window is used up.
class StoredDecoder : public Decoder {
 public:
  explicit StoredDecoder(InputWindow& input) : input_(input) {}
  Result<std::size_t> read(std::uint8_t* buffer, std::size_t size) override {
    return input_.read_through(buffer, size);
  }

 private:
  InputWindow& input_;
};

}  // namespace

Result<std::unique_ptr<Decoder>> make_stored_decoder(const DecoderSetup& setup) {
  return std::unique_ptr<Decoder>(std::make_unique<StoredDecoder>(setup.input));
}

}  // namespace vexmark
