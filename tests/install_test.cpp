// What users get: the stripped install into a prefix and the programs
// installed there, the manual pages under the formatters' warnings, the bash
// completion as bash-completion finds it, and the quick Debian package: its
// fields beside debian/control's, the same bytes from every run, lintian.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_command.h"
#include "support/run_program.h"

namespace {

const std::string kSourceDir = SRVTALLY_SOURCE_DIR;
const std::string kBuildDir = SRVTALLY_BUILD_DIR;
const std::string kManPage = kSourceDir + "/doc/srvtally.1";
const std::string kPlotManPage = kSourceDir + "/doc/srvtally-plot.1";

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

// Returns the uncompressed bytes of the gzip file path ("" when gzip fails).
std::string Gunzip(const std::string& path, const ScratchDir& scratch) {
  CommandResult unzipped = RunCommand({"gzip", "-dc", path}, "", {}, scratch);
  EXPECT_EQ(unzipped.status, 0) << path << ": " << unzipped.err;
  return unzipped.out;
}

// Fails the test when the ELF file at path still has a symbol table or
// debugging sections. Skips the check without readelf.
void ExpectStripped(const std::string& path, const ScratchDir& scratch) {
  if (FindInPath("readelf").empty()) return;
  CommandResult sections = RunCommand({"readelf", "-S", "-W", path}, "", {}, scratch);
  ASSERT_EQ(sections.status, 0) << sections.err;
  EXPECT_EQ(sections.out.find(".symtab"), std::string::npos) << path << " is not stripped";
  EXPECT_EQ(sections.out.find(".debug_"), std::string::npos) << path << " has debugging data";
}

// The files below an install root (a prefix, or a package's /usr) and, for
// each, the source it must match; gzipped ones are compared unpacked.
struct InstalledFile {
  const char* path;    // under the root
  const char* source;  // under the source folder; nullptr: not compared
  bool gzipped;
  bool executable;
};
const InstalledFile kInstalledFiles[] = {
    {"bin/srvtally", nullptr, false, true},
    {"bin/srvtally-plot", "plot/srvtally-plot", false, true},
    {"share/man/man1/srvtally.1.gz", "doc/srvtally.1", true, false},
    {"share/man/man1/srvtally-plot.1.gz", "doc/srvtally-plot.1", true, false},
    {"share/bash-completion/completions/srvtally", "completion/srvtally.bash", false, false},
    {"share/bash-completion/completions/srvtally-plot", "completion/srvtally-plot.bash", false,
     false},
    {"libexec/srvtally/srvtally-plot-reduce", nullptr, false, true},
    {"share/doc/srvtally/copyright", "debian/copyright", false, false},
    {"share/doc/srvtally/changelog.gz", "debian/changelog", true, false},
};

// Checks every file of kInstalledFiles under root and that the program
// there is stripped and converts the sample as the build's program does.
void ExpectInstalledFiles(const std::string& root, const ScratchDir& scratch) {
  for (const InstalledFile& file : kInstalledFiles) {
    SCOPED_TRACE(file.path);
    const std::string path = root + "/" + file.path;
    ASSERT_TRUE(FileExists(path)) << path;
    if (file.executable) {
      EXPECT_TRUE(IsExecutableFile(path)) << path;
    }
    if (file.source == nullptr) continue;
    const std::string source = ReadFileBytes(kSourceDir + "/" + file.source);
    EXPECT_EQ(file.gzipped ? Gunzip(path, scratch) : ReadFileBytes(path), source);
  }
  const std::string program = root + "/bin/srvtally";
  ExpectStripped(program, scratch);
  ExpectStripped(root + "/libexec/srvtally/srvtally-plot-reduce", scratch);
  CommandResult installed =
      RunCommand({program, "examples/sample.dat"}, kSourceDir, {"TZ"}, scratch);
  ProgramResult built = RunBuiltOnSample();
  EXPECT_EQ(installed.status, 0) << installed.err;
  EXPECT_EQ(built.status, 0) << built.err;
  EXPECT_FALSE(installed.out.empty());
  EXPECT_EQ(installed.out, built.out);
  EXPECT_EQ(installed.err, built.err);
}

// Checks that the srvtally-plot under root draws the sample with the
// srvtally and the reduction installed beside it. Skips without gnuplot.
void ExpectInstalledPlotDraws(const std::string& root, const ScratchDir& scratch) {
  if (FindInPath("gnuplot").empty()) return;
  std::filesystem::copy_file(kSourceDir + "/examples/sample.dat", scratch.Path("sample.dat"));
  CommandResult plot = RunCommand({root + "/bin/srvtally-plot", "sample.dat"}, scratch.path,
                                  {"SRVTALLY", "SRVTALLY_PLOT_REDUCE"}, scratch);
  EXPECT_EQ(plot.status, 0) << plot.err;
  EXPECT_EQ(plot.err, "");
  EXPECT_NE(ReadFileBytes(scratch.Path("sample.svg")).find("300 samples"), std::string::npos);
}

// Installs the build stripped into scratch's folder prefix. Returns the
// prefix, or "" after a failure of the test.
std::string InstallStripped(const ScratchDir& scratch) {
  const std::string prefix = scratch.Path("prefix");
  const std::string cmake = ReadCacheEntry("CMAKE_COMMAND", "cmake");
  CommandResult install =
      RunCommand({cmake, "--install", kBuildDir, "--prefix", prefix, "--strip"}, "", {}, scratch);
  EXPECT_EQ(install.status, 0) << install.out << install.err;
  return install.status == 0 ? prefix : "";
}

TEST(Install, PutsStrippedProgramsPagesCompletionAndDocsUnderThePrefix) {
  ScratchDir scratch;
  const std::string prefix = InstallStripped(scratch);
  ASSERT_FALSE(prefix.empty());
  ExpectInstalledFiles(prefix, scratch);
  ExpectInstalledPlotDraws(prefix, scratch);
}

// Returns the size of the file at path in bytes, or 0.
double FileBytes(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<double>(info.st_size) : 0;
}

// The README gives the sizes of the program stripped and not, as g++ 12
// makes it in the default build; a build of that kind must bear them out
// (within a fifth: they are figures to go by, not bytes).
TEST(Install, StripsTheProgramToTheSizeTheReadmeSays) {
  ScratchDir scratch;
  const std::string compiler = ReadCacheEntry("CMAKE_CXX_COMPILER", "c++");
  const CommandResult version = RunCommand({compiler, "-dumpfullversion"}, "", {}, scratch);
  const CommandResult banner = RunCommand({compiler, "--version"}, "", {}, scratch);
  if (ReadCacheEntry("CMAKE_BUILD_TYPE", "") != "RelWithDebInfo" ||
      ReadCacheEntry("SRVTALLY_STATIC_RUNTIME", "ON") == "OFF" ||
      ReadCacheEntry("SRVTALLY_SANITIZE", "OFF") == "ON" || version.out.rfind("12.", 0) != 0 ||
      banner.out.find("Free Software Foundation") == std::string::npos) {
    GTEST_SKIP() << "the README's sizes are of a RelWithDebInfo build by g++ 12 with the "
                    "runtime linked in; this build is another";
  }
  std::smatch sizes;
  const std::string readme = ReadFileBytes(kSourceDir + "/README.md");
  ASSERT_TRUE(std::regex_search(
      readme, sizes,
      std::regex("strips the program of its symbols and debugging data: ([0-9]+) KB\\s+"
                 "instead of ([0-9.]+) MB")))
      << "the README gives no sizes";
  const std::string prefix = InstallStripped(scratch);
  ASSERT_FALSE(prefix.empty());
  const double stripped = std::stod(sizes[1]) * 1e3;
  const double built = std::stod(sizes[2]) * 1e6;
  EXPECT_NEAR(FileBytes(prefix + "/bin/srvtally"), stripped, stripped / 5);
  EXPECT_NEAR(FileBytes(SRVTALLY_BINARY), built, built / 5);
}

// bash-completion loads a command's completion on first use from
// DIR/bash-completion/completions for each DIR of XDG_DATA_DIRS (and from
// ~/.local/share): the installed file must be found so under PREFIX/share.
TEST(Install, CompletionLoadsFromThePrefixThroughBashCompletion) {
  const std::string loader = "/usr/share/bash-completion/bash_completion";
  if (!FileExists(loader)) {
    GTEST_SKIP() << "bash-completion is not installed (no " << loader
                 << "); this check needs its loader (Debian: apt-get install bash-completion)";
  }
  ScratchDir scratch;
  const std::string prefix = InstallStripped(scratch);
  ASSERT_FALSE(prefix.empty());
  const std::string script =
      "source " + loader + "\n"
      "if declare -F __load_completion >/dev/null; then __load_completion srvtally;"
      " else _completion_loader srvtally; fi\n"
      "complete -p srvtally\n"
      "if declare -F __load_completion >/dev/null; then __load_completion srvtally-plot;"
      " else _completion_loader srvtally-plot; fi\n"
      "complete -p srvtally-plot\n";
  CommandResult loaded = RunCommand(
      {"bash", "--norc", "--noprofile", "-c", script}, scratch.path,
      {"PATH=" + prefix + "/bin:/usr/bin:/bin", "HOME=" + scratch.path,
       "XDG_DATA_DIRS=" + prefix + "/share", "XDG_DATA_HOME", "BASH_COMPLETION_USER_DIR"},
      scratch);
  EXPECT_EQ(loaded.status, 0) << loaded.err;
  EXPECT_EQ(loaded.out,
            "complete -F _srvtally srvtally\n"
            "complete -F _srvtally_plot srvtally-plot\n")
      << loaded.err;
}

// Each page with the sections it must have.
struct ManPageCase {
  std::string path;
  std::vector<const char*> sections;
};
const ManPageCase kManPages[] = {
    {kManPage,
     {".SH NAME\n", ".SH SYNOPSIS\n", ".SH DESCRIPTION\n", ".SH OPTIONS\n", ".SH FILES\n",
      ".SH ENVIRONMENT\n", ".SH \"EXIT STATUS\"\n", ".SH EXAMPLES\n", ".SH NOTES\n"}},
    {kPlotManPage,
     {".SH NAME\n", ".SH SYNOPSIS\n", ".SH DESCRIPTION\n", ".SH ENVIRONMENT\n",
      ".SH \"EXIT STATUS\"\n", ".SH EXAMPLES\n"}},
};

TEST(ManPage, HasTheUsualSectionsAndTheProjectsVersion) {
  const std::string version = ReadCacheEntry("CMAKE_PROJECT_VERSION", "");
  ASSERT_FALSE(version.empty());
  for (const ManPageCase& manPage : kManPages) {
    SCOPED_TRACE(manPage.path);
    const std::string page = ReadFileBytes(manPage.path);
    for (const char* section : manPage.sections) {
      SCOPED_TRACE(section);
      EXPECT_NE(page.find(section), std::string::npos);
    }
    EXPECT_NE(page.find("\n.TH SRVTALLY"), std::string::npos);
    EXPECT_NE(page.find("\"srvtally " + version + "\""), std::string::npos)
        << "the .TH line should name version " << version;
  }
}

// The formatters' warnings come on standard error; a page is clean when
// there are none. A formatter that is not installed skips its check.
const std::vector<std::string> kFormatterEnv = {"LC_ALL=C.UTF-8", "MANWIDTH=80"};

TEST(ManPage, IsCleanUnderGroffWarnings) {
  if (FindInPath("groff").empty()) GTEST_SKIP() << "groff is not installed";
  ScratchDir scratch;
  for (const ManPageCase& manPage : kManPages) {
    SCOPED_TRACE(manPage.path);
    CommandResult groff =
        RunCommand({"groff", "-ww", "-man", "-z", manPage.path}, "", kFormatterEnv, scratch);
    EXPECT_EQ(groff.status, 0);
    EXPECT_EQ(groff.err, "") << "groff -ww -man -z";
  }
}

TEST(ManPage, IsCleanUnderManWarnings) {
  if (FindInPath("man").empty() || FindInPath("groff").empty()) {
    GTEST_SKIP() << "man or groff is not installed";
  }
  ScratchDir scratch;
  for (const ManPageCase& manPage : kManPages) {
    SCOPED_TRACE(manPage.path);
    CommandResult man =
        RunCommand({"man", "--warnings", "-l", manPage.path}, "", kFormatterEnv, scratch);
    EXPECT_EQ(man.status, 0);
    EXPECT_EQ(man.err, "") << "man --warnings -l";
    EXPECT_NE(man.out.find("SYNOPSIS"), std::string::npos) << man.out;
  }
}

// Packs the build with CPack into scratch's folder folder, with env
// applied to cpack. Returns the .deb's path, or "" after a failure of the
// test.
std::string BuildPackage(const ScratchDir& scratch, const std::string& folder = "packages",
                         const std::vector<std::string>& env = {}) {
  const std::string cpack = ReadCacheEntry("CMAKE_CPACK_COMMAND", "cpack");
  const std::string packages = scratch.Path(folder);
  CommandResult pack = RunCommand(
      {cpack, "-G", "DEB", "--config", kBuildDir + "/CPackConfig.cmake", "-B", packages}, "",
      env, scratch);
  EXPECT_EQ(pack.status, 0) << pack.out << pack.err;
  if (pack.status != 0) return "";
  std::string deb;
  for (const auto& entry : std::filesystem::directory_iterator(packages)) {
    if (entry.path().extension() == ".deb") deb = entry.path().string();
  }
  EXPECT_FALSE(deb.empty()) << "cpack made no .deb:\n" << pack.out;
  return deb;
}

// Returns the value of field name in debian/control (from the first
// paragraph that has it: the source's fields hold for the binary package
// too), continuation lines included, as dpkg-deb -f shows it; "" when no
// paragraph has it.
std::string ControlField(const std::string& name) {
  const std::string control = ReadFileBytes(kSourceDir + "/debian/control");
  std::size_t start = control.find("\n" + name + ": ");
  if (start == std::string::npos) return "";
  start += name.size() + 3;
  std::size_t end = start;
  do {
    end = control.find('\n', end);
    if (end == std::string::npos) return control.substr(start) + "\n";
    ++end;
  } while (end < control.size() && control[end] == ' ');
  return control.substr(start, end - start);
}

TEST(DebianPackage, HoldsTheInstalledFilesUnderUsr) {
  if (FindInPath("dpkg-deb").empty()) GTEST_SKIP() << "dpkg-deb is not installed";
  ScratchDir scratch;
  const std::string deb = BuildPackage(scratch);
  ASSERT_FALSE(deb.empty());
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
      {"Package", "srvtally", false},
      {"Version", version, false},
      {"Section", "utils", false},
      {"Depends", "libc6", true},
      {"Suggests", "gnuplot-nox", true},
      {"Maintainer", ReadCacheEntry("SRVTALLY_MAINTAINER", "?"), false},
      {"Description", "load test", true},
      {"Description", "srvtally-plot", true},
  };
  // The quick package says what the source package's binary says.
  for (const char* name : {"Section", "Suggests", "Description"}) {
    const std::string value = ControlField(name);
    ASSERT_FALSE(value.empty()) << "debian/control has no " << name;
    fields.push_back({name, value.substr(0, value.size() - 1), false});
  }
  // The C++ runtime is a dependency only when the program links it shared.
  const bool sharedRuntime = ReadCacheEntry("SRVTALLY_STATIC_RUNTIME", "ON") == "OFF" ||
                             ReadCacheEntry("SRVTALLY_SANITIZE", "OFF") == "ON" ||
                             ReadCacheEntry("SRVTALLY_SANITIZE_THREAD", "OFF") == "ON";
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

