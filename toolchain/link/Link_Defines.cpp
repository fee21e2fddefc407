/*
 * Writes the C header from which host code takes the addresses, sizes, types and register values
 * of the linked image. WriteDefinesHeader sets the order: fixed values, exported texts, the global
 * and engine sections, base addresses, dispatch tables and a section per declared class.
 * WriteAutoDefineValue and WriteAutoDefineText take name and comment from the row of kRows that an
 * id selects. Header_Writer keeps the two data sizes that its data sections work out, so these
 * must run before the base addresses are computed. Write errors are remembered in the Define_Sink
 * and reported once the file is closed.
 */
#include "toolchain/link/Link_Defines.h"

#include <cctype>
#include <cstdarg>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/Text.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/fitting/EntryTableZelt.h"
#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/Global_Data_Context.h"
#include "toolchain/link/Link_Process.h"
#include "toolchain/link/Symbol_Queries.h"

namespace {

// In the usage texts %s stands for the finished define name, which Fill puts in, not for its
// value.
constexpr const char* kChanOffsetUse = "address = ((CXCR.CPBA)<<3) + %s";
constexpr const char* kTypeInfoUse =
    "Can be used in conjunction with other auto-define information to simplify interfaces";
// The second line brings its own comment marker, since Define writes one only before the start of
// the text.
constexpr const char* kMemberComment =
    "offset of struct/union members from variable base location\n"
    "// the offset of bitfields is specified in bits, otherwise it is bytes";
constexpr const char* kEnumComment = "values of the literals of an enum type";
constexpr const char* kEnumUse = "value = %s";
constexpr const char* kSizeComment = "size of a tag type (including padding as defined by sizeof operator)";
constexpr const char* kSizeUse = "value (sizeof) = %s";
constexpr const char* kRawComment = "raw size (padding not included) of a tag type";
constexpr const char* kRawUse = "value (raw size) = %s";
constexpr const char* kAlignComment =
    "alignment relative to a double even address of the tag type (address & 0x3)";
constexpr const char* kGlobUse = "address = SPRAM + %s";
constexpr const char* kEngUse = "address = ((ECR_X.ERBA)<<9) + %s";

// A row holds the id, the comment, the usage pattern, the middle part of the name and the flag
// that lets a repeated second name drop out. Callers also use ids as plain numbers, such as 12 and
// 57 in ClassSection, so inserting a row means renumbering these and the id tables further down.
constexpr LinkDataRow kRows[] = {
    {1, "Register CXCR, field CFS, Function Number, Each Channel", "CXCR.CFS = %s;", "FUNCTION_NUM", 1},
    {2, "Register CXCR, field ETCS, Type (Alternate or Standard), Each Channel", "CXCR.ETCS = %s;",
     "ENTRY_TABLE_TYPE", 1},
    {3, "Register CXCR, field ETPD, Pin Direction (Input or Output), Each Channel", "CXCR.ETPD = %s;",
     "ENTRY_TABLE_PIN_DIR", 1},
    {4, "Register ECR, field ETB, byte address, Each Engine", "ECR.ETB = (%s)>>10;", "ENTRY_TABLE_BASE_ADDR",
     0},
    {5, "Starting DATA RAM address where the block copy of initialized data begins",
     "memcpy( ETPU_DATA_RAM_START+%s, &_global_mem_init[0], _GLOBAL_DATA_SIZE_);", "GLOBAL_INIT_DATA_ADDR",
     0},
    {6, "Register MISCCMPR - ETPU MISC Compare Register", "MISCCMPR = %s;", "MISC_VALUE", 0},
    {7, "SCM Off Opcode - opcode returned when in the weeds", "SCMOFFDATAR = %s;", "SCM_OFF_OPCODE", 0},
    {8, "32-bit Channel Variable address offsets", kChanOffsetUse, "CPBA32", 0},
    {9, "24-bit Channel Variable address offsets", kChanOffsetUse, "CPBA24", 0},
    {10, "16-bit Channel Variable address offsets", kChanOffsetUse, "CPBA16", 0},
    {11, "8-bit Channel Variable address offsets", kChanOffsetUse, "CPBA8", 0},
    {12, "Channel Array Variable address offsets", kChanOffsetUse, "CPBA_ARRAY", 0},
    {13, "Channel Struct/Union Variable address offsets", kChanOffsetUse, "CPBA_STRUCT", 0},
    {14, "Channel Struct/Union Variable address offsets", kChanOffsetUse, "CPBA_UNION", 0},
    {15, "Channel Variable type information", kTypeInfoUse, "CPBA_TYPE", 0},
    {16, kMemberComment, "address = ((CXCR.CPBA)<<3) + [variable CPBA offset] + %s", "CHAN_MEMBER", 0},
    {17, kEnumComment, kEnumUse, "CHAN_ENUM_LITERAL", 0},
    {18, kSizeComment, kSizeUse, "CHAN_TAG_TYPE_SIZE", 0},
    {19, kRawComment, kRawUse, "CHAN_TAG_TYPE_RAW_SIZE", 0},
    {20, kAlignComment, kEnumUse, "CHAN_TAG_TYPE_ALIGNMENT", 0},
    {21, "Channel tag type member type", kTypeInfoUse, "CHAN_MEMBER_TYPE", 0},
    {22, "32-bit Global Variable address", kGlobUse, "GLOB_VAR32", 0},
    {23, "24-bit Global Variable address", kGlobUse, "GLOB_VAR24", 0},
    {24, "16-bit Global Variable address", kGlobUse, "GLOB_VAR16", 0},
    {25, "8-bit Global Variable address", kGlobUse, "GLOB_VAR8", 0},
    {26, "Global Array Variable address", kGlobUse, "GLOB_VAR_ARRAY", 0},
    {27, "Global Struct/Union Variable address", kGlobUse, "GLOB_VAR_STRUCT", 0},
    {28, "Global Struct/Union Variable address", kGlobUse, "GLOB_VAR_UNION", 0},
    {29, "Global Variable type information", kTypeInfoUse, "GLOB_VAR_TYPE", 0},
    {30, kMemberComment, "address = SPRAM + [variable SPRAM offset] + %s", "GLOB_MEMBER", 0},
    {31, kEnumComment, kEnumUse, "GLOB_ENUM_LITERAL", 0},
    {32, kSizeComment, kSizeUse, "GLOB_TAG_TYPE_SIZE", 0},
    {33, kRawComment, kRawUse, "GLOB_TAG_TYPE_RAW_SIZE", 0},
    {34, kAlignComment, kEnumUse, "GLOB_TAG_TYPE_ALIGNMENT", 0},
    {35, "Global tag type member type", kTypeInfoUse, "GLOB_MEMBER_TYPE", 0},
    {36, "Global Variable/Data Size (not including scratchpad)", "address (end) = SPRAM + %s",
     "GLOBAL_VAR_SIZE", 0},
    {37, "Global Scratchpad Data Size in bytes", "address (end) = SPRAM + _GLOBAL_VAR_SIZE_ + %s",
     "GLOBAL_SCRATCHPAD_SIZE", 0},
    {38, "Total Global Data Size (starts at address 0, includes any global scratchpad allocation)",
     "address (end) = SPRAM + %s", "GLOBAL_DATA_SIZE", 0},
    {39, "32-bit Engine Variable address", kEngUse, "ERBA32", 0},
    {40, "24-bit Engine Variable address", kEngUse, "ERBA24", 0},
    {41, "16-bit Engine Variable address", kEngUse, "ERBA16", 0},
    {42, "8-bit Engine Variable address", kEngUse, "ERBA8", 0},
    {43, "Engine Array Variable address", kEngUse, "ERBA_ARRAY", 0},
    {44, "Engine Struct/Union Variable address", kEngUse, "ERBA_STRUCT", 0},
    {45, "Engine Struct/Union Variable address", kEngUse, "ERBA_UNION", 0},
    {46, "Engine Variable type information", kTypeInfoUse, "ERBA_TYPE", 0},
    {47, kMemberComment, "address = ((ECR_X.ERBA)<<9) + [variable ERBA offset] + %s", "ENG_MEMBER", 0},
    {48, kEnumComment, kEnumUse, "ENG_ENUM_LITERAL", 0},
    {49, kSizeComment, kSizeUse, "ENG_TAG_TYPE_SIZE", 0},
    {50, kRawComment, kRawUse, "ENG_TAG_TYPE_RAW_SIZE", 0},
    {51, kAlignComment, kEnumUse, "ENG_TAG_TYPE_ALIGNMENT", 0},
    {52, "Engine tag type member type", kTypeInfoUse, "ENG_MEMBER_TYPE", 0},
    {53, "User Engine Variable/Data Size (not including scratchpad)",
     "address (end) = ((ECR_X.ERBA)<<9) + %s", "ENGINE_VAR_SIZE", 0},
    {54, "Engine Scratchpad Data Size in bytes", "address (end) = ((ECR_X.ERBA)<<9) + _ENGINE_VAR_SIZE_ + %s",
     "ENGINE_SCRATCHPAD_SIZE", 0},
    {55, "Total Engine Data Size (starts at engine address 0, includes any engine scratchpad allocation)",
     "address (end) = ((ECR_X.ERBA)<<9) + %s", "ENGINE_DATA_SIZE", 0},
    {56, "Amount of DATA RAM (in bytes) required for the stack\n// (ideally, programs require none)",
     "#define CHANNEL_FRAME_START (((_GLOBAL_DATA_SIZE_ + %s) + 7) & ~7)", "STACK_SIZE", 0},
    {57, "Channel Frame Size, amount of RAM required for each channel",
     "CXCR.CPBA (this) = CXCR.CPBA (last) + %s;", "FRAME_SIZE", 0},
    {58, "Jump Table Index for jumping to the label", "alu p31_24 = %s.", "JUMP_TABLE", 1},
    {59, "Code address of the Constant Table for run-time constant tweaking", "address = SCM_BASE_ADDR + %s",
     "CONSTANT_TABLE_ADDR", 1},
};

// Ids 1 to 59 in order, at most one %s in each usage and the drop flag only where names may repeat.
constexpr bool RowsAreWhole() {
    // Counts the rows so that an id must equal its place; AutoDefineRow depends on this when it
    // indexes the table.
    int32_t n = 0;
    for (const LinkDataRow& r : kRows) {
        if (r.id != ++n)
            return false;
        const std::string_view use(r.usage);
        const size_t at = use.find('%');
        // A second percent sign fails the check even as part of "%%", because Fill replaces text
        // and does not interpret formats.
        if (at != std::string_view::npos &&
            (use.substr(at, 2) != "%s" || use.find('%', at + 1) != std::string_view::npos))
            return false;
        // A new row that needs the drop flag has to be added to this condition as well.
        const bool drop = r.id <= 3 || r.id >= 58;
        if ((r.dropPart2 != 0) != drop)
            return false;
    }
    // Catches rows lost from the end, which the loop alone would not notice.
    return n == 59;
}
static_assert(RowsAreWhole());

// Marks a class without a name of its own: BuildAutoDefineName leaves it out of names, and the
// class loop in WriteDefinesHeader passes over it.
constexpr const char* kNamelessClass = "OV6B2D_NAMELESS_CLASS";
// The same for an entry table: ClassSection leaves this name out of the define.
constexpr const char* kNamelessTable = "OV6B2D_NAMELESS_ENTRY_TABLE";
constexpr int32_t kAutoDefinesOpenFailed = 59585;

// Replaces the first %s only and returns a pattern without one unchanged.
std::string Fill(const char* pattern, const std::string& name) {
    std::string out(pattern);
    const size_t at = out.find("%s");
    if (at != std::string::npos)
        out.replace(at, 2, name);
    return out;
}

bool Given(const char* p) {
    return p != nullptr && *p != '\0';
}

} // namespace

