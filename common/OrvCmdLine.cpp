/*
 * Keeps private copies of the program's arguments and a used flag for each. The searches set the
 * flag on what they match, so next_unused, called after them, yields the arguments that nothing
 * recognised. Searches that can be continued share a position convention: it holds the index last
 * returned, is advanced before the next test, and so starts at 0 to skip the program name. The
 * file also opens a manual on request and offers a search over a raw argument array that needs no
 * object.
 */
#include "common/OrvCmdLine.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/File_Name.h"
#include "common/Screen.h"
#include "common/Text.h"
#include "platform/win/Spawn.h"

namespace {

struct Manual_Row {
    int32_t row;
    const char* option; // the text after "-man"
    const char* file;
};

constexpr Manual_Row kManuals[] = {
    {0, "=asmov", "assembler_ref_manual_ov.chm"}, {1, "=asmfs", "assembler_ref_manual_fs.chm"},
    {2, "=comp", "compiler_ref_manual.chm"},      {3, "=eduzuro", "etpu_sim_ref_manual.chm"},
    {4, "=link", "linker_ref_manual.chm"},        {5, "=vrex", "vrex.chm"},
    {6, "=toolkit", "toolkit_user_manual.chm"},
};

// Evaluated at compile time: each row number must equal its index in the table, so a misplaced or
// missing row stops the build.
constexpr bool RowsInOrder() {
    int32_t i = 0;
    for (const Manual_Row& row : kManuals)
        if (row.row != i++)
            return false;
    return true;
}
static_assert(RowsInOrder(), "manual table rows out of order");

constexpr const char* kHelpForms[] = {"-h", "--h", "/h", "-?", "/?", "?"};

constexpr int32_t kMaxRepeatedOption = 1000;

// The size must be at least 1: with 0, size - 1 would wrap to a huge value and the cut would never
// happen. Callers reject such sizes first.
void CopyCut(const char* text, char* buffer, size_t size) {
    size_t n = std::strlen(text);
    if (n > size - 1)
        n = size - 1;
    std::memcpy(buffer, text, n);
    buffer[n] = 0;
}

} // namespace

OrvCmdLine::OrvCmdLine(int32_t count, const char* const* arguments) : m_count(count) {
    if (count < 1)
        TheScreen().Unrecoverable("At least one parameter must be passed on the command line", "");
    m_arguments = std::make_unique<std::unique_ptr<char[]>[]>(static_cast<size_t>(count));
    m_used = std::make_unique<uint8_t[]>(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        // A null array or entry becomes an empty string, so the methods below can read each
        // argument without a null test.
        const char* argument = arguments && arguments[i] ? arguments[i] : "";
        size_t n = std::strlen(argument);
        m_arguments[i] = std::make_unique<char[]>(n + 1);
        std::memcpy(m_arguments[i].get(), argument, n + 1);
        m_used[i] = 0;
    }
    m_used[0] = 1;
}

OrvCmdLine::~OrvCmdLine() = default;

void OrvCmdLine::start_search(int32_t& position) const {
    position = 0;
}

// Matches a prefix and hands back what follows it: "-man" against "-man=comp" gives rest "=comp".
// The pointer lies in this object's copy and lives as long as it does. On failure rest is left as
// it was.
int32_t OrvCmdLine::find_next(const char* option, const char*& rest, int32_t& position, bool exact) {
    if (!option)
        return 1;
    size_t n = std::strlen(option);
    if (position < 0)
        position = 0;
    for (++position; position < m_count; ++position) {
        const char* argument = m_arguments[position].get();
        bool match =
            exact ? std::strncmp(argument, option, n) == 0 : Text::CompareNNoCase(argument, option, n) == 0;
        if (match) {
            rest = argument + n;
            m_used[position] = 1;
            return 0;
        }
    }
    // Parked at the end, so a further call with the same position fails again instead of starting
    // over.
    position = m_count;
    return 1;
}

int32_t OrvCmdLine::find(const char* option, const char*& rest, bool exact) {
    int32_t position = 0;
    return find_next(option, rest, position, exact);
}

int32_t OrvCmdLine::next_plain(const char*& argument, int32_t& position) {
    if (position < 0)
        position = 0;
    for (++position; position < m_count; ++position) {
        // An empty argument counts as plain too, its first character being the terminating zero.
        if (m_arguments[position][0] != '-') {
            argument = m_arguments[position].get();
            m_used[position] = 1;
            return 0;
        }
    }
    position = m_count;
    return 1;
}

