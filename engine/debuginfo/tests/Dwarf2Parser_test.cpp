/*
 * Builds small DWARF 2 inputs in memory and checks what the parser makes of them. Each input
 * starts as a tree of Die objects; Builder turns the tree into section bytes, and ParseSections
 * reads those into a Fake_Load_Target, whose symbol tables, entry tables, file type and warning
 * text the tests then inspect. ParseSections returns 1 on success and 0 on failure, with the
 * reason in the target's warning. The target's type has to be set before parsing wherever
 * placement, pointer size or entry tables matter, because the same DIEs give different symbols on
 * the eTPU and on the CPU32. Later tests feed damaged sections, resolve source names against real
 * temporary folders, and read a larger generated sample.
 */
#include "common/Target_Type.h"
#include "engine/debuginfo/Dwarf2Parser.h"

#include "engine/debuginfo/Register_Table.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/SymbolValue.h"
#include "engine/debuginfo/tests/Dwarf_Parse_Helper.h"
#include "engine/debuginfo/tests/Dwarf_Samples.h"
#include "platform/win/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace dwarf_build;

// The same DWARF means different things on the two targets: a pointer is 3 bytes on the eTPU and 4
// on the CPU32, register 17 is CHAN on the one while register 3 is D3 on the other, and entry
// tables count on the eTPU alone.
constexpr int32_t kEtpu = target_type::ETPU_SIM;
constexpr int32_t kCpu32 = target_type::SIM32;

// Searches the register table row by row up to REGISTER_TERMINATOR, so that expectations can name
// a register instead of fixing its row number. An unknown name gives -1, which is no valid row.
int32_t RowOf(const char* name) {
    for (int32_t row = 0; row < REGISTER_TERMINATOR; ++row)
        if (std::string(GetRegisterNameFromRow(row)) == name)
            return row;
    return -1;
}

// A unit without a line program (its DIEs go to its own table) holding an "int" and the given DIEs.
Die UnitOf(std::vector<Die> children, const std::string& producer = "ZELT cc 1.0") {
    // The unit is named "unit.c", the name UnitTable() looks up. It has no AT_STMT_LIST, so
    // functions in it without a decl_file land in that same table.
    Die unit(TAG_COMPILE_UNIT);
    unit.Str(AT_PRODUCER, producer).Name("unit.c");
    // Gives the label "int" that Var() and many tests refer to: 4 bytes with encoding 5, which the
    // parser reads as a signed 32-bit integer. It comes before the caller's DIEs, so its offset
    // stays small; the test of the forms needs it below 0x80.
    unit.Child(Die(TAG_BASE_TYPE).Label("int").Name("int").Data1(AT_BYTE_SIZE, 4).Data1(AT_ENCODING, 5));
    for (Die& d : children)
        unit.Child(std::move(d));
    return unit;
}

// Makes a function with code. The high address is the first one past the code, so a function from
// 0x100 to 0x140 holds 0x40 bytes. No decl_file is set; callers that test file lookup chain one
// on.
Die Function(const std::string& name, uint32_t low, uint32_t high, std::vector<Die> children = {}) {
    Die f(TAG_SUBPROGRAM);
    f.Name(name).Flag(AT_EXTERNAL).Flag(AT_PROTOTYPED).Addr(AT_LOW_PC, low).Addr(AT_HIGH_PC, high);
    for (Die& d : children)
        f.Child(std::move(d));
    return f;
}

// Makes a variable or parameter, depending on the tag, of type "int". A caller may chain another
// Type() on the result; the later one is what the parser ends up with, as the pointer and array
// tests expect.
Die Var(uint32_t tag, const std::string& name, const std::vector<uint8_t>& location) {
    Die v(tag);
    v.Name(name).Type("int").Location(location);
    return v;
}

// GoogleTest builds a new fixture for each test, so the target starts without symbols. A test that
// parses a second input makes a target of its own, since a second parse into the same one would
// mix the symbols of both.
class Dwarf2 : public ::testing::Test {
protected:
    // Returns the parser's own result, 1 or 0. Set target.type first: it is read during the parse,
    // and changing it afterwards does not move symbols already placed.
    int32_t ParseUnit(const Die& unit) { return ParseSections(target, Builder().Build(unit)); }
    int32_t Parse(const std::vector<Die>& children) { return ParseUnit(UnitOf(children)); }
    // Finds the table by the name UnitOf() gives its unit. Tests that name their units otherwise
    // have to look their tables up themselves.
    SymbolTable* UnitTable() { return target.symbols.FindTable("unit.c"); }
    // Looks among the unit's top scopes, so a function nested in another is not found here.
    // Returns null when the unit has no table as well as when no scope has the name, so callers
    // check the result before using it.
    ScopeBlock* Scope(const char* name) {
        SymbolTable* t = UnitTable();
        return t ? t->FindScopeByName(name) : nullptr;
    }

    fake_load::Fake_Load_Target target;
};

// ---- The producer --------------------------------------------------------------------------------

TEST_F(Dwarf2, TheProducerNamesTheFileType) {
    // The file type is the producer text followed by " : ELF/DWARF 2.0".
    ASSERT_EQ(ParseUnit(UnitOf({}, "Maker C 2.1")), 1) << target.warning;
    EXPECT_EQ(target.fileType, "Maker C 2.1 : ELF/DWARF 2.0");

    fake_load::Fake_Load_Target handler;
    Die unit(TAG_COMPILE_UNIT);
    // This unit has a producer as well, so it is the unit's name that keeps the text from being
    // replaced.
    unit.Str(AT_PRODUCER, "Other").Name("lib/_global_error_handler.c");
    ASSERT_EQ(ParseSections(handler, Builder().Build(unit)), 1);
    EXPECT_EQ(handler.fileType, "none") << "the error handler's unit leaves the text alone";

    fake_load::Fake_Load_Target longer;
    // The text is cut at 258 characters. The producer takes 250 of them, which leaves 8 for the 16
    // characters of the suffix, and those 8 are " : ELF/D".
    ASSERT_EQ(ParseSections(longer, Builder().Build(UnitOf({}, std::string(250, 'p')))), 1);
    EXPECT_EQ(longer.fileType, std::string(250, 'p') + " : ELF/D");
    EXPECT_EQ(longer.fileType.size(), 258u);
}

// ---- Variables and parameters --------------------------------------------------------------------

TEST_F(Dwarf2, VariablesOutsideFunctionsAreGlobal) {
    target.type = kEtpu;
    // One variable for each way of placing a global: a fixed address, a register, and an offset
    // from base register 30, which on the eTPU means memory relative to the engine.
    ASSERT_EQ(Parse({Var(TAG_VARIABLE, "g", Expr().Addr(0x100)), Var(TAG_VARIABLE, "chan", Expr().Reg(17)),
                     Var(TAG_VARIABLE, "er", Expr().Breg(30, 12))}),
              1)
        << target.warning;
    // Variables outside functions go to the global table, not to the unit's own. Labels and
    // constants at the same level are found in the unit's table instead, so a test has to ask the
    // right one.
    SymbolTable* global = target.symbols.GetGlobalTable();
    Symbol* g = global->FindGlobal("g");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->m_location, 0x100);
    EXPECT_TRUE(g->m_isAbsolute);
    ASSERT_NE(g->m_type, nullptr);
    EXPECT_STREQ(g->m_type->m_name, "int");
    Symbol* chan = global->FindGlobal("chan");
    ASSERT_NE(chan, nullptr);
    EXPECT_TRUE(chan->m_isRegister);
    EXPECT_EQ(chan->m_location, RowOf("CHAN"));
    Symbol* er = global->FindGlobal("er");
    ASSERT_NE(er, nullptr);
    EXPECT_EQ(er->m_location, 12);
    // An engine-relative symbol carries both flags: its location of 12 is an offset, and
    // m_isAbsolute alone does not tell it from a fixed address such as that of "g".
    EXPECT_TRUE(er->m_isAbsolute && er->m_isEngineRelative);
}

// A global that a header declares: GCC's defining DIE only refers back to the declaring one.
TEST_F(Dwarf2, ADefinitionTakesTheNameAndTypeOfItsDeclaration) {
    target.type = kCpu32;
    Die declared(TAG_VARIABLE);
    // The declaration has name and type but no location, and makes no symbol itself. It matters
    // only as the target of the reference below.
    declared.Label("decl").Name("shared").Type("int").Flag(AT_EXTERNAL).Flag(AT_DECLARATION);
    Die defined(TAG_VARIABLE);
    // With nothing but a reference and a location, this DIE makes a usable symbol only if the
    // parser follows the reference for both the name and the type.
    defined.Ref(AT_SPECIFICATION, "decl").Location(Expr().Addr(0x300));
    // A definition with a name and type of its own keeps them.
    Die other(TAG_VARIABLE);
    other.Label("other").Name("other").Flag(AT_EXTERNAL).Flag(AT_DECLARATION);
    Die named(TAG_VARIABLE);
    named.Ref(AT_SPECIFICATION, "other").Name("renamed").Type("int").Location(Expr().Addr(0x304));
    ASSERT_EQ(Parse({std::move(declared), std::move(defined), std::move(other), std::move(named)}), 1)
        << target.warning;
    Symbol* shared = target.symbols.GetGlobalTable()->FindGlobal("shared");
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->m_location, 0x300);
    ASSERT_NE(shared->m_type, nullptr);
    EXPECT_STREQ(shared->m_type->m_name, "int");
    Symbol* renamed = target.symbols.GetGlobalTable()->FindGlobal("renamed");
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(renamed->m_location, 0x304);
    EXPECT_STREQ(renamed->m_type->m_name, "int");
    // Neither the declaration nor the definition that refers to it may register the old name: the
    // definition's own name replaces the inherited one.
    EXPECT_EQ(target.symbols.GetGlobalTable()->FindGlobal("other"), nullptr);
}

