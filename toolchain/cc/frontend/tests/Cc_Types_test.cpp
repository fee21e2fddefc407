// Raw value types: sizes, predicates and names, constant and node conversion, balancing, the usual
// arithmetic conversions, the assignment conversion and type descriptions.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/debuginfo/SymbolType.h"
#include "toolchain/cc/frontend/Cc_Types.h"
#include "toolchain/cc/frontend/IntermediateNode.h"
#include "toolchain/cc/frontend/ParseHelper.h"

namespace {

using Lines = std::vector<std::string>;

// Shared state for the conversion tests: a ParseHelper whose console output is gathered in a
// string, and makers for the three operand forms the conversions tell apart, which are integer
// constants, floating constants and variables. A test builds nodes, calls a cc function, checks
// the returned or replaced nodes, then calls TakeMessages to compare the warnings. Since that call
// also clears the text, each check sees only what was printed since the one before.
class Types : public ::testing::Test {
protected:
    void SetUp() override {
        // Appends, so output that arrives in several pieces is joined before it is split into
        // lines.
        helper.SetConsole([this](std::string_view text) { console += text; });
    }

    // The message lines printed so far, without the indent and the banner; then forgets them.
    Lines TakeMessages() {
        Lines lines;
        size_t start = 0;
        while (start < console.size()) {
            const size_t end = console.find('\n', start);
            std::string line = console.substr(start, end - start);
            start = end + 1;
            // Message lines are recognised by the bracket of their number, as in "[420]"; other
            // console lines are dropped. The check also guarantees that the search for the first
            // non-space below finds something.
            if (line.find('[') == std::string::npos)
                continue;
            lines.push_back(line.substr(line.find_first_not_of(' ')));
        }
        console.clear();
        return lines;
    }

    IntermediateNode* Constant(int32_t raw, int32_t value) {
        IntermediateNode* node = helper.Nodes().New<IntermediateNode>(IN_CONST, raw);
        // An integer constant keeps its number in value, a floating one in realValue; the
        // conversions read the field that matches the raw type.
        node->value = value;
        node->line = 12;
        return node;
    }
    IntermediateNode* Floating(double d, int32_t raw = RT_F64) {
        // The raw type defaults to RT_F64; tests pass RT_F32 where the single type matters.
        IntermediateNode* node = helper.Nodes().New<IntermediateNode>(IN_CONST, raw);
        node->realValue = d;
        node->line = 12;
        return node;
    }
    IntermediateNode* Variable(int32_t raw) {
        // A symbol node has no known value, so a conversion has to wrap it instead of computing a
        // result. Line, file and source text are filled in so tests can see them copied to new
        // nodes and printed in messages.
        IntermediateNode* node = helper.Nodes().New<IntermediateNode>(IN_SYMBOL, raw);
        node->line = 21;
        node->sourceFile = &file;
        node->SetSourceText("x = y;");
        return node;
    }

    ParseHelper helper;
    std::string console;
    Cc_File_Ref file{"types.c"};
};

std::string W420(const char* text) {
    // These expected texts have no file or line part, unlike the 400, 401 and 431 messages further
    // down.
    return std::string("CC WARNING [420] ") + text;
}

// A conversion node of raw type raw over child, with its source raw type.
void ExpectConversion(const IntermediateNode* node, int32_t raw, const IntermediateNode* child) {
    // The fatal checks protect the dereferences that follow, but they leave only this helper; the
    // calling test goes on.
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->kind, IN_TYPE_CONVERSION);
    EXPECT_EQ(node->rawType, raw);
    ASSERT_EQ(node->FirstChild(), child);
    // Compares with the child's present raw type, so for a constant that was converted in place
    // before being wrapped it is the new type that counts.
    EXPECT_EQ(node->preConversionRawType, child->rawType);
    // The converted node must be the only child. A leftover sibling link would make it look like a
    // list of operands.
    EXPECT_EQ(child->Next(), nullptr);
}

TEST(RawTypes, SizesOfEveryRawTypeInTheTable) {
    // Indexed by raw type, 0 to 24. The value -1 marks entries that are in the table but have no
    // size, such as 9, 18 and void at 23; a pointer, the last entry, takes 3 bytes.
    const int32_t sizes[] = {1, 1, 1, 2, 2, 3, 3, 4, 4, -1, 1, 1, 2, 2, 3, 3, 4, 4, -1, 4, 8, -1, -1, -1, 3};
    for (int32_t raw = 0; raw <= RT_POINTER; ++raw)
        EXPECT_EQ(cc::KindByteSize(raw), sizes[raw]) << raw;
}

// Each statement runs in a child process that is expected to exit with code 1. The dup2 call sends
// the child's standard output to standard error, since gtest matches the pattern against standard
// error alone. The value 25 is the first one past the table and -1 the last one before it.
TEST(RawTypes, SizeOutsideTheTableIsAFatalInternalError) {
    // An intrinsic call carries its id (34 to 218) as raw type; the array kind lies past the table too.
    for (int32_t raw : {-1, 25, 31, 34, 218})
        EXPECT_EXIT((dup2(2, 1), cc::KindByteSize(raw)), ::testing::ExitedWithCode(1), "KindByteSize") << raw;
}

TEST(RawTypes, PredicatesHoldExactlyTheirSets) {
    // One row per predicate with the complete list of values for which it holds, in ascending
    // order because the scan below collects them that way.
    struct Case {
        const char* name;
        bool (*predicate)(int32_t);
        std::vector<int32_t> members;
    };
    // The lists are what counts, not the names. The width sets hold the unsigned integers and both
    // fract forms, so the signed integers 2, 4, 6 and 8 are in none of them; the pointer, 24, is
    // both unsigned and 24 bits wide.
    const Case cases[] = {
        {"IsIntegerKind", cc::IsIntegerKind, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"IsFractKind", cc::IsFractKind, {11, 12, 13, 14, 15, 16, 17}},
        {"IsUnsignedKind", cc::IsUnsignedKind, {1, 3, 5, 7, 10, 12, 14, 16, 24}},
        {"IsSignedKind", cc::IsSignedKind, {4, 6, 8, 11, 13, 15, 17, 19, 20}},
        {"Is8BitKind", cc::Is8BitKind, {1, 10, 11}},
        {"Is16BitKind", cc::Is16BitKind, {3, 12, 13}},
        {"Is24BitKind", cc::Is24BitKind, {5, 14, 15, 24}},
        {"Is32BitKind", cc::Is32BitKind, {7, 16, 17, 19}},
        {"IsOrderingOp", cc::IsOrderingOp, {62, 63, 64}},
        {"IsConvertedArithmeticOp", cc::IsConvertedArithmeticOp, {33, 34, 35, 36, 37, 38, 39, 59, 60, 61, 62,
                                                                  63, 64, 68, 69, 70, 71, 72, 75, 76, 77}},
        {"IsShiftOp", cc::IsShiftOp, {41, 42, 73, 74}},
        {"IsBitwiseOp", cc::IsBitwiseOp, {38, 39, 75, 76, 77}},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> found;
        // The scan runs well past both ends of the raw types and operators, so a predicate that
        // wrongly accepts a value, negative ones included, fails as surely as one that misses a
        // member.
        for (int32_t value = -40; value <= 240; ++value)
            if (c.predicate(value))
                found.push_back(value);
        EXPECT_EQ(found, c.members) << c.name;
    }
}

