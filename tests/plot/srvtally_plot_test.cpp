// srvtally-plot, run from the source folder with the build's srvtally and
// reduction: the points it draws read back through the picture's own axes,
// hostile names and folders, the refusals to write over its input or onto
// anything but a file, where the picture goes, its failures, its run from
// the build folder and the end of its children on every signal.
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_command.h"
#include "support/run_program.h"

namespace {

const std::string kScript = std::string(SRVTALLY_SOURCE_DIR) + "/plot/srvtally-plot";
const std::string kSample = std::string(SRVTALLY_SOURCE_DIR) + "/examples/sample.dat";
const std::vector<std::string> kPrograms = {"SRVTALLY=" SRVTALLY_BINARY,
                                            "SRVTALLY_PLOT_REDUCE=" SRVTALLY_PLOT_REDUCE_BINARY};
// The colours of the utilization, bytes received and bytes transmitted: the
// mean and the band, and the darker lowest and highest.
const char kBlue[] = "rgb( 31,  95, 168)";
const char kGreen[] = "rgb( 42, 138,  62)";
const char kOrange[] = "rgb(210, 105,  30)";
const char kDarkBlue[] = "rgb( 18,  58, 102)";
const char kDarkGreen[] = "rgb( 22,  80,  42)";
const char kDarkOrange[] = "rgb(138,  69,  19)";
constexpr std::int64_t kMarch3 = 699580800;  // 1992-03-03T00:00:00Z
// The panels of the utilization, the bytes received and transmitted, from
// their top to their bottom in picture coordinates.
constexpr double kPanelTop[3] = {80, 320, 560};
constexpr double kPanelBottom[3] = {300, 540, 780};

struct Point {
  double x;
  double y;
};

// The mapping of one axis from picture coordinates to values, fitted to the
// axis's labelled tics.
struct Scale {
  double offset = 0;
  double slope = 0;
  int tics = 0;
};

// The tics of each axis: x labels "HH:MM" as seconds of the day (or plain
// numbers, for an axis of samples), each panel's y labels as numbers; and
// the plot area's left and right edge.
struct Axes {
  Scale x;
  Scale y[3];
  double left = 0;
  double right = 0;
};

// Returns the picture coordinate of value on scale.
double At(const Scale& scale, double value) { return (value - scale.offset) / scale.slope; }

// Returns the least-squares line through (coordinate, value) pairs.
Scale Fit(const std::vector<Point>& pairs) {
  Scale scale;
  scale.tics = static_cast<int>(pairs.size());
  if (pairs.size() < 2) return scale;
  double mx = 0, my = 0;
  for (const Point& p : pairs) mx += p.x, my += p.y;
  mx /= static_cast<double>(pairs.size());
  my /= static_cast<double>(pairs.size());
  double sxy = 0, sxx = 0;
  for (const Point& p : pairs) sxy += (p.x - mx) * (p.y - my), sxx += (p.x - mx) * (p.x - mx);
  scale.slope = sxy / sxx;
  scale.offset = my - scale.slope * mx;
  return scale;
}

// Returns the axes of svg from its tic marks and their labels.
Axes ReadAxes(const std::string& svg) {
  const std::regex tic(
      "<path stroke='black'  d='M([-0-9.]+),([-0-9.]+) L[^']*'/>\\s*<g transform=\"translate\\("
      "[-0-9.]+,[-0-9.]+\\)\"[^>]*text-anchor=\"(start|middle|end)\">\\s*<text>([^<]*)</text>");
  std::vector<Point> x, y[3];
  Axes axes;
  for (std::sregex_iterator m(svg.begin(), svg.end(), tic), last; m != last; ++m) {
    const double px = std::stod((*m)[1]);
    const double py = std::stod((*m)[2]);
    const std::string anchor = (*m)[3];
    const std::string label = (*m)[4];
    if (anchor == "middle") {
      if (label.size() == 5 && label[2] == ':') {
        x.push_back({px, std::stod(label.substr(0, 2)) * 3600 + std::stod(label.substr(3)) * 60});
      } else {
        char* end;
        const double value = std::strtod(label.c_str(), &end);
        if (end != label.c_str() && *end == '\0') x.push_back({px, value});
      }
    } else if (anchor == "end") {
      for (int panel = 0; panel < 3; ++panel) {
        if (py >= kPanelTop[panel] - 1 && py <= kPanelBottom[panel] + 1) {
          y[panel].push_back({py, std::stod(label)});
        }
      }
      axes.left = px;
    }
  }
  axes.x = Fit(x);
  for (int panel = 0; panel < 3; ++panel) axes.y[panel] = Fit(y[panel]);
  std::smatch grid;
  const std::regex gridline("class=\"gridline\"  d='M[-0-9.]+,[-0-9.]+ L([-0-9.]+),");
  if (std::regex_search(svg, grid, gridline)) {
    axes.right = std::stod(grid[1]);
  }
  return axes;
}

// Returns the coordinate pairs in text, "x,y" separated by anything else.
// (std::regex recurses per character: no use on a path of thousands.)
std::vector<Point> ReadPairs(const std::string& text) {
  std::vector<Point> points;
  const char* p = text.c_str();
  while (*p != '\0') {
    if ((*p >= '0' && *p <= '9') || *p == '-') {
      char* end;
      const double x = std::strtod(p, &end);
      if (*end == ',') {
        const char* after = end + 1;
        const double y = std::strtod(after, &end);
        if (end != after) {
          points.push_back({x, y});
          p = end;
          continue;
        }
      }
      p = end > p ? end : p + 1;
      continue;
    }
    ++p;
  }
  return points;
}

// Returns the values of the attribute that follows each occurrence of
// opening in svg, up to its closing quote.
std::vector<std::string> ReadAttributes(const std::string& svg, const std::string& opening,
                                        const std::string& attribute) {
  std::vector<std::string> values;
  for (std::size_t at = svg.find(opening); at != std::string::npos;
       at = svg.find(opening, at + 1)) {
    const std::size_t tag = svg.find('>', at);
    const std::size_t start = svg.find(attribute, at);
    if (start == std::string::npos || start > tag) continue;
    const std::size_t end = svg.find('\'', start + attribute.size());
    values.push_back(svg.substr(start + attribute.size(), end - start - attribute.size()));
  }
  return values;
}

// Returns the points of the polygons filled in colour: a band's lower edge
// from left to right, then its upper edge back.
std::vector<Point> ReadBand(const std::string& svg, const std::string& colour) {
  std::vector<Point> points;
  for (const std::string& value :
       ReadAttributes(svg, "<polygon fill = '" + colour + "'", "points = '")) {
    for (const Point& p : ReadPairs(value)) points.push_back(p);
  }
  return points;
}

// Returns the points of each line drawn in colour, a list a line.
std::vector<std::vector<Point>> ReadLines(const std::string& svg, const std::string& colour) {
  std::vector<std::vector<Point>> lines;
  for (const std::string& value : ReadAttributes(svg, "<path stroke='" + colour + "'", "d='")) {
    lines.push_back(ReadPairs(value));
  }
  return lines;
}

// Returns the points of the lines drawn in colour, all in one list.
std::vector<Point> ReadLine(const std::string& svg, const std::string& colour) {
  std::vector<Point> points;
  for (const std::vector<Point>& line : ReadLines(svg, colour)) {
    points.insert(points.end(), line.begin(), line.end());
  }
  return points;
}

// Returns the height of the steps at x: the y of the level piece that
// spans x, or NaN when none does.
double StepAt(const std::vector<Point>& steps, double x) {
  for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
    if (steps[i].y == steps[i + 1].y && steps[i].x <= x && x <= steps[i + 1].x) return steps[i].y;
  }
  return NAN;
}

