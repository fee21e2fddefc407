/*
 * Rebuilds a program from text, one line at a time. HandleLine picks a format by the first token,
 * converts the fields and sends them on as image bytes, source lines, symbols or scope locals.
 * Load has to create the symbol tables and the base types before the first line, because the
 * handlers use both through members. The code goes to the target after the last line, so the lines
 * may come in any address order.
 */
#include "engine/debuginfo/GenericExeParser.h"

#include "common/File_Name.h"
#include "common/Screen.h"
#include "common/Text.h"
#include "engine/debuginfo/Code_Load_Target.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/Text_Lines.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Marks a byte that no line has loaded; StoreBytes overwrites it with the load kind, and
// BuildCodeImage skips what is left.
constexpr uint8_t kNothingLoaded = 0xFF;
constexpr const char kFormatProblem[] = "Problems encountered parsing GXS file";

struct Base_Type_Row {
    const char* name;
    uint32_t kind;
    int32_t size;
};
// In the order of the parser's Base_Type.
constexpr Base_Type_Row kBaseTypes[] = {
    {"U32", KIND_UINT32, 4},    {"U24", KIND_UINT24, 3}, {"U8", KIND_UINT8, 1},
    {"U1_CF", KIND_BOOLEAN, 1}, {"void", KIND_VOID, 0},  {"label", KIND_LABEL, 4},
};

enum Field : char { HEX = 'x', DEC = 'd', WORD = 's' };

// "needed" is how many leading fields must convert. ENTRY16 needs two of its six, so the source
// position may be absent.
struct Line_Format {
    const char* keyword;
    const char* fields; // one Field character per field
    int32_t needed;
};
constexpr Line_Format kFormats[] = {
    {"ENTRY16", "xxssds", 2},    {"OPCODE32", "xxds", 4}, {"ABS32", "xsds", 4},   {"ABS24", "xsds", 4},
    {"ABS8", "xsds", 4},         {"REL32", "xsxsds", 6},  {"REL24", "xsxsds", 6}, {"REL8", "xsxsds", 6},
    {"CODE_LABEL", "xsxsds", 4}, {"CF1", "xsxsds", 6},
};
// Must keep the order of kFormats, because HandleLine uses the row number it found as one of these
// values.
enum Format_Index { ENTRY16, OPCODE32, ABS32, ABS24, ABS8, REL32, REL24, REL8, CODE_LABEL, CF1 };

// The fields of one line as its format reads them, up to the first that does not convert.
struct Fields {
    // Numbers and words share the field's position as index: for "xsds" the values are number[0],
    // word[1], number[2] and word[3].
    uint32_t number[6] = {};
    std::string word[6];
    int32_t count = 0;
};

// A whole token as one number; a hexadecimal one may carry "0x".
bool ToNumber(const std::string& token, Field field, uint32_t& value) {
    const char* p = token.c_str();
    char* end = nullptr;
    // The C conversions set errno on overflow but do not clear it, so an old error would otherwise
    // reject a good token.
    errno = 0;
    if (field == HEX) {
        // strtoull accepts a sign and would turn "-1" into a huge unsigned value.
        if (*p == '-' || *p == '+')
            return false;
        const unsigned long long v = std::strtoull(p, &end, 16);
        if (end == p || *end != '\0' || errno != 0 || v > 0xFFFFFFFFull)
            return false;
        value = static_cast<uint32_t>(v);
        return true;
    }
    const long long v = std::strtoll(p, &end, 10);
    if (end == p || *end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX)
        return false;
    // A negative number is kept as its bit pattern, and the caller's cast to int32_t brings it
    // back: -1 is stored as 0xFFFFFFFF.
    value = static_cast<uint32_t>(static_cast<int32_t>(v));
    return true;
}

// Reading ends at the first absent or unconvertible field, so count is the length of the good
// prefix, which HandleLine compares with "needed".
Fields ReadFields(const std::vector<std::string>& tokens, const char* kinds) {
    Fields f;
    for (size_t i = 0; kinds[i] != '\0' && i + 1 < tokens.size(); ++i) {
        const Field kind = static_cast<Field>(kinds[i]);
        if (kind == WORD)
            f.word[i] = tokens[i + 1];
        else if (!ToNumber(tokens[i + 1], kind, f.number[i]))
            break;
        ++f.count;
    }
    return f;
}

// Returns an unowned pointer: the caller has to pass the symbol to a table or scope. The copied
// name is released to the symbol.
Symbol* NewSymbol(const std::string& name, SymbolType* type, uint32_t location) {
    auto* symbol = new Symbol(Text::DupString(name.c_str()).release(), 1);
    symbol->m_type = type;
    symbol->m_location = static_cast<int32_t>(location);
    return symbol;
}

// A 24-bit variable is addressed by its low three bytes of the word.
uint32_t Location24(uint32_t address) {
    // Addresses 0x100 to 0x103 all give 0x101.
    return (address & ~3u) + 1;
}

} // namespace

