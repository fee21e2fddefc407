/*
 * Reads a Byte Craft COD file for the eTPU into a code image, line tables, symbols and scopes of
 * the load target. ParseFile checks the first directory block, and Load then follows the chain of
 * directories, reading the sections each one points to. Every section passes through the single
 * buffer m_block, so a block must be used up before the next is read. Functions and scopes wait in
 * m_functions and m_scopes until PlaceScopes joins them by address. The image is written only
 * after the last directory, because line records decide which bytes are entry words.
 */
#include "engine/debuginfo/CodFileParser.h"

#include "common/File_Name.h"
#include "common/Setting_Id.h"
#include "common/Target_Type.h"
#include "common/Text.h"
#include "engine/debuginfo/BaseTrans.h"
#include "engine/debuginfo/Code_Load_Target.h"
#include "engine/debuginfo/Register_Table.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/SymbolValue.h"
#include "platform/win/Files.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <iterator>
#include <new>

namespace {

namespace s = setting_id;

// Block numbers are cut to 24 bits, both for seeking and in the warnings.
constexpr uint32_t kBlockMask = 0xFFFFFF;
// 85 records of 6 bytes take 510 bytes; whatever follows them in the block is not read as a
// record.
constexpr uint32_t kLineRecordsPerBlock = 85;
constexpr uint32_t kLineRecordSize = 6;
constexpr uint32_t kShortNameSize = 64;
// A message record never starts this close to the end of its block.
constexpr uint32_t kLastMessageStart = 506;
// Scoped symbols with values from 0x7000F000 to 0x7000FFFF are left out.
constexpr uint32_t kSkippedBand = 0x7000F000;
// A scoped value from 0x7F000000 to 0x7F00FFFF places the variable in a register, whose code is
// the low 16 bits.
constexpr uint32_t kRegisterBand = 0x7F000000;

constexpr uint8_t kFlagCode = 0x80;
constexpr uint8_t kFlagStatement = 0x40;
constexpr uint8_t kFlagEntry = 0x20;
// A record with this flag makes no entry. In the second line pass it can also be read as plain
// code when its address directly follows the previous one.
constexpr uint8_t kFlagFollowOn = 0x10;
// This bit is cleared as a record is read, so the later comparisons of the whole flag byte hold
// with or without it.
constexpr uint8_t kFlagIgnored = 0x04;
// This cancels kFlagEntry on the same record.
constexpr uint8_t kFlagNoEntry = 0x02;

struct Base_Type_Row {
    int32_t index;
    const char* name;
    uint32_t kind;
    int32_t size;
};

// The values index both kBaseTypes and m_baseTypes, so a new type needs its row at the same
// position and a matching BASE_TYPE_COUNT.
enum Base_Type : int32_t {
    T_INT8,
    T_UINT8,
    T_INT16,
    T_UINT16,
    T_SINT24,
    T_UINT24,
    T_SINT32,
    T_UINT32,
    T_VOID,
    T_SFRACT8,
    T_UFRACT8,
    T_SFRACT16,
    T_UFRACT16,
    T_SFRACT24,
    T_UFRACT24,
    T_SACCUM8_7,
    T_UACCUM8_8,
    T_SACCUM8_15,
    T_UACCUM8_16,
    T_FLOAT,
    T_LABEL,
};

constexpr Base_Type_Row kBaseTypes[] = {
    {T_INT8, "int8", KIND_SINT8, 1},
    {T_UINT8, "uint8", KIND_UINT8, 1},
    {T_INT16, "int16", KIND_SINT16, 2},
    {T_UINT16, "uint16", KIND_UINT16, 2},
    {T_SINT24, "sint24", KIND_SINT24, 3},
    {T_UINT24, "uint24", KIND_UINT24, 3},
    {T_SINT32, "sint32", KIND_SINT32, 4},
    {T_UINT32, "uint32", KIND_UINT32, 4},
    {T_VOID, "void", KIND_VOID, 0},
    {T_SFRACT8, "sfract8", KIND_SFRACT8, 1},
    {T_UFRACT8, "ufract8", KIND_UFRACT8, 1},
    {T_SFRACT16, "sfract16", KIND_SFRACT16, 2},
    {T_UFRACT16, "ufract16", KIND_UFRACT16, 2},
    {T_SFRACT24, "sfract24", KIND_SFRACT24, 3},
    {T_UFRACT24, "ufract24", KIND_UFRACT24, 3},
    {T_SACCUM8_7, "saccum8_7", KIND_SACCUM8_7, 2},
    {T_UACCUM8_8, "uaccum8_8", KIND_UACCUM8_8, 2},
    {T_SACCUM8_15, "saccum8_15", KIND_SACCUM8_15, 3},
    {T_UACCUM8_16, "uaccum8_16", KIND_UACCUM8_16, 3},
    {T_FLOAT, "float", KIND_FLOAT, 4},
    {T_LABEL, "label", KIND_LABEL, 4},
};
static_assert(std::size(kBaseTypes) == CodFileParser::BASE_TYPE_COUNT);

// A row out of order would give symbols the wrong type without any error at run time, so the order
// is checked at compile time.
constexpr bool BaseTypeRowsInOrder() {
    for (size_t i = 0; i < std::size(kBaseTypes); ++i)
        if (kBaseTypes[i].index != static_cast<int32_t>(i))
            return false;
    return true;
}
static_assert(BaseTypeRowsInOrder());

// The COD codes of the eTPU registers and the register each names.
struct Register_Code {
    uint32_t code;
    int32_t id;
};

constexpr Register_Code kRegisterCodes[] = {
    {0, s::ETPU_A},         {177, s::ETPU_P},       {178, s::ETPU_SR},        {179, s::ETPU_DIOB},
    {180, s::ETPU_ERTA},    {181, s::ETPU_ERTB},    {182, s::ETPU_TCR1},      {183, s::ETPU_TCR2},
    {184, s::ETPU_TRR},     {185, s::ETPU_B},       {186, s::ETPU_D},         {187, s::ETPU_MACH},
    {188, s::ETPU_MACL},    {189, s::ETPU_TPR},     {190, s::ETPU_RAR},       {191, s::ETPU_C},
    {192, s::ETPU_LINK},    {193, s::ETPU_CHAN},    {194, s::ETPU_CHAN},      {244, s::ETPU_P_7_0},
    {245, s::ETPU_P_15_8},  {246, s::ETPU_P_23_16}, {247, s::ETPU_P_31_24},   {248, s::ETPU_P_15_0},
    {249, s::ETPU_P_31_16}, {250, s::ETPU_P_31_0},  {251, s::ETPU_CHAN_BASE},
};

// Codes 193 and 194 name the same register, but a symbol of code 194 gets the channel structure as
// its type and is hidden.
constexpr uint32_t kChannelStructCode = 194;

// These ranges cover exactly the codes listed in kRegisterCodes; a row added there outside them
// would not be recognized as a register.
bool IsRegisterCode(uint32_t code) {
    return code == 0 || (code >= 177 && code <= 194) || (code >= 244 && code <= 251);
}

// The codes of plain typed variables: their type and whether their address has bit 0 set (the
// 24-bit kinds, which sit in the low three bytes of a word).
struct Typed_Code {
    uint32_t code;
    int32_t type;
    bool odd;
};

constexpr Typed_Code kTypedCodes[] = {
    {2, T_INT8, false},        {3, T_INT16, false},       {4, T_UINT8, false},
    {5, T_UINT16, false},      {138, T_UINT24, true},     {139, T_SINT24, true},
    {140, T_UINT32, false},    {141, T_SINT32, false},    {144, T_FLOAT, false},
    {195, T_UFRACT8, false},   {196, T_SFRACT8, false},   {203, T_UFRACT16, false},
    {204, T_SFRACT16, false},  {211, T_UFRACT24, true},   {212, T_SFRACT24, true},
    {219, T_UACCUM8_8, false}, {220, T_SACCUM8_7, false}, {227, T_UACCUM8_16, true},
    {228, T_SACCUM8_15, true},
};

const Typed_Code* FindTypedCode(uint32_t code) {
    for (const Typed_Code& row : kTypedCodes)
        if (row.code == code)
            return &row;
    return nullptr;
}

constexpr uint32_t kLabelCode = 46;
constexpr uint32_t kConstantCode = 47;
constexpr uint32_t kFirstFunctionCode = 16;
constexpr uint32_t kLastFunctionCode = 30;
// The eight codes from 126 to 133 stand for single bits, counted downwards: 133 is bit 0 and 126
// is bit 7.
constexpr uint32_t kFirstBitCode = 126;
constexpr uint32_t kLastBitCode = 133;
constexpr uint32_t kArraySizeCode = 137;
constexpr uint32_t kArrayUint24Code = 165;
constexpr uint32_t kArraySint24Code = 166;

uint16_t Little16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Little32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// A counted string of a field of size bytes: at most size - 1 characters, ending at a zero byte.
std::string CountedText(const uint8_t* field, size_t size) {
    // A count of 40 in a 12-byte field is cut to 11, which keeps the read inside the field.
    const size_t length = std::min<size_t>(field[0], size - 1);
    const char* text = reinterpret_cast<const char*>(field + 1);
    return std::string(text, strnlen(text, length));
}

// The symbol takes over the duplicated name, and the caller owns the symbol until it hands it to a
// table or scope.
Symbol* NewSymbol(const char* name) {
    return new Symbol(Text::DupString(name).release(), 1);
}

// The name of a file as the tables know it: name and extension.
std::string TableName(const std::string& name) {
    File_Name path;
    // A name that cannot be split is used whole. Line records look tables up by this same result,
    // so the name must be shortened in one way only.
    if (path.set(name.c_str()) != 0 || path.strip_dir() != 0 || path.path() == nullptr)
        return name;
    return path.path();
}

// Bits 26 to 30 hold the value 1 for a variable in a channel frame; bit 31 is ignored.
bool IsChannelFrame(uint32_t value) {
    return ((value >> 26) & 0x1F) == 1;
}

// Bits 20 to 24 give the function number. For 0x04300010 the frame test holds and the number is 3,
// so the mask becomes 8. Other values leave the symbol as it is.
void MarkChannelFrame(Symbol* symbol, uint32_t value) {
    if (IsChannelFrame(value)) {
        symbol->m_isChannelRelative = 1;
        symbol->m_functionMask = 1u << ((value >> 20) & 0x1F);
    }
}

} // namespace

