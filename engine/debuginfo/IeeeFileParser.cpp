/*
 * Loads an IEEE-695 object file into the target's code image and symbol tables. ParseFile reads
 * the whole file into memory, and ParseRecords walks it with one shared position, each handler
 * consuming exactly its own fields. State carried between records ties them together: names come
 * before the values and types that refer to them, block records decide how attributes and
 * assignments are read, and functions, statics and types wait until an outermost source file block
 * claims them. One malformed record ends the load, and Reset clears the working state before and
 * after.
 */
#include "engine/debuginfo/IeeeFileParser.h"

#include "engine/debuginfo/Code_Load_Target.h"
#include "engine/debuginfo/ElfFileParser.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"
#include "platform/win/Files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Record codes begin at 0xE0, above the functions and variable letters that can occur in an
// expression, which is how SubExpression notices that the next record has started.
enum Record : uint8_t {
    MB = 0xE0,
    ME = 0xE1,
    AS = 0xE2,
    SB = 0xE5,
    ST = 0xE6,
    SA = 0xE7,
    NI = 0xE8,
    AD = 0xEC,
    LD = 0xED,
    NN = 0xF0,
    AT = 0xF1,
    TY = 0xF2,
    RE = 0xF7,
    BB = 0xF8,
    BE = 0xF9,
};

// Variable letters after AS, AT and in expressions.
constexpr uint8_t kVarG = 0xC7;
constexpr uint8_t kVarI = 0xC9;
constexpr uint8_t kVarL = 0xCC;
constexpr uint8_t kVarN = 0xCE;
constexpr uint8_t kVarP = 0xD0;
constexpr uint8_t kVarS = 0xD3;
constexpr uint8_t kVarW = 0xD7;
constexpr uint8_t kAdd = 0xA5;
constexpr uint8_t kSubtract = 0xA6;
constexpr uint8_t kOpen = 0xBE;
constexpr uint8_t kClose = 0xBF;
constexpr uint8_t kTypeMore = 0xD4;
constexpr uint8_t kOmitted = 0x80;

// ParseModuleAttribute makes symbols for these four attributes and reads past other values.
constexpr uint32_t kAttrAutomatic = 1;
constexpr uint32_t kAttrStatic = 3;
constexpr uint32_t kAttrExternal = 8;
constexpr uint32_t kAttrRegister = 10;

// Register ids of D0 to D7 and then A0 to A7.
constexpr int32_t kFirstCpu32RegisterId = 175;
// With 16 registers the ids run from 175 to 190.
constexpr uint32_t kCpu32RegisterCount = 16;
// The unsigned 32-bit built-in type, the base of bit fields.
constexpr uint32_t kBitFieldBaseSlot = 18;

struct Built_In {
    uint32_t slot;
    uint32_t kind;
    int32_t size;
};

// The slot is the type index by which the file refers to the type. Several slots may describe the
// same thing: 16 and 20 are both signed 32-bit.
constexpr Built_In kBuiltIns[] = {
    {86, KIND_VOID, 0},  {19, KIND_SCHAR, 1},  {3, KIND_UCHAR, 1},   {23, KIND_SINT16, 2},
    {5, KIND_UINT16, 2}, {16, KIND_SINT32, 4}, {20, KIND_SINT32, 4}, {18, KIND_UINT32, 4},
    {7, KIND_UINT32, 4}, {10, KIND_FLOAT, 4},  {11, KIND_DOUBLE, 8},
};

// Returns a new[] buffer with its terminator, which the caller hands to a symbol or type.
char* CopyText(const std::string& text) {
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// A null name leaves the type unnamed, as for parameter nodes. The m_ownsName mark tells that the
// name is a copy belonging to this type.
SymbolType* NewNamedType(uint32_t kind, const char* name) {
    SymbolType* type = new SymbolType(kind);
    if (name) {
        type->m_name = CopyText(name);
        type->m_ownsName = 1;
    }
    return type;
}

} // namespace

IeeeFileParser::IeeeFileParser(Code_Load_Target& target) : Top_File_Parser(target) {}

// Reset may still pass left-over types to the target's global table, so the target must outlive
// the parser.
IeeeFileParser::~IeeeFileParser() {
    Reset();
}

// Empties a slot without destroying its types, so that pointers taken earlier through TypeAt stay
// valid.
void IeeeFileParser::Discard(Slot& slot) {
    if (!slot.type && slot.nodes.empty()) {
        return;
    }
    // A variable may still have the type: the global table keeps it, out of every list.
    SymbolTable& global = *Target().GetSymbolTables().GetGlobalTable();
    if (slot.type) {
        global.AdoptType(slot.type.release());
    }
    for (std::unique_ptr<SymbolType>& node : slot.nodes) {
        global.AdoptType(node.release());
    }
    slot.nodes.clear();
}

