#pragma once
// The ZIP container reader: the central directory read once, entries in its
// order, and a streaming reader of each entry's decompressed content that checks
// the declared size and the CRC-32.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"
#include "platform/zip/byte_source.h"

namespace vexmark {

class CompressedInput;
class InputWindow;
class Decoder;

// One entry as the central directory describes it.
struct ZipEntry {
  std::string name;      // the full stored path as UTF-8 (UTF-8 flag, Unicode Path field, or CP437)
  std::string raw_name;  // the name's bytes as stored in the central directory
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;  // as stored: before the archive's prefix is added
};

// The decompressed content of one entry, read in order.
class ZipEntryReader {
 public:
  // Reads what `decoder` makes of `window`, which it reads from, over `input`.
  ZipEntryReader(std::unique_ptr<CompressedInput> input, std::unique_ptr<InputWindow> window,
                 std::unique_ptr<Decoder> decoder, const ZipEntry& entry);
  ZipEntryReader(ZipEntryReader&&) noexcept;
  ZipEntryReader& operator=(ZipEntryReader&&) noexcept;
  ~ZipEntryReader();

  // Reads up to `size` bytes; 0 at the entry's end. Fails on damaged data, on more
  // or less data than the declared size, and on a CRC-32 mismatch at the end.
  Result<std::size_t> read(void* buffer, std::size_t size);

 private:
  // In this order, so that each goes before what it reads from.
  std::unique_ptr<CompressedInput> input_;
  std::unique_ptr<InputWindow> window_;
  std::unique_ptr<Decoder> decoder_;
  std::string name_;
  std::uint64_t expected_size_;
  std::uint32_t expected_crc_;
  std::uint64_t produced_ = 0;
  std::uint32_t crc_ = 0;
  bool done_ = false;
};

class ZipArchive {
 public:
  // Reads the end-of-central-directory record (ZIP64 included) and the central
  // directory of `source`, which must outlive the archive and its entry readers.
  // Bytes in front of the archive (a self-extractor's stub) are passed over: their
  // length is where the directory lies less where the end record says it lies.
  static Result<ZipArchive> open(ByteSource& source);

  // The length of the bytes in front of the archive, added to every offset that
  // the archive gives (entries keep the offsets as stored); 0 for most archives.
  std::uint64_t prefix_size() const { return prefix_; }

  // The number of entries in the central directory.
  std::size_t entry_count() const { return entries_.size(); }
  // The entry at `index` (below entry_count()).
  const ZipEntry& entry(std::size_t index) const { return entries_[index]; }
  // The index of the first entry whose name is exactly `name`.
  Result<std::size_t> find(std::string_view name) const;
  // Checks the local header and gives a reader of the content; refuses encrypted
  // entries and compression methods it has no decoder for.
  Result<ZipEntryReader> open_entry(std::size_t index) const;

 private:
  ZipArchive(ByteSource& source, std::vector<ZipEntry> entries, std::uint64_t prefix)
      : source_(&source), entries_(std::move(entries)), prefix_(prefix) {}
  ByteSource* source_;
  std::vector<ZipEntry> entries_;
  std::uint64_t prefix_;
};

}  // namespace vexmark
