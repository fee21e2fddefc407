// The symbol value formatter: one element of a target (memory, register, setting or named constant) as
// text and as a SymbolValue, walked on through pointers, array elements and members.
//
// Values are read into one buffer that every call shares, so reading costs no allocation; a level is
// done with the buffer before it walks on, so the recursion reuses it. Callers run in one thread.

#include "engine/framework/views/LocalVariables.h"

#include "common/Flat_Static_File.h"
#include "common/Screen.h"
#include "common/Text.h"
#include "engine/debuginfo/BaseTrans.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/SymbolValue.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/scripting/Target_Tables.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Run refuses a size of 131071 or more, so the largest element read into the shared buffers is
// 131070 bytes and fits within their 131072.
constexpr int32_t kBufferSize = 131072;
constexpr int32_t kSizeLimit = 131071;
constexpr const char* kSizeDiagnostic = "Maximum Symbol Sized exceeded, LocalVariables::output_symbol_data()";
// Typedef and tag chains, pointer chains of the type text and member chains are bounded, so a chain
// that loops (a reader's fault) ends instead of recursing without end.
constexpr int32_t kChainLimit = 64;
// The same bound ends the enumerator lists that FormatValue searches, since enumerators are linked
// through m_nextMember just as members are.
constexpr int32_t kMemberLimit = 100000;
// FormatCharData sizes its text as this plus one for the terminator, and its "%.100s" formats
// repeat the number, so the three have to change together.
constexpr int32_t kStringBytes = 100;
// A listing line gives this many columns to the indented name, so the "= " before the value starts
// at the same column at every depth.
constexpr int32_t kLineColumn = 40;
constexpr int32_t kTextSize = 512;
constexpr int32_t kNameSize = 512;
// Stands in for a negative channel argument. ContextFrame::ChannelOf uses the same number for the
// channel being serviced.
constexpr int32_t kNoChannel = 32;

// Every read lands at the start of this buffer, including the string probe of FormatCharData and
// the reads of child elements. Whatever a level still needs after those steps has to be copied out
// first, as m_pointerValue is.
uint8_t g_value[kBufferSize];
uint8_t g_faults[kBufferSize];

// The arguments that stay the same for every element of one walk.
struct Walk {
    // Null selects the text mode, where each element overwrites the caller's text and the last one
    // shown remains. Non-null selects the listing mode, where each element gets its own line.
    Flat_Static_File* lines;
    char* text;
    int32_t length;
    int32_t format;
    // A reference to the caller's counter: each element that is shown or found invalid advances it
    // by one, even when its line falls outside firstLine to lastLine. That keeps line positions
    // stable while a listing is scrolled.
    int32_t& lineCounter;
    int32_t firstLine;
    int32_t lastLine;
    int32_t channel;
    // Splits the walk in two: a structure at a depth below the level picks its member by
    // memberText, while from the level on the index list supplies the choices, one entry per
    // depth.
    int32_t level;
    // The depth of the element being asked for. The walk does not go deeper, and a write happens
    // at this depth and nowhere above it.
    int32_t targetDepth;
    // Below 1 an array yields a single chosen element; otherwise its first expansionCount elements
    // are walked, cut to the array's length.
    int32_t expansionCount;
    const BaseTrans& trans;
    int32_t index;
    const char* memberText;
    Top_Mem_Map& memMap;
    Top_Target& target;
    int32_t space;
    // With this and writeFloat both null the walk reads. When both are set the integer is used.
    const int32_t* writeInteger;
    const double* writeFloat;
    SymbolValue* result;
    const int32_t* indexList;
    // Rewritten by each element on the way down, so on return it holds the name of the last
    // element visited. WalkOn also takes the parent name from it.
    char* path;
    int32_t pathSize;
    uint8_t* pointerFlag;
    char* typeText;
    int32_t typeTextSize;
    SymbolType** typeOut;
};

// A text of bounded size that is always terminated.
class Out {
public:
    Out(char* buffer, size_t size) : m_buffer(buffer), m_size(size) {
        if (m_size)
            m_buffer[0] = '\0';
    }
    // The implicit object counts as argument 1, so the attribute names the format as 2 and the
    // values from 3. An Add to a full buffer is dropped without an error.
    __attribute__((format(printf, 2, 3))) void Add(const char* format, ...) {
        if (m_length + 1 >= m_size)
            return;
        va_list args;
        va_start(args, format);
        // vsnprintf returns the length the text would have had, so the sum is clamped to the last
        // usable index. With size 8, 5 characters held and 6 more added, m_length becomes min(7,
        // 11) = 7, and later calls return at the first test.
        const int n = std::vsnprintf(m_buffer + m_length, m_size - m_length, format, args);
        va_end(args);
        if (n > 0)
            m_length = std::min(m_size - 1, m_length + static_cast<size_t>(n));
    }
    // Passing the text as an argument rather than as the format keeps a percent sign in a symbol
    // name from being read as a conversion.
    void Put(const char* text) { Add("%s", text ? text : ""); }
    const char* c_str() const { return m_buffer; }

private:
    char* m_buffer;
    size_t m_size;
    size_t m_length = 0;
};

// Cuts the text to fit and terminates it. A null buffer or a size of zero or less is skipped,
// which lets callers pass optional outputs unchecked; text itself must not be null and must not
// overlap the buffer.
void CopyCut(char* buffer, int32_t size, const char* text) {
    if (buffer && size > 0)
        std::snprintf(buffer, static_cast<size_t>(size), "%s", text);
}

bool IsCharKind(uint32_t kind) {
    return kind == KIND_SINT8 || kind == KIND_SCHAR || kind == KIND_UINT8 || kind == KIND_UCHAR;
}

// Both range tests depend on the order of the kind constants: a new kind placed inside either
// range would be scaled as a fixed-point number on writes.
bool IsFixedKind(uint32_t kind) {
    return (kind >= KIND_SFRACT8 && kind <= KIND_UFRACT24) ||
           (kind >= KIND_SACCUM8_7 && kind <= KIND_UACCUM8_16);
}

// Letters, digits and punctuation of the C locale.
bool IsGraphic(int32_t c) {
    return c > 0x20 && c < 0x7F;
}

