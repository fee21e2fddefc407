/*
 * Preprocesses one C source into text. Main reads the command line, and Run first parses a
 * temporary file of command-line macros, then the source itself. Parse works through a stack of
 * open files line by line, so an include only pushes a file and its includer goes on once that
 * file is popped. Each line goes to a directive handler or to TextLine, which feed the grammar in
 * m_parser and build the output line through Append and EndLine. Collect pulls expanded tokens
 * from the expander, which reads the top file through Source_Base. The handlers share m_active,
 * which tells whether the current conditional branch is kept, and the top file's position, from
 * which the next line is read.
 */
#include "toolchain/cpp/CppHelper.h"

#include <cctype>
#include <cstring>
#include <random>

#include "platform/win/Clock.h"
#include "platform/win/Files.h"
#include "platform/win/Process.h"
#include "toolchain/common/Tc_Paths.h"
#include "toolchain/cpp/Cpp_Command_Line.h"

namespace {

struct Directive_Row {
    // Must equal the row's place in the table. Only the compile-time check below reads it, so a
    // row that is moved, or inserted without renumbering, stops the build.
    int32_t row;
    const char* name;
    uint16_t code;
};

constexpr Directive_Row kDirectives[] = {
    {0, "if", CPP_IF},           {1, "ifdef", CPP_IFDEF},  {2, "ifndef", CPP_IFNDEF},
    {3, "elif", CPP_ELIF},       {4, "else", CPP_ELSE},    {5, "endif", CPP_ENDIF},
    {6, "include", CPP_INCLUDE}, {7, "line", CPP_LINE},    {8, "define", CPP_DEFINE},
    {9, "undef", CPP_UNDEF},     {10, "error", CPP_ERROR}, {11, "pragma", CPP_PRAGMA},
};

constexpr bool DirectiveRowsInOrder() {
    int32_t i = 0;
    for (const Directive_Row& r : kDirectives)
        if (r.row != i++)
            return false;
    return true;
}
static_assert(DirectiveRowsInOrder(), "directive table out of order");

// What follows "#" at the start of a line.
struct Directive_Word {
    const char* word = nullptr; // null when no word follows
    size_t len = 0;
    // The first character behind the word or, when there is no word, the first character behind
    // "#" that is not white space. Callers go on reading from here.
    const char* after = nullptr;
    uint16_t code = 0; // 0: no directive
};

// Splits what follows "#" into three cases: no word (word is null), a word that is no directive
// (code 0), and a directive. "hash" must point at the "#" of a line that ends in a line end, since
// that is what stops both loops on a short line.
Directive_Word ReadDirectiveWord(const char* hash) {
    Directive_Word w;
    const char* p = hash + 1;
    while (cpp_chars::IsWhite(*p))
        ++p;
    if (!cpp_chars::IsIdStart(*p)) {
        w.after = p;
        return w;
    }
    w.word = p;
    while (cpp_chars::IsIdent(*p))
        ++p;
    w.len = static_cast<size_t>(p - w.word);
    w.after = p;
    const char next = *p;
    for (const Directive_Row& r : kDirectives) {
        if (std::strlen(r.name) != w.len || std::memcmp(r.name, w.word, w.len) != 0)
            continue;
        // The name alone is not enough: what follows it counts too. "#define X" is a directive,
        // but in "#else;" the ";" is neither white space nor a line end, so the code stays 0 and
        // the callers treat the word as unknown.
        bool follows = cpp_chars::IsWhite(next) || next == '\n';
        // An expression may start right behind the word, as in "#if(A)" or "#elif!B", so any
        // following character will do.
        if (r.code == CPP_IF || r.code == CPP_ELIF)
            follows = true;
        // A header name may touch the word: "#include<a.h>" is as good as the form with a blank.
        if (r.code == CPP_INCLUDE && (next == '"' || next == '<'))
            follows = true;
        if (follows)
            w.code = r.code;
        // The names in the table differ, so no later row can match once one has.
        break;
    }
    return w;
}

// Tells "#asm" and "#endasm" from unknown directives, so that they pass as text without a warning.
// A missing word has length 0, so its null pointer is never compared.
bool IsAsmWord(const Directive_Word& w) {
    return (w.len == 3 && std::memcmp(w.word, "asm", 3) == 0) ||
           (w.len == 6 && std::memcmp(w.word, "endasm", 6) == 0);
}

using tc::IsSeparator;

// Every "\", "\\" pair and "/" as one doubled backslash: a valid C string body.
std::string Doubled(const std::string& path) {
    std::string out;
    out.reserve(path.size() + 16);
    for (size_t i = 0; i < path.size(); ++i) {
        // A pair that is already doubled counts as one separator, so doubling twice changes
        // nothing. That matters because an included file's name is kept doubled, and names built
        // from its folder come through here again. For example, "a\\b/c" becomes "a\\b\\c".
        if (path[i] == '\\' && i + 1 < path.size() && path[i + 1] == '\\') {
            out += "\\\\";
            ++i;
        } else if (IsSeparator(path[i])) {
            out += "\\\\";
        } else {
            out += path[i];
        }
    }
    return out;
}

// A name in a line marker: a quote in it would end the marker's string early.
std::string MarkerName(const std::string& name) {
    std::string out;
    out.reserve(name.size() + 2);
    for (const char c : name) {
        if (c == '"')
            out += '\\';
        out += c;
    }
    return out;
}

// The host's form of a name: each run of separators one "/".
std::string HostForm(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        // Undoes the doubling as well: "a\\b//c" comes out as "a/b/c", which is the form used to
        // open files.
        if (IsSeparator(name[i])) {
            out += '/';
            while (i + 1 < name.size() && IsSeparator(name[i + 1]))
                ++i;
        } else {
            out += name[i];
        }
    }
    return out;
}

// A relative path resolved against an absolute directory, ".." climbing from it; the relative path
// itself when the steps would climb above the root.
std::string Resolve(const std::string& absoluteDir, const std::string& relative) {
    // Works on a stack of path parts. "/work/src" with "../inc/a.h" gives work, src, then the ".."
    // drops src, then inc and a.h follow: "/work/inc/a.h". Empty parts and "." are skipped, so
    // doubled or trailing separators do no harm.
    std::vector<std::string> parts;
    auto split = [&](const std::string& text) {
        size_t i = 0;
        while (i <= text.size()) {
            size_t j = text.find_first_of("\\/", i);
            if (j == std::string::npos)
                j = text.size();
            std::string part = text.substr(i, j - i);
            i = j + 1;
            if (part.empty() || part == ".")
                continue;
            if (part == "..") {
                // There is nothing left to climb from. The caller then gets the relative path back
                // unchanged instead of one cut off at the root.
                if (parts.empty())
                    return false;
                parts.pop_back();
                continue;
            }
            parts.push_back(part);
        }
        return true;
    };
    split(absoluteDir);
    if (!split(relative))
        return relative;
    std::string out;
    for (const std::string& p : parts)
        out += "/" + p;
    return out.empty() ? "/" : out;
}

// The whole file, read into one allocation with `spare` characters of room after it; a stream whose
// size is not known beforehand grows it as it goes.
bool ReadWholeFile(const std::string& path, std::string& text, size_t spare) {
    FILE* f = win::OpenFile(path.c_str(), "rb");
    if (!f)
        return false;
    text.clear();
    size_t expected = 0;
    // A pipe or other stream cannot seek, so "expected" stays 0 and the loop below reads it all in
    // chunks.
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long end = std::ftell(f);
        if (end > 0)
            expected = static_cast<size_t>(end);
        std::rewind(f);
    }
    // Making room for the spare characters now means that later additions of the caller, up to
    // that many, need no second allocation for a file of known size.
    text.resize(expected + spare);
    // A short read here, from an error or a file that has shrunk, skips the loop below; the text
    // is then cut to what was really read.
    size_t size = expected != 0 ? std::fread(text.data(), 1, expected, f) : 0;
    if (size == expected) {
        // A file that grew since its size was taken, or a stream: the rest as it comes.
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
            // Cuts the text back to the characters read so far, because it still carries the spare
            // room, and appending behind that would leave a gap in the middle.
            text.resize(size);
            text.append(buffer, n);
            size += n;
        }
    }
    text.resize(size);
    // The error state has to be asked for before the stream is closed.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

} // namespace

// The current file as the expander's input: tokens of the line, and for macro arguments the lines
// after it.
class CppHelper::Source_Base : public Cpp_Base {
public:
    explicit Source_Base(CppHelper& owner) : m_owner(owner) {}

