#pragma once
// A node of the intermediate tree: the whole contract between the compiler's front end and its code
// generator. The front end sets the kind, the value fields and the texts; the cache fields and the
// ten-entry lists (Code) belong to the code generator and start cleared.
//
// The compilation's node arena owns every node (NodeArena.h); a node owns only its texts and the
// record of its rare fields.

#include <cstdint>
#include <memory>

#include "common/BaseNode.h"

class Symbol;
class SymbolType;
class ScopeBlock;
struct Cc_File_Ref;

enum IntermediateKind : int32_t {
    IN_INVALID = 0,
    IN_SYMBOL = 1,
    IN_SYMBOL_WITH_OFFSET = 2,
    IN_SYMBOL_WITH_OFFSET_ARRAY_REF = 3,
    IN_SYMBOL_WITH_OFFSET_STRUCT_REF = 4,
    IN_CONST = 5,
    IN_SYMBOL_TYPE_LINK_CONST = 6,
    IN_STATEMENT = 7,
    IN_COMPOUND_STATEMENT = 8,
    IN_SCOPE_BOUND = 9,
    IN_IF_STATEMENT = 10,
    IN_IF_ELSE_STATEMENT = 11,
    IN_THEN_STATEMENT = 12,
    IN_ELSE_STATEMENT = 13,
    IN_RETURN_STATEMENT = 14,
    IN_FOR_LOOP_STATEMENT = 15,
    IN_WHILE_LOOP_STATEMENT = 16,
    IN_DO_WHILE_LOOP_STATEMENT = 17,
    IN_BREAK_STATEMENT = 18,
    IN_CONTINUE_STATEMENT = 19,
    IN_SWITCH_STATEMENT = 20,
    IN_STATE_SWITCH_STATEMENT = 21,
    IN_CASE_STATEMENT = 22,
    IN_DEFAULT_STATEMENT = 23,
    IN_LABEL_STATEMENT = 24,
    IN_GOTO_STATEMENT = 25,
    IN_INITIALIZER = 26,
    IN_INITIALIZER_LIST_START = 27,
    IN_INITIALIZER_LIST_END = 28,
    IN_ROOT = 29,
    IN_FUNCTION = 30,
    IN_LABEL = 31,
    IN_ADD_OP = 32,
    IN_SUB_OP = 33,
    IN_MUL_OP = 34,
    IN_DIV_OP = 35,
    IN_MOD_OP = 36,
    IN_BITWISE_AND_OP = 37,
    IN_BITWISE_XOR_OP = 38,
    IN_BITWISE_OR_OP = 39,
    IN_SHIFT_LEFT_OP = 40,
    IN_SHIFT_LEFT_PLUS_OP = 41,
    IN_SHIFT_RIGHT_OP = 42,
    IN_COMMA_OP = 43,
    IN_PRE_INCREMENT = 44,
    IN_POST_INCREMENT = 45,
    IN_PRE_DECREMENT = 46,
    IN_POST_DECREMENT = 47,
    IN_UNARY_INDIRECTION = 48,
    IN_UNARY_ADDRESS = 49,
    IN_UNARY_PLUS = 50,
    IN_UNARY_MINUS = 51,
    IN_UNARY_COMPLEMENT = 52,
    IN_LOGICAL_NOT = 53,
    IN_LOGICAL_AND = 54,
    IN_LOGICAL_OR = 55,
    IN_MEMBER_REF_DOT = 56,
    IN_MEMBER_REF_PTR = 57,
    IN_ARRAY_REF = 58,
    IN_EQUALS_TEST = 59,
    IN_NOT_EQUALS_TEST = 60,
    IN_LESS_THAN_TEST = 61,
    IN_LESS_THAN_EQUALS_TEST = 62,
    IN_GREATER_THAN_TEST = 63,
    IN_GREATER_THAN_EQUALS_TEST = 64,
    IN_CONDITIONAL = 65,
    IN_NO_OP = 66,
    IN_ASSIGNMENT = 67,
    IN_ASSIGN_ADD = 68,
    IN_ASSIGN_SUB = 69,
    IN_ASSIGN_MUL = 70,
    IN_ASSIGN_DIV = 71,
    IN_ASSIGN_MOD = 72,
    IN_ASSIGN_SHIFT_LEFT = 73,
    IN_ASSIGN_SHIFT_RIGHT = 74,
    IN_ASSIGN_BITWISE_AND = 75,
    IN_ASSIGN_BITWISE_OR = 76,
    IN_ASSIGN_BITWISE_XOR = 77,
    IN_SEQUENCE_POINT = 78,
    IN_TYPE_CONVERSION = 79,
    IN_FUNCTION_CALL = 80,
    IN_INLINE_ASM_GROUP = 81,
    IN_INLINE_ASM_LINE = 82,
    IN_KIND_END = 83,
};