bool IsWhite(int32_t c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Truncation toward zero that saturates instead of overflowing; NaN gives 0.
int64_t Trunc(double value) {
    // NaN fails both comparisons below and would reach the cast, whose result is then undefined,
    // so it is taken out first.
    if (std::isnan(value))
        return 0;
    // 9.2e18 lies just below 2^63 (about 9.223e18), so what passes both limits is sure to fit the
    // cast.
    if (value >= 9.2e18)
        return INT64_MAX;
    if (value <= -9.2e18)
        return INT64_MIN;
    return static_cast<int64_t>(value);
}

int32_t TruncWord(double value) {
    // Going through 64 bits and keeping the low 32 lets a double hold either a signed or an
    // unsigned word: -1.0 and 4294967295.0 both give the bits 0xFFFFFFFF. A direct cast of the
    // second to int32_t would be undefined.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(Trunc(value))));
}

// A family outside the settings table counts as big-endian. The result matters for the three-byte
// values, which are put together by hand; the other sizes go through the BaseTrans object.
bool LittleEndianType(Top_Target& target) {
    const int32_t type = target.GetFamily();
    return type >= 0 && type < kTargetTypeCount && g_tgtSettingsTable[type].littleEndian != 0;
}

uint32_t Get24(const uint8_t* p, bool little) {
    // The bytes 12 34 56 (hex) give 0x563412 when little and 0x123456 otherwise. Put24 is the
    // exact inverse and has to keep the same order.
    return little ? (uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0])
                  : (uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
}

void Put24(uint8_t* p, uint32_t v, bool little) {
    const uint8_t hi = static_cast<uint8_t>(v >> 16), mid = static_cast<uint8_t>(v >> 8),
                  lo = static_cast<uint8_t>(v);
    p[0] = little ? lo : hi;
    p[1] = mid;
    p[2] = little ? hi : lo;
}

uint16_t Get16(const BaseTrans& t, const uint8_t* p) {
    uint16_t v;
    // The copy avoids reading the byte buffer through a wider pointer, which would bring alignment
    // and aliasing demands. The bytes are still in target order until the translator has run.
    std::memcpy(&v, p, 2);
    return t.TransUShort(v);
}

uint32_t Get32(const BaseTrans& t, const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return t.TransUInt(v);
}

void Put16(const BaseTrans& t, uint8_t* p, uint16_t v) {
    v = t.TransUShort(v);
    std::memcpy(p, &v, 2);
}

void Put32(const BaseTrans& t, uint8_t* p, uint32_t v) {
    v = t.TransUInt(v);
    std::memcpy(p, &v, 4);
}

// The 64 bits (two target-order words) at start of the first size bytes of the buffer; bytes past
// size count as 0, so nothing past what was read is used.
uint64_t Get64At(const BaseTrans& t, const uint8_t* bytes, int64_t size, int64_t start) {
    uint8_t window[8] = {};
    for (int64_t i = 0; i < 8 && start + i < size; ++i)
        window[i] = bytes[start + i];
    // The first word becomes the upper half, so a field's bit offset counts down from bit 63.
    // FormatValue and WriteMemory both derive their shifts from this.
    return uint64_t{Get32(t, window)} << 32 | Get32(t, window + 4);
}

// Counterpart of Get64At, with the same word order. Window bytes that would fall at or past size
// are dropped, so a merged field changes nothing beyond the bytes that were read.
void Put64At(const BaseTrans& t, uint8_t* bytes, int64_t size, int64_t start, uint64_t value) {
    uint8_t window[8];
    Put32(t, window, static_cast<uint32_t>(value >> 32));
    Put32(t, window + 4, static_cast<uint32_t>(value));
    for (int64_t i = 0; i < 8 && start + i < size; ++i)
        bytes[start + i] = window[i];
}

uint64_t WidthMask(int32_t width) {
    // Shifting a 64-bit value by 64 is undefined, hence the separate case. A width of 3 gives 0x7.
    return width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1;
}

// The selector of the index list for a depth at or past the level; false when there is none.
bool Selector(const Walk& w, int32_t depth, int32_t& out) {
    if (!w.indexList || depth < w.level)
        return false;
    const int32_t wanted = depth - w.level;
    for (int32_t i = 0; w.indexList[i] != -1; ++i) {
        if (i == wanted) {
            out = w.indexList[i];
            return true;
        }
    }
    return false;
}

// The storing side of LocalVariables::RegisterField: both must map a code to the same member, or
// the read and merge of a bit field in WriteRegister would write back to a different place than it
// read.
void SetRegisterField(Setting_Access_Data& d, int32_t code, uint32_t v) {
    switch (code) {
    case 7:
        d.value24 = v & 0xFFFFFFu;
        break;
    case 9:
        d.value16 = static_cast<uint16_t>(v);
        break;
    case 10:
        d.value8 = static_cast<uint8_t>(v);
        break;
    case 11:
        d.SetBits5(v);
        break;
    case 12:
        d.SetBits4(v);
        break;
    case 13:
        d.SetBits3(v);
        break;
    case 14:
        d.SetBits2(v);
        break;
    case 15:
        d.SetBit1(v);
        break;
    default:
        d.value32 = v;
        break;
    }
}

int32_t ChannelOf(const Walk& w) {
    return w.channel < 0 ? kNoChannel : w.channel;
}

// One request serves every setting and register access: a request carries a file name whose buffers
// would be allocated anew for each element read.
Setting_Access_Data& Request(int32_t id, int32_t direction, uint32_t code, int32_t channel) {
    // Each call hands out this same object and resets its fields, so a reference or pointer from
    // an earlier call shows the new request afterwards. Finish with one answer before asking for
    // the next.
    static Setting_Access_Data request;
    Setting_Access_Data& d = request;
    d.id = id;
    d.direction = direction;
    d.valueKind = code;
    d.index = channel;
    d.ready = 0;
    d.flagBits = 0;
    d.value8 = 0;
    d.value16 = 0;
    d.value24 = 0;
    d.value32 = 0;
    d.value64[0] = d.value64[1] = 0;
    // Starts as 1 so that Access can tell when the target has cleared it, which counts as a
    // failure even if the call itself returned 0.
    d.valid = 1;
    d.address = 0;
    d.size = 0;
    d.text = nullptr;
    return d;
}

int32_t Access(Top_Target& target, Setting_Access_Data& d) {
    return target.vtt_SettingxAccess(d) != 0 || d.valid == 0 ? 1 : 0;
}

// The pointer returned refers to the shared request and holds the register's value until the next
// call of Request. Null means the access failed or was marked not valid.
Setting_Access_Data* ReadRegister(const Walk& w, int32_t row) {
    Setting_Access_Data& d = Request(w.target.RegisterIdOf(row), 0,
                                     static_cast<uint32_t>(w.target.RegisterKindOf(row)), ChannelOf(w));
    return Access(w.target, d) == 0 ? &d : nullptr;
}

// The element's type past typedefs (always) and tags (below the target depth); null for a chain
// without end or without a type at its end.
SymbolType* Resolve(SymbolType* type, int32_t depth, int32_t targetDepth, bool& looped) {
    looped = false;
    for (int32_t hops = 0;
         type && (type->m_kind == KIND_TYPEDEF || (type->m_kind == KIND_TAG && depth < targetDepth));
         ++hops) {
        // Reports a chain that is too long apart from one that merely ends in null: Run treats the
        // first as a failure in every mode, while the second can still count as an answered read
        // showing "Invalid".
        if (hops >= kChainLimit) {
            looped = true;
            return nullptr;
        }
        type = type->m_baseType;
    }
    return type;
}

const SymbolType* SkipTypedefsBounded(const SymbolType* type) {
    for (int32_t hops = 0; type && type->m_kind == KIND_TYPEDEF && hops < kChainLimit; ++hops)
        type = type->m_baseType;
    // Still standing on a typedef after 64 steps means the chain did not end, so the caller gets
    // null. FormatValue then takes the bit field as unsigned.
    return type && type->m_kind == KIND_TYPEDEF ? nullptr : type;
}

// The C-like name of a type.
void TypeText(const SymbolType* type, char* buffer, int32_t size) {
    if (!buffer || size <= 0)
        return;
    Out out(buffer, static_cast<size_t>(size));
    const auto named = [&](const SymbolType* t, const char* suffix, int32_t levels) {
        if (!t || !t->m_name)
            return;
        switch (t->m_kind) {
        case KIND_STRUCT:
            out.Add("struct %s", t->m_name);
            break;
        case KIND_UNION:
            out.Add("union %s", t->m_name);
            break;
        case KIND_ENUM:
            out.Add("enum %s", t->m_name);
            break;
        case KIND_ARRAY:
            // A pointer to a named array keeps the brackets inside parentheses, so an array type
            // named T with one pointer level reads "(T[])*" and cannot be mistaken for an array of
            // pointers.
            if (suffix[0] == '*') {
                out.Add("(%s[])", t->m_name);
                break;
            }
            [[fallthrough]];
        default:
            out.Put(t->m_name);
            break;
        }
        for (int32_t i = 0; i < levels; ++i)
            out.Put(suffix);
    };
    switch (type->m_kind) {
    case KIND_VOID:
        out.Put("void");
        return;
    case KIND_LABEL:
        out.Put("[code address]");
        return;
    case KIND_POINTER:
    case KIND_ARRAY: {
        int32_t levels = 0;
        const SymbolType* t = type;
        // Counts only a run of the same kind, so a pointer to a pointer to int gives two levels
        // and "int**". The limit of 64 ends a chain that points back to itself.
        while (t && t->m_kind == type->m_kind && levels < kChainLimit) {
            ++levels;
            t = t->m_baseType;
        }
        // A chain that ended in null, or is still the same kind at the limit, has no base to name,
        // and the text stays empty.
        if (t && t->m_kind != type->m_kind)
            named(t, type->m_kind == KIND_POINTER ? "*" : "[]", levels);
        return;
    }
    case KIND_BOOL_BIT_ARRAY:
        out.Put("_Bool[]");
        return;
    case KIND_STRUCT:
        out.Add("struct %s", type->m_name ? type->m_name : "");
        return;
    case KIND_UNION:
        out.Add("union %s", type->m_name ? type->m_name : "");
        return;
    case KIND_ENUM: {
        static constexpr const char* kSizes[] = {" (int)", " (int8)", " (int16)", " (int24)", " (int32)"};
        // Sizes 1 to 4 index their own suffix, so 2 gives " (int16)"; any other size falls back to
        // entry 0, " (int)".
        const int32_t n = type->m_size >= 1 && type->m_size <= 4 ? type->m_size : 0;
        out.Add("enum %s%s", type->m_name ? type->m_name : "", kSizes[n]);
        return;
    }
    case KIND_BITFIELD:
        out.Add("%s : %d", type->m_baseType && type->m_baseType->m_name ? type->m_baseType->m_name : "",
                type->m_size);
        return;
    default:
        out.Put(type->m_name);
        return;
    }
}

// Whether the characters at the start of the buffer up to the first zero byte (at most 100) are all
// graphic or white space; copies them, terminated, into text.
bool LooksLikeString(const uint8_t* bytes, char* text) {
    // text needs room for 101 bytes: up to 100 characters and the terminator. A first byte of zero
    // is accepted as an empty string, and a run of 100 printable bytes passes without a zero byte
    // being found.
    int32_t n = 0;
    for (; n < kStringBytes && bytes[n] != 0; ++n) {
        if (!IsGraphic(bytes[n]) && !IsWhite(bytes[n]))
            return false;
        text[n] = static_cast<char>(bytes[n]);
    }
    text[n] = '\0';
    return true;
}

class Element {
public:
    // The name is kept as a pointer, so the caller's buffer must outlive Run. m_out writes into
    // m_text of the same object and is declared after it; a copied Element would still write into
    // the text of its source.
    Element(Walk& walk, const char* name, Symbol* symbol, SymbolType* type, uint32_t address,
            uint8_t isRegister, int32_t depth)
        : w(walk), m_name(name ? name : ""), m_symbol(symbol), m_type(type), m_address(address),
          m_isRegister(isRegister), m_depth(depth), m_out(m_text, sizeof m_text) {}

    int32_t Run();

private:
    int32_t Invalid(const char* text, bool alwaysFails);
    int32_t Show(bool walkOn);
    void WriteLine();
    void StorePath();
    void SetResult(uint32_t kind, uint32_t typeClass, uint32_t word);
    int32_t Write();
    int32_t WriteRegister(uint32_t kind);
    int32_t WriteMemory(uint32_t kind);
    bool ReadSource();
    bool FormatValue();
    void FormatCharData(uint32_t address, bool isArray);
    int32_t WalkOn();
    int32_t WalkPointer();
    int32_t WalkArray();
    int32_t WalkMembers();
    int32_t Child(const char* name, SymbolType* type, uint32_t address, uint8_t isRegister);
    // The name children are built from: the path buffer holds this element's demangled name until
    // the first child overwrites it, so it is taken once before the walk.
    void TakeParentName() { CopyCut(m_parent, sizeof m_parent, w.path ? w.path : m_name); }
    double Number(int64_t v) const { return static_cast<double>(v); }
    // Structures and arrays have no number of their own, so they show where they are: the address
    // in memory, or the contents when they come from a register or a constant.
    uint32_t Value() const { return m_fromRegister ? m_regValue : m_address; }

    Walk& w;
    const char* m_name;
    Symbol* m_symbol;
    SymbolType* m_type;
    // A memory address, unless m_isRegister is set, when it is a row for the target's register
    // calls. For KIND_BOOLEAN it chooses the flag: 0 is the first, anything else the second.
    uint32_t m_address;
    uint8_t m_isRegister;
    int32_t m_depth;
    int64_t m_size = 0;
    // Tells the formatter to take m_regValue instead of g_value. Named constants set it too, so
    // they follow the register path.
    bool m_fromRegister = false;
    uint32_t m_regValue = 0;
    // Width in bytes of the unit in m_regValue. Bit and field offsets count from the unit's most
    // significant end, so a wrong width would pick other bits.
    int32_t m_regUnit = 4;
    int32_t m_regCode = 0;
    int32_t m_flag = 0;
    // Set while formatting and used by WalkPointer, since by then the string probe may have
    // replaced the pointer's bytes in g_value.
    uint32_t m_pointerValue = 0;
    uint32_t m_regWide[2] = {0, 0}; // access code 5: the 64 bits, more significant word first
    const char* m_suffix = "";
    char m_suffixText[64] = {};
    char m_text[kTextSize];
    char m_parent[kNameSize];
    Out m_out;
};

// Handles one element in a fixed order: resolve the type, settle the size, then either write at
// the target depth or read, format and show. Show continues to the children, each of which comes
// back through here, so every level passes the same checks. Zero means success.
int32_t Element::Run() {
    // Cleared for every element, so after the walk the flag describes the last element run and not
    // a pointer passed on the way.
    if (w.pointerFlag)
        *w.pointerFlag = 0;
    bool looped = false;
    SymbolType* resolved = Resolve(m_type, m_depth, w.targetDepth, looped);
    m_type = resolved;
    if (w.typeOut)
        *w.typeOut = m_type;
    if (!m_type) {
        // A top-level symbol with nothing to show is a failure in every mode.
        const bool isSymbol = m_symbol && !(m_symbol->m_isConstant && m_symbol->m_constantValue);
        return Invalid("Invalid", looped || isSymbol);
    }
    switch (m_type->m_kind) {
    case KIND_BITFIELD:
        // Counts bytes from the start of the storage so that the field's last bit is covered.
        // Offset 5 and width 6 give 11 / 8 + 1 = 2 bytes.
        m_size = (int64_t{m_type->m_offset} + m_type->m_size) / 8 + 1;
        break;
    case KIND_ARRAY:
        // An array's value is its address, so four bytes at its start are read instead of the
        // whole. This also lets an array larger than the buffer pass the size limit and be walked
        // element by element.
        m_size = 4;
        break;
    default:
        m_size = m_type->m_size;
        break;
    }
    if (m_size >= kSizeLimit) {
        TheScreen().InternalError(kSizeDiagnostic, "");
        return Invalid("Invalid", false);
    }
    if (m_size < 0)
        return Invalid("Invalid", false);
    // Levels above the target are read as usual even for a write, because their pointer values
    // lead to the element that is to be changed.
    if ((w.writeInteger || w.writeFloat) && m_depth == w.targetDepth)
        return Write();
    if (!ReadSource())
        return Invalid(m_text, false);
    const bool listed = FormatValue();
    // Added after FormatValue, so the register or constant mark follows the complete text,
    // including a quoted string or a lone "Invalid".
    if (*m_suffix)
        m_out.Put(m_suffix);
    return Show(listed);
}

// An element whose value cannot be had: its text alone, no kind or type text; the walk ends.
int32_t Element::Invalid(const char* text, bool alwaysFails) {
    // ReadSource leaves its message in m_text and Run passes that same buffer in; copying it onto
    // itself with snprintf would be undefined.
    if (text != m_text)
        CopyCut(m_text, sizeof m_text, text);
    if (w.result) {
        w.result->Clear();
        w.result->m_type = m_type;
    }
    if (w.typeOut)
        *w.typeOut = m_type;
    CopyCut(w.typeText, w.typeTextSize, "");
    StorePath();
    if (!w.lines)
        CopyCut(w.text, w.length, m_text);
    if (w.lines)
        WriteLine();
    ++w.lineCounter;
    // A write that found nothing to write to has failed, whatever the text says.
    const bool writing = w.writeInteger || w.writeFloat;
    // Reading the requested element in text mode succeeds with "Invalid" as its answer. In a
    // listing, above the target depth or for a write the result is 1, which makes WalkArray and
    // WalkMembers stop at this element.
    if (!w.lines && m_depth >= w.targetDepth && !alwaysFails && !writing)
        return 0;
    return 1;
}

void Element::StorePath() {
    if (!w.path || w.pathSize <= 0)
        return;
    // A mangled name is stored as the part without its scope. If it cannot be demangled, the name
    // is stored as it came.
    if (Text::IsMangled(m_name)) {
        char scope[kNameSize];
        char rest[kNameSize];
        if (Text::DemangleName(m_name, scope, rest, sizeof scope, false) == 0) {
            CopyCut(w.path, w.pathSize, rest);
            return;
        }
    }
    CopyCut(w.path, w.pathSize, m_name);
}

void Element::WriteLine() {
    if (w.lineCounter < w.firstLine || w.lineCounter > w.lastLine)
        return;
    const int32_t row = w.lineCounter - w.firstLine;
    const int32_t count = w.lines->line_count();
    if (row < 0 || row >= count || !w.lines->is_writeable())
        return;
    // Each row owns an equal share of the buffer, and one byte of it is kept back for the
    // terminator that snprintf adds below. A count of zero has already returned, because no row is
    // below it.
    const int32_t width = w.lines->length() / count - 1;
    if (width <= 0)
        return;
    char* line = w.lines->GetWriteableLine(row);
    char field[kLineColumn + 1];
    std::memset(field, ' ', kLineColumn);
    field[kLineColumn] = '\0';
    // The depth is the indentation: a name at depth 2 starts in column 2 and has 38 columns left,
    // and a longer one is cut. From depth 40 on the name column stays blank.
    if (m_depth >= 0 && m_depth < kLineColumn) {
        const size_t room = static_cast<size_t>(kLineColumn - m_depth);
        const size_t n = std::min(room, std::strlen(m_name));
        std::memcpy(field + m_depth, m_name, n);
    }
    std::snprintf(line, static_cast<size_t>(width) + 1, "%s= %s", field, m_text);
}

// Clears the result before filling it, so nothing survives from an outer element. m_high is reset
// here, which is why a double sets it after this call.
void Element::SetResult(uint32_t kind, uint32_t typeClass, uint32_t word) {
    if (!w.result)
        return;
    w.result->Clear();
    w.result->m_kind = kind;
    w.result->m_typeClass = typeClass;
    w.result->m_word = word;
    w.result->m_high = 0;
    w.result->m_type = m_type;
    if (w.typeOut)
        *w.typeOut = m_type;
}

// Where the value comes from: a named constant, a register, a channel flag or memory. False for an
// element that is invalid, with its text in place.
bool Element::ReadSource() {
    if (m_symbol && m_symbol->m_isConstant) {
        if (!m_symbol->m_constantValue) {
            CopyCut(m_text, sizeof m_text, "Invalid");
            return false;
        }
        const SymbolValue& c = *m_symbol->m_constantValue;
        // Sends the formatter to m_regValue, as no memory was read for a constant. The value used
        // is the stored word for KIND_UINT32 and 0 for the other kinds.
        m_fromRegister = true;
        m_regValue = c.m_kind == KIND_UINT32 ? c.m_word : 0;
        m_regUnit = 4;
        m_suffix = "\t[CONSTANT]";
        return true;
    }
    // Tested before m_isRegister because WalkMembers passes built-in members as registers, while a
    // flag's address is a flag number and not a register row. Code 15 selects the one-bit member
    // that Bit1 reads.
    if (m_type->m_kind == KIND_BOOLEAN) {
        // A channel flag: ETPU_FLAG0 or ETPU_FLAG1 by the address, bit 0.
        Setting_Access_Data& d =
            Request(m_address == 0 ? setting_id::ETPU_FLAG0 : setting_id::ETPU_FLAG1, 0, 15, ChannelOf(w));
        if (Access(w.target, d) != 0) {
            CopyCut(m_text, sizeof m_text, "Invalid");
            return false;
        }
        m_flag = static_cast<int32_t>(d.Bit1());
        return true;
    }
    if (m_isRegister) {
        const int32_t row = static_cast<int32_t>(m_address);
        // Provisional text for the two failures below. m_out has not advanced, so after a
        // successful read the first Add writes over it from the start.
        std::snprintf(m_text, sizeof m_text, "variable in unknown register %d", row);
        if (w.target.RegisterIdOf(row) == 0)
            return false;
        const char* regName = w.target.RegisterNameOf(row);
        std::snprintf(m_suffixText, sizeof m_suffixText, "\t[register %s]", regName ? regName : "");
        m_suffix = m_suffixText;
        m_regCode = w.target.RegisterKindOf(row);
        const Setting_Access_Data* d = ReadRegister(w, row);
        if (!d) {
            // A fresh Out placed on the terminator appends the register name. m_out could not do
            // this, since its length is still 0 and it would overwrite the message.
            Out(m_text + std::strlen(m_text), sizeof m_text - std::strlen(m_text)).Put(m_suffix);
            return false;
        }
        m_fromRegister = true;
        m_regValue = LocalVariables::RegisterField(*d, m_regCode, m_regUnit);
        m_regWide[0] = d->value64[0];
        m_regWide[1] = d->value64[1];
        return true;
    }
    // A type of size 0 reads nothing and a short one fills only its first bytes; without this the
    // formatter could show bytes of the element handled before.
    std::memset(g_value, 0, 8);
    if (m_size > 0 &&
        w.memMap.vmm_ReadImage(m_address, static_cast<uint32_t>(m_size), w.space, g_value, g_faults) != 0) {
        CopyCut(m_text, sizeof m_text, "Invalid");
        return false;
    }
    return true;
}

// Formats the value by kind into the element's text and fills the result; false for a kind that has
// no text (shown as "Invalid", not walked).
bool Element::FormatValue() {
    const uint32_t kind = m_type->m_kind;
    // Format 1 is the short natural form, 2 decimal, 3 hexadecimal and 4 floating point. Other
    // values usually give the number with a second form after a tab, so a signed byte of 65 reads
    // "65", a tab and "'A'".
    const int32_t f = w.format;
    const BaseTrans& t = w.trans;
    const bool little = LittleEndianType(w.target);
    Out& o = m_out;
    if (w.typeText)
        TypeText(m_type, w.typeText, w.typeTextSize);
    switch (kind) {
    case KIND_VOID:
    case KIND_LABEL:
    case KIND_STRUCT:
    case KIND_UNION:
    case KIND_POINTER:
    case KIND_ARRAY:
    case KIND_BOOL_BIT_ARRAY: {
        uint32_t v = Value();
        // Only a pointer in memory takes its value from the bytes read; its size chooses the
        // decoder, and sizes other than 2 and 3 use four bytes. The remaining kinds keep the
        // address from Value.
        if (kind == KIND_POINTER && !m_fromRegister)
            v = m_size == 2 ? Get16(t, g_value) : m_size == 3 ? Get24(g_value, little) : Get32(t, g_value);
        m_pointerValue = v;
        uint32_t bits = 0;
        if (kind == KIND_BOOL_BIT_ARRAY)
            bits = m_fromRegister ? (v & 0xFFFFFFu) : Get24(g_value, little);
        if (f == 2)
            o.Add("%u", v);
        else if (f == 3)
            o.Add("0x%x", v);
        else if (f == 4)
            o.Add("%G", static_cast<double>(v));
        else if (kind == KIND_BOOL_BIT_ARRAY)
            o.Add("0x%x (bits=0x%06x)", v, bits);
        else
            o.Add("0x%x", v);
        const uint32_t typeClass = kind == KIND_POINTER          ? KIND_VOID
                                   : kind == KIND_BOOL_BIT_ARRAY ? static_cast<uint32_t>(KIND_ARRAY)
                                                                 : kind;
        SetResult(KIND_POINTER, typeClass, v);
        if (w.pointerFlag)
            *w.pointerFlag = 1;
        // The string probe comes last because it overwrites g_value and also replaces parts of the
        // result that SetResult has just filled.
        if (kind == KIND_POINTER && m_type->m_baseType && IsCharKind(m_type->m_baseType->m_kind))
            FormatCharData(v, false);
        else if (kind == KIND_ARRAY && m_type->m_baseType && IsCharKind(m_type->m_baseType->m_kind))
            FormatCharData(v, true);
        return true;
    }
    case KIND_BOOLEAN: {
        const int32_t v = m_flag;
        const char* word = v ? "true" : "false";
        if (f == 1)
            o.Add("%d (%s)", v, word);
        else if (f == 2)
            o.Add("%d", v);
        else if (f == 3)
            o.Add("0x%x", v);
        else if (f == 4)
            o.Add("%f", static_cast<double>(v));
        else
            o.Add("%d\t(%s)", v, word);
        SetResult(KIND_BOOLEAN, KIND_BOOLEAN, static_cast<uint32_t>(v));
        return true;
    }
    case KIND_BIT: {
        const int32_t unit = m_fromRegister ? m_regUnit : m_type->m_size;
        const uint32_t unitValue = m_fromRegister ? m_regValue
                                   : unit == 1    ? g_value[0]
                                   : unit == 3    ? Get24(g_value, little)
                                                  : 0;
        int32_t v = 0;
        if (m_fromRegister || unit == 1 || unit == 3) {
            // A bit offset of 0 (gcc's _Bool) names no bit of the unit: the whole unit is the value.
            const int64_t bit = int64_t{unit} * 8 - m_type->m_offset;
            // Offsets count from 1 at the most significant bit. In a one-byte unit offset 1 is bit
            // 7, offset 3 is bit 8 - 3 = 5 and offset 8 is bit 0.
            if (m_type->m_offset == 0)
                v = unitValue != 0;
            else if (bit >= 0 && bit < 32)
                v = static_cast<int32_t>((unitValue >> bit) & 1u);
        }
        const char* word = v ? "TRUE" : "FALSE";
        if (f == 1)
            o.Add("%d (%s)", v, word);
        else if (f == 2)
            o.Add("%d", v);
        else if (f == 3)
            o.Add("0x%x", v);
        else if (f == 4)
            o.Add("%f", static_cast<double>(v));
        else
            o.Add("%d\t(%s)", v, word);
        SetResult(KIND_BIT, KIND_BIT, static_cast<uint32_t>(v));
        return true;
    }
    case KIND_SINT8:
    case KIND_SCHAR: {
        // The cast extends the sign, so 0xFF becomes -1. The result further down keeps just the
        // low byte, 0xFF, whereas a SINT24 result word is stored sign-extended.
        const int32_t v = static_cast<int8_t>(m_fromRegister ? m_regValue : g_value[0]);
        const bool graphic = v > 0 && IsGraphic(v);
        if (f == 1)
            graphic ? o.Add("%d '%c'", v, v) : o.Add("%d", v);
        else if (f == 2)
            o.Add("%d", v);
        else if (f == 3)
            o.Add("0x%02x", static_cast<uint32_t>(v));
        else if (f == 4)
            o.Add("%f", Number(v));
        else
            graphic ? o.Add("%d\t'%c'", v, v) : o.Add("%d\t0x%x", v, static_cast<uint32_t>(v));
        SetResult(KIND_SINT8, kind, static_cast<uint8_t>(v));
        return true;
    }
    case KIND_UINT8:
    case KIND_UCHAR: {
        const uint32_t v = static_cast<uint8_t>(m_fromRegister ? m_regValue : g_value[0]);
        const bool graphic = IsGraphic(static_cast<int32_t>(v));
        if (f == 1)
            graphic ? o.Add("%u '%c'", v, static_cast<int>(v)) : o.Add("%u", v);
        else if (f == 2)
            o.Add("%u", v);
        else if (f == 3)
            o.Add("0x%02x", v);
        else if (f == 4)
            o.Add("%f", Number(v));
        else
            graphic ? o.Add("%u\t'%c'", v, static_cast<int>(v)) : o.Add("%u\t0x%x", v, v);
        SetResult(KIND_UINT8, kind, v);
        return true;
    }
    case KIND_SINT16:
    case KIND_UINT16: {
        const uint16_t raw = m_fromRegister ? static_cast<uint16_t>(m_regValue) : Get16(t, g_value);
        const int s = static_cast<int16_t>(raw);
        const unsigned u = raw;
        if (kind == KIND_SINT16) {
            if (f == 1 || f == 2)
                o.Add("%hd", static_cast<short>(s));
            else if (f == 3)
                o.Add("0x%hx", static_cast<unsigned short>(u));
            else if (f == 4)
                o.Add("%f", Number(s));
            else
                o.Add("%hd\t0x%hx", static_cast<short>(s), static_cast<unsigned short>(u));
        } else {
            if (f == 1 || f == 2)
                o.Add("%hu", static_cast<unsigned short>(u));
            else if (f == 3)
                o.Add("0x%hx", static_cast<unsigned short>(u));
            else if (f == 4)
                o.Add("%f", Number(u));
            else
                o.Add("%hu\t0x%hx", static_cast<unsigned short>(u), static_cast<unsigned short>(u));
        }
        SetResult(kind, kind, raw);
        return true;
    }
    case KIND_SINT24:
    case KIND_UINT24:
    case KIND_SINT32:
    case KIND_UINT32: {
        const bool is24 = kind == KIND_SINT24 || kind == KIND_UINT24;
        uint32_t raw = m_fromRegister ? m_regValue : is24 ? Get24(g_value, little) : Get32(t, g_value);
        if (is24)
            raw &= 0xFFFFFFu;
        // Copies bit 23 into the upper byte, so 0x800000 becomes 0xFF800000 and prints as
        // -8388608.
        if (kind == KIND_SINT24 && (raw & 0x800000u))
            raw |= 0xFF000000u;
        const bool isSigned = kind == KIND_SINT24 || kind == KIND_SINT32;
        const int32_t s = static_cast<int32_t>(raw);
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", raw);
        const size_t hexLength = std::strlen(hex);
        // Sign extension makes a negative 24-bit number eight hex digits long; the last six are
        // its own, so -1 shows as 0xffffff.
        const char* six = hexLength > 6 ? hex + hexLength - 6 : hex;
        if (f == 1 || f == 2)
            isSigned ? o.Add("%d", s) : o.Add("%u", raw);
        else if (f == 3)
            kind == KIND_SINT24 ? o.Add("0x%s", six) : o.Add("0x%x", raw);
        else if (f == 4)
            o.Add("%f", isSigned ? Number(s) : Number(raw));
        else if (kind == KIND_SINT24)
            o.Add("%d\t0x%s", s, six);
        else
            isSigned ? o.Add("%d\t0x%x", s, raw) : o.Add("%u\t0x%x", raw, raw);
        SetResult(kind, kind, raw);
        return true;
    }
    case KIND_FLOAT:
    case KIND_DOUBLE: {
        double v;
        uint32_t word;
        uint32_t high = 0;
        if (kind == KIND_FLOAT) {
            float fv;
            if (m_fromRegister) {
                std::memcpy(&fv, &m_regValue, 4);
            } else {
                std::memcpy(&fv, g_value, 4);
                fv = t.TransFloat(fv);
            }
            std::memcpy(&word, &fv, 4);
            v = fv;
        } else {
            // Access code 5 delivers a full double as two words, which are joined and
            // reinterpreted bit for bit. With another code the register's number is converted
            // instead, so 3 becomes 3.0.
            if (m_fromRegister && m_regCode == 5) {
                const uint64_t bits = uint64_t{m_regWide[0]} << 32 | m_regWide[1];
                std::memcpy(&v, &bits, 8);
            } else if (m_fromRegister) {
                v = static_cast<double>(m_regValue);
            } else {
                std::memcpy(&v, g_value, 8);
                v = t.TransDouble(v);
            }
            uint64_t bits;
            std::memcpy(&bits, &v, 8);
            word = static_cast<uint32_t>(bits);
            high = static_cast<uint32_t>(bits >> 32);
        }
        // Formats 2 and 3 show the whole part only: -1.5 gives -1 in decimal and 0xffffffff in
        // hexadecimal.
        if (f == 2)
            o.Add("%d", TruncWord(v));
        else if (f == 3)
            o.Add("0x%x", static_cast<uint32_t>(TruncWord(v)));
        else if (f == 4)
            o.Add("%f", v);
        else
            o.Add("%G", v);
        SetResult(kind, kind, word);
        // SetResult put the low word in m_word and zeroed m_high, so the upper half of a double
        // has to follow that call. For a float it stays 0.
        if (w.result)
            w.result->m_high = high;
        return true;
    }
    case KIND_SFRACT8:
    case KIND_UFRACT8:
    case KIND_SFRACT16:
    case KIND_UFRACT16:
    case KIND_SFRACT24:
    case KIND_UFRACT24:
    case KIND_SACCUM8_7:
    case KIND_UACCUM8_8:
    case KIND_SACCUM8_15:
    case KIND_UACCUM8_16: {
        int32_t bitsWide;
        int32_t fraction;
        // Sets the total width and the number of bits after the binary point. A signed fraction
        // gives one bit to the sign, hence 7 of 8, while an unsigned one uses all 8. The scales in
        // WriteMemory are the matching powers of two.
        switch (kind) {
        case KIND_SFRACT8:
            bitsWide = 8, fraction = 7;
            break;
        case KIND_UFRACT8:
            bitsWide = 8, fraction = 8;
            break;
        case KIND_SFRACT16:
            bitsWide = 16, fraction = 15;
            break;
        case KIND_UFRACT16:
            bitsWide = 16, fraction = 16;
            break;
        case KIND_SACCUM8_7:
            bitsWide = 16, fraction = 7;
            break;
        case KIND_UACCUM8_8:
            bitsWide = 16, fraction = 8;
            break;
        case KIND_SFRACT24:
            bitsWide = 24, fraction = 23;
            break;
        case KIND_UFRACT24:
            bitsWide = 24, fraction = 24;
            break;
        case KIND_SACCUM8_15:
            bitsWide = 24, fraction = 15;
            break;
        default:
            bitsWide = 24, fraction = 16;
            break;
        }
        uint32_t raw = m_fromRegister   ? m_regValue
                       : bitsWide == 8  ? g_value[0]
                       : bitsWide == 16 ? Get16(t, g_value)
                                        : Get24(g_value, little);
        raw &= static_cast<uint32_t>(WidthMask(bitsWide));
        const bool isSigned = SymbolType::IsSignedKind(m_type);
        int32_t value = static_cast<int32_t>(raw);
        // Extends the sign from the top bit of the kind's own width. The byte 0xC0 as SFRACT8
        // becomes -64, and -64 / 128 is -0.5; as UFRACT8 it stays 192, and 192 / 256 is 0.75.
        if (isSigned && (raw >> (bitsWide - 1)) & 1u)
            value = static_cast<int32_t>(raw | ~static_cast<uint32_t>(WidthMask(bitsWide)));
        // Scaled in single precision, printed as a double.
        const float scaled = static_cast<float>(value) * std::ldexp(1.0f, -fraction);
        const double shown = scaled;
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", static_cast<uint32_t>(value));
        const size_t digits = static_cast<size_t>(bitsWide / 4);
        const size_t hexLength = std::strlen(hex);
        // Keeps as many digits as the kind has, which removes the extended sign: -64 in eight bits
        // prints as ffffffc0 and is cut to c0.
        const char* last = hexLength > digits ? hex + hexLength - digits : hex;
        if (f == 1)
            o.Add("%lG", shown);
        else if (f == 2)
            isSigned ? o.Add("%d", value) : o.Add("%u", raw);
        else if (f == 3)
            isSigned ? o.Add("0x%s", last) : bitsWide == 8 ? o.Add("0x%02x", raw) : o.Add("0x%x", raw);
        else if (f == 4)
            o.Add("%1G", shown);
        else
            isSigned ? o.Add("%lG\t(0x%s)", shown, last) : o.Add("%lG\t(0x%x)", shown, raw);
        SetResult(kind, kind, raw);
        return true;
    }
    case KIND_ENUM: {
        uint32_t raw;
        if (m_fromRegister)
            raw = m_regValue;
        else if (m_size == 1)
            raw = g_value[0];
        else if (m_size == 2)
            raw = Get16(t, g_value);
        else if (m_size == 3) {
            raw = Get24(g_value, little);
            // A three-byte enum is signed, so 0xFFFFFF becomes -1 and matches an enumerator whose
            // literal value is -1.
            if (raw & 0x800000u)
                raw |= 0xFF000000u;
        } else
            raw = Get32(t, g_value);
        const int32_t v = static_cast<int32_t>(raw);
        const char* match = nullptr;
        // When several enumerators share the value, this format shows the last one in the list,
        // while the default format below lists them all after the number.
        if (f == 1) {
            int32_t n = 0;
            for (const SymbolType* l = m_type->m_nextMember; l && n < kMemberLimit; l = l->m_nextMember, ++n)
                if (l->m_literalValue == v && l->m_name)
                    match = l->m_name;
            match ? o.Put(match) : o.Add("%d", v);
        } else if (f == 2) {
            o.Add("%d", v);
        } else if (f == 3) {
            o.Add("0x%x", raw);
        } else if (f == 4) {
            o.Add("%G", Number(v));
        } else {
            o.Add("%d", v);
            int32_t n = 0;
            for (const SymbolType* l = m_type->m_nextMember; l && n < kMemberLimit; l = l->m_nextMember, ++n)
                if (l->m_literalValue == v && l->m_name)
                    o.Add("\t%s", l->m_name);
        }
        SetResult(KIND_SINT32, KIND_ENUM, raw);
        return true;
    }
    case KIND_BITFIELD: {
        const int32_t offset = m_type->m_offset;
        const int32_t width = m_type->m_size;
        // Leaving the switch, here or for a register field that does not fit its unit, leads to
        // the common "Invalid" ending after it.
        if (offset < 0 || width < 1 || width > 32)
            break;
        uint64_t field;
        if (m_fromRegister) {
            // The offset counts from the most significant bit: in a four-byte unit, offset 5 and
            // width 3 shift by 32 - 5 - 3 = 24.
            const int64_t shift = int64_t{m_regUnit} * 8 - offset - width;
            if (shift < 0)
                break;
            field = (uint64_t{m_regValue} >> shift) & WidthMask(width);
        } else {
            // Taken in 64 bits, so a field that starts late in its byte and reaches past 32 bits
            // still shifts by a positive count.
            const uint64_t word = Get64At(t, g_value, m_size, offset / 8);
            // The window starts at the byte containing the field's first bit, so only offset % 8
            // remains. Offset 29 and width 8 start at byte 3 and shift by 64 - 5 - 8 = 51.
            field = (word >> (64 - offset % 8 - width)) & WidthMask(width);
        }
        const uint32_t u = static_cast<uint32_t>(field);
        const SymbolType* unitType = SkipTypedefsBounded(m_type->m_baseType);
        const bool isSigned = unitType && SymbolType::IsSignedKind(unitType);
        int32_t s = static_cast<int32_t>(u);
        // Fills the bits above the field with its sign: three bits holding 110 become -2. At width
        // 32 there is nothing above to fill.
        if (isSigned && width < 32 && ((u >> (width - 1)) & 1u))
            s = static_cast<int32_t>(u | ~static_cast<uint32_t>(WidthMask(width)));
        if (f == 1 || f == 2)
            isSigned ? o.Add("%d", s) : o.Add("%u", u);
        else if (f == 3)
            o.Add("0x%x", isSigned ? static_cast<uint32_t>(s) : u);
        else if (f == 4)
            o.Add("%G", isSigned ? Number(s) : Number(u));
        else
            isSigned ? o.Add("%d\t0x%x", s, static_cast<uint32_t>(s)) : o.Add("%u\t0x%x", u, u);
        // The value has the field's sign, as its text has.
        if (isSigned) {
            SetResult(KIND_SINT32, KIND_BITFIELD, static_cast<uint32_t>(s));
        } else {
            SetResult(KIND_UINT32, KIND_BITFIELD, u);
        }
        return true;
    }
    default:
        break;
    }
    // Reached through the breaks above and for kinds without a case. Returning false makes Show
    // present the line but not walk on, so the element has no children.
    m_out.Put("Invalid");
    if (w.result) {
        w.result->Clear();
        w.result->m_type = m_type;
    }
    return false;
}

// A pointer to or an array of characters that hold a printable text shows the text too.
void Element::FormatCharData(uint32_t address, bool isArray) {
    const int32_t f = w.format;
    // Asks for the full 100 bytes whatever the string's length. If that read fails, the element
    // keeps its plain value and no text is added.
    if (w.memMap.vmm_ReadImage(address, kStringBytes, w.space, g_value, g_faults) != 0)
        return;
    char text[kStringBytes + 1];
    if (!LooksLikeString(g_value, text))
        return;
    if (w.result) {
        // The type is held across SetString and put back, and word and class are set again after
        // it, so the result carries the string together with its address and the original type.
        SymbolType* type = w.result->m_type;
        w.result->SetString(text);
        w.result->m_word = address;
        w.result->m_typeClass = isArray ? KIND_ARRAY : KIND_VOID;
        w.result->m_type = type;
    }
    // The purely numeric formats leave the quoted text out of the line, though the result has
    // already received the string.
    if (f >= 2 && f <= 4)
        return;
    if (isArray && f == 0 && m_type->m_length >= 0)
        m_out.Add("\t(array of length %d)", m_type->m_length);
    m_out.Add(f == 1 ? " \"%.100s\"" : "\t\"%.100s\"", text);
}

int32_t Element::Show(bool walkOn) {
    // Has to come before WalkOn, because the parent name for the children is copied from the path
    // that this call fills.
    StorePath();
    if (!w.lines) {
        CopyCut(w.text, w.length, m_text);
    } else {
        WriteLine();
    }
    ++w.lineCounter;
    if (m_depth >= w.targetDepth || !walkOn)
        return 0;
    return WalkOn();
}

int32_t Element::WalkOn() {
    TakeParentName();
    switch (m_type->m_kind) {
    case KIND_POINTER:
        return WalkPointer();
    case KIND_ARRAY:
    case KIND_BOOL_BIT_ARRAY:
        return WalkArray();
    case KIND_STRUCT:
    case KIND_UNION:
        return WalkMembers();
    // A scalar met above the target depth has nothing below it; the walk ends there as a success,
    // with the scalar as the last element shown.
    default:
        return 0;
    }
}

// Children carry no symbol, so the constant handling applies to the top element alone. The
// recursion ends because each child is one deeper and Show stops at the target depth; every level
// keeps its name buffers on the stack.
int32_t Element::Child(const char* name, SymbolType* type, uint32_t address, uint8_t isRegister) {
    Element child(w, name, nullptr, type, address, isRegister, m_depth + 1);
    return child.Run();
}

int32_t Element::WalkPointer() {
    SymbolType* base = m_type->m_baseType;
    // A pointer to a function is shown but not followed. A null base is passed on, and Run then
    // reports the child as invalid.
    if (base && base->m_kind == KIND_FUNCTION)
        return 0;
    int32_t selector;
    // A pointer leads to one element, so 0 is the only index that can be chosen for its depth;
    // another selector fails the walk.
    if (Selector(w, m_depth, selector) && selector != 0)
        return 1;
    char name[kNameSize];
    // Parentheses are added when at least one more level follows: with depth 0 and target 2, p
    // becomes "(*p)" and its member "(*p).x". For a target of 1 the name is simply "*p".
    std::snprintf(name, sizeof name, w.targetDepth - m_depth < 2 ? "*%s" : "(*%s)", m_name);
    return Child(name, base, m_pointerValue, 0);
}

int32_t Element::WalkArray() {
    const bool isBits = m_type->m_kind == KIND_BOOL_BIT_ARRAY;
    const int32_t length = m_type->m_length;
    const auto one = [&](int32_t index) {
        char name[kNameSize];
        Out(name, sizeof name).Add("%s[%d]", m_parent, index);
        if (isBits) {
            SymbolType bit(KIND_BIT);
            bit.m_size = m_type->m_size;
            // Chosen so that KIND_BIT's rule, unit bits minus offset, gives back the index. In
            // three bytes index 0 gets offset 24 and so bit 0, while index 23 gets offset 1 and
            // bit 23.
            bit.m_offset = m_type->m_size * 8 - index;
            return Child(name, &bit, m_address, m_isRegister);
        }
        // The element size follows from the whole: 12 bytes for 3 elements give a step of 4. Both
        // callers of this lambda let through only indexes below length, so length is at least 1
        // here.
        const uint32_t step = static_cast<uint32_t>(m_type->m_size / length);
        return Child(name, m_type->m_baseType, m_address + step * static_cast<uint32_t>(index), 0);
    };
    if (w.expansionCount < 1) {
        int32_t index = w.index;
        // An entry in the index list for this depth replaces the general index; without one,
        // Selector leaves index untouched.
        Selector(w, m_depth, index);
        if (index < 0 || index >= length) {
            CopyCut(w.text, w.length, "Array index out of range");
            return 1;
        }
        return one(index);
    }
    int32_t result = 0;
    // A length of zero or less gives no passes and a result of 0, so an empty array counts as
    // shown.
    const int32_t count = std::min(w.expansionCount, length);
    for (int32_t i = 0; i < count; ++i) {
        result = one(i);
        if (result != 0)
            return result;
    }
    return result;
}

int32_t Element::WalkMembers() {
    // Three ways to walk: one member by name above the level, one by position from the level on if
    // the index list has an entry, and otherwise all members in list order.
    const bool byName = m_depth < w.level && w.memberText;
    int32_t position = -1;
    const bool byPosition = !byName && Selector(w, m_depth, position);
    int32_t result = 0;
    bool selected = false;
    int32_t n = 0;
    for (SymbolType* m = m_type->m_nextMember; m && n < kMemberLimit; m = m->m_nextMember, ++n) {
        if (byName && (!m->m_name || std::strcmp(m->m_name, w.memberText) != 0))
            continue;
        if (byPosition && n != position)
            continue;
        selected = true;
        char name[kNameSize];
        Out(name, sizeof name).Add("%s.%s", m_parent, m->m_name ? m->m_name : "");
        // A built-in member keeps a register row or flag number in m_offset, so it replaces the
        // address instead of being added to it. A bit field, next, is passed as its own type since
        // its offset and width are stored there, and the structure's address stays unchanged.
        if (m->m_builtIn)
            result = Child(name, m->m_baseType, static_cast<uint32_t>(m->m_offset), 1);
        else if (m->m_kind == KIND_BITFIELD)
            result = Child(name, m, m_address, m_isRegister);
        else if (m_isRegister && m->m_offset != 0)
            // A register has no bytes past its own: such a member has nothing to show.
            result = Child(name, nullptr, m_address, 1);
        else
            result = Child(name, m->m_baseType, m_address + static_cast<uint32_t>(m->m_offset),
                           m_isRegister && m->m_offset == 0 ? m_isRegister : 0);
        // One failed member ends the walk of the structure, and through the same test in the outer
        // levels the whole walk.
        if (result != 0)
            return 1;
        if (byName || byPosition)
            return 0;
    }
    // Distinguishes a choice that matched nothing from a structure without members, which returns
    // 0 when no choice was made.
    if ((byName || byPosition) && !selected) {
        char text[kNameSize];
        if (byName)
            std::snprintf(text, sizeof text, "Member %s not found", w.memberText);
        else
            std::snprintf(text, sizeof text, "Member %d not found", position);
        CopyCut(w.text, w.length, text);
        return 1;
    }
    return result;
}

// ---- Writes ----

int32_t Element::Write() {
    const uint32_t kind = m_type->m_kind;
    if (m_symbol && m_symbol->m_isConstant)
        return 1;
    if (kind == KIND_BOOLEAN) {
        // Only the lowest bit of the number is stored in the flag: 1 and 3 set it, 0 and 2 clear
        // it.
        const int64_t v = w.writeInteger ? *w.writeInteger : Trunc(*w.writeFloat);
        Setting_Access_Data& d =
            Request(m_address == 0 ? setting_id::ETPU_FLAG0 : setting_id::ETPU_FLAG1, 1, 15, ChannelOf(w));
        d.SetBit1(static_cast<uint32_t>(v & 1));
        return w.target.vtt_SettingxAccess(d) != 0 ? 1 : 0;
    }
    // Only values have a representation to write; a structure, an array or a kind without text
    // would have its bytes overwritten by a number.
    switch (kind) {
    case KIND_BIT:
    case KIND_SINT8:
    case KIND_UINT8:
    case KIND_SINT16:
    case KIND_UINT16:
    case KIND_SINT24:
    case KIND_UINT24:
    case KIND_SINT32:
    case KIND_UINT32:
    case KIND_SCHAR:
    case KIND_UCHAR:
    case KIND_FLOAT:
    case KIND_DOUBLE:
    case KIND_POINTER:
    case KIND_ENUM:
    case KIND_BITFIELD:
        break;
    default:
        // The fixed-point kinds are recognised by range instead of being listed above; whatever is
        // left is refused before any access to the target.
        if (!IsFixedKind(kind))
            return 1;
        break;
    }
    return m_isRegister ? WriteRegister(kind) : WriteMemory(kind);
}

int32_t Element::WriteRegister(uint32_t kind) {
    const int32_t row = static_cast<int32_t>(m_address);
    if (w.target.RegisterIdOf(row) == 0)
        return 1;
    const int32_t code = w.target.RegisterKindOf(row);
    const double asDouble = w.writeInteger ? static_cast<double>(*w.writeInteger) : *w.writeFloat;
    uint32_t v = w.writeInteger ? static_cast<uint32_t>(*w.writeInteger)
                                : static_cast<uint32_t>(TruncWord(*w.writeFloat));
    if (kind == KIND_BITFIELD || kind == KIND_BIT) {
        // Only the field's bits change: the rest of the register is read first and kept.
        const Setting_Access_Data* now = ReadRegister(w, row);
        // Without the current value the neighbouring bits could not be kept, so a failed read
        // refuses the write.
        if (!now)
            return 1;
        int32_t unit;
        const uint64_t old = LocalVariables::RegisterField(*now, code, unit);
        const int32_t offset = m_type->m_offset;
        const int32_t width = kind == KIND_BIT ? 1 : m_type->m_size;
        if (kind == KIND_BIT && offset == 0) {
            v = v != 0;
        } else {
            // A bit's offset counts from 1 and a field's from 0, hence the width is subtracted for
            // fields alone. In a three-byte unit, bit offset 4 is bit 20, and a field at offset 4
            // of width 3 starts at bit 17.
            const int64_t shift = int64_t{unit} * 8 - offset - (kind == KIND_BIT ? 0 : width);
            if (width < 1 || width > 32 || shift < 0 || shift > 63)
                return 1;
            const uint64_t mask = WidthMask(width) << shift;
            const uint64_t in = kind == KIND_BIT ? uint64_t{v != 0} : uint64_t{v};
            v = static_cast<uint32_t>((old & ~mask) | ((in << shift) & mask));
        }
    }
    // Resets the shared request that ReadRegister filled, so the old contents must already be
    // merged into v at this point.
    Setting_Access_Data& d =
        Request(w.target.RegisterIdOf(row), 1, static_cast<uint32_t>(code), ChannelOf(w));
    // Codes 6 and 5 carry the bit pattern of a float and of a double, so these are copied as bits.
    // Other combinations store the number truncated to an integer.
    if (kind == KIND_FLOAT && code == 6) {
        const float fv = static_cast<float>(asDouble);
        std::memcpy(&d.value32, &fv, 4);
    } else if (kind == KIND_DOUBLE && code == 5) {
        uint64_t bits;
        std::memcpy(&bits, &asDouble, 8);
        d.value64[0] = static_cast<uint32_t>(bits >> 32);
        d.value64[1] = static_cast<uint32_t>(bits);
    } else {
        SetRegisterField(d, code, v);
    }
    return w.target.vtt_SettingxAccess(d) != 0 ? 1 : 0;
}

int32_t Element::WriteMemory(uint32_t kind) {
    const BaseTrans& t = w.trans;
    const bool little = LittleEndianType(w.target);
    const bool isFloat = !w.writeInteger;
    const double fv = isFloat ? *w.writeFloat : static_cast<double>(*w.writeInteger);
    const int64_t size = m_size;
    // A floating value for a fixed-point kind is multiplied by two to the number of fraction bits
    // and truncated: 0.5 as SFRACT16 becomes 16384, or 0x4000. An integer is taken as the raw
    // pattern, so 5 is stored as 0x0005.
    const auto scaled = [&](double scale) {
        return isFloat && IsFixedKind(kind) ? static_cast<uint32_t>(TruncWord(fv * scale))
               : isFloat                    ? static_cast<uint32_t>(TruncWord(fv))
                                            : static_cast<uint32_t>(*w.writeInteger);
    };
    uint8_t* bytes = g_value;
    if (kind == KIND_BITFIELD) {
        // Merged into the bytes that hold it: the neighbouring fields keep their bits.
        const int32_t offset = m_type->m_offset;
        const int32_t width = m_type->m_size;
        if (offset < 0 || width < 1 || width > 32)
            return 1;
        if (w.memMap.vmm_ReadImage(m_address, static_cast<uint32_t>(size), w.space, bytes, g_faults) != 0)
            return 1;
        const uint64_t word = Get64At(t, bytes, size, offset / 8);
        const int32_t shift = 64 - offset % 8 - width;
        // Covers exactly the field's bits in the 64-bit window. Offset 5 and width 6 shift by 64 -
        // 5 - 6 = 53; a value too wide for the field loses its upper bits to the mask.
        const uint64_t mask = WidthMask(width) << shift;
        const uint64_t merged = (word & ~mask) | ((uint64_t{scaled(1.0)} << shift) & mask);
        Put64At(t, bytes, size, offset / 8, merged);
        return w.memMap.vmm_WriteImage(bytes, static_cast<uint32_t>(size), w.space, m_address, g_faults) != 0
                   ? 1
                   : 0;
    }
    // The type's size decides the layout and the kind only refines it. Each case leaves the
    // target-order bytes in the buffer for the single write at the end, and a refused case returns
    // before that.
    switch (size) {
    case 1:
        if (kind == KIND_BIT) {
            if (w.memMap.vmm_ReadImage(m_address, 1, w.space, bytes, g_faults) != 0)
                return 1;
            const bool on = isFloat ? Trunc(fv) != 0 : *w.writeInteger != 0;
            const int32_t offset = m_type->m_offset;
            if (offset == 0) {
                // Offset 0 makes the whole byte the truth value, as in FormatValue, so the other
                // bits are replaced and not kept.
                bytes[0] = on ? 1 : 0;
            } else if (offset >= 1 && offset <= 8) {
                // The same count as when reading: offset 1 is 0x80 and offset 8 is 0x01.
                const uint8_t bit = static_cast<uint8_t>(1u << (8 - offset));
                bytes[0] = static_cast<uint8_t>(on ? bytes[0] | bit : bytes[0] & ~bit);
            } else {
                return 1;
            }
        } else {
            bytes[0] = static_cast<uint8_t>(scaled(kind == KIND_UFRACT8 ? 256.0 : 128.0));
        }
        break;
    case 2: {
        if (kind == KIND_BIT)
            return 1;
        // The last value, 128, is the scale of SACCUM8_7. The integer kinds get it too, but scaled
        // ignores the scale for kinds that are not fixed-point.
        const double scale = kind == KIND_UFRACT16    ? 65536.0
                             : kind == KIND_SFRACT16  ? 32768.0
                             : kind == KIND_UACCUM8_8 ? 256.0
                                                      : 128.0;
        Put16(t, bytes, static_cast<uint16_t>(scaled(scale)));
        break;
    }
    case 3:
        if (kind == KIND_BIT) {
            if (w.memMap.vmm_ReadImage(m_address, 3, w.space, bytes, g_faults) != 0)
                return 1;
            const bool on = isFloat ? Trunc(fv) != 0 : *w.writeInteger != 0;
            const int32_t offset = m_type->m_offset;
            uint32_t unit = Get24(bytes, little);
            if (offset == 0) {
                unit = on ? 1 : 0;
            } else if (offset >= 1 && offset <= 24) {
                // Offset 1 is bit 23 and offset 24 is bit 0, counted in the assembled value; Get24
                // and Put24 take care of the byte order around it.
                const uint32_t bit = 1u << (24 - offset);
                unit = on ? unit | bit : unit & ~bit;
            } else {
                return 1;
            }
            Put24(bytes, unit, little);
        } else {
            const double scale = kind == KIND_UFRACT24     ? 16777216.0
                                 : kind == KIND_SFRACT24   ? 8388608.0
                                 : kind == KIND_UACCUM8_16 ? 65536.0
                                                           : 32768.0;
            Put24(bytes, scaled(scale), little);
        }
        break;
    case 4:
        if (kind == KIND_BIT)
            return 1;
        if (kind == KIND_FLOAT) {
            // An integer argument has already been converted to floating point, so writing 3 to a
            // float stores 3.0 and not the bit pattern 3.
            float f = t.TransFloat(static_cast<float>(fv));
            std::memcpy(bytes, &f, 4);
        } else {
            Put32(t, bytes, scaled(1.0));
        }
        break;
    case 8:
        if (kind != KIND_DOUBLE)
            return 1;
        {
            const double d = t.TransDouble(fv);
            std::memcpy(bytes, &d, 8);
        }
        break;
    // Any other size, zero included, is refused here and nothing is written.
    default:
        return 1;
    }
    return w.memMap.vmm_WriteImage(bytes, static_cast<uint32_t>(size), w.space, m_address, g_faults) != 0 ? 1
                                                                                                          : 0;
}

} // namespace

