/*
 * Exercises the file layer on a real file system: paths, opening, searching, creating, replacing
 * and removing. The fixture gives its tests a fresh temporary folder, which they fill with Write,
 * reach through host paths or their Windows form, and check with Read, Search or std::filesystem,
 * which bypasses the layer. Opening to read, FileExists, DirectoryExists and searching accept
 * names in another case, while changes need the exact name. The temporary folder must therefore
 * lie on a case-sensitive file system.
 */
#include "platform/win/Files.h"
#include "platform/win/Library_File.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Googletest builds a new object for each test and runs TearDown even after a fatal failure, so
// the tests share no files and leave none behind.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vrex_files_XXXXXX").string();
        // mkdtemp writes the final name over the six X's, so it needs a writable copy with its own
        // terminating zero.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        ASSERT_NE(::mkdtemp(name.data()), nullptr);
        m_root = name.data();
    }
    void TearDown() override { fs::remove_all(m_root); }

    std::string At(const std::string& relative) const { return m_root + "/" + relative; }
    // Makes the parent folders first, so a nested path can be named at once. The temporary stream
    // closes at the end of its statement, so the content is on file before the layer looks at it.
    void Write(const std::string& relative, const std::string& content) const {
        fs::create_directories(fs::path(At(relative)).parent_path());
        std::ofstream(At(relative)) << content;
    }
    // Takes over the stream and closes it. A null stream gives a marker text, so that a failed
    // open cannot pass for an empty file.
    static std::string Read(FILE* file) {
        std::string content;
        if (!file)
            return "<not opened>";
        // c is an int so that a byte 0xFF stays distinct from EOF.
        for (int c; (c = std::fgetc(file)) != EOF;)
            content += static_cast<char>(c);
        std::fclose(file);
        return content;
    }
    // The fixture's folder written the Windows way: drive letter and backslashes.
    std::string WindowsForm(const std::string& relative) const {
        // The layer drops the drive letter, so C:\tmp\x leads back to /tmp/x, the same file that
        // At names.
        std::string path = "C:" + At(relative);
        for (char& c : path)
            if (c == '/')
                c = '\\';
        return path;
    }
    // The set loses the order in which the names came; a test that cares about order has to use
    // the handle directly.
    std::set<std::string> Search(const std::string& pattern) const {
        std::set<std::string> names;
        std::string name;
        win::FindHandle handle = win::FindFirstFile(pattern.c_str(), name);
        if (!handle)
            return names;
        // FindFirstFile has already put the first match in name, so it is stored before the next
        // one is asked for.
        do
            names.insert(name);
        while (win::FindNextFile(handle, name));
        win::FindClose(handle);
        return names;
    }

    std::string m_root;
};

