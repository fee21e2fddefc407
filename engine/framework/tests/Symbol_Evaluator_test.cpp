// The expression evaluator on targets of every type the evaluator treats apart, with eTPU debug
// information built as DWARF 2 and read by the DWARF reader: the grammar, the lookup order, channel
// prefixes, base addresses, named constants, address-of and every failure text; and SetFromText and
// SymbolValue::Compare.

#include "common/Target_Type.h"
#include "common/Text.h"
#include "engine/debuginfo/Dwarf2Parser.h"
#include "engine/debuginfo/Register_Table.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/SymbolValue.h"
#include "engine/debuginfo/tests/Dwarf_Builder.h"
#include "engine/framework/views/Symbol_Evaluator.h"

#include "Eval_Target.h"
#include "Framework_Fakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace dwarf_build;
using eval_target::Eval_Target;

// Rows are tried in order up to REGISTER_TERMINATOR and the first exact name match wins. An
// unknown name gives -1, and the callers pass the result straight on as a row or a symbol
// location, so they must use names the register table really holds.
int32_t RowOf(const char* name) {
    for (int32_t row = 0; row < REGISTER_TERMINATOR; ++row)
        if (std::string(GetRegisterNameFromRow(row)) == name)
            return row;
    return -1;
}

// The tag is a parameter although the unit passes TAG_VARIABLE throughout. The type is given by
// label, so it has to match the Label of a type entry in the same unit, such as "int32" or
// "ppair", and not merely a C type name.
Die Var(uint32_t tag, const std::string& name, const std::string& type,
        const std::vector<uint8_t>& location) {
    Die v(tag);
    v.Name(name).Type(type).Location(location);
    return v;
}

// The high address is the first one past the code, as DWARF 2 defines it, so Pwm at 0x400 to 0x480
// and Framed at 0x480 to 0x4C0 touch without overlapping. The children are taken by value because
// each one is moved into the new entry.
Die Function(const std::string& name, uint32_t low, uint32_t high, uint8_t function,
             const std::vector<uint8_t>& frameBase, std::vector<Die> children) {
    Die f(TAG_SUBPROGRAM);
    f.Name(name).Flag(AT_EXTERNAL).Addr(AT_LOW_PC, low).Addr(AT_HIGH_PC, high);
    f.Block(AT_ETPU_FUNCTIONS, {function}).Block(AT_FRAME_BASE, frameBase);
    for (Die& d : children)
        f.Child(std::move(d));
    return f;
}

// One eTPU unit: function 3 "Pwm" (frame base the CHAN_BASE register) and function 4 "Framed" (frame
// base a 24-bit word at the channel frame), globals of several shapes, an engine-relative variable.
Die EtpuUnit() {
    // The name "period" appears twice on purpose: as a global at 0x104 and as a variable of
    // function 3 at offset 8 in the channel frame. The address a test gets back therefore tells
    // which of the two the lookup picked.
    Die unit(TAG_COMPILE_UNIT);
    unit.Str(AT_PRODUCER, "ZELT cc 1.0").Name("etpu.c");
    unit.Child(Die(TAG_BASE_TYPE).Label("int").Name("int").Data1(AT_BYTE_SIZE, 3).Data1(AT_ENCODING, 5));
    unit.Child(Die(TAG_BASE_TYPE).Label("int32").Name("int32").Data1(AT_BYTE_SIZE, 4).Data1(AT_ENCODING, 5));
    Die pair(TAG_STRUCTURE);
    pair.Label("pair").Name("pair").Data1(AT_BYTE_SIZE, 8);
    // Both members are 4 bytes wide, at offsets 0 and 4. With pr at 0x110 this puts pr.a at 0x110
    // and pr.b at 0x114, the two cells the value test fills.
    pair.Child(Die(TAG_MEMBER).Name("a").Type("int32").Block(AT_DATA_MEMBER_LOCATION, Expr().PlusUconst(0)));
    pair.Child(Die(TAG_MEMBER).Name("b").Type("int32").Block(AT_DATA_MEMBER_LOCATION, Expr().PlusUconst(4)));
    unit.Child(std::move(pair));
    unit.Child(Die(TAG_POINTER).Label("ppair").Data1(AT_BYTE_SIZE, 4).Type("pair"));
    unit.Child(Die(TAG_POINTER).Label("pint").Data1(AT_BYTE_SIZE, 4).Type("int32"));
    Die array(TAG_ARRAY);
    // DWARF gives the last valid index, not the count: an upper bound of 3 means four elements, so
    // list covers 0x120 to 0x12F and list[9] is out of range.
    array.Label("arr").Type("int32").Child(Die(TAG_SUBRANGE).Data1(AT_UPPER_BOUND, 3));
    unit.Child(std::move(array));

    unit.Child(Var(TAG_VARIABLE, "g", "int32", Expr().Addr(0x100)));
    unit.Child(Var(TAG_VARIABLE, "period", "int32", Expr().Addr(0x104)));
    unit.Child(Var(TAG_VARIABLE, "pr", "pair", Expr().Addr(0x110)));
    unit.Child(Var(TAG_VARIABLE, "pp", "ppair", Expr().Addr(0x118)));
    unit.Child(Var(TAG_VARIABLE, "pi", "pint", Expr().Addr(0x11C)));
    unit.Child(Var(TAG_VARIABLE, "list", "arr", Expr().Addr(0x120)));
    // The location forms decide how the evaluator classes a variable: an offset from register 30
    // makes it engine-relative, a bare register makes it a register variable without an address,
    // and an offset from register 31 makes it channel-relative.
    unit.Child(Var(TAG_VARIABLE, "er", "int32", Expr().Breg(30, 12)));
    unit.Child(Var(TAG_VARIABLE, "chan", "int32", Expr().Reg(17)));

    Die channelVar = Var(TAG_VARIABLE, "period", "int32", Expr().Breg(31, 8));
    // The function block ties the variable to function 3. Together with the register 31 location
    // it is what lets "@3.period" find this entry and yield 0x100 + 8 = 0x108.
    channelVar.Block(AT_ETPU_FUNCTIONS, {3});
    unit.Child(Function("Pwm", 0x400, 0x480, 3, Expr().Reg(31),
                        {std::move(channelVar), Var(TAG_VARIABLE, "local", "int32", Expr().Fbreg(4))}));
    // Framed reaches its locals differently from Pwm. Pwm's frame base is the register itself,
    // while here it is an offset from register 31, so the base has to be read from memory at the
    // channel frame before the offset 2 of x is added.
    Die framedVar = Var(TAG_VARIABLE, "width", "int32", Expr().Breg(31, 0));
    framedVar.Block(AT_ETPU_FUNCTIONS, {4});
    unit.Child(Function("Framed", 0x480, 0x4C0, 4, Expr().Breg(31, 0),
                        {std::move(framedVar), Var(TAG_VARIABLE, "x", "int32", Expr().Fbreg(2))}));
    return unit;
}

