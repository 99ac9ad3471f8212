// LZMA and XZ through liblzma.
#include <lzma.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "platform/codec/xz_memory_limit.h"
#include "platform/zip/decoder.h"

namespace vexmark {
namespace {

// The ZIP LZMA header: version (2 bytes), properties size (2 bytes), properties.
constexpr std::size_t LZMA_HEADER_SIZE = 4;
constexpr std::size_t LZMA_PROPERTIES_SIZE = 5;

Error lzma_error(std::string_view method_name, lzma_ret ret) {
  switch (ret) {
    case LZMA_MEM_ERROR:
      return Error("out of memory in the " + std::string(method_name) + " decoder");
    case LZMA_MEMLIMIT_ERROR:
      return Error("invalid ZIP archive: " + std::string(method_name) + " data needs more than " +
                   std::string(XZ_MEMORY_LIMIT_TEXT) + " of memory");
    case LZMA_BUF_ERROR:
      return truncated_data_error();
    case LZMA_OPTIONS_ERROR:
      return Error("invalid ZIP archive: unsupported " + std::string(method_name) + " options");
    default:
      return corrupt_data_error(method_name);
  }
}

class LzmaDecoder : public Decoder {
 public:
  LzmaDecoder(CompressedInput input, std::string_view method_name)
      : input_(input), method_name_(method_name) {}
  LzmaDecoder(const LzmaDecoder&) = delete;
  LzmaDecoder& operator=(const LzmaDecoder&) = delete;
  ~LzmaDecoder() override { lzma_end(&stream_); }

  lzma_stream& stream() { return stream_; }
  InputBuffer& input() { return input_; }

  Result<std::size_t> read(std::uint8_t* buffer, std::size_t size) override {
    while (!finished_) {
      lzma_action action = LZMA_RUN;
      if (stream_.avail_in == 0) {
        TRY_ASSIGN(bool more, input_.fill());
        if (more) {
          stream_.next_in = input_.data();
          stream_.avail_in = input_.available();
          input_.consume(input_.available());
        } else {
          action = LZMA_FINISH;
        }
      }
      stream_.next_out = buffer;
      stream_.avail_out = size;
      lzma_ret ret = lzma_code(&stream_, action);
      std::size_t produced = size - stream_.avail_out;
      if (ret == LZMA_STREAM_END)
        finished_ = true;
      else if (ret != LZMA_OK)
        return lzma_error(method_name_, ret);
      if (produced > 0) return produced;
    }
    return std::size_t{0};
  }

 private:
  InputBuffer input_;
  std::string_view method_name_;
  lzma_stream stream_ = LZMA_STREAM_INIT;
  bool finished_ = false;
};

// Reads the ZIP LZMA header off the front of the data and decodes its properties.
Status read_lzma_properties(std::string_view method_name, InputBuffer& input, lzma_options_lzma& options) {
  std::array<std::uint8_t, LZMA_HEADER_SIZE + LZMA_PROPERTIES_SIZE> header{};
  std::size_t have = 0;
  while (have < header.size()) {
    TRY_ASSIGN(bool more, input.fill());
    if (!more) return truncated_data_error();
    std::size_t n = std::min(input.available(), header.size() - have);
    std::copy_n(input.data(), n, header.data() + have);
    input.consume(n);
    have += n;
  }
  std::size_t properties_size = header[2] | static_cast<std::size_t>(header[3]) << 8;
  if (properties_size != LZMA_PROPERTIES_SIZE)
    return Error("invalid ZIP archive: " + std::string(method_name) + " properties of unexpected size");
  lzma_filter filter{LZMA_FILTER_LZMA1, nullptr};
  lzma_ret ret =
      lzma_properties_decode(&filter, nullptr, header.data() + LZMA_HEADER_SIZE, LZMA_PROPERTIES_SIZE);
  if (ret != LZMA_OK) return lzma_error(method_name, ret);
  options = *static_cast<lzma_options_lzma*>(filter.options);
  std::free(filter.options);
  return {};
}

}  // namespace

Result<std::unique_ptr<Decoder>> make_lzma_decoder(const DecoderParams& params, CompressedInput input) {
  auto decoder = std::make_unique<LzmaDecoder>(input, params.method_name);
  lzma_options_lzma options{};
  TRY(read_lzma_properties(params.method_name, decoder->input(), options));
  // A dictionary larger than the whole content is never reached into: capping it
  // keeps a header's claim of gigabytes from turning into an allocation.
  std::uint64_t needed = std::max<std::uint64_t>(params.uncompressed_size, LZMA_DICT_SIZE_MIN);
  options.dict_size = static_cast<std::uint32_t>(std::min<std::uint64_t>(options.dict_size, needed));
  options.dict_size = std::max<std::uint32_t>(options.dict_size, LZMA_DICT_SIZE_MIN);
  // An entry may still claim 4 GiB of content; the decoder allocates its whole
  // dictionary at once, so beyond the bound that XZ data gets it is refused.
  if (options.dict_size > XZ_MEMORY_LIMIT) return lzma_error(params.method_name, LZMA_MEMLIMIT_ERROR);
  // The entry's size tells the raw decoder where data without an end marker stops.
  // General-purpose bit 1 announces an end marker, but writers that leave the bit
  // clear and write the marker anyway exist: the decoder accepts a marker right
  // at the declared size either way, and nowhere else.
  options.ext_size_low = static_cast<std::uint32_t>(params.uncompressed_size);
  options.ext_size_high = static_cast<std::uint32_t>(params.uncompressed_size >> 32);
  options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  std::array<lzma_filter, 2> filters{{{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}}};
  lzma_ret ret = lzma_raw_decoder(&decoder->stream(), filters.data());
  if (ret != LZMA_OK) return lzma_error(params.method_name, ret);
  return std::unique_ptr<Decoder>(std::move(decoder));
}

Result<std::unique_ptr<Decoder>> make_xz_decoder(const DecoderParams& params, CompressedInput input) {
  auto decoder = std::make_unique<LzmaDecoder>(input, params.method_name);
  lzma_ret ret = lzma_stream_decoder(&decoder->stream(), XZ_MEMORY_LIMIT, LZMA_CONCATENATED);
  if (ret != LZMA_OK) return lzma_error(params.method_name, ret);
  return std::unique_ptr<Decoder>(std::move(decoder));
}

}  // namespace vexmark
