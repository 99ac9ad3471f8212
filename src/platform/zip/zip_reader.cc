#include "platform/zip/zip_reader.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "platform/codec/codecs.h"
#include "platform/codec/input_window.h"
#include "platform/core/utf8.h"
#include "platform/zip/cp437.h"
#include "platform/zip/crc32.h"
#include "platform/zip/methods.h"
#include "platform/zip/zip_records.h"

namespace vexmark {
namespace {

using namespace zip_records;

Error invalid(const std::string& why) { return Error("invalid ZIP archive: " + why); }

// An entry's name as an error shows it: the name comes from the archive, so its
// control characters are escaped.
std::string shown(const ZipEntry& entry) { return display_text(entry.name); }

// Where the central directory lies, from the end records.
struct Directory {
  std::uint64_t entries = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  std::uint64_t end = 0;  // where the records after the directory begin
  // How far past the offset that the locator names the ZIP64 end record was
  // found: the length of the bytes in front of the archive, when not 0.
  std::uint64_t record_shift = 0;
};

// Finds the end-of-central-directory record, searching back from the end past an
// archive comment of up to 64 KiB. A signature inside the comment is passed over
// in favour of one whose comment reaches exactly to the end of the file.
Result<std::uint64_t> find_end_record(ByteSource& source) {
  std::uint64_t size = source.size();
  if (size < END_SIZE) return Error("not a ZIP archive: no end of central directory record");
  auto tail_size = static_cast<std::size_t>(std::min<std::uint64_t>(size, END_SIZE + MAX_COMMENT_SIZE));
  std::vector<std::uint8_t> tail(tail_size);
  TRY(source.read_exact(tail.data(), tail_size, size - tail_size));
  std::optional<std::size_t> fallback;
  for (std::size_t pos = tail_size - END_SIZE + 1; pos-- > 0;) {
    Fields f(tail.data() + pos, tail_size - pos);
    if (f.u32() != END_SIGNATURE) continue;
    f.skip(16);
    std::size_t comment = f.u16();
    if (pos + END_SIZE + comment == tail_size) return size - tail_size + pos;
    if (!fallback && pos + END_SIZE + comment <= tail_size) fallback = pos;
  }
  if (fallback) return size - tail_size + *fallback;
  return Error("not a ZIP archive: no end of central directory record");
}

Result<bool> has_zip64_end_signature(ByteSource& source, std::uint64_t offset) {
  std::uint8_t signature[4];
  TRY(source.read_exact(signature, sizeof signature, offset));
  return Fields(signature, sizeof signature).u32() == ZIP64_END_SIGNATURE;
}

// Reads the ZIP64 end record that the locator at `locator_offset` names. Bytes in
// front of the archive move the record as they move everything else: when it is
// not at the offset named, it is looked for where writers put it, right before the
// locator, and the distance between the two is the length of those bytes. A record
// found there counts only when the directory it describes ends right before it once
// moved by the same distance. `leads_nowhere` is set when the locator leads to no
// ZIP64 end record at all, to tell that failure from a record found and refused.
Status read_zip64_end(ByteSource& source, std::uint64_t locator_offset, Directory& dir, bool& leads_nowhere) {
  std::uint8_t locator[ZIP64_LOCATOR_SIZE];
  TRY(source.read_exact(locator, sizeof locator, locator_offset));
  Fields l(locator, sizeof locator);
  l.skip(8);
  std::uint64_t record_offset = l.u64();
  if (record_offset > locator_offset || locator_offset - record_offset < ZIP64_END_SIZE) {
    leads_nowhere = true;
    return invalid("ZIP64 end of central directory record out of place");
  }
  std::uint64_t shift = 0;
  TRY_ASSIGN(bool named, has_zip64_end_signature(source, record_offset));
  if (!named) {
    std::uint64_t before_locator = locator_offset - ZIP64_END_SIZE;
    bool moved = false;
    if (before_locator > record_offset) {
      TRY_ASSIGN(moved, has_zip64_end_signature(source, before_locator));
    }
    if (!moved) {
      leads_nowhere = true;
      return invalid("ZIP64 end of central directory record not found");
    }
    shift = before_locator - record_offset;
    record_offset = before_locator;
  }
  std::uint8_t record[ZIP64_END_SIZE];
  TRY(source.read_exact(record, sizeof record, record_offset));
  Fields r(record, sizeof record);
  r.skip(16);
  std::uint32_t disk = r.u32();
  std::uint32_t directory_disk = r.u32();
  r.skip(8);
  std::uint64_t entries = r.u64();
  std::uint64_t size = r.u64();
  std::uint64_t offset = r.u64();
  if (shift != 0 &&
      (offset > record_offset || size > record_offset - offset || record_offset - offset - size != shift)) {
    leads_nowhere = true;
    return invalid("ZIP64 end of central directory record not found");
  }
  if (disk != 0 || directory_disk != 0) return Error("multi-volume ZIP archives are not supported");
  dir.entries = entries;
  dir.size = size;
  dir.offset = offset;
  dir.end = record_offset;
  dir.record_shift = shift;
  return {};
}

Result<Directory> locate_directory(ByteSource& source) {
  TRY_ASSIGN(std::uint64_t end_offset, find_end_record(source));
  std::uint8_t record[END_SIZE];
  TRY(source.read_exact(record, sizeof record, end_offset));
  Fields f(record, sizeof record);
  f.skip(4);
  std::uint16_t disk = f.u16();
  std::uint16_t directory_disk = f.u16();
  std::uint16_t disk_entries = f.u16();
  Directory dir{f.u16(), f.u32(), f.u32(), end_offset};
  // A field at its largest value says that the ZIP64 end record holds the real one.
  bool needs_zip64 = disk == 0xFFFF || directory_disk == 0xFFFF || disk_entries == 0xFFFF ||
                     dir.entries == 0xFFFF || dir.size == SATURATED || dir.offset == SATURATED;

  bool has_locator = false;
  if (end_offset >= ZIP64_LOCATOR_SIZE) {
    std::uint8_t signature[4];
    TRY(source.read_exact(signature, 4, end_offset - ZIP64_LOCATOR_SIZE));
    has_locator = Fields(signature, 4).u32() == ZIP64_LOCATOR_SIGNATURE;
  }
  if (has_locator) {
    // Twenty bytes that only look like a locator (the end of an entry's name, say)
    // lead to no ZIP64 end record: the classic record serves when nothing in it
    // needs one.
    Directory zip64 = dir;
    bool leads_nowhere = false;
    Status found = read_zip64_end(source, end_offset - ZIP64_LOCATOR_SIZE, zip64, leads_nowhere);
    if (found)
      dir = zip64;
    else if (!leads_nowhere || needs_zip64)
      return std::move(found).error();
    else
      has_locator = false;
  }
  if (!has_locator && (disk != 0 || directory_disk != 0))
    return Error("multi-volume ZIP archives are not supported");
  if (dir.offset > dir.end || dir.size > dir.end - dir.offset)
    return invalid("central directory lies outside the file");
  if (dir.entries > dir.size / CENTRAL_HEADER_SIZE)
    return invalid("central directory too small for its entry count");
  return dir;
}

// The ZIP64 extra field holds, in this order, each 32-bit size or offset of the
// header that is saturated at 0xFFFFFFFF.
Status apply_zip64_extra(Fields f, std::uint32_t compressed32, std::uint32_t uncompressed32,
                         std::uint32_t offset32, ZipEntry& entry) {
  auto take = [&](std::uint64_t& value) -> bool {
    if (!f.has(8)) return false;
    value = f.u64();
    return true;
  };
  if (uncompressed32 == SATURATED && !take(entry.uncompressed_size))
    return invalid("ZIP64 extra field too short");
  if (compressed32 == SATURATED && !take(entry.compressed_size))
    return invalid("ZIP64 extra field too short");
  if (offset32 == SATURATED && !take(entry.local_header_offset))
    return invalid("ZIP64 extra field too short");
  return {};
}

// An Info-ZIP Unicode Path field names the entry in UTF-8, but only while its
// CRC-32 still matches the stored name: a tool that renamed the entry without
// knowing the field leaves a stale one behind.
std::optional<std::string> unicode_path(Fields f, std::size_t size, std::string_view raw_name) {
  if (size < 5) return std::nullopt;
  if (f.take(1) != 1) return std::nullopt;
  std::uint32_t name_crc = f.u32();
  if (name_crc != crc32_update(0, raw_name.data(), raw_name.size())) return std::nullopt;
  std::string name(reinterpret_cast<const char*>(f.here()), size - 5);
  if (!is_valid_utf8(name)) return std::nullopt;
  return name;
}

Status read_extra_fields(const std::uint8_t* data, std::size_t size, std::uint32_t compressed32,
                         std::uint32_t uncompressed32, std::uint32_t offset32, ZipEntry& entry,
                         std::optional<std::string>& unicode_name) {
  Fields f(data, size);
  bool zip64_seen = false;
  // Fewer than four bytes left over are padding that some tools add for alignment.
  while (f.has(4)) {
    std::uint16_t id = f.u16();
    std::uint16_t field_size = f.u16();
    if (!f.has(field_size))
      return invalid("extra field of entry " + display_text(entry.raw_name) + " runs past its record");
    Fields field(f.here(), field_size);
    if (id == EXTRA_ZIP64 && !zip64_seen) {
      zip64_seen = true;
      TRY(apply_zip64_extra(field, compressed32, uncompressed32, offset32, entry));
    } else if (id == EXTRA_UNICODE_PATH && !unicode_name) {
      unicode_name = unicode_path(field, field_size, entry.raw_name);
    }
    f.skip(field_size);
  }
  bool saturated = compressed32 == SATURATED || uncompressed32 == SATURATED || offset32 == SATURATED;
  if (saturated && !zip64_seen)
    return invalid("ZIP64 extra field missing for entry " + display_text(entry.raw_name));
  return {};
}

Result<ZipEntry> read_central_header(Fields& f) {
  if (!f.has(CENTRAL_HEADER_SIZE) || f.u32() != CENTRAL_HEADER_SIGNATURE)
    return invalid("damaged central directory");
  ZipEntry entry;
  f.skip(4);
  entry.flags = f.u16();
  entry.method = f.u16();
  f.skip(4);
  entry.crc32 = f.u32();
  std::uint32_t compressed32 = f.u32();
  std::uint32_t uncompressed32 = f.u32();
  std::size_t name_size = f.u16();
  std::size_t extra_size = f.u16();
  std::size_t comment_size = f.u16();
  f.skip(8);
  std::uint32_t offset32 = f.u32();
  if (!f.has(name_size + extra_size + comment_size))
    return invalid("central directory record runs past the directory");
  entry.compressed_size = compressed32;
  entry.uncompressed_size = uncompressed32;
  entry.local_header_offset = offset32;
  entry.raw_name.assign(reinterpret_cast<const char*>(f.here()), name_size);
  f.skip(name_size);

  std::optional<std::string> unicode_name;
  TRY(read_extra_fields(f.here(), extra_size, compressed32, uncompressed32, offset32, entry, unicode_name));
  f.skip(extra_size + comment_size);

  if ((entry.flags & FLAG_UTF8) != 0)
    entry.name = entry.raw_name;
  else if (unicode_name)
    entry.name = std::move(*unicode_name);
  else
    entry.name = cp437_to_utf8(entry.raw_name);
  return entry;
}

// True when the directory at `offset` has no entries or begins with a header.
Result<bool> begins_with_central_header(ByteSource& source, const Directory& dir, std::uint64_t offset) {
  if (dir.entries == 0) return true;
  std::uint8_t signature[4];
  TRY(source.read_exact(signature, sizeof signature, offset));
  return Fields(signature, sizeof signature).u32() == CENTRAL_HEADER_SIGNATURE;
}

// The directory's entries, read from `offset`; fails at the first record that does
// not parse.
Result<std::vector<ZipEntry>> read_directory(ByteSource& source, const Directory& dir, std::uint64_t offset) {
  // A directory that does not begin with a header is refused before the rest is
  // read, as the walk below would refuse it.
  TRY_ASSIGN(bool begins, begins_with_central_header(source, dir, offset));
  if (!begins) return invalid("damaged central directory");
  // The directory was checked to lie inside the source, which is in memory or a
  // file: reading it whole keeps the walk to one read.
  std::vector<std::uint8_t> directory(static_cast<std::size_t>(dir.size));
  TRY(source.read_exact(directory.data(), directory.size(), offset));
  Fields f(directory.data(), directory.size());
  std::vector<ZipEntry> entries;
  entries.reserve(static_cast<std::size_t>(dir.entries));
  for (std::uint64_t i = 0; i < dir.entries; ++i) {
    TRY_ASSIGN(ZipEntry entry, read_central_header(f));
    entries.push_back(std::move(entry));
  }
  return entries;
}

// True when the first entry's local header begins at its offset moved by `prefix`.
Result<bool> first_local_header_at(ByteSource& source, const std::vector<ZipEntry>& entries,
                                   std::uint64_t prefix) {
  if (entries.empty()) return true;
  std::uint64_t size = source.size();
  std::uint64_t offset = entries.front().local_header_offset;
  if (offset > size - prefix || size - prefix - offset < LOCAL_HEADER_SIZE) return false;
  std::uint8_t signature[4];
  TRY(source.read_exact(signature, sizeof signature, offset + prefix));
  return Fields(signature, sizeof signature).u32() == LOCAL_HEADER_SIGNATURE;
}

// Reads the directory at its offset moved by `prefix`, and takes the prefix only
// when that directory parses and its first entry's local header lies where the
// prefix puts it: a damaged offset is an error, not a guess.
Result<std::vector<ZipEntry>> read_moved_directory(ByteSource& source, const Directory& dir,
                                                   std::uint64_t prefix) {
  TRY_ASSIGN(std::vector<ZipEntry> entries, read_directory(source, dir, dir.offset + prefix));
  TRY_ASSIGN(bool in_place, first_local_header_at(source, entries, prefix));
  if (!in_place) return invalid("damaged central directory");
  return entries;
}

}  // namespace

Result<ZipArchive> ZipArchive::open(ByteSource& source) {
  TRY_ASSIGN(Directory dir, locate_directory(source));
  // The directory ends where the end records begin. When it lies further on than
  // its offset says, the difference is the length of bytes in front of the archive
  // (a self-extractor's stub, junk a tool put there), which moves every offset the
  // archive gives: the directory's, each local header's, the ZIP64 end record's.
  std::uint64_t prefix = dir.end - dir.size - dir.offset;
  if (dir.record_shift != 0) {
    // The ZIP64 end record was found moved by as much as the directory is.
    TRY_ASSIGN(std::vector<ZipEntry> entries, read_moved_directory(source, dir, prefix));
    return ZipArchive(source, std::move(entries), prefix);
  }
  // A directory that parses where its offset says is read from there, whatever
  // lies between it and the end records.
  auto entries = read_directory(source, dir, dir.offset);
  if (entries || prefix == 0) {
    TRY_ASSIGN(std::vector<ZipEntry> found, std::move(entries));
    return ZipArchive(source, std::move(found), 0);
  }
  auto moved = read_moved_directory(source, dir, prefix);
  if (moved) return ZipArchive(source, std::move(moved).value(), prefix);
  // Neither place holds a directory: the error told is that of the place where
  // one begins, if any, and otherwise that of the directory at its offset.
  TRY_ASSIGN(bool begins_at_offset, begins_with_central_header(source, dir, dir.offset));
  TRY_ASSIGN(bool begins_moved, begins_with_central_header(source, dir, dir.offset + prefix));
  if (!begins_at_offset && begins_moved) return std::move(moved).error();
  return std::move(entries).error();
}

Result<std::size_t> ZipArchive::find(std::string_view name) const {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].name == name) return i;
  return Error("no entry named " + display_text(name) + " in the ZIP archive");
}

