// The fixup of label and symbol references once the chain is placed.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/etpu/ETpuTables.h"
#include "toolchain/fitting/ETpuFit.h"
#include "toolchain/link/optimiser/tests/Atom_Chain_Support.h"

namespace {

using atom_test::Chain_Test;

// Builds short chains of eTPU opcodes, labels and tags and checks how the optimiser patches,
// reports or classifies the references in them. A fixup test adds symbols and atoms through the
// helpers, calls Place to give the atoms code addresses, and then Fixup, which combines those
// addresses with the linker's symbols. Outcomes are read from raw opcode fields, from the field
// symbol, which is null once a reference is resolved, and from the message text in console.
// Volatile_Test extends the fixture with sized variables; its tests, like those on data addresses
// and .COD ranges, query chains that were not placed.
class Fixup_Test : public Chain_Test {
protected:
    // ASSERT_EQ leaves only this helper, so a failed placement is reported but the calling test
    // runs on. With these arguments the first opcode lands at byte address 0x800, the base of the
    // expected code addresses in the tests.
    void Place() {
        int32_t count = 0;
        ASSERT_EQ(optimizer->Locate(0, 0, 0x40, 0x4000, count), 0);
    }
    // A global symbol of the kind, at the location.
    void AddSymbol(const char* name, uint32_t kind, int32_t location, bool reg = false,
                   bool declOnly = false) {
        SymbolTable* global = linker.symbols.GetGlobalTable();
        SymbolType* type = new SymbolType(kind);
        global->AddType(type);
        Symbol* s = new Symbol(name, 0);
        s->m_type = type;
        s->m_location = location;
        s->m_isRegister = reg ? 1 : 0;
        // A symbol that is only declared keeps its location: the fixup reports it as undefined and
        // still puts that location in the field.
        s->m_declarationOnly = declOnly ? 1 : 0;
        global->AddSymbol(s);
    }
    // An ALU opcode with an immediate operand that names the text.
    Atom* Immediate(const char* name, int32_t offset) {
        // The text assembles with a plain constant; the named reference is put into the operand's
        // BBS field afterwards. It stays pending there until Fixup runs, so the name need not
        // exist yet.
        Atom* a = AddOpcodes("    alu a = a + 1;;\n").back();
        const char* message = nullptr;
        EXPECT_EQ(etpu_fit::SetFieldLabelByName("BBS", *a->opcode, "", name, offset, message), 0)
            << (message ? message : "");
        return a;
    }
    // The value as encoded in the opcode, not a byte address: a code address of 0x800 reads as the
    // word address 0x200.
    static uint32_t Field(const Atom* a, int32_t field) { return a->opcode->RawValue(field); }
};

TEST_F(Fixup_Test, BranchAddressesAndUnresolvedReferences) {
    optimizer->AddLabelAtomLinkTime(0, "Start", "t.sta", 1);
    const std::vector<Atom*> ops = AddOpcodes("Start:\n"
                                              "    nop;;\n"
                                              "    seq goto Start, flush;;\n"
                                              "    seq goto Missing, flush;;\n"
                                              "    seq goto Missing, flush;;\n");
    ASSERT_EQ(ops.size(), 4u);
    Place();
    // The result is 1 although two branches fail: it flags failure and does not count, and the
    // walk goes on past the first unresolved reference to report the second.
    EXPECT_EQ(optimizer->Fixup(), 1);
    EXPECT_EQ(link_test::MessageIds(console), (std::vector<int32_t>{13774, 13774})) << console;
    EXPECT_NE(console.find("file \"t.sta\" line 4:  Cannot resolve reference Missing"), std::string::npos)
        << console;
    EXPECT_NE(console.find("file \"t.sta\" line 5:  Cannot resolve reference Missing"), std::string::npos)
        << console;
    // The label and the first nop share address 0x800, and the branch field holds words: 0x800 >>
    // 2 = 0x200.
    EXPECT_EQ(Field(ops[1], EIF_BAF_13_0), 0x800u >> 2);
    EXPECT_EQ(ops[1]->opcode->GetFieldSymbol(EIF_BAF_13_0), nullptr);
    // A second fixup finds nothing left to do on the resolved branch.
    console.clear();
    // The unresolved branches keep their symbols, so they fail again with the same two messages,
    // while the branch to Start has lost its symbol and is passed over.
    EXPECT_EQ(optimizer->Fixup(), 1);
    EXPECT_EQ(link_test::MessageIds(console), (std::vector<int32_t>{13774, 13774}));
}

TEST_F(Fixup_Test, ImmediateOperandsBySymbolAndCodeLabel) {
    struct Case {
        const char* name;
        int32_t offset;
        uint32_t expected;
    };
    // The label symbol's own location is 0, so the 0x800 in its expected value can only come from
    // the label atom of the same name in the chain.
    AddSymbol("LabelSym", 45, 0);
    // For a register symbol the expected value is the offset alone: location 7 with offset 5 gives
    // 5, not 12.
    AddSymbol("RegSym", 2, 7, true);
    AddSymbol("DataSym", 2, 0x40);
    AddSymbol("Undef", 2, 0x10, false, true);
    optimizer->AddLabelAtomLinkTime(0, "LabelSym", "t.sta", 1);
    AddOpcodes("    nop;;\n");
    // Code has a label atom but no symbol, which covers the lookup by label alone. One nop lies
    // before it, so it is at 0x804 and the field gets 0x804 / 4 = 0x201.
    optimizer->AddLabelAtomLinkTime(0, "Code", "t.sta", 2);
    AddOpcodes("    nop;;\n    nop;;\n");
    // Worked values: LabelSym gives (8 + 0x800) / 4 = 0x202, and DataSym gives 0x40 + 4 = 0x44,
    // since data addresses stay in bytes. Undef is reported yet still gets its location, 0x10.
    // Nobody has neither symbol nor label.
    const Case cases[] = {
        {"LabelSym", 8, (8 + 0x800) / 4}, {"RegSym", 5, 5},   {"DataSym", 4, 0x44},
        {"Code", 0, 0x804 / 4},           {"Undef", 0, 0x10}, {"Nobody", 0, 0},
    };
    // The immediates are appended behind the labels and nops, so adding a case does not move the
    // label addresses the table relies on.
    std::vector<Atom*> atoms;
    for (const Case& c : cases)
        atoms.push_back(Immediate(c.name, c.offset));
    Place();
    // Atom 0 is the label LabelSym and atom 1 the first nop; if placement started elsewhere, the
    // code addresses in the table would be wrong, so the test stops here.
    ASSERT_EQ(Chain()[1]->codeAddr, 0x800);
    EXPECT_EQ(optimizer->Fixup(), 1);
    const std::vector<int32_t> ids = link_test::MessageIds(console);
    EXPECT_EQ(ids, (std::vector<int32_t>{13774, 13774})) << console;
    EXPECT_NE(console.find("undefined reference to 'Undef'"), std::string::npos) << console;
    EXPECT_NE(console.find("Cannot resolve reference Nobody"), std::string::npos) << console;
    // The last case, Nobody, is left out: its reference stays unresolved, so the expected 0 in its
    // row is not compared. A new case that resolves must therefore go before it.
    for (size_t i = 0; i + 1 < std::size(cases); ++i) {
        EXPECT_TRUE(atoms[i]->opcode->HasValue(EIV_BBS_IMM)) << cases[i].name;
        EXPECT_EQ(atoms[i]->opcode->GetFieldSymbol(EIF_BBS), nullptr) << cases[i].name;
        EXPECT_EQ(Field(atoms[i], EIF_BBS), cases[i].expected) << cases[i].name;
    }
}

TEST_F(Fixup_Test, ALabelSymbolResolvesToItsWordAddressPlusTheOffset) {
    // The label lies at 0x100, below the entry area: (8 + 0x100) / 4.
    AddSymbol("Here", 45, 0);
    AddOpcodes("    nop;;\n");
    optimizer->AddLabelAtomLinkTime(0, "Here", "t.sta", 1);
    Atom* label = optimizer->Last();
    Atom* a = Immediate("Here", 8);
    Place();
    // The address is overwritten after Place, since placement is what gives atoms their addresses.
    // Fixup must read it from the label atom: (8 + 0x100) / 4 = 0x42.
    label->codeAddr = 0x100;
    EXPECT_EQ(optimizer->Fixup(), 0) << console;
    EXPECT_EQ(Field(a, EIF_BBS), 0x42u);
}

TEST_F(Fixup_Test, ImmediateOperandsFromTheOpcodesScopeAndEnumerators) {
    // The opcodes' scope is the block "Scope": its symbol wins over a global of the same name.
    SymbolTable* global = linker.symbols.GetGlobalTable();
    ScopeBlock* scope = new ScopeBlock();
    // Six characters: the five of the name and the terminating zero.
    scope->m_labelText.reset(new char[6]{'S', 'c', 'o', 'p', 'e', 0});
    global->AddScope(scope);
    Symbol* local = new Symbol("Twice", 0);
    local->m_location = 3;
    local->m_type = new SymbolType(KIND_SINT24);
    scope->AddType(local->m_type);
    scope->AddLocal(local);
    AddSymbol("Twice", KIND_SINT24, 0x30);
    // An enumerator is not a Symbol here but a literal type, found by its type name, and its
    // m_literalValue goes into the field.
    SymbolType* red = new SymbolType(KIND_LITERAL);
    red->m_name = "Red";
    red->m_literalValue = 9;
    scope->AddType(red);
    // The reference itself carries an empty scope, so the block must come from the opcode.
    Atom* twice = Immediate("Twice", 1);
    Atom* enumerator = Immediate("Red", 0);
    Place();
    EXPECT_EQ(optimizer->Fixup(), 0) << console;
    // The local symbol gives 3 + 1 = 4; the global one would have given 0x30 + 1 = 0x31.
    EXPECT_EQ(Field(twice, EIF_BBS), 4u);
    EXPECT_EQ(Field(enumerator, EIF_BBS), 9u);
}

TEST_F(Fixup_Test, MinimalStateAndOverrun) {
    {
        // A branch beyond the field: the label's address does not fit 14 bits of words.
        optimizer->AddLabelAtomLinkTime(0, "Start", "t.sta", 1);
        const std::vector<Atom*> ops = AddOpcodes("Start:\n    seq goto Start, flush;;\n");
        Place();
        // 0x10000 bytes are 0x4000 words, one more than the largest 14-bit value, 0x3FFF. The
        // address is forced after Place, since a chain this short would not reach it.
        optimizer->First()->codeAddr = 0x10000;
        EXPECT_FATAL(optimizer->Fixup(), "Fixup value Overrun");
    }
    struct Case {
        int32_t field;
        const char* scope;
        const char* name;
        const char* text;
    };
    // The minimal state differs by field. Global and engine-relative references need both scope
    // and name empty; a channel reference needs a class but no name. Each row breaks one of these
    // rules, so the third row fails merely because its class is empty.
    const Case cases[] = {
        {EIF_AID_7_0, "", "g", "Global variable is not in the minimal state"},
        {EIF_AID_7_0, "Cls", "", "Global variable is not in the minimal state"},
        {EIF_AID_6_0, "", "", "Channel variable is not in the minimal state"},
        {EIF_AID_6_0, "Cls", "v", "Channel variable is not in the minimal state"},
        {EIF_AID_6_0_ENGINE, "Cls", "", "Engine-relative variable is not in the minimal state"},
    };
    for (const Case& c : cases) {
        // A fresh optimiser leaves only this case's opcode in the chain, so the bad reference of
        // an earlier row cannot raise the fatal error.
        optimizer = std::make_unique<Optimizer>(linker, settings);
        Atom* a = AddOpcodes("    ram p = *((channel int24 *) 5);;\n").back();
        // The three address fields are cleared first, so that only the one under test has a value,
        // whichever of them the assembled text had filled.
        for (int32_t field : {EIF_AID_7_0, EIF_AID_6_0, EIF_AID_6_0_ENGINE})
            a->opcode->ClearField(field);
        const char* message = nullptr;
        ASSERT_EQ(a->opcode->SetFieldConst(c.field, 1, message), 0);
        a->opcode->SetFieldSymbol(c.field,
                                  std::make_unique<ETpuSymbolRef>(ETpuSymbolRef{c.scope, c.name, 0}));
        Place();
        EXPECT_FATAL(optimizer->Fixup(), c.text) << c.field << c.scope << c.name;
        // The minimal form passes and its label goes.
        a->opcode->SetFieldSymbol(c.field, std::make_unique<ETpuSymbolRef>(
                                               ETpuSymbolRef{c.field == EIF_AID_6_0 ? "Cls" : "", "", 0}));
        EXPECT_EQ(optimizer->Fixup(), 0);
        EXPECT_EQ(a->opcode->GetFieldSymbol(c.field), nullptr);
        // Fixup drops the reference but leaves the constant 1 set above: in the minimal form the
        // address is already in the field.
        EXPECT_EQ(a->opcode->RawValue(c.field), 1u);
    }
}

} // namespace

