#include "bin/vexmark/speculation.h"

#include <condition_variable>
#include <mutex>
#include <utility>

#include "archive/extract.h"
#include "archive/speculative_entry.h"
#include "input/input.h"
#include "platform/io/arriving_file.h"
#include "platform/io/chunk_pipe.h"
#include "platform/io/thread.h"
#include "scan/parse_sql.h"

namespace vexmark {

struct Speculation::State {
  ArrivingFile arriving;
  std::filesystem::path directory;
  bool write_dump = false;

  std::mutex mutex;
  std::condition_variable opened;
  // Guarded by mutex until the thread is joined: whether the entry's opening
  // is over, and the entry when it opened. Its record stays as it was opened,
  // so it is compared while the thread decodes.
  bool open_done = false;
  std::optional<SpeculativeEntry> entry;
  // The thread's own until it is joined.
  std::optional<HeldScan> held;
  std::optional<Thread> thread;

  Status run();
  void stop();
};

Status Speculation::State::run() {
  Result<SpeculativeEntry> made = SpeculativeEntry::open(arriving, directory, write_dump);
  Status opening = made ? Status() : Status(made.error());
  SpeculativeEntry* speculative = nullptr;
  {
    std::lock_guard lock(mutex);
    if (made) {
      entry.emplace(std::move(made).value());
      speculative = &*entry;
    }
    open_done = true;
    opened.notify_all();
  }
  if (speculative == nullptr) return opening;
  ChunkPipe pipe;
  ProducerThread decoder(pipe, [speculative](ChunkPipe& feed) { return speculative->decode(feed); });
  if (!decoder.started()) return Error("no thread for the decoder of the entry read ahead");
  Result<HeldScan> scanned = scan_held(pipe);
  if (!scanned) pipe.abandon();
  TRY(decoder.join());
  TRY_ASSIGN(HeldScan scan, std::move(scanned));
  held.emplace(std::move(scan));
  return {};
}

// Whatever it was doing, the thread ends at its next read of the archive; its
// error is no one's, and its files go.
void Speculation::State::stop() {
  arriving.cancel();
  if (thread) static_cast<void>(thread->join());
  thread.reset();
  entry.reset();
  held.reset();
}

Speculation::Speculation(std::unique_ptr<State> state) : state_(std::move(state)) {}

Speculation::~Speculation() { state_->stop(); }

std::unique_ptr<Speculation> Speculation::start(const std::filesystem::path& directory, bool write_dump) {
  auto state = std::make_unique<State>();
  state->directory = directory;
  state->write_dump = write_dump;
  State* running = state.get();
  state->thread = Thread::start([running] { return running->run(); });
  if (!state->thread) return nullptr;
  return std::unique_ptr<Speculation>(new Speculation(std::move(state)));
}

ArrivingFile& Speculation::arriving() { return state_->arriving; }

std::optional<Result<CreatureRecords>> Speculation::take(SqlEntry& chosen) {
  State& state = *state_;
  state.arriving.end();
  bool same = false;
  {
    std::unique_lock lock(state.mutex);
    state.opened.wait(lock, [&] { return state.open_done; });
    same = state.entry && state.entry->is(chosen);
  }
  if (!same || !state.thread) {
    state.stop();
    return std::nullopt;
  }
  const Status ran = state.thread->join();
  state.thread.reset();
  if (!ran || !state.held) {
    state.stop();
    return std::nullopt;
  }
  // The lines come as the scan of the decoding gives them, and an error of
  // the dump's own after them, as the decoding's error wins.
  print_scan_line(chosen.path());
  CreatureRecords table = print_held_scan(std::move(*state.held), chosen.path(), chosen.size());
  const Status committed = state.entry->commit_to(chosen);
  state.stop();
  if (!committed) return Result<CreatureRecords>(committed.error());
  return Result<CreatureRecords>(std::move(table));
}

}  // namespace vexmark
