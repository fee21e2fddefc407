/*
 * Checks the DWARF 1.1 parser by building the bytes of .debug and .line from trees of entries,
 * parsing them into a fake load target and looking up what arrived there. Many tests use Read or
 * ParseUnit, which wrap the entries in a unit named unit.c; several loops over cases use a new
 * target each time so that nothing carries over. Parse returns 1 on success and 0 on failure, with
 * the reason in the target's warning. Global variables are looked up in the global table,
 * functions and named types in the unit's own.
 */
#include "common/Target_Type.h"
#include "engine/debuginfo/Dwarf1Parser.h"

#include "engine/debuginfo/Register_Table.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/tests/Dwarf1_Builder.h"
#include "engine/debuginfo/tests/Dwarf1_Samples.h"
#include "engine/debuginfo/tests/Fake_Load_Target.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace dwarf1_build;

// The target type decides which register a number in a location stands for: register 3 is D3 on
// the CPU32 and DIOB on the eTPU.
constexpr int32_t kEtpu = target_type::ETPU_SIM;
constexpr int32_t kCpu32 = target_type::SIM32;

// Finds a row by the register's name, so the expectations do not depend on how the table is
// ordered. A name that is not in the table gives -1, which is outside the rows searched.
int32_t RowOf(const char* name) {
    for (int32_t row = 0; row < REGISTER_TERMINATOR; ++row)
        if (std::string(GetRegisterNameFromRow(row)) == name)
            return row;
    return -1;
}

// An empty vector may still return a pointer that is not null, so an absent section is passed to
// the parser as null explicitly.
const uint8_t* DataOrNull(const std::vector<uint8_t>& v) {
    return v.empty() ? nullptr : v.data();
}

// A unit named "unit.c" holding the given entries.
Die UnitOf(std::vector<Die> children) {
    Die unit(TAG_COMPILE_UNIT);
    unit.Name("unit.c");
    for (Die& d : children)
        unit.Child(std::move(d));
    return unit;
}

// The high address is the end of the code, not its last byte: 0x400 to 0x440 makes a code size of
// 0x40.
Die Function(const std::string& name, uint32_t low, uint32_t high, std::vector<Die> children = {}) {
    Die f(TAG_GLOBAL_SUBROUTINE);
    f.Name(name).LowPc(low).HighPc(high);
    for (Die& d : children)
        f.Child(std::move(d));
    return f;
}

// The type is always int. A test that needs another one has to remove that attribute first,
// because a fundamental type wins over the other type attributes.
Die Var(uint32_t tag, const std::string& name, const Loc& loc) {
    Die v(tag);
    v.Name(name).FundType(FT_INTEGER).Location(loc);
    return v;
}

// Starts behind the head, as the type itself is not one of its members. A missing name becomes
// "(none)", since a string cannot be built from a null pointer.
std::vector<std::string> MemberNames(const SymbolType* type) {
    std::vector<std::string> names;
    for (const SymbolType* m = type->m_nextMember; m != nullptr; m = m->m_nextMember)
        names.emplace_back(m->m_name ? m->m_name : "(none)");
    return names;
}

class Dwarf1 : public ::testing::Test {
protected:
    int32_t ParseSections(const Sections& s) {
        // The copy keeps the bytes alive after the call, as the parser is handed plain pointers
        // into it. The target is not reset, so a second call adds to what the first one read.
        sections = s;
        Dwarf1Parser parser(target, target.symbols);
        parser.SetInfoSection(DataOrNull(sections.debug), static_cast<uint32_t>(sections.debug.size()));
        parser.SetLineSection(DataOrNull(sections.line), static_cast<uint32_t>(sections.line.size()));
        return parser.Parse();
    }
    int32_t Parse(const std::vector<Die>& entries) { return ParseSections(Builder().Build(entries)); }
    int32_t ParseUnit(std::vector<Die> children) { return Parse({UnitOf(std::move(children))}); }
    // Parses and expects success without a warning.
    void Read(std::vector<Die> children) {
        // A failed assertion leaves only this helper, not the test that called it, so the tests
        // still check their pointers before they follow them.
        ASSERT_EQ(ParseUnit(std::move(children)), 1) << target.warning;
        ASSERT_EQ(target.warning, "");
    }
    SymbolTable* Unit() { return target.symbols.FindTable("unit.c"); }
    SymbolTable* Global() { return target.symbols.GetGlobalTable(); }
    // A missing unit gives null, like a missing function does, so the test fails at its assertion
    // and does not crash.
    ScopeBlock* Scope(const char* name) { return Unit() ? Unit()->FindScopeByName(name) : nullptr; }
    SymbolType* UnitType(const char* name) { return Unit() ? Unit()->FindTypeByName(name) : nullptr; }

    fake_load::Fake_Load_Target target;
    Sections sections;
};

// ---- Fundamental types -------------------------------------------------------------------------

TEST_F(Dwarf1, FundamentalTypesByCode) {
    struct Case {
        uint16_t code;
        const char* name;
        uint32_t kind;
        int32_t size;
    };
    // Several codes may share one type. In this table, the low byte of each code from 0x8000 up
    // equals the size in bytes: 0x9502 is a 2-byte type and 0x9A08 an 8-byte one.
    const Case cases[] = {
        {0x0014, "void", KIND_VOID, 0},
        {0x0001, "char", KIND_SCHAR, 1},
        {0x9101, "char", KIND_SCHAR, 1},
        {0x0003, "unsigned char", KIND_UCHAR, 1},
        {0x9201, "unsigned char", KIND_UCHAR, 1},
        {0x0005, "short int", KIND_SINT16, 2},
        {0x9402, "short int", KIND_SINT16, 2},
        {0x9502, "unsigned short int", KIND_UINT16, 2},
        {0x0007, "int", KIND_SINT32, 4},
        {0x000B, "int", KIND_SINT32, 4},
        {0x9704, "int", KIND_SINT32, 4},
        {0x000C, "unsigned int", KIND_UINT32, 4},
        {0x9804, "unsigned int", KIND_UINT32, 4},
        {0x8108, "long long", KIND_SINT64, 8},
        {0x9A08, "long long", KIND_SINT64, 8},
        {0x8208, "unsigned long long", KIND_UINT64, 8},
        {0x9B08, "unsigned long long", KIND_UINT64, 8},
        {0x000E, "float", KIND_FLOAT, 4},
        {0xA004, "float", KIND_FLOAT, 4},
        {0x000F, "double", KIND_DOUBLE, 8},
        {0xA108, "double", KIND_DOUBLE, 8},
        {0x000D, "void*", KIND_POINTER, 4},
    };
    Dwarf1Parser parser(target, target.symbols);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const SymbolType* type = parser.FundamentalType(c.code);
        ASSERT_NE(type, nullptr);
        EXPECT_STREQ(type->m_name, c.name);
        EXPECT_EQ(type->m_kind, c.kind);
        EXPECT_EQ(type->m_size, c.size);
        EXPECT_EQ(type->m_ownsName, 0);
        // The pointers are compared, not the contents: asking for another code of the same group
        // must return the existing type and not create a second one with that name.
        EXPECT_EQ(Global()->FindTypeByName(c.name), type) << "one type per group, in the global table";
    }
    // The untyped pointer leads to the very same void type that code 0x0014 gives.
    EXPECT_EQ(parser.FundamentalType(0x000D)->m_baseType, parser.FundamentalType(0x0014));
    EXPECT_EQ(parser.FundamentalType(0x0002), parser.FundamentalType(0x9001));
    // A code that the table does not hold gives null, and the callers have to expect that.
    for (uint16_t unknown : {0x0000, 0x0010, 0x0015, 0x9C08, 0xFFFF})
        EXPECT_EQ(parser.FundamentalType(unknown), nullptr) << unknown;
}

// ---- Compile units and line tables -------------------------------------------------------------

