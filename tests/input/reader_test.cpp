// The header and record reads over real descriptors: files cut at every
// length, pipes that deliver a few bytes at a time, and failing reads.
#include "input/reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_program.h"

namespace {

// Opens bytes, stored in a scratch file, as an input stream.
void OpenBytes(const ScratchDir& dir, const std::string& bytes, InputStream* stream) {
  std::string path = dir.Path("in.dat");
  WriteFileBytes(path, bytes);
  ASSERT_EQ(OpenInputStream(stream, path.c_str()), 0);
}

const unsigned char kOddRecord[] = {
    0x01, 0x00, 0x00, 0x00,  // minPollingLoops 1
    0xff, 0xff, 0xff, 0xff,  // maxPollingLoops 4294967295
    0x00, 0x00, 0x00, 0x80,  // bytesReceived 2147483648
    0x0d, 0x0a, 0x1a, 0x00,  // bytesTransmitted: CR, LF and ^Z bytes
    0x1a, 0x00, 0x00, 0x00,  // diskBytesRead 26
    0x0a, 0x0d, 0x00, 0x00,  // diskBytesWritten 0x0d0a
    0x78, 0x56, 0x34, 0x12,  // packetsRouted 0x12345678
    0x00, 0x00, 0x00, 0x00,  // stationsInUse 0
};

TEST(GetTimes, DecodesSignedLittleEndianTimes) {
  ScratchDir dir;
  InputStream stream;
  OpenBytes(dir, std::string("\xff\xff\xff\xff\x00\x00\x00\x00", 8), &stream);
  TestTimes times;
  ASSERT_EQ(GetTimes(&stream, &times), READ_OK);
  EXPECT_EQ(times.startTime, -1);
  EXPECT_EQ(times.endTime, 0);
  StatRecord record;
  EXPECT_EQ(GetRecord(&stream, &record), READ_EOF);
  CloseInputStream(&stream);
}

TEST(GetRecord, ReadsCountersUnchangedWhateverTheirBytes) {
  ScratchDir dir;
  InputStream stream;
  OpenBytes(dir, std::string(8, '\0') + std::string(reinterpret_cast<const char*>(kOddRecord),
                                                     sizeof kOddRecord),
            &stream);
  TestTimes times;
  ASSERT_EQ(GetTimes(&stream, &times), READ_OK);
  StatRecord record;
  ASSERT_EQ(GetRecord(&stream, &record), READ_OK);
  EXPECT_EQ(record.minPollingLoops, 1u);
  EXPECT_EQ(record.maxPollingLoops, 4294967295u);
  EXPECT_EQ(record.bytesReceived, 2147483648u);
  EXPECT_EQ(record.bytesTransmitted, 0x001a0a0du);
  EXPECT_EQ(record.diskBytesRead, 26u);
  EXPECT_EQ(record.diskBytesWritten, 0x0d0au);
  EXPECT_EQ(record.packetsRouted, 0x12345678u);
  EXPECT_EQ(record.stationsInUse, 0u);
  EXPECT_EQ(GetRecord(&stream, &record), READ_EOF);
  CloseInputStream(&stream);
}

// Every length from 0 to 3 records and a bit: the header needs 8 bytes,
// then every whole 32 bytes is one record and a cut-off tail is the end,
// whose length is told only once the end is reached.
TEST(GetRecord, CountsWholeRecordsAtEveryFileLength) {
  ScratchDir dir;
  std::string full;
  for (int i = 0; i < 8 + 3 * 32 + 16; ++i) full.push_back(static_cast<char>(i * 7));
  for (std::size_t length = 0; length <= full.size(); ++length) {
    SCOPED_TRACE("length " + std::to_string(length));
    InputStream stream;
    OpenBytes(dir, full.substr(0, length), &stream);
    TestTimes times;
    int header = GetTimes(&stream, &times);
    if (length < 8) {
      EXPECT_EQ(header, READ_EOF);
      CloseInputStream(&stream);
      continue;
    }
    ASSERT_EQ(header, READ_OK);
    int records = 0;
    StatRecord record;
    int status;
    while ((status = GetRecord(&stream, &record)) == READ_OK) {
      ++records;
      EXPECT_EQ(PartialRecordBytes(&stream), 0);
    }
    EXPECT_EQ(status, READ_EOF);
    EXPECT_EQ(records, static_cast<int>((length - 8) / 32));
    EXPECT_EQ(PartialRecordBytes(&stream), static_cast<int>((length - 8) % 32));
    CloseInputStream(&stream);
  }
}

// Records that arrive a few bytes at a time, across many buffer refills,
// are put together whole and in order; so is the count of a cut-off tail
// that arrives in two pieces.
TEST(GetRecord, JoinsRecordsThatArriveInPieces) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int kRecords = 5000;
  std::thread writer([&] {
    std::string bytes(8, '\0');
    for (int i = 0; i < kRecords; ++i) {
      for (int k = 0; k < 8; ++k) {
        std::uint32_t value = static_cast<std::uint32_t>(i * 8 + k);
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>(value >> (8 * b)));
      }
    }
    bytes.append(20, '\x0a');
    for (std::size_t at = 0; at < bytes.size(); at += 13) {
      std::size_t size = std::min<std::size_t>(13, bytes.size() - at);
      if (write(fds[1], bytes.data() + at, size) != static_cast<ssize_t>(size)) break;
    }
    close(fds[1]);
  });
  InputStream stream;
  AttachInputStream(&stream, fds[0]);
  TestTimes times;
  ASSERT_EQ(GetTimes(&stream, &times), READ_OK);
  StatRecord record;
  int count = 0;
  while (GetRecord(&stream, &record) == READ_OK) {
    ASSERT_EQ(record.minPollingLoops, static_cast<std::uint32_t>(count * 8));
    ASSERT_EQ(record.stationsInUse, static_cast<std::uint32_t>(count * 8 + 7));
    ++count;
  }
  EXPECT_EQ(count, kRecords);
  EXPECT_TRUE(stream.eof);
  EXPECT_EQ(PartialRecordBytes(&stream), 20);
  writer.join();
  CloseInputStream(&stream);
}

