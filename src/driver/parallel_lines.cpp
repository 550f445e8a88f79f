// Blocks pass through a ring: the calling thread reads one into a free
// place, a worker lays out its lines, the calling thread writes them and
// frees the place. Blocks are taken and written in the order they were
// read, so the output is the one-thread loop's; the ring's size bounds the
// memory, whatever the input's length.
#include "driver/parallel_lines.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "aggregate/group_statistics.h"
#include "aggregate/medians.h"
#include "input/reader.h"
#include "report/stats_line.h"

namespace {

// Records a block holds: 256 KiB of input, a few hundred KiB of lines.
constexpr std::size_t kBlockRecords = 8192;
// The room of a block's lines, at most: fewer records to a block whose
// lines may be long (labels).
constexpr std::size_t kBlockTextRoom = kBlockRecords * kDataLineRoom;
// The longest statistics line, labels aside (stats_line.h): one whose
// labels still fit the room it reserves is written as a line of that room.
constexpr std::size_t kLongestStatsLine = 1000;
constexpr int kBlocksPerWorker = 2;
constexpr std::size_t kRingRecordBytes = 8 * 1024 * 1024;
// And the blocks whose last lines the sink may still hold, written.
constexpr int kHeldBlocks = kHeldTexts;

// Each on cache lines of its own: the workers write their blocks and their
// own state on every record.
struct alignas(64) Block {
  std::unique_ptr<unsigned char[]> area;  // the records as read, and room to align them
  std::unique_ptr<char[]> text;           // the lines, one after another
  std::unique_ptr<std::uint32_t[]> ends;  // where each line ends in text
  std::unique_ptr<RunStatistics> statistics;  // with the JSON summary
  const unsigned char* records = nullptr;
  std::size_t count = 0;            // records
  std::uint64_t firstRecord = 0;    // the number of the first, from 1
  std::size_t lines = 0;
  StatRanges ranges;
  bool formatted = false;           // under the mutex
};

struct alignas(64) Worker {
  CsvLeadCache cache;  // its own: the csv lines of each worker are made of its last
  NanoCursor cursor;   // of the influx lines, likewise
  MedianBuffers medians;
  std::unique_ptr<GroupScratch> scratch;  // with --stats
  std::thread thread;
};

struct Pipeline {
  const LinePlan* plan = nullptr;  // shared: only read
  const DatabaseLines* database = nullptr;  // influx and labelled csv; shared too
  const std::vector<GroupStatistic>* stats = nullptr;  // with --stats: its lines' list
  std::string_view labelColumns;  // of a statistics line
  bool medianMode = false;
  StatRanges emptyRanges;
  std::size_t capacity = 0;  // records a block takes: whole groups with -M
  std::size_t unit = 1;      // records a block holds a multiple of
  std::size_t places = 0;    // blocks in the ring
  std::size_t textRoom = 0;  // bytes of a block's lines, at most
  std::unique_ptr<Block[]> blocks;
  std::unique_ptr<Worker[]> workers;
  int started = 0;
  // Shared with the workers, under the mutex.
  std::mutex mutex;
  std::condition_variable readable;   // a block was read, or the workers are to stop
  std::condition_variable formatted;  // a block's lines are laid out
  std::uint64_t blocksRead = 0;
  std::uint64_t blocksTaken = 0;
  bool stopping = false;
};

// Returns the records a block takes before they are rounded to whole
// groups: SRVTALLY_TEST_BLOCK_RECORDS when it holds a positive number (the
// tests make small inputs cross many blocks), else kBlockRecords.
std::size_t GetBlockRecords() {
  const char* text = std::getenv("SRVTALLY_TEST_BLOCK_RECORDS");
  if (text == nullptr) return kBlockRecords;
  char* end = nullptr;
  const unsigned long records = std::strtoul(text, &end, 10);
  return *text != '\0' && *end == '\0' && records > 0 && records <= kBlockRecords
             ? records
             : kBlockRecords;
}

// Lays out the line of record, number recordNumber in the input, at out,
// which has the room of a line of the run: the one place a worker makes a
// line. Returns its length.
inline std::size_t FormatLine(const Pipeline& pipeline, Worker* worker, const StatRecord& record,
                              std::uint64_t recordNumber, char* out) {
  if (pipeline.database == nullptr) {
    return FormatDataLine(*pipeline.plan, record, recordNumber, &worker->cache, out);
  }
  return FormatDatabaseLine(*pipeline.database, *pipeline.plan, &worker->cursor, &worker->cache,
                            record, recordNumber, out);
}

// Lays out the statistics line of the group in worker's medians, n
// records whose first is recordNumber, at out, which has the room of a
// line of the run. Returns its length.
std::size_t FormatGroupLine(const Pipeline& pipeline, Worker* worker, std::int16_t n,
                            std::uint64_t recordNumber, char* out) {
  GroupStatistics group;
  ComputeGroupStatistics(&worker->medians, n, *pipeline.stats, pipeline.plan->paths,
                         worker->scratch.get(), &group);
  std::size_t length = FormatStatsLine(group, *pipeline.stats, recordNumber,
                                       pipeline.plan->clock, &worker->cache, out);
  if (pipeline.labelColumns.empty()) return length;
  // The labels before the line end.
  std::memcpy(out + length - 1, pipeline.labelColumns.data(), pipeline.labelColumns.size());
  length += pipeline.labelColumns.size();
  out[length - 1] = '\n';
  return length;
}

// Lays out the lines of block and folds its ranges and statistics, as the
// one-thread loop does over its records. No result.
void FormatBlock(const Pipeline& pipeline, Worker* worker, Block* block) {
  const LinePlan& plan = *pipeline.plan;
  const VectorPaths paths = plan.paths;
  StatRanges ranges = pipeline.emptyRanges;
  RunStatistics* statistics = block->statistics.get();
  if (statistics != nullptr) InitRunStatistics(statistics);
  MedianBuffers* medians = &worker->medians;
  char* const text = block->text.get();
  std::size_t used = 0;
  std::size_t lines = 0;
  std::int16_t groupCount = 0;
  StatRecord record;
  StatRecord medianRecord;
  for (std::size_t i = 0; i < block->count; ++i) {
    DecodeRecord(block->records + i * kRecordSize, &record);
    UpdateRanges(&ranges, record, paths);
    if (statistics != nullptr) UpdateRunStatistics(statistics, record);
    const StatRecord* line = &record;
    std::uint64_t recordNumber = block->firstRecord + i;
    if (pipeline.medianMode) {
      CopyData(record, medians, groupCount, paths);
      ++groupCount;
      // A short last group has no line, as in the one-thread loop.
      if (groupCount < medians->size) continue;
      recordNumber -= static_cast<std::uint64_t>(medians->size - 1);
      if (pipeline.stats != nullptr) {
        used += FormatGroupLine(pipeline, worker, groupCount, recordNumber, text + used);
        block->ends[lines++] = static_cast<std::uint32_t>(used);
        groupCount = 0;
        continue;
      }
      ComputeMedians(&medianRecord, medians, groupCount, paths);
      groupCount = 0;
      line = &medianRecord;
    }
    used += FormatLine(pipeline, worker, *line, recordNumber, text + used);
    block->ends[lines++] = static_cast<std::uint32_t>(used);
  }
  block->lines = lines;
  block->ranges = ranges;
}

// Takes the blocks in the order they were read until the pipeline stops.
// No result.
void RunWorker(Pipeline* pipeline, Worker* worker) {
  std::unique_lock<std::mutex> lock(pipeline->mutex);
  for (;;) {
    while (!pipeline->stopping && pipeline->blocksTaken == pipeline->blocksRead) {
      pipeline->readable.wait(lock);
    }
    if (pipeline->stopping) return;
    Block* block = &pipeline->blocks[pipeline->blocksTaken++ % pipeline->places];
    lock.unlock();
    FormatBlock(*pipeline, worker, block);
    lock.lock();
    block->formatted = true;
    pipeline->formatted.notify_one();
  }
}

// Makes the ring and the workers' own state for workers workers. Returns
// true, or false when memory is not to be had or a line's room is more than
// the sink's buffer (such a line is written another way).
bool CreatePipeline(Pipeline* pipeline, const RunOptions& options, const LinePlan& plan,
                    const DatabaseLines* database, int workers, const RunTotals& totals) {
  pipeline->plan = &plan;
  pipeline->database = database;
  pipeline->medianMode = options.medianMode;
  InitRanges(&pipeline->emptyRanges);
  std::size_t lineRoom = database == nullptr ? kDataLineRoom : GetDatabaseLineRoom(*database);
  if (totals.groupScratch != nullptr) {
    pipeline->stats = &options.stats;
    if (database != nullptr) pipeline->labelColumns = database->labels.csvColumns;
    // Labels that could pass the room go another way in the one-thread loop.
    if (pipeline->labelColumns.size() > kMaxStatsLine - kLongestStatsLine) return false;
    lineRoom = kMaxStatsLine + pipeline->labelColumns.size();
  }
  if (lineRoom > kOutputBufferSize) return false;
  pipeline->unit = options.medianMode ? static_cast<std::size_t>(options.medianGroup) : 1;
  std::size_t lines = GetBlockRecords() / pipeline->unit;
  if (lines > kBlockTextRoom / lineRoom) lines = kBlockTextRoom / lineRoom;
  if (lines == 0) lines = 1;
  pipeline->capacity = lines * pipeline->unit;
  // Fewer blocks of large groups, so that their records take no more than
  // kRingRecordBytes; enough still for every worker and the held lines.
  const std::size_t most = static_cast<std::size_t>(workers * kBlocksPerWorker + kHeldBlocks);
  const std::size_t fewest = static_cast<std::size_t>(workers + kHeldBlocks);
  const std::size_t fit = kRingRecordBytes / (pipeline->capacity * kRecordSize);
  pipeline->places = fit >= most ? most : fit <= fewest ? fewest : fit;
  pipeline->textRoom = lines * lineRoom;
  pipeline->blocks.reset(new (std::nothrow) Block[pipeline->places]);
  // One more for the reading thread, which lays out a block while it waits.
  pipeline->workers.reset(new (std::nothrow) Worker[static_cast<std::size_t>(workers) + 1]);
  if (!pipeline->blocks || !pipeline->workers) return false;
  for (std::size_t i = 0; i < pipeline->places; ++i) {
    Block& block = pipeline->blocks[i];
    // Pages that no line reaches are never touched, so cost no memory.
    block.area.reset(new (std::nothrow) unsigned char[pipeline->capacity * kRecordSize +
                                                      kInputPage]);
    block.text.reset(new (std::nothrow) char[pipeline->textRoom]);
    block.ends.reset(new (std::nothrow) std::uint32_t[lines]);
    const bool withStatistics = totals.statistics != nullptr;
    if (withStatistics) block.statistics.reset(new (std::nothrow) RunStatistics);
    if (!block.area || !block.text || !block.ends || (withStatistics && !block.statistics)) {
      return false;
    }
  }
  for (std::size_t i = 0; i <= static_cast<std::size_t>(workers); ++i) {
    Worker& worker = pipeline->workers[i];
    if (options.medianMode && CreateMedianBuffers(&worker.medians, options.medianGroup) != 0) {
      return false;
    }
    if (pipeline->stats != nullptr) {
      worker.scratch.reset(new (std::nothrow) GroupScratch);
      if (!worker.scratch) return false;
    }
  }
  return true;
}

// Starts the workers with every signal blocked, so that signals reach the
// calling thread alone, as in a run without workers. Returns the number
// started.
int StartWorkers(Pipeline* pipeline, int workers) {
  sigset_t every;
  sigset_t before;
  sigfillset(&every);
  pthread_sigmask(SIG_BLOCK, &every, &before);
  int started = 0;
  for (; started < workers; ++started) {
    Worker* worker = &pipeline->workers[static_cast<std::size_t>(started)];
    try {
      worker->thread = std::thread(RunWorker, pipeline, worker);
    } catch (const std::system_error&) {
      break;  // the system has no more threads to give: go on with fewer
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  pipeline->started = started;
  return started;
}

// Stops the workers, each after the block it has in hand, and waits for
// them. No result.
void StopWorkers(Pipeline* pipeline) {
  {
    std::lock_guard<std::mutex> lock(pipeline->mutex);
    pipeline->stopping = true;
  }
  pipeline->readable.notify_all();
  for (std::size_t i = 0; i < static_cast<std::size_t>(pipeline->started); ++i) {
    pipeline->workers[i].thread.join();
  }
}

// Returns true when reading input cannot wait long: a regular file, or
// anything else that has bytes or its end ready.
bool IsInputReady(const InputStream* input, bool regular) {
  if (regular) return true;
  pollfd ready = {input->fd, POLLIN, 0};
  return poll(&ready, 1, 0) > 0;
}

// Folds the ranges and statistics of block into totals. No result.
void FoldBlock(const Block& block, RunTotals* totals) {
  if (block.count == 0) return;
  MergeRanges(&totals->ranges, block.ranges);
  if (totals->statistics != nullptr) MergeRunStatistics(totals->statistics, *block.statistics);
  totals->recordsRead += static_cast<std::int64_t>(block.count);
}

// Waits until block is laid out; meanwhile lays out any block that no
// worker has taken, as one more of them. No result.
void WaitForBlock(Pipeline* pipeline, const Block* block) {
  Worker* reader = &pipeline->workers[static_cast<std::size_t>(pipeline->started)];
  std::unique_lock<std::mutex> lock(pipeline->mutex);
  while (!block->formatted) {
    if (pipeline->blocksTaken == pipeline->blocksRead) {
      pipeline->formatted.wait(lock);
      continue;
    }
    Block* spare = &pipeline->blocks[pipeline->blocksTaken++ % pipeline->places];
    lock.unlock();
    FormatBlock(*pipeline, reader, spare);
    lock.lock();
    spare->formatted = true;
  }
}

// The loop of the calling thread: reads blocks into the free places of the
// ring, writes the oldest once it is laid out, and frees it once the sink
// holds none of its lines. Returns as ConvertRecordsInParallel.
int ReadAndWriteBlocks(Pipeline* pipeline, InputStream* input, bool regular, LineSink* sink,
                       RunTotals* totals) {
  std::uint64_t read = 0;
  std::uint64_t written = 0;
  std::uint64_t freed = 0;
  std::uint64_t nextRecord = 1;
  int readStatus = READ_OK;
  for (;;) {
    // Read ahead while there is room, but not into a wait on a pipe while
    // lines are ready to be written.
    while (readStatus == READ_OK && read - freed < pipeline->places &&
           (read == written || IsInputReady(input, regular))) {
      Block* block = &pipeline->blocks[read % pipeline->places];
      readStatus = GetRecordBlock(input, block->area.get(), pipeline->capacity, pipeline->unit,
                                  &block->records, &block->count);
      if (block->count == 0) continue;
      block->firstRecord = nextRecord;
      nextRecord += block->count;
      block->formatted = false;
      ++read;
      {
        std::lock_guard<std::mutex> lock(pipeline->mutex);
        pipeline->blocksRead = read;
      }
      pipeline->readable.notify_one();
    }
    if (written == read) return readStatus;
    Block* block = &pipeline->blocks[written % pipeline->places];
    WaitForBlock(pipeline, block);
    FoldBlock(*block, totals);
    ++written;
    const int status = PutLines(sink, block->text.get(), block->ends.get(), block->lines);
    if (status != RESULT_OK) return status;
    for (; freed < written; ++freed) {
      const char* text = pipeline->blocks[freed % pipeline->places].text.get();
      if (HoldsLines(sink, text, text + pipeline->textRoom)) break;
    }
  }
}

}  // namespace

int CountFormattingThreads(int requested, OutputFormat format, bool regularInput,
                           std::int64_t inputBytes, int onlineCpus) {
  if (format == FORMAT_OPENMETRICS) return 1;
  if (requested > 0) return requested;
  if (!regularInput || inputBytes <= kSmallInputBytes) return 1;
  if (onlineCpus == 0) {
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    onlineCpus = cpus < 1 ? 1 : cpus > kDefaultThreads ? kDefaultThreads : static_cast<int>(cpus);
  }
  return onlineCpus < kDefaultThreads ? onlineCpus : kDefaultThreads;
}

int ConvertRecordsInParallel(InputStream* input, LineSink* sink, const RunOptions& options,
                             const LinePlan& plan, const DatabaseLines* database, int workers,
                             RunTotals* totals) {
  Pipeline pipeline;
  if (!CreatePipeline(&pipeline, options, plan, database, workers, *totals) ||
      StartWorkers(&pipeline, workers) == 0) {
    return NO_THREADS;
  }
  struct stat status;
  const bool regular = fstat(input->fd, &status) == 0 && S_ISREG(status.st_mode);
  const int result = ReadAndWriteBlocks(&pipeline, input, regular, sink, totals);
  StopWorkers(&pipeline);
  // The blocks go with the pipeline: the lines still to be written must not.
  KeepHeldLines(sink);
  return result;
}