TEST_F(Dwarf1, TheProducerNamesTheFileTypeAndTheUnitItsTable) {
    Die unit(TAG_COMPILE_UNIT);
    unit.Name("../src/Unit.C").Producer("Maker C 1.4");
    ASSERT_EQ(Parse({unit}), 1) << target.warning;
    EXPECT_EQ(target.fileType, "Maker C 1.4 : ELF/DWARF 1.1");
    EXPECT_NE(target.symbols.FindTable("../src/Unit.C"), nullptr) << "the name exactly as given";

    // Reset, so that the next check cannot pass on the text left by the first parse.
    target.fileType = "none";
    Die longer(TAG_COMPILE_UNIT);
    longer.Name("a.c").Producer(std::string(300, 'p'));
    ASSERT_EQ(Parse({longer}), 1);
    // The text is cut to 258 characters. With a producer of 300 letters the suffix naming the
    // format falls off completely, while the 11 letters of the first producer leave room for it.
    EXPECT_EQ(target.fileType, std::string(258, 'p'));
}

TEST_F(Dwarf1, UnitsOfOneNameShareATableAndANestedUnitIsDroppedWithItsChildren) {
    Die inner(TAG_COMPILE_UNIT);
    inner.Name("inner.c").Child(Function("hidden", 0x200, 0x210));
    // The unit inside another unit makes no table, and its function appears in neither the outer
    // unit nor anywhere this test looks.
    Read({Function("first", 0x100, 0x110), inner});
    // Parses a second time into the same target. As the unit has the same name, its function joins
    // the table of the first one.
    ASSERT_EQ(ParseUnit({Function("second", 0x300, 0x310)}), 1);
    EXPECT_NE(Scope("first"), nullptr);
    EXPECT_NE(Scope("second"), nullptr);
    EXPECT_EQ(target.symbols.FindTable("inner.c"), nullptr);
    EXPECT_EQ(Scope("hidden"), nullptr);
}

TEST_F(Dwarf1, TheLineTableAddsRowsFromItsBase) {
    Die unit = UnitOf({});
    // A row holds the line, the position in the line and the distance from the table's base. The
    // distances do not add up: the third row lies at 0x1000 + 0x20 = 0x1020, not at 0x1026.
    unit.Lines(LineTable{0x1000, {{3, 5, 0}, {4, 0xFFFF, 6}, {10, 2, 0x20}}});
    ASSERT_EQ(Parse({unit}), 1) << target.warning;
    SymbolTable* t = Unit();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->CountLines(), 3);
    EXPECT_EQ(t->AddressToLine(0x1000, false), 3u);
    EXPECT_EQ(t->AddressToLine(0x1006, false), 4u);
    EXPECT_EQ(t->AddressToLine(0x1020, false), 10u);
    EXPECT_EQ(t->GetLineListHead(true), nullptr) << "not in the entry list";
    const LineRecord* r = t->GetLineListHead(false);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->m_column, 5);
    // The position is two bytes wide and read as signed, so the value with all bits set comes out
    // as -1.
    EXPECT_EQ(r->m_next->m_column, -1) << "position 0xFFFF as a signed column";
}

TEST_F(Dwarf1, TheSecondUnitReadsItsOwnLineTable) {
    Die a(TAG_COMPILE_UNIT);
    a.Name("a.c").Lines(LineTable{0x100, {{1, 0, 0}}});
    Die b(TAG_COMPILE_UNIT);
    b.Name("b.c").Lines(LineTable{0x200, {{7, 0, 4}, {8, 0, 8}}});
    ASSERT_EQ(Parse({a, b}), 1) << target.warning;
    EXPECT_EQ(target.symbols.FindTable("a.c")->CountLines(), 1);
    // The second unit's row lies at 0x200 + 8. It is found only if that unit's own offset into
    // .line is followed, as the first table has neither this base nor this line.
    EXPECT_EQ(target.symbols.FindTable("b.c")->AddressToLine(0x208, false), 8u);
}

TEST_F(Dwarf1, LineTableOffsetsNearOrPastTheEnd) {
    Die unit = UnitOf({Function("f", 0x10, 0x20)});
    // Five bytes of .line: any offset leaves fewer than a header's 8 bytes.
    for (uint32_t offset : {0u, 3u, 5u}) {
        SCOPED_TRACE(offset);
        fake_load::Fake_Load_Target fresh;
        // The offset is added to a copy of the unit, so the attributes of the earlier turns do not
        // pile up.
        Sections s = Builder().Build(Die(unit).StmtList(offset));
        s.line = {1, 2, 3, 4, 5};
        Dwarf1Parser parser(fresh, fresh.symbols);
        parser.SetInfoSection(s.debug.data(), static_cast<uint32_t>(s.debug.size()));
        parser.SetLineSection(s.line.data(), static_cast<uint32_t>(s.line.size()));
        EXPECT_EQ(parser.Parse(), 1) << fresh.warning;
        EXPECT_EQ(fresh.warning, "");
        ASSERT_NE(fresh.symbols.FindTable("unit.c"), nullptr);
        EXPECT_EQ(fresh.symbols.FindTable("unit.c")->CountLines(), 0);
        EXPECT_NE(fresh.symbols.FindTable("unit.c")->FindScopeByName("f"), nullptr) << "the unit goes on";
    }
    // One byte further, offset 6 lies beyond the five bytes, and the whole parse fails. An offset
    // equal to the section's size is still accepted.
    Sections past = Builder().Build(Die(unit).StmtList(6));
    past.line = {1, 2, 3, 4, 5};
    EXPECT_EQ(ParseSections(past), 0);
    EXPECT_NE(target.warning.find("line table offset 0x6 lies past .line"), std::string::npos)
        << target.warning;
}

TEST_F(Dwarf1, ALineTableLongerThanItsSectionFails) {
    Die unit = UnitOf({});
    unit.Lines(LineTable{0x100, {{1, 0, 0}, {2, 0, 2}}});
    Sections s = Builder().Build(unit);
    // Raises the lowest byte of the length, which is stored with its highest byte first. The
    // header's 8 bytes and two rows of 10 make 28, or 0x1C, so the table now claims the 0x1D named
    // in the message.
    s.line[3] += 1; // one byte more than there is
    EXPECT_EQ(ParseSections(s), 0);
    EXPECT_NE(target.warning.find("The DWARF 1.1 debug information cannot be read"), std::string::npos);
    EXPECT_NE(target.warning.find("has length 0x1D, past the end of .line at .debug offset 0x0"),
              std::string::npos)
        << target.warning;
}

// ---- Functions and blocks ----------------------------------------------------------------------

TEST_F(Dwarf1, AFunctionMakesASymbolATypeAndAScope) {
    Die f = Function("main", 0x400, 0x440);
    // The start of the scope is given as a distance from the low address: 0x400 + 6 gives the
    // 0x406 expected below. The code size is still counted from the entry at 0x400.
    f.StartScope(6).FundType(FT_UNSIGNED_INTEGER);
    Read({f});
    ScopeBlock* scope = Scope("main");
    ASSERT_NE(scope, nullptr);
    EXPECT_EQ(scope->m_entryAddr, 0x400u);
    EXPECT_EQ(scope->m_startAddr, 0x406u);
    EXPECT_EQ(scope->m_endAddr, 0x440u);
    EXPECT_EQ(scope->m_codeSize, 0x40);
    const Symbol* symbol = scope->m_functionSymbol;
    ASSERT_NE(symbol, nullptr);
    EXPECT_STREQ(symbol->m_name, "main");
    EXPECT_EQ(symbol->m_ownsName, 1);
    EXPECT_EQ(symbol->m_location, 0x400);
    EXPECT_EQ(symbol->m_isAbsolute, 1);
    ASSERT_NE(symbol->m_type, nullptr);
    EXPECT_EQ(symbol->m_type->m_kind, KIND_FUNCTION);
    // The function's type holds the return type as its base.
    ASSERT_NE(symbol->m_type->m_baseType, nullptr);
    EXPECT_STREQ(symbol->m_type->m_baseType->m_name, "unsigned int");
}