// A read that fails (here: a directory) is an error, not the end.
TEST(GetTimes, ReportsAFailingReadAsAnError) {
  ScratchDir dir;
  InputStream stream;
  ASSERT_EQ(OpenInputStream(&stream, dir.path.c_str()), 0);
  TestTimes times;
  EXPECT_EQ(GetTimes(&stream, &times), READ_ERROR);
  StatRecord record;
  EXPECT_EQ(GetRecord(&stream, &record), READ_ERROR);
  EXPECT_EQ(PartialRecordBytes(&stream), 0);
  CloseInputStream(&stream);
}

// The bytes of count records, record i holding i * 8 + k in counter k.
std::string CountingRecords(int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    for (int k = 0; k < 8; ++k) {
      const auto value = static_cast<std::uint32_t>(i * 8 + k);
      for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>(value >> (8 * b)));
    }
  }
  return bytes;
}

// Reads stream to its end in blocks of capacity records in units of unit,
// checking that the records come in order and that every block but the
// last holds whole units. Returns the records read and the last status.
int ReadAllBlocks(InputStream* stream, std::size_t capacity, std::size_t unit, int* status) {
  std::vector<unsigned char> area(capacity * kRecordSize + kInputPage);
  int total = 0;
  do {
    const unsigned char* records = nullptr;
    std::size_t count = 0;
    *status = GetRecordBlock(stream, area.data(), capacity, unit, &records, &count);
    EXPECT_LE(count, capacity);
    if (*status == READ_OK) {
      EXPECT_EQ(count % unit, 0u) << "a block of part of a unit";
    }
    for (std::size_t i = 0; i < count; ++i, ++total) {
      StatRecord record;
      DecodeRecord(records + i * kRecordSize, &record);
      EXPECT_EQ(record.minPollingLoops, static_cast<std::uint32_t>(total * 8));
      EXPECT_EQ(record.stationsInUse, static_cast<std::uint32_t>(total * 8 + 7));
    }
  } while (*status == READ_OK);
  return total;
}