// Fixture for the evaluator tests. The manager owns the set of targets, Make adds one of a given
// kind, Etpu additionally loads the built debug information into it, and Run evaluates one text
// and returns the result, the text and the found symbol together. A test then changes the fake
// target's public state, such as pc, idle or engineBase, between runs to steer the lookup.
class Evaluator : public testing::Test {
protected:
    // This has to come before the first add_target, since Make casts what the manager holds to
    // Eval_Target.
    void SetUp() override { eval_target::UseEvalTargets(manager); }
    // The switch is global to the evaluator and two tests turn it off. Resetting it here, and not
    // at the end of those tests, keeps later tests independent of it even when an ASSERT leaves a
    // test early.
    void TearDown() override { SetEvaluatorOwnTexts(true); }

    // A target of the window kind; eTPU kinds get the built DWARF.
    Eval_Target& Make(int32_t windowKind, int32_t subType = 0) {
        const int32_t slot =
            manager.add_target(windowKind, subType, ("T" + std::to_string(windowKind)).c_str());
        EXPECT_GE(slot, 0);
        // The cast is to a reference, so a target of another class throws std::bad_cast here
        // instead of handing a null pointer to the test.
        Eval_Target& t = dynamic_cast<Eval_Target&>(*manager.GetTarget(slot));
        return t;
    }
    Eval_Target& Etpu(int32_t windowKind = target_kind::ETPU_SIM,
                      int32_t subType = target_sub_type::MCF5232_0_1) {
        Eval_Target& t = Make(windowKind, subType);
        // The sections stay in a named local because the parser is given bare pointers and sizes
        // into their buffers, which have to remain alive until Parse has returned.
        const Sections s = Builder().Build(EtpuUnit());
        Dwarf2Parser parser(t, t.GetSymbolTables());
        parser.SetAbbrevSection(s.abbrev.data(), static_cast<uint32_t>(s.abbrev.size()));
        parser.SetInfoSection(s.info.data(), static_cast<uint32_t>(s.info.size()));
        // The built unit has no line information, so the line section is passed as null with size
        // 0. The parse is still expected to succeed with 1, and a load warning is printed if it
        // does not.
        parser.SetLineSection(nullptr, 0);
        parser.SetExecutablePath("");
        EXPECT_EQ(parser.Parse(), 1) << (t.GetLoadWarning() ? t.GetLoadWarning() : "");
        // The second value counts in units of 8 bytes: 0x20 * 8 = 0x100 and 0x30 * 8 = 0x180. The
        // first value matches the function whose variables the channel should see, 3 for Pwm and 4
        // for Framed.
        t.channels[3] = {3, 0x20}; // frame at 0x100
        t.channels[4] = {4, 0x30}; // frame at 0x180
        t.pins["PwmOut"] = 35;
        return t;
    }
    // The text is a copy, so it outlives the buffer in Run. The found pointer refers to a symbol
    // held by the target's tables and is only meaningful while the manager of the same test
    // exists.
    struct Outcome {
        int32_t result;
        std::string text;
        Symbol* found;
    };
    Outcome Run(Eval_Target& t, const char* text, int32_t channel = -1, const int32_t* write = nullptr,
                int32_t addressMode = 0) {
        // The buffer starts with a marker word, not an empty string, so that a test can tell a
        // text deliberately left out from an empty text that was written.
        char buffer[256] = "untouched";
        Symbol* found = nullptr;
        SymbolValue value;
        const int32_t result =
            Evaluate(value, text, nullptr, channel, addressMode, &found, buffer, sizeof buffer, 0, write,
                     nullptr, t, manager, nullptr, nullptr, 0, nullptr, nullptr, 0);
        return {result, buffer, found};
    }

    Top_Obj_Mgr manager;
};

TEST_F(Evaluator, ChannelPrefixesByNumberAndByNameAndTheirFailures) {
    Eval_Target& t = Etpu();
    // The channel's frame variable of function 3 at frame 0x100 + 8, though channel 4 is being serviced.
    t.idle = false;
    t.servicedChannel = 4;
    // 0x490 lies within Framed, so the running scope belongs to function 4. The cases for channel
    // 3 can therefore succeed only through the prefix or the channel argument, not through the
    // scope at the pc.
    t.pc = 0x490;
    // The table covers three ways to name a channel: by number, by pin name and by the separate
    // channel argument. "@4.&width" with argument 3 shows that the prefix wins over the argument,
    // since 0x180 is channel 4's frame. Channel 7 has no entry in the fake target, and "@3.g"
    // names a global that is found but refused.
    const struct {
        const char* text;
        int32_t channel;
        int32_t result;
        const char* shown;
    } cases[] = {
        {"@3.&period", -1, 0, "0x108 (global address, channel-relative variable)"},
        {" @ 3 . & period ", -1, 0, "0x108 (global address, channel-relative variable)"},
        {"@PwmOut.&period", -1, 0, "0x108 (global address, channel-relative variable)"},
        {"&period", 3, 0, "0x108 (global address, channel-relative variable)"},
        {"@4.&width", 3, 0, "0x180 (global address, channel-relative variable)"},
        {"@3period", -1, 1, "Error: syntax is @<chan num/name>.<func var name>"},
        {"@Nowhere.period", -1, 1, "Error: unknown channel name"},
        {"@40.period", -1, 1, "Error: specified channel does not exist or does not reference a function"},
        {"@7.period", -1, 1, "Error: specified channel does not exist or does not reference a function"},
        {"@3.g", -1, 1, "Error: this variable cannot be referenced via the channel-relative syntax"},
        {"@3.nothing", -1, 1, "UNAVAILABLE"},
    };
    for (const auto& c : cases) {
        const Outcome o = Run(t, c.text, c.channel);
        EXPECT_EQ(o.result, c.result) << c.text;
        EXPECT_EQ(o.text, c.shown) << c.text;
    }
    // Without a channel the same name is the global.
    t.idle = true;
    // The trailing blank is part of the expected text: a plain absolute address is followed by one
    // blank and no note in parentheses.
    EXPECT_EQ(Run(t, "&period").text, "0x104 ");
    EXPECT_EQ(Run(t, "@3.g").found, t.GetSymbolTables().GetGlobalTable()->FindGlobal("g"))
        << "the found symbol is given back also when the evaluation fails";

    // Only the eTPU simulator and the hardware eTPU know the prefix.
    for (int32_t kind : {target_kind::SIM32, target_kind::ETPU_TB, target_kind::TPU_SIM,
                         target_kind::SIM33816}) { // a test bed is always the third target
        // These targets hold no symbols at all, yet the expected text is the one about the syntax
        // and not "UNAVAILABLE". The target kind is thus reported ahead of any failure to find the
        // name. The order of the kinds in the loop matters, because the test bed has to be the
        // third target added.
        Eval_Target& other = Make(kind);
        EXPECT_EQ(Run(other, "@3.period").text, "Error: syntax only available on ETPU target") << kind;
    }
    // The hardware eTPU takes the prefix too, and a channel variable lies in that channel's frame there as
    // well (its notes are the plain ones).
    Eval_Target& hardware = Etpu(target_kind::ETPU_DBG, target_sub_type::DEFAULT);
    EXPECT_EQ(Run(hardware, "@3.&period").text, "0x108 ");
}