  // The files of a prefix install, under /usr, and the packed program
  // stripped; the changelog's newest entry is this version's.
  const std::string root = scratch.Path("root");
  CommandResult extract = RunCommand({"dpkg-deb", "-x", deb, root}, "", {}, scratch);
  ASSERT_EQ(extract.status, 0) << extract.err;
  ExpectInstalledFiles(root + "/usr", scratch);
  EXPECT_EQ(Gunzip(root + "/usr/share/doc/srvtally/changelog.gz", scratch)
                .rfind("srvtally (" + version + ") ", 0),
            0u)
      << "debian/changelog should begin with an entry for " << version;
}

// The ar members' time fields of a .deb (the 12 bytes after each 16-byte
// name), or an empty list when the bytes are no ar archive.
std::vector<std::string> ArMemberTimes(const std::string& deb) {
  const std::string bytes = ReadFileBytes(deb);
  std::vector<std::string> times;
  if (bytes.rfind("!<arch>\n", 0) != 0) return times;
  std::size_t header = 8;
  while (header + 60 <= bytes.size()) {
    std::string time = bytes.substr(header + 16, 12);
    time.erase(time.find_last_not_of(' ') + 1);
    times.push_back(time);
    std::size_t size = std::stoul(bytes.substr(header + 48, 10));
    header += 60 + size + (size % 2);
  }
  return times;
}