// Picks the member that the access code filled and reports its width in bytes, from which the
// callers count bit offsets. The codes for five bits down to one report a unit of one byte, so
// offset 0 of a field means bit 7. Codes without a case, 5 among them, return value32; ReadSource
// copies the 64-bit pair separately.
uint32_t LocalVariables::RegisterField(const Setting_Access_Data& d, int32_t code, int32_t& unit) {
    unit = 1;
    switch (code) {
    case 7:
        unit = 3;
        return d.value24 & 0xFFFFFFu;
    case 9:
        unit = 2;
        return d.value16;
    case 10:
        return d.value8;
    case 11:
        return d.Bits5();
    case 12:
        return d.Bits4();
    case 13:
        return d.Bits3();
    case 14:
        return d.Bits2();
    case 15:
        return d.Bit1();
    default:
        unit = 4;
        return d.value32;
    }
}

// Starts a walk at the given depth and returns 0 on success. Optional outputs may be null. The
// static buffers and the static request are shared by all calls, so a second call must not begin
// while one is still running.
int32_t LocalVariables::output_symbol_data(
    Flat_Static_File* lines, char* text, int32_t length, int32_t displayFormat, int32_t& lineCounter,
    int32_t firstLine, int32_t lastLine, const char* name, Symbol* symbol, SymbolType* type, uint32_t address,
    uint8_t isRegister, int32_t channel, int32_t depth, int32_t level, int32_t targetDepth,
    int32_t expansionCount, const BaseTrans& translator, int32_t index, const char* memberText,
    Top_Mem_Map& memMap, Top_Target& target, int32_t addressSpace, const int32_t* writeInteger,
    const double* writeFloat, SymbolValue* result, const int32_t* indexList, char* path, int32_t pathSize,
    uint8_t* pointerFlag, char* typeText, int32_t typeTextSize, SymbolType** typeOut) {
    // The initialisers match the fields of Walk by position. Several neighbours share a type, so a
    // field added or moved in one place alone could compile and still mix up arguments.
    Walk walk{lines,   text,     length,       displayFormat,  lineCounter,  firstLine, lastLine,
              channel, level,    targetDepth,  expansionCount, translator,   index,     memberText,
              memMap,  target,   addressSpace, writeInteger,   writeFloat,   result,    indexList,
              path,    pathSize, pointerFlag,  typeText,       typeTextSize, typeOut};
    Element element(walk, name, symbol, type, address, isRegister, depth);
    return element.Run();
}
