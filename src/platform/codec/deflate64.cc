// Deflate64 ("enhanced deflate"): deflate with a 64 KiB window, length
// code 285 standing for 3 plus 16 extra bits, and distance codes 30 and 31 in use
// with 14 extra bits each. No Debian library decodes it, so this is a small
// canonical-Huffman inflater of its own, streaming through its window.
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "platform/codec/decoder.h"

namespace vexmark {
namespace {

constexpr std::size_t MAX_BITS = 15;
constexpr int MAX_LITERAL_CODES = 286;
constexpr std::size_t MAX_DISTANCE_CODES = 32;
constexpr std::size_t FIXED_LITERAL_CODES = 288;
constexpr std::size_t WINDOW_SIZE = 64 * 1024;

constexpr std::array<std::uint16_t, 29> LENGTH_BASE = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                       15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr std::array<std::uint8_t, 29> LENGTH_EXTRA = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
constexpr std::array<std::uint32_t, 32> DISTANCE_BASE = {
    1,   2,   3,   4,   5,    7,    9,    13,   17,   25,   33,   49,    65,    97,    129,   193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, 32> DISTANCE_EXTRA = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
constexpr std::array<std::uint8_t, 19> CODE_LENGTH_ORDER = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                            11, 4,  12, 3, 13, 2, 14, 1, 15};

constexpr std::size_t FAST_BITS = 10;

// A canonical Huffman code: how many codes of each length, the symbols in code
// order, and a table that decodes the codes of up to FAST_BITS bits at one look.
struct Huffman {
  std::array<std::uint16_t, MAX_BITS + 1> count{};
  std::array<std::uint16_t, FIXED_LITERAL_CODES> symbol{};
  // Indexed by the next FAST_BITS input bits: symbol << 4 | length, or 0 for a longer code.
  std::array<std::uint16_t, 1u << FAST_BITS> fast{};

  // Builds the code from per-symbol lengths. An incomplete code is accepted only
  // when it is empty or a single code of length 1, as encoders emit for a block
  // that uses one distance or none.
  bool build(const std::uint8_t* lengths, std::size_t n) {
    count.fill(0);
    for (std::size_t s = 0; s < n; ++s) ++count[lengths[s]];
    int left = 1;
    for (std::size_t len = 1; len <= MAX_BITS; ++len) {
      left = (left << 1) - count[len];
      if (left < 0) return false;
    }
    std::array<std::uint16_t, MAX_BITS + 1> offsets{};
    for (std::size_t len = 1; len < MAX_BITS; ++len)
      offsets[len + 1] = static_cast<std::uint16_t>(offsets[len] + count[len]);
    for (std::size_t s = 0; s < n; ++s)
      if (lengths[s] != 0) symbol[offsets[lengths[s]]++] = static_cast<std::uint16_t>(s);
    build_fast_table(lengths, n);
    return left == 0 || (n - count[0] == count[1] && count[1] <= 1);
  }

 private:
  void build_fast_table(const std::uint8_t* lengths, std::size_t n) {
    fast.fill(0);
    std::array<std::uint32_t, MAX_BITS + 2> next_code{};
    for (std::size_t len = 1; len <= MAX_BITS; ++len) next_code[len + 1] = (next_code[len] + count[len]) << 1;
    for (std::size_t s = 0; s < n; ++s) {
      std::size_t len = lengths[s];
      if (len == 0) continue;
      std::uint32_t code = next_code[len]++;
      if (len > FAST_BITS) continue;
      // The stream carries a code's bits from its most significant one: reversed,
      // they index the table by the bits as they arrive.
      std::uint32_t reversed = 0;
      for (std::size_t i = 0; i < len; ++i) reversed |= ((code >> i) & 1u) << (len - 1 - i);
      for (std::uint32_t fill = reversed; fill < fast.size(); fill += 1u << len)
        fast[fill] = static_cast<std::uint16_t>(s << 4 | len);
    }
  }
};

class Deflate64Decoder : public Decoder {
 public:
  explicit Deflate64Decoder(const DecoderSetup& setup)
      : setup_(setup), input_(setup.input), window_(WINDOW_SIZE) {}