Result<ZipEntryReader> ZipArchive::open_entry(std::size_t index) const {
  const ZipEntry& entry = entries_[index];
  if ((entry.flags & (FLAG_ENCRYPTED | FLAG_STRONG_ENCRYPTION)) != 0 || entry.method == METHOD_AES)
    return Error("password required for encrypted entry " + shown(entry));
  const CompressionMethod* compression = find_compression_method(entry.method);
  if (compression == nullptr)
    return Error("unsupported compression method " + std::to_string(entry.method) + " in entry " +
                 shown(entry));
  if (entry.method == METHOD_STORED && entry.compressed_size != entry.uncompressed_size)
    return invalid("stored entry " + shown(entry) + " has different compressed and uncompressed sizes");

  std::uint64_t size = source_->size();
  if (entry.local_header_offset > size - prefix_ ||
      size - prefix_ - entry.local_header_offset < LOCAL_HEADER_SIZE)
    return invalid("local header of entry " + shown(entry) + " lies outside the file");
  std::uint64_t header_offset = entry.local_header_offset + prefix_;
  std::uint8_t header[LOCAL_HEADER_SIZE];
  TRY(source_->read_exact(header, sizeof header, header_offset));
  Fields f(header, sizeof header);
  if (f.u32() != LOCAL_HEADER_SIGNATURE) return invalid("damaged local header of entry " + shown(entry));
  f.skip(4);
  std::uint16_t method = f.u16();
  f.skip(16);
  std::size_t name_size = f.u16();
  std::size_t extra_size = f.u16();
  if (method != entry.method)
    return invalid("local header of entry " + shown(entry) + " disagrees with the central directory");
  std::uint64_t name_offset = header_offset + LOCAL_HEADER_SIZE;
  if (name_size != entry.raw_name.size() || size - name_offset < name_size + extra_size)
    return invalid("damaged local header of entry " + shown(entry));
  std::string local_name(name_size, '\0');
  TRY(source_->read_exact(local_name.data(), name_size, name_offset));
  if (local_name != entry.raw_name)
    return invalid("local header of entry " + shown(entry) + " disagrees with the central directory");

  std::uint64_t data_offset = name_offset + name_size + extra_size;
  if (entry.compressed_size > size - data_offset)
    return invalid("data of entry " + shown(entry) + " runs past the end of the file");
  auto input = std::make_unique<CompressedInput>(*source_, data_offset, entry.compressed_size);
  auto window = std::make_unique<InputWindow>(*input);
  TRY_ASSIGN(auto decoder, make_decoder(compression->codec, *window, zip_decode_error, nullptr,
                                        {entry.compressed_size, entry.uncompressed_size, entry.crc32}));
  return ZipEntryReader(std::move(input), std::move(window), std::move(decoder), entry);
}