const LinkDataTable g_autoHeaderTable = {kRows, static_cast<int32_t>(std::size(kRows))};

// An id outside the table is a programming error and ends the link. The reference stays valid,
// since the rows are constants.
const LinkDataRow& AutoDefineRow(int32_t id) {
    // The table is in id order from 1 (checked at compile time), so the row is found by its place.
    if (id < 1 || id > g_autoHeaderTable.count)
        LinkFatalEnd(LINK_FATAL_INTERNAL, "LinkDataTable g_autoHeaderTable is missing entries");
    return g_autoHeaderTable.rows[id - 1];
}

// Joins the mnemonic, the row's part and the given parts, with an underscore after each but the
// mnemonic: with mnemonic "_", id 57 and class Pwm the result is "_FRAME_SIZE_Pwm_".
std::string BuildAutoDefineName(const std::string& mnemonic, int32_t id, const char* part1, const char* part2,
                                const char* part3, const char* part4) {
    const LinkDataRow& row = AutoDefineRow(id);
    // Must come before the nameless test, which clears part1: when both parts are the nameless
    // class, this drops the second and the next test the first, so neither shows. A class Pwm with
    // a table Pwm gives "_FUNCTION_NUM_Pwm_" and not the name twice.
    if (row.dropPart2 != 0 && part1 != nullptr && part2 != nullptr && std::strcmp(part1, part2) == 0)
        part2 = nullptr;
    if (part1 != nullptr && std::strcmp(part1, kNamelessClass) == 0)
        part1 = nullptr;
    std::string name = mnemonic + row.namePart + "_";
    // A null or empty part is left out together with its underscore, so no double underscores
    // arise from it.
    for (const char* p : {part1, part2, part3, part4})
        if (Given(p)) {
            name += p;
            name += '_';
        }
    return name;
}

// Without a file nothing is written, yet the callers still build and return their names. A failure
// sticks in the flag, so callers need not check each print.
void Define_Sink::Print(const char* format, ...) {
    if (file == nullptr)
        return;
    va_list args;
    va_start(args, format);
    if (std::vfprintf(file, format, args) < 0)
        failed = true;
    va_end(args);
}

namespace {

// Builds the name and, if asked, writes the comment block; the define line itself is left to the
// caller, which needs the name for it.
std::string Define(Define_Sink& out, int32_t id, const Define_Parts& parts, bool noComment,
                   bool noBlankLine) {
    const std::string name = BuildAutoDefineName(out.mnemonic, id, parts.p1, parts.p2, parts.p3, parts.p4);
    if (out.file != nullptr && !noComment) {
        const LinkDataRow& row = AutoDefineRow(id);
        // The blank line is part of the comment block: when noComment is set, noBlankLine has no
        // effect.
        if (!noBlankLine)
            out.Print("\n");
        out.Print("// %s\n// %s\n", row.comment, Fill(row.usage, name).c_str());
    }
    return name;
}

} // namespace

// The value is written as unsigned hexadecimal with at least two digits: 5 becomes 0x05 and -1
// becomes 0xFFFFFFFF. Returns the name it defined.
std::string WriteAutoDefineValue(Define_Sink& out, int32_t id, int32_t value, const Define_Parts& parts,
                                 bool noComment, bool noBlankLine) {
    const std::string name = Define(out, id, parts, noComment, noBlankLine);
    out.Print("#define %-40s 0x%02X\n", name.c_str(), static_cast<uint32_t>(value));
    return name;
}

// A null value gives a define with an empty body. The text is written as it stands, without
// quotes.
std::string WriteAutoDefineText(Define_Sink& out, int32_t id, const char* value, const Define_Parts& parts,
                                bool noComment, bool noBlankLine) {
    const std::string name = Define(out, id, parts, noComment, noBlankLine);
    out.Print("#define %-40s %s\n", name.c_str(), value != nullptr ? value : "");
    return name;
}