// Returns "each point: K samples" as K, 1 for "each point: one sample", 0
// when the picture says neither.
std::size_t SamplesPerPoint(const std::string& svg) {
  if (svg.find("each point: one sample") != std::string::npos) return 1;
  std::smatch m;
  if (std::regex_search(svg, m, std::regex("each point: ([0-9]+) samples; line: their mean, "
                                           "band: one standard deviation either side of it, "
                                           "thin steps: their lowest and highest"))) {
    return std::stoul(m[1]);
  }
  return 0;
}

// Records whose utilization is percent (max 1000 polling loops, min
// 10 x (100 - percent)), with bytes received and transmitted.
StatRecord Sample(int percent, std::uint32_t received, std::uint32_t transmitted) {
  return {static_cast<std::uint32_t>(10 * (100 - percent)), 1000, received, transmitted, 0, 0, 0, 1};
}

// Runs bash script in dir with the build's programs, args as $1...
CommandResult RunScript(const std::string& script, const std::vector<std::string>& args,
                        const std::string& dir, std::vector<std::string> env,
                        const ScratchDir& scratch) {
  std::vector<std::string> argv = {"bash", "-c", script, "script", kScript};
  argv.insert(argv.end(), args.begin(), args.end());
  env.insert(env.end(), kPrograms.begin(), kPrograms.end());
  return RunCommand(argv, dir, env, scratch);
}