    // Reads one token at the file's position and moves the position behind it. With acrossLines
    // false a line end is consumed and returned, and the caller ends the line itself. With it
    // true, line ends are stepped over and counted in lineEnds, for TakeLineEnds to write out
    // later.
    int32_t Next(Cpp_Token& t, bool acrossLines) override {
        File* f = m_owner.Top();
        if (!f)
            return CPP_READ_END_OF_INPUT;
        const char* base = f->text.data();
        const char* end = base + f->size;
        const char* p = base + f->pos;
        if (p >= end)
            return CPP_READ_END_OF_INPUT;
        const char* ws = p;
        while (cpp_chars::IsWhite(*p))
            ++p;
        while (*p == '\n') {
            if (!acrossLines) {
                t.ws = ws;
                t.wsLen = static_cast<uint32_t>(p - ws);
                t.kind = CPP_KIND_NONE;
                f->pos = static_cast<size_t>(p + 1 - base);
                return CPP_READ_END_OF_LINE;
            }
            ++p;
            ++lineEnds;
            // The input ran out while line ends were being crossed. The last one is already
            // counted, which is why TextLine must not end the line once more in that case.
            if (p >= end) {
                f->pos = static_cast<size_t>(p - base);
                return CPP_READ_END_OF_INPUT;
            }
            while (cpp_chars::IsWhite(*p))
                ++p;
            // A known directive at the start of a line inside macro arguments is handed back as
            // such, with the position left on its "#". Other words behind "#" go on as ordinary
            // tokens.
            if (*p == '#') {
                const Directive_Word w = ReadDirectiveWord(p);
                if (w.code) {
                    f->pos = static_cast<size_t>(p - base);
                    t.code = w.code;
                    t.text = p;
                    t.len = static_cast<uint32_t>(w.after - p);
                    return CPP_READ_DIRECTIVE;
                }
            }
            // White space around a crossed line end is dropped here, so the first token of a
            // continued line carries none of its indentation. The line end itself is made up for
            // through lineEnds.
            ws = p;
        }
        const char* q = Cpp_Lexer::Lex(p, t, m_owner.m_settings.mode == CPP_MODE_ETPUC);
        t.ws = ws;
        t.wsLen = static_cast<uint32_t>(p - ws);
        t.flags = CPP_FLAG_FROM_SOURCE;
        // While arguments may run over several lines, a line end behind a token separates it just
        // as a blank does.
        if (cpp_chars::IsWhite(*q) || (acrossLines && *q == '\n'))
            t.flags |= CPP_FLAG_SPACE_AFTER;
        f->pos = static_cast<size_t>(q - base);
        return CPP_READ_TOKEN;
    }

    // Looks past white space and line ends for the "(" that makes a macro name a call. Nothing is
    // consumed unless it is found within PAREN_LOOKAHEAD characters; a failed look leaves the
    // position and lineEnds as they were, so the same line ends can be read normally afterwards.
    bool ConsumeOpenParen() override {
        File* f = m_owner.Top();
        if (!f)
            return false;
        const char* base = f->text.data();
        const char* end = base + f->size;
        const char* start = base + f->pos;
        const char* p = start;
        int32_t ends = 0;
        while (p < end && static_cast<size_t>(p - start) < PAREN_LOOKAHEAD &&
               (cpp_chars::IsWhite(*p) || *p == '\n')) {
            if (*p == '\n')
                ++ends;
            ++p;
        }
        if (p >= end || *p != '(')
            return false;
        f->pos = static_cast<size_t>(p + 1 - base);
        lineEnds += ends;
        return true;
    }

    // Line ends that have been read but not yet written. TakeLineEnds brings this back to 0 by
    // calling EndLine for each one.
    int32_t lineEnds = 0;

private:
    CppHelper& m_owner;
};

// Writes tokens as text: source tokens with the white space before them as it stands, expanded
// tokens with a space where one followed them, and a space wherever two tokens would run together.
class CppHelper::Writer {
public:
    Writer(CppHelper& owner, std::string* text) : m_owner(owner), m_text(text) {}

    void Put(const char* s, size_t n) {
        if (m_text)
            m_text->append(s, n);
        else
            m_owner.Append(s, n);
    }
    void Space(const char* s, size_t n) {
        if (n == 0)
            return;
        Put(s, n);
        m_guard.Separated();
    }
    void Token(const Cpp_Token& t) {
        const bool fromSource = (t.flags & CPP_FLAG_FROM_SOURCE) != 0;
        if (fromSource)
            Space(t.ws, t.wsLen);
        // Two source tokens in a row were already apart in the source, so the guard is asked only
        // where at least one side was expanded. An expanded "-" right behind a "-" must not turn
        // into "--".
        if ((!fromSource || m_lastExpanded) && m_guard.NeedsSpace(t))
            Put(" ", 1);
        Put(t.text, t.len);
        m_guard.Wrote(t);
        m_lastExpanded = !fromSource;
        if (!fromSource && t.space_after())
            Space(" ", 1);
    }

private:
    CppHelper& m_owner;
    std::string* m_text;
    Cpp_Merge_Guard m_guard;
    bool m_lastExpanded = false;
};

CppHelper::CppHelper() : m_parser(m_reporter) {
    m_reporter.SetPositionSource(this);
    // The input has to exist before the expander, which is given a plain pointer to it.
    m_base = std::make_unique<Source_Base>(*this);
    const Cpp_Dynamic_Values& values = *this;
    m_expander = std::make_unique<Cpp_Expander>(m_macros, m_reporter, values, m_store, m_base.get());
    SetConsole([this](std::string_view text) {
        // A short write is only noted here. Run turns it into an error at the end, when it closes
        // the run on the console.
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
            m_consoleFailed = true;
    });
}

CppHelper::~CppHelper() {
    // The expander goes first, since it holds a pointer to m_base and tokens in it may point into
    // the text of open files. The rest clears up what a run cut short by an exception has left:
    // temporary copies, the open output and its temporary file.
    m_expander.reset();
    while (!m_files.empty()) {
        RemoveTemp(m_files.back()->tempPath);
        m_files.pop_back();
    }
    if (m_output && !m_outputIsConsole)
        std::fclose(m_output);
    if (!m_outputTemp.empty())
        RemoveTemp(m_outputTemp);
}

void CppHelper::SetConsole(std::function<void(std::string_view)> console) {
    m_console = std::move(console);
    // When output and messages share the console, the finished lines go out before the message, so
    // that both appear in the order they arose. The line still being built stays in the buffer.
    m_reporter.SetConsole([this](std::string_view text) {
        if (m_outputIsConsole)
            FlushOutput();
        m_console(text);
    });
}

bool CppHelper::CurrentPosition(std::string_view& file, int32_t& line) const {
    const File* f = Top();
    if (!f)
        return false;
    file = f->name;
    line = f->lineCount;
    return true;
}

bool CppHelper::LastClosedPosition(std::string_view& file, int32_t& line) const {
    // Set once a file has been popped, and cleared by Run after the macro file. It lets a message
    // that comes after the end of the input still name a place.
    if (!m_lastClosed)
        return false;
    file = m_lastClosed->name;
    line = m_lastClosed->lineCount;
    return true;
}

std::string CppHelper::FileValue() const {
    // With no file open, the last one closed still gives the name; LineValue falls back in the
    // same way, so the two stay in step.
    const File* f = Top() ? Top() : m_lastClosed.get();
    return f ? "\"" + f->name + "\"" : std::string("\"unknown file\"");
}

int32_t CppHelper::LineValue() const {
    const File* f = Top() ? Top() : m_lastClosed.get();
    return f ? f->lineCount : 0;
}

int32_t CppHelper::Main(int32_t argc, const char* const* argv) {
    int32_t code = 2;
    try {
        // A negative result means that the command line asks for a run; any other value is the
        // final exit code.
        code = Cpp_Command_Line::Process(argc, argv, m_settings, m_reporter);
        if (code < 0)
            code = Run();
    } catch (...) {
        // Out of memory, mostly: report it as the program's own failure.
        m_reporter.Report(2, CPP_SEV_ERROR, 0, nullptr,
                          "An unknown error has occurred; please contact the factory for support");
        code = 2;
    }
    // A failed run must leave no output file, neither the half-written one nor an older one that
    // could pass for its result.
    if (code != 0 && m_settings.outputGiven)
        AbandonOutput();
    return code;
}

int32_t CppHelper::ExitCode() const {
    // Warnings fail the run only when they are to count as errors. The id of the first error
    // becomes the exit code, then the id of the first warning, and 2 stands in when neither has
    // one.
    const bool failed =
        m_reporter.Errors() != 0 || (m_reporter.WarningsAreErrors() && m_reporter.Warnings() != 0);
    if (!failed)
        return 0;
    if (m_reporter.FirstErrorId() != 0)
        return m_reporter.FirstErrorId();
    // A warning counted before -warnError was read still fails the run.
    return m_reporter.FirstWarningId() != 0 ? m_reporter.FirstWarningId() : 2;
}

bool CppHelper::CreateTemp(std::string& path, FILE*& file) {
    // 0 means that no start value has been drawn yet. Setting the lowest bit keeps the drawn value
    // from being 0.
    if (m_tempCounter == 0) {
        std::random_device device;
        m_tempCounter = device() | 1u;
    }
    // Each attempt steps the counter and tries the next name, eight hex digits between "CPP" and
    // ".tmp", so a name already in use only costs another round. On failure "path" keeps the last
    // name tried, which the callers print in their message.
    for (int32_t attempt = 0; attempt < 1000; ++attempt) {
        char name[32];
        m_tempCounter = m_tempCounter * 1664525u + 1013904223u;
        std::snprintf(name, sizeof name, "CPP%08X.tmp", static_cast<unsigned>(m_tempCounter));
        path = m_tempDir + name;
        // Exclusive creation: another run or a user's file of that name is never overwritten.
        win::Interrupts_Held held;
        file = std::fopen(win::HostPath(path.c_str()).c_str(), "wbxe");
        if (file) {
            // Registered while interrupts are still held back, so that none can fall between the
            // creation of the file and the moment it is known for removal.
            win::AddInterruptFile(path.c_str());
            return true;
        }
        // Without the folder the other attempts would fail in the same way, so it gives up at
        // once.
        if (!win::DirectoryExists(m_tempDir.c_str()))
            break;
    }
    return false;
}

void CppHelper::RemoveTemp(const std::string& path) {
    win::DropInterruptFile(path.c_str());
    win::DeleteFile(path.c_str());
}

