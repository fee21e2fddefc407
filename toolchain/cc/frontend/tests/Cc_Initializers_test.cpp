// Initializers compiled in-process: the initial-value records of static objects in list order (newest
// first), the sizes of arrays completed by their lists, the run-time assignments of locals, and the
// messages of lists that do not fit their types.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/SymbolValue.h"
#include "toolchain/cc/frontend/IntermediateNode.h"
#include "toolchain/cc/frontend/tests/Cc_Declare_Fixture.h"
#include "toolchain/cc/frontend/tests/Cc_Expression_Trees.h"

namespace {

// "D<size>@<offset>=<value>" for data, "R<size>@<offset>=<name>+<n>" for references and
// "B<width>@<offset>.<bit>=<value>" for bit fields, in list order.
std::string Records(const Symbol* symbol) {
    std::string out;
    if (!symbol)
        return "(no symbol)";
    for (const SymbolValue* v = symbol->m_initialValues; v; v = v->m_next) {
        if (!out.empty())
            out += " ";
        const char* name = nullptr;
        int32_t number = 0;
        if (v->m_hasTriple) {
            out += "B" + std::to_string(v->m_triple[0]) + "@" + std::to_string(v->m_triple[1]) + "." +
                   std::to_string(v->m_triple[2]) + "=" + std::to_string(int32_t(v->m_word));
        } else if (v->GetTextAndNumber(name, number) == 0 && name) {
            out += "R" + std::to_string(int32_t(v->m_location[0])) + "@" + std::to_string(v->m_location[1]) +
                   "=" + name + "+" + std::to_string(number);
        } else {
            out += "D" + std::to_string(int32_t(v->m_location[0])) + "@" + std::to_string(v->m_location[1]) +
                   "=" + std::to_string(int32_t(v->m_word));
        }
    }
    return out;
}

struct Record_Case {
    const char* source;
    const char* symbol;
    std::string records;
    std::vector<std::string> messages = {};
    std::function<void(ParseHelper&)> setup = {};
};

void RunRecordTable(const std::vector<Record_Case>& cases) {
    for (const Record_Case& c : cases) {
        SCOPED_TRACE(c.source);
        const Cc_Compiled run = CompileText(c.source, c.setup);
        EXPECT_EQ(run.result, 0) << run.console;
        EXPECT_EQ(Records(run.Global(c.symbol)), c.records);
        EXPECT_EQ(Joined(run.messages), Joined(c.messages)) << run.console;
    }
}

const char* const kNested = "struct S { int8 a; struct { int8 b, c; } d; int24 e; };\n";

TEST(Initializers, StaticAggregatesGetOneRecordPerScalarAtItsLayoutOffset) {
    RunRecordTable({
        // Packed tightly the 3-byte member takes offset 1 and the inner structure's word follows.
        {"struct S { int8 a; struct { int8 b, c; } d; int24 e; } s = {1, {2, 3}, 4};", "s",
         "D3@1=4 D1@5=3 D1@4=2 D1@0=1"},
        {"struct S { int8 a; struct { int8 b, c; } d; int24 e; } s = {1, 2, 3, 4};", "s",
         "D3@1=4 D1@5=3 D1@4=2 D1@0=1"},
        {"struct S { int8 a; struct { int8 b, c; } d; int24 e; } s = {1, {2}};", "s",
         "D3@1=0 D1@5=0 D1@4=2 D1@0=1"},
        {"struct S { int8 a; struct { int8 b, c; } d; int24 e; } s = {1, {2, 3}, 4, 5};",
         "s",
         "",
         {"E360@1 struct/union initializer list has too many elements"}},
        {"int8 m[2][2] = {1, 2, 3, 4};", "m", "D1@3=4 D1@2=3 D1@1=2 D1@0=1"},
        {"int8 m[2][2] = {{1, 2}, {3, 4}};", "m", "D1@3=4 D1@2=3 D1@1=2 D1@0=1"},
        {"int8 m[2][2] = {{1}, {3}};", "m", "D1@3=0 D1@2=3 D1@1=0 D1@0=1"},
        {"int8 m[2][2] = {{1}, 3, 4};", "m", "D1@3=4 D1@2=3 D1@1=0 D1@0=1"},
        {"int8 m[2][2] = {1, 2, 3, 4, 5};", "m", "", {"E360@1 array initializer has too many elements"}},
        {"int8 m[2][2] = {{1, 2, 3}};", "m", "", {"E360@1 array initializer has too many elements"}},
        // Braces around a scalar are taken with it.
        {"int8 v = {7};", "v", "D1@0=7"},
        {"int8 m[3] = {{1}, 2};", "m", "D1@2=0 D1@1=2 D1@0=1"},
        {"union U { int8 a; int24 b; } u = {1};", "u", "D1@0=1"},
        {"union U { int8 a; int24 b; } u = {1, 2};",
         "u",
         "",
         {"E360@1 struct/union initializer list has too many elements"}},
        {"struct P { int8 x, y; } p[2] = {1, 2, 3};", "p", "D1@3=0 D1@2=3 D1@1=2 D1@0=1"},
        {"struct P { int8 x, y; } p[2] = {{1, 2}, {3}};", "p", "D1@3=0 D1@2=3 D1@1=2 D1@0=1"},
        {"int24 w[2] = {1, 2};", "w", "D3@4=2 D3@0=1"},
        {"int32 l = -2;", "l", "D4@0=-2"},
    });
}

TEST(Initializers, ArraysWithoutSizeTakeTheirCountFromTheList) {
    struct Case {
        const char* source;
        int32_t length;
        int32_t size;
        std::string records;
        std::function<void(ParseHelper&)> setup = {};
    };
    const Case cases[] = {
        {"int8 a[] = {1, 2, 3};", 3, 3, "D1@2=3 D1@1=2 D1@0=1"},
        // Each row is as large as a bounded row: two rows of two bytes, not two bytes.
        {"int8 a[][2] = {{1, 2}, {3, 4}};", 2, 4, "D1@3=4 D1@2=3 D1@1=2 D1@0=1"},
        {"int24 a[][2] = {{1, 2}, {3, 4}};", 2, 16, "D3@12=4 D3@8=3 D3@4=2 D3@0=1"},
        {"char a[] = \"abc\";", 4, 4, "D1@3=0 D1@2=99 D1@1=98 D1@0=97"},
        {"char a[] = \"abc\";", 4, 16, "D1@12=0 D1@8=99 D1@4=98 D1@0=97",
         [](ParseHelper& h) { h.settings.packArray = CC_FASTACCESS; }},
        {"char a[] = \"\\x41\\n\\101\";", 4, 4, "D1@3=0 D1@2=65 D1@1=10 D1@0=65"},
        {"unsigned char a[] = \"\\377\";", 2, 2, "D1@1=0 D1@0=255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const Cc_Compiled run = CompileText(c.source, c.setup);
        EXPECT_TRUE(run.messages.empty()) << run.console;
        Symbol* a = run.Global("a");
        ASSERT_NE(a, nullptr);
        const SymbolType* t = SymbolType::SkipTypedefs(a->m_type);
        EXPECT_EQ(t->m_length, c.length);
        EXPECT_EQ(t->m_size, c.size);
        EXPECT_EQ(Records(a), c.records);
    }
    // The second row of a sized-by-list array of arrays was once surplus; a local one is placed whole.
    const Cc_Compiled local = CompileText("void f(void)\n{\n    int8 m[][2] = {{1, 2}, {3, 4}};\n}\n");
    EXPECT_TRUE(local.messages.empty()) << local.console;
}

TEST(Initializers, EveryRefusalHasItsTextAndStopsOnlyItsOwnInitializer) {
    RunRecordTable({
        {"int8 b[] = 5;\nint8 after = 1;",
         "after",
         "D1@0=1",
         {"E312@1 invalid initializer for array of unknown size"}},
        {"int24 s[] = \"abc\";\nint8 after = 1;",
         "after",
         "D1@0=1",
         {"E360@1 variable initialized with string literal must have type equivalent to pointer to "
          "(unsigned) "
          "char"}},
        {"int24 *q = \"abc\";",
         "q",
         "",
         {"E360@1 variable initialized with string literal must have type equivalent to pointer to "
          "(unsigned) "
          "char"}},
        {"int8 arr[2] = 5;", "arr", "", {"E360@1 aggregate type initializers must be in list format"}},
        {"struct S { int8 a; } s1;\nstruct S s2 = s1;",
         "s2",
         "",
         {"E360@2 static variables of struction/union type must be initialized via initializer lists"}},
        {"int8 v = {{1}};", "v", "", {"E360@1 invalid scalar initializer"}},
        {"int8 v = {1, 2};", "v", "", {"E360@1 scalar initializer must consist of only one element"}},
        {"int8 x;\n_Bool f[2] = {1, x};",
         "f",
         "",
         {"E360@2 static _Bool bit array initializer must be a constant"}},
        {"_Bool f[2] = {1, 0, 1};", "f", "", {"E360@1 array initializer has too many elements"}},
        {"int24 *z = 5;",
         "z",
         "",
         {"E312@1 pointers can only be initialized to integer 0 or constants of the appropriate pointer "
          "type"}},
        {"int24 a[4];\nint24 i;\nint24 *w = &a[i];",
         "w",
         "",
         {"E312@3 global/static initializers must be constant (expression)"}},
        {"int24 x;\nint24 y = x;", "y", "", {"E1@2 unsupported initializer encountered"}},
        {"int8 c;\nint24 *p = &c;", "p", "", {"E312@2 the symbol type and initializer type do not match"}},
        {"struct T { int8 a; } t;\nstruct T *p = &t;\nint8 after = 3;", "after", "D1@0=3"},
        // The one warning: the list goes on truncated.
        {"char t[2] = \"abc\";",
         "t",
         "D1@1=98 D1@0=97",
         {"W320@1 string initializer truncated to fit sized array"}},
    });
}

TEST(Initializers, AddressesPointersAndBoolArrays) {
    RunRecordTable({
        {"struct X { int8 e; int24 f; } x;\nint24 *p = &x.f;", "p", "R3@0=x+1"},
        {"int24 a[4];\nint24 *p = &a[2];", "p", "R3@0=a+8"},
        {"int24 *r = 0;", "r", "D3@0=0"},
        {"char *s = \"hi\";", "s", "R3@0=OV_GLOBAL_STRING_0+0"},
        // Each element adds the word gathered so far; the newest, the whole word, comes first.
        {"_Bool flags[4] = {1, 0, 1, 1};", "flags", "D3@0=13 D3@0=5 D3@0=1 D3@0=1"},
        {"_Bool g[] = {0, 1, 1};", "g", "D3@0=6 D3@0=2 D3@0=0"},
        {"struct B { unsigned int8 f : 3; unsigned int8 g : 4; } b = {5, 9};", "b", "B4@0.1=9 B3@0.5=5"},
    });
    std::string bools = "_Bool big[] = {";
    for (int i = 0; i < 25; ++i)
        bools += i ? ", 1" : "1";
    bools += "};";
    const Cc_Compiled refused = CompileText(bools);
    EXPECT_EQ(Joined(refused.messages),
              "E310@1 arrays of _Bool type are limited to a total element count of 24 or less\n");
    const Cc_Compiled ansi = CompileText(bools, [](ParseHelper& h) { h.settings.ansi = true; });
    EXPECT_TRUE(ansi.messages.empty()) << ansi.console;
}

// The function's tree without lines and source texts.
std::string BodyTree(const Cc_Compiled& run) {
    for (IntermediateNode* node : run.helper->FileScopeQueue())
        if (node && node->kind == IN_FUNCTION)
            return cc_trees::Compact(cc_trees::Dump(node));
    return "";
}

TEST(Initializers, LocalsAreAssignedAtRunTimeAndStaticLocalsGetRecords) {
    const Cc_Compiled run = CompileText(std::string(kNested) + "int24 a, b;\n"
                                                               "struct S s1;\n"
                                                               "void f(void)\n{\n"
                                                               "    int24 v = a + b;\n"
                                                               "    struct S s2 = s1;\n"
                                                               "    int8 m[2] = {3};\n"
                                                               "    static int8 k = 9;\n"
                                                               "}\n");
    EXPECT_TRUE(run.messages.empty()) << run.console;
    EXPECT_EQ(BodyTree(run), "function [void]\n"
                             " compound_statement [_Bool]\n"
                             "  statement [_Bool]\n"
                             "   expression_sequence_point [S24]\n"
                             "    assignment [S24]\n"
                             "     symbol_with_offset [S24] : SYM = v, OFFSET = 0\n"
                             "     add_op (+) [S24]\n"
                             "      symbol [S24] : VAL = a\n"
                             "      symbol [S24] : VAL = b\n"
                             "  statement [_Bool]\n"
                             "   expression_sequence_point [struct/union]\n"
                             "    assignment [struct/union]\n"
                             "     symbol_with_offset [struct/union] : SYM = s2, OFFSET = 0\n"
                             "     symbol [struct/union] : VAL = s1\n"
                             "  statement [_Bool]\n"
                             "   expression_sequence_point [S8]\n"
                             "    assignment [S8]\n"
                             "     symbol_with_offset_array_ref [S8] : SYM = m, OFFSET = 0\n"
                             "     const [S8] : VAL = 3\n"
                             "  statement [_Bool]\n"
                             "   expression_sequence_point [S8]\n"
                             "    assignment [S8]\n"
                             "     symbol_with_offset_array_ref [S8] : SYM = m, OFFSET = 1\n"
                             "     const [S8] : VAL = 0\n");
    ScopeBlock* block = nullptr;
    for (IntermediateNode* node : run.helper->FileScopeQueue())
        if (node && node->kind == IN_FUNCTION)
            block = node->Scope();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Records(block->FindStatic("k")), "D1@0=9");
    EXPECT_EQ(block->FindLocal("v")->m_initialValues, nullptr);
}

} // namespace