TEST(RawTypes, KindBelowComparesWidthClasses) {
    // The field below is true when the target's width class is smaller than the source's.
    struct Case {
        int32_t source, target;
        bool below;
    };
    // Signedness plays no part: U16 to S8 is below, S16 to U16 is not. _Bool is a class under the
    // 8-bit types, so U8 to _Bool is below. Fracts are ranked by their width like integers, and
    // the pointer and F64 rows are false even against U8.
    const Case cases[] = {
        {RT_S24, RT_U8, true},
        {RT_U8, RT_S24, false},
        {RT_U8, RT_BOOL, true},
        {RT_S8, RT_U8, false},
        {RT_U16, RT_S8, true},
        {RT_S16, RT_U16, false},
        {RT_S32, RT_U32, false},
        {RT_U32, RT_S24, true},
        {RT_SFRACT16, RT_U8, true},
        {RT_UFRACT8, RT_BOOL, true},
        {RT_SFRACT8, RT_UFRACT8, false},
        {RT_UFRACT24, RT_SFRACT16, true},
        {RT_SFRACT32, RT_UFRACT24, true},
        {RT_BOOL, RT_BOOL, false},
        {RT_POINTER, RT_U8, false},
        {RT_F64, RT_U8, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cc::IsKindBelow(c.source, c.target), c.below) << c.source << " to " << c.target;
}

TEST(RawTypes, DisplayNamesAndOperatorTexts) {
    // Covers gaps inside the range as well as values beyond both ends, such as -1 and 120, which
    // must give a usable string and not index past the names.
    const std::pair<int32_t, const char*> names[] = {
        {0, "_Bool"},           {1, "unsigned char"},   {2, "signed char"}, {4, "signed int16"},
        {6, "signed int24"},    {8, "signed int32"},    {9, "UNKNOWN"},     {10, "unsigned fract8"},
        {13, "signed fract16"}, {17, "signed fract32"}, {18, "UNKNOWN"},    {19, "UNKNOWN"},
        {20, "UNKNOWN"},        {22, "UNKNOWN"},        {23, "void"},       {24, "pointer"},
        {25, "array"},          {26, "UNKNOWN"},        {31, "UNKNOWN"},    {-1, "UNKNOWN"},
        {120, "UNKNOWN"},
    };
    for (const auto& [raw, name] : names)
        EXPECT_STREQ(cc::RawTypeName(raw), name) << raw;
    // The dump keeps its short names.
    EXPECT_STREQ(IntermediateNode::RawTypeName(RT_U8), "U8");

    // Operators with a text lie between 32 and 77, with gaps such as 43, 49 and 65. The values 31
    // and 78 test the two edges.
    const std::pair<int32_t, const char*> ops[] = {
        {31, "UNKNOWN"},  {32, "+"},         {36, "%"},
        {41, "<<(+)"},    {42, ">>"},        {43, "UNKNOWN"},
        {44, "++ (pre)"}, {47, "-- (post)"}, {48, "* (indirection)"},
        {49, "UNKNOWN"},  {50, "UNKNOWN"},   {51, "- (unary)"},
        {52, "UNKNOWN"},  {53, "!"},         {57, "->"},
        {58, "[]"},       {64, ">="},        {65, "UNKNOWN"},
        {66, "UNKNOWN"},  {67, "="},         {70, "*="},
        {77, "^="},       {78, "UNKNOWN"},   {-5, "UNKNOWN"},
    };
    for (const auto& [op, text] : ops)
        EXPECT_STREQ(cc::OperatorName(op), text) << op;
}

// Types of a small declaration set; the chains link through base links only.
struct Type_Fixture {
    // The members below are constructed before this body runs, so linking their addresses here is
    // sound. The links point into the object itself, so it has to stay in place while its types
    // are used.
    Type_Fixture() {
        named.m_name = "int";
        pointToInt16.m_baseType = &int16;
        pointToNamed.m_baseType = &named;
        point.m_name = "point";
        arrayOfPoint.m_baseType = &point;
        pointerToUnion.m_baseType = &untaggedUnion;
        pointerToPointer.m_baseType = &pointerToUnion;
        color.m_name = "color";
        chanStruct.m_name = "chan_struct";
        // Has both a name and a base, to show that a description stops at a typedef's name and
        // does not go on to struct point.
        chanStruct.m_baseType = &point;
        // Left without a name, so a description has to pass through it to the pointer beneath.
        unnamedTypedef.m_baseType = &pointToInt16;
        pointerToFunction.m_baseType = &function;
        // A chain with no end, which a walk can leave only through a limit of its own.
        loop.m_baseType = &loop;
    }
    SymbolType int16{KIND_SINT16};
    SymbolType named{KIND_SINT32};
    SymbolType pointToInt16{KIND_POINTER};
    SymbolType pointToNamed{KIND_POINTER};
    SymbolType point{KIND_STRUCT};
    SymbolType arrayOfPoint{KIND_ARRAY};
    SymbolType untaggedUnion{KIND_UNION};
    SymbolType pointerToUnion{KIND_POINTER};
    SymbolType pointerToPointer{KIND_POINTER};
    SymbolType color{KIND_ENUM};
    SymbolType chanStruct{KIND_TYPEDEF};
    SymbolType unnamedTypedef{KIND_TYPEDEF};
    SymbolType function{KIND_FUNCTION};
    SymbolType pointerToFunction{KIND_POINTER};
    SymbolType loop{KIND_TYPEDEF};
    SymbolType fract{KIND_UFRACT24};
    SymbolType accum{KIND_SACCUM8_7};
};

TEST(RawTypes, TypeDescriptions) {
    Type_Fixture t;
    struct Case {
        const SymbolType* type;
        int32_t raw;
        const char* text;
    };
    // Pointers are described from the inside out, each adding " *" after its target: pointer to
    // pointer to the untagged union gives "union UNKNOWN * *", where UNKNOWN stands in for the
    // missing tag. Without a type the raw type's own name is used. A function type has no text, so
    // a pointer to it reads "UNKNOWN *".
    const Case cases[] = {
        {nullptr, RT_S16, "signed int16"},
        {nullptr, RT_POINTER, "pointer"},
        {nullptr, RT_STRUCT_UNION, "UNKNOWN"},
        {&t.chanStruct, RT_U8, "unsigned char"}, // small raw types describe the raw type
        {&t.pointToInt16, RT_POINTER, "signed int16 *"},
        {&t.pointToNamed, RT_POINTER, "int *"},
        {&t.arrayOfPoint, RT_ARRAY, "array of struct point"},
        {&t.pointerToPointer, RT_POINTER, "union UNKNOWN * *"},
        {&t.color, RT_STRUCT_UNION, "enum color"},
        {&t.chanStruct, RT_STRUCT_UNION, "chan_struct"},
        {&t.unnamedTypedef, RT_POINTER, "signed int16 *"},
        {&t.pointerToFunction, RT_FUNCTION_PTR, "UNKNOWN *"},
        {&t.fract, RT_ARITH_TYPE, "unsigned fract24"},
        {&t.accum, RT_ARITH_TYPE, "UNKNOWN"},
        {&t.loop, RT_POINTER, "UNKNOWN"}, // a typedef that names itself ends
    };
    for (const Case& c : cases) {
        // Left uninitialised and new for each case, so the function has to write its own
        // terminator and cannot pass on text from the case before.
        char buffer[64];
        EXPECT_STREQ(cc::FormatTypeName(c.type, c.raw, buffer, sizeof buffer), c.text);
    }
}

TEST(RawTypes, TypeDescriptionNeverPassesItsBuffer) {
    Type_Fixture t;
    char buffer[16];
    // The filler makes any byte written past the stated size visible.
    std::memset(buffer, '#', sizeof buffer);
    // With a size of 8, seven characters of "array of struct point" fit, followed by the
    // terminator at index 7. Index 8 is the first byte that must stay untouched.
    cc::FormatTypeName(&t.arrayOfPoint, RT_ARRAY, buffer, 8);
    EXPECT_STREQ(buffer, "array o");
    EXPECT_EQ(buffer[8], '#');

    std::memset(buffer, '#', sizeof buffer);
    // A size of 1 leaves room for the terminator alone.
    cc::FormatTypeName(&t.pointerToPointer, RT_POINTER, buffer, 1);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], '#');

    std::memset(buffer, '#', sizeof buffer);
    // A size of 0 allows no write at all, not even the terminator.
    cc::FormatTypeName(nullptr, RT_S8, buffer, 0);
    EXPECT_EQ(buffer[0], '#');
}