// Chooses how the output is written. A directory is refused, a device or pipe is opened directly,
// and a plain or missing file is written under a temporary name that Run moves into place. An
// empty m_outputTemp afterwards tells Run and AbandonOutput that there is nothing to move or
// remove.
bool CppHelper::OpenOutput() {
    const char* output = m_settings.output.c_str();
    switch (win::GetPathKind(output)) {
    case win::PathKind::Directory:
        return false;
    case win::PathKind::Other:
        // A device or a pipe is written as it is: it can be neither deleted nor renamed over.
        m_output = win::OpenFile(output, "wb");
        return m_output != nullptr;
    case win::PathKind::Missing:
    case win::PathKind::File:
        break;
    }
    // The old output stays readable (a source may include it) until the run has succeeded.
    win::Interrupts_Held held;
    m_output = win::CreateTempBeside(output, m_outputTemp);
    if (!m_output)
        return false;
    win::AddInterruptFile(m_outputTemp.c_str());
    return true;
}

void CppHelper::AbandonOutput() {
    if (m_output && !m_outputIsConsole)
        std::fclose(m_output);
    // Cleared right after closing, so that the destructor does not close the stream a second time.
    m_output = nullptr;
    if (!m_outputTemp.empty())
        RemoveTemp(m_outputTemp);
    m_outputTemp.clear();
    // Only a plain file is deleted; a device or pipe named as the output stays.
    if (win::GetPathKind(m_settings.output.c_str()) == win::PathKind::File)
        win::DeleteFile(m_settings.output.c_str());
}

int32_t CppHelper::Run() {
    // Temporary files go beside the output, or beside the source.
    std::string dir = tc::FolderOf(m_settings.outputGiven ? m_settings.output : m_settings.source);
    // Makes the folder absolute and gives it one separator at its end, because CreateTemp appends
    // the bare file name to it. "out" below "/work" becomes "/work/out", then gets its separator,
    // and HostForm turns it into "/work/out/".
    if (!tc::IsAbsolute(dir)) {
        std::string cwd = win::GetCurrentDirectory();
        if (cwd.empty() || !IsSeparator(cwd.back()))
            cwd += '/';
        dir = cwd + dir;
    }
    if (dir.empty() || !IsSeparator(dir.back()))
        dir += '\\';
    m_tempDir = HostForm(dir);

    // The output buffer is set aside once: a chunk of complete lines and the line being built. The
    // chunk size decides where a failing output device is reported, so it stays as it is.
    m_out.reserve(OUTPUT_CHUNK + MAX_OUTPUT_LINE + 4096);

    const win::SystemTime now = win::GetLocalTime();
    m_macros.Predefine(now.year, now.month, now.day, now.hour, now.minute, now.second);

    // The command-line macros, as a file of #define lines preprocessed before the source.
    std::string definesPath;
    FILE* defines = nullptr;
    if (!CreateTemp(definesPath, defines)) {
        m_reporter.Report(110, CPP_SEV_ERROR, 0, nullptr, "Cannot open temporary file '%s'",
                          definesPath.c_str());
        return ExitCode();
    }
    std::string text;
    // Splits at the first "=": "N=3" becomes "#define N 3", "N" alone becomes "#define N 1", and
    // "F(x)=x*2" becomes "#define F(x) x*2". A later "=" stays part of the value.
    for (const std::string& d : m_settings.defines) {
        const size_t eq = d.find('=');
        if (eq == std::string::npos)
            text += "#define " + d + " 1\n";
        else
            text += "#define " + d.substr(0, eq) + " " + d.substr(eq + 1) + "\n";
    }
    text += "\n";
    const bool written = std::fwrite(text.data(), 1, text.size(), defines) == text.size();
    // Closing writes out what is still buffered, so it can fail even though the write reported
    // success. Both results count.
    const bool closed = std::fclose(defines) == 0;
    if (!written || !closed) {
        m_reporter.Report(110, CPP_SEV_ERROR, 0, nullptr, "Cannot open temporary file '%s'",
                          definesPath.c_str());
        RemoveTemp(definesPath);
        return ExitCode();
    }
    m_parser.Start();
    if (PushFile(definesPath, definesPath) == 0)
        Parse();
    RemoveTemp(definesPath);
    // The macro file is gone: later messages must not be placed in it.
    m_lastClosed.reset();

    // The output is opened only now. While the macro file was parsed m_output was null, so
    // WriteRaw and FlushOutput had nowhere to write and nothing of it reached the result.
    if (m_settings.outputGiven) {
        if (!OpenOutput()) {
            m_reporter.Report(110, CPP_SEV_ERROR, 0, nullptr, "Unable to open file %s",
                              m_settings.output.c_str());
            return ExitCode();
        }
    } else {
        m_output = stdout;
        m_outputIsConsole = true;
    }
    if (m_settings.depOnly)
        WriteRaw(win::GetFullPathName(HostForm(m_settings.source).c_str()) + "\n");
    else if (!m_settings.macroOnly)
        WriteRaw("# 1 \"" + MarkerName(m_settings.source) + "\"\n");

    // The grammar and the conditional state start afresh for the source; only the macros carry
    // over from the macro file.
    m_parser.Start();
    m_active = true;
    if (PushFile(m_settings.source, m_settings.source) == 0)
        Parse();

    // Listed after the whole source has been read, so it shows the macros that are still defined
    // at its end.
    if (m_settings.macroOnly)
        WriteRaw(m_macros.List(*this, MACRO_LIST_LIMIT));
    FlushOutput();
    if (!m_outputIsConsole) {
        const bool closed = std::fclose(m_output) == 0;
        // Cleared whether or not closing worked, because the stream is gone either way and
        // AbandonOutput may still run.
        m_output = nullptr;
        if (!closed)
            m_reporter.Report(110, CPP_SEV_ERROR, 0, nullptr, "Unable to open file %s",
                              m_settings.output.c_str());
        // The exit code is asked for after a failed close has been reported, so such a run does
        // not replace the old output.
        if (!m_outputTemp.empty() && ExitCode() == 0) {
            // The name is withdrawn from the interrupt list before the move. On success
            // m_outputTemp is emptied so that nobody deletes it; on failure it stays set, and
            // AbandonOutput removes the file.
            win::DropInterruptFile(m_outputTemp.c_str());
            if (win::ReplaceFile(m_outputTemp.c_str(), m_settings.output.c_str()))
                m_outputTemp.clear();
            else
                m_reporter.Report(110, CPP_SEV_ERROR, 0, nullptr, "Unable to open file %s",
                                  m_settings.output.c_str());
        }
    } else {
        // A full disk or a closed pipe behind standard output fails the run like a failed file.
        if (std::fflush(stdout) != 0)
            m_consoleFailed = true;
        if (m_consoleFailed)
            m_reporter.Report(110, CPP_SEV_ERROR, 0, nullptr,
                              "Unable to write the output to standard output");
    }
    m_output = nullptr;
    m_outputIsConsole = false;
    return ExitCode();
}

void CppHelper::Parse() {
    m_stopped = false;
    while (!m_files.empty()) {
        File* f = Top();
        // A dead grammar or a stop closes the open files one after the other without reading on.
        // They still go through PopFile, which deletes their temporary copies.
        if (f->pos >= f->size || m_parser.Dead() || m_stopped) {
            // Tokens waiting in the expander may point into the text that PopFile is about to
            // free, so they are dropped first.
            m_expander->Clear();
            PopFile();
            continue;
        }
        ProcessLine();
    }
    // Only an input that was read without a forced stop is reported to the grammar as ended.
    if (!m_stopped)
        m_parser.PushEnd();
}

// ---------------------------------------------------------------------------------------------
// Lines

void CppHelper::ProcessLine() {
    File* f = Top();
    // The store is emptied between lines, but only when no expansion is still open, as its tokens
    // may live there.
    if (!m_expander->HasContexts())
        m_store.Reset();
    const char* line = f->text.data() + f->pos;
    const char* p = line;
    while (cpp_chars::IsWhite(*p))
        ++p;
    if (!m_active) {
        ExcludedLine(p);
        return;
    }
    // Directive returns false for a "#" line that is really text, and leaves the position alone so
    // that TextLine reads the line from its start.
    if (*p == '#' && Directive(line, p))
        return;
    TextLine();
}

// Skips a line of a branch that is not kept, but still follows the conditionals so that nested
// groups pair up. "p" is the first character of the line that is not white space. The line still
// ends through EndLine, which keeps the line count right.
void CppHelper::ExcludedLine(const char* p) {
    File* f = Top();
    const char* base = f->text.data();
    if (*p == '#') {
        const Directive_Word w = ReadDirectiveWord(p);
        switch (w.code) {
        case CPP_IF:
            f->pos = static_cast<size_t>(w.after - base);
            // The expression of an #if inside excluded code is not read at all; the group is
            // opened with 0 further down.
            m_parser.Push(CPP_DEAD_IF, "#if");
            break;
        case CPP_IFDEF:
        case CPP_IFNDEF:
            f->pos = static_cast<size_t>(w.after - base);
            IfdefDirective(w.code);
            return;
        case CPP_ELIF:
            f->pos = static_cast<size_t>(w.after - base);
            // An #elif whose enclosing code is kept may switch its own branch on, so its
            // expression has to be evaluated. With no open group it goes the same way, and OnElif
            // reports it. If the enclosing code is excluded, no value could matter and the
            // expression is skipped.
            if (f->groups.empty() || !f->groups.back().enclosingInactive) {
                IfDirective(CPP_ELIF);
                return;
            }
            m_parser.Push(CPP_DEAD_ELIF, "#elif");
            break;
        case CPP_ELSE:
            m_parser.Push(CPP_ELSE, "#else");
            break;
        case CPP_ENDIF:
            m_parser.Push(CPP_ENDIF, "#endif");
            break;
        case 0:
            if (w.word && !IsAsmWord(w))
                m_reporter.Report(
                    135, CPP_SEV_WARNING, 0, nullptr,
                    "unknown preprocessing command '%.*s' encountered in conditionally excluded code; may "
                    "cause problems downstream",
                    static_cast<int>(w.word + w.len - p), p);
            break;
        default:
            break;
        }
        const char* nl =
            static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(base + f->size - p)));
        // The line end is there to be found: PushFile sees to it that the text ends with one.
        f->pos = static_cast<size_t>(nl + 1 - base);
        // The grammar gets its complete line first, and the group changes only if it accepted it.
        // The 0 for #if and #elif has no influence here, since the enclosing code is excluded.
        if (w.code == CPP_IF || w.code == CPP_ELIF || w.code == CPP_ELSE || w.code == CPP_ENDIF) {
            PushNewLine();
            if (m_parser.Dead())
                return;
            if (w.code == CPP_IF)
                OnIf(0);
            else if (w.code == CPP_ELIF)
                OnElif(0);
            else if (w.code == CPP_ELSE)
                OnElse();
            else
                OnEndif();
        }
        EndLine();
        return;
    }
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(base + f->size - p)));
    f->pos = static_cast<size_t>(nl + 1 - base);
    EndLine();
}