// Blocks over a file of every length around their size: full blocks of
// whole units, then at the end every whole record left (a short last unit
// too), the cut-off tail counted as GetRecord counts it.
TEST(GetRecordBlock, TakesWholeUnitsAndAtTheEndEveryWholeRecord) {
  ScratchDir dir;
  const std::string full = std::string(8, '\0') + CountingRecords(13) + std::string(31, 'x');
  for (std::size_t length = 8; length <= full.size(); length += 5) {
    for (const std::size_t unit : {std::size_t{1}, std::size_t{3}}) {
      SCOPED_TRACE(testing::Message() << "length " << length << ", unit " << unit);
      InputStream stream;
      OpenBytes(dir, full.substr(0, length), &stream);
      TestTimes times;
      ASSERT_EQ(GetTimes(&stream, &times), READ_OK);
      int status = READ_OK;
      EXPECT_EQ(ReadAllBlocks(&stream, 2 * unit, unit, &status),
                static_cast<int>((length - 8) / 32));
      EXPECT_EQ(status, READ_EOF);
      EXPECT_EQ(PartialRecordBytes(&stream), static_cast<int>((length - 8) % 32));
      CloseInputStream(&stream);
    }
  }
}

// A file's records are read to where they lie as far into a page as they
// lie in the file.
TEST(GetRecordBlock, ReadsAsAlignedInMemoryAsInTheFile) {
  ScratchDir dir;
  const std::size_t kCapacity = kInputBufferSize / kRecordSize * 2;
  InputStream stream;
  OpenBytes(dir, std::string(8, '\0') + CountingRecords(static_cast<int>(4 * kCapacity)),
            &stream);
  TestTimes times;
  ASSERT_EQ(GetTimes(&stream, &times), READ_OK);
  std::vector<unsigned char> area(kCapacity * kRecordSize + kInputPage);
  std::size_t before = 0;  // records before the block
  for (int block = 0; block < 4; ++block) {
    const unsigned char* records = nullptr;
    std::size_t count = 0;
    ASSERT_EQ(GetRecordBlock(&stream, area.data(), kCapacity, 1, &records, &count), READ_OK);
    // The first takes what the header's read brought, the others are full.
    if (block > 0) {
      ASSERT_EQ(count, kCapacity);
    }
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(records) % kInputPage,
              (8 + before * kRecordSize) % kInputPage)
        << "block " << block;
    before += count;
  }
  CloseInputStream(&stream);
}

// From a pipe a block ends at a read that came back short once it holds a
// whole unit: the records arrive as they come, the rest of a unit waits
// for the next block, and nothing is lost or doubled.
TEST(GetRecordBlock, HandsOverWhatAPipeGaveInWholeUnits) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int kRecords = 3000;
  std::thread writer([&] {
    const std::string bytes = std::string(8, '\0') + CountingRecords(kRecords) + "partial";
    for (std::size_t at = 0; at < bytes.size(); at += 1000) {
      const std::size_t size = std::min<std::size_t>(1000, bytes.size() - at);
      if (write(fds[1], bytes.data() + at, size) != static_cast<ssize_t>(size)) break;
      usleep(200);
    }
    close(fds[1]);
  });
  InputStream stream;
  AttachInputStream(&stream, fds[0]);
  TestTimes times;
  ASSERT_EQ(GetTimes(&stream, &times), READ_OK);
  int status = READ_OK;
  EXPECT_EQ(ReadAllBlocks(&stream, 700, 7, &status), kRecords);
  EXPECT_EQ(status, READ_EOF);
  EXPECT_EQ(PartialRecordBytes(&stream), 7);
  writer.join();
  CloseInputStream(&stream);
}

TEST(GetRecordBlock, ReportsAFailingReadAsAnError) {
  ScratchDir dir;
  InputStream stream;
  ASSERT_EQ(OpenInputStream(&stream, dir.path.c_str()), 0);
  std::vector<unsigned char> area(4 * kRecordSize + kInputPage);
  const unsigned char* records = nullptr;
  std::size_t count = 1;
  EXPECT_EQ(GetRecordBlock(&stream, area.data(), 4, 1, &records, &count), READ_ERROR);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(stream.errorNumber, EISDIR);
  EXPECT_EQ(PartialRecordBytes(&stream), 0);
  CloseInputStream(&stream);
}

}  // namespace
