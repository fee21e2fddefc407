/*
 * Holds one tagged value of the debug information: the kind code says which storage is live,
 * whether the two 32-bit words, the text, the byte buffer or the text with a number. Constructors
 * and setters fill the storage and set the kind; the getters then answer only for a matching kind,
 * returning 0 on success and 1 otherwise, without converting. ConvertTo and ConvertDoubleToFixed
 * rewrite the words and the kind in place. Compare ignores the kinds of its operands and reads
 * their words as the kind it is given, so both sides must be brought to that kind first.
 * ParseCompareOp supplies the operator codes that Compare takes.
 */
#include "engine/debuginfo/SymbolValue.h"

#include <cmath>
#include <cstring>
#include <new>
#include <ostream>

#include "common/Text.h"
#include "engine/debuginfo/SymbolType.h"

namespace {

constexpr double TWO_POW_32 = 4294967296.0;

// The low 32 bits of trunc(value), taken modulo 2^32 so that no value is out of range.
uint32_t TruncLow32(double value) {
    // Converting a NaN to an integer is undefined, so it is mapped to 0 before the arithmetic.
    if (std::isnan(value))
        return 0;
    // fmod keeps the sign of its first argument, so a negative remainder is moved up by 2^32 to
    // get its two's complement pattern. For -1.5, trunc gives -1, the remainder is -1, and the
    // result is 4294967295, or 0xFFFFFFFF.
    double r = std::fmod(std::trunc(value), TWO_POW_32);
    if (r < 0)
        r += TWO_POW_32;
    return static_cast<uint32_t>(r);
}

// Bits above the low byte are ignored: both 0xFF and 0x1FF give -1.
int32_t SignExtend8(uint32_t w) {
    return static_cast<int8_t>(w & 0xFF);
}
int32_t SignExtend16(uint32_t w) {
    return static_cast<int16_t>(w & 0xFFFF);
}
// No built-in type has 24 bits, so bit 23 is copied into the top byte by hand: 0x800000 becomes
// 0xFF800000, which is -8388608. Whatever the top byte held before does not affect the result.
int32_t SignExtend24(uint32_t w) {
    return static_cast<int32_t>((w & 0x800000) ? (w | 0xFF000000u) : (w & 0xFFFFFF));
}

// The text must not be null. The copy is made with new[], as FreeText releases it with delete[].
char* CopyText(const char* text) {
    const size_t n = std::strlen(text) + 1;
    char* copy = new char[n];
    std::memcpy(copy, text, n);
    return copy;
}

} // namespace

// Takes the unsigned kinds and cuts the value to the width of the kind: 0x1FF as KIND_UINT8 is
// stored as 0xFF, and 2 as KIND_BOOLEAN becomes 0 because only the lowest bit counts. The 24-bit
// kinds keep the whole word. A kind that is not listed, signed ones included, is replaced by
// KIND_UINT32, so m_kind can differ from the argument.
SymbolValue::SymbolValue(int32_t kind, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    switch (kind) {
    case KIND_BOOLEAN:
    case KIND_BIT:
        m_word = v & 1;
        break;
    case KIND_UINT8:
    case KIND_UFRACT8:
        m_word = v & 0xFF;
        break;
    case KIND_UINT16:
    case KIND_UFRACT16:
    case KIND_UACCUM8_8:
        m_word = v & 0xFFFF;
        break;
    case KIND_UINT24:
    case KIND_UINT32:
    case KIND_UFRACT24:
    case KIND_UACCUM8_16:
    case KIND_BOOL_BIT_ARRAY:
        m_word = v;
        break;
    default:
        kind = KIND_UINT32;
        m_word = v;
        break;
    }
    m_kind = static_cast<uint32_t>(kind);
}

SymbolValue::SymbolValue(int32_t value) : SymbolValue(Signed, KIND_SINT32, value) {}