TEST_F(Evaluator, BasesOfTheEtpuSymbols) {
    Eval_Target& t = Etpu();
    // The row in the register table and the register id are different numbers. The fake target's
    // register map is keyed by id, so the row has to be converted before a value is stored under
    // it.
    const int32_t chanBase = GetRegisterIdFromRow(RowOf("CHAN_BASE"));
    // er has offset 12, so the expected address is 0x200 + 0xC = 0x20C. Once the target refuses,
    // the base counts as 0 and the bare offset 0xC is left, still with the engine-relative note.
    t.engineBase = 0x200;
    EXPECT_EQ(Run(t, "&er").text, "0x20c (global address, engine-relative variable)");
    t.refuse565 = true;
    EXPECT_EQ(Run(t, "&er").text, "0xc (global address, engine-relative variable)") << "no base when refused";
    EXPECT_EQ(Run(t, "&g").text, "0x100 ") << "an absolute address and one blank";

    // A stack variable of Pwm while its thread runs: the frame base register, read by id and access code.
    t.idle = false;
    t.servicedChannel = 3;
    // 0x410 lies inside Pwm, which brings "local" into scope. Its offset 4 is added to the
    // register value: 0x2A0 + 4 = 0x2A4. With the register erased the base counts as 0 and 0x4
    // remains.
    t.pc = 0x410;
    t.registers[chanBase] = 0x2A0;
    EXPECT_EQ(Run(t, "&local").text, "0x2a4 (global address, stack-relative variable)");
    t.registers.erase(chanBase);
    EXPECT_EQ(Run(t, "&local").text, "0x4 (global address, stack-relative variable)") << "refused register";
    EXPECT_EQ(Run(t, "&period").text, "0x108 (global address, channel-relative variable)")
        << "the scope of the running thread holds the channel variable";

    // Framed's frame base: the 24-bit word at the channel frame (0x180) in the eTPU data space.
    t.servicedChannel = 4;
    t.pc = 0x490;
    // The same address gets different words in spaces 5 and 6, so the result shows which one was
    // read. 0xAB0120 + 2 = 0xAB0122 comes from space 5, while a read of space 6 would have given
    // 0x99B.
    t.Map().Put(5, 0x180, 0xAB0120, 3);
    t.Map().Put(6, 0x180, 0x000999, 3);
    EXPECT_EQ(Run(t, "&x").text, "0xab0122 (global address, stack-relative variable)");
    // 0x2000 * 8 = 0x10000. As no word can be read there, the frame address itself serves as the
    // base, and adding the offset 2 gives 0x10002.
    t.channels[4].parameterBase = 0x2000; // the frame lies beyond the memory: the frame pointer stays
    EXPECT_EQ(Run(t, "&x").text, "0x10002 (global address, stack-relative variable)");

    // The hardware eTPU has the default bases; the test bed (the third target) the eTPU simulator's.
    Eval_Target& hardware = Etpu(target_kind::ETPU_DBG, target_sub_type::DEFAULT);
    // Both bases are set to nonzero values so that adding either by mistake would show. The
    // expected 0xC is the offset of er alone, and the text carries no note about the kind of
    // variable.
    hardware.framePointer = 0x40;
    hardware.engineBase = 0x300;
    EXPECT_EQ(Run(hardware, "&er").text, "0xc ");
    // The bed must be created after the two targets above so that it takes the third place. Its
    // expected address is 0x300 + 0xC = 0x30C, with the same note as on the simulator.
    Eval_Target& bed = Etpu(target_kind::ETPU_TB, target_sub_type::DEFAULT);
    bed.engineBase = 0x300;
    EXPECT_EQ(Run(bed, "&er").text, "0x30c (global address, engine-relative variable)");

    EXPECT_EQ(Run(t, "&chan").text, "Error: can't take address of register variable 'chan'");
}

