#pragma once
// The first entry of an archive that is still arriving, decoded as its bytes
// come in: read from its local header alone, its content written (when asked)
// to a temporary file of the run and handed on in chunks. Nothing of it counts
// until the archive has arrived and its central directory chooses the very
// same entry; the temporary file then takes the place of the dump's own
// decoding, and is removed otherwise.

#include <filesystem>
#include <memory>

#include "platform/core/error.h"

namespace vexmark {

class ArrivingFile;
class ChunkPipe;
class SqlEntry;

class SpeculativeEntry {
 public:
  SpeculativeEntry(SpeculativeEntry&&) noexcept;
  SpeculativeEntry& operator=(SpeculativeEntry&&) noexcept;
  ~SpeculativeEntry();

  // Waits for the local header at the start of `archive` and opens the entry
  // it announces, when its name ends in ".sql" and it can be decoded from the
  // header alone; with `write_dump`, makes the temporary file in `directory`
  // (a private directory of the run) that the content goes to. Fails
  // otherwise, or when the archive ends or is cancelled first.
  static Result<SpeculativeEntry> open(ArrivingFile& archive, const std::filesystem::path& directory,
                                       bool write_dump);

  // Decodes the entry to its end, checking its sizes and CRC-32 against its
  // local header, writing the dump when asked and handing every chunk to
  // `feed` until its reader abandons it. Fails at the first error.
  Status decode(ChunkPipe& feed);

  // True when `chosen`, the entry the archive's directory chose, is this one:
  // the same offset, name, method, sizes and CRC-32.
  bool is(const SqlEntry& chosen) const;

  // Once decode() has succeeded and is(chosen): makes the dump it wrote
  // appear as `chosen`'s own.
  Status commit_to(SqlEntry& chosen);

  struct State;

 private:
  explicit SpeculativeEntry(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace vexmark