TEST_F(Dwarf2, PlacementInsideAFunctionOnTheEtpu) {
    target.type = kEtpu;
    // "masked" and "plain" have the same location expression, offset 8 from register 31. The list
    // of eTPU functions on the first is the difference that makes it channel-relative; without the
    // list the parameter is merely absolute.
    Die withMask = Var(TAG_FORMAL_PARAMETER, "masked", Expr().Breg(31, 8));
    withMask.Block(AT_ETPU_FUNCTIONS, {2, 5});
    ASSERT_EQ(Parse({Function("f", 0x100, 0x140,
                              {std::move(withMask), Var(TAG_FORMAL_PARAMETER, "plain", Expr().Breg(31, 8)),
                               Var(TAG_VARIABLE, "er", Expr().Breg(30, 8)),
                               Var(TAG_VARIABLE, "chan", Expr().Reg(17)),
                               Var(TAG_VARIABLE, "cf", Expr().Reg(17).PlusUconst(4)),
                               Var(TAG_VARIABLE, "at", Expr().Addr(0x300))})}),
              1)
        << target.warning;
    ScopeBlock* f = Scope("f");
    ASSERT_NE(f, nullptr);
    Symbol* masked = f->FindParameter("masked");
    ASSERT_NE(masked, nullptr);
    EXPECT_EQ(masked->m_location, 8);
    EXPECT_TRUE(masked->m_isAbsolute && masked->m_isChannelRelative);
    // Each function number sets one bit of the mask: functions 2 and 5 give 4 + 32 = 0x24.
    EXPECT_EQ(masked->m_functionMask, 0x24u);
    Symbol* plain = f->FindParameter("plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->m_isAbsolute);
    EXPECT_FALSE(plain->m_isChannelRelative);
    // Inside a function, variables in memory that is not on a frame are filed as statics ("er",
    // "cf", "at"), while one that lives in a register is a local ("chan"). FindStatic and
    // FindLocal are therefore not interchangeable here.
    Symbol* er = f->FindStatic("er");
    ASSERT_NE(er, nullptr);
    EXPECT_EQ(er->m_location, 8);
    EXPECT_TRUE(er->m_isAbsolute && er->m_isEngineRelative);
    Symbol* chan = f->FindLocal("chan");
    ASSERT_NE(chan, nullptr);
    EXPECT_TRUE(chan->m_isRegister);
    EXPECT_EQ(chan->m_location, RowOf("CHAN"));
    // The expression names register 17 and then adds 4. The addition turns it from the register
    // itself, as for "chan", into a memory location with offset 4.
    Symbol* cf = f->FindStatic("cf");
    ASSERT_NE(cf, nullptr);
    EXPECT_EQ(cf->m_location, 4);
    EXPECT_TRUE(cf->m_isAbsolute);
    Symbol* at = f->FindStatic("at");
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->m_location, 0x300);
}

TEST_F(Dwarf2, PlacementInsideAFunctionOnTheCpu32) {
    target.type = kCpu32;
    // A prototype has parameters but no code. Its unnamed parameter must not open a scope or be
    // added to the function that follows.
    Die prototype(TAG_SUBPROGRAM);
    prototype.Name("callee").Flag(AT_EXTERNAL).Flag(AT_PROTOTYPED).Flag(AT_DECLARATION);
    prototype.Child(Die(TAG_FORMAL_PARAMETER).Type("int"));
    Die signature(TAG_SUBROUTINE_TYPE);
    // The parameter of a function type has a frame-based location with no function around it. Read
    // as an ordinary variable it would fail the parse as lying outside any function, so success
    // here shows that the contents of the type are passed over.
    signature.Label("sig").Type("int").Child(Var(TAG_FORMAL_PARAMETER, "inSignature", Expr().Fbreg(0)));
    ASSERT_EQ(
        Parse({std::move(prototype), std::move(signature),
               Function("f", 0x200, 0x280,
                        {Var(TAG_FORMAL_PARAMETER, "p", Expr().Fbreg(8)),
                         Var(TAG_VARIABLE, "b", Expr().Breg(14, 8)), Var(TAG_VARIABLE, "l", Expr().Fbreg(-4)),
                         Var(TAG_VARIABLE, "r", Expr().Reg(3)),
                         Die(TAG_VARIABLE).Name("optimisedOut").Type("int")})}),
        1)
        << target.warning;
    ScopeBlock* f = Scope("f");
    ASSERT_NE(f, nullptr);
    // Just "p" counts. The parameters of the prototype and of the function type stand before "f"
    // in the unit and would raise this number if they leaked into it.
    EXPECT_EQ(f->CountParameters(), 1);
    Symbol* p = f->FindParameter("p");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_location, 8);
    Symbol* b = f->FindLocal("b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->m_location, 8);
    // An offset from base register 14 is taken as a plain frame offset, so none of the placement
    // flags is set and the location is simply 8.
    EXPECT_FALSE(b->m_isAbsolute || b->m_isChannelRelative || b->m_isEngineRelative || b->m_isRegister);
    Symbol* l = f->FindLocal("l");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->m_location, -4);
    Symbol* r = f->FindLocal("r");
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->m_isRegister);
    // The DWARF register number 3 is translated to a row of the register table, so the expected
    // value is the row of D3 rather than 3.
    EXPECT_EQ(r->m_location, RowOf("D3"));
    EXPECT_EQ(f->FindLocal("optimisedOut"), nullptr) << "a variable without a location is skipped";
    EXPECT_EQ(target.symbols.FindGlobalByName("inSignature"), nullptr);
    EXPECT_EQ(Scope("callee"), nullptr) << "a prototype makes no function";
}

TEST_F(Dwarf2, VariablesThatCannotBePlacedFailTheParse) {
    struct Case {
        // The DIE is moved out when its case runs, so each case can be used once.
        const char* what;
        Die die;
        const char* words;
    };
    std::vector<Case> cases;
    cases.push_back(
        {"frame-based outside a function", Var(TAG_VARIABLE, "v", Expr().Fbreg(-4)), "outside any function"});
    // A fixed address followed by a dereference depends on memory contents, so it gives no
    // location that a symbol could hold. The parser has to refuse it rather than keep the address
    // 4.
    cases.push_back({"unknown operation in a function",
                     Function("f", 0, 4, {Var(TAG_VARIABLE, "v", Expr().Addr(4).Op(OP_DEREF))}),
                     "cannot be evaluated"});
    for (Case& c : cases) {
        // A target for each case, because symbols made before a failure stay in it, and so that
        // the warning belongs to this case.
        fake_load::Fake_Load_Target t;
        t.type = kCpu32;
        EXPECT_EQ(ParseSections(t, Builder().Build(UnitOf({std::move(c.die)}))), 0) << c.what;
        EXPECT_NE(t.warning.find(c.words), std::string::npos) << c.what << ": " << t.warning;
    }
}

// ---- Functions and scopes ------------------------------------------------------------------------

TEST_F(Dwarf2, FunctionsScopesAndFrameBases) {
    target.type = kEtpu;
    Die thread = Function("thread", 0x400, 0x480);
    // The list of functions makes this a thread: its type kind becomes KIND_ETPU_THREAD, where
    // "framed", which has no list, stays KIND_FUNCTION. Functions 1 and 3 give the mask 2 + 8 =
    // 0xA.
    thread.Block(AT_ETPU_FUNCTIONS, {1, 3})
        .Block(AT_FRAME_BASE, Expr().Reg(31))
        .Udata(AT_START_SCOPE, 8)
        .Type("int");
    Die framed = Function("framed", 0x480, 0x4C0);
    // The frame base is an address formed from register 31 plus 0, not the register itself. The
    // two shapes yield different symbols: "__SF_REG__" for the register, "__SF_CFVAR__" with the
    // channel-relative flag for the address.
    framed.Block(AT_FRAME_BASE, Expr().Breg(31, 0));
    Die listed = Function("listed", 0x4C0, 0x500);
    listed.Data4(AT_FRAME_BASE, 0x20); // a location list: nothing to take
    Die nested = Function("nested", 0x420, 0x430, {Var(TAG_VARIABLE, "n", Expr().Reg(17))});
    Die block(TAG_LEXICAL_BLOCK);
    block.Addr(AT_LOW_PC, 0x410).Addr(AT_HIGH_PC, 0x418).Child(Var(TAG_VARIABLE, "inner", Expr().Reg(17)));
    // The order counts: child scopes are linked in the order of their DIEs, so the block becomes
    // the first child and the nested function its next sibling.
    thread.Child(std::move(block)).Child(std::move(nested));
    ASSERT_EQ(Parse({std::move(thread), std::move(framed), std::move(listed)}), 1) << target.warning;

    ScopeBlock* t = Scope("thread");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->m_entryAddr, 0x400u);
    // AT_START_SCOPE is an offset from the low address, so 0x400 + 8 = 0x408. The entry stays at
    // 0x400, and the code size is measured from there: 0x480 - 0x400 = 0x80.
    EXPECT_EQ(t->m_startAddr, 0x408u);
    EXPECT_EQ(t->m_endAddr, 0x480u);
    EXPECT_EQ(t->m_exitAddr, 0x480u);
    EXPECT_EQ(t->m_codeSize, 0x80);
    Symbol* symbol = t->m_functionSymbol;
    EXPECT_EQ(symbol->m_location, 0x400);
    EXPECT_TRUE(symbol->m_isAbsolute);
    EXPECT_EQ(symbol->m_functionMask, 0xAu);
    ASSERT_NE(symbol->m_type, nullptr);
    EXPECT_EQ(symbol->m_type->m_kind, uint32_t(KIND_ETPU_THREAD));
    ASSERT_NE(symbol->m_type->m_baseType, nullptr);
    EXPECT_STREQ(symbol->m_type->m_baseType->m_name, "int") << "the return type";
    ASSERT_NE(t->m_frameBase, nullptr);
    EXPECT_STREQ(t->m_frameBase->m_name, "__SF_REG__");
    EXPECT_TRUE(t->m_frameBase->m_isRegister);
    EXPECT_EQ(t->m_frameBase->m_location, RowOf("CHAN_BASE"));

    ScopeBlock* lexical = t->m_firstChild;
    ASSERT_NE(lexical, nullptr);
    // A lexical block has no function symbol. Code that walks the scopes must allow for null here,
    // and can tell a block from a nested function by it.
    EXPECT_EQ(lexical->m_functionSymbol, nullptr);
    EXPECT_EQ(lexical->m_startAddr, 0x410u);
    EXPECT_EQ(lexical->m_endAddr, 0x418u);
    EXPECT_NE(lexical->FindLocal("inner"), nullptr);
    ScopeBlock* inner = lexical->m_nextSibling;
    ASSERT_NE(inner, nullptr);
    ASSERT_NE(inner->m_functionSymbol, nullptr);
    EXPECT_STREQ(inner->m_functionSymbol->m_name, "nested");
    EXPECT_NE(inner->FindLocal("n"), nullptr);
    EXPECT_EQ(Scope("nested"), nullptr) << "a nested function belongs to its parent";

    ScopeBlock* f = Scope("framed");
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->m_frameBase, nullptr);
    EXPECT_STREQ(f->m_frameBase->m_name, "__SF_CFVAR__");
    EXPECT_TRUE(f->m_frameBase->m_isChannelRelative);
    EXPECT_EQ(f->m_frameBase->m_location, 0);
    EXPECT_EQ(f->m_functionSymbol->m_type->m_kind, uint32_t(KIND_FUNCTION));
    // A function without a type attribute returns void: its type still gets a base type instead of
    // a null pointer.
    EXPECT_STREQ(f->m_functionSymbol->m_type->m_baseType->m_name, "void");

    ScopeBlock* l = Scope("listed");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->m_frameBase, nullptr);
}

