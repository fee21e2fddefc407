#pragma once
// One typed value: a named constant of the debug information, the result of an expression, a value
// that a script prints, compares or writes, a text, a byte block or an address. Its kind is a type
// kind code (SymbolType.h), so a value converts directly to the representation of a variable's type.
//
// Everything up to 32 bits lives in the low-order bytes of the value word; a double keeps its low
// half in the value word and its high half in the high word. The value owns its string text (when
// it made it), its byte block and its extra text, and frees them whatever kind it has come to hold.

#include <cstdint>
#include <iosfwd>
#include <memory>

class Symbol;
class SymbolType;

class SymbolValue {
public:
    struct SignedTag {};
    static constexpr SignedTag Signed{};

    SymbolValue() = default;
    // A signed 32-bit integer.
    explicit SymbolValue(int32_t value);
    // Unsigned kinds; any other kind becomes uint32.
    SymbolValue(int32_t kind, int32_t value);
    // Signed kinds; any other kind becomes sint32.
    SymbolValue(SignedTag, int32_t kind, int32_t value);
    explicit SymbolValue(float value);
    explicit SymbolValue(double value);
    explicit SymbolValue(const char* text);
    SymbolValue(const SymbolValue&) = delete;
    SymbolValue& operator=(const SymbolValue&) = delete;
    virtual ~SymbolValue();

    void Clear();
    void Assign(const SymbolValue& other);
    void SetString(const char* text);
    void SetStringOfSymbol(Symbol* symbol, const char* text);
    void SetBytes(const uint8_t* data, uint32_t count);
    void SetTextAndNumber(const char* text, int32_t number);
    void SetLocation(uint32_t a, uint32_t b);
    void SetTriple(uint32_t a, uint32_t b, uint32_t c);

    // 0 and the destination filled when the value has the kind named, 1 and the destination untouched.
    int32_t GetBool(uint32_t& out) const;
    int32_t GetBit(uint32_t& out) const;
    int32_t GetUint8(uint8_t& out) const;
    int32_t GetInt8(int8_t& out) const;
    int32_t GetUint16(uint16_t& out) const;
    int32_t GetInt16(int16_t& out) const;
    int32_t GetUint24(uint32_t& out) const;
    int32_t GetSint24(int32_t& out) const;
    int32_t GetUint32(uint32_t& out) const;
    int32_t GetSint32(int32_t& out) const;
    int32_t GetUfract8(uint8_t& out) const;
    int32_t GetSfract8(int8_t& out) const;
    int32_t GetUfract16(uint16_t& out) const;
    int32_t GetSfract16(int16_t& out) const;
    int32_t GetUfract24(uint32_t& out) const;
    int32_t GetSfract24(int32_t& out) const;
    int32_t GetUaccum8_8(uint16_t& out) const;
    int32_t GetSaccum8_7(int16_t& out) const;
    int32_t GetUaccum8_16(uint32_t& out) const;
    int32_t GetSaccum8_15(int32_t& out) const;
    int32_t GetFloat(float& out) const;
    int32_t GetDouble(double& out) const;
    int32_t GetBitArray(uint32_t& out) const;
    int32_t GetAddress(uint32_t& out) const;
    int32_t GetString(const char*& out) const;
    int32_t GetAddressAndString(uint32_t& address, const char*& text) const;
    int32_t GetBytes(const uint8_t*& data, uint32_t& count) const;
    int32_t GetTextAndNumber(const char*& text, int32_t& number) const;
    int32_t GetLocation(uint32_t& a, uint32_t& b) const;
    int32_t GetTriple(uint32_t& a, uint32_t& b, uint32_t& c) const;
    // Kind 46: a byte of the text; kind 32: a byte of the block; otherwise byte index of the value
    // word (0 lowest), then of the high word. 0 outside.
    uint8_t GetByte(int32_t index) const;
    // Byte n of an initial value: an integer most significant byte first over byteCount bytes, a
    // text or byte block from its start. 0 outside.
    uint8_t GetValueByte(int32_t n, int32_t byteCount) const;

    void ConvertTo(uint32_t kind);
    void ConvertDoubleToFixed(uint32_t kind);
    void Print(std::ostream& os) const;

    // The kind of the type the value was read as (36 for an enumeration).
    uint32_t TypeClass() const { return m_typeClass; }

    static int32_t ParseCompareOp(char* text, int32_t& code);
    static int32_t ClassifyLiteral(char* text, int32_t& literalClass);
    // Compare (w24eval): 0 when "left op right" holds for the ParseCompareOp code, both values taken by
    // the kind (11 unsigned, 16 float, 17 double, any other signed 32-bit); 1 otherwise.
    static int32_t Compare(const SymbolValue& left, int32_t op, uint32_t kind, const SymbolValue& right);

    uint32_t m_kind = 1;
    uint32_t m_typeClass = 1;     // set with the type by the value formatter; copied by Assign
    SymbolType* m_type = nullptr; // the type the value was read as; filled by the value formatter
    uint32_t m_word = 0;
    uint32_t m_high = 0;
    const char* m_text = nullptr; // kind 46: the value's own copy; kind 31: a text it refers to
    Symbol* m_symbol = nullptr;   // the symbol of a string made with SetStringOfSymbol
    std::unique_ptr<uint8_t[]> m_bytes;
    uint32_t m_byteCount = 0;
    uint32_t m_hasLocation = 0;
    uint32_t m_location[2] = {0, 0};
    uint32_t m_hasTriple = 0;
    uint32_t m_triple[3] = {0, 0, 0};
    std::unique_ptr<char[]> m_extraText;
    int32_t m_extraNumber = 0;
    uint32_t m_reserved = 0;
    SymbolValue* m_next = nullptr; // the next initial value of a symbol; not owned by this value

private:
    void FreeText();
    void TakeCopy(const char* text);
    double FloatingValue() const;
    void StoreDouble(double value);

    uint8_t m_ownsText = 0;
};

// Frees a list of values chained through their next links, without recursion.
void DeleteValueList(SymbolValue* head);
