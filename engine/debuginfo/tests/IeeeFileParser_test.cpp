// The IEEE-695 reader over modules of the byte builder: the probe, the records and encodings, expressions,
// repeated loads, blocks with functions, parameters, locals and statics, the type letters with their
// slots and sizes, and modules whose indices, nesting and sizes lie.

#include "engine/debuginfo/IeeeFileParser.h"

#include "engine/debuginfo/Register_Table.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/tests/Fake_Load_Target.h"
#include "engine/debuginfo/tests/Ieee_Builder.h"
#include "engine/debuginfo/tests/Tool_Listings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using ieee_build::Bytes;
using ieee_build::Module;
using ieee_build::Num;

constexpr uint8_t kL = 0xCC, kN = 0xCE, kS = 0xD3, kW = 0xD7, kI = 0xC9;

// Gives each test its own directory and its own target. Parse makes a fresh reader per call, so
// anything that lasts from probe to load, or from one load to the next, does so in the target or
// on disk.
class Ieee : public testing::Test {
protected:
    Ieee() {
        // mkdtemp replaces the six X characters in the buffer it is given, so the pattern has to
        // be a writable string and not a literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "ieee_test_XXXXXX").string();
        m_dir = mkdtemp(pattern.data());
        target.type = 6;
    }
    // Runs after a failed assertion too, so the modules written by a failing test are removed with
    // the directory.
    ~Ieee() override { std::filesystem::remove_all(m_dir); }