namespace {

using atom_test::Object_Opcode;

// A global 32-bit read at byte address 8 and a 24-bit one at 9.
constexpr const char* kGlobalReads = "    ram p31_0 = *((global int32 *) 8);;\n"
                                     "    ram p = *((global int24 *) 9);;\n";

TEST_F(Fixup_Test, ImportedGlobalRangeEndsBeforeItsEnd) {
    struct Case {
        uint32_t start, end;
        const char* address; // reported, or none
    };
    // The start is inclusive and the end exclusive: {0, 8} misses the read at 8 and {8, 9} finds
    // it. Only the address where an access begins counts, so {10, 0x100} is clear although the
    // 24-bit read at 9 covers bytes 10 and 11. With both reads in range, just the first is
    // reported.
    const Case cases[] = {
        {0, 8, nullptr}, {8, 9, "0x8"}, {0, 0x100, "0x8"}, {9, 0x100, "0x9"}, {10, 0x100, nullptr},
    };
    AddOpcodes(kGlobalReads);
    for (const Case& c : cases) {
        // Messages pile up in console, so it is emptied before each range to keep an earlier
        // report out of the comparison.
        console.clear();
        EXPECT_EQ(optimizer->CheckCodGlobalRange(c.start, c.end), c.address ? 1 : 0)
            << c.start << " " << c.end;
        EXPECT_EQ(link_test::MessageIds(console),
                  c.address ? std::vector<int32_t>{56023} : std::vector<int32_t>{});
        if (c.address) {
            EXPECT_NE(console.find(std::string("by the imported .COD file at address ") + c.address + "."),
                      std::string::npos)
                << console;
        }
    }
}

TEST_F(Fixup_Test, DataReferencesInRamFieldsAndImmediates) {
    const std::vector<Atom*> ops = AddOpcodes(kGlobalReads);
    for (Atom* a : ops)
        a->opcode->SetFieldSymbol(EIF_AID_7_0, std::make_unique<ETpuSymbolRef>(ETpuSymbolRef{"", "", 0}));
    AddSymbol("DataSym", 2, 0x40);
    Atom* imm = Immediate("DataSym", 0);
    struct Case {
        int32_t address;
        bool engine;
        bool expected;
    };
    // Address 8 comes from the RAM field, and 0x40 from the immediate operand through the location
    // of DataSym. The last row asks for 8 in the engine space, where the global access must not
    // count.
    const Case before[] = {{8, false, true}, {12, false, false}, {0x40, false, true}, {8, true, false}};
    for (const Case& c : before)
        EXPECT_EQ(optimizer->IsDataAddressReferenced(c.address, c.engine), c.expected) << c.address;
    // The 24-bit access in the same word names address 9: it stays.
    optimizer->RelocateDataSymbolRefs(8, 0x18, false);
    // The field holds words, so 0x18 becomes 0x18 / 4 = 6. The 24-bit access keeps word 2, which
    // for its size means byte address 2 * 4 + 1 = 9.
    EXPECT_EQ(ops[0]->opcode->RawValue(EIF_AID_7_0), 6u);
    EXPECT_EQ(ops[1]->opcode->RawValue(EIF_AID_7_0), 2u);
    EXPECT_TRUE(optimizer->IsDataAddressReferenced(9, false));
    EXPECT_FALSE(optimizer->IsDataAddressReferenced(8, false));
    EXPECT_TRUE(optimizer->IsDataAddressReferenced(0x18, false));
    // Relocation changes the address but keeps the reference, so the access still counts as one to
    // a symbol, as the query for 0x18 shows.
    EXPECT_NE(ops[0]->opcode->GetFieldSymbol(EIF_AID_7_0), nullptr);
    // A RAM field beside an immediate operand counts too.
    imm->opcode->SetFieldSymbol(EIF_BBS, nullptr);
    // Without its symbol the immediate is a plain number and no longer refers to address 0x40.
    EXPECT_FALSE(optimizer->IsDataAddressReferenced(0x40, false));
}

TEST_F(Fixup_Test, SourceFileBreaksInImportedCode) {
    optimizer->AddTagAtomLinkTime(nullptr, AT_COD_START);
    const std::vector<Object_Opcode> words = Opcodes("    nop;;\n    nop;;\n    nop;;\n    nop;;\n");
    // B.c and b.C differ only in case and count as one file, so no break goes between them.
    const char* files[] = {"a.c", "a.c", "B.c", "b.C"};
    for (size_t i = 0; i < 4; ++i)
        optimizer->AddOpcodeAtomLinkTime(words[i].word, "", files[i], static_cast<int32_t>(i + 1), false);
    // An opcode with an empty file name gets a break too, under a placeholder name.
    optimizer->AddOpcodeAtomLinkTime(words[0].word, "", "", 9, false);
    optimizer->AddTagAtomLinkTime(nullptr, AT_COD_STOP);
    EXPECT_EQ(optimizer->InsertCodSourceFileBreaks(), 0);
    std::vector<std::string> texts;
    for (const Atom* a : Chain())
        texts.push_back(a->IsOpcode() ? "op" : a->GetText(settings));
    EXPECT_EQ(texts, (std::vector<std::string>{
                         ".COD Start", "Source File Break:  a.c", "op", "op", "Source File Break:  B.c", "op",
                         "op", "Source File Break:  UnknownSourceFile.WhatThe", "op", ".COD Stop"}));
    EXPECT_EQ(Chain()[4]->srcLine, 3);
    optimizer = std::make_unique<Optimizer>(linker, settings);
    optimizer->AddOpcodeAtomLinkTime(words[0].word, "", "a.c", 1, false);
    // The opcode comes before any start tag, which is fatal as soon as the walk meets it.
    EXPECT_FATAL(optimizer->InsertCodSourceFileBreaks(), "Cod Import, Opcode found prior to start label");
    optimizer = std::make_unique<Optimizer>(linker, settings);
    optimizer->AddTagAtomLinkTime(nullptr, AT_COD_START);
    optimizer->AddOpcodeAtomLinkTime(words[0].word, "", "a.c", 1, false);
    EXPECT_FATAL(optimizer->InsertCodSourceFileBreaks(), "Unable to locate .COD start/stop tags");
    // Both tags are now in the chain, but with the opcode between them eliminated the call ends in
    // the same fatal error as with the stop tag missing.
    optimizer->AddTagAtomLinkTime(nullptr, AT_COD_STOP);
    // The only opcode is gone: no break is made before the stop.
    Atom::Eliminate(optimizer->Last()->prev);
    EXPECT_FATAL(optimizer->InsertCodSourceFileBreaks(), "Unable to locate .COD start/stop tags");
}

TEST_F(Fixup_Test, OpcodeLinesForTheListings) {
    optimizer->AddLabelAtomLinkTime(0, "Start", "t.sta", 1);
    AddOpcodes("Start:\n    nop;;\n    alu a = b;;\n    seq goto Start, flush;;\n");
    Place();
    const Atom* cursor = nullptr;
    int32_t address = 0;
    int32_t line = 0;
    File_Name file;
    std::vector<std::pair<int32_t, int32_t>> seen;
    // A null cursor starts the walk, and each call moves it to the next opcode, passing over the
    // label. At the end the call returns nonzero and sets the cursor back to null, so the same
    // variable can start another walk.
    while (optimizer->GetNextOpcodeLine(cursor, address, line, file) == 0) {
        seen.emplace_back(address, line);
        EXPECT_STREQ(file.path(), "t.sta");
    }
    EXPECT_EQ(seen, (std::vector<std::pair<int32_t, int32_t>>{{0x800, 2}, {0x804, 3}, {0x808, 4}}));
    EXPECT_EQ(cursor, nullptr);
}

} // namespace

