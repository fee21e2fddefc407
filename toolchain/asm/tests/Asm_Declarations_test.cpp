// Declarations, tables, thread tables and code pragmas through the grammar, on in-memory sources: the
// classes and labels they make, the slots of variables, the code and tags of each table kind, the tags of
// the pragmas, the entry tables of thread tables, and the messages of each refusal.

#include "common/Text.h"
#include "toolchain/asm/tests/Asm_Code_Support.h"
#include "toolchain/asm/tests/Asm_Source_Fixture.h"

namespace {

using Decl_Test = Asm_Source_Test;

// A source with one message: each is a table row of (syntax, source, id, text).
struct Message_Case {
    // Selects the dialect for the row. In these sources the ORV statements end in ";;" and the FS
    // ones in ".", so a source parsed under the wrong value would not reach the refusal it is
    // there for.
    int32_t syntax;
    const char* source;
    // A fragment to be found in the output, not the whole output. Rows that start at "[id]" leave
    // out the "t.sta:line: error:" part, so they do not check the position.
    const char* said;
};

// Runs each row through the parser and looks for its message in the collected output. Other
// messages in the same output do not fail a row, so this test shows that a refusal is reported,
// not that it is the only one.
TEST_F(Decl_Test, RefusalsReportTheirMessages) {
    const Message_Case cases[] = {
        {ASM_SYNTAX_ORV, "_eTPU_class C { int32 a; };\n_eTPU_class C { int32 a; };",
         "t.sta:2: error: [26105] The following class has already been declared: C"},
        {ASM_SYNTAX_ORV, "MemberFunction F;",
         "t.sta:1: error: [41802] Data of this type is not allowed globally"},
        {ASM_SYNTAX_ORV, "_eTPU_class C {\n extern int24 v;\n};",
         "t.sta:2: error: [91944] Cannot declare a variable to be extern within a class declaration"},
        {ASM_SYNTAX_ORV, "_eTPU_class C { int32 va; };\nusing C {\nint32 vb;\n}",
         "t.sta:3: error: [17418] Unable to add a reference of this data within a scope block"},
        {ASM_SYNTAX_ORV, "using D {\n}", "t.sta:1: error: [66468] \"D\" is not a previously-declared class "},
        {ASM_SYNTAX_ORV, "int32 va;\nint24 va;", "t.sta:2: error: [89518] Duplicate Label: 'va'"},
        {ASM_SYNTAX_ORV, "L: nop;;\nL: nop;;", "t.sta:2: error: [37866] Duplicate code label"},
        {ASM_SYNTAX_ORV, "ConstantLookup p T[257];",
         "[45944] The Lookup table must contain between 2 and 256 elements.\nThis table is declared as "
         "having "
         "257 elements which is too many."},
        {ASM_SYNTAX_ORV, "ConstantLookup p T[1] = { 1 } ;;",
         "[92739] The Lookup table must contain between 2 and 256 elements.\nThis table is declared as "
         "having "
         "1 elements which is too few."},
        {ASM_SYNTAX_ORV, "ConstantLookup p T[2];\nConstantLookup a T[2] = { 1, 2 } ;;",
         "t.sta:2: error: [42014] This destination register for the table-lookup being created\ndoes not "
         "match "
         "the register destination of the previous declaration,"},
        {ASM_SYNTAX_ORV, "ConstantLookup p T[2] = { 1, 2 } ;;\nConstantLookup p T[2] = { 1, 2 } ;;",
         "t.sta:2: error: [51955] A symbol with the name 'T' has already been defined"},
        {ASM_SYNTAX_ORV, "ConstantLookup p T[2];\nConstantLookup p T[3] = { 1, 2, 3 } ;;",
         "t.sta:2: error: [38503] The size of the table being created is 3 elements\nwhich does not match "
         "the "
         "previously declared size which was 2 elements"},
        {ASM_SYNTAX_ORV, "_eTPU_class C { int8 x; };\nusing C {\nConstantLookup p T[2] = { 1, 2 } ;;\n}",
         "t.sta:3: error: [16681] Unable to create a constant lookup table within a class's scope.\nInstead, "
         "these must be created globally"},
        {ASM_SYNTAX_ORV, "ConstantLookup p T[4] = { 1, 2, 3 } ;;",
         "t.sta:1: error: [48354] The constant lookup table has too few elements.\nIt was declared as having "
         "4 "
         "elements but only 3 elements were found"},
        {ASM_SYNTAX_ORV, "ConstantLookup sr T[2] = { 1, 2, 3 } ;;",
         "t.sta:1: error: [91179] The constant lookup table has too many elements.\nIt was declared as "
         "having "
         "only 2 elements but 3 elements were found"},
        {ASM_SYNTAX_ORV, "seq call T(p), flush;;",
         "t.sta:1: error: [53715] Constant tables must be declared before they can be accessed"},
        {ASM_SYNTAX_ORV, "ConstantLookup a T[2];\nseq call T(p), flush;;",
         "t.sta:2: error: [24142] The register returned by the constant table\ndoes not match the expected "
         "register "
         "in the call."},
        {ASM_SYNTAX_ORV, "JumpTable J[] = { A } ;;",
         "[60554] A jump table must follow a 'seq dispatch_goto, flush.' opcode\nProblem: there are no "
         "opcodes "
         "prior to the jump table."},
        {ASM_SYNTAX_ORV, "nop;;\nJumpTable J[] = { A } ;;",
         "[12081] A jump table must follow a 'seq dispatch_goto, flush.' opcode\nProblem: the opcode prior "
         "to "
         "the JumpTable is a non-dispatch"},
        {ASM_SYNTAX_ORV, "seq call ProgramCounter + p_31_24, flush;;\nJumpTable J[] = { A } ;;",
         "[57945] A jump table must follow a 'seq dispatch_goto, flush.' opcode.\nProblem: the prior opcode "
         "is a "
         "dispatch_call, not a dispatch_goto"},
        {ASM_SYNTAX_FS, "dispatch_goto; no_flush.\nJumpTable J[] = { A }.",
         "t.sta:2: error: [55147] A jump table's 'seq dispatch_goto, flush' opcode must use "
         "'flush'.\nProblem: "
         "the dispatch_goto uses 'no_flush.'"},
        {ASM_SYNTAX_ORV, "seq goto ProgramCounter + p_31_24, flush;;\nJumpTable J[] = { A, B, A } ;;",
         "[12452] The Jump Tables 'J' destination has already been used, duplicate destinations are not "
         "supported."},
        {ASM_SYNTAX_ORV,
         "seq goto ProgramCounter + p_31_24, flush;;\nJumpTable J[] = { A } ;;\nseq goto "
         "ProgramCounter + p_31_24, flush;;\nJumpTable J[] = { B } ;;",
         "t.sta:4: error: [50427] A jump table named 'J' already exists"},
        {ASM_SYNTAX_ORV, "#pragma dispatch_list_end", "t.sta:1: error: [54535] bad #pragma dispatch end"},
        {ASM_SYNTAX_ORV,
         "seq goto ProgramCounter + p_31_24, flush;;\n#pragma dispatch_list_start A, B\nA: "
         "nop;;\n#pragma dispatch_list_end",
         "t.sta:4: error: [54535] #pragma dispatch_list_end encountered, but code label 'B' has not been "
         "encountered"},
        {ASM_SYNTAX_ORV, "#pragma mimic_c_func_start\nF: \n#pragma mimic_c_func_end",
         "t.sta:3: error: [17207] #pragma mimic_c_func_start/end must have opcodes"},
        {ASM_SYNTAX_FS, "#pragma mimic_c_func_start _eTPU_fragment\nF: return; flush.",
         "t.sta:2: error: [23983] A 'seq return' has been encountered within a code fragment (not allowed.)"},
        {ASM_SYNTAX_ORV, "#pragma mimic_c_func_end",
         "t.sta:1: error: [77653] #pragma mimic_c_func_end missing prior mimic_c_func_start"},
        {ASM_SYNTAX_ORV,
         "_eTPU_class C { int8 x; };\nusing C {\n#pragma mimic_c_func_start\nF: seq end;;\n"
         "#pragma mimic_c_func_end\n}",
         "t.sta:4: error: [58878] Member function must be declared as such within the class "
         "declaration\nusing "
         "the MemberFunction <Name>;"},
        {ASM_SYNTAX_ORV, "_eTPU_class C { MemberFunction F; };\n#pragma mimic_c_func_start\nusing C {\n}",
         "t.sta:3: error: [12690] A pragma mimic_c_func_start is open on start of using <ClassName> {} "
         "block"},
        {ASM_SYNTAX_ORV,
         "_eTPU_class C { MemberFunction F; };\nusing C {\n#pragma mimic_c_func_start\nF: "
         "seq end;;\n}",
         "t.sta:5: error: [64019] A pragma mimic_c_func_start is open on end of using <ClassName> {} block"},
        {ASM_SYNTAX_ORV, "#pragma coherent_begin\nnop;;\n#pragma coherent_end",
         "t.sta:3: error: [70307] Coherent Regions must consist of two opcodes"},
        {ASM_SYNTAX_ORV, "#pragma disable_optimization 18",
         "t.sta:1: error: [13393] Invalid optimization ID found"},
        {ASM_SYNTAX_ORV, "#pragma same_channel_frame_base C::F\n#pragma same_channel_frame_base C::F",
         "t.sta:2: error: [23741] Duplicate #pragma #pragma same_channel_frame_base <class>"},
        {ASM_SYNTAX_ORV, "#pragma force_wctl C::F 10 step 2 rams",
         "t.sta:1: error: [51916] Invalid 'steps' string"},
        {ASM_SYNTAX_ORV, "#pragma verify_wctl F 10 steps 2 ramz",
         "t.sta:1: error: [40429] Invalid 'steps' string"},
        {ASM_SYNTAX_ORV, "#pragma verify_code_size C::F 10 longs",
         "t.sta:1: error: [68386] Invalid size string - 'bytes' or 'words' expected"},
        {ASM_SYNTAX_FS, "#pragma verify_memory_size M 10 nibbles",
         "t.sta:1: error: [68386] Invalid size string - 'bytes' or 'words' expected"},
    };
    // Rows do not depend on each other although many reuse the names C, T and J, because each
    // Parse starts with no classes, labels or tables from the one before.
    for (const Message_Case& c : cases) {
        Parse(c.source, c.syntax);
        // EXPECT rather than ASSERT, so one failing row does not hide the rest; the source and the
        // full output are printed to tell which row it was.
        EXPECT_TRUE(Said(c.said)) << c.source << "\n" << out;
    }
}

// After a duplicate class is refused the parse goes on, and the later declaration is kept under a
// made-up name, so that its members do not mix with those of the first C.
TEST_F(Decl_Test, DuplicateClassesAreNumbered) {
    Parse("_eTPU_class C { int32 va; };\n_eTPU_class C { int32 vb; };\n_eTPU_class C { int32 vc; };");
    std::vector<std::string> names;
    // The global class is in the list before any declared one, which is why the expected names
    // begin with it. The suffix number counts the duplicates from 0, so the third C becomes
    // C_DUPLICATE_1__.
    for (const Asm_Class& c : context->Classes())
        names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{Asm_Parse_Context::GLOBAL_CLASS, "C", "C_DUPLICATE_0__",
                                               "C_DUPLICATE_1__"}));
    ASSERT_NE(Label("C_DUPLICATE_0__", "vb"), nullptr);
    // The duplicate has a frame of its own: vb gets address 0. Had it been added to the first C,
    // where va fills bytes 0 to 3, it would be at 4.
    EXPECT_EQ(Label("C_DUPLICATE_0__", "vb")->value, 0);
}

