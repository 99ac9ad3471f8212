// LZMA (raw, as ZIP entries hold it) and XZ through liblzma. XZ is read with
// LZMA_CONCATENATED: every stream of a file made by concatenation, and the
// stream padding between and after them (zero bytes, four at a time), as one,
// refusing other bytes after the last, as xz itself does; the decoder checks
// each block's integrity check itself.
#include <lzma.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

#include "platform/codec/decoder.h"

namespace vexmark {
namespace {

// Enough for every preset of the xz tool (the largest needs 65 MiB), and a bound
// on what a damaged or hostile header can make the decoder allocate: it takes
// its whole dictionary at once. The same for a dump and for an archive's entry.
constexpr std::uint64_t MEMORY_LIMIT = 1ull << 30;
// MEMORY_LIMIT as the errors that refuse more give it.
constexpr std::string_view MEMORY_LIMIT_TEXT = "1 GiB";

// The ZIP LZMA header: version (2 bytes), properties size (2 bytes), properties.
constexpr std::size_t LZMA_HEADER_SIZE = 4;
constexpr std::size_t LZMA_PROPERTIES_SIZE = 5;

Error lzma_error(const DecoderSetup& setup, lzma_ret ret) {
  switch (ret) {
    case LZMA_MEM_ERROR:
      return setup.fail(Fault::out_of_memory);
    case LZMA_MEMLIMIT_ERROR:
      return setup.fail(Fault::memory_limit, {}, MEMORY_LIMIT_TEXT);
    case LZMA_BUF_ERROR:
      return setup.fail(Fault::ends_early);
    case LZMA_OPTIONS_ERROR:
      return setup.fail(Fault::unsupported_options);
    case LZMA_FORMAT_ERROR:
      return setup.fail(Fault::corrupt, "not in the XZ format");
    case LZMA_DATA_ERROR:
      return setup.fail(Fault::corrupt, "corrupt data");
    default:
      return setup.fail(Fault::corrupt, "decoder failure");
  }
}

class LzmaDecoder : public Decoder {
 public:
  explicit LzmaDecoder(const DecoderSetup& setup) : setup_(setup) {}
  LzmaDecoder(const LzmaDecoder&) = delete;
  LzmaDecoder& operator=(const LzmaDecoder&) = delete;
  ~LzmaDecoder() override { lzma_end(&stream_); }

  lzma_stream& stream() { return stream_; }

  Result<std::size_t> read(std::uint8_t* buffer, std::size_t size) override {
    InputWindow& input = setup_.input;
    if (ended_) return std::size_t{0};
    while (true) {
      TRY_ASSIGN(const bool more_input, input.fill());
      stream_.next_in = input.data();
      stream_.avail_in = input.available();
      stream_.next_out = buffer;
      stream_.avail_out = size;
      // With LZMA_CONCATENATED only LZMA_FINISH tells the decoder that no
      // further stream follows.
      const lzma_ret ret = lzma_code(&stream_, more_input ? LZMA_RUN : LZMA_FINISH);
      input.consume(input.available() - stream_.avail_in);
      const std::size_t produced = size - stream_.avail_out;
      if (ret == LZMA_STREAM_END) {
        ended_ = true;
        return produced;
      }
      if (ret != LZMA_OK) return lzma_error(setup_, ret);
      if (produced > 0) return produced;
    }
  }

 private:
  DecoderSetup setup_;
  lzma_stream stream_ = LZMA_STREAM_INIT;
  bool ended_ = false;
};

// Reads the ZIP LZMA header off the front of the data and decodes its properties.
Status read_lzma_properties(const DecoderSetup& setup, lzma_options_lzma& options) {
  std::array<std::uint8_t, LZMA_HEADER_SIZE + LZMA_PROPERTIES_SIZE> header{};
  std::size_t have = 0;
  while (have < header.size()) {
    TRY_ASSIGN(bool more, setup.input.fill());
    if (!more) return setup.fail(Fault::ends_early);
    std::size_t n = std::min(setup.input.available(), header.size() - have);
    std::copy_n(setup.input.data(), n, header.data() + have);
    setup.input.consume(n);
    have += n;
  }
  std::size_t properties_size = header[2] | static_cast<std::size_t>(header[3]) << 8;
  if (properties_size != LZMA_PROPERTIES_SIZE)
    return setup.fail(Fault::bad_header, "properties of unexpected size");
  lzma_filter filter{LZMA_FILTER_LZMA1, nullptr};
  lzma_ret ret =
      lzma_properties_decode(&filter, nullptr, header.data() + LZMA_HEADER_SIZE, LZMA_PROPERTIES_SIZE);
  if (ret != LZMA_OK) return lzma_error(setup, ret);
  options = *static_cast<lzma_options_lzma*>(filter.options);
  std::free(filter.options);
  return {};
}

}  // namespace

Result<std::unique_ptr<Decoder>> make_lzma_decoder(const DecoderSetup& setup) {
  auto decoder = std::make_unique<LzmaDecoder>(setup);
  lzma_options_lzma options{};
  TRY(read_lzma_properties(setup, options));
  const std::uint64_t content_size = setup.declared.uncompressed_size;
  // A dictionary larger than the whole content is never reached into: capping it
  // keeps a header's claim of gigabytes from turning into an allocation.
  std::uint64_t needed = std::max<std::uint64_t>(content_size, LZMA_DICT_SIZE_MIN);
  options.dict_size = static_cast<std::uint32_t>(std::min<std::uint64_t>(options.dict_size, needed));
  options.dict_size = std::max<std::uint32_t>(options.dict_size, LZMA_DICT_SIZE_MIN);
  // An entry may still claim 4 GiB of content; the decoder allocates its whole
  // dictionary at once, so beyond the bound that XZ data gets it is refused.
  if (options.dict_size > MEMORY_LIMIT) return lzma_error(setup, LZMA_MEMLIMIT_ERROR);
  // The entry's size tells the raw decoder where data without an end marker stops.
  // General-purpose bit 1 announces an end marker, but writers that leave the bit
  // clear and write the marker anyway exist: the decoder accepts a marker right
  // at the declared size either way, and nowhere else.
  options.ext_size_low = static_cast<std::uint32_t>(content_size);
  options.ext_size_high = static_cast<std::uint32_t>(content_size >> 32);
  options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  std::array<lzma_filter, 2> filters{{{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}}};
  lzma_ret ret = lzma_raw_decoder(&decoder->stream(), filters.data());
  if (ret != LZMA_OK) return lzma_error(setup, ret);
  return std::unique_ptr<Decoder>(std::move(decoder));
}

Result<std::unique_ptr<Decoder>> make_xz_decoder(const DecoderSetup& setup) {
  auto decoder = std::make_unique<LzmaDecoder>(setup);
  lzma_ret ret = lzma_stream_decoder(&decoder->stream(), MEMORY_LIMIT, LZMA_CONCATENATED);
  if (ret != LZMA_OK) return lzma_error(setup, ret);
  return std::unique_ptr<Decoder>(std::move(decoder));
}

}  // namespace vexmark
