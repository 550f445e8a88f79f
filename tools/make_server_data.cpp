// Writes a server data file of made-up but plausible samples, for examples and benchmarks.
// The same seed always gives the same bytes: the random numbers and every value derived
// from them use integer arithmetic only, and the file is written little-endian by shifts.

#include <cerrno>
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

constexpr const char* kProgram = "make_server_data";
constexpr std::size_t kHeaderBytes = 8;
constexpr std::size_t kRecordBytes = 32;
constexpr std::size_t kBufferBytes = std::size_t{1} << 20;  // a whole number of records
constexpr std::int32_t kLoadFull = 10000;                    // load in hundredths of a percent

struct GeneratorOptions {
    std::uint64_t records = 1000;
    std::uint64_t seed = 1;
    std::int64_t startTime = 699649509;  // 1992-03-03 14:05:09 EST
    std::int64_t intervalSeconds = 60;
    std::int64_t riseFallGroup = 0;  // 0: simulated samples; else the length of each rise and fall
    const char* outputPath = nullptr;
};

// The slowly moving state of the simulated server between two samples.
struct ServerState {
    std::uint64_t random = 0;
    std::uint32_t machineMaximum = 0;
    std::int32_t load = 0;
    std::int32_t loadVelocity = 0;
    std::int32_t burstLeft = 0;
    std::int32_t stations = 0;
};

// Returns the next number of the splitmix64 sequence kept in state.
std::uint64_t NextRandom(std::uint64_t& state) {
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t mixed = state;
    mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9ULL;
    mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBULL;
    return mixed ^ (mixed >> 31);
}

// Returns a number from 0 to limit - 1 (0 when limit is 0), without modulo bias worth noticing.
std::uint32_t RandomBelow(std::uint64_t& state, std::uint32_t limit) {
    return static_cast<std::uint32_t>(((NextRandom(state) >> 32) * limit) >> 32);
}

// Returns true in about percent out of 100 calls.
bool RandomChance(std::uint64_t& state, std::uint32_t percent) {
    return RandomBelow(state, 100) < percent;
}

// Returns a number with exactly digits decimal digits (1 to 10); ten digits stay below 2^31.
std::uint32_t RandomWithDigits(std::uint64_t& state, std::int32_t digits) {
    static constexpr std::uint32_t kLow[] = {0,         1,          10,         100,
                                             1000,      10000,      100000,     1000000,
                                             10000000,  100000000,  1000000000};
    static constexpr std::uint32_t kHigh[] = {0,         9,          99,         999,
                                              9999,      99999,      999999,     9999999,
                                              99999999,  999999999,  1999999999};
    if (digits < 1) digits = 1;
    if (digits > 10) digits = 10;
    const auto index = static_cast<std::size_t>(digits);
    return kLow[index] + RandomBelow(state, kHigh[index] - kLow[index] + 1);
}

// Returns the state of a freshly started server for the seed.
ServerState StartServer(std::uint64_t seed) {
    ServerState server;
    server.random = seed;
    server.machineMaximum = 1000 + RandomBelow(server.random, 101);
    server.load = static_cast<std::int32_t>(RandomBelow(server.random, kLoadFull + 1));
    server.stations = 2 + static_cast<std::int32_t>(RandomBelow(server.random, 30));
    return server;
}

// Moves the load one step: a damped random walk that turns back at idle and at full load.
void StepLoad(ServerState& server) {
    server.loadVelocity += static_cast<std::int32_t>(RandomBelow(server.random, 121)) - 60;
    server.loadVelocity -= server.loadVelocity / 16;
    if (server.loadVelocity > 400) server.loadVelocity = 400;
    if (server.loadVelocity < -400) server.loadVelocity = -400;
    server.load += server.loadVelocity;
    if (server.load < 0) {
        server.load = 0;
        server.loadVelocity = -server.loadVelocity / 2;
    } else if (server.load > kLoadFull) {
        server.load = kLoadFull;
        server.loadVelocity = -server.loadVelocity / 2;
    }
}

