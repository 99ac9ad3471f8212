/*
 * Assembles a ZIP archive as a byte string. For each entry, make_zip deflates or copies the data,
 * appends a local header, the name and the content to the archive, and collects the matching
 * central directory record in a second string, which follows the last entry and is closed by the
 * end record. The uncompressed size and the CRC-32 come from the real data unless the entry
 * declares others, and a declared value goes into both headers alike. The compressed size is that
 * of the bytes stored.
 */
#include "program/faults/zip_fixture.h"

#include <zlib.h>

#include <stdexcept>
#include <utility>

namespace vexmark::testing {

namespace {

void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// The low half goes first, as ZIP numbers are little-endian: 0x04034b50 comes out as the bytes 50
// 4B 03 04.
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

std::string raw_deflate(const std::string& data) {
  z_stream z{};
  // Negative window bits: raw deflate, as ZIP stores it, without a zlib header.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // deflateBound gives the worst case for the parameters set above, so the single deflate call
  // below has room to finish the stream.
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  deflateEnd(&z);
  // Any other result means that the stream is incomplete. The check follows deflateEnd so that the
  // throw does not leak zlib's state.
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
  out.resize(z.total_out);
  return out;
}

}  // namespace

ZipEntry stored_entry(std::string name, std::string data) {
  ZipEntry entry;
  entry.name = std::move(name);
  entry.data = std::move(data);
  return entry;
}

ZipEntry deflated_entry(std::string name, std::string data, std::optional<std::uint32_t> declared_size) {
  ZipEntry entry = stored_entry(std::move(name), std::move(data));
  entry.deflate = true;
  entry.declared_size = declared_size;
  return entry;
}

std::string make_zip(const std::vector<ZipEntry>& entries) {
  std::string archive, directory;
  for (const ZipEntry& entry : entries) {
    const std::string stored = entry.deflate ? raw_deflate(entry.data) : entry.data;
    // ZIP takes the CRC over the uncompressed data, also for a deflated entry.
    const auto crc = entry.declared_crc.value_or(static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()), static_cast<uInt>(entry.data.size()))));
    const std::uint32_t method = entry.deflate ? 8 : 0;
    const auto compressed = static_cast<std::uint32_t>(stored.size());
    const std::uint32_t size = entry.declared_size.value_or(static_cast<std::uint32_t>(entry.data.size()));
    const auto name_length = static_cast<std::uint32_t>(entry.name.size());
    // Read before the local header is appended, so it points at that header's first byte; for the
    // first entry it is 0.
    const auto offset = static_cast<std::uint32_t>(archive.size());

    put32(archive, 0x04034b50);
    put16(archive, 20);  // version needed
    put16(archive, 0);   // flags
    put16(archive, method);
    put16(archive, 0);       // time
    put16(archive, 0x5C21);  // date: 2026-01-01
    put32(archive, crc);
    put32(archive, compressed);
    put32(archive, size);
    put16(archive, name_length);
    put16(archive, 0);  // extra length
    archive += entry.name;
    archive += stored;

    put32(directory, 0x02014b50);
    put16(directory, 0x031E);  // made by: Unix, 3.0
    put16(directory, 20);
    put16(directory, 0);
    put16(directory, method);
    put16(directory, 0);
    put16(directory, 0x5C21);
    put32(directory, crc);
    put32(directory, compressed);
    put32(directory, size);
    put16(directory, name_length);
    put16(directory, 0);  // extra length
    put16(directory, 0);  // comment length
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    // The upper 16 bits hold the Unix mode, here a regular file with permissions 0644, as the Unix
    // "made by" value above tells a reader.
    put32(directory, 0100644U << 16);
    put32(directory, offset);
    directory += entry.name;
  }
  const auto directory_offset = static_cast<std::uint32_t>(archive.size());
  archive += directory;
  put32(archive, 0x06054b50);
  put16(archive, 0);
  put16(archive, 0);
  // Two counts, the entries on this disk and the entries in all; they are equal because the
  // archive is in one piece.
  put16(archive, static_cast<std::uint32_t>(entries.size()));
  put16(archive, static_cast<std::uint32_t>(entries.size()));
  put32(archive, static_cast<std::uint32_t>(directory.size()));
  put32(archive, directory_offset);
  put16(archive, 0);
  return archive;
}

}  // namespace vexmark::testing
