// The archive-aware file table: archives standing in for directories, the open-file limit,
// searches, the stream sets over it and reads from several threads.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

#include "core/file_access.h"
#include "log_capture.h"
#include "platform/kernel/kernel.h"
#include "test_archive_support.h"

namespace {

using archive_test::Bytes;

// Reads until a read returns 0, waiting for idle after each read, because an async handle may
// still be filling the buffer after ReadFileHandle returns. For example, a 5000-byte member read
// in chunks of 1000 takes five full reads, and a sixth read returns 0.
Bytes ReadAll(intptr_t handle, size_t chunk = 4096) {
    Bytes all;
    std::vector<uint8_t> buffer(chunk);
    for (;;) {
        const size_t got = ReadFileHandle(buffer.data(), 1, chunk, handle);
        while (IsFileHandleIdle(handle) == 0) usleep(50);
        if (got == 0) break;
        all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<long>(got));
    }
    return all;
}

// The fixture resets the access set to the default (nullptr) so that opens go through the
// archive-aware table. Each test gets a scratch folder, and TearDown checks that no file is left
// open before it drops the archives. So every test must close each handle it opens, or the count
// check fails.
class ArchiveAwareFiles : public testing::Test {
protected:
    void SetUp() override {
        SetFileAccessFunctions(nullptr);
        // Naming the folder after the running test keeps the files of one test away from every
        // other test.
        folder_ = file_test::MakeScratchFolder(testing::UnitTest::GetInstance()->current_test_info()->name());
        files_ = archive_test::SampleFiles();
        // The plain folder beside the archive holds other bytes under the same names.
        file_test::WriteBytes(folder_ + "/DATA/A.bmp", file_test::PatternBytes(10, 90));
        file_test::WriteBytes(folder_ + "/DATA/plain.txt", file_test::PatternBytes(20, 91));
    }
    void TearDown() override {
        // The open-file count is checked before CloseArchives, so a member handle left open is
        // reported here.
        EXPECT_EQ(GetOpenFileCount(), 0);
        CloseArchives();
        EXPECT_EQ(GetOpenArchiveCount(), 0);
    }
    // DATA.VKA lies beside the DATA folder from SetUp, so the archive and the plain folder answer
    // the same names with different bytes.
    void WriteArchive(const ArchiveWriterOptions& options = {}) {
        file_test::WriteBytes(folder_ + "/DATA.VKA", archive_test::BuildImage(files_, options));
    }
    std::string Path(const char* relative) const { return folder_ + "/" + relative; }

    std::string folder_;
    std::vector<ArchiveWriterFile> files_;
};