// Goes from the outermost array level inwards and writes a length and a stride for each. For int
// a[3][4] with 4-byte elements and a size of 48, DIM_1 has length 3 and stride 16, and DIM_2 has
// length 4 and stride 4.
void WriteArrayDimensionDefines(Define_Sink& out, int32_t id, const char* owner, const char* prefix,
                                const char* name, const SymbolType* arrayType) {
    // Prefix and name are merged into one part because a define takes four parts at most, and the
    // dimension and the kind of value need two of them.
    const std::string joined =
        Given(prefix) ? std::string(prefix) + "_" + (name ? name : "") : (name ? name : "");
    int32_t level = 0;
    for (const SymbolType* t = SymbolType::SkipTypedefs(arrayType);
         t != nullptr && (t->m_kind == KIND_ARRAY || t->m_kind == KIND_BOOL_BIT_ARRAY) && level < 64;
         t = SymbolType::SkipTypedefs(t->m_baseType)) {
        const std::string dim = "DIM_" + std::to_string(++level);
        // A bit array is the innermost level: its length counts bits, it has no stride in bytes,
        // and the walk ends with it.
        if (t->m_kind == KIND_BOOL_BIT_ARRAY) {
            WriteAutoDefineValue(out, id, t->m_length, {owner, joined.c_str(), dim.c_str(), "BITLENGTH"},
                                 true, true);
            break;
        }
        WriteAutoDefineValue(out, id, t->m_length, {owner, joined.c_str(), dim.c_str(), "LENGTH"}, true,
                             true);
        // An array of length zero gets no stride, as the division would fail.
        if (t->m_length != 0)
            WriteAutoDefineValue(out, id, t->m_size / t->m_length,
                                 {owner, joined.c_str(), dim.c_str(), "STRIDE"}, true, true);
    }
}

// Looks through typedefs and returns a constant text, or null for a type the header has no word
// for. Callers have to expect null; Header_Writer::Text writes no define then.
const char* GetAutoDefineTypeName(const SymbolType* type) {
    const SymbolType* t = SymbolType::SkipTypedefs(type);
    if (t == nullptr)
        return nullptr;
    uint32_t kind = t->m_kind;
    if (kind == KIND_ENUM) {
        // An enum is described as a signed integer of its size, whatever its literals are: size 2
        // gives T_sint16. A size outside 1 to 4 gives null and would otherwise index past the
        // table.
        static constexpr uint32_t kBySize[] = {KIND_SINT8, KIND_SINT16, KIND_SINT24, KIND_SINT32};
        if (t->m_size < 1 || t->m_size > 4)
            return nullptr;
        kind = kBySize[t->m_size - 1];
    }
    switch (kind) {
    case KIND_BIT:
        return "T_bool";
    case KIND_SINT8:
    case KIND_SCHAR:
        return "T_sint8";
    case KIND_UINT8:
    case KIND_UCHAR:
        return "T_uint8";
    case KIND_SINT16:
        return "T_sint16";
    case KIND_UINT16:
        return "T_uint16";
    case KIND_SINT24:
        return "T_sint24";
    case KIND_UINT24:
        return "T_uint24";
    case KIND_SINT32:
        return "T_sint32";
    case KIND_UINT32:
        return "T_uint32";
    case KIND_SFRACT8:
        return "T_sfract8";
    case KIND_UFRACT8:
        return "T_ufract8";
    case KIND_SFRACT16:
        return "T_sfract16";
    case KIND_UFRACT16:
        return "T_ufract16";
    case KIND_SFRACT24:
        return "T_sfract24";
    case KIND_UFRACT24:
        return "T_ufract24";
    case KIND_POINTER:
        return "T_ptr";
    case KIND_ARRAY:
    case KIND_BOOL_BIT_ARRAY:
        return "T_array";
    case KIND_STRUCT:
        return "T_struct";
    case KIND_UNION:
        return "T_union";
    default:
        return nullptr;
    }
}

// With mnemonic "_" the path "out/etpu-defs.h" gives "__AUTO_etpu_defs_H__". A null path leaves
// the file part empty.
std::string AutoDefinesGuard(const std::string& mnemonic, const char* path) {
    std::string file = path != nullptr ? path : "";
    // The directory goes first, so that a dot in a directory name is not taken for the start of
    // the extension.
    const size_t slash = file.find_last_of("/\\");
    if (slash != std::string::npos)
        file.erase(0, slash + 1);
    // Only the last extension is cut: "a.b.h" becomes "a.b" and then "a_b".
    const size_t dot = file.rfind('.');
    if (dot != std::string::npos)
        file.erase(dot);
    // The cast is needed because isalnum is undefined for negative values, which a plain char can
    // hold.
    for (char& c : file)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            c = '_';
    return mnemonic + "_AUTO_" + file + "_H__";
}

namespace {

// These values index kSectionIds.
constexpr int32_t kSectionGlobal = 0, kSectionEngine = 1;

struct Section_Ids {
    int32_t array, structure, unionId, typeId, varSize, scratchSize, dataSize;
};
// The ids refer to kRows. The global and engine rows run in parallel, which lets DataSection serve
// both with the same code.
constexpr Section_Ids kSectionIds[2] = {{26, 27, 28, 29, 36, 37, 38}, {43, 44, 45, 46, 53, 54, 55}};

// The ids of a tag-type listing: SIZE, RAW_SIZE, ALIGNMENT, MEMBER_TYPE, MEMBER, ENUM_LITERAL.
struct Tag_Ids {
    int32_t size, raw, align, memberType, member, literal;
};
// The member and literal ids stand last here although their numbers come first in kRows.
constexpr Tag_Ids kChanTags = {18, 19, 20, 21, 16, 17};
constexpr Tag_Ids kGlobTags = {32, 33, 34, 35, 30, 31};
constexpr Tag_Ids kEngTags = {49, 50, 51, 52, 47, 48};

struct Tag_Use {
    const SymbolType* type;
    const SymbolType* typedefUsed; // the typedef that named it directly, if any
};

// The distinct struct, union and enum types reachable from the types, through typedefs, pointers,
// arrays and members, depth first, each once.
class Tag_Collector {
public:
    // via is the typedef just passed through and is handed on only from a typedef to its base. In
    // a chain of typedefs the one nearest the tag therefore counts, and a typedef of a pointer to
    // a tag does not name the tag.
    void Walk(const SymbolType* type, const SymbolType* via, int32_t depth) {
        // The depth limit bounds the recursion on long or looping type chains.
        if (type == nullptr || depth > 64)
            return;
        switch (type->m_kind) {
        case KIND_TYPEDEF:
            Walk(type->m_baseType, type, depth + 1);
            return;
        case KIND_POINTER:
        case KIND_ARRAY:
        case KIND_MEMBER:
        case KIND_BITFIELD:
            Walk(type->m_baseType, nullptr, depth + 1);
            return;
        case KIND_STRUCT:
        case KIND_UNION:
        case KIND_ENUM: {
            // The type is entered before its members are walked, which ends the recursion for a
            // structure that points to itself. The index is stored rather than a pointer, as tags
            // may move when it grows.
            auto [at, fresh] = m_index.emplace(type, tags.size());
            if (!fresh) {
                // A type first met without a typedef takes the name from a later use; the first
                // typedef found is kept.
                if (tags[at->second].typedefUsed == nullptr)
                    tags[at->second].typedefUsed = via;
                return;
            }
            tags.push_back({type, via});
            // On a tag type m_nextMember is the head of the member list, and on a member it is the
            // link to the next one. The literals of an enum have no types to follow.
            if (type->m_kind != KIND_ENUM)
                for (const SymbolType* m = type->m_nextMember; m != nullptr; m = m->m_nextMember)
                    Walk(m, nullptr, depth + 1);
            return;
        }
        default:
            return;
        }
    }
    // Compares by pointer, so an equal type from another table is not found; OtherEnums compares
    // by text for that reason.
    bool Has(const SymbolType* type) const { return m_index.count(type) != 0; }