TEST_F(Dwarf1, FunctionTagsNestingAndSkippedDeclarations) {
    Die inner(TAG_INLINED_SUBROUTINE);
    inner.Name("inner").LowPc(0x110).HighPc(0x118);
    // Being prototyped does not make a subroutine a mere declaration: this one has a code range
    // and is kept, while the next one has none and is dropped with its parameter.
    Die local(TAG_SUBROUTINE);
    local.Name("helper").LowPc(0x200).HighPc(0x220).Prototyped();
    Die prototype(TAG_GLOBAL_SUBROUTINE);
    prototype.Name("declared").Prototyped().Child(Var(TAG_FORMAL_PARAMETER, "p", Loc().BaseReg(14)));
    Die inlineOnly(TAG_INLINED_SUBROUTINE);
    inlineOnly.Name("abstract").Inline().Child(Function("deeper", 0x300, 0x310));
    Read({Function("outer", 0x100, 0x140, {inner}), local, prototype, inlineOnly});
    ScopeBlock* outer = Scope("outer");
    ASSERT_NE(outer, nullptr);
    // The inlined function is reached through its parent's child list, which shows that it was
    // nested and not added beside the outer function.
    ASSERT_NE(outer->m_firstChild, nullptr);
    ASSERT_NE(outer->m_firstChild->m_functionSymbol, nullptr);
    EXPECT_STREQ(outer->m_firstChild->m_functionSymbol->m_name, "inner");
    EXPECT_EQ(outer->m_firstChild->m_parent, outer);
    EXPECT_NE(Scope("helper"), nullptr) << "prototyped with code is kept";
    EXPECT_EQ(Scope("declared"), nullptr);
    EXPECT_EQ(Scope("abstract"), nullptr);
    EXPECT_EQ(Scope("deeper"), nullptr) << "the skipped function's children are not read";
}

TEST_F(Dwarf1, EntriesThatNeedAnEnclosingEntryAreDroppedSilently) {
    Die block(TAG_LEXICAL_BLOCK);
    block.LowPc(0x10).HighPc(0x20).Child(Var(TAG_LOCAL_VARIABLE, "inBlock", Loc().BaseReg(14)));
    Die member(TAG_MEMBER);
    member.Name("loose").FundType(FT_INTEGER).Location(Loc().Const(0).Add());
    // A function outside any unit, a block and a local outside any function, a member outside any
    // structure.
    ASSERT_EQ(
        Parse({Function("orphan", 0x10, 0x20), UnitOf({block, Var(TAG_LOCAL_VARIABLE, "x", Loc().BaseReg(14)),
                                                       member, Function("kept", 0x30, 0x40)})}),
        1)
        << target.warning;
    EXPECT_EQ(target.warning, "");
    EXPECT_EQ(Scope("orphan"), nullptr);
    EXPECT_NE(Scope("kept"), nullptr) << "the chain goes on after dropped entries";
    EXPECT_EQ(Unit()->FindTypeByName("loose"), nullptr);
    // The kept function is the only one in the list, so neither the block nor the orphan left a
    // scope behind.
    EXPECT_EQ(Unit()->m_functionBlocks->m_nextSibling, nullptr);
}

TEST_F(Dwarf1, ALexicalBlockIsAChildScope) {
    Die block(TAG_LEXICAL_BLOCK);
    block.LowPc(0x508).HighPc(0x520).Child(Var(TAG_LOCAL_VARIABLE, "i", Loc().BaseReg(14).Const(12).Add()));
    Read({Function("f", 0x500, 0x540, {Var(TAG_LOCAL_VARIABLE, "outerLocal", Loc().BaseReg(14)), block})});
    ScopeBlock* f = Scope("f");
    ASSERT_NE(f, nullptr);
    ScopeBlock* b = f->m_firstChild;
    ASSERT_NE(b, nullptr);
    // A block has no function symbol, which is what tells its scope from that of an inlined
    // function.
    EXPECT_EQ(b->m_functionSymbol, nullptr);
    EXPECT_EQ(b->m_parent, f);
    EXPECT_EQ(b->m_entryAddr, 0x508u);
    // Without a start distance the scope starts at its entry address.
    EXPECT_EQ(b->m_startAddr, 0x508u);
    EXPECT_EQ(b->m_endAddr, 0x520u);
    ASSERT_NE(b->FindLocal("i"), nullptr);
    EXPECT_EQ(b->FindLocal("i")->m_location, 12);
    // A lookup in the function's scope does not descend into its blocks, so each variable must be
    // stored in the scope that encloses it directly.
    EXPECT_EQ(f->FindLocal("i"), nullptr);
    EXPECT_NE(f->FindLocal("outerLocal"), nullptr);
}

// ---- Variables and locations -------------------------------------------------------------------

TEST_F(Dwarf1, GlobalVariablesAreAbsolute) {
    Die g(TAG_GLOBAL_VARIABLE);
    g.Name("counter").FundType(FT_UNSIGNED_INTEGER).Location(Loc().Addr(0x2000));
    Die c(TAG_GLOBAL_VARIABLE);
    c.Name("viaConst").FundType(FT_CHAR).Location(Loc().Const(0x2004));
    // A global variable needs a fixed address, given as an address or as a constant. One placed on
    // the frame or in a register is dropped without a warning.
    Read({g, c, Var(TAG_GLOBAL_VARIABLE, "onFrame", Loc().BaseReg(14).Const(4).Add()),
          Var(TAG_GLOBAL_VARIABLE, "inRegister", Loc().Reg(2))});
    const Symbol* counter = Global()->FindGlobal("counter");
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->m_location, 0x2000);
    EXPECT_EQ(counter->m_isAbsolute, 1);
    EXPECT_EQ(counter->m_isRegister, 0);
    ASSERT_NE(counter->m_type, nullptr);
    EXPECT_STREQ(counter->m_type->m_name, "unsigned int");
    ASSERT_NE(Global()->FindGlobal("viaConst"), nullptr);
    EXPECT_EQ(Global()->FindGlobal("viaConst")->m_location, 0x2004);
    EXPECT_EQ(Global()->FindGlobal("onFrame"), nullptr);
    EXPECT_EQ(Global()->FindGlobal("inRegister"), nullptr);
    EXPECT_EQ(Unit()->FindGlobal("counter"), nullptr) << "globals go to the global table";
}

// Where a local or parameter lands, by its location expression.
struct LocationCase {
    const char* what;
    int32_t targetType;
    std::vector<uint8_t> loc;
    // "register", "frame", "global" or "dropped"
    const char* where;
    // Not compared for a dropped case, where the 0 is only a filler.
    int32_t value; // register row, frame offset or address
};

// The test framework finds this function by the type's namespace and prints the description of a
// failed case instead of its raw bytes.
void PrintTo(const LocationCase& c, std::ostream* os) {
    *os << c.what;
}

class Dwarf1Location : public Dwarf1, public ::testing::WithParamInterface<LocationCase> {};

TEST_P(Dwarf1Location, LandsWhereItsExpressionSays) {
    const LocationCase& c = GetParam();
    target.type = c.targetType;
    // A parameter and a local variable get the same expression, since both are placed by the same
    // rules and differ only in the list they end up in.
    Die p(TAG_FORMAL_PARAMETER);
    p.Name("p").FundType(FT_INTEGER).Block2(AT_LOCATION, c.loc);
    Die l(TAG_LOCAL_VARIABLE);
    l.Name("l").FundType(FT_INTEGER).Block2(AT_LOCATION, c.loc);
    Read({Function("f", 0x100, 0x200, {p, l})});
    ScopeBlock* f = Scope("f");
    ASSERT_NE(f, nullptr);
    const std::string where = c.where;
    for (const char* name : {"p", "l"}) {
        SCOPED_TRACE(name);
        const bool parameter = name[0] == 'p';
        const Symbol* inScope = parameter ? f->FindParameter(name) : f->FindLocal(name);
        const Symbol* global = Global()->FindGlobal(name);
        if (where == "dropped") {
            EXPECT_EQ(inScope, nullptr);
            EXPECT_EQ(global, nullptr);
        } else if (where == "global") {
            EXPECT_EQ(inScope, nullptr);
            ASSERT_NE(global, nullptr);
            EXPECT_EQ(global->m_location, c.value);
            EXPECT_EQ(global->m_isAbsolute, 1);
        } else {
            EXPECT_EQ(global, nullptr);
            ASSERT_NE(inScope, nullptr);
            EXPECT_EQ(inScope->m_location, c.value);
            // Register and frame cases both end up in the scope; this flag says whether the
            // location is a register row or an offset.
            EXPECT_EQ(inScope->m_isRegister, where == "register" ? 1 : 0);
            EXPECT_EQ(inScope->m_isAbsolute, 0);
            ASSERT_NE(inScope->m_type, nullptr);
            EXPECT_STREQ(inScope->m_type->m_name, "int");
        }
    }
}