TEST_F(Evaluator, TheLookupOrderAndItsLimits) {
    // Make is used instead of Etpu so that the tables start without the built debug information.
    // The positions of the symbols in the table are then exactly the loop indexes, which the
    // limits below depend on.
    Eval_Target& t = Make(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1);
    SymbolTableManager& symbols = t.GetSymbolTables();
    SymbolTable* file = symbols.AddTable("frames.c");
    SymbolType* word = new SymbolType(KIND_SINT32);
    word->m_size = 4;
    file->AddType(word);
    t.channels[5] = {5, 0x10};
    // 600 frame symbols of function 5, each at its own offset; every tenth name mangled into "Fn".
    for (int32_t i = 0; i < 600; ++i) {
        char name[64];
        if (i % 10 == 5)
            Text::MangleName("Fn", ("m" + std::to_string(i)).c_str(), name, sizeof name);
        else
            std::snprintf(name, sizeof name, "v%d", i);
        // The name buffer is reused on each pass, so the symbol is given a heap copy of its own.
        // In this file the second constructor argument is 1 where the name is such a released copy
        // and 0 where it is a literal.
        auto* s = new Symbol(Text::DupString(name).release(), 1);
        s->m_type = word;
        s->m_location = i * 4;
        // The mask holds one bit per function number, so bit 5 makes the symbol visible to
        // function 5, which channel 5 is set up with.
        s->m_functionMask = 1u << 5;
        s->m_isChannelRelative = 1;
        s->m_isAbsolute = 1;
        file->AddSymbol(s);
    }
    // Channel 5's frame is at 0x10 * 8 = 0x80. v511 has offset 511 * 4 = 0x7FC, giving 0x87C, and
    // it is the last of the first 512 symbols counted from 0. v513 is the nearest plain name past
    // that limit that the test tries.
    EXPECT_EQ(Run(t, "@5.&v511").text, "0x87c (global address, channel-relative variable)");
    EXPECT_EQ(Run(t, "@5.&v300").text, "0x530 (global address, channel-relative variable)");
    EXPECT_EQ(Run(t, "@5.&v513").text, "UNAVAILABLE") << "beyond the 512 the search takes";
    // Mangled names by their variable part, among the first 256 only.
    EXPECT_EQ(Run(t, "@5.&m255").text, "0x47c (global address, channel-relative variable)");
    EXPECT_EQ(Run(t, "@5.&m265").text, "UNAVAILABLE");

    // Without a function number (-5, idle) no frame symbol is searched, not even one of function 27.
    auto* late = new Symbol("late", 0);
    late->m_type = word;
    // Bit 27 is chosen because a shift by -5 acts like a shift by 27 on machines that take the
    // count modulo 32. A search that used the missing function number as a shift count would
    // wrongly find this symbol.
    late->m_functionMask = 1u << 27;
    late->m_isChannelRelative = 1;
    file->AddSymbol(late);
    EXPECT_EQ(Run(t, "&late").text, "UNAVAILABLE");
    // With channel 27 set up, the same symbol is found through the prefix. This proves that the
    // failure just before came from the missing function number and not from the symbol itself.
    t.channels[27] = {27, 0x40};
    EXPECT_EQ(Run(t, "@27.&late").found, late);
}

TEST_F(Evaluator, ScopesTablesAndMangledFunctionScopes) {
    Eval_Target& t = Make(target_kind::SIM32);
    SymbolTableManager& symbols = t.GetSymbolTables();
    SymbolTable* file = symbols.AddTable("main.c");
    SymbolType* word = new SymbolType(KIND_SINT32);
    word->m_size = 4;
    file->AddType(word);
    // A symbol made as absolute carries its full address in the location, and any other carries an
    // offset from the frame pointer. The raw pointer is handed directly to a scope or table, and
    // the one word type is shared by them all.
    auto add = [&](const char* name, int32_t location, bool absolute) {
        auto* s = new Symbol(name, 0);
        s->m_type = word;
        s->m_location = location;
        s->m_isAbsolute = absolute ? 1 : 0;
        return s;
    };
    ScopeBlock* outer = file->AddFunctionScope(add("main", 0x1000, true));
    outer->SetStartAddr(0x1000);
    outer->SetEndAddr(0x1100);
    // The inner scope covers 0x1040 to 0x1080 within main's 0x1000 to 0x1100. A pc of 0x1050 is
    // thus in both scopes, 0x1020 only in the outer one and 0x2000 in neither.
    auto* inner = new ScopeBlock();
    inner->SetStartAddr(0x1040);
    inner->SetEndAddr(0x1080);
    outer->AddChild(inner);
    inner->m_parent = outer; // as the readers link them
    // "both" exists as a parameter, a file symbol and a global, and "shadow" in both scopes, each
    // with its own location. Every expected address below therefore identifies exactly one symbol
    // and with it the step of the lookup that found it.
    outer->AddParameter(add("both", 8, false));
    outer->AddLocal(add("shadow", -4, false));
    inner->AddLocal(add("shadow", -8, false));
    outer->AddStatic(add("kept", 0x2000, true));
    file->AddSymbol(add("fileonly", 0x3000, true));
    file->AddSymbol(add("both", 0x3004, true));
    symbols.GetGlobalTable()->AddSymbol(add("both", 0x4000, true));
    symbols.GetGlobalTable()->AddSymbol(add("fileonly", 0x4004, true));

    // The frame pointer is added to the signed offsets: 0x8000 - 8 = 0x7FF8 for the inner shadow,
    // 0x8000 - 4 = 0x7FFC for the outer one and 0x8000 + 8 = 0x8008 for the parameter.
    t.framePointer = 0x8000;
    t.pc = 0x1050;
    EXPECT_EQ(Run(t, "&shadow").text, "0x7ff8 (global address, stack-relative variable)")
        << "innermost first";
    EXPECT_EQ(Run(t, "&both").text, "0x8008 (global address, stack-relative variable)") << "parameters";
    EXPECT_EQ(Run(t, "&kept").text, "0x2000 ");
    EXPECT_EQ(Run(t, "&fileonly").text, "0x3000 ") << "the scope's own table before the global one";
    t.pc = 0x1020;
    EXPECT_EQ(Run(t, "&shadow").text, "0x7ffc (global address, stack-relative variable)");
    // Outside main there is no scope to lead to the file's own table, so "fileonly" and "both" now
    // come from the global table, and "shadow", which exists only in scopes, is not found.
    t.pc = 0x2000;
    EXPECT_EQ(Run(t, "&fileonly").text, "0x4004 ");
    EXPECT_EQ(Run(t, "&both").text, "0x4000 ");
    EXPECT_EQ(Run(t, "&shadow").text, "UNAVAILABLE");

    // A function number whose first symbol is mangled finds the global of the name inside that function.
    Eval_Target& e = Make(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1);
    SymbolTable* table = e.GetSymbolTables().AddTable("fn.c");
    SymbolType* w = new SymbolType(KIND_SINT32);
    w->m_size = 4;
    table->AddType(w);
    char name[64];
    Text::MangleName("Fn", "first", name, sizeof name);
    auto* first = new Symbol(Text::DupString(name).release(), 1);
    first->m_type = w;
    // The search learns the function's name from this symbol: its mask selects function 6, and its
    // mangled name contains "Fn". From that the scoped name for "hidden" can be formed and looked
    // up in the global table.
    first->m_functionMask = 1u << 6;
    table->AddSymbol(first);
    Text::MangleScopedName("Fn", "hidden", name, sizeof name);
    auto* hidden = new Symbol(Text::DupString(name).release(), 1);
    hidden->m_type = w;
    hidden->m_isAbsolute = 1;
    hidden->m_location = 0x500;
    e.GetSymbolTables().GetGlobalTable()->AddSymbol(hidden);
    // The frame is at 0, but that plays no part in the result: "hidden" is absolute and not marked
    // channel-relative, so its address 0x500 is shown without a note even though a channel prefix
    // was used.
    e.channels[6] = {6, 0};
    EXPECT_EQ(Run(e, "@6.&hidden").text, "0x500 ");
    EXPECT_EQ(Run(e, "@6.&hidden").found, hidden);
}