// Checks the byte address that each variable gets. Words have four bytes: an int32 takes a whole
// word, an int8 byte 0 of a word, and an int24 bytes 1 to 3, so an int24 address is one above a
// multiple of 4.
TEST_F(Decl_Test, VariableSlots) {
    struct Slot_Case {
        const char* source;
        const char* cls;
        const char* name;
        int32_t address;
    };
    // Space left in earlier words is filled before a new word is opened. With "int8 bv; int32 lv;
    // int24 wv", bv takes byte 0, lv needs a whole word and goes to 4, and wv returns to the first
    // word at 1.
    const Slot_Case cases[] = {
        // A u8 and a u24 share a word.
        {"_eTPU_class C { int24 wv; int8 bv; };", "C", "wv", 1},
        {"_eTPU_class C { int24 wv; int8 bv; };", "C", "bv", 0},
        {"_eTPU_class C { int8 bv; int32 lv; int24 wv; };", "C", "lv", 4},
        {"_eTPU_class C { int8 bv; int32 lv; int24 wv; };", "C", "wv", 1},
        {"_eTPU_class C { int32 lv; int8 bv; };", "C", "bv", 4},
        // Engine-relative variables have their own space.
        {"_eTPU_class C { int32 lv; engine int32 e; };", "C", "e", 0},
        {"int32 g; volatile engine int24 f;", Asm_Parse_Context::GLOBAL_CLASS, "f", 1},
        {"engine int32 g; volatile engine int24 f;", Asm_Parse_Context::GLOBAL_CLASS, "f", 5},
        // External ones take no slot.
        {"extern int32 x; int32 g;", Asm_Parse_Context::GLOBAL_CLASS, "x", 0},
        {"extern int32 x; int32 g;", Asm_Parse_Context::GLOBAL_CLASS, "g", 0},
        {"extern volatile int24 x;", Asm_Parse_Context::GLOBAL_CLASS, "x", 1},
        {"extern int8 x;", Asm_Parse_Context::GLOBAL_CLASS, "x", 0},
    };
    for (const Slot_Case& c : cases) {
        Parse(c.source);
        // Demands no output at all, so a warning would fail the row as well as an error.
        EXPECT_EQ(out, "") << c.source;
        const Asm_Label* l = Label(c.cls, c.name);
        // Stops the test on a missing label, since the next line reads through the pointer.
        ASSERT_NE(l, nullptr) << c.source;
        EXPECT_EQ(l->value, c.address) << c.source << " " << c.name;
    }
    // The three qualifiers are independent flags on one label; none of them may displace another
    // when they are combined.
    Parse("extern volatile engine int24 x;");
    ASSERT_NE(Label(Asm_Parse_Context::GLOBAL_CLASS, "x"), nullptr);
    const Asm_Label& x = *Label(Asm_Parse_Context::GLOBAL_CLASS, "x");
    EXPECT_TRUE(x.external && x.isVolatile && x.engine);
}