// The sum has to be complete by the third atom: base, constant, add and then a dereference gives
// offset 8, but with the dereference before the constant the add comes fourth and the variable is
// dropped. The operand is signed, so 0xFFFFFFF8 means -8. The base register is not kept: 14 and 6
// both give a plain frame offset. A register number without a row, such as 40, keeps the variable
// in a register but with the terminator as its row.
INSTANTIATE_TEST_SUITE_P(
    Modes, Dwarf1Location,
    ::testing::Values(
        LocationCase{"REG 3 on a CPU32", kCpu32, Loc().Reg(3).bytes(), "register", RowOf("D3")},
        LocationCase{"REG 9 on a CPU32", kCpu32, Loc().Reg(9).bytes(), "register", RowOf("A1")},
        LocationCase{"REG 3 on an eTPU", kEtpu, Loc().Reg(3).bytes(), "register", RowOf("DIOB")},
        LocationCase{"REG 40 on a CPU32", kCpu32, Loc().Reg(40).bytes(), "register", REGISTER_TERMINATOR},
        LocationCase{"BASEREG alone", kCpu32, Loc().BaseReg(14).bytes(), "frame", 0},
        LocationCase{"BASEREG CONST ADD", kCpu32, Loc().BaseReg(14).Const(8).Add().bytes(), "frame", 8},
        LocationCase{"BASEREG ADDR ADD", kCpu32, Loc().BaseReg(6).Addr(0xFFFFFFF8).Add().bytes(), "frame",
                     -8},
        LocationCase{"a dereference before the sum", kCpu32,
                     Loc().BaseReg(14).Const(8).Add().Deref4().bytes(), "frame", 8},
        LocationCase{"ADD as the fourth atom", kCpu32, Loc().BaseReg(14).Deref4().Const(8).Add().bytes(),
                     "dropped", 0},
        LocationCase{"REG after the base", kCpu32, Loc().BaseReg(14).Reg(1).Add().bytes(), "dropped", 0},
        LocationCase{"ends without its result", kCpu32, Loc().BaseReg(14).Const(8).bytes(), "dropped", 0},
        LocationCase{"a cut-off operand", kCpu32, {OP_BASEREG, 0, 0, 0}, "dropped", 0},
        LocationCase{"an unknown atom", kCpu32, {0x09, OP_BASEREG, 0, 0, 0, 14}, "dropped", 0},
        LocationCase{"no location", kCpu32, {}, "dropped", 0},
        LocationCase{"ADDR 0x200", kCpu32, Loc().Addr(0x200).bytes(), "global", 0x200},
        LocationCase{"CONST 0x300 on an eTPU", kEtpu, Loc().Const(0x300).bytes(), "global", 0x300}),
    [](const ::testing::TestParamInfo<LocationCase>& info) {
        // Test names may hold only letters, digits and underscores, so other characters are
        // replaced. Two descriptions that differ only in such characters would collide.
        std::string name;
        for (const char* p = info.param.what; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// ---- Types -------------------------------------------------------------------------------------

TEST_F(Dwarf1, ModifiedFundamentalTypesChainPointersInByteOrder) {
    Die pp = Var(TAG_GLOBAL_VARIABLE, "pp", Loc().Addr(0x10));
    // Removes the int type that Var put in. Left there, it would win over the modified type and no
    // pointer would be made.
    pp.attrs.clear();
    pp.Name("pp").Location(Loc().Addr(0x10)).ModFundType({MOD_POINTER_TO, MOD_POINTER_TO}, FT_INTEGER);
    Die cp(TAG_GLOBAL_VARIABLE);
    // Of the three modifiers only the pointer creates a type, so the chain is a pointer directly
    // to char.
    cp.Name("cp").Location(Loc().Addr(0x14)).ModFundType({MOD_CONST, MOD_POINTER_TO, MOD_VOLATILE}, FT_CHAR);
    Die plain(TAG_GLOBAL_VARIABLE);
    plain.Name("constInt").Location(Loc().Addr(0x18)).ModFundType({MOD_CONST}, FT_INTEGER);
    Read({pp, cp, plain});
    const SymbolType* p1 = Global()->FindGlobal("pp")->m_type;
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(p1->m_kind, KIND_POINTER);
    EXPECT_EQ(p1->m_size, 4);
    const SymbolType* p2 = p1->m_baseType;
    ASSERT_NE(p2, nullptr);
    EXPECT_EQ(p2->m_kind, KIND_POINTER);
    ASSERT_NE(p2->m_baseType, nullptr);
    EXPECT_STREQ(p2->m_baseType->m_name, "int");
    const SymbolType* c1 = Global()->FindGlobal("cp")->m_type;
    ASSERT_NE(c1, nullptr);
    EXPECT_EQ(c1->m_kind, KIND_POINTER);
    ASSERT_NE(c1->m_baseType, nullptr);
    EXPECT_STREQ(c1->m_baseType->m_name, "char") << "only pointer modifiers make types";
    ASSERT_NE(Global()->FindGlobal("constInt")->m_type, nullptr);
    EXPECT_STREQ(Global()->FindGlobal("constInt")->m_type->m_name, "int");
    // The pointers belong to the unit's table, the current one.
    int32_t pointers = 0;
    for (const SymbolType* t = Unit()->m_types; t; t = t->m_nextType)
        pointers += t->m_kind == KIND_POINTER ? 1 : 0;
    // Two pointers come from the first variable and one from the second; the const int adds none.
    EXPECT_EQ(pointers, 3);
}

TEST_F(Dwarf1, UserDefinedTypesResolveAfterTheChain) {
    Die s(TAG_STRUCTURE);
    s.Label("S").Name("S").ByteSize(8);
    // Variables before the type they name: the fix-up pass links them.
    Die direct(TAG_GLOBAL_VARIABLE);
    direct.Name("direct").Location(Loc().Addr(0x20)).UserDefType("S");
    Die viaPointers(TAG_GLOBAL_VARIABLE);
    viaPointers.Name("ptrPtr").Location(Loc().Addr(0x24)).ModUdType({MOD_POINTER_TO, MOD_POINTER_TO}, "S");
    Die noPointer(TAG_GLOBAL_VARIABLE);
    noPointer.Name("constS").Location(Loc().Addr(0x28)).ModUdType({MOD_CONST}, "S");
    Die td(TAG_TYPEDEF);
    td.Name("S_t").UserDefType("S");
    Die pointer(TAG_POINTER);
    pointer.Name("S_ptr").ModUdType({MOD_POINTER_TO}, "S");
    // The structure comes last, so each reference to it is still open when it is read and has to
    // be filled in after the chain ends.
    Read({direct, viaPointers, noPointer, td, pointer, s});
    const SymbolType* S = UnitType("S");
    ASSERT_NE(S, nullptr);
    EXPECT_EQ(S->m_kind, KIND_STRUCT);
    EXPECT_EQ(Global()->FindGlobal("direct")->m_type, S);
    // With only a const modifier no type is put in between: the variable leads to the structure
    // itself.
    EXPECT_EQ(Global()->FindGlobal("constS")->m_type, S);
    const SymbolType* p = Global()->FindGlobal("ptrPtr")->m_type;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_kind, KIND_POINTER);
    ASSERT_NE(p->m_baseType, nullptr);
    EXPECT_EQ(p->m_baseType->m_kind, KIND_POINTER);
    EXPECT_EQ(p->m_baseType->m_baseType, S);
    const SymbolType* t = UnitType("S_t");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->m_kind, KIND_TYPEDEF);
    EXPECT_EQ(t->m_baseType, S);
    const SymbolType* sp = UnitType("S_ptr");
    ASSERT_NE(sp, nullptr);
    EXPECT_EQ(sp->m_kind, KIND_POINTER);
    EXPECT_EQ(sp->m_size, 4);
    ASSERT_NE(sp->m_baseType, nullptr);
    // The pointer entry makes one pointer, and the modifier in its type makes another, so the
    // structure is two steps away.
    EXPECT_EQ(sp->m_baseType->m_kind, KIND_POINTER) << "the pointer type's base is a pointer to S";
    EXPECT_EQ(sp->m_baseType->m_baseType, S);
}

TEST_F(Dwarf1, TypeAttributesInTheirOrderOfPreference) {
    Die s(TAG_STRUCTURE);
    s.Label("S").Name("S");
    // The attributes are given in the reverse of their rank, so the result shows that rank decides
    // and not the order in the file: fundamental, modified fundamental, user-defined, modified
    // user-defined.
    Die fundFirst(TAG_GLOBAL_VARIABLE);
    fundFirst.Name("a")
        .Location(Loc().Addr(0x1))
        .UserDefType("S")
        .ModFundType({MOD_POINTER_TO}, FT_CHAR)
        .FundType(FT_UNSIGNED_INTEGER);
    Die modFundNext(TAG_GLOBAL_VARIABLE);
    modFundNext.Name("b").Location(Loc().Addr(0x2)).ModUdType({}, "S").ModFundType({}, FT_CHAR);
    Die userDefNext(TAG_GLOBAL_VARIABLE);
    userDefNext.Name("c").Location(Loc().Addr(0x3)).ModUdType({MOD_POINTER_TO}, "S").UserDefType("S");
    Die none(TAG_GLOBAL_VARIABLE);
    none.Name("d").Location(Loc().Addr(0x4));
    Die unknown(TAG_GLOBAL_VARIABLE);
    unknown.Name("e").Location(Loc().Addr(0x5)).FundType(0x4242);
    Read({s, fundFirst, modFundNext, userDefNext, none, unknown});
    EXPECT_STREQ(Global()->FindGlobal("a")->m_type->m_name, "unsigned int");
    EXPECT_STREQ(Global()->FindGlobal("b")->m_type->m_name, "char");
    EXPECT_EQ(Global()->FindGlobal("c")->m_type, UnitType("S"));
    // An entry without any type attribute counts as void. An unknown code is different: the
    // variable is kept, but its type stays null.
    EXPECT_STREQ(Global()->FindGlobal("d")->m_type->m_name, "void");
    EXPECT_EQ(Global()->FindGlobal("e")->m_type, nullptr) << "a code the table does not hold";
}

TEST_F(Dwarf1, SubroutineTypesTypedefsAndPointers) {
    Die fn(TAG_SUBROUTINE_TYPE);
    // The parameters of a function type are not read, so the child must not turn up as a variable.
    fn.Name("handler_fn").FundType(FT_INTEGER).Child(Var(TAG_FORMAL_PARAMETER, "ignored", Loc().BaseReg(14)));
    Die anonymous(TAG_SUBROUTINE_TYPE);
    Die td(TAG_TYPEDEF);
    td.Name("word").FundType(0x9502);
    Die voidPointer(TAG_POINTER);
    voidPointer.Name("vp");
    Read({fn, anonymous, td, voidPointer});
    const SymbolType* f = UnitType("handler_fn");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->m_kind, KIND_FUNCTION);
    EXPECT_STREQ(f->m_baseType->m_name, "int");
    int32_t functions = 0;
    for (const SymbolType* t = Unit()->m_types; t; t = t->m_nextType)
        functions += t->m_kind == KIND_FUNCTION ? 1 : 0;
    // The unnamed function type is made as well. It cannot be found by name, so the types are
    // counted.
    EXPECT_EQ(functions, 2);
    EXPECT_EQ(UnitType("word")->m_kind, KIND_TYPEDEF);
    EXPECT_STREQ(UnitType("word")->m_baseType->m_name, "unsigned short int");
    // A pointer entry without a type attribute points to void.
    EXPECT_STREQ(UnitType("vp")->m_baseType->m_name, "void");
    EXPECT_EQ(Global()->FindGlobal("ignored"), nullptr);
}