TEST_F(Evaluator, OperatorsMustFitTheTypeAndUnknownNamesAreUnavailable) {
    Eval_Target& t = Etpu();
    // Each operator is applied to a variable whose type does not fit it. pi is a pointer, but to
    // an int32, so "->" fails on it too. "pp->a" alone would be valid, which leaves the second
    // operator as the reason for the refusal of "pp->a.b".
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"*g", "Error: variable g must be a pointer type"},
        {"g[1]", "Error: variable g must be an array type"},
        {"g.a", "Error: variable g must be a struct/union type"},
        {"g->a", "Error: variable g must be a pointer to a struct/union"},
        {"pi->a", "Error: variable pi must be a pointer to a struct/union"},
        {"pp->a.b", "Error: expression beyond the evaluator's grammar (one operator at most): pp->a.b"},
        {"nothing", "UNAVAILABLE"},
        {"", "UNAVAILABLE"},
    };
    for (const auto& c : cases) {
        const Outcome o = Run(t, c.text);
        EXPECT_EQ(o.result, 1) << c.text;
        EXPECT_EQ(o.text, c.shown) << c.text;
    }
}

TEST_F(Evaluator, NamedConstantsAndSymbolsWithoutAType) {
    Eval_Target& t = Make(target_kind::SIM32);
    SymbolTable* global = t.GetSymbolTables().GetGlobalTable();
    // A constant is a symbol with a value of its own and no type. The kind of that value decides
    // what can be shown: the unsigned kinds and the string give text, whereas SIGNED evaluates
    // with result 0 and leaves the buffer as it was.
    global->AddSymbol(new Symbol("LIMIT", 0, new SymbolValue(KIND_UINT32, 10)));
    global->AddSymbol(new Symbol("HALF", 0, new SymbolValue(KIND_UINT16, 0xFFFF)));
    global->AddSymbol(new Symbol("NAME", 0, new SymbolValue("tool 1.2")));
    global->AddSymbol(new Symbol("SIGNED", 0, new SymbolValue(-4)));
    auto* bare = new Symbol("bare", 0);
    bare->m_location = 0x10;
    global->AddSymbol(bare);

    // As the cases show, format 0 gives decimal and hexadecimal separated by a tab, 1 and 2
    // decimal, 3 hexadecimal and 4 a floating number with six decimals. A string constant is shown
    // as it stands.
    const struct {
        const char* text;
        int32_t format;
        const char* shown;
    } cases[] = {
        {"LIMIT", 0, "10\t0xa"},    {"LIMIT", 1, "10"},          {"LIMIT", 2, "10"},
        {"LIMIT", 3, "0xa"},        {"LIMIT", 4, "10.000000"},   {"HALF", 0, "65535\t0xffff"},
        {"HALF", 3, "0xffff"},      {"HALF", 4, "65535.000000"}, {"NAME", 0, "tool 1.2"},
        {"SIGNED", 0, "untouched"},
    };
    for (const auto& c : cases) {
        char buffer[64] = "untouched";
        char type[32] = "";
        SymbolValue value;
        EXPECT_EQ(Evaluate(value, c.text, nullptr, -1, 0, nullptr, buffer, sizeof buffer, c.format, nullptr,
                           nullptr, t, manager, nullptr, nullptr, 0, nullptr, type, sizeof type),
                  0)
            << c.text;
        EXPECT_STREQ(buffer, c.shown) << c.text << " format " << c.format;
        EXPECT_STREQ(type, "constant");
    }
    SymbolValue value;
    // A null buffer of size 0 is allowed: the caller then gets only the value, with its kind kept
    // as KIND_UINT32.
    EXPECT_EQ(EvaluateText(value, "LIMIT", nullptr, 0, nullptr, nullptr, t, manager), 0);
    EXPECT_EQ(value.m_kind, uint32_t(KIND_UINT32));
    EXPECT_EQ(value.m_word, 10u);

    const int32_t four = 4;
    const double half = 0.5;
    char buffer[64];
    EXPECT_EQ(Run(t, "*LIMIT").text, "Error: symbol is a constant & cannot be de-referenced");
    EXPECT_EQ(Run(t, "&LIMIT").text, "Error: symbol is a constant & cannot be de-referenced");
    EXPECT_EQ(Run(t, "LIMIT", -1, &four).text, "Error: symbol is a constant & cannot be written");
    // The value to write can come as an integer or as a double through separate pointers. Both
    // ways are tried on the constant, because each has to be refused.
    EXPECT_EQ(EvaluateText(value, "LIMIT", buffer, sizeof buffer, nullptr, &half, t, manager), 1);
    EXPECT_STREQ(buffer, "Error: symbol is a constant & cannot be written");

    // Neither a type nor a value: nothing to read it as.
    for (const char* text : {"bare", "*bare", "&bare", "bare.x"}) {
        // The found symbol is checked as well: the name was resolved, so the failure is about the
        // symbol lacking a type and must not look like an unknown name.
        const Outcome o = Run(t, text);
        EXPECT_EQ(o.result, 1) << text;
        EXPECT_EQ(o.text, "Invalid") << text;
        EXPECT_EQ(o.found, bare) << text;
    }
    const int32_t one = 1;
    EXPECT_EQ(Run(t, "bare", -1, &one).result, 1) << "nothing is written";
    EXPECT_EQ(t.Map().writes, 0);
}

