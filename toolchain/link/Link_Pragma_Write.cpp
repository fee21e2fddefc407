#include "toolchain/link/Link_Pragma_Write.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "common/Text.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/Link_Appendf.h"
#include "toolchain/link/Link_Defines.h"
#include "toolchain/link/Link_Init_Data.h"
#include "toolchain/link/Link_Process.h"
#include "toolchain/link/Symbol_Queries.h"

namespace {

constexpr int32_t kMsgNoOutputFile = 95352;
constexpr int32_t kMsgCannotOpen = 95351;

bool IsIdentChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}
bool IsIdentStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// A number as "%i" reads it: an optional sign, then decimal, 0x hexadecimal or 0 octal digits.
bool ReadNumber(std::string_view s, int32_t& value) {
    // Text after the digits is ignored, so "3x" reads as 3, while a name fails because no digit is
    // consumed. FindFunction relies on that failure to tell a class name from a function number.
    const std::string text(Trim(s));
    if (text.empty())
        return false;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 0);
    if (end == text.c_str())
        return false;
    value = static_cast<int32_t>(v);
    return true;
}

// For n of zero or more: RoundUp(13, 8) is 20 / 8 * 8 = 16, and RoundUp(16, 8) stays 16.
int32_t RoundUp(int32_t n, int32_t unit) {
    return (n + unit - 1) / unit * unit;
}
int32_t RoundDown(int32_t n, int32_t unit) {
    return n / unit * unit;
}

// The variable's own name without its scope. A name that is not mangled, or that fails to
// demangle, is returned whole, and a null name gives an empty string.
std::string VariablePart(const Symbol* s) {
    const char* name = s->m_name != nullptr ? s->m_name : "";
    if (Text::IsMangled(name)) {
        std::vector<char> scope(std::strlen(name) + 1), rest(std::strlen(name) + 1);
        if (Text::DemangleName(name, scope.data(), rest.data(), rest.size(), true) == 0)
            return rest.data();
    }
    return name;
}

} // namespace

// ------------------------------------------------------------------------------------------------
// The output table

void Pragma_Write_Files::Release(int32_t letter) {
    Row& row = m_rows[static_cast<size_t>(letter)];
    if (row.file == nullptr)
        return;
    // The row gives up its handle before the scan, so it cannot match itself; the file is closed
    // only when no other letter still holds it.
    FILE* file = row.file;
    row.file = nullptr;
    for (const Row& other : m_rows)
        if (other.file == file)
            return;
    std::fclose(file);
}

void Pragma_Write_Files::Open(int32_t letter, const std::string& name) {
    // Naming the file that the letter already has open changes nothing, so later text continues
    // after what was written.
    Row& row = m_rows[static_cast<size_t>(letter)];
    if (row.named && row.name == name && row.file != nullptr)
        return;
    // The old handle must go before the new name is stored. It also leaves this row without a
    // file, so the search below cannot find the row itself.
    Release(letter);
    // Set even if the open below fails, so that the caller does not fall back to the default file
    // name.
    row.named = true;
    row.name = name;
    // A file already open under another letter is shared; opening it again with "w" would empty it
    // and give two handles writing over each other.
    for (const Row& other : m_rows)
        if (other.file != nullptr && other.name == name) {
            row.file = other.file;
            return;
        }
    row.file = std::fopen(name.c_str(), "w");
    if (row.file == nullptr)
        m_process.linker.ReportLinkMessage(kMsgCannotOpen, LINK_WARNING, LINK_POS_NONE,
                                           "specified #pragma writefile '%s' could not be opened",
                                           name.c_str());
}

void Pragma_Write_Files::CloseAll() {
    for (int32_t i = 0; i < 26; ++i)
        Release(i);
}

// ------------------------------------------------------------------------------------------------
// Generated names

int32_t GetVariableAutoDefineName(Link_Process& process, const Symbol* symbol, bool global, bool engine,
                                  bool channel, const char* className, std::string& out) {
    // Builds the generated macro name of a variable. The kind of its base type, or its size for
    // anything but arrays, structs and unions, picks the row, and the area picks the id within it,
    // channel before engine before global. Returns 1, leaving the output untouched, when there is
    // no symbol, no id or no area.
    if (symbol == nullptr)
        return 1;
    const std::string var = VariablePart(symbol);
    const SymbolType* t = SymbolBaseType(symbol);
    const uint32_t kind = t != nullptr ? t->m_kind : 0;
    int32_t id = 0;
    if (kind == KIND_ARRAY || kind == KIND_BOOL_BIT_ARRAY)
        id = channel ? 12 : engine ? 43 : 26;
    else if (kind == KIND_STRUCT)
        id = channel ? 13 : engine ? 44 : 27;
    else if (kind == KIND_UNION)
        id = channel ? 14 : engine ? 45 : 28;
    else {
        // Scalars are told apart by the size of the declared type. A size without a row in the
        // table leaves the id 0, which ends in failure below.
        const int32_t size = symbol->m_type != nullptr ? symbol->m_type->m_size : 0;
        for (const Auto_Size_Class& row : kAutoSizeClasses)
            if (row.size == size)
                id = channel ? row.channelId : engine ? row.engineId : row.globalId;
    }
    if (id == 0 || (!global && !engine && !channel))
        return 1;
    const std::string& m = process.linker.globalMnemonic;
    // Only channel names carry the class name, since frames of different classes may hold
    // variables of the same name.
    out = channel ? BuildAutoDefineName(m, id, className, var.c_str())
                  : BuildAutoDefineName(m, id, var.c_str());
    return 0;
}