// Clears the parser's own state only; blocks, tables and symbols already given to the target stay
// there.
void IeeeFileParser::Reset() {
    for (Slot& slot : m_slots) {
        Discard(slot);
    }
    m_functions.clear();
    m_fileStatics.clear();
    m_droppedFunctions.clear();
    m_droppedStatics.clear();
    m_locals.clear();
    m_publics.clear();
    m_publicNames.clear();
    m_wVariables.clear();
    m_sections.clear();
    m_data.clear();
    m_pos = 0;
    m_ended = false;
    m_loadAddress = 0;
    m_loadedBytes = 0;
    // One is the neutral value, since LoadBytes multiplies the byte count by it.
    m_repeat = 1;
    m_section = 0;
    m_depth = 0;
    m_inTypes = m_inModuleScope = m_inSourceFile = false;
    m_depthFiles.clear();
    m_scope = nullptr;
    m_parameterCount = 0;
    m_file = nullptr;
    m_line = 0;
    // The global table received these types, so the pointers are just forgotten.
    std::fill(std::begin(m_builtIn), std::end(m_builtIn), nullptr);
}

// Returns 0 when the file is taken and 1 otherwise.
int32_t IeeeFileParser::ParseFile(const char* path, int32_t mode, int32_t& asmRowsPerLine) {
    asmRowsPerLine = ROWS_PER_LINE;
    FILE* file = path ? win::OpenFile(path, "rb") : nullptr;
    if (!file) {
        return 1;
    }
    // Stays -1 when seeking fails, which the size test then refuses. Two bytes are the least that
    // can hold both the first and the last record code.
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        size = std::ftell(file);
    }
    bool taken = size >= 2;
    uint8_t first = 0;
    uint8_t last = 0;
    taken = taken && std::fseek(file, 0, SEEK_SET) == 0 && std::fread(&first, 1, 1, file) == 1 &&
            std::fseek(file, size - 1, SEEK_SET) == 0 && std::fread(&last, 1, 1, file) == 1;
    taken = taken && first == MB && last == ME;
    // A probe is answered here, before the parser or the target has been changed.
    if (!taken || mode == PROBE) {
        std::fclose(file);
        return taken ? 0 : 1;
    }
    Reset();
    bool read = false;
    try {
        m_data.resize(size_t(size));
        read = std::fseek(file, 0, SEEK_SET) == 0 &&
               std::fread(m_data.data(), 1, m_data.size(), file) == m_data.size();
    } catch (const std::bad_alloc&) {
        // Too little memory for the file counts as a failed read, not as an error for the caller
        // to catch.
        read = false;
    }
    std::fclose(file);
    if (!read) {
        Reset();
        return 1;
    }
    // Has to follow Reset, which clears m_builtIn, and precede the records, whose types refer to
    // the built-in ones.
    MakeBuiltInTypes();
    const bool loaded = ParseRecords();
    // Runs on success and failure alike, so the file's bytes and the unclaimed functions and types
    // are not kept until the next load.
    Reset();
    if (!loaded) {
        return 1;
    }
    Target().SetFileType("IEEE-695");
    return 0;
}

void IeeeFileParser::MakeBuiltInTypes() {
    SymbolTable& global = *Target().GetSymbolTables().GetGlobalTable();
    for (const Built_In& b : kBuiltIns) {
        SymbolType* type = new SymbolType(b.kind);
        type->m_size = b.size;
        type->m_builtIn = 1;
        global.AddType(type);
        m_builtIn[b.slot] = type;
    }
}

// For a low index a type defined by the file takes precedence over the built-in one. An index that
// has neither gives null, so callers may store a null type.
SymbolType* IeeeFileParser::TypeAt(uint32_t index) const {
    if (index < FIRST_FILE_TYPE) {
        return m_slots[index].type ? m_slots[index].type.get() : m_builtIn[index];
    }
    return index < TYPE_SLOTS ? m_slots[index].type.get() : nullptr;
}

// ---- Encodings ----------------------------------------------------------------------------------------

bool IeeeFileParser::Byte(uint8_t& b) {
    if (AtEnd()) {
        return false;
    }
    b = m_data[m_pos++];
    return true;
}

// A byte up to 0x7F is the value itself; a larger one gives the count of value bytes that follow,
// highest first. 0x05 is 5, and 0x82 0x12 0x34 is 0x1234. With more than four bytes the low 32
// bits remain.
bool IeeeFileParser::Number(uint32_t& value) {
    if (AtEnd() || !IsNumberByte(Peek())) {
        return false;
    }
    const uint8_t b = m_data[m_pos++];
    if (b <= 0x7F) {
        value = b;
        return true;
    }
    const size_t count = b - 0x80u;
    // Compared with the bytes left instead of adding to m_pos, so a count cannot carry the read
    // past the end.
    if (count > m_data.size() - m_pos) {
        return false;
    }
    value = 0;
    for (size_t k = 0; k < count; ++k) {
        value = (value << 8) | m_data[m_pos++];
    }
    return true;
}