TEST(SrvtallyPlot, DrawsEachSampleOfAShortRunAtItsTimeInUtcAndItsValue) {
  if (FindInPath("gnuplot").empty()) GTEST_SKIP() << "gnuplot is not installed";
  // An hour's header over four samples: at 0, 15, 30 and 45 minutes.
  const std::int64_t start = kMarch3 + 19 * 3600 + 5 * 60 + 9;  // 19:05:09 UTC
  const std::vector<StatRecord> records = {Sample(10, 1000000, 3000000),
                                           Sample(80, 5000000, 1000000),
                                           Sample(35, 2000000, 6000000),
                                           Sample(60, 8000000, 4000000)};
  const std::string data = MakeServerData(
      {static_cast<std::int32_t>(start), static_cast<std::int32_t>(start + 3600)}, records);
  struct Case {
    const char* how;
    const char* script;  // $1 the script, $2 the data file
  };
  const Case cases[] = {
      {"a file", "exec \"$1\" \"$2\" pic.svg"},
      {"standard input", "exec \"$1\" - pic.svg <\"$2\""},
      {"/dev/stdin", "exec \"$1\" /dev/stdin pic.svg <\"$2\""},
      {"a FIFO", "mkfifo fifo && { cat \"$2\" >fifo & } && exec \"$1\" fifo pic.svg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    ScratchDir scratch;
    WriteFileBytes(scratch.Path("run.dat"), data);
    CommandResult plot =
        RunScript(c.script, {scratch.Path("run.dat")}, scratch.path, {"TZ=EST5EDT"}, scratch);
    ASSERT_EQ(plot.status, 0) << plot.err;
    EXPECT_EQ(plot.err, "");
    const std::string svg = ReadFileBytes(scratch.Path("pic.svg"));
    const Axes axes = ReadAxes(svg);
    ASSERT_GE(axes.x.tics, 2);
    for (const Scale& y : axes.y) ASSERT_GE(y.tics, 2);
    EXPECT_EQ(SamplesPerPoint(svg), 1u);
    struct Line {
      const char* colour;
      const char* dark;
      const Scale& scale;
      std::vector<double> values;  // percent, or MB per sample
    };
    const Line lines[] = {{kBlue, kDarkBlue, axes.y[0], {10, 80, 35, 60}},
                          {kGreen, kDarkGreen, axes.y[1], {1, 5, 2, 8}},
                          {kOrange, kDarkOrange, axes.y[2], {3, 1, 6, 4}}};
    for (const Line& line : lines) {
      SCOPED_TRACE(line.colour);
      EXPECT_TRUE(ReadBand(svg, line.colour).empty()) << "no band when each point is one sample";
      EXPECT_TRUE(ReadLines(svg, line.dark).empty()) << "no steps when each point is one sample";
      const std::vector<Point> points = ReadLine(svg, line.colour);
      ASSERT_EQ(points.size(), 4u);
      for (std::size_t i = 0; i < 4; ++i) {
        const double seconds = static_cast<double>(start - kMarch3 + static_cast<std::int64_t>(i) * 900);
        EXPECT_NEAR(points[i].x, At(axes.x, seconds), 0.05) << "sample " << i;
        EXPECT_NEAR(points[i].y, At(line.scale, line.values[i]), 0.05) << "sample " << i;
      }
    }
    for (const char* text : {"Start 1992-03-03 19:05:09 UTC", "End 1992-03-03 20:05:09 UTC",
                             "Elapsed 1:00:00", "4 samples", "Time (UTC)",
                             "Utilization: mean 46.2 %"}) {
      EXPECT_NE(svg.find(text), std::string::npos) << text;
    }
  }
}

TEST(SrvtallyPlot, DrawsTheMeanSpreadAndExtremesOfEveryColumnOfALongRun) {
  if (FindInPath("gnuplot").empty()) GTEST_SKIP() << "gnuplot is not installed";
  const std::int64_t start = kMarch3 + 3600;  // 01:00 to 21:00 UTC
  const std::int64_t elapsed = 20 * 3600;
  const std::size_t n = 100000;
  std::vector<StatRecord> records;
  std::uint64_t state = 99;
  for (std::size_t i = 0; i < n; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const auto random = static_cast<std::uint32_t>(state >> 33);
    // A slow wave with noise, rare spikes, and samples without polling loops.
    const int wave = static_cast<int>(50 + 40 * std::sin(static_cast<double>(i) / 9000.0));
    StatRecord record = Sample(std::clamp(wave + static_cast<int>(random % 11) - 5, 0, 100),
                               random % 20000000, random % 3 == 0 ? random % 50000000 : 0);
    if (random % 1009 == 0) record.bytesReceived = 3000000000u;
    if (random % 2003 == 0) record = Sample(100, record.bytesReceived, record.bytesTransmitted);
    if (random % 31 == 0) record.maxPollingLoops = 0;
    records.push_back(record);
  }
  ScratchDir scratch;
  WriteFileBytes(scratch.Path("long.dat"),
                 MakeServerData({static_cast<std::int32_t>(start),
                                 static_cast<std::int32_t>(start + elapsed)},
                                records));
  CommandResult plot = RunCommand({kScript, "long.dat"}, scratch.path, kPrograms, scratch);
  ASSERT_EQ(plot.status, 0) << plot.err;
  EXPECT_EQ(plot.err, "");
  const std::string svg = ReadFileBytes(scratch.Path("long.svg"));
  EXPECT_LT(svg.size(), 1000000u);
  // librsvg, as libxml2-based viewers, refuses a path over libxml2's limits.
  if (!FindInPath("rsvg-convert").empty()) {
    CommandResult png = RunCommand({"rsvg-convert", "-o", "long.png", "long.svg"}, scratch.path,
                                   {}, scratch);
    EXPECT_EQ(png.status, 0) << png.err;
  }
  EXPECT_NE(svg.find("100000 samples"), std::string::npos);
  const Axes axes = ReadAxes(svg);
  const std::size_t k = SamplesPerPoint(svg);
  ASSERT_GT(k, 1u);
  const std::size_t columns = (n + k - 1) / k;
  EXPECT_LE(static_cast<double>(columns), axes.right - axes.left)
      << "at most one point per pixel column";
  EXPECT_GT(columns, 500u);

  // The slow reference: every column's samples, one by one.
  struct Series {
    const char* colour;
    const char* dark;
    const Scale& scale;
    bool utilization;
    int counter;  // of the bytes, else unused
  };
  const Series series[] = {{kBlue, kDarkBlue, axes.y[0], true, 0},
                           {kGreen, kDarkGreen, axes.y[1], false, 2},
                           {kOrange, kDarkOrange, axes.y[2], false, 3}};
  // Returns the picture's x of the first sample of column c (c = columns:
  // the end).
  auto columnX = [&](std::size_t c) {
    return At(axes.x, static_cast<double>(start - kMarch3 +
                                          static_cast<std::int64_t>(c * k) * elapsed /
                                              static_cast<std::int64_t>(n)));
  };
  for (const Series& s : series) {
    SCOPED_TRACE(s.colour);
    const std::vector<Point> band = ReadBand(svg, s.colour);
    const std::vector<Point> line = ReadLine(svg, s.colour);
    const std::vector<std::vector<Point>> steps = ReadLines(svg, s.dark);
    ASSERT_EQ(band.size(), 2 * columns);
    ASSERT_EQ(line.size(), columns);
    ASSERT_EQ(steps.size(), 2u) << "the lowest and the highest";
    int misses = 0;
    for (std::size_t c = 0; c < columns && misses < 5; ++c) {
      double low = 1e300, high = -1e300, sum = 0;
      std::vector<double> values;
      for (std::size_t i = c * k; i < std::min(n, (c + 1) * k); ++i) {
        double value;
        if (s.utilization) {
          if (records[i].maxPollingLoops == 0) continue;
          value = 100 - records[i].minPollingLoops / 10.0;
        } else {
          value = Counter(records[i], s.counter) / 1e6;
        }
        low = std::min(low, value);
        high = std::max(high, value);
        sum += value;
        values.push_back(value);
      }
      const double mean = sum / static_cast<double>(values.size());
      double squares = 0;
      for (double v : values) squares += (v - mean) * (v - mean);
      const double deviation = std::sqrt(squares / static_cast<double>(values.size()));
      const double x = columnX(c);
      const double middle = (x + columnX(c + 1)) / 2;
      const Point lower = band[c];
      const Point upper = band[2 * columns - 1 - c];
      const double lowest = StepAt(steps[0], middle);
      const double highest = StepAt(steps[1], middle);
      const bool good = std::fabs(lower.x - x) < 0.05 && std::fabs(upper.x - x) < 0.05 &&
                        std::fabs(line[c].x - x) < 0.05 &&
                        std::fabs(lower.y - At(s.scale, std::max(low, mean - deviation))) < 0.05 &&
                        std::fabs(upper.y - At(s.scale, std::min(high, mean + deviation))) < 0.05 &&
                        std::fabs(line[c].y - At(s.scale, mean)) < 0.05 &&
                        std::fabs(lowest - At(s.scale, low)) < 0.05 &&
                        std::fabs(highest - At(s.scale, high)) < 0.05;
      if (!good) {
        ++misses;
        ADD_FAILURE() << "column " << c << " at x " << x << ": lowest " << low << ", highest "
                      << high << ", mean " << mean << ", deviation " << deviation
                      << "; drawn: band " << lower.y << " to " << upper.y << ", mean "
                      << line[c].y << ", steps " << lowest << " and " << highest
                      << " (expected band " << At(s.scale, std::max(low, mean - deviation))
                      << " to " << At(s.scale, std::min(high, mean + deviation)) << ", mean "
                      << At(s.scale, mean) << ", steps " << At(s.scale, low) << " and "
                      << At(s.scale, high) << ")";
      }
    }
  }
}

TEST(SrvtallyPlot, DrawsOnlyWhatTheSamplesHoldAndWarnsOfNothing) {
  if (FindInPath("gnuplot").empty()) GTEST_SKIP() << "gnuplot is not installed";
  // Samples without polling loops have no utilization.
  auto noLoops = [](std::uint32_t bytes) {
    StatRecord record = Sample(0, bytes, bytes / 2);
    record.maxPollingLoops = 0;
    return record;
  };
  std::vector<StatRecord> few, many;
  for (std::uint32_t i = 0; i < 50; ++i) few.push_back(noLoops(i * 1000));
  for (std::uint32_t i = 0; i < 5000; ++i) many.push_back(noLoops(i * 1000));
  struct Case {
    const char* what;
    std::string data;
    std::size_t utilization;  // points of its line
    std::size_t received;     // points of its line
    bool bands;
    const char* text;         // in the picture
  };
  const Case cases[] = {
      {"a sample without polling loops",
       MakeServerData({0, 180}, {Sample(50, 1, 2), noLoops(3), Sample(75, 5, 6)}), 2, 3, false,
       "Elapsed 0:03:00"},
      {"no sample with polling loops", MakeServerData({0, 3000}, few), 0, 50, false,
       "each point: one sample"},
      {"many without polling loops", MakeServerData({0, 300000}, many), 0, 1000, true,
       "each point: 5 samples;"},
      {"an end before the start", MakeServerData({600, 0}, {Sample(5, 1, 1), Sample(6, 2, 2)}), 2,
       2, false, "Sample (the end time is not after the start time)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    WriteFileBytes(scratch.Path("run.dat"), c.data);
    CommandResult plot = RunCommand({kScript, "run.dat"}, scratch.path, kPrograms, scratch);
    ASSERT_EQ(plot.status, 0) << plot.err;
    EXPECT_EQ(plot.err, "");
    const std::string svg = ReadFileBytes(scratch.Path("run.svg"));
    EXPECT_EQ(ReadLine(svg, kBlue).size(), c.utilization);
    EXPECT_EQ(ReadLine(svg, kGreen).size(), c.received);
    EXPECT_EQ(ReadBand(svg, kGreen).empty(), !c.bands);
    EXPECT_EQ(ReadLines(svg, kDarkGreen).size(), c.bands ? 2u : 0u);
    EXPECT_TRUE(ReadBand(svg, kBlue).empty());
    EXPECT_TRUE(ReadLines(svg, kDarkBlue).empty());
    EXPECT_EQ(svg.find("no sample has a utilization") != std::string::npos, c.utilization == 0);
    EXPECT_NE(svg.find(c.text), std::string::npos) << c.text;
  }
}

TEST(SrvtallyPlot, DrawsAgainstTheSampleNumberWhenTheEndIsNotAfterTheStart) {
  if (FindInPath("gnuplot").empty()) GTEST_SKIP() << "gnuplot is not installed";
  const std::vector<StatRecord> records = {Sample(10, 1000000, 0), Sample(20, 2000000, 0),
                                           Sample(30, 3000000, 0), Sample(40, 4000000, 0),
                                           Sample(50, 5000000, 0)};
  struct Case {
    const char* what;
    TestTimes times;
  };
  const Case cases[] = {{"an end before the start", {7200, 3600}},
                        {"an end at the start", {3600, 3600}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    WriteFileBytes(scratch.Path("run.dat"), MakeServerData(c.times, records));
    CommandResult plot = RunCommand({kScript, "run.dat"}, scratch.path, kPrograms, scratch);
    ASSERT_EQ(plot.status, 0) << plot.err;
    EXPECT_EQ(plot.err, "");
    const std::string svg = ReadFileBytes(scratch.Path("run.svg"));
    EXPECT_NE(svg.find("Sample (the end time is not after the start time)"), std::string::npos);
    const Axes axes = ReadAxes(svg);
    ASSERT_GE(axes.x.tics, 2);
    const std::vector<Point> points = ReadLine(svg, kGreen);
    ASSERT_EQ(points.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      const double sample = static_cast<double>(i + 1);
      EXPECT_NEAR(points[i].x, At(axes.x, sample), 0.05) << "sample " << i + 1;
      EXPECT_NEAR(points[i].y, At(axes.y[1], sample), 0.05) << "sample " << i + 1;
    }
  }
}

TEST(SrvtallyPlot, WritesTheElapsedTimeWithWholeDaysFromOneDay) {
  if (FindInPath("gnuplot").empty()) GTEST_SKIP() << "gnuplot is not installed";
  struct Case {
    std::int32_t elapsed;  // seconds from the start to the end
    const char* text;
  };
  const Case cases[] = {{59, "Elapsed 0:00:59"},          {86399, "Elapsed 23:59:59"},
                        {86400, "Elapsed 1d 00:00:00"},   {180184, "Elapsed 2d 02:03:04"},
                        {-3661, "Elapsed -1:01:01"},       {-266400, "Elapsed -3d 02:00:00"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ScratchDir scratch;
    const std::int32_t start = 700000000;
    WriteFileBytes(scratch.Path("run.dat"),
                   MakeServerData({start, start + c.elapsed}, {Sample(5, 1, 1), Sample(6, 2, 2)}));
    CommandResult plot = RunCommand({kScript, "run.dat"}, scratch.path, kPrograms, scratch);
    ASSERT_EQ(plot.status, 0) << plot.err;
    const std::string svg = ReadFileBytes(scratch.Path("run.svg"));
    EXPECT_NE(svg.find(std::string("   ") + c.text + "</text>"), std::string::npos)
        << svg.substr(0, 3000);
  }
}

// Returns true when a file named PWNED exists anywhere below dir.
bool HoldsPwned(const std::string& dir) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.path().filename() == "PWNED") return true;
  }
  return false;
}

TEST(SrvtallyPlot, RunsNothingFromNamesOrTheEnvironmentAndDrawsThePicture) {
  if (FindInPath("gnuplot").empty()) GTEST_SKIP() << "gnuplot is not installed";
  struct Case {
    std::string name;     // of the data file, in a folder of its own
    std::string tmpdir;   // a folder below the scratch folder for TMPDIR, or ""
    std::string title;    // as the picture's text holds it
    std::string picture;  // the second argument, or "" for the default
  };
  const Case cases[] = {
      {"x\nsystem \"touch PWNED\"\ny.dat", "", "x?system \"touch PWNED\"?y.dat", ""},
      {"it's \"quoted\".dat", "", "it's \"quoted\".dat", ""},
      {"$(touch PWNED) `touch PWNED`.dat", "", "$(touch PWNED) `touch PWNED`.dat", ""},
      {"-lead.dat", "", "-lead.dat", "-lead picture.svg"},
      {"with space & <tag>.dat", "", "with space &amp; &lt;tag>.dat", ""},
      {"bell\a\x01.dat", "", "bell??.dat", ""},
      {"not utf-8 \xff\xfe.dat", "", "not utf-8 ??.dat", ""},
      {"run.dat", "t\nsystem \"touch PWNED\"\nx", "run.dat", ""},
      {"run.dat", "<touch PWNED", "run.dat", ""},
      {"run.dat", "-t", "run.dat", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " / TMPDIR " + c.tmpdir);
    ScratchDir scratch;
    const std::string dir = scratch.Path("data");
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(kSample, dir + "/" + c.name);
    std::vector<std::string> env = kPrograms;
    if (!c.tmpdir.empty()) {
      // A relative TMPDIR is taken from the working folder, the data folder.
      std::filesystem::create_directories(dir + "/" + c.tmpdir);
      env.push_back("TMPDIR=" + (c.tmpdir[0] == '-' || c.tmpdir[0] == '<' ? c.tmpdir
                                                                          : dir + "/" + c.tmpdir));
    }
    std::vector<std::string> argv = {kScript, "--", c.name};
    if (!c.picture.empty()) argv.push_back(c.picture);
    CommandResult plot = RunCommand(argv, dir, env, scratch);
    ASSERT_EQ(plot.status, 0) << plot.err;
    EXPECT_EQ(plot.err, "");
    EXPECT_FALSE(HoldsPwned(scratch.path));
    std::string picture = c.picture;
    if (picture.empty()) picture = c.name.substr(0, c.name.rfind('.')) + ".svg";
    const std::string svg = ReadFileBytes(dir + "/" + picture);
    EXPECT_NE(svg.find("<text>" + c.title + "</text>"), std::string::npos) << c.title;
    EXPECT_EQ(ReadLine(svg, kBlue).size(), 300u);
    // Nothing is left of the run's own files.
    if (!c.tmpdir.empty()) {
      EXPECT_TRUE(std::filesystem::is_empty(dir + "/" + c.tmpdir));
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      EXPECT_EQ(entry.path().filename().string().rfind(".srvtally-plot", 0), std::string::npos)
          << entry.path();
    }
  }
}

TEST(SrvtallyPlot, RefusesToWriteOverItsDataFile) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {"a data file named .svg", {"run.svg"}, "the picture run.svg would replace the data file"},
      {"the same name twice", {"run.dat", "run.dat"}, "would replace the data file"},
      {"the same file by another name", {"run.dat", "./sub/../run.dat"}, "would replace"},
      {"a hard link to the data file", {"run.dat", "hard.svg"}, "would replace"},
      {"a symbolic link to the data file", {"run.dat", "soft.svg"}, "would replace"},
      {"standard input without a picture", {"-"}, "name the picture: - gives no name"},
      {"/dev/stdin without a picture", {"/dev/stdin"}, "name the picture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    std::filesystem::create_directories(scratch.Path("sub"));
    std::filesystem::copy_file(kSample, scratch.Path("run.dat"));
    std::filesystem::copy_file(kSample, scratch.Path("run.svg"));
    std::filesystem::create_hard_link(scratch.Path("run.dat"), scratch.Path("hard.svg"));
    std::filesystem::create_symlink("run.dat", scratch.Path("soft.svg"));
    std::vector<std::string> argv = {kScript};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    CommandResult plot = RunCommand(argv, scratch.path, kPrograms, scratch);
    EXPECT_EQ(plot.status, 1);
    EXPECT_NE(plot.err.find(c.message), std::string::npos) << plot.err;
    const std::string sample = ReadFileBytes(kSample);
    EXPECT_EQ(ReadFileBytes(scratch.Path("run.dat")), sample);
    EXPECT_EQ(ReadFileBytes(scratch.Path("run.svg")), sample);
    EXPECT_TRUE(std::filesystem::is_symlink(scratch.Path("soft.svg")));
  }
}