TEST_F(Dwarf1, MembersChainInOrderWithBitFields) {
    Die s(TAG_STRUCTURE);
    s.Name("Regs").ByteSize(12);
    s.Child(Die(TAG_MEMBER).Name("a").FundType(FT_INTEGER).Location(Loc().Const(0).Add()));
    // The location gives the byte and the bit attributes give the place inside it, which the
    // parser joins to one offset in bits.
    s.Child(Die(TAG_MEMBER)
                .Name("flags")
                .FundType(FT_UNSIGNED_INTEGER)
                .ByteSize(4)
                .BitOffset(3)
                .BitSize(5)
                .Location(Loc().Const(4).Add()));
    // A bit size without a byte size is a plain member.
    s.Child(Die(TAG_MEMBER).Name("plain").FundType(FT_CHAR).BitSize(2).Location(Loc().Addr(8).Add()));
    // This member and the next have no usable location: one has none and the other names a base
    // register. Both are left out, and the chain continues with the member after them.
    s.Child(Die(TAG_MEMBER).Name("noLocation").FundType(FT_CHAR));
    s.Child(Die(TAG_MEMBER).Name("onFrame").FundType(FT_CHAR).Location(Loc().BaseReg(1).Const(9).Add()));
    s.Child(Die(TAG_MEMBER).Name("last").FundType(FT_CHAR).Location(Loc().Const(10).Add()));
    Die u(TAG_UNION);
    u.Name("U").ByteSize(4).Child(
        Die(TAG_MEMBER).Name("w").FundType(FT_INTEGER).Location(Loc().Const(0).Add()));
    Read({s, u});
    const SymbolType* regs = UnitType("Regs");
    ASSERT_NE(regs, nullptr);
    EXPECT_EQ(regs->m_kind, KIND_STRUCT);
    EXPECT_EQ(regs->m_size, 12);
    EXPECT_EQ(MemberNames(regs), (std::vector<std::string>{"a", "flags", "plain", "last"}));
    const SymbolType* flags = regs->FindMember("flags");
    ASSERT_NE(flags, nullptr);
    EXPECT_EQ(flags->m_kind, KIND_BITFIELD);
    // Byte 4 and bit 3 make 4 * 8 + 3 = 35. For a bit field the offset and the size are in bits,
    // while the plain members below have offsets in bytes.
    EXPECT_EQ(flags->m_offset, 4 * 8 + 3);
    EXPECT_EQ(flags->m_size, 5);
    EXPECT_STREQ(flags->m_baseType->m_name, "unsigned int");
    const SymbolType* plain = regs->FindMember("plain");
    EXPECT_EQ(plain->m_kind, KIND_MEMBER);
    EXPECT_EQ(plain->m_offset, 8);
    EXPECT_EQ(regs->FindMember("last")->m_offset, 10);
    // Looks for the member by address in the unit's list of types: a member is linked both into
    // its structure and into the table.
    bool inTable = false;
    for (const SymbolType* t = Unit()->m_types; t; t = t->m_nextType)
        inTable |= t == flags;
    EXPECT_TRUE(inTable) << "members go to the current table";
    const SymbolType* un = UnitType("U");
    ASSERT_NE(un, nullptr);
    EXPECT_EQ(un->m_kind, KIND_UNION);
    EXPECT_EQ(MemberNames(un), (std::vector<std::string>{"w"}));
}

