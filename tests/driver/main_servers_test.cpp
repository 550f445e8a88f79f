// The influx and openmetrics output taken by the real servers, as
// installed: an influxd of its own on free ports of 127.0.0.1, written to
// and queried over HTTP, and promtool's blocks dumped sample by sample.
// Each keeps all its files in the test's folder and stops what it starts.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_command.h"
#include "support/run_program.h"

namespace {

// Returns a TCP port of 127.0.0.1 that was free a moment ago, or 0.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// Writes all of data to fd. Returns true, or false on a failed write.
bool SendAll(int fd, const std::string& data) {
  for (std::size_t at = 0; at < data.size();) {
    const ssize_t put = write(fd, data.data() + at, data.size() - at);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    at += static_cast<std::size_t>(put);
  }
  return true;
}

struct HttpReply {
  int status = 0;  // 0: no connection, or no reply
  std::string body;
};

// Sends one HTTP/1.0 request to 127.0.0.1:port and reads the reply to its
// end; a reply in csv is asked for. Gives up after 30 s of silence.
HttpReply Http(int port, const std::string& method, const std::string& target,
               const std::string& body = "") {
  HttpReply reply;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval wait{30, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return reply;
  }
  const std::string request = method + " " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" +
                              "Accept: application/csv\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
  std::string text;
  if (SendAll(fd, request)) {
    char chunk[65536];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) > 0) {
      text.append(chunk, static_cast<std::size_t>(got));
    }
  }
  close(fd);
  const std::size_t end = text.find("\r\n\r\n");
  if (text.rfind("HTTP/1.", 0) != 0 || end == std::string::npos) return reply;
  reply.status = std::atoi(text.c_str() + 9);
  reply.body = text.substr(end + 4);
  return reply;
}

std::string UrlEncode(const std::string& text) {
  std::string encoded;
  for (const char character : text) {
    const auto c = static_cast<unsigned char>(character);
    if (std::isalnum(c) || c == '_' || c == '.' || c == '-' || c == '*') {
      encoded += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      encoded += hex;
    }
  }
  return encoded;
}

// An influxd of the test's own, all its files in one folder.
struct Influxd {
  pid_t pid = -1;
  int port = 0;
  std::string log;
  Influxd() = default;
  Influxd(const Influxd&) = delete;
  Influxd& operator=(const Influxd&) = delete;
  ~Influxd() { Stop(); }
  void Stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status;
    WaitForChild(pid, &status);  // killed after ten seconds
    pid = -1;
  }
};