// Handles a line that starts with "#" and returns true, or returns false when the line is to be
// taken as text. On false the position has not moved.
bool CppHelper::Directive(const char* lineStart, const char* hash) {
    File* f = Top();
    const char* base = f->text.data();
    const Directive_Word w = ReadDirectiveWord(hash);
    if (!w.word) {
        if (*w.after != '\n')
            return false; // "#" then something that is no word: a text line
        // A "#" alone on its line is a directive without effect: it leaves an empty line behind.
        f->pos = static_cast<size_t>(w.after + 1 - base);
        m_parser.Push(CPP_HASH, "#");
        PushNewLine();
        if (!m_parser.Dead())
            EndLine();
        return true;
    }
    if (IsAsmWord(w))
        return false;
    if (w.code == 0) {
        // An unknown directive is text, and the rest of its line is an ordinary text line.
        m_reporter.Report(135, CPP_SEV_WARNING, 0, nullptr,
                          "unknown preprocessing command '%.*s' encountered",
                          static_cast<int>(w.word + w.len - hash), hash);
        // Writes the white space, the "#" and the word as they stand, then has the rest of the
        // line expanded. With N defined as 3, "#foo N" comes out as "#foo 3".
        Append(lineStart, static_cast<size_t>(w.after - lineStart));
        f->pos = static_cast<size_t>(w.after - base);
        TextLine();
        return true;
    }
    f->pos = static_cast<size_t>(w.after - base);
    switch (w.code) {
    case CPP_IF:
    case CPP_ELIF:
        IfDirective(w.code);
        break;
    case CPP_IFDEF:
    case CPP_IFNDEF:
        IfdefDirective(w.code);
        break;
    case CPP_ELSE:
    case CPP_ENDIF:
        m_parser.Push(w.code, w.code == CPP_ELSE ? "#else" : "#endif");
        // What stands behind #else or #endif goes to the grammar unexpanded, so the grammar
        // decides whether it is accepted.
        PushRawToEndOfLine();
        PushNewLine();
        if (m_parser.Dead())
            break;
        if (w.code == CPP_ELSE)
            OnElse();
        else
            OnEndif();
        EndLine();
        break;
    case CPP_INCLUDE:
        IncludeDirective();
        break;
    case CPP_DEFINE:
        DefineDirective();
        break;
    case CPP_UNDEF:
        UndefDirective();
        break;
    case CPP_ERROR:
        ErrorDirective();
        break;
    case CPP_PRAGMA:
        PragmaDirective();
        break;
    case CPP_LINE: {
        // The line is passed over unread, and its number goes along with the report explicitly.
        const int32_t line = f->lineCount;
        const char* nl = static_cast<const char*>(
            std::memchr(w.after, '\n', static_cast<size_t>(base + f->size - w.after)));
        f->pos = static_cast<size_t>(nl + 1 - base);
        m_parser.Push(CPP_LINE, "#line");
        PushNewLine();
        if (m_parser.Dead())
            break;
        m_reporter.Report(1, CPP_SEV_ERROR, line, nullptr,
                          "#line preprocessing directive is not supported yet");
        EndLine();
        break;
    }
    default:
        break;
    }
    return true;
}

void CppHelper::TakeLineEnds() {
    // Writes one line end for each one crossed inside macro arguments. A call spread over three
    // lines crosses two, so two lines end in the output and the numbering of what follows still
    // matches the source.
    while (m_base->lineEnds > 0) {
        --m_base->lineEnds;
        EndLine();
    }
}

void CppHelper::PushToken(const Cpp_Token& t) {
    m_parser.Push(t.code, t.view());
}

void CppHelper::PushNewLine() {
    m_parser.Push(CPP_NL, "\n");
}

// Hands the rest of the line to the grammar token by token without expansion and moves the
// position to the next line. The line end itself is not pushed, so callers follow up with
// PushNewLine.
void CppHelper::PushRawToEndOfLine() {
    File* f = Top();
    const char* base = f->text.data();
    const char* p = base + f->pos;
    for (;;) {
        while (cpp_chars::IsWhite(*p))
            ++p;
        if (*p == '\n')
            break;
        Cpp_Token t;
        p = Cpp_Lexer::Lex(p, t, m_settings.mode == CPP_MODE_ETPUC);
        PushToken(t);
    }
    f->pos = static_cast<size_t>(p + 1 - base);
}

namespace {

uint16_t LiteralClose(char open) {
    switch (open) {
    case '(':
        return CPP_LITERAL_RPAREN;
    case '{':
        return CPP_LITERAL_RBRACE;
    case '[':
        return CPP_LITERAL_RBRACKET;
    // Stands for "<", the only other bracket that Collect opens a region with.
    default:
        return CPP_LITERAL_GT;
    }
}

char Closing(char open) {
    switch (open) {
    case '(':
        return ')';
    case '{':
        return '}';
    case '[':
        return ']';
    default:
        return '>';
    }
}

} // namespace

// Reads the rest of a line through the expander. COLLECT_TEXT writes it to the output; the other
// modes push each token to the grammar and gather it in "list", and a given "text" receives the
// spelling too. True means that the end of the line was reached and the caller still has to push
// it; false means that an error has gone to the grammar and the caller must stop.
bool CppHelper::Collect(Collect_Mode mode, std::vector<Cpp_Token>* list, std::string* text) {
    m_expander->SetRawSpaces(mode == COLLECT_TEXT || text != nullptr);
    Writer writer(*this, text);
    const bool writing = mode == COLLECT_TEXT || text != nullptr;
    const bool pushing = mode != COLLECT_TEXT;
    bool literalNext = false; // "::ETPUliteral" was read: a bracket must follow
    char open = 0;
    // Counts nested brackets of the opening kind. In "::ETPUliteral(a(b)c)" the inner "(" raises
    // it to 1 and the first ")" brings it back to 0, so only the last ")" closes the region.
    int32_t depth = 0;
    Cpp_Token t;
    for (;;) {
        // Expansion is off from "::ETPUliteral" to its closing bracket, so names in there come
        // through as written.
        const int32_t r = m_expander->Next(t, open == 0 && !literalNext);
        // The white space before a replaced name comes before the line ends of its arguments.
        std::string& pending = m_expander->PendingWhiteSpace();
        if (!pending.empty()) {
            if (writing)
                writer.Space(pending.data(), pending.size());
            pending.clear();
        }
        // Comes before the token is written, so that a token read from a later line also lands on
        // a later line of the output.
        TakeLineEnds();
        if (r == CPP_READ_END_OF_INPUT)
            m_endOfInput = true;
        if (r == CPP_READ_END_OF_LINE || r == CPP_READ_END_OF_INPUT) {
            if (r == CPP_READ_END_OF_LINE && writing && mode == COLLECT_TEXT)
                writer.Space(t.ws, t.wsLen);
            // An open "::ETPUliteral" region now meets the new line: the grammar reports it.
            if (literalNext)
                m_parser.Push(CPP_LITERAL, "::ETPUliteral");
            return !m_parser.Dead();
        }
        if (r == CPP_READ_DIRECTIVE) {
            // A directive line inside a macro's arguments.
            m_parser.Push(CPP_FUNC_NAME, "");
            // Feeds the grammar an open call followed by the directive, so that it meets the
            // directive in the place where it really interrupts the arguments.
            m_parser.Push(CPP_FUNC_LP, "(");
            m_parser.Push(t.code, t.view());
            return false;
        }
        if (writing)
            writer.Token(t);
        if (literalNext) {
            literalNext = false;
            if (t.is('(') || t.is('{') || t.is('[') || t.is('<')) {
                open = t.text[0];
                depth = 0;
                m_parser.Push(CPP_LITERAL, "::ETPUliteral");
                m_parser.Push(static_cast<uint8_t>(open), t.view());
                if (pushing)
                    list->push_back(t);
                continue;
            }
            m_parser.Push(CPP_LITERAL, "::ETPUliteral");
            // No bracket follows, so the token is pushed where the grammar expects one, and the
            // line is given up.
            PushToken(t);
            return false;
        }
        if (open) {
            if (t.is(open)) {
                ++depth;
            } else if (t.is(Closing(open))) {
                if (depth == 0) {
                    m_parser.Push(LiteralClose(open), t.view());
                    open = 0;
                    if (pushing)
                        list->push_back(t);
                    continue;
                }
                --depth;
            }
        } else if (t.code == CPP_LITERAL) {
            literalNext = true;
            if (pushing)
                list->push_back(t);
            continue;
        }
        if (!pushing)
            continue;
        // Resolved here because the operand must not be expanded: with A defined as 5,
        // "defined(A)" asks about A and not about 5. The grammar sees the words as written, while
        // the list gets just "1" or "0", so "defined(A) && 1" is evaluated as "1 && 1".
        if (mode == COLLECT_EXPRESSION && t.kind == CPP_KIND_IDENT && t.view() == "defined") {
            m_parser.Push(CPP_DEFINED, "defined");
            Cpp_Token name;
            int32_t rr = m_expander->Next(name, false);
            bool paren = false;
            if (rr == CPP_READ_TOKEN && name.is('(')) {
                paren = true;
                PushToken(name);
                rr = m_expander->Next(name, false);
            }
            if (rr != CPP_READ_TOKEN || name.kind != CPP_KIND_IDENT) {
                // The token found in place of a name, or a line end if there is none, goes to the
                // grammar so that it can object at that point.
                if (rr == CPP_READ_TOKEN)
                    PushToken(name);
                else
                    PushNewLine();
                return false;
            }
            PushToken(name);
            if (paren) {
                Cpp_Token close;
                rr = m_expander->Next(close, false);
                if (rr != CPP_READ_TOKEN || !close.is(')')) {
                    if (rr == CPP_READ_TOKEN)
                        PushToken(close);
                    else
                        PushNewLine();
                    return false;
                }
                PushToken(close);
            }
            Cpp_Token value;
            // The token only points at its text, so it needs a string that outlives this block,
            // which a literal does.
            value.text = m_macros.IsDefined(name.view()) ? "1" : "0";
            value.len = 1;
            value.kind = CPP_KIND_NUMBER;
            value.code = CPP_PP_NUMBER;
            PushToken(value);
            list->push_back(value);
        } else {
            PushToken(t);
            list->push_back(t);
        }
        if (m_parser.Dead())
            return false;
    }
}

