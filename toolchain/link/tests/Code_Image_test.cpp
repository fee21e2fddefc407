// The code image of assembled objects, linked by the test tree's linker as a process: every word of it,
// the layout results and the code blocks, against values worked out from the placement and encoding
// rules (the jump opcode, entry words, the signature); and the fill pass's own errors in process.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "engine/etpu/ETpuOpcode.h"
#include "engine/etpu/ETpuTables.h"
#include "toolchain/link/Code_Image.h"
#include "toolchain/link/Linker_Main.h"
#include "toolchain/link/optimiser/tests/Atom_Chain_Support.h"
#include "toolchain/link/tests/Link_Process_Test.h"

namespace {

using link_test::Run_Result;

struct Dump {
    std::map<std::string, uint32_t> layout;
    struct Block {
        int32_t space, kind;
        uint32_t start, length;
        bool operator==(const Block&) const = default;
    };
    std::vector<Block> blocks;
    std::vector<uint32_t> words; // the image, one word per 4 bytes
};

Dump ParseDump(const std::string& console) {
    Dump d;
    static const std::regex layout(R"(DUMP LAYOUT (.*))");
    static const std::regex field(R"((\w+)=0x([0-9A-F]+))");
    static const std::regex block(
        R"(DUMP BLOCK space=(\d+) kind=(\d+) start=0x([0-9A-F]+) length=0x([0-9A-F]+))");
    static const std::regex word(R"(DUMP WORD 0x[0-9A-F]+ 0x([0-9A-F]{8}))");
    std::smatch m;
    std::istringstream lines(console);
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_match(line, m, layout)) {
            const std::string fields = m[1];
            for (std::sregex_iterator it(fields.begin(), fields.end(), field), end; it != end; ++it)
                d.layout[(*it)[1]] = static_cast<uint32_t>(std::stoul((*it)[2], nullptr, 16));
        } else if (std::regex_match(line, m, block)) {
            d.blocks.push_back({std::stoi(m[1]), std::stoi(m[2]),
                                static_cast<uint32_t>(std::stoul(m[3], nullptr, 16)),
                                static_cast<uint32_t>(std::stoul(m[4], nullptr, 16))});
        } else if (std::regex_match(line, m, word)) {
            d.words.push_back(static_cast<uint32_t>(std::stoul(m[1], nullptr, 16)));
        }
    }
    return d;
}

// The jump to a label, from its definition: the word address in bits 5 to 18 of 0xFFD00007.
uint32_t Jump(uint32_t address) {
    return 0xFFD00007u | ((address / 4) << 5);
}

// The signature calculator's rule, word by word from the last.
uint32_t Signature(const std::vector<uint32_t>& words) {
    uint32_t s = 0;
    for (size_t i = words.size(); i-- > 0;)
        s = ((s >> 1) ^ ((s & 1) ? 0x80400007u : 0u)) ^ words[i];
    return s;
}

struct Object_Entry {
    int32_t index;
    std::string label;
    bool high, matches;
};