// Declares one int32 more than fits and checks that just this one is refused. In words of four
// bytes the limits are 512 / 4 = 128 variables for a class and 1024 / 4 = 256 for the global
// space.
TEST_F(Decl_Test, FramesAndGlobalSpaceRunOut) {
    struct Limit_Case {
        const char* open;
        const char* close;
        int32_t fitting; // u32 variables that fit
    };
    // A channel frame holds 512 bytes, the global space 1024; engine variables count apart.
    const Limit_Case cases[] = {{"_eTPU_class C {\n", "};", 128}, {"", "", 256}, {"", "", 256}};
    // The second and third rows of the table are equal; k tells them apart. Only the third round
    // puts 256 engine variables in front, which fill their own space and must leave room for all
    // 256 ordinary ones.
    for (size_t k = 0; k < 3; ++k) {
        const Limit_Case& c = cases[k];
        std::string text = c.open;
        if (k == 2)
            for (int32_t i = 0; i < 256; ++i)
                text += "engine int32 e" + std::to_string(i) + ";\n";
        // The "<=" is intended: indexes 0 to fitting - 1 have a slot and the variable numbered
        // fitting is the one too many.
        for (int32_t i = 0; i <= c.fitting; ++i)
            text += "int32 v" + std::to_string(i) + ";\n";
        text += c.close;
        Parse(text);
        const int32_t line = 1 + (k == 0 ? 1 : 0) + (k == 2 ? 256 : 0) + c.fitting;
        EXPECT_TRUE(
            Said("t.sta:" + std::to_string(line) + ": error: [28982] No slots available for a variable"))
            << k << "\n"
            << out;
        // A single refusal also shows that none of the variables before it, engine ones included,
        // ran out of space.
        EXPECT_EQ(Count("[28982]"), 1u) << k;
        const std::string cls = k == 0 ? "C" : Asm_Parse_Context::GLOBAL_CLASS;
        std::string last = "v", refused = "v";
        last += std::to_string(c.fitting - 1);
        refused += std::to_string(c.fitting);
        ASSERT_NE(Label(cls, last), nullptr);
        // The last variable that fits takes the last word: 4 * 127 = 508 in a class frame and 4 *
        // 255 = 1020 in the global space.
        EXPECT_EQ(Label(cls, last)->value, 4 * (c.fitting - 1));
        // A refused variable leaves no label behind, so code that names it cannot pick up a wrong
        // address.
        EXPECT_EQ(Label(cls, refused), nullptr);
    }
}