    std::vector<Tag_Use> tags;

private:
    std::unordered_map<const SymbolType*, size_t> m_index;
};

// A null name does not count as anonymous; TagListing gives such a type the text ANONYMOUS
// instead.
bool Anonymous(const char* name) {
    return name != nullptr && std::strstr(name, "OV_ANONYMOUS") != nullptr;
}

// A group writes its comment block before its first define only.
struct Group {
    bool blank = true; // (C) when set, (c) otherwise
    bool started = false;
    // The result goes straight into the noComment parameter: false on the first call, so the
    // comment is written, and true from then on.
    bool Comment() {
        const bool first = !started;
        started = true;
        return !first;
    }
};

// For n of 0 or more: 5 with unit 4 gives 8. The start value -1 gives 2 / 4 * 4 = 0, so a section
// without variables gets size 0.
int32_t RoundUp(int32_t n, int32_t unit) {
    return (n + unit - 1) / unit * unit;
}
// Callers that want to round up add unit - 1 first.
int32_t RoundDown(int32_t n, int32_t unit) {
    return n / unit * unit;
}

// The kind below the typedefs, or 0 when the symbol has no type.
uint32_t Kind(const Symbol* s) {
    const SymbolType* t = SymbolType::SkipTypedefs(s->m_type);
    return t != nullptr ? t->m_kind : 0;
}
bool IsArrayKind(uint32_t k) {
    return k == KIND_ARRAY || k == KIND_BOOL_BIT_ARRAY;
}
bool IsAggregateKind(uint32_t k) {
    return k == KIND_STRUCT || k == KIND_UNION;
}
bool IsLabel(const Symbol* s) {
    return s->m_type != nullptr && s->m_type->m_kind == KIND_LABEL;
}
bool IsBool(const Symbol* s) {
    return Kind(s) == KIND_BIT;
}
// -1 for a symbol without a type.
int32_t Size(const Symbol* s) {
    return s->m_type != nullptr ? s->m_type->m_size : -1;
}
// Turns the stored bit offset into one counted from the most significant bit: in a 1-byte bool the
// stored offset 0 becomes 7, and 7 becomes 0.
int32_t BoolBitOffset(const Symbol* s) {
    const SymbolType* t = SymbolType::SkipTypedefs(s->m_type);
    return Size(s) * 8 - 1 - (t != nullptr ? t->m_offset : 0);
}

// The text of the element type below the array, typedef and bit-array levels.
const char* ElementTypeName(const SymbolType* type) {
    const SymbolType* t = SymbolType::SkipTypedefs(type);
    // A bit array is answered directly, since its elements are bools and there is no base type to
    // go down to.
    if (t != nullptr && t->m_kind == KIND_BOOL_BIT_ARRAY)
        return "T_bool";
    for (int32_t guard = 0; t != nullptr && IsArrayKind(t->m_kind) && guard < 64; ++guard)
        t = SymbolType::SkipTypedefs(t->m_kind == KIND_BOOL_BIT_ARRAY ? nullptr : t->m_baseType);
    return GetAutoDefineTypeName(t);
}

// The type found below the pointer, array, typedef and bit-array levels.
const char* PointedTypeName(const SymbolType* type) {
    const SymbolType* t = type;
    // Pointer levels are stripped along with the others, so a pointer to a pointer to an int names
    // the int. The guard ends the walk on a looping chain.
    for (int32_t guard = 0; t != nullptr && guard < 64; ++guard) {
        const uint32_t k = t->m_kind;
        if (k != KIND_POINTER && k != KIND_ARRAY && k != KIND_TYPEDEF && k != KIND_BOOL_BIT_ARRAY)
            break;
        t = t->m_baseType;
    }
    return GetAutoDefineTypeName(t);
}

// The tag of a struct or union variable: its declared typedef's name for an untagged type.
std::string TagName(const Symbol* s) {
    // A real tag wins. Failing that, an anonymous tag takes the name of the typedef the variable
    // was declared with, provided the declared type is itself that typedef and not an array or
    // pointer around it.
    const SymbolType* t = SymbolType::SkipTypedefs(s->m_type);
    const char* tag = t != nullptr ? t->m_name : nullptr;
    if (Given(tag) && std::strstr(tag, "OV_ANONYMOUS") == nullptr)
        return tag;
    if (Given(tag) && s->m_type != nullptr && s->m_type->m_kind == KIND_TYPEDEF && Given(s->m_type->m_name))
        return s->m_type->m_name;
    return "ANONYMOUS";
}

// owned is set when the collector gave a scope block along with the symbol. Such variables get no
// define, but they do count in the total data size.
struct Variable {
    Symbol* symbol;
    bool owned;
};

// Every global (or engine-relative) variable of the link, room made for all of them.
std::vector<Variable> Collect(const ETpuLinker& linker, bool engine) {
    const SymbolTableManager& symbols = linker.symbols;
    // The extra room lets the first round succeed when the count is right, since a full array is
    // taken as cut off.
    int32_t max = (engine ? symbols.CountEngineRelSymbols() : symbols.CountGlobalSymbols(false)) + 16;
    for (;;) {
        std::vector<Symbol*> found(static_cast<size_t>(max));
        std::vector<ScopeBlock*> blocks(static_cast<size_t>(max));
        int32_t count = 0;
        if (engine)
            symbols.CollectEngineRelSymbols(found.data(), blocks.data(), max, count);
        else
            symbols.CollectGlobalSymbols(found.data(), blocks.data(), max, count, false);
        // A count equal to max may mean that symbols were left out, so the search is repeated with
        // twice the room.
        if (count < max) {
            std::vector<Variable> out;
            out.reserve(static_cast<size_t>(count));
            for (int32_t i = 0; i < count; ++i)
                out.push_back({found[static_cast<size_t>(i)], blocks[static_cast<size_t>(i)] != nullptr});
            return out;
        }
        max *= 2;
    }
}

// Writes the sections that list variables and types. One object serves the whole header, since the
// sizes found by DataSection are read from it afterwards.
class Header_Writer {
public:
    Header_Writer(Link_Process& p, Define_Sink& out) : m_p(p), m_l(p.linker), m_out(out) {}

    void DataSection(int32_t section);
    void ClassSection(const char* className, const std::vector<Symbol*>& frame);
    // The listing of the tag types; a class name enters the member and literal names.
    void TagListing(const std::vector<Tag_Use>& tags, const Tag_Ids& ids, const char* title,
                    const char* className, bool skipScratchFrames);

    // Set by DataSection for its own section and 0 until then.
    int32_t globalSize = 0;
    int32_t engineSize = 0;

private:
    // A null group marks a define that accompanies the one before it: it gets neither comment nor
    // blank line.
    std::string Value(int32_t id, int32_t value, const Define_Parts& parts, Group* g) {
        const bool noComment = g == nullptr || g->Comment();
        return WriteAutoDefineValue(m_out, id, value, parts, noComment, g != nullptr && !g->blank);
    }
    void Text(int32_t id, const char* value, const Define_Parts& parts, Group* g) {
        // Returning before the group is asked keeps its comment block for the next define that is
        // really written.
        if (value == nullptr)
            return; // a type the name table does not know gets no define
        const bool noComment = g == nullptr || g->Comment();
        WriteAutoDefineText(m_out, id, value, parts, noComment, g != nullptr && !g->blank);
    }

    void OtherEnums(const Tag_Collector& listed);