    // The running number keeps the files of one test apart. The stream is a temporary that closes
    // at the end of its statement, so the bytes are on disk before the path is returned.
    std::string Write(const Bytes& bytes) {
        const std::string path = m_dir + "/m" + std::to_string(m_count++) + ".695";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    // Mode 0 probes and mode 1 loads. The row count is an output the reader must set to 50
    // whatever the result, so it is checked here for refused modules as well.
    int32_t Parse(const Bytes& bytes, int32_t mode) {
        IeeeFileParser reader(target);
        int32_t rows = 0;
        const int32_t result = reader.ParseFile(Write(bytes).c_str(), mode, rows);
        EXPECT_EQ(rows, 50);
        return result;
    }
    // Probe and load.
    int32_t Load(const Bytes& bytes) {
        // The load pass runs only when the probe returned 0. A result of 1 can therefore come from
        // either pass, and a test that cares which one calls Parse directly.
        const int32_t probe = Parse(bytes, 0);
        return probe != 0 ? probe : Parse(bytes, 1);
    }
    // A module that sets the load address from the expression and loads one byte there.
    int32_t LoadAtExpression(const Bytes& expression) {
        // The bytes 0xE2 0xD0 and section 0 open an assignment to the load address, and the
        // expression follows unframed. The LD behind it makes the computed address visible as the
        // address of a block.
        return Load(Module().Begin().Raw({0xE2, 0xD0}).N(0).Raw(expression).Ld({0xAB}).End().bytes);
    }
    SymbolTable* Global() { return target.symbols.GetGlobalTable(); }

    // Outlives the readers, so blocks from an earlier load are still present in a later one; a
    // test that counts blocks over several loads clears them first.
    fake_load::Fake_Load_Target target;

private:
    std::string m_dir;
    int32_t m_count = 0;
};

// Each refused module spoils one end of the file: a stray byte after the module end, a wrong first
// byte, no bytes at all, or a begin byte with nothing after it.
TEST_F(Ieee, TheProbeWantsAModuleBeginFirstAndAModuleEndLast) {
    EXPECT_EQ(Parse(Module().Begin().End().bytes, 0), 0);
    EXPECT_EQ(Parse(Module().Begin().End().Raw({0x00}).bytes, 0), 1);
    EXPECT_EQ(Parse(Module().Raw({0xE1}).End().bytes, 0), 1);
    EXPECT_EQ(Parse({}, 0), 1);
    EXPECT_EQ(Parse({0xE0}, 0), 1);
    // Parse would write a file first, so the missing path needs a reader of its own. The row count
    // must be set even when the file can't be opened.
    IeeeFileParser reader(target);
    int32_t rows = 0;
    EXPECT_EQ(reader.ParseFile("/no/such/module.695", 0, rows), 1);
    EXPECT_EQ(rows, 50);
    EXPECT_EQ(target.fileType, "none") << "a probe sets nothing";
}

// Strings the record kinds into one module that must load. Order matters: section 1, public name 3
// and local name 7 are defined before the assignments that use them, since an assignment to an
// unknown index is refused, as the broken modules show.
TEST_F(Ieee, EveryRecordIsReadAndTheFileTypeSet) {
    Module m;
    m.Begin()
        .Raw({0xEC})
        .N(8)
        .N(4)
        .Raw({'M'})  // AD
        .Sb(1)       // SB
        .Raw({0xE6}) // ST
        .N(1)
        .Raw({0xC1, 0xD3})
        .Name(".text")
        .Raw({0xE7})
        .N(1)
        .N(2)
        .N(0) // SA
        .Ni(3, "_g")
        .As(kI, 3, 0x2000) // ASI
        .As(kS, 1, 0x10)   // ASS
        .As(kL, 1, 0x3000) // ASL: the load address
        .Ld({1, 2, 3})
        .Raw({0xE2, 0xC7})
        .N(0x3000) // ASG
        .Raw({0xE3, 0xE4, 0xEA, 0xEB, 0xEF})
        .Raw({0xEE})
        .N(5)
        .Nn(7, "x")
        .As(kN, 7, 0x44) // ASN outside a source file
        .Raw({0xF1, kI}) // ATI, numbers skipped
        .N(1)
        .N(2)
        .Raw({0xF1, kN}) // ATN outside the blocks
        .N(7)
        .N(1)
        .As(kW, 9, 0x10)
        .End();
    ASSERT_EQ(Load(m.bytes), 0);
    EXPECT_EQ(target.fileType, "IEEE-695");
    ASSERT_EQ(target.blocks.size(), 1u);
    // The address is the one given by ASL alone. The section's ASS value of 0x10 is not added,
    // which would have given 0x3010.
    EXPECT_EQ(target.blocks[0].address, 0x3000u);
    EXPECT_EQ(target.blocks[0].bytes, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(target.blocks[0].space, LOAD_SPACE_PROGRAM);
    EXPECT_EQ(target.blocks[0].kind, LOAD_KIND_OPCODES);

    // Each module keeps its first and last byte right, so the fault lies inside. The long name
    // encodes its length as 0x81 0x80, which is 128, one over the limit. In the last entry the
    // name record claims one character and takes the closing 0xE1 as that character, leaving no
    // record to end the module.
    const std::vector<std::pair<const char*, Bytes>> broken = {
        {"an unknown record", Module().Begin().Raw({0xE9}).End().bytes},
        {"ASI of an unknown public name", Module().Begin().As(kI, 3, 1).End().bytes},
        {"ASL of an unknown section", Module().Begin().As(kL, 3, 1).End().bytes},
        {"ASS of an unknown section", Module().Begin().As(kS, 3, 1).End().bytes},
        {"ASN of an unknown local name", Module().Begin().As(kN, 3, 1).End().bytes},
        {"an AS letter that is none", Module().Begin().As(0xC1, 3, 1).End().bytes},
        {"an AT letter that is none", Module().Begin().Raw({0xF1, 0xC1}).End().bytes},
        {"a name longer than 127", Module().Begin().Raw({0xF0, 1, 0x81, 0x80}).End().bytes},
        {"a number past the end", Module().Begin().Raw({0xF0, 0x84, 0x00}).End().bytes},
        {"LD past the end", Module().Begin().Raw({0xED, 0x7F, 0x00}).End().bytes},
        {"no module end before the end (the last byte is a name)",
         Bytes{0xE0, 0x01, 'x', 0xE8, 0x01, 0x01, 0xE1}},
    };
    for (const auto& [what, bytes] : broken)
        EXPECT_EQ(Load(bytes), 1) << what;
    // A hand-written module whose second name has length 0. It loads with SB followed by 1, and
    // fails when that byte becomes 0x80, which stands for an omitted number.
    EXPECT_EQ(Load(Bytes{0xE0, 0x01, 'x', 0x00, 0xE5, 0x01, 0xE1}), 0);
    EXPECT_EQ(Load(Bytes{0xE0, 0x01, 'x', 0x00, 0xE5, 0x80, 0xE1}), 1) << "SB without its number";
}

// The expression sets the load address, so its value is read back from the block that follows.
// Failing cases carry an address of 0 that is not compared.
TEST_F(Ieee, NumbersAndExpressions) {
    struct Case {
        const char* what;
        Bytes expression;
        int32_t result;
        uint32_t address;
    };
    // Bytes this small are numbers by themselves, so this pushes 0 to 24. The stack holds 20
    // values; 20 to 24 are dropped, and 19 stays on top as the result.
    Bytes deep;
    for (int k = 0; k < 25; ++k)
        deep.push_back(uint8_t(k));
    // Expressions are postfix, and minus takes the later operand from the earlier: 10 3 - is 7. In
    // the parenthesised case 0x81 0x80 pushes 128, the part between 0xBE and 0xBF gives 1 + 2 = 3,
    // and the last plus gives 131, or 0x83.
    const std::vector<Case> cases = {
        {"0x84 00 01 02 03", {0x84, 0x00, 0x01, 0x02, 0x03}, 0, 0x00010203},
        {"0x88 keeps the low 32 bits", {0x88, 1, 2, 3, 4, 5, 6, 7, 8}, 0, 0x05060708},
        {"3 4 +", {3, 4, 0xA5}, 0, 7},
        {"10 3 -", {10, 3, 0xA6}, 0, 7},
        {"a parenthesised sum", {0x81, 0x80, 0xBE, 1, 2, 0xA5, 0xBF, 0xA5}, 0, 0x83},
        {"BF ends the expression", {5, 0xBF}, 0, 5},
        {"G pushes 0", {0xC7}, 0, 0},
        {"a full stack drops what is pushed", deep, 0, 19},
        {"a W variable", {0xD7, 9}, 0, 0x10},
        {"an unknown W variable", {0xD7, 8}, 1, 0},
        {"L", {0xCC}, 1, 0},
        {"P", {0xD0}, 1, 0},
        {"S", {0xD3}, 1, 0},
        {"I", {0xC9}, 1, 0},
        {"R", {0xD2}, 1, 0},
        {"X", {0xD8}, 1, 0},
        {"another function", {1, 2, 0xA0}, 1, 0},
        {"an operand short", {1, 0xA5}, 1, 0},
        {"an empty expression", {}, 1, 0},
        {"a parenthesis that does not close", {0xBE, 1}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the check for exactly one block would count those of earlier cases.
        target.blocks.clear();
        Module m;
        // Variable 9 is set in every case, so the W case finds 0x10 while the case that asks for
        // variable 8 meets one that was never set.
        m.Begin().As(kW, 9, 0x10).Raw({0xE2, 0xD0}).N(0).Raw(c.expression).Ld({0xAB}).End();
        ASSERT_EQ(Load(m.bytes), c.result);
        if (c.result == 0) {
            ASSERT_EQ(target.blocks.size(), 1u);
            EXPECT_EQ(target.blocks[0].address, c.address);
        }
    }
    // Forty opening parentheses with no operand, twice the twenty values the stack holds. The
    // reader must come back with a failure however deep the nesting goes.
    Bytes nested;
    for (int k = 0; k < 40; ++k)
        nested.push_back(0xBE);
    EXPECT_EQ(LoadAtExpression(nested), 1) << "nesting past the stack";
}

// The repeat count applies to the next LD only, and the load address moves past all copies. Three
// copies of four bytes fill 0x100 to 0x10B, so the single byte 9 lands at 0x10C.
TEST_F(Ieee, ARepeatWritesConsecutiveCopiesWithinTheAddressSpace) {
    ASSERT_EQ(Load(Module().Begin().At(0x100).Re(3).Ld({1, 2, 3, 4}).Ld({9}).End().bytes), 0);
    std::vector<std::pair<uint32_t, uint8_t>> expected;
    for (uint32_t k = 0; k < 3; ++k)
        for (uint8_t b = 1; b <= 4; ++b)
            expected.push_back({0x100 + 4 * k + b - 1, b});
    expected.push_back({0x10C, 9});
    EXPECT_EQ(target.Bytes(), expected);
    // Five copies are 20 bytes and would end at 0x100000004. The four copies of the next load are
    // 16 bytes, whose last one sits at 0xFFFFFFFF, so they still fit.
    EXPECT_EQ(Load(Module().Begin().At(0xFFFFFFF0).Re(5).Ld({1, 2, 3, 4}).End().bytes), 1) << "past 4 GB";
    EXPECT_EQ(Load(Module().Begin().At(0xFFFFFFF0).Re(4).Ld({1, 2, 3, 4}).End().bytes), 0);
    // 0x400001 copies of 4 bytes make 0x1000004, four bytes over the limit of 0x1000000.
    EXPECT_EQ(Load(Module().Begin().Re(0x400001).Ld({1, 2, 3, 4}).End().bytes), 1) << "past 16 MB";
    EXPECT_EQ(Load(Module().Begin().Re(0).Ld({1}).End().bytes), 0);
}

// Types in BB1, a module-scope block with two functions, a static in one, a file static and a global,
// then the source file with its lines.
Module Program() {
    // Public names and local names are numbered apart, so _glob and glob can both be 1. Types come
    // first because attributes refer to them by slot: 256 to 264 are defined here, while 16 and 23
    // are built in. Functions and statics precede the source file that will own them. The array's
    // 9 is its last index, giving 10 elements, and the function type names return slot 16, then
    // two parameters, 23 and 262.
    Module m;
    m.Begin()
        .Ni(1, "_glob")
        .Bb(1, "types")
        .Nn(100, "pair")
        .Nn(101, "a")
        .Nn(102, "fn_t")
        .Nn(103, "arr")
        .Nn(104, "bits")
        .Nn(105, "wrap")
        .Nn(106, "ptr")
        .Nn(107, "colour")
        .Nn(108, "late")
        // A structure of a short and a 3-bit field, declared before its field's type.
        .Ty(256, 100, 'S', {8})
        .Name("x")
        .N(23)
        .N(0)
        .Name("")
        .N(5)
        .N(2)
        .Name("f")
        .N(260)
        .N(16)

        .Ty(257, 102, 'x', {0, 0, 0, 16, 2, 23, 262, 0})
        .Ty(258, 103, 'Z', {23, 9})
        .Ty(259, 105, 'T', {258})
        .Ty(260, 104, 'g', {1, 3})
        .Ty(261, 108, 'g', {0, 5})
        .Ty(262, 106, 'P', {256})
        .Ty(263, 107, 'N')
        .Name("RED")
        .N(0)
        .Name("BLUE")
        .N(4)

        .Ty(264, 101, 'q')
        .N(1)
        .Raw({0xD4})
        .N(3)
        .Be()
        .Bb(3, "mod")
        .Nn(1, "glob")
        .Nn(2, "hidden")
        .Nn(3, "count")
        .Nn(4, "p")
        .Nn(5, "q")
        .Nn(6, "r")
        .Nn(7, "local")
        .Nn(8, "")
        .Atn(1, 16, 8)
        .As(kN, 1, 0x8000)
        .Atn(2, 258, 3)
        .As(kN, 2, 0x8100)
        .Atn(8, 16, 3, {1, 2})
        .Function("f", 257, 0x1000)
        .Atn(4, 16, 1, {8})
        .Atn(6, 262, 10, {9, 0})
        .Atn(7, 23, 1, {0xFFFFFFFC})
        .Atn(3, 16, 3)
        .As(kN, 3, 0x8200)
        .Nested(0x1010)
        .Atn(5, 16, 10, {20})
        .Be(0x1020)
        .Be(0x1040)
        .Function("g", 16, 0x1040)
        .Be(0x1050)
        .Be()
        .Source("m.c")
        .LineAt(10, 0x1000)
        .LineAt(12, 0x1008)
        .Source("inc.h")
        .LineAt(3, 0x1030)
        .Be()
        .LineAt(14, 0x1010)
        .Be()
        .End();
    return m;
}

// Follows the attributes of f into its scope. The function type has two parameters, so p and r,
// the first two attributes, become parameters, and local, the third, does not.
TEST_F(Ieee, BlocksMakeFunctionsWithParametersBeforeLocalsAndFileStatics) {
    ASSERT_EQ(Load(Program().bytes), 0);
    SymbolTable* file = target.symbols.FindTable("m.c");
    ASSERT_NE(file, nullptr);
    ScopeBlock* f = file->FindScopeByName("f");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->m_entryAddr, 0x1000u);
    // The start of a function lies two bytes after its entry, whereas the nested block below
    // starts at exactly the address given for it.
    EXPECT_EQ(f->m_startAddr, 0x1002u);
    EXPECT_EQ(f->m_endAddr, 0x1040u);
    ASSERT_NE(f->m_functionSymbol, nullptr);
    EXPECT_EQ(f->m_functionSymbol->m_location, 0x1000);
    // Has to stop the test on a mismatch, since the lines below follow the parameter list to its
    // second entry without checking.
    ASSERT_EQ(f->CountParameters(), 2) << "the function type has two";
    EXPECT_STREQ(f->m_parameters->m_name, "p");
    EXPECT_EQ(f->m_parameters->m_location, 8);
    Symbol* r = f->m_parameters->m_next;
    EXPECT_STREQ(r->m_name, "r");
    EXPECT_TRUE(r->m_isRegister);
    // For a register symbol the location is a row of the register table, not the number in the
    // file; number 9 becomes the row named A1.
    EXPECT_STREQ(GetRegisterNameFromRow(r->m_location), "A1");
    Symbol* local = f->FindLocal("local");
    ASSERT_NE(local, nullptr);
    // The file holds 0xFFFFFFFC, which is read as a signed 32-bit offset.
    EXPECT_EQ(local->m_location, -4);
    Symbol* count = f->FindStatic("count");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->m_location, 0x8200) << "the ASN after the attribute";
    ASSERT_NE(f->m_firstChild, nullptr);
    EXPECT_EQ(f->m_firstChild->m_startAddr, 0x1010u);
    EXPECT_EQ(f->m_firstChild->m_endAddr, 0x1020u);
    Symbol* q = f->m_firstChild->FindLocal("q");
    ASSERT_NE(q, nullptr);
    // A register number without a register does not fail the load; the symbol gets the row of
    // register 0 instead.
    EXPECT_EQ(q->m_location, GetRegisterRowFromId(0)) << "register 20 is none";
    ASSERT_NE(file->FindScopeByName("g"), nullptr);
    EXPECT_EQ(file->FindScopeByName("g")->m_endAddr, 0x1050u);
    // A public "_glob" makes "glob" global; "hidden" waited for the file.
    Symbol* glob = Global()->FindGlobal("glob");
    ASSERT_NE(glob, nullptr);
    EXPECT_EQ(glob->m_location, 0x8000);
    Symbol* hidden = file->FindGlobal("hidden");
    ASSERT_TRUE(hidden && hidden->m_type);
    EXPECT_EQ(hidden->m_location, 0x8100);
    // The attribute names slot 258, the array of ten 2-byte elements.
    EXPECT_EQ(hidden->m_type->m_size, 20);
    EXPECT_EQ(Global()->FindGlobal("hidden"), nullptr);
    // Lines of the file and of the file nested in it.
    EXPECT_EQ(tool_listings::LineRowsOf(*file),
              (tool_listings::Line_Rows{{10, 0x1000}, {12, 0x1008}, {14, 0x1010}}));
    ASSERT_NE(target.symbols.FindTable("inc.h"), nullptr);
    EXPECT_EQ(tool_listings::LineRowsOf(*target.symbols.FindTable("inc.h")),
              (tool_listings::Line_Rows{{3, 0x1030}}));
}

// Checks the types of Program by name, and by pointer where one refers to another. Comparing
// pointers shows that a reference to a slot gives the very type stored there and not a copy.
TEST_F(Ieee, EachTypeLetterFillsItsSlot) {
    ASSERT_EQ(Load(Program().bytes), 0);
    SymbolTable* file = target.symbols.FindTable("m.c");
    ASSERT_NE(file, nullptr);
    SymbolType* pair = file->FindTypeByNameAndKind("pair", KIND_STRUCT);
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->m_size, 8);
    SymbolType* x = pair->m_nextMember;
    // The field list starts at m_nextMember of the structure and runs on through the same pointer
    // of each field.
    ASSERT_TRUE(x && x->m_baseType);
    EXPECT_STREQ(x->m_name, "x");
    EXPECT_EQ(x->m_kind, uint32_t(KIND_MEMBER));
    EXPECT_EQ(x->m_baseType->m_kind, uint32_t(KIND_SINT16));
    SymbolType* f = x->m_nextMember;
    ASSERT_NE(f, nullptr) << "the member without a name is dropped";
    EXPECT_STREQ(f->m_name, "f");
    EXPECT_EQ(f->m_kind, uint32_t(KIND_BITFIELD));
    // A bit field's size counts bits, unlike the structure's size of 8 above. The width comes from
    // slot 260, which is defined after the structure that uses it, so references must be resolved
    // later than they are read.
    EXPECT_EQ(f->m_size, 3);
    EXPECT_EQ(f->m_offset, 16);
    ASSERT_NE(f->m_baseType, nullptr);
    EXPECT_EQ(f->m_baseType->m_kind, uint32_t(KIND_UINT32)) << "slot 18";
    EXPECT_EQ(f->m_nextMember, nullptr);