TEST_F(Evaluator, AddressOfAndTheConsoleSwitch) {
    Eval_Target& cpu = Make(target_kind::SIM32);
    SymbolTable* global = cpu.GetSymbolTables().GetGlobalTable();
    SymbolType* word = new SymbolType(KIND_SINT32);
    word->m_size = 4;
    global->AddType(word);
    auto* stack = new Symbol("frame", 0);
    stack->m_type = word;
    stack->m_location = 12;
    global->AddSymbol(stack);
    global->AddSymbol(new Symbol("LIMIT", 0, new SymbolValue(KIND_UINT32, 10)));
    auto* held = new Symbol("held", 0);
    held->m_type = word;
    held->m_isRegister = 1;
    // For a register variable the location is a row of the register table and not an address,
    // while the value is stored under the register id. The expected text "[register D3]" shows
    // that the row was carried through.
    held->m_location = RowOf("D3");
    global->AddSymbol(held);
    cpu.registers[GetRegisterIdFromRow(RowOf("D3"))] = 5;
    EXPECT_EQ(Run(cpu, "held").text, "5\t0x5\t[register D3]")
        << "a register variable is handed on by its row";
    EXPECT_EQ(Run(cpu, "&held").text, "Error: can't take address of register variable 'held'");
    cpu.framePointer = 0x7000;
    // The symbol is not marked absolute, so its location 12 is taken from the frame pointer:
    // 0x7000 + 0xC = 0x700C.
    EXPECT_EQ(Run(cpu, "&frame").text, "0x700c (global address, stack-relative variable)");
    EXPECT_EQ(Run(cpu, " & frame ").result, 0);
    const int32_t value = 5;
    const Outcome written = Run(cpu, "&frame", -1, &value);
    EXPECT_EQ(written.result, 1) << "address-of writes nothing";
    EXPECT_EQ(cpu.Map().writes, 0);

    // The console runner's evaluator leaves its own texts out; the result and the found symbol stay.
    SetEvaluatorOwnTexts(false);
    // One text for each kind of message: an address note, an unknown name, a wrong type, a
    // constant that cannot be dereferenced and a prefix on the wrong target. Only "&frame"
    // succeeds, so the result must still separate it from the others with the texts switched off.
    for (const char* text : {"&frame", "nothing", "*frame", "*LIMIT", "@1.x"}) {
        const Outcome o = Run(cpu, text);
        EXPECT_EQ(o.text, "untouched") << text;
        EXPECT_EQ(o.result, std::string(text) == "&frame" ? 0 : 1) << text;
    }
    char type[32] = "";
    char buffer[32] = "";
    SymbolValue constant;
    EXPECT_EQ(Evaluate(constant, "LIMIT", nullptr, -1, 0, nullptr, buffer, sizeof buffer, 3, nullptr, nullptr,
                       cpu, manager, nullptr, nullptr, 0, nullptr, type, sizeof type),
              0);
    EXPECT_STREQ(type, "");
    EXPECT_STREQ(buffer, "0xa") << "the constant's value is its value text, not a message";
}

TEST_F(Evaluator, Mc33816DataBasesRestoreTheSelector) {
    Eval_Target& t = Make(target_kind::SIM33816);
    SymbolTable* global = t.GetSymbolTables().GetGlobalTable();
    SymbolType* half = new SymbolType(KIND_UINT16);
    half->m_size = 2;
    global->AddType(half);
    auto* v = new Symbol("v", 0);
    v->m_type = half;
    v->m_location = 4;
    v->m_isAbsolute = 1;
    global->AddSymbol(v);
    // The selector starts at 1 so that clearing and restoring it are both visible. Were it 0 from
    // the start, a missing restore would go unnoticed.
    t.selector = 1;
    t.dataBases[0] = 0x100;
    t.dataBases[1] = 0x200;
    t.registerBase = 0x300;
    // Settings only: mode 2 clears the selector around the read of the data base and puts it back.
    Run(t, "v", -1, nullptr, 2);
    const std::vector<std::string> mode2 = {"read 65", "write 65 0", "read 66", "write 65 1"};
    // The size is asserted first because the next line forms an iterator four entries into the
    // log. Only the first four entries are compared, which leaves room for further accesses after
    // them.
    ASSERT_GE(t.log.size(), mode2.size());
    EXPECT_EQ(std::vector<std::string>(t.log.begin(), t.log.begin() + 4), mode2);
    EXPECT_EQ(t.selector, 1);
    t.log.clear();
    Run(t, "v", -1, nullptr, 3);
    ASSERT_FALSE(t.log.empty());
    // Mode 3 goes to a different setting first and leaves the selector untouched at that point.
    // The log is cleared before each run so that the front entry belongs to the mode being tested.
    EXPECT_EQ(t.log.front(), "read 31");
    t.log.clear();
    Run(t, "v", -1, nullptr, 0);
    EXPECT_TRUE(t.log.empty()) << "mode 0 reads no setting";
    // Address-of shows the plain address whatever the mode.
    EXPECT_EQ(Run(t, "&v", -1, nullptr, 2).text, "0x4 ");
}