// Returns a byte count for one interval: often zero when idle, up to ten digits in a burst.
std::uint32_t MakeByteCount(ServerState& server, std::uint32_t zeroPercent) {
    if (RandomChance(server.random, zeroPercent)) return 0;
    std::int32_t digits = 1 + server.load * 6 / kLoadFull;
    digits += static_cast<std::int32_t>(RandomBelow(server.random, 4)) - 1;
    if (server.burstLeft > 0) digits += 2 + static_cast<std::int32_t>(RandomBelow(server.random, 2));
    return RandomWithDigits(server.random, digits);
}

// Returns a disk byte count: a whole number of 512-byte sectors, zero in about zeroPercent cases.
std::uint32_t MakeDiskCount(ServerState& server, std::uint32_t zeroPercent) {
    if (RandomChance(server.random, zeroPercent)) return 0;
    std::int32_t digits = 1 + server.load * 4 / kLoadFull;
    digits += static_cast<std::int32_t>(RandomBelow(server.random, 3)) - 1;
    if (server.burstLeft > 0) digits += 2;
    if (digits > 6) digits = 6;  // below 2^31 bytes
    return RandomWithDigits(server.random, digits) * 512;
}

// Fills counters with the next sample's eight counters, in file order.
void MakeRecord(ServerState& server, std::uint32_t counters[8]) {
    StepLoad(server);
    if (server.burstLeft > 0) {
        --server.burstLeft;
    } else if (RandomChance(server.random, 3)) {
        server.burstLeft = 1 + static_cast<std::int32_t>(RandomBelow(server.random, 12));
    }
    if (RandomChance(server.random, 8)) {
        server.stations += RandomChance(server.random, 50) ? 1 : -1;
        if (server.stations < 1) server.stations = 1;
        if (server.stations > 250) server.stations = 250;
    }
    const std::uint32_t maximum = server.machineMaximum - RandomBelow(server.random, 3);
    const auto idle = static_cast<std::uint32_t>(kLoadFull - server.load);
    counters[0] = static_cast<std::uint32_t>(std::uint64_t{maximum} * idle / kLoadFull);
    counters[1] = maximum;
    counters[2] = MakeByteCount(server, 10);
    counters[3] = MakeByteCount(server, 12);
    counters[4] = MakeDiskCount(server, 45);
    counters[5] = MakeDiskCount(server, 55);
    counters[6] = RandomChance(server.random, 60) ? 0 : RandomBelow(server.random, 40);
    counters[7] = static_cast<std::uint32_t>(server.stations);
}

// Fills counters with sample number record of data that rises and then falls again over each run
// of group samples, the shape that drives a middle-pivot partition to quadratic time.
void MakeRiseFallRecord(std::uint64_t record, std::uint64_t group, std::uint32_t counters[8]) {
    const std::uint64_t k = record % group;
    const auto height = static_cast<std::uint32_t>(std::min(k, group - 1 - k));
    counters[0] = 500 + height % 500;
    counters[1] = 1000;
    for (std::size_t c = 2; c < 8; ++c) counters[c] = height * static_cast<std::uint32_t>(2 * c + 1);
}

// Stores value at out[0..3], least significant byte first.
void EncodeFixed32(unsigned char* out, std::uint32_t value) {
    out[0] = static_cast<unsigned char>(value);
    out[1] = static_cast<unsigned char>(value >> 8);
    out[2] = static_cast<unsigned char>(value >> 16);
    out[3] = static_cast<unsigned char>(value >> 24);
}

// Returns 0 and the number in value when text is a whole decimal number within [low, high], else -1.
int ParseNumber(std::string_view text, std::int64_t low, std::int64_t high, std::int64_t& value) {
    std::int64_t parsed = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, parsed);
    if (error != std::errc{} || stop != end || parsed < low || parsed > high) return -1;
    value = parsed;
    return 0;
}