    SymbolType* fn = file->FindTypeByNameAndKind("fn_t", KIND_FUNCTION);
    ASSERT_TRUE(fn && fn->m_baseType);
    EXPECT_EQ(fn->m_baseType->m_kind, uint32_t(KIND_SINT32));
    ASSERT_TRUE(fn->m_nextParameter && fn->m_nextParameter->m_nextParameter);
    EXPECT_EQ(fn->m_nextParameter->m_kind, uint32_t(KIND_PARAMETER));
    EXPECT_EQ(fn->m_nextParameter->m_baseType->m_kind, uint32_t(KIND_SINT16));
    EXPECT_EQ(fn->m_nextParameter->m_nextParameter->m_baseType,
              file->FindTypeByNameAndKind("ptr", KIND_POINTER));

    SymbolType* arr = file->FindTypeByNameAndKind("arr", KIND_ARRAY);
    ASSERT_NE(arr, nullptr);
    // The file gives 9, the last index, so the length is 9 + 1 = 10 and the size 10 * 2 = 20.
    EXPECT_EQ(arr->m_length, 10);
    EXPECT_EQ(arr->m_size, 20);
    SymbolType* wrap = file->FindTypeByNameAndKind("wrap", KIND_TYPEDEF);
    ASSERT_NE(wrap, nullptr);
    EXPECT_EQ(wrap->m_baseType, arr);
    // A typedef carries no size in the file and takes that of its base, here the array's 20.
    EXPECT_EQ(wrap->m_size, 20);
    SymbolType* ptr = file->FindTypeByNameAndKind("ptr", KIND_POINTER);
    ASSERT_NE(ptr, nullptr);
    EXPECT_EQ(ptr->m_size, 4);
    EXPECT_EQ(ptr->m_baseType, pair);
    SymbolType* colour = file->FindTypeByNameAndKind("colour", KIND_ENUM);
    ASSERT_TRUE(colour && colour->m_nextMember && colour->m_nextMember->m_nextMember);
    EXPECT_EQ(colour->m_size, 4);
    EXPECT_EQ(colour->m_nextMember->m_kind, uint32_t(KIND_LITERAL));
    EXPECT_STREQ(colour->m_nextMember->m_nextMember->m_name, "BLUE");
    EXPECT_EQ(colour->m_nextMember->m_nextMember->m_literalValue, 4);
    EXPECT_EQ(file->FindTypeByName("late"), nullptr) << "an unsigned-less bit field makes no type";
    EXPECT_EQ(file->FindTypeByName("a"), nullptr) << "an unknown letter makes none";
}