// The linker's shape for an assembly member function: the block of its code, with its labels, stands in
// the unit without a subprogram around it.
TEST_F(Dwarf2, ALexicalBlockOutsideAFunctionIsABlockOfTheUnit) {
    target.type = kEtpu;
    Die member(TAG_LEXICAL_BLOCK);
    // The block fills the gap between "first", which ends at 0x30, and "last", which begins at
    // 0x40, so a lookup at 0x32 can find nothing but this block.
    member.Addr(AT_LOW_PC, 0x30).Addr(AT_HIGH_PC, 0x3C);
    member.Child(Die(TAG_LABEL).Name("Pwm::Sub").Addr(AT_LOW_PC, 0x30));
    member.Child(Die(TAG_LEXICAL_BLOCK).Addr(AT_LOW_PC, 0x34).Addr(AT_HIGH_PC, 0x38));
    Die after(TAG_LABEL);
    // This label stands after the block and beside it, at unit level. It checks that the parser
    // leaves the block's scope once the block's children are done.
    after.Name("Pwm::After").Addr(AT_LOW_PC, 0x40);
    ASSERT_EQ(Parse({Function("first", 0x0, 0x30), std::move(member), std::move(after),
                     Function("last", 0x40, 0x50)}),
              1)
        << target.warning;

    SymbolTable* unit = UnitTable();
    ASSERT_NE(unit, nullptr);
    ScopeBlock* block = unit->FindTopScopeByRange(0x32);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->m_functionSymbol, nullptr);
    EXPECT_EQ(block->m_parent, nullptr);
    // Without AT_START_SCOPE the entry and the start are the same address.
    EXPECT_EQ(block->m_entryAddr, 0x30u);
    EXPECT_EQ(block->m_startAddr, 0x30u);
    EXPECT_EQ(block->m_endAddr, 0x3Cu);
    EXPECT_NE(block->FindLocal("Pwm::Sub"), nullptr);
    ASSERT_NE(block->m_firstChild, nullptr) << "a block nested in it";
    EXPECT_EQ(block->m_firstChild->m_startAddr, 0x34u);
    // The block ends with its DIE: what follows belongs to the unit again.
    EXPECT_EQ(block->FindLocal("Pwm::After"), nullptr);
    EXPECT_NE(unit->FindGlobal("Pwm::After"), nullptr);
    ASSERT_NE(Scope("first"), nullptr);
    ScopeBlock* last = Scope("last");
    ASSERT_NE(last, nullptr);
    // If the block were still open, "last" would become its child: it would then have a parent,
    // and the lookup by name above would return null.
    EXPECT_EQ(last->m_parent, nullptr);
}

TEST_F(Dwarf2, FunctionsGoToTheTableOfTheirDeclFile) {
    LineProgram first;
    // File numbers in DWARF 2 line programs count from 1, so decl_file 2 in the first unit is
    // "two.c" and decl_file 1 in the second is "three.c".
    first.files = {"one.c", "two.c"};
    LineProgram second;
    second.files = {"three.c"};
    std::vector<uint8_t> line = first.Build();
    // The two line programs lie one after the other in a single section. The second unit has to
    // name where its own begins, which is the size of the first.
    const uint32_t secondOffset = static_cast<uint32_t>(line.size());
    const std::vector<uint8_t> more = second.Build();
    line.insert(line.end(), more.begin(), more.end());

    Die a(TAG_COMPILE_UNIT);
    a.Str(AT_PRODUCER, "ZELT").Name("one.c").Data4(AT_STMT_LIST, 0);
    a.Child(Function("inTwo", 0x10, 0x20).Data1(AT_DECL_FILE, 2));
    Die b(TAG_COMPILE_UNIT);
    b.Str(AT_PRODUCER, "ZELT").Name("three.c").Data4(AT_STMT_LIST, secondOffset);
    b.Child(Function("inThree", 0x20, 0x30).Data1(AT_DECL_FILE, 1));
    // A unit without a line program: its file numbers are not those of the unit before.
    Die c(TAG_COMPILE_UNIT);
    c.Str(AT_PRODUCER, "ZELT").Name("four.c");
    // File number 2 would be "two.c" if the map of the first unit were still in use. The function
    // has to fall back to the table of its own unit, "four.c".
    c.Child(Function("inFour", 0x30, 0x40).Data1(AT_DECL_FILE, 2));
    Sections s = Builder().Build(std::vector<Unit>{{a}, {b}, {c}});
    // The builder was given DIEs alone, so the line section is put in by hand. The offsets written
    // as AT_STMT_LIST above refer to exactly these bytes.
    s.line = line;
    ASSERT_EQ(ParseSections(target, s), 1) << target.warning;
    ASSERT_NE(target.symbols.FindTable("two.c"), nullptr);
    EXPECT_NE(target.symbols.FindTable("two.c")->FindScopeByName("inTwo"), nullptr);
    EXPECT_NE(target.symbols.FindTable("three.c")->FindScopeByName("inThree"), nullptr);
    ASSERT_NE(target.symbols.FindTable("four.c"), nullptr);
    EXPECT_NE(target.symbols.FindTable("four.c")->FindScopeByName("inFour"), nullptr);
    // An extra check that the function did not end up in the table of the first unit either.
    EXPECT_EQ(target.symbols.FindTable("one.c")->FindScopeByName("inFour"), nullptr);
}

// GCC at -O2 keeps an out-of-line copy of a function it also inlines: that DIE names no file and no
// name (both are on the abstract DIE it refers to), and it goes to the table of its unit's own file.
TEST_F(Dwarf2, AnOutOfLineCopyOfAnInlinedFunctionLiesInItsUnitsFile) {
    target.type = kCpu32;
    LineProgram program;
    program.files = {"one.c", "head.h"};
    Die unit(TAG_COMPILE_UNIT);
    unit.Str(AT_PRODUCER, "GNU C17 12.2.0 -gdwarf-2").Name("one.c").Addr(AT_LOW_PC, 0x100);
    unit.Addr(AT_HIGH_PC, 0x200).Data4(AT_STMT_LIST, 0);
    unit.Child(Die(TAG_BASE_TYPE).Label("int").Name("int").Data1(AT_BYTE_SIZE, 4).Data1(AT_ENCODING, 5));
    Die abstract(TAG_SUBPROGRAM);
    // File 2 is "head.h", so the abstract DIE names a different file from the one the copy must go
    // to. With no addresses it makes no scope itself.
    abstract.Label("helper").Name("helper").Data1(AT_DECL_FILE, 2).Flag(AT_PROTOTYPED).Data1(AT_INLINE, 3);
    // The abstract DIE's block has no code either, and its variables no location.
    abstract.Child(Die(TAG_LEXICAL_BLOCK).Child(Die(TAG_VARIABLE).Name("inner").Type("int")));
    Die copy(TAG_SUBPROGRAM);
    copy.Ref(AT_ABSTRACT_ORIGIN, "helper").Addr(AT_LOW_PC, 0x120).Addr(AT_HIGH_PC, 0x160);
    // A frame-based variable can be placed only inside a function, so the copy has to open a scope
    // even though it has no name of its own.
    copy.Child(Var(TAG_VARIABLE, "count", Expr().Fbreg(-4)));
    unit.Child(std::move(abstract)).Child(std::move(copy)).Child(Function("after", 0x160, 0x180));
    Sections s = Builder().Build(unit);
    s.line = program.Build();
    ASSERT_EQ(ParseSections(target, s), 1) << target.warning;

    SymbolTable* table = nullptr;
    ScopeBlock* scope = nullptr;
    // The copy is looked up by an address within 0x120 to 0x160, since its DIE carries no name.
    // The call fills in both the table and the scope, which lets the test check the file as well
    // as the range.
    target.symbols.FindInnermostScopeByAddress(0x130, table, scope);
    ASSERT_NE(scope, nullptr);
    EXPECT_EQ(table, target.symbols.FindTable("one.c"));
    EXPECT_EQ(scope->m_entryAddr, 0x120u);
    EXPECT_EQ(scope->m_endAddr, 0x160u);
    ASSERT_NE(scope->FindLocal("count"), nullptr);
    EXPECT_EQ(scope->FindLocal("count")->m_location, -4);
    // The next function has neither decl_file nor a table on the stack either.
    target.symbols.FindInnermostScopeByAddress(0x170, table, scope);
    ASSERT_NE(scope, nullptr);
    EXPECT_STREQ(scope->m_functionSymbol->m_name, "after");
    EXPECT_EQ(table, target.symbols.FindTable("one.c"));
}