    Link_Process& m_p;
    ETpuLinker& m_l;
    Define_Sink& m_out;
};

// Lists structs, then unions, then enums. A struct or union gets its size, raw size, alignment and
// members; an enum gets its size and literals. The title is left out when there are no tags.
void Header_Writer::TagListing(const std::vector<Tag_Use>& tags, const Tag_Ids& ids, const char* title,
                               const char* className, bool skipScratchFrames) {
    if (tags.empty())
        return;
    m_out.Print("%s", title);
    const char* cls = className;
    for (uint32_t kind : {KIND_STRUCT, KIND_UNION, KIND_ENUM}) {
        // Starts anew for each kind. Until the first member or literal is written, the defines
        // carry their comment blocks; after that the listing is compact.
        bool written = false; // the member-written flag
        for (const Tag_Use& use : tags) {
            const SymbolType* t = use.type;
            if (t->m_kind != kind)
                continue;
            std::string tag;
            bool viaTypedef = false;
            // An untagged type takes the name of the typedef recorded for it, and without one it
            // is passed over, as nothing would identify its defines.
            if (Anonymous(t->m_name)) {
                if (use.typedefUsed == nullptr || !Given(use.typedefUsed->m_name))
                    continue;
                tag = use.typedefUsed->m_name;
                viaTypedef = true;
            } else {
                tag = Given(t->m_name) ? t->m_name : "ANONYMOUS";
            }
            // The data sections leave out structures whose tag contains this text, while
            // ClassSection passes false and lists them.
            if (skipScratchFrames && kind == KIND_STRUCT && tag.find("OV_SP_FUNC") != std::string::npos)
                continue;
            // A state switch enum is called so only in a class section.
            const char* word = kind == KIND_STRUCT                            ? "struct"
                               : kind == KIND_UNION                           ? "union"
                               : (className != nullptr && t->m_isStateSwitch) ? "_eTPU_state_switch_enum"
                                                                              : "enum";
            // No line end is written here. While comments are still due, the blank line that the
            // first define puts before its comment ends this line; afterwards the extra print
            // below has to do it.
            m_out.Print(viaTypedef ? "// defines for type %s (typedef %s)" : "// defines for type %s %s",
                        word, tag.c_str());
            if (written)
                m_out.Print("\n");
            const char* tg = tag.c_str();
            if (kind == KIND_ENUM) {
                WriteAutoDefineValue(m_out, ids.size, t->m_size, {tg}, written, false);
                for (const SymbolType* lit = t->m_nextMember; lit != nullptr; lit = lit->m_nextMember) {
                    // With a class the name starts with it, so that literals of one enum used by
                    // two classes get different defines.
                    const Define_Parts parts =
                        cls ? Define_Parts{cls, tg, lit->m_name} : Define_Parts{tg, lit->m_name};
                    WriteAutoDefineValue(m_out, ids.literal, lit->m_literalValue, parts, written, true);
                    written = true;
                }
                continue;
            }
            // The size as sizeof sees it: above 4 bytes it is rounded up to whole words, so 6
            // gives 8, while 3 stays 3. The raw size below stays unrounded.
            WriteAutoDefineValue(m_out, ids.size, t->m_size > 4 ? RoundUp(t->m_size, 4) : t->m_size, {tg},
                                 written, false);
            WriteAutoDefineValue(m_out, ids.raw, t->m_size, {tg}, written, true);
            WriteAutoDefineValue(m_out, ids.align, t->m_wordOffset, {tg}, written, true);
            for (const SymbolType* m = t->m_nextMember; m != nullptr; m = m->m_nextMember) {
                const char* mn = m->m_name;
                // Puts an optional word such as ARRAY before the class, the tag and the member.
                // That fills the four parts a name can have, which is why the dimension defines
                // merge tag and member.
                auto named = [&](const char* word) {
                    if (word == nullptr)
                        return cls ? Define_Parts{cls, tg, mn} : Define_Parts{tg, mn};
                    return cls ? Define_Parts{word, cls, tg, mn} : Define_Parts{word, tg, mn};
                };
                const char* typeName = GetAutoDefineTypeName(m->m_baseType);
                // written is not set here, so the offset define that follows still gets its own
                // comment.
                if (typeName != nullptr)
                    WriteAutoDefineText(m_out, ids.memberType, typeName, named(nullptr), written, true);
                if (m->m_kind == KIND_BITFIELD) {
                    int32_t byte = 0, bit = 0;
                    // Byte and bit are derived from the member and its enclosing type. The
                    // continue below keeps a bit-field from also getting the plain byte offset.
                    BitFieldPosition(m, t, byte, bit);
                    WriteAutoDefineValue(m_out, ids.member, byte, named("BYTEOFFSET"), written, true);
                    // Only the first of the three defines may carry the comment, as they share one
                    // id.
                    WriteAutoDefineValue(m_out, ids.member, bit, named("BITOFFSET"), true, true);
                    WriteAutoDefineValue(m_out, ids.member, m->m_size, named("BITSIZE"), true, true);
                    written = true;
                    continue;
                }
                WriteAutoDefineValue(m_out, ids.member, m->m_offset, named("BYTEOFFSET"), written, true);
                const SymbolType* mt = SymbolType::SkipTypedefs(m->m_baseType);
                const uint32_t mk = mt != nullptr ? mt->m_kind : 0;
                if (mk == KIND_BIT) {
                    // Explains the bit offset once for each kind listed, and only if the bool is
                    // the first member written.
                    if (!written)
                        m_out.Print(
                            "// The bit offset (from most signficant bit of _Bool byte location) of the "
                            "_Bool value\n");
                    // The same conversion as BoolBitOffset, made from the member's type because
                    // there is no symbol here.
                    WriteAutoDefineValue(m_out, ids.member, mt->m_size * 8 - 1 - mt->m_offset,
                                         named("BOOLBITOFFSET"), true, true);
                } else if (IsArrayKind(mk)) {
                    const char* element = ElementTypeName(m->m_baseType);
                    if (element != nullptr)
                        WriteAutoDefineText(m_out, ids.memberType, element, named("ARRAY"), true, true);
                    // The tag is passed as prefix, so for member m of tag T the name carries T_m
                    // as one part before DIM_1.
                    WriteArrayDimensionDefines(m_out, ids.member, cls, tg, mn, m->m_baseType);
                } else if (IsAggregateKind(mk)) {
                    // Names the nested type the way its own listing does, so that host code can
                    // join the two; an anonymous one without a direct typedef is called ANONYMOUS.
                    std::string inner = Given(mt->m_name) ? mt->m_name : "ANONYMOUS";
                    if (Anonymous(mt->m_name))
                        inner = m->m_baseType->m_kind == KIND_TYPEDEF && Given(m->m_baseType->m_name)
                                    ? m->m_baseType->m_name
                                    : "ANONYMOUS";
                    WriteAutoDefineText(m_out, ids.memberType, inner.c_str(),
                                        named(mk == KIND_STRUCT ? "STRUCT" : "UNION"), true, true);
                }
                written = true;
            }
        }
    }
}

// Every enum type of the program that the global variables did not reach, once each; an untagged one
// by the typedef that names it, and none without such a typedef.
void Header_Writer::OtherEnums(const Tag_Collector& listed) {
    // Runs after the global tags are collected and leaves out what they already cover, first by
    // pointer and then by content.
    const SymbolTableManager& symbols = m_l.symbols;
    auto collect = [&](uint32_t kind) {
        // Doubles the room until the array is not full, as Collect does.
        int32_t max = 1024;
        for (;;) {
            std::vector<SymbolType*> types(static_cast<size_t>(max));
            int32_t count = 0;
            symbols.CollectTypesOfKind(kind, types.data(), count, max);
            if (count < max) {
                types.resize(static_cast<size_t>(count));
                return types;
            }
            max *= 2;
        }
    };
    const std::vector<SymbolType*> enums = collect(KIND_ENUM);
    if (enums.empty())
        return;
    std::unordered_map<const SymbolType*, const SymbolType*> namedBy;
    // If several typedefs name one enum, the first one collected is kept.
    for (const SymbolType* t : collect(KIND_TYPEDEF))
        if (t->m_baseType != nullptr && t->m_baseType->m_kind == KIND_ENUM)
            namedBy.emplace(t->m_baseType, t);
    // Equal enums of other tables have the same name, size and literals.
    auto key = [](const SymbolType* e) {
        // An enum Mode of size 1 with two literals gives "Mode/1/OFF=0/ON=1". A difference in any
        // value makes it another enum.
        std::string k = std::string(e->m_name ? e->m_name : "") + "/" + std::to_string(e->m_size);
        for (const SymbolType* lit = e->m_nextMember; lit != nullptr; lit = lit->m_nextMember)
            k += std::string("/") + (lit->m_name ? lit->m_name : "") + "=" +
                 std::to_string(lit->m_literalValue);
        return k;
    };
    std::unordered_set<std::string> names;
    // Starting with the enums already listed keeps an equal enum of another table from being
    // written a second time.
    for (const Tag_Use& u : listed.tags)
        if (u.type->m_kind == KIND_ENUM)
            names.insert(key(u.type));
    std::vector<Tag_Use> others;
    for (const SymbolType* e : enums) {
        // The insert both tests and records, so of several equal enums only the first gets
        // through.
        if (listed.Has(e) || !names.insert(key(e)).second)
            continue;
        auto by = namedBy.find(e);
        others.push_back({e, by != namedBy.end() ? by->second : nullptr});
    }
    // An empty title, because this list continues the global tag section. Enums without tag or
    // typedef are dropped in TagListing.
    TagListing(others, kGlobTags, "", nullptr, true);
}

// Writes scalars by size, then arrays, tag types, structs and unions, variable types and the
// sizes. The ends of the variables are gathered on the way, so the sizes have to come last.
void Header_Writer::DataSection(int32_t section) {
    const bool engine = section == kSectionEngine;
    const Section_Ids& ids = kSectionIds[section];
    const std::vector<Variable> vars = Collect(m_l, engine);
    // -1 means that no variable has been seen; the rounding below turns it into 0.
    int32_t all = -1;
    int32_t listedEnd = -1;
    // Scratchpad variables and those owned by a scope get no define.
    auto listed = [](const Variable& v) { return !v.owned && v.symbol->m_isScratchpad == 0; };
    // Takes the end of the variable into the total even if it is not listed, and tells the caller
    // whether to write it. It must therefore be called before an unlisted variable is skipped.
    auto extend = [&](const Variable& v) {
        const int32_t end = SymbolAddress(v.symbol) + Size(v.symbol);
        all = std::max(all, end);
        if (listed(v))
            listedEnd = std::max(listedEnd, end);
        return listed(v);
    };

    // One pass over the variables for each size, so that variables of the same size stand together
    // under one comment.
    for (const Auto_Size_Class& row : kAutoSizeClasses) {
        const int32_t id = engine ? row.engineId : row.globalId;
        Group group;
        for (const Variable& v : vars) {
            const Symbol* s = v.symbol;
            const uint32_t k = Kind(s);
            // Arrays and aggregates have their own passes below, even if their size happens to
            // match a scalar's.
            if (s->m_isRegister || s->m_declarationOnly || IsLabel(s) || Size(s) != row.size ||
                IsArrayKind(k) || IsAggregateKind(k))
                continue;
            if (!extend(v))
                continue;
            Value(id, SymbolAddress(s), {s->m_name}, &group);
            // A bool has an address like the others and also needs its bit within the byte.
            if (IsBool(s))
                Value(id, BoolBitOffset(s), {"BOOLBITOFFSET", s->m_name}, nullptr);
        }
    }

    Group arrays;
    for (const Variable& v : vars) {
        const Symbol* s = v.symbol;
        if (s->m_isRegister || s->m_declarationOnly || s->m_type == nullptr || s->m_functionMask != 0 ||
            !IsArrayKind(Kind(s)))
            continue;
        if (!extend(v))
            continue;
        Value(ids.array, SymbolAddress(s), {s->m_name}, &arrays);
        Text(ids.typeId, ElementTypeName(s->m_type), {"ARRAY", s->m_name}, nullptr);
        WriteArrayDimensionDefines(m_out, ids.array, nullptr, nullptr, s->m_name, s->m_type);
    }

    Tag_Collector tags;
    // Scratchpad variables are not shut out here, so their types are listed although the variables
    // themselves are not.
    for (const Variable& v : vars)
        if (!v.symbol->m_isRegister && !v.owned && !v.symbol->m_declarationOnly)
            tags.Walk(v.symbol->m_type, nullptr, 0);
    const char* title = engine ? "\n// tag type info used by engine variables\n\n"
                               : "\n// tag type info used by global variables\n\n";
    TagListing(tags.tags, engine ? kEngTags : kGlobTags, title, nullptr, true);
    // Enums that no global variable uses are written once, with the global section, and not again
    // for the engine.
    if (!engine)
        OtherEnums(tags);

    Group structs, unions;
    for (const Variable& v : vars) {
        const Symbol* s = v.symbol;
        // Struct and union are told apart by the kind below the typedefs, so a variable declared
        // through a typedef is found too.
        const uint32_t k = Kind(s);
        if (s->m_isRegister || s->m_declarationOnly || s->m_type == nullptr || s->m_functionMask != 0 ||
            !IsAggregateKind(k))
            continue;
        if (!extend(v))
            continue;
        const bool isStruct = k == KIND_STRUCT;
        Value(isStruct ? ids.structure : ids.unionId, SymbolAddress(s), {s->m_name},
              isStruct ? &structs : &unions);
        const std::string tag = TagName(s);
        Text(ids.typeId, tag.c_str(), {isStruct ? "STRUCT" : "UNION", s->m_name}, nullptr);
    }

    // Type defines follow in a pass of their own, which keeps them under one comment whatever the
    // size of the variables.
    Group types;
    for (const Variable& v : vars) {
        const Symbol* s = v.symbol;
        if (s->m_isRegister || s->m_declarationOnly || IsLabel(s) || !listed(v))
            continue;
        Text(ids.typeId, GetAutoDefineTypeName(s->m_type), {s->m_name}, &types);
        // For a pointer the first define only says that it is one; this adds what it points to.
        if (Kind(s) == KIND_POINTER)
            Text(ids.typeId, PointedTypeName(SymbolType::SkipTypedefs(s->m_type)), {"PTR", s->m_name},
                 nullptr);
    }

    const Global_Data_Context& g = m_p.globals;
    const int32_t scratch = engine ? g.engineScratchpadSize : g.globalScratchpadSize;
    // Covers the listed variables only, in whole words: an end at 10 gives 12.
    const int32_t varSize = RoundUp(listedEnd, 4);
    int32_t dataSize = RoundUp(all, 4);
    // The total is the larger of all variables and the listed ones plus the scratchpad. With
    // listed end 10, overall end 14 and a scratchpad of 8, that is 12, 16 and 8: 8 exceeds 16 -
    // 12, so the total becomes 20.
    if (static_cast<uint32_t>(scratch) > static_cast<uint32_t>(dataSize - varSize))
        dataSize = varSize + scratch;
    Group sizes;
    Value(ids.varSize, varSize, {}, &sizes);
    // Resetting the group gives the next size its own comment, since the three sizes have
    // different ids and usage texts.
    sizes.started = false;
    Value(ids.scratchSize, scratch, {}, &sizes);
    sizes.started = false;
    Value(ids.dataSize, dataSize, {}, &sizes);
    (engine ? engineSize : globalSize) = dataSize;
}

// Writes the channel settings from the entry tables, then the frame variables in the same order as
// DataSection, and last the frame size, for which the passes before it have gathered the extent.
void Header_Writer::ClassSection(const char* className, const std::vector<Symbol*>& frame) {
    m_out.Print("\n%s\n//==========     %s\n", ("//" + std::string(76, '=')).c_str(), className);

    static constexpr int32_t kEntryIds[3] = {1, 2, 3};
    // Three rounds over the entry tables, one each for function number, table type and pin
    // direction, so that equal settings stand together. The iterator starts afresh in each round.
    for (int32_t which = 0; which < 3; ++which) {
        Group group;
        int32_t counter = kEntryIteratorStart;
        const char* table = nullptr;
        int32_t cfsr = -1, type = 0, pin = 0;
        while (m_l.target.entryTables.FindNextEntryTableOfClass(counter, className, table, cfsr, type, pin) ==
               0) {
            // A null name drops out of the define, which then carries the class name alone.
            const char* name = table != nullptr && std::strcmp(table, kNamelessTable) == 0 ? nullptr : table;
            int32_t value = 0;
            // A type or pin setting that is neither of the two known values gets no define in its
            // round; alternate and output are written as 1, standard and input as 0.
            if (which == 0)
                value = cfsr;
            else if (which == 1 && (type == ENTRY_TABLE_STANDARD || type == ENTRY_TABLE_ALTERNATE))
                value = type == ENTRY_TABLE_ALTERNATE ? 1 : 0;
            else if (which == 2 && (pin == ENTRY_PIN_INPUT || pin == ENTRY_PIN_OUTPUT))
                value = pin == ENTRY_PIN_OUTPUT ? 1 : 0;
            else
                continue;
            Value(kEntryIds[which], value, {className, name}, &group);
        }
    }

    // The name is a copy because demangling gives new text. shown is false for members that take
    // up room in the frame but are not written.
    struct Member {
        const Symbol* symbol;
        std::string name;
        int32_t address;
        bool shown;
    };
    std::vector<Member> members;
    for (const Symbol* s : frame) {
        char scope[1024], rest[1024];
        std::string name = s->m_name != nullptr ? s->m_name : "";
        // Keeps the part after the scope; if the name is not mangled or demangling fails, it is
        // used as it is.
        if (Text::IsMangled(name.c_str()) &&
            Text::DemangleName(name.c_str(), scope, rest, sizeof rest, true) == 0)
            name = rest;
        members.push_back({s, name, s->m_isRegister ? 0 : SymbolAddress(s), s->m_visibility == 0});
    }
    int32_t extent = -1;
    // As in DataSection, a hidden member still extends the frame, so the test for shown comes
    // after the extent is updated.
    auto extend = [&](const Member& m) {
        extent = std::max(extent, m.address + Size(m.symbol));
        return m.shown;
    };

    for (const Auto_Size_Class& row : kAutoSizeClasses) {
        Group group;
        for (const Member& m : members) {
            const Symbol* s = m.symbol;
            const uint32_t k = Kind(s);
            // Members with a negative address have no place in the frame and are passed over.
            if (m.address < 0 || Size(s) != row.size || s->m_declarationOnly || IsArrayKind(k) ||
                IsAggregateKind(k) || IsLabel(s))
                continue;
            if (!extend(m))
                continue;
            Value(row.channelId, m.address, {className, m.name.c_str()}, &group);
            if (IsBool(s))
                Value(row.channelId, BoolBitOffset(s), {"BOOLBITOFFSET", className, m.name.c_str()}, nullptr);
        }
    }

    Group arrays;
    for (const Member& m : members) {
        const Symbol* s = m.symbol;
        // extend stands last in the condition, so only arrays that pass the other tests count
        // here.
        if (s->m_declarationOnly || !IsArrayKind(Kind(s)) || !extend(m))
            continue;
        // Ids 12 and 15 are the channel rows for array addresses and type information.
        Value(12, m.address, {className, m.name.c_str()}, &arrays);
        Text(15, ElementTypeName(s->m_type), {"ARRAY", className, m.name.c_str()}, nullptr);
        WriteArrayDimensionDefines(m_out, 12, className, nullptr, m.name.c_str(), s->m_type);
    }

    Tag_Collector tags;
    // Hidden members add no types to the listing.
    for (const Member& m : members)
        if (m.shown && !m.symbol->m_isRegister && !m.symbol->m_declarationOnly)
            tags.Walk(m.symbol->m_type, nullptr, 0);
    TagListing(tags.tags, kChanTags, "\n// tag type info used by channel frame variables\n\n", className,
               false);

    Group structs, unions;
    for (const Member& m : members) {
        const Symbol* s = m.symbol;
        const uint32_t k = Kind(s);
        if (s->m_declarationOnly || !IsAggregateKind(k) || !extend(m))
            continue;
        const bool isStruct = k == KIND_STRUCT;
        Value(isStruct ? 13 : 14, m.address, {className, m.name.c_str()}, isStruct ? &structs : &unions);
        const std::string tag = TagName(s);
        Text(15, tag.c_str(), {isStruct ? "STRUCT" : "UNION", className, m.name.c_str()}, nullptr);
    }

    Group types;
    for (const Member& m : members) {
        const Symbol* s = m.symbol;
        // A size of zero or less means that there is nothing to describe.
        if (s->m_isRegister || s->m_declarationOnly || Size(s) <= 0 || IsLabel(s) || !m.shown)
            continue;
        Text(15, GetAutoDefineTypeName(s->m_type), {className, m.name.c_str()}, &types);
        if (Kind(s) == KIND_POINTER)
            Text(15, PointedTypeName(SymbolType::SkipTypedefs(s->m_type)), {"PTR", className, m.name.c_str()},
                 nullptr);
    }

    Group frameSize;
    // Rounded up to 8 bytes, as the channel base address counts in units of 8: an extent of 10
    // gives 16, and a frame without members gives (-1 + 7) / 8 = 0.
    Value(57, RoundDown(extent + 7, 8), {className}, &frameSize);
}

// Writes each distinct text once, in the order of first appearance.
void WriteExportedList(Define_Sink& out, const std::vector<std::string>& texts) {
    // The views point into texts, which must not change while they are in use.
    std::unordered_set<std::string_view> seen;
    seen.reserve(texts.size());
    for (const std::string& t : texts)
        if (seen.insert(t).second)
            out.Print("%s\n", t.c_str());
    if (texts.empty())
        out.Print("// none specified\n");
}

// Dispatch kinds as the object files give them.
constexpr int32_t kConstantLookupDispatch = 11;
constexpr int32_t kJumpTableDispatch = 12;

// A jump-table label's own part: the second name of a jump-table name, then the part after the scope
// marker.
std::string JumpLabelPart(const std::string& label) {
    // Both steps are optional: a label that is neither a jump-table name nor mangled comes back
    // unchanged. The buffers are as long as the name they are split from.
    std::string name = label;
    std::vector<char> a(label.size() + 1), b(label.size() + 1);
    int32_t number = -1;
    if (Text::DemangleJumpTable(name.c_str(), a.data(), b.data(), number, a.size()) == 0)
        name = b.data();
    // Sized after the first step, since the name may have been replaced by its second part.
    std::vector<char> scope(name.size() + 1), rest(name.size() + 1);
    if (Text::IsMangled(name.c_str()) &&
        Text::DemangleName(name.c_str(), scope.data(), rest.data(), rest.size(), true) == 0)
        name = rest.data();
    return name;
}

} // namespace

