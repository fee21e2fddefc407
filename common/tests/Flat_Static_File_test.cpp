/*
 * Tests a text file held in memory as one buffer with an index of its lines. Text arrives by
 * reading a file, setting a buffer, opening writeable lines or copying a range from another
 * object; the line access and search methods then work on it. Text_Search carries a request into
 * find() and the found line back out, so the same object continues with find_next(). Ordinary
 * failures come back as nonzero results, some with a message, while wrong line ranges end the
 * program, which is why the last test runs them in child processes.
 */
#include "common/Flat_Static_File.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class Flat_File_Folder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vrex-flat-XXXXXX").string();
        // mkdtemp() writes the final name into the string itself, so it needs the writable data().
        // m_dir is set only after this has succeeded.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string Write(const std::string& name, const std::string& bytes) {
        std::string path = (m_dir / name).string();
        // Binary mode keeps the line ends and control characters exactly as the cases spell them.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // A file that cannot be opened also gives an empty string.
    static std::string Contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string Path(const std::string& name) const { return (m_dir / name).string(); }

    fs::path m_dir;
};

std::vector<std::string> Lines(const Flat_Static_File& file) {
    std::vector<std::string> lines;
    // copy_line() cuts to the buffer, so the lines used with this helper must stay below 256
    // characters.
    char buffer[256];
    for (int32_t i = 0; i < file.line_count(); ++i) {
        EXPECT_EQ(file.copy_line(i, buffer, sizeof buffer), 0);
        lines.push_back(buffer);
    }
    return lines;
}

using V = std::vector<std::string>;

TEST(FlatStaticFile, EmptyObject) {
    Flat_Static_File file;
    EXPECT_FALSE(file.is_loaded());
    EXPECT_EQ(file.line_count(), 1);
    EXPECT_EQ(file.length(), 1);
    EXPECT_STREQ(file.get_line(0), "");
    EXPECT_STREQ(file.message(), "");
    EXPECT_EQ(file.copy_buffer(), nullptr);
    EXPECT_EQ(file.save("never-written"), 1);
}

// LF, CR LF, LF CR and a lone CR all end a line. A final LF or CR LF starts no further line, but a
// final lone CR leaves an empty one. A control Z is dropped from the lines at the very end of the
// file and kept elsewhere.
TEST_F(Flat_File_Folder, LineIndex) {
    struct Case {
        const char* name;
        std::string bytes;
        V lines;
        // The bytes of the file plus one ending zero: "one\r\ntwo\r\n" has 10 and gives 11. A
        // final control Z is still counted here.
        int32_t length;
    };
    const Case cases[] = {
        {"empty", "", {""}, 1},
        {"crlf", "one\r\ntwo\r\n", {"one", "two"}, 11},
        {"lf", "one\ntwo\n", {"one", "two"}, 9},
        {"no last end", "one\ntwo", {"one", "two"}, 8},
        {"lf cr", "one\n\rtwo", {"one", "two"}, 9},
        {"cr only", "one\rtwo\r", {"one", "two", ""}, 9},
        {"blank lines", "\n\nx\n", {"", "", "x"}, 5},
        {"control z", "one\ntwo\n\x1a", {"one", "two"}, 10},
        {"control z alone", "\x1a", {""}, 2},
        {"inner control z", "a\x1a\nb", {"a\x1a", "b"}, 5},
    };
    for (const Case& c : cases) {
        std::string path = Write("in.txt", c.bytes);
        Flat_Static_File file;
        ASSERT_EQ(file.read(path.c_str()), 0) << c.name;
        EXPECT_TRUE(file.is_loaded()) << c.name;
        EXPECT_EQ(Lines(file), c.lines) << c.name;
        EXPECT_EQ(file.length(), c.length) << c.name;
    }
}