TEST_F(Decl_Test, ConstantTableCodeAndTags) {
    // 256 elements are accepted, 257 refused.
    for (int32_t n : {256, 257}) {
        // Builds the element list 0, 1, 2 and so on, with a comma after each element but the last,
        // so the count of elements always agrees with the declared size and only the limit itself
        // is tested.
        std::string text = "ConstantLookup diob Big[" + std::to_string(n) + "] = { ";
        for (int32_t i = 0; i < n; ++i)
            text += std::to_string(i) + (i + 1 < n ? ", " : " } ;;");
        Parse(text);
        EXPECT_EQ(Said("[45944]"), n == 257) << out;
        // An accepted table makes one dispatch opcode and one opcode per element, 1 + 256 = 257. A
        // refused table makes no code at all.
        EXPECT_EQ(context->Tags().size(), n == 256 ? 257u : 0u);
    }
    // At code address 0 no opcode stands in front of the table: its begin tag is one opcode below it
    // and comes right before the table's dispatch opcode.
    Parse("ConstantLookup p T[2] = { 5, 0x123456 } ;;\n");
    EXPECT_EQ(out, "");
    const std::string e0 = "_T_OV24DE_JumpTable_OV24DE_0_", e1 = "_T_OV24DE_JumpTable_OV24DE_1_";
    // Each entry reads as tag number, "@", code address and, for labels, ":" with the name. Here
    // 27 marks an opcode, 28 a label, and 15 and 16 the begin and end of the entry table. Opcodes
    // are 4 bytes apart, so three of them put the end at 12.
    EXPECT_EQ(TagText(), "28@0:T 15@-4 27@0 28@4:" + e0 + " 27@4 28@8:" + e1 + " 27@8 16@12");
    ASSERT_EQ(context->DispatchTables().size(), 1u);
    const Asm_Dispatch_Table& t = context->DispatchTables()[0];
    EXPECT_EQ(t.kind, DISPATCH_CONSTANT_TABLE);
    EXPECT_EQ(t.address, 0);
    EXPECT_EQ(t.destinations, (std::vector<std::string>{e0, e1}));
    // The begin tag lies one opcode below the table's address, here -4 + 4 = 0. Its place in the
    // store is index 1, after the label T. CodeTags holds all tags, while the context's own Tags,
    // used below, holds just the opcodes.
    EXPECT_EQ(context->CodeTags().Tags()[1].pc + 4, t.address);
    // The table's code: its dispatch, then one load of the destination register per element.
    ASSERT_EQ(context->Tags().size(), 3u);
    // The table is code that is called: the dispatch jumps by the top byte of p to one of the
    // loads, and that load ends in "seq return", which goes back to the caller with the value in
    // the register.
    EXPECT_EQ(DisAsmText(context->Tags()[0].word), "seq goto ProgramCounter + p_31_24, flush;;");
    EXPECT_EQ(DisAsmText(context->Tags()[1].word), "alu p = ((u24) 0)+0x5; seq return, flush;;");
    EXPECT_EQ(DisAsmText(context->Tags()[2].word), "alu p = ((u24) 0)+0x123456; seq return, flush;;");
    ASSERT_NE(Label(Asm_Parse_Context::GLOBAL_CLASS, "T"), nullptr);
    // The label's kind records the destination register, here p. A call such as T(p) can then be
    // compared with it and refused when the registers differ.
    EXPECT_EQ(Label(Asm_Parse_Context::GLOBAL_CLASS, "T")->kind, OBJ_P_TABLE);

    // Later in the code the tag stands before the table's dispatch, not before the opcode in front.
    Parse("nop;;\nnop;;\nConstantLookup a U[2] = { 1, 2 } ;;\n");
    // The two opcodes in front take 0 and 4, so the table starts at 8 and its begin tag gets 4.
    // The order of the entries matters too: 15@4 comes after the label at 8, so the store is not
    // sorted by address.
    EXPECT_EQ(TagText(), "27@0 27@4 28@8:U 15@4 27@8 28@12:_U_OV24DE_JumpTable_OV24DE_0_ 27@12 "
                         "28@16:_U_OV24DE_JumpTable_OV24DE_1_ 27@16 16@20");
    EXPECT_EQ(context->DispatchTables()[0].address, 8);
}