// Starts influxd with a throwaway configuration under folder (data, meta
// and wal; no reporting, no monitor store, every listener on a free port
// of 127.0.0.1) and waits for its /ping. Returns true once it answers.
bool StartInfluxd(const std::string& folder, Influxd* server) {
  // A port taken by someone else between FreePort and influxd's bind ends
  // that start; another pair of ports is tried.
  for (int attempt = 0; attempt < 3; ++attempt) {
    server->port = FreePort();
    const std::string config = folder + "/influxdb.conf";
    std::ostringstream text;
    text << "reporting-disabled = true\n"
         << "bind-address = \"127.0.0.1:" << FreePort() << "\"\n"
         << "[meta]\n  dir = \"" << folder << "/meta\"\n  logging-enabled = false\n"
         << "[data]\n  dir = \"" << folder << "/data\"\n  wal-dir = \"" << folder
         << "/wal\"\n  query-log-enabled = false\n"
         << "[monitor]\n  store-enabled = false\n"
         << "[continuous_queries]\n  enabled = false\n"
         << "[http]\n  bind-address = \"127.0.0.1:" << server->port
         << "\"\n  log-enabled = false\n";
    WriteFileBytes(config, text.str());
    server->log = folder + "/influxd.log";
    server->pid = fork();
    if (server->pid == 0) {
      setsid();
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // a test that dies takes its server along
      const int in = open("/dev/null", O_RDONLY);
      const int log = open(server->log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (in < 0 || log < 0 || chdir(folder.c_str()) != 0) _exit(126);
      dup2(in, 0);
      dup2(log, 1);
      dup2(log, 2);
      setenv("TMPDIR", folder.c_str(), 1);
      setenv("HOME", folder.c_str(), 1);
      execlp("influxd", "influxd", "run", "-config", config.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 300; ++i) {
      if (Http(server->port, "GET", "/ping").status == 204) return true;
      int status;
      if (waitpid(server->pid, &status, WNOHANG) == server->pid) {
        server->pid = -1;
        break;
      }
      usleep(100000);
    }
    server->Stop();
  }
  return false;
}

// The rows of an influx csv reply, each by its column names.
std::vector<std::map<std::string, std::string>> CsvRows(const std::string& body) {
  std::vector<std::map<std::string, std::string>> rows;
  std::istringstream lines(body);
  std::string line;
  std::vector<std::string> names;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> cells;
    std::istringstream fields(line);
    for (std::string cell; std::getline(fields, cell, ',');) cells.push_back(cell);
    if (cells.empty()) continue;
    if (cells[0] == "name") {
      names = cells;
      continue;
    }
    std::map<std::string, std::string> row;
    for (std::size_t i = 0; i < cells.size() && i < names.size(); ++i) row[names[i]] = cells[i];
    rows.push_back(row);
  }
  return rows;
}

// The text of field in section of the JSON summary (each counter is a
// section of its own; "" for the top level), as it stands.
std::string JsonField(const std::string& json, const std::string& section,
                      const std::string& field) {
  std::size_t at = section.empty() ? 0 : json.find("\"" + section + "\": {");
  at = json.find("\"" + field + "\": ", at);
  if (at == std::string::npos) return "";
  at += field.size() + 4;
  return json.substr(at, json.find_first_of(",\n", at) - at);
}

const char* const kCounters[] = {"min_polling_loops", "max_polling_loops", "bytes_received",
                                 "bytes_transmitted", "disk_bytes_read", "disk_bytes_written",
                                 "packets_routed", "stations_in_use"};

// 1000 records half a second apart; every tenth has no maxPollingLoops,
// and so no utilization figure.
std::string HalfSecondData(std::uint32_t seed) {
  std::vector<StatRecord> records;
  for (std::uint32_t i = 0; i < 1000; ++i) {
    records.push_back({i % 50, i % 10 == 9 ? 0 : 100 + i, 4294967295u - 1000 * i - seed,
                       4000000 * i, i * i, 7 * seed, i % 3, 20 + i % 9});
  }
  return MakeServerData({1700000000, 1700000500}, records);
}

TEST(SrvtallyServers, InfluxdbTakesTheLinesAndGivesBackTheSummarysFigures) {
  if (FindInPath("influxd").empty()) {
    GTEST_SKIP() << "influxd is not installed (Debian: influxdb)";
  }
  ScratchDir dir;
  Influxd server;
  ASSERT_TRUE(StartInfluxd(dir.path, &server)) << ReadFileBytes(server.log);
  ASSERT_EQ(Http(server.port, "POST", "/query?q=" + UrlEncode("CREATE DATABASE load")).status,
            200);
  for (const char* host : {"web1", "web2"}) {
    SCOPED_TRACE(host);
    WriteFileBytes(dir.Path("in.dat"), HalfSecondData(host[3] == '1' ? 0 : 5));
    ProgramRun run;
    run.dir = dir.path;
    run.args = {"in.dat", "--format=influx", "--label", std::string("host=") + host,
                "--summary-json=run.json", "--force"};
    run.stdoutPath = dir.Path("run.lp");
    ProgramResult converted = RunSrvtally(run);
    ASSERT_EQ(converted.status, 0) << converted.err;
    const HttpReply written = Http(server.port, "POST", "/write?db=load&precision=ns",
                                   ReadFileBytes(dir.Path("run.lp")));
    ASSERT_EQ(written.status, 204) << written.body;

    const std::string json = ReadFileBytes(dir.Path("run.json"));
    const std::string where = " FROM srvtally WHERE host='" + std::string(host) + "'";
    const std::string query = "/query?db=load&epoch=ns&q=";
    const auto figures = CsvRows(
        Http(server.port, "GET", query + UrlEncode("SELECT count(*), sum(*), max(*)" + where))
            .body);
    ASSERT_EQ(figures.size(), 1u);
    const auto& row = figures[0];
    for (const char* counter : kCounters) {
      SCOPED_TRACE(counter);
      const std::string name = counter;
      // Two samples half a second apart stay two points.
      EXPECT_EQ(row.at("count_" + name), JsonField(json, "", "records_written"));
      std::string mean = JsonField(json, counter, "mean");  // of 1000 records: 3 decimals
      mean.erase(mean.find('.'), 1);
      EXPECT_EQ(row.at("sum_" + name), std::to_string(std::stoll(mean)));
      // The summary's upper maxPollingLoops is the last record's.
      if (name != "max_polling_loops") {
        EXPECT_EQ(row.at("max_" + name), JsonField(json, counter, "upper"));
      }
    }
    EXPECT_EQ(row.at("count_utilization"), JsonField(json, "utilization", "count"));
    EXPECT_EQ(std::stod(row.at("max_utilization")),
              std::stod(JsonField(json, "utilization", "highest")));
    const auto last = CsvRows(
        Http(server.port, "GET", query + UrlEncode("SELECT last(max_polling_loops)" + where))
            .body);
    const auto first = CsvRows(
        Http(server.port, "GET", query + UrlEncode("SELECT first(stations_in_use)" + where))
            .body);
    ASSERT_EQ(last.size(), 1u);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(last[0].at("last"), JsonField(json, "max_polling_loops", "upper"));
    const long long start = std::stoll(JsonField(json, "start", "epoch"));
    EXPECT_EQ(first[0].at("time"), std::to_string(start * 1000000000));
    // Record 1000 of 1000 over 500 s: 499.5 s after the start.
    EXPECT_EQ(last[0].at("time"), std::to_string(start * 1000000000 + 499500000000));
  }
  // The second label made a second series beside the first.
  const std::string count = "SELECT count(bytes_received) FROM srvtally GROUP BY host";
  const auto series =
      CsvRows(Http(server.port, "GET", "/query?db=load&q=" + UrlEncode(count)).body);
  ASSERT_EQ(series.size(), 2u);
  EXPECT_EQ(series[0].at("tags") + " " + series[0].at("count"), "host=web1 1000");
  EXPECT_EQ(series[1].at("tags") + " " + series[1].at("count"), "host=web2 1000");
  server.Stop();
}

// 3000 records 90.5 s apart: 75 hours, some 38 blocks of two hours.
constexpr std::uint32_t kLongRecords = 3000;
constexpr std::int64_t kLongStart = 1600000000;
constexpr std::int64_t kLongSpan = 271500;

StatRecord LongRecord(std::uint32_t i) {
  return {i % 97, 100 + i % 7, 4294967295u - i, i * 1000, i % 5, 0, i % 3, 30 + i % 4};
}

TEST(SrvtallyServers, PromtoolBuildsBlocksOfEverySampleFromEachFileOfTheSeries) {
  if (FindInPath("promtool").empty()) {
    GTEST_SKIP() << "promtool is not installed (Debian: prometheus)";
  }
  ScratchDir dir;
  std::vector<StatRecord> records;
  for (std::uint32_t i = 0; i < kLongRecords; ++i) records.push_back(LongRecord(i));
  WriteFileBytes(dir.Path("in.dat"),
                 MakeServerData({static_cast<std::int32_t>(kLongStart),
                                 static_cast<std::int32_t>(kLongStart + kLongSpan)},
                                records));
  ProgramRun run;
  run.dir = dir.path;
  run.args = {"in.dat", "RUN", "-N1000", "--format=openmetrics", "--label", "host=web \"1\""};
  ProgramResult converted = RunSrvtally(run);
  ASSERT_EQ(converted.status, 0) << converted.err;
  for (const char* file : {"RUN.TY0", "RUN.TY1", "RUN.TY2"}) {
    CommandResult created = RunCommand(
        {"promtool", "tsdb", "create-blocks-from", "openmetrics", file, "blocks"}, dir.path, {},
        dir);
    ASSERT_EQ(created.status, 0) << file << ": " << created.out << created.err;
  }
  int blocks = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path("blocks"))) {
    if (std::filesystem::exists(entry.path() / "meta.json")) ++blocks;
  }
  EXPECT_GE(blocks, 38);
  // A database folder to promtool, which opens it as a server would.
  std::filesystem::create_directory(dir.Path("blocks/wal"));
  CommandResult dumped = RunCommand({"promtool", "tsdb", "dump", "blocks"}, dir.path, {}, dir);
  ASSERT_EQ(dumped.status, 0) << dumped.err;

  // Every sample once, by its name and millisecond, with its value.
  const char* const kNames[] = {"utilization_percent", "min_polling_loops", "max_polling_loops",
                                "bytes_received",      "bytes_transmitted", "disk_bytes_read",
                                "disk_bytes_written",  "packets_routed",    "stations_in_use"};
  std::map<std::string, double> expected;
  for (std::uint32_t i = 0; i < kLongRecords; ++i) {
    const StatRecord& r = records[i];
    const std::int64_t millis =
        (kLongStart * 1000000000 + std::int64_t{i} * kLongSpan * 1000000000 / kLongRecords) /
        1000000;
    const std::uint64_t percent = (100u * r.minPollingLoops + r.maxPollingLoops / 2) /
                                  r.maxPollingLoops;
    for (int f = 0; f < 9; ++f) {
      expected[std::string("srvtally_") + kNames[f] + " " + std::to_string(millis)] =
          f == 0 ? 100.0 - static_cast<double>(percent) : Counter(r, f - 1);
    }
  }
  std::map<std::string, double> samples;
  std::istringstream lines(dumped.out);
  const std::string labels = "\", host=\"web \\\"1\\\"\"} ";
  for (std::string line; std::getline(lines, line);) {
    const std::size_t nameEnd = line.find(labels);
    ASSERT_EQ(line.rfind("{__name__=\"", 0), 0u) << line;
    ASSERT_NE(nameEnd, std::string::npos) << line;
    std::istringstream rest(line.substr(nameEnd + labels.size()));
    double value;
    std::string millis;
    rest >> value >> millis;
    const std::string key = line.substr(11, nameEnd - 11) + " " + millis;
    EXPECT_EQ(samples.count(key), 0u) << key;
    samples[key] = value;
  }
  EXPECT_EQ(samples.size(), expected.size());
  for (const auto& [key, value] : expected) {
    if (samples.count(key) == 0 || samples[key] != value) {
      ADD_FAILURE() << key << ": " << value << " expected, " << samples[key] << " dumped";
      break;
    }
  }
}

}  // namespace
