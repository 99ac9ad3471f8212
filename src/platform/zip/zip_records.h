#pragma once
// The numbers of the ZIP format that the reader of the directory and the
// reader of a lone local header share: record signatures and sizes, extra
// field ids and flag bits.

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

}  // namespace vexmark::zip_records