// The call stands inside a block of class C, yet the table must be looked up globally, since
// constant tables cannot be made in a class's scope. The extern declaration is enough to allow the
// call.
TEST_F(Decl_Test, ACallOfATableNamesItInTheGlobalClass) {
    Parse(
        "_eTPU_class C { int8 vv; };\nextern ConstantLookup sr T[2];\nusing C {\nseq call T(sr), flush;;\n}");
    EXPECT_EQ(helper.errors, 0) << out;
    // The extern declaration makes no code, so the call is the only opcode. Its target is a symbol
    // reference held for the opcode field EIF_BAF_13_0.
    ASSERT_EQ(context->Tags().size(), 1u);
    const ETpuSymbolRef* s = context->Tags()[0].Label(EIF_BAF_13_0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->scope + "|" + s->name, std::string(Asm_Parse_Context::GLOBAL_CLASS) + "|T");
    // Index 1 is the call's opcode tag, because the opening of the using block puts a tag of its
    // own at index 0.
    EXPECT_TRUE(context->CodeTags().Tags()[1].summary.call);
}

TEST_F(Decl_Test, JumpTablesAndDispatchListsStandBeforeTheirDispatch) {
    // F's dispatch is at 0, the two entries of J follow at 4 and 8, and A comes after them at 12.
    // A is a label inside F, while "::G" names a global label that this source never defines.
    Parse("_eTPU_class C { MemberFunction F; };\nusing C {\n#pragma mimic_c_func_start\nF: seq goto "
          "ProgramCounter + p_31_24, flush;;\nJumpTable J[] = { A, ::G } ;;\nA: seq end;;\n#pragma "
          "mimic_c_func_end\n}\n");
    EXPECT_EQ(helper.errors, 0) << out;
    ASSERT_EQ(context->DispatchTables().size(), 1u);
    const Asm_Dispatch_Table& j = context->DispatchTables()[0];
    EXPECT_EQ(j.kind, DISPATCH_JUMP_TABLE);
    EXPECT_EQ(j.cls, "C");
    // The table's address is that of its first entry, one opcode after the dispatch at 0. The
    // begin tag carries the dispatch's address, so the distance of 4 is the same as for constant
    // tables.
    EXPECT_EQ(j.address, 4);
    // Entry names are made from the table, the destination without its "::" and the index, which
    // keeps them apart from the labels of the destinations themselves.
    EXPECT_EQ(j.destinations, (std::vector<std::string>{"_J_OV24DE_A_OV24DE_0_", "_J_OV24DE_G_OV24DE_1_"}));
    char three[256];
    // Gives the name under which the label A of function F in class C is stored. It is computed
    // here rather than written out, so the test follows the mangling rule.
    Text::MangleName3("C", "F", "A", three, sizeof three);
    // Tags 13 and 14 enclose the using block, and 11 and 12 the function within it. The table's
    // end at 12 comes before the label of A at the same address, so A's own opcode lies outside
    // the table.
    EXPECT_EQ(TagText(), "13@0 11@0 28@0:_C_OV613E_F_ 15@0 27@0 28@4:_J_OV24DE_A_OV24DE_0_ 27@4 "
                         "28@8:_J_OV24DE_G_OV24DE_1_ 27@8 16@12 28@12:" +
                             std::string(three) + " 27@12 12@16 14@16");
    // The intermediate opcodes go to the destinations: one in the class's function, one global.
    ASSERT_EQ(context->Tags().size(), 4u);
    const ETpuSymbolRef* a = context->Tags()[1].Label(EIF_BAF_13_0);
    const ETpuSymbolRef* g = context->Tags()[2].Label(EIF_BAF_13_0);
    ASSERT_TRUE(a && g);
    EXPECT_EQ(a->scope + "|" + a->name, "C|" + std::string(three));
    EXPECT_EQ(g->scope + "|" + g->name, std::string(Asm_Parse_Context::GLOBAL_CLASS) + "|G");
    // Each is a flushed goto that the linker points at its destination.
    for (size_t i = 1; i <= 2; ++i) {
        // The digits of the address are left unchecked; only the opcode's beginning and its last
        // nine characters, ", flush;;", are compared.
        const std::string text = DisAsmText(context->Tags()[i].word);
        EXPECT_EQ(text.rfind("seq goto addr_0x", 0), 0u) << text;
        EXPECT_EQ(text.substr(text.size() - 9), ", flush;;") << text;
    }

    // A dispatch list after its dispatch opcode, and one at code address 0.
    Parse(
        "seq goto ProgramCounter + p_31_24, flush;;\n#pragma dispatch_list_start A, B\nA: seq end;;\nB: seq "
        "end;;\n#pragma dispatch_list_end\n");
    EXPECT_EQ(out, "");
    // A dispatch list adds no opcodes: the labelled opcodes of the source are themselves the
    // entries, so the labels keep the names A and B.
    EXPECT_EQ(TagText(), "15@0 27@0 28@4:A 27@4 28@8:B 27@8 16@12");
    ASSERT_EQ(context->DispatchTables().size(), 1u);
    EXPECT_EQ(context->DispatchTables()[0].name,
              std::string("_DT_") + Asm_Parse_Context::GLOBAL_CLASS + "_4_");
    EXPECT_EQ(context->DispatchTables()[0].kind, DISPATCH_LIST);
    EXPECT_EQ(context->DispatchTables()[0].address, 4);
    // With no opcode in front the list is accepted and its begin tag gets -4, whereas a jump table
    // in that place is refused.
    Parse("#pragma dispatch_list_start A\nA: seq end;;\n#pragma dispatch_list_end\n", ASM_SYNTAX_ORV);
    EXPECT_EQ(out, "");
    EXPECT_EQ(TagText(), "15@-4 28@0:A 27@0 16@4");
}