// An inlined function's abstract DIE makes nothing, and neither does its block, which has no code; the
// block's static still has its address.
TEST_F(Dwarf2, TheBlockOfAnAbstractFunctionMakesNothing) {
    target.type = kCpu32;
    Die abstract(TAG_SUBPROGRAM);
    abstract.Name("helper").Flag(AT_PROTOTYPED).Data1(AT_INLINE, 1);
    Die block(TAG_LEXICAL_BLOCK);
    block.Child(Die(TAG_VARIABLE).Name("inner").Type("int"));
    // A fixed address needs no function around it. As the abstract function opens no scope, the
    // variable goes to the global table like one at unit level.
    block.Child(Var(TAG_VARIABLE, "kept", Expr().Addr(0x300)));
    abstract.Child(std::move(block));
    ASSERT_EQ(Parse({std::move(abstract)}), 1) << target.warning;
    EXPECT_EQ(Scope("helper"), nullptr);
    Symbol* kept = target.symbols.GetGlobalTable()->FindGlobal("kept");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->m_location, 0x300);
    EXPECT_EQ(target.symbols.GetGlobalTable()->FindGlobal("inner"), nullptr);
}

TEST_F(Dwarf2, LabelsAndConstants) {
    Die big(TAG_CONSTANT);
    // The eight bytes are the IEEE 754 double for pi. The DIE has no type, so the parser must take
    // an 8-byte constant for a double from its form.
    big.Name("pi").Raw(AT_CONST_VALUE, FORM_DATA8, Bytes().U64(0x400921FB54442D18ull).data);
    // The label "nowhere" has no address and makes no symbol; that must not fail the parse. Signed
    // data keeps its sign, and a string is a valid constant value too.
    ASSERT_EQ(Parse({Die(TAG_LABEL).Name("top").Addr(AT_LOW_PC, 0x30), Die(TAG_LABEL).Name("nowhere"),
                     Die(TAG_CONSTANT).Name("limit").Type("int").Sdata(AT_CONST_VALUE, -7),
                     Die(TAG_CONSTANT).Name("greeting").Str(AT_CONST_VALUE, "hi"), std::move(big),
                     Function("f", 0, 8, {Die(TAG_LABEL).Name("loop").Addr(AT_LOW_PC, 4)})}),
              1)
        << target.warning;
    SymbolTable* unit = UnitTable();
    Symbol* top = unit->FindGlobal("top");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->m_location, 0x30);
    EXPECT_EQ(top->m_type->m_kind, uint32_t(KIND_LABEL));
    EXPECT_EQ(top->m_type->m_size, 4);
    EXPECT_EQ(unit->FindGlobal("nowhere"), nullptr);
    EXPECT_NE(Scope("f")->FindLocal("loop"), nullptr);
    Symbol* limit = unit->FindGlobal("limit");
    ASSERT_NE(limit, nullptr);
    EXPECT_TRUE(limit->m_isConstant);
    int32_t value = 0;
    // The getter returns a status, with 0 for success, and hands the number back through its
    // argument.
    EXPECT_EQ(limit->m_constantValue->GetSint32(value), 0);
    EXPECT_EQ(value, -7);
    EXPECT_STREQ(limit->m_type->m_name, "int");
    Symbol* greeting = unit->FindGlobal("greeting");
    ASSERT_NE(greeting, nullptr);
    EXPECT_EQ(greeting->m_constantValue->m_kind, int32_t(KIND_STRING));
    Symbol* pi = unit->FindGlobal("pi");
    ASSERT_NE(pi, nullptr);
    double real = 0;
    EXPECT_EQ(pi->m_constantValue->GetDouble(real), 0);
    EXPECT_DOUBLE_EQ(real, 3.141592653589793);
}

// ---- Types ---------------------------------------------------------------------------------------

TEST_F(Dwarf2, BaseTypeKindsFromEncodingAndSize) {
    // Each case is a DWARF encoding, a size in bytes and the expected kind. Encodings from 0x80 up
    // are the range for users, which the eTPU's fractional and accumulator types occupy here.
    struct Case {
        uint32_t encoding;
        uint32_t size;
        uint32_t kind;
    };
    // A size that does not fit its encoding is not an error: the kind becomes KIND_VOID and the
    // size is kept, so {5, 5} gives a void type of 5 bytes. The size check below covers these
    // cases too.
    const Case cases[] = {
        {1, 4, KIND_POINTER},      {2, 1, KIND_BIT},           {4, 4, KIND_FLOAT},
        {4, 8, KIND_DOUBLE},       {4, 12, KIND_VOID},         {5, 1, KIND_SCHAR},
        {5, 2, KIND_SINT16},       {5, 3, KIND_SINT24},        {5, 4, KIND_SINT32},
        {5, 8, KIND_SINT64},       {5, 5, KIND_VOID},          {6, 1, KIND_SCHAR},
        {6, 2, KIND_VOID},         {7, 1, KIND_UCHAR},         {7, 2, KIND_UINT16},
        {7, 3, KIND_UINT24},       {7, 4, KIND_UINT32},        {7, 8, KIND_UINT64},
        {8, 1, KIND_UCHAR},        {0x80, 1, KIND_SFRACT8},    {0x80, 2, KIND_SFRACT16},
        {0x80, 3, KIND_SFRACT24},  {0x81, 1, KIND_UFRACT8},    {0x81, 2, KIND_UFRACT16},
        {0x81, 3, KIND_UFRACT24},  {0x82, 2, KIND_SACCUM8_7},  {0x82, 3, KIND_SACCUM8_15},
        {0x83, 2, KIND_UACCUM8_8}, {0x83, 3, KIND_UACCUM8_16}, {0x82, 1, KIND_VOID},
        {0x84, 2, KIND_VOID},
    };
    std::vector<Die> dies;
    for (const Case& c : cases) {
        // Encoding and size together make the name unique, in decimal: encoding 0x80 with size 1
        // is "t128_1". The loop after the parse must build the same text to find the type.
        const std::string name = "t" + std::to_string(c.encoding) + "_" + std::to_string(c.size);
        dies.push_back(
            Die(TAG_BASE_TYPE).Name(name).Data1(AT_BYTE_SIZE, c.size).Data1(AT_ENCODING, c.encoding));
    }
    // A bit offset together with a bit size makes a bit field of its own, outside a structure. Its
    // offset and size are then in bits, 3 and 5, and the byte size of 4 is not kept in m_size.
    dies.push_back(Die(TAG_BASE_TYPE)
                       .Name("field")
                       .Data1(AT_BYTE_SIZE, 4)
                       .Data1(AT_ENCODING, 7)
                       .Data1(AT_BIT_OFFSET, 3)
                       .Data1(AT_BIT_SIZE, 5));
    // The boolean encoding with a size of one bit stays KIND_BIT rather than becoming a bit field,
    // but takes its bit offset, 6, in the same way.
    dies.push_back(Die(TAG_BASE_TYPE)
                       .Name("flag")
                       .Data1(AT_BYTE_SIZE, 1)
                       .Data1(AT_ENCODING, 2)
                       .Data1(AT_BIT_OFFSET, 6)
                       .Data1(AT_BIT_SIZE, 1));
    // A bit size without a bit offset means an array of bits: the length is 12 bits, while the
    // size stays at 2 bytes.
    dies.push_back(
        Die(TAG_BASE_TYPE).Name("bits").Data1(AT_BYTE_SIZE, 2).Data1(AT_ENCODING, 7).Data1(AT_BIT_SIZE, 12));
    ASSERT_EQ(Parse(dies), 1) << target.warning;
    // Base types are shared through the global table. Structures, unions, enumerations and
    // typedefs are looked up in the table of their unit.
    SymbolTable* global = target.symbols.GetGlobalTable();
    for (const Case& c : cases) {
        const std::string name = "t" + std::to_string(c.encoding) + "_" + std::to_string(c.size);
        SymbolType* t = global->FindTypeByName(name.c_str());
        ASSERT_NE(t, nullptr) << name;
        EXPECT_EQ(t->m_kind, c.kind) << name;
        EXPECT_EQ(t->m_size, int32_t(c.size)) << name;
    }
    SymbolType* field = global->FindTypeByName("field");
    EXPECT_EQ(field->m_kind, uint32_t(KIND_BITFIELD));
    EXPECT_EQ(field->m_offset, 3);
    EXPECT_EQ(field->m_size, 5);
    EXPECT_TRUE(field->m_standalone);
    SymbolType* flag = global->FindTypeByName("flag");
    EXPECT_EQ(flag->m_kind, uint32_t(KIND_BIT));
    EXPECT_EQ(flag->m_offset, 6);
    EXPECT_EQ(flag->m_size, 1);
    SymbolType* bits = global->FindTypeByName("bits");
    EXPECT_EQ(bits->m_kind, uint32_t(KIND_BOOL_BIT_ARRAY));
    EXPECT_EQ(bits->m_length, 12);
    EXPECT_EQ(bits->m_size, 2);
}