GenericExeParser::GenericExeParser(Code_Load_Target& target) : Top_File_Parser(target) {}

// Returns 0 when the file is taken and 1 when it is refused. A probe ends before the target type
// is checked or the file opened, so a probed file can still be refused on loading. Lines that do
// not fit cause a warning, not a failure.
int32_t GenericExeParser::ParseFile(const char* path, int32_t mode, int32_t& asmRowsPerLine) {
    asmRowsPerLine = 100;
    File_Name given;
    if (path == nullptr || given.set(path) != 0 || given.path() == nullptr ||
        !HasExtensionNoCase(given, "gxs"))
        return 1;
    if (mode == PROBE)
        return 0;
    if (!IsTpuOrETpuTarget(Target().GetTargetType()))
        return 1;
    File_Name full;
    AbsolutePath(given, full);
    FILE* file = full.open("r");
    if (file == nullptr) {
        TheScreen().Error("Unable to open Generic Executable Symbol file:\n", full.path());
        return 1;
    }
    Load(file);
    std::fclose(file);
    return 0;
}

void GenericExeParser::Load(FILE* file) {
    // The tables are replaced first; m_symbols and the cached m_tables pointers belong to one set
    // of tables and must change with it.
    Target().NewSymbolTables();
    m_symbols = &Target().GetSymbolTables();
    m_tables.clear();
    MakeBaseTypes();
    m_image = std::make_unique<uint8_t[]>(IMAGE_SIZE);
    m_spaces = std::make_unique<uint8_t[]>(IMAGE_SIZE);
    std::memset(m_image.get(), 0, IMAGE_SIZE);
    std::memset(m_spaces.get(), kNothingLoaded, IMAGE_SIZE);

    bool warned = false;
    std::string line;
    while (ReadTextLine(file, line)) {
        if (!HandleLine(line) && !warned) {
            TheScreen().Warning(kFormatProblem, "");
            warned = true;
        }
    }
    BuildCodeImage();
    char text[64];
    std::snprintf(text, sizeof text, "Generic Symbolic Executable version %d.%02d", 1, 1);
    Target().SetFileType(text);
}

// Row i of kBaseTypes becomes m_types[i], so the two orders must agree. The types are handed to
// the global table, and m_types only refers to them.
void GenericExeParser::MakeBaseTypes() {
    SymbolTable& global = *m_symbols->GetGlobalTable();
    for (int32_t i = 0; i < T_COUNT; ++i) {
        auto* type = new SymbolType(kBaseTypes[i].kind);
        type->m_name = kBaseTypes[i].name;
        type->m_size = kBaseTypes[i].size;
        global.AddType(type);
        m_types[i] = type;
    }
}

// False leaves the line without effect and lets Load give its single warning. A line without
// tokens counts as unfit too.
bool GenericExeParser::HandleLine(const std::string& line) {
    const std::vector<std::string> tokens = SplitTokens(line);
    if (tokens.empty())
        return false;
    int32_t format = -1;
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(kFormats)); ++i)
        if (tokens[0] == kFormats[i].keyword)
            format = i;
    if (format < 0)
        return false;
    const Fields f = ReadFields(tokens, kFormats[format].fields);
    if (f.count < kFormats[format].needed)
        return false;
    SymbolTable& global = *m_symbols->GetGlobalTable();
    const uint32_t address = f.number[0];
    switch (format) {
    case ENTRY16:
        // The bytes are stored first, so that an address outside the image is refused before flags
        // or source lines are recorded for it.
        if (!StoreBytes(address, f.number[1], 2, LOAD_KIND_ENTRIES))
            return false;
        Target().SetWordFlags(address, false, false, true);
        // The source line is field 4 and the file field 5, so both are known only when all six
        // fields converted.
        if (f.count == 6)
            AddLine(f.word[5], static_cast<int32_t>(f.number[4]), address, 0, true);
        return true;
    case OPCODE32:
        if (!StoreBytes(address, f.number[1], 4, LOAD_KIND_OPCODES))
            return false;
        AddLine(f.word[3], static_cast<int32_t>(f.number[2]), address, -1, false);
        Target().SetWordFlags(address, true, false, false);
        return true;
    case ABS32:
    case ABS8:
        global.AddSymbol(NewSymbol(f.word[1], m_types[format == ABS32 ? T_U32 : T_U8], address));
        return true;
    case ABS24:
        global.AddSymbol(NewSymbol(f.word[1], m_types[T_U24], Location24(address)));
        return true;
    case REL32:
    case REL24:
    case REL8: {
        ScopeBlock* scope = FunctionScope(f.word[1], f.number[2], f.word[5]);
        const Base_Type type = format == REL32 ? T_U32 : format == REL24 ? T_U24 : T_U8;
        Symbol* symbol = NewSymbol(f.word[3], m_types[type], format == REL24 ? Location24(address) : address);
        symbol->m_isChannelRelative = 1;
        // The number is reduced to 0 to 31 just as in FunctionScope, so that mask and scope name
        // the same function: 33 gives bit 1.
        symbol->m_functionMask = 1u << (f.number[2] & 31);
        scope->AddLocal(symbol);
        return true;
    }
    case CODE_LABEL: {
        Symbol* symbol = NewSymbol(f.word[3], m_types[T_LABEL], address);
        symbol->m_isAbsolute = 1;
        global.AddSymbol(symbol);
        return true;
    }
    case CF1:
        FunctionScope(f.word[1], f.number[2], f.word[5])
            ->AddLocal(NewSymbol(f.word[3], m_types[T_U1_CF], address));
        return true;
    default:
        return false;
    }
}