  Result<std::size_t> read(std::uint8_t* buffer, std::size_t size) override {
    out_ = buffer;
    produced_ = 0;
    while (produced_ < size && !failed()) {
      if (match_left_ > 0) {
        copy_match(size);
      } else if (mode_ == Mode::done) {
        break;
      } else if (mode_ == Mode::header) {
        if (last_block_)
          mode_ = Mode::done;
        else
          read_block_header();
      } else if (mode_ == Mode::stored) {
        if (stored_left_ == 0) {
          mode_ = Mode::header;
        } else {
          --stored_left_;
          put(static_cast<std::uint8_t>(bits(8)));
        }
      } else {
        decode_symbol();
      }
    }
    if (input_error_) return *input_error_;
    if (corrupt_) return setup_.fail(Fault::corrupt, {}, corrupt_);
    if (truncated_) return setup_.fail(Fault::ends_early);
    return produced_;
  }

 private:
  enum class Mode { header, stored, huffman, done };

  bool failed() const { return truncated_ || corrupt_ != nullptr || input_error_.has_value(); }
  void fail(const char* why) {
    if (!corrupt_) corrupt_ = why;
  }

  // Loads whole bytes into the bit buffer while it has room and input is left.
  void refill() {
    while (bit_count_ <= 56) {
      if (input_.available() == 0) {
        if (input_ended_) return;
        auto more = input_.fill();
        if (!more) {
          input_error_ = std::move(more).error();
          return;
        }
        if (!more.value()) {
          input_ended_ = true;
          return;
        }
      }
      bit_buffer_ |= static_cast<std::uint64_t>(*input_.data()) << bit_count_;
      input_.consume(1);
      bit_count_ += 8;
    }
  }

  // Takes `n` bits (n <= 16), least significant first. Past the end of the input
  // it records the truncation and yields zeros, so the decoding loop stops at its next check.
  std::uint32_t bits(int n) {
    if (bit_count_ < n) {
      refill();
      if (bit_count_ < n) {
        truncated_ = true;
        return 0;
      }
    }
    auto value = static_cast<std::uint32_t>(bit_buffer_ & ((1u << n) - 1));
    bit_buffer_ >>= n;
    bit_count_ -= n;
    return value;
  }

