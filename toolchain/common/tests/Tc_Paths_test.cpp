/*
 * Checks how the tc path helpers split a path into folder, name, base and extension, and how they
 * add a closing separator. Both slashes and drive letters are covered, because Windows paths are
 * handled on the host too.
 */
#include "toolchain/common/Tc_Paths.h"

#include <gtest/gtest.h>

TEST(Tc_Paths, PiecesOfWindowsAndHostPaths) {
    struct Case {
        const char* path;
        bool absolute;
        const char* folder;
        const char* folderOrDot;
        const char* name;
        const char* base;
        bool extension;
        const char* withoutExtension;
    } cases[] = {
        {"a.c", false, "", ".", "a.c", "a", true, "a"},
        {"src\\a.b.c", false, "src\\", "src\\", "a.b.c", "a.b", true, "src\\a.b"},
        {"/home/x/a", true, "/home/x/", "/home/x/", "a", "a", false, "/home/x/a"},
        {"c:\\p\\.hidden", true, "c:\\p\\", "c:\\p\\", ".hidden", ".hidden", true, "c:\\p\\"},
        {"c:a.c", false, "", "c:", "a.c", "c:a", true, "c:a"},
        {"dir.d/name", false, "dir.d/", "dir.d/", "name", "name", false, "dir.d/name"},
        {"", false, "", ".", "", "", false, ""},
    };
    // For ".hidden" the leading dot counts as an extension: WithoutExtension leaves only the
    // folder, while BaseName keeps the name. "c:a.c" has a drive but no separator, so it is not
    // absolute and has no folder, yet BaseName keeps the drive. The dot in "dir.d/name" belongs to
    // the folder and is no extension.
    for (const Case& c : cases) {
        EXPECT_EQ(tc::IsAbsolute(c.path), c.absolute) << c.path;
        EXPECT_EQ(tc::FolderOf(c.path), c.folder) << c.path;
        EXPECT_EQ(tc::FolderOrDot(c.path), c.folderOrDot) << c.path;
        EXPECT_EQ(tc::NameOf(c.path), c.name) << c.path;
        EXPECT_EQ(tc::BaseName(c.path), c.base) << c.path;
        EXPECT_EQ(tc::HasExtension(c.path), c.extension) << c.path;
        EXPECT_EQ(tc::WithoutExtension(c.path), c.withoutExtension) << c.path;
    }
}

TEST(Tc_Paths, TrailingSeparatorOfThePathsOwnKind) {
    struct Case {
        const char* folder;
        const char* result;
    } cases[] = {
        {"/tmp", "/tmp/"}, {"/tmp/", "/tmp/"}, {"c:\\w", "c:\\w\\"}, {"a/b\\c", "a/b\\c\\"}, {"", "\\"}};
    // A path with both kinds gets a backslash here, and so does an empty one.
    for (const Case& c : cases)
        EXPECT_EQ(tc::WithTrailingSeparator(c.folder), c.result) << c.folder;
}