int32_t GetMemberAutoDefineName(Link_Process& process, const char* className, std::string& out,
                                const SymbolType* containing, const SymbolType* member, bool global,
                                bool channel) {
    // The tag comes from the base type, behind typedefs. If it is a generated anonymous tag, the
    // typedef through which the type was reached supplies the name instead, which is why callers
    // pass the containing type as declared.
    const SymbolType* t = BaseType(containing);
    const char* tag = t != nullptr ? t->m_name : nullptr;
    std::string name = tag != nullptr && *tag ? tag : "ANONYMOUS";
    if (tag != nullptr && std::strstr(tag, "OV_ANONYMOUS") != nullptr) {
        name = containing != nullptr && containing->m_kind == KIND_TYPEDEF && containing->m_name != nullptr &&
                       *containing->m_name
                   ? containing->m_name
                   : "ANONYMOUS";
    }
    const char* mn = member != nullptr && member->m_name != nullptr ? member->m_name : "";
    const std::string& m = process.linker.globalMnemonic;
    if (channel)
        out = BuildAutoDefineName(m, 16, "BYTEOFFSET", className, name.c_str(), mn);
    else
        out = BuildAutoDefineName(m, global ? 30 : 47, "BYTEOFFSET", name.c_str(), mn);
    return 0;
}

// ------------------------------------------------------------------------------------------------
// The expander

struct Host_Macro_Expander::State {
    Link_Process& p;
    ETpuLinker& l;
    // Null when the expander has no output files; the macro that names a file is then consumed
    // without effect.
    Pragma_Write_Files* files;

    bool enumsIndexed = false;
    std::vector<std::string> enumNames;
    std::unordered_map<std::string_view, int32_t> enums; // the first literal of each name

    bool framesCollected = false;
    std::unordered_map<std::string, std::vector<Symbol*>> frames;

    State(Link_Process& process, Pragma_Write_Files* f) : p(process), l(process.linker), files(f) {}

    // Builds the name index once. The collector gets a fixed-size array, and a full array cannot
    // be told from a cut-off one, so the size doubles until some room is left: exactly 1024 enums
    // cause a second round with 2048.
    void IndexEnums() {
        if (enumsIndexed)
            return;
        enumsIndexed = true;
        int32_t max = 1024;
        std::vector<SymbolType*> types;
        for (;;) {
            types.assign(static_cast<size_t>(max), nullptr);
            int32_t count = 0;
            l.symbols.CollectTypesOfKind(KIND_ENUM, types.data(), count, max);
            if (count < max) {
                types.resize(static_cast<size_t>(count));
                break;
            }
            max *= 2;
        }
        // Counted first so that the vector never grows while it is filled. Growth would move the
        // strings and leave the map's keys pointing at freed or moved text.
        size_t literals = 0;
        for (const SymbolType* e : types)
            for (const SymbolType* lit = e->m_nextMember; lit != nullptr; lit = lit->m_nextMember)
                ++literals;
        enumNames.reserve(literals); // the index's keys point into these
        for (const SymbolType* e : types)
            for (const SymbolType* lit = e->m_nextMember; lit != nullptr; lit = lit->m_nextMember) {
                if (lit->m_name == nullptr || *lit->m_name == '\0')
                    continue;
                enumNames.emplace_back(lit->m_name);
                // emplace keeps an existing key, so when two enums share a literal name, the value
                // collected first wins.
                enums.emplace(enumNames.back(), lit->m_literalValue);
            }
    }

    // The frame lists are collected for all classes at once on the first call and not changed
    // afterwards, so the returned reference stays valid. An unknown class gets a shared empty
    // list, and a null name is looked up as "".
    const std::vector<Symbol*>& Frame(const char* className) {
        if (!framesCollected) {
            frames = ChanFrameMembersByClass(l);
            framesCollected = true;
        }
        static const std::vector<Symbol*> none;
        const auto found = frames.find(className != nullptr ? className : "");
        return found != frames.end() ? found->second : none;
    }