class Image_Program : public link_test::Link_Process_Test {
protected:
    // The object of the class fixture, its opcode words and entries as the assembler wrote them.
    void AssembleClass(const std::string& source = "") {
        std::ifstream in(VREX_TEST_DATA_DIR "/entry_class.sta", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        Write("c.sta", source.empty() ? text.str() : source);
        const Run_Result r =
            RunProgram(VREX_BIN_DIR "/ZELT_asm", {"c.sta", "-syntax=orv", "-verb=0", "-out=c.eao"});
        ASSERT_EQ(r.code, 0) << r.console;
        const std::string object = Read("c.eao");
        static const std::regex op(R"(\.opstart 0x([0-9a-f]{8});)");
        for (std::sregex_iterator it(object.begin(), object.end(), op), end; it != end; ++it)
            classWords.push_back(static_cast<uint32_t>(std::stoul((*it)[1], nullptr, 16)));
        static const std::regex entry(
            R"(\.etlabel (\w+); \.index (\d+); \.etpreload (\w+); \.etmatch (\w+);)");
        for (std::sregex_iterator it(object.begin(), object.end(), entry), end; it != end; ++it)
            entries.push_back({std::stoi((*it)[2]), (*it)[1], (*it)[3] == "hi", (*it)[4] == "enabled"});
    }
    Dump Link(const std::vector<std::string>& extra, int32_t code = 0) {
        std::vector<std::string> args = {"c.eao", "-out=c"};
        args.insert(args.end(), extra.begin(), extra.end());
        const Run_Result r = RunProgram(VREX_BIN_DIR "/link_image_driver", args);
        EXPECT_EQ(r.code, code) << r.console;
        last = r.console;
        return ParseDump(r.console);
    }

    std::vector<uint32_t> classWords;
    std::vector<Object_Entry> entries;
    std::string last;
};

// The library's three opcodes: the entry, then the fill and the off-range handler.
constexpr uint32_t kLibraryWords[] = {0x0FFFFFFF, 0xF7FFBEF9, 0xF7FFBEF9};

TEST_F(Image_Program, EveryWordOfAClassWithItsEntryTableAndTheLibrary) {
    AssembleClass();
    ASSERT_EQ(classWords.size(), 3u);
    ASSERT_EQ(entries.size(), 32u);
    const Dump d = Link({});
    ASSERT_EQ(d.words.size(), 0x1800u / 4);
    // Six opcodes in 0x1800 bytes start just after the 0x800 bytes of the entry area.
    const uint32_t code = 0x800;
    const std::map<std::string, uint32_t> labels = {{"_Tiny_OV613E_Go_", code},
                                                    {"_Tiny_OV613E_Stop_", code + 8}};
    const uint32_t handlerEntry = code + 12, fill = code + 16, offRange = code + 20;
    std::vector<uint32_t> expected(0x1800 / 4, Jump(fill));
    EXPECT_EQ(Jump(fill), 0xFFD04087u); // (0x810 & 0xFFFC) << 3, plus 0xFFD00007
    for (uint32_t i = 0; i < 0x800 / 4; ++i)
        expected[i] = (handlerEntry / 4) << 16 | handlerEntry / 4;
    // The one table takes the first channel-function number: its entries at 0 to 0x3F.
    for (const Object_Entry& e : entries) {
        const uint32_t word = (e.high ? 0x8000u : 0) | (e.matches ? 0x4000u : 0) | labels.at(e.label) / 4;
        uint32_t& pair = expected[static_cast<size_t>(e.index) / 2];
        pair = e.index % 2 ? (pair & 0xFFFF0000u) | word : (pair & 0xFFFFu) | word << 16;
    }
    for (size_t i = 0; i < 3; ++i) {
        expected[code / 4 + i] = classWords[i];
        expected[code / 4 + 3 + i] = kLibraryWords[i];
    }
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(d.words[i], expected[i]) << "at 0x" << std::hex << 4 * i;
    EXPECT_EQ(d.layout.at("scm"), Jump(offRange));
    EXPECT_EQ(d.layout.at("low"), 0x10000u);
    EXPECT_EQ(d.layout.at("entries"), 0u);
    EXPECT_EQ(d.layout.at("high"), 0x800u);
    EXPECT_EQ(d.layout.at("highest"), code + 24);
    EXPECT_EQ(d.layout.at("signature"), Signature(expected));
    EXPECT_EQ(d.blocks, (std::vector<Dump::Block>{{6, 3, 0, 0x800}, {6, 1, 0x800, 0x1000}}));
}

TEST_F(Image_Program, LayoutsAtOtherBasesAndSizes) {
    AssembleClass();
    struct Case {
        std::vector<std::string> args;
        uint32_t size, base;
    };
    const Case cases[] = {
        {{"-CodeSize=0x800"}, 0x800, 0},
        {{"-etba=0x800"}, 0x1800, 0x800},
        {{"-etba=0x1000", "-CodeSize=0x2000"}, 0x2000, 0x1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const Dump d = Link(c.args);
        ASSERT_EQ(d.words.size(), c.size / 4) << last;
        // Above a base of 0 the channel-function numbers are taken from the top.
        const uint32_t table = c.base + (c.base != 0 ? 31 * 64 : 0);
        // The blocks cover the image from the first one on without a gap, and none is empty.
        ASSERT_FALSE(d.blocks.empty());
        uint32_t at = d.blocks.front().start;
        bool entryBlock = false;
        for (const Dump::Block& b : d.blocks) {
            EXPECT_EQ(b.start, at);
            EXPECT_GT(b.length, 0u);
            at += b.length;
            entryBlock =
                entryBlock || (b.kind == 3 && b.start <= table && table + 0x40 <= b.start + b.length);
        }
        EXPECT_EQ(at, c.size);
        EXPECT_TRUE(entryBlock);
        // Each entry names its thread's first opcode.
        for (const Object_Entry& e : entries) {
            const uint32_t pair = d.words[(table + 2 * static_cast<uint32_t>(e.index)) / 4];
            const uint32_t word = e.index % 2 ? pair & 0xFFFF : pair >> 16;
            EXPECT_EQ((word & 0x8000) != 0, e.high);
            EXPECT_EQ((word & 0x4000) != 0, e.matches);
            const uint32_t address = (word & 0x3FFF) * 4;
            ASSERT_LT(address, c.size);
            EXPECT_TRUE(address < table || address >= table + 0x40) << std::hex << address;
            EXPECT_EQ(d.words[address / 4], e.label == "_Tiny_OV613E_Go_" ? classWords[0] : classWords[2]);
        }
    }
    // Six opcodes at the very end of 0x800 bytes.
    const Dump small = Link({"-CodeSize=0x800"});
    EXPECT_EQ(small.words[(0x800 - 24) / 4], classWords[0]);
    EXPECT_EQ(small.layout.at("high"), 0x800u - 24);
}

// A thread table whose entry 9 (host service request 7) starts the function, every other entry the
// event thread, none preloading or enabling matches.
std::string StandardTable(const char* name, const char* start, const char* event) {
    std::string text = std::string("thread_table standard ") + name + "\n{\n";
    auto row = [&](const std::string& conditions, const char* thread) {
        text += "    | " + conditions + " | 0 | 0 | " + thread + "\n";
    };
    const char* pinFlag[] = {"0 | X | 0", "0 | X | 1", "1 | X | 0", "1 | X | 1"};
    for (const char* pf : pinFlag)
        row(std::string("1 | X | X | X | ") + pf, event);
    for (int hsr = 2; hsr <= 7; ++hsr)
        row(std::to_string(hsr) + " | X | X | X | X | X | X", hsr == 7 ? start : event);
    row("0 | 1 | 1 | 1 | X | X | 0", event);
    row("0 | 1 | 1 | 1 | X | X | 1", event);
    for (const char* m : {"0 | 0 | 1", "0 | 1 | 0", "0 | 1 | 1"})
        for (const char* pf : pinFlag)
            row(std::string("0 | ") + m + " | " + pf, event);
    for (const char* pf : pinFlag)
        row(std::string("0 | 1 | 0 | 0 | ") + pf, event);
    for (const char* m : {"1 | 0 | 1", "1 | 1 | 0"})
        for (const char* f0 : {"0", "1"})
            row(std::string("0 | ") + m + " | X | X | " + f0, event);
    return text + "};\n";
}

// Branches and data accesses, linked: every opcode cracked back to its fields names the address that
// the placement rules give its label or variable, and the symbol table lists the same addresses.
TEST_F(Image_Program, BranchesAndDataAccessesCrackBackToTheirPlacedAddresses) {
    // Globals from 0 in declaration order, each at the first address its access size allows (8 bits on
    // a word, 24 bits one byte into one, 32 bits on one); the frame's members likewise from 0. The code
    // follows the entry area in source order.
    const std::string source = "int8 g_flags;\nint24 g_count;\nint32 g_total;\n"
                               "_eTPU_class Flow\n{\n    int24 width;\n    int32 period;\n};\n"
                               "using Flow\n{\n"
                               "Start:\n"
                               "    ram p31_0 = g_total;;\n"    // 0x800
                               "    ram p = g_count;;\n"        // 0x804
                               "    ram p31_0 = period;;\n"     // 0x808
                               "    ram p = width;;\n"          // 0x80C
                               "    seq call Helper, flush;;\n" // 0x810
                               "Loop:\n"
                               "    seq if z==true then goto Loop, flush;;\n" // 0x814
                               "    seq goto Finish, flush;;\n"               // 0x818
                               "Helper:\n"
                               "    seq return, flush;;\n" // 0x81C
                               "Finish:\n"
                               "    seq end;;\n" // 0x820
                               "Match:\n"
                               "    seq goto Start, flush;;\n" // 0x824
                               // A code label and a variable as immediates, a hard-coded access, a
                               // dispatch jump and its jump table.
                               "    alu a = p + &Start;;\n"                       // 0x828
                               "    alu a = diob + &g_count;;\n"                  // 0x82C
                               "    ram p31_0 = *((global int32 *) 4);;\n"        // 0x830
                               "    seq goto ProgramCounter + p_31_24, flush;;\n" // 0x834
                               "JumpTable Modes[] = { Slow, Fast } ;;\n"          // 0x838, 0x83C
                               "Slow:\n"
                               "    seq end;;\n" // 0x840
                               "Fast:\n"
                               "    seq goto Helper, flush;;\n" + // 0x844
                               StandardTable("FlowTable", "Start", "Match") +
                               "}\n";
    // A sampler of branch and access shapes, not a program: it calls and jumps into a plain subroutine
    // and leaves dead code behind a goto, so it is placed without being analysed.
    AssembleClass(source);
    const Dump d = Link({"-SymTable", "-opt-", "-ana-"});
    ASSERT_EQ(d.words.size(), 0x1800u / 4) << last;

    const std::map<std::string, uint32_t> placed = {{"g_flags", 0},
                                                    {"g_count", 1},
                                                    {"g_total", 4},
                                                    {"_Flow_OV613E_width_", 1},
                                                    {"_Flow_OV613E_period_", 4},
                                                    {"_Flow_OV613E_Start_", 0x800},
                                                    {"_Flow_OV613E_Loop_", 0x814},
                                                    {"_Flow_OV613E_Helper_", 0x81C},
                                                    {"_Flow_OV613E_Finish_", 0x820},
                                                    {"_Flow_OV613E_Match_", 0x824},
                                                    {"_Flow_OV613E_Slow_", 0x840},
                                                    {"_Flow_OV613E_Fast_", 0x844}};
    const std::string tables = Read("c_LinkSymTab.txt");
    for (const auto& [name, address] : placed)
        EXPECT_NE(tables.find("  " + name + " : addr, val, or off = " + std::to_string(address) + " :"),
                  std::string::npos)
            << name << "\n"
            << tables;

    struct Row {
        uint32_t at;
        int32_t field;
        uint32_t value;
        int32_t operation; // a value the cracked word must hold, 0 for none
    };
    const Row rows[] = {
        {0x800, EIF_AID_7_0, 4 / 4, EIV_RSIZ_INT32},
        {0x804, EIF_AID_7_0, 1 / 4, EIV_RSIZ_INT24},
        {0x808, EIF_AID_6_0, 4 / 4, EIV_RSIZ_INT32},
        {0x80C, EIF_AID_6_0, 1 / 4, EIV_RSIZ_INT24},
        {0x810, EIF_BAF_13_0, 0x81C / 4, 0},
        {0x814, EIF_BAF_13_0, 0x814 / 4, 0},
        {0x818, EIF_BAF_13_0, 0x820 / 4, 0},
        {0x824, EIF_BAF_13_0, 0x800 / 4, 0},
        {0x828, EIF_BBS, 0x800 / 4, EIV_BBS_IMM}, // a code label: its word address
        {0x82C, EIF_BBS, 1, EIV_BBS_IMM},         // a variable: its data address
        {0x830, EIF_AID_7_0, 4 / 4, EIV_RSIZ_INT32},
        {0x838, EIF_BAF_13_0, 0x840 / 4, 0},
        {0x83C, EIF_BAF_13_0, 0x844 / 4, 0},
        {0x844, EIF_BAF_13_0, 0x81C / 4, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.at);
        ETpuOpcode op;
        op.CrackOpcode(d.words[r.at / 4], false);
        EXPECT_EQ(op.RawValue(r.field), r.value) << std::hex << d.words[r.at / 4];
        EXPECT_TRUE(r.operation == 0 || op.HasValue(r.operation));
    }
    // The jumps by the formula of the jump opcode: call, conditional and plain goto.
    EXPECT_EQ(d.words[0x810 / 4], Jump(0x81C));
    EXPECT_EQ(d.words[0x814 / 4], 0xF0D80007u | (0x814 / 4) << 5);
    EXPECT_EQ(d.words[0x818 / 4], 0xF7D00007u | (0x820 / 4) << 5);
    EXPECT_EQ(d.words[0x820 / 4], 0x0FFFFFFFu) << "end";
    EXPECT_EQ(d.words[0x838 / 4], 0xF7D00007u | (0x840 / 4) << 5) << "the jump table's goto";
    // The library follows the class's 18 opcodes.
    ASSERT_EQ(classWords.size(), 18u);
    EXPECT_EQ(d.words[0x848 / 4], kLibraryWords[0]);
    // Entry 9 starts the function, every other entry is the event thread.
    for (uint32_t e = 0; e < 32; ++e) {
        const uint32_t pair = d.words[e / 2];
        EXPECT_EQ(e % 2 ? pair & 0xFFFF : pair >> 16, (e == 9 ? 0x800u : 0x824u) / 4) << e;
    }
}

// A state switch: the states, in declaration order, take the deltas of the dispatch table's entries from
// the word after the dispatch jump, and every immediate naming a state takes that value. The assembler
// has no state enumerations, so they and the table's kind are put into its object as the compiler writes
// them; the enumerators' own values (7 and 9) are placeholders the link must replace.
TEST_F(Image_Program, AStateSwitchGivesItsStatesTheDeltasOfTheirLabels) {
    Write("c.sta", "_eTPU_class Sw\n{\n    int24 w;\n};\nusing Sw\n{\nStart:\n"
                   "    alu a = p + &Start;;\n"                       // 0x800, becomes FAST
                   "    alu a = p + &Start;;\n"                       // 0x804, becomes SLOW
                   "    seq goto ProgramCounter + p_31_24, flush;;\n" // 0x808, the dispatch jump
                   "JumpTable Modes[] = { Fast, Slow } ;;\n"          // 0x80C, 0x810
                   "Slow:\n    seq end;;\n"                           // 0x814
                   "Fast:\n    seq end;;\n" +                         // 0x818
                       StandardTable("ST", "Start", "Start") +
                       "}\n"
                       // Nothing reads a: the writes would go, and the end would join them.
                       "#pragma disable_optimization 5\n#pragma disable_optimization 16\n");
    const Run_Result a =
        RunProgram(VREX_BIN_DIR "/ZELT_asm", {"c.sta", "-syntax=orv", "-verb=0", "-out=c.eao"});
    ASSERT_EQ(a.code, 0) << a.console;
    std::string object = Read("c.eao");
    auto replace = [&](const std::string& from, const std::string& to) {
        const size_t at = object.find(from);
        ASSERT_NE(at, std::string::npos) << from << "\n" << object;
        object.replace(at, from.size(), to);
    };
    const std::string member = ".def _Sw_OV613E_w_; .val 0x1; .scl 3; .type 0x4; .etpuclass Sw; .endef;\n";
    replace(member, member + ".def Mode; .scl 202; .size 1; .endef;\n.def FAST; .val 7; .scl 16; .endef;\n"
                             ".def SLOW; .val 9; .scl 16; .endef;\n.def Mode; .scl 102; .endef;\n");
    replace(".dtstart Sw,Modes,12;", ".dtstart Sw,Mode,16;");
    replace(".oplabel BBS,Sw,_Sw_OV613E_Start_,0;", ".oplabel BBS,Sw,FAST,0;");
    replace(".oplabel BBS,Sw,_Sw_OV613E_Start_,0;", ".oplabel BBS,Sw,SLOW,0;");
    Write("c.eao", object);

    const Dump d = Link({});
    ASSERT_EQ(d.words.size(), 0x1800u / 4) << last;
    const uint32_t next = 0x808 + 4;
    for (const auto& [at, entry] : {std::pair{0x800u, 0x80Cu}, {0x804u, 0x810u}}) {
        ETpuOpcode op;
        op.CrackOpcode(d.words[at / 4], false);
        EXPECT_TRUE(op.HasValue(EIV_BBS_IMM)) << std::hex << d.words[at / 4];
        EXPECT_EQ(op.RawValue(EIF_BBS), (entry - next) / 4) << std::hex << at;
    }
    // Both cases are ends, so the optimised table's gotos to them became ends in their places.
    EXPECT_EQ(d.words[0x80C / 4], 0x0FFFFFFFu);
    EXPECT_EQ(d.words[0x810 / 4], 0x0FFFFFFFu);
    const Dump plain = Link({"-OptEn=0x661A"});
    ASSERT_EQ(plain.words.size(), 0x1800u / 4) << last;
    EXPECT_EQ(plain.words[0x80C / 4], 0xF7D00007u | (0x818 / 4) << 5) << "the table's first goto, to Fast";
    EXPECT_EQ(plain.words[0x810 / 4], 0xF7D00007u | (0x814 / 4) << 5);
}

// Engine-relative variables, which only eTPU2 code has: placed from 0 in the engine's own space by the
// same rule, each access's AID[6:0]Engine field the word address.
TEST_F(Image_Program, EngineVariablesOfAnEtpu2LinkCrackBackToTheirPlacedAddresses) {
    Write("c.sta", "int32 g_w;\nengine int24 e_a;\nengine int32 e_b;\n_eTPU_class F { int24 w; };\n"
                   "using F {\nStart:\n    ram p = e_a;;\n    ram p31_0 = e_b;;\n    seq end;;\n" +
                       StandardTable("FT", "Start", "Start") +
                       "}\n"
                       // Nothing reads p: the reads would go.
                       "#pragma disable_optimization 5\n");
    const Run_Result a = RunProgram(VREX_BIN_DIR "/ZELT_asm",
                                    {"c.sta", "-syntax=orv", "-target=eTPU2", "-verb=0", "-out=c.eao"});
    ASSERT_EQ(a.code, 0) << a.console;
    const Dump d = Link({"-target=eTPU2", "-SymTable"});
    ASSERT_EQ(d.words.size(), 0x1800u / 4) << last;
    const std::string tables = Read("c_LinkSymTab.txt");
    for (const auto& [name, address] : std::map<std::string, uint32_t>{{"g_w", 0}, {"e_a", 1}, {"e_b", 4}})
        EXPECT_NE(tables.find("  " + name + " : addr, val, or off = " + std::to_string(address) + " :"),
                  std::string::npos)
            << name << "\n"
            << tables;
    EXPECT_NE(
        tables.find("  e_a : addr, val, or off = 1 : (OFFSET) regVar = 0 TPUChanRel = 0 TPUFuncMask = 0 "
                    "ETPUEngRel = 1"),
        std::string::npos)
        << tables;
    for (const auto& [at, word, size] :
         {std::tuple{0x800u, 0u, EIV_RSIZ_INT24}, {0x804u, 1u, EIV_RSIZ_INT32}}) {
        ETpuOpcode op;
        op.CrackOpcode(d.words[at / 4], false);
        EXPECT_EQ(op.RawValue(EIF_AID_6_0_ENGINE), word) << std::hex << d.words[at / 4];
        EXPECT_TRUE(op.HasValue(size)) << std::hex << at;
    }
}

TEST_F(Image_Program, WithoutTheLibraryUnusedWordsAreZeroOrTheFillOpcode) {
    AssembleClass();
    for (const bool given : {false, true}) {
        SCOPED_TRACE(given);
        const Dump d = given ? Link({"-ErrorLib-", "-FillOpcode=0x12345678"}) : Link({"-ErrorLib-"});
        ASSERT_EQ(d.words.size(), 0x1800u / 4) << last;
        EXPECT_EQ(d.layout.at("scm"), 0u);
        EXPECT_EQ(d.words[0x40 / 4], 0u); // an entry of no table: the default entry 0
        EXPECT_EQ(d.words.back(), given ? 0x12345678u : 0u);
    }
}

TEST(Code_Signature, WorkedOutByHand) {
    const uint8_t zeros[4] = {};
    EXPECT_EQ(ComputeCodeSignature(4, zeros), 0u);
    EXPECT_EQ(ComputeCodeSignature(3, zeros), 0u);
    // Last word 1: the signature becomes 1. First word 3: the 1 shifted out brings 0x80400007 in.
    const uint8_t two[8] = {0, 0, 0, 3, 0, 0, 0, 1};
    EXPECT_EQ(ComputeCodeSignature(8, two), 0x80400004u);
    EXPECT_EQ(JumpOpcodeTo(0x810), 0xFFD04087u);
    EXPECT_EQ(JumpOpcodeTo(0x813), 0xFFD04087u);
}

class Image_In_Process : public link_test::Link_Process_Test {
protected:
    // Reads an object assembled from the source and runs the passes up to placement.
    void Prepare(const std::string& source) {
        Write("p.sta", source);
        const Run_Result r =
            RunProgram(VREX_BIN_DIR "/ZELT_asm", {"p.sta", "-syntax=orv", "-verb=0", "-out=p.eao"});
        ASSERT_EQ(r.code, 0) << r.console;
        PrepareAssembled();
    }
    // The object last assembled, read into the process as it is.
    void PrepareAssembled() {
        File_Name file;
        file.set(Path("p.eao").c_str());
        process->globals.StartObjectData(file);
        ASSERT_EQ(LoadFile(Path("p.eao")), 0) << console;
        ASSERT_EQ(CheckAndFix(*process), 0) << console;
        ASSERT_EQ(ResolveThreadsAndReferences(*process, -1), 0) << console;
        int32_t opcodes = 0;
        ASSERT_EQ(LocateAndFixup(*process, -1, 0x1800, opcodes), 0) << console;
    }
    int32_t Fill(Image_Layout& layout) {
        image.assign(0x1800, 0xAA);
        return FillCodeImage(*process, 0, image.data(), 0x1800, layout);
    }
    std::vector<uint8_t> image;
};

TEST_F(Image_In_Process, EachMissingHandlerWithAndWithoutTheLibraryRequired) {
    struct Case {
        const char* labels;
        int32_t id; // 0: none
        const char* missing;
    };
    const Case cases[] = {
        {"", 43230, "_Error_handler_scm_off_weeds"},
        {"_Error_handler_scm_off_weeds:\n", 31641, "_Error_handler_fill_weeds"},
        {"_Error_handler_scm_off_weeds:\n_Error_handler_fill_weeds:\n", 41973, "_Error_handler_entry"},
        {"_Error_handler_scm_off_weeds:\n_Error_handler_fill_weeds:\n_Error_handler_entry:\n", 0, ""},
    };
    for (const Case& c : cases)
        for (const bool required : {true, false}) {
            SCOPED_TRACE(std::string(c.labels) + (required ? "required" : ""));
            NewProcess();
            if (required)
                Prepare(std::string(c.labels) + "    seq end;;\n");
            else
                PrepareAssembled();
            process->linker.errorLib = required;
            console.clear();
            Image_Layout layout;
            const int32_t result = Fill(layout);
            const bool fails = required && c.id != 0;
            EXPECT_EQ(result, fails ? 1 : 0);
            if (fails) {
                EXPECT_NE(console.find("[" + std::to_string(c.id) + "]"), std::string::npos) << console;
                EXPECT_NE(console.find("error handler \"" + std::string(c.missing) +
                                       "\" is missing\nThis is normally found in library file "
                                       "\"_global_error_handler.lib\""),
                          std::string::npos)
                    << console;
            } else {
                EXPECT_EQ(console.find("ERROR"), std::string::npos) << console;
                // A fill handler that exists gives the fill word; without one it is 0.
                EXPECT_EQ(image[0x17FC] == 0, std::strstr(c.labels, "fill") == nullptr);
            }
        }
}

TEST_F(Image_In_Process, AnOpcodeInsideTheEntryTableStopsTheLink) {
    std::ifstream in(VREX_TEST_DATA_DIR "/entry_class.sta", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    Prepare(text.str());
    process->linker.errorLib = false;
    for (Atom* a = process->optimizer.First(); a; a = a->next)
        if (a->IsFullOpcode()) {
            a->codeAddr = 0x20;
            break;
        }
    Image_Layout layout;
    EXPECT_FATAL(Fill(layout), "An opcode is located INSIDE the entry table");
}

} // namespace
