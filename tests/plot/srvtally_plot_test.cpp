// srvtally-plot, run from the source folder with the build's srvtally: the
// points of each line in the SVG, their even spread, the title's times,
// and its failures (no gnuplot, bad arguments, a file it cannot convert).
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_command.h"
#include "support/run_program.h"

namespace {

const std::string kScript = std::string(SRVTALLY_SOURCE_DIR) + "/plot/srvtally-plot";
const std::string kSample = std::string(SRVTALLY_SOURCE_DIR) + "/examples/sample.dat";

// Returns the x coordinates of the data points of each line in svg: the
// path coordinates in the group of plot n that are drawn in the line's
// colour, without the two of its key sample.
std::vector<std::vector<double>> LinePoints(const std::string& svg) {
  std::vector<std::vector<double>> lines;
  const std::regex path("<path stroke='rgb\\([^']*'\\s+d='([^']*)'");
  const std::regex point("[ML](-?[0-9.]+),(-?[0-9.]+)");
  for (int n = 1;; ++n) {
    const std::string id = "<g id=\"gnuplot_plot_" + std::to_string(n) + "\"";
    std::size_t start = svg.find(id);
    if (start == std::string::npos) break;
    std::size_t end = svg.find("<g id=\"gnuplot_plot_", start + id.size());
    const std::string group = svg.substr(start, end == std::string::npos ? end : end - start);
    std::vector<double> xs;
    for (std::sregex_iterator p(group.begin(), group.end(), path), last; p != last; ++p) {
      const std::string d = (*p)[1];
      for (std::sregex_iterator q(d.begin(), d.end(), point); q != last; ++q) {
        xs.push_back(std::stod((*q)[1]));
      }
    }
    if (xs.size() >= 2) xs.erase(xs.begin(), xs.begin() + 2);
    lines.push_back(xs);
  }
  return lines;
}

TEST(SrvtallyPlot, DrawsEveryPointOfEachLineSpreadEvenlyWithTheTitlesTimes) {
  if (FindInPath("gnuplot").empty()) GTEST_SKIP() << "gnuplot is not installed";
  struct Case {
    std::string name;               // of the data file, in a folder of its own
    std::vector<std::string> args;  // "@" stands for the data file's absolute path
    std::string picture;            // expected beside the data file
    std::string tz;                 // TZ setting, or "TZ" to unset it
    std::vector<std::string> title;
  };
  const Case cases[] = {
      {"sample.dat", {"@"}, "sample.svg", "TZ=EST5EDT",
       {"sample.dat", "Start Tue Mar 03 14:05:09 1992", "End Tue Mar 03 19:05:09 1992",
        "Elapsed 05:00:00"}},
      {"it's -odd.dat", {"--", "@"}, "it's -odd.svg", "TZ=UTC0",
       {"it's -odd.dat", "Start Tue Mar 03 19:05:09 1992", "End Wed Mar 04 00:05:09 1992"}},
      {"run", {"@", "@.picture"}, "run.picture", "TZ", {"run"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    const std::string dir = scratch.Path("data dir");
    std::filesystem::create_directories(dir);
    const std::string data = dir + "/" + c.name;
    std::filesystem::copy_file(kSample, data);
    std::vector<std::string> argv = {kScript};
    for (const std::string& arg : c.args) {
      argv.push_back(arg.rfind("@", 0) == 0 ? data + arg.substr(1) : arg);
    }
    CommandResult plot =
        RunCommand(argv, scratch.path, {"SRVTALLY=" SRVTALLY_BINARY, c.tz}, scratch);
    ASSERT_EQ(plot.status, 0) << plot.out << plot.err;
    EXPECT_EQ(plot.err, "");
    const std::string svg = ReadFileBytes(dir + "/" + c.picture);
    ASSERT_NE(svg.find("<svg"), std::string::npos) << dir + "/" + c.picture;

    std::vector<std::vector<double>> lines = LinePoints(svg);
    ASSERT_EQ(lines.size(), 3u) << "utilization, bytes received, bytes transmitted";
    for (const std::vector<double>& xs : lines) {
      ASSERT_EQ(xs.size(), 300u) << "one point per sample";
      const double step = (xs.back() - xs.front()) / 299;
      EXPECT_GT(step, 0);
      for (std::size_t i = 1; i < xs.size(); ++i) {
        EXPECT_NEAR(xs[i] - xs[i - 1], step, 0.02) << "point " << i;
      }
    }
    for (const std::string& text : c.title) {
      EXPECT_NE(svg.find(text), std::string::npos) << text;
    }
    EXPECT_NE(svg.find("<text>5:00</text>"), std::string::npos) << "the time axis ends at 5:00";
  }
}

TEST(SrvtallyPlot, LeavesOutTheUtilizationOfSamplesWithoutPollingLoops) {
  if (FindInPath("gnuplot").empty()) GTEST_SKIP() << "gnuplot is not installed";
  ScratchDir scratch;
  // The middle record's maximum polling loops are 0: its utilization is empty.
  WriteFileBytes(scratch.Path("run.dat"), MakeServerData({0, 180}, {{50, 100, 1, 2, 0, 0, 0, 1},
                                                                    {50, 0, 3, 4, 0, 0, 0, 1},
                                                                    {25, 100, 5, 6, 0, 0, 0, 1}}));
  CommandResult plot =
      RunCommand({kScript, "run.dat"}, scratch.path, {"SRVTALLY=" SRVTALLY_BINARY}, scratch);
  ASSERT_EQ(plot.status, 0) << plot.err;
  std::vector<std::vector<double>> lines = LinePoints(ReadFileBytes(scratch.Path("run.svg")));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].size(), 2u);
  EXPECT_EQ(lines[1].size(), 3u);
  EXPECT_EQ(lines[2].size(), 3u);
}

TEST(SrvtallyPlot, FailsClearlyAndWritesNoPicture) {
  ScratchDir scratch;
  // A PATH with bash alone: no gnuplot.
  const std::string bin = scratch.Path("bin");
  std::filesystem::create_directories(bin);
  std::filesystem::create_symlink(FindInPath("bash"), bin + "/bash");
  std::filesystem::copy_file(kSample, scratch.Path("sample.dat"));
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> env;
    const char* message;  // a part of standard error
  };
  const Case cases[] = {
      {"no gnuplot", {"sample.dat"}, {"PATH=" + bin}, "gnuplot-nox"},
      {"no arguments", {}, {}, "usage: srvtally-plot DATAFILE [PICTURE.svg]"},
      {"three arguments", {"sample.dat", "a.svg", "b"}, {}, "usage:"},
      {"an unknown option", {"-x", "sample.dat"}, {}, "usage:"},
      {"no such data file", {"nosuch.dat"}, {}, "nosuch.dat: no such file"},
      {"a file too short for a header", {"short.dat"}, {}, "could not convert short.dat"},
  };
  WriteFileBytes(scratch.Path("short.dat"), "1234");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> argv = {kScript};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::vector<std::string> env = c.env;
    env.push_back("SRVTALLY=" SRVTALLY_BINARY);
    CommandResult plot = RunCommand(argv, scratch.path, env, scratch);
    EXPECT_EQ(plot.status, 1);
    EXPECT_EQ(plot.out, "");
    EXPECT_NE(plot.err.find(c.message), std::string::npos) << plot.err;
    for (const char* picture : {"sample.svg", "a.svg", "nosuch.svg", "short.svg"}) {
      EXPECT_FALSE(FileExists(scratch.Path(picture))) << picture;
    }
  }
}

}  // namespace