    void Expand(int32_t letter, std::string_view text, std::string& out);
    size_t Macro(int32_t letter, int32_t id, const char* keyword, std::string_view text, size_t pos,
                 std::string& out);

    // The argument between the first "(" after pos and its matching ")", blanks trimmed; after is
    // the position past the ")".
    static bool Argument(std::string_view text, size_t pos, std::string_view& arg, size_t& after) {
        const size_t open = text.find('(', pos);
        if (open == std::string_view::npos)
            return false;
        int32_t depth = 0;
        for (size_t i = open; i < text.size(); ++i) {
            if (text[i] == '(')
                ++depth;
            else if (text[i] == ')' && --depth == 0) {
                arg = Trim(text.substr(open + 1, i - open - 1));
                after = i + 1;
                return true;
            }
        }
        return false;
    }

    // The function a macro argument refers to. The class name is either the entry tables' own
    // pointer or a string kept in classNames.
    struct Function {
        const char* className = nullptr;
        int32_t type = 0;
        int32_t number = -1;
    };
    bool FindFunction(std::string_view arg, Function& f, bool checkTable) {
        int32_t n = 0;
        const File_Name* declared = nullptr;
        const char* table = nullptr;
        int32_t pin = 0;
        // A number is taken as the function number itself and looked up directly; only other text
        // is treated as a class name.
        if (ReadNumber(arg, n)) {
            if (l.target.entryTables.FindEntryTableByCfsr(n, f.className, table, f.type, pin, declared) != 0)
                return false;
            f.number = n;
            return true;
        }
        std::string cls(Trim(arg)), wanted;
        // "Class::Table" is split at the first "::". The table part narrows the search only when
        // checkTable is set; otherwise it is dropped and the first entry table of the class is
        // used.
        const size_t colons = cls.find("::");
        bool named = false;
        if (colons != std::string::npos) {
            wanted = std::string(Trim(std::string_view(cls).substr(colons + 2)));
            cls = std::string(Trim(std::string_view(cls).substr(0, colons)));
            named = checkTable;
        }
        // The counter carries the iterator's position from call to call, so it must keep its value
        // between rounds.
        int32_t counter = kEntryIteratorStart, cfsr = -1, type = 0;
        while (l.target.entryTables.FindNextEntryTableOfClass(counter, cls.c_str(), table, cfsr, type, pin) ==
               0) {
            if (named && (table == nullptr || wanted != table))
                continue;
            f.type = type;
            f.number = cfsr;
            // The class name must outlive the argument's text.
            f.className = ClassName(cls);
            return true;
        }
        return false;
    }
    // Each string sits behind its own pointer because a short string keeps its characters inside
    // the object: growing a plain vector of strings would move them and break the pointers already
    // handed out.
    std::vector<std::unique_ptr<std::string>> classNames;
    const char* ClassName(const std::string& name) {
        for (const auto& n : classNames)
            if (*n == name)
                return n->c_str();
        classNames.push_back(std::make_unique<std::string>(name));
        return classNames.back()->c_str();
    }

    // Keeps only the frame members that can hold initial data; functions, threads, fragments and
    // labels are dropped, as are members without a type.
    std::vector<Symbol*> FrameInitSymbols(const char* className) {
        std::vector<Symbol*> out;
        for (Symbol* s : Frame(className)) {
            const uint32_t k = s->m_type != nullptr ? s->m_type->m_kind : 0;
            if (s->m_type != nullptr && k != KIND_FUNCTION && k != KIND_ETPU_THREAD &&
                k != KIND_ETPU_FRAGMENT && k != KIND_LABEL)
                out.push_back(s);
        }
        return out;
    }
    // The image of a block of data and its end address.
    static int32_t Image(const std::vector<Symbol*>& symbols, std::vector<uint8_t>& image) {
        // Zeroed on each call, so callers may reuse one buffer for several images and bytes
        // without an initial value read as 0.
        image.assign(kInitImageSize, 0);
        int32_t low = 0, high = 0;
        // Only the image and its high end are used here; the low end is discarded.
        Define_Sink none;
        WriteInitDataMacros(none, nullptr, symbols.data(), symbols.size(), image.data(), low, high, true);
        return high;
    }
    int32_t GlobalImage(std::vector<uint8_t>& image) { return Image(InitDataGlobals(p), image); }
    int32_t EngineImage(std::vector<uint8_t>& image) { return Image(GlobalVariables(l, true), image); }

