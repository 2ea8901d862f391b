/*
 * Tests the path helpers: resolving a path against a base folder in Windows and Linux form, the
 * variant that accepts doubled separators and server paths, upper-cased archive paths taken from
 * the current directory, splitting into folder and name, and wildcard matching. Each group also
 * checks that a two-byte Shift-JIS character whose second byte is 0x5C is never taken for a
 * separator.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/core.h"

namespace {
// Returns the converted path only when success (0) is expected, otherwise an empty string; a
// failed expectation reports the input path, or "(null)" for a null one.
std::string Full(const char* path, const char* base, int expected = 0) {
    char out[kPathBufferSize];
    EXPECT_EQ(ConvertFullPath(path, out, base), expected) << (path ? path : "(null)");
    // The output buffer is read only on expected success, because its contents after a failure are
    // not checked.
    return expected == 0 ? std::string(out) : std::string();
}
std::string Unc(const char* path, const char* base) {
    char out[kPathBufferSize];
    EXPECT_EQ(ConvertFullPathUnc(path, out, base), 0);
    return out;
}
}  // namespace

TEST(Path, WindowsFormFollowsTheDriveRules) {
    EXPECT_EQ(Full("..\\b", "C:\\x\\y"), "C:\\x\\b");
    EXPECT_EQ(Full("..\\b", "C:\\"), "C:\\b");
    EXPECT_EQ(Full("..\\..\\..\\b", "C:\\x"), "C:\\b");  // never above the drive
    EXPECT_EQ(Full("a/./b\\c.bmp", "C:\\x\\"), "C:\\x\\a\\b\\c.bmp");
    EXPECT_EQ(Full("\\top\\f", "D:\\x\\y"), "D:\\top\\f");
    EXPECT_EQ(Full("E:\\z", "C:\\x"), "E:\\z");
    // A drive-relative path keeps its lower-case drive letter and gains the backslash after the
    // colon.
    EXPECT_EQ(Full("e:z", "C:\\x"), "e:\\z");
    EXPECT_EQ(Full(nullptr, "C:\\x\\y\\"), "C:\\x\\y");
    // A doubled backslash makes the plain conversion fail with -1, while the form below collapses
    // it and keeps a leading double backslash as a server path.
    Full("a\\\\b", "C:\\x", -1);
    EXPECT_EQ(Unc("a\\\\b", "C:\\x"), "C:\\x\\a\\b");
    EXPECT_EQ(Unc("\\\\server\\share\\f", "C:\\x"), "\\\\server\\share\\f");
}

TEST(Path, ShiftJisComponentsStayWhole) {
    // A two-byte character ending in a backslash byte (ソ is 0x83 0x5C) does not split the
    // component, for the lead bytes at both ends of both ranges.
    for (const char* pair : {"\x83\x5C", "\x81\x5C", "\x9F\x5C", "\xE0\x5C", "\xFC\x5C"}) {
        // The lead byte is traced as a number, so a failure shows which range end broke.
        SCOPED_TRACE(static_cast<unsigned char>(pair[0]));
        const std::string name = pair;
        EXPECT_EQ(Full((name + "\\b").c_str(), "C:\\x"), "C:\\x\\" + name + "\\b");
        EXPECT_EQ(Full(("a\\" + name).c_str(), "C:\\x"), "C:\\x\\a\\" + name);
        // The same well past the first sixteen bytes, and a ".." that takes the pair away whole.
        EXPECT_EQ(Full(("a-long-folder-name/" + name + "\\..\\" + name + "b\\c").c_str(), "C:\\x"),
                  "C:\\x\\a-long-folder-name\\" + name + "b\\c");
        // Splitting must also keep the pair whole on both sides of the real separator.
        char directory[kPathBufferSize], file[kPathBufferSize];
        SplitPathName((name + "\\" + name).c_str(), directory, file);
        EXPECT_EQ(std::string(directory), name);
        EXPECT_EQ(std::string(file), name);
        EXPECT_EQ(MatchWildcard((name + "X").c_str(), (name + "?").c_str()), 0);
    }
}

TEST(Path, LinuxFormIsRootedAtTheFileSystem) {
    EXPECT_EQ(Full("/usr/share/x", "/home/me"), "\\usr\\share\\x");
    EXPECT_EQ(Full("data/a.bmp", "/home/me"), "\\home\\me\\data\\a.bmp");
    EXPECT_EQ(Full("../../../a", "/home/me"), "\\a");
    EXPECT_EQ(Full(nullptr, "/"), "\\");
}

TEST(Path, ArchivePathsAreUpperCasedFromTheCurrentDirectory) {
    char out[kPathBufferSize];
    ASSERT_EQ(ConvertArchiveFullPath("data/Sub\\a.bmp", out), 0);
    std::string path = out;
    // Only the last 15 characters are compared, since the prefix is the test's current directory.
    EXPECT_EQ(path.substr(path.size() - 15), "\\DATA\\SUB\\A.BMP");
    // An absolute input ignores the current directory, and its drive letter is upper-cased too.
    ASSERT_EQ(ConvertArchiveFullPath("c:/x/y", out), 0);
    EXPECT_STREQ(out, "C:\\X\\Y");
}

TEST(Path, AMissingOutputFails) {
    EXPECT_EQ(ConvertFullPath("a", nullptr, "C:\\x"), -1);
    EXPECT_EQ(ConvertFullPath(nullptr, nullptr, "C:\\x"), -1);
    EXPECT_EQ(ConvertFullPathUnc("a", nullptr, "C:\\x"), -1);
    EXPECT_EQ(ConvertArchiveFullPath("a", nullptr), -1);
}

TEST(Path, OverlongResultsFail) {
    // With its terminator and the base prefix, a name this long cannot fit the buffer.
    std::string longName(kPathBufferSize, 'n');
    char out[kPathBufferSize];
    EXPECT_EQ(ConvertFullPath(longName.c_str(), out, "C:\\x"), -1);
    char directory[kPathBufferSize], name[kPathBufferSize];
    EXPECT_EQ(SplitPathName(longName.c_str(), directory, name), -1);
}

TEST(Path, SplitPathName) {
    char directory[kPathBufferSize], name[kPathBufferSize];
    SplitPathName("a\\b/c.txt", directory, name);
    EXPECT_STREQ(directory, "a\\b");
    EXPECT_STREQ(name, "c.txt");
    // With no slash, the colon acts as the split point, so the drive letter becomes the folder.
    SplitPathName("C:x", directory, name);
    EXPECT_STREQ(directory, "C");
    EXPECT_STREQ(name, "x");
    SplitPathName("plain", directory, name);
    EXPECT_STREQ(directory, "");
    EXPECT_STREQ(name, "plain");
    // The name output may be null when only the folder is wanted.
    SplitPathName("\x83\x5C", directory, nullptr);  // the trail byte is no separator
    EXPECT_STREQ(directory, "");
}

TEST(Path, MatchWildcard) {
    EXPECT_EQ(MatchWildcard("A.B.BMP", "*.BMP"), -1);  // '*' stops at the first '.'
    EXPECT_EQ(MatchWildcard("A.BMP", "*.BMP"), 0);
    EXPECT_EQ(MatchWildcard("ABC", "A*"), 0);
    EXPECT_EQ(MatchWildcard("ABC", "A**"), 0);
    EXPECT_EQ(MatchWildcard("ABC", "A?C"), 0);
    EXPECT_EQ(MatchWildcard("AC", "A?C"), -1);
    EXPECT_EQ(MatchWildcard("ABCD", "ABC"), -1);
    EXPECT_EQ(MatchWildcard("AB", "ABC"), -1);
    EXPECT_EQ(MatchWildcard("\x83\x5C" "X", "\x83\x5C?"), 0);
    // The two-byte character is compared byte for byte, so a different trail byte fails.
    EXPECT_EQ(MatchWildcard("\x83\x5D" "X", "\x83\x5C?"), -1);
    // '*' also matches an empty name.
    EXPECT_EQ(MatchWildcard("", "*"), 0);
}