TEST_F(ArchiveAwareFiles, ArchiveStandsInForItsDirectory) {
    StartFreshLog();
    // Without the archive the plain file is read.
    intptr_t plain = OpenFileHandle(Path("DATA\\A.bmp").c_str(), 0, 1, 0);
    ASSERT_NE(plain, 0);
    EXPECT_EQ(ReadAll(plain).size(), 10u);
    EXPECT_EQ(CloseFileHandle(plain), 0);

    WriteArchive();
    for (const char* name : {"DATA\\A.bmp", "data\\a.bmp", "Data/A.BMP"}) {
        intptr_t member = OpenFileHandle(Path(name).c_str(), 0, 1, 0);
        ASSERT_NE(member, 0) << name;
        // Member handles hold kFileHandleBase outside the index bits and the table slot inside
        // them.
        EXPECT_EQ(member & ~kFileHandleIndexMask, kFileHandleBase);
        EXPECT_EQ(ReadAll(member), files_[0].data) << name;
        // ReadAll stopped on a read of 0 bytes, so the end flag must already be set.
        EXPECT_EQ(IsFileHandleEof(member), -1);
        EXPECT_EQ(CloseFileHandle(member), 0);
    }
    // Opens with cache and async on, and reads in chunks of 1000 that do not divide the member
    // evenly.
    intptr_t deep = OpenFileHandle(Path("DATA/sub/deep/IMAGE.png").c_str(), 1, 1, 1);
    ASSERT_NE(deep, 0);
    EXPECT_EQ(ReadAll(deep, 1000), files_[2].data);
    EXPECT_EQ(CloseFileHandle(deep), 0);

    // A member missing from the archive does not fall back to the plain file.
    EXPECT_EQ(OpenFileHandle(Path("DATA\\plain.txt").c_str(), 0, 1, 0), 0);
    // The failed open must leave its message in the log started by StartFreshLog.
    EXPECT_NE(ReadLog().find("ＶＫＡファイルの中に指定のファイルは見つかりませんでした"), std::string::npos);
    // Paths outside the archive's directory still open plain files.
    file_test::WriteBytes(Path("beside.txt"), file_test::PatternBytes(5, 92));
    intptr_t beside = OpenFileHandle(Path("beside.txt").c_str(), 0, 1, 0);
    ASSERT_NE(beside, 0);
    EXPECT_EQ(CloseFileHandle(beside), 0);

    // With the direct set installed the archive is not looked at.
    SetFileAccessFunctions(GetDirectFileFunctions());
    plain = OpenFileHandle(Path("DATA/A.bmp").c_str(), 0, 1, 0);
    ASSERT_NE(plain, 0);
    EXPECT_EQ(ReadAll(plain).size(), 10u);
    EXPECT_EQ(CloseFileHandle(plain), 0);
    SetFileAccessFunctions(nullptr);

    // A damaged archive is passed over: the path resolves to the plain file.
    Bytes broken = archive_test::BuildImage(files_);
    // One flipped byte damages the image. CloseArchives drops the archive already held open, so
    // the next open reads the damaged file from disk.
    broken[0] ^= 0x55;
    file_test::WriteBytes(Path("DATA.VKA"), broken);
    CloseArchives();
    plain = OpenFileHandle(Path("DATA\\A.bmp").c_str(), 0, 1, 0);
    ASSERT_NE(plain, 0);
    EXPECT_EQ(ReadAll(plain).size(), 10u);
    EXPECT_EQ(CloseFileHandle(plain), 0);
    EXPECT_NE(ReadLog().find("ＶＫＡファイルが壊れています"), std::string::npos);

    // Damaged and mended in place, removed, made again in another case by rename, renamed away:
    // each is seen at the next open, also after opens that found no archive on the way.
    const auto bytesRead = [&] {
        // Each call closes the archives after reading, so the next call looks at the disk afresh.
        // 5000 bytes means the archive member was read, and 10 bytes means the plain file was
        // read.
        const intptr_t handle = OpenFileHandle(Path("DATA\\A.bmp").c_str(), 0, 1, 0);
        const size_t size = handle != 0 ? ReadAll(handle).size() : 0;
        if (handle != 0) CloseFileHandle(handle);
        CloseArchives();
        return size;
    };
    WriteArchive();
    EXPECT_EQ(bytesRead(), 5000u);
    file_test::WriteBytes(Path("DATA.VKA"), broken);
    EXPECT_EQ(bytesRead(), 10u);
    // The repeat runs right after an open that found no archive, and it must still find none.
    EXPECT_EQ(bytesRead(), 10u);
    WriteArchive();
    EXPECT_EQ(bytesRead(), 5000u);
    std::filesystem::remove(Path("DATA.VKA"));
    EXPECT_EQ(bytesRead(), 10u);
    EXPECT_EQ(bytesRead(), 10u);
    file_test::WriteBytes(Path("made.tmp"), archive_test::BuildImage(files_));
    // The lowercase name made by rename must still stand in for DATA.
    std::filesystem::rename(Path("made.tmp"), Path("data.vka"));
    EXPECT_EQ(bytesRead(), 5000u);
    std::filesystem::rename(Path("data.vka"), Path("gone.vka"));
    EXPECT_EQ(bytesRead(), 10u);
    // A link whose target is written later in another folder.
    std::filesystem::create_directory(Path("later"));
    std::filesystem::create_symlink(Path("later/made.vka"), Path("DATA.VKA"));
    EXPECT_EQ(bytesRead(), 10u);
    EXPECT_EQ(bytesRead(), 10u);
    file_test::WriteBytes(Path("later/made.vka"), archive_test::BuildImage(files_));
    EXPECT_EQ(bytesRead(), 5000u);
    std::filesystem::remove(Path("DATA.VKA"));
    EXPECT_EQ(bytesRead(), 10u);
    // Made among other names changed in its folder, a few or more than one report can name.
    for (int others : {3, 40}) {
        EXPECT_EQ(bytesRead(), 10u) << others;
        file_test::WriteBytes(Path("made.tmp"), archive_test::BuildImage(files_));
        std::filesystem::rename(Path("made.tmp"), Path("Data.Vka"));
        for (int i = 0; i < others; ++i) {  // each its own name: repeats of one name wait as one
            const std::string name = Path("other") + std::to_string(i) + ".tmp";
            // Each other name is made and removed again, so only the archive is left new in the
            // folder.
            file_test::WriteBytes(name, {});
            std::filesystem::remove(name);
        }
        EXPECT_EQ(bytesRead(), 5000u) << others;
        std::filesystem::remove(Path("Data.Vka"));
        EXPECT_EQ(bytesRead(), 10u) << others;
    }
    // And one named beyond ASCII (U+30C7, 83 66 in code page 932).
    const std::string kana = folder_ + "/\x83\x66/A.bmp";
    file_test::WriteBytes(Path("\xE3\x83\x87/A.bmp"), file_test::PatternBytes(10, 90));
    // Rounds 0 and 1 must read the plain file under the UTF-8 folder name. Round 2 writes the
    // archive first and must then read the member.
    for (int made = 0; made < 3; ++made) {
        if (made == 2) file_test::WriteBytes(Path("\xE3\x83\x87.VKA"), archive_test::BuildImage(files_));
        const intptr_t handle = OpenFileHandle(kana.c_str(), 0, 1, 0);
        EXPECT_EQ(handle != 0 ? ReadAll(handle).size() : 0u, made == 2 ? 5000u : 10u) << made;
        if (handle != 0) CloseFileHandle(handle);
    }
    CloseArchives();

    // Folders made and removed by another process, deep and shallow: every open ends (a hang
    // ends the program at the alarm), and a missing folder is a missing file.
    alarm(60);
    // Even rounds of the inner loop use this relative form, and odd rounds use the absolute
    // folder.
    const std::string relative = std::filesystem::relative(folder_).string();
    for (const auto& [made, removed] : {std::pair{"deep/A/B/C", "deep"}, {"deep/A/B/C", "deep/A/B"},
                                        {"deep/A/B/C", "deep/A/B/C/Z.png"}, {"deep", "deep"}}) {
        // The shell makes the folders and copy in a separate process.
        ASSERT_EQ(std::system(("mkdir -p " + Path(made) + " && cp " + Path("beside.txt") + " " +
                               Path(made) + "/Z.png").c_str()), 0);
        // Skipping the four letters of "deep" and lowercasing A to C gives a name in another case.
        // For example, "deep/A/B/C" becomes "/DEEP/a/b/c/z.png", while the file on disk is
        // deep/A/B/C/Z.png.
        std::string name = "/DEEP" + std::string(made + 4) + "/z.png";
        for (char& c : name) c = c >= 'A' && c <= 'C' ? static_cast<char>(c + 32) : c;
        // Rounds 0 and 1 run before the removal and must open the file. Rounds 2 and 3 run after
        // it and must fail. Odd rounds open with cache and async on.
        for (int threaded = 0; threaded < 4; ++threaded) {
            if (threaded == 2) {
                ASSERT_EQ(std::system(("rm -rf " + Path(removed)).c_str()), 0);
            }
            const intptr_t handle = OpenFileHandle(
                ((threaded % 2 == 0 ? relative : folder_) + name).c_str(), threaded % 2, 1,
                threaded % 2);
            EXPECT_EQ(handle != 0, threaded < 2) << made << " " << removed << " " << threaded;
            if (handle != 0) CloseFileHandle(handle);
        }
    }
    // Cancels the alarm once every open has returned.
    alarm(0);

    // The current folder's own archive or plain folder answers, never a twin folder of another
    // case, nor the folders its name would make in code page 932.
    std::vector<ArchiveWriterFile> other(2, files_[0]);
    other[0].data = file_test::PatternBytes(5000, 93);
    other[1].path = "Other.bin";
    const std::filesystem::path start = std::filesystem::current_path();
    for (const auto& [own, twin] : {std::pair{"game", "GAME"}, {"plain", "PLAIN"}, {"p\xC2\xA5q", "p/q"}}) {
        // Only "plain" has 'l' second, so it gets a plain DATA folder, and the other two own
        // folders get an archive.
        const bool plain = own[1] == 'l';
        file_test::WriteBytes(Path(own) + (plain ? "/DATA/A.bmp" : "/DATA.VKA"),
                              plain ? file_test::PatternBytes(10, 90) : archive_test::BuildImage(files_));
        file_test::WriteBytes(Path(twin) + "/DATA.VKA", archive_test::BuildImage(other));
        std::filesystem::current_path(Path(own));
        for (const std::string& name : {std::string("DATA\\A.bmp"), std::string("data/a.BMP"),
                                        Path(own) + "/DATA/A.bmp"}) {
            // For the third own folder the absolute name is not tried.
            for (int async = 0; async < 2 && (name[0] != '/' || own[1] != '\xC2'); ++async) {
                const intptr_t handle = OpenFileHandle(name.c_str(), async, 1, async);
                EXPECT_EQ(handle != 0 ? ReadAll(handle) : Bytes{},
                          plain ? file_test::PatternBytes(10, 90) : files_[0].data) << own << name;
                if (handle != 0) CloseFileHandle(handle);
            }
        }
        FindRecord record{};
        std::set<std::string> names;
        // The relative search pattern resolves against the current folder set above.
        const intptr_t find = GetFileAccessFunctions()->findFirst("data\\*", &record);
        do names.insert(record.name);
        while (find != -1 && GetFileAccessFunctions()->findNext(find, &record) == 0);
        if (find != -1) GetFileAccessFunctions()->findClose(find);
        // A.bmp counts 2 and Other.bin counts 1, so only A.bmp alone gives 2. A twin's listing
        // added gives 3, and the twin alone gives 1.
        EXPECT_EQ(names.count("A.bmp") * 2 + names.count("Other.bin"), 2u) << own;
        // Restores the starting folder so later pairs and tests resolve relative paths from it.
        std::filesystem::current_path(start);
    }
}