namespace {

// What the fast look over a text line must stop at; everything else it steps over.
enum Plain_Class : uint8_t {
    PLAIN_SKIP,
    PLAIN_NAME,
    PLAIN_DIGIT,
    PLAIN_DOT,
    PLAIN_QUOTE,
    PLAIN_DIGRAPH, // "<", "%" and ":" may begin a digraph, ":" also "::ETPUliteral"
    PLAIN_END,
};

// Characters not set below keep 0, which is PLAIN_SKIP. The table is built at compile time, and
// the entries for single characters come last so that they win over the letter and digit classes.
struct Plain_Table {
    uint8_t c[256] = {};
    constexpr Plain_Table() {
        for (int i = 0; i < 256; ++i) {
            if (cpp_chars::kTable.c[i] & cpp_chars::IDSTART)
                c[i] = PLAIN_NAME;
            else if (cpp_chars::kTable.c[i] & cpp_chars::DIGIT)
                c[i] = PLAIN_DIGIT;
        }
        c[static_cast<uint8_t>('.')] = PLAIN_DOT;
        c[static_cast<uint8_t>('"')] = PLAIN_QUOTE;
        c[static_cast<uint8_t>('\'')] = PLAIN_QUOTE;
        c[static_cast<uint8_t>('<')] = PLAIN_DIGRAPH;
        c[static_cast<uint8_t>('%')] = PLAIN_DIGRAPH;
        c[static_cast<uint8_t>(':')] = PLAIN_DIGRAPH;
        c[static_cast<uint8_t>('\n')] = PLAIN_END;
    }
};
constexpr Plain_Table kPlain;

} // namespace

// Tells whether a text line can be copied as it stands. Returns its length without the line end,
// or npos as soon as it meets a defined macro name, a digraph or "::ETPUliteral", which need the
// full scanner.
size_t CppHelper::PlainLineLength(const char* line) const {
    // Follows the scanner's token boundaries far enough to see every name it would see; a name the
    // scanner would not (as in "#asm") is looked up all the same, which only costs the fast path.
    using namespace cpp_chars;
    const char* p = line;
    for (;;) {
        uint8_t k;
        while ((k = kPlain.c[static_cast<uint8_t>(*p)]) == PLAIN_SKIP)
            ++p;
        const char c = *p;
        switch (k) {
        case PLAIN_NAME: {
            const char* start = p;
            do
                ++p;
            while (IsIdent(*p));
            const size_t len = static_cast<size_t>(p - start);
            // The first character and the length rule out names cheaply, before a hash is worked
            // out and the table is searched.
            if (m_macros.MayBeDefined(c, len) &&
                m_macros.Find(start, static_cast<uint32_t>(len), CppHash(start, len)))
                return std::string::npos;
            continue;
        }
        case PLAIN_DOT:
            if (!IsDigit(p[1]))
                break;
            [[fallthrough]];
        // Steps over a whole number with its letters and signs, so that the "x1F" of "0x1F" or the
        // "e" of "1e+5" is not looked up as a macro name.
        case PLAIN_DIGIT:
            ++p;
            for (;;) {
                if ((*p == '+' || *p == '-') && (p[-1] == 'e' || p[-1] == 'E'))
                    ++p;
                else if (IsIdent(*p) || *p == '.')
                    ++p;
                else
                    break;
            }
            continue;
        case PLAIN_QUOTE: {
            // A literal that does not close on its line is a lone quote to the scanner.
            const char* q = p + 1;
            while (*q != c && *q != '\n') {
                if (*q == '\\') {
                    // A backslash before the line end must not carry the search onto the next
                    // line.
                    if (q[1] == '\n')
                        break;
                    q += 2;
                    continue;
                }
                ++q;
            }
            // Jumps behind a closed literal, otherwise behind the quote alone. In "it's N" the
            // quote does not close, so "s" and N are still looked up. An empty '' counts as a lone
            // quote too.
            p = *q == c && !(c == '\'' && q == p + 1) ? q + 1 : p + 1;
            continue;
        }
        case PLAIN_DIGRAPH:
            // Digraphs are written with their other spelling, and the grammar sees "::ETPUliteral".
            if (c == '<' && (p[1] == ':' || p[1] == '%'))
                return std::string::npos;
            if (c == '%' && (p[1] == '>' || p[1] == ':'))
                return std::string::npos;
            if (c == ':' && (p[1] == '>' || (p[1] == ':' && std::strncmp(p + 2, "ETPUliteral", 11) == 0)))
                return std::string::npos;
            break;
        default:
            return static_cast<size_t>(p - line);
        }
        ++p;
    }
}

void CppHelper::TextLine() {
    m_endOfInput = false;
    File* f = Top();
    const char* line = f->text.data() + f->pos;
    // An expansion still under way has tokens to deliver before this line, so the quick copy is
    // open only when there is none.
    if (!m_expander->HasContexts()) {
        const size_t n = PlainLineLength(line);
        // A line that would reach the length limit goes the long way, which reports it piece by piece.
        if (n != std::string::npos && m_lineLen + n < MAX_OUTPUT_LINE) {
            Append(line, n);
            // Steps over the copied text and its line end.
            f->pos += n + 1;
            m_parser.PushTextNewLine();
            if (!m_parser.Dead())
                EndLine();
            return;
        }
    }
    Collect(COLLECT_TEXT, nullptr, nullptr);
    if (m_parser.Dead())
        return;
    PushNewLine();
    // Arguments that ran to the end of the file have ended its last line already.
    if (!m_parser.Dead() && !m_endOfInput)
        EndLine();
}

// ---------------------------------------------------------------------------------------------
// #if and #elif expressions

namespace {

struct Expr_Token {
    uint16_t code;
    int32_t value;
    // An owned copy, because the buffer that Scan reads from is gone when it returns.
    std::string text;
};

// Splits the spelling of expanded tokens again into what the expression grammar needs: integers
// and character constants with their values, floats, names and operators. "0x10" arrives as a
// single number token and leaves as an integer with the value 16.
class Expression_Lexer {
public:
    Expression_Lexer(Cpp_Reporter& reporter, std::vector<Expr_Token>& out)
        : m_reporter(reporter), m_out(out) {}

    void Scan(std::string_view text) {
        // The copy gets a line end and padding because the scanner looks ahead of the character it
        // is on.
        std::string buffer(text);
        buffer.push_back('\n');
        buffer.append(Cpp_Lexer::PADDING, '\0');
        const char* p = buffer.data();
        const char* end = p + text.size();
        while (p < end) {
            if (cpp_chars::IsWhite(*p)) {
                ++p;
                continue;
            }
            const char* start = p;
            uint16_t code;
            int32_t value = 0;
            if (cpp_chars::IsDigit(*p) || (*p == '.' && cpp_chars::IsDigit(p[1]))) {
                p = Number(p, code, value);
            } else if (cpp_chars::IsIdStart(*p)) {
                while (cpp_chars::IsIdent(*p))
                    ++p;
                code = (p - start == 6 && std::memcmp(start, "sizeof", 6) == 0) ? CPP_SIZEOF : CPP_IDENTIFIER;
            } else if (*p == '\'') {
                p = Character(p, code, value);
            } else {
                Cpp_Token t;
                p = Cpp_Lexer::Lex(p, t, false);
                code = t.code;
                // Keeps the token from taking in the line end that was added above.
                if (p > end)
                    p = end;
            }
            m_out.push_back({code, value, std::string(start, static_cast<size_t>(p - start))});
        }
    }

private:
    // Tries a float first, then reads an integer. "1.5e3" is a float and keeps the value 0; "0x1F"
    // is 1 * 16 + 15 = 31, and "017" is 1 * 8 + 7 = 15. The sum is unsigned and wraps at 32 bits,
    // so 0xFFFFFFFF becomes -1.
    static const char* Number(const char* p, uint16_t& code, int32_t& value) {
        // A floating constant is the longest match when it applies.
        const char* q = p;
        while (cpp_chars::IsDigit(*q))
            ++q;
        const char* digitsEnd = q;
        bool isFloat = false;
        if (*q == '.') {
            ++q;
            while (cpp_chars::IsDigit(*q))
                ++q;
            isFloat = q - p > 1;
        }
        if (isFloat || q == digitsEnd) {
            const char* e = q;
            if (*e == 'e' || *e == 'E') {
                const char* f = e + 1;
                if (*f == '+' || *f == '-')
                    ++f;
                // An "e" without digits is no exponent: "1e" gives the integer 1, and the "e" is
                // scanned as a name of its own.
                if (cpp_chars::IsDigit(*f)) {
                    while (cpp_chars::IsDigit(*f))
                        ++f;
                    q = f;
                    isFloat = true;
                }
            }
        }
        if (isFloat) {
            if (*q == 'f' || *q == 'F' || *q == 'l' || *q == 'L')
                ++q;
            code = CPP_FLOAT;
            return q;
        }
        code = CPP_INTEGER;
        uint32_t v = 0;
        q = p;
        // Needs a hex digit behind the "x"; otherwise only the 0 is taken and the "x" becomes the
        // next token.
        if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X') && std::isxdigit(static_cast<unsigned char>(q[2]))) {
            q += 2;
            while (std::isxdigit(static_cast<unsigned char>(*q))) {
                const char c = *q++;
                v = v * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
            }
        } else if (q[0] == '0') {
            ++q;
            while (*q >= '0' && *q <= '7')
                v = v * 8 + static_cast<uint32_t>(*q++ - '0');
        } else {
            while (cpp_chars::IsDigit(*q))
                v = v * 10 + static_cast<uint32_t>(*q++ - '0');
        }
        // Suffixes are passed over without effect: the value is a signed 32-bit number with or
        // without them.
        while (*q == 'u' || *q == 'U' || *q == 'l' || *q == 'L')
            ++q;
        value = static_cast<int32_t>(v);
        return q;
    }