TEST_F(Decl_Test, PragmaTags) {
    struct Tag_Case {
        const char* pragmas; // around one opcode where "|" stands
        const char* tags;
    };
    const Tag_Case cases[] = {
        {"#pragma atomic\n|", "1@0 27@0 2@0"},
        {"#pragma optimization_disable_start\n|#pragma optimization_disable_end", "3@0 27@0 4@4"},
        {"#pragma inline_asm_start\n|#pragma inline_asm_end", "5@0 27@0 6@4"},
        {"#pragma coherent_begin\n||#pragma coherent_end", "7@0 27@0 27@4 8@8"},
        {"#pragma optimization_verify_begin\n|#pragma optimization_verify_end 3 4", "9@0 27@0 10@4"},
        {"#pragma start save rar_chunk \"r\"\n|#pragma end save rar_chunk \"r\"", "17@0 27@0 18@4"},
        {"#pragma start restore rar_chunk \"r\"\n|#pragma end restore rar_chunk \"r\"", "19@0 27@0 20@4"},
        {"#pragma start save local_var \"v\"\n|#pragma end save local_var \"v\"", "21@0 27@0 22@4"},
        {"#pragma start restore local_var \"v\"\n|#pragma end restore local_var \"v\"", "23@0 27@0 24@4"},
        {"#pragma optimization_boundary_all\n|", "26@0 27@0"},
        {"|#pragma force_wctl C::F 10 steps 2 rams\n#pragma verify_wctl F 7 steps 1 rams", "27@0 29@4 30@4"},
        {"|#pragma exclude_wctl C::F\n#pragma wctl_loop_iterations 9", "27@0 31@4 34@4"},
        {"|#pragma verify_code_size F 3 words\n#pragma verify_memory_size M 5 bytes", "27@0 32@4 33@4"},
        {"|#pragma export_autodef_macro \"M\", 5\n#pragma export_autodef_text \"T\"", "27@0 35@4 36@4"},
        {"|#pragma disable_optimization 4\n#pragma same_channel_frame_base C", "27@0"},
    };
    for (const Tag_Case& c : cases) {
        std::string text;
        for (const char* p = c.pragmas; *p; ++p)
            text += *p == '|' ? std::string("nop;;\n") : std::string(1, *p);
        Parse(text + "\n");
        EXPECT_EQ(helper.errors, 0) << text << out;
        EXPECT_EQ(TagText(), c.tags) << text;
    }
    Parse("#pragma force_wctl C::F 10 steps 2 rams\n#pragma verify_code_size F 3 words\n#pragma "
          "verify_memory_size M 5 byte\n#pragma export_autodef_macro \"M\", \"text\"\n#pragma start save "
          "local_var \"v\"\n#pragma optimization_verify_end 3 4\n#pragma disable_optimization 4\n");
    const Asm_Tag_Store& t = context->CodeTags().Tags();
    ASSERT_EQ(t.size(), 6u);
    // "C::F" is split into class and function; n1 holds the steps and n2 the rams.
    EXPECT_EQ(t[0].Detail().text1 + "|" + t[0].Detail().text2 + "|" + std::to_string(t[0].Detail().n1) + "|" +
                  std::to_string(t[0].Detail().n2),
              "C|F|10|2");
    // A function without a class is filed under the global class. The size is kept in bytes: 3
    // words of 4 bytes make 12.
    EXPECT_EQ(t[1].Detail().text1 + "|" + t[1].Detail().text2 + "|" + std::to_string(t[1].Detail().n1),
              std::string(Asm_Parse_Context::GLOBAL_CLASS) + "|F|12");
    // The singular "byte" is accepted too, and a size in bytes is stored as it is given.
    EXPECT_EQ(t[2].Detail().text1 + "|" + std::to_string(t[2].Detail().n1), "M|5");
    EXPECT_EQ(t[3].Detail().text1 + "|" + t[3].Detail().text2, "M|text");
    EXPECT_EQ(t[4].Detail().name, "v");
    EXPECT_EQ(std::to_string(t[5].Detail().n1) + "," + std::to_string(t[5].Detail().n2), "3,4");
    // Only the given id is switched off; its neighbour 5 stays on.
    EXPECT_FALSE(context->OptimizationEnabled(4));
    EXPECT_TRUE(context->OptimizationEnabled(5));
}