TEST_F(ArchiveAwareFiles, MembersSeekTellAndStreamLikeFiles) {
    // The archive is written with non-default writer options, including WhenSmaller compression.
    WriteArchive({2, ArchiveCompression::WhenSmaller, nullptr, false, 0x41});
    const StreamFunctions* set = GetFileStreamFunctions();
    for (int async = 0; async < 2; ++async) {
        for (int member = 0; member < 3; ++member) {
            const char* names[] = {"DATA\\A.bmp", "DATA\\text.txt", "DATA\\Sub\\Deep\\image.png"};
            const Bytes& expected = files_[member == 2 ? 2 : member].data;
            intptr_t handle = OpenFileHandle(Path(names[member]).c_str(), async, 1, async);
            ASSERT_NE(handle, 0);
            uint32_t words[8];
            // Whence 2 counts from the member's end. Waiting for idle lets a threaded handle
            // finish before tell is checked.
            EXPECT_EQ(set->seek(handle, -6, 2), 0);
            while (set->idle(handle) == 0) usleep(50);
            EXPECT_EQ(set->tell(handle), static_cast<int32_t>(expected.size() - 6));
            // Whole elements among the bytes read: 6 bytes are one element of 4.
            EXPECT_EQ(set->read(words, 4, 8, handle), 1u);
            while (set->idle(handle) == 0) usleep(50);
            EXPECT_EQ(std::memcmp(words, expected.data() + expected.size() - 6, 6), 0);
            EXPECT_EQ(set->read(words, 4, 8, handle), 0u);
            EXPECT_EQ(set->eof(handle), -1);
            // A successful seek clears the end flag.
            EXPECT_EQ(set->seek(handle, -100, 1), 0);
            EXPECT_EQ(set->eof(handle), 0);
            // Seeking 100 bytes past the end stops at the member size, just as the next seek stops
            // at 0.
            EXPECT_EQ(set->seek(handle, 100, 2), 0);
            EXPECT_EQ(set->tell(handle), static_cast<int32_t>(expected.size())) << "both ways";
            EXPECT_EQ(set->seek(handle, -100000000, 1), 0);
            EXPECT_EQ(set->tell(handle), 0) << "member seeks clamp to the member";
            EXPECT_EQ(set->read(words, 1, 16, handle), 16u);
            while (set->idle(handle) == 0) usleep(50);
            EXPECT_EQ(std::memcmp(words, expected.data(), 16), 0);
            EXPECT_EQ(set->close(handle), 0);
        }
    }
}