    // Joins four bytes with the first as the highest: 12 34 56 78 gives 0x12345678, whatever the
    // host's byte order.
    static uint32_t Word(const uint8_t* at) {
        return (uint32_t(at[0]) << 24) | (uint32_t(at[1]) << 16) | (uint32_t(at[2]) << 8) | at[3];
    }
    static void Lines(std::string& out, const char* macro, const std::vector<uint8_t>& image, int32_t end,
                      bool words) {
        // Callers may have rounded the end up, so it is limited to the size of the image before it
        // serves as an index.
        end = std::min(end, kInitImageSize);
        for (int32_t a = 0; a < end; a += words ? 4 : 1) {
            if (words)
                Appendf(out, "__etpu_%s32(0x%04X,0x%08X)\n", macro, static_cast<uint32_t>(a),
                        Word(&image[static_cast<size_t>(a)]));
            else
                Appendf(out, "__etpu_%s(0x%04X,0x%02X)\n", macro, static_cast<uint32_t>(a),
                        image[static_cast<size_t>(a)]);
        }
    }
    // Values separated by ",", a line break after every full line and at the end, each new line
    // indented by what the output held when the list began.
    static void List(std::string& out, const uint8_t* data, uint32_t size, bool words) {
        const size_t indent = out.size();
        // In word form a remainder of fewer than four bytes is dropped: 10 bytes give 2 words.
        // Callers that need the tail round the size up first.
        const uint32_t count = words ? size / 4 : size;
        const uint32_t perLine = words ? 4 : 8;
        for (uint32_t k = 0; k < count; ++k) {
            if (words)
                Appendf(out, "0x%08X", Word(data + 4 * k));
            else
                Appendf(out, "0x%02X", data[k]);
            if (k + 1 != count)
                out += ',';
            if ((k + 1) % perLine == 0 || k + 1 == count) {
                out += '\n';
                out.append(indent, ' ');
            }
        }
    }

    // What a path such as "var.member" leads to. At most one of channel, global and engine is set;
    // the container is the type that holds the last member found, and the offset is the address
    // summed along the path.
    struct Designated {
        Symbol* symbol = nullptr;
        const SymbolType* container = nullptr;
        const SymbolType* member = nullptr;
        int32_t offset = 0;
        bool channel = false, global = false, engine = false;
        const char* className = nullptr;
        std::string name;
    };
};

Host_Macro_Expander::Host_Macro_Expander(Link_Process& process, Pragma_Write_Files* files)
    : m(std::make_unique<State>(process, files)) {}
Host_Macro_Expander::~Host_Macro_Expander() = default;

void Host_Macro_Expander::Expand(int32_t letter, std::string_view text, std::string& out) {
    m->Expand(letter, text, out);
}

void Host_Macro_Expander::State::Expand(int32_t letter, std::string_view text, std::string& out) {
    bool lineComment = false, blockComment = false;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        // Tested before the comment states, so a macro is expanded even inside a comment, whereas
        // enum names there are left alone.
        if (text[i] == ':' && text.compare(i, 6, "::ETPU") == 0) {
            // The buffer takes the keyword with whatever text follows it, up to 39 characters. The
            // end is therefore computed from the recognised keyword's own length, not from the
            // buffer.
            char keywordText[40];
            const std::string_view word = text.substr(i + 6, sizeof keywordText - 1);
            word.copy(keywordText, word.size());
            keywordText[word.size()] = '\0';
            const int32_t id = LookupHostMacroKeyword(keywordText);
            if (id != 0) {
                const char* keyword = HostMacroKeywordName(id);
                const size_t end = i + 6 + std::strlen(keyword);
                // Keywords numbered above 30 are recognised only to be answered with an error; the
                // text after them is then copied as usual.
                if (id > 30) {
                    Appendf(out, "[ERROR: unsupported host interface macro ::ETPU%s encountered]", keyword);
                    i = end;
                } else {
                    i = Macro(letter, id, keyword, text, end, out);
                }
                continue;
            }
        }
        const char c = text[i];
        const char prev = i > 0 ? text[i - 1] : '\0';
        // A line comment lasts to the end of the message.
        if (lineComment) {
            out += c;
            ++i;
            continue;
        }
        if (blockComment) {
            if (prev == '*' && c == '/')
                blockComment = false;
            out += c;
            ++i;
            continue;
        }
        // The comment is noticed at its second character; the slash before it has already been
        // copied.
        if (prev == '/' && (c == '/' || c == '*')) {
            lineComment = c == '/';
            blockComment = c == '*';
            out += c;
            ++i;
            continue;
        }
        // A letter right after an identifier character does not start a name, so the "x" of "0x1F"
        // is passed over and the number is copied intact.
        if (IsIdentStart(c) && !IsIdentChar(prev)) {
            size_t end = i + 1;
            while (end < n && IsIdentChar(text[end]))
                ++end;
            // The index is built only when the first name turns up, so messages without names cost
            // no symbol walk.
            IndexEnums();
            const auto found = enums.find(text.substr(i, end - i));
            if (found != enums.end())
                Appendf(out, "%d", found->second);
            else
                out.append(text.substr(i, end - i));
            i = end;
            continue;
        }
        out += c;
        ++i;
    }
}