CodFileParser::CodFileParser(Code_Load_Target& target) : Top_File_Parser(target) {}

CodFileParser::~CodFileParser() {
    CloseFile();
}

void CodFileParser::CloseFile() {
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

// Text too long for the buffers is cut off. The result is always false, so that a reader can
// report and return in one statement.
bool CodFileParser::Malformed(const char* format, ...) {
    char problem[400];
    va_list args;
    va_start(args, format);
    std::vsnprintf(problem, sizeof problem, format, args);
    va_end(args);
    char text[600];
    std::snprintf(text, sizeof text, "The COD file cannot be read:\n%s.\n", problem);
    Target().SetLoadWarning(text);
    return false;
}

// The bytes are copied out because p may be unaligned. Load creates m_trans, so this cannot be
// called before it; on a little-endian host the bytes 00 00 12 34 give 0x1234.
uint32_t CodFileParser::BigEndian32(const uint8_t* p) const {
    uint32_t stored = 0;
    std::memcpy(&stored, p, sizeof stored);
    return m_trans->TransUInt(stored);
}

// Replaces the contents of m_block, so pointers into the previous block now see other data. A
// block cut short by the end of the file counts as a failure.
bool CodFileParser::ReadBlock(uint32_t block) {
    const uint64_t offset = uint64_t{block & kBlockMask} * BLOCK_SIZE;
    return m_file != nullptr && std::fseek(m_file, static_cast<long>(offset), SEEK_SET) == 0 &&
           std::fread(m_block, 1, BLOCK_SIZE, m_file) == BLOCK_SIZE;
}

// Decodes the directory from m_block into a local copy and stores it only if it is accepted, so a
// rejected block leaves m_directory as it was. The compiler and processor names must match
// exactly, including case.
bool CodFileParser::ParseDirectory() {
    const uint8_t* b = m_block;
    Directory d;
    for (int32_t i = 0; i < 128; ++i)
        d.codeIndex[i] = Little16(b + 2 * i);
    d.version = CountedText(b + 330, 20);
    d.compiler = CountedText(b + 350, 12);
    d.fileNames = {Little16(b + 430), Little16(b + 432)};
    d.lines = {Little16(b + 434), Little16(b + 436)};
    d.addressSize = b[438];
    d.page = Little16(b + 439);
    d.next = Little16(b + 441);
    d.codType = Little16(b + 451);
    d.processor = CountedText(b + 453, 9);
    d.longSymbols = {Little16(b + 462), Little16(b + 464)};
    d.messages = {Little16(b + 466), Little16(b + 468)};
    d.scopedSymbols = {Little16(b + 470), Little16(b + 472)};
    d.longFileNames = {Little16(b + 478), Little16(b + 480)};
    const bool sizeKnown =
        d.addressSize == 0 || d.addressSize == 2 || d.addressSize == 3 || d.addressSize == 4;
    const bool taken = sizeKnown && d.compiler == "BCLETPUC" &&
                       (d.processor == "ETPU" || d.processor == "eTPU2") && d.codType != 0;
    if (!taken)
        return false;
    m_directory = std::move(d);
    return true;
}

// Returns 0 for success and 1 for failure. The row count is set even when the file is refused.
int32_t CodFileParser::ParseFile(const char* path, int32_t mode, int32_t& asmRowsPerLine) {
    asmRowsPerLine = 100;
    m_base = 0;
    CloseFile();
    m_file = path ? win::OpenFile(path, "rb") : nullptr;
    if (m_file == nullptr)
        return 1;
    if (!ReadBlock(0) || !ParseDirectory()) {
        CloseFile();
        return 1;
    }
    // A probe stops after the first directory, before anything is written to the target.
    if (mode == PROBE) {
        CloseFile();
        return 0;
    }
    const bool loaded = Load();
    CloseFile();
    // These members only serve the load. Symbols and scopes that found a home have been released
    // from the owning pointers by now, so clearing destroys only the leftovers.
    m_functions.clear();
    m_scopes.clear();
    m_image.reset();
    m_entryWords.reset();
    return loaded ? 0 : 1;
}

bool CodFileParser::Load() {
    m_trans = std::make_unique<SwapTrans>();
    m_global = Target().GetSymbolTables().GetGlobalTable();
    m_etpuRegisters = Target().GetTargetType() == target_type::ETPU_SIM ||
                      Target().GetTargetType() == target_type::ETPU_DBG ||
                      Target().GetTargetType() == target_type::ETPU_TB;
    m_fileNames.clear();
    m_functions.clear();
    m_scopes.clear();
    // The base types must exist before the first symbol is read, since symbols take their types
    // from m_baseTypes.
    MakeBaseTypes();

    // The allocation does not throw, so a shortage of memory ends as a load warning.
    m_image.reset(new (std::nothrow) uint8_t[IMAGE_SIZE]);
    m_entryWords.reset(new (std::nothrow) uint8_t[IMAGE_SIZE]);
    if (!m_image || !m_entryWords)
        return Malformed("no memory for its code image");
    std::memset(m_image.get(), 0, IMAGE_SIZE);
    std::memset(m_entryWords.get(), 0, IMAGE_SIZE);
    // An empty range is written as a lowest address of all ones and an end of 0, so the first
    // block or entry sets both through min and max or a plain comparison.
    m_lowestLoaded = 0xFFFFFFFF;
    m_loadedEnd = 0;
    m_lowestMarked = 0xFFFFFFFF;
    m_markedEnd = 0;

    for (;;) {
        // The order matters. Code blocks set the loaded range that the second line pass tests, and
        // file names make the tables that lines go into. The first line pass gives PlaceScopes
        // addresses to choose tables by, and long symbols supply the functions that scopes claim.
        if (!ReadCodeBlocks() || !ReadFileNames() || !ReadLineRecords(1) || !ReadLongSymbols() ||
            !ReadScopedSymbols())
            return false;
        // The lines of the first pass served to place the scopes. With the scopes in place, the
        // second pass can choose its records by address and builds the lines anew.
        Target().GetSymbolTables().ClearAllLines();
        if (!ReadLineRecords(2) || !ReadMessages())
            return false;
        if (m_directory.next == 0)
            break;
        // Block numbers count from the current directory: from base 40, a next value of 25 leads
        // to block 65. The base moves only after the new directory has been accepted.
        const uint32_t next = m_base + m_directory.next;
        if (!ReadBlock(next))
            return Malformed("the directory at block %u cannot be read", next & kBlockMask);
        if (!ParseDirectory())
            return Malformed("block %u is not a directory", next & kBlockMask);
        m_base = next;
    }

    // Every directory must have been read by now, since a run of code or entry words may be
    // completed by a later one.
    WriteImage();
    MakeEntryTableSymbols(*m_global);
    Target().GetSymbolTables().Prune();
    char fileType[64];
    // The compiler, version and processor come from the last directory of the chain.
    std::snprintf(fileType, sizeof fileType, "Byte Craft COD, %s, %s", m_directory.compiler.c_str(),
                  m_directory.version.c_str());
    Target().SetFileType(fileType);
    Target().SetCompilerTarget(m_directory.processor == "eTPU2" ? 2 : 1);
    return true;
}

SymbolType* CodFileParser::NewType(uint32_t kind, SymbolTable& owner) {
    auto* type = new SymbolType(kind);
    owner.AddType(type);
    return type;
}

void CodFileParser::MakeBaseTypes() {
    for (const Base_Type_Row& row : kBaseTypes) {
        SymbolType* type = NewType(row.kind, *m_global);
        type->m_name = row.name;
        type->m_size = row.size;
        m_baseTypes[row.index] = type;
    }
    m_chanStruct = MakeChanStructType(Target(), *m_global, "ORVchannel");
    MakeRegisterCcType(Target(), *m_global, "CC");
}

// Codes are translated only for the three eTPU targets. Any other target, or a code not in the
// table, is looked up with id 0.
int32_t CodFileParser::RegisterRow(uint32_t code) const {
    int32_t id = 0;
    if (m_etpuRegisters) {
        for (const Register_Code& row : kRegisterCodes)
            if (row.code == code)
                id = row.id;
    }
    return Target().RegisterIndexOf(id);
}

bool CodFileParser::ReadCodeBlocks() {
    bool holdsCode = false;
    for (uint16_t word : m_directory.codeIndex)
        holdsCode = holdsCode || word != 0;
    // The page is checked only when the directory holds code, so one that carries just symbols or
    // lines may have any page number. The check keeps the copy below inside the image.
    if (holdsCode && m_directory.page >= IMAGE_SIZE / 0x10000)
        return Malformed("the directory at block %u holds code of page %u, beyond the two pages of an image",
                         m_base & kBlockMask, m_directory.page);
    for (uint32_t i = 0; i < 128; ++i) {
        const uint16_t word = m_directory.codeIndex[i];
        if (word == 0)
            continue;
        if (!ReadBlock(m_base + word))
            return Malformed("code block %u cannot be read", (m_base + word) & kBlockMask);
        // Each index word covers one block of the page. With blocks of 512 bytes, word 2 of page 1
        // lands at 0x10400. A zero word means no block, and its part of the image stays as it was.
        const uint32_t address = uint32_t{m_directory.page} * 0x10000 + i * BLOCK_SIZE;
        std::memcpy(m_image.get() + address, m_block, BLOCK_SIZE);
        m_lowestLoaded = std::min(m_lowestLoaded, address);
        // The end lies one past the last loaded byte.
        m_loadedEnd = std::max(m_loadedEnd, address + BLOCK_SIZE);
    }
    return true;
}

// Splits the loaded range into runs of bytes with the same mark. If 0x000 to 0x5FF is loaded and
// 0x200 to 0x23F is marked, the target gets opcodes, entries and opcodes in three blocks. Gaps
// between loaded blocks are passed on as zeros.
void CodFileParser::WriteImage() {
    if (m_loadedEnd == 0)
        return;
    uint32_t start = m_lowestLoaded;
    while (start < m_loadedEnd) {
        const uint8_t mark = m_entryWords[start];
        uint32_t end = start + 1;
        while (end < m_loadedEnd && m_entryWords[end] == mark)
            ++end;
        Target().AddCodeBlock(m_image.get() + start, static_cast<int32_t>(end - start), LOAD_SPACE_PROGRAM,
                              start, mark == 1 ? LOAD_KIND_ENTRIES : LOAD_KIND_OPCODES);
        start = end;
    }
}

// The position of a name is the file number used by line records, so the order must be kept. Long
// names take precedence over short ones, and a directory with neither keeps the names of the one
// before.
bool CodFileParser::ReadFileNames() {
    SymbolTableManager& tables = Target().GetSymbolTables();
    std::vector<std::string> names;
    if (m_directory.longFileNames.first != 0) {
        for (uint32_t b = m_directory.longFileNames.first; b <= m_directory.longFileNames.last; ++b) {
            if (!ReadBlock(m_base + b))
                return Malformed("file-name block %u cannot be read", (m_base + b) & kBlockMask);
            // Each block holds one long name, which starts at byte 1 and ends at a zero or at the
            // end of the block. An empty one still takes up a file number.
            const char* text = reinterpret_cast<const char*>(m_block + 1);
            names.emplace_back(text, strnlen(text, BLOCK_SIZE - 1));
        }
    } else if (m_directory.fileNames.first != 0) {
        bool ended = false;
        for (uint32_t b = m_directory.fileNames.first; b <= m_directory.fileNames.last && !ended; ++b) {
            if (!ReadBlock(m_base + b))
                return Malformed("file-name block %u cannot be read", (m_base + b) & kBlockMask);
            for (uint32_t at = 0; at < BLOCK_SIZE && !ended; at += kShortNameSize) {
                std::string name = CountedText(m_block + at, kShortNameSize);
                // The first empty field ends the whole list, not just its block.
                ended = name.empty();
                if (!ended)
                    names.push_back(std::move(name));
            }
        }
    } else {
        return true;
    }
    m_fileNames.clear();
    for (const std::string& name : names) {
        m_fileNames.push_back(TableName(name));
        if (tables.AddTable(m_fileNames.back().c_str()) == nullptr)
            return Malformed("no symbol table can be made for %s", m_fileNames.back().c_str());
    }
    return true;
}

// Turns line records into table lines. A record is held as pending until a later one shows where
// the next line begins, so repeated records of a line add it once. Pass 1 takes every record; pass
// 2 keeps those that the placed scopes or the loaded code justify. Entry records are handled apart
// from this, in both passes.
bool CodFileParser::ReadLineRecords(int32_t pass) {
    const Block_Range range = m_directory.lines;
    if (range.first == 0)
        return true;
    SymbolTableManager& tables = Target().GetSymbolTables();
    constexpr uint16_t kNone = 0xFFFF;
    uint16_t pendingLine = kNone;
    uint16_t pendingAddress = kNone;
    SymbolTable* pendingTable = nullptr;
    uint16_t lastLine = 0;
    uint16_t lastAddress = 0;
    // The deferred line is one set aside when a statement record with further flags interrupts it;
    // a later plain record at a higher address adds it.
    SymbolTable* deferredTable = nullptr;
    uint16_t deferredLine = 0;
    uint16_t deferredAddress = 0;
    bool gap = false;
    uint16_t previousAddress = kNone;
    bool failed = false;
    // Line 0 stands for no line, which the map never holds.
    auto add = [&](SymbolTable* table, uint32_t line, uint32_t address) {
        if (line != 0 && table->AddLine(line, address, -1, false) == 0)
            failed = true;
    };
    // Pending data needs a table and at least one of the two values set.
    auto pendingExists = [&] { return !(pendingLine == kNone && pendingAddress == kNone) && pendingTable; };

    for (uint32_t b = range.first; b <= range.last; ++b) {
        if (!ReadBlock(m_base + b))
            return Malformed("line block %u cannot be read", (m_base + b) & kBlockMask);
        SymbolTable* table = nullptr;
        // The table is looked up again at the start of each block and whenever the file changes.
        // Unused records count too: a zeroed one names file 0, which must therefore exist.
        int32_t tableIndex = -1;
        for (uint32_t r = 0; r < kLineRecordsPerBlock; ++r) {
            const uint8_t* p = m_block + r * kLineRecordSize;
            Line_Record record{p[0], static_cast<uint8_t>(p[1] & ~kFlagIgnored), Little16(p + 2),
                               Little16(p + 4)};
            if (record.file != tableIndex) {
                tableIndex = record.file;
                if (record.file >= m_fileNames.size())
                    return Malformed("a line record names file %u of %zu", record.file, m_fileNames.size());
                table = tables.FindTable(m_fileNames[record.file].c_str());
                if (table == nullptr)
                    return Malformed("no symbol table holds the lines of %s",
                                     m_fileNames[record.file].c_str());
            }
            const uint32_t address = record.address;
            const bool plain = record.flags == 0 || record.flags == kFlagCode;
            // In pass 2 a record outside every table's address range still counts if its flags are
            // plain and its address lies in the loaded range but outside the marked entries.
            const bool selected = pass == 1 || tables.FindTableByAddress(address) != nullptr ||
                                  (address >= m_lowestLoaded && address <= m_loadedEnd &&
                                   (address < m_lowestMarked || address > m_markedEnd) && plain);
            if (selected) {
                if (pass == 2) {
                    // A follow-on record exactly 4 bytes after the last selected one, such as
                    // 0x104 after 0x100, is treated as plain code. The sum is cut to 16 bits to
                    // match the record's address.
                    if (record.flags == (kFlagCode | kFlagFollowOn) &&
                        record.address == static_cast<uint16_t>(previousAddress + 4))
                        record.flags = kFlagCode;
                    previousAddress = record.address;
                }
                const uint16_t line = record.line;
                if (line != 0 && (record.flags & kFlagStatement) != 0) {
                    // A record with exactly these two flags is added at once, after the pending
                    // line if that lies lower. It then becomes pending itself, so that the records
                    // after it are compared with it.
                    if (record.flags == (kFlagCode | kFlagStatement)) {
                        if (lastAddress < record.address && pendingTable != nullptr && pendingExists())
                            add(pendingTable, lastLine, lastAddress);
                        add(table, line, record.address);
                        pendingLine = line;
                        pendingAddress = record.address;
                        pendingTable = table;
                        lastLine = line;
                        lastAddress = record.address;
                        gap = false;
                    } else {
                        // Any other statement record is not added. It ends the pending line, which
                        // is saved as deferred if its last address lies below this record.
                        if (pendingExists() && lastAddress < record.address) {
                            deferredTable = pendingTable;
                            deferredLine = lastLine;
                            deferredAddress = lastAddress;
                            gap = true;
                        }
                        pendingLine = kNone;
                        pendingAddress = kNone;
                        pendingTable = nullptr;
                    }
                } else if (line != 0 && (record.flags == 0 || record.flags == kFlagCode)) {
                    // Both line and address must differ before the pending line is flushed. A
                    // record that repeats either one leaves it waiting.
                    if (line != pendingLine && record.address != pendingAddress) {
                        if (deferredTable != nullptr) {
                            if (deferredAddress < record.address)
                                add(deferredTable, deferredLine, deferredAddress);
                            deferredTable = nullptr;
                        }
                        if (pendingExists()) {
                            if (gap && int32_t{deferredAddress} < int32_t{pendingAddress} - 4)
                                add(pendingTable, pendingLine - 1u, deferredAddress + 4u);
                            add(pendingTable, pendingLine, pendingAddress);
                            gap = false;
                        }
                        pendingLine = line;
                        pendingAddress = record.address;
                        pendingTable = table;
                        lastLine = line;
                    }
                    if (record.flags == kFlagCode) {
                        lastLine = line;
                        if (record.address == pendingAddress) {
                            pendingLine = line;
                            pendingTable = table;
                        }
                    }
                    lastAddress = record.address;
                }
            }
            // This runs even for records that pass 2 did not select, so clearing the lines between
            // the passes loses no entry line.
            if (record.line != 0 && (record.flags & kFlagEntry) != 0 &&
                (record.flags & (kFlagFollowOn | kFlagNoEntry)) == 0) {
                if (table->AddLine(record.line, address, 0, true) == 0)
                    failed = true;
                Target().SetWordFlags(address, false, false, true);
                // An entry takes two bytes, and both are marked so that WriteImage keeps them in
                // one run. The address has 16 bits, so even its second byte stays inside the
                // two-page image.
                m_entryWords[address] = 1;
                m_entryWords[address + 1] = 1;
                m_lowestMarked = std::min(m_lowestMarked, address);
                if (address > m_markedEnd)
                    m_markedEnd = address + 1;
            }
            if (failed)
                return Malformed("a line cannot be added");
        }
    }
    // No further record will flush the last pending line, so it is added here, at the latest line
    // and address seen.
    if (pendingExists())
        add(pendingTable, lastLine, lastAddress);
    return failed ? Malformed("a line cannot be added") : true;
}

// Location holds a register index rather than an address, which m_isRegister tells apart. Only the
// channel structure is hidden and typed differently from uint32.
Symbol* CodFileParser::RegisterSymbol(const char* name, uint32_t code) {
    Symbol* symbol = NewSymbol(name);
    symbol->m_isRegister = 1;
    symbol->m_location = RegisterRow(code);
    symbol->m_type = code == kChannelStructCode ? m_chanStruct : m_baseTypes[T_UINT32];
    symbol->m_hidden = code == kChannelStructCode ? 1 : 0;
    return symbol;
}

Symbol* CodFileParser::AbsoluteSymbol(const char* name, SymbolType* type, uint32_t location) {
    Symbol* symbol = NewSymbol(name);
    symbol->m_isAbsolute = 1;
    symbol->m_type = type;
    symbol->m_location = static_cast<int32_t>(location);
    return symbol;
}

// The value is stored in the symbol itself, so a constant has no location.
Symbol* CodFileParser::ConstantSymbol(const char* name, uint32_t value) {
    auto* symbol = new Symbol(Text::DupString(name).release(), 1,
                              new SymbolValue(KIND_UINT32, static_cast<int32_t>(value)));
    symbol->m_isConstant = 1;
    symbol->m_type = m_baseTypes[T_UINT32];
    return symbol;
}

// Makes a new type for each symbol, because the bit position is kept in the type.
SymbolType* CodFileParser::BitType(uint32_t code) {
    SymbolType* type = NewType(KIND_BITFIELD, *m_global);
    type->m_name = "_Bool";
    type->m_size = 1;
    type->m_offset = static_cast<int32_t>(kLastBitCode - code);
    type->m_standalone = 1;
    return type;
}

// Starts as one element of 4 bytes. A later size record for the same name writes the real size
// into this type, so each array needs a type of its own.
SymbolType* CodFileParser::ArrayType(uint32_t code) {
    SymbolType* type = NewType(KIND_ARRAY, *m_global);
    type->m_baseType = m_baseTypes[code == kArrayUint24Code ? T_UINT24 : T_SINT24];
    type->m_size = 4;
    type->m_length = 1;
    return type;
}

// The code selects the kind of symbol, and an unknown code is ignored without a warning.
// Everything goes into the global table except functions, which wait in m_functions for a scope.
void CodFileParser::MakeLongSymbol(const char* name, uint16_t code, uint32_t value) {
    if (IsRegisterCode(code)) {
        m_global->AddSymbol(RegisterSymbol(name, code));
    } else if (const Typed_Code* row = FindTypedCode(code)) {
        // For a 24-bit type at 0x100 the location becomes 0x101, past the top byte of the
        // big-endian word.
        m_global->AddSymbol(AbsoluteSymbol(name, m_baseTypes[row->type], row->odd ? value | 1 : value));
    } else if (code >= kFirstFunctionCode && code <= kLastFunctionCode) {
        std::unique_ptr<Symbol> symbol(AbsoluteSymbol(name, nullptr, value & 0xFFFF));
        // Bit 23 marks a thread, bits 16 to 20 its function number and the low 16 bits the
        // address. The value 0x830400 is thus a thread of function 3, mask 8, at 0x400.
        const bool thread = (value & 0x800000) != 0;
        if (thread)
            symbol->m_functionMask = 1u << ((value >> 16) & 0x1F);
        symbol->m_type = NewType(thread ? KIND_ETPU_THREAD : KIND_FUNCTION, *m_global);
        symbol->m_type->m_baseType = m_baseTypes[T_VOID];
        m_functions.push_back(std::move(symbol));
    } else if (code >= kFirstBitCode && code <= kLastBitCode) {
        m_global->AddSymbol(AbsoluteSymbol(name, BitType(code), value));
    } else if (code == kLabelCode) {
        m_global->AddSymbol(AbsoluteSymbol(name, m_baseTypes[T_LABEL], value));
    } else if (code == kConstantCode) {
        m_global->AddSymbol(ConstantSymbol(name, value));
    } else if (code == kArraySizeCode) {
        if (Symbol* array = m_global->FindGlobal(name); array != nullptr && array->m_type != nullptr) {
            array->m_type->m_size = static_cast<int32_t>(value);
            array->m_type->m_length = static_cast<int32_t>(value / 4);
        }
    } else if (code == kArrayUint24Code || code == kArraySint24Code) {
        m_global->AddSymbol(AbsoluteSymbol(name, ArrayType(code), value | 1));
    }
}

// A record is a length byte, the name, a little-endian code of 2 bytes and a big-endian value of
// 4, so a name of three characters takes 10 bytes.
bool CodFileParser::ReadLongSymbols() {
    m_functions.clear();
    const Block_Range range = m_directory.longSymbols;
    if (range.first == 0)
        return true;
    for (uint32_t b = range.first; b <= range.last; ++b) {
        if (!ReadBlock(m_base + b))
            return Malformed("symbol block %u cannot be read", (m_base + b) & kBlockMask);
        uint32_t at = 0;
        while (at < BLOCK_SIZE && m_block[at] != 0) {
            const uint32_t length = m_block[at];
            // Records do not continue in the next block. One that would cross the end is dropped,
            // and reading goes on with the following block.
            if (at + length + 7 > BLOCK_SIZE)
                break;
            const std::string name(reinterpret_cast<const char*>(m_block + at + 1), length);
            const uint16_t code = Little16(m_block + at + 1 + length);
            const uint32_t value = BigEndian32(m_block + at + 3 + length);
            MakeLongSymbol(name.c_str(), code, value);
            at += length + 7;
        }
    }
    return true;
}

void CodFileParser::ClassifyScopedSymbol(Symbol* symbol, uint32_t value) {
    // The unsigned subtraction tests both ends at once, since a value below the band wraps to a
    // large number. The value 0x7F0000B9 gives code 185, whose register index replaces the
    // location set by the caller.
    if (value - kRegisterBand <= 0xFFFF) {
        symbol->m_location = RegisterRow(value & 0xFFFF);
        symbol->m_isRegister = 1;
        m_currentScope->AddLocal(symbol);
        return;
    }
    symbol->m_isAbsolute = 1;
    MarkChannelFrame(symbol, value);
    m_currentScope->AddStatic(symbol);
}

// Adds a symbol to the current scope, which must not be null. Constants and register variables
// become locals, and variables in memory become statics. Codes that match no branch are ignored.
void CodFileParser::MakeScopedSymbol(const char* name, uint16_t code, uint32_t value) {
    if (value - kSkippedBand <= 4095)
        return;
    // Only the low 16 bits are an address here; the upper ones carry the register band or
    // channel-frame data. The second form sets bit 0 for 24-bit data, so 0x04300010 gives 0x10 and
    // 0x11.
    const uint32_t a = value & 0xFFFF;
    const uint32_t b = (value & 0xFFFE) | 1;
    if (IsRegisterCode(code)) {
        m_currentScope->AddLocal(RegisterSymbol(name, code));
    } else if (const Typed_Code* row = FindTypedCode(code)) {
        Symbol* symbol = NewSymbol(name);
        symbol->m_type = m_baseTypes[row->type];
        symbol->m_location = static_cast<int32_t>(row->odd ? b : a);
        ClassifyScopedSymbol(symbol, value);
    } else if (code >= kFirstBitCode && code <= kLastBitCode) {
        Symbol* symbol = AbsoluteSymbol(name, BitType(code), a);
        MarkChannelFrame(symbol, value);
        m_currentScope->AddStatic(symbol);
    } else if (code == kLabelCode) {
        // A label goes to the global table even inside a scope, with its full value as the
        // location.
        m_global->AddSymbol(AbsoluteSymbol(name, m_baseTypes[T_LABEL], value));
    } else if (code == kConstantCode) {
        m_currentScope->AddLocal(ConstantSymbol(name, value));
    } else if (code == kArraySizeCode) {
        Symbol* array = m_currentScope->FindStatic(name);
        if (array == nullptr || array->m_type == nullptr || array->m_type->m_kind != KIND_ARRAY)
            return;
        const SymbolType* element = array->m_type->m_baseType;
        // 24-bit elements occupy a 4-byte word each, so 12 bytes of uint24 make 3 elements. A
        // missing or unsized element type also counts as 4, which rules out a division by zero.
        const uint32_t size = element == nullptr || element->m_size == 3 || element->m_size <= 0
                                  ? 4
                                  : static_cast<uint32_t>(element->m_size);
        array->m_type->m_size = static_cast<int32_t>(value);
        array->m_type->m_length = static_cast<int32_t>(value / size);
    } else if (code == kArrayUint24Code || code == kArraySint24Code) {
        Symbol* symbol = AbsoluteSymbol(name, ArrayType(code), b);
        MarkChannelFrame(symbol, value);
        m_currentScope->AddStatic(symbol);
    }
}

// A record named __LOCAL opens a scope, and the symbols after it belong to that scope until the
// next such record, even across blocks. Symbols before the first scope are skipped.
bool CodFileParser::ReadScopedSymbols() {
    m_scopes.clear();
    m_currentScope = nullptr;
    const Block_Range range = m_directory.scopedSymbols;
    if (range.first == 0)
        return true;
    for (uint32_t b = range.first; b <= range.last; ++b) {
        if (!ReadBlock(m_base + b))
            return Malformed("scope block %u cannot be read", (m_base + b) & kBlockMask);
        uint32_t at = 0;
        while (at < BLOCK_SIZE && m_block[at] != 0) {
            const uint32_t length = m_block[at];
            // The name is read before the record's size is checked, so its length is limited to
            // what is left of the block.
            const std::string name(reinterpret_cast<const char*>(m_block + at + 1),
                                   std::min(length, BLOCK_SIZE - at - 1));
            const bool scope = name == "__LOCAL";
            // A scope record carries two 4-byte addresses instead of a 2-byte code and a 4-byte
            // value. With its name of 7 characters it takes 16 bytes.
            const uint32_t size = length + (scope ? 9 : 7);
            if (at + size > BLOCK_SIZE)
                break;
            const uint8_t* fields = m_block + at + 1 + length;
            if (scope) {
                const uint32_t start = BigEndian32(fields);
                const uint32_t end = BigEndian32(fields + 4);
                auto block = std::make_unique<ScopeBlock>();
                block->SetEntryAddr(start);
                block->SetStartAddr(start);
                block->SetEndAddr(end);
                block->SetExitAddr(end);
                // The plain pointer stays valid while m_scopes grows, because only the owning
                // pointers move, not the scope itself.
                m_currentScope = block.get();
                m_scopes.push_back(std::move(block));
            } else if (m_currentScope != nullptr) {
                MakeScopedSymbol(name.c_str(), Little16(fields), BigEndian32(fields + 2));
            }
            at += size;
        }
    }
    PlaceScopes();
    // Functions that no scope claimed are destroyed here and never reach a table.
    m_functions.clear();
    return true;
}

// First gives function scopes to tables, then hangs the others under the scope that encloses them,
// and last names the owners of channel variables. Scopes that fit nowhere are destroyed when
// m_scopes is cleared.
void CodFileParser::PlaceScopes() {
    SymbolTableManager& tables = Target().GetSymbolTables();
    const size_t count = m_scopes.size();
    std::vector<ScopeBlock*> kept(count, nullptr);

    // Each function can be claimed once, so of several scopes with the same start the last one in
    // the file becomes the function's. The others are left for the second pass.
    for (size_t i = count; i-- > 0;) {
        ScopeBlock* scope = m_scopes[i].get();
        auto match =
            std::find_if(m_functions.begin(), m_functions.end(), [&](const std::unique_ptr<Symbol>& f) {
                return static_cast<uint32_t>(f->m_location) == scope->m_startAddr;
            });
        if (match == m_functions.end())
            continue;
        // Ownership must be released before the erase, which would otherwise delete the symbol the
        // scope now points to.
        scope->m_functionSymbol = match->release();
        m_functions.erase(match);
        // The scope goes to the first table that maps its start to a line and has lines beyond it.
        // Without such a table it stays with the global one.
        SymbolTable* home = m_global;
        for (SymbolTable* t = tables.FirstTable(); t != nullptr; t = tables.NextTable()) {
            if (t->AddressToLine(scope->m_startAddr, false) != 0 &&
                t->HighestLineAddress(false) > scope->m_startAddr) {
                home = t;
                break;
            }
        }
        home->AddScope(m_scopes[i].release());
        kept[i] = scope;
    }

    // The search sees only scopes already placed. Going backwards lets a scope later in the file
    // become the parent of an earlier one, while a scope that finds no parent is left out.
    for (size_t i = count; i-- > 0;) {
        if (kept[i] != nullptr)
            continue;
        ScopeBlock* scope = m_scopes[i].get();
        SymbolTable* table = nullptr;
        ScopeBlock* parent = nullptr;
        if (!tables.FindInnermostScopeByAddress(scope->m_startAddr, table, parent) || parent == nullptr)
            continue;
        scope->m_parent = parent;
        parent->AddChild(m_scopes[i].release());
        kept[i] = scope;
    }

    for (ScopeBlock* scope : kept) {
        if (scope == nullptr)
            continue;
        const char* owner = nullptr;
        // A nested block has no function of its own, so the walk goes up to the nearest scope that
        // has a named one.
        for (const ScopeBlock* s = scope; s != nullptr && owner == nullptr; s = s->m_parent)
            if (s->m_functionSymbol != nullptr && s->m_functionSymbol->m_name != nullptr)
                owner = s->m_functionSymbol->m_name;
        if (owner == nullptr)
            continue;
        for (Symbol* v = scope->m_statics; v != nullptr; v = v->m_next)
            if (v->m_isChannelRelative)
                v->m_ownerName = Text::DupString(owner);
    }
    m_scopes.clear();
    m_currentScope = nullptr;
}

// A message is a 4-byte address, a type byte, a length byte and the text, so 10 characters take 16
// bytes. The address is little-endian, unlike the values in symbol records.
bool CodFileParser::ReadMessages() {
    const Block_Range range = m_directory.messages;
    if (range.first == 0)
        return true;
    for (uint32_t b = range.first; b <= range.last; ++b) {
        if (!ReadBlock(m_base + b))
            return Malformed("message block %u cannot be read", (m_base + b) & kBlockMask);
        uint32_t at = 0;
        while (at < kLastMessageStart) {
            const uint8_t type = m_block[at + 4];
            // A zero type ends the messages of this block only.
            if (type == 0)
                break;
            const uint32_t length = m_block[at + 5];
            if (at + 6 + length > BLOCK_SIZE)
                break;
            const std::string text(reinterpret_cast<const char*>(m_block + at + 6), length);
            Target().ApplyDebugMessage(Little32(m_block + at), static_cast<char>(type), text.c_str());
            at += 6 + length;
        }
    }
    return true;
}

// Describes each function's entry table as an array symbol, so that it can be shown like a
// variable. It needs the function symbols and the entry-table data of the target, and so runs
// after all directories are read.
void CodFileParser::MakeEntryTableSymbols(SymbolTable& table) {
    struct Member_Row {
        const char* name;
        int32_t offset;
        int32_t width;
    };
    // The widths 1, 1 and 14 fill the 16 bits of one entry, matching the structure's size of 2
    // bytes.
    static constexpr Member_Row kMembers[] = {
        {"preload_parameter", 0, 1}, {"match_enable", 1, 1}, {"word_address", 2, 14}};
    SymbolType* entry = new SymbolType(KIND_STRUCT);
    entry->m_name = "ETPUEntry";
    entry->m_size = 2;
    for (const Member_Row& row : kMembers) {
        SymbolType* member = NewType(KIND_BITFIELD, table);
        member->m_name = row.name;
        member->m_offset = row.offset;
        member->m_size = row.width;
        member->m_baseType = m_baseTypes[T_INT16];
        entry->AddMember(member);
    }
    table.AddType(entry);
    SymbolType* array = NewType(KIND_ARRAY, table);
    array->m_baseType = entry;
    // 32 entries of 2 bytes make the 64 bytes of one table. All the symbols below share this one
    // type.
    array->m_length = 32;
    array->m_size = 64;

    SymbolTableManager& tables = Target().GetSymbolTables();
    for (int32_t n = 0; n < 32; ++n) {
        // Numbers without an entry table, or without a named function, get no symbol.
        if (Target().GetEntryTableType(n) == -1)
            continue;
        const Symbol* function = tables.FindFunctionSymbolByNum(n);
        if (function == nullptr || function->m_name == nullptr)
            continue;
        const std::string name = std::string(function->m_name) + "_EntryTable";
        Symbol* symbol = NewSymbol(name.c_str());
        symbol->m_isAbsolute = 1;
        symbol->m_type = array;
        // The tables lie one after another by function number, so that of function 3 starts 192
        // bytes after the base.
        symbol->m_location =
            static_cast<int32_t>(Target().GetEntryTableBase() + 64u * static_cast<uint32_t>(n));
        symbol->m_functionMask = 1u << n;
        symbol->m_role = SYMBOL_ROLE_ENTRY_TABLE;
        table.AddSymbol(symbol);
    }
}