TEST_F(ArchiveAwareFiles, AtMost512FilesAreOpenAtOnce) {
    StartFreshLog();
    WriteArchive();
    std::vector<intptr_t> handles;
    // Odd rounds first ask for plain.txt, which is missing from the archive and must give 0, then
    // open Sub\b.dat instead. So all kMaxOpenFiles slots hold archive members.
    for (int i = 0; i < kMaxOpenFiles; ++i) {
        handles.push_back(OpenFileHandle(Path(i % 2 == 0 ? "DATA\\A.bmp" : "DATA\\plain.txt").c_str(),
                                         0, 1, 0));
        if (i % 2 == 1) {
            ASSERT_EQ(handles.back(), 0);  // missing member
            handles.back() = OpenFileHandle(Path("DATA\\Sub\\b.dat").c_str(), 0, 1, 0);
        }
        ASSERT_NE(handles.back(), 0) << i;
    }
    EXPECT_EQ(OpenFileHandle(Path("DATA\\A.bmp").c_str(), 0, 1, 0), 0);
    EXPECT_NE(ReadLog().find("同時に開けるファイルの数が限界を超えました"), std::string::npos);
    // Every one of the handles holds a reference on archive 0.
    EXPECT_EQ(GetArchiveReferenceCount(0), kMaxOpenFiles);
    EXPECT_EQ(CloseFileHandle(handles[100]), 0);
    handles[100] = OpenFileHandle(Path("DATA\\A.bmp").c_str(), 0, 1, 0);
    EXPECT_EQ(handles[100], kFileHandleBase + 100) << "the first empty entry is taken";
    for (intptr_t handle : handles) EXPECT_EQ(CloseFileHandle(handle), 0);
    EXPECT_EQ(GetArchiveReferenceCount(0), 0);

    // Handles that are no open file are refused.
    uint8_t byte;
    // All slots are closed now, so even kFileHandleBase and kFileHandleBase + 511 name no open
    // file. kFileHandleBase + 512 lies past the table.
    for (intptr_t bad : {intptr_t{0}, kFileHandleBase, kFileHandleBase + 511, kFileHandleBase + 512,
                         kFileHandleBase + 0x0FFFFFFF, intptr_t{5}, intptr_t{-1}}) {
        EXPECT_EQ(CloseFileHandle(bad), -1);
        EXPECT_EQ(ReadFileHandle(&byte, 1, 1, bad), 0u);
        EXPECT_EQ(SeekFileHandle(bad, 0, 0), -1);
        EXPECT_EQ(TellFileHandle(bad), -1);
        EXPECT_EQ(IsFileHandleEof(bad), -1);
        EXPECT_EQ(IsFileHandleIdle(bad), -1);
    }
}