TEST(RawTypes, TypeChainWalks) {
    // Builds the chain outer, table, rows, inner, u8: a typedef of a two-dimensional array whose
    // element type is itself a typedef.
    SymbolType u8(KIND_UINT8);
    SymbolType inner(KIND_TYPEDEF);
    inner.m_baseType = &u8;
    SymbolType rows(KIND_ARRAY);
    rows.m_baseType = &inner;
    SymbolType table(KIND_ARRAY);
    table.m_baseType = &rows;
    SymbolType outer(KIND_TYPEDEF);
    outer.m_baseType = &table;
    // A typedef without a base. Walks that return a type give null for it, walks that return a
    // kind give KIND_VOID.
    SymbolType dangling(KIND_TYPEDEF);

    // Stops at the first type that is not a typedef, so the inner array and the element typedef
    // are not reached.
    EXPECT_EQ(cc::SkipTypedefs(&outer), &table);
    EXPECT_EQ(cc::SkipTypedefs(&dangling), nullptr);
    EXPECT_EQ(cc::SkipTypedefs(static_cast<SymbolType*>(nullptr)), nullptr);
    EXPECT_EQ(cc::UnderlyingTypeKind(&outer), KIND_ARRAY);
    EXPECT_EQ(cc::UnderlyingTypeKind(&dangling), KIND_VOID);
    EXPECT_EQ(cc::UnderlyingTypeKind(nullptr), KIND_VOID);
    // Unlike SkipTypedefs, this passes through arrays and typedefs alike: both arrays and the
    // typedef between rows and u8 are left behind.
    EXPECT_EQ(cc::ArrayBaseElement(&outer), &u8);
    EXPECT_EQ(cc::ArrayBaseKind(&outer), KIND_UINT8);
    EXPECT_EQ(cc::ArrayBaseKind(&dangling), KIND_VOID);

    // An array chain that loops ends instead of spinning.
    SymbolType a(KIND_ARRAY), b(KIND_TYPEDEF);
    a.m_baseType = &b;
    b.m_baseType = &a;
    // Either member of the two-type loop is accepted, so the number of steps before the walk gives
    // up is not fixed by this test.
    const SymbolType* end = cc::ArrayBaseElement(&a);
    EXPECT_TRUE(end == &a || end == &b);

    // Typedefs are placed both before the pointer and between pointer and function, so both places
    // have to be skipped for pointerName to count as a function pointer.
    SymbolType function(KIND_FUNCTION);
    SymbolType functionName(KIND_TYPEDEF);
    functionName.m_baseType = &function;
    SymbolType pointer(KIND_POINTER);
    pointer.m_baseType = &functionName;
    SymbolType pointerName(KIND_TYPEDEF);
    pointerName.m_baseType = &pointer;
    SymbolType pointerToU8(KIND_POINTER);
    pointerToU8.m_baseType = &u8;
    // A pointer without a target must answer false, not follow the null link.
    SymbolType pointerToNothing(KIND_POINTER);
    EXPECT_TRUE(cc::IsFunctionPointerType(&pointerName));
    EXPECT_TRUE(cc::IsFunctionPointerType(&pointer));
    EXPECT_FALSE(cc::IsFunctionPointerType(&function));
    EXPECT_FALSE(cc::IsFunctionPointerType(&pointerToU8));
    EXPECT_FALSE(cc::IsFunctionPointerType(&pointerToNothing));
    EXPECT_FALSE(cc::IsFunctionPointerType(nullptr));
}

// One constant conversion: value is the 32-bit pattern before it and expected the pattern after
// it, so unsigned numbers with the top bit set appear as negative. The messages are listed in the
// order they are printed.
struct Integer_Case {
    int32_t source;
    int32_t value;
    int32_t target;
    bool quiet;
    int32_t expected;
    Lines messages;
};

TEST_F(Types, IntegerConstantToEveryTarget) {
    // The same text is expected in several rows, so it is built once here.
    const std::string s8 = W420("conversion to signed char (S8) causes truncation");
    const std::string u8 = W420("conversion to unsigned char (U8) causes truncation");
    const std::string unsupported = "CC ERROR [1] specified constant conversion not supported yet";
    // Integer targets keep the low bits: 300 is 0x12C, so U8 gets 0x2C, or 44. The warning depends
    // on whether the bits fit the width, not the sign: 200 to S8 gives -56 silently, but -129
    // warns. Fracts are rescaled: 0x8000 in UFRACT16 is 0.5, which is 0x80 in UFRACT8 and 0x40 in
    // SFRACT8. _Bool maps everything except 0 to 1 and warns unless the value was 0 or 1.
    const Integer_Case cases[] = {
        {RT_S24, 300, RT_U8, false, 44, {u8}},
        {RT_S24, 300, RT_U8, true, 44, {}},
        {RT_S24, -1, RT_U8, false, 255, {}},
        {RT_S24, -129, RT_S8, false, 127, {s8}},
        {RT_S24, 200, RT_S8, false, -56, {}},
        {RT_S24, 2, RT_BOOL, false, 1, {W420("conversion to _Bool causes truncation")}},
        {RT_S24, -1, RT_BOOL, false, 1, {W420("conversion to _Bool causes truncation")}},
        {RT_S24, 1, RT_BOOL, false, 1, {}},
        {RT_S24, 0, RT_BOOL, false, 0, {}},
        {RT_S24, 65536, RT_U16, false, 0, {W420("conversion to unsigned int16 (U16) causes truncation")}},
        {RT_S24, 40000, RT_S16, false, -25536, {}},
        {RT_S24, -32769, RT_S16, false, 32767, {W420("conversion to int16 (S16) causes truncation")}},
        {RT_U32, 0x1000000, RT_U24, false, 0, {W420("conversion to unsigned int24 (U24) causes truncation")}},
        {RT_S32, -8388609, RT_S24, false, 8388607, {W420("conversion to int24 (S24) causes truncation")}},
        {RT_S32, 0x7FFFFFFF, RT_U32, false, 0x7FFFFFFF, {}},
        {RT_U32, -1, RT_S32, false, -1, {}},
        // The rescaling between fracts, the unsigned half first.
        {RT_UFRACT16, 0x8000, RT_UFRACT8, false, 0x80, {}},
        {RT_UFRACT16, 0x8000, RT_SFRACT8, false, 0x40, {}},
        {RT_UFRACT16, 0x8000, RT_UFRACT24, false, 0x800000, {}},
        {RT_SFRACT16, -16384, RT_SFRACT24, false, -4194304, {}},
        {RT_UFRACT8, 0x80, RT_UFRACT32, false, static_cast<int32_t>(0x80000000u), {}},
        {RT_UFRACT32, static_cast<int32_t>(0xC0000000u), RT_UFRACT16, false, 0xC000, {}},
        {RT_SFRACT32, static_cast<int32_t>(0xC0000000u), RT_SFRACT16, false, -16384, {}},
        // Non-fract sources to fracts keep their value.
        {RT_S24, 0x100, RT_UFRACT8, false, 0x100, {W420("conversion to unsigned fract8 causes truncation")}},
        {RT_S24, -1, RT_UFRACT8, false, -1, {W420("conversion to unsigned fract8 causes truncation")}},
        {RT_S24, 255, RT_SFRACT8, false, 255, {}},
        {RT_S24, 256, RT_SFRACT8, false, 256, {W420("conversion to signed fract8 causes truncation")}},
        {RT_S24,
         0x10000,
         RT_UFRACT16,
         false,
         0x10000,
         {W420("conversion to unsigned fract16 causes truncation")}},
        {RT_S24, 70000, RT_SFRACT16, false, 70000, {W420("conversion to signed fract16 causes truncation")}},
        {RT_S24, 70000, RT_SFRACT16, true, 70000, {}},
        {RT_S32,
         0x1000000,
         RT_UFRACT24,
         false,
         0x1000000,
         {W420("conversion to unsigned fract24 causes truncation")}},
        {RT_S32,
         16777216,
         RT_SFRACT24,
         false,
         16777216,
         {W420("conversion to signed fract24 causes truncation")}},
        // Unsupported targets report even when quiet; the value stays.
        {RT_S24, 5, RT_UFRACT32, true, 5, {unsupported}},
        {RT_S24, 5, RT_SFRACT32, false, 5, {unsupported}},
        {RT_S24, 5, 9, false, 5, {unsupported}},
        {RT_S24, 5, 18, false, 5, {unsupported}},
        {RT_S24, 5, RT_ARITH_TYPE, false, 5, {unsupported}},
        {RT_S24, 5, RT_POINTER, false, 5, {unsupported}},
        {RT_S24, 5, RT_BIT_ARRAY, false, 5, {unsupported}},
        {RT_S24, 5, 40, false, 5, {unsupported}},
        {RT_S24, 300, RT_VOID, false, 300, {}},
    };
    for (const Integer_Case& c : cases) {
        IntermediateNode* node = Constant(c.source, c.value);
        // Starts from another constant kind, so the check for IN_CONST below proves that the
        // conversion sets the kind itself.
        node->kind = IN_SYMBOL_TYPE_LINK_CONST;
        cc::ConvertConstant(helper, node, c.target, c.quiet);
        EXPECT_EQ(node->value, c.expected) << c.value << " " << c.source << " to " << c.target;
        // The raw type becomes the target even where the conversion is reported as unsupported and
        // the value is left alone.
        EXPECT_EQ(node->rawType, c.target);
        EXPECT_EQ(node->kind, IN_CONST);
        // Also empties the console, so a message cannot carry over into the next case.
        EXPECT_EQ(TakeMessages(), c.messages) << c.value << " " << c.source << " to " << c.target;
    }
}

