/*
 * Holds the raw type rules of the C front end: sizes, kind sets, names for messages, and the
 * conversions that bring two operands or an assigned value to a fitting type. Constants are
 * converted in place by ConvertConstant and ConvertFloatConstant, while ConvertNode wraps other
 * nodes in IN_TYPE_CONVERSION nodes. UsualArithmeticConversion sorts operand pairs by class and
 * hands integers to BalanceIntegerOperands and fract pairs to BalanceFractOperands. Operands are
 * passed by reference there because wrapping replaces the node. Tables and range tests depend on
 * the numeric order of the raw type, operation and kind codes, so renumbering a code means
 * revisiting them.
 */
#include "toolchain/cc/frontend/Cc_Types.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "common/Screen.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/cc/frontend/Cc_Messages.h"
#include "toolchain/cc/frontend/IntermediateNode.h"
#include "toolchain/cc/frontend/ParseHelper.h"

namespace cc {
namespace {

// Raw types that fit one 32-bit set.
constexpr uint32_t Bits(std::initializer_list<int32_t> raws) {
    uint32_t mask = 0;
    // Each raw type must be 0 to 31; in a constant expression a larger shift does not compile. The
    // list {1, 3} gives binary 1010.
    for (int32_t r : raws)
        mask |= 1u << r;
    return mask;
}

// The range test has to come before the shift, which is undefined for a negative count or one of
// 32 and up. A raw type of -1 is therefore in no set.
constexpr bool InSet(uint32_t mask, int32_t raw) {
    return raw >= 0 && raw < 32 && ((mask >> raw) & 1u) != 0;
}

// Relies on FatalInternalError not returning. Callers index their tables right after the check
// that leads here.
[[noreturn]] void OutsideTable(const char* text, int32_t raw) {
    char detail[32];
    std::snprintf(detail, sizeof detail, "raw type %d", static_cast<int>(raw));
    TheScreen().FatalInternalError(text, detail);
}

// Size class per raw type 0 to 24: 0 one byte, 1 two, 2 three, 3 four, 4 eight, 5 no size.
constexpr int32_t kSizeClassBytes[] = {1, 2, 3, 4, 8, -1};
// An entry is an index into kSizeClassBytes: raw type 5 has class 2 and so 3 bytes, the same as a
// pointer.
constexpr int8_t kSizeClass[] = {
    0, 0, 0, 1, 1, 2, 2, 3, 3, // _Bool to S32
    5,                         // unused
    0, 0, 1, 1, 2, 2, 3, 3,    // the fracts
    5,                         // unused
    3, 4,                      // F32, F64
    5, 5, 5,                   // ARITH TYPE, const char *, void
    2,                         // pointer
};
// The entries are one byte each, so sizeof is also the number of rows.
static_assert(sizeof kSizeClass == RT_POINTER + 1, "size class table must cover 0 to 24");

// Lookups go by position alone; raw is stored so that RowsNumbered can check that position at
// compile time.
struct Display_Row {
    int32_t raw;
    const char* name;
};

// Row i holds raw type i; null where messages have no name.
constexpr Display_Row kDisplayNames[] = {
    {0, "_Bool"},
    {1, "unsigned char"},
    {2, "signed char"},
    {3, "unsigned int16"},
    {4, "signed int16"},
    {5, "unsigned int24"},
    {6, "signed int24"},
    {7, "unsigned int32"},
    {8, "signed int32"},
    {9, nullptr},
    {10, "unsigned fract8"},
    {11, "signed fract8"},
    {12, "unsigned fract16"},
    {13, "signed fract16"},
    {14, "unsigned fract24"},
    {15, "signed fract24"},
    {16, "unsigned fract32"},
    {17, "signed fract32"},
    {18, nullptr},
    {19, nullptr},
    {20, nullptr},
    {21, nullptr},
    {22, nullptr},
    {23, "void"},
    {24, "pointer"},
    {25, "array"},
};

struct Operator_Row {
    int32_t op;
    const char* text;
};

// OperatorName subtracts this from a code to find the row, so code 34 reads row 2, "*".
constexpr int32_t kFirstOp = IN_ADD_OP;

// Row i holds operation code kFirstOp + i; null where messages have no text.
constexpr Operator_Row kOperators[] = {
    {32, "+"},
    {33, "-"},
    {34, "*"},
    {35, "/"},
    {36, "%"},
    {37, "&"},
    {38, "^"},
    {39, "|"},
    {40, "<<"},
    {41, "<<(+)"},
    {42, ">>"},
    {43, nullptr},
    {44, "++ (pre)"},
    {45, "++ (post)"},
    {46, "-- (pre)"},
    {47, "-- (post)"},
    {48, "* (indirection)"},
    {49, nullptr},
    {50, nullptr},
    {51, "- (unary)"},
    {52, nullptr},
    {53, "!"},
    {54, "&&"},
    {55, "||"},
    {56, "."},
    {57, "->"},
    {58, "[]"},
    {59, "=="},
    {60, "!="},
    {61, "<"},
    {62, "<="},
    {63, ">"},
    {64, ">="},
    {65, nullptr},
    {66, nullptr},
    {67, "="},
    {68, "+="},
    {69, "-="},
    {70, "*="},
    {71, "/="},
    {72, "%="},
    {73, "<<="},
    {74, ">>="},
    {75, "&="},
    {76, "|="},
    {77, "^="},
};

// Row i holds SymbolType kind i; -1 where a base kind has no raw type.
constexpr int32_t kBaseKindRaw[] = {
    -1,                                            // 0
    RT_VOID,     -1,          RT_BOOL,             // void, boolean, _Bool
    RT_S8,       RT_U8,       RT_S16,      RT_U16, // 4 to 7
    RT_S24,      RT_U24,      RT_S32,      RT_U32, // 8 to 11
    -1,          -1,          RT_S8,       RT_U8,  // 64-bit, the two char kinds
    -1,          -1,                               // float, double
    RT_SFRACT8,  RT_UFRACT8,  RT_SFRACT16, RT_UFRACT16,
    RT_SFRACT24, RT_UFRACT24, RT_SFRACT32, RT_UFRACT32, // 18 to 25
    -1,          -1,          -1,          -1,          // the accum kinds
};
// The length also bounds BaseKindRawType, which answers -1 for a kind past the last row.
static_assert(sizeof kBaseKindRaw / sizeof kBaseKindRaw[0] == 30, "base kind table must cover 0 to 29");

// Compares each row's raw with first plus its index, so an inserted or swapped row stops the build
// instead of shifting lookups. With first 10, row 2 has to hold 12.
template <class Row, size_t N> constexpr bool RowsNumbered(const Row (&rows)[N], int32_t first) {
    for (size_t i = 0; i < N; ++i)
        if (rows[i].raw != first + static_cast<int32_t>(i))
            return false;
    return true;
}
static_assert(RowsNumbered(kDisplayNames, 0), "display name table out of order");

// Checks the last code as well as the order, so a row dropped from the end also stops the build.
constexpr bool OperatorsNumbered() {
    int32_t expected = kFirstOp;
    for (const Operator_Row& r : kOperators)
        if (r.op != expected++)
            return false;
    return expected == IN_ASSIGN_BITWISE_XOR + 1;
}
static_assert(OperatorsNumbered(), "operator table out of order");

// Balancing of the integer raw types _Bool to S32: row the left operand, column the right.
constexpr int8_t kIntegerBalance[9][9] = {
    {5, 1, 2, 3, 4, 5, 6, 7, 8}, // _Bool
    {1, 1, 1, 3, 4, 5, 6, 7, 8}, // U8
    {2, 1, 2, 3, 4, 5, 6, 7, 8}, // S8
    {3, 3, 3, 3, 3, 5, 6, 7, 8}, // U16
    {4, 4, 4, 3, 4, 5, 6, 7, 8}, // S16
    {5, 5, 5, 5, 5, 5, 5, 7, 8}, // U24
    {6, 6, 6, 6, 6, 5, 6, 7, 8}, // S24
    {7, 7, 7, 7, 7, 7, 7, 7, 7}, // U32
    {8, 8, 8, 8, 8, 8, 8, 7, 8}, // S32
};

// The fract raw types by width in bytes (1 to 4): unsigned, signed.
constexpr int32_t kFractOfWidth[5][2] = {
    {-1, -1},
    {RT_UFRACT8, RT_SFRACT8},
    {RT_UFRACT16, RT_SFRACT16},
    {RT_UFRACT24, RT_SFRACT24},
    {RT_UFRACT32, RT_SFRACT32},
};

// IsFractKind starts at RT_SFRACT8 and leaves out RT_UFRACT8, so the conversions here ask this
// function instead.
bool IsAnyFract(int32_t raw) {
    return raw == RT_UFRACT8 || IsFractKind(raw);
}

bool IsFloating(int32_t raw) {
    return raw == RT_F32 || raw == RT_F64;
}

bool IsConstant(const IntermediateNode* node) {
    return node->kind == IN_CONST;
}

// Counts the bits right of the binary point; a signed fract spends one bit on its sign. The value
// 64 is 64/128 = 0.5 as RT_SFRACT8 but 64/256 = 0.25 as RT_UFRACT8. ConvertIntegerValue takes the
// difference of two results as its shift count.
int32_t FractionBits(int32_t raw) {
    switch (raw) {
    case RT_UFRACT8:
        return 8;
    case RT_SFRACT8:
        return 7;
    case RT_UFRACT16:
        return 16;
    case RT_SFRACT16:
        return 15;
    case RT_UFRACT24:
        return 24;
    case RT_SFRACT24:
        return 23;
    case RT_UFRACT32:
        return 32;
    case RT_SFRACT32:
        return 31;
    default:
        return 0;
    }
}

// Moves the sign bit of the narrow value up to bit 31 and shifts back, copying it downward: 200
// with 8 bits becomes -56. bits must be 1 to 32, since 0 would shift by 32.
int32_t SignExtend(uint32_t value, int32_t bits) {
    const int32_t unused = 32 - bits;
    return static_cast<int32_t>(value << unused) >> unused;
}

// The test for 32 keeps the mask from shifting by the full word width, which is undefined. With 8
// bits, -1 becomes 255.
int32_t ZeroExtend(uint32_t value, int32_t bits) {
    return static_cast<int32_t>(bits >= 32 ? value : value & ((1u << bits) - 1u));
}

// The low 32 bits of d truncated toward zero, exactly for every finite d: fmod by 2^32 is exact and
// leaves a value that 64 bits hold. Infinities and NaN give 0, the low bits that every finite value
// of 2^85 and beyond has.
uint32_t TruncatedLow32(double d) {
    if (!std::isfinite(d))
        return 0;
    // fmod keeps the sign of its first operand: 4294967298.5 leaves 2 and -1.5 leaves -1.
    const double low = std::fmod(std::trunc(d), 4294967296.0);
    // Going through int64_t matters for negative values, whose direct conversion to uint32_t is
    // undefined; -1 wraps to 0xFFFFFFFF.
    return static_cast<uint32_t>(static_cast<int64_t>(low));
}

// Rounds to single precision without the undefined conversion of a value beyond float's range.
double RoundToSingle(double d) {
    // The smallest magnitude that rounds to infinity: float's largest value plus half its last step.
    constexpr double kOverflow = 340282356779733661637539395458142568448.0;
    // HUGE_VAL has no sign of its own, so copysign carries over that of d. Infinities and NaN skip
    // this branch and survive the cast to float below.
    if (std::isfinite(d) && std::fabs(d) >= kOverflow)
        return std::copysign(HUGE_VAL, d);
    return static_cast<double>(static_cast<float>(d));
}

void Report(ParseHelper& helper, const IntermediateNode* node, int32_t id, Cc_Severity severity,
            const char* text) {
    helper.ReportMessage(id, node->sourceFile, severity, node->line, "%s", text);
}

// The integer targets of constant conversion, row i raw type i.
struct Integer_Target {
    int32_t raw;
    int32_t bits; // 0: kept whole
    bool isSigned;
    int32_t low, high; // the range that converts without the truncation warning
    const char* truncation;
};

// Each narrow range joins the signed and the unsigned range of its width, so a bit pattern written
// either way converts without a warning: 200 to RT_S8 quietly becomes -56, and -1 to RT_U8 becomes
// 255.
constexpr Integer_Target kIntegerTargets[] = {
    {RT_BOOL, 1, false, 0, 1, "conversion to _Bool causes truncation"},
    {RT_U8, 8, false, -128, 255, "conversion to unsigned char (U8) causes truncation"},
    {RT_S8, 8, true, -128, 255, "conversion to signed char (S8) causes truncation"},
    {RT_U16, 16, false, -32768, 65535, "conversion to unsigned int16 (U16) causes truncation"},
    {RT_S16, 16, true, -32768, 65535, "conversion to int16 (S16) causes truncation"},
    {RT_U24, 24, false, -8388608, 16777215, "conversion to unsigned int24 (U24) causes truncation"},
    {RT_S24, 24, true, -8388608, 16777215, "conversion to int24 (S24) causes truncation"},
    {RT_U32, 0, false, 0, 0, "conversion to unsigned int32 (U32) causes truncation"},
    {RT_S32, 0, true, 0, 0, "conversion to int32 (S32) causes truncation"},
};
static_assert(RowsNumbered(kIntegerTargets, 0), "integer target table out of order");

// Fract targets from an integer-valued source that is no fract: the value stays, only the check.
struct Fract_Target {
    int32_t raw;
    bool maskCheck; // warn for any bit above the low bits; else for a value outside low..high
    int32_t bits;
    int32_t low, high;
    const char* truncation; // null: not supported
};

// Rows with maskCheck do not use low and high. The two 32-bit rows are only read as far as their
// null text, which ConvertIntegerValue tests before any range.
constexpr Fract_Target kFractTargets[] = {
    {RT_UFRACT8, true, 8, 0, 0, "conversion to unsigned fract8 causes truncation"},
    {RT_SFRACT8, false, 8, -128, 255, "conversion to signed fract8 causes truncation"},
    {RT_UFRACT16, true, 16, 0, 0, "conversion to unsigned fract16 causes truncation"},
    {RT_SFRACT16, false, 16, -32768, 65535, cc_text::SFRACT16_TRUNCATION},
    {RT_UFRACT24, true, 24, 0, 0, "conversion to unsigned fract24 causes truncation"},
    {RT_SFRACT24, false, 24, -8388608, 16777215, cc_text::SFRACT24_TRUNCATION},
    {RT_UFRACT32, false, 32, 0, 0, nullptr},
    {RT_SFRACT32, false, 32, 0, 0, nullptr},
};
static_assert(RowsNumbered(kFractTargets, RT_UFRACT8), "fract target table out of order");

constexpr const char* kUnsupported = "specified constant conversion not supported yet";
constexpr const char* kFloatToInteger = "conversion of floating point constant to integer type";

// Changes the value but not the raw type: the old raw type is still needed as the source, and
// ConvertConstant overwrites it afterwards. The pair of two fracts has to be tested before the
// lone fract target, because only the former rescales.
void ConvertIntegerValue(ParseHelper& helper, IntermediateNode* node, int32_t target, bool quiet) {
    const int32_t source = node->rawType;
    const int32_t v = node->value;
    if (target >= RT_BOOL && target <= RT_S32) {
        const Integer_Target& t = kIntegerTargets[target];
        // A 32-bit target keeps the same bits and only their reading changes: -1 as RT_U32 stands
        // for 4294967295.
        if (t.bits == 0)
            return;
        // The check needs the value before it is cut down: 300 to RT_U8 warns here and then
        // becomes 300 & 255 = 44.
        if (!quiet && (v > t.high || v < t.low))
            Report(helper, node, 420, CC_SEV_WARNING, t.truncation);
        const uint32_t bits = static_cast<uint32_t>(v);
        // _Bool tests the whole value; keeping only the lowest bit would turn 2 into 0 instead of
        // 1.
        if (target == RT_BOOL)
            node->value = v != 0 ? 1 : 0;
        else
            node->value = t.isSigned ? SignExtend(bits, t.bits) : ZeroExtend(bits, t.bits);
        return;
    }
    if (IsFloating(target)) {
        // An unsigned 32-bit value keeps its magnitude.
        node->realValue =
            IsUnsignedKind(source) ? static_cast<double>(static_cast<uint32_t>(v)) : static_cast<double>(v);
        return;
    }
    // Moves the binary point so that the fraction stays the same. RT_SFRACT8 to RT_SFRACT16 shifts
    // left by 15 - 7 = 8, taking 64 to 16384, both 0.5. The way back shifts right by 8 and drops
    // the low bits. With equal fraction bits the value is left alone.
    if (IsAnyFract(target) && IsAnyFract(source)) {
        const int32_t shift = FractionBits(target) - FractionBits(source);
        // The left shift works on unsigned bits because shifting a set bit into or past the sign
        // of an int32_t may be undefined.
        const uint32_t bits = static_cast<uint32_t>(v);
        if (shift > 0)
            node->value = static_cast<int32_t>(bits << shift);
        else if (shift < 0 && source == RT_UFRACT32)
            node->value = static_cast<int32_t>(bits >> -shift); // its top bit is no sign
        else if (shift < 0)
            node->value = v >> -shift;
        return;
    }
    if (IsAnyFract(target)) {
        const Fract_Target& t = kFractTargets[target - RT_UFRACT8];
        // After this error the value is unchanged, but ConvertConstant still gives the node the
        // target type, so later code sees the type it asked for.
        if (t.truncation == nullptr) {
            Report(helper, node, 1, CC_SEV_ERROR, kUnsupported);
            return;
        }
        // The two checks differ for negative values: -1 has bits above the low 8 and warns for
        // RT_UFRACT8, while it lies within -128 to 255 and passes for RT_SFRACT8.
        const bool truncates =
            t.maskCheck ? (static_cast<uint32_t>(v) >> t.bits) != 0 : (v > t.high || v < t.low);
        if (!quiet && truncates)
            Report(helper, node, 420, CC_SEV_WARNING, t.truncation);
        return;
    }
    Report(helper, node, 1, CC_SEV_ERROR, kUnsupported);
}

// Clamps the value to the range of the target and scales it by two to the power of its fraction
// bits: 0.5 becomes 16384 as RT_SFRACT16 and 32768 as RT_UFRACT16. It takes no quiet flag, so the
// saturation warnings do not depend on the caller's.
void ConvertFloatToFract(ParseHelper& helper, IntermediateNode* node, int32_t target) {
    double d = node->realValue;
    const double bound = IsSignedKind(target) ? -1.0 : 0.0;
    if (d < bound) {
        helper.ReportMessage(421, node->sourceFile, CC_SEV_WARNING, node->line,
                             "conversion to %s saturated to %.1f", RawTypeName(target), bound);
        d = bound + 1e-10;
    } else if (d > 1.0) {
        helper.ReportMessage(421, node->sourceFile, CC_SEV_WARNING, node->line,
                             "conversion to %s saturated to fractional 1.0", RawTypeName(target));
        d = 0.9999999999;
    } else if (d == 1.0) {
        // Exactly 1.0 becomes the largest fract too, but without a warning.
        d = 0.9999999999;
    }
    // A NaN fails each comparison above and becomes 0 here.
    const uint32_t bits = TruncatedLow32(std::ldexp(d, FractionBits(target)));
    switch (target) {
    case RT_UFRACT8:
        node->value = ZeroExtend(bits, 8);
        break;
    case RT_SFRACT8:
        node->value = SignExtend(bits, 8);
        break;
    case RT_UFRACT16:
        node->value = ZeroExtend(bits, 16);
        break;
    case RT_SFRACT16:
        node->value = SignExtend(bits, 16);
        break;
    case RT_UFRACT24:
        node->value = ZeroExtend(bits, 24);
        break;
    default: // the 32-bit results of SFRACT24, UFRACT32 and SFRACT32
        node->value = static_cast<int32_t>(bits);
        break;
    }
}

// Records the child's raw type at this moment, so a constant has to be converted before it is
// wrapped. Line, source file and source text are copied so that messages about the conversion
// point at the original expression.
IntermediateNode* WrapInConversion(ParseHelper& helper, IntermediateNode* node, int32_t target) {
    IntermediateNode* conversion = helper.Nodes().New<IntermediateNode>(IN_TYPE_CONVERSION, target);
    conversion->preConversionRawType = node->rawType;
    conversion->line = node->line;
    conversion->ShareSourceText(*node);
    conversion->sourceFile = node->sourceFile;
    conversion->AddChild(node);
    return conversion;
}

// Sources that reach a 32-bit integer directly; every other one goes through 24 bits first.
bool ConvertsTo32Directly(int32_t raw) {
    // RT_S32 is named on its own because Is32BitKind does not include it.
    return raw == RT_S32 || Is32BitKind(raw) || raw == RT_S24 || raw == RT_U24;
}

// The slot is a reference because ConvertNode may return a new parent node. A constant is changed
// in place and keeps its slot.
void ConvertSlot(ParseHelper& helper, IntermediateNode*& slot, int32_t target) {
    if (slot->rawType != target)
        slot = ConvertNode(helper, slot, target, false);
}

// Has to run before a caller reads the raw type of either operand.
void CheckOperands(const IntermediateNode* left, const IntermediateNode* right, const char* where) {
    if (left == nullptr || right == nullptr)
        TheScreen().FatalInternalError(where, "missing operand");
}

// The integer type of a fract's width and signedness; -1 for the 32-bit fracts.
int32_t IntegerOfFract(int32_t raw) {
    switch (raw) {
    case RT_UFRACT8:
        return RT_U8;
    case RT_SFRACT8:
        return RT_S8;
    case RT_UFRACT16:
        return RT_U16;
    case RT_SFRACT16:
        return RT_S16;
    case RT_UFRACT24:
        return RT_U24;
    case RT_SFRACT24:
        return RT_S24;
    default:
        // UsualArithmeticConversion takes -1 to mean that the other operand keeps its type.
        return -1;
    }
}

// IsUnsignedKind leaves out _Bool; adding it here makes a _Bool compared with a signed operand
// count as mixed signs.
bool IsUnsignedSide(int32_t raw) {
    return raw == RT_BOOL || IsUnsignedKind(raw);
}

// IsSignedKind leaves out RT_S8. Without this addition, ConvertNode would widen an RT_S8 to 32
// bits through the unsigned 24-bit type and lose its sign.
bool IsSignedSide(int32_t raw) {
    return raw == RT_S8 || IsSignedKind(raw);
}

// Appends text to a bounded buffer, always terminated.
class Type_Text {
public:
    // Terminating at once makes the buffer a valid empty string before the first Put. With size 0
    // the buffer is not touched at all.
    Type_Text(char* buffer, size_t size) : m_buffer(buffer), m_size(size) {
        if (m_size != 0)
            m_buffer[0] = '\0';
    }
    void Put(const char* text) {
        if (m_size == 0)
            return;
        // The + 1 reserves the place of the terminator: a buffer of 4 takes "voi" from "void", and
        // the rest is dropped silently.
        while (*text != '\0' && m_length + 1 < m_size)
            m_buffer[m_length++] = *text++;
        m_buffer[m_length] = '\0';
    }

private:
    char* m_buffer;
    size_t m_size;
    size_t m_length = 0;
};

bool HasName(const SymbolType* type) {
    return type->m_name != nullptr && type->m_name[0] != '\0';
}

// Deeper than any declaration writes; only a looping chain gets there.
constexpr int32_t kMaxTypeDepth = 64;

// Walks the chain of base types and appends on the way, so a pointer to a pointer to void reads
// "void * *". The depth rises with each level followed, which ends a chain that leads back to
// itself.
void DescribeType(Type_Text& out, const SymbolType* type, int32_t depth) {
    if (type == nullptr || depth > kMaxTypeDepth) {
        out.Put("UNKNOWN");
        return;
    }
    const uint32_t kind = type->m_kind;
    // The symbol's own name wins over the table. A base kind with neither a name nor a raw type
    // comes out as "UNKNOWN", because RawTypeName answers that for -1.
    if (kind >= 1 && kind <= 29) {
        out.Put(HasName(type) ? type->m_name : RawTypeName(BaseKindRawType(kind)));
        return;
    }
    switch (kind) {
    case KIND_POINTER:
        DescribeType(out, type->m_baseType, depth + 1);
        out.Put(" *");
        return;
    case KIND_ARRAY:
        out.Put("array of ");
        DescribeType(out, type->m_baseType, depth + 1);
        return;
    case KIND_STRUCT:
    case KIND_UNION:
    case KIND_ENUM:
        out.Put(kind == KIND_STRUCT ? "struct " : kind == KIND_UNION ? "union " : "enum ");
        out.Put(HasName(type) ? type->m_name : "UNKNOWN");
        return;
    // A named typedef ends the walk, so the message shows the name and not the type behind it.
    case KIND_TYPEDEF:
        if (HasName(type))
            out.Put(type->m_name);
        else
            DescribeType(out, type->m_baseType, depth + 1);
        return;
    default:
        out.Put("UNKNOWN");
        return;
    }
}

} // namespace

// Gives -1 for raw types without a size, such as void, so callers must not add the result up
// unchecked. An array, raw type 25, is outside the table and ends in the fatal error.
int32_t KindByteSize(int32_t rawType) {
    if (rawType < 0 || rawType > RT_POINTER)
        OutsideTable("KindByteSize(); raw type outside the size table", rawType);
    return kSizeClassBytes[kSizeClass[rawType]];
}

// _Bool is not included, although the balancing table and kIntegerTargets treat it as an integer.
bool IsIntegerKind(int32_t rawType) {
    return rawType >= RT_U8 && rawType <= RT_S32;
}

bool IsFractKind(int32_t rawType) {
    return rawType >= RT_SFRACT8 && rawType <= RT_SFRACT32;
}

// Includes pointers but not _Bool; IsUnsignedSide is the test that adds _Bool.
bool IsUnsignedKind(int32_t rawType) {
    constexpr uint32_t set =
        Bits({RT_U8, RT_U16, RT_U24, RT_U32, RT_UFRACT8, RT_UFRACT16, RT_UFRACT24, RT_UFRACT32, RT_POINTER});
    return InSet(set, rawType);
}

bool IsSignedKind(int32_t rawType) {
    constexpr uint32_t set =
        Bits({RT_S16, RT_S24, RT_S32, RT_SFRACT8, RT_SFRACT16, RT_SFRACT24, RT_SFRACT32, RT_F32, RT_F64});
    return InSet(set, rawType);
}

// This set and the three width sets below hold no signed integer type, so code that needs one has
// to name it, as ConvertsTo32Directly does with RT_S32.
bool Is8BitKind(int32_t rawType) {
    return InSet(Bits({RT_U8, RT_UFRACT8, RT_SFRACT8}), rawType);
}

bool Is16BitKind(int32_t rawType) {
    return InSet(Bits({RT_U16, RT_UFRACT16, RT_SFRACT16}), rawType);
}

bool Is24BitKind(int32_t rawType) {
    return InSet(Bits({RT_U24, RT_UFRACT24, RT_SFRACT24, RT_POINTER}), rawType);
}

bool Is32BitKind(int32_t rawType) {
    return InSet(Bits({RT_U32, RT_UFRACT32, RT_SFRACT32, RT_F32}), rawType);
}

// Compares raw type numbers, not byte sizes. RT_U16 to RT_S8 is below since 2 < 3, while RT_S8 to
// RT_U8 is not since both share a class. The integers are numbered before the fracts, so an
// integer target counts as below a fract source of any width. _Bool and floating sources match no
// class and give false.
bool IsKindBelow(int32_t source, int32_t target) {
    // The first raw type of each source's width class; below it is narrower.
    struct Width_Class {
        int32_t first, last;
    };
    constexpr Width_Class classes[] = {{RT_U8, RT_S8},
                                       {RT_U16, RT_S16},
                                       {RT_U24, RT_S24},
                                       {RT_U32, RT_S32},
                                       {RT_UFRACT8, RT_SFRACT8},
                                       {RT_UFRACT16, RT_SFRACT16},
                                       {RT_UFRACT24, RT_SFRACT24},
                                       {RT_UFRACT32, RT_SFRACT32}};
    for (const Width_Class& c : classes)
        if (source >= c.first && source <= c.last)
            return target < c.first;
    return false;
}

bool IsOrderingOp(int32_t op) {
    return op >= IN_LESS_THAN_EQUALS_TEST && op <= IN_GREATER_THAN_EQUALS_TEST;
}

// The shifts, their assignment forms and the logical operators lie between these ranges and are
// left out, as is IN_ADD_OP just before the first.
bool IsConvertedArithmeticOp(int32_t op) {
    return (op >= IN_SUB_OP && op <= IN_BITWISE_OR_OP) ||
           (op >= IN_EQUALS_TEST && op <= IN_GREATER_THAN_EQUALS_TEST) ||
           (op >= IN_ASSIGN_ADD && op <= IN_ASSIGN_MOD) ||
           (op >= IN_ASSIGN_BITWISE_AND && op <= IN_ASSIGN_BITWISE_XOR);
}

bool IsShiftOp(int32_t op) {
    return op == IN_SHIFT_LEFT_PLUS_OP || op == IN_SHIFT_RIGHT_OP || op == IN_ASSIGN_SHIFT_LEFT ||
           op == IN_ASSIGN_SHIFT_RIGHT;
}

bool IsBitwiseOp(int32_t op) {
    return op == IN_BITWISE_XOR_OP || op == IN_BITWISE_OR_OP ||
           (op >= IN_ASSIGN_BITWISE_AND && op <= IN_ASSIGN_BITWISE_XOR);
}

const SymbolType* SkipTypedefs(const SymbolType* type) {
    return SymbolType::SkipTypedefs(type);
}

SymbolType* SkipTypedefs(SymbolType* type) {
    return SymbolType::SkipTypedefs(type);
}

// A null type, or a chain that ends in null, counts as void.
uint32_t UnderlyingTypeKind(const SymbolType* type) {
    type = SkipTypedefs(type);
    return type ? type->m_kind : KIND_VOID;
}

const SymbolType* ArrayBaseElement(const SymbolType* type) {
    // A looping chain ends where the trailing pointer meets it, as SkipTypedefs does.
    const SymbolType* slow = type;
    bool moveSlow = false;
    while (type != nullptr && (type->m_kind == KIND_TYPEDEF || type->m_kind == KIND_ARRAY)) {
        type = type->m_baseType;
        // The trailing pointer moves on every second step, so in a loop the leading one catches up
        // with it. A typedef that is its own base is caught after one step. The result is then
        // still a typedef or an array.
        if (moveSlow)
            slow = slow->m_baseType;
        moveSlow = !moveSlow;
        if (type == slow)
            return type;
    }
    return type;
}

// Casting const away is sound because the chain was entered through a non-const pointer.
SymbolType* ArrayBaseElement(SymbolType* type) {
    return const_cast<SymbolType*>(ArrayBaseElement(static_cast<const SymbolType*>(type)));
}

// Looks through arrays as well as typedefs, unlike UnderlyingTypeKind: an array of a typedef of a
// struct gives the struct kind.
uint32_t ArrayBaseKind(const SymbolType* type) {
    type = ArrayBaseElement(type);
    return type ? type->m_kind : KIND_VOID;
}

bool IsFunctionPointerType(const SymbolType* type) {
    type = SkipTypedefs(type);
    if (type == nullptr || type->m_kind != KIND_POINTER)
        return false;
    // The function type may itself be named by a typedef, so the pointer's target needs its own
    // skip.
    type = SkipTypedefs(type->m_baseType);
    return type != nullptr && type->m_kind == KIND_FUNCTION;
}

// Never returns null, so the result can go straight to a %s, as the conversion warnings do.
const char* RawTypeName(int32_t rawType) {
    constexpr int32_t count = sizeof kDisplayNames / sizeof kDisplayNames[0];
    if (rawType < 0 || rawType >= count || kDisplayNames[rawType].name == nullptr)
        return "UNKNOWN";
    return kDisplayNames[rawType].name;
}

const char* OperatorName(int32_t op) {
    constexpr int32_t count = sizeof kOperators / sizeof kOperators[0];
    const int32_t row = op - kFirstOp;
    if (row < 0 || row >= count || kOperators[row].text == nullptr)
        return "UNKNOWN";
    return kOperators[row].text;
}

// The kind is unsigned, so one comparison covers the whole range check.
int32_t BaseKindRawType(uint32_t kind) {
    constexpr uint32_t count = sizeof kBaseKindRaw / sizeof kBaseKindRaw[0];
    return kind < count ? kBaseKindRaw[kind] : -1;
}

const char* FormatTypeName(const SymbolType* type, int32_t rawType, char* buffer, size_t size) {
    Type_Text out(buffer, size);
    // Arithmetic raw types are named by the table even when a type is at hand, so a typedef name
    // does not appear for them. Pointers, arrays and the like need the type to be described.
    if (type == nullptr || rawType <= RT_F64)
        out.Put(RawTypeName(rawType));
    else
        DescribeType(out, type, 0);
    return buffer;
}

// Picks the narrowest width whose signed or unsigned range holds the value, but always answers
// with a signed type: 200 gives RT_S8, 40000 gives RT_S16 and 70000 gives RT_S24. The ranges match
// those of kIntegerTargets, so such a literal fits its type without a warning.
int32_t LiteralRawType(int32_t v) {
    return v >= -128 && v <= 255            ? RT_S8
           : v >= -32768 && v <= 65535      ? RT_S16
           : v >= -8388608 && v <= 16777215 ? RT_S24
                                            : RT_S32;
}

// Works in place and marks the node IN_CONST. The number of a floating constant is in realValue
// and that of others in value, so the source type decides which path may read it.
void ConvertConstant(ParseHelper& helper, IntermediateNode* node, int32_t target, bool quiet) {
    if (IsFloating(node->rawType)) {
        ConvertFloatConstant(helper, node, target, quiet);
        return;
    }
    // A void target has no value to compute and would otherwise reach the unsupported error.
    if (target != RT_VOID)
        ConvertIntegerValue(helper, node, target, quiet);
    // Must come after ConvertIntegerValue, which reads the old raw type as its source.
    node->rawType = target;
    node->kind = IN_CONST;
}

// An integer target can draw two warnings: one for leaving floating point, one for a value out of
// range. For RT_U8, 3.5 draws only the first and becomes 3, while 300.0 draws both and becomes 44.
void ConvertFloatConstant(ParseHelper& helper, IntermediateNode* node, int32_t target, bool quiet) {
    const double d = node->realValue;
    if (target >= RT_BOOL && target <= RT_S32) {
        if (!quiet)
            Report(helper, node, 420, CC_SEV_WARNING, kFloatToInteger);
        const Integer_Target& t = kIntegerTargets[target];
        bool truncates;
        if (target == RT_BOOL)
            truncates = d != 0.0 && d != 1.0;
        else if (t.bits == 0)
            truncates = d > 4294967296.0 || d < -2147483648.0;
        else
            truncates = d > t.high || d < t.low;
        if (!quiet && truncates)
            Report(helper, node, 420, CC_SEV_WARNING, t.truncation);
        const uint32_t bits = TruncatedLow32(d);
        // Tests d and not the truncated bits, which are 0 for 0.5, although that is true as a
        // _Bool.
        if (target == RT_BOOL)
            node->value = d != 0.0 ? 1 : 0;
        else if (t.bits == 0)
            node->value = static_cast<int32_t>(bits);
        else
            node->value = t.isSigned ? SignExtend(bits, t.bits) : ZeroExtend(bits, t.bits);
    } else if (IsAnyFract(target)) {
        ConvertFloatToFract(helper, node, target);
    } else if (target == RT_F32) {
        // Keeps the constant at the precision the F32 type can hold; an F64 target needs no change
        // to the value.
        node->realValue = RoundToSingle(d);
    }
    node->rawType = target;
    node->kind = IN_CONST;
}

// Without a cast type, an equal raw type or a constant gives back the same node. With one, a
// conversion node is made even if the raw type already fits, because that node carries the cast
// type. Callers must use the returned pointer in place of the one they passed.
IntermediateNode* ConvertNode(ParseHelper& helper, IntermediateNode* node, int32_t target, bool quiet,
                              SymbolType* castType) {
    if (node == nullptr)
        return nullptr;
    if (castType == nullptr) {
        if (node->rawType == target)
            return node;
        if (IsConstant(node)) {
            ConvertConstant(helper, node, target, quiet);
            return node;
        }
    } else if (IsConstant(node)) {
        // ConvertIntegerValue has no pointer target, so the constant first becomes RT_S24, which
        // has the 3 bytes of a pointer; the wrapper below then gives it the pointer or void type.
        ConvertConstant(helper, node, target == RT_POINTER || target == RT_VOID ? RT_S24 : target, quiet);
    }
    // The first step takes its sign from the source, so the value is extended correctly before the
    // target's sign applies: RT_S8 to RT_U32 goes through RT_S24, RT_U8 to RT_S32 through RT_U24.
    if ((target == RT_U32 || target == RT_S32) && !ConvertsTo32Directly(node->rawType))
        node = WrapInConversion(helper, node, IsSignedSide(node->rawType) ? RT_S24 : RT_U24);
    IntermediateNode* conversion = WrapInConversion(helper, node, target);
    conversion->type = castType;
    return conversion;
}

int32_t BalanceIntegerOperands(ParseHelper& helper, IntermediateNode*& left, IntermediateNode*& right) {
    CheckOperands(left, right, "BalanceIntegerOperands(); missing operand");
    const int32_t l = left->rawType;
    const int32_t r = right->rawType;
    if (l < RT_BOOL || l > RT_S32)
        OutsideTable("BalanceIntegerOperands(); raw type outside the balancing table", l);
    if (r < RT_BOOL || r > RT_S32)
        OutsideTable("BalanceIntegerOperands(); raw type outside the balancing table", r);
    // Two _Bool operands go on, because the table may raise them to RT_U24.
    if (l == r && l != RT_BOOL)
        return l;
    const bool leftConstant = IsConstant(left);
    int32_t result;
    // A lone constant adapts to a _Bool partner instead of widening it. Comparing a _Bool with 2
    // turns the constant into 1 and reports the truncation. If both or neither are constants, the
    // table decides, and it favours the greater width, then the unsigned type.
    if (leftConstant != IsConstant(right) && (leftConstant ? r : l) == RT_BOOL)
        result = RT_BOOL;
    else
        result = kIntegerBalance[l][r];
    ConvertSlot(helper, left, result);
    ConvertSlot(helper, right, result);
    return result;
}

int32_t BalanceFractOperands(ParseHelper& helper, IntermediateNode*& left, IntermediateNode*& right) {
    CheckOperands(left, right, "BalanceFractOperands(); missing operand");
    const int32_t l = left->rawType;
    const int32_t r = right->rawType;
    if (!IsAnyFract(l))
        OutsideTable("BalanceFractOperands(); raw type outside the balancing table", l);
    if (!IsAnyFract(r))
        OutsideTable("BalanceFractOperands(); raw type outside the balancing table", r);
    if (l == r)
        return l;
    const bool leftConstant = IsConstant(left);
    int32_t result;
    // A lone constant takes the type of the other operand, even a narrower one, so it does not
    // widen the operation.
    if (leftConstant != IsConstant(right)) {
        result = leftConstant ? r : l;
    } else {
        // Without a lone constant the greater width wins, and the result is signed if either side
        // is: RT_UFRACT16 with RT_SFRACT8 gives width 2 and RT_SFRACT16.
        const int32_t width = KindByteSize(l) > KindByteSize(r) ? KindByteSize(l) : KindByteSize(r);
        result = kFractOfWidth[width][IsSignedKind(l) || IsSignedKind(r) ? 1 : 0];
    }
    ConvertSlot(helper, left, result);
    ConvertSlot(helper, right, result);
    return result;
}

// Returns the raw type of the result, which need not be that of the operands: a multiplication
// with a fract may widen the operands to 24 bits and still return the fract's own type. Both slots
// may be replaced, and in a mixed multiplication they may change places.
int32_t UsualArithmeticConversion(ParseHelper& helper, IntermediateNode*& left, IntermediateNode*& right,
                                  int32_t op) {
    CheckOperands(left, right, "UsualArithmeticConversion(); missing operand");
    const bool leftFract = IsAnyFract(left->rawType);
    const bool rightFract = IsAnyFract(right->rawType);

    if (!leftFract && !rightFract) {
        const int32_t l = left->rawType;
        const int32_t r = right->rawType;
        // Needs the raw types from before balancing, which would make them equal. Constants are
        // exempt, as their value is known.
        if (op >= IN_EQUALS_TEST && op <= IN_GREATER_THAN_EQUALS_TEST && !IsConstant(left) &&
            !IsConstant(right) &&
            ((IsUnsignedSide(l) && IsSignedSide(r)) || (IsSignedSide(l) && IsUnsignedSide(r))))
            Report(helper, left, 400, CC_SEV_WARNING, "comparison of signed and unsigned types");
        if (IsFloating(l)) {
            // The constant takes the floating type of its partner in place: 3 beside an F32
            // becomes the F32 constant 3.0, with no conversion node.
            if (IsConstant(right)) {
                ConvertConstant(helper, right, l, false);
                return l;
            }
            ConvertConstant(helper, left, r, false);
            return r;
        }
        if (IsFloating(r)) {
            if (IsConstant(left)) {
                ConvertConstant(helper, left, r, false);
                return r;
            }
            ConvertConstant(helper, right, l, false);
            return l;
        }
        return BalanceIntegerOperands(helper, left, right);
    }

    if (leftFract && rightFract) {
        const int32_t result = BalanceFractOperands(helper, left, right);
        // The multiplication works on 24-bit operands while the result keeps the balanced type.
        // Two RT_SFRACT16 operands both become RT_SFRACT24, and RT_SFRACT16 is returned.
        if (op == IN_MUL_OP || op == IN_ASSIGN_MUL) {
            const int32_t wide = IsSignedKind(result) ? RT_SFRACT24 : RT_UFRACT24;
            // The left side of *= is also where the result is stored, so it must not be hidden
            // under a conversion node.
            if (op != IN_ASSIGN_MUL)
                left = ConvertNode(helper, left, wide, false);
            if (wide == RT_SFRACT24)
                right = ConvertNode(helper, right, wide, false);
        }
        return result;
    }

    // From here on exactly one operand is a fract. The two roles replace left and right so that
    // each case is written once.
    IntermediateNode* fract = leftFract ? left : right;
    IntermediateNode* other = leftFract ? right : left;
    const int32_t f = fract->rawType;
    const bool otherFloating = IsFloating(other->rawType);
    if (op == IN_ASSIGN_MUL)
        helper.ReportMessage(431, left->sourceFile, CC_SEV_ERROR, left->line,
                             "unsupported types for operation *=");
    if (op == IN_MUL_OP) {
        // Narrow signed fracts are widened to 24 bits along with their partner: RT_SFRACT16 times
        // RT_U8 multiplies RT_SFRACT24 by RT_S24 and returns RT_SFRACT16.
        if (f == RT_SFRACT8 || f == RT_SFRACT16) {
            fract = ConvertNode(helper, fract, RT_SFRACT24, false);
            other = ConvertNode(helper, other, otherFloating ? RT_SFRACT24 : RT_S24, false);
        } else if (f == RT_UFRACT8 || f == RT_UFRACT16) {
            other = ConvertNode(helper, other, otherFloating ? RT_UFRACT24 : RT_U24, false);
        } else {
            other = ConvertNode(helper, other, otherFloating ? f : IsSignedKind(f) ? RT_S24 : RT_U24, false);
        }
        // Puts the fract on the right whichever side it came from. Multiplication allows the
        // exchange, but callers must not go on assuming the source order.
        left = other;
        right = fract;
        return f;
    }
    // A floating partner becomes the same fract, scaled by its value. An integer partner only
    // takes the integer type of the fract's width, so its bits are used unscaled; beside a 32-bit
    // fract it keeps its type.
    if (otherFloating)
        other = ConvertNode(helper, other, f, false);
    else if (IntegerOfFract(f) >= 0)
        other = ConvertNode(helper, other, IntegerOfFract(f), false);
    (leftFract ? right : left) = other;
    return f;
}

// Adds the narrowing warning of assignments and leaves the conversion itself to ConvertNode.
// Constants skip that warning because ConvertConstant checks their actual value.
IntermediateNode* ConvertForAssignment(ParseHelper& helper, IntermediateNode* node, int32_t target,
                                       bool quiet) {
    if (node == nullptr)
        return nullptr;
    const int32_t source = node->rawType;
    // Pointers, void and the other raw types from RT_ARITH_TYPE up, as well as negative ones, go
    // back unconverted and without a message.
    if (source == target || source >= RT_ARITH_TYPE || target >= RT_ARITH_TYPE || source < 0 || target < 0)
        return node;
    // A bitfield of size 1 holds no more than a _Bool can, so the narrowing warning would be
    // noise.
    const bool oneBitToBool = target == RT_BOOL && node->type != nullptr &&
                              node->type->m_kind == KIND_BITFIELD && node->type->m_size == 1;
    // Comparisons are exempt because their result is only 0 or 1 and fits any target. For other
    // nodes RT_S16 to RT_U8 warns, while RT_U8 to RT_S8 does not, as the width is the same.
    if (!quiet && !IsConstant(node) &&
        !(node->kind >= IN_EQUALS_TEST && node->kind <= IN_GREATER_THAN_EQUALS_TEST) && !oneBitToBool &&
        IsKindBelow(source, target))
        helper.ReportMessage(401, node->sourceFile, CC_SEV_WARNING, node->line,
                             "type mismatch; %s expression result being converted to %s for assignment",
                             RawTypeName(source), RawTypeName(target));
    return ConvertNode(helper, node, target, quiet);
}

} // namespace cc