TEST_F(ArchiveAwareFiles, SearchesInsideAndOutsideArchives) {
    WriteArchive();
    const FileAccessFunctions* set = GetFileAccessFunctions();
    FindRecord record;
    std::vector<std::string> names;
    intptr_t find = set->findFirst(Path("data\\*").c_str(), &record);
    ASSERT_NE(find, -1);
    do names.push_back(record.name);
    while (set->findNext(find, &record) == 0);
    EXPECT_EQ(set->findClose(find), 0);
    // The names are compared as a vector, so both the order and the repeated Twin entry matter.
    EXPECT_EQ(names, (std::vector<std::string>{".", "A.bmp", "text.txt", "Sub", "Twin", "Twin",
                                                "\x95\x5C.bin", "empty.bin", "Hollow"}));
    EXPECT_EQ(set->findFirst(Path("DATA\\nowhere\\*").c_str(), &record), -1);

    // A search outside the archive lists DATA.VKA itself as a plain file.
    find = set->findFirst(Path("*.VKA").c_str(), &record);
    ASSERT_NE(find, -1);
    EXPECT_STREQ(record.name, "DATA.VKA");
    EXPECT_EQ(set->findNext(find, &record), -1);
    EXPECT_EQ(set->findClose(find), 0);

    // Searches have no limit of their own: 300 at once, in the archive and beside it.
    std::vector<intptr_t> finds;
    int refused = 0;
    for (int i = 0; i < 300; ++i) {
        finds.push_back(set->findFirst(Path(i % 2 == 0 ? "data\\*" : "*.VKA").c_str(), &record));
        // refused holds the index plus one of the first failed search, so 0 means none failed.
        if (finds.back() == -1 && refused == 0) refused = i + 1;
    }
    EXPECT_EQ(refused, 0) << "the first search refused";
    // Index 298 is an archive search whose first record was ".", so stepping once gives A.bmp.
    EXPECT_EQ(set->findNext(finds[298], &record), 0);
    EXPECT_STREQ(record.name, "A.bmp");
    for (intptr_t open : finds) {
        if (open != -1) {
            EXPECT_EQ(set->findClose(open), 0);
        }
    }
    // After all the closes, no search keeps a reference on the archive.
    EXPECT_EQ(GetArchiveReferenceCount(0), 0);
}