TEST_F(Types, IntegerConstantToFloating) {
    IntermediateNode* negative = Constant(RT_S24, -3);
    // From here on the number lives in realValue; the sign of the S24 source has to survive the
    // move.
    cc::ConvertConstant(helper, negative, RT_F32, false);
    EXPECT_EQ(negative->realValue, -3.0);
    // The top bit of an unsigned 32-bit value is magnitude.
    IntermediateNode* large = Constant(RT_U32, -1);
    cc::ConvertConstant(helper, large, RT_F64, false);
    EXPECT_EQ(large->realValue, 4294967295.0);
    EXPECT_EQ(large->rawType, RT_F64);
    EXPECT_TRUE(TakeMessages().empty());
}

// Like Integer_Case but from a double; expected is again a 32-bit pattern, so UFRACT32 at its
// largest appears as -1.
struct Float_Case {
    double d;
    int32_t target;
    bool quiet;
    int32_t expected;
    Lines messages;
};

TEST_F(Types, FloatingConstantToIntegersAndFracts) {
    // A floating constant can draw two warnings, first this one for leaving floating point and
    // then one for truncation. The quiet flag suppresses both.
    const std::string toInteger = W420("conversion of floating point constant to integer type");
    const std::string u8 = W420("conversion to unsigned char (U8) causes truncation");
    const std::string u32 = W420("conversion to unsigned int32 (U32) causes truncation");
    const std::string s32 = W420("conversion to int32 (S32) causes truncation");
    // Fracts are scaled and limited: 0.75 times 2^24 is 0xC00000 in UFRACT24, 1.0 silently becomes
    // the largest value, and 1.5 saturates with warning 421 even when quiet. Integers are cut
    // toward zero and then keep their low bits: 300.9 becomes 300, then 44; 5e9 less 2^32 is
    // 705032704. 3e9 to S32 still fits 32 bits, so no truncation is reported. For _Bool, 0.5 gives
    // 1, so the zero test comes before the fraction is dropped.
    const Float_Case cases[] = {
        {1.0, RT_SFRACT16, false, 32767, {}},
        {1.5,
         RT_SFRACT16,
         false,
         32767,
         {"CC WARNING [421] conversion to signed fract16 saturated to fractional 1.0"}},
        {1.5,
         RT_SFRACT16,
         true,
         32767,
         {"CC WARNING [421] conversion to signed fract16 saturated to fractional 1.0"}},
        {-2.0, RT_UFRACT8, false, 0, {"CC WARNING [421] conversion to unsigned fract8 saturated to 0.0"}},
        {-2.0, RT_SFRACT8, false, -127, {"CC WARNING [421] conversion to signed fract8 saturated to -1.0"}},
        {-1.0, RT_SFRACT32, false, INT32_MIN, {}},
        {1.0, RT_UFRACT8, false, 255, {}},
        {0.5, RT_UFRACT16, false, 0x8000, {}},
        {-0.5, RT_SFRACT16, false, -16384, {}},
        {0.5, RT_SFRACT24, false, 0x400000, {}},
        {-0.5, RT_SFRACT24, false, -0x400000, {}},
        {0.75, RT_UFRACT24, false, 0xC00000, {}},
        {0.75, RT_UFRACT32, false, static_cast<int32_t>(0xC0000000u), {}},
        {2.0,
         RT_UFRACT32,
         false,
         -1,
         {"CC WARNING [421] conversion to unsigned fract32 saturated to fractional 1.0"}},
        {HUGE_VAL,
         RT_UFRACT16,
         false,
         0xFFFF,
         {"CC WARNING [421] conversion to unsigned fract16 saturated to fractional 1.0"}},
        // Integer targets.
        {2.7, RT_U8, false, 2, {toInteger}},
        {2.7, RT_U8, true, 2, {}},
        {-1.5, RT_S8, false, -1, {toInteger}},
        {300.9, RT_U8, false, 44, {toInteger, u8}},
        {-129.0, RT_S8, true, 127, {}},
        {0.5, RT_BOOL, false, 1, {toInteger, W420("conversion to _Bool causes truncation")}},
        {1.0, RT_BOOL, false, 1, {toInteger}},
        {0.0, RT_BOOL, false, 0, {toInteger}},
        {40000.0, RT_S16, false, -25536, {toInteger}},
        {4294967295.0, RT_U32, false, -1, {toInteger}},
        {5e9, RT_U32, false, 705032704, {toInteger, u32}},
        {3e9, RT_S32, false, -1294967296, {toInteger}},
        // Beyond every integer's range: the low bits of the exact truncated value.
        {1e15 + 7.5, RT_U32, false, -1530494969, {toInteger, u32}},
        {-1e15 - 7.5, RT_S32, false, 1530494969, {toInteger, s32}},
        {1099511628076.9, RT_U8, false, 44, {toInteger, u8}},
        {-1099511627905.0,
         RT_S8,
         false,
         127,
         {toInteger, W420("conversion to signed char (S8) causes truncation")}},
        {1e30, RT_U32, false, 0, {toInteger, u32}},
        // Infinity (1e999 as scanned) gives 0, the low bits of every double from 2^85 on.
        {HUGE_VAL, RT_U32, false, 0, {toInteger, u32}},
        {-HUGE_VAL, RT_S16, false, 0, {toInteger, W420("conversion to int16 (S16) causes truncation")}},
        {HUGE_VAL, RT_U24, true, 0, {}},
    };
    for (const Float_Case& c : cases) {
        // The source is F64 throughout; the next test covers an F32 source.
        IntermediateNode* node = Floating(c.d);
        cc::ConvertConstant(helper, node, c.target, c.quiet);
        EXPECT_EQ(node->value, c.expected) << c.d << " to " << c.target;
        EXPECT_EQ(node->rawType, c.target);
        EXPECT_EQ(TakeMessages(), c.messages) << c.d << " to " << c.target;
    }
}