namespace {

// Adds variables and minimal references so that IsVolatile can be asked of single atoms. The
// address comes from the opcode's field, the variable from the global symbol table, and the
// enclosing region decides where no variable is found.
class Volatile_Test : public Fixup_Test {
protected:
    SymbolType* Sized(uint32_t kind, int32_t size) {
        SymbolType* t = new SymbolType(kind);
        t->m_size = size;
        linker.symbols.GetGlobalTable()->AddType(t);
        return t;
    }
    // A defined variable: global, or a member of the class.
    Symbol* Variable(const char* name, int32_t location, int32_t size, bool isVolatile,
                     const char* owner = nullptr) {
        Symbol* s = new Symbol(name, 0);
        // Sizes 1 and 3 select the 8-bit and 24-bit kinds; any other size becomes the 32-bit kind,
        // so pass 4 for that one.
        s->m_type = Sized(size == 1 ? KIND_SINT8 : size == 3 ? KIND_SINT24 : KIND_SINT32, size);
        s->m_location = location;
        s->m_isVolatile = isVolatile ? 1 : 0;
        if (owner) {
            // A class member is found by its owner's name together with its location, so it is
            // marked channel relative and not as a data variable.
            s->m_isChannelRelative = 1;
            s->m_ownerName.reset(new char[std::strlen(owner) + 1]);
            std::strcpy(s->m_ownerName.get(), owner);
        } else {
            s->m_isDataVariable = 1;
        }
        linker.symbols.GetGlobalTable()->AddSymbol(s);
        return s;
    }
    // The minimal form the address fixups leave: the class, no name, the offset.
    static void Minimal(Atom* a, int32_t field, const char* scope, int32_t offset) {
        a->opcode->SetFieldSymbol(field, std::make_unique<ETpuSymbolRef>(ETpuSymbolRef{scope, "", offset}));
    }
};

TEST_F(Volatile_Test, AnAccessAnswersByItsVariableAndOtherwiseByItsRegion) {
    const std::vector<Atom*> ops = AddOpcodes("    ram p31_0 = *((global int32 *) 8);;\n"
                                              "    ram p = *((global int24 *) 9);;\n"
                                              "    ram p31_0 = *((global int32 *) 16);;\n"
                                              "    ram p = *((channel int24 *) 5);;\n"
                                              "    nop;;\n");
    ASSERT_EQ(ops.size(), 5u);
    Minimal(ops[0], EIF_AID_7_0, "", 0);
    Minimal(ops[1], EIF_AID_7_0, "", 0);
    Minimal(ops[2], EIF_AID_7_0, "", 4); // the access is 4 bytes into its variable
    Minimal(ops[3], EIF_AID_6_0, "C", 0);
    Variable("word", 8, 4, true);
    Variable("low", 9, 3, false);
    // The read at 16 carries offset 4, so its variable begins at 16 - 4 = 12. The variables at 12
    // and 16 have opposite flags, so the answer shows which one was used.
    Variable("at12", 12, 4, true);
    Variable("at16", 16, 4, false);
    Variable("_C_OV613E_m_", 5, 3, true, "C");
    EXPECT_TRUE(ops[0]->IsVolatile(*optimizer)) << "the 32-bit variable at 8";
    // The volatile word at 8 also covers byte 9; the answer must come from the variable that
    // begins at 9.
    EXPECT_FALSE(ops[1]->IsVolatile(*optimizer)) << "the 24-bit variable at 9, not the word";
    EXPECT_TRUE(ops[2]->IsVolatile(*optimizer)) << "the variable at 16 minus the offset";
    EXPECT_TRUE(ops[3]->IsVolatile(*optimizer)) << "the class's member at 5";
    EXPECT_FALSE(ops[4]->IsVolatile(*optimizer)) << "no access, no region";
}

TEST_F(Volatile_Test, WithoutAVariableTheIndirectVolatileRegionDecides) {
    AddOpcodes("    nop;;\n");
    optimizer->OpenTaggedRegionLinkTime("r", AT_VOLATILE_START, "t.sta", 2);
    // The opening tag is already in the chain, so these opcodes fall inside the region; those
    // added after the close fall outside.
    const std::vector<Atom*> inside = AddOpcodes("    ram p31_0 = *((global int32 *) 8);;\n    nop;;\n");
    optimizer->CloseTaggedRegionLinkTime("r");
    const std::vector<Atom*> after = AddOpcodes("    ram p31_0 = *((global int32 *) 8);;\n");
    Minimal(inside[0], EIF_AID_7_0, "", 0);
    Minimal(after[0], EIF_AID_7_0, "", 0);
    EXPECT_TRUE(inside[0]->IsVolatile(*optimizer)) << "no variable at 8 yet";
    EXPECT_TRUE(inside[1]->IsVolatile(*optimizer));
    EXPECT_FALSE(after[0]->IsVolatile(*optimizer));
    EXPECT_FALSE(optimizer->First()->IsVolatile(*optimizer)) << "before the region";
    // A variable that is not volatile wins over the region.
    Variable("word", 8, 4, false);
    EXPECT_FALSE(inside[0]->IsVolatile(*optimizer));
    // The nop accesses no variable, so the new symbol changes nothing for it and the region still
    // decides.
    EXPECT_TRUE(inside[1]->IsVolatile(*optimizer));
}

TEST_F(Volatile_Test, AnEngineRelativeAccessAnswersByItsEngineVariable) {
    asmOptions = {"-target=eTPU2"};
    // The destructor puts version 1 back even when ASSERT_EQ leaves the test early, so later tests
    // do not run with version 2.
    struct Version_Scope {
        Version_Scope() { etpu_fit::SetETpuVersion(2); }
        ~Version_Scope() { etpu_fit::SetETpuVersion(1); }
    } version;
    const std::vector<Atom*> ops = AddOpcodes("    ram p_23_0 = *((engine int24 *) 0xD);;\n");
    ASSERT_EQ(ops.size(), 1u);
    Minimal(ops[0], EIF_AID_6_0_ENGINE, "", 0);
    Symbol* global = Variable("global", 0xD, 3, true); // the same address in the global space
    // Both variables would match by address 0xD; only the address space tells them apart, so the
    // volatile global one must not answer.
    EXPECT_FALSE(ops[0]->IsVolatile(*optimizer));
    Symbol* engine = Variable("engine", 0xD, 3, true);
    engine->m_isEngineRelative = 1;
    EXPECT_TRUE(ops[0]->IsVolatile(*optimizer));
    // The flags are now opposite, so false can only come from the engine variable.
    engine->m_isVolatile = 0;
    global->m_isVolatile = 1;
    EXPECT_FALSE(ops[0]->IsVolatile(*optimizer));
}

TEST_F(Volatile_Test, OnlyOpcodesInTheMinimalFormAreAsked) {
    const std::vector<Atom*> ops = AddOpcodes("    ram p31_0 = *((global int32 *) 8);;\n"
                                              "    ram p = *((channel int24 *) 5);;\n");
    optimizer->AddTagAtomLinkTime(nullptr, AT_BREAKABLE);
    EXPECT_FATAL(optimizer->Last()->IsVolatile(*optimizer),
                 "Asking, Is Volatile? but not even a sub instruction");
    // The opcode is used as assembled, without a call to Minimal, so its global reference is not
    // in the form the query requires.
    EXPECT_FATAL(ops[0]->IsVolatile(*optimizer),
                 "GetGlobalVarMimimal() called while not in the minimal state");
    Minimal(ops[1], EIF_AID_6_0, "", 0); // a channel reference names its class
    EXPECT_FATAL(ops[1]->IsVolatile(*optimizer),
                 "GetChannelVarMimimal() called while not in the minimal state");
}

TEST_F(Fixup_Test, EnteringACFunctionByCallOrThroughAGlobalFragment) {
    SymbolTable* global = linker.symbols.GetGlobalTable();
    // What makes a function a fragment is its return type, held as the base type of the function
    // type; the symbol itself is built the same way for both.
    auto function = [&](const char* name, uint32_t returns) {
        SymbolType* fn = new SymbolType(KIND_FUNCTION);
        SymbolType* result = new SymbolType(returns);
        global->AddType(fn);
        global->AddType(result);
        fn->m_baseType = result;
        Symbol* s = new Symbol(name, 0);
        s->m_type = fn;
        global->AddSymbol(s);
    };
    function("frag", KIND_ETPU_FRAGMENT);
    function("plain", KIND_VOID);
    AddOpcodes("    nop;;\n");
    Atom* from = optimizer->Last();
    auto start = [&](const char* name, bool cfunc) {
        optimizer->AddLabelAtomLinkTime(0, name, "t.sta", 1);
        Atom* label = optimizer->Last();
        if (cfunc)
            Atom::SetToCFuncStart(label);
        return label;
    };
    Atom* fragStart = start("frag", true);
    Atom* plainStart = start("plain", true);
    Atom* codeLabel = start("frag", false); // a fragment's name on a plain label
    struct Case {
        int32_t type;
        Atom* to;
        bool expected;
    };
    // A call enters any marked start. A goto or dispatch jump does so only when the function of
    // that name is a fragment, hence true for frag and false for plain. Falling through and
    // returning are not entries, even with a marked start as the target.
    const Case cases[] = {
        {EP_CALL, plainStart, true},         {EP_COND_CALL, plainStart, true},
        {EP_DISPATCH_CALL, fragStart, true}, {EP_GOTO, fragStart, true},
        {EP_COND_GOTO, fragStart, true},     {EP_DISPATCH_JUMP, fragStart, true},
        {EP_GOTO, plainStart, false},        {EP_DISPATCH_JUMP, plainStart, false},
        {EP_CALL, codeLabel, false},         {EP_GOTO, codeLabel, false},
        {EP_NEXT, fragStart, false},         {EP_RETURN, plainStart, false},
    };
    for (const Case& c : cases) {
        const ExePath path(c.type, from, c.to, 1, nullptr, true);
        EXPECT_EQ(path.IsCFuncEntry(linker), c.expected) << c.type << " " << c.to->labelName;
    }
    // A path without a target atom is a valid question and is answered with false, even for a
    // call.
    const ExePath nowhere(EP_CALL, from, nullptr, 1, nullptr, true);
    EXPECT_FALSE(nowhere.IsCFuncEntry(linker));
}

} // namespace