TEST_F(ArchiveAwareFiles, ForgedAndClosedSearchHandlesAreRefused) {
    WriteArchive();
    const FileAccessFunctions* set = GetFileAccessFunctions();
    FindRecord record;
    intptr_t inside = set->findFirst(Path("data\\*").c_str(), &record);
    intptr_t outside = set->findFirst(Path("*.VKA").c_str(), &record);
    ASSERT_NE(inside, -1);
    ASSERT_NE(outside, -1);
    // Numbers no search was given, and a live handle with its check number changed.
    for (intptr_t forged : {intptr_t{0}, intptr_t{1}, intptr_t{-2}, intptr_t{0x12345678},
                            inside ^ (intptr_t{1} << 16), inside + 1000, outside | 0xFFFF}) {
        EXPECT_EQ(set->findNext(forged, &record), -1) << forged;
        EXPECT_EQ(set->findClose(forged), -1) << forged;
    }
    EXPECT_EQ(set->findNext(inside, &record), 0);
    EXPECT_STREQ(record.name, "A.bmp");
    EXPECT_EQ(set->findClose(inside), 0);
    EXPECT_EQ(set->findClose(outside), 0);
    // A second close, and a step after the close.
    EXPECT_EQ(set->findClose(inside), -1);
    EXPECT_EQ(set->findNext(outside, &record), -1);
    EXPECT_EQ(set->findClose(outside), -1);
    // A slot used again gives a handle the old one does not reach.
    intptr_t again = set->findFirst(Path("data\\*").c_str(), &record);
    ASSERT_NE(again, -1);
    EXPECT_NE(again, inside);
    EXPECT_EQ(set->findClose(inside), -1);
    EXPECT_EQ(set->findClose(again), 0);
    // Closing the searches leaves the archive itself open until TearDown.
    EXPECT_EQ(GetOpenArchiveCount(), 1);
}