// Two runs a second apart used to differ in the member times: without
// SOURCE_DATE_EPOCH, CPack takes them from the changelog's date.
TEST(DebianPackage, IsTheSameBytesFromTwoRuns) {
  if (FindInPath("dpkg-deb").empty()) GTEST_SKIP() << "dpkg-deb is not installed";
  ScratchDir scratch;
  const std::string first = BuildPackage(scratch, "first", {"SOURCE_DATE_EPOCH"});
  ASSERT_FALSE(first.empty());
  sleep(1);
  const std::string second = BuildPackage(scratch, "second", {"SOURCE_DATE_EPOCH"});
  ASSERT_FALSE(second.empty());
  EXPECT_TRUE(ReadFileBytes(first) == ReadFileBytes(second))
      << first << " and " << second << " differ";
}

TEST(DebianPackage, TakesEveryTimeFromSourceDateEpoch) {
  if (FindInPath("dpkg-deb").empty() || FindInPath("tar").empty()) {
    GTEST_SKIP() << "dpkg-deb or tar is not installed";
  }
  ScratchDir scratch;
  const std::string deb = BuildPackage(scratch, "packages", {"SOURCE_DATE_EPOCH=1000000000"});
  ASSERT_FALSE(deb.empty());
  const std::vector<std::string> members = ArMemberTimes(deb);
  EXPECT_EQ(members, std::vector<std::string>(3, "1000000000"));
  // Every file and folder of the data and control archives.
  for (const char* archive : {"--fsys-tarfile", "--ctrl-tarfile"}) {
    SCOPED_TRACE(archive);
    CommandResult listed = RunCommand(
        {"sh", "-c", std::string("dpkg-deb ") + archive + " \"$0\" | tar -tv --full-time", deb},
        "", {"TZ=UTC0", "LC_ALL=C"}, scratch);
    ASSERT_EQ(listed.status, 0) << listed.err;
    std::istringstream lines(listed.out);
    std::string line;
    int entries = 0;
    while (std::getline(lines, line)) {
      ++entries;
      EXPECT_NE(line.find(" 2001-09-09 01:46:40 "), std::string::npos) << line;
    }
    EXPECT_GT(entries, 1);
  }
}

