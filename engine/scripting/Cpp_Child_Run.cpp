/*
 * Runs the preprocessor program once and reports the result as an Outcome. Run finds the program,
 * builds the argument vector and a separate printable command line, then takes the child's output
 * piece by piece: each piece goes to the echo stream, if there is one, and within a size limit to
 * the kept text and to a line splitter that logs recognised messages.
 */
#include "engine/scripting/Cpp_Child_Run.h"

#include "common/Screen.h"
#include "common/Text.h"
#include "engine/scripting/Settings.h"
#include "toolchain/common/Tc_Cpp_Child.h"

#include <cstring>

std::string Cpp_Child_Run::Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') {
            quoted += '\\';
        }
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

int32_t Cpp_Child_Run::Run(const std::vector<std::string>& options, const File_Name& input,
                           const File_Name& output) {
    // Cleared first, so that an early return leaves nothing of a previous run to be read through
    // the accessors.
    m_command.clear();
    m_captured.clear();
    m_anyOutput = false;

    File_Name programPath;
    TheSettings().GetProgramPath(programPath);
    File_Name program;
    program.combine(programPath, "ZELT_cpp.exe");
    // The Windows name is what the command line carries; the file may be installed without it.
    std::string bare = program.path();
    // Drops the four characters of ".exe"; a file under either name satisfies the existence check
    // below.
    if (bare.size() > 4) {
        bare.resize(bare.size() - 4);
    }
    File_Name bareProgram;
    bareProgram.set(bare.c_str());
    const size_t programLength = std::strlen(program.path());
    if (programLength > kMaxCommandLine) {
        return TOO_LONG;
    }
    if (programLength == 0 || (!program.exists() && !bareProgram.exists())) {
        return NOT_FOUND;
    }

    // The arguments go to the child as they are; the command line is only what the caller shows.
    std::vector<std::string> arguments;
    arguments.reserve(options.size() + 4);
    arguments.emplace_back(program.path());
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.emplace_back("-warnDis=136");
    arguments.emplace_back(input.path());
    arguments.emplace_back(std::string("-out=") + output.path());
    m_command = std::strchr(program.path(), ' ') ? Quoted(program.path()) : std::string(program.path());
    for (size_t n = 1; n < arguments.size(); ++n) {
        m_command += ' ';
        // Index options.size() + 1 is the -warnDis argument, shown without quotes. With two
        // options the program is 0, the options are 1 and 2, and this one is 3.
        m_command += n == options.size() + 1 ? arguments[n] : Quoted(arguments[n]);
    }
    if (m_command.size() > kMaxCommandLine) {
        return TOO_LONG;
    }

    if (m_echo) {
        std::fprintf(m_echo, "%s\n", m_command.c_str());
    }
    // Each complete line of what is kept, once, however many pieces it took to arrive.
    Tc_Line_Splitter lines([this](std::string_view text) {
        const std::string line(text);
        File_Name file;
        int32_t lineNumber = 0;
        int32_t kind = 0;
        const char* message = nullptr;
        if (Text::ParseCppMessage(line.c_str(), file, lineNumber, kind, message) == 0) {
            TheScreen().LogEntry(m_logSource, file, lineNumber, kind, message);
        }
    });
    bool keeping = true;
    bool echoEndsLine = true;
    Tc_Cpp_Child child;
    const int32_t outcome = child.Run(
        std::move(arguments),
        [&](std::string_view piece) {
            m_anyOutput = true;
            if (m_echo) {
                // Copied as it came: a line end after each piece would cut long lines apart.
                std::fwrite(piece.data(), 1, piece.size(), m_echo);
                echoEndsLine = piece.back() == '\n';
            }
            // Once a piece does not fit, nothing later is kept either, so the kept text has no
            // gaps. With 8100 bytes held, a 128-byte piece would make 8228, over 8192; it is
            // dropped, and so is a shorter one after it.
            if (keeping && m_captured.size() + piece.size() <= kKeptOutput) {
                m_captured.append(piece);
                lines.Add(piece);
            } else {
                keeping = false;
            }
        },
        kOutputPiece);
    // Ends an unfinished last line, so that whatever is written to the stream next starts on a
    // line of its own.
    if (m_echo && !echoEndsLine) {
        std::fputc('\n', m_echo);
    }
    if (outcome == Tc_Cpp_Child::NOT_STARTED) {
        return NOT_STARTED;
    }
    if (!child.Succeeded(outcome)) {
        return FAILED;
    }
    return RAN;
}
