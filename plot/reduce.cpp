// srvtally-plot-reduce: reads srvtally's csv lines on standard input and
// writes the points that srvtally-plot draws, at most one per pixel column,
// in constant memory at any input length. One thread reads blocks of whole
// lines, a few read their lines side by side, and this one adds them up in
// order.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "points.h"

namespace {

constexpr const char* kProgram = "srvtally-plot-reduce";
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
constexpr unsigned kMostWorkers = 3;

enum BlockState { BLOCK_FREE, BLOCK_FILLED, BLOCK_READ };

// One block of whole lines on its way from the input to the reduction.
struct Block {
  std::vector<char> text = std::vector<char>(kBlockBytes);
  std::size_t size = 0;
  BlockState state = BLOCK_FREE;
  std::uint64_t number = 0;  // in the input, from 0
  bool last = false;         // the input ends after it
  std::size_t rest = 0;      // with last: bytes after the last line end
  int readError = 0;         // with last: errno of a failed read, or 0
  bool overlong = false;     // the block holds no line end
  CsvBlock read;
};

// The blocks and what the threads share.
struct Pipeline {
  std::mutex mutex;
  std::condition_variable freed;   // a block is free again: for the reading thread
  std::condition_variable filled;  // a block is filled: for the workers
  std::condition_variable read;    // a block's lines are read: for this thread
  std::vector<Block> blocks;
  std::uint64_t nextToRead = 0;  // the next block a worker takes
  bool stopped = false;          // the reduction ended early
};

// Fills block with what standard input holds after the carry bytes at its
// start, up to its size or the end of input. Returns 0, or errno.
int FillBlock(Block* block, std::size_t carry, bool* ended) {
  std::size_t held = carry;
  *ended = false;
  while (held < block->text.size()) {
    const ssize_t got = read(0, block->text.data() + held, block->text.size() - held);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) {
      *ended = true;
      break;
    }
    held += static_cast<std::size_t>(got);
  }
  block->size = held;
  return 0;
}

// Reads standard input into the blocks in turn, each cut after its last
// line end, what follows going to the next. No result: the last block says
// how the input ended.
void ReadInput(Pipeline* pipeline) {
  std::vector<char> carry;
  for (std::uint64_t number = 0;; ++number) {
    Block& block = pipeline->blocks[number % pipeline->blocks.size()];
    {
      std::unique_lock<std::mutex> lock(pipeline->mutex);
      pipeline->freed.wait(lock, [&] { return pipeline->stopped || block.state == BLOCK_FREE; });
      if (pipeline->stopped) return;
    }
    std::copy(carry.begin(), carry.end(), block.text.begin());
    bool ended;
    const int error = FillBlock(&block, carry.size(), &ended);
    const char* text = block.text.data();
    const char* lastEnd = static_cast<const char*>(memrchr(text, '\n', block.size));
    const std::size_t whole = lastEnd == nullptr ? 0 : static_cast<std::size_t>(lastEnd - text) + 1;
    block.number = number;
    block.readError = error;
    block.overlong = whole == 0 && block.size == block.text.size();
    block.last = error != 0 || ended || block.overlong;
    block.rest = block.size - whole;
    carry.assign(text + whole, text + block.size);
    block.size = whole;
    std::lock_guard<std::mutex> lock(pipeline->mutex);
    block.state = BLOCK_FILLED;
    pipeline->filled.notify_one();
    if (block.last) return;
  }
}

// Reads the lines of each filled block in turn, side by side with the other
// workers. No result.
void ReadBlocks(Pipeline* pipeline) {
  for (;;) {
    Block* block;
    {
      std::unique_lock<std::mutex> lock(pipeline->mutex);
      pipeline->filled.wait(lock, [&] {
        Block& next = pipeline->blocks[pipeline->nextToRead % pipeline->blocks.size()];
        return pipeline->stopped ||
               (next.state == BLOCK_FILLED && next.number == pipeline->nextToRead);
      });
      if (pipeline->stopped) return;
      block = &pipeline->blocks[pipeline->nextToRead % pipeline->blocks.size()];
      ++pipeline->nextToRead;
      // The next worker waits for the block after the last one.
      if (block->last) pipeline->nextToRead = UINT64_MAX;
    }
    ReadCsvBlock(block->text.data(), block->size, block->number == 0, false, &block->read);
    std::lock_guard<std::mutex> lock(pipeline->mutex);
    block->state = BLOCK_READ;
    pipeline->read.notify_one();
  }
}

// Adds the blocks to the reduction in their order until the input ends or
// a line is bad. Returns POINTS_OK, POINTS_BAD_LINE, or an errno (above 0)
// of a failed read.
int AddBlocks(Pipeline* pipeline, Reduction* reduction) {
  for (std::uint64_t number = 0;; ++number) {
    Block& block = pipeline->blocks[number % pipeline->blocks.size()];
    {
      std::unique_lock<std::mutex> lock(pipeline->mutex);
      pipeline->read.wait(lock, [&] { return block.state == BLOCK_READ; });
    }
    int result = AddCsvBlock(reduction, block.read);
    if (result == POINTS_OK && block.last) {
      if (block.readError != 0) return block.readError;
      // A line longer than a block is no line of srvtally's.
      if (block.overlong) {
        ++reduction->lines;
        return POINTS_BAD_LINE;
      }
      return EndCsv(reduction, block.rest);
    }
    if (result != POINTS_OK) return result;
    std::lock_guard<std::mutex> lock(pipeline->mutex);
    block.state = BLOCK_FREE;
    pipeline->freed.notify_one();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s COLUMNS <CSV >POINTS\n", kProgram);
    return 2;
  }
  char* end = nullptr;
  errno = 0;
  const unsigned long columns = std::strtoul(argv[1], &end, 10);
  if (*argv[1] < '1' || *argv[1] > '9' || *end != '\0' || errno != 0 || columns > 100000) {
    std::fprintf(stderr, "%s: COLUMNS must be a whole number from 1 to 100000\n", kProgram);
    return 2;
  }
  Reduction reduction;
  StartReduction(&reduction, columns);
  // The reading thread and this one take two processors.
  const unsigned workers =
      std::clamp(std::thread::hardware_concurrency(), 3u, kMostWorkers + 2) - 2;
  Pipeline pipeline;
  pipeline.blocks.resize(workers + 3);
  std::vector<std::thread> threads;
  threads.emplace_back(ReadInput, &pipeline);
  for (unsigned i = 0; i < workers; ++i) threads.emplace_back(ReadBlocks, &pipeline);
  const int result = AddBlocks(&pipeline, &reduction);
  if (result != POINTS_OK) {
    if (result > 0) {
      std::fprintf(stderr, "%s: cannot read standard input: %s\n", kProgram,
                   std::strerror(result));
    } else {
      std::fprintf(stderr, "%s: line %llu is not srvtally's csv\n", kProgram,
                   static_cast<unsigned long long>(reduction.lines));
    }
    // The reading thread may wait on an input that never ends.
    std::fflush(stderr);
    _exit(1);
  }
  {
    std::lock_guard<std::mutex> lock(pipeline.mutex);
    pipeline.stopped = true;
    pipeline.freed.notify_all();
    pipeline.filled.notify_all();
  }
  for (std::thread& thread : threads) thread.join();
  WriteColumns(stdout, reduction);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: cannot write the points: %s\n", kProgram, std::strerror(errno));
    return 1;
  }
  return 0;
}
