/*
 * Gives tree nodes their dump names, copies nodes, and stores the two texts a node carries. Names
 * come from two tables, checked at compile time and scanned by one lookup. A label lives in the
 * node's record of rare fields, which takes memory on its first write, and belongs to that node
 * alone. The source line is a counted block that many nodes can hold: setting it goes through a
 * per-thread memory of the last text, while copying a node makes a fresh block.
 */
#include "toolchain/cc/frontend/IntermediateNode.h"

#include <cstring>
#include <new>

namespace {

struct Name_Row {
    int32_t code;
    const char* name;
};

// The dump's names; a lookup scans until the code or the end marker.
constexpr Name_Row kKinds[] = {
    {0, "INVALID"},
    {1, "symbol"},
    {2, "symbol_with_offset"},
    {3, "symbol_with_offset_array_ref"},
    {4, "symbol_with_offset_struct_ref"},
    {5, "const"},
    {6, "symbol_type_link_const"},
    {7, "statement"},
    {8, "compound_statement"},
    {9, "scope_bound"},
    {10, "if_statement"},
    {11, "if_else_statement"},
    {12, "then_statement"},
    {13, "else_statement"},
    {14, "return_statement"},
    {15, "for_loop_statement"},
    {16, "while_loop_statement"},
    {17, "do_while_loop_statement"},
    {18, "break_statement"},
    {19, "continue_statement"},
    {20, "switch_statement"},
    {21, "_eTPU_state_switch_statement"},
    {22, "case_statement"},
    {23, "default_statement"},
    {24, "label_statement"},
    {25, "goto_statement"},
    {26, "initializer"},
    {27, "initializer_list_start"},
    {28, "initializer_list_end"},
    {29, "root"},
    {30, "function"},
    {31, "label"},
    {32, "add_op (+)"},
    {33, "sub_op (-)"},
    {34, "mul_op (*)"},
    {35, "div_op (/)"},
    {36, "mod_op (%)"},
    {37, "bitwise-and_op (&)"},
    {38, "bitwise-xor_op (^)"},
    {39, "bitwise-or_op (|)"},
    {40, "shift-left_op (<<)"},
    {41, "shift-left_plus_op ((x<<N)+x)"},
    {42, "shift-right_op (>>)"},
    {43, "comm_op (,)"},
    {44, "pre-increment (++)"},
    {45, "post-increment (++)"},
    {46, "pre-decrement (--)"},
    {47, "post-decrement (--)"},
    {48, "unary-indirection (*)"},
    {49, "unary-address (&)"},
    {50, "unary-plus (+)"},
    {51, "unary-minus (-)"},
    {52, "unary-bitwise-complement (~)"},
    {53, "unary-logical-not (!)"},
    {54, "logical_and_op (&&)"},
    {55, "logical_or_op (||)"},
    {56, "member_ref_dot_op (.)"},
    {57, "member_ref_ptr_op (->)"},
    {58, "array_ref_op ([])"},
    {59, "equals_test (==)"},
    {60, "not-equals_test (!=)"},
    {61, "less-than_test (<)"},
    {62, "less-than-equals_test (<=)"},
    {63, "greater-than_test (>)"},
    {64, "greater-than-equals_test (>=)"},
    {65, "conditional-expression (?:)"},
    {66, "no-op intermediate node"},
    {67, "assignment"},
    {68, "assign_add (+=)"},
    {69, "assign_sub (-=)"},
    {70, "assign_mul (*=)"},
    {71, "assign_div (/=)"},
    {72, "assign_mod (%=)"},
    {73, "assign_shift_left (<<=)"},
    {74, "assign_shift_right (>>=)"},
    {75, "assign_bitwise_and (&=)"},
    {76, "assign_bitwise_or (|=)"},
    {77, "assign_bitwise_xor (^=)"},
    {78, "expression_sequence_point"},
    {79, "type_conversion"},
    {80, "function_call"},
    {81, "inline_asm_group"},
    {82, "inline_asm_line"},
    {IN_KIND_END, "UNKNOWN NODE TYPE"},
};

// Codes 9 and 18 have no name.
constexpr Name_Row kRawTypes[] = {
    {0, "_Bool"},
    {1, "U8"},
    {2, "S8"},
    {3, "U16"},
    {4, "S16"},
    {5, "U24"},
    {6, "S24"},
    {7, "U32"},
    {8, "S32"},
    {10, "UFRACT8"},
    {11, "SFRACT8"},
    {12, "UFRACT16"},
    {13, "SFRACT16"},
    {14, "UFRACT24"},
    {15, "SFRACT24"},
    {16, "UFRACT32"},
    {17, "SFRACT32"},
    {19, "F32"},
    {20, "F64"},
    {21, "ARITH TYPE"},
    {22, "const char *"},
    {23, "void"},
    {24, "pointer"},
    {25, "array"},
    {26, "struct/union"},
    {27, "function ptr"},
    {28, "eTPU thread"},
    {29, "eTPU fragment"},
    {30, "eTPU entry table"},
    {31, "bit_array"},
    {RT_END, "UNKNOWN RAW TYPE"},
};

// Codes must run 0, 1, 2 and on without a gap, the end marker included. A kind added to the enum
// before IN_KIND_END without a row here moves the marker's code away from its position and stops
// the build.
constexpr bool KindRowsInOrder() {
    int32_t i = 0;
    for (const Name_Row& r : kKinds)
        if (r.code != i++)
            return false;
    return true;
}
static_assert(KindRowsInOrder(), "node kind table out of order");

// Gaps are allowed here, since some raw type codes have no row, but codes must rise, so none can
// appear twice. Starting from -1 lets code 0 pass as the first.
constexpr bool RawRowsAscending() {
    int32_t previous = -1;
    for (const Name_Row& r : kRawTypes) {
        if (r.code <= previous)
            return false;
        previous = r.code;
    }
    // The last row must be the end marker, because Lookup has no other bound.
    return previous == RT_END;
}
static_assert(RawRowsAscending(), "raw type table out of order");

// Copies up to the first zero byte, so text with zero bytes inside it needs a copy by count
// instead. Null stays null.
std::unique_ptr<char[]> Duplicate(const char* text) {
    if (text == nullptr)
        return nullptr;
    const size_t n = std::strlen(text) + 1;
    std::unique_ptr<char[]> copy(new char[n]);
    std::memcpy(copy.get(), text, n);
    return copy;
}

// A code without a row runs on to the marker and gets its name: raw type 9 passes 10, 11 and so on
// up to RT_END and yields "UNKNOWN RAW TYPE". A negative code ends there too.
const char* Lookup(const Name_Row* rows, int32_t code, int32_t end) {
    const Name_Row* r = rows;
    while (r->code != code && r->code != end)
        ++r;
    return r->name;
}

} // namespace