TEST_F(Dwarf2, PointersQualifiersTypedefsAndForwardReferences) {
    target.type = kEtpu;
    // The variable "p" comes before its pointer type, and that before the const type and "char".
    // Each reference points forward, so types can be connected only after the DIEs they name have
    // been read.
    ASSERT_EQ(
        Parse({Var(TAG_VARIABLE, "p", Expr().Addr(0x10)).Type("cp"),
               Die(TAG_POINTER).Label("cp").Data1(AT_BYTE_SIZE, 4).Type("cc"),
               Die(TAG_CONST_TYPE).Label("cc").Type("char"),
               Die(TAG_BASE_TYPE).Label("char").Name("char").Data1(AT_BYTE_SIZE, 1).Data1(AT_ENCODING, 6),
               Var(TAG_VARIABLE, "v", Expr().Addr(0x14)).Type("vi"),
               Die(TAG_VOLATILE_TYPE).Label("vi").Type("cvi"), Die(TAG_CONST_TYPE).Label("cvi").Type("int"),
               Die(TAG_TYPEDEF).Label("word").Name("word").Type("vi"),
               Var(TAG_VARIABLE, "w", Expr().Addr(0x18)).Type("word"),
               Die(TAG_POINTER).Label("vp").Type("cv"), Die(TAG_CONST_TYPE).Label("cv"),
               Var(TAG_VARIABLE, "q", Expr().Addr(0x1C)).Type("vp"),
               Die(TAG_TYPEDEF).Name("declared").Flag(AT_DECLARATION).Type("int")}),
        1)
        << target.warning;
    SymbolTable* global = target.symbols.GetGlobalTable();
    Symbol* p = global->FindGlobal("p");
    ASSERT_NE(p->m_type, nullptr);
    EXPECT_EQ(p->m_type->m_kind, uint32_t(KIND_POINTER));
    EXPECT_EQ(p->m_type->m_size, 3) << "eTPU pointers are 3 bytes whatever byte_size says";
    ASSERT_NE(p->m_type->m_baseType, nullptr) << "const char * keeps its pointee";
    EXPECT_STREQ(p->m_type->m_baseType->m_name, "char");
    Symbol* v = global->FindGlobal("v");
    ASSERT_NE(v->m_type, nullptr) << "volatile int keeps its type";
    EXPECT_STREQ(v->m_type->m_name, "int");
    Symbol* w = global->FindGlobal("w");
    // Qualifiers disappear from the chain but a typedef stays a link of its own: "w" has the
    // typedef as its type, whose base type is already "int", past the volatile and the const.
    EXPECT_EQ(w->m_type->m_kind, uint32_t(KIND_TYPEDEF));
    EXPECT_STREQ(w->m_type->m_baseType->m_name, "int");
    Symbol* q = global->FindGlobal("q");
    ASSERT_NE(q->m_type->m_baseType, nullptr);
    EXPECT_STREQ(q->m_type->m_baseType->m_name, "void") << "const void is void";
    // A typedef that is merely a declaration makes no type.
    EXPECT_EQ(UnitTable()->FindTypeByName("declared"), nullptr);

    fake_load::Fake_Load_Target cpu;
    cpu.type = kCpu32;
    // The pointer claims 2 bytes, yet the CPU32 gives it 4. As on the eTPU, the size comes from
    // the target and not from the DIE.
    ASSERT_EQ(ParseSections(cpu, Builder().Build(
                                     UnitOf({Die(TAG_POINTER).Label("p2").Data1(AT_BYTE_SIZE, 2).Type("int"),
                                             Var(TAG_VARIABLE, "p", Expr().Addr(0)).Type("p2")}))),
              1);
    Symbol* cpuPointer = cpu.symbols.FindGlobalByName("p");
    ASSERT_NE(cpuPointer, nullptr);
    ASSERT_NE(cpuPointer->m_type, nullptr);
    EXPECT_EQ(cpuPointer->m_type->m_size, 4);
}

// Every link of a long qualifier chain is referenced, by a variable and by a pointer: each reaches the
// type at the chain's end, however far along the chain it enters.
TEST_F(Dwarf2, EveryLinkOfAQualifierChainReachesItsEnd) {
    target.type = kEtpu;
    constexpr int kLinks = 40;
    std::vector<Die> dies;
    for (int i = 0; i < kLinks; ++i) {
        const std::string link = "q" + std::to_string(i);
        // The links run q0, q1 and so on to q39, and the last refers to "int". Each refers forward
        // to the next, so none can be resolved at the moment it is read.
        const std::string next = i + 1 < kLinks ? "q" + std::to_string(i + 1) : "int";
        // Const and volatile are mixed, with every third link volatile, so a resolver that follows
        // just one of the two stops early.
        Die qualifier(i % 3 == 1 ? TAG_VOLATILE_TYPE : TAG_CONST_TYPE);
        qualifier.Label(link).Type(next);
        dies.push_back(std::move(qualifier));
        Die pointer(TAG_POINTER);
        pointer.Label("p" + link).Type(link);
        dies.push_back(std::move(pointer));
        // The addresses are 4 apart and the two groups do not meet: the first ends at 0x10 + 4 *
        // 39 = 0xAC, and the second starts at 0x200.
        dies.push_back(Var(TAG_VARIABLE, "v" + link, Expr().Addr(0x10 + 4 * i)).Type(link));
        dies.push_back(Var(TAG_VARIABLE, "w" + link, Expr().Addr(0x200 + 4 * i)).Type("p" + link));
    }
    dies.push_back(Die(TAG_BASE_TYPE).Label("int").Name("int").Data1(AT_BYTE_SIZE, 3).Data1(AT_ENCODING, 5));
    ASSERT_EQ(Parse(std::move(dies)), 1) << target.warning;
    SymbolTable* global = target.symbols.GetGlobalTable();
    for (int i = 0; i < kLinks; ++i) {
        const std::string link = "q" + std::to_string(i);
        const Symbol* v = global->FindGlobal(("v" + link).c_str());
        const Symbol* w = global->FindGlobal(("w" + link).c_str());
        ASSERT_NE(v, nullptr) << link;
        ASSERT_NE(w, nullptr) << link;
        ASSERT_NE(v->m_type, nullptr) << link;
        EXPECT_STREQ(v->m_type->m_name, "int") << link;
        ASSERT_NE(w->m_type, nullptr) << link;
        EXPECT_EQ(w->m_type->m_kind, uint32_t(KIND_POINTER)) << link;
        ASSERT_NE(w->m_type->m_baseType, nullptr) << link;
        EXPECT_STREQ(w->m_type->m_baseType->m_name, "int") << link;
    }
}

TEST_F(Dwarf2, StructuresUnionsAndEnumerations) {
    Die s(TAG_STRUCTURE);
    s.Label("s").Name("s").Data1(AT_BYTE_SIZE, 8);
    // A member's place is a DWARF expression that adds its byte offset to the start of the
    // structure. A structure member without one fails the parse, while a union member without one,
    // such as "i" below, lies at 0.
    s.Child(Die(TAG_MEMBER).Name("a").Type("int").Block(AT_DATA_MEMBER_LOCATION, Expr().PlusUconst(0)));
    s.Child(Die(TAG_MEMBER)
                .Name("lo")
                .Type("int")
                .Data1(AT_BYTE_SIZE, 4)
                .Data1(AT_BIT_OFFSET, 29)
                .Data1(AT_BIT_SIZE, 3)
                .Block(AT_DATA_MEMBER_LOCATION, Expr().PlusUconst(4)));
    // A member that is just a declaration takes no room in the structure and is left out, so the
    // count below is 2 and not 3.
    s.Child(Die(TAG_MEMBER).Name("hidden").Flag(AT_DECLARATION).Type("int"));
    Die u(TAG_UNION);
    u.Name("u").Data1(AT_BYTE_SIZE, 4);
    u.Child(Die(TAG_MEMBER).Name("i").Type("int"));
    u.Child(Die(TAG_MEMBER).Name("j").Type("int").Block(AT_DATA_MEMBER_LOCATION, Expr().PlusUconst(2)));
    Die e(TAG_ENUMERATION);
    e.Name("e").Data1(AT_BYTE_SIZE, 4);
    e.Child(Die(TAG_ENUMERATOR).Name("A").Sdata(AT_CONST_VALUE, 1));
    // The enumerators use both unsigned and signed forms, to show that small positive values come
    // through either one and that -3 stays negative.
    e.Child(Die(TAG_ENUMERATOR).Name("B").Data1(AT_CONST_VALUE, 2));
    e.Child(Die(TAG_ENUMERATOR).Name("C").Sdata(AT_CONST_VALUE, -3));
    ASSERT_EQ(Parse({std::move(s), std::move(u), std::move(e),
                     Die(TAG_STRUCTURE).Name("fwd").Flag(AT_DECLARATION)}),
              1)
        << target.warning;
    SymbolTable* unit = UnitTable();
    SymbolType* st = unit->FindTypeByName("s");
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->m_kind, uint32_t(KIND_STRUCT));
    EXPECT_EQ(st->m_size, 8);
    ASSERT_EQ(st->CountMembers(), 2);
    // The type itself is the head of the list: its m_nextMember is the first member, and each
    // member leads to the next in the order of the DIEs.
    SymbolType* a = st->m_nextMember;
    EXPECT_EQ(a->m_kind, uint32_t(KIND_MEMBER));
    EXPECT_EQ(a->m_offset, 0);
    EXPECT_STREQ(a->m_baseType->m_name, "int");
    SymbolType* lo = a->m_nextMember;
    EXPECT_EQ(lo->m_kind, uint32_t(KIND_BITFIELD));
    // The offset of a bit field is in bits from the start of the structure: 4 bytes are 32 bits,
    // plus the bit offset 29, which makes 61. With a size of 3 it fills bits 61 to 63, the last of
    // the 8 bytes.
    EXPECT_EQ(lo->m_offset, 4 * 8 + 29);
    EXPECT_EQ(lo->m_size, 3);
    SymbolType* un = unit->FindTypeByName("u");
    EXPECT_EQ(un->m_kind, uint32_t(KIND_UNION));
    EXPECT_EQ(un->FindMember("i")->m_offset, 0);
    EXPECT_EQ(un->FindMember("j")->m_offset, 2);
    SymbolType* en = unit->FindTypeByName("e");
    EXPECT_EQ(en->m_kind, uint32_t(KIND_ENUM));
    std::vector<std::pair<std::string, int32_t>> literals;
    for (SymbolType* m = en->m_nextMember; m; m = m->m_nextMember)
        literals.emplace_back(m->m_name, m->m_literalValue);
    EXPECT_EQ(literals, (std::vector<std::pair<std::string, int32_t>>{{"A", 1}, {"B", 2}, {"C", -3}}));
    EXPECT_EQ(unit->FindTypeByName("fwd"), nullptr);
}