    // The first character alone gives the value, so 'ab' is 97, the code of "a"; the others are
    // still read, and bad escapes in them reported. An empty or unclosed constant yields just the
    // quote as a token, and scanning goes on right behind it.
    const char* Character(const char* p, uint16_t& code, int32_t& value) {
        const char* q = p + 1;
        if (*q == '\'' || *q == '\n') {
            code = CPP_SINGLE_CHAR;
            return p + 1;
        }
        bool first = true;
        while (*q != '\'' && *q != '\n') {
            int32_t v;
            if (*q == '\\') {
                ++q;
                v = Escape(q);
            } else {
                // A plain byte is taken as signed, so 0xE9 gives -23, while an escape such as \xE9
                // gives 233.
                v = static_cast<int8_t>(*q++);
            }
            if (first)
                value = v;
            first = false;
        }
        if (*q != '\'') {
            code = CPP_SINGLE_CHAR;
            return p + 1;
        }
        code = CPP_CHARCONST;
        return q + 1;
    }

    // Starts on the character behind the backslash and leaves q behind the whole sequence. Octal
    // takes at most three digits: \101 is 65. A value of 256 or more is reported but still
    // returned, so that the scan can go on.
    int32_t Escape(const char*& q) {
        const char c = *q;
        if (c == 'x') {
            ++q;
            uint32_t v = 0;
            while (std::isxdigit(static_cast<unsigned char>(*q))) {
                const char d = *q++;
                v = v * 16 + static_cast<uint32_t>(d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10);
            }
            if (v >= 256)
                m_reporter.Report(201, CPP_SEV_ERROR, 0, nullptr, "hex escape value 0x%x out of range",
                                  static_cast<unsigned>(v));
            return static_cast<int32_t>(v);
        }
        if (c >= '0' && c <= '7') {
            uint32_t v = 0;
            for (int32_t i = 0; i < 3 && *q >= '0' && *q <= '7'; ++i)
                v = v * 8 + static_cast<uint32_t>(*q++ - '0');
            if (v >= 256)
                m_reporter.Report(201, CPP_SEV_ERROR, 0, nullptr, "octal escape value 0%o out of range",
                                  static_cast<unsigned>(v));
            return static_cast<int32_t>(v);
        }
        ++q;
        switch (c) {
        case '"':
            return 34;
        case '\'':
            return 39;
        case '?':
            return 63;
        case '\\':
            return 92;
        case 'a':
            return 7;
        case 'b':
            return 8;
        case 'f':
            return 12;
        case 'n':
            return 10;
        case 'r':
            return 13;
        case 't':
            return 9;
        case 'v':
            return 11;
        default:
            m_reporter.Report(201, CPP_SEV_ERROR, 0, nullptr, "invalid simple escape '\\%c' encountered", c);
            return 7;
        }
    }

    Cpp_Reporter& m_reporter;
    std::vector<Expr_Token>& m_out;
};

} // namespace

// Sends the line to the grammar a second time, now as numbers and operators it can calculate with.
// With FOO not defined, "FOO == 0" arrives as "0 == 0" and holds.
void CppHelper::PushExpression(const std::vector<Cpp_Token>& tokens) {
    std::vector<Expr_Token> expr;
    Expression_Lexer lexer(m_reporter, expr);
    for (const Cpp_Token& t : tokens) {
        if (t.kind == CPP_KIND_IDENT)
            lexer.Scan("0"); // a name left after expansion is 0
        else
            lexer.Scan(t.view());
    }
    for (const Expr_Token& e : expr) {
        m_parser.Push(e.code, e.text, e.value);
        if (m_parser.Dead())
            return;
    }
    PushNewLine();
}

void CppHelper::IfDirective(int32_t code) {
    m_parser.Push(code, code == CPP_IF ? "#if" : "#elif");
    std::vector<Cpp_Token> tokens;
    if (!Collect(COLLECT_EXPRESSION, &tokens, nullptr))
        return;
    PushNewLine();
    // The first pass, in Collect, had the grammar check the line as written. This one computes the
    // value that Condition() returns, so it has to come before OnIf or OnElif.
    PushExpression(tokens);
    if (m_parser.Dead())
        return;
    if (code == CPP_IF)
        OnIf(m_parser.Condition());
    else
        OnElif(m_parser.Condition());
    EndLine();
}

// The directives that take one macro name: the name goes to the parser as its token, the rest of the
// line as raw text.
std::string CppHelper::PushDirectiveName(int32_t code, const char* directive) {
    File* f = Top();
    const char* base = f->text.data();
    const char* p = base + f->pos;
    m_parser.Push(code, directive);
    while (cpp_chars::IsWhite(*p))
        ++p;
    std::string name;
    // The name stays empty when the line ends here. Whatever token comes first is returned, name
    // or not, so callers check that the grammar has accepted the line before they use it.
    if (*p != '\n') {
        Cpp_Token t;
        p = Cpp_Lexer::Lex(p, t, m_settings.mode == CPP_MODE_ETPUC);
        PushToken(t);
        name.assign(t.text, t.len);
    }
    f->pos = static_cast<size_t>(p - base);
    PushRawToEndOfLine();
    PushNewLine();
    return name;
}

void CppHelper::IfdefDirective(int32_t code) {
    const std::string name = PushDirectiveName(code, code == CPP_IFDEF ? "#ifdef" : "#ifndef");
    if (m_parser.Dead())
        return;
    const bool defined = m_macros.IsDefined(name);
    if (!m_active) {
        // In excluded code the name does not matter: the group is opened only so that its #endif
        // finds a partner.
        OnIf(0);
    } else {
        // Equal values mean that the branch is kept: #ifdef with a defined name, or #ifndef with
        // an undefined one.
        OnIf((code == CPP_IFDEF) == defined ? 1 : 0);
        // OnIf has just added the group, so it is the last one; before that call there would be
        // nothing to mark.
        Top()->groups.back().kind = code == CPP_IFDEF ? 1 : 2;
    }
    EndLine();
}

// Opens a group in the current file. A group inside excluded code remembers that, so that none of
// its branches can switch the output on; otherwise it notes whether its first branch was taken.
void CppHelper::OnIf(int32_t value) {
    File* f = Top();
    if (!f)
        return;
    if (!m_active) {
        f->groups.push_back({0, true, false});
    } else if (value != 0) {
        f->groups.push_back({0, false, true});
    } else {
        f->groups.push_back({0, false, false});
        m_active = false;
    }
}

void CppHelper::OnElif(int32_t value) {
    File* f = Top();
    if (!f)
        return;
    // Groups belong to their file, so a directive in an included file cannot continue or close a
    // group of the includer. The same goes for #else and #endif.
    if (f->groups.empty()) {
        m_reporter.Report(134, CPP_SEV_ERROR, 0, nullptr,
                          "#elif found without matching #if/#ifdef/#ifndef in file");
        return;
    }
    Group& g = f->groups.back();
    // At most one branch of an #if and its #elif lines is kept. For "#if 0", "#elif 1", "#elif 1"
    // the first #elif takes the group, and the second finds it taken and switches off.
    if (!g.taken && !g.enclosingInactive && value != 0) {
        g.taken = true;
        m_active = true;
    } else {
        m_active = false;
    }
}

void CppHelper::OnElse() {
    File* f = Top();
    if (!f)
        return;
    if (f->groups.empty()) {
        m_reporter.Report(134, CPP_SEV_ERROR, 0, nullptr,
                          "#else found without matching #if/#ifdef/#ifndef in file");
        return;
    }
    const Group& g = f->groups.back();
    // Kept only if no earlier branch was and the code around the group is kept itself.
    m_active = !g.taken && !g.enclosingInactive;
}

void CppHelper::OnEndif() {
    File* f = Top();
    if (!f)
        return;
    if (f->groups.empty()) {
        m_reporter.Report(134, CPP_SEV_ERROR, 0, nullptr,
                          "#endif found without matching #if/#ifdef/#ifndef in file");
        return;
    }
    // A copy, because the element is removed on the next line.
    const Group g = f->groups.back();
    f->groups.pop_back();
    // Where the code around the group is excluded, m_active is false already and has to stay so.
    if (!g.enclosingInactive)
        m_active = true;
}