// The tag argument selects this overload for signed kinds; unlisted kinds become KIND_SINT32. The
// 8- and 16-bit kinds are stored without their sign extension, so -1 as KIND_SINT8 is the word
// 0xFF, and code that needs the number must extend it again. The 24-bit kinds keep the full word,
// so -1 stays 0xFFFFFFFF.
SymbolValue::SymbolValue(SignedTag, int32_t kind, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    switch (kind) {
    case KIND_SINT8:
    case KIND_SFRACT8:
        m_word = v & 0xFF;
        break;
    case KIND_SINT16:
    case KIND_SFRACT16:
    case KIND_SACCUM8_7:
        m_word = v & 0xFFFF;
        break;
    case KIND_SINT24:
    case KIND_SINT32:
    case KIND_SFRACT24:
    case KIND_SACCUM8_15:
        m_word = v;
        break;
    default:
        kind = KIND_SINT32;
        m_word = v;
        break;
    }
    m_kind = static_cast<uint32_t>(kind);
}

// The bit pattern is stored, not a rounded integer; FloatingValue and Compare copy it back the
// same way.
SymbolValue::SymbolValue(float value) : m_kind(KIND_FLOAT) {
    std::memcpy(&m_word, &value, sizeof m_word);
}

SymbolValue::SymbolValue(double value) : m_kind(KIND_DOUBLE) {
    StoreDouble(value);
}

SymbolValue::SymbolValue(const char* text) : m_kind(KIND_STRING) {
    TakeCopy(text);
}

SymbolValue::~SymbolValue() {
    FreeText();
}

// Only an owned text is deleted; a pointer borrowed through Assign is just dropped. Resetting both
// fields makes a second call harmless.
void SymbolValue::FreeText() {
    if (m_ownsText)
        delete[] m_text;
    m_text = nullptr;
    m_ownsText = 0;
}

// The old text is released before the new one is copied, so the argument must not point into this
// value's own text. A null argument leaves the value without text.
void SymbolValue::TakeCopy(const char* text) {
    FreeText();
    if (text != nullptr) {
        m_text = CopyText(text);
        m_ownsText = 1;
    }
}

// The low half goes to m_word and the high half to m_high. For 1.0, whose bits are
// 0x3FF0000000000000, m_word is 0 and m_high is 0x3FF00000.
void SymbolValue::StoreDouble(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    m_word = static_cast<uint32_t>(bits);
    m_high = static_cast<uint32_t>(bits >> 32);
}