TEST_F(Dwarf1, NestedStructuresKeepTheirOwnMemberChains) {
    Die inner(TAG_STRUCTURE);
    inner.Name("Inner").ByteSize(2).Child(
        Die(TAG_MEMBER).Name("x").FundType(FT_CHAR).Location(Loc().Const(0).Add()));
    Die outer(TAG_STRUCTURE);
    outer.Name("Outer").ByteSize(8);
    outer.Child(Die(TAG_MEMBER).Name("first").FundType(FT_INTEGER).Location(Loc().Const(0).Add()));
    // The inner structure stands between two members of the outer one. The parser has to return to
    // the outer chain afterwards, or the second member would be added to the wrong type.
    outer.Child(inner);
    outer.Child(Die(TAG_MEMBER).Name("second").FundType(FT_INTEGER).Location(Loc().Const(4).Add()));
    Read({outer});
    EXPECT_EQ(MemberNames(UnitType("Outer")), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(MemberNames(UnitType("Inner")), (std::vector<std::string>{"x"}));
}

TEST_F(Dwarf1, EnumerationElementsInReverseOrderByWidth) {
    struct Case {
        uint32_t width;
        std::vector<std::pair<std::string, int64_t>> elements;
        std::vector<std::string> chain;
        std::vector<int32_t> values; // in chain order
    };
    // A value's width decides how it is read. One byte is signed, so 0x80 becomes -128; two bytes
    // are unsigned, so 0xFFFF stays 65535; four bytes fill the signed field, so 0xFFFFFFFF becomes
    // -1. The chain runs backwards, with the last element first.
    const Case cases[] = {
        {4, {{"A", 1}, {"B", 2}}, {"B", "A"}, {2, 1}},
        {1, {{"NEG", -1}, {"TOP", 127}, {"LOW", 0x80}}, {"LOW", "TOP", "NEG"}, {-128, 127, -1}},
        {2, {{"SMALL", 7}, {"BIG", 0xFFFF}}, {"BIG", "SMALL"}, {0xFFFF, 7}},
        {4, {{"HIGH", 0xFFFFFFFF}}, {"HIGH"}, {-1}},
        // No value bytes: an element takes its place in the list.
        {8, {{"X", 100}, {"Y", 200}, {"Z", 300}}, {"Z", "Y", "X"}, {2, 1, 0}},
        {0, {{"P", 5}, {"Q", 6}}, {"Q", "P"}, {1, 0}},
        {4, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        fake_load::Fake_Load_Target fresh;
        Die e(TAG_ENUMERATION);
        e.Name("E").Elements(c.width, c.elements);
        // Without the attribute the width is unknown: the type's size is 0 and the elements are
        // numbered from 0 in the order of the list, so Q, the second, gets 1.
        if (c.width != 0)
            e.ByteSize(c.width);
        Sections s = Builder().Build(UnitOf({e}));
        Dwarf1Parser parser(fresh, fresh.symbols);
        parser.SetInfoSection(s.debug.data(), static_cast<uint32_t>(s.debug.size()));
        ASSERT_EQ(parser.Parse(), 1) << fresh.warning;
        const SymbolType* type = fresh.symbols.FindTable("unit.c")->FindTypeByName("E");
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->m_kind, KIND_ENUM);
        EXPECT_EQ(type->m_size, static_cast<int32_t>(c.width));
        EXPECT_EQ(MemberNames(type), c.chain);
        std::vector<int32_t> values;
        for (const SymbolType* m = type->m_nextMember; m != nullptr; m = m->m_nextMember) {
            EXPECT_EQ(m->m_kind, KIND_LITERAL);
            // Each element is also a type of the unit's table and can be found there by its own
            // name.
            EXPECT_EQ(fresh.symbols.FindTable("unit.c")->FindTypeByName(m->m_name), m);
            values.push_back(m->m_literalValue);
        }
        EXPECT_EQ(values, c.values);
    }
}

TEST_F(Dwarf1, AnElementListCutOffInsideAnElementFails) {
    Die e(TAG_ENUMERATION);
    // The first element takes 4 bytes of value and 2 of text. Two bytes are left, fewer than the
    // value of the next element needs.
    e.Name("E").ByteSize(4).Block4(AT_ELEMENT_LIST, {0, 0, 0, 1, 'A', 0, 0, 0});
    EXPECT_EQ(ParseUnit({e}), 0);
    EXPECT_NE(target.warning.find("enumeration element runs past the end of element_list"), std::string::npos)
        << target.warning;
}

// ---- Arrays ------------------------------------------------------------------------------------

// An array type and a global variable of that type, by which the tests find the array.
std::vector<Die> ArrayVar(const std::string& name, const Subscr& subscripts, uint32_t address) {
    Die array(TAG_ARRAY);
    // The array has no name, so the variable refers to it by its label. That is why these tests
    // reach the array through the type of the variable.
    array.Label(name + "_type").Subscripts(subscripts);
    Die var(TAG_GLOBAL_VARIABLE);
    var.Name(name).Location(Loc().Addr(address)).UserDefType(name + "_type");
    return {array, var};
}

// Flattens the groups into one list of entries in the same order, ready to become the children of
// a single unit.
std::vector<Die> Join(std::vector<std::vector<Die>> groups) {
    std::vector<Die> all;
    for (std::vector<Die>& g : groups)
        for (Die& d : g)
            all.push_back(std::move(d));
    return all;
}

TEST_F(Dwarf1, ArraysOfArraysAreSizedByTheFixUpPass) {
    // High bounds 9 and 3 make lengths 10 and 4. The inner array takes 4 chars, or 4 bytes, and
    // the outer one 10 of those, or 40. The inner size has to be known before the outer one can be
    // worked out.
    Read(ArrayVar("grid", Subscr().Dim(0, 0, 9).Dim(0, 0, 3).ElementFund(FT_CHAR), 0x40));
    const SymbolType* outer = Global()->FindGlobal("grid")->m_type;
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->m_kind, KIND_ARRAY);
    EXPECT_EQ(outer->m_length, 10);
    EXPECT_EQ(outer->m_size, 40);
    const SymbolType* inner = outer->m_baseType;
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->m_kind, KIND_ARRAY);
    EXPECT_EQ(inner->m_length, 4);
    EXPECT_EQ(inner->m_size, 4);
    ASSERT_NE(inner->m_baseType, nullptr);
    EXPECT_STREQ(inner->m_baseType->m_name, "char");
    int32_t arrays = 0;
    for (const SymbolType* t = Unit()->m_types; t; t = t->m_nextType)
        arrays += t->m_kind == KIND_ARRAY ? 1 : 0;
    EXPECT_EQ(arrays, 2) << "both arrays belong to the current table";
}

TEST_F(Dwarf1, EverySubscriptFormatIsReadToItsEnd) {
    // Formats whose high bound is a location leave the length 0; every format's bytes are passed over
    // exactly, so the element type after them is found.
    const char* names[8] = {"a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7"};
    std::vector<std::vector<Die>> groups;
    for (uint8_t format = 0; format < 8; ++format)
        groups.push_back(
            ArrayVar(names[format], Subscr().Dim(format, 2, 5).ElementFund(FT_INTEGER), 0x100 + format));
    Read(Join(std::move(groups)));
    for (uint8_t format = 0; format < 8; ++format) {
        SCOPED_TRACE(static_cast<int>(format));
        const SymbolType* type = Global()->FindGlobal(names[format])->m_type;
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->m_kind, KIND_ARRAY);
        // In the even formats the high bound is a constant. In the odd ones it is an expression,
        // so neither a length nor a size can be worked out.
        const bool constantHigh = (format & 1) == 0;
        EXPECT_EQ(type->m_length, constantHigh ? 6 : 0);
        EXPECT_EQ(type->m_size, constantHigh ? 24 : 0);
        ASSERT_NE(type->m_baseType, nullptr);
        EXPECT_STREQ(type->m_baseType->m_name, "int");
    }
}

