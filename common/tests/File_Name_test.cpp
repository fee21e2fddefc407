/*
 * Exercises a path class that keeps Windows-style paths but also works on a host with forward
 * slashes. The first tests are pure string work: tables of paths go through splitting, building,
 * slash handling, comparison and relative or absolute conversion. Most methods return 0 for
 * success and 1 for refusal, and the tests also pin what the object holds after a refusal, which
 * differs from method to method. The folder tests then run against real files in a temporary
 * folder, where a drive prefix, backslashes and a different letter case must still lead to the
 * right file.
 */
#include "common/File_Name.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

// The result of set() is dropped, so a path above the 2309-character limit would give an empty
// name here.
File_Name Named(const char* path) {
    File_Name name;
    name.set(path);
    return name;
}

// The path is taken by value, so the caller's string keeps its forward slashes and only the
// returned copy has backslashes.
std::string Backslashed(std::string path) {
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// One leading dot folder goes, also behind a drive: "c:.\a.c" becomes "c:a.c". A second one stays,
// so ".\.\a.c" gives ".\a.c", and a dot folder further inside is not touched.
TEST(FileNameSet, RemovesOneLeadingDotFolder) {
    struct Case {
        const char* text;
        const char* path;
    };
    const Case cases[] = {
        {".\\src\\a.c", "src\\a.c"},
        {"./a.c", "a.c"},
        {".\\.\\a.c", ".\\a.c"},
        {"c:.\\a.c", "c:a.c"},
        {"a\\.\\b.c", "a\\.\\b.c"},
        {"C:/x/y.c", "C:/x/y.c"},
        {"..\\a.c", "..\\a.c"},
        {"", ""},
        {nullptr, ""},
    };
    for (const Case& c : cases) {
        File_Name name;
        // An old path is put in first, so the empty and null cases prove that set() clears it and
        // do not pass merely because the object is new.
        name.set("previous");
        EXPECT_EQ(name.set(c.text), 0);
        EXPECT_STREQ(name.path(), c.path) << (c.text ? c.text : "null");
        EXPECT_EQ(name.is_set(), *c.path != 0);
        EXPECT_EQ(name.is_empty(), *c.path == 0);
    }
}

TEST(FileNameParts, SplitQueries) {
    struct Case {
        const char* path;
        const char* nameExt; // strip_dir
        const char* folder;  // strip_name
        const char* ext;     // get_ext
        // A bare drive counts as a folder, so "c:x.c" has dir but is not absolute; that takes a
        // slash after the drive or at the start. A wildcard is a * in the name part: "dir*\a?.c"
        // has its * in the folder and a ? in the name, and gives false.
        bool drive, dir, absolute, wildcard;
    };
    const Case cases[] = {
        {"c:\\p\\proj\\x.prj", "x.prj", "c:\\p\\proj\\", "prj", true, true, true, false},
        {"C:/A/b.c", "b.c", "C:/A/", "c", true, true, true, false},
        {"X.PRJ", "X.PRJ", "", "PRJ", false, false, false, false},
        {"c:x.c", "x.c", "c:", "c", true, true, false, false},
        {"/home/u/p.prj", "p.prj", "/home/u/", "prj", false, true, true, false},
        {"\\p\\f", "f", "\\p\\", "", false, true, true, false},
        {"src\\a", "a", "src\\", "", false, true, false, false},
        {"dir.d\\file", "file", "dir.d\\", "", false, true, false, false},
        {"a.b.c", "a.b.c", "", "c", false, false, false, false},
        {"src\\*.c", "*.c", "src\\", "c", false, true, false, true},
        {"src\\a.*", "a.*", "src\\", "*", false, true, false, true},
        {"dir*\\a?.c", "a?.c", "dir*\\", "c", false, true, false, false},
        {"", "", "", "", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        File_Name name = Named(c.path);
        EXPECT_EQ(name.has_drive(), c.drive);
        EXPECT_EQ(name.has_dir(), c.dir);
        EXPECT_EQ(name.is_absolute(), c.absolute);
        EXPECT_EQ(name.has_wildcard(), c.wildcard);
        // The dot must be in the name part: "dir.d\file" has no extension. With several dots the
        // last one counts, so "a.b.c" gives "c".
        EXPECT_EQ(name.has_ext(), *c.ext != 0);
        // The old content shows that get_ext() writes an empty string when there is no extension,
        // still returning 0.
        char ext[16] = "junk";
        EXPECT_EQ(name.get_ext(ext, sizeof ext), 0);
        EXPECT_STREQ(ext, c.ext);
        // The strip methods change the object itself, so each of them gets a new copy of the whole
        // path.
        File_Name part = name;
        part.strip_dir();
        EXPECT_STREQ(part.path(), c.nameExt);
        part = name;
        part.strip_name();
        EXPECT_STREQ(part.path(), c.folder);
    }
}

// The drive index is the letter's distance from A in either case: "c:" gives 2, "Z:" gives 25, and
// a path without a drive gives -1. The space is what keeps "a b.c" from being plain.
TEST(FileNameParts, DriveIndexAndCharacterTests) {
    struct Case {
        const char* path;
        int32_t drive;
        bool slash, plain;
    };
    const Case cases[] = {
        {"c:\\x", 2, false, true}, {"A:", 0, false, true},    {"Z:x", 25, false, true},
        {"x.c", -1, false, true},  {"//c/x", -1, true, true}, {"a b.c", -1, false, false},
    };
    for (const Case& c : cases) {
        File_Name name = Named(c.path);
        EXPECT_EQ(name.drive_index(), c.drive) << c.path;
        EXPECT_EQ(name.starts_with_slash(), c.slash) << c.path;
        EXPECT_EQ(name.is_plain(), c.plain) << c.path;
    }
    // Being plain also has a length limit: 259 characters pass and 260 do not.
    EXPECT_TRUE(Named(std::string(259, 'a').c_str()).is_plain());
    EXPECT_FALSE(Named(std::string(260, 'a').c_str()).is_plain());
}

TEST(FileNameParts, BuildFromOtherPaths) {
    const File_Name project = Named("c:\\p\\proj\\x.prj");
    struct Case {
        const char* what;
        File_Name built;
        const char* path;
    };
    // Each operation starts on a name that already holds "previous", so anything left over from
    // the old path would show in the result.
    auto build = [](auto op) {
        File_Name name;
        name.set("previous");
        op(name);
        return name;
    };
    const Case cases[] = {
        {"combine", build([&](File_Name& n) { n.combine(project, "d:\\q\\f.c"); }), "c:\\p\\proj\\f.c"},
        {"combine bare", build([&](File_Name& n) { n.combine(Named("x.prj"), "f.c"); }), "f.c"},
        {"combine drive", build([&](File_Name& n) { n.combine(Named("c:x.prj"), "f.c"); }), "c:f.c"},
        {"replace_ext", build([&](File_Name& n) { n.replace_ext(project, ".lst"); }), "c:\\p\\proj\\x.lst"},
        {"replace_ext no dot", build([&](File_Name& n) { n.replace_ext(project, "map"); }),
         "c:\\p\\proj\\x.map"},
        {"replace_ext last", build([&](File_Name& n) { n.replace_ext(Named("a.b.c"), ".o"); }), "a.b.o"},
        {"replace_ext added", build([&](File_Name& n) { n.replace_ext(Named("src/noext"), ".o"); }),
         "src/noext.o"},
        {"remove_ext", build([&](File_Name& n) { n.remove_ext(project); }), "c:\\p\\proj\\x"},
        {"append_name", build([&](File_Name& n) { n.append_name(project, "_build"); }),
         "c:\\p\\proj\\x_build.prj"},
        {"add_lnk", build([](File_Name& n) {
             // Unlike the other operations here, add_lnk() takes no other path and extends the
             // object's own, so that has to be set first.
             n.set("c:\\a.exe");
             n.add_lnk();
         }),
         "c:\\a.exe.lnk"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.built.path(), c.path) << c.what;

    // The name part stops at 255 characters; the folder and extension stay whole.
    File_Name appended;
    // 250 characters plus the 6 of "_build" make 256, one too many, so the final d is lost and
    // "_buil" remains.
    appended.append_name(Named(("c:\\d\\" + std::string(250, 'n') + ".txt").c_str()), "_build");
    EXPECT_EQ(std::string(appended.path()), "c:\\d\\" + std::string(250, 'n') + "_buil.txt");
}

// The folder has 3 + 700 + 1 + 600 + 1 = 1305 characters, far above 260 but within the class
// limit. None of the split and build methods may cut it through a smaller work buffer.
TEST(FileNameParts, LongFolderNamesSplitWhole) {
    const std::string folder = "c:\\" + std::string(700, 'f') + "\\" + std::string(600, 'g') + "\\";
    const std::string path = folder + "name.ext";
    File_Name name = Named(path.c_str());
    EXPECT_EQ(std::string(name.path()), path);
    File_Name part = name;
    part.strip_name();
    EXPECT_EQ(std::string(part.path()), folder);
    part = name;
    part.strip_dir();
    EXPECT_STREQ(part.path(), "name.ext");
    part.combine(name, "other.c");
    EXPECT_EQ(std::string(part.path()), folder + "other.c");
    // The source is name, not part, so the "other.c" from the step before is replaced completely.
    part.replace_ext(name, ".o");
    EXPECT_EQ(std::string(part.path()), folder + "name.o");
    EXPECT_TRUE(name.has_ext());
    char ext[8];
    name.get_ext(ext, sizeof ext);
    EXPECT_STREQ(ext, "ext");
}

// The limit of 2309 characters is inclusive. What would go beyond it is refused and never
// shortened, but set() and combine() then leave an empty name, while the methods that append leave
// the path as it was.
TEST(FileNameLimits, LongestPathAndBeyond) {
    EXPECT_EQ(File_Name::max_length(), 2309);
    EXPECT_EQ(File_Name::max_path(), 260);

    const std::string longest(File_Name::max_length(), 'a');
    File_Name name;
    EXPECT_EQ(name.set(longest.c_str()), 0);
    EXPECT_EQ(std::string(name.path()), longest);
    // The path is already full, so even one more character does not fit.
    EXPECT_EQ(name.add_trailing_slash(), 1);
    EXPECT_EQ(name.add_lnk(), 1);
    EXPECT_EQ(std::string(name.path()), longest);

    EXPECT_EQ(name.set((longest + "b").c_str()), 1);
    EXPECT_TRUE(name.is_empty()) << "a cut path would name another file";

    // Dropping one character leaves 2308, which gives room for exactly the one backslash.
    name.set(longest.substr(1).c_str());
    EXPECT_EQ(name.add_trailing_slash(), 0);
    EXPECT_EQ(std::string(name.path()), longest.substr(1) + "\\");

    File_Name combined;
    // The source path itself fits with 2307 characters. Its folder of 3 + 2300 + 1 = 2304 and the
    // 13 characters of the new name make 2317, which is too long.
    EXPECT_EQ(combined.combine(Named(("c:\\" + std::string(2300, 'd') + "\\x.c").c_str()), "longer_name.c"),
              1);
    EXPECT_TRUE(combined.is_empty());
}

// Path and text are judged separately, each against its own length. In the last case the
// three-character path is copied although the text of 2000 characters is not.
TEST(FileNameLimits, CopyTakesPathsBelow260) {
    struct Case {
        size_t pathLength, textLength;
        bool pathCopied, textCopied;
    };
    const Case cases[] = {
        {259, 259, true, true},
        {260, 260, false, false},
        {3, 2000, true, false},
    };
    for (const Case& c : cases) {
        File_Name source = Named(std::string(c.pathLength, 'p').c_str());
        source.set_text(std::string(c.textLength, 't').c_str());
        // The target starts with old values to show that a refused part ends up empty and does not
        // keep what was there.
        File_Name target = Named("old");
        target.set_text("old text");
        target.copy(source);
        EXPECT_EQ(std::string(target.path()), c.pathCopied ? source.path() : "") << c.pathLength;
        EXPECT_EQ(std::string(target.text()), c.textCopied ? source.text() : "") << c.textLength;
    }
}

TEST(FileNameText, TextAndTextLine) {
    File_Name name = Named("a.c");
    EXPECT_FALSE(name.has_text());
    name.set_text("t");
    EXPECT_TRUE(name.has_text());

    struct Case {
        size_t size;
        int32_t result;
        const char* line;
    };
    // Needs the text, the path, " :: " and three more.
    const Case cases[] = {{11, 0, "a.c :: t"}, {64, 0, "a.c :: t"}, {10, 1, ""}, {1, 1, ""}};
    for (const Case& c : cases) {
        char buffer[64] = "junk";
        // With "a.c" and "t" the need is 3 + 1 + 4 + 3 = 11 bytes, so 11 succeeds and 10 fails. On
        // failure the buffer becomes an empty string, not a shortened line.
        EXPECT_EQ(name.text_line(buffer, c.size), c.result) << c.size;
        EXPECT_STREQ(buffer, c.line) << c.size;
    }

    name.set_text(nullptr);
    EXPECT_FALSE(name.has_text());
    // Text is set again because the null above has already cleared it; otherwise the empty string
    // would have nothing to remove.
    name.set_text("x");
    name.set_text("");
    EXPECT_FALSE(name.has_text());
    // An overlong text is cut to 2309 characters and kept, with result 1, whereas an overlong path
    // is dropped entirely.
    EXPECT_EQ(name.set_text(std::string(3000, 'x').c_str()), 1);
    EXPECT_EQ(std::string(name.text()), std::string(File_Name::max_length(), 'x'));

    name.reset();
    EXPECT_TRUE(name.is_empty());
    EXPECT_FALSE(name.has_text());
    EXPECT_STREQ(name.error_text(), "Unknown File_Name Error");
}

// The name must leave a byte spare beyond its ending zero. With a size of 6, the four characters
// of "ab.c" pass, while the five of "abc.c" are refused and leave an empty buffer. A path that
// ends in a slash has an empty name, which counts as success.
TEST(FileNameText, NameExtFitsBelowBufferSize) {
    struct Case {
        const char* path;
        size_t size;
        int32_t result;
        const char* nameExt;
    };
    const Case cases[] = {
        {"c:\\d\\ab.c", 6, 0, "ab.c"},
        {"c:\\d\\abc.c", 6, 1, ""},
        {"c:\\d\\", 6, 0, ""},
        {"x", 1, 1, ""},
    };
    for (const Case& c : cases) {
        char buffer[16] = "junk";
        EXPECT_EQ(Named(c.path).get_name_ext(buffer, c.size), c.result) << c.path;
        EXPECT_STREQ(buffer, c.nameExt) << c.path;
    }
    // get_ext() cuts to fit where get_name_ext() refuses: three bytes hold "lo" and the ending
    // zero.
    char ext[3];
    Named("a.long").get_ext(ext, sizeof ext);
    EXPECT_STREQ(ext, "lo");
}

// Either kind of slash counts as trailing, so "a/" gets no second one, but a slash that is added
// is a backslash. Stripping removes a single slash, so two become one. An empty path is refused
// both ways, since adding a slash would turn it into the root.
TEST(FileNameSlashes, TrailingSlash) {
    struct Case {
        const char* path;
        int32_t addResult;
        const char* added;
        int32_t stripResult;
        const char* stripped;
    };
    const Case cases[] = {
        {"", 1, "", 1, ""},        {"a", 0, "a\\", 0, "a"},         {"a/", 0, "a/", 0, "a"},
        {"a\\", 0, "a\\", 0, "a"}, {"a\\\\", 0, "a\\\\", 0, "a\\"},
    };
    for (const Case& c : cases) {
        File_Name added = Named(c.path);
        EXPECT_EQ(added.add_trailing_slash(), c.addResult) << c.path;
        EXPECT_STREQ(added.path(), c.added) << c.path;
        File_Name stripped = Named(c.path);
        EXPECT_EQ(stripped.strip_trailing_slash(), c.stripResult) << c.path;
        EXPECT_STREQ(stripped.path(), c.stripped) << c.path;
    }
}

// Collapsing shortens runs of backslashes and leaves forward slashes alone. Doubling turns each
// forward slash into two backslashes, but keeps a pair of backslashes as it is: three in a row are
// a pair and a single one, which gives 2 + 2 = 4.
TEST(FileNameSlashes, CollapseAndDouble) {
    struct Case {
        const char* path;
        const char* collapsed;
        const char* doubled;
    };
    const Case cases[] = {
        {"a\\\\\\b\\c", "a\\b\\c", "a\\\\\\\\b\\\\c"},
        {"a/b//c", "a/b//c", "a\\\\b\\\\\\\\c"},
        {"a\\\\b", "a\\b", "a\\\\b"},
        {"plain", "plain", "plain"},
    };
    for (const Case& c : cases) {
        File_Name collapsed, doubled;
        EXPECT_EQ(collapsed.collapse_slashes(Named(c.path)), 0);
        EXPECT_STREQ(collapsed.path(), c.collapsed) << c.path;
        EXPECT_EQ(doubled.double_backslashes(Named(c.path)), 0);
        EXPECT_STREQ(doubled.path(), c.doubled) << c.path;
    }
    // Both read at most 258 characters of the other path.
    File_Name name;
    // The 258 backslashes are 129 pairs, which are kept, so the result is as long as the input.
    EXPECT_EQ(name.double_backslashes(Named(std::string(258, '\\').c_str())), 0);
    EXPECT_EQ(std::string(name.path()), std::string(258, '\\'));
    // One character more is refused, and the 258 characters from the call above must be gone from
    // the name.
    EXPECT_EQ(name.collapse_slashes(Named(std::string(259, 'x').c_str())), 1);
    EXPECT_TRUE(name.is_empty());
    EXPECT_EQ(name.double_backslashes(Named(std::string(259, 'x').c_str())), 1);
    EXPECT_TRUE(name.is_empty());
}

// Letter case and the kind of slash do not matter, but the number of slashes does: "a\b" and
// "a\\b" differ. Null compares like an empty path.
TEST(FileNameCompare, SamePath) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"C:/A/b.c", "c:\\a\\B.C", true},
        {"a\\b", "a/b", true},
        {"a\\b", "a\\\\b", false},
        {"a.c", "a.cc", false},
        {"a.c", "b.c", false},
        {"", "", true},
        {nullptr, "", true},
        {"a", nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(File_Name::same_path(c.a, c.b), c.same)
            << (c.a ? c.a : "null") << " / " << (c.b ? c.b : "null");
}

// With a drive, "c:\dir\x.c" becomes "//c/dir/x.c"; the letter keeps its case, and a path relative
// to the drive gains a slash after it. Without a drive the other path is ignored, and the name's
// own backslashes are turned instead, so "a\b" gives "a/b".
TEST(FileNameUnixDrive, ToAndFrom) {
    struct ToCase {
        const char* before;
        const char* other;
        const char* after;
    };
    const ToCase toCases[] = {
        {"", "c:\\dir\\x.c", "//c/dir/x.c"},
        {"", "D:/x", "//D/x"},
        {"", "e:rel\\x", "//e/rel/x"},
        {"a\\b", "no\\drive", "a/b"},
    };
    for (const ToCase& c : toCases) {
        File_Name name = Named(c.before);
        EXPECT_EQ(name.to_unix_drive(Named(c.other)), 0) << c.other;
        EXPECT_STREQ(name.path(), c.after) << c.other;
    }
    File_Name self = Named("c:\\dir\\x.c");
    // Source and target are the same object here, so the conversion must not overwrite characters
    // it has yet to read.
    self.to_unix_drive(self);
    EXPECT_STREQ(self.path(), "//c/dir/x.c");
    EXPECT_EQ(self.from_unix_drive(self), 0);
    EXPECT_STREQ(self.path(), "c:\\dir\\x.c");

    struct FromCase {
        const char* before;
        const char* other;
        int32_t result;
        const char* after;
    };
    // The old content of the name takes part in the decision: the same "//c/dir/x.c" is converted
    // when the name holds "/" and refused when it holds "x". The other path needs two slashes, one
    // letter and another slash. A refusal leaves the name unchanged.
    const FromCase fromCases[] = {
        {"/", "//c/dir/x.c", 0, "c:\\dir\\x.c"},
        {"x", "//c/dir/x.c", 1, "x"},
        {"/", "/c/dir/x.c", 1, "/"},
        {"/", "//cd/x.c", 1, "/"},
        {"/", "//c", 1, "/"},
    };
    for (const FromCase& c : fromCases) {
        File_Name name = Named(c.before);
        EXPECT_EQ(name.from_unix_drive(Named(c.other)), c.result) << c.before << " " << c.other;
        EXPECT_STREQ(name.path(), c.after) << c.before << " " << c.other;
    }
}

TEST(FileNameRelative, MakeRelative) {
    struct Case {
        const char* base;
        const char* other;
        int32_t result;
        const char* path;
    };
    const Case cases[] = {
        {"c:\\p\\proj\\x.prj", "c:\\p\\src\\f.c", 0, "..\\src\\f.c"},
        {"c:\\p\\proj\\x.prj", "d:\\p\\src\\f.c", 0, "d:\\p\\src\\f.c"},
        {"c:\\p\\proj\\x.prj", "c:\\p\\proj\\f.c", 0, "f.c"},
        {"c:\\p\\proj\\x.prj", "c:\\q\\f.c", 0, "..\\..\\q\\f.c"},
        {"c:\\p\\proj\\x.prj", "c:\\p\\projx\\f.c", 0, "..\\projx\\f.c"},
        {"C:/P/Proj/x.prj", "c:\\p\\proj\\sub\\f.c", 0, "sub\\f.c"},
        {"/home/u/p/x.prj", "/home/u/src/f.c", 0, "..\\src/f.c"},
        {"p\\proj\\x.prj", "c:\\p\\src\\f.c", 1, "unchanged"},
        {"c:\\p\\proj\\x.prj", "src\\f.c", 1, "unchanged"},
        {"c:p\\x.prj", "c:p\\f.c", 1, "unchanged"},
    };
    for (const Case& c : cases) {
        File_Name name = Named("unchanged");
        // Both paths must be absolute, and "c:p\x.prj" is not, because no slash follows its drive.
        // On refusal the name keeps its old path.
        EXPECT_EQ(name.make_relative(Named(c.base), Named(c.other)), c.result) << c.base << " " << c.other;
        EXPECT_STREQ(name.path(), c.path) << c.base << " " << c.other;
    }
}

TEST(FileNameRelative, MakeAbsolute) {
    struct Case {
        const char* base;
        const char* other;
        int32_t result;
        const char* path;
    };
    const char* project = "c:\\p\\proj\\x.prj";
    // Doubled slashes are skipped directly after a ".." but kept elsewhere, in the base as well as
    // in the rest of the other path. A path that is already absolute is taken over without looking
    // at the base.
    const Case cases[] = {
        {project, "..\\src\\f.c", 0, "c:\\p\\src\\f.c"},
        {project, "f.c", 0, "c:\\p\\proj\\f.c"},
        {project, "sub/f.c", 0, "c:\\p\\proj\\sub/f.c"},
        {project, "../../f.c", 0, "c:\\f.c"},
        {project, "..\\\\src\\\\f.c", 0, "c:\\p\\src\\\\f.c"},
        {project, "..\\..\\..\\f.c", 1, "..\\..\\..\\f.c"},
        {project, "..\\..\\..\\..\\f.c", 1, "..\\..\\..\\..\\f.c"},
        {project, "d:\\x\\f.c", 0, "d:\\x\\f.c"},
        {"proj\\x.prj", "f.c", 1, "f.c"},
        {"/home/u/p/x.prj", "../src/f.c", 0, "/home/u/src/f.c"},
        {"c:\\p\\\\proj\\x.prj", "..\\f.c", 0, "c:\\p\\\\f.c"},
    };
    for (const Case& c : cases) {
        File_Name name = Named("previous");
        // On failure the name receives the other path as given, not its previous one;
        // make_relative() behaves differently here.
        EXPECT_EQ(name.make_absolute(Named(c.base), Named(c.other)), c.result) << c.base << " " << c.other;
        EXPECT_STREQ(name.path(), c.path) << c.base << " " << c.other;
    }
}

// make_absolute() must undo make_relative() for the same base. For the second path the step
// between is "..\..\lib\a\b.h", which leaves etpu and proj.
TEST(FileNameRelative, RoundTrip) {
    const File_Name project = Named("c:\\work\\proj\\etpu\\x.prj");
    for (const char* path :
         {"c:\\work\\proj\\src\\f.c", "c:\\work\\lib\\a\\b.h", "c:\\work\\proj\\etpu\\x.c"}) {
        File_Name relative, absolute;
        ASSERT_EQ(relative.make_relative(project, Named(path)), 0);
        ASSERT_EQ(absolute.make_absolute(project, relative), 0);
        EXPECT_STREQ(absolute.path(), path) << relative.path();
    }
}

// Gives each test a folder of its own on the real file system and removes it with all its contents
// afterwards.
class FileNameFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        // create_directory() returns false when the folder already exists, so the loop draws
        // another number until it has made a new one. TearDown therefore never deletes a folder
        // that was there before.
        do
            m_root = (fs::temp_directory_path() / ("vrex_file_name_" + std::to_string(random()))).string();
        while (!fs::create_directory(m_root));
    }
    void TearDown() override { fs::remove_all(m_root); }

    std::string At(const std::string& relative) const { return m_root + "/" + relative; }
    void Write(const std::string& relative, const std::string& content) const {
        fs::create_directories(fs::path(At(relative)).parent_path());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a test looks at it.
        std::ofstream(At(relative)) << content;
    }

    std::string m_root;
};

