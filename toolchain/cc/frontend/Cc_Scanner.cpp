/*
 * Feeds the parser tokens from the preprocessed input while a stack of source records keeps the
 * matching place in the original files. Lex runs the generated scanner, which calls back into this
 * class to classify words, convert constants, gather assembly text and handle lines that start
 * with '#'. Line markers push, pop or advance the records, and counting a line also loads its
 * original text for messages. A main file must be opened before Lex can deliver anything. The last
 * token returned is kept, because it decides how the next identifier is classified.
 */
#include "toolchain/cc/frontend/Cc_Scanner.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/Screen.h"
#include "engine/debuginfo/SymbolType.h"
#include "platform/win/Files.h"
#include "platform/win/Process.h"
#include "toolchain/cc/frontend/Cc_Grammar.h"
#include "toolchain/cc/frontend/Cc_Lookup.h"
#include "toolchain/cc/frontend/Cc_Pipeline.h"
#include "toolchain/cc/frontend/IntermediateNode.h"
#include "toolchain/cc/frontend/NamedRegisters.h"

namespace cc_flex {
cc::Cc_Scanner_Flex* Create(cc::BisonHelper* owner);
void Destroy(cc::Cc_Scanner_Flex* flex);
void Start(cc::Cc_Scanner_Flex* flex, FILE* input);
void Stop(cc::Cc_Scanner_Flex* flex);
// The token's code, with its text and length.
int Lex(cc::Cc_Scanner_Flex* flex, cc::TokenValue* value, const char*& text, size_t& length);
} // namespace cc_flex