enum RawType : int32_t {
    RT_BOOL = 0,
    RT_U8 = 1,
    RT_S8 = 2,
    RT_U16 = 3,
    RT_S16 = 4,
    RT_U24 = 5,
    RT_S24 = 6,
    RT_U32 = 7,
    RT_S32 = 8,
    RT_UFRACT8 = 10,
    RT_SFRACT8 = 11,
    RT_UFRACT16 = 12,
    RT_SFRACT16 = 13,
    RT_UFRACT24 = 14,
    RT_SFRACT24 = 15,
    RT_UFRACT32 = 16,
    RT_SFRACT32 = 17,
    RT_F32 = 19,
    RT_F64 = 20,
    RT_ARITH_TYPE = 21,
    RT_CONST_CHAR_PTR = 22,
    RT_VOID = 23,
    RT_POINTER = 24,
    RT_ARRAY = 25,
    RT_STRUCT_UNION = 26,
    RT_FUNCTION_PTR = 27,
    RT_ETPU_THREAD = 28,
    RT_ETPU_FRAGMENT = 29,
    RT_ETPU_ENTRY_TABLE = 30,
    RT_BIT_ARRAY = 31,
    RT_END = 32,
};

// A node's source line: nodes made from one line share one copy, counted. Single-threaded, as a
// compilation is.
class Cc_Shared_Text {
public:
    Cc_Shared_Text() = default;
    Cc_Shared_Text(const Cc_Shared_Text& other) : m_block(other.m_block) { Hold(); }
    Cc_Shared_Text& operator=(const Cc_Shared_Text& other) {
        other.Hold();
        Drop();
        m_block = other.m_block;
        return *this;
    }
    ~Cc_Shared_Text() { Drop(); }

    // A copy of text of its own, never shared with another; null for null.
    static Cc_Shared_Text Own(const char* text);
    // The text, shared with the last one made this way when that holds the same bytes.
    static Cc_Shared_Text Shared(const char* text);

    const char* Get() const { return m_block ? reinterpret_cast<const char*>(m_block + 1) : nullptr; }

private:
    struct Block {
        size_t holders;
    };
    explicit Cc_Shared_Text(Block* block) : m_block(block) {}
    void Hold() const {
        if (m_block)
            ++m_block->holders;
    }
    void Drop() {
        if (m_block && --m_block->holders == 0)
            Free(m_block);
        m_block = nullptr;
    }
    static void Free(Block* block);

    Block* m_block = nullptr;
};

// The code generator's fields of a node, cleared. Most nodes never get them, so they take memory only
// once one is written.
struct Cc_Code_Fields {
    static constexpr int32_t LIST_SIZE = 10;

    Symbol* cacheStore = nullptr;
    Symbol* cacheUse = nullptr;
    int32_t reserveOnEntryCount = 0;
    int32_t releaseOnEntryCount = 0;
    int32_t releaseAfterCount = 0;
    int32_t borrowedCount = 0;
    Symbol* reserveOnEntry[LIST_SIZE] = {};
    Symbol* releaseOnEntry[LIST_SIZE] = {};
    Symbol* releaseAfter[LIST_SIZE] = {};
    int32_t borrowedRegisters[LIST_SIZE] = {};
    Symbol* borrowedVariables[LIST_SIZE] = {};
};

// The fields few nodes have (compound statements, functions, scope bounds, strings, labels,
// enumerator links), and the code generator's: a node takes their memory only once one is written.
struct Cc_Rare_Fields {
    int32_t openingLine = 0;
    int32_t stringLength = 0;
    ScopeBlock* scope = nullptr;
    SymbolType* eTpuClass = nullptr;
    SymbolType* enumerator = nullptr;
    std::unique_ptr<char[]> labelText;
    std::unique_ptr<Cc_Code_Fields> code;
};

