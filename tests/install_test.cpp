// What users get: the install into a prefix and the program installed
// there, the manual page under the formatters' warnings, and the Debian
// package that CPack builds.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_program.h"

namespace {

const std::string kSourceDir = SRVTALLY_SOURCE_DIR;
const std::string kBuildDir = SRVTALLY_BUILD_DIR;
const std::string kManPage = kSourceDir + "/doc/srvtally.1";

struct CommandResult {
  std::string out;
  std::string err;
  int status = -1;  // the exit status, or 128 + signal number
};

// Runs argv[0] (searched in PATH) with an empty pipe as standard input and
// both outputs in files of scratch. Returns what it wrote and its status;
// a command still running after five minutes is killed and fails the test.
CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& dir,
                         const std::vector<std::string>& env, const ScratchDir& scratch) {
  const std::string outPath = scratch.Path("command.out");
  const std::string errPath = scratch.Path("command.err");
  int inPipe[2];
  if (pipe2(inPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  pid_t child = fork();
  if (child == 0) {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || (!dir.empty() && chdir(dir.c_str()) != 0)) _exit(126);
    dup2(inPipe[0], 0);
    dup2(out, 1);
    dup2(err, 2);
    for (const std::string& setting : env) {
      std::size_t equals = setting.find('=');
      if (equals == std::string::npos) {
        unsetenv(setting.c_str());
      } else {
        setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
      }
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(inPipe[0]);
  close(inPipe[1]);  // the command reads the end of input at once

  CommandResult result;
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  pid_t done;
  while ((done = waitpid(child, &status, WNOHANG)) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ADD_FAILURE() << argv[0] << " did not finish within five minutes";
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (done < 0) {
    ADD_FAILURE() << "waitpid: " << std::strerror(errno);
    return result;
  }
  if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.status = 128 + WTERMSIG(status);
  }
  result.out = ReadFileBytes(outPath);
  result.err = ReadFileBytes(errPath);
  return result;
}

// Returns the full path of program in PATH, or "" when it is not there.
std::string FindInPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string entries = path == nullptr ? "/usr/bin:/bin" : path;
  std::size_t start = 0;
  while (start <= entries.size()) {
    std::size_t end = entries.find(':', start);
    if (end == std::string::npos) end = entries.size();
    std::string candidate = entries.substr(start, end - start) + "/" + program;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// Returns the value of name in the build's CMakeCache.txt, or fallback.
std::string ReadCacheEntry(const std::string& name, const std::string& fallback) {
  std::istringstream cache(ReadFileBytes(kBuildDir + "/CMakeCache.txt"));
  std::string line;
  while (std::getline(cache, line)) {
    if (line.rfind(name + ":", 0) != 0) continue;
    std::size_t equals = line.find('=');
    if (equals != std::string::npos) return line.substr(equals + 1);
  }
  return fallback;
}

// The build's own program on the sample file, as the reference output.
ProgramResult RunBuiltOnSample() {
  ProgramRun run;
  run.args = {"examples/sample.dat"};
  run.dir = kSourceDir;
  run.env = {"TZ"};
  return RunSrvtally(run);
}

// Returns true for a regular file that its owner may execute.
bool IsExecutableFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR);
}

TEST(Install, PutsTheProgramAndItsManualPageUnderThePrefix) {
  ScratchDir scratch;
  const std::string prefix = scratch.Path("prefix");
  const std::string cmake = ReadCacheEntry("CMAKE_COMMAND", "cmake");
  CommandResult install =
      RunCommand({cmake, "--install", kBuildDir, "--prefix", prefix}, "", {}, scratch);
  ASSERT_EQ(install.status, 0) << install.out << install.err;

  const std::string program = prefix + "/bin/srvtally";
  ASSERT_TRUE(IsExecutableFile(program)) << program;
  const std::string page = prefix + "/share/man/man1/srvtally.1";
  ASSERT_TRUE(FileExists(page)) << page;
  EXPECT_EQ(ReadFileBytes(page), ReadFileBytes(kManPage));

  // The installed program, not the build's, converts the sample file.
  CommandResult installed =
      RunCommand({program, "examples/sample.dat"}, kSourceDir, {"TZ"}, scratch);
  ProgramResult built = RunBuiltOnSample();
  EXPECT_EQ(installed.status, 0) << installed.err;
  EXPECT_EQ(built.status, 0) << built.err;
  EXPECT_FALSE(installed.out.empty());
  EXPECT_EQ(installed.out, built.out);
  EXPECT_EQ(installed.err, built.err);
}

TEST(ManPage, HasTheUsualSectionsAndTheProjectsVersion) {
  const std::string page = ReadFileBytes(kManPage);
  const char* const sections[] = {
      ".SH NAME\n",        ".SH SYNOPSIS\n",        ".SH DESCRIPTION\n",
      ".SH OPTIONS\n",     ".SH FILES\n",           ".SH ENVIRONMENT\n",
      ".SH \"EXIT STATUS\"\n", ".SH EXAMPLES\n",   ".SH NOTES\n",
  };
  for (const char* section : sections) {
    SCOPED_TRACE(section);
    EXPECT_NE(page.find(section), std::string::npos);
  }
  const std::string version = ReadCacheEntry("CMAKE_PROJECT_VERSION", "");
  ASSERT_FALSE(version.empty());
  EXPECT_NE(page.find("\n.TH SRVTALLY 1 "), std::string::npos);
  EXPECT_NE(page.find("\"srvtally " + version + "\""), std::string::npos)
      << "the .TH line should name version " << version;
}

// The formatters' warnings come on standard error; the page is clean when
// there are none. A formatter that is not installed skips its check.
const std::vector<std::string> kFormatterEnv = {"LC_ALL=C.UTF-8", "MANWIDTH=80"};

TEST(ManPage, IsCleanUnderGroffWarnings) {
  if (FindInPath("groff").empty()) GTEST_SKIP() << "groff is not installed";
  ScratchDir scratch;
  CommandResult groff =
      RunCommand({"groff", "-ww", "-man", "-z", kManPage}, "", kFormatterEnv, scratch);
  EXPECT_EQ(groff.status, 0);
  EXPECT_EQ(groff.err, "") << "groff -ww -man -z";
}

TEST(ManPage, IsCleanUnderManWarnings) {
  if (FindInPath("man").empty() || FindInPath("groff").empty()) {
    GTEST_SKIP() << "man or groff is not installed";
  }
  ScratchDir scratch;
  CommandResult man =
      RunCommand({"man", "--warnings", "-l", kManPage}, "", kFormatterEnv, scratch);
  EXPECT_EQ(man.status, 0);
  EXPECT_EQ(man.err, "") << "man --warnings -l";
  EXPECT_NE(man.out.find("SYNOPSIS"), std::string::npos) << man.out;
}

TEST(DebianPackage, HoldsTheInstalledFilesUnderUsr) {
  if (FindInPath("dpkg-deb").empty()) GTEST_SKIP() << "dpkg-deb is not installed";
  ScratchDir scratch;
  const std::string cpack = ReadCacheEntry("CMAKE_CPACK_COMMAND", "cpack");
  const std::string packages = scratch.Path("packages");
  CommandResult pack = RunCommand(
      {cpack, "-G", "DEB", "--config", kBuildDir + "/CPackConfig.cmake", "-B", packages}, "",
      {}, scratch);
  ASSERT_EQ(pack.status, 0) << pack.out << pack.err;

  std::string deb;
  for (const auto& entry : std::filesystem::directory_iterator(packages)) {
    if (entry.path().extension() == ".deb") deb = entry.path().string();
  }
  ASSERT_FALSE(deb.empty()) << "cpack made no .deb:\n" << pack.out;
  const std::string version = ReadCacheEntry("CMAKE_PROJECT_VERSION", "");
  EXPECT_EQ(std::filesystem::path(deb).filename().string().rfind("srvtally_" + version + "_", 0),
            0u)
      << deb;

  struct Field {
    const char* name;
    std::string value;  // the whole value, or a part of it when partOf
    bool partOf;
  };
  std::vector<Field> fields = {
      {"Package", "srvtally", false},     {"Version", version, false},
      {"Section", "utils", false},        {"Depends", "libc6", true},
      {"Maintainer", "@", true},          {"Description", "load test", true},
  };
  // The C++ runtime is a dependency only when the program links it shared.
  const bool sharedRuntime = ReadCacheEntry("SRVTALLY_STATIC_RUNTIME", "ON") == "OFF" ||
                             ReadCacheEntry("SRVTALLY_SANITIZE", "OFF") == "ON";
  if (sharedRuntime) fields.push_back({"Depends", "libstdc++6", true});
  for (const Field& field : fields) {
    SCOPED_TRACE(field.name);
    CommandResult shown = RunCommand({"dpkg-deb", "-f", deb, field.name}, "", {}, scratch);
    ASSERT_EQ(shown.status, 0) << shown.err;
    ASSERT_FALSE(shown.out.empty());
    if (field.partOf) {
      EXPECT_NE(shown.out.find(field.value), std::string::npos) << shown.out;
    } else {
      EXPECT_EQ(shown.out, field.value + "\n");
    }
  }

  CommandResult contents = RunCommand({"dpkg-deb", "-c", deb}, "", {}, scratch);
  ASSERT_EQ(contents.status, 0) << contents.err;
  EXPECT_NE(contents.out.find(" ./usr/bin/srvtally\n"), std::string::npos) << contents.out;
  EXPECT_NE(contents.out.find(" ./usr/share/man/man1/srvtally.1\n"), std::string::npos)
      << contents.out;

  // The packed (stripped) program still converts the sample file alike.
  const std::string root = scratch.Path("root");
  CommandResult extract = RunCommand({"dpkg-deb", "-x", deb, root}, "", {}, scratch);
  ASSERT_EQ(extract.status, 0) << extract.err;
  EXPECT_EQ(ReadFileBytes(root + "/usr/share/man/man1/srvtally.1"), ReadFileBytes(kManPage));
  CommandResult packed =
      RunCommand({root + "/usr/bin/srvtally", "examples/sample.dat"}, kSourceDir, {"TZ"}, scratch);
  ProgramResult built = RunBuiltOnSample();
  EXPECT_EQ(packed.status, 0) << packed.err;
  EXPECT_EQ(packed.out, built.out);
}

}  // namespace