TEST(SrvtallyPlot, PutsThePictureWhereItsNameSaysAndDrawsTheFileSrvtallyReads) {
  if (FindInPath("gnuplot").empty()) GTEST_SKIP() << "gnuplot is not installed";
  // here/ holds the sample (300 samples); elsewhere/ a file of the same
  // names with 2; real/ holds the data that link/ leads to.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> env;
    const char* picture;  // expected, below the scratch folder
    const char* samples;  // the title's count
  };
  const Case cases[] = {
      {"a folder as picture", {"here/run.dat", "pics"}, {}, "pics/run.svg", "300 samples"},
      {"a folder with a slash", {"here/run.dat", "pics/"}, {}, "pics/run.svg", "300 samples"},
      {"a picture named with a dash", {"--", "here/-odd.dat", "-pic.svg"}, {}, "-pic.svg",
       "300 samples"},
      {"the default beside a dash name", {"--", "-top.dat"}, {}, "-top.svg", "300 samples"},
      {"CDPATH to another folder of that name", {"here/run.dat"}, {"CDPATH=elsewhere"},
       "here/run.svg", "300 samples"},
      {"a linked folder and ..", {"link/../up.dat", "up.svg"}, {}, "up.svg", "2 samples"},
      {"a link to an old picture", {"here/run.dat", "old.svg"}, {}, "pics/old.svg",
       "300 samples"},
      {"a link to a new name", {"here/run.dat", "new.svg"}, {}, "pics/new.svg", "300 samples"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    for (const char* dir : {"here", "elsewhere/here", "pics", "real/inner"}) {
      std::filesystem::create_directories(scratch.Path(dir));
    }
    const std::string two = MakeServerData({0, 60}, {Sample(5, 1, 1), Sample(6, 1, 1)});
    for (const char* name : {"here/run.dat", "here/-odd.dat", "-top.dat", "up.dat"}) {
      std::filesystem::copy_file(kSample, scratch.Path(name));
    }
    WriteFileBytes(scratch.Path("elsewhere/here/run.dat"), two);
    WriteFileBytes(scratch.Path("real/up.dat"), two);
    std::filesystem::create_directory_symlink("real/inner", scratch.Path("link"));
    // A picture's links are followed: the file they lead to is written.
    WriteFileBytes(scratch.Path("pics/old.svg"), "the old picture");
    std::filesystem::create_symlink("pics/old.svg", scratch.Path("old.svg"));
    std::filesystem::create_symlink("pics/new.svg", scratch.Path("new.svg"));
    std::vector<std::string> argv = {kScript};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::vector<std::string> env = c.env;
    env.insert(env.end(), kPrograms.begin(), kPrograms.end());
    CommandResult plot = RunCommand(argv, scratch.path, env, scratch);
    ASSERT_EQ(plot.status, 0) << plot.err;
    EXPECT_EQ(plot.err, "");
    const std::string svg = ReadFileBytes(scratch.Path(c.picture));
    EXPECT_NE(svg.find(std::string(">") + c.samples), std::string::npos) << c.picture;
    EXPECT_FALSE(FileExists(scratch.Path("elsewhere/here/run.svg")));
    EXPECT_TRUE(std::filesystem::is_symlink(scratch.Path("old.svg")));
    EXPECT_TRUE(std::filesystem::is_symlink(scratch.Path("new.svg")));
  }
}