TEST_F(Types, FloatingConstantToOtherTargets) {
    IntermediateNode* single = Floating(0.1);
    cc::ConvertConstant(helper, single, RT_F32, false);
    // The value is rounded to single precision and widened again, so it equals 0.1f and not the
    // double 0.1.
    EXPECT_EQ(single->realValue, static_cast<double>(0.1f));
    IntermediateNode* huge = Floating(1e300);
    cc::ConvertConstant(helper, huge, RT_F32, false);
    EXPECT_TRUE(std::isinf(huge->realValue) && huge->realValue > 0);
    // In magnitude slightly above the largest finite float, but close enough to round to it.
    // Overflow to infinity, as with 1e300 above, must not begin this early.
    IntermediateNode* justBelow = Floating(-3.4028235e38);
    cc::ConvertConstant(helper, justBelow, RT_F32, false);
    EXPECT_EQ(justBelow->realValue, -static_cast<double>(3.4028235e38f));
    for (int32_t target : std::initializer_list<int32_t>{RT_F64, RT_VOID, RT_POINTER, 9}) {
        IntermediateNode* node = Floating(2.5, RT_F32);
        // A marker in the integer field. For these targets nothing but the raw type may change, so
        // both the 77 and the 2.5 have to survive.
        node->value = 77;
        cc::ConvertConstant(helper, node, target, false);
        EXPECT_EQ(node->rawType, target);
        EXPECT_EQ(node->realValue, 2.5);
        EXPECT_EQ(node->value, 77);
    }
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(Types, ConvertNodeWrapsConvertsOrKeeps) {
    // Null passes through, so callers may hand over an absent operand without testing it.
    EXPECT_EQ(cc::ConvertNode(helper, nullptr, RT_U8, false), nullptr);

    IntermediateNode* same = Variable(RT_S16);
    // With an equal raw type and no cast, the node itself is returned and no conversion node is
    // made.
    EXPECT_EQ(cc::ConvertNode(helper, same, RT_S16, false), same);

    IntermediateNode* constant = Constant(RT_S24, 300);
    // A constant is changed in place and the same node returned, whereas the variable further down
    // gets a conversion node on top.
    EXPECT_EQ(cc::ConvertNode(helper, constant, RT_U8, false), constant);
    EXPECT_EQ(constant->value, 44);
    EXPECT_EQ(TakeMessages(), Lines{W420("conversion to unsigned char (U8) causes truncation")});

    IntermediateNode* narrow = Variable(RT_S24);
    IntermediateNode* wrapped = cc::ConvertNode(helper, narrow, RT_U8, false);
    ExpectConversion(wrapped, RT_U8, narrow);
    // The new node takes over line, file and source text, so messages about it can point to the
    // operand's place in the source.
    EXPECT_EQ(wrapped->line, 21);
    EXPECT_EQ(wrapped->sourceFile, &file);
    EXPECT_STREQ(wrapped->SourceText(), "x = y;");
    // Without a cast there is no declared type to attach; the raw type alone describes the result.
    EXPECT_EQ(wrapped->type, nullptr);
}

TEST_F(Types, ConversionTo32BitsGoesThrough24) {
    struct Case {
        int32_t source, target, step; // step -1: one conversion node only
    };
    // The first step widens to 24 bits and keeps the source's signedness: U8 to S32 goes through
    // U24, S8 through S24. Fracts and pointers take the step too, even when already 24 bits wide.
    // The 24-bit integers and the 32-bit sources convert directly, and a 24-bit target needs one
    // node in any case.
    const Case cases[] = {
        {RT_U8, RT_S32, RT_U24},       {RT_S16, RT_U32, RT_S24},     {RT_S8, RT_S32, RT_S24},
        {RT_BOOL, RT_U32, RT_U24},     {RT_U16, RT_U32, RT_U24},     {RT_UFRACT24, RT_U32, RT_U24},
        {RT_SFRACT16, RT_S32, RT_S24}, {RT_POINTER, RT_U32, RT_U24}, {RT_U24, RT_S32, -1},
        {RT_S24, RT_U32, -1},          {RT_U32, RT_S32, -1},         {RT_SFRACT32, RT_U32, -1},
        {RT_U8, RT_S24, -1},
    };
    for (const Case& c : cases) {
        IntermediateNode* node = Variable(c.source);
        IntermediateNode* outer = cc::ConvertNode(helper, node, c.target, false);
        ASSERT_NE(outer, nullptr);
        EXPECT_EQ(outer->rawType, c.target);
        if (c.step < 0) {
            // With a single step the variable must sit directly under the result, which rules out
            // a needless middle node.
            ExpectConversion(outer, c.target, node);
            continue;
        }
        IntermediateNode* inner = outer->FirstChild();
        ASSERT_NE(inner, nullptr);
        ExpectConversion(outer, c.target, inner);
        // The nodes nest with the widening innermost: the outer one has the target type, its child
        // the 24-bit type, and the variable is at the bottom.
        ExpectConversion(inner, c.step, node);
        EXPECT_EQ(outer->preConversionRawType, c.step) << c.source;
        // Both conversion nodes carry the position of the variable, not just the outermost one.
        EXPECT_EQ(inner->line, 21);
        EXPECT_EQ(outer->line, 21);
    }
}

TEST_F(Types, CastFormAlwaysWrapsAndCarriesTheCastType) {
    SymbolType castType(KIND_UINT8);

    IntermediateNode* constant = Constant(RT_S24, 300);
    // Passing a type selects the cast form. The constant is still converted in place, from 300 to
    // 44, and then wrapped, so child and wrapper have the same raw type. The quiet flag keeps the
    // truncation silent.
    IntermediateNode* cast = cc::ConvertNode(helper, constant, RT_U8, true, &castType);
    ExpectConversion(cast, RT_U8, constant);
    EXPECT_EQ(constant->value, 44);
    EXPECT_EQ(constant->rawType, RT_U8);
    EXPECT_EQ(cast->type, &castType);

    // To a pointer or void the constant becomes S24 first.
    SymbolType pointerType(KIND_POINTER);
    IntermediateNode* address = Constant(RT_U8, 0x40);
    IntermediateNode* pointerCast = cc::ConvertNode(helper, address, RT_POINTER, true, &pointerType);
    ExpectConversion(pointerCast, RT_POINTER, address);
    EXPECT_EQ(address->rawType, RT_S24);
    IntermediateNode* discarded = Constant(RT_U16, 9);
    ExpectConversion(cc::ConvertNode(helper, discarded, RT_VOID, true, &castType), RT_VOID, discarded);
    EXPECT_EQ(discarded->rawType, RT_S24);

    // Even an unchanged raw type gets a wrapper here, because that node is where the cast's
    // declared type is kept.
    IntermediateNode* variable = Variable(RT_U8);
    IntermediateNode* sameType = cc::ConvertNode(helper, variable, RT_U8, true, &castType);
    ExpectConversion(sameType, RT_U8, variable);
    EXPECT_EQ(sameType->type, &castType);

    SymbolType wideType(KIND_SINT32);
    IntermediateNode* widened = Variable(RT_U8);
    // The 24-bit step applies to casts as well. The cast type goes on the outer node alone; the
    // helper node between has none.
    IntermediateNode* wide = cc::ConvertNode(helper, widened, RT_S32, true, &wideType);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->type, &wideType);
    ExpectConversion(wide->FirstChild(), RT_U24, widened);
    EXPECT_EQ(wide->FirstChild()->type, nullptr);
    EXPECT_TRUE(TakeMessages().empty());
}

// Width class and unsignedness: the rule the integer balancing table follows.
int32_t ExpectedBalance(int32_t l, int32_t r) {
    // Two _Bool operands do not stay _Bool but widen to U24, so this pair is settled before the
    // width rule.
    if (l == RT_BOOL && r == RT_BOOL)
        return RT_U24;
    // Puts each unsigned and signed pair in one class: 1 and 2 give 1, 3 and 4 give 2, up to 7 and
    // 8, which give 4. _Bool is class 0, below all of them.
    const auto width = [](int32_t raw) { return raw == RT_BOOL ? 0 : (raw + 1) / 2; };
    if (width(l) != width(r))
        return width(l) > width(r) ? l : r;
    // Within one width the unsigned type wins: U16 with S16 gives U16 whichever side it is on.
    return cc::IsUnsignedKind(l) ? l : r;
}