TEST_F(Flat_File_Folder, LineAccess) {
    std::string path = Write("in.txt", "first line\r\nsecond\r\nlast");
    Flat_Static_File file;
    ASSERT_EQ(file.read(path.c_str()), 0);
    ASSERT_EQ(file.line_count(), 3);
    // get_line() moves an index outside the range to the nearest line, so -4 gives the first and
    // 99 the last.
    EXPECT_EQ(std::string(file.get_line(-4), 6), "first ");
    EXPECT_STREQ(file.get_line(2), "last");
    EXPECT_STREQ(file.get_line(99), "last");
    char buffer[6];
    // Six bytes hold five characters and the ending zero, so longer lines are cut and the call
    // still succeeds.
    EXPECT_EQ(file.copy_line(0, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "first");
    EXPECT_EQ(file.copy_line(1, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "secon");
    // Unlike get_line(), copy_line() refuses an index outside the range.
    EXPECT_EQ(file.copy_line(3, buffer, sizeof buffer), 1);
    EXPECT_EQ(file.copy_line(-1, buffer, sizeof buffer), 1);
    const char* const* lines = file.GetLineArray(1, 2);
    // Pointers are compared, not text: the array refers to the same memory as get_line().
    EXPECT_EQ(lines[0], file.get_line(1));
    EXPECT_EQ(lines[1], file.get_line(2));
    std::unique_ptr<char[]> copy = file.copy_buffer();
    ASSERT_NE(copy, nullptr);
    // The text has 10 + 2 + 6 + 2 + 4 = 24 characters, and the 25th byte is the ending zero, which
    // belongs to the copy.
    EXPECT_EQ(std::string(copy.get(), file.length()), std::string("first line\r\nsecond\r\nlast", 25));
}

TEST_F(Flat_File_Folder, ReadFailures) {
    Flat_Static_File file;
    std::string missing = Path("missing.txt");
    EXPECT_EQ(file.read(missing.c_str()), 1);
    EXPECT_EQ(std::string(file.message()), "Unable to open file \"" + missing + "\".");
    EXPECT_FALSE(file.is_loaded());
    EXPECT_EQ(file.line_count(), 1);

    std::string good = Write("good.txt", "text\n");
    ASSERT_EQ(file.read(good.c_str()), 0);
    // The good text loaded just before must not survive a failed read, or a caller could take it
    // for the new file.
    EXPECT_EQ(file.read(m_dir.string().c_str()), 1); // a folder
    EXPECT_FALSE(file.is_loaded());
    EXPECT_EQ(file.read(nullptr), 1);
}

TEST_F(Flat_File_Folder, NamesAreMatchedIgnoringCase) {
    Write("Mixed.TXT", "x\n");
    Flat_Static_File file;
    EXPECT_EQ(file.read(Path("mixed.txt").c_str()), 0);
}

// Neither the ending zero nor a final control Z reaches the disk; the line ends are written as
// they were read.
TEST_F(Flat_File_Folder, SaveWritesTheTextAlone) {
    struct Case {
        std::string in;
        std::string saved;
    };
    const Case cases[] = {
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"no end", "no end"},
        {"", ""},
        {"z\n\x1a", "z\n"},
    };
    for (const Case& c : cases) {
        std::string in = Write("in.txt", c.in);
        Flat_Static_File file;
        ASSERT_EQ(file.read(in.c_str()), 0);
        std::string out = Path("out.txt");
        ASSERT_EQ(file.save(out.c_str()), 0);
        EXPECT_EQ(Contents(out), c.saved);
        // Saved and read again, the file is the same text.
        Flat_Static_File again;
        ASSERT_EQ(again.read(out.c_str()), 0);
        // The lengths differ in the control Z case alone: "z\n\x1a" was read with length 4, and
        // its saved form "z\n" gives 3.
        EXPECT_EQ(again.length(), file.length() - (c.in.size() != c.saved.size() ? 1 : 0));
    }
}

TEST_F(Flat_File_Folder, WriteAndBuffers) {
    Flat_Static_File file;
    std::string out = Path("w.bin");
    // The length is passed in, so the zero in the middle does not end the data.
    EXPECT_EQ(file.write(out.c_str(), "abc\0def", 7), 0);
    EXPECT_EQ(Contents(out), std::string("abc\0def", 7));
    // Writing no bytes is a success and empties the file from the step before.
    EXPECT_EQ(file.write(out.c_str(), "", 0), 0);
    EXPECT_EQ(Contents(out), "");
    std::string bad = Path("no/such/folder/x.txt");
    EXPECT_EQ(file.write(bad.c_str(), "x", 1), 1);
    EXPECT_EQ(std::string(file.message()), "Unable to open file \"" + bad + "\".");
    EXPECT_EQ(file.write(out.c_str(), nullptr, 4), 1);
    EXPECT_EQ(std::string(file.message()), "File " + out + " was not written correctly for unknown reasons.");

    EXPECT_EQ(file.set_buffer("hello", 5), 0);
    EXPECT_TRUE(file.is_loaded());
    // A buffer set this way has exactly the given length; no ending zero is counted as it is after
    // read().
    EXPECT_EQ(file.length(), 5);
    EXPECT_EQ(std::string(file.copy_buffer().get(), 5), "hello");
    // save() must therefore not simply leave off the last byte, or the o would be missing.
    EXPECT_EQ(file.save(out.c_str()), 0);
    EXPECT_EQ(Contents(out), "hello");

    // A refused size also discards the buffer that was loaded before.
    EXPECT_EQ(file.set_buffer("x", 0), 1);
    EXPECT_FALSE(file.is_loaded());
    // MAX_BUFFER itself is still allowed, and one byte more is not.
    std::string big(Flat_Static_File::MAX_BUFFER + 1, 'x');
    EXPECT_EQ(file.set_buffer(big.c_str(), Flat_Static_File::MAX_BUFFER + 1), 1);
    EXPECT_EQ(file.set_buffer(big.c_str(), Flat_Static_File::MAX_BUFFER), 0);
}

TEST(FlatStaticFile, WriteableLines) {
    Flat_Static_File file;
    // The second number is the characters per line without the ending zero, so the writes below
    // may use 11 bytes.
    file.OpenWriteableLines(3, 10);
    EXPECT_TRUE(file.is_writeable());
    ASSERT_EQ(file.line_count(), 3);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_STREQ(file.GetWriteableLine(i), "");
    std::snprintf(file.GetWriteableLine(0), 11, "%s", "0123456789");
    std::snprintf(file.GetWriteableLine(2), 11, "%s", "last");
    EXPECT_STREQ(file.get_line(0), "0123456789");
    EXPECT_STREQ(file.get_line(1), "");
    EXPECT_STREQ(file.get_line(2), "last");
    Text_Search search;
    search.set("last,w");
    // The search reads what was written directly into the lines, with no further call in between.
    EXPECT_EQ(file.find(search), 0);
    EXPECT_EQ(search.found_line, 2);

    // A request for no lines still gives one, in keeping with the empty object.
    file.OpenWriteableLines(0, 4);
    EXPECT_EQ(file.line_count(), 1);
    file.free_lines();
    EXPECT_FALSE(file.is_writeable());
    EXPECT_FALSE(file.is_loaded());
}

TEST_F(Flat_File_Folder, PreloadCopiesLinesWithoutLineEnds) {
    std::string path = Write("in.txt", "zero\r\none\r\ntwo\r\nthree");
    Flat_Static_File source;
    ASSERT_EQ(source.read(path.c_str()), 0);
    Flat_Static_File part;
    EXPECT_EQ(part.preload(source, 1, 2), 0);
    EXPECT_EQ(part.line_count(), 2);
    EXPECT_STREQ(part.get_line(0), "one");
    EXPECT_STREQ(part.get_line(1), "two");
    Text_Search search;
    search.set("two");
    EXPECT_EQ(part.find(search), 0);
    EXPECT_EQ(search.found_line, 1);
    // A file may take a range of its own lines.
    EXPECT_EQ(source.preload(source, 3, 3), 0);
    // The two numbers are the first and last line, both included, so 3 and 3 select one line. The
    // source's own text must be copied before it is released.
    EXPECT_EQ(Lines(source), (V{"three"}));
}

TEST_F(Flat_File_Folder, FindLine) {
    std::string path = Write("in.txt", "x\na\nx\nb\nx\n");
    Flat_Static_File file;
    ASSERT_EQ(file.read(path.c_str()), 0);
    struct Case {
        const char* text;
        int32_t line;
        int32_t result, foundLine, how;
    };
    const Case cases[] = {
        {"x", 2, 0, 2, 3},        {"x", 3, 0, 2, 2}, // tie between 2 and 4: the lower
        {"a", 4, 0, 1, 2},        {"x", 9, 0, 4, 2}, {"missing", 3, 0, 3, 1}, {"missing", 5, 1, 0, 0},
        {"missing", -1, 1, 0, 0}, {"", 0, 0, 0, 1},  {"a\n", 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        int32_t line = c.line;
        // This value is none of the expected ones, so it shows that how is written on failure as
        // well.
        int32_t how = -9;
        EXPECT_EQ(file.find_line(c.text, line, how), c.result) << c.text << " " << c.line;
        EXPECT_EQ(line, c.foundLine) << c.text << " " << c.line;
        EXPECT_EQ(how, c.how) << c.text << " " << c.line;
    }
}

TEST_F(Flat_File_Folder, FindTextSteps) {
    std::string path = Write("in.txt", "Hello World\nsecond line\r\nthird");
    Flat_Static_File file;
    ASSERT_EQ(file.read(path.c_str()), 0);
    int32_t line, column;
    // A search begins after the given position, so column -1 is needed for a match at the very
    // first character. Passing a found position back in leads to the next match.
    file.find_start(line, column);
    EXPECT_EQ(line, 0);
    EXPECT_EQ(column, -1);
    std::vector<std::pair<int32_t, int32_t>> found;
    while (file.find_text("O", line, column) == 0)
        found.push_back({line, column});
    EXPECT_EQ(found, (std::vector<std::pair<int32_t, int32_t>>{{0, 4}, {0, 7}, {1, 3}}));
}

TEST_F(Flat_File_Folder, FindTextAcrossLineEnds) {
    std::string path = Write("in.txt", "Hello World\nsecond line\r\nthird");
    Flat_Static_File file;
    ASSERT_EQ(file.read(path.c_str()), 0);
    struct Case {
        const char* text;
        int32_t result, line, column;
    };
    const Case cases[] = {
        {"world", 0, 0, 6},
        {"WORLD\nSEC", 0, 0, 6},
        {"world\r\nsecond line\nth", 0, 0, 6}, // CR LF in the text is one line end
        {"line\nthird", 0, 1, 7},
        {"\nthird", 0, 2, 0}, // a text that begins with a line end is found at a line start
        {"\n", 0, 1, 0},
        {"third\n", 1, 0, -1}, // runs past the last line
        {"worlds", 1, 0, -1},
        {"", 1, 0, -1},
    };
    for (const Case& c : cases) {
        // These are also the values expected after a failed search, which must leave the position
        // where it was.
        int32_t line = 0, column = -1;
        EXPECT_EQ(file.find_text(c.text, line, column), c.result) << c.text;
        EXPECT_EQ(line, c.line) << c.text;
        EXPECT_EQ(column, c.column) << c.text;
    }
}

TEST(TextSearch, SetParsesTheRequest) {
    Text_Search search;
    // The text stops at the first comma. After it come options in any order and either case: a
    // number is the count, w asks for whole words, c for exact case and t sets the start line to
    // 0.
    search.set("word,3,w");
    EXPECT_STREQ(search.text, "word");
    EXPECT_EQ(search.length, 4);
    EXPECT_EQ(search.count, 3);
    EXPECT_EQ(search.whole_word, 1);
    EXPECT_EQ(search.case_sensitive, 0);
    EXPECT_EQ(search.start_line, -1);

    search.found_line = 7;
    // A new request resets what the last one left, here whole_word and found_line. The space
    // before the 2 is skipped and the unknown x ignored.
    search.set("Name,T,C, 2,x");
    EXPECT_STREQ(search.text, "Name");
    EXPECT_EQ(search.count, 2);
    EXPECT_EQ(search.start_line, 0);
    EXPECT_EQ(search.case_sensitive, 1);
    EXPECT_EQ(search.whole_word, 0);
    EXPECT_EQ(search.found_line, -1);

    search.set(",w");
    EXPECT_STREQ(search.text, "");
    search.set(nullptr);
    EXPECT_EQ(search.length, 0);
    std::string longText(1500, 'q');
    // The text is cut to 999 characters, but the option behind the full 1500 is still found.
    search.set((longText + ",2").c_str());
    EXPECT_EQ(search.length, 999);
    EXPECT_EQ(search.count, 2);
    search.set_text(longText.c_str());
    EXPECT_EQ(search.length, 999);
    search.set_text(nullptr);
    EXPECT_STREQ(search.text, "");
}

TEST_F(Flat_File_Folder, FindOccurrences) {
    std::string path = Write("in.txt", "foo food Foo\nbar foo\n\nfoo");
    Flat_Static_File file;
    ASSERT_EQ(file.read(path.c_str()), 0);
    struct Case {
        const char* request;
        int32_t result, foundLine;
    };
    const Case cases[] = {
        {"foo", 0, 0},      {"foo,3", 0, 0},      {"foo,4", 0, 1},
        {"foo,3,w", 0, 1}, // "food" is no whole word
        {"foo,4,w", 0, 3}, // the last word of the text
        {"foo,5,w", 1, -1}, {"Foo,c,2", 1, -1},   {"Foo,c", 0, 0},
        {"oo f", 0, 0},     {"d Foo\nbar", 0, 0}, // a read file is one text
        {"", 1, -1},
    };
    for (const Case& c : cases) {
        Text_Search search;
        search.set(c.request);
        EXPECT_EQ(file.find(search), c.result) << c.request;
        EXPECT_EQ(search.found_line, c.foundLine) << c.request;
    }
    Text_Search search;
    search.set("foo,w");
    std::vector<int32_t> lines;
    while ((lines.empty() ? file.find(search) : file.find_next(search)) == 0)
        lines.push_back(search.found_line);
    EXPECT_EQ(lines, (std::vector<int32_t>{0, 1, 3}));
    // The last line is 3, so nothing is left to search.
    search.start_line = 4;
    EXPECT_EQ(file.find(search), 1);
}

// The result is 0 for equal files and 1 for different ones; 2, 3 and 4 mean that the first, the
// second or both cannot be read.
TEST_F(Flat_File_Folder, CompareFiles) {
    std::string a = Write("a.txt", "same\r\n");
    std::string b = Write("b.txt", "same\r\n");
    std::string c = Write("c.txt", "sAme\r\n");
    std::string d = Write("d.txt", "same\r\n\n");
    std::string z = Write("z.txt", "x\x1a");
    std::string zero = Write("zero.txt", std::string("x\0", 2));
    std::string e1 = Write("e1.txt", "");
    std::string e2 = Write("e2.txt", "");
    std::string missing = Path("missing.txt");
    std::string missing2 = Path("missing2.txt");
    EXPECT_EQ(compare_files(a.c_str(), b.c_str()), 0);
    EXPECT_EQ(compare_files(e1.c_str(), e2.c_str()), 0);
    EXPECT_EQ(compare_files(a.c_str(), c.c_str()), 1);
    EXPECT_EQ(compare_files(a.c_str(), d.c_str()), 1);
    // Both files have two bytes and differ in the last, so neither a control Z nor a zero may end
    // the comparison early.
    EXPECT_EQ(compare_files(z.c_str(), zero.c_str()), 1);
    EXPECT_EQ(compare_files(missing.c_str(), a.c_str()), 2);
    EXPECT_EQ(compare_files(a.c_str(), missing.c_str()), 3);
    EXPECT_EQ(compare_files(missing.c_str(), missing2.c_str()), 4);
}

TEST(FlatStaticFileDeath, BadLineRequestsAreFatal) {
    // Runs in the child process. The expected message is matched against standard error, so
    // standard output is sent there too, and with input closed a wait for a key cannot hold up the
    // test.
    auto quiet = [] {
        dup2(2, 1);
        close(0);
    };
    // Each child works on its own copy, so this object is still empty for all the cases below,
    // even after one of them opens lines.
    Flat_Static_File file;
    EXPECT_EXIT(
        {
            quiet();
            file.GetLineArray(0, 1);
        },
        testing::ExitedWithCode(1),
        "A bad request for file lines has been detected in Flat_Static_File::GetLineArray\\(\\)\\.");
    EXPECT_EXIT(
        {
            quiet();
            file.GetLineArray(-1, 0);
        },
        testing::ExitedWithCode(1), "GetLineArray");
    EXPECT_EXIT(
        {
            quiet();
            file.GetWriteableLine(0);
        },
        testing::ExitedWithCode(1), "Flat_Static_File::GetWriteableLine\\(\\)");
    // Two lines have the indexes 0 and 1, so 2 is the first one outside.
    EXPECT_EXIT(
        {
            quiet();
            file.OpenWriteableLines(2, 3);
            file.GetWriteableLine(2);
        },
        testing::ExitedWithCode(1), "Flat_Static_File::GetWriteableLine\\(\\)");
    // This many lines of 10 characters need more bytes than a 32-bit size can express, which must
    // be caught before memory is requested.
    EXPECT_EXIT(
        {
            quiet();
            file.OpenWriteableLines(INT32_MAX, 10);
        },
        testing::ExitedWithCode(1), "Overflow, Flat_Static_File::OpenWriteableLines\\(\\)");
    // The source holds no text, so there is nothing to copy from.
    EXPECT_EXIT(
        {
            quiet();
            Flat_Static_File other;
            other.preload(file, 0, 1);
        },
        testing::ExitedWithCode(1),
        "A bad windows memory object has been detected in Flat_Static_File::preload\\(\\)");
}

} // namespace