TEST(SrvtallyPlot, RefusesAPictureThatIsNoFileOrIsTheDataOnStandardInput) {
  struct Case {
    const char* what;
    const char* script;  // $1 the script
    const char* message;
    // Run by root, a script that lost the check would replace the file in
    // /dev (as it once did): such cases run only for other users.
    bool asRootToo;
  };
  const Case cases[] = {
      {"/dev/null", "exec \"$1\" run.dat /dev/null",
       "the picture /dev/null is a character device; name a new file or a regular file", false},
      {"/dev/full", "exec \"$1\" run.dat /dev/full", "/dev/full is a character device", false},
      {"a link to /dev/null", "ln -s /dev/null null.svg && exec \"$1\" run.dat null.svg",
       "null.svg is a character device", false},
      {"/dev/stdout that is a file", "exec \"$1\" run.dat /dev/stdout >out.svg",
       "the picture /dev/stdout names no file by a path", false},
      {"/dev/stdin", "exec \"$1\" - /dev/stdin <victim.svg", "would replace the data file", false},
      {"a FIFO", "mkfifo pic.fifo && exec \"$1\" run.dat pic.fifo", "pic.fifo is a FIFO", true},
      {"a link to a FIFO",
       "mkfifo pic.fifo && ln -s pic.fifo fifo.svg && exec \"$1\" run.dat fifo.svg",
       "the picture fifo.svg is a FIFO", true},
      {"/proc/self/fd/1 that is a file", "exec \"$1\" run.dat /proc/self/fd/1 >out.svg",
       "the picture /proc/self/fd/1 names no file by a path", true},
      {"standard input's file", "exec \"$1\" - victim.svg <victim.svg",
       "the picture victim.svg would replace the data file", true},
      {"a link to standard input's file",
       "ln -s victim.svg link.svg && exec \"$1\" - link.svg <victim.svg",
       "the picture link.svg would replace the data file", true},
      {"/proc/self/fd/0", "exec \"$1\" - /proc/self/fd/0 <victim.svg",
       "would replace the data file", true},
  };
  const bool root = geteuid() == 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (root && !c.asRootToo) {
      std::cout << "run as root: not trying " << c.what << "\n";
      continue;
    }
    ScratchDir scratch;
    std::filesystem::copy_file(kSample, scratch.Path("run.dat"));
    std::filesystem::copy_file(kSample, scratch.Path("victim.svg"));
    CommandResult plot = RunScript(c.script, {}, scratch.path, {}, scratch);
    EXPECT_EQ(plot.status, 1);
    EXPECT_NE(plot.err.find(c.message), std::string::npos) << plot.err;
    EXPECT_EQ(ReadFileBytes(scratch.Path("victim.svg")), ReadFileBytes(kSample));
    struct stat null;
    ASSERT_EQ(stat("/dev/null", &null), 0);
    EXPECT_TRUE(S_ISCHR(null.st_mode));
    if (FileExists(scratch.Path("pic.fifo"))) {
      ASSERT_EQ(lstat(scratch.Path("pic.fifo").c_str(), &null), 0);
      EXPECT_TRUE(S_ISFIFO(null.st_mode));
    }
    if (FileExists(scratch.Path("out.svg"))) {
      EXPECT_EQ(ReadFileBytes(scratch.Path("out.svg")), "");
    }
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path)) {
      EXPECT_NE(entry.path().filename().string().rfind(".srvtally-plot", 0), 0u) << entry.path();
    }
  }
}