// The one cleared record that the const Code() hands out for nodes without code generator fields,
// so reading them allocates nothing.
const Cc_Code_Fields IntermediateNode::kNoCodeFields;

static_assert(sizeof(IntermediateNode) == 104, "an intermediate node grew past its 104 bytes");

// The kind field has eight bits and the raw type sixteen, narrower than the parameters, so values
// must fit before they get here.
IntermediateNode::IntermediateNode(int32_t kind_) : kind(kind_) {}

IntermediateNode::IntermediateNode(int32_t kind_, int32_t rawType_) : kind(kind_), rawType(rawType_) {}

// The base is default-constructed rather than copied, which keeps the original's tree links out of
// the copy. Symbol, type and source file stay plain pointers to the same objects; only the texts
// and the rare record are made anew.
IntermediateNode::IntermediateNode(const IntermediateNode& other)
    : BaseNode(), entryConditionScope(other.entryConditionScope), isLvalue(other.isLvalue), kind(other.kind),
      rawType(other.rawType), preConversionRawType(other.preConversionRawType), value(other.value),
      line(other.line), symbol(other.symbol), type(other.type), realValue(other.realValue),
      sourceFile(other.sourceFile), sourceText(Cc_Shared_Text::Own(other.SourceText())) {
    if (!other.m_rare)
        return;
    const Cc_Rare_Fields& from = *other.m_rare;
    Cc_Rare_Fields& to = Rare();
    to.openingLine = from.openingLine;
    to.scope = from.scope;
    to.eTpuClass = from.eTpuClass;
    to.enumerator = from.enumerator;
    // The record is copied, but the symbols its lists point to are shared with the original.
    if (from.code)
        to.code = std::make_unique<Cc_Code_Fields>(*from.code);
    to.labelText = Duplicate(from.labelText.get());
    // A string constant's bytes by their count: a zero byte inside them is part of the text.
    to.stringLength = from.stringLength;
    // For the bytes a, 0, b with a count of 3, Duplicate above kept only "a" and its zero; this
    // replaces it with all 4 bytes. The label must therefore hold one byte more than the count, as
    // SetLabelBytes lays it out.
    if (from.stringLength > 0 && from.labelText) {
        to.labelText.reset(new char[static_cast<size_t>(from.stringLength) + 1]);
        std::memcpy(to.labelText.get(), from.labelText.get(), static_cast<size_t>(from.stringLength) + 1);
    }
}

