#pragma once
// What the entry-table registry needs of the linker and its optimiser. The fitting sits below the linker,
// so the linker implements this and hands it to the registry it owns.

#include <cstdarg>
#include <cstdint>

class File_Name;

enum Link_Severity : int32_t {
    LINK_FATAL = 0,
    LINK_ERROR = 1,
    LINK_WARNING = 2,
    LINK_INFO = 3,
};

// A line of -3 is no line anywhere in the linker.
inline constexpr int32_t kLinkNoLine = -3;

class Linker_Link {
public:
    virtual ~Linker_Link() = default;

    // Prints and counts one numbered message whose text is complete; 1 when it counted as an error
    // (an error, or a warning that the linker's options make one). A fatal message does not return.
    virtual int32_t ReportLinkText(int32_t severity, int32_t id, const char* text) = 0;
    // The program-wide entry-table base, a multiple of 0x800.
    virtual uint32_t EntryTableBase() const = 0;
    // Set, the linker prints no progress lines.
    virtual bool IsQuiet() const = 0;
    // The code label of the optimiser's atom chain named exactly so (the linker answers with
    // Optimizer::FindLabelSrcPos): 0 with its line (-3 when none), address and source file; 1 with line -3
    // and address -1 when there is none.
    virtual int32_t FindLabelSrcPos(int32_t& line, const char* labelName, int32_t& codeAddr,
                                    File_Name& srcFile) = 0;

    int32_t ReportLinkMessage(int32_t severity, int32_t id, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    // Positioned as "file \"%s\" line %d:  %s" unless the line is -3 or the file name empty.
    int32_t ReportLinkMessageAtFile(const File_Name& file, int32_t line, int32_t severity, int32_t id,
                                    const char* format, ...) __attribute__((format(printf, 6, 7)));

private:
    int32_t Report(const File_Name* file, int32_t line, int32_t severity, int32_t id, const char* format,
                   va_list args);
};
