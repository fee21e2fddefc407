#pragma once
// The command-line store every program builds at start-up: a copy of the arguments with a used flag
// each, searched by option prefix, so that a program can find its options and then name the
// arguments that nothing consumed. It also opens a tool's manual for "-man", checks that the
// arguments are printable and recognises a request for help.
//
// A search position belongs to the caller: start_search sets it to 0 and each step first moves it
// on by one, so argument 0 (the program) is never a result. Results are 0 for found, 1 for none.

#include <cstddef>
#include <cstdint>
#include <memory>

class File_Name;

class OrvCmdLine {
public:
    // Fewer than one argument is unrecoverable. A null argument is kept as the empty text.
    OrvCmdLine(int32_t count, const char* const* arguments);
    virtual ~OrvCmdLine();
    OrvCmdLine(const OrvCmdLine&) = delete;
    OrvCmdLine& operator=(const OrvCmdLine&) = delete;

    void start_search(int32_t& position) const;
    // The next argument that begins with option (byte for byte when exact, else ignoring case);
    // rest points into the stored argument just after the option. Marks it used.
    int32_t find_next(const char* option, const char*& rest, int32_t& position, bool exact = false);
    int32_t find(const char* option, const char*& rest, bool exact = false);
    // The next argument that does not begin with '-'. Marks it used.
    int32_t next_plain(const char*& argument, int32_t& position);
    // The next argument not yet used, cut to size - 1 characters; it is not marked.
    int32_t next_unused(char* buffer, size_t size, int32_t& position) const;
    // True when more than one argument carries the option (up to and including its first '=');
    // every one of them is marked used.
    bool is_repeated(const char* option);
    int32_t mark_used(int32_t index);
    int32_t get_arg(int32_t index, char* buffer, size_t size) const;
    // The full path of the running program file.
    int32_t program_path(char* buffer, size_t size);
    bool help_requested();
    // False, with the index and text of the first argument holding a character outside space to
    // tilde (argument 0 included).
    bool CheckArgsPrintable(int32_t& index, const char*& argument) const;
    // 1 when the command line asks for no manual; 0 when it does, whether or not one was opened.
    int32_t open_manual(const char* defaultManual);

private:
    std::unique_ptr<std::unique_ptr<char[]>[]> m_arguments;
    int32_t m_count;
    std::unique_ptr<uint8_t[]> m_used;
    std::unique_ptr<File_Name> m_programPath;
};

// For the small programs that keep no store: the first argument after index (0 searches from the
// first argument after the program) that begins with option, ignoring case; index becomes its
// position and rest points just after the option. 1 when none matches.
int32_t FindOptionArgument(int32_t count, const char* const* arguments, const char* option, int32_t& index,
                           const char*& rest);