ZipEntryReader::ZipEntryReader(std::unique_ptr<CompressedInput> input, std::unique_ptr<InputWindow> window,
                               std::unique_ptr<Decoder> decoder, const ZipEntry& entry)
    : input_(std::move(input)),
      window_(std::move(window)),
      decoder_(std::move(decoder)),
      name_(shown(entry)),
      expected_size_(entry.uncompressed_size),
      expected_crc_(entry.crc32) {}
ZipEntryReader::ZipEntryReader(ZipEntryReader&&) noexcept = default;
ZipEntryReader& ZipEntryReader::operator=(ZipEntryReader&&) noexcept = default;
ZipEntryReader::~ZipEntryReader() = default;

Result<std::size_t> ZipEntryReader::read(void* buffer, std::size_t size) {
  if (done_ || size == 0) return std::size_t{0};
  TRY_ASSIGN(std::size_t n, decoder_->read(static_cast<std::uint8_t*>(buffer), size));
  if (n == 0) {
    done_ = true;
    if (produced_ != expected_size_) return invalid("entry " + name_ + " is shorter than its declared size");
    if (crc_ != expected_crc_) return Error("CRC-32 mismatch in entry " + name_);
    return std::size_t{0};
  }
  // Checked before the bytes are handed on, so that a damaged or hostile entry
  // cannot pour out more than it declared.
  if (n > expected_size_ - produced_)
    return invalid("entry " + name_ + " holds more data than its declared size");
  produced_ += n;
  crc_ = crc32_update(crc_, buffer, n);
  return n;
}

}  // namespace vexmark
