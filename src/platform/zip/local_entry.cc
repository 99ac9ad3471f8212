/*
 * Opens an entry from its local header alone, returning the header's fields together with a reader
 * of the content. The fixed part is read and vetted first, then the name and the extra field,
 * which is searched for ZIP64 sizes when a 32-bit size is saturated. Only when the data is known
 * to lie inside the source is a decoder built over it. Whatever cannot be settled from the header
 * is returned as an error.
 */
#include "platform/zip/local_entry.h"

#include <memory>
#include <utility>

#include "platform/codec/codecs.h"
#include "platform/codec/input_window.h"
#include "platform/zip/methods.h"
#include "platform/zip/zip_records.h"

namespace vexmark {
namespace {

using namespace zip_records;

Error unreadable(const char* why) {
  return Error(std::string("the local header cannot be read ahead: ") + why);
}

// A saturated size is in the ZIP64 field, the uncompressed one first, as in
// the central directory.
Status apply_zip64(const std::string& extra, std::uint32_t compressed32, std::uint32_t uncompressed32,
                   LocalEntry& entry) {
  Fields fields(reinterpret_cast<const std::uint8_t*>(extra.data()), extra.size());
  // Each record is a two-byte id, a two-byte size and that many bytes of body. A record claiming
  // more than is left ends the search, which then fails.
  while (fields.has(4)) {
    const std::uint16_t id = fields.u16();
    const std::size_t size = fields.u16();
    if (!fields.has(size)) break;
    if (id == EXTRA_ZIP64) {
      Fields zip64(fields.here(), size);
      auto take = [&](std::uint64_t& value) {
        if (!zip64.has(8)) return false;
        value = zip64.u64();
        return true;
      };
      // Only saturated sizes are stored, so the order of these two lines matters. If just the
      // compressed size is saturated, the first eight bytes are that size, and the uncompressed
      // one keeps its header value.
      if (uncompressed32 == SATURATED && !take(entry.uncompressed_size)) break;
      if (compressed32 == SATURATED && !take(entry.compressed_size)) break;
      return {};
    }
    fields.skip(size);
  }
  return unreadable("no ZIP64 sizes");
}

}  // namespace

Result<OpenedLocalEntry> open_local_entry(ByteSource& source, std::uint64_t offset) {
  std::uint8_t header[LOCAL_HEADER_SIZE];
  TRY(source.read_exact(header, sizeof header, offset));
  // Each read moves the cursor on, so the calls below must keep the order of the header's fields.
  Fields fields(header, sizeof header);
  if (fields.u32() != LOCAL_HEADER_SIGNATURE) return unreadable("no local header");
  fields.skip(2);  // the version needed
  const std::uint16_t flags = fields.u16();
  LocalEntry entry;
  entry.header_offset = offset;
  entry.method = fields.u16();
  fields.skip(4);  // the time and date
  entry.crc32 = fields.u32();
  const std::uint32_t compressed32 = fields.u32();
  const std::uint32_t uncompressed32 = fields.u32();
  const std::size_t name_size = fields.u16();
  const std::size_t extra_size = fields.u16();
  // The size fields do not describe the data in this case, so the entry is refused before they are
  // used.
  if ((flags & FLAG_SIZES_AFTER_DATA) != 0) return unreadable("its sizes follow the data");
  if ((flags & (FLAG_ENCRYPTED | FLAG_STRONG_ENCRYPTION)) != 0) return unreadable("it is encrypted");
  const CompressionMethod* compression = find_compression_method(entry.method);
  if (compression == nullptr) return unreadable("no decoder for its method");

  entry.raw_name.resize(name_size);
  TRY(source.read_exact(entry.raw_name.data(), name_size, offset + LOCAL_HEADER_SIZE));
  std::string extra(extra_size, '\0');
  TRY(source.read_exact(extra.data(), extra_size, offset + LOCAL_HEADER_SIZE + name_size));
  entry.compressed_size = compressed32;
  entry.uncompressed_size = uncompressed32;
  if (compressed32 == SATURATED || uncompressed32 == SATURATED)
    TRY(apply_zip64(extra, compressed32, uncompressed32, entry));
  // Stored data is the content itself, so its two sizes must agree. Tested after the ZIP64 sizes
  // have replaced the saturated ones.
  if (entry.method == METHOD_STORED && entry.compressed_size != entry.uncompressed_size)
    return unreadable("a stored entry of two sizes");

  const std::uint64_t data_offset = offset + LOCAL_HEADER_SIZE + name_size + extra_size;
  // Subtracting from the source's size avoids a sum that could overflow, and the first test keeps
  // the subtraction from wrapping. In a source of 1000 bytes, 300 bytes of data may start at 700
  // at the latest.
  if (entry.compressed_size > source.size() || data_offset > source.size() - entry.compressed_size)
    return unreadable("its data runs past the end of the file");
  // The input and the window live on the heap so that their addresses stay the same when their
  // owners are moved into the reader below.
  auto input = std::make_unique<CompressedInput>(source, data_offset, entry.compressed_size);
  auto window = std::make_unique<InputWindow>(*input);
  TRY_ASSIGN(auto decoder, make_decoder(compression->codec, *window, zip_decode_error, nullptr,
                                        {entry.compressed_size, entry.uncompressed_size, entry.crc32}));
  // The reader's errors name the entry; none of them is shown, as a guess
  // that fails gives way to the reading of the whole archive.
  ZipEntry described;
  // Filled in before the return statement moves `entry` away. The name is given as its raw bytes,
  // without conversion.
  described.raw_name = entry.raw_name;
  described.name = entry.raw_name;
  described.method = entry.method;
  described.crc32 = entry.crc32;
  described.compressed_size = entry.compressed_size;
  described.uncompressed_size = entry.uncompressed_size;
  described.local_header_offset = offset;
  return OpenedLocalEntry{std::move(entry),
                          ZipEntryReader(std::move(input), std::move(window), std::move(decoder), described)};
}

}  // namespace vexmark