TEST_F(Dwarf1, ArrayElementsOfEveryTypeAttribute) {
    Die s(TAG_STRUCTURE);
    s.Label("S").Name("S").ByteSize(6);
    // The structure is added last, so its size is not known yet when the arrays are read, and the
    // sizes depend on the pass that follows.
    Read(Join({ArrayVar("ofS", Subscr().Dim(4, 0, 2).Dim(0, 0, 1).ElementUserDef("S"), 0x10),
               ArrayVar("ofPtr", Subscr().Dim(0, 0, 4).ElementModUd({MOD_POINTER_TO}, "S"), 0x20),
               ArrayVar("ofCharPtr", Subscr().Dim(0, 0, 1).ElementModFund({MOD_POINTER_TO}, FT_CHAR), 0x30),
               ArrayVar("bare", Subscr().Dim(0, 0, 7), 0x40),
               {s}}));
    const SymbolType* S = UnitType("S");
    const SymbolType* ofS = Global()->FindGlobal("ofS")->m_type;
    ASSERT_NE(ofS, nullptr);
    EXPECT_EQ(ofS->m_length, 3);
    ASSERT_NE(ofS->m_baseType, nullptr);
    EXPECT_EQ(ofS->m_baseType->m_baseType, S) << "the innermost array's pending element is resolved";
    // Two structures of 6 bytes make 12 for the inner array, and three of those make 36 for the
    // outer one.
    EXPECT_EQ(ofS->m_baseType->m_size, 12);
    EXPECT_EQ(ofS->m_size, 36);
    const SymbolType* ofPtr = Global()->FindGlobal("ofPtr")->m_type;
    ASSERT_NE(ofPtr->m_baseType, nullptr);
    EXPECT_EQ(ofPtr->m_baseType->m_kind, KIND_POINTER);
    EXPECT_EQ(ofPtr->m_baseType->m_baseType, S);
    // Five pointers of 4 bytes each; the size of the structure they point to plays no part.
    EXPECT_EQ(ofPtr->m_size, 20);
    const SymbolType* ofCharPtr = Global()->FindGlobal("ofCharPtr")->m_type;
    EXPECT_EQ(ofCharPtr->m_baseType->m_kind, KIND_POINTER);
    EXPECT_STREQ(ofCharPtr->m_baseType->m_baseType->m_name, "char");
    const SymbolType* bare = Global()->FindGlobal("bare")->m_type;
    EXPECT_STREQ(bare->m_baseType->m_name, "void");
    // A missing element type counts as void, whose size is 0, so eight elements still take up
    // nothing.
    EXPECT_EQ(bare->m_size, 0);
}

TEST_F(Dwarf1, ArraysWithoutDimensionsAreDroppedAndCutOffSubscriptsFail) {
    Die none(TAG_ARRAY);
    none.Label("none_type");
    Die noneVar(TAG_GLOBAL_VARIABLE);
    noneVar.Name("none").Location(Loc().Addr(0x10)).UserDefType("none_type");
    // None of the three yields an array, but that is no error: Read also requires that no warning
    // was given.
    Read(Join({{none, noneVar},
               ArrayVar("onlyElement", Subscr().ElementFund(FT_CHAR), 0x20),
               ArrayVar("unknownFormat", Subscr().Dim(0, 0, 1).Raw({9, 0, 0}), 0x30)}));
    for (const char* name : {"none", "onlyElement", "unknownFormat"}) {
        ASSERT_NE(Global()->FindGlobal(name), nullptr) << name;
        // The variable itself stays. The reference to its array leads nowhere and leaves the type
        // null, so code that uses the type has to allow for that.
        EXPECT_EQ(Global()->FindGlobal(name)->m_type, nullptr) << name << ": no array was made";
    }

    Subscr cut = Subscr().Dim(2, 0, 1);
    // Takes a single byte off the end. Unlike an unknown format, a subscript that is cut short
    // makes the whole parse fail.
    cut.value.bytes.data.resize(cut.value.bytes.data.size() - 1);
    EXPECT_EQ(ParseUnit(ArrayVar("cut", cut, 0x40)), 0);
    EXPECT_NE(target.warning.find("a subscript runs past the end of subscr_data"), std::string::npos)
        << target.warning;
}

// ---- The entry chain ---------------------------------------------------------------------------

TEST_F(Dwarf1, AttributesOfEveryFormArePassedOver) {
    Die g(TAG_GLOBAL_VARIABLE);
    // The low four bits of an attribute's number give its form and so its length: 0x0132 has form
    // 2, a reference of 4 bytes. None of these attributes is known to the parser, and if it passed
    // over one with the wrong length, the name, type and location after them would be misread.
    g.Raw(0x0011, {0, 0, 0, 1})                // address
        .Raw(0x0132, {0, 0, 0, 0})             // reference
        .Block2(0x0143, {1, 2, 3})             // block2
        .Block4(0x0154, {4, 5})                // block4
        .Data2(0x0165, 7)                      // data2
        .Data4(0x0176, 8)                      // data4
        .Raw(0x0187, {1, 2, 3, 4, 5, 6, 7, 8}) // data8
        .Str(0x0198, "skipped")                // string
        .Raw(0x01A9, {9, 9, 9, 9})             // another form: 4 bytes
        .Raw(0x01B0, {9, 9, 9, 9})
        .Name("survivor")
        .FundType(FT_CHAR)
        .Location(Loc().Addr(0x44));
    Read({g});
    const Symbol* s = Global()->FindGlobal("survivor");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->m_location, 0x44);
    EXPECT_STREQ(s->m_type->m_name, "char");
}

TEST_F(Dwarf1, PaddingAndUnknownTagsArePassedOver) {
    Die label(TAG_LABEL);
    label.Name("lab").LowPc(0x10).Child(Function("insideUnknown", 0x10, 0x20));
    Builder b;
    // Entries of 5 and 4 bytes are too short for a tag; a tag-0 entry with attributes is padding too.
    b.leader = {0, 0, 0, 5, 0xAA, 0, 0, 0, 4};
    ASSERT_EQ(ParseSections(
                  b.Build({Die(TAG_PADDING).Name("pad"), UnitOf({label, Function("after", 0x30, 0x40)})})),
              1)
        << target.warning;
    EXPECT_NE(Scope("after"), nullptr);
    EXPECT_EQ(Scope("insideUnknown"), nullptr) << "an unknown tag's children are not read";
    EXPECT_EQ(target.warning, "");
}

TEST_F(Dwarf1, AZeroLengthEntryOrASiblingThatDoesNotLeadForwardEndsTheChain) {
    {
        Builder b;
        b.trailer = {0, 0, 0, 0};
        Sections first = b.Build({UnitOf({Function("before", 0x10, 0x20)})});
        Sections second = Builder().Build({UnitOf({Function("after", 0x30, 0x40)})});
        // The second set of entries is complete and readable. That its function is missing shows
        // that the chain ended at the zero length and not because of bad data.
        first.debug.insert(first.debug.end(), second.debug.begin(), second.debug.end());
        ASSERT_EQ(ParseSections(first), 1) << target.warning;
        EXPECT_NE(Scope("before"), nullptr);
        EXPECT_EQ(Scope("after"), nullptr) << "nothing after the zero-length entry is read";
        EXPECT_EQ(target.warning, "");
    }
    struct Case {
        const char* what;
        Die first;
    };
    Die backward = Function("first", 0x10, 0x20);
    // Following a sibling that points backwards would read the same entries again without end, so
    // the parser stops there instead.
    backward.SiblingAt(0);
    Die intoItself = Function("first", 0x10, 0x20);
    intoItself.SiblingAt(6);
    Die none = Function("first", 0x10, 0x20);
    none.NoSibling();
    const Case cases[] = {{"backward", backward}, {"inside the entry", intoItself}, {"no sibling", none}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake_load::Fake_Load_Target fresh;
        // The unit header sits before the function, so a sibling of 0 leads back to it.
        Sections s = Builder().Build(UnitOf({c.first, Function("second", 0x30, 0x40)}));
        Dwarf1Parser parser(fresh, fresh.symbols);
        parser.SetInfoSection(s.debug.data(), static_cast<uint32_t>(s.debug.size()));
        ASSERT_EQ(parser.Parse(), 1) << fresh.warning;
        EXPECT_EQ(fresh.warning, "");
        SymbolTable* t = fresh.symbols.FindTable("unit.c");
        ASSERT_NE(t, nullptr);
        EXPECT_NE(t->FindScopeByName("first"), nullptr) << "the entry itself is read";
        // Without a usable sibling the parser cannot tell where the next entry on this level
        // starts. It ends the chain quietly and reports success.
        EXPECT_EQ(t->FindScopeByName("second"), nullptr);
    }
}