  int decode(const Huffman& h) {
    if (bit_count_ < static_cast<int>(MAX_BITS)) refill();
    std::uint16_t entry = h.fast[bit_buffer_ & ((1u << FAST_BITS) - 1)];
    int length = entry & 0xF;
    if (entry != 0 && length <= bit_count_) {
      bit_buffer_ >>= length;
      bit_count_ -= length;
      return entry >> 4;
    }
    // Codes longer than the table, and the last bits of the input, go one bit at a time.
    int code = 0, first = 0, index = 0;
    for (std::size_t len = 1; len <= MAX_BITS; ++len) {
      code |= static_cast<int>(bits(1));
      if (failed()) return -1;
      int count = h.count[len];
      if (code - count < first) {
        const int at = index + (code - first);
        return h.symbol[static_cast<std::size_t>(at)];
      }
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    fail("invalid Huffman code");
    return -1;
  }

  void put(std::uint8_t byte) {
    out_[produced_++] = byte;
    window_[position_++ % WINDOW_SIZE] = byte;
  }

  void copy_match(std::size_t size) {
    while (match_left_ > 0 && produced_ < size) {
      // position_ >= distance was checked when the match was read.
      put(window_[(position_ - match_distance_) % WINDOW_SIZE]);
      --match_left_;
    }
  }

  void read_block_header() {
    last_block_ = bits(1) != 0;
    std::uint32_t type = bits(2);
    if (failed()) return;
    if (type == 0)
      start_stored_block();
    else if (type == 1)
      start_fixed_block();
    else if (type == 2)
      start_dynamic_block();
    else
      fail("invalid block type");
  }

  void start_stored_block() {
    bits(bit_count_ % 8);  // stored blocks begin at a byte boundary; whole bytes stay buffered
    std::uint32_t length = bits(16);
    std::uint32_t complement = bits(16);
    if (failed()) return;
    if ((length ^ 0xFFFFu) != complement) return fail("stored block length does not match its complement");
    stored_left_ = length;
    mode_ = Mode::stored;
  }

  void start_fixed_block() {
    std::array<std::uint8_t, FIXED_LITERAL_CODES> lengths{};
    for (std::size_t s = 0; s < FIXED_LITERAL_CODES; ++s)
      lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    literals_.build(lengths.data(), lengths.size());
    lengths.fill(5);
    distances_.build(lengths.data(), MAX_DISTANCE_CODES);
    mode_ = Mode::huffman;
  }

  void start_dynamic_block() {
    int literal_count = static_cast<int>(bits(5)) + 257;
    int distance_count = static_cast<int>(bits(5)) + 1;
    int length_count = static_cast<int>(bits(4)) + 4;
    if (failed()) return;
    if (literal_count > MAX_LITERAL_CODES) return fail("too many literal/length codes");

    std::array<std::uint8_t, 19> code_lengths{};
    for (int i = 0; i < length_count; ++i)
      code_lengths[CODE_LENGTH_ORDER[static_cast<std::size_t>(i)]] = static_cast<std::uint8_t>(bits(3));
    Huffman code_length_code;
    if (failed()) return;
    if (!code_length_code.build(code_lengths.data(), code_lengths.size()))
      return fail("invalid code-length code");

    std::array<std::uint8_t, MAX_LITERAL_CODES + MAX_DISTANCE_CODES> lengths{};
    int total = literal_count + distance_count;
    for (int i = 0; i < total;) {
      int symbol = decode(code_length_code);
      if (failed()) return;
      if (symbol < 16) {
        lengths[static_cast<std::size_t>(i++)] = static_cast<std::uint8_t>(symbol);
        continue;
      }
      std::uint8_t repeated = 0;
      int repeat;
      if (symbol == 16) {
        if (i == 0) return fail("length repeat with no previous length");
        repeated = lengths[static_cast<std::size_t>(i - 1)];
        repeat = 3 + static_cast<int>(bits(2));
      } else if (symbol == 17) {
        repeat = 3 + static_cast<int>(bits(3));
      } else {
        repeat = 11 + static_cast<int>(bits(7));
      }
      if (failed()) return;
      if (i + repeat > total) return fail("code lengths run past their count");
      while (repeat-- > 0) lengths[static_cast<std::size_t>(i++)] = repeated;
    }
    if (lengths[256] == 0) return fail("block without an end-of-block code");
    if (!literals_.build(lengths.data(), static_cast<std::size_t>(literal_count)))
      return fail("invalid literal/length code");
    if (!distances_.build(lengths.data() + literal_count, static_cast<std::size_t>(distance_count)))
      return fail("invalid distance code");
    mode_ = Mode::huffman;
  }

  void decode_symbol() {
    int symbol = decode(literals_);
    if (failed()) return;
    if (symbol < 256) return put(static_cast<std::uint8_t>(symbol));
    if (symbol == 256) {
      mode_ = Mode::header;
      return;
    }
    auto code = static_cast<std::size_t>(symbol - 257);
    if (code >= LENGTH_BASE.size()) return fail("invalid length code");
    std::uint32_t length = LENGTH_BASE[code] + bits(LENGTH_EXTRA[code]);
    int distance_symbol = decode(distances_);
    if (failed()) return;
    auto dcode = static_cast<std::size_t>(distance_symbol);
    std::uint32_t distance = DISTANCE_BASE[dcode] + bits(DISTANCE_EXTRA[dcode]);
    if (failed()) return;
    if (distance > position_) return fail("distance reaches before the start of the data");
    match_left_ = length;
    match_distance_ = distance;
  }

  DecoderSetup setup_;
  InputWindow& input_;
  std::vector<std::uint8_t> window_;
  std::uint64_t position_ = 0;  // bytes produced so far; the window holds the last 64 KiB of them
  std::uint64_t bit_buffer_ = 0;
  int bit_count_ = 0;
  bool input_ended_ = false;
  Mode mode_ = Mode::header;
  bool last_block_ = false;
  std::uint32_t stored_left_ = 0;
  std::uint32_t match_left_ = 0;
  std::uint32_t match_distance_ = 0;
  Huffman literals_;
  Huffman distances_;
  std::uint8_t* out_ = nullptr;
  std::size_t produced_ = 0;
  bool truncated_ = false;
  const char* corrupt_ = nullptr;
  std::optional<Error> input_error_;
};

}  // namespace

Result<std::unique_ptr<Decoder>> make_deflate64_decoder(const DecoderSetup& setup) {
  return std::unique_ptr<Decoder>(std::make_unique<Deflate64Decoder>(setup));
}

}  // namespace vexmark