IntermediateNode::~IntermediateNode() = default;

const char* IntermediateNode::KindName(int32_t kind) {
    return Lookup(kKinds, kind, IN_KIND_END);
}

const char* IntermediateNode::RawTypeName(int32_t rawType) {
    return Lookup(kRawTypes, rawType, RT_END);
}

// Clearing a node that has no rare record does not create one. The new copy is made before the old
// label is freed, so text may point into the current label.
void IntermediateNode::SetLabelText(const char* text) {
    if (text || m_rare)
        Rare().labelText = Duplicate(text);
}

// The old label is freed before the bytes are copied, so they must not point into it. The count is
// not stored here: the caller also sets it with SetStringLength, or a copy of the node keeps the
// text only up to its first zero byte.
void IntermediateNode::SetLabelBytes(const char* bytes, size_t length) {
    Cc_Rare_Fields& rare = Rare();
    rare.labelText.reset(new char[length + 1]);
    // With length 0 the bytes pointer is not read and may be null.
    if (length)
        std::memcpy(rare.labelText.get(), bytes, length);
    rare.labelText[length] = '\0';
}

void IntermediateNode::SetSourceText(const char* text) {
    sourceText = Cc_Shared_Text::Shared(text);
}

namespace {

// The text made last by Shared: nodes are made line by line, so most find theirs here.
thread_local Cc_Shared_Text t_lastShared;

} // namespace

// One allocation holds the counter and, right behind it, the characters, where Get looks for them.
// The count starts at 1 for the returned handle, since the private constructor adds no hold.
Cc_Shared_Text Cc_Shared_Text::Own(const char* text) {
    if (text == nullptr)
        return Cc_Shared_Text();
    const size_t n = std::strlen(text) + 1;
    void* memory = ::operator new(sizeof(Block) + n);
    Block* block = new (memory) Block{1};
    std::memcpy(block + 1, text, n);
    return Cc_Shared_Text(block);
}

Cc_Shared_Text Cc_Shared_Text::Shared(const char* text) {
    if (text == nullptr)
        return Cc_Shared_Text();
    const char* last = t_lastShared.Get();
    // Only the latest text is remembered: lines A, A, B, A make three blocks, the second A reusing
    // the first. Replacing the remembered text drops just its own hold, so nodes still using the
    // old block keep it alive.
    if (last == nullptr || (last != text && std::strcmp(last, text) != 0))
        t_lastShared = Own(text);
    return t_lastShared;
}

// Pairs with the raw operator new in Own; Block needs no destructor call.
void Cc_Shared_Text::Free(Block* block) {
    ::operator delete(block);
}