// The dispatch index of every label of the class's jump tables.
void WriteJumpTableDefines(Link_Process& process, Define_Sink& out, const char* className) {
    // One group per call, so the jump tables of each class begin with their own comment.
    Group group;
    for (const Atom* a = process.optimizer.First(); a != nullptr; a = a->next) {
        // Only the start tags of jump-table dispatches that belong to this class count. The class
        // name is compared as text and must not be null.
        if (!a->IsTagOf(AT_DISPATCH_START) || a->dispatchType != kJumpTableDispatch ||
            a->dispatchTableName != className || !a->dispatchLabels)
            continue;
        for (const std::string& label : *a->dispatchLabels) {
            int32_t delta = 0;
            // A label listed for the table but without an index means the chain is inconsistent,
            // and a header with a wrong index would be worse than none.
            if (process.optimizer.GetDispatchDeltaMem(a, label.c_str(), delta) != 0)
                LinkFatalEnd(LINK_FATAL_INTERNAL, "Unable to find dispatch's delta label");
            const std::string part = JumpLabelPart(label);
            // Row 58 drops the dispatch name if it equals the class name.
            WriteAutoDefineValue(out, 58, delta,
                                 {a->dispatchTableName.c_str(), a->dispatchName.c_str(), part.c_str()},
                                 group.Comment(), !group.blank);
        }
    }
}

