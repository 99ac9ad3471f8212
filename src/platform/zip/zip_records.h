#pragma once
// The numbers of the ZIP format that the reader of the directory and the
// reader of a lone local header share: record signatures and sizes, extra
// field ids and flag bits, and the reading of a record's little-endian fields.

#include <cstddef>
#include <cstdint>

namespace vexmark::zip_records {

inline constexpr std::uint32_t LOCAL_HEADER_SIGNATURE = 0x04034b50;
inline constexpr std::uint32_t CENTRAL_HEADER_SIGNATURE = 0x02014b50;
inline constexpr std::uint32_t END_SIGNATURE = 0x06054b50;
inline constexpr std::uint32_t ZIP64_END_SIGNATURE = 0x06064b50;
inline constexpr std::uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064b50;

inline constexpr std::size_t LOCAL_HEADER_SIZE = 30;
inline constexpr std::size_t CENTRAL_HEADER_SIZE = 46;
inline constexpr std::size_t END_SIZE = 22;
inline constexpr std::size_t ZIP64_END_SIZE = 56;
inline constexpr std::size_t ZIP64_LOCATOR_SIZE = 20;
inline constexpr std::size_t MAX_COMMENT_SIZE = 0xFFFF;

inline constexpr std::uint16_t EXTRA_ZIP64 = 0x0001;
inline constexpr std::uint16_t EXTRA_UNICODE_PATH = 0x7075;

inline constexpr std::uint16_t FLAG_ENCRYPTED = 1u << 0;
inline constexpr std::uint16_t FLAG_SIZES_AFTER_DATA = 1u << 3;
inline constexpr std::uint16_t FLAG_STRONG_ENCRYPTION = 1u << 6;
inline constexpr std::uint16_t FLAG_UTF8 = 1u << 11;

inline constexpr std::uint16_t METHOD_AES = 99;
// A 32-bit size or offset of this value stands in the ZIP64 extra field.
inline constexpr std::uint32_t SATURATED = 0xFFFFFFFF;

// Little-endian fields of a record, every read checked against the record's end.
class Fields {
 public:
  Fields(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool has(std::size_t count) const { return count <= size_ - pos_; }
  std::size_t position() const { return pos_; }
  void skip(std::size_t count) { pos_ += count; }
  const std::uint8_t* here() const { return data_ + pos_; }

  std::uint64_t take(std::size_t bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(data_[pos_ + i]) << (8 * i);
    pos_ += bytes;
    return value;
  }
  std::uint16_t u16() { return static_cast<std::uint16_t>(take(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(take(4)); }
  std::uint64_t u64() { return take(8); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace vexmark::zip_records