TEST_F(Dwarf2, ArraysTakeTheirDimensionsAndSizes) {
    Die grid(TAG_ARRAY);
    grid.Label("grid").Type("int");
    // An upper bound is the last index, so the length is one more: bounds 1 and 2 describe
    // int[2][3].
    grid.Child(Die(TAG_SUBRANGE).Data1(AT_UPPER_BOUND, 1)).Child(Die(TAG_SUBRANGE).Data1(AT_UPPER_BOUND, 2));
    Die cube(TAG_ARRAY);
    cube.Label("cube").Type("row");
    cube.Child(Die(TAG_SUBRANGE).Udata(AT_UPPER_BOUND, 3))
        .Child(Die(TAG_SUBRANGE).Data2(AT_UPPER_BOUND, 4))
        .Child(Die(TAG_SUBRANGE).Sdata(AT_UPPER_BOUND, 1));
    Die open(TAG_ARRAY);
    open.Label("open").Type("int").Child(Die(TAG_SUBRANGE));
    Die sized(TAG_ARRAY);
    sized.Label("sized")
        .Data1(AT_BYTE_SIZE, 100)
        .Type("int")
        .Child(Die(TAG_SUBRANGE).Data1(AT_UPPER_BOUND, 1));
    // The variable "g" precedes its array, and "sized" precedes its variable, so sizes must come
    // out the same in either order. The addresses are all 0 because placement plays no part here.
    ASSERT_EQ(Parse({Var(TAG_VARIABLE, "g", Expr().Addr(0)).Type("grid"), std::move(grid),
                     Die(TAG_TYPEDEF).Label("row").Name("row").Type("int"), std::move(cube),
                     Var(TAG_VARIABLE, "c", Expr().Addr(0)).Type("cube"), std::move(open),
                     Var(TAG_VARIABLE, "o", Expr().Addr(0)).Type("open"), std::move(sized),
                     Var(TAG_VARIABLE, "z", Expr().Addr(0)).Type("sized")}),
              1)
        << target.warning;
    SymbolTable* global = target.symbols.GetGlobalTable();
    SymbolType* g = global->FindGlobal("g")->m_type;
    ASSERT_EQ(g->m_kind, uint32_t(KIND_ARRAY));
    // Each dimension becomes an array type of its own, the first one outermost: 2 rows of 12 bytes
    // make 24, and a row is 3 elements of 4 bytes.
    EXPECT_EQ(g->m_length, 2);
    EXPECT_EQ(g->m_size, 24);
    ASSERT_NE(g->m_baseType, nullptr);
    EXPECT_EQ(g->m_baseType->m_kind, uint32_t(KIND_ARRAY));
    EXPECT_EQ(g->m_baseType->m_length, 3);
    EXPECT_EQ(g->m_baseType->m_size, 12);
    EXPECT_STREQ(g->m_baseType->m_baseType->m_name, "int");

    SymbolType* c = global->FindGlobal("c")->m_type;
    EXPECT_EQ(c->m_length, 4);
    EXPECT_EQ(c->m_baseType->m_length, 5);
    EXPECT_EQ(c->m_baseType->m_baseType->m_length, 2);
    EXPECT_EQ(c->m_baseType->m_baseType->m_size, 8) << "an element behind a typedef has its size";
    // The innermost array is 2 * 4 = 8 bytes, so the sizes have to be worked out from the inside
    // to the outside, giving 160 for the complete cube.
    EXPECT_EQ(c->m_size, 4 * 5 * 8);

    SymbolType* o = global->FindGlobal("o")->m_type;
    EXPECT_EQ(o->m_length, 0) << "no upper bound: the length is unknown";
    EXPECT_EQ(o->m_size, 0);
    EXPECT_EQ(global->FindGlobal("z")->m_type->m_size, 100) << "a byte_size given is kept";
}

// ---- eTPU entry tables ---------------------------------------------------------------------------

TEST_F(Dwarf2, EntryTablesSetTheTableBaseOnTheEtpuOnly) {
    target.type = target_type::ETPU_DBG;
    Die table(TAG_ETPU_ENTRY_TABLE);
    table.Name("entries")
        .Type("int")
        .Location(Expr().Addr(0x0840))
        .Block(AT_ETPU_FUNCTIONS, {1})
        .Data1(AT_ETPU_ENTRY_TYPE, 1);
    Die standard(TAG_ETPU_ENTRY_TABLE);
    standard.Name("std")
        .Location(Expr().Addr(0x0A80))
        .Block(AT_ETPU_FUNCTIONS, {10})
        .Data1(AT_ETPU_ENTRY_TYPE, 0);
    const Sections s = Builder().Build(UnitOf({std::move(table), std::move(standard)}));
    ASSERT_EQ(ParseSections(target, s), 1) << target.warning;
    ASSERT_EQ(target.entryTables.size(), 2u);
    // Two tables share one base. The first lies 0x40 above 0x0800 for function 1, the second 0x280
    // above it for function 10, which is 10 * 0x40.
    EXPECT_EQ(target.entryTables[0].base, 0x0800u);
    EXPECT_EQ(target.entryTables[0].function, 1);
    // Entry type 1 is the alternate layout and 0 the standard one.
    EXPECT_FALSE(target.entryTables[0].isStandard);
    EXPECT_EQ(target.entryTables[1].base, 0x0800u);
    EXPECT_EQ(target.entryTables[1].function, 10);
    EXPECT_TRUE(target.entryTables[1].isStandard);
    Symbol* entries = target.symbols.GetGlobalTable()->FindGlobal("entries");
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(entries->m_location, 0x0840);
    // The symbol keeps the table's own address, 0x0840, not the base, and its role marks it as an
    // entry table. Function 1 gives the mask 0x2.
    EXPECT_EQ(entries->m_role, SYMBOL_ROLE_ENTRY_TABLE);
    EXPECT_EQ(entries->m_functionMask, 0x2u);
    EXPECT_STREQ(entries->m_type->m_name, "int");

    fake_load::Fake_Load_Target cpu;
    cpu.type = kCpu32;
    // The same sections on a CPU32 target parse without complaint, but the entry tables are passed
    // over and leave neither a base nor a symbol.
    ASSERT_EQ(ParseSections(cpu, s), 1);
    EXPECT_TRUE(cpu.entryTables.empty());
    EXPECT_EQ(cpu.symbols.FindGlobalByName("entries"), nullptr);

    fake_load::Fake_Load_Target bare;
    bare.type = target_type::ETPU_TB;
    Die noType(TAG_ETPU_ENTRY_TABLE);
    // The entry type is missing, and without it the parser cannot know the layout, so the parse
    // fails.
    noType.Name("half").Location(Expr().Addr(0x800)).Block(AT_ETPU_FUNCTIONS, {0});
    EXPECT_EQ(ParseSections(bare, Builder().Build(UnitOf({std::move(noType)}))), 0);
    EXPECT_NE(bare.warning.find("entry table lacks"), std::string::npos) << bare.warning;
    EXPECT_NE(bare.symbols.FindGlobalByName("half"), nullptr) << "the symbol made before the failure stays";
}

// ---- Forms ----------------------------------------------------------------------------------------

TEST_F(Dwarf2, EveryFormReadsItsValue) {
    Sections strings;
    // Most of these attributes have no effect on the symbol. They are here to be skipped: a form
    // whose length is misjudged shifts what follows, and then the rest of this DIE and the
    // function after it are misread.
    Die v(TAG_VARIABLE);
    v.Raw(AT_NAME, FORM_STRP, Bytes().U32(4).data)
        .Raw(AT_TYPE, FORM_INDIRECT, Bytes().ULEB(FORM_REF_UDATA).ULEB(0x7E).data) // patched below
        .Raw(AT_LOCATION, FORM_BLOCK2, Bytes().U16(5).U8(OP_ADDR).U32(0x1234).data)
        .Raw(AT_SIBLING, FORM_REF1, {0})
        .Raw(AT_LANGUAGE, FORM_DATA4, {0, 0, 0, 1})
        .Raw(AT_ETPU_VENDOR_2202, FORM_BLOCK4, Bytes().U32(2).U16(7).data)
        .Raw(0x2000, FORM_BLOCK, Bytes().ULEB(1).U8(9).data)
        .Raw(0x2001, FORM_REF2, {0, 0})
        .Raw(0x2004, FORM_REF4, {0, 0, 0, 0})
        .Raw(0x2005, FORM_REF_ADDR, {0, 0, 0, 0});
    Die f = Function("f", 0, 0);
    // Function() has already written both addresses as 0, so each attribute appears twice and the
    // later one counts. Multi-byte values have the high byte first: {0, 0, 0x40, 0} is 0x4000.
    f.Raw(AT_LOW_PC, FORM_REF_ADDR, {0, 0, 0x40, 0}).Raw(AT_HIGH_PC, FORM_REF_ADDR, {0, 0, 0x40, 0x10});
    Sections s = Builder().Build(UnitOf({std::move(v), std::move(f)}));
    // Offset 4, which the name attribute holds, is the start of "name", just after "xyz" and its
    // zero.
    s.strings = {'x', 'y', 'z', 0, 'n', 'a', 'm', 'e', 0};
    // The indirect reference: the "int" DIE relative to the unit.
    const uint32_t intOffset = s.offsets["int"];
    // The indirect form stores the real form in the data, ahead of the value. These two bytes are
    // that pair as written above, and searching for them finds the place to patch.
    const uint8_t placeholder[] = {FORM_REF_UDATA, 0x7E};
    auto at = std::search(s.info.begin(), s.info.end(), std::begin(placeholder), std::end(placeholder));
    ASSERT_NE(at, s.info.end());
    // The value is a LEB128 number in one byte, which holds at most 0x7F. A larger offset would
    // need a second byte and move everything behind it.
    ASSERT_LT(intOffset, 0x80u);
    *(at + 1) = static_cast<uint8_t>(intOffset);
    ASSERT_EQ(ParseSections(target, s), 1) << target.warning;
    Symbol* name = target.symbols.GetGlobalTable()->FindGlobal("name");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->m_location, 0x1234);
    ASSERT_NE(name->m_type, nullptr);
    EXPECT_STREQ(name->m_type->m_name, "int");
    ScopeBlock* fs = UnitTable()->FindScopeByName("f");
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(fs->m_entryAddr, 0x4000u) << "the later low_pc in the reference form";
    EXPECT_EQ(fs->m_endAddr, 0x4010u);
}