// The code address of every constant table, from the first label of its list.
void WriteConstantTableDefines(Link_Process& process, Define_Sink& out) {
    Group group;
    for (const Atom* a = process.optimizer.First(); a != nullptr; a = a->next) {
        // A table without labels has no address to give and is skipped.
        if (!a->IsTagOf(AT_DISPATCH_START) || a->dispatchType != kConstantLookupDispatch ||
            !a->dispatchLabels || a->dispatchLabels->empty())
            continue;
        // The first label marks the start of the table in code memory.
        const Atom* label = process.optimizer.FindLabelAtom(a->dispatchLabels->front().c_str());
        // A negative address means that the label has not been placed, so this must run after code
        // addresses are assigned.
        if (label == nullptr || label->codeAddr < 0)
            LinkFatalEnd(LINK_FATAL_INTERNAL, "Unable to resolve Constant Table's label address");
        WriteAutoDefineValue(out, 59, label->codeAddr, {a->dispatchTableName.c_str(), a->dispatchName.c_str()},
                             group.Comment(), !group.blank);
    }
}

// Returns 0, or 1 after reporting an error. The symbol addresses, the chain and the entry tables
// must be final, since their values are copied into the text.
int32_t WriteDefinesHeader(Link_Process& process, const char* path, const Defines_Values& values) {
    ETpuLinker& linker = process.linker;
    // Used for a file that cannot be opened and also for a write that fails later, so both give
    // the same message.
    auto fail = [&] {
        linker.ReportLinkMessage(kAutoDefinesOpenFailed, LINK_ERROR, LINK_POS_NONE,
                                 "Unable to open the Auto-Defines Output File, \"%s\"", path ? path : "");
        return 1;
    };
    FILE* file = path != nullptr ? std::fopen(path, "w") : nullptr;
    if (file == nullptr)
        return fail();
    Define_Sink out;
    out.file = file;
    out.mnemonic = linker.globalMnemonic;
    const std::string& m = out.mnemonic;
    const std::string guard = AutoDefinesGuard(m, path);
    out.Print("// This file is auto-generated by the Orvanta ZELT Linker.\n"
              "// It contains useful information for host-CPU side driver code\n\n#ifndef %s\n#define %s\n",
              guard.c_str(), guard.c_str());
    WriteAutoDefineValue(out, 4, static_cast<int32_t>(linker.entryTableBase), {}, false, false);
    WriteAutoDefineValue(out, 5, values.initDataStart, {}, false, false);
    WriteAutoDefineValue(out, 6, static_cast<int32_t>(values.miscValue), {}, false, false);
    WriteAutoDefineValue(out, 7, static_cast<int32_t>(values.scmOffOpcode), {}, false, false);

    std::vector<std::string> macros;
    macros.reserve(linker.autoDefineMacros.size());
    for (const auto& [name, value] : linker.autoDefineMacros) {
        // The finished line is what gets compared in WriteExportedList, so one macro exported
        // twice with the same value appears once, and with two values it appears twice.
        std::string text = "#define " + name + " " + value;
        // Lines are cut to 4095 characters. This comes before the comparison, so two macros that
        // differ only beyond that point count as one.
        if (text.size() > 4095)
            text.resize(4095);
        macros.push_back(std::move(text));
    }
    out.Print("\n// exported autodef macros from user \"#pragma export_autodef_macro\" commands\n");
    WriteExportedList(out, macros);
    out.Print("\n// exported autodef text from user \"#pragma export_autodef_text\" commands\n");
    WriteExportedList(out, linker.autoDefineTexts);

    Header_Writer writer(process, out);
    writer.DataSection(kSectionGlobal);
    writer.DataSection(kSectionEngine);

    // Both totals are multiples of 4 or 0, unless a scratchpad size brings in another remainder.
    const int32_t G = writer.globalSize;
    const int32_t E = writer.engineSize;
    // An unknown stack size counts as 0 for the layout, and its define is left out so that host
    // code can tell the two cases apart.
    const int32_t S = values.stackKnown ? values.stackSize : 0;
    if (values.stackKnown)
        WriteAutoDefineValue(out, 56, values.stackSize, {}, false, false);
    const char* mn = m.c_str();
    if (S != 0) {
        out.Print("\n// Default stack base address definitions\n");
        // The stacks start right after the global data, one per engine: with G = 0x100 and S =
        // 0x40, A starts at 0x100 and B at 0x140.
        out.Print("#define %sETPU_A_STACK_BASE_ADDR         0x%x\n", mn, static_cast<uint32_t>(G));
        out.Print("#define %sETPU_B_STACK_BASE_ADDR         0x%x\n", mn, static_cast<uint32_t>(G + S));
    }
    // The frames follow one stack for a single engine and two for a pair, rounded up to 8 bytes: G
    // = 0x104 without a stack gives 0x108.
    int32_t f1 = RoundDown(G + S + 7, 8);
    int32_t f2 = RoundDown(G + 2 * S + 7, 8);
    if (E != 0) {
        out.Print("\n// Note on _ENGINE_DATA_SIZE when it is non-zero\n"
                  "// The ERBA for each eTPU engine can only be set on a 512 byte boundary.\n"
                  "// If _ENGINE_DATA_SIZE_ is significantly smaller than 512 bytes, this\n"
                  "// can lead to significant gaps in shared data memory (SDM) usage if other\n"
                  "// memory usages, such as channel frames, are not overlaid into these gaps.\n"
                  "// Thus the default engine-relative base address values specified below\n"
                  "// may not be optimal for a particular application.  The user should be\n"
                  "// knowledgeable regarding this topic so they can configure the eTPU module\n"
                  "// appropriately.\n");
        // Engine data must start on a 512-byte boundary. With G = 0x104, S = 0 and E = 0x20, a1
        // and a2 are both 0x200 and b2, one rounded block further on, is 0x400.
        const int32_t a1 = RoundDown(G + S + 511, 512);
        const int32_t a2 = RoundDown(G + 2 * S + 511, 512);
        const int32_t b2 = a2 + RoundDown(E + 511, 512);
        out.Print("\n// Default engine-relative base address (ECR_X.ERBA) definitions\n");
        out.Print("#define %sETPU_A_ENGINE_1ETPU_RELATIVE_BASE_ADDR  0x%x\n", mn, static_cast<uint32_t>(a1));
        out.Print("#define %sETPU_A_ENGINE_2ETPU_RELATIVE_BASE_ADDR  0x%x\n", mn, static_cast<uint32_t>(a2));
        out.Print("#define %sETPU_B_ENGINE_2ETPU_RELATIVE_BASE_ADDR  0x%x\n", mn, static_cast<uint32_t>(b2));
        // With engine data the frames move behind the last engine block: in the same example to
        // 0x220 for one engine and 0x420 for two.
        f1 = RoundDown(a1 + E + 7, 8);
        f2 = RoundDown(b2 + E + 7, 8);
    }
    out.Print("\n// Default channel frame base address definitions\n"
              "// One for the single eTPU case, one for the dual eTPU case\n");
    out.Print("#define %sCHANNEL_FRAME_1ETPU_BASE_ADDR  0x%x\n", mn, static_cast<uint32_t>(f1));
    out.Print("#define %sCHANNEL_FRAME_2ETPU_BASE_ADDR  0x%x\n\n", mn, static_cast<uint32_t>(f2));

    // The example sits under "#if 0", so it does not affect code that includes the header.
    out.Print("#if 0\n"
              "// This section gives an example of how stack bases should\n"
              "// be initialized for each new channel frame (replace FUNC1, etc.\n"
              "// with actual function names) in a simulator script file.  Host\n"
              "// code should use the same mechanism.  The conditional initialization\n"
              "// is done because a channel frame will not have a stack base allocated\n"
              "// if it is not needed.\n"
              "#ifdef _CPBA24_FUNC1___STACKBASE_\n");
    out.Print("write_chan_data24(FUNC1_CHAN1, _CPBA24_FUNC1___STACKBASE_, %sETPU_A_STACK_BASE_ADDR);\n", mn);
    out.Print("#endif // _CPBA24_FUNC1___STACKBASE_\n#ifdef _CPBA24_FUNC2___STACKBASE_\n");
    for (int32_t c = 1; c <= 4; ++c)
        out.Print("write_chan_data24(FUNC2_CHAN%d, _CPBA24_FUNC2___STACKBASE_, %sETPU_B_STACK_BASE_ADDR);\n",
                  c, mn);
    out.Print("#endif // _CPBA24_FUNC2___STACKBASE_\n// continue on through all channels for both eTPUs...\n"
              "#endif // 0\n");

    // Written here because the loop below passes over the nameless class. The constant tables of
    // all classes are written in one go.
    WriteJumpTableDefines(process, out, kNamelessClass);
    WriteConstantTableDefines(process, out);

    const auto frames = ChanFrameMembersByClass(linker);
    // Stands in for a class that has no frame members; its section still gives the entry settings
    // and a frame size of 0.
    const std::vector<Symbol*> noMembers;
    int32_t position = 0;
    const char* name = nullptr;
    // The list keeps the position of the walk outside itself, in position, which first has to set
    // up before next is called.
    for (linker.declaredClassNames.first(position); linker.declaredClassNames.next(position, name) == 0;)
        if (name != nullptr && std::strcmp(name, kNamelessClass) != 0) {
            const auto found = frames.find(name);
            writer.ClassSection(name, found != frames.end() ? found->second : noMembers);
            WriteJumpTableDefines(process, out, name);
        }

    out.Print("\n#endif // %s\n", guard.c_str());
    // Closing writes out what is still buffered, so a full disk may show only here. It runs before
    // the test below, so the file is closed after a failed print as well.
    const bool closed = std::fclose(file) == 0;
    if (out.failed || !closed)
        return fail();
    return 0;
}