TEST_F(Evaluator, ValuesComeFromTheSpaceAndTheElementTheTextSelects) {
    Eval_Target& t = Etpu();
    Symbol* g = t.GetSymbolTables().GetGlobalTable()->FindGlobal("g");
    ASSERT_NE(g, nullptr);
    auto* entries = new Symbol("entries", 0);
    // This symbol shares type and address with g and differs in its role. Since 0x100 holds 0x11
    // in space 5 and 0x22 in space 6, the expected 34 for "entries" shows that the role moves the
    // read to space 6.
    entries->m_type = g->m_type;
    entries->m_location = 0x100;
    entries->m_isAbsolute = 1;
    entries->m_role = SYMBOL_ROLE_ENTRY_TABLE;
    t.GetSymbolTables().GetGlobalTable()->AddSymbol(entries);
    for (Eval_Target* target : {&t}) {
        target->Map().Put(5, 0x100, 0x11, 4);
        target->Map().Put(6, 0x100, 0x22, 4);
    }
    t.Map().Put(5, 0x104, 7, 4);     // the global period
    t.Map().Put(5, 0x108, 0x55, 4);  // channel 3's period
    t.Map().Put(5, 0x110, 0xA, 4);   // pr.a
    t.Map().Put(5, 0x114, 0xB, 4);   // pr.b
    // pp holds the address of pr, so "pp->b" reads the pointer at 0x118, adds offset 4 to 0x110
    // and finds 0xB at 0x114. pi holds the address of g, so "*pi" gives the 0x11 stored at 0x100.
    t.Map().Put(5, 0x118, 0x110, 3); // pp = &pr (eTPU pointers are 24 bits)
    t.Map().Put(5, 0x11C, 0x100, 3); // pi = &g
    for (uint32_t i = 0; i < 4; ++i)
        t.Map().Put(5, 0x120 + 4 * i, 100 + i, 4); // list
    t.Map().Put(5, 0x20C, 0x77, 4);                // er at the engine base
    t.engineBase = 0x200;
    // The elements of list hold 100 plus their index, so the value names the element: list[2]
    // gives 102. For "list[0x2]" the expected value is 100, that of element 0, so the index is not
    // taken as hexadecimal.
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"g", "17\t0x11"},
        {"entries", "34\t0x22"},
        {"@3.period", "85\t0x55"},
        {"period", "7\t0x7"},
        {"pr.b", "11\t0xb"},
        {"pp->b", "11\t0xb"},
        {"*pi", "17\t0x11"},
        {"list[2]", "102\t0x66"},
        {"list[1].a", "Error: expression beyond the evaluator's grammar (one operator at most): list[1].a"},
        {"list[0x2]", "100\t0x64"},
        {"er", "119\t0x77"},
        {"pr.a.b", "Error: expression beyond the evaluator's grammar (one operator at most): pr.a.b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(t, c.text).text, c.shown) << c.text;

    // The test bed reads the code space while idle and the data space while a thread runs; the CPU32
    // always the code space, the hardware eTPU the data space.
    Eval_Target& hardware = Etpu(target_kind::ETPU_DBG, target_sub_type::DEFAULT);
    hardware.Map().Put(5, 0x100, 0x11, 4);
    hardware.Map().Put(6, 0x100, 0x22, 4);
    EXPECT_EQ(Run(hardware, "g").text, "17\t0x11");
    Eval_Target& bed = Etpu(target_kind::ETPU_TB, target_sub_type::DEFAULT);
    bed.Map().Put(5, 0x100, 0x11, 4);
    bed.Map().Put(6, 0x100, 0x22, 4);
    EXPECT_EQ(Run(bed, "g").text, "34\t0x22");
    // Memory and expression are the same as in the run before and only the idle state changes, so
    // the switch from 34 to 17 can come only from the choice of space.
    bed.idle = false;
    bed.servicedChannel = 3;
    EXPECT_EQ(Run(bed, "g").text, "17\t0x11");

    // A write goes where the read comes from.
    const int32_t value = 0x1234;
    // The channel's variable is at 0x108 and the global period at 0x104. The global still has to
    // hold the 7 stored earlier, which shows that the write followed the prefix and not just the
    // name.
    EXPECT_EQ(Run(t, "@3.period", -1, &value).result, 0);
    EXPECT_EQ(t.Map().Get(5, 0x108, 4), 0x1234u);
    EXPECT_EQ(t.Map().Get(5, 0x104, 4), 7u) << "not the global of the same name";

    // The index list selects below the operator; the path, pointer flag and type text describe the end.
    const struct {
        const char* text;
        std::vector<int32_t> list;
        const char* shown;
        const char* path;
        uint8_t pointer;
        const char* type;
    } listed[] = {
        {"pr", {1, -1}, "11\t0xb", "pr.b", 0, "int32"},
        {"list", {3, -1}, "103\t0x67", "list[3]", 0, "int32"},
        {"pp->a", {}, "10\t0xa", "(*pp).a", 0, "int32"},
        {"pr", {}, "0x110", "pr", 1, "struct pair"},
        {"g", {}, "17\t0x11", "g", 0, "int32"},
    };
    for (const auto& c : listed) {
        std::vector<int32_t> list = c.list;
        // The extra -1 gives the empty lists an end marker. Without it the vector would have no
        // element for data() to point at.
        list.push_back(-1);
        char buffer[64] = "";
        char path[64] = "";
        char type[64] = "";
        // 9 is neither of the expected values, so a flag the evaluator failed to set would not
        // pass for 0.
        uint8_t pointer = 9;
        SymbolValue result;
        EXPECT_EQ(Evaluate(result, c.text, nullptr, -1, 0, nullptr, buffer, sizeof buffer, 0, nullptr,
                           nullptr, t, manager, list.data(), path, sizeof path, &pointer, type, sizeof type),
                  0)
            << c.text;
        EXPECT_STREQ(buffer, c.shown) << c.text;
        EXPECT_STREQ(path, c.path) << c.text;
        EXPECT_EQ(pointer, c.pointer) << c.text;
        EXPECT_STREQ(type, c.type) << c.text;
    }

    // A given symbol is used as it is, and counts as channel-relative with a channel.
    char buffer[64] = "";
    SymbolValue result;
    // No symbol is called "whatever", so the 17 can only come from the symbol passed in. Format 2
    // leaves out the hexadecimal part.
    EXPECT_EQ(Evaluate(result, "whatever", g, 3, 0, nullptr, buffer, sizeof buffer, 2, nullptr, nullptr, t,
                       manager, nullptr, nullptr, 0, nullptr, nullptr, 0),
              0);
    EXPECT_STREQ(buffer, "17");

    // The console switch leaves the formatter's texts alone.
    SetEvaluatorOwnTexts(false);
    EXPECT_EQ(Run(t, "pr.b").text, "11\t0xb");
    // The last valid index is 3. This message still appears with the switch off because it comes
    // from the formatter and is not one of the evaluator's own texts.
    EXPECT_EQ(Run(t, "list[9]").text, "Array index out of range");
}

TEST_F(Evaluator, Mc33816AddressModesSelectTheDataBase) {
    Eval_Target& t = Make(target_kind::SIM33816);
    SymbolTable* global = t.GetSymbolTables().GetGlobalTable();
    SymbolType* half = new SymbolType(KIND_UINT16);
    half->m_size = 2;
    global->AddType(half);
    auto* v = new Symbol("v", 0);
    v->m_type = half;
    v->m_location = 4;
    v->m_isAbsolute = 1;
    global->AddSymbol(v);
    t.selector = 1;
    t.dataBases[0] = 0x100;
    t.dataBases[1] = 0x200;
    t.registerBase = 0x300;
    // Each candidate address, 4 plus a base, holds a different number, so the value reveals the
    // base used: 1 for none, 2 for selector 0, 3 for selector 1 and 4 for the register base. The 9
    // in space 6 would expose a read from the wrong space.
    t.Map().Put(5, 0x004, 1, 2);
    t.Map().Put(5, 0x104, 2, 2);
    t.Map().Put(5, 0x204, 3, 2);
    t.Map().Put(5, 0x304, 4, 2);
    t.Map().Put(6, 0x104, 9, 2);
    EXPECT_EQ(Run(t, "v", -1, nullptr, 0).text, "1\t0x1");
    EXPECT_EQ(Run(t, "v", -1, nullptr, 2).text, "2\t0x2") << "the data base of selector 0";
    EXPECT_EQ(t.selector, 1);
    EXPECT_EQ(Run(t, "v", -1, nullptr, 3).text, "4\t0x4");
}