// Writes the value of one macro and returns the position where copying resumes. That is past the
// argument when it was consumed, or pos, just behind the keyword, for macros without one and for
// the errors that leave the argument in place, so that it appears in the output after the error
// text.
size_t Host_Macro_Expander::State::Macro(int32_t letter, int32_t id, const char* keyword,
                                         std::string_view text, size_t pos, std::string& out) {
    auto syntax = [&] {
        Appendf(out, "[ERROR: syntax error in host interface macro ::ETPU%s]", keyword);
        return pos;
    };
    // True means that the error has been written and the caller must stop.
    auto sizeArgument = [&] {
        if (text.find('(', pos) == std::string_view::npos)
            return false;
        Appendf(
            out,
            "[ERROR: the version of the host interface macro ::ETPU%s that takes a size as an argument is "
            "not "
            "supported]",
            keyword);
        return true;
    };
    const Link_Image_Copy& code = l.imageCopy;
    std::vector<uint8_t> image;

    switch (id) {
    case 3:
    case 4:
        if (sizeArgument())
            return pos;
        // Without a code image the list is simply empty; id 3 lists bytes and id 4 lists words.
        if (code.data != nullptr)
            List(out, code.data.get(), code.size, id == 4);
        return pos;
    case 22:
        if (sizeArgument())
            return pos;
        Appendf(out, "0x%08X", code.signature);
        return pos;
    case 5:
        Appendf(out, "0x%04X", code.size);
        return pos;
    case 8:
        Appendf(out, "0x%04X", l.entryTableBase);
        return pos;
    case 21:
        Appendf(out, "0x%04X", code.highestAddress - 1);
        return pos;
    case 6:
    case 7:
    case 17:
    case 18: {
        // Ids 6 and 7 cover engine data, 17 and 18 global data; 7 and 18 write words. The end is
        // rounded to 8, so data ending at 13 gives 16 bytes.
        const bool engine = id == 6 || id == 7;
        const int32_t end = RoundUp(engine ? EngineImage(image) : GlobalImage(image), 8);
        Lines(out, engine ? "engineinit" : "globalinit", image, end, id == 7 || id == 18);
        return pos;
    }
    case 13:
    case 14: {
        const bool engine = id == 13;
        // The scratchpad is counted from the next word boundary: data ending at 13 with a
        // scratchpad of 32 bytes gives 16 + 32 = 48, printed as 0x0030.
        const int32_t end = RoundUp(engine ? EngineImage(image) : GlobalImage(image), 4);
        Appendf(out, "0x%04X",
                static_cast<uint32_t>(
                    end + (engine ? p.globals.engineScratchpadSize : p.globals.globalScratchpadSize)));
        return pos;
    }
    case 15:
    case 16: {
        // Rounded to whole words so that the word list keeps the last bytes: an end of 13 gives 16
        // bytes, or 4 words.
        const int32_t end = RoundUp(GlobalImage(image), 4);
        List(out, image.data(), static_cast<uint32_t>(end), id == 16);
        return pos;
    }
    case 19: {
        // Runs parallel to the list, one flag for each symbol. Nested symbols are left out below,
        // along with those that have no size or location and those in registers or scratchpad.
        std::vector<bool> nested;
        const std::vector<Symbol*> globals = CollectArea(l, false, &nested);
        for (size_t k = 0; k < globals.size(); ++k) {
            const Symbol* s = globals[k];
            if (nested[k] || s->m_type == nullptr || s->m_type->m_size <= 0 || s->m_location < 0 ||
                s->m_isRegister || s->m_isScratchpad || s->m_type->m_kind == KIND_LABEL)
                continue;
            Appendf(out, "__etpu_globals(%-33s,%-10s,0x%04X)\n", s->m_name,
                    GetCTypeName(s->m_type, true).c_str(), static_cast<uint32_t>(SymbolAddress(s)));
        }
        return pos;
    }
    case 23:
        // The position in the list is the function number, so an unused number still writes an
        // empty string. With 31 more empty entries and a last one without a comma, the list has 32
        // + 31 + 1 = 64 entries.
        for (int32_t f = 0; f < 32; ++f) {
            const char *cls = nullptr, *table = nullptr;
            int32_t type = 0, pin = 0;
            const File_Name* declared = nullptr;
            if (l.target.entryTables.FindEntryTableByCfsr(f, cls, table, type, pin, declared) == 0)
                Appendf(out, "\"%s\",\n", table != nullptr ? table : "");
            else
                out += "\"\",\n";
        }
        for (int32_t f = 0; f < 31; ++f)
            out += "\"\",\n";
        out += "\"\"";
        return pos;
    case 20: {
        // Copies the bracketed text as it stands, with neither macros nor enum names replaced. Any
        // of four bracket pairs may enclose it and only the chosen pair is counted, so "[a(b]"
        // gives "a(b". Leading blanks are dropped and trailing ones kept.
        size_t i = pos;
        while (i < text.size() && IsBlank(text[i]))
            ++i;
        static constexpr std::string_view kOpen = "([{<", kClose = ")]}>";
        const size_t which = i < text.size() ? kOpen.find(text[i]) : std::string_view::npos;
        if (which == std::string_view::npos)
            return syntax();
        const char open = kOpen[which], close = kClose[which];
        size_t start = i + 1;
        while (start < text.size() && IsBlank(text[start]))
            ++start;
        int32_t depth = 1;
        for (size_t k = i + 1; k < text.size(); ++k) {
            if (text[k] == open)
                ++depth;
            else if (text[k] == close && --depth == 0) {
                out.append(text.substr(start, k > start ? k - start : 0));
                return k + 1;
            }
        }
        return syntax();
    }
    default:
        break;
    }

    std::string_view raw;
    size_t after = 0;
    const bool given = Argument(text, pos, raw, after);
    // Id 2 goes on without an argument because it has an error text of its own.
    if (!given && id != 2)
        return syntax();

    if (id == 10) {
        // The name is used unexpanded. The file changes while the message is still being expanded,
        // so the caller then writes the whole message to the new file, including any text before
        // this macro.
        if (files != nullptr)
            files->Open(letter, std::string(raw));
        return after;
    }
    if (id == 2) {
        int32_t which = 0;
        if (!given || !ReadNumber(raw, which) || (which != 1 && which != 2)) {
            out += "[ERROR: chanframebase could not be output due to malformed parameter, parameter must be "
                   "1 or 2]";
            return pos;
        }
        // G and E are the global and engine bytes in use, scratchpad included, and S is the stack
        // size. The image buffer can serve both calls because each one refills it.
        const int32_t G = p.globals.globalScratchpadSize + RoundUp(GlobalImage(image), 4);
        const int32_t E = p.globals.engineScratchpadSize + RoundUp(EngineImage(image), 4);
        int32_t S = 0;
        if (p.optimizer.GetStackSize(S) != 0) {
            out += "[ERROR: chanframebase could not be computed due to stack size error]";
            return pos;
        }
        int32_t value = 0;
        if (E == 0) {
            // Without engine data, the base follows the globals and one or two stacks, rounded up
            // to 8. With G = 260 and S = 100, parameter 1 gives 360 and parameter 2 gives 460
            // rounded to 464.
            value = RoundDown(G + (which == 1 ? S : 2 * S) + 7, 8);
        } else {
            // With engine data, the engine areas start on 512-byte boundaries; adding 511 before
            // rounding down rounds up. For G = 600, S = 100 and E = 40, a1 and a2 are both 1024
            // and b2 is 1024 + 512 = 1536. Parameter 1 then gives 1024 + 40 = 1064, and parameter
            // 2 gives 1536 + 40 = 1576.
            const int32_t a1 = RoundDown(G + S + 511, 512);
            const int32_t a2 = RoundDown(G + 2 * S + 511, 512);
            const int32_t b2 = a2 + RoundDown(E + 511, 512);
            value = RoundDown((which == 1 ? a1 : b2) + E + 7, 8);
        }
        Appendf(out, "0x%04X", static_cast<uint32_t>(value));
        return after;
    }

    // From here on the argument is expanded first, so it may hold macros or enum names: a literal
    // with value 3 becomes "3", which FindFunction then takes as function number 3.
    std::string arg;
    Expand(letter, raw, arg);

    if (id == 30) {
        int32_t number = 0;
        if (!ReadNumber(arg, number))
            return syntax();
        const char *cls = nullptr, *table = nullptr;
        int32_t type = 0, pin = 0;
        const File_Name* declared = nullptr;
        if (l.target.entryTables.FindEntryTableByCfsr(number, cls, table, type, pin, declared) != 0) {
            Appendf(
                out,
                "[ERROR: unknown function number %d specified in host interface macro ::ETPUfunctionname]",
                number);
            return pos;
        }
        Appendf(out, " %s ", cls != nullptr ? cls : "");
        return after;
    }

    // These three share the resolution of a variable path and differ only in what they print: id 1
    // the generated name, 26 the size, 29 the address.
    if (id == 1 || id == 26 || id == 29) {
        Designated d;
        std::string_view path = arg;
        // Text before a comma names the function whose channel frame holds the variable; without a
        // comma the path is looked up among global and engine variables.
        const size_t comma = arg.find(',');
        if (comma != std::string::npos) {
            std::string_view rest = std::string_view(arg).substr(comma + 1);
            while (!rest.empty() && IsBlank(rest.front()))
                rest.remove_prefix(1);
            if (!rest.empty()) {
                Function f;
                if (!FindFunction(std::string_view(arg).substr(0, comma), f, false)) {
                    Appendf(out,
                            "[ERROR: syntax error in host interface macro; unable to find eTPU function "
                            "specified by "
                            "%s]",
                            arg.c_str());
                    return pos;
                }
                d.className = f.className;
                d.channel = true;
                path = rest;
            }
        }
        path = Trim(path);
        const size_t dot = path.find('.');
        const std::string name(Trim(path.substr(0, dot)));
        d.name = name;
        if (d.channel) {
            d.symbol = FindClassMemberByName(l, name.c_str(), d.className);
            // The plain name is tried first, then the name mangled with its class, since a frame
            // member may be stored under either.
            if (d.symbol == nullptr) {
                char mangled[2048];
                if (Text::MangleName(d.className, name.c_str(), mangled, sizeof mangled) == 0)
                    d.symbol = FindClassMemberByName(l, mangled, d.className);
            }
        } else {
            d.symbol = FindGlobalVariableByName(l, name.c_str());
            // The global lookup also sees engine-relative data; it is named as such.
            if (d.symbol == nullptr || d.symbol->m_isEngineRelative) {
                Symbol* engine = FindEngineVariableByName(l, name.c_str());
                if (engine != nullptr)
                    d.symbol = engine;
            }
            d.engine = d.symbol != nullptr && d.symbol->m_isEngineRelative;
            d.global = d.symbol != nullptr && !d.engine;
        }
        if (d.symbol == nullptr) {
            // For a size, an undotted name that is no variable may still be a type, so both kinds
            // of type lookup are tried before giving up.
            if (id == 26 && !d.channel) {
                const SymbolType* t = nullptr;
                if (dot == std::string_view::npos) {
                    t = FindTypeByName(l, name.c_str(), false);
                    if (t == nullptr)
                        t = FindTypeByName(l, name.c_str(), true);
                }
                t = BaseType(t);
                if (t == nullptr) {
                    Appendf(out, "[ERROR: unknown size of %s]", name.c_str());
                    return after;
                }
                // Structs and unions above 4 bytes are counted in whole words: 6 becomes 8, while
                // 3 stays 3.
                const int32_t size = (t->m_kind == KIND_STRUCT || t->m_kind == KIND_UNION) && t->m_size > 4
                                         ? RoundUp(t->m_size, 4)
                                         : t->m_size;
                Appendf(out, " %d", size);
                return after;
            }
            Appendf(out, "[ERROR: unable to find symbol %s]", name.c_str());
            return after;
        }
        d.offset = SymbolAddress(d.symbol);
        const SymbolType* reached = d.symbol->m_type; // as declared, so a typedef still names it
        bool known = true;
        bool members = false;
        std::string_view rest = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
        // Follows the path one member at a time. The lookup uses the base type, but reached keeps
        // the declared type, so that the container can still supply a typedef's name. A member
        // that is not found, or a step into something other than a struct or union, writes an
        // error and clears known.
        while (known && dot != std::string_view::npos) {
            const size_t next = rest.find('.');
            const std::string memberName(Trim(rest.substr(0, next)));
            const SymbolType* agg = BaseType(reached);
            const SymbolType* found = nullptr;
            if (agg != nullptr && (agg->m_kind == KIND_STRUCT || agg->m_kind == KIND_UNION))
                for (const SymbolType* mt = agg->m_nextMember; mt != nullptr; mt = mt->m_nextMember)
                    if (mt->m_name != nullptr && memberName == mt->m_name) {
                        found = mt;
                        break;
                    }
            if (found == nullptr) {
                Appendf(out, "[ERROR: unable to find member of name %s]", memberName.c_str());
                known = false;
                break;
            }
            members = true;
            d.container = reached;
            d.member = found;
            // A bit field adds the offset of the unit that holds it; its bit position is not
            // needed here.
            if (found->m_kind == KIND_BITFIELD) {
                int32_t unit = 0, bit = 0;
                BitFieldPosition(found, agg, unit, bit);
                d.offset += unit;
            } else {
                d.offset += found->m_offset;
            }
            reached = found->m_baseType;
            if (next == std::string_view::npos)
                break;
            rest = rest.substr(next + 1);
        }
        switch (id) {
        case 1: {
            if (!known)
                return after;
            std::string generated;
            const int32_t r = members ? GetMemberAutoDefineName(p, d.className, generated, d.container,
                                                                d.member, d.global, d.channel)
                                      : GetVariableAutoDefineName(p, d.symbol, d.global, d.engine, d.channel,
                                                                  d.className, generated);
            // A variable for which no name can be built writes nothing, not even an error.
            if (r == 0)
                out += generated;
            return after;
        }
        case 29:
            Appendf(out, " 0x%04X", static_cast<uint32_t>(d.offset));
            return after;
        default: {
            if (!known) {
                Appendf(out, "[ERROR: unknown size of %s]", name.c_str());
                return after;
            }
            int32_t size = 0;
            // Channel variables keep the size of their declared type; only global and engine
            // structs and unions are rounded to whole words.
            if (d.channel) {
                size = reached != nullptr ? reached->m_size : 0;
            } else {
                const SymbolType* t = BaseType(reached);
                size = t == nullptr ? 0
                       : (t->m_kind == KIND_STRUCT || t->m_kind == KIND_UNION) && t->m_size > 4
                           ? RoundUp(t->m_size, 4)
                           : t->m_size;
            }
            // A bit field overrides the size above with that of the type it is declared on, or 0
            // if it has none.
            if (members && d.member != nullptr && d.member->m_kind == KIND_BITFIELD)
                size = BaseType(d.member->m_baseType) ? BaseType(d.member->m_baseType)->m_size : 0;
            Appendf(out, " %d", size);
            return after;
        }
        }
    }

    Function f;
    // Unlike the variable macros, these honour a table name, so "Class::Table" finds only that
    // table's function number.
    if (!FindFunction(arg, f, true)) {
        Appendf(out,
                "[ERROR: syntax error in host interface macro; unable to find eTPU function specified by %s]",
                arg.c_str());
        return pos;
    }
    switch (id) {
    case 9:
        Appendf(out, "%d", f.type == ENTRY_TABLE_ALTERNATE ? 1 : 0);
        return after;
    case 12:
        Appendf(out, "%2d", f.number);
        return after;
    case 11:
    case 25:
    case 24: {
        // Ids 11 and 25 print the frame size, while 24 lists the variables. Members without size
        // or location, mere declarations and labels do not count. The end is the highest address
        // reached: a 2-byte variable at 0x0C gives 14, rounded to 0x0010.
        int32_t end = 0;
        if (id == 24)
            out += "\n";
        for (const Symbol* s : Frame(f.className)) {
            if (s->m_type == nullptr || s->m_type->m_size <= 0 || s->m_location < 0 || s->m_declarationOnly ||
                s->m_type->m_kind == KIND_LABEL)
                continue;
            if (id == 24)
                Appendf(out, "__etpu_param(%-32s,%-10s,0x%04X)\n", s->m_name,
                        GetCTypeName(s->m_type, true).c_str(), static_cast<uint32_t>(SymbolAddress(s)));
            end = std::max(end, s->m_type->m_size + SymbolAddress(s));
        }
        if (id != 24)
            Appendf(out, "0x%04X", static_cast<uint32_t>(RoundUp(end, 8)));
        return after;
    }
    case 27:
    case 28: {
        const int32_t e = Image(FrameInitSymbols(f.className), image);
        // A last word that is only partly used is still written.
        Lines(out, "staticinit", image, id == 28 ? RoundUp(e, 4) : e, id == 28);
        return after;
    }
    // Any other id writes nothing, but its argument is still consumed.
    default:
        return after;
    }
}

