#pragma once
// One node of a type graph of the debug information, and the kind codes that every deliverable
// shares (the simulator, the compiler and the linker number type and value kinds alike).
//
// Types are plain records that the readers fill directly. A type belongs to exactly one type list
// (a symbol table's or a scope block's), which frees it; the base, parameter and member links are
// references only, so one type can serve as the base of many.

#include <cstdint>
#include <iosfwd>
#include <memory>

class Symbol;

enum TypeKind : uint32_t {
    KIND_VOID = 1,
    KIND_BOOLEAN = 2,
    KIND_BIT = 3,
    KIND_SINT8 = 4,
    KIND_UINT8 = 5,
    KIND_SINT16 = 6,
    KIND_UINT16 = 7,
    KIND_SINT24 = 8,
    KIND_UINT24 = 9,
    KIND_SINT32 = 10,
    KIND_UINT32 = 11,
    KIND_SINT64 = 12,
    KIND_UINT64 = 13,
    KIND_SCHAR = 14,
    KIND_UCHAR = 15,
    KIND_FLOAT = 16,
    KIND_DOUBLE = 17,
    KIND_SFRACT8 = 18,
    KIND_UFRACT8 = 19,
    KIND_SFRACT16 = 20,
    KIND_UFRACT16 = 21,
    KIND_SFRACT24 = 22,
    KIND_UFRACT24 = 23,
    KIND_SFRACT32 = 24,
    KIND_UFRACT32 = 25,
    KIND_SACCUM8_7 = 26,
    KIND_UACCUM8_8 = 27,
    KIND_SACCUM8_15 = 28,
    KIND_UACCUM8_16 = 29,
    KIND_UNUSED_30 = 30,
    KIND_POINTER = 31,
    KIND_ARRAY = 32,
    KIND_STRUCT = 33,
    KIND_UNION = 34,
    KIND_SUBRANGE = 35,
    KIND_ENUM = 36,
    KIND_TAG = 37,
    KIND_SET = 38,
    KIND_TYPEDEF = 39,
    KIND_FUNCTION = 40,
    KIND_PARAMETER = 41,
    KIND_MEMBER = 42,
    KIND_BITFIELD = 43,
    KIND_LITERAL = 44,
    KIND_LABEL = 45,
    KIND_STRING = 46,
    KIND_ETPU_CLASS = 47,
    KIND_ETPU_THREAD = 48,
    KIND_ETPU_FRAGMENT = 49,
    KIND_MATCHES_DISABLED = 50,
    KIND_MATCHES_ENABLED = 51,
    KIND_PRELOAD_LOW = 52,
    KIND_PRELOAD_HIGH = 53,
    KIND_ENTRY_TABLE = 54,
    KIND_CONSTANT_TABLE = 55,
    KIND_TEXT_NUMBER = 56,
    KIND_BOOL_BIT_ARRAY = 57,
};

constexpr uint32_t TYPE_KIND_LAST = 57;

// Group flags of the kind table.
enum TypeKindGroup : uint16_t {
    KG_SIGNED = 0x001,
    KG_UNSIGNED = 0x002,
    KG_INTEGER = 0x004,
    KG_8BIT = 0x008,
    KG_16BIT = 0x010,
    KG_24BIT = 0x020,
    KG_32BIT = 0x040,
    KG_FLOAT = 0x080,
    KG_FRACT = 0x100,
};

struct TypeKindRow {
    uint32_t code;    // row i holds kind i; row 0 is no kind
    const char* name; // the system's own text for the kind, null where it has none
    uint16_t groups;
};

// An object that a type may carry for a tool; the type deletes it, and a copied type gets its own copy.
class TypeAttachment {
public:
    virtual ~TypeAttachment() = default;
    virtual TypeAttachment* Clone() const = 0;
};

class SymbolType {
public:
    SymbolType() : SymbolType(KIND_VOID) {}
    explicit SymbolType(uint32_t kind);
    // Copies every field; the copy refers to the original's name without owning it, starts outside any
    // type list, gets its own copy of the first attachment and no second attachment.
    SymbolType(const SymbolType& other);
    SymbolType& operator=(const SymbolType&) = delete;
    virtual ~SymbolType();