// Comparing the room left with count avoids a sum that could wrap: at 0xFFFE two bytes are left,
// so a four-byte opcode is refused.
bool GenericExeParser::StoreBytes(uint32_t address, uint32_t value, uint32_t count, uint8_t space) {
    // The image is 64 KB: a line whose bytes reach past it is a format problem, not a wrap.
    if (address >= IMAGE_SIZE || IMAGE_SIZE - address < count)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        // The most significant byte goes to the lowest address: 0x11223344 stored at 0x10 puts
        // 0x11 at 0x10 and 0x44 at 0x13.
        m_image[address + i] = static_cast<uint8_t>(value >> (8 * (count - 1 - i)));
        m_spaces[address + i] = space;
    }
    return true;
}

void GenericExeParser::AddLine(const std::string& file, int32_t line, uint32_t address, int16_t column,
                               bool entryList) {
    // The writer marks words without a source line by a line below 1 and a placeholder file.
    if (line < 1)
        return;
    // A failure here is reported as an internal error, yet the line still counts as handled and
    // its bytes stay stored.
    SymbolTable* table = FileTable(file);
    if (table == nullptr || table->AddLine(static_cast<uint32_t>(line), address, column, entryList) == 0)
        TheScreen().InternalError("Unable to add a line number entry", "");
}

// Looks in the cache, then through the existing tables ignoring case, and adds a table last. The
// cache spares the search for each further line of the same file; a failed addition is not cached
// and is tried again.
SymbolTable* GenericExeParser::FileTable(const std::string& file) {
    std::string key = file;
    for (char& c : key)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto it = m_tables.find(key);
    if (it != m_tables.end())
        return it->second;
    SymbolTable* table = nullptr;
    for (int32_t i = 0; i < m_symbols->CountTables() && table == nullptr; ++i) {
        const char* name = m_symbols->FileTable(i)->GetFileName();
        if (name != nullptr && Text::CompareNoCase(name, file.c_str()) == 0)
            table = const_cast<SymbolTable*>(m_symbols->FileTable(i));
    }
    if (table == nullptr)
        table = m_symbols->AddTable(file.c_str());
    if (table != nullptr)
        m_tables.emplace(std::move(key), table);
    return table;
}

// The number alone identifies the function, so the name and file matter only on the first line
// that mentions it; later lines get the scope made then.
ScopeBlock* GenericExeParser::FunctionScope(const std::string& functionName, uint32_t number,
                                            const std::string& file) {
    const int32_t function = static_cast<int32_t>(number & 31);
    ScopeBlock* scope = nullptr;
    if (m_symbols->FindScopeByFunctionNum(function, scope) && scope != nullptr)
        return scope;
    Symbol* symbol = NewSymbol(functionName, new SymbolType(KIND_FUNCTION), 0);
    symbol->m_isAbsolute = 1;
    symbol->m_functionMask = 1u << function;
    symbol->m_type->m_baseType = m_types[T_VOID];
    scope = new ScopeBlock(symbol);
    // The lines that lead here carry no code address for the function, so its symbol and scope get
    // fixed bounds instead.
    scope->m_entryAddr = 0;
    scope->m_startAddr = 0;
    scope->m_endAddr = 4;
    scope->m_exitAddr = 4;
    SymbolTable* table = FileTable(file);
    if (table == nullptr)
        table = m_symbols->GetGlobalTable();
    // The function type was made for this symbol alone and is not in a type list, so the table has
    // to adopt it.
    table->AdoptType(symbol->m_type);
    table->AddScope2(scope);
    return scope;
}

// Each run of neighbouring bytes with one load kind becomes one block. Entry words at 0 to 3
// followed by opcodes at 4 to 11 give two blocks, of 4 and 8 bytes, although nothing lies between
// them.
void GenericExeParser::BuildCodeImage() {
    uint32_t a = 0;
    while (a < IMAGE_SIZE) {
        const uint8_t space = m_spaces[a];
        if (space == kNothingLoaded) {
            ++a;
            continue;
        }
        const uint32_t start = a;
        while (a < IMAGE_SIZE && m_spaces[a] == space)
            ++a;
        Target().AddCodeBlock(m_image.get() + start, static_cast<int32_t>(a - start), LOAD_SPACE_PROGRAM,
                              start, space);
    }
}