// Does not mark what it returns, so the leftovers can be listed more than once.
int32_t OrvCmdLine::next_unused(char* buffer, size_t size, int32_t& position) const {
    if (!buffer || size <= 1)
        return 1;
    if (position < 0)
        position = 0;
    for (++position; position < m_count; ++position) {
        if (!m_used[position]) {
            CopyCut(m_arguments[position].get(), buffer, size);
            return 0;
        }
    }
    position = m_count;
    return 1;
}

// Counts through find_next, so the arguments it matches also become used.
bool OrvCmdLine::is_repeated(const char* option) {
    if (!option || std::strlen(option) > static_cast<size_t>(kMaxRepeatedOption))
        return false;
    std::string cut = option;
    size_t equals = cut.find('=');
    // The equals sign stays and the value goes: "-a=5" is counted as "-a=", which finds both
    // "-a=1" and "-a=2".
    if (equals != std::string::npos)
        cut.resize(equals + 1);
    int32_t matches = 0;
    int32_t position = 0;
    const char* rest = nullptr;
    while (find_next(cut.c_str(), rest, position, false) == 0)
        ++matches;
    return matches > 1;
}

int32_t OrvCmdLine::mark_used(int32_t index) {
    if (index < 1 || index >= m_count)
        return 1;
    m_used[index] = 1;
    return 0;
}

int32_t OrvCmdLine::get_arg(int32_t index, char* buffer, size_t size) const {
    if (index < 0 || index >= m_count || size < 2 || !buffer)
        return 1;
    CopyCut(m_arguments[index].get(), buffer, size);
    return 0;
}

int32_t OrvCmdLine::program_path(char* buffer, size_t size) {
    if (!buffer || size == 0)
        return 1;
    // The path is determined on the first call and kept for later ones.
    if (!m_programPath) {
        m_programPath = std::make_unique<File_Name>();
        m_programPath->set_module_path();
    }
    CopyCut(m_programPath->path(), buffer, size);
    return buffer[0] ? 0 : 1;
}

bool OrvCmdLine::help_requested() {
    bool requested = false;
    // Runs on after a match so that each help argument is marked, not just the first.
    for (int32_t i = 1; i < m_count; ++i)
        for (const char* form : kHelpForms)
            if (Text::CompareNoCase(m_arguments[i].get(), form) == 0) {
                m_used[i] = 1;
                requested = true;
            }
    return requested;
}

bool OrvCmdLine::CheckArgsPrintable(int32_t& index, const char*& argument) const {
    // Starts at 0, so the program name is checked as well; index and argument are set only on
    // failure.
    for (int32_t i = 0; i < m_count; ++i)
        for (const char* c = m_arguments[i].get(); *c; ++c) {
            unsigned char u = static_cast<unsigned char>(*c);
            if (u < ' ' || u > '~') {
                index = i;
                argument = m_arguments[i].get();
                return false;
            }
        }
    return true;
}

// Returns 1 when there is no manual request and the caller should carry on, 0 when the request was
// dealt with, even if only by the message.
int32_t OrvCmdLine::open_manual(const char* defaultManual) {
    const char* rest = nullptr;
    if (find("-man", rest) != 0)
        return 1;
    const char* mangle = nullptr;
    // "-mangle" begins with "-man" and so satisfies the search above; its presence means that no
    // manual is opened.
    if (find("-mangle", mangle) == 0)
        return 1;

    const char* manual = nullptr;
    if (!*rest) {
        manual = defaultManual;
    } else {
        // An unknown name leaves manual null, which leads to the message below; "-man" alone takes
        // the default.
        for (const Manual_Row& row : kManuals)
            if (Text::CompareNoCase(rest, row.option) == 0)
                manual = row.file;
    }
    if (!manual || !*manual) {
        std::printf("Unable to figure out which manual you want to open, dummy\n");
        return 0;
    }

    File_Name program;
    File_Name path;
    program.set(m_arguments[0].get());
    path.combine(program, manual);
    // hh is the HTML Help viewer of Windows, which displays .chm files.
    std::string command = std::string("hh ") + path.path();
    win::StartProgram(command.c_str(), true);
    return 0;
}

int32_t FindOptionArgument(int32_t count, const char* const* arguments, const char* option, int32_t& index,
                           const char*& rest) {
    if (!arguments || !option)
        return 1;
    size_t n = std::strlen(option);
    // Resumes after index, so passing back the last hit finds the next one; a negative index
    // starts at 1, past the program name.
    for (int32_t i = index < 0 ? 1 : index + 1; i < count; ++i) {
        if (arguments[i] && Text::CompareNNoCase(arguments[i], option, n) == 0) {
            index = i;
            rest = arguments[i] + n;
            return 0;
        }
    }
    return 1;
}