// OMITTED consumes the marker and leaves value unchanged; END means that neither a marker nor a
// readable number was found.
IeeeFileParser::Optional IeeeFileParser::OptionalNumber(uint32_t& value) {
    if (!AtEnd() && Peek() == kOmitted) {
        ++m_pos;
        return Optional::OMITTED;
    }
    return Number(value) ? Optional::PRESENT : Optional::END;
}

// A name is a length byte of at most 127 and that many characters without a terminator, so "abc"
// takes four bytes.
bool IeeeFileParser::Name(std::string& text) {
    uint8_t length = 0;
    if (!Byte(length) || length > 127 || length > m_data.size() - m_pos) {
        return false;
    }
    text.assign(reinterpret_cast<const char*>(m_data.data() + m_pos), length);
    m_pos += length;
    return true;
}

// A byte below 0x80 can only be a length here; a higher one belongs to the next item and stays
// unread. Absence is a success with present false, while a zero length is a present but empty
// name.
bool IeeeFileParser::OptionalName(std::string& text, bool& present) {
    present = !AtEnd() && Peek() < 0x80;
    if (!present) {
        text.clear();
        return true;
    }
    return Name(text);
}

// Passes over trailing fields that the caller has no use for and stops in front of the first byte
// that does not start a number.
bool IeeeFileParser::SkipNumbers() {
    uint32_t ignored = 0;
    while (!AtEnd() && IsNumberByte(Peek())) {
        if (!Number(ignored)) {
            return false;
        }
    }
    return true;
}

// The limit lets callers keep the index as a signed number and use it on m_slots without another
// check.
bool IeeeFileParser::TypeIndex(uint32_t& index) {
    return Number(index) && index < TYPE_SLOTS;
}

bool IeeeFileParser::Expression(uint32_t& value) {
    return SubExpression(value, 0, false);
}

// Evaluates postfix notation: operands are pushed, and an operator replaces the top two by its
// result. The bytes 0x0A 0x04 0xA6 push 10 and 4 and leave 6. The end is not marked by a length; a
// byte that cannot belong to an expression ends it and stays unread. The value is whatever is then
// on top of the stack.
bool IeeeFileParser::SubExpression(uint32_t& value, int32_t nesting, bool parenthesised) {
    uint32_t stack[EXPRESSION_STACK];
    int32_t top = 0;
    auto push = [&](uint32_t v) {
        // A value pushed onto a full stack is dropped, which keeps the write inside the array.
        if (top < EXPRESSION_STACK) {
            stack[top++] = v;
        }
    };
    for (;;) {
        if (AtEnd()) {
            return false;
        }
        const uint8_t b = Peek();
        if (IsNumberByte(b)) {
            uint32_t v = 0;
            if (!Number(v)) {
                return false;
            }
            push(v);
            continue;
        }
        if (b == kClose) {
            ++m_pos;
            break;
        }
        if (b == kAdd || b == kSubtract) {
            ++m_pos;
            if (top < 2) {
                return false;
            }
            // The right operand was pushed last and comes off first, which matters for
            // subtraction. Both operations wrap at 32 bits.
            const uint32_t right = stack[--top];
            const uint32_t left = stack[--top];
            push(b == kAdd ? left + right : left - right);
            continue;
        }
        if (b == kOpen) {
            ++m_pos;
            uint32_t inner = 0;
            // The nesting limit bounds the recursion, whatever number of open parentheses the file
            // contains.
            if (nesting + 1 >= EXPRESSION_STACK || !SubExpression(inner, nesting + 1, true)) {
                return false;
            }
            push(inner);
            continue;
        }
        if (b == kVarW) {
            ++m_pos;
            uint32_t n = 0;
            if (!Number(n)) {
                return false;
            }
            // A W variable must have been assigned by an earlier record; an unknown one fails the
            // expression.
            auto w = m_wVariables.find(n);
            if (w == m_wVariables.end()) {
                return false;
            }
            push(w->second);
            continue;
        }
        if (b == kVarG) {
            // The reader keeps no execution start of its own.
            ++m_pos;
            push(0);
            continue;
        }
        if ((b >= 0xA0 && b <= 0xBF) || (b >= 0xC1 && b <= 0xDF)) {
            return false; // I, R, X, L, P, S and every other function or variable
        }
        if (parenthesised) {
            return false; // a parenthesis that does not close
        }
        break; // 0x80 or a byte from 0x89 that is no function: the next item
    }
    // An expression without a value is an error, so callers for which it is optional test
    // StartsExpression first.
    if (top == 0) {
        return false;
    }
    value = stack[top - 1];
    return true;
}

// ---- Records ----------------------------------------------------------------------------------------

bool IeeeFileParser::ParseRecords() {
    // Only an ME record ends the loop normally. Running out of bytes before it makes Byte fail and
    // with it the load, and bytes after it are not read.
    while (!m_ended) {
        uint8_t code = 0;
        if (!Byte(code) || !ParseRecord(code)) {
            return false;
        }
    }
    return true;
}