TEST_F(Decl_Test, MimickedFunctions) {
    // The first opcode after the start without a label gets one made up.
    Parse("#pragma mimic_c_func_start\nseq end;;\n#pragma mimic_c_func_end\n");
    EXPECT_TRUE(
        Said("t.sta:2: error: [18290] The required code label following #pragma mimic_c_func_start is "
             "missing"))
        << out;
    // The parse goes on with the made-up label, so the function still gets its start, label,
    // opcode and end tags.
    EXPECT_EQ(TagText(), "11@0 28@0:__FILL_IN_FOR_MISSING_FUNC_LABEL_0 27@0 12@4");
    EXPECT_EQ(context->CodeTags().Tags()[0].Detail().label, "__FILL_IN_FOR_MISSING_FUNC_LABEL_0");

    // Under -inline neither pragma is allowed.
    helper.inlineMode = true;
    Parse("#pragma mimic_c_func_start\nF: seq end;;\n#pragma mimic_c_func_end\n");
    // The helper outlives a Parse, so the mode has to be switched off again or the member function
    // case below would be refused as well.
    helper.inlineMode = false;
    EXPECT_TRUE(Said("t.sta:1: error: [60514] #pragma mimic_c_func_start/end not allowed in inline assembly"))
        << out;
    EXPECT_TRUE(
        Said("t.sta:3: error: [60514] #pragma mimic_c_func_start/end not allowed in inline assembly"));

    // A member function: its declaration gets the mark, the tags its mangled name.
    Parse("_eTPU_class C { MemberFunction F; };\nusing C {\n#pragma mimic_c_func_start\nF: seq end;;\n"
          "#pragma mimic_c_func_end\n}\n");
    EXPECT_EQ(helper.errors, 0) << out;
    ASSERT_NE(Label("C", "F"), nullptr);
    // The declaration is found under its plain name in C, while the tags use the mangled one. The
    // mark shows that the declared function has been given a body.
    EXPECT_EQ(Label("C", "F")->memberMark, 1);
    const Asm_Tag_Store& t = context->CodeTags().Tags();
    // The six are, in order, block start, function start, label, opcode, function end and block
    // end, so indexes 1 and 4 are the two function tags and 5 closes the block.
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(t[1].Detail().label, "_C_OV613E_F_");
    EXPECT_EQ(t[1].Detail().n1, 1);
    EXPECT_EQ(t[4].Detail().label, "_C_OV613E_F_");
    // The using end names the block's class and function once the parse is over.
    EXPECT_EQ(t[5].Detail().cls + "|" + t[5].Detail().name, "C|F");
}

} // namespace