// Slot numbers stop at 1023, and 1024 is tried in each place a slot can be named: the definition,
// a pointer's target, a parameter, a function and an attribute.
TEST_F(Ieee, MalformedTypesAndBlocksFail) {
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"a slot of 1024", Module().Begin().Nn(1, "t").Ty(1024, 1, 'P', {16}).End().bytes},
        {"a pointer to slot 1024", Module().Begin().Nn(1, "t").Ty(300, 1, 'P', {1024}).End().bytes},
        {"a member of type 5000",
         Module().Begin().Nn(1, "t").Ty(300, 1, 'S', {4}).Name("m").N(5000).N(0).End().bytes},
        {"a parameter of type 1024",
         Module().Begin().Nn(1, "t").Ty(300, 1, 'x', {0, 0, 0, 16, 1, 1024, 0}).End().bytes},
        {"a type named by no local name", Module().Begin().Ty(300, 9, 'P', {16}).End().bytes},
        {"a function of type 1024", Module().Begin().Bb(3, "m").Function("f", 1024, 0).Be().Be().End().bytes},
        {"a block type 7", Module().Begin().Raw({0xF8, 7, 0}).Name("x").End().bytes},
        {"BE at depth 0", Module().Begin().Be().End().bytes},
        {"an attribute of type 1024",
         Module().Begin().Bb(3, "m").Nn(1, "v").Atn(1, 1024, 3).Be().End().bytes},
        {"an attribute of no local name", Module().Begin().Bb(3, "m").Atn(1, 16, 3).Be().End().bytes},
    };
    for (const auto& [what, bytes] : cases)
        EXPECT_EQ(Load(bytes), 1) << what;
    // One block more than the limit is refused, and the module after it shows that the limit
    // itself is still allowed.
    Module deep;
    deep.Begin();
    for (int k = 0; k < IeeeFileParser::MAX_BLOCK_DEPTH + 1; ++k)
        deep.Bb(2, "b");
    EXPECT_EQ(Load(deep.End().bytes), 1) << "nesting past the limit";
    Module fits;
    fits.Begin();
    for (int k = 0; k < IeeeFileParser::MAX_BLOCK_DEPTH; ++k)
        fits.Bb(2, "b");
    // As many ends as begins; one more would be a block end at depth 0, which is refused.
    for (int k = 0; k < IeeeFileParser::MAX_BLOCK_DEPTH; ++k)
        fits.Be();
    EXPECT_EQ(Load(fits.End().bytes), 0);
    // A typedef cycle leaves both unsized and the load ends.
    EXPECT_EQ(Load(Module()
                       .Begin()
                       .Nn(1, "a")
                       .Nn(2, "b")
                       .Ty(300, 1, 'T', {301})
                       .Ty(301, 2, 'T', {300})
                       .Source("c.c")
                       .Be()
                       .End()
                       .bytes),
              0);
    // The types were read before any source file opened, and are found in the table of c.c, the
    // file that followed them.
    SymbolType* a =
        target.symbols.FindTable("c.c") ? target.symbols.FindTable("c.c")->FindTypeByName("a") : nullptr;
    ASSERT_NE(a, nullptr);
    // Slot 300 names 301 and 301 names 300, so no size can be derived. It stays 0, and sizing must
    // not follow the cycle forever.
    EXPECT_EQ(a->m_size, 0);
}

