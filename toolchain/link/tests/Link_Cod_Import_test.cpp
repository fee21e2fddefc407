// The import of a legacy executable through a stand-in reader that delivers blocks, entry-table types,
// a producer text and symbol tables: the atoms between the .COD tags, the names it makes, the entries
// with their preload and match, the entry position, and every refusal.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/debuginfo/LineMap.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/Top_File_Parser.h"
#include "engine/debuginfo/tests/Cod_Builder.h"
#include "toolchain/link/Link_Cod_Import.h"
#include "toolchain/link/tests/Link_Process_Test.h"

namespace {

using link_test::MessageIds;

constexpr uint32_t kNop = 0x4FFFFFFF;
constexpr const char* kSupported = "Byte Craft COD, BCLETPUC, 1.0.7.55";

char* CodText(const std::string& text) {
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// What the stand-in reader delivers.
struct Fake_Executable {
    std::string producer = kSupported;
    bool probe = true;
    bool load = true;
    std::vector<Link_Load_Target::Block> blocks;
    std::vector<int32_t> alternateFunctions;
    // Fills the symbol tables of the target.
    std::function<void(SymbolTableManager&)> symbols;
};

class Fake_Reader : public Top_File_Parser {
public:
    Fake_Reader(Code_Load_Target& target, const Fake_Executable& exe) : Top_File_Parser(target), m_exe(exe) {}
    int32_t ParseFile(const char*, int32_t mode, int32_t&) override {
        if (mode == PROBE)
            return m_exe.probe ? 0 : 1;
        if (!m_exe.load)
            return 1;
        for (const Link_Load_Target::Block& b : m_exe.blocks)
            Target().AddCodeBlock(b.bytes.data(), static_cast<int32_t>(b.bytes.size()), LOAD_SPACE_PROGRAM,
                                  b.start, b.kind);
        for (int32_t f : m_exe.alternateFunctions)
            Target().SetEntryTable(0, f, false);
        if (m_exe.symbols)
            m_exe.symbols(Target().GetSymbolTables());
        Target().SetFileType(m_exe.producer.c_str());
        return 0;
    }

private:
    const Fake_Executable& m_exe;
};

Link_Load_Target::Block Code(uint32_t start, const std::vector<uint32_t>& words) {
    Link_Load_Target::Block b{LOAD_KIND_OPCODES, start, {}};
    for (uint32_t w : words)
        for (int shift = 24; shift >= 0; shift -= 8)
            b.bytes.push_back(static_cast<uint8_t>(w >> shift));
    return b;
}

Link_Load_Target::Block Entries(uint32_t start, const std::vector<uint16_t>& words) {
    Link_Load_Target::Block b{LOAD_KIND_ENTRIES, start, {}};
    for (uint16_t w : words) {
        b.bytes.push_back(static_cast<uint8_t>(w >> 8));
        b.bytes.push_back(static_cast<uint8_t>(w));
    }
    return b;
}

// A function scope of the table over [entry, exit), its symbol in the table's globals.
ScopeBlock* FunctionScope(SymbolTable& table, const char* name, uint32_t entry, uint32_t exit) {
    Symbol* s = new Symbol(CodText(name), 1);
    table.AddSymbol(s);
    ScopeBlock* b = table.AddFunctionScope(s);
    b->SetEntryAddr(entry);
    b->SetStartAddr(entry);
    b->SetEndAddr(exit);
    b->SetExitAddr(exit);
    return b;
}

ScopeBlock* Nested(ScopeBlock* parent, uint32_t start, uint32_t end, const char* name = nullptr) {
    ScopeBlock* b = new ScopeBlock();
    b->SetStartAddr(start);
    b->SetEndAddr(end);
    if (name)
        b->m_labelText.reset(CodText(name));
    parent->AddChild(b);
    return b;
}

void AddLabel(ScopeBlock* block, const std::string& name, uint32_t address) {
    Symbol* s = new Symbol(CodText(name), 1);
    s->m_location = static_cast<int32_t>(address);
    block->AddLabel(s);
}

class Cod_Import_Test : public link_test::Link_Process_Test {
protected:
    int32_t Import(int32_t dataStart = 0x100, int32_t dataEnd = 0x400) {
        Cod_Import_Request request;
        request.path = "legacy.cod";
        request.dataStart = dataStart;
        request.dataEnd = dataEnd;
        const std::vector<Cod_Reader_Factory> readers = {[this](Code_Load_Target& t) {
            return std::unique_ptr<Top_File_Parser>(new Fake_Reader(t, exe));
        }};
        return ImportCodFile(*process, request, entryPosition, readers);
    }
    // The chain as text: tags by type and text, labels by class and name, opcodes by address order.
    std::vector<std::string> Chain() const {
        std::vector<std::string> out;
        for (const Atom* a = process->optimizer.First(); a; a = a->next) {
            if (a->IsOpcode())
                out.push_back("op " +
                              (a->opcode ? std::to_string(a->opcode->SourceLine()) : std::string("?")));
            else if (a->IsLabel())
                out.push_back("label " + std::to_string(a->labelType) + " " + a->labelName);
            else if (a->IsTag())
                out.push_back("tag " + std::to_string(a->atomType) + " " + a->tagText);
        }
        return out;
    }
    // The two functions f over 0x800-0x810 (with a nested block over 0x804-0x80C, itself with one over
    // 0x808-0x80C) and g over 0x810-0x818; entries of f's table point at 0x800 and 0x808.
    void TwoFunctions() {
        exe.blocks = {Entries(0, {0x8200, 0x4202}), Code(0x800, std::vector<uint32_t>(6, kNop))};
        exe.symbols = [](SymbolTableManager& m) {
            SymbolTable* t = m.AddTable("legacy.c");
            ScopeBlock* f = FunctionScope(*t, "f", 0x800, 0x810);
            ScopeBlock* inner = Nested(f, 0x804, 0x80C);
            Nested(inner, 0x808, 0x80C, "named");
            AddLabel(f, "loop", 0x804);
            FunctionScope(*t, "g", 0x810, 0x818);
            for (uint32_t a = 0x800, line = 10; a < 0x818; a += 4, ++line)
                t->AddLine(line, a, -1, false);
        };
    }

    Fake_Executable exe;
    int32_t entryPosition = -7;
};

TEST_F(Cod_Import_Test, CodeBetweenTheCodTagsWithFunctionsBlocksLabelsAndThreads) {
    TwoFunctions();
    ASSERT_EQ(Import(), 0) << console;
    EXPECT_TRUE(MessageIds(console).empty()) << console;
    EXPECT_EQ(entryPosition, 0x800);
    const std::vector<std::string> expected = {
        "tag 5 COD END",
        "tag 7 f",
        "tag 10 f",
        "label 200 f_ThreadEntry_0",
        "tag 4 legacy.c",
        "op 10",
        "tag 10 f_ScopeBlock_0",
        "label 6 loop",
        "op 11",
        "tag 10 named",
        "label 200 f_ThreadEntry_1",
        "op 12",
        "tag 11 named",
        "tag 11 f_ScopeBlock_0",
        "op 13",
        "tag 11 f",
        "tag 8 f",
        "tag 3 ",
        "tag 7 g",
        "tag 10 g",
        "op 14",
        "op 15",
        "tag 11 g",
        "tag 8 g",
        "tag 6 COD END",
    };
    EXPECT_EQ(Chain(), expected);
}

TEST_F(Cod_Import_Test, EntriesWithPreloadAndMatchInStandardAndAlternateTables) {
    // Function 0 standard, function 1 alternate (by the record's types).
    std::vector<uint16_t> words(64, 0x0200);
    words[0] = 0x8025; // preload 2, match 2, thread at 0x94
    words[1] = 0x4025; // preload 1, match 1
    words[32] = 0xC026;
    exe.blocks = {Entries(0, words), Code(0x94, {kNop, kNop})};
    exe.alternateFunctions = {1};
    exe.symbols = [](SymbolTableManager& m) {
        SymbolTable* t = m.AddTable("legacy.c");
        FunctionScope(*t, "pwm", 0x94, 0x98);
        FunctionScope(*t, "other", 0x98, 0x9C);
        t->AddLine(7, 0x94, -1, false);
    };
    ASSERT_EQ(Import(), 0) << console;
    EXPECT_EQ(entryPosition, 0x94);

    using Seen = std::tuple<std::string, std::string, std::string, int32_t, int32_t, int32_t, int32_t>;
    std::set<Seen> entries; // class, table, thread, table type, preload, match, line
    Entry_Record_Info info;
    for (int32_t counter = kEntryIteratorStart;
         process->linker.target.entryTables.GetNextEntryRecord(counter, info) == 0;)
        if (info.thread && *info.thread)
            entries.insert({info.className, info.tableName, info.thread, info.type, info.preload, info.match,
                            info.line});
    // Entries whose code no function holds are left out.
    const std::set<Seen> expected = {
        {"pwm", "pwm", "pwm_ThreadEntry_0", ENTRY_TABLE_STANDARD, 2, 2, 7},
        {"pwm", "pwm", "pwm_ThreadEntry_0", ENTRY_TABLE_STANDARD, 1, 1, 7},
        {"other", "other", "other_ThreadEntry_1", ENTRY_TABLE_ALTERNATE, 2, 1, kLinkNoLine},
    };
    EXPECT_EQ(entries, expected);
    const char* className = nullptr;
    const char* tableName = nullptr;
    int32_t type = 0, pin = 0;
    const File_Name* decl = nullptr;
    ASSERT_EQ(
        process->linker.target.entryTables.FindEntryTableByCfsr(1, className, tableName, type, pin, decl), 0);
    EXPECT_STREQ(tableName, "other");
    // The functions are declared classes, the latest first.
    std::vector<std::string> classes;
    int32_t position = 0;
    const char* name = nullptr;
    for (process->linker.declaredClassNames.first(position);
         process->linker.declaredClassNames.next(position, name) == 0;)
        classes.push_back(name);
    EXPECT_EQ(classes, (std::vector<std::string>{"other", "pwm"}));
}

TEST_F(Cod_Import_Test, TheProducerVersionIsCheckedAndStrictModeMakesItFatal) {
    struct Case {
        const char* producer;
        bool strict;
        int32_t result;
        std::vector<int32_t> ids;
    } cases[] = {
        {kSupported, false, 0, {}},
        {"Byte Craft COD, BCLETPUC, 1.0.7.54", false, 0, {51651}},
        {"Byte Craft COD, BCLETPUC, 1.0.7.54", true, 1, {51651}},
        {"Byte Craft COD, BCLETPUC, 1.0.7.55x", false, 0, {51651}},
        {"ELF/DWARF 2.0", false, 0, {51651}},
    };
    for (const Case& c : cases) {
        NewProcess();
        console.clear();
        process->linker.strict = c.strict;
        exe = {};
        TwoFunctions();
        exe.producer = c.producer;
        EXPECT_EQ(Import(), c.result) << c.producer;
        EXPECT_EQ(MessageIds(console), c.ids) << c.producer << "\n" << console;
    }
}

TEST_F(Cod_Import_Test, Refusals) {
    struct Case {
        const char* what;
        std::function<void(Fake_Executable&)> change;
        int32_t id;
    } cases[] = {
        {"no reader", [](Fake_Executable& e) { e.probe = false; }, kLinkMsgCodNotLoaded},
        {"failed load", [](Fake_Executable& e) { e.load = false; }, kLinkMsgCodNotLoaded},
        {"entry table at 0x100", [](Fake_Executable& e) { e.blocks[0].start = 0x100; },
         kLinkMsgCodEntryTableNotAtZero},
        // More entries than the 32 functions' tables hold.
        {"entry block over 2 KB",
         [](Fake_Executable& e) { e.blocks[0] = Entries(0, std::vector<uint16_t>(1025, 0x8200)); },
         kLinkMsgCodEntriesRefused},
        // The same entries twice: the registry refuses the second.
        {"entries set twice", [](Fake_Executable& e) { e.blocks.push_back(e.blocks[0]); },
         kLinkMsgCodEntriesRefused},
    };
    for (const Case& c : cases) {
        NewProcess();
        console.clear();
        exe = {};
        TwoFunctions();
        c.change(exe);
        EXPECT_EQ(Import(), 1) << c.what;
        const std::vector<int32_t> ids = MessageIds(console);
        ASSERT_FALSE(ids.empty()) << c.what;
        EXPECT_EQ(ids.back(), c.id) << c.what << "\n" << console;
    }
    EXPECT_NE(console.find("Unable to load legacy entry vectors"), std::string::npos) << console;
}

TEST_F(Cod_Import_Test, ImportedCodeMayNotUseTheGlobalRangeOfCompiledCode) {
    // The opcode reads the global at 0x19.
    exe.blocks = {Code(0x800, {0x9FEFFB06})};
    EXPECT_EQ(Import(0x100, 0x400), 0) << console;
    NewProcess();
    console.clear();
    EXPECT_EQ(Import(0x0, 0x100), 1);
    EXPECT_EQ(MessageIds(console), std::vector<int32_t>{56023}) << console;
}

TEST_F(Cod_Import_Test, EveryLabelIsCollectedBeyondAThousand) {
    constexpr uint32_t kCount = 1100;
    exe.blocks = {Code(0x800, std::vector<uint32_t>(kCount, kNop))};
    exe.symbols = [](SymbolTableManager& m) {
        SymbolTable* t = m.AddTable("many.c");
        ScopeBlock* f = FunctionScope(*t, "f", 0x800, 0x800 + 4 * kCount);
        for (uint32_t i = 0; i < kCount; ++i)
            AddLabel(f, "l" + std::to_string(i), 0x800 + 4 * i);
    };
    ASSERT_EQ(Import(), 0) << console;
    uint32_t labels = 0;
    for (const std::string& a : Chain())
        labels += a.rfind("label 6 l", 0) == 0 ? 1 : 0;
    EXPECT_EQ(labels, kCount);
}

// A COD file of the supported compiler through the COD reader: an entry word at 0 for the thread
// function at 0x100, whose code the line map places.
TEST_F(Cod_Import_Test, ACodFileOfTheSupportedCompilerImportsWithoutWarning) {
    using namespace cod_build;
    Cod_File file;
    Directory d;
    d.version = "1.0.7.55";
    Bytes code(kBlock, 0);
    code[0] = 0x80; // entry 0: preload 2, thread at 0x100
    code[1] = 0x40;
    for (size_t a = 0x100; a < 0x110; a += 4)
        for (int b = 0; b < 4; ++b)
            code[a + b] = static_cast<uint8_t>(kNop >> (24 - 8 * b));
    file.Code(d, 0, 0, code);
    d.fileNames = file.ShortNames({"pwm.c"}, 0);
    d.lines = file.Lines({{0, 0x20, 5, 0x0}, {0, 0x00, 7, 0x100}, {0, 0x00, 8, 0x104}}, 0);
    d.longSymbols = file.Records({LongSymbol("PWM", 16, 0x800000 | 0x100)}, 0);
    d.scopedSymbols = file.Records({Scope(0x100, 0x10F)}, 0);
    file.Directory_At(0, d);
    const Bytes image = file.Image();
    std::ofstream(Path("legacy.cod"), std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));

    Cod_Import_Request request;
    request.path = nullptr;
    const std::string path = Path("legacy.cod");
    request.path = path.c_str();
    request.dataStart = 0x100;
    ASSERT_EQ(ImportCodFile(*process, request, entryPosition), 0) << console;
    EXPECT_TRUE(MessageIds(console).empty()) << console;
    // The code after the entry word is imported from its first whole word on.
    EXPECT_EQ(entryPosition, 0x4);
    const std::vector<std::string> chain = Chain();
    const std::vector<std::string> pwm = {"tag 7 PWM", "tag 10 PWM", "label 200 PWM_ThreadEntry_0"};
    const auto at = std::search(chain.begin(), chain.end(), pwm.begin(), pwm.end());
    std::string tags; // the chain without its opcodes, for the failure's text
    for (const std::string& a : chain)
        if (a.rfind("op ", 0) != 0)
            tags += a + "\n";
    ASSERT_NE(at, chain.end()) << tags;
    // The source-file break, then the thread's first opcode at its line.
    ASSERT_GE(chain.end() - at, 5);
    EXPECT_EQ(at[3].rfind("tag 4 ", 0), 0u) << tags;
    EXPECT_EQ(at[4], "op 7") << tags;
    Entry_Record_Info info;
    bool found = false;
    for (int32_t counter = kEntryIteratorStart;
         process->linker.target.entryTables.GetNextEntryRecord(counter, info) == 0;)
        if (info.thread && std::string(info.thread) == "PWM_ThreadEntry_0")
            found = info.preload == 2 && info.match == 2 && std::string(info.className) == "PWM";
    EXPECT_TRUE(found);
}

struct Cod_Fatal {
    std::string text;
};
void ThrowCodFatal(int32_t, const char* text) {
    throw Cod_Fatal{text};
}

TEST_F(Cod_Import_Test, AGapBetweenOpcodesIsFatal) {
    exe.blocks = {Code(0x800, {kNop}), Code(0x808, {kNop})};
    SetLinkFatalHook(ThrowCodFatal);
    std::string text;
    try {
        Import();
    } catch (const Cod_Fatal& fatal) {
        text = fatal.text;
    }
    SetLinkFatalHook(nullptr);
    EXPECT_EQ(text, "Opcodes MUST be added to the optimizer\nin their order in which they appear in memory");
}

} // namespace