// A false return stops the whole load: records are read without a length, so after a bad one the
// start of the next is unknown.
bool IeeeFileParser::ParseRecord(uint8_t code) {
    std::string text;
    uint32_t n = 0;
    uint32_t v = 0;
    bool present = false;
    switch (code) {
    case MB:
        return Name(text) && OptionalName(text, present);
    case ME:
        m_ended = true;
        return true;
    case AS:
        return ParseAssignment();
    // These codes are taken as complete in themselves, with no operands to consume.
    case 0xE3:
    case 0xE4:
    case 0xEA:
    case 0xEB:
    case 0xEF:
        return true;
    case SB:
        if (!Number(n)) {
            return false;
        }
        m_section = n;
        // Keeps an existing entry, whose name, base or size may already be set.
        m_sections.try_emplace(n);
        return true;
    case ST: {
        if (!Number(n)) {
            return false;
        }
        Section& section = m_sections[n];
        // Passes over the type letters that may stand between the section number and its name.
        while (!AtEnd() && Peek() >= 0xC1 && Peek() <= 0xDF) {
            ++m_pos;
        }
        if (!OptionalName(text, present)) {
            return false;
        }
        if (present) {
            section.name = text;
        }
        return true;
    }
    case SA:
        if (!Number(n)) {
            return false;
        }
        m_sections.try_emplace(n);
        // Alignment and page size: each may be left out, and two numbers in a row read as one expression.
        for (int32_t k = 0; k < 2; ++k) {
            if (StartsExpression() && !Expression(v)) {
                return false;
            }
        }
        return true;
    case NI: {
        if (!Number(n) || !Name(text)) {
            return false;
        }
        // The set of names lets ParseModuleAttribute recognise public variables; the map by number
        // receives the address from a later assignment.
        m_publicNames.insert(text);
        m_publics[n] = Public_Name{0, text};
        return true;
    }
    case AD:
        if (!Number(n)) {
            return false;
        }
        // One letter L or M may follow the number and has to be consumed, or it would be taken for
        // the next record code.
        if (OptionalNumber(v) == Optional::PRESENT && !AtEnd() && (Peek() == 'L' || Peek() == 'M')) {
            ++m_pos;
        }
        return true;
    case LD:
        return LoadBytes();
    case 0xEE:
        return Number(n);
    case NN: {
        if (!Number(n) || !Name(text)) {
            return false;
        }
        // Reusing a number replaces the old name and its symbol link, so later assignments reach
        // the new name only.
        m_locals[n] = Local_Name{0, text, nullptr};
        return true;
    }
    case AT:
        return ParseAttribute();
    case TY:
        return ParseType();
    case RE:
        if (!Expression(v)) {
            return false;
        }
        // Holds for the next load record, which sets the count back to 1.
        m_repeat = v;
        return true;
    case BB:
        return ParseBlockBegin();
    case BE:
        return ParseBlockEnd();
    default:
        return false;
    }
}