TEST(SrvtallyPlot, RunsFromTheBuildFolderWithThePrograms) {
  if (FindInPath("gnuplot").empty()) GTEST_SKIP() << "gnuplot is not installed";
  ScratchDir scratch;
  std::filesystem::copy_file(kSample, scratch.Path("sample.dat"));
  // As the quick start leaves it: the build folder first in PATH.
  const char* path = std::getenv("PATH");
  CommandResult plot = RunCommand(
      {"bash", "-c", "srvtally-plot sample.dat"}, scratch.path,
      {"PATH=" SRVTALLY_BUILD_DIR ":" + std::string(path != nullptr ? path : "/usr/bin:/bin"),
       "SRVTALLY", "SRVTALLY_PLOT_REDUCE"},
      scratch);
  EXPECT_EQ(plot.status, 0) << plot.err;
  EXPECT_EQ(plot.err, "");
  EXPECT_NE(ReadFileBytes(scratch.Path("sample.svg")).find(">300 samples"), std::string::npos);
  EXPECT_TRUE(ReadFileBytes(SRVTALLY_BUILD_DIR "/srvtally-plot") == ReadFileBytes(kScript))
      << "the build folder's srvtally-plot is not the script (build again)";
}

TEST(SrvtallyPlot, FailsClearlyAndLeavesNoPictureOrHalfOfOne) {
  ScratchDir scratch;
  // A PATH with bash alone: no gnuplot; one with a gnuplot that fails
  // half-way through its picture.
  const std::string bash = scratch.Path("bash-only");
  const std::string broken = scratch.Path("broken");
  std::filesystem::create_directories(bash);
  std::filesystem::create_directories(broken);
  std::filesystem::create_symlink(FindInPath("bash"), bash + "/bash");
  WriteFileBytes(broken + "/gnuplot", "#!/bin/sh\nprintf '<svg half' && exit 1\n");
  std::filesystem::permissions(broken + "/gnuplot", std::filesystem::perms::owner_all);
  const std::string path = broken + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
  std::filesystem::copy_file(kSample, scratch.Path("sample.dat"));
  WriteFileBytes(scratch.Path("old.svg"), "the old picture");
  WriteFileBytes(scratch.Path("short.dat"), "1234");
  WriteFileBytes(scratch.Path("empty.dat"), MakeServerData({0, 60}, {}));
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> env;
    const char* message;  // a part of standard error
  };
  const Case cases[] = {
      {"no gnuplot", {"sample.dat"}, {"PATH=" + bash}, "gnuplot-nox"},
      {"gnuplot failing", {"sample.dat", "old.svg"}, {"PATH=" + path}, "gnuplot could not draw"},
      {"no arguments", {}, {}, "usage: srvtally-plot [--] DATAFILE [PICTURE.svg]"},
      {"three arguments", {"sample.dat", "a.svg", "b"}, {}, "usage:"},
      {"an unknown option", {"-x", "sample.dat"}, {}, "usage:"},
      {"no such data file", {"nosuch.dat"}, {}, "nosuch.dat: No such file"},
      {"a file too short for a header", {"short.dat"}, {}, "could not convert short.dat"},
      {"a file of no samples", {"empty.dat"}, {}, "empty.dat holds no samples to draw"},
      {"a picture in no folder", {"sample.dat", "nodir/a.svg"}, {}, "cannot write a picture in nodir"},
      {"no reduction", {"sample.dat"}, {"SRVTALLY_PLOT_REDUCE=" + scratch.Path("none")},
       "srvtally-plot-reduce not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> argv = {kScript};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::vector<std::string> env = kPrograms;
    env.insert(env.end(), c.env.begin(), c.env.end());
    CommandResult plot = RunCommand(argv, scratch.path, env, scratch);
    EXPECT_EQ(plot.status, 1);
    EXPECT_EQ(plot.out, "");
    EXPECT_NE(plot.err.find(c.message), std::string::npos) << plot.err;
    EXPECT_EQ(ReadFileBytes(scratch.Path("old.svg")), "the old picture");
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path)) {
      const std::string name = entry.path().filename();
      EXPECT_TRUE(name.rfind(".srvtally-plot", 0) == std::string::npos &&
                  (name.size() < 4 || name.substr(name.size() - 4) != ".svg" || name == "old.svg"))
          << name;
    }
  }
}