TEST_F(Evaluator, SetFromTextByLiteralClass) {
    Eval_Target& t = Make(target_kind::SIM32);
    // Class 3 is a number, 2 a character, 1 a string and 0 an expression. The "e" in "0xe" is a
    // hexadecimal digit, while "1e3" and "1f" become doubles. Text after the digits is ignored, as
    // "12abc" gives 12. 0xFFFFFFFF wraps to -1 in the signed kind, and the character 0xE9 becomes
    // 233 - 256 = -23.
    const struct {
        const char* text;
        int32_t literalClass;
        uint32_t kind;
        double number; // the double, or the 32-bit word of kind 10 and 4
    } cases[] = {
        {"0x1f", 3, KIND_SINT32, 31},       {"0XE", 3, KIND_SINT32, 14},  {"0xe", 3, KIND_SINT32, 14},
        {"1e3", 3, KIND_DOUBLE, 1000.0},    {"2.5", 3, KIND_DOUBLE, 2.5}, {"-17", 3, KIND_SINT32, -17},
        {"12abc", 3, KIND_SINT32, 12},      {"1f", 3, KIND_DOUBLE, 1.0},  {"-.5", 3, KIND_DOUBLE, -0.5},
        {"0xFFFFFFFF", 3, KIND_SINT32, -1}, {"'A'", 2, KIND_SINT8, 65},   {"'\xe9'", 2, KIND_SINT8, -23},
    };
    for (const auto& c : cases) {
        SymbolValue value;
        EXPECT_EQ(SetFromText(value, c.text, c.literalClass, t, manager), 0) << c.text;
        EXPECT_EQ(value.m_kind, c.kind) << c.text;
        if (c.kind == KIND_DOUBLE) {
            double d = 0;
            ASSERT_EQ(value.GetDouble(d), 0);
            EXPECT_DOUBLE_EQ(d, c.number) << c.text;
        } else if (c.kind == KIND_SINT8) {
            int8_t ch = 0;
            ASSERT_EQ(value.GetInt8(ch), 0);
            EXPECT_EQ(ch, int8_t(c.number)) << c.text;
        } else {
            int32_t n = 0;
            ASSERT_EQ(value.GetSint32(n), 0);
            EXPECT_EQ(n, int32_t(c.number)) << c.text;
        }
    }
    // The value starts with a kind and number that the string could not produce, so any change
    // made to it would show.
    SymbolValue kept(KIND_UINT32, 77);
    EXPECT_EQ(SetFromText(kept, "\"text\"", 1, t, manager), 0);
    EXPECT_EQ(kept.m_kind, uint32_t(KIND_UINT32)) << "a string leaves the value alone";
    EXPECT_EQ(kept.m_word, 77u);
    SymbolValue expression;
    EXPECT_EQ(SetFromText(expression, "nothing", 0, t, manager), 1) << "an expression returns its result";
}

TEST_F(Evaluator, CompareByKindAndOperator) {
    // The word keeps its 32 bits whatever kind is given, so 0xFFFFFFFF can be compared below as a
    // large unsigned number or as -1.
    auto word = [](uint32_t kind, uint32_t w) { return SymbolValue(kind, static_cast<int32_t>(w)); };
    const SymbolValue big = word(KIND_UINT32, 0xFFFFFFFF);
    const SymbolValue one = word(KIND_UINT32, 1);
    const SymbolValue zero = word(KIND_UINT32, 0);
    // Rows: left, right, kind; columns the operators 0..7 ("==" "!=" ">" ">=" "<" "<=" "&&" "||"),
    // 0 where the comparison holds.
    const struct {
        const SymbolValue& left;
        const SymbolValue& right;
        uint32_t kind;
        int32_t expected[8];
    } rows[] = {
        {big, one, KIND_UINT32, {1, 0, 0, 0, 1, 1, 0, 0}},
        {big, one, KIND_SINT32, {1, 0, 1, 1, 0, 0, 0, 0}},
        {big, one, KIND_UINT8, {1, 0, 1, 1, 0, 0, 0, 0}},
        {one, one, KIND_SINT32, {0, 1, 1, 0, 1, 0, 0, 0}},
        {zero, one, KIND_SINT32, {1, 0, 1, 1, 0, 0, 1, 0}},
        {zero, zero, KIND_UINT32, {0, 1, 1, 0, 1, 0, 1, 1}},
    };
    for (const auto& r : rows)
        for (int32_t op = 0; op < 8; ++op)
            EXPECT_EQ(SymbolValue::Compare(r.left, op, r.kind, r.right), r.expected[op])
                << "kind " << r.kind << " op " << op;

    // Floating kinds take the words as a float or a double; an unordered pair counts as equal.
    const SymbolValue f1(1.5f);
    const SymbolValue f2(-2.0f);
    const SymbolValue d1(1.5);
    const SymbolValue d2(-2.0);
    const SymbolValue dz(0.0);
    // A NaN is unordered against any number, and here "==", ">=" and "<=" are expected to hold
    // while "!=", ">" and "<" do not. That differs from the built-in C++ operators. For "&&" and
    // "||" the NaN counts as nonzero.
    const SymbolValue nan(std::numeric_limits<double>::quiet_NaN());
    const struct {
        const SymbolValue& left;
        const SymbolValue& right;
        uint32_t kind;
        int32_t expected[8];
    } floating[] = {
        {f1, f2, KIND_FLOAT, {1, 0, 0, 0, 1, 1, 0, 0}},   {d1, d2, KIND_DOUBLE, {1, 0, 0, 0, 1, 1, 0, 0}},
        {d2, d1, KIND_DOUBLE, {1, 0, 1, 1, 0, 0, 0, 0}},  {dz, d1, KIND_DOUBLE, {1, 0, 1, 1, 0, 0, 1, 0}},
        {nan, d1, KIND_DOUBLE, {0, 1, 1, 0, 1, 0, 0, 0}},
    };
    for (const auto& r : floating)
        for (int32_t op = 0; op < 8; ++op)
            EXPECT_EQ(SymbolValue::Compare(r.left, op, r.kind, r.right), r.expected[op])
                << "kind " << r.kind << " op " << op;
    // Remember that 0 means the comparison holds. Operators 9 and -1 lie outside 0 to 7 on either
    // side: equal operands give 0 for the first, and 1 against 0 gives 1 for the second.
    EXPECT_EQ(SymbolValue::Compare(one, 9, KIND_SINT32, one), 0)
        << "an unknown operator compares for equality";
    EXPECT_EQ(SymbolValue::Compare(one, -1, KIND_SINT32, zero), 1);
}

} // namespace
