// What placement writes back into the symbol tables: scope and label addresses, state-switch values,
// initial values that refer to other symbols, stack bases no code uses, channel-function masks, the
// entry-table symbols and the line maps.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/SymbolValue.h"
#include "toolchain/link/Code_Image.h"
#include "toolchain/link/Link_Fixups.h"
#include "toolchain/link/Symbol_Queries.h"
#include "toolchain/link/tests/Link_Process_Test.h"

namespace {

using link_test::Run_Result;

std::string Def(const std::string& name, const std::string& rest) {
    return ".def " + name + "; " + rest + " .endef;\n";
}
const std::string kOp = ".opstart 0x4fffffff; .opend;\n";

class Fixups_Test : public link_test::Link_Process_Test {
protected:
    void LoadText(const std::string& body) {
        Write("f.eao", ".file \"f.sta\";\n.line 1;\n" + body);
        File_Name file;
        file.set(Path("f.eao").c_str());
        process->globals.StartObjectData(file);
        ASSERT_EQ(LoadFile(Path("f.eao")), 0) << console;
    }
    void Place() {
        int32_t opcodes = 0;
        ASSERT_EQ(process->optimizer.Locate(0, 0, 0, 0x1800, opcodes), 0);
    }
    Symbol* Global(const char* name) { return process->linker.symbols.FindGlobalByName(name); }
    std::vector<uint8_t> Bytes(const Symbol* s) {
        const uint8_t* data = nullptr;
        uint32_t count = 0;
        if (!s->m_initialValues || s->m_initialValues->GetBytes(data, count) != 0)
            return {};
        return {data, data + count};
    }
};

TEST_F(Fixups_Test, InitialValuesThatReferToOtherSymbols) {
    LoadText(
        Def("g", ".val 4; .scl 2; .type 5;") + Def("E", ".scl 15; .size 1;") + Def("E7", ".val 7; .scl 16;") +
        Def("E", ".scl 102;") +
        // A pointer to g plus 2, and one to an enumerator plus 1.
        Def("p", ".val 8; .scl 2; .type 0x14; .initsymref g, 2;") +
        Def("q", ".val 12; .scl 2; .type 0x14; .initsymref E7, 1;") +
        // Two bit fields and a byte in a 2-byte structure: the bits OR into the word that holds them.
        Def("s", ".val 16; .scl 2; .type 3; .initBitfieldData 3, 0, 0, 5; .initBitfieldData 4, 0, 3, 15;") +
        Def("t", ".val 20; .scl 2; .type 4; .initSizeOffsetData 1, 0, 0x12; .initSizeOffsetRef 2, 1, g, 0;") +
        // A piece beyond the symbol and a name that resolves to nothing.
        Def("u",
            ".val 24; .scl 2; .type 3; .initSizeOffsetData 1, 2, 9; .initSizeOffsetRef 1, 0, nothere, 0;"));
    console.clear();
    Link_Fixups fixups(*process);
    EXPECT_EQ(fixups.FixupStaticInitializers(), 0);
    EXPECT_EQ(Bytes(Global("p")), (std::vector<uint8_t>{0, 0, 6}));
    EXPECT_EQ(Bytes(Global("q")), (std::vector<uint8_t>{0, 0, 8}));
    // 5 in the top three bits, 15 in the four after them; the value keeps the symbol's two bytes.
    EXPECT_EQ(Bytes(Global("s")), (std::vector<uint8_t>{0xBE, 0x00}));
    EXPECT_EQ(Bytes(Global("t")), (std::vector<uint8_t>{0x12, 0x00, 0x04}));
    EXPECT_EQ(Bytes(Global("u")), (std::vector<uint8_t>{0xFF, 0x00}));
    EXPECT_NE(console.find("a static initializer piece lies outside the symbol 'u'"), std::string::npos)
        << console;
    EXPECT_NE(console.find("unable to find symbol reference 'nothere' for static initializer"),
              std::string::npos)
        << console;
}

TEST_F(Fixups_Test, ScopeBoundsFromTheirTags) {
    const std::string function = Def("f", ".val -1; .scl 2; .type 0x24;") +
                                 Def("f", ".scl 101; .tag f; .bf;") + Def("f", ".scl 100; .tag f; .bb;") +
                                 kOp + kOp + Def("f", ".scl 100; .tag f; .eb;");
    LoadText(function + Def("f", ".scl 101; .tag f; .ef;") + kOp);
    Place();
    Link_Fixups fixups(*process);
    ASSERT_EQ(fixups.FixupScopeBounds(), 0) << console;
    const ScopeBlock* b = FindFunctionScope(process->linker, "f");
    ASSERT_NE(b, nullptr);
    // Three opcodes from 0x800: the function's two end at 0x807.
    EXPECT_EQ(b->m_entryAddr, 0x800u);
    EXPECT_EQ(b->m_startAddr, 0x800u);
    EXPECT_EQ(b->m_endAddr, 0x807u);
    EXPECT_EQ(b->m_exitAddr, 0x807u);
    // Without its Function End tag the function stops the pass.
    NewProcess();
    LoadText(function + kOp);
    Place();
    console.clear();
    Link_Fixups other(*process);
    EXPECT_EQ(other.FixupScopeBounds(), 1);
    EXPECT_NE(console.find("cannot find & resolve function scope bounds for function 'f'"), std::string::npos)
        << console;
    // A function without a name has no tags to be found by.
    NewProcess();
    LoadText(function + Def("f", ".scl 101; .tag f; .ef;") + kOp);
    Place();
    Symbol* f = FindFunctionScope(process->linker, "f")->m_functionSymbol;
    ASSERT_NE(f, nullptr);
    const char* name = f->m_name;
    const uint8_t owns = f->m_ownsName;
    f->m_name = nullptr;
    f->m_ownsName = 0;
    console.clear();
    Link_Fixups unnamed(*process);
    EXPECT_EQ(unnamed.FixupScopeBounds(), 1);
    EXPECT_NE(console.find("LINK ERROR [13774] cannot find & resolve function scope bounds\n"),
              std::string::npos)
        << console;
    f->m_name = name;
    f->m_ownsName = owns;
}

TEST_F(Fixups_Test, MoreLabelsThanTheListOfFixedSizeOnceHeld) {
    // 65536 label symbols and their labels, as an object's label records make them, before the first
    // opcode; one more, from the object itself, before the second.
    SymbolTable* table = process->linker.symbols.GetGlobalTable();
    SymbolType* label = new SymbolType(KIND_LABEL);
    table->AdoptType(label);
    for (int32_t i = 0; i < 65536; ++i) {
        const std::string name = "L" + std::to_string(i);
        char* copy = new char[name.size() + 1];
        std::memcpy(copy, name.c_str(), name.size() + 1);
        Symbol* s = new Symbol(copy, 1);
        s->m_type = label;
        table->AddSymbol(s);
        ASSERT_EQ(process->optimizer.AddLabelAtomLinkTime(6, copy, "f.sta", 1), 0);
    }
    LoadText(kOp + Def("L65536", ".scl 6;") + kOp);
    Place();
    Link_Fixups fixups(*process);
    ASSERT_EQ(fixups.FixupLabels(), 0) << console;
    EXPECT_EQ(Global("L0")->m_location, 0x800);
    EXPECT_EQ(Global("L65535")->m_location, 0x800);
    EXPECT_EQ(Global("L65536")->m_location, 0x804);
}

TEST_F(Fixups_Test, LabelsAndStateSwitchValues) {
    // A state switch of three labels over an enumeration of two, and one of two labels over three.
    const std::string text =
        Def("S", ".scl 202; .size 1;") + Def("S0", ".val 0; .scl 16;") + Def("S1", ".val 0; .scl 16;") +
        Def("S", ".scl 102;") + Def("T", ".scl 202; .size 1;") + Def("T0", ".val 0; .scl 16;") +
        Def("T1", ".val 0; .scl 16;") + Def("T2", ".val 9; .scl 16;") + Def("T", ".scl 102;") +
        ".dtstart x,S,16;\n.dtdst A, 0;\n.dtdst B, 1;\n.dtdst C, 2;\n.dtendlabels;\n" + kOp +
        ".dtstart y,T,16;\n.dtdst C, 0;\n.dtdst A, 1;\n.dtendlabels;\n" + kOp + Def("A", ".scl 6;") + kOp +
        kOp + Def("B", ".scl 6;") + kOp + Def("C", ".scl 6;") + kOp;
    LoadText(text);
    Place();
    Link_Fixups fixups(*process);
    EXPECT_EQ(fixups.FixupDispatchDeltas(), 0);
    const SymbolType* s = FindTypeByName(process->linker, "S", true);
    const SymbolType* t = FindTypeByName(process->linker, "T", true);
    ASSERT_TRUE(s && t);
    // From the first dispatch: A lies 2 opcodes after it, B 4, C 5; each minus one.
    EXPECT_EQ(s->m_nextMember->m_literalValue, 1);
    EXPECT_EQ(s->m_nextMember->m_nextMember->m_literalValue, 3);
    // From the second: C 4 opcodes after it, A 1; T2 keeps its value.
    EXPECT_EQ(t->m_nextMember->m_literalValue, 3);
    EXPECT_EQ(t->m_nextMember->m_nextMember->m_literalValue, 0);
    EXPECT_EQ(t->m_nextMember->m_nextMember->m_nextMember->m_literalValue, 9);
    ASSERT_EQ(fixups.FixupLabels(), 0) << console;
    EXPECT_EQ(Global("A")->m_location, 0x808);
    EXPECT_EQ(Global("C")->m_location, 0x814);
    // A label symbol without its label in the code stops the pass.
    Symbol* lost = new Symbol("Lost", 0);
    lost->m_type = Global("A")->m_type;
    process->linker.symbols.GetGlobalTable()->AddSymbol(lost);
    EXPECT_EQ(fixups.FixupLabels(), 1);
    EXPECT_NE(console.find("could not resolve label Lost address"), std::string::npos) << console;
}

class Fixups_Link : public link_test::Link_Process_Test {};

TEST_F(Fixups_Link, EntryTableSymbolsMasksStackBasesAndLineMaps) {
    std::ifstream in(VREX_TEST_DATA_DIR "/entry_class.sta", std::ios::binary);
    std::stringstream source;
    source << in.rdbuf();
    Write("c.sta", source.str());
    const Run_Result r =
        RunProgram(VREX_BIN_DIR "/ZELT_asm", {"c.sta", "-syntax=orv", "-verb=0", "-out=c.eao"});
    ASSERT_EQ(r.code, 0) << r.console;
    std::string text = Read("c.eao");
    // A stack base of the class that no code uses.
    text.insert(text.find(".target ETPU1;\n") + 15,
                ".def _Tiny_OV613E___STACKBASE_; .val 16; .scl 3; .type 4; .etpuclass Tiny; .endef;\n");
    Write("c.eao", text);
    File_Name file;
    file.set(Path("c.eao").c_str());
    process->globals.StartObjectData(file);
    ASSERT_EQ(LoadFile(Path("c.eao")), 0) << console;
    ASSERT_EQ(ResolveThreadsAndReferences(*process, -1), 0) << console;
    int32_t opcodes = 0;
    ASSERT_EQ(LocateAndFixup(*process, -1, 0x1800, opcodes), 0) << console;
    const SymbolTableManager& tables = process->linker.symbols;
    const Symbol* base = tables.FindByOwnerAndName("Tiny", "_Tiny_OV613E___STACKBASE_");
    ASSERT_NE(base, nullptr);
    EXPECT_TRUE(base->m_notAllocated);
    EXPECT_EQ(base->m_location, -1);
    // So the class uses no stack; with its stack base in use it would, and is warned about.
    console.clear();
    EXPECT_FALSE(CheckStackArea(process->linker, true));
    EXPECT_EQ(console.find("[44522]"), std::string::npos) << console;
    const_cast<Symbol*>(base)->m_notAllocated = 0;
    EXPECT_TRUE(CheckStackArea(process->linker, true));
    EXPECT_NE(console.find("LINK Warning [44522] The eTPU function/class 'Tiny' uses the stack"),
              std::string::npos)
        << console;
    EXPECT_NE(console.find("'_Tiny_OV613E___STACKBASE_' properly initialized"), std::string::npos) << console;
    const_cast<Symbol*>(base)->m_notAllocated = 1;
    const Symbol* count = tables.FindByOwnerAndName("Tiny", "_Tiny_OV613E_count_");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->m_functionMask, 1u);
    // The one table has channel-function number 0: its symbol, type and record.
    const Symbol* entry = tables.FindGlobalByName("_Tiny_OV613E_TinyTable_");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->m_location, 0);
    EXPECT_EQ(entry->m_functionMask, 1u);
    EXPECT_EQ(entry->m_role, SYMBOL_ROLE_ENTRY_TABLE);
    ASSERT_NE(entry->m_type, nullptr);
    EXPECT_EQ(entry->m_type->m_size, 64);
    EXPECT_EQ(entry->m_type->m_length, 32);
    const SymbolType* element = entry->m_type->m_baseType;
    ASSERT_NE(element, nullptr);
    EXPECT_STREQ(element->m_name, "ETPUEntry");
    std::vector<std::string> members;
    for (const SymbolType* m = element->m_nextMember; m; m = m->m_nextMember)
        members.push_back(std::string(m->m_name) + ":" + std::to_string(m->m_offset) + ":" +
                          std::to_string(m->m_length));
    EXPECT_EQ(members,
              (std::vector<std::string>{"preload_parameter:0:1", "match_enable:1:1", "word_address:2:14"}));
    EXPECT_EQ(process->linker.image.GetEntryTableType(0), 0);
    EXPECT_EQ(process->linker.image.GetEntryTableType(1), -1);
    // Line maps: the opcodes at their lines, each entry at its own line with the entry tag.
    const SymbolTable* table = tables.FindTable(Path("c.sta").c_str());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->AddressToLine(0x800, false), 10u);
    EXPECT_EQ(table->AddressToLine(0x808, false), 12u);
    int32_t entries = 0;
    for (const LineRecord* l = table->GetLineListHead(true); l; l = l->m_next) {
        ++entries;
        EXPECT_EQ(l->m_column, 1);
    }
    EXPECT_EQ(entries, 32);
}

} // namespace