// ---- Data that cannot be read -------------------------------------------------------------------

struct Broken {
    std::string what;
    Sections sections;
    // A part of the expected warning, not its full text.
    std::string words;
    // A 0 means that the place is not compared; the test then checks just that some offset is
    // named.
    uint32_t offset; // of the DIE or unit named in the warning
};

std::vector<Broken> BrokenInputs() {
    std::vector<Broken> out;
    // The starting point for the damage below. Each case copies it again, so the changes do not
    // add up.
    const Sections good = Builder().Build(UnitOf({Var(TAG_VARIABLE, "v", Expr().Addr(0x10))}));
    auto add = [&](const std::string& what, Sections s, const std::string& words, uint32_t offset) {
        out.push_back({what, std::move(s), words, offset});
    };
    // The unit header takes 11 bytes: 4 for the length, 2 for the version, 4 for the abbreviation
    // offset and 1 for the address size. As numbers have the high byte first, bytes 3, 5 and 9 are
    // the low bytes of the first three.
    const uint32_t firstDie = 11;

    Sections s = good;
    s.info.resize(5);
    add("truncated unit header", s, "header is cut off", 0);
    s = good;
    s.info.resize(s.info.size() - 3);
    add("truncated section", s, "runs past the section", 0);
    s = good;
    // The length is now one more than the bytes that follow it.
    s.info[3] += 1;
    add("unit length past the section", s, "runs past the section", 0);
    s = good;
    s.info[5] = 3;
    add("version 3", s, "DWARF version 3; only version 2", 0);
    s = good;
    s.info[5] = 4;
    add("version 4", s, "DWARF version 4", 0);
    s = good;
    s.info[9] = 1;
    add("abbreviation offset", s, "names no abbreviation table", 0);
    s = good;
    s.info[firstDie] = 0x7F;
    add("abbreviation code", s, "code 127 names nothing", firstDie);
    s = good;
    // The top bit says that another byte follows, but the section ends here. The unit length is
    // corrected to the new size, 12 - 4 = 8, because otherwise the header check would fail first
    // and the LEB128 code would not be reached.
    s.info[firstDie] = 0x80;
    s.info.resize(firstDie + 1);
    s.info[3] = static_cast<uint8_t>(s.info.size() - 4);
    add("LEB128 code off the end", s, "runs off the end", firstDie);
    s = good;
    s.abbrev.resize(3);
    add("truncated abbreviations", s, "abbreviation section ends", 0);
    s = good;
    s.abbrev.clear();
    add("no abbreviations", s, "no abbreviation section", 0);

    // Wraps one bad DIE in a plain unit. There is no "int" in it, so a DIE passed here must not
    // refer to that label, and the offset is given as 0 since the DIE is not the first in the
    // section.
    auto single = [&](const std::string& what, Die die, const std::string& words) {
        Die unit(TAG_COMPILE_UNIT);
        unit.Name("unit.c").Child(std::move(die));
        Sections b = Builder().Build(unit);
        add(what, b, words, 0);
    };
    // A form that is not known has no known length, so the attribute cannot be skipped and nothing
    // after it can be read. FORM_REF8 is treated the same way.
    single("unknown form", Die(TAG_VARIABLE).Raw(AT_NAME, 0x30, {}), "form 0x30 is not known");
    single("ref8", Die(TAG_VARIABLE).Raw(AT_TYPE, FORM_REF8, {0, 0, 0, 0, 0, 0, 0, 0}),
           "form 0x14 is not known");
    single("reference past the data", Die(TAG_VARIABLE).Raw(AT_TYPE, FORM_REF_ADDR, {0, 0, 0x10, 0}),
           "past .debug_info");
    // The block claims 0x4000 bytes and none follow.
    single("block past the data", Die(TAG_VARIABLE).Raw(AT_LOCATION, FORM_BLOCK2, {0x40, 0}),
           "runs past the end");
    // The text has no closing zero before the data ends.
    add("text past the data", Builder().Build(Die(TAG_COMPILE_UNIT).Raw(AT_NAME, FORM_STRING, {'a', 'b'})),
        "runs past the end", firstDie);
    single("string section not handed over", Die(TAG_VARIABLE).Raw(AT_NAME, FORM_STRP, {0, 0, 0, 0}),
           "DW_FORM_strp");
    single("decl_file past the map", Function("f", 0, 4).Data2(AT_DECL_FILE, 200),
           "decl_file 200 lies past the file map");
    // With a line program named but not read, the unit has no table of its own.
    s = Builder().Build(Die(TAG_COMPILE_UNIT)
                            .Data4(AT_STMT_LIST, 0)
                            .Child(Function("f", 0, 4).Label("f").Data1(AT_DECL_FILE, 3)));
    add("a function without a file", s, "has no source file", s.offsets["f"]);
    single("subrange outside an array", Die(TAG_SUBRANGE).Data1(AT_UPPER_BOUND, 3),
           "subrange lies outside any array");
    single("member outside a structure", Die(TAG_MEMBER).Name("m"), "member lies outside");
    single("member without a location", Die(TAG_STRUCTURE).Name("s").Child(Die(TAG_MEMBER).Name("m")),
           "no data_member_location");
    single("member location not a member offset",
           Die(TAG_STRUCTURE)
               .Name("s")
               .Child(Die(TAG_MEMBER).Name("m").Block(AT_DATA_MEMBER_LOCATION, Expr().Fbreg(2))),
           "member's location expression");
    single("enumerator after a structure",
           Die(TAG_STRUCTURE).Name("s").Child(Die(TAG_ENUMERATOR).Name("E").Data1(AT_CONST_VALUE, 1)),
           "enumerator lies outside");
    single("constant without a value", Die(TAG_CONSTANT).Name("c"), "no const_value");
    single("unit inside a unit", Die(TAG_COMPILE_UNIT).Name("inner.c"), "inside another");

    Die deep(TAG_LEXICAL_BLOCK);
    // One block wrapped 198 times makes 199 blocks. With the function and the unit around them
    // that is 201 levels, one more than allowed.
    for (int i = 0; i < 198; ++i) {
        Die outer(TAG_LEXICAL_BLOCK);
        outer.Child(std::move(deep));
        deep = std::move(outer);
    }
    Die unit(TAG_COMPILE_UNIT);
    unit.Name("u.c").Child(Function("f", 0, 4, {std::move(deep)})); // 201 levels with the unit
    add("201 levels", Builder().Build(unit), "deeper than 200 levels", 0);

    // Finding the size of this type would mean finding its own size first, so the parser has to
    // notice the loop and stop.
    Die self(TAG_TYPEDEF);
    self.Label("loop").Name("loop").Type("loop");
    add("typedef of itself", Builder().Build(UnitOf({std::move(self)})),
        "typedef or array type that leads back", 0);
    Die q1(TAG_CONST_TYPE);
    q1.Label("q1").Type("q2");
    Die q2(TAG_VOLATILE_TYPE);
    q2.Label("q2").Type("q1");
    add("qualifier loop",
        Builder().Build(
            UnitOf({std::move(q1), std::move(q2), Var(TAG_VARIABLE, "v", Expr().Addr(0)).Type("q1")})),
        "qualifier type that leads back", 0);
    // A chain that runs into the loop from outside it leads back to itself as well.
    Die into(TAG_CONST_TYPE);
    // The loop is r1 and r2; "into" and r0 only lead to it. A check that waits to meet the first
    // link again would run forever here, as neither of the two comes round a second time.
    into.Label("into").Type("r0");
    Die r0(TAG_VOLATILE_TYPE);
    r0.Label("r0").Type("r1");
    Die r1(TAG_CONST_TYPE);
    r1.Label("r1").Type("r2");
    Die r2(TAG_CONST_TYPE);
    r2.Label("r2").Type("r1");
    add("chain into a qualifier loop",
        Builder().Build(UnitOf(
            {std::move(into), std::move(r0), std::move(r1), std::move(r2),
             Die(TAG_BASE_TYPE).Label("int").Name("int").Data1(AT_BYTE_SIZE, 3).Data1(AT_ENCODING, 5),
             Die(TAG_POINTER).Label("ok").Type("int"), Var(TAG_VARIABLE, "v", Expr().Addr(0)).Type("into")})),
        "qualifier type that leads back", 0);
    // The array's element is a typedef of the array, so its size depends on itself through two
    // different kinds of type.
    Die array(TAG_ARRAY);
    array.Label("arr").Type("td").Child(Die(TAG_SUBRANGE).Data1(AT_UPPER_BOUND, 1));
    add("array of itself",
        Builder().Build(UnitOf({std::move(array), Die(TAG_TYPEDEF).Label("td").Name("td").Type("arr")})),
        "typedef or array type that leads back", 0);
    return out;
}

TEST(Dwarf2Broken, MalformedDataFailsWithAWarningThatNamesTheProblem) {
    // Each input must fail cleanly: the result is 0, the warning contains the expected words, and
    // it names a place in .debug_info.
    for (Broken& b : BrokenInputs()) {
        fake_load::Fake_Load_Target target;
        target.type = kCpu32;
        EXPECT_EQ(ParseSections(target, b.sections), 0) << b.what;
        EXPECT_NE(target.warning.find(b.words), std::string::npos) << b.what << ": " << target.warning;
        EXPECT_NE(target.warning.find(".debug_info offset 0x"), std::string::npos)
            << b.what << ": " << target.warning;
        if (b.offset != 0) {
            char at[40];
            // The closing full stop is part of the search, so "offset 0xB." for the first DIE does
            // not match a longer number that begins with the same digit.
            std::snprintf(at, sizeof at, "offset 0x%X.", b.offset);
            EXPECT_NE(target.warning.find(at), std::string::npos) << b.what << ": " << target.warning;
        }
    }
}