TEST(SrvtallyPlot, PassesSrvtallysNotesToStandardError) {
  if (FindInPath("gnuplot").empty()) GTEST_SKIP() << "gnuplot is not installed";
  ScratchDir scratch;
  // Two records and one byte of a third.
  WriteFileBytes(scratch.Path("cut.dat"),
                 MakeServerData({0, 60}, {Sample(5, 1, 1), Sample(6, 1, 1)}) + "x");
  CommandResult plot = RunCommand({kScript, "cut.dat"}, scratch.path, kPrograms, scratch);
  EXPECT_EQ(plot.status, 0) << plot.err;
  EXPECT_EQ(plot.err, "SRVTALLY: input file ends in a partial record of 1 bytes; ignored\n");
  EXPECT_TRUE(FileExists(scratch.Path("cut.svg")));
}

TEST(SrvtallyPlot, EndsItsChildrenAndLeavesNothingWhenASignalEndsIt) {
  if (FindInPath("gnuplot").empty()) GTEST_SKIP() << "gnuplot is not installed";
  // Signals whose default action ends a process, the real-time ones too.
  for (const char* signal : {"HUP", "INT", "QUIT", "USR1", "USR2", "ALRM", "TERM", "VTALRM",
                             "XCPU", "PROF", "SYS", "RTMIN", "RTMAX"}) {
    SCOPED_TRACE(signal);
    ScratchDir scratch;
    std::filesystem::create_directories(scratch.Path("tmp"));
    // srvtally and the reduction, each writing its process number first;
    // the data come through a FIFO that stays open, so the run waits.
    WriteFileBytes(scratch.Path("srvtally"),
                   "#!/bin/sh\necho $$ >srvtally.pid\nexec " SRVTALLY_BINARY " \"$@\"\n");
    WriteFileBytes(scratch.Path("reduce"),
                   "#!/bin/sh\necho $$ >reduce.pid\nexec " SRVTALLY_PLOT_REDUCE_BINARY " \"$@\"\n");
    for (const char* name : {"srvtally", "reduce"}) {
      std::filesystem::permissions(scratch.Path(name), std::filesystem::perms::owner_all);
    }
    WriteFileBytes(scratch.Path("head.dat"), MakeServerData({0, 60}, {Sample(5, 1, 1)}));
    // Job control, so that the run in the background keeps SIGINT and
    // SIGQUIT; no core files.
    const std::string script =
        "set -m; ulimit -c 0\n"
        "mkfifo data.fifo && exec 4<>data.fifo && cat head.dat >&4 &&\n"
        "{ \"$1\" data.fifo pic.svg 4>&- & } && plot=$! &&\n"
        "for i in $(seq 500); do [ -s srvtally.pid ] && [ -s reduce.pid ] && break; sleep 0.01; done\n"
        "sleep 0.1; kill -s \"$2\" $plot; wait $plot; status=$?\n"
        "[ $status = $((128 + $(kill -l \"$2\"))) ] && echo ended by it || echo status $status\n"
        "for i in $(seq 500); do\n"
        "  kill -0 $(cat srvtally.pid) 2>/dev/null || kill -0 $(cat reduce.pid) 2>/dev/null || break\n"
        "  sleep 0.01\n"
        "done\n"
        "kill -0 $(cat srvtally.pid) 2>/dev/null && echo srvtally running\n"
        "kill -0 $(cat reduce.pid) 2>/dev/null && echo reduction running\n"
        "kill $(cat srvtally.pid) $(cat reduce.pid) 2>/dev/null; exit 0\n";
    CommandResult run = RunCommand(
        {"bash", "-c", script, "script", kScript, signal}, scratch.path,
        {"SRVTALLY=./srvtally", "SRVTALLY_PLOT_REDUCE=./reduce", "TMPDIR=" + scratch.Path("tmp")},
        scratch);
    EXPECT_EQ(run.out, "ended by it\n") << run.err;
    EXPECT_TRUE(std::filesystem::is_empty(scratch.Path("tmp")));
    EXPECT_FALSE(FileExists(scratch.Path("pic.svg")));
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path)) {
      EXPECT_NE(entry.path().filename().string().rfind(".srvtally-plot", 0), 0u) << entry.path();
    }
  }
}

TEST(SrvtallyPlot, ShowsHelpAndVersionAndAfterDashDashReadsThemAsNames) {
  ScratchDir scratch;
  CommandResult help = RunCommand({kScript, "--help"}, scratch.path, kPrograms, scratch);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: srvtally-plot [--] DATAFILE [PICTURE.svg]\n", 0), 0u);
  EXPECT_NE(help.out.find("--version"), std::string::npos);
  CommandResult version = RunCommand({kScript, "--version"}, scratch.path, kPrograms, scratch);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "srvtally-plot " + ReadCacheEntry("CMAKE_PROJECT_VERSION", "?") + "\n");
  EXPECT_EQ(version.err, "");
  CommandResult versionNamed =
      RunCommand({kScript, "--", "--version"}, scratch.path, kPrograms, scratch);
  EXPECT_EQ(versionNamed.status, 1);
  EXPECT_NE(versionNamed.err.find("--version: No such file"), std::string::npos)
      << versionNamed.err;
  CommandResult named = RunCommand({kScript, "--", "--help"}, scratch.path, kPrograms, scratch);
  EXPECT_EQ(named.status, 1);
  EXPECT_NE(named.err.find("--help: No such file"), std::string::npos) << named.err;
}

}  // namespace