TEST_F(Types, IntegerBalancingOfEveryPairOfVariables) {
    for (int32_t l = RT_BOOL; l <= RT_S32; ++l) {
        // Both orders of each pair are covered, 81 pairs in all, since _Bool is 0 and S32 is 8.
        for (int32_t r = RT_BOOL; r <= RT_S32; ++r) {
            IntermediateNode* left = Variable(l);
            IntermediateNode* right = Variable(r);
            // The function replaces the pointers it is given by reference, so the original nodes
            // are kept apart for comparison afterwards.
            IntermediateNode* leftSlot = left;
            IntermediateNode* rightSlot = right;
            const int32_t result = cc::BalanceIntegerOperands(helper, leftSlot, rightSlot);
            const int32_t expected = l == r && l != RT_BOOL ? l : ExpectedBalance(l, r);
            ASSERT_EQ(result, expected) << l << " with " << r;
            for (auto [before, after] : {std::pair{left, leftSlot}, std::pair{right, rightSlot}}) {
                // An operand that already has the common type must be handed back unwrapped.
                if (before->rawType == result) {
                    EXPECT_EQ(after, before);
                } else {
                    // Only the outermost node is checked, because widening to 32 bits puts a
                    // further 24-bit node beneath it.
                    EXPECT_EQ(after->kind, IN_TYPE_CONVERSION);
                    EXPECT_EQ(after->rawType, result);
                }
            }
        }
    }
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(Types, IntegerBalancingWithConstants) {
    // Exactly one constant beside a _Bool: the result is _Bool and the constant converts in place.
    IntermediateNode* flag = Variable(RT_BOOL);
    // The constant is S24 and thus wider than _Bool, yet the flag's type wins: 2 becomes 1, with
    // the truncation warning, and the variable is not wrapped.
    IntermediateNode* two = Constant(RT_S24, 2);
    IntermediateNode* left = flag;
    IntermediateNode* right = two;
    EXPECT_EQ(cc::BalanceIntegerOperands(helper, left, right), RT_BOOL);
    EXPECT_EQ(left, flag);
    EXPECT_EQ(right, two);
    EXPECT_EQ(two->value, 1);
    EXPECT_EQ(TakeMessages(), Lines{W420("conversion to _Bool causes truncation")});

    // Otherwise the table decides; a constant still converts in place, with its warning.
    IntermediateNode* counter = Variable(RT_U16);
    // The value is too large for U16 on purpose. Both operands are of 16-bit width, so the
    // unsigned type wins, and 70000 less 65536 leaves 4464 in the same node.
    IntermediateNode* big = Constant(RT_S16, 70000);
    left = big;
    right = counter;
    EXPECT_EQ(cc::BalanceIntegerOperands(helper, left, right), RT_U16);
    EXPECT_EQ(left, big);
    EXPECT_EQ(big->rawType, RT_U16);
    EXPECT_EQ(big->value, 70000 - 65536);
    EXPECT_EQ(right, counter);
    EXPECT_EQ(TakeMessages(), Lines{W420("conversion to unsigned int16 (U16) causes truncation")});

    IntermediateNode* small = Variable(RT_U8);
    // Here the constant has the wider type, so the variable is wrapped and the constant stays as
    // it is, without a warning.
    IntermediateNode* wide = Constant(RT_S24, 70000);
    left = small;
    right = wide;
    EXPECT_EQ(cc::BalanceIntegerOperands(helper, left, right), RT_S24);
    ExpectConversion(left, RT_S24, small);
    EXPECT_EQ(right, wide);
    EXPECT_TRUE(TakeMessages().empty());

    // Two _Bool constants balance by the table.
    IntermediateNode* a = Constant(RT_BOOL, 1);
    IntermediateNode* b = Constant(RT_BOOL, 0);
    // With constants on both sides the _Bool exception does not apply, so the result is U24 and
    // both nodes convert in place.
    EXPECT_EQ(cc::BalanceIntegerOperands(helper, a, b), RT_U24);
    EXPECT_EQ(a->rawType, RT_U24);
    EXPECT_EQ(b->kind, IN_CONST);
}

TEST_F(Types, BalancingOutsideItsTableIsAFatalInternalError) {
    // The integer function takes raw types from _Bool to S32 and the fract function fracts alone.
    // A pointer, a call's id or a mix of the two families has to stop the program, not read
    // outside a table.
    IntermediateNode* pointer = Variable(RT_POINTER);
    IntermediateNode* call = Variable(52); // an intrinsic's id as raw type
    IntermediateNode* integer = Variable(RT_U8);
    IntermediateNode* fract = Variable(RT_SFRACT16);
    // Every call runs in its own child process, so the nodes can be used again in the later
    // checks. The pattern names the function that has to report the failure.
    EXPECT_EXIT((dup2(2, 1), cc::BalanceIntegerOperands(helper, pointer, integer)),
                ::testing::ExitedWithCode(1), "BalanceIntegerOperands");
    EXPECT_EXIT((dup2(2, 1), cc::BalanceIntegerOperands(helper, integer, call)), ::testing::ExitedWithCode(1),
                "BalanceIntegerOperands");
    EXPECT_EXIT((dup2(2, 1), cc::BalanceFractOperands(helper, fract, integer)), ::testing::ExitedWithCode(1),
                "BalanceFractOperands");
    EXPECT_EXIT((dup2(2, 1), cc::BalanceFractOperands(helper, call, fract)), ::testing::ExitedWithCode(1),
                "BalanceFractOperands");
}

TEST_F(Types, FractBalancing) {
    struct Case {
        int32_t l, r, result;
    };
    // The wider width wins, and the result is signed as soon as one operand is: UFRACT16 with
    // SFRACT8 gives SFRACT16. This is the opposite of integers, where unsigned wins at equal
    // width.
    const Case cases[] = {
        {RT_UFRACT16, RT_SFRACT8, RT_SFRACT16}, {RT_UFRACT8, RT_UFRACT24, RT_UFRACT24},
        {RT_SFRACT24, RT_UFRACT8, RT_SFRACT24}, {RT_UFRACT32, RT_SFRACT16, RT_SFRACT32},
        {RT_UFRACT8, RT_SFRACT8, RT_SFRACT8},   {RT_UFRACT16, RT_UFRACT16, RT_UFRACT16},
    };
    for (const Case& c : cases) {
        IntermediateNode* left = Variable(c.l);
        IntermediateNode* right = Variable(c.r);
        IntermediateNode* leftSlot = left;
        IntermediateNode* rightSlot = right;
        EXPECT_EQ(cc::BalanceFractOperands(helper, leftSlot, rightSlot), c.result) << c.l << " with " << c.r;
        // Only the operand that differs from the common type is wrapped. A row such as UFRACT32
        // with SFRACT16 wraps both, because neither has the result type SFRACT32.
        if (c.l == c.result)
            EXPECT_EQ(leftSlot, left);
        else
            ExpectConversion(leftSlot, c.result, left);
        if (c.r == c.result)
            EXPECT_EQ(rightSlot, right);
        else
            ExpectConversion(rightSlot, c.result, right);
    }

    // One constant takes the other operand's type and is rescaled in place.
    IntermediateNode* half = Constant(RT_UFRACT16, 0x8000);
    IntermediateNode* gain = Variable(RT_SFRACT8);
    IntermediateNode* left = half;
    IntermediateNode* right = gain;
    EXPECT_EQ(cc::BalanceFractOperands(helper, left, right), RT_SFRACT8);
    EXPECT_EQ(left, half);
    EXPECT_EQ(half->value, 0x40);
    EXPECT_EQ(right, gain);
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(Types, ComparisonOfSignedAndUnsignedWarnsOnlyWithoutConstants) {
    const std::string warning =
        "CC WARNING [400] file \"types.c\" line 21: comparison of signed and unsigned types";
    struct Case {
        int32_t l, r;
        bool rightConstant;
        int32_t op;
        bool warns;
    };
    // The warning needs a comparison operator, two variables and operands of mixed sign. U8
    // against U32 passes because both are unsigned, S16 against S24 because both are signed. _Bool
    // counts as unsigned here and warns against S24. An addition of the same types stays silent.
    const Case cases[] = {
        {RT_S16, RT_U16, false, IN_LESS_THAN_TEST, true},
        {RT_S16, RT_U16, true, IN_LESS_THAN_TEST, false},
        {RT_S16, RT_U16, false, IN_ADD_OP, false},
        {RT_U8, RT_S8, false, IN_EQUALS_TEST, true},
        {RT_BOOL, RT_S24, false, IN_GREATER_THAN_EQUALS_TEST, true},
        {RT_S16, RT_S24, false, IN_LESS_THAN_TEST, false},
        {RT_U8, RT_U32, false, IN_LESS_THAN_EQUALS_TEST, false},
    };
    for (const Case& c : cases) {
        IntermediateNode* left = Variable(c.l);
        IntermediateNode* right = c.rightConstant ? Constant(c.r, 5) : Variable(c.r);
        // The returned type is not of interest here; the balancing itself is tested above.
        cc::UsualArithmeticConversion(helper, left, right, c.op);
        EXPECT_EQ(TakeMessages(), c.warns ? Lines{warning} : Lines{}) << c.l << " " << c.op << " " << c.r;
    }
}

TEST_F(Types, FloatingConstantsTakeTheOtherOperandsType) {
    // Floating left, constant right: the right becomes floating.
    IntermediateNode* left = Floating(2.5);
    IntermediateNode* three = Constant(RT_S24, 3);
    IntermediateNode* right = three;
    // Two constants can be combined in floating point, so the integer one changes in place to F64
    // and nothing is wrapped.
    EXPECT_EQ(cc::UsualArithmeticConversion(helper, left, right, IN_ADD_OP), RT_F64);
    EXPECT_EQ(right, three);
    EXPECT_EQ(three->rawType, RT_F64);
    EXPECT_EQ(three->realValue, 3.0);

    // Floating left, variable right: the floating constant takes the variable's type.
    IntermediateNode* factor = Floating(2.5);
    IntermediateNode* count = Variable(RT_U8);
    left = factor;
    right = count;
    // With a variable on the other side the integer type wins, so 2.5 is cut to 2 before the
    // addition, and the warning reports the loss.
    EXPECT_EQ(cc::UsualArithmeticConversion(helper, left, right, IN_ADD_OP), RT_U8);
    EXPECT_EQ(left, factor);
    EXPECT_EQ(factor->rawType, RT_U8);
    EXPECT_EQ(factor->value, 2);
    EXPECT_EQ(right, count);
    EXPECT_EQ(TakeMessages(), Lines{W420("conversion of floating point constant to integer type")});

    // The mirror cases.
    IntermediateNode* seven = Constant(RT_U16, 7);
    left = seven;
    // An F32 constant keeps its own type, and the integer constant becomes F32, not F64.
    right = Floating(0.5, RT_F32);
    EXPECT_EQ(cc::UsualArithmeticConversion(helper, left, right, IN_SUB_OP), RT_F32);
    EXPECT_EQ(seven->rawType, RT_F32);
    EXPECT_EQ(seven->realValue, 7.0);

    IntermediateNode* level = Variable(RT_S16);
    // Outside the S16 range, so both warnings appear: the low 16 bits of -40000 are 65536 less
    // 40000, which is 25536.
    IntermediateNode* limit = Floating(-40000.0);
    left = level;
    right = limit;
    EXPECT_EQ(cc::UsualArithmeticConversion(helper, left, right, IN_LESS_THAN_TEST), RT_S16);
    EXPECT_EQ(left, level);
    EXPECT_EQ(limit->rawType, RT_S16);
    EXPECT_EQ(limit->value, 25536);
    EXPECT_EQ(TakeMessages(), (Lines{W420("conversion of floating point constant to integer type"),
                                     W420("conversion to int16 (S16) causes truncation")}));
}

TEST_F(Types, FractMultiplicationOfTwoFracts) {
    // Signed: both operands to SFRACT24; the result stays the balanced type.
    IntermediateNode* a = Variable(RT_SFRACT16);
    IntermediateNode* b = Variable(RT_UFRACT8);
    IntermediateNode* left = a;
    IntermediateNode* right = b;
    // The returned type is that of the product and is separate from the operand types, which are
    // raised to 24 bits for the multiplication.
    EXPECT_EQ(cc::UsualArithmeticConversion(helper, left, right, IN_MUL_OP), RT_SFRACT16);
    ExpectConversion(left, RT_SFRACT24, a);
    // This operand is converted twice, first by balancing from UFRACT8 to SFRACT16, then to
    // SFRACT24, so two nodes lie above the variable. The left one already had the balanced type
    // and gets a single node.
    ASSERT_NE(right->FirstChild(), nullptr);
    ExpectConversion(right, RT_SFRACT24, right->FirstChild());
    ExpectConversion(right->FirstChild(), RT_SFRACT16, b);

    // Signed *=: the left (assigned) operand stays.
    IntermediateNode* target = Variable(RT_SFRACT16);
    IntermediateNode* scale = Variable(RT_SFRACT16);
    left = target;
    right = scale;
    EXPECT_EQ(cc::UsualArithmeticConversion(helper, left, right, IN_ASSIGN_MUL), RT_SFRACT16);
    // The left side is the place the product is stored in, so it must remain the variable itself
    // and not become a converted value.
    EXPECT_EQ(left, target);
    ExpectConversion(right, RT_SFRACT24, scale);

    // Unsigned: only the left goes to UFRACT24, and not for *=.
    IntermediateNode* u = Variable(RT_UFRACT16);
    IntermediateNode* v = Variable(RT_UFRACT16);
    left = u;
    right = v;
    EXPECT_EQ(cc::UsualArithmeticConversion(helper, left, right, IN_MUL_OP), RT_UFRACT16);
    ExpectConversion(left, RT_UFRACT24, u);
    EXPECT_EQ(right, v);
    // The slots are set again because the call before replaced left with a conversion node.
    left = u;
    right = v;
    EXPECT_EQ(cc::UsualArithmeticConversion(helper, left, right, IN_ASSIGN_MUL), RT_UFRACT16);
    EXPECT_EQ(left, u);
    EXPECT_EQ(right, v);

    // Other operations only balance.
    IntermediateNode* p = Variable(RT_SFRACT8);
    IntermediateNode* q = Variable(RT_SFRACT24);
    left = p;
    right = q;
    EXPECT_EQ(cc::UsualArithmeticConversion(helper, left, right, IN_ADD_OP), RT_SFRACT24);
    ExpectConversion(left, RT_SFRACT24, p);
    EXPECT_EQ(right, q);
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(Types, FractTimesIntegerIsStoredIntegerFirst) {
    struct Case {
        int32_t f;
        bool fractLeft;
        bool floating; // the other operand a floating constant 0.5, else a variable of raw type other
        int32_t other;
        int32_t otherTarget; // raw type of the integer operand afterwards
        int32_t fractTarget; // raw type of the fract operand afterwards
    };
    // The integer goes to U24 or S24, following the sign of the fract and not its own: S8 beside
    // UFRACT8 becomes U24. Signed fracts below 24 bits are raised to SFRACT24, unsigned ones stay.
    // The constant 0.5 turns into a fract of 24 bits, or of 32 bits beside SFRACT32.
    const Case cases[] = {
        {RT_UFRACT8, true, false, RT_S8, RT_U24, RT_UFRACT8},
        {RT_UFRACT16, false, false, RT_U8, RT_U24, RT_UFRACT16},
        {RT_SFRACT8, true, false, RT_U16, RT_S24, RT_SFRACT24},
        {RT_SFRACT16, false, false, RT_S8, RT_S24, RT_SFRACT24},
        {RT_SFRACT16, true, true, 0, RT_SFRACT24, RT_SFRACT24},
        {RT_UFRACT8, true, true, 0, RT_UFRACT24, RT_UFRACT8},
        {RT_UFRACT24, true, false, RT_S8, RT_U24, RT_UFRACT24},
        {RT_SFRACT24, false, false, RT_U8, RT_S24, RT_SFRACT24},
        {RT_SFRACT32, true, true, 0, RT_SFRACT32, RT_SFRACT32},
        {RT_UFRACT32, true, false, RT_U32, RT_U24, RT_UFRACT32},
    };
    for (const Case& c : cases) {
        IntermediateNode* fract = Variable(c.f);
        IntermediateNode* other = c.floating ? Floating(0.5) : Variable(c.other);
        // The fract is placed on either side, so the reordering is tested both when the operands
        // have to be exchanged and when they already stand right.
        IntermediateNode* left = c.fractLeft ? fract : other;
        IntermediateNode* right = c.fractLeft ? other : fract;
        // The result is the fract's original type, even where the fract operand itself was raised
        // to SFRACT24.
        EXPECT_EQ(cc::UsualArithmeticConversion(helper, left, right, IN_MUL_OP), c.f) << c.f;
        EXPECT_EQ(left->rawType, c.otherTarget) << c.f;
        EXPECT_EQ(right->rawType, c.fractTarget) << c.f;
        // The integer operand (or what wraps it) comes first.
        const IntermediateNode* first = left;
        // Goes down through the conversion nodes to the original operand, since an integer may
        // have been wrapped on its way to the first place.
        while (first->kind == IN_TYPE_CONVERSION)
            first = first->FirstChild();
        EXPECT_EQ(first, other) << c.f;
        if (c.floating) {
            // The floating operand is still a constant, so it was converted in place and not
            // wrapped.
            EXPECT_EQ(other->kind, IN_CONST);
        }
        if (c.fractTarget == c.f)
            EXPECT_EQ(right, fract);
        else
            ExpectConversion(right, c.fractTarget, fract);
    }
    // The floating constants became fract values.
    IntermediateNode* half = Floating(0.5);
    IntermediateNode* left = Variable(RT_SFRACT16);
    IntermediateNode* right = half;
    cc::UsualArithmeticConversion(helper, left, right, IN_MUL_OP);
    EXPECT_EQ(left, half);
    EXPECT_EQ(half->value, 0x400000);
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(Types, FractWithIntegerInOtherOperations) {
    struct Case {
        int32_t f;
        int32_t other;
        int32_t op;
        int32_t otherTarget;
    };
    // The integer takes the integer type with the fract's width and sign, even when that narrows
    // it: U16 beside UFRACT8 becomes U8. Beside a 32-bit fract it keeps its own type, as the last
    // two rows show.
    const Case cases[] = {
        {RT_SFRACT16, RT_S8, IN_ADD_OP, RT_S16},         {RT_UFRACT8, RT_U16, IN_SUB_OP, RT_U8},
        {RT_SFRACT8, RT_BOOL, IN_LESS_THAN_TEST, RT_S8}, {RT_UFRACT16, RT_S24, IN_ASSIGN_ADD, RT_U16},
        {RT_SFRACT24, RT_U8, IN_ADD_OP, RT_S24},         {RT_UFRACT24, RT_S8, IN_ADD_OP, RT_U24},
        {RT_SFRACT32, RT_S8, IN_ADD_OP, RT_S8},          {RT_UFRACT32, RT_U16, IN_ADD_OP, RT_U16},
    };
    for (const Case& c : cases) {
        IntermediateNode* fract = Variable(c.f);
        IntermediateNode* other = Variable(c.other);
        IntermediateNode* left = other;
        IntermediateNode* right = fract;
        EXPECT_EQ(cc::UsualArithmeticConversion(helper, left, right, c.op), c.f);
        // Outside multiplication the operands keep their sides and the fract is not converted.
        EXPECT_EQ(right, fract);
        EXPECT_EQ(left->rawType, c.otherTarget) << c.f << " " << c.other;
        // Where the type did not change, the node must be the original one, without a needless
        // wrapper.
        if (c.otherTarget == c.other) {
            EXPECT_EQ(left, other);
        }
    }
    // A floating constant takes the fract's type; order is kept.
    IntermediateNode* fract = Variable(RT_UFRACT8);
    IntermediateNode* half = Floating(0.5);
    IntermediateNode* left = fract;
    IntermediateNode* right = half;
    EXPECT_EQ(cc::UsualArithmeticConversion(helper, left, right, IN_ADD_OP), RT_UFRACT8);
    EXPECT_EQ(left, fract);
    EXPECT_EQ(right, half);
    // Scaled to the fract's own width, 0.5 times 256, and not raised to 24 bits as in a
    // multiplication.
    EXPECT_EQ(half->value, 0x80);
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(Types, MultiplyAssignWithOneFractIsAnErrorAndThenConvertsAsOtherOperations) {
    IntermediateNode* fract = Variable(RT_UFRACT16);
    IntermediateNode* count = Variable(RT_U8);
    IntermediateNode* left = fract;
    IntermediateNode* right = count;
    // The error does not end the conversion: the fract's type is still returned and both operands
    // are left usable, so the caller can carry on.
    EXPECT_EQ(cc::UsualArithmeticConversion(helper, left, right, IN_ASSIGN_MUL), RT_UFRACT16);
    EXPECT_EQ(TakeMessages(),
              Lines{"CC ERROR [431] file \"types.c\" line 21: unsupported types for operation *="});
    // Counted once, besides being printed.
    EXPECT_EQ(helper.messages.errors, 1u);
    EXPECT_EQ(left, fract); // order kept, unlike a multiplication
    ExpectConversion(right, RT_U16, count);
}

TEST_F(Types, AssignmentConversion) {
    // The text names the type of the expression first and the assigned type second.
    const std::string mismatch =
        "CC WARNING [401] file \"types.c\" line 21: type mismatch; signed int24 expression "
        "result being converted to unsigned char for assignment";
    // Narrowing from 24 to 8 bits is what triggers the mismatch warning; widening, tried further
    // down, is silent.
    IntermediateNode* wide = Variable(RT_S24);
    IntermediateNode* assigned = cc::ConvertForAssignment(helper, wide, RT_U8, false);
    ExpectConversion(assigned, RT_U8, wide);
    EXPECT_EQ(TakeMessages(), Lines{mismatch});

    IntermediateNode* wideQuiet = Variable(RT_S24);
    // The quiet flag changes the warning, not the node: the wrapper is the same. That nothing was
    // printed is checked together with the widening case.
    ExpectConversion(cc::ConvertForAssignment(helper, wideQuiet, RT_U8, true), RT_U8, wideQuiet);

    IntermediateNode* narrow = Variable(RT_U8);
    ExpectConversion(cc::ConvertForAssignment(helper, narrow, RT_S24, false), RT_S24, narrow);
    EXPECT_TRUE(TakeMessages().empty());

    // No warning for a comparison or a constant (whose own truncation warning stays).
    IntermediateNode* comparison = Variable(RT_S24);
    // Only the kind is changed, so the raw type is still wider than the target and the missing
    // warning must come from the node being a comparison.
    comparison->kind = IN_LESS_THAN_TEST;
    ExpectConversion(cc::ConvertForAssignment(helper, comparison, RT_U8, false), RT_U8, comparison);
    IntermediateNode* constant = Constant(RT_S24, 300);
    // For a constant the general mismatch warning 401 is left out, but the truncation of 300 to 44
    // still gives 420.
    EXPECT_EQ(cc::ConvertForAssignment(helper, constant, RT_U8, false), constant);
    EXPECT_EQ(TakeMessages(), Lines{W420("conversion to unsigned char (U8) causes truncation")});

    // A one-bit bit-field assigned to _Bool is no mismatch; a wider one is.
    SymbolType oneBit(KIND_BITFIELD);
    // The size of a bit-field counts bits. A single bit can hold no more than 0 or 1, so it fits
    // _Bool although its raw type is the wider U8.
    oneBit.m_size = 1;
    SymbolType twoBits(KIND_BITFIELD);
    twoBits.m_size = 2;
    IntermediateNode* bit = Variable(RT_U8);
    bit->type = &oneBit;
    ExpectConversion(cc::ConvertForAssignment(helper, bit, RT_BOOL, false), RT_BOOL, bit);
    EXPECT_TRUE(TakeMessages().empty());
    IntermediateNode* bits = Variable(RT_U8);
    bits->type = &twoBits;
    // Two bits can hold up to 3, so the same assignment counts as narrowing.
    cc::ConvertForAssignment(helper, bits, RT_BOOL, false);
    EXPECT_EQ(TakeMessages(), Lines{"CC WARNING [401] file \"types.c\" line 21: type mismatch; unsigned char "
                                    "expression result being converted to _Bool for assignment"});

    // Equal types and the non-arithmetic ones are left alone.
    IntermediateNode* same = Variable(RT_U16);
    EXPECT_EQ(cc::ConvertForAssignment(helper, same, RT_U16, false), same);
    IntermediateNode* pointer = Variable(RT_POINTER);
    // Neither a pointer source nor the RT_ARITH_TYPE target below gets a conversion node or a
    // warning here, although the raw types differ.
    EXPECT_EQ(cc::ConvertForAssignment(helper, pointer, RT_U8, false), pointer);
    IntermediateNode* number = Variable(RT_U8);
    EXPECT_EQ(cc::ConvertForAssignment(helper, number, RT_ARITH_TYPE, false), number);
    EXPECT_EQ(cc::ConvertForAssignment(helper, nullptr, RT_U8, false), nullptr);
    EXPECT_TRUE(TakeMessages().empty());
}

} // namespace