// ---------------------------------------------------------------------------------------------
// Other directives

void CppHelper::IncludeDirective() {
    File* f = Top();
    const char* base = f->text.data();
    const char* p = base + f->pos;
    m_parser.Push(CPP_INCLUDE, "#include");
    while (cpp_chars::IsWhite(*p))
        ++p;
    std::string name;
    bool system = false;
    bool header = false;
    if (*p == '"' || *p == '<') {
        const char close = *p == '"' ? '"' : '>';
        const char* nl =
            static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(base + f->size - p)));
        // The closing character is searched for only up to the line end. If it is missing, the
        // line goes the way of a name formed by macros.
        const char* q = static_cast<const char*>(std::memchr(p + 1, close, static_cast<size_t>(nl - p - 1)));
        if (q) {
            header = true;
            system = close == '>';
            name.assign(p + 1, static_cast<size_t>(q - p - 1));
            m_parser.Push(system ? CPP_SYS_HEADER : CPP_APP_HEADER,
                          std::string_view(p, static_cast<size_t>(q + 1 - p)));
            p = q + 1;
        }
    }
    bool semicolon = false;
    if (header) {
        const char* q = p;
        while (cpp_chars::IsWhite(*q))
            ++q;
        // Only noted here. ProcessInclude reports it after the file has been opened, in the modes
        // that do not accept it.
        semicolon = *q == ';';
        f->pos = static_cast<size_t>(p - base);
        PushRawToEndOfLine();
        PushNewLine();
    } else {
        f->pos = static_cast<size_t>(p - base);
        std::vector<Cpp_Token> tokens;
        if (!Collect(COLLECT_LIST, &tokens, nullptr))
            return;
        PushNewLine();
        // A name formed by expansion is looked for like one in "<>", even if it comes out quoted,
        // so the includer's own folder is not tried first.
        system = true;
        if (!tokens.empty()) {
            const Cpp_Token& first = tokens.front();
            if (first.is('<')) {
                // A header name formed by expansion: its tokens up to ">".
                for (size_t i = 1; i < tokens.size() && !tokens[i].is('>'); ++i) {
                    name.append(tokens[i].text, tokens[i].len);
                    // Keeps a blank inside the name but not one right before ">", as in "<my
                    // dir/a.h >".
                    if (tokens[i].space_after() && i + 1 < tokens.size() && !tokens[i + 1].is('>'))
                        name += ' ';
                }
            } else if (first.len >= 2) {
                // Drops the quotes at both ends of a string token.
                name.assign(first.text + 1, first.len - 2);
            }
        }
    }
    if (m_parser.Dead())
        return;
    ProcessInclude(name, system, semicolon);
}

// Finds the file and pushes it; Parse then reads it. The first readable candidate wins: the
// includer's folder (quoted names only), the include folders in their given order, then "Include"
// in the program's folder. An absolute name is taken without a check, and PushFile reports it if
// it cannot be opened.
void CppHelper::ProcessInclude(const std::string& name, bool system, bool semicolon) {
    File* includer = Top();
    const int32_t verbosity = m_reporter.Verbosity();
    if (verbosity >= 9) {
        m_reporter.Printf("\n\tProcessInclude : file to include = %s\n", name.c_str());
        m_reporter.Printf("\tProcessInclude : current source = %s\n", includer->name.c_str());
    }
    std::string found;
    bool ok = false;
    if (tc::IsAbsolute(name)) {
        found = name;
        ok = true;
    } else {
        const std::string currentDir = tc::FolderOf(includer->name);
        if (!system) {
            const std::string candidate = currentDir + name;
            if (verbosity >= 9)
                m_reporter.Printf("\tProcessInclude : trying current source working directory = %s\n",
                                  candidate.c_str());
            if (Readable(candidate)) {
                found = candidate;
                ok = true;
            }
        }
        for (size_t i = 0; !ok && i < m_settings.includeDirs.size(); ++i) {
            const std::string& dir = m_settings.includeDirs[i];
            std::string candidate;
            if (tc::IsAbsolute(dir)) {
                candidate = dir;
                if (!IsSeparator(candidate.back()))
                    candidate += '\\';
                candidate += name;
            } else {
                candidate = dir + "\\" + name;
                // A relative include folder counts from the includer's folder when that is
                // absolute. From "/p/src/", the folder "../inc" and the name "a.h" give
                // "/p/inc/a.h". Otherwise the path stays relative to the current directory.
                if (tc::IsAbsolute(currentDir))
                    candidate = Resolve(HostForm(currentDir), HostForm(candidate));
            }
            if (verbosity >= 9)
                m_reporter.Printf("\tProcessInclude : trying search path '%s' = %s\n", dir.c_str(),
                                  candidate.c_str());
            if (Readable(candidate)) {
                found = candidate;
                ok = true;
            }
        }
        if (!ok) {
            const std::string systemDir = tc::FolderOf(m_settings.programPath) + "Include";
            const std::string candidate = systemDir + "\\" + name;
            if (verbosity >= 9)
                m_reporter.Printf("\tProcessInclude : trying system search path '%s' = %s\n",
                                  systemDir.c_str(), candidate.c_str());
            if (Readable(candidate)) {
                found = candidate;
                ok = true;
            }
        }
        if (verbosity >= 9)
            m_reporter.Printf("\tProcessInclude : found = %d\n", ok ? 1 : 0);
    }
    // With nothing found the bare name goes to PushFile, which opens it from the current directory
    // or reports it by that name.
    if (!ok)
        found = name;
    const std::string doubled = Doubled(found);
    // Kept for the messages and the marker written after PushFile, when the included file is on
    // top of the stack.
    const std::string includerName = includer->name;
    const int32_t includeLine = includer->lineCount;

    if (static_cast<int32_t>(m_files.size()) >= MAX_INCLUDE_DEPTH) {
        // An include that includes itself without a guard ends here instead of running forever.
        m_reporter.Report(2, CPP_SEV_ERROR, 0, nullptr,
                          "maximum include depth of %d files has been exceeded; '%s' is not included",
                          static_cast<int>(MAX_INCLUDE_DEPTH), doubled.c_str());
        // Makes Parse close every open file instead of going on with the includers, which would
        // only run into the same limit again.
        m_stopped = true;
        EndLine();
        return;
    }
    // The marker has to stand before the first line of the included file: "# 1", the name, and the
    // flag 1 for entering. PopFile writes the matching one with flag 2.
    if (m_output) {
        if (m_settings.depOnly)
            WriteRaw(win::GetFullPathName(HostForm(found).c_str()) + "\n");
        else if (!m_settings.macroOnly)
            WriteRaw("# 1 \"" + MarkerName(doubled) + "\" 1\n");
    }
    if (PushFile(doubled, HostForm(found)) != 0) {
        // The includer goes on: close the marker so that its lines keep their numbers.
        if (Writing())
            WriteRaw("# " + std::to_string(includeLine) + " \"" + MarkerName(includerName) + "\" 2\n");
        // After a successful push the #include line is ended later, by PopFile, when the included
        // file is done. Here no file will be popped for it, so it ends now.
        EndLine();
    }
    // The place is given explicitly, because the current position may already be in the included
    // file.
    if (semicolon && m_settings.mode != CPP_MODE_AUSY)
        m_reporter.Report(200, CPP_SEV_ERROR, includeLine, includerName.c_str(),
                          "preprocessing syntax error, near ';', expected 'new line'");
}

void CppHelper::DefineDirective() {
    File* f = Top();
    const char* base = f->text.data();
    const char* p = base + f->pos;
    const bool etpuc = m_settings.mode == CPP_MODE_ETPUC;
    m_parser.Push(CPP_DEFINE, "#define");
    while (cpp_chars::IsWhite(*p))
        ++p;
    if (*p == '\n' || !cpp_chars::IsIdStart(*p)) {
        // What stands in place of the name is handed to the grammar, and the line is left where it
        // is. This return, like the one in the parameter list, counts on the grammar being dead
        // afterwards, as the position has not been moved to the next line.
        if (*p == '\n') {
            PushNewLine();
        } else {
            Cpp_Token t;
            Cpp_Lexer::Lex(p, t, etpuc);
            PushToken(t);
        }
        return;
    }
    const char* nameStart = p;
    while (cpp_chars::IsIdent(*p))
        ++p;
    const std::string name(nameStart, static_cast<size_t>(p - nameStart));
    std::vector<std::string> params;
    // The "(" must touch the name: "#define F(x) x" takes a parameter, while "#define F (x)" is a
    // plain macro whose body is "(x)".
    const bool functionLike = *p == '(';
    if (functionLike) {
        m_parser.Push(CPP_MACRO_DEFINE_LP,
                      std::string_view(nameStart, static_cast<size_t>(p + 1 - nameStart)));
        ++p;
        for (;;) {
            while (cpp_chars::IsWhite(*p))
                ++p;
            if (*p == '\n') {
                f->pos = static_cast<size_t>(p - base);
                PushNewLine();
                return;
            }
            Cpp_Token t;
            const char* q = Cpp_Lexer::Lex(p, t, etpuc);
            if (t.is(')')) {
                m_parser.Push(CPP_MACRO_DEFINE_RP, ")");
                p = q;
                break;
            }
            PushToken(t);
            if (m_parser.Dead())
                return;
            // Commas and other tokens in the list go to the grammar only; names alone become
            // parameters.
            if (t.kind == CPP_KIND_IDENT)
                params.emplace_back(t.text, t.len);
            p = q;
        }
    } else {
        m_parser.Push(CPP_MACRO_NAME, name);
    }
    std::vector<Cpp_Token> tokens;
    for (;;) {
        while (cpp_chars::IsWhite(*p))
            ++p;
        if (*p == '\n')
            break;
        Cpp_Token t;
        p = Cpp_Lexer::Lex(p, t, etpuc);
        // Remembers the blank behind a body token, because the Writer spaces expanded tokens by
        // this flag.
        if (cpp_chars::IsWhite(*p))
            t.flags |= CPP_FLAG_SPACE_AFTER;
        PushToken(t);
        if (m_parser.Dead())
            return;
        tokens.push_back(t);
    }
    f->pos = static_cast<size_t>(p + 1 - base);
    PushNewLine();
    // The macro is entered only after the grammar has accepted the whole line, so a faulty
    // definition changes nothing.
    if (m_parser.Dead())
        return;
    m_macros.Define(name, functionLike, params, tokens, m_reporter);
    EndLine();
}