// Each round adds a static and a function of four bytes, closing the function before the next
// static so that the static is at module scope. All 1100 of each are read before big.c opens.
TEST_F(Ieee, MoreThan1024FunctionsAndFileStaticsWaitForTheirFile) {
    Module m;
    m.Begin().Bb(3, "mod");
    constexpr uint32_t kCount = 1100;
    for (uint32_t k = 0; k < kCount; ++k) {
        m.Nn(k + 1, "s" + std::to_string(k)).Atn(k + 1, 16, 3);
        m.Function("f" + std::to_string(k), 16, 0x1000 + 4 * k).Be(0x1004 + 4 * k);
    }
    m.Be().Source("big.c").Be().End();
    ASSERT_EQ(Load(m.bytes), 0);
    SymbolTable* file = target.symbols.FindTable("big.c");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->CountFunctionScopes(), int32_t(kCount));
    // The last of each kind is the one a fixed store of 1024 would lose; f1099 covers 0x212C to
    // 0x2130.
    EXPECT_NE(file->FindGlobal("s1099"), nullptr);
    EXPECT_NE(file->FindScopeByName("f1099"), nullptr);
}

TEST_F(Ieee, WhatNoFileTookIsFreedWhenTheLoadFails) {
    // Types in slots, a waiting static and a collected function, and then a broken record.
    Module m;
    m.Begin().Nn(1, "t").Ty(300, 1, 'S', {4}).Name("m").N(16).N(0);
    // The unknown record 0xE9 comes while f is still open and before any source file, so the
    // structure, the static and the function have no table to own them when the load stops.
    m.Bb(3, "mod").Nn(2, "s").Atn(2, 300, 3).Function("f", 16, 0x10).Raw({0xE9}).End();
    EXPECT_EQ(Load(m.bytes), 1);
    // LeakSanitizer reports what is left; the tables hold only the built-in types.
    EXPECT_EQ(target.symbols.CountTables(), 0);
}

} // namespace