TEST(DebianPackage, PassesLintian) {
  if (FindInPath("lintian").empty()) GTEST_SKIP() << "lintian is not installed";
  ScratchDir scratch;
  const std::string deb = BuildPackage(scratch);
  ASSERT_FALSE(deb.empty());
  // lintian leaves an mldbm-elf-* file in its TMPDIR: the one the tools get
  // is the scratch folder's, never the test's own.
  const std::string outer = scratch.Path("outer");
  std::filesystem::create_directories(outer);
  const char* inherited = std::getenv("TMPDIR");
  const std::string before = inherited != nullptr ? inherited : "";
  setenv("TMPDIR", outer.c_str(), 1);
  CommandResult lint = RunCommand({"lintian", "--fail-on", "error,warning", deb}, "",
                                  {"LC_ALL=C.UTF-8"}, scratch);
  if (inherited != nullptr) {
    setenv("TMPDIR", before.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  EXPECT_TRUE(std::filesystem::is_empty(outer)) << "lintian wrote into the test's own TMPDIR";
  EXPECT_EQ(lint.status, 0) << lint.out << lint.err;
  std::istringstream tags(lint.out);
  std::string line;
  while (std::getline(tags, line)) {
    EXPECT_TRUE(line.rfind("E: ", 0) != 0 && line.rfind("W: ", 0) != 0) << line;
  }
}

}  // namespace