TEST_F(Dwarf1, LengthsAndOffsetsPastTheSectionFail) {
    struct Case {
        const char* what;
        Sections sections;
        const char* message;
    };
    std::vector<Case> cases;
    {
        Sections s = Builder().Build(UnitOf({}));
        // Only the lowest byte of the length is changed, which is enough because the section is
        // shorter than 255 bytes.
        s.debug[3] = static_cast<uint8_t>(s.debug.size() + 1); // the unit's length
        cases.push_back({"an entry longer than the section", s, "runs past the end of the section"});
    }
    {
        Builder b;
        b.trailer = {0, 0};
        cases.push_back(
            {"a cut-off length", b.Build(UnitOf({})), "the length of an entry runs past the end of"});
    }
    {
        Die f = Function("f", 0x10, 0x20);
        f.SiblingAt(0x10000);
        cases.push_back(
            {"a sibling past the section", Builder().Build({f}), "sibling offset 0x10000 lies past"});
    }
    {
        Die g(TAG_GLOBAL_VARIABLE);
        // The second location consists of its two length bytes only. They promise 0x40 bytes that
        // the entry does not have.
        g.Name("g").Location(Loc().Addr(4)).Data2(AT_LOCATION, 0x40);
        cases.push_back({"a block past its entry", Builder().Build({g}), "runs past the end of its entry"});
    }
    {
        Die g(TAG_GLOBAL_VARIABLE);
        // The name has no closing zero, so the search for its end would leave the entry.
        g.Name("g").Location(Loc().Addr(4)).Raw(AT_NAME, {'a', 'b'});
        cases.push_back({"a text without its end", Builder().Build({g}), "runs past the end of its entry"});
    }
    {
        Die g(TAG_GLOBAL_VARIABLE);
        // Form 5 is a value of two bytes, but the entry ends after one.
        g.Name("g").Location(Loc().Addr(4)).Raw(0x0055, {0});
        cases.push_back(
            {"a value cut off by the entry", Builder().Build({g}), "runs past the end of its entry"});
    }
    {
        Die g(TAG_GLOBAL_VARIABLE);
        g.Name("g").Location(Loc().Addr(4)).Data4(AT_USER_DEF_TYPE, 0x8000);
        cases.push_back(
            {"a type reference past the section", Builder().Build({g}), "type reference 0x8000 lies past"});
    }
    {
        Die g(TAG_GLOBAL_VARIABLE);
        // After the modifier come the four bytes of the reference, highest byte first: 00 00 80
        // 00, or 0x8000.
        g.Name("g").Location(Loc().Addr(4)).Block2(AT_MOD_U_D_TYPE, {MOD_POINTER_TO, 0, 0, 0x80, 0});
        cases.push_back({"a modified reference past the section", Builder().Build({g}),
                         "type reference 0x8000 lies past"});
    }
    {
        Die g(TAG_GLOBAL_VARIABLE);
        // The block holds a modifier but not the two bytes of the type that it applies to.
        g.Name("g").Location(Loc().Addr(4)).Block2(AT_MOD_FUND_TYPE, {MOD_POINTER_TO});
        cases.push_back({"a modified type without its type", Builder().Build({g}), "shorter than its type"});
    }
    {
        Die child = Function("f", 0x10, 0x20);
        Die unit = UnitOf({child});
        Sections s = Builder().Build(unit);
        // The function's length, past the unit's children but inside the section.
        const uint32_t at = s.debug[3];
        // The first child starts where the unit's own entry ends, so the unit's length is also the
        // child's offset. The child then claims 0x60 bytes, and the added zeros keep that inside
        // the section, so that only the check against the parent can catch it.
        s.debug[at + 3] = 0x60;
        s.debug.resize(0x100, 0);
        cases.push_back(
            {"a child longer than its parent's children", s, "past the end of its parent's children"});
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake_load::Fake_Load_Target fresh;
        Dwarf1Parser parser(fresh, fresh.symbols);
        parser.SetInfoSection(c.sections.debug.data(), static_cast<uint32_t>(c.sections.debug.size()));
        EXPECT_EQ(parser.Parse(), 0);
        EXPECT_NE(fresh.warning.find(c.message), std::string::npos) << fresh.warning;
        // Whatever the cause, the message also has to say where in .debug the trouble was found.
        EXPECT_NE(fresh.warning.find(" at .debug offset 0x"), std::string::npos) << fresh.warning;
    }
}

TEST_F(Dwarf1, DeepNestingFailsInsteadOfExhaustingTheStack) {
    Die innermost(TAG_LEXICAL_BLOCK);
    innermost.LowPc(0).HighPc(1);
    Die chain = innermost;
    // Wraps the block 250 times from the inside out. With the function and the unit around it, the
    // depth is well over the limit of 200, where the parser gives up with an ordinary failure.
    for (int n = 0; n < 250; ++n) {
        Die outer(TAG_LEXICAL_BLOCK);
        outer.LowPc(0).HighPc(1).Child(std::move(chain));
        chain = std::move(outer);
    }
    EXPECT_EQ(ParseUnit({Function("f", 0, 2, {chain})}), 0);
    EXPECT_NE(target.warning.find("nest deeper than 200 levels"), std::string::npos) << target.warning;
}

TEST_F(Dwarf1, ATypeChainThatLeadsBackToItselfFails) {
    Die a(TAG_TYPEDEF);
    // The two typedefs name each other, so following their bases would go from A to B and back
    // without end. The parser must notice this and report it.
    a.Label("A").Name("A").UserDefType("B");
    Die b(TAG_TYPEDEF);
    b.Label("B").Name("B").UserDefType("A");
    EXPECT_EQ(ParseUnit({a, b}), 0);
    EXPECT_NE(target.warning.find("leads back to itself"), std::string::npos) << target.warning;
}

TEST_F(Dwarf1, NoSectionsReadNothing) {
    // Neither section is set. Having nothing to read counts as success, and no warning is given.
    Dwarf1Parser parser(target, target.symbols);
    EXPECT_EQ(parser.Parse(), 1);
    EXPECT_EQ(target.warning, "");
}

// ---- A whole program -----------------------------------------------------------------------------

TEST_F(Dwarf1, TheSampleProgramReadsWhole) {
    // Reads one program that combines a producer, line rows, a function with a parameter and a
    // global array. The checks are loose on purpose, as the exact values are covered by the tests
    // above.
    ASSERT_EQ(ParseSections(dwarf1_build::Sample()), 1) << target.warning;
    EXPECT_EQ(target.fileType, "Sample C 1.0 : ELF/DWARF 1.1");
    SymbolTable* t = target.symbols.FindTable("engine.c");
    ASSERT_NE(t, nullptr);
    EXPECT_GT(t->CountLines(), 0);
    ScopeBlock* tick = t->FindScopeByName("tick");
    ASSERT_NE(tick, nullptr);
    EXPECT_NE(tick->FindParameter("state"), nullptr);
    const Symbol* table = Global()->FindGlobal("table");
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->m_type, nullptr);
    EXPECT_EQ(table->m_type->m_kind, KIND_ARRAY);
    EXPECT_GT(table->m_type->m_size, 0);
}

} // namespace