TEST(Dwarf2Broken, TwoHundredLevelsAreRead) {
    Die deep(TAG_LEXICAL_BLOCK);
    // The counterpart to the case with 201 levels: 197 wrappings give 198 blocks, and the function
    // and the unit make exactly 200, which is still read.
    for (int i = 0; i < 197; ++i) {
        Die outer(TAG_LEXICAL_BLOCK);
        outer.Child(std::move(deep));
        deep = std::move(outer);
    }
    fake_load::Fake_Load_Target target;
    Die unit(TAG_COMPILE_UNIT);
    unit.Name("u.c").Child(Function("f", 0, 4, {std::move(deep)}));
    EXPECT_EQ(ParseSections(target, Builder().Build(unit)), 1) << target.warning;
}

TEST(Dwarf2Broken, EveryCutOfAGoodFileStaysInsideTheData) {
    Die s(TAG_STRUCTURE);
    s.Label("s").Name("s").Data1(AT_BYTE_SIZE, 4);
    s.Child(Die(TAG_MEMBER).Name("m").Type("int").Block(AT_DATA_MEMBER_LOCATION, Expr().PlusUconst(0)));
    Die unit =
        UnitOf({std::move(s), Function("f", 0, 8, {Var(TAG_VARIABLE, "v", Expr().Fbreg(-4)).Type("s")})});
    // The unit needs AT_STMT_LIST here, or the line section would not be read and cutting it would
    // test nothing.
    unit.Data4(AT_STMT_LIST, 0).Addr(AT_LOW_PC, 0).Addr(AT_HIGH_PC, 8);
    Sections good = Builder().Build(unit);
    LineProgram line;
    line.files = {"unit.c"};
    // A minimal run of rows: set an address, emit a row, emit another through a special opcode,
    // and end the sequence.
    line.SetAddress(0).Copy().Op(20).EndSequence();
    good.line = line.Build();
    // Each section cut at every length, in a buffer of exactly that size (the sanitizer sees any overread).
    for (int which = 0; which < 3; ++which) {
        // A reference into "good", so the cut is made in the input itself while the other two
        // sections stay whole.
        std::vector<uint8_t>& section = which == 0 ? good.abbrev : which == 1 ? good.info : good.line;
        const std::vector<uint8_t> whole = section;
        for (size_t n = 0; n < whole.size(); ++n) {
            section.assign(whole.begin(), whole.begin() + n);
            fake_load::Fake_Load_Target target;
            // The result is ignored on purpose: what counts is that the parser returns from each
            // length without reading outside the section.
            ParseSections(target, good);
        }
        // Restored before the next section is cut; otherwise the later rounds would run on an
        // input that is already damaged.
        section = whole;
    }
    // And random bytes over the good file.
    std::mt19937 random(7);
    for (int i = 0; i < 2000; ++i) {
        // A new copy for each round, with three bytes overwritten in one of the three sections.
        Sections mutated = good;
        std::vector<uint8_t>& section = i % 3 == 0   ? mutated.abbrev
                                        : i % 3 == 1 ? mutated.info
                                                     : mutated.line;
        for (int k = 0; k < 3; ++k)
            section[random() % section.size()] = static_cast<uint8_t>(random());
        fake_load::Fake_Load_Target target;
        // The section goes by i modulo 3 and the target by i modulo 2, so within six rounds each
        // section meets both targets.
        target.type = i % 2 ? kEtpu : kCpu32;
        // Random bytes may leave the data readable, so success is allowed. A failure, though, has
        // to come with a warning.
        if (ParseSections(target, mutated) == 0) {
            EXPECT_FALSE(target.warning.empty());
        }
    }
}

// ---- Source files -------------------------------------------------------------------------------

class Dwarf2Files : public ::testing::Test {
protected:
    // Creates real files, because name lookup depends on what exists on disk: here.c in the source
    // folder and beside.c next to the executable. The random number keeps runs at the same time
    // out of each other's folders.
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::random_device device;
        folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/dwarf2_files_" + std::to_string(device());
        win::CreateDirectory(folder.c_str());
        win::CreateDirectory((folder + "/src").c_str());
        win::CreateDirectory((folder + "/exe").c_str());
        Touch(folder + "/src/here.c");
        Touch(folder + "/exe/beside.c");
    }
    // Files go first, then the folders that held them, and the outer folder last, since a folder
    // has to be empty before it can be removed.
    void TearDown() override {
        win::DeleteFile((folder + "/src/here.c").c_str());
        win::DeleteFile((folder + "/exe/beside.c").c_str());
        win::RemoveDirectory((folder + "/src").c_str());
        win::RemoveDirectory((folder + "/exe").c_str());
        win::RemoveDirectory(folder.c_str());
    }
    // An empty file is enough, as existence is what matters. The assertion ends this function
    // alone: SetUp carries on after a failure, though the test is marked as failed.
    static void Touch(const std::string& path) {
        FILE* f = win::OpenFile(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    // The table name the unit's file resolves to.
    std::string Resolve(const std::string& name, const std::string& compDir) {
        // Parses a unit that has nothing but a name and perhaps a folder, and returns the file
        // name its table received. The target is local, so calls do not influence one another.
        fake_load::Fake_Load_Target target;
        Die unit(TAG_COMPILE_UNIT);
        unit.Name(name);
        // An empty folder leaves the attribute out altogether, which is how the test expresses a
        // unit without one.
        if (!compDir.empty())
            unit.Str(AT_COMP_DIR, compDir);
        // The path of the executable tells the parser which folder to search beside it;
        // program.elf itself is not created. EXPECT is used because the ASSERT macros work only in
        // functions that return void.
        EXPECT_EQ(ParseSections(target, Builder().Build(unit), folder + "/exe/program.elf"), 1);
        SymbolTable* t = target.symbols.FirstTable();
        return t && t->GetFileName() ? t->GetFileName() : "(none)";
    }

    std::string folder;
};

TEST_F(Dwarf2Files, NamesResolveAgainstTheUnitsFolder) {
    const std::string src = folder + "/src";
    EXPECT_EQ(Resolve("here.c", src), src + "/here.c") << "an absolute comp_dir is a folder of this system";
    // A folder that already ends in a slash must not produce a second one.
    EXPECT_EQ(Resolve("here.c", src + "/"), src + "/here.c");
    // The folder is put in front only when the file is found there; otherwise the name stays as
    // the unit gives it.
    EXPECT_EQ(Resolve("missing.c", src), "missing.c");
    EXPECT_EQ(Resolve("here.c", ""), "here.c") << "no comp_dir: as it is";
    EXPECT_EQ(Resolve("beside.c", src), "beside.c") << "found beside the executable: as it is";
    EXPECT_EQ(Resolve(src + "/other.c", "/elsewhere"), src + "/other.c") << "absolute names stay";
    EXPECT_EQ(Resolve("//c/work/a.c", "/x"), "c:/work/a.c") << "the two-slash drive form";
    EXPECT_EQ(Resolve("a.c", "//c/work"), "a.c") << "a drive folder that does not exist here";
}

} // namespace

namespace {

TEST(Dwarf2Sample, TheSystemsOwnConventionsReadWhole) {
    fake_load::Fake_Load_Target target;
    target.type = target_type::ETPU_SIM;
    // Stands for the loaded code from 0x800 to 0x87F. It has to be added before the parse, which
    // sorts the line row at 0x800 into the list for entries because the block there is marked as
    // such.
    const uint8_t entries[0x80] = {};
    target.AddCodeBlock(entries, sizeof entries, LOAD_SPACE_PROGRAM, 0x800, LOAD_KIND_ENTRIES);
    // The expectations below show the shape of the sample: two entry tables in all, and three
    // functions in the first file.
    ASSERT_EQ(ParseSections(target, EtpuSample(2, 3)), 1) << target.warning;
    EXPECT_EQ(target.fileType, "ZELT cc 1.0 : ELF/DWARF 2.0");
    ASSERT_EQ(target.entryTables.size(), 2u);
    EXPECT_EQ(target.entryTables[1].base, 0x800u);
    EXPECT_EQ(target.entryTables[1].function, 1);
    SymbolTable* first = target.symbols.FindTable("etpu_0.c");
    ASSERT_NE(first, nullptr) << "no such file under /work: the name as it is";
    EXPECT_EQ(first->CountFunctionScopes(), 3);
    ASSERT_NE(first->GetLineListHead(true), nullptr) << "the row in the block of entries";
    EXPECT_EQ(first->GetLineListHead(true)->m_address, 0x800u);
    // One row lies in the block of entries and no more; the other rows of the file are counted
    // separately below.
    EXPECT_EQ(first->GetLineListHead(true)->m_next, nullptr);
    EXPECT_GT(first->CountLines(), 20);
    ScopeBlock* f = first->FindScopeByName("u0_f1");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->m_functionSymbol->m_functionMask, 0x2u);
    ASSERT_NE(f->m_frameBase, nullptr);
    EXPECT_STREQ(f->m_frameBase->m_name, "__SF_CFVAR__");
    Symbol* frame = f->FindStatic("frame");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->m_location, 12);
    ASSERT_NE(frame->m_type, nullptr);
    // "frame" is a pointer to the structure "pair", and has the eTPU's pointer size of 3 bytes.
    EXPECT_EQ(frame->m_type->m_size, 3);
    EXPECT_STREQ(frame->m_type->m_baseType->m_name, "pair");
    Symbol* engine = f->FindStatic("engine");
    ASSERT_NE(engine, nullptr);
    EXPECT_TRUE(engine->m_isEngineRelative);
    EXPECT_STREQ(engine->m_type->m_name, "int");
    Symbol* reg = f->FindLocal("reg");
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(reg->m_location, RowOf("A"));
    EXPECT_EQ(reg->m_type->m_kind, uint32_t(KIND_SFRACT24));
    ASSERT_NE(f->m_firstChild, nullptr);
    // The nested block has a scope of its own that holds both a static and a local, so these are
    // looked up in the child and not in the function.
    EXPECT_NE(f->m_firstChild->FindStatic("inner"), nullptr);
    EXPECT_NE(f->m_firstChild->FindLocal("again"), nullptr);
    EXPECT_EQ(target.symbols.GetGlobalTable()->FindGlobal("u0_table")->m_type->m_size, 18);
}

} // namespace