// ------------------------------------------------------------------------------------------------

int32_t WritePragmaWriteFiles(Link_Process& process) {
    ETpuLinker& linker = process.linker;
    Pragma_Write_Files files(process);
    // The expander keeps a pointer to the file table, so the table is declared first and outlives
    // it. One expander serves every record, which lets its cached lists be reused.
    Host_Macro_Expander expander(process, &files);
    std::string expansion;
    for (const Link_Pragma_Write& record : linker.pragmaWrites) {
        // A letter out of range is moved to the nearest valid one: -1 becomes 0 and 40 becomes 25.
        const int32_t letter = std::clamp(record.file, 0, 25);
        expansion.clear();
        // Must run before the check for a name, because the message itself may name the file for
        // its letter.
        expander.Expand(letter, record.message, expansion);
        if (!files.Named(letter)) {
            if (record.source.empty()) {
                linker.ReportLinkMessage(kMsgNoOutputFile, LINK_WARNING, LINK_POS_NONE,
                                         "there is no output file for the #pragma write");
                continue;
            }
            // The default name comes from the source: "pwm" with letter 2 gives "pwm_CPU.c". Once
            // opened, it stays with the letter until a macro names another file.
            files.Open(letter, record.source + "_CPU." + static_cast<char>('a' + letter));
        }
        // With no file open, the text is dropped; the warning was already given when the open
        // failed.
        if (FILE* file = files.File(letter)) {
            std::fwrite(expansion.data(), 1, expansion.size(), file);
            std::fputc('\n', file);
        }
    }
    files.CloseAll();
    return 0;
}