// Adds n bytes, repeated m_repeat times, at the current load address: 2 bytes with a repeat of 3
// make a 6-byte block. The address then moves on, so consecutive load records need no new
// assignment.
bool IeeeFileParser::LoadBytes() {
    uint32_t n = 0;
    if (!Number(n) || n > m_data.size() - m_pos) {
        return false;
    }
    const uint8_t* bytes = m_data.data() + m_pos;
    m_pos += n;
    // Two 32-bit factors can exceed 32 bits, so the product is formed in 64.
    const uint64_t total = uint64_t(n) * m_repeat;
    m_repeat = 1;
    // A block may end exactly at the 4 GB limit but not cross it. The second test counts the whole
    // file's bytes so far, so many small records cannot exceed the memory limit either.
    if (uint64_t(m_loadAddress) + total > 0x100000000ull ||
        m_loadedBytes + total > ElfFileParser::MAX_MEMORY_SIZE) {
        return false;
    }
    // Also keeps the copy loop from running with n equal to 0, when it would make no progress.
    if (total == 0) {
        return true;
    }
    // The repeats are consecutive copies: one block holds them all.
    std::vector<uint8_t> image;
    try {
        image.resize(size_t(total));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (uint64_t at = 0; at < total; at += n) {
        std::memcpy(image.data() + at, bytes, n);
    }
    Target().AddCodeBlock(image.data(), int32_t(total), LOAD_SPACE_PROGRAM, m_loadAddress, LOAD_KIND_OPCODES);
    m_loadAddress += uint32_t(total);
    m_loadedBytes += total;
    return true;
}

// Reads a letter, a number and a value expression; the letter selects what the number refers to.
// The G form has no number and its value is read but not kept.
bool IeeeFileParser::ParseAssignment() {
    uint8_t letter = 0;
    uint32_t n = 0;
    uint32_t v = 0;
    if (!Byte(letter)) {
        return false;
    }
    if (letter == kVarG) {
        return Expression(v);
    }
    if (!Number(n) || !Expression(v)) {
        return false;
    }
    switch (letter) {
    case kVarI: {
        auto p = m_publics.find(n);
        // The public name must have been declared by an NI record first.
        if (p == m_publics.end()) {
            return false;
        }
        p->second.value = v;
        return true;
    }
    case kVarL: {
        auto s = m_sections.find(n);
        if (s == m_sections.end()) {
            return false;
        }
        s->second.base = v;
        // A section base also moves the load address, so data may follow without a separate P
        // assignment.
        m_loadAddress = v;
        return true;
    }
    case kVarN: {
        // Inside a source file block an N assignment gives the code address of the line that the
        // preceding attribute left in m_line; the name number plays no part.
        if (m_inSourceFile) {
            if (m_file && m_file->AddLine(m_line, v, -1, false) == 0) {
                return false;
            }
            return true;
        }
        auto l = m_locals.find(n);
        if (l == m_locals.end()) {
            return false;
        }
        l->second.value = v;
        // The symbol copied the value when its attribute was read, so a value that arrives later
        // has to be written to it as well.
        if (l->second.symbol) {
            l->second.symbol->m_location = int32_t(v);
        }
        return true;
    }
    case kVarP:
        m_loadAddress = v;
        return true;
    case kVarS: {
        auto s = m_sections.find(n);
        if (s == m_sections.end()) {
            return false;
        }
        s->second.size = v;
        return true;
    }
    case kVarW:
        m_wVariables[n] = v;
        return true;
    default:
        return false;
    }
}

// The enclosing block decides the meaning: a line number in a source file, a variable in module
// scope, and otherwise numbers to be passed over. The flags are set by ParseBlockBegin.
bool IeeeFileParser::ParseAttribute() {
    uint8_t letter = 0;
    if (!Byte(letter) || (letter != kVarI && letter != kVarN)) {
        return false;
    }
    if (letter == kVarN && m_inSourceFile) {
        uint32_t name = 0, type = 0, attribute = 0, line = 0, column = 0;
        if (!Number(name) || !Number(type) || !Number(attribute) || !Number(line) || !Number(column)) {
            return false;
        }
        // The line waits here for the N assignment that supplies its address.
        m_line = line;
        return true;
    }
    if (letter == kVarN && m_inModuleScope) {
        return ParseModuleAttribute();
    }
    return SkipNumbers();
}

// Makes a symbol from a named local, a type index and an attribute. The name must already be
// declared. Other attributes, and automatic or register variables outside a function, have their
// numbers consumed and no symbol made.
bool IeeeFileParser::ParseModuleAttribute() {
    uint32_t n = 0, t = 0, a = 0;
    if (!Number(n)) {
        return false;
    }
    auto l = m_locals.find(n);
    if (l == m_locals.end() || !TypeIndex(t) || !Number(a)) {
        return false;
    }
    Local_Name& local = l->second;
    if (local.name.empty()) {
        return SkipNumbers();
    }
    const bool inFunction = m_scope != nullptr;
    if (a == kAttrStatic || a == kAttrExternal) {
        auto symbol = std::make_unique<Symbol>(CopyText(local.name), 1);
        symbol->m_type = TypeAt(t);
        symbol->m_location = int32_t(local.value);
        symbol->m_isAbsolute = 1;
        // Taken before ownership moves on, so that a later N assignment can still correct the
        // location.
        local.symbol = symbol.get();
        if (inFunction) {
            m_scope->AddStatic(symbol.release());
        } else if (m_publicNames.count("_" + local.name)) {
            // Public names carry a leading underscore: "count" is global when an NI record
            // declared "_count".
            Target().GetSymbolTables().GetGlobalTable()->AddSymbol(symbol.release());
        } else {
            // No table is known for the file yet; the next outermost source file block takes the
            // static over.
            m_fileStatics.push_back(std::move(symbol));
        }
        return SkipNumbers();
    }
    if ((a == kAttrAutomatic || a == kAttrRegister) && inFunction) {
        uint32_t v = 0;
        if (!Number(v)) {
            return false;
        }
        if (a == kAttrRegister) {
            uint32_t ignored = 0;
            OptionalNumber(ignored);
        }
        Symbol* symbol = new Symbol(CopyText(local.name), 1);
        symbol->m_type = TypeAt(t);
        if (a == kAttrAutomatic) {
            // The number is read as signed, so 0xFFFFFFFC is an offset of -4.
            symbol->m_location = int32_t(v);
        } else {
            // Register 8 becomes id 183, which is A0; numbers from 16 on give id 0.
            const int32_t id = v < kCpu32RegisterCount ? kFirstCpu32RegisterId + int32_t(v) : 0;
            symbol->m_location = Target().RegisterIndexOf(id);
            symbol->m_isRegister = 1;
        }
        // The function's type tells how many parameters there are. That many variables are taken
        // as parameters in file order, and the rest become locals.
        if (m_scope->CountParameters() < m_parameterCount) {
            m_scope->AddParameter(symbol);
        } else {
            m_scope->AddLocal(symbol);
        }
        return SkipNumbers();
    }
    return SkipNumbers();
}

// Reads definitions for slot n until a byte that continues none of them. When one record holds
// several definitions, the last that makes a type stays in the slot.
bool IeeeFileParser::ParseType() {
    uint32_t n = 0;
    if (!Number(n) || n >= TYPE_SLOTS) {
        return false;
    }
    for (;;) {
        if (!SkipNumbers()) {
            return false;
        }
        if (AtEnd()) {
            return false;
        }
        const uint8_t b = Peek();
        if (b == kTypeMore) {
            ++m_pos;
            uint32_t ignored = 0;
            if (!Number(ignored)) {
                return false;
            }
            continue;
        }
        if (b != kVarN) {
            // The byte is left unread, as it starts the next record.
            return true;
        }
        ++m_pos;
        uint32_t m = 0;
        uint8_t letter = 0;
        if (!Number(m)) {
            return false;
        }
        auto l = m_locals.find(m);
        if (l == m_locals.end() || !Byte(letter)) {
            return false;
        }
        Slot made;
        if (!ParseTypeLetter(letter, l->second.name.c_str(), made)) {
            // A half-read type goes to the global table as well, so its nodes keep an owner.
            Discard(made);
            return false;
        }
        // A letter that makes no type leaves the slot's earlier type in place.
        if (made.type) {
            // Has to come before the move, which would destroy the old type while symbols may
            // still point to it.
            Discard(m_slots[n]);
            m_slots[n] = std::move(made);
        }
    }
}

// Builds one type in the slot. References to other types are kept as indexes in m_pendingBase,
// because the other type may be defined later; ResolveFileTypes turns them into pointers. Members,
// literals and parameters are owned by slot.nodes and linked by plain pointers.
bool IeeeFileParser::ParseTypeLetter(uint8_t letter, const char* name, Slot& slot) {
    uint32_t a = 0, b = 0;
    auto node = [&](uint32_t kind, const char* text) {
        slot.nodes.emplace_back(NewNamedType(kind, text));
        return slot.nodes.back().get();
    };
    switch (letter) {
    case 'N': {
        slot.type.reset(NewNamedType(KIND_ENUM, name));
        slot.type->m_size = 4;
        // The chain starts at the type itself, so the first literal needs no special case.
        SymbolType* last = slot.type.get();
        for (;;) {
            std::string text;
            bool present = false;
            if (!OptionalName(text, present)) {
                return false;
            }
            // There is no count: the list ends where the next byte is not a name length.
            if (!present) {
                return true;
            }
            if (!Number(a)) {
                return false;
            }
            SymbolType* literal = node(KIND_LITERAL, text.c_str());
            literal->m_literalValue = int32_t(a);
            last->m_nextMember = literal;
            last = literal;
        }
    }
    case 'S':
    case 'U': {
        slot.type.reset(NewNamedType(letter == 'S' ? KIND_STRUCT : KIND_UNION, name));
        if (!Number(a)) {
            return false;
        }
        slot.type->m_size = int32_t(a);
        SymbolType* last = slot.type.get();
        for (;;) {
            std::string text;
            bool present = false;
            if (!OptionalName(text, present)) {
                return false;
            }
            if (!present) {
                return true;
            }
            if (!TypeIndex(a) || !Number(b)) {
                return false;
            }
            // An unnamed member has its fields consumed but is not added to the chain.
            if (text.empty()) {
                continue;
            }
            SymbolType* member = node(KIND_MEMBER, text.c_str());
            member->m_pendingBase = int32_t(a);
            member->m_offset = int32_t(b);
            last->m_nextMember = member;
            last = member;
        }
    }
    case 'x': {
        uint32_t ignored = 0, returned = 0, count = 0;
        // Three numbers come before the return type and one follows the parameters; they are read
        // only to keep the position right.
        if (!Number(ignored) || !Number(ignored) || !Number(ignored) || !TypeIndex(returned) ||
            !Number(count)) {
            return false;
        }
        slot.type.reset(NewNamedType(KIND_FUNCTION, name));
        slot.type->m_pendingBase = int32_t(returned);
        SymbolType* last = slot.type.get();
        for (uint32_t k = 0; k < count; ++k) {
            if (!TypeIndex(a)) {
                return false;
            }
            SymbolType* parameter = node(KIND_PARAMETER, nullptr);
            parameter->m_pendingBase = int32_t(a);
            last->m_nextParameter = parameter;
            last = parameter;
        }
        return Number(ignored);
    }
    case 'P':
        if (!TypeIndex(a)) {
            return false;
        }
        slot.type.reset(NewNamedType(KIND_POINTER, name));
        slot.type->m_size = 4;
        slot.type->m_pendingBase = int32_t(a);
        return true;
    case 'Z':
        if (!TypeIndex(a) || !Number(b)) {
            return false;
        }
        slot.type.reset(NewNamedType(KIND_ARRAY, name));
        slot.type->m_pendingBase = int32_t(a);
        // The file gives the highest index: 9 means a length of 10.
        slot.type->m_length = int32_t(b + 1);
        return true;
    case 'g':
        if (!Number(a) || !Number(b)) {
            return false;
        }
        if (a != 0) {
            slot.type.reset(NewNamedType(KIND_BITFIELD, name));
            slot.type->m_size = int32_t(b);
            // Set directly, since the base is a built-in type and needs no later resolving.
            slot.type->m_baseType = m_builtIn[kBitFieldBaseSlot];
        }
        return true;
    case 'T':
        if (!TypeIndex(a)) {
            return false;
        }
        slot.type.reset(NewNamedType(KIND_TYPEDEF, name));
        slot.type->m_pendingBase = int32_t(a);
        return true;
    default:
        // An unknown letter is no error; ParseType skips the numbers that follow it.
        return true;
    }
}

// Reads the header belonging to the block type and prepares the state for the records inside.
// Depth rises only after a header was read completely. Types 2, 10 and 11 are merely read past,
// and an unknown type fails because its fields cannot be skipped.
bool IeeeFileParser::ParseBlockBegin() {
    uint32_t type = 0, size = 0, n = 0, v = 0;
    std::string name, text;
    if (!Number(type) || m_depth >= MAX_BLOCK_DEPTH) {
        return false;
    }
    SymbolTableManager& manager = Target().GetSymbolTables();
    // Resizing also drops entries left by deeper blocks that have ended, so each level starts
    // without a file.
    m_depthFiles.resize(size_t(m_depth) + 1, nullptr);
    m_depthFiles[size_t(m_depth)] = nullptr;
    switch (type) {
    case 1:
    case 2:
    case 3:
        if (!Number(size) || !Name(name)) {
            return false;
        }
        if (type == 1) {
            // Local name numbers start afresh with a type block of kind 1.
            m_locals.clear();
            m_inTypes = true;
        } else if (type == 3) {
            m_inModuleScope = true;
            for (auto& f : m_functions) {
                // Unclaimed functions are set aside, not destroyed, because m_locals may still
                // point to their symbols and a later assignment would write through that pointer.
                m_droppedFunctions.push_back(std::move(f));
            }
            for (auto& s : m_fileStatics) {
                m_droppedStatics.push_back(std::move(s));
            }
            m_functions.clear();
            m_fileStatics.clear();
        }
        break;
    case 4: {
        uint32_t t = 0, start = 0;
        if (!Number(size) || !Name(name) || !Number(n) || !TypeIndex(t) || !Expression(start)) {
            return false;
        }
        Symbol* function = new Symbol(CopyText(name), 1);
        function->m_location = int32_t(start);
        function->m_isAbsolute = 1;
        function->m_type = TypeAt(t);
        auto block = std::make_unique<ScopeBlock>(function);
        block->SetEntryAddr(start);
        // The start lies two bytes past the entry: an entry at 0x1000 gives a start of 0x1002.
        block->SetStartAddr(start + 2);
        // The list owns the scope; m_scope only marks where following variables belong.
        m_scope = block.get();
        m_parameterCount = function->m_type ? function->m_type->CountParameters() : 0;
        m_functions.push_back(std::move(block));
        break;
    }
    case 5: {
        if (!Number(size) || !Name(name)) {
            return false;
        }
        // Once this field is present or marked as omitted, five more numbers have to follow.
        if (OptionalNumber(n) != Optional::END) {
            for (int32_t k = 0; k < 5; ++k) {
                if (!Number(n)) {
                    return false;
                }
            }
        }
        m_inSourceFile = true;
        // An existing table is reused, so a file that appears in several blocks collects its lines
        // in one place.
        SymbolTable* table = manager.FindTable(name.c_str());
        if (!table) {
            table = manager.AddTable(name.c_str());
        }
        if (!table) {
            return false;
        }
        m_file = table;
        m_depthFiles[size_t(m_depth)] = table;
        // Only an outermost file claims the waiting types, functions and statics; a nested file
        // block merely redirects the lines.
        if (m_depth == 0) {
            // Completes the types and moves them from the slots into the table, after which TypeAt
            // no longer finds them; the waiting symbols already hold their pointers.
            ResolveFileTypes(*table);
            for (auto& f : m_functions) {
                table->AddScope(f.release());
            }
            for (auto& s : m_fileStatics) {
                table->AddSymbol(s.release());
            }
            m_functions.clear();
            m_fileStatics.clear();
        }
        break;
    }
    case 6: {
        uint32_t start = 0;
        if (!Number(size) || !Name(name) || !Number(n) || !Number(n) || !Expression(start)) {
            return false;
        }
        // Outside a function the header is consumed without making a scope.
        if (m_scope) {
            ScopeBlock* block = new ScopeBlock();
            block->SetStartAddr(start);
            block->m_parent = m_scope;
            m_scope->AddChild(block);
            m_scope = block;
            // Variables of an inner block are then all locals.
            m_parameterCount = 0;
        }
        break;
    }
    case 10:
        if (!Number(size) || !Name(name) || !Name(text) || !Number(n) || !Name(text)) {
            return false;
        }
        for (int32_t k = 0; k < 6; ++k) {
            if (!Number(n)) {
                return false;
            }
        }
        break;
    case 11:
        if (!Number(size) || !Name(name) || !Number(n) || !Number(n) || !Expression(v)) {
            return false;
        }
        OptionalNumber(n);
        break;
    default:
        return false;
    }
    ++m_depth;
    return true;
}

// Closes the innermost block; the end address is optional. An end without an open block is an
// error.
bool IeeeFileParser::ParseBlockEnd() {
    uint32_t end = 0;
    bool hasEnd = false;
    if (StartsExpression()) {
        if (!Expression(end)) {
            return false;
        }
        hasEnd = true;
    }
    if (m_depth == 0) {
        return false;
    }
    --m_depth;
    if (m_depth == 0) {
        m_inTypes = m_inModuleScope = m_inSourceFile = false;
        return true;
    }
    if (m_inSourceFile) {
        // Returns line entries to the nearest enclosing file, passing over levels that hold none.
        // After a nested file at depth 1 ends, the file of depth 0 is current again.
        for (int32_t d = m_depth - 1; d >= 0; --d) {
            if (size_t(d) < m_depthFiles.size() && m_depthFiles[size_t(d)]) {
                m_file = m_depthFiles[size_t(d)];
                break;
            }
        }
    } else if (m_inModuleScope && m_scope) {
        if (hasEnd) {
            m_scope->SetEndAddr(end);
        }
        // Back to the enclosing scope; a null m_scope is how ParseModuleAttribute knows that it is
        // outside a function.
        m_scope = m_scope->m_parent;
    }
    return true;
}

// ---- Types of a source file -------------------------------------------------------------------------

void IeeeFileParser::ResolveFileTypes(SymbolTable& table) {
    auto resolve = [&](SymbolType* t) {
        // A negative m_pendingBase means no reference, and a base that was set directly, as for
        // bit fields, is kept.
        if (!t->m_baseType && t->m_pendingBase >= 0) {
            t->m_baseType = TypeAt(uint32_t(t->m_pendingBase));
        }
    };
    for (uint32_t k = FIRST_FILE_TYPE; k < TYPE_SLOTS; ++k) {
        Slot& slot = m_slots[k];
        if (!slot.type) {
            continue;
        }
        resolve(slot.type.get());
        for (std::unique_ptr<SymbolType>& node : slot.nodes) {
            resolve(node.get());
            SymbolType* base = node->m_baseType;
            // A member of bit-field type becomes the bit field itself. With a 3-bit type it takes
            // size 3 and the unsigned 32-bit base, so users of the member need not look one type
            // further.
            if (node->m_kind == KIND_MEMBER && base && base->m_kind == KIND_BITFIELD) {
                node->m_kind = KIND_BITFIELD;
                node->m_size = base->m_size;
                node->m_baseType = base->m_baseType;
            }
        }
    }
    // A separate pass, because a base may sit in a higher slot and the sizes need the whole chain
    // linked.
    for (uint32_t k = FIRST_FILE_TYPE; k < TYPE_SLOTS; ++k) {
        if (m_slots[k].type) {
            SizeFromBase(m_slots[k].type.get());
        }
    }
    // Comes last: the first pass looks types up in the slots, which are empty after this. The
    // pointers between types stay valid, as only the ownership moves.
    for (uint32_t k = FIRST_FILE_TYPE; k < TYPE_SLOTS; ++k) {
        Slot& slot = m_slots[k];
        if (slot.type) {
            table.AddType(slot.type.release());
        }
        for (std::unique_ptr<SymbolType>& node : slot.nodes) {
            table.AddType(node.release());
        }
        slot.nodes.clear();
    }
}

// Fills in sizes that the file leaves out. The chain is collected first and then worked from its
// far end, so each base is sized before its user: a typedef of a 10-element array of 2-byte
// integers gives 20 for the array and then 20 for the typedef.
void IeeeFileParser::SizeFromBase(SymbolType* type) {
    auto sizable = [](const SymbolType* t) { return t->m_kind == KIND_ARRAY || t->m_kind == KIND_TYPEDEF; };
    // The unsized arrays and typedefs down the chain; a cyclic chain ends where it comes back.
    std::vector<SymbolType*> chain;
    // The length limit ends the walk when types refer to each other in a circle.
    for (SymbolType* t = type; t && sizable(t) && t->m_size == 0 && chain.size() <= TYPE_SLOTS;
         t = t->m_baseType) {
        chain.push_back(t);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        SymbolType* t = *it;
        const SymbolType* base = t->m_baseType;
        // Without a sized base the type keeps size 0.
        if (t->m_size != 0 || !base || base->m_size == 0) {
            continue;
        }
        if (t->m_kind == KIND_TYPEDEF) {
            t->m_size = base->m_size;
        } else {
            // Multiplied in 64 bits, where two 32-bit factors cannot overflow; a result outside
            // the 32-bit range is stored as INT32_MAX.
            const int64_t size = int64_t(base->m_size) * t->m_length;
            t->m_size = size > INT32_MAX || size < INT32_MIN ? INT32_MAX : int32_t(size);
        }
    }
}