TEST(HostPathTest, SeparatorsAndDrives) {
    struct Case {
        const char* windows;
        const char* host;
    };
    // Only a letter before the colon counts as a drive: 1:\x keeps its prefix and merely has its
    // backslash turned. C:b.c loses the drive and stays relative, and C: alone becomes the current
    // folder.
    const Case cases[] = {
        {"C:\\a\\b.c", "/a/b.c"},
        {"z:/a/b.c", "/a/b.c"},
        {"C:b.c", "b.c"},
        {"C:", "."},
        {"a\\b/c", "a/b/c"},
        {"\\x\\", "/x/"},
        {"1:\\x", "1:/x"},
        {"", ""},
        {"/home/u/p.prj", "/home/u/p.prj"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(win::HostPath(c.windows), c.host) << c.windows;
    EXPECT_EQ(win::HostPath(nullptr), "");
}

TEST_F(FilesTest, OpenFallsBackToCaseInsensitiveMatch) {
    Write("Dir/Sub/File.TXT", "mixed");
    EXPECT_EQ(Read(win::OpenFile(At("Dir/Sub/File.TXT").c_str(), "r")), "mixed");
    EXPECT_EQ(Read(win::OpenFile(At("dir/SUB/file.txt").c_str(), "r")), "mixed");
    EXPECT_EQ(Read(win::OpenFile(WindowsForm("DIR/sub/FILE.txt").c_str(), "rb")), "mixed");
    // The fallback needs a match at each level of the path; when a file or folder is missing in
    // any case the result is null, as it is for an empty or null name.
    EXPECT_EQ(win::OpenFile(At("dir/sub/other.txt").c_str(), "r"), nullptr);
    EXPECT_EQ(win::OpenFile(At("nodir/file.txt").c_str(), "r"), nullptr);
    EXPECT_EQ(win::OpenFile("", "r"), nullptr);
    EXPECT_EQ(win::OpenFile(nullptr, "r"), nullptr);
}

// The two names differ only in case, so a lookup that ignored case from the start would give one
// file for both opens and fail one of the checks.
TEST_F(FilesTest, ExactNameWinsOverOtherCase) {
    Write("a.txt", "lower");
    Write("A.txt", "upper");
    EXPECT_EQ(Read(win::OpenFile(At("A.txt").c_str(), "r")), "upper");
    EXPECT_EQ(Read(win::OpenFile(At("a.txt").c_str(), "r")), "lower");
}

// The case-insensitive match finds files to read; a change must never reach a file of another name.
TEST(MemoryStreamTest, ReadsTheBytesAndNothingMore) {
    // The length is passed because of the zero byte inside: 8 characters, CR and LF, the zero, 4
    // letters and 0xFF make 16. Without it the string would stop after 10.
    const std::string text("line one\r\n\0zero\xff", 16);
    FILE* first = win::OpenMemoryStream(text.data(), text.size());
    FILE* second = win::OpenMemoryStream(text.data(), text.size());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(std::fgetc(second), 'l') << "two streams of one text read apart";
    // The buffer is larger than the text, so a count of 16 shows that the stream itself ends
    // there.
    std::string read(32, '\0');
    EXPECT_EQ(std::fread(read.data(), 1, read.size(), first), text.size());
    read.resize(text.size());
    EXPECT_EQ(read, text);
    EXPECT_EQ(std::fgetc(first), EOF);
    EXPECT_NE(std::fputc('x', first), 'x') << "for reading only";
    std::fclose(first);
    std::fclose(second);

    const char none[] = "not part of it";
    // A size of 0 must still give an open stream, one that is at its end from the first read.
    FILE* empty = win::OpenMemoryStream(none, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(std::fgetc(empty), EOF);
    EXPECT_TRUE(std::feof(empty));
    std::fclose(empty);
}

TEST_F(FilesTest, ChangesTakeTheExactNameOnly) {
    Write("Out/Report.TXT", "old");
    Write("notes.txt", "notes");
    for (const char* mode : {"w", "wb", "a", "r+"}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(win::OpenFile(WindowsForm("OUT/report.txt").c_str(), mode), nullptr)
            << "folder of another case";
        FILE* file = win::OpenFile(At("Out/report.txt").c_str(), mode);
        // Among these modes only r+ has a '+' in second place; for "w" and "a" the index reads the
        // terminating zero.
        if (mode[1] == '+') {
            EXPECT_EQ(file, nullptr) << "r+ opens only what exists by that name";
        } else {
            ASSERT_NE(file, nullptr);
            std::fputs("new", file);
            std::fclose(file);
            // Removed so that the next mode starts without it; otherwise r+, the last in the list,
            // would find report.txt and open it.
            fs::remove(At("Out/report.txt"));
        }
        FILE* notes = win::OpenFile(At("NOTES.TXT").c_str(), mode);
        // A creating mode may make a separate NOTES.TXT, so either result is accepted here; what
        // counts is that notes.txt keeps its text.
        if (notes) {
            std::fclose(notes);
            fs::remove(At("NOTES.TXT"));
        }
        EXPECT_EQ(Read(win::OpenFile(At("Out/Report.TXT").c_str(), "r")), "old");
        EXPECT_EQ(Read(win::OpenFile(At("notes.txt").c_str(), "r")), "notes");
    }

    EXPECT_FALSE(win::DeleteFile(At("NOTES.TXT").c_str()));
    EXPECT_FALSE(win::DeleteFile(At("out/Report.TXT").c_str()));
    EXPECT_TRUE(fs::exists(At("notes.txt")));
    EXPECT_TRUE(fs::exists(At("Out/Report.TXT")));
    EXPECT_FALSE(win::RemoveDirectory(At("OUT").c_str()));
    EXPECT_TRUE(fs::is_directory(At("Out")));

    // Opening to write creates the file but not the folder it should lie in.
    EXPECT_EQ(win::OpenFile(At("missing/new.txt").c_str(), "w"), nullptr);
}

TEST_F(FilesTest, TemporaryFileBesideIsNewAndExclusive) {
    Write("p.prj", "project");
    std::string first, second;
    FILE* a = win::CreateTempBeside(At("p.prj").c_str(), first);
    FILE* b = win::CreateTempBeside(WindowsForm("p.prj").c_str(), second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(fs::path(first).parent_path(), fs::path(m_root));
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(fs::path(first).filename().string().rfind("p.prj.", 0), 0u) << first;
    std::fputs("new", a);
    std::fclose(a);
    std::fclose(b);
    // The stream was closed first, so its text is complete on file. The temporary name is gone
    // afterwards: the file was moved over the target, not copied.
    EXPECT_TRUE(win::ReplaceFile(first.c_str(), At("p.prj").c_str()));
    EXPECT_EQ(Read(win::OpenFile(At("p.prj").c_str(), "r")), "new");
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(win::DeleteFile(second.c_str()));

    EXPECT_EQ(win::CreateTempBeside(At("missing/p.prj").c_str(), first), nullptr);
    // first still held the earlier temporary name, so this shows that a failed call clears it.
    EXPECT_EQ(first, "");
    EXPECT_EQ(win::CreateTempBeside("", first), nullptr);
    EXPECT_FALSE(win::ReplaceFile(At("none").c_str(), At("p.prj").c_str()));
    EXPECT_EQ(Read(win::OpenFile(At("p.prj").c_str(), "r")), "new");
}

TEST_F(FilesTest, KindOfWhatAnExactNameNames) {
    Write("plain.txt", "");
    fs::create_directory(At("dir"));
    fs::create_symlink(At("plain.txt"), At("link.txt"));
    fs::create_symlink(At("none"), At("dangling"));
    struct Case {
        std::string path;
        win::PathKind kind;
    };
    // Links are followed: link.txt counts as the file it leads to, and dangling as Missing because
    // its target does not exist. PLAIN.TXT is Missing since there is no fallback to another case
    // here.
    const Case cases[] = {
        {At("plain.txt"), win::PathKind::File}, {WindowsForm("plain.txt"), win::PathKind::File},
        {At("link.txt"), win::PathKind::File},  {At("PLAIN.TXT"), win::PathKind::Missing},
        {At("dir"), win::PathKind::Directory},  {"/dev/null", win::PathKind::Other},
        {At("none"), win::PathKind::Missing},   {At("dangling"), win::PathKind::Missing},
        {"", win::PathKind::Missing},
    };
    for (const Case& c : cases)
        EXPECT_EQ(win::GetPathKind(c.path.c_str()), c.kind) << c.path;
    EXPECT_EQ(win::GetPathKind(nullptr), win::PathKind::Missing);
}

TEST_F(FilesTest, FoldersDoNotOpenAsFiles) {
    fs::create_directory(At("folder"));
    // On Linux a plain fopen for reading succeeds on a folder and only the read fails, so the
    // layer has to refuse it at the open.
    EXPECT_EQ(win::OpenFile(At("folder").c_str(), "r"), nullptr);
    EXPECT_EQ(win::OpenFile(At("FOLDER").c_str(), "r"), nullptr);
    EXPECT_FALSE(win::FileExists(At("folder").c_str()));
    EXPECT_TRUE(win::DirectoryExists(At("Folder").c_str()));
}

TEST_F(FilesTest, OnlyRegularFilesOpenToBeRead) {
    // A FIFO without a writer would block the open for ever; a device like /dev/zero never ends.
    ASSERT_EQ(::mkfifo(At("pipe").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", At("zero.elf"));
    Write("plain.elf", "x");
    fs::create_symlink(At("plain.elf"), At("link.elf"));
    struct Case {
        std::string path;
        const char* mode;
        bool opens;
    };
    // The target decides for a link, so zero.elf is refused and link.elf opens. PIPE shows that
    // the check also covers names found in another case, and /dev/null that it applies to reading
    // but not to writing.
    const Case cases[] = {
        {At("pipe"), "r", false},      {At("PIPE"), "rb", false},     {"/dev/zero", "rb", false},
        {At("zero.elf"), "rt", false}, {At("plain.elf"), "rb", true}, {At("link.elf"), "r", true},
        {"/dev/null", "w", true},      {"/dev/null", "r", false},
    };
    for (const Case& c : cases) {
        FILE* file = win::OpenFile(c.path.c_str(), c.mode);
        EXPECT_EQ(file != nullptr, c.opens) << c.path << " " << c.mode;
        if (file)
            std::fclose(file);
    }
}

TEST_F(FilesTest, ExistenceCreationAndRemoval) {
    Write("Keep/File.c", "");
    EXPECT_TRUE(win::FileExists(At("keep/file.C").c_str()));
    EXPECT_FALSE(win::FileExists(At("keep/none.c").c_str()));
    EXPECT_TRUE(win::DirectoryExists(WindowsForm("KEEP").c_str()));
    EXPECT_FALSE(win::DirectoryExists(At("keep/file.c").c_str()));

    EXPECT_TRUE(win::CreateDirectory(At("Keep/New").c_str()));
    EXPECT_TRUE(fs::is_directory(At("Keep/New")));
    EXPECT_FALSE(win::CreateDirectory(At("Keep/New").c_str())) << "exists already";
    EXPECT_FALSE(win::CreateDirectory(At("KEEP/new").c_str())) << "no folder KEEP";
    EXPECT_FALSE(win::CreateDirectory(At("a/b/c").c_str())) << "one level only";
    // A separator at the end, of either kind, is accepted when creating, testing and removing a
    // folder.
    EXPECT_TRUE(win::CreateDirectory((WindowsForm("Keep/Trail") + "\\").c_str()));
    EXPECT_TRUE(win::DirectoryExists((At("keep/trail") + "/").c_str()));
    EXPECT_FALSE(win::RemoveDirectory((At("keep/TRAIL") + "\\").c_str())) << "another case";
    EXPECT_TRUE(win::RemoveDirectory((At("Keep/Trail") + "\\").c_str()));
    EXPECT_FALSE(fs::exists(At("Keep/Trail")));

    EXPECT_FALSE(win::RemoveDirectory(At("Keep").c_str())) << "not empty";
    EXPECT_TRUE(win::RemoveDirectory(At("Keep/New").c_str()));
    EXPECT_FALSE(fs::exists(At("Keep/New")));
    EXPECT_FALSE(win::RemoveDirectory(At("Keep/New").c_str()));

    // The refused attempts come before the real deletion; after it they would fail merely because
    // the file was gone.
    EXPECT_FALSE(win::DeleteFile(At("keep").c_str())) << "a folder is not a file";
    EXPECT_FALSE(win::DeleteFile(At("Keep").c_str())) << "a folder is not a file";
    EXPECT_FALSE(win::DeleteFile(At("KEEP/FILE.C").c_str())) << "another case";
    EXPECT_TRUE(win::DeleteFile(At("Keep/File.c").c_str()));
    EXPECT_FALSE(fs::exists(At("Keep/File.c")));
    EXPECT_FALSE(win::DeleteFile(At("Keep/File.c").c_str()));
}

TEST(FullPathTest, ResolvesDotsInTheText) {
    std::string cwd = fs::current_path().string();
    EXPECT_EQ(win::GetCurrentDirectory(), cwd);
    struct Case {
        const char* path;
        std::string full;
    };
    // Nothing on disk is consulted, so the folders need not exist. In C:\a\..\..\b the first ..
    // cancels a and the second has nothing left to remove at the root, which gives /b. Doubled
    // separators become one, a trailing one stays, and a relative path is put behind the working
    // folder.
    const Case cases[] = {
        {"/a/./b/../c", "/a/c"},
        {"C:\\a\\..\\..\\b", "/b"},
        {"/a/b/", "/a/b/"},
        {"/", "/"},
        {"//a//b", "/a/b"},
        {"x.c", cwd + "/x.c"},
        {".\\src\\..\\y.c", cwd + "/y.c"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(win::GetFullPathName(c.path), c.full) << c.path;
}

TEST(ModuleFileNameTest, IsThisProgram) {
    std::string module = win::GetModuleFileName();
    // The name of the test executable is fixed here, so renaming the build target means changing
    // this line too.
    EXPECT_EQ(fs::path(module).filename(), "vrex_platform_win_tests");
    EXPECT_TRUE(fs::path(module).is_absolute());
}

// An address of this program gives the program; one of the C library gives that library, never the
// program; an address no file holds gives nothing.
TEST(ModuleFileNameTest, TheFileHoldingAnAddress) {
    EXPECT_EQ(win::GetLibraryFileName(reinterpret_cast<const void*>(&win::GetModuleFileName)),
              win::GetModuleFileName());
    const std::string libc = win::GetLibraryFileName(reinterpret_cast<const void*>(&::getpid));
    EXPECT_TRUE(fs::path(libc).is_absolute()) << libc;
    EXPECT_NE(libc, win::GetModuleFileName());
    // Looks for a part of the name only, so a version suffix after libc.so does not matter.
    EXPECT_NE(fs::path(libc).filename().string().find("libc.so"), std::string::npos) << libc;
    EXPECT_EQ(win::GetLibraryFileName(nullptr), "");
}

TEST(WildcardTest, WindowsMeaningIgnoringCase) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // The pattern *.* also takes names without a dot, and a.* takes a plain a, but not ab. A ?
    // stands for one character here, while a * may stand for none, so f**.t?t matches f.txt.
    const Case cases[] = {
        {"*.c", "a.C", true},
        {"*.c", "a.cpp", false},
        {"*.*", "noext", true},
        {"*.*", ".", true},
        {"a.*", "a", true},
        {"a.*", "ab", false},
        {"?.h", "X.H", true},
        {"?.h", "xy.h", false},
        {"*", "..", true},
        {"*.c", "..", false},
        {"F*e.txt", "file.TXT", true},
        {"f**.t?t", "f.txt", true},
        {"abc", "ABC", true},
        {"abc", "abcd", false},
        {"", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(win::WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

TEST_F(FilesTest, SearchReturnsMatchesInNameOrder) {
    for (const char* name : {"b.c", "A.C", "x.h", "noext"})
        Write(std::string("Src/") + name, "");
    using Names = std::set<std::string>;
    struct Case {
        std::string pattern;
        Names names;
    };
    // The dot entries match *.* but not *.c. A pattern that ends in a separator has no name part
    // to match and finds nothing, just like a missing folder.
    const Case cases[] = {
        {At("Src/*.c"), {"A.C", "b.c"}},
        {WindowsForm("SRC/*.C"), {"A.C", "b.c"}},
        {At("src/*.*"), {".", "..", "A.C", "b.c", "noext", "x.h"}},
        {At("src/x.H"), {"x.h"}},
        {At("src/*.obj"), {}},
        {At("none/*"), {}},
        {At("src/"), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Search(c.pattern), c.names) << c.pattern;

    std::string name;
    win::FindHandle handle = win::FindFirstFile(At("src/*.c").c_str(), name);
    ASSERT_NE(handle, nullptr);
    // b.c was created before A.C, so getting A.C first shows that the names are sorted and not
    // given in order of creation.
    EXPECT_EQ(name, "A.C");
    EXPECT_TRUE(win::FindNextFile(handle, name));
    EXPECT_EQ(name, "b.c");
    // The end of the search does not release the handle; FindClose is still needed.
    EXPECT_FALSE(win::FindNextFile(handle, name));
    win::FindClose(handle);
}

TEST_F(FilesTest, EmptyFolderStillFindsItsDotEntries) {
    fs::create_directory(At("empty"));
    // Search returns an empty set when it gets no handle, so the two dot entries show that a
    // folder without files still gives one.
    EXPECT_EQ(Search(At("empty/*")), (std::set<std::string>{".", ".."}));
}

} // namespace
