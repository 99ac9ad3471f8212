// Throughput of ChunkPipe with a producer and a consumer that do nothing else:
// the cost of the hand-over alone (two copies of each byte, a lock per chunk).
//
//   g++ -O2 -std=c++20 -Isrc bench/chunk_pipe_bench.cc src/platform/chunk_pipe.cc -pthread -o /tmp/pipe_bench
//   /tmp/pipe_bench [MB] [push size] [read size]
//
// The defaults, 2000 MB pushed 32 KiB at a time and read 64 KiB at a time, are
// what a ZIP entry's decoder and the scanner's line reader do.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/io/chunk_pipe.h"

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 2000;
  const std::size_t push_size = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 32 * 1024;
  const std::size_t read_size = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 64 * 1024;
  const std::size_t total = megabytes * 1000 * 1000;
  std::vector<char> source(push_size, 'x');
  std::vector<char> sink(read_size);

  const auto seconds_since = [](auto start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };

  const auto start = std::chrono::steady_clock::now();
  vexmark::ChunkPipe pipe;
  vexmark::ProducerThread producer(pipe, [&](vexmark::ChunkPipe& p) -> vexmark::Status {
    for (std::size_t done = 0; done < total; done += push_size)
      p.push(source.data(), std::min(push_size, total - done));
    return {};
  });
  std::size_t received = 0;
  while (true) {
    auto count = pipe.read(sink.data(), sink.size());
    if (!count || count.value() == 0) break;
    received += count.value();
  }
  (void)producer.join();
  const double pipe_seconds = seconds_since(start);
  if (received != total) {
    std::fprintf(stderr, "received %zu of %zu bytes\n", received, total);
    return 1;
  }
  std::printf("pipe %8.0f MB/s  (%zu MB, pushes of %zu, reads of %zu)\n", megabytes / pipe_seconds, megabytes,
              push_size, read_size);
  return 0;
}