// Any kind but KIND_FLOAT is read as the bits of a double, so callers must know that the value is
// floating, and must call this before they overwrite m_word or m_kind.
double SymbolValue::FloatingValue() const {
    if (m_kind == KIND_FLOAT) {
        float f;
        std::memcpy(&f, &m_word, sizeof f);
        return f;
    }
    const uint64_t bits = (static_cast<uint64_t>(m_high) << 32) | m_word;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Resets the kind, text, symbol and type only. The location and the triple have flags of their own
// and can still be read afterwards.
void SymbolValue::Clear() {
    FreeText();
    m_symbol = nullptr;
    m_kind = KIND_VOID;
    m_typeClass = 1;
    m_type = nullptr;
}

void SymbolValue::Assign(const SymbolValue& other) {
    // Without this test, FreeText would delete the very text that is about to be copied.
    if (&other == this)
        return;
    FreeText();
    m_kind = other.m_kind;
    m_typeClass = other.m_typeClass;
    m_word = other.m_word;
    m_high = other.m_high;
    m_symbol = nullptr;
    if (other.m_kind == KIND_STRING) {
        // A string gets its own copy of the text, and only a string carries its symbol along.
        TakeCopy(other.m_text);
        m_symbol = other.m_symbol;
    } else if (other.m_kind == KIND_POINTER) {
        // A pointer value borrows the text: FreeText has cleared m_ownsText, so the destructor
        // will not delete it. The source's text must therefore outlive this value.
        m_text = other.m_text;
    }
    m_hasLocation = other.m_hasLocation;
    m_location[0] = other.m_location[0];
    m_location[1] = other.m_location[1];
}

void SymbolValue::SetString(const char* text) {
    TakeCopy(text);
    m_symbol = nullptr;
    m_kind = KIND_STRING;
    // The word is a string's address for GetAddress, so a fresh string reports address 0 rather
    // than a leftover number.
    m_word = 0;
}

void SymbolValue::SetStringOfSymbol(Symbol* symbol, const char* text) {
    TakeCopy(text);
    m_symbol = symbol;
    m_kind = KIND_STRING;
    m_word = 0;
}

// An empty count and a failed allocation both end with a byte count of 0, which GetBytes reports
// as failure. The previous buffer is gone before the copy, so data must not point into it.
void SymbolValue::SetBytes(const uint8_t* data, uint32_t count) {
    m_kind = KIND_ARRAY;
    // The nothrow form turns an allocation failure into a null pointer, which the next line
    // checks, instead of an exception.
    m_bytes.reset(count > 0 ? new (std::nothrow) uint8_t[count] : nullptr);
    m_byteCount = m_bytes ? count : 0;
    if (m_bytes && data != nullptr)
        std::memcpy(m_bytes.get(), data, count);
}

void SymbolValue::SetTextAndNumber(const char* text, int32_t number) {
    m_kind = KIND_TEXT_NUMBER;
    // The copy is made before reset frees the old text, so passing the current extra text is
    // allowed. A null text makes GetTextAndNumber fail even though the number is stored.
    m_extraText.reset(text != nullptr ? CopyText(text) : nullptr);
    m_extraNumber = number;
}

// The location stands beside the value under its own flag, whatever the kind; Assign copies it.
void SymbolValue::SetLocation(uint32_t a, uint32_t b) {
    m_hasLocation = 1;
    m_location[0] = a;
    m_location[1] = b;
}

// Kept under a flag of its own like the location, but Assign does not carry it over.
void SymbolValue::SetTriple(uint32_t a, uint32_t b, uint32_t c) {
    m_hasTriple = 1;
    m_triple[0] = a;
    m_triple[1] = b;
    m_triple[2] = c;
}

// Generates one getter per kind. On a kind mismatch it returns 1 and leaves the output untouched.
// The cast to TYPE restores the sign of narrow values: a stored 0xFF read by GetInt8 gives -1.
#define SYMBOL_VALUE_GETTER(NAME, TYPE, TEST, EXPR)                                                          \
    int32_t SymbolValue::NAME(TYPE& out) const {                                                             \
        if (!(TEST))                                                                                         \
            return 1;                                                                                        \
        out = static_cast<TYPE>(EXPR);                                                                       \
        return 0;                                                                                            \
    }

// The 24-bit getters hand out the whole word, neither masked nor sign-extended. GetString returns
// the internal pointer, which stays valid only until the text is replaced or freed, and it may be
// null on success.
SYMBOL_VALUE_GETTER(GetBool, uint32_t, m_kind == KIND_BOOLEAN, m_word)
SYMBOL_VALUE_GETTER(GetBit, uint32_t, m_kind == KIND_BIT, m_word)
SYMBOL_VALUE_GETTER(GetUint8, uint8_t, m_kind == KIND_UINT8 || m_kind == KIND_UCHAR, m_word & 0xFF)
SYMBOL_VALUE_GETTER(GetInt8, int8_t, m_kind == KIND_SINT8 || m_kind == KIND_SCHAR, m_word & 0xFF)
SYMBOL_VALUE_GETTER(GetUint16, uint16_t, m_kind == KIND_UINT16, m_word & 0xFFFF)
SYMBOL_VALUE_GETTER(GetInt16, int16_t, m_kind == KIND_SINT16, m_word & 0xFFFF)
SYMBOL_VALUE_GETTER(GetUint24, uint32_t, m_kind == KIND_UINT24, m_word)
SYMBOL_VALUE_GETTER(GetSint24, int32_t, m_kind == KIND_SINT24, m_word)
SYMBOL_VALUE_GETTER(GetUint32, uint32_t, m_kind == KIND_UINT32, m_word)
SYMBOL_VALUE_GETTER(GetSint32, int32_t, m_kind == KIND_SINT32, m_word)
SYMBOL_VALUE_GETTER(GetUfract8, uint8_t, m_kind == KIND_UFRACT8, m_word & 0xFF)
SYMBOL_VALUE_GETTER(GetSfract8, int8_t, m_kind == KIND_SFRACT8, m_word & 0xFF)
SYMBOL_VALUE_GETTER(GetUfract16, uint16_t, m_kind == KIND_UFRACT16, m_word & 0xFFFF)
SYMBOL_VALUE_GETTER(GetSfract16, int16_t, m_kind == KIND_SFRACT16, m_word & 0xFFFF)
SYMBOL_VALUE_GETTER(GetUfract24, uint32_t, m_kind == KIND_UFRACT24, m_word)
SYMBOL_VALUE_GETTER(GetSfract24, int32_t, m_kind == KIND_SFRACT24, m_word)
SYMBOL_VALUE_GETTER(GetUaccum8_8, uint16_t, m_kind == KIND_UACCUM8_8, m_word & 0xFFFF)
SYMBOL_VALUE_GETTER(GetSaccum8_7, int16_t, m_kind == KIND_SACCUM8_7, m_word & 0xFFFF)
SYMBOL_VALUE_GETTER(GetUaccum8_16, uint32_t, m_kind == KIND_UACCUM8_16, m_word)
SYMBOL_VALUE_GETTER(GetSaccum8_15, int32_t, m_kind == KIND_SACCUM8_15, m_word)
SYMBOL_VALUE_GETTER(GetFloat, float, m_kind == KIND_FLOAT, FloatingValue())
SYMBOL_VALUE_GETTER(GetDouble, double, m_kind == KIND_DOUBLE, FloatingValue())
SYMBOL_VALUE_GETTER(GetBitArray, uint32_t, m_kind == KIND_BOOL_BIT_ARRAY, m_word)
SYMBOL_VALUE_GETTER(GetAddress, uint32_t, m_kind == KIND_STRING || m_kind == KIND_POINTER, m_word)
SYMBOL_VALUE_GETTER(GetString, const char*, m_kind == KIND_STRING || m_kind == KIND_POINTER, m_text)

#undef SYMBOL_VALUE_GETTER

int32_t SymbolValue::GetAddressAndString(uint32_t& address, const char*& text) const {
    if (m_kind != KIND_STRING && m_kind != KIND_POINTER)
        return 1;
    address = m_word;
    text = m_text;
    return 0;
}

// The pointer refers to the buffer this value owns, so it is valid until the next SetBytes or the
// destruction of the value.
int32_t SymbolValue::GetBytes(const uint8_t*& data, uint32_t& count) const {
    if (m_kind != KIND_ARRAY || !m_bytes || m_byteCount == 0)
        return 1;
    data = m_bytes.get();
    count = m_byteCount;
    return 0;
}

int32_t SymbolValue::GetTextAndNumber(const char*& text, int32_t& number) const {
    if (m_kind != KIND_TEXT_NUMBER || !m_extraText)
        return 1;
    text = m_extraText.get();
    number = m_extraNumber;
    return 0;
}

int32_t SymbolValue::GetLocation(uint32_t& a, uint32_t& b) const {
    if (!m_hasLocation)
        return 1;
    a = m_location[0];
    b = m_location[1];
    return 0;
}

int32_t SymbolValue::GetTriple(uint32_t& a, uint32_t& b, uint32_t& c) const {
    if (!m_hasTriple)
        return 1;
    a = m_triple[0];
    b = m_triple[1];
    c = m_triple[2];
    return 0;
}

// Numbers are read from the lowest byte up: for the word 0x11223344, index 0 gives 0x44 and index
// 3 gives 0x11, while indices 4 to 7 come from m_high. An index outside the text, the buffer or
// the eight bytes gives 0.
uint8_t SymbolValue::GetByte(int32_t index) const {
    if (index < 0)
        return 0;
    const uint32_t i = static_cast<uint32_t>(index);
    if (m_kind == KIND_STRING)
        return (m_text != nullptr && i < std::strlen(m_text)) ? static_cast<uint8_t>(m_text[i]) : 0;
    if (m_kind == KIND_ARRAY)
        return (m_bytes && i < m_byteCount) ? m_bytes[i] : 0;
    if (i < 4)
        return static_cast<uint8_t>(m_word >> (8 * i));
    if (i < 8)
        return static_cast<uint8_t>(m_high >> (8 * (i - 4)));
    return 0;
}

// Counts from the most significant byte of a number that is byteCount bytes wide. With 0x1234 and
// a width of 2, n = 0 reads GetByte(1), which is 0x12, and n = 1 reads 0x34. Strings and arrays
// are already in reading order, so the width is ignored for them.
uint8_t SymbolValue::GetValueByte(int32_t n, int32_t byteCount) const {
    if (n < 0)
        return 0;
    if (m_kind == KIND_STRING || m_kind == KIND_ARRAY)
        return GetByte(n);
    if (n >= byteCount || byteCount > 8)
        return 0;
    return GetByte(byteCount - 1 - n);
}

void DeleteValueList(SymbolValue* head) {
    while (head != nullptr) {
        // The link must be read before the node is deleted. Every node has to come from new, and
        // the loop keeps long lists from deep recursion.
        SymbolValue* next = head->m_next;
        delete head;
        head = next;
    }
}

// Reinterprets the value in place. Targets without a case of their own end as KIND_UINT32 or
// KIND_SINT32, so the resulting kind need not be the requested one. The source word and kind are
// saved first, and m_kind is set last in each branch because FloatingValue still depends on it.
void SymbolValue::ConvertTo(uint32_t kind) {
    const uint32_t source = m_kind;
    const bool floating = source == KIND_FLOAT || source == KIND_DOUBLE;
    const uint32_t w = m_word;
    const uint32_t byte = w & 0xFF;
    const uint32_t half = w & 0xFFFF;

    switch (kind) {
    case KIND_BOOLEAN:
    case KIND_BIT: {
        // A floating value is tested before any truncation, so 0.5 becomes 1 and not 0.
        bool nonZero;
        if (source == KIND_SINT8)
            nonZero = byte != 0;
        else if (floating)
            nonZero = FloatingValue() != 0.0;
        else
            nonZero = w != 0;
        m_word = nonZero ? 1 : 0;
        m_kind = kind;
        return;
    }
    case KIND_SINT8:
    case KIND_SCHAR:
    case KIND_UINT8:
    case KIND_UCHAR:
        // Excess bits are dropped without saturation: 300.0 becomes 300, or 0x12C, and is stored
        // as 0x2C, which is 44.
        m_word = (floating ? TruncLow32(FloatingValue()) : w) & 0xFF;
        m_kind = kind;
        return;
    case KIND_SINT16:
    case KIND_UINT16:
        // A signed byte must be widened with its sign: 0xFF, meaning -1, becomes 0xFFFF rather
        // than 0x00FF.
        if (source == KIND_SINT8)
            m_word = static_cast<uint32_t>(SignExtend8(w)) & 0xFFFF;
        else if (floating)
            m_word = TruncLow32(FloatingValue()) & 0xFFFF;
        else
            m_word = half;
        m_kind = kind;
        return;
    case KIND_FLOAT:
    case KIND_DOUBLE: {
        // A double represents any 32-bit integer and the scaled fractions below exactly, so
        // rounding can occur only when the result is narrowed to float.
        double v;
        switch (source) {
        case KIND_SINT8:
        case KIND_SCHAR:
            v = SignExtend8(w);
            break;
        case KIND_UINT8:
        case KIND_UCHAR:
            v = byte;
            break;
        case KIND_SINT16:
            v = SignExtend16(w);
            break;
        case KIND_UINT16:
            v = half;
            break;
        case KIND_SINT24:
            v = SignExtend24(w);
            break;
        case KIND_SINT32:
        case KIND_ENUM:
            v = static_cast<int32_t>(w);
            break;
        case KIND_FLOAT:
        case KIND_DOUBLE:
            v = FloatingValue();
            break;
        // Fixed-point words are scaled by two to the minus number of fraction bits. A KIND_SFRACT8
        // word of 0xC0 is -64, times 2^-7 gives -0.5; a KIND_UACCUM8_8 word of 0x0180 is 384,
        // times 2^-8 gives 1.5.
        case KIND_SFRACT8:
            v = SignExtend8(w) * 0x1p-7;
            break;
        case KIND_UFRACT8:
            v = byte * 0x1p-8;
            break;
        case KIND_SFRACT16:
            v = SignExtend16(w) * 0x1p-15;
            break;
        case KIND_UFRACT16:
            v = half * 0x1p-16;
            break;
        case KIND_SFRACT24:
            v = SignExtend24(w) * 0x1p-23;
            break;
        case KIND_UFRACT24:
            v = w * 0x1p-24;
            break;
        case KIND_SACCUM8_7:
            v = SignExtend16(w) * 0x1p-7;
            break;
        case KIND_UACCUM8_8:
            v = half * 0x1p-8;
            break;
        case KIND_SACCUM8_15:
            v = SignExtend24(w) * 0x1p-15;
            break;
        case KIND_UACCUM8_16:
            v = w * 0x1p-16;
            break;
        default: // the booleans, a string's address and every other kind: the word as unsigned
            v = w;
            break;
        }
        // A float occupies m_word alone, while StoreDouble fills both words.
        if (kind == KIND_FLOAT) {
            const float f = static_cast<float>(v);
            std::memcpy(&m_word, &f, sizeof m_word);
        } else {
            StoreDouble(v);
        }
        m_kind = kind;
        return;
    }
    default:
        break;
    }

    // uint32 and every other target share one table; they differ only for the signed 8- and 16-bit
    // fixed-point sources. A signed 24-bit integer is sign-extended on either road.
    const bool toUint32 = kind == KIND_UINT32;
    uint32_t result;
    switch (source) {
    case KIND_SINT8:
    case KIND_SCHAR:
        result = static_cast<uint32_t>(SignExtend8(w));
        break;
    case KIND_SFRACT8:
        // Fixed-point sources give their raw bits, not their scaled value. The word 0x80 becomes
        // 0xFFFFFF80 for KIND_UINT32, but 0x80, or 128, for the other targets.
        result = toUint32 ? static_cast<uint32_t>(SignExtend8(w)) : byte;
        break;
    case KIND_UINT8:
    case KIND_UCHAR:
    case KIND_UFRACT8:
        result = byte;
        break;
    case KIND_SINT16:
        result = static_cast<uint32_t>(SignExtend16(w));
        break;
    case KIND_SFRACT16:
    case KIND_SACCUM8_7:
        result = toUint32 ? static_cast<uint32_t>(SignExtend16(w)) : half;
        break;
    case KIND_UINT16:
    case KIND_UFRACT16:
    case KIND_UACCUM8_8:
        result = half;
        break;
    case KIND_SINT24:
        result = static_cast<uint32_t>(SignExtend24(w));
        break;
    case KIND_SFRACT24:
    case KIND_SACCUM8_15:
    case KIND_UINT24:
    case KIND_UFRACT24:
    case KIND_UACCUM8_16:
        // The constructors may leave sign bits in the top byte of a 24-bit kind; the mask removes
        // them, so 0xFFFFFFFF becomes 0xFFFFFF.
        result = w & 0xFFFFFF;
        break;
    case KIND_FLOAT:
    case KIND_DOUBLE:
        result = TruncLow32(FloatingValue());
        break;
    default:
        result = w;
        break;
    }
    m_word = result;
    m_kind = toUint32 ? KIND_UINT32 : KIND_SINT32;
}

// The value must already be a float or a double. It is multiplied by two to the number of fraction
// bits, truncated toward zero and cut to width: -0.5 as KIND_SFRACT8 gives -64, stored as 0xC0.
// Nothing saturates, so 1.0 gives 128, stored as 0x80, which ConvertTo would read back as -1.0. A
// kind without a case keeps the word and changes only the tag.
void SymbolValue::ConvertDoubleToFixed(uint32_t kind) {
    const double d = FloatingValue();
    switch (kind) {
    case KIND_SFRACT8:
        m_word = TruncLow32(d * 128.0) & 0xFF;
        break;
    case KIND_UFRACT8:
        m_word = TruncLow32(d * 256.0) & 0xFF;
        break;
    case KIND_SFRACT16:
        m_word = TruncLow32(d * 32768.0) & 0xFFFF;
        break;
    case KIND_UFRACT16:
        m_word = TruncLow32(d * 65536.0) & 0xFFFF;
        break;
    case KIND_SFRACT24:
        m_word = TruncLow32(d * 8388608.0) & 0xFFFFFF;
        break;
    case KIND_UFRACT24:
        m_word = TruncLow32(d * 16777216.0) & 0xFFFFFF;
        break;
    case KIND_SFRACT32:
        m_word = TruncLow32(d * 2147483648.0);
        break;
    case KIND_UFRACT32:
        m_word = TruncLow32(d * 4294967296.0);
        break;
    default:
        break;
    }
    m_kind = kind;
}

void SymbolValue::Print(std::ostream& os) const {
    // The caller's stream may be in hexadecimal mode, and the array branch switches the base too,
    // so the flags are saved here and restored at the end.
    const std::ios_base::fmtflags flags = os.flags();
    os << std::dec;
    switch (m_kind) {
    case KIND_VOID:
        os << "VOID";
        break;
    case KIND_BOOLEAN:
    case KIND_BIT:
    case KIND_UINT24:
    case KIND_UINT32:
    case KIND_UFRACT24:
    case KIND_UACCUM8_16:
        os << m_word;
        break;
    case KIND_SINT8:
    case KIND_SCHAR:
    case KIND_SFRACT8:
    case KIND_UINT8:
    case KIND_UCHAR:
    case KIND_UFRACT8:
        // All 8-bit kinds print as a character, not as a number: 0x41 appears as A.
        os << static_cast<char>(m_word & 0xFF);
        break;
    case KIND_SINT16:
    case KIND_SFRACT16:
    case KIND_SACCUM8_7:
        os << SignExtend16(m_word);
        break;
    case KIND_UINT16:
    case KIND_UFRACT16:
    case KIND_UACCUM8_8:
        os << (m_word & 0xFFFF);
        break;
    case KIND_SINT24:
    case KIND_SINT32:
    case KIND_SFRACT24:
    case KIND_SACCUM8_15:
        os << static_cast<int32_t>(m_word);
        break;
    case KIND_FLOAT: {
        float f;
        std::memcpy(&f, &m_word, sizeof f);
        os << f;
        break;
    }
    case KIND_DOUBLE:
        os << FloatingValue();
        break;
    case KIND_POINTER:
        os << "PTR " << m_word;
        break;
    case KIND_ARRAY:
        // The widening cast is needed because a uint8_t would print as a character. Bytes 0x0A and
        // 0xFF give "0xa, 0xff" under default flags, and an empty array prints nothing.
        for (uint32_t i = 0; m_bytes && i < m_byteCount; ++i)
            os << (i == 0 ? "0x" : ", 0x") << std::hex << static_cast<uint32_t>(m_bytes[i]) << std::dec;
        break;
    case KIND_STRING:
        os << '"' << (m_text ? m_text : "") << '"';
        break;
    default:
        os << "UNSUPPORTED";
        break;
    }
    os.flags(flags);
}

// Strips the caller's buffer in place, which is why the text is not const. A null or unknown
// operator returns 1 and leaves the code unchanged.
int32_t SymbolValue::ParseCompareOp(char* text, int32_t& code) {
    if (text == nullptr)
        return 1;
    Text::StripWhite(text);
    // These codes must stay in step with the switch in Holds, where 0 is handled by the default
    // branch.
    static constexpr struct {
        const char* op;
        int32_t code;
    } ops[] = {{"==", 0}, {"!=", 1}, {">", 2}, {">=", 3}, {"<", 4}, {"<=", 5}, {"&&", 6}, {"||", 7}};
    for (const auto& row : ops) {
        if (std::strcmp(text, row.op) == 0) {
            code = row.code;
            return 0;
        }
    }
    return 1;
}

// Judges by the first character only and returns 0 in every case: class 1 is a double quote, 2 a
// single quote, 3 a digit, sign or point, and 0 anything else, including null or empty text. So
// "-x" is class 3.
int32_t SymbolValue::ClassifyLiteral(char* text, int32_t& literalClass) {
    const char* first = Text::SkipWhite(static_cast<const char*>(text));
    // Tested before StripWhite, so that a quoted string is left as the caller passed it.
    if (first != nullptr && *first == '"') {
        literalClass = 1;
        return 0;
    }
    if (text == nullptr) {
        literalClass = 0;
        return 0;
    }
    Text::StripWhite(text);
    const char c = text[0];
    if (c == '\'')
        literalClass = 2;
    else if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')
        literalClass = 3;
    else
        literalClass = 0;
    return 0;
}

// ---- Compare (w24eval) ----

namespace {

// Code 0 and any code outside 1 to 7 mean equality. Codes 6 and 7 treat each operand as a truth
// value, nonzero being true.
template <class T> bool Holds(T a, int32_t op, T b) {
    switch (op) {
    case 1:
        return a != b;
    case 2:
        return a > b;
    case 3:
        return a >= b;
    case 4:
        return a < b;
    case 5:
        return a <= b;
    case 6:
        return a != T(0) && b != T(0);
    case 7:
        return a != T(0) || b != T(0);
    default:
        return a == b;
    }
}

// An unordered pair counts as equal.
template <class T> bool HoldsFloating(T a, int32_t op, T b) {
    // With a NaN, ==, >= and <= hold, while !=, > and < do not, unlike the built-in operators. The
    // range tests on op mirror the default branch of Holds. The logical operators pass through,
    // and there a NaN counts as true because it differs from 0.
    if (op != 6 && op != 7 && (std::isnan(a) || std::isnan(b)))
        return op == 0 || op == 3 || op == 5 || op < 0 || op > 7;
    return Holds(a, op, b);
}

} // namespace

// Returns 0 when the relation holds and 1 when it does not, so the result must not be used as a
// truth value.
int32_t SymbolValue::Compare(const SymbolValue& left, int32_t op, uint32_t kind, const SymbolValue& right) {
    bool holds = false;
    if (kind == KIND_UINT32) {
        holds = Holds(left.m_word, op, right.m_word);
    } else if (kind == KIND_FLOAT) {
        float a;
        float b;
        std::memcpy(&a, &left.m_word, sizeof a);
        std::memcpy(&b, &right.m_word, sizeof b);
        holds = HoldsFloating(a, op, b);
    } else if (kind == KIND_DOUBLE) {
        const uint64_t bitsA = (static_cast<uint64_t>(left.m_high) << 32) | left.m_word;
        const uint64_t bitsB = (static_cast<uint64_t>(right.m_high) << 32) | right.m_word;
        double a;
        double b;
        std::memcpy(&a, &bitsA, sizeof a);
        std::memcpy(&b, &bitsB, sizeof b);
        holds = HoldsFloating(a, op, b);
    } else {
        // Every remaining kind compares as signed 32-bit: 0xFFFFFFFF > 1 holds under KIND_UINT32
        // but fails here, where the left side is -1.
        holds = Holds(static_cast<int32_t>(left.m_word), op, static_cast<int32_t>(right.m_word));
    }
    return holds ? 0 : 1;
}