    void AddParameter(SymbolType* node);
    int32_t CountParameters() const;
    void AddMember(SymbolType* node);
    int32_t CountMembers() const;
    SymbolType* FindMember(const char* name) const;

    static const TypeKindRow* KindTable();
    static const char* KindName(uint32_t kind);
    static bool IsSignedKind(const SymbolType* type);
    static bool IsUnsignedKind(const SymbolType* type);
    static bool IsIntegerKind(uint32_t kind);
    static bool Is8BitKind(uint32_t kind);
    static bool Is16BitKind(uint32_t kind);
    static bool Is24BitKind(uint32_t kind);
    static bool Is32BitKind(uint32_t kind);
    static bool IsFloatKind(uint32_t kind);
    static bool IsFractKind(uint32_t kind);

    // The type past typedefs; on a cycle of typedefs, the first typedef met again.
    static const SymbolType* SkipTypedefs(const SymbolType* type);
    static SymbolType* SkipTypedefs(SymbolType* type) {
        return const_cast<SymbolType*>(SkipTypedefs(static_cast<const SymbolType*>(type)));
    }

    static bool IsSameType(const SymbolType* a, const SymbolType* b, bool compareAttributes,
                           int32_t passThrough, bool skipReturnType);
    static bool IsSameSignature(const SymbolType* a, const SymbolType* b, bool compareAttributes,
                                int32_t passThrough, bool skipReturnType);

    void Print(std::ostream& os, int32_t indent, bool showSizes, bool multiLine, bool expandMembers) const;

    uint32_t m_kind;
    SymbolType* m_baseType = nullptr;
    int32_t m_pendingBase = -1;
    SymbolType* m_nextParameter = nullptr;
    int32_t m_pendingParameter = -1;
    SymbolType* m_nextMember = nullptr;
    int32_t m_pendingMember = -1;
    std::unique_ptr<TypeAttachment> m_attachment1;
    const char* m_name = nullptr;
    uint8_t m_ownsName = 0; // owned names are new[] allocations
    int32_t m_size = 0;
    int32_t m_offset = 0;
    int32_t m_lowBound = 0;
    int32_t m_highBound = 0;
    int32_t m_length = 0;
    int32_t m_literalValue = 0;
    uint8_t m_builtIn = 0;
    uint8_t m_internal = 0;
    std::unique_ptr<TypeAttachment> m_attachment2;
    uint8_t m_standalone = 0;
    uint32_t m_reserved1 = 0;
    uint8_t m_reservedFlag1 = 0;
    uint8_t m_reservedFlag2 = 0;
    int32_t m_reserved2 = -1;
    uint32_t m_reserved3 = 0;
    uint8_t m_reservedFlag3 = 0;
    uint8_t m_attribute1 = 0; // const, compared by IsSameType when asked
    uint8_t m_attribute2 = 0; // volatile, likewise
    SymbolType* m_nextType = nullptr;

    // The compiler's fields. Element count is m_length, an enumerator's value m_literalValue.
    Symbol* m_memberSymbol = nullptr; // the Symbol of a class member
    uint8_t m_isNamedRegister = 0;
    uint8_t m_access = 0; // 0 public, 1 private
    int32_t m_declarationLine = 0;
    int32_t m_wordOffset = 0; // in-word start of a struct or union of 4 bytes or more
    int32_t m_structStart = 0;
    uint8_t m_isStateSwitch = 0;
    uint8_t m_isChannelField = 0;
    // Declarations: the register of a named-register type.
    int32_t m_registerNumber = -1;
    // The linker's: the alignment an object file gave, 0 when none.
    int32_t m_alignment = 0;

    uint8_t IsConst() const { return m_attribute1; }
    uint8_t IsVolatile() const { return m_attribute2; }
    void SetConst(bool on) { m_attribute1 = on ? 1 : 0; }
    void SetVolatile(bool on) { m_attribute2 = on ? 1 : 0; }
};

// Frees a type list chained through the next-type links, without recursion.
void DeleteTypeList(SymbolType* head);