namespace cc {

namespace {

constexpr const char* kFiller = "__CPP FILLER FOR #ifdef'd OUT SOURCE__";
constexpr const char* kIncludeLine = "__THIS IS A #INCLUDE LINE__";

void DefaultFatal(const char* text) {
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
}

// Shared by all scanners in the process and not null, because SetFatalHandler turns a null handler
// back into the default.
BisonHelper::Fatal_Handler g_fatal = DefaultFatal;

bool IsOctal(char c) {
    return c >= '0' && c <= '7';
}

// Returns -1 for a non-digit. Integer also uses it for smaller bases and rejects results that
// reach the base.
int32_t HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

void BisonHelper::SetFatalHandler(Fatal_Handler handler) {
    g_fatal = handler ? handler : DefaultFatal;
}

void BisonHelper::Fatal(const char* text) {
    g_fatal(text);
    // A handler that returns still ends the scan.
    win::EndProcessNoReturn(1, false);
}

BisonHelper::BisonHelper(ParseHelper& helper) : m_helper(helper) {}

BisonHelper::~BisonHelper() {
    // Closing the main source stops the generated scanner, so this has to come before the scanner
    // is destroyed.
    CloseAll();
    cc_flex::Destroy(m_flex);
}

// One record per distinct name, so the same header opened twice shares a pointer. The records live
// in a deque because appending to it leaves the addresses of earlier elements valid, and positions
// and the map hold those addresses.
const Cc_File_Ref* BisonHelper::Ref(const std::string& name) {
    const auto it = m_refByName.find(name);
    if (it != m_refByName.end())
        return it->second;
    m_refs.push_back(Cc_File_Ref{name});
    const Cc_File_Ref* ref = &m_refs.back();
    m_refByName.emplace(name, ref);
    return ref;
}

bool BisonHelper::OpenMain(FILE* input, FILE* original, const char* name) {
    // Popping the last old file sets m_ended, so the reset of that flag below has to follow this
    // call.
    CloseAll();
    if (!m_flex)
        m_flex = cc_flex::Create(this);
    Source s;
    s.ref = Ref(name ? name : "");
    s.input = input;
    s.original = original;
    s.main = true;
    m_stack.push_back(std::move(s));
    // Entries left from an earlier scan would otherwise be matched with return markers of the new
    // file.
    m_markerPushes.clear();
    m_ended = false;
    m_sourceLine.clear();
    m_helper.FindOrAddTable(m_stack.back().ref->name.c_str());
    m_helper.SetPositionSource(this);
    cc_flex::Start(m_flex, input);
    return true;
}

bool BisonHelper::PushMain(const char* input, const char* original, const char* name) {
    FILE* in = win::OpenFile(input, "rb");
    if (!in) {
        m_helper.ReportMessage(110, nullptr, CC_SEV_ERROR, 0, "Unable to open file %s", input);
        return false;
    }
    // Without the original the lines still count; their text is empty.
    FILE* orig = original ? win::OpenFile(original, "rb") : nullptr;
    return OpenMain(in, orig, name ? name : input);
}

bool BisonHelper::PushText(std::string_view text, const char* name) {
    m_memory.assign(text.data(), text.size());
    // Two streams over one copy of the text: the scanner and the original-line reader each advance
    // their own read position.
    FILE* in = win::OpenMemoryStream(m_memory.data(), m_memory.size());
    FILE* orig = win::OpenMemoryStream(m_memory.data(), m_memory.size());
    if (!in || !orig) {
        if (in)
            std::fclose(in);
        if (orig)
            std::fclose(orig);
        return false;
    }
    return OpenMain(in, orig, name);
}

bool BisonHelper::PushFile(const char* nameText, const char* original) {
    std::string name = nameText ? nameText : "";
    // Marker passes a name that is already unescaped, so only a name that still begins with a
    // quote is converted here.
    if (!name.empty() && name[0] == '"')
        name = UnescapeStringLiteral(name);
    // A marker names a header; a device or a pipe would block the scan.
    const bool regular = win::GetPathKind(name.c_str()) == win::PathKind::File;
    FILE* in = regular ? win::OpenFile(name.c_str(), "rb") : nullptr;
    if (!in) {
        m_helper.ReportMessage(110, nullptr, CC_SEV_ERROR, 0, "Unable to open file %s", name.c_str());
        return false;
    }
    // The generated scanner is not started on this file; it goes on reading the main input. The
    // handle serves to fetch original lines, which is why input and original may be the same.
    FILE* orig = in;
    if (original) {
        orig = win::OpenFile(original, "rb");
        if (!orig) {
            std::fclose(in);
            m_helper.ReportMessage(110, nullptr, CC_SEV_ERROR, 0, "Unable to open file %s", original);
            return false;
        }
    }
    Source s;
    s.ref = Ref(name);
    s.input = in;
    s.original = orig;
    m_stack.push_back(std::move(s));
    m_helper.FindOrAddTable(m_stack.back().ref->name.c_str());
    return true;
}

void BisonHelper::CloseSource(Source& s) {
    // An included file may hold one handle in both fields, and the comparison keeps it from being
    // closed twice.
    if (s.original && s.original != s.input)
        std::fclose(s.original);
    if (s.input)
        std::fclose(s.input);
    s.original = nullptr;
    s.input = nullptr;
    // Only the main source was handed to the generated scanner, so popping a header must leave the
    // scan running.
    if (s.main && m_flex)
        cc_flex::Stop(m_flex);
}

int32_t BisonHelper::PopFile() {
    if (m_stack.empty())
        TheScreen().FatalInternalError(
            "An attempt was made to pop a file off the stack when the stack contains "
            "no entries, BisonHelper::PopFile()",
            "ZELT_cc scanner");
    Source s = std::move(m_stack.back());
    m_stack.pop_back();
    CloseSource(s);
    if (!m_stack.empty()) {
        m_helper.FindOrAddTable(m_stack.back().ref->name.c_str());
        return 0;
    }
    // Kept so that LastFile and Position can still name a file once the stack is empty, for
    // instance for an error at the end of input.
    m_last = s.ref;
    m_lastLine = s.lineCount - 1;
    m_ended = true;
    return 1;
}

void BisonHelper::CloseAll() {
    while (!m_stack.empty())
        PopFile();
}

const Cc_File_Ref* BisonHelper::CurrentFile(int32_t& line) const {
    if (m_stack.empty())
        return nullptr;
    // The count starts at 1 and goes up with each counted line, so it names the line to come.
    // After three counted lines it is 4 and the current line is 3.
    line = m_stack.back().lineCount - 1;
    return m_stack.back().ref;
}

const Cc_File_Ref* BisonHelper::LastFile(int32_t& line) const {
    line = m_lastLine;
    return m_last;
}

int32_t BisonHelper::CurrentLine() const {
    return m_stack.empty() ? 0 : m_stack.back().lineCount - 1;
}

ParsePosition BisonHelper::Position() const {
    ParsePosition at;
    if (!m_stack.empty()) {
        at.file = m_stack.back().ref;
        at.line = m_stack.back().lineCount - 1;
    } else {
        // With no file open, only the last file's name is given; its line has to be asked from
        // LastFile.
        at.file = m_last;
    }
    return at;
}

bool BisonHelper::MarkerPending(int32_t& line, std::string& name) const {
    line = m_markerLine;
    name = m_markerName;
    return m_markerPending;
}

int32_t BisonHelper::Lex(TokenValue& value) {
    // Once the end is reached, further calls return 0 without entering the generated scanner,
    // until OpenMain resets the flag.
    if (m_ended || m_stack.empty() || !m_flex)
        return 0;
    // LineDirective sets this during the scan below, so a value left from an earlier token must be
    // cleared first.
    m_pragmaUncounted = false;
    const char* text = nullptr;
    size_t length = 0;
    const int32_t code = cc_flex::Lex(m_flex, &value, text, length);
    if (code == 0) {
        m_ended = true;
        return 0;
    }
    if (code == TK_PRAGMA && m_pragmaUncounted)
        m_uncountedPragmas.push_back(value.text);
    // The block was gathered by AsmAdd, possibly from several pieces, so the whole text is taken
    // from the value rather than from the scanner's last match.
    if (code == TK_ASM_TEXT) {
        text = value.text;
        length = std::strlen(text);
    }
    while (length > 0 && text[length - 1] == '\n')
        --length;
    m_lastText.assign(text, length);
    // Stored after the scan, so that Identifier, which runs during it, still sees the preceding
    // token.
    m_lastToken = code;
    ++m_tokens;
    return code;
}

// Puts the next line of the original into m_sourceLine, or leaves it empty when there is none. The
// buffer keeps begin <= scanned <= end: bytes before begin are used up, and those from begin to
// scanned are known to hold no line end.
void BisonHelper::LoadOriginalLine(Source& s) {
    m_sourceLine.clear();
    if (!s.original || s.originalEnded)
        return;
    // Blocks of the stream and a search for each line end, not a call into stdio per line.
    constexpr size_t kBlock = 65536;
    for (;;) {
        char* data = s.ahead.get();
        const void* found =
            s.scanned < s.end ? std::memchr(data + s.scanned, '\n', s.end - s.scanned) : nullptr;
        if (found) {
            // With begin at 10 and the line end at 25, the length is 15 and the next line begins
            // at 26. A line over MAX_SOURCE_LINE is cut in the stored text only; begin still
            // passes all of it, so later lines stay in step.
            const size_t length = static_cast<size_t>(static_cast<const char*>(found) - (data + s.begin));
            m_sourceLine.assign(data + s.begin, std::min(length, MAX_SOURCE_LINE));
            s.begin += length + 1;
            s.scanned = s.begin;
            return;
        }
        const size_t held = s.end - s.begin;
        // Moves the unfinished line to the front so that the free space is in one piece behind it.
        if (s.begin > 0) {
            std::memmove(data, data + s.begin, held);
            s.begin = 0;
            s.end = held;
        }
        // Everything held has been searched, so the next pass looks only at newly read bytes and a
        // very long line is not searched again from its start.
        s.scanned = held;
        // Room for half a block at least: more only while one line fills the buffer.
        if (s.capacity - s.end < kBlock / 2) {
            // The first call allocates 65536 bytes. If an unfinished line of 40000 bytes is held,
            // only 25536 are free, less than half a block, so the buffer doubles to 131072.
            const size_t capacity = std::max(kBlock, s.capacity * 2);
            std::unique_ptr<char[]> larger(new char[capacity]);
            if (held)
                std::memcpy(larger.get(), data, held);
            s.ahead = std::move(larger);
            s.capacity = capacity;
            data = s.ahead.get();
        }
        const size_t got = std::fread(data + s.end, 1, s.capacity - s.end, s.original);
        if (got > 0) {
            s.end += got;
            continue;
        }
        // The last line may lack its line end.
        if (held > 0)
            m_sourceLine.assign(data, std::min(held, MAX_SOURCE_LINE));
        else
            s.originalEnded = true;
        // After an unterminated last line the buffer is empty but originalEnded is not yet set;
        // the next call reads nothing and sets it. For "a\nb" the calls give "a", "b", then an
        // empty line with the flag set.
        s.begin = s.end = s.scanned = 0;
        return;
    }
}

void BisonHelper::CountLine() {
    if (m_stack.empty())
        return;
    Source& s = m_stack.back();
    // The include line was counted when the header was entered, so the first count after returning
    // is swallowed. An includer at 6 stays at 6, and the count after that makes it 7.
    if (s.returnedTo) {
        s.returnedTo = false;
        return;
    }
    ++s.lineCount;
    LoadOriginalLine(s);
}

// Replaces bytes 0x80 to 0xFE with '_' in place, leaving 255 and the length alone, and then counts
// the line. The piece must therefore be writable.
void BisonHelper::ReadSourceLine(char* piece, size_t length) {
    if (!m_stack.empty() && !m_stack.back().returnedTo) {
        // Eight bytes at a time past the plain ASCII that most lines are.
        size_t i = 0;
        for (uint64_t word; i + 8 <= length; i += 8) {
            // Copied because the piece need not be aligned. With a high byte at offset 10 of 20,
            // the first word passes, the loop stops at 8, and bytes 8 to 19 are checked singly.
            std::memcpy(&word, piece + i, 8);
            if (word & 0x8080808080808080ull)
                break;
        }
        for (; i < length; ++i)
            if ((piece[i] & 0x80) && static_cast<unsigned char>(piece[i]) != 255)
                piece[i] = '_';
    }
    CountLine();
}

// Parses '#', a line number, an optional quoted name and an optional flag, then adjusts the file
// stack. Only the first flag counts: `# 1 "a.h" 1 3` is handled as flag 1. The number is the line
// that follows the marker.
void BisonHelper::Marker(const char* text, size_t length) {
    const char* p = text + 1;
    const char* end = text + length;
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    uint64_t number = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        // Capping at each digit keeps the product within 64 bits and the result within int32_t,
        // however many digits there are.
        number = std::min<uint64_t>(number * 10 + static_cast<uint64_t>(*p - '0'), 0x7FFFFFFF);
        ++p;
    }
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    std::string quoted;
    if (p < end && *p == '"') {
        const char* start = p++;
        while (p < end && *p != '"' && *p != '\n') {
            if (*p == '\\' && p + 1 < end && p[1] != '\n')
                ++p;
            ++p;
        }
        if (p < end && *p == '"')
            ++p;
        quoted.assign(start, static_cast<size_t>(p - start));
        // UnescapeStringLiteral treats a missing quote as fatal, so an unterminated name such as
        // "abc gets its closing quote here.
        if (quoted.size() < 2 || quoted.back() != '"')
            quoted += '"';
    }
    int32_t flag = 0;
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    if (p < end && *p >= '0' && *p <= '9') {
        flag = 0;
        while (p < end && *p >= '0' && *p <= '9') {
            // The cap prevents overflow on a long digit run; such a flag falls to the default case
            // and leaves the stack alone.
            flag = std::min(flag * 10 + (*p - '0'), 1000);
            ++p;
        }
    }
    // A marker without a name refers to the file now on top of the stack.
    std::string name = quoted.empty() ? (m_stack.empty() ? std::string() : m_stack.back().ref->name)
                                      : UnescapeStringLiteral(quoted);
    if (name.size() > MAX_MARKER_NAME)
        name.resize(MAX_MARKER_NAME);
    m_markerPending = true;
    m_markerLine = static_cast<int32_t>(number);
    m_markerName = name;
    if (FILE* object = m_helper.ObjectFile())
        Cc_Pipeline::WriteFileDirective(m_helper, object, name.c_str());
    if (m_stack.empty())
        return;
    switch (flag) {
    case 0: {
        const int32_t target = static_cast<int32_t>(number);
        while (!m_stack.empty() && m_stack.back().lineCount < target) {
            Source& s = m_stack.back();
            // Past the end of the original there is nothing to keep in step with.
            if (s.originalEnded || !s.original) {
                // Jumping straight to the target also keeps a marker with a huge number from
                // looping once per line.
                s.lineCount = target;
                s.returnedTo = false;
                m_sourceLine.clear();
                break;
            }
            std::string filler = kFiller;
            ReadSourceLine(filler.data(), filler.size());
        }
        break;
    }
    case 1: {
        // Counted before the push, because ReadSourceLine works on the top record and this line
        // belongs to the includer.
        std::string include = kIncludeLine;
        ReadSourceLine(include.data(), include.size());
        // A failed push is recorded as false, so that its return marker does not pop the includer
        // instead.
        m_markerPushes.push_back(PushFile(name.c_str(), nullptr));
        break;
    }
    case 2:
        // Only what a flag-1 marker pushed comes off; a failed push or a stray marker pops nothing.
        if (m_markerPushes.empty())
            break;
        // The size check keeps the main file on the stack whatever the markers say.
        if (m_markerPushes.back() && m_stack.size() > 1)
            PopFile();
        m_markerPushes.pop_back();
        // Set after a failed push as well, since the include line was counted in either case.
        m_stack.back().returnedTo = true;
        break;
    default:
        break;
    }
}

int32_t BisonHelper::LineDirective(const char* text, size_t length, bool lineStart) {
    if (length >= 7 && std::strncmp(text, "#pragma", 7) == 0) {
        size_t n = length;
        if (n > 0 && text[n - 1] == '\n')
            --n;
        const std::string line(text, n);
        const int32_t deferred = m_pragmas ? m_pragmas->HandlePragma(line.c_str(), true) : 0;
        if (deferred == 1) {
            m_pragmaUncounted = lineStart;
            return 1;
        }
        if (lineStart)
            CountLine();
        return 0;
    }
    Marker(text, length);
    return 0;
}

void BisonHelper::PragmaDone(const char* text) {
    // Compares pointers, not characters, so the parser must hand back the very text pointer it
    // received in the token.
    const auto it = std::find(m_uncountedPragmas.begin(), m_uncountedPragmas.end(), text);
    if (it == m_uncountedPragmas.end())
        return;
    m_uncountedPragmas.erase(it);
    CountLine();
}

const char* BisonHelper::KeepText(const char* text, size_t length) {
    // In the nodes' arena: the token nodes take these texts as they are.
    return m_helper.Nodes().KeepText(text, length);
}

int32_t BisonHelper::Identifier(const char* text, size_t length, TokenValue& value) {
    if (length > MAX_IDENTIFIER) {
        const std::string whole(text, length);
        m_helper.ReportMessage(
            200, nullptr, CC_SEV_WARNING, 0,
            "Identifier %s longer than %d characters; it will be truncated to %d significant "
            "characters",
            whole.c_str(), static_cast<int>(MAX_IDENTIFIER), static_cast<int>(MAX_IDENTIFIER));
        // Names that agree in their first 255 characters become the same identifier from here on.
        length = MAX_IDENTIFIER;
    }
    const char* name = KeepText(text, length);
    value.text = name;
    // Checked first, so a register name is reported as such even after struct or a scope operator.
    if (FindNamedRegister(name))
        return TK_REGISTER_NAME;
    // After these tokens a tag or member name is expected: in "struct foo", foo stays an
    // identifier even if a type of that name exists.
    switch (m_lastToken) {
    case TK_STRUCT:
    case TK_UNION:
    case TK_ENUM:
    case TK_STATE_SWITCH_ENUM:
    case TK_SCOPE:
        return TK_IDENTIFIER;
    default:
        break;
    }
    // Type names first; a tag found only among tags and classes is still an identifier.
    SymbolType* tag = nullptr;
    // A literal found by the lookup is a value rather than a type, so it must reach the parser as
    // an identifier.
    if (const SymbolType* type = LookupTypeNameOrTag(name, m_helper, tag))
        return type->m_kind == KIND_LITERAL ? TK_IDENTIFIER : TK_TYPE_NAME;
    return tag && tag->m_kind == KIND_ETPU_CLASS ? TK_CLASS_NAME : TK_IDENTIFIER;
}

// Reads digits up to the first character that is not one in this base, so "10UL" gives 10. A "0x"
// prefix must be skipped by the caller, or the scan would stop at the x with 0. The text must be
// zero-terminated.
int32_t BisonHelper::Integer(const char* text, uint32_t base, TokenValue& value) {
    uint64_t v = 0;
    for (const char* p = text; *p; ++p) {
        const int32_t d = HexDigit(*p);
        if (d < 0 || static_cast<uint32_t>(d) >= base)
            break;
        // Past 32 bits the value stays at the largest one.
        v = std::min<uint64_t>(v * base + static_cast<uint64_t>(d), 0xFFFFFFFFull);
    }
    // Only the bit pattern is kept: 4294967295 is stored as -1, and the token does not tell the
    // two apart.
    value.integer = static_cast<int32_t>(static_cast<uint32_t>(v));
    return TK_INTEGER_CONSTANT;
}

int32_t BisonHelper::Character(const char* text, size_t length, TokenValue& value) {
    const char* p = text + 1;
    const char* end = text + length - 1; // the closing quote
    // Without an escape only the first character counts, so 'ab' gives 'a', and an empty constant
    // gives zero.
    if (p >= end || *p != '\\') {
        value.character = p < end ? *p : '\0';
        return TK_CHARACTER_CONSTANT;
    }
    ++p;
    const char c = *p;
    // An x with no hex digit after it falls through to the invalid-escape error at the end.
    if (c == 'x' && p + 1 < end && HexDigit(p[1]) >= 0) {
        uint64_t v = 0;
        for (++p; p < end && HexDigit(*p) >= 0; ++p)
            v = std::min<uint64_t>(v * 16 + static_cast<uint64_t>(HexDigit(*p)), 0xFFFFFFFFull);
        // Scanning goes on after the error with the low byte: \x1FF is reported and yields 0xFF.
        if (v > 255)
            m_helper.ReportMessage(201, nullptr, CC_SEV_ERROR, 0, "hex escape value 0x%x out of range",
                                   static_cast<unsigned>(v));
        value.character = static_cast<char>(v & 0xFF);
        return TK_CHARACTER_CONSTANT;
    }
    // Takes as many octal digits as follow, not just three. \0 gives zero, \377 gives 255, and
    // \400 is reported and yields zero.
    if (IsOctal(c)) {
        uint64_t v = 0;
        for (; p < end && IsOctal(*p); ++p)
            v = std::min<uint64_t>(v * 8 + static_cast<uint64_t>(*p - '0'), 0xFFFFFFFFull);
        if (v > 255)
            m_helper.ReportMessage(201, nullptr, CC_SEV_ERROR, 0, "octal escape value 0%o out of range",
                                   static_cast<unsigned>(v));
        value.character = static_cast<char>(v & 0xFF);
        return TK_CHARACTER_CONSTANT;
    }
    static constexpr struct {
        char letter;
        char meaning;
    } kSimple[] = {{'"', '"'},  {'\'', '\''}, {'?', '?'},  {'\\', '\\'}, {'a', '\a'}, {'b', '\b'},
                   {'f', '\f'}, {'n', '\n'},  {'r', '\r'}, {'t', '\t'},  {'v', '\v'}};
    for (const auto& e : kSimple) {
        if (e.letter == c) {
            value.character = e.meaning;
            return TK_CHARACTER_CONSTANT;
        }
    }
    m_helper.ReportMessage(201, nullptr, CC_SEV_ERROR, 0, "invalid simple escape '\\%c' encountered", c);
    // The letter itself stands in for the unknown escape, so the parser still gets a character
    // token.
    value.character = c;
    return TK_CHARACTER_CONSTANT;
}

void BisonHelper::AsmAdd(const char* text, size_t length) {
    // The gathered text stays within MAX_ASM_TEXT, so the subtraction below cannot wrap. With 4000
    // characters held, a piece of 200 adds 96 and later pieces add nothing; the error is given
    // once per block.
    if (m_asm.size() + length > MAX_ASM_TEXT) {
        if (!m_asmOverflow)
            m_helper.ReportMessage(201, nullptr, CC_SEV_ERROR, 0, cc_text::ASM_TEXT_TOO_LONG,
                                   static_cast<int>(MAX_ASM_TEXT));
        m_asmOverflow = true;
        length = MAX_ASM_TEXT - m_asm.size();
    }
    m_asm.append(text, length);
}

int32_t BisonHelper::AsmToken(TokenValue& value) {
    // Copied into the arena before the buffer is cleared, because the token outlives this block.
    value.text = KeepText(m_asm.data(), m_asm.size());
    m_asm.clear();
    m_asmOverflow = false;
    return TK_ASM_TEXT;
}

// By length: a marker's name may hold a zero byte, which must not end the text early.
std::string BisonHelper::UnescapeStringLiteral(std::string_view quoted) {
    const size_t n = quoted.size();
    if (n < 2 || quoted[0] != '"' || quoted[n - 1] != '"')
        TheScreen().FatalInternalError("Lexar error in handling of strings", "ZELT_cc scanner");
    std::string out;
    out.reserve(n);
    for (size_t i = 1; i + 1 < n; ++i) {
        const char c = quoted[i];
        // A backslash right before the closing quote has nothing to escape and is kept as it
        // stands.
        if (c != '\\' || i + 2 >= n) {
            out += c;
            continue;
        }
        const char next = quoted[i + 1];
        switch (next) {
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case '"':
        case '\'':
        case '?':
        case '\\':
            out += next;
            break;
        // Unknown escapes keep their backslash, so a path part such as "dir\sub" comes through
        // unchanged.
        default:
            out += c;
            out += next;
            break;
        }
        ++i;
    }
    return out;
}

// The chain nests to the left: a group's first child holds the earlier lines and its last child
// the newest one. Walking down therefore meets lines C, B, A, and the reversal restores A, B, C. A
// null chain gives an empty group without text or position.
IntermediateNode* BisonHelper::BuildInlineAsmGroup(ParseHelper& helper, ParseNode* lines) {
    std::vector<ParseNode*> order;
    for (ParseNode* node = lines; node;) {
        if (node->kind != PN_inline_asm_group) {
            order.push_back(node);
            break;
        }
        // In a group with a single child, first and last are the same node; it is picked up by the
        // descent instead, so it is not added twice.
        if (ParseNode* last = static_cast<ParseNode*>(node->GetLastChild());
            last && last != node->FirstChild())
            order.push_back(last);
        node = node->FirstChild();
    }
    std::reverse(order.begin(), order.end());
    IntermediateNode* group = helper.Nodes().New<IntermediateNode>(IN_INLINE_ASM_GROUP);
    for (ParseNode* line : order) {
        IntermediateNode* child = helper.Nodes().New<IntermediateNode>(IN_INLINE_ASM_LINE);
        child->SetSourceText(line->Text() ? line->Text() : "");
        child->line = line->line;
        child->sourceFile = line->sourceFile;
        group->AddChild(child);
    }
    if (!order.empty()) {
        // The group takes its text and position from its first line, so messages about the block
        // point at its start.
        group->SetSourceText(order.front()->Text() ? order.front()->Text() : "");
        group->line = order.front()->line;
        group->sourceFile = order.front()->sourceFile;
    }
    return group;
}

} // namespace cc