TEST_F(FileNameFolder, MakeAndRemoveFolders) {
    File_Name name;
    EXPECT_EQ(name.make_dir(At("new").c_str()), 0);
    // The stored path has backslashes and a trailing one, even though the folder was made under a
    // path with forward slashes.
    EXPECT_EQ(std::string(name.path()), Backslashed(At("new")) + "\\");
    EXPECT_TRUE(fs::is_directory(At("new")));
    EXPECT_EQ(name.make_dir(At("new").c_str()), 0) << "exists afterwards";
    // An existing folder is found in any case, so no second folder is made; the attempt to remove
    // NEW further down fails for that reason.
    EXPECT_EQ(name.make_dir(("C:" + Backslashed(At("NEW"))).c_str()), 0);
    EXPECT_EQ(name.make_dir(At("a/b").c_str()), 1) << "one level";
    EXPECT_EQ(name.make_dir(""), 1);

    // Mixed and trailing slashes are intended. Neither x nor y exists yet, so make_dirs() has to
    // create three levels, where make_dir() creates one.
    File_Name nested = Named((At("x/y") + "\\z\\").c_str());
    EXPECT_EQ(nested.make_dirs(), 0);
    EXPECT_TRUE(fs::is_directory(At("x/y/z")));
    EXPECT_EQ(nested.make_dirs(), 0);
    // A folder name longer than the old work buffers.
    File_Name longFolder = Named(At("x/" + std::string(200, 'L')).c_str());
    EXPECT_EQ(longFolder.make_dirs(), 0);
    EXPECT_TRUE(fs::is_directory(At("x/" + std::string(200, 'L'))));
    Write("file", "");
    // A plain file stands where the parent folder would have to be.
    EXPECT_EQ(Named(At("file/sub").c_str()).make_dirs(), 1);

    struct Case {
        std::string folder;
        int32_t result;
    };
    // The order of the cases matters, since each removal changes the folders for the next: x/y can
    // go only after x/y/z has left it empty, while x still holds the long folder and must stay.
    const Case cases[] = {
        {At("x/y/z"), 0},
        {At("X/Y/z"), 1}, // already gone
        {At("x/y"), 0},
        {At("x"), 1}, // still holds the long folder
        {At("missing"), 1},
        {"C:" + Backslashed(At("NEW")) + "\\", 1}, // removing takes the exact name
        {"C:" + Backslashed(At("new")) + "\\", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Named(c.folder.c_str()).remove_dir(), c.result) << c.folder;
    EXPECT_FALSE(fs::exists(At("new")));
    EXPECT_TRUE(fs::exists(At("x")));
}

// exists() answers for files and exists_dir() for folders, so for the same path at most one of
// them is true. Both ignore letter case, and a folder may be given with a trailing slash.
TEST_F(FileNameFolder, ExistenceAndDeletion) {
    Write("Src/Main.C", "main");
    fs::create_directory(At("empty"));
    struct Case {
        std::string path;
        bool exists, existsDir;
    };
    const Case cases[] = {
        {At("Src/Main.C"), true, false},
        {"c:" + Backslashed(At("src\\main.c")), true, false},
        {At("src"), false, true},
        {At("src") + "\\", false, true},
        {At("empty"), false, true},
        {At("none"), false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        File_Name name = Named(c.path.c_str());
        EXPECT_EQ(name.exists(), c.exists) << c.path;
        EXPECT_EQ(name.exists_dir(), c.existsDir) << c.path;
    }
    // Found in any case, but deleted by the exact name only: another case may be another file.
    EXPECT_EQ(Named(At("SRC/MAIN.c").c_str()).delete_file(), 1);
    EXPECT_TRUE(fs::exists(At("Src/Main.C")));
    // The drive and the backslashes are still translated for a deletion; only the letter case has
    // to be exact.
    File_Name file = Named(("c:" + Backslashed(At("Src/Main.C"))).c_str());
    EXPECT_EQ(file.delete_file(), 0);
    EXPECT_FALSE(fs::exists(At("Src/Main.C")));
    EXPECT_EQ(file.delete_file(), 1);
    EXPECT_EQ(File_Name().delete_file(), 1);
}

TEST_F(FileNameFolder, OpenFallsBackToAnyCase) {
    Write("Project/Src/Main.C", "int main;");
    // Three things differ from the real file: the drive prefix, the backslashes and the case of
    // each part.
    File_Name name = Named(("c:" + Backslashed(At("project\\SRC\\main.c"))).c_str());
    FILE* file = name.open("r");
    ASSERT_NE(file, nullptr);
    char buffer[32] = {};
    // "int main;" has 9 characters. Reading one byte less than the buffer holds leaves a zero at
    // the end for the string comparison.
    EXPECT_EQ(std::fread(buffer, 1, sizeof buffer - 1, file), 9u);
    std::fclose(file);
    EXPECT_STREQ(buffer, "int main;");

    // Writing takes the exact name.
    EXPECT_EQ(Named(At("PROJECT/src/Out.lst").c_str()).open("w"), nullptr);
    File_Name written = Named(At("Project/Src/Out.lst").c_str());
    file = written.open("w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_TRUE(fs::exists(At("Project/Src/Out.lst")));

    EXPECT_EQ(File_Name().open("r"), nullptr);
    EXPECT_EQ(Named(At("project/none.c").c_str()).open("r"), nullptr);
}

// The pattern object carries the state of the search, and each match is written to the other name.
// Matching ignores case, so *.c also finds A.C.
TEST_F(FileNameFolder, WildcardSearch) {
    for (const char* file : {"b.c", "A.C", "x.h"})
        Write(std::string("src/") + file, "");
    File_Name pattern = Named((At("src") + "\\*.c").c_str());
    File_Name found;
    // A set makes the comparison independent of the order in which the matches come.
    std::set<std::string> names;
    for (int32_t result = pattern.find_first(found); result == 0; result = pattern.find_next(found))
        names.insert(found.path());
    const std::string folder = At("src") + "\\";
    EXPECT_EQ(names, (std::set<std::string>{folder + "A.C", folder + "b.c"}));
    EXPECT_EQ(pattern.find_next(found), 1) << "the search has ended";

    EXPECT_EQ(Named((At("src") + "\\*.obj").c_str()).find_first(found), 1);
    File_Name none;
    // Without a find_first() before it, find_next() reports the end straight away.
    EXPECT_EQ(none.find_next(found), 1);

    // A new search starts over.
    EXPECT_EQ(pattern.find_first(found), 0);
    // The search from the line above is still open. Starting again must return to A.C and not go
    // on to b.c.
    EXPECT_EQ(pattern.find_first(found), 0);
    EXPECT_EQ(std::string(found.path()), folder + "A.C");
}

TEST(FileNameHost, PathsFromTheHost) {
    const std::string cwd = fs::current_path().string();
    File_Name name;
    // The folder and extension of the other path are dropped; its bare name b goes into the
    // current folder with the new extension.
    EXPECT_EQ(name.in_cwd(Named("c:\\a\\b.c"), ".o"), 0);
    EXPECT_EQ(std::string(name.path()), cwd + "/b.o");

    File_Name full = Named("sub\\..\\x.c");
    EXPECT_EQ(full.full_path(full), 0);
    EXPECT_EQ(std::string(full.path()), cwd + "/x.c");
    File_Name empty;
    // An empty path is refused and does not become the current folder.
    EXPECT_EQ(empty.full_path(empty), 1);
    EXPECT_TRUE(empty.is_empty());

    File_Name other = Named("..\\f.c");
    File_Name scratch;
    // This call writes to its argument too: other changes from "..\f.c" to the absolute path, and
    // scratch receives the same.
    EXPECT_EQ(scratch.resolve_from_cwd(other), 0);
    EXPECT_EQ(std::string(other.path()), (fs::current_path().parent_path() / "f.c").string());
    EXPECT_STREQ(scratch.path(), other.path());

    File_Name module;
    EXPECT_EQ(module.set_module_path(), 0);
    // This is the file name of the running test program, so renaming that program means changing
    // this line.
    EXPECT_EQ(fs::path(module.path()).filename(), "vrex_common_tests");
    EXPECT_TRUE(module.is_absolute());
}

} // namespace
