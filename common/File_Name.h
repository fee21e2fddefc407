#pragma once
// The path type of the whole code base: a path in Windows form ('\' and '/' both separators, an
// optional drive), a second free text that travels with it (shown as "path :: text"), and the path
// operations the programs need. Comparisons ignore case. Nothing here reports through the message
// sink: every failure is a result of 1 (or false) and the object stays usable.
//
// Results: operations that build a path return 0, or 1 when the result would pass max_length();
// the path is then left empty rather than cut, because a cut path names some other file.
//
// Absolute paths: a path with a drive is absolute when its folder begins with a separator. On this
// host a rooted path without a drive ("/home/x/p.prj") is absolute too, or no relative path could be
// formed from a real host path. full_path, in_cwd, resolve_from_cwd and set_module_path start from
// what the host gives and so produce host paths with '/'.
//
// Files are opened through open(), which for reading tries the exact name first and then a
// case-insensitive match of each component; writing, deleting and removing a folder take the exact
// name only (see platform/win/Files.h).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "platform/win/Files.h"

class File_Name {
public:
    static constexpr int32_t MAX_LENGTH = 2309;
    static constexpr int32_t MAX_PATH_LENGTH = 260;
    static constexpr size_t BUFFER_SIZE = 2314;

    File_Name();
    // Copies take path and text in full; a running search stays with its owner.
    File_Name(const File_Name& other);
    File_Name& operator=(const File_Name& other);
    virtual ~File_Name();

    // Setting and reading.
    int32_t set(const char* text);
    void clear();
    void reset();
    void copy(const File_Name& other);
    // 1 when the text was longer than max_length() and was cut there.
    int32_t set_text(const char* text);
    bool has_text() const;
    int32_t text_line(char* buffer, size_t size) const;
    bool is_set() const;
    bool is_empty() const;
    int32_t set_module_path();
    static constexpr int32_t max_length() { return MAX_LENGTH; }
    static constexpr int32_t max_path() { return MAX_PATH_LENGTH; }
    const char* path() const { return m_path.get(); }
    const char* text() const { return m_text.get(); }
    const char* error_text() const { return m_errorText.get(); }
    // Null when the path is empty or the file does not open.
    FILE* open(const char* mode) const;

    // Parts of the path.
    int32_t strip_dir();
    int32_t strip_name();
    int32_t combine(const File_Name& base, const char* text);
    int32_t replace_ext(const File_Name& other, const char* ext);
    int32_t remove_ext(const File_Name& other);
    int32_t append_name(const File_Name& other, const char* text);
    int32_t in_cwd(const File_Name& source, const char* ext);
    int32_t get_ext(char* buffer, size_t size) const;
    int32_t get_name_ext(char* buffer, size_t size) const;
    int32_t add_lnk();
    int32_t add_trailing_slash();
    int32_t strip_trailing_slash();
    int32_t collapse_slashes(const File_Name& other);
    int32_t double_backslashes(const File_Name& other);
    // -1 when the path has no drive.
    int32_t drive_index() const;

    // Tests.
    bool exists() const;
    bool exists_dir() const;
    bool is_absolute() const;
    bool has_drive() const;
    bool has_dir() const;
    bool has_ext() const;
    bool has_wildcard() const;
    bool starts_with_slash() const;
    bool is_plain() const;
    static bool same_path(const char* a, const char* b);

    // Files and folders.
    int32_t delete_file();
    int32_t make_dir(const char* text);
    int32_t make_dirs();
    int32_t remove_dir();
    int32_t find_first(File_Name& result);
    int32_t find_next(File_Name& result);

    // Relative and absolute forms.
    int32_t make_relative(const File_Name& base, const File_Name& other);
    int32_t make_absolute(const File_Name& base, const File_Name& other);
    // Resolves other in place; this object ends holding the same result.
    int32_t resolve_from_cwd(File_Name& other);
    int32_t full_path(const File_Name& source);
    int32_t to_unix_drive(const File_Name& other);
    int32_t from_unix_drive(const File_Name& other);

private:
    int32_t assign(const char* text, size_t length);
    void close_search();

    std::unique_ptr<char[]> m_path;
    std::unique_ptr<char[]> m_text;
    std::unique_ptr<char[]> m_errorText;
    win::FindHandle m_search = nullptr;
};