void CppHelper::UndefDirective() {
    const std::string name = PushDirectiveName(CPP_UNDEF, "#undef");
    if (m_parser.Dead())
        return;
    m_macros.Undefine(name, m_reporter);
    EndLine();
}

namespace {

std::string Trimmed(const std::string& text) {
    size_t a = 0;
    size_t b = text.size();
    while (a < b && cpp_chars::IsWhite(text[a]))
        ++a;
    while (b > a && cpp_chars::IsWhite(text[b - 1]))
        --b;
    return text.substr(a, b - a);
}

} // namespace

void CppHelper::ErrorDirective() {
    // Taken before the text is collected, since macro arguments that run on to later lines raise
    // the count.
    const int32_t line = Top()->lineCount;
    m_parser.Push(CPP_ERROR, "#error");
    std::vector<Cpp_Token> tokens;
    std::string text;
    if (!Collect(COLLECT_LIST, &tokens, &text))
        return;
    PushNewLine();
    if (m_parser.Dead())
        return;
    const std::string message = Trimmed(text);
    m_reporter.Report(132, CPP_SEV_ERROR, line, nullptr, "#error directive encountered; message is \"%s\"",
                      message.c_str());
    EndLine();
}

void CppHelper::PragmaDirective() {
    File* f = Top();
    const char* base = f->text.data();
    m_parser.Push(CPP_PRAGMA, "#pragma");
    std::string text;
    if (m_settings.mode == CPP_MODE_ETPUC) {
        const char* p = base + f->pos;
        while (cpp_chars::IsWhite(*p))
            ++p;
        // "write" and a single letter behind it are copied before expansion starts, so a macro of
        // the same name cannot replace them. Only what follows is expanded.
        if (std::strncmp(p, "write", 5) == 0 && !cpp_chars::IsIdent(p[5])) {
            m_parser.Push(CPP_PRAGMA_WRITE, "write");
            text.append(p, 5);
            p += 5;
            const char* ws = p;
            while (cpp_chars::IsWhite(*p))
                ++p;
            // One letter standing alone; with a second name character behind it, it is left to be
            // read as an ordinary token.
            if (std::isalpha(static_cast<unsigned char>(*p)) && !cpp_chars::IsIdent(p[1])) {
                m_parser.Push(CPP_PRAGMA_LETTER, std::string_view(p, 1));
                text.append(ws, static_cast<size_t>(p + 1 - ws));
                ++p;
            }
            f->pos = static_cast<size_t>(p - base);
        }
    }
    std::vector<Cpp_Token> tokens;
    if (!Collect(COLLECT_LIST, &tokens, &text))
        return;
    PushNewLine();
    if (m_parser.Dead())
        return;
    std::string line = "#pragma";
    const std::string rest = Trimmed(text);
    if (!rest.empty())
        line += " " + rest;
    Append(line.data(), line.size());
    EndLine();
}

// ---------------------------------------------------------------------------------------------
// Files

bool CppHelper::Readable(const std::string& path) {
    // The answer is kept for the whole run under the host form, so different spellings of one path
    // share an entry and each file is tried only once.
    const std::string host = HostForm(path);
    auto it = m_readable.find(host);
    if (it != m_readable.end())
        return it->second;
    bool ok = false;
    if (FILE* f = win::OpenFile(host.c_str(), "rb")) {
        std::fclose(f);
        ok = true;
    }
    m_readable.emplace(host, ok);
    return ok;
}

// Loads and cleans a file and makes it the current one. "name" is what messages and markers show,
// "openPath" is what is opened. Returns 0 when the file is on the stack; on 1 the stack is
// unchanged and the temporary copy has been removed.
int32_t CppHelper::PushFile(const std::string& name, const std::string& openPath) {
    ClearLine();
    std::string tempPath;
    FILE* temp = nullptr;
    if (!CreateTemp(tempPath, temp)) {
        m_reporter.Report(110, CPP_SEV_ERROR, 0, nullptr, "Cannot open temporary file '%s'",
                          tempPath.c_str());
        return 1;
    }
    // One buffer holds the file, then its cleaned copy, then the padding the scanner needs.
    std::string cleaned;
    if (!ReadWholeFile(openPath, cleaned, 2 + Cpp_Lexer::PADDING)) {
        std::fclose(temp);
        RemoveTemp(tempPath);
        m_reporter.Report(110, CPP_SEV_ERROR, 0, nullptr, "Cannot open source file '%s'", name.c_str());
        return 1;
    }
    if (!Cpp_Cleaner::CleanInPlace(cleaned, m_settings.mode, name.c_str(), m_reporter)) {
        std::fclose(temp);
        RemoveTemp(tempPath);
        return 1;
    }
    const bool written = std::fwrite(cleaned.data(), 1, cleaned.size(), temp) == cleaned.size();
    // Closing comes first in the condition so that it happens even after a failed write.
    if (std::fclose(temp) != 0 || !written) {
        RemoveTemp(tempPath);
        m_reporter.Report(110, CPP_SEV_ERROR, 0, nullptr, "Cannot open temporary file '%s'",
                          tempPath.c_str());
        return 1;
    }
    auto file = std::make_unique<File>();
    file->name = name;
    file->tempPath = tempPath;
    m_files.push_back(std::move(file));
    File* f = m_files.back().get();
    // The cleaned copy on disk holds just these bytes: no need to read it back.
    f->text = std::move(cleaned);
    // Each line, the last one included, must end in a line end: the scanning loops and the
    // searches for it have no other stop.
    if (f->text.empty() || f->text.back() != '\n')
        f->text.push_back('\n');
    // Taken before the padding is added, so the zeros behind the text can be looked at but are not
    // part of the input.
    f->size = f->text.size();
    f->text.append(Cpp_Lexer::PADDING, '\0');
    return 0;
}

// Closes the current file and goes back to its includer. Returns 1 when it was the last one,
// otherwise 0.
int32_t CppHelper::PopFile() {
    File* f = Top();
    if (!f->groups.empty())
        m_reporter.Report(133, CPP_SEV_ERROR, 0, nullptr, "balancing #endif not found in this file");
    RemoveTemp(f->tempPath);
    // Frees the text but keeps the entry, since its name and line count still serve as the last
    // closed position.
    f->text.clear();
    f->text.shrink_to_fit();
    m_lastClosed = std::move(m_files.back());
    m_files.pop_back();
    File* parent = Top();
    if (!parent)
        return 1;
    if (Writing())
        WriteRaw("# " + std::to_string(parent->lineCount) + " \"" + MarkerName(parent->name) + "\" 2\n");
    ClearLine();
    EndLine();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Output

void CppHelper::Append(const char* text, size_t n) {
    // Text that would reach the limit is reported and left out.
    if (m_lineLen + n >= MAX_OUTPUT_LINE) {
        m_reporter.Report(2, CPP_SEV_ERROR, 0, nullptr,
                          "maximum line size of %d characters has been exceeded",
                          static_cast<int>(MAX_OUTPUT_LINE + 1));
        // Counted although it was not written, so that later pieces of the same line are refused
        // as well instead of being joined on behind a gap.
        m_lineLen += n;
        return;
    }
    m_lineLen += n;
    m_out.append(text, n);
}

void CppHelper::EndLine() {
    if (Writing()) {
        m_out.push_back('\n');
    } else {
        // Nothing is to be written, so what the line has gathered is taken back. The line count
        // below goes up all the same.
        m_out.resize(m_lineStart);
    }
    m_lineStart = m_out.size();
    m_lineLen = 0;
    if (File* f = Top())
        ++f->lineCount;
    // Checked only between lines, so a chunk holds complete lines and messages can be placed
    // between them.
    if (m_lineStart > OUTPUT_CHUNK)
        FlushOutput();
}

// Drops the line being built. Everything before m_lineStart is finished and stays.
void CppHelper::ClearLine() {
    m_out.resize(m_lineStart);
    m_lineLen = 0;
}

// Puts whole lines into the output, markers for instance, in place of any line begun so far. The
// text has to bring its own line end, because it counts as finished at once; the line count of the
// file does not change.
void CppHelper::WriteRaw(const std::string& text) {
    ClearLine();
    if (!m_output)
        return;
    m_out += text;
    m_lineStart = m_out.size();
}

void CppHelper::FlushOutput() {
    // Writes only up to m_lineStart, so a message in the middle of a line does not tear it apart.
    if (!m_output || m_lineStart == 0)
        return;
    if (m_outputIsConsole) {
        m_console(std::string_view(m_out.data(), m_lineStart));
    } else if (std::fwrite(m_out.data(), 1, m_lineStart, m_output) != m_lineStart) {
        m_reporter.Report(110, CPP_SEV_ERROR, 0, nullptr, "Unable to open file %s",
                          m_settings.output.c_str());
    }
    // Moves the unfinished line to the front of the buffer. This happens after a failed write too,
    // so the same lines are not tried again.
    m_out.erase(0, m_lineStart);
    m_lineStart = 0;
}