// Four threads each read their own member twenty times, in chunk sizes 777 to 780, and odd threads
// open async. Each thread counts failures only in its own slot. Twin is checked against files_[4].
TEST_F(ArchiveAwareFiles, ThreadsReadMembersOfOneArchiveAtOnce) {
    WriteArchive();
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            const char* names[] = {"DATA\\A.bmp", "DATA\\text.txt", "DATA\\Sub\\Deep\\image.png",
                                   "DATA\\Twin"};
            const int fileIndex[] = {0, 1, 2, 4};
            for (int round = 0; round < 20; ++round) {
                intptr_t handle = OpenFileHandle(Path(names[t]).c_str(), 0, 1, t % 2);
                if (handle == 0 || ReadAll(handle, 777 + t) != files_[fileIndex[t]].data) ++failures[t];
                if (handle != 0) CloseFileHandle(handle);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures, (std::vector<int>{0, 0, 0, 0}));
}

TEST(TempFile, IsMadeEmptyAndWritable) {
    char path[kPathBufferSize] = {};
    // CreateTempFile fills path with the new file's name and returns a handle that accepts writes.
    void* file = CreateTempFile(path);
    ASSERT_NE(file, nullptr);
    EXPECT_NE(path[0], '\0');
    V_DWORD written = 0;
    EXPECT_TRUE(V_WriteFile(file, "abc", 3, &written, nullptr));
    EXPECT_EQ(written, 3u);
    EXPECT_TRUE(V_CloseHandle(file));
    // The returned path must name a file, not a folder.
    EXPECT_EQ(V_GetFileAttributesA(path) & V_FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_TRUE(V_DeleteFileA(path));
    char secondPath[kPathBufferSize] = {};
    void* second = CreateTempFile(secondPath);
    ASSERT_NE(second, nullptr);
    EXPECT_STRNE(secondPath, path) << "every call makes a new name";
    V_CloseHandle(second);
    V_DeleteFileA(secondPath);

    // A temporary folder whose name holds a letter code page 932 cannot write still gives a
    // file, under a path that opens it.
    const char* saved = getenv("TMPDIR");
    const std::string savedTmp = saved != nullptr ? saved : "";
    setenv("TMPDIR", file_test::MakeScratchFolder("temp_\xC3\xA9").c_str(), 1);
    char accentedPath[kPathBufferSize] = {};
    void* accented = CreateTempFile(accentedPath);
    // TMPDIR is restored before any assertion, so a failed ASSERT cannot leave it changed for
    // later tests.
    if (saved != nullptr)
        setenv("TMPDIR", savedTmp.c_str(), 1);
    else
        unsetenv("TMPDIR");
    ASSERT_NE(accented, nullptr);
    EXPECT_TRUE(V_WriteFile(accented, "abc", 3, &written, nullptr));
    EXPECT_TRUE(V_CloseHandle(accented));
    // Reopening by the returned path, and finding the 3 written bytes, shows that the path leads
    // to the same file.
    void* reopened =
        V_CreateFileA(accentedPath, V_GENERIC_READ, 0, nullptr, V_OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reopened, V_INVALID_HANDLE_VALUE) << accentedPath;
    EXPECT_EQ(V_GetFileSize(reopened, nullptr), 3u);
    V_CloseHandle(reopened);
    EXPECT_TRUE(V_DeleteFileA(accentedPath));
}

}  // namespace