// Returns 0 with the options filled in, or -1 after writing what is wrong and the usage line.
int ScanArguments(int argc, char** argv, GeneratorOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.size() < 2 || argument[0] != '-') {
            if (options.outputPath != nullptr) {
                std::fprintf(stderr, "%s: more than one output file given\n", kProgram);
                return -1;
            }
            options.outputPath = argv[i];
            continue;
        }
        const char* option = argv[i];
        const char letter = argument[1];
        std::string_view text = argument.substr(2);
        if (text.empty() && i + 1 < argc && std::strchr("nstir", letter) != nullptr) text = argv[++i];
        std::int64_t value = 0;
        int status = -1;
        switch (letter) {
        case 'n':
            status = ParseNumber(text, 0, INT64_C(4294967295), value);
            options.records = static_cast<std::uint64_t>(value);
            break;
        case 's':
            status = ParseNumber(text, 0, INT64_MAX, value);
            options.seed = static_cast<std::uint64_t>(value);
            break;
        case 't':
            status = ParseNumber(text, INT32_MIN, INT32_MAX, value);
            options.startTime = value;
            break;
        case 'i':
            status = ParseNumber(text, 0, INT32_MAX, value);
            options.intervalSeconds = value;
            break;
        case 'r':
            status = ParseNumber(text, 1, INT32_MAX, value);
            options.riseFallGroup = value;
            break;
        default:
            break;
        }
        if (status != 0) {
            if (argv[i] == option) {
                std::fprintf(stderr, "%s: bad option %s\n", kProgram, option);
            } else {
                std::fprintf(stderr, "%s: bad value %s for %s\n", kProgram, argv[i], option);
            }
            return -1;
        }
    }
    if (options.outputPath == nullptr) {
        std::fprintf(stderr, "%s: no output file given\n", kProgram);
        return -1;
    }
    const auto span = static_cast<std::int64_t>(options.records) * options.intervalSeconds;
    if (options.startTime + span > INT32_MAX) {
        std::fprintf(stderr, "%s: end time does not fit 32 bits; use fewer records or a shorter interval\n",
                     kProgram);
        return -1;
    }
    return 0;
}

// Returns 0 when the whole buffer was written, else -1.
int WriteBlock(std::FILE* file, const unsigned char* data, std::size_t size) {
    return std::fwrite(data, 1, size, file) == size ? 0 : -1;
}

// Returns 0 after writing the header and every record to file, or -1 on the first failed write.
int WriteServerData(std::FILE* file, const GeneratorOptions& options) {
    std::vector<unsigned char> buffer(kBufferBytes);
    const std::int64_t endTime =
        options.startTime + static_cast<std::int64_t>(options.records) * options.intervalSeconds;
    EncodeFixed32(buffer.data(), static_cast<std::uint32_t>(options.startTime));
    EncodeFixed32(buffer.data() + 4, static_cast<std::uint32_t>(endTime));
    if (WriteBlock(file, buffer.data(), kHeaderBytes) != 0) return -1;

    ServerState server = StartServer(options.seed);
    std::size_t used = 0;
    std::uint32_t counters[8];
    for (std::uint64_t record = 0; record < options.records; ++record) {
        if (options.riseFallGroup > 0) {
            MakeRiseFallRecord(record, static_cast<std::uint64_t>(options.riseFallGroup), counters);
        } else {
            MakeRecord(server, counters);
        }
        for (std::size_t k = 0; k < 8; ++k) EncodeFixed32(buffer.data() + used + 4 * k, counters[k]);
        used += kRecordBytes;
        if (used == buffer.size()) {
            if (WriteBlock(file, buffer.data(), used) != 0) return -1;
            used = 0;
        }
    }
    return WriteBlock(file, buffer.data(), used);
}

}  // namespace

int main(int argc, char** argv) {
    GeneratorOptions options;
    if (ScanArguments(argc, argv, options) != 0) {
        std::fprintf(stderr, "usage: %s [-n RECORDS] [-s SEED] [-t START_TIME] [-i INTERVAL_SECONDS] [-r GROUP] OUTPUT_FILE\n"
                     "  -r GROUP  counters that rise and fall again over every GROUP records\n",
                     kProgram);
        return 1;
    }
    std::FILE* file = std::fopen(options.outputPath, "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "%s: cannot open %s: %s\n", kProgram, options.outputPath, std::strerror(errno));
        return 1;
    }
    std::setvbuf(file, nullptr, _IONBF, 0);  // whole blocks are written from our own buffer
    const int written = WriteServerData(file, options);
    const int writeErrno = errno;
    const int closed = std::fclose(file);
    if (written != 0 || closed != 0) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", kProgram, options.outputPath,
                     std::strerror(written != 0 ? writeErrno : errno));
        return 1;
    }
    return 0;
}
