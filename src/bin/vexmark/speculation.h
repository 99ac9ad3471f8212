#pragma once
// The scan of a downloaded archive made while it arrives. A thread of its own
// reads the download's file as it grows, decodes the first entry its local
// header announces, scans it and (with -k) writes the dump to a temporary
// file of the private directory, all without a word. Once the archive has
// arrived and its entry has been chosen and opened as on every route, the
// result is taken when it is of that very entry, and the scan's lines are
// printed then; otherwise it is dropped, and the job goes on from the
// complete file as it would have without it.

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/core/error.h"
#include "scan/creature.h"

namespace vexmark {

class ArrivingFile;
class SqlEntry;

class Speculation {
 public:
  // Starts reading what arrives in the download's ArrivingFile, writing the
  // dump in `directory` when `write_dump`; nothing when no thread can be had.
  static std::unique_ptr<Speculation> start(const std::filesystem::path& directory, bool write_dump);
  Speculation(const Speculation&) = delete;
  Speculation& operator=(const Speculation&) = delete;
  // Stops the reading, waits for the thread and removes its files.
  ~Speculation();

  // What the download tells of its file.
  ArrivingFile& arriving();

  // Once the download has ended: the scan of `chosen`, its lines printed and
  // its dump made to appear as decode() would make it, when the speculation
  // read exactly that entry to its end without an error; nothing otherwise,
  // having stopped the speculation and removed what it wrote.
  std::optional<Result<CreatureRecords>> take(SqlEntry& chosen);

  struct State;

 private:
  explicit Speculation(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace vexmark