class IntermediateNode : public BaseNode {
public:
    static constexpr int32_t LIST_SIZE = Cc_Code_Fields::LIST_SIZE;

    explicit IntermediateNode(int32_t kind);
    IntermediateNode(int32_t kind, int32_t rawType);
    // Every field, both texts duplicated; the copy is linked to nothing.
    IntermediateNode(const IntermediateNode& other);
    IntermediateNode& operator=(const IntermediateNode&) = delete;
    ~IntermediateNode() override;

    static const char* KindName(int32_t kind);
    static const char* RawTypeName(int32_t rawType);

    // Owned copies; null clears.
    void SetLabelText(const char* text);
    void SetSourceText(const char* text);
    // A string constant's bytes, zero bytes among them, with a closing zero.
    void SetLabelBytes(const char* bytes, size_t length);
    // The other node's source text, shared.
    void ShareSourceText(const IntermediateNode& other) { sourceText = other.sourceText; }
    const char* LabelText() const { return m_rare ? m_rare->labelText.get() : nullptr; }
    const char* SourceText() const { return sourceText.Get(); }

    // Opening line of a compound statement, a function or a scope bound.
    int32_t OpeningLine() const { return m_rare ? m_rare->openingLine : 0; }
    // Bytes of a string constant's text (LabelText), zero bytes included.
    int32_t StringLength() const { return m_rare ? m_rare->stringLength : 0; }
    ScopeBlock* Scope() const { return m_rare ? m_rare->scope : nullptr; }
    SymbolType* ETpuClass() const { return m_rare ? m_rare->eTpuClass : nullptr; }
    SymbolType* Enumerator() const { return m_rare ? m_rare->enumerator : nullptr; }
    // A cleared value written to a node without the rare fields takes no memory.
    void SetOpeningLine(int32_t line) {
        if (line != 0 || m_rare)
            Rare().openingLine = line;
    }
    void SetStringLength(int32_t length) {
        if (length != 0 || m_rare)
            Rare().stringLength = length;
    }
    void SetScope(ScopeBlock* block) {
        if (block || m_rare)
            Rare().scope = block;
    }
    void SetETpuClass(SymbolType* cls) {
        if (cls || m_rare)
            Rare().eTpuClass = cls;
    }
    void SetEnumerator(SymbolType* record) {
        if (record || m_rare)
            Rare().enumerator = record;
    }

    IntermediateNode* FirstChild() const { return static_cast<IntermediateNode*>(GetFirstChild()); }
    IntermediateNode* Next() const { return static_cast<IntermediateNode*>(GetNext()); }

    // The code generator's fields; reading those of a node that has none reads cleared ones.
    Cc_Code_Fields& Code() {
        Cc_Rare_Fields& rare = Rare();
        if (!rare.code)
            rare.code = std::make_unique<Cc_Code_Fields>();
        return *rare.code;
    }
    const Cc_Code_Fields& Code() const { return m_rare && m_rare->code ? *m_rare->code : kNoCodeFields; }

    // Fields the front end sets. In this order they fill the base's tail and leave no hole: a large
    // unit has millions of nodes. A kind is below 128, a raw type or an intrinsic's identifier below
    // 32768.
    uint8_t entryConditionScope = 0;
    uint8_t isLvalue = 0;
    int8_t kind;
    int16_t rawType = 0;
    int16_t preConversionRawType = 0;
    int32_t value = 0;
    int32_t line = 0;
    Symbol* symbol = nullptr;
    SymbolType* type = nullptr;
    double realValue = 0.0;
    const Cc_File_Ref* sourceFile = nullptr;

private:
    Cc_Rare_Fields& Rare() {
        if (!m_rare)
            m_rare = std::make_unique<Cc_Rare_Fields>();
        return *m_rare;
    }
    static const Cc_Code_Fields kNoCodeFields;
    // The label of label_statement and goto_statement and a string constant's bytes are among them.
    std::unique_ptr<Cc_Rare_Fields> m_rare;

public:
    // The source line's text.
    Cc_Shared_Text sourceText;
};
