// Tests for splitting the output path into its DOS parts and composing the
// file names of the series from them.
#include "driver/dos_path.h"

#include <string>

#include <gtest/gtest.h>

#include "support/run_program.h"

namespace {

// Runs tables of paths through SplitDosPath and ComposeDosPath and compares the results exactly. A
// split row checks the return value and the four parts, then puts a new extension into the same
// DosPath and composes it, so one row covers both directions. Further tests cover names longer
// than eight bytes, a long directory and a DosPath that is used again. ComposeDosPath also has a
// table of its own with parts written by hand.
struct SplitCase {
  const char* path;
  // The expected return value of SplitDosPath. A lone final dot counts: "RUN." gives true with the
  // extension ".".
  bool hasExtension;
  const char* drive;
  // Ends with its separator and keeps the slashes as typed, so "a/b\RUN" gives "a/b\".
  const char* directory;
  const char* fileName;
  const char* extension;
  const char* firstFile;  // the composed name with ".TY0"
};

// The last dot of the file name starts the extension, so "a.b.c" gives "a.b" and ".c", but the
// whole names "." and ".." have none. A colon marks a drive only after a single leading letter:
// ":RUN" and "x/C:RUN" keep theirs in the file name. Leading spaces are dropped before the drive
// is looked for.
const SplitCase kSplitCases[] = {
    {"RUN", false, "", "", "RUN", "", "RUN.TY0"},
    {"RUN.TXT", true, "", "", "RUN", ".TXT", "RUN.TY0"},
    {"out/run", false, "", "out/", "run", "", "out/run.TY0"},
    {"out/sub/run", false, "", "out/sub/", "run", "", "out/sub/run.TY0"},
    {"a\\b\\RUN", false, "", "a\\b\\", "RUN", "", "a\\b\\RUN.TY0"},
    {"a/b\\RUN", false, "", "a/b\\", "RUN", "", "a/b\\RUN.TY0"},
    {"C:\\DATA\\RUN", false, "C:", "\\DATA\\", "RUN", "", "C:\\DATA\\RUN.TY0"},
    {"C:RUN", false, "C:", "", "RUN", "", "C:RUN.TY0"},
    {"c:run", false, "c:", "", "run", "", "c:run.TY0"},
    {"C:", false, "C:", "", "", "", "C:.TY0"},
    {"x/C:RUN", false, "", "x/", "C:RUN", "", "x/C:RUN.TY0"},
    {":RUN", false, "", "", ":RUN", "", ":RUN.TY0"},
    {"VERYLONGNAME", false, "", "", "VERYLONGNAME", "", "VERYLONGNAME.TY0"},
    {"VERYLONGNAME.TXT", true, "", "", "VERYLONGNAME", ".TXT", "VERYLONGNAME.TY0"},
    {"server01-day1", false, "", "", "server01-day1", "", "server01-day1.TY0"},
    {"EXACTLY8", false, "", "", "EXACTLY8", "", "EXACTLY8.TY0"},
    {"out/.", false, "", "out/", ".", "", "out/..TY0"},
    {"out/..", false, "", "out/", "..", "", "out/...TY0"},
    {".", false, "", "", ".", "", "..TY0"},
    {"..", false, "", "", "..", "", "...TY0"},
    {"...", true, "", "", "..", ".", "...TY0"},
    {"RUN.", true, "", "", "RUN", ".", "RUN.TY0"},
    {".hidden", true, "", "", "", ".hidden", ".TY0"},
    {"a.b.c", true, "", "", "a.b", ".c", "a.b.TY0"},
    {"dir.d/run", false, "", "dir.d/", "run", "", "dir.d/run.TY0"},
    {"dir.d/run.x", true, "", "dir.d/", "run", ".x", "dir.d/run.TY0"},
    {"out/", false, "", "out/", "", "", "out/.TY0"},
    {"   RUN", false, "", "", "RUN", "", "RUN.TY0"},
    {"  C:RUN.TXT", true, "C:", "", "RUN", ".TXT", "C:RUN.TY0"},
    {"  out/run", false, "", "out/", "run", "", "out/run.TY0"},
    {"", false, "", "", "", "", ".TY0"},
    {"R", false, "", "", "R", "", "R.TY0"},
};

TEST(SplitDosPath, SplitsPathsByDosRules) {
  for (const SplitCase& c : kSplitCases) {
    SCOPED_TRACE(std::string("path \"") + c.path + "\"");
    DosPath parts;
    EXPECT_EQ(SplitDosPath(c.path, &parts), c.hasExtension);
    EXPECT_EQ(parts.drive, c.drive);
    EXPECT_EQ(parts.directory, c.directory);
    EXPECT_EQ(parts.fileName, c.fileName);
    EXPECT_EQ(parts.extension, c.extension);
    // Replaces the row's own extension, so "RUN.TXT" must compose to "RUN.TY0".
    parts.extension = ".TY0";
    EXPECT_EQ(ComposeDosPath(parts), c.firstFile);
  }
}

// Names are used whole, whatever their bytes: no two runs share names
// because their first characters agree.
TEST(SplitDosPath, KeepsEveryByteOfTheFileName) {
  // Each name is longer than eight bytes, so a cut at the DOS length would show in every row.
  const char* const kNames[] = {
      "abcdefg\xc3\xa9",                      // e-acute across byte 8
      "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",  // three CJK characters
      "abcdefg\xf0\x9f\x98\x80",              // a face across byte 8
      "abcdefg\xe9xyz",                        // Latin-1, not UTF-8
      "\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80",
  };
  for (const char* name : kNames) {
    SCOPED_TRACE(HexDump(name));
    DosPath parts;
    EXPECT_FALSE(SplitDosPath(std::string("out/") + name, &parts));
    // Compared as hex so that a failure stays readable for bytes that are not valid UTF-8.
    EXPECT_EQ(HexDump(parts.fileName), HexDump(name));
  }
}

TEST(SplitDosPath, KeepsAVeryLongDirectoryWhole) {
  std::string directory;
  for (int i = 0; i < 40; ++i) directory += "folder" + std::to_string(i) + "/";
  // Guards the premise of the test: the loop builds 10 * 8 + 30 * 9 = 350 bytes.
  ASSERT_GT(directory.size(), 200u);
  DosPath parts;
  EXPECT_TRUE(SplitDosPath("D:" + directory + "LONGERNAME.DAT", &parts));
  EXPECT_EQ(parts.drive, "D:");
  EXPECT_EQ(parts.directory, directory);
  EXPECT_EQ(parts.fileName, "LONGERNAME");
  parts.extension = ".SUM";
  EXPECT_EQ(ComposeDosPath(parts), "D:" + directory + "LONGERNAME.SUM");
}

TEST(SplitDosPath, ClearsPartsLeftFromAnEarlierSplit) {
  // All four parts start filled, because "RUN" supplies only a file name and any part not reset
  // would show.
  DosPath parts{"Z:", "old/", "OLDNAME", ".OLD"};
  EXPECT_FALSE(SplitDosPath("RUN", &parts));
  EXPECT_EQ(parts.drive, "");
  EXPECT_EQ(parts.directory, "");
  EXPECT_EQ(parts.fileName, "RUN");
  EXPECT_EQ(parts.extension, "");
}

// The parts are given directly because the directories expected from SplitDosPath already end with
// a separator and would not show one being added.
struct ComposeCase {
  DosPath parts;
  const char* path;
};

// An empty directory gets no backslash: "D:" and "RUN" must give "D:RUN.TYF", since "D:\RUN.TYF"
// would name the root directory instead.
const ComposeCase kComposeCases[] = {
    {{"", "", "RUN", ".TY0"}, "RUN.TY0"},
    {{"D:", "", "RUN", ".TYF"}, "D:RUN.TYF"},
    {{"", "DATA", "RUN", ".TY0"}, "DATA\\RUN.TY0"},
    {{"C:", "\\DATA", "RUN", ".SUM"}, "C:\\DATA\\RUN.SUM"},
    {{"C:", "\\DATA\\", "RUN", ".SUM"}, "C:\\DATA\\RUN.SUM"},
    {{"", "out/", "run", ".TY1"}, "out/run.TY1"},
    {{"", "", "", ""}, ""},
};

TEST(ComposeDosPath, AddsABackslashOnlyToADirectoryWithoutOne) {
  for (const ComposeCase& c : kComposeCases) {
    SCOPED_TRACE(std::string("expected \"") + c.path + "\"");
    EXPECT_EQ(ComposeDosPath(c.parts), c.path);
  }
}

}  // namespace
