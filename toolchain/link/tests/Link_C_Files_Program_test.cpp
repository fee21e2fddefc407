// The C files of a link by the built ZELT_link, on objects of the built ZELT_asm, as host code uses them:
// compiled by gcc with every warning an error, the defines header included twice, its values checked
// by static assertions against the addresses the placement rules give, and the arrays printed by a
// program built from the files against the segments of the same link's ELF.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "toolchain/link/optimiser/tests/Html_Readback.h"
#include "toolchain/link/tests/Link_Test_Fixture.h"

namespace {

using link_test::MessageIds;
using link_test::Run_Result;

struct Segment {
    uint32_t offset, address, size;
    bool code;
};

// The LOAD rows of `readelf -l`.
std::vector<Segment> Segments(const std::string& listing) {
    std::vector<Segment> out;
    static const std::regex load(
        R"(LOAD +0x([0-9a-f]+) 0x([0-9a-f]+) 0x[0-9a-f]+ 0x([0-9a-f]+) 0x[0-9a-f]+ ([RWE ]+?) +0x)");
    for (std::sregex_iterator it(listing.begin(), listing.end(), load), end; it != end; ++it)
        out.push_back({static_cast<uint32_t>(std::stoul((*it)[1], nullptr, 16)),
                       static_cast<uint32_t>(std::stoul((*it)[2], nullptr, 16)),
                       static_cast<uint32_t>(std::stoul((*it)[3], nullptr, 16)),
                       (*it)[4].str().find('E') != std::string::npos});
    return out;
}

// Lines "NAME index value" of the dump program.
std::vector<uint32_t> Dumped(const std::string& console, const std::string& name) {
    std::vector<uint32_t> out;
    std::istringstream in(console);
    for (std::string word, index, value; in >> word >> index >> value;)
        if (word == name)
            out.push_back(static_cast<uint32_t>(std::stoul(value, nullptr, 16)));
    return out;
}

class C_Files_Program : public link_test::Link_Folder_Test {
protected:
    void AssembleBoth() {
        std::ifstream in(VREX_TEST_DATA_DIR "/entry_class.sta", std::ios::binary);
        std::stringstream tiny;
        tiny << in.rdbuf();
        Write("c.sta",
              "int8 g8;\nint24 g24;\nint32 g32;\nengine int24 e24;\n"
              "#pragma export_autodef_macro \"LIMIT\", 10\n#pragma export_autodef_text \"// from c\"\n" +
                  tiny.str());
        Write("d.sta", "int32 other;\n#pragma export_autodef_macro \"LIMIT\", 10\n"
                       "#pragma export_autodef_text \"// from d\"\n");
        for (const char* name : {"c", "d"}) {
            const Run_Result r = RunProgram(VREX_BIN_DIR "/ZELT_asm",
                                            {std::string(name) + ".sta", "-syntax=orv", "-target=eTPU2",
                                             "-verb=0", "-out=" + std::string(name) + ".eao"});
            ASSERT_EQ(r.code, 0) << r.console;
        }
        Write("out/keep", "");
    }
    Run_Result Gcc(const std::vector<std::string>& args) const {
        std::vector<std::string> all = {"-Wall", "-Werror", "-std=c11"};
        all.insert(all.end(), args.begin(), args.end());
        return RunProgram("/usr/bin/gcc", all);
    }
};

TEST_F(C_Files_Program, HostCodeBuildsFromTheFilesAndSeesTheLinksMemories) {
    AssembleBoth();
    // A relative output path: each C file finds its header beside it.
    const Run_Result link = Link({"c.eao", "d.eao", "-target=eTPU2", "-out=out/p", "-elfgd"});
    ASSERT_EQ(link.code, 0) << link.console;
    EXPECT_TRUE(MessageIds(link.console).empty()) << link.console;
    for (const char* file : {"out/p_idata.c", "out/p_scm.c"}) {
        const Run_Result cc = Gcc({"-c", file, "-o", std::string(file) + ".o"});
        EXPECT_EQ(cc.code, 0) << file << "\n" << cc.console;
    }

    // The placement rules: globals by size row from 0, the second object's data on the next word; the
    // engine variable and the frame member after one free byte, as a 24-bit variable lies.
    const std::string header = Read("out/p_defines.h");
    size_t macros = 0;
    for (size_t at = header.find("#define LIMIT 10\n"); at != std::string::npos;
         at = header.find("#define LIMIT 10\n", at + 1))
        ++macros;
    EXPECT_EQ(macros, 1u);
    EXPECT_NE(header.find("commands\n// from c\n// from d\n"), std::string::npos) << header;
    Write("main.c",
          "#include <stdio.h>\n"
          "#include \"out/p_defines.h\"\n#include \"out/p_defines.h\"\n"
          "#include \"out/p_scm.c\"\n#include \"out/p_idata.c\"\n"
          "_Static_assert(_GLOB_VAR8_g8_ == 0x00, \"g8\");\n"
          "_Static_assert(_GLOB_VAR24_g24_ == 0x01, \"g24\");\n"
          "_Static_assert(_GLOB_VAR32_g32_ == 0x04, \"g32\");\n"
          "_Static_assert(_GLOB_VAR32_other_ == 0x08, \"other\");\n"
          "_Static_assert(_GLOBAL_VAR_SIZE_ == 0x0C && _GLOBAL_DATA_SIZE_ == 0x0C, \"global size\");\n"
          "_Static_assert(_ERBA24_e24_ == 0x01, \"e24\");\n"
          "_Static_assert(_ENGINE_VAR_SIZE_ == 4 && _ENGINE_DATA_SIZE_ == 4, \"engine size\");\n"
          "_Static_assert(_CPBA24_Tiny_count_ == 0x01, \"count\");\n"
          "_Static_assert(_FRAME_SIZE_Tiny_ == 8, \"frame\");\n"
          "_Static_assert(_FUNCTION_NUM_Tiny_TinyTable_ == 0, \"function\");\n"
          "_Static_assert(_ENTRY_TABLE_TYPE_Tiny_TinyTable_ == 0, \"standard\");\n"
          "_Static_assert(_ENTRY_TABLE_BASE_ADDR_ == 0, \"base\");\n"
          "_Static_assert(_ETPU_A_ENGINE_1ETPU_RELATIVE_BASE_ADDR == 0x200, \"A1\");\n"
          "_Static_assert(_ETPU_B_ENGINE_2ETPU_RELATIVE_BASE_ADDR == 0x400, \"B2\");\n"
          "_Static_assert(_CHANNEL_FRAME_1ETPU_BASE_ADDR == 0x208, \"F1\");\n"
          "_Static_assert(_CHANNEL_FRAME_2ETPU_BASE_ADDR == 0x408, \"F2\");\n"
          "_Static_assert(LIMIT == 10, \"exported\");\n"
          "#define DUMP(a) for (unsigned i = 0; i < sizeof a / sizeof a[0]; ++i) "
          "printf(#a \" %u %x\\n\", i, a[i]);\n"
          "int main(void) {\n    DUMP(_SCM_code_mem_array)\n    DUMP(_global_mem_init)\n"
          "    DUMP(_engine_mem_init)\n    DUMP(_Tiny_frame_init)\n    return 0;\n}\n");
    const Run_Result built = Gcc({"main.c", "-o", "host"});
    ASSERT_EQ(built.code, 0) << built.console;
    const Run_Result run = RunProgram(Path("host"), {});
    ASSERT_EQ(run.code, 0) << run.console;

    // The code memory is the ELF's code segments at their addresses; the global block its data segment.
    const Run_Result listing = RunProgram(VREX_READELF, {"-l", "out/p.elf"});
    ASSERT_EQ(listing.code, 0) << listing.console;
    const std::vector<Segment> segments = Segments(listing.console);
    const std::string elf = Read("out/p.elf");
    std::vector<uint8_t> code(0x1800, 0), data;
    int32_t codeSegments = 0, dataSegments = 0;
    for (const Segment& s : segments) {
        ASSERT_LE(s.offset + s.size, elf.size());
        if (s.code) {
            ++codeSegments;
            ASSERT_LE(s.address + s.size, code.size());
            std::copy(elf.begin() + s.offset, elf.begin() + s.offset + s.size, code.begin() + s.address);
        } else {
            ++dataSegments;
            EXPECT_EQ(s.address, 0u);
            data.assign(elf.begin() + s.offset, elf.begin() + s.offset + s.size);
        }
    }
    EXPECT_GE(codeSegments, 1) << listing.console;
    ASSERT_EQ(dataSegments, 1) << listing.console;
    EXPECT_EQ(data.size(), 0x0Cu) << "the used global range";
    const std::vector<uint32_t> words = Dumped(run.console, "_SCM_code_mem_array");
    ASSERT_EQ(words.size(), 0x1800u / 4);
    for (size_t w = 0; w < words.size(); ++w) {
        const uint32_t expected = static_cast<uint32_t>(code[4 * w]) << 24 | code[4 * w + 1] << 16 |
                                  code[4 * w + 2] << 8 | code[4 * w + 3];
        ASSERT_EQ(words[w], expected) << "word " << w;
    }
    const std::vector<uint32_t> global = Dumped(run.console, "_global_mem_init");
    ASSERT_EQ(global.size(), 4u) << "0x0C up to a multiple of 8, in words";
    for (size_t w = 0; w < 3; ++w)
        EXPECT_EQ(global[w], static_cast<uint32_t>(data[4 * w]) << 24 | data[4 * w + 1] << 16 |
                                 data[4 * w + 2] << 8 | data[4 * w + 3]);
    EXPECT_EQ(Dumped(run.console, "_engine_mem_init"), (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(Dumped(run.console, "_Tiny_frame_init"), (std::vector<uint32_t>{0, 0}));
}

TEST_F(C_Files_Program, ByteUnitsAndTheOutputsSwitchedOff) {
    AssembleBoth();
    const Run_Result link = Link({"c.eao", "d.eao", "-target=eTPU2", "-out=out/q", "-data8", "-GM=MY_"});
    ASSERT_EQ(link.code, 0) << link.console;
    for (const char* file : {"out/q_idata.c", "out/q_scm.c"}) {
        const Run_Result cc = Gcc({"-c", file, "-o", std::string(file) + ".o"});
        EXPECT_EQ(cc.code, 0) << file << "\n" << cc.console;
    }
    EXPECT_NE(Read("out/q_idata.c").find("unsigned char MY_global_mem_init[] =\n"), std::string::npos);
    EXPECT_NE(Read("out/q_scm.c").find("unsigned char MY_SCM_code_mem_array[] = {\n"), std::string::npos);
    const std::string header = Read("out/q_defines.h");
    EXPECT_NE(header.find("#ifndef MY__AUTO_q_defines_H__\n"), std::string::npos);
    EXPECT_NE(header.find("#define MY_GLOB_VAR24_g24_                       0x01\n"), std::string::npos)
        << header;

    // Without the init-data files the defines header gives the lowest global address instead of 0.
    const Run_Result off = Link({"c.eao", "d.eao", "-target=eTPU2", "-out=out/r", "-idata-", "-scm-"});
    ASSERT_EQ(off.code, 0) << off.console;
    EXPECT_FALSE(Exists("out/r_idata.c"));
    EXPECT_FALSE(Exists("out/r_scm.c"));
    EXPECT_NE(Read("out/r_defines.h").find("#define _GLOBAL_INIT_DATA_ADDR_                  0x00\n"),
              std::string::npos);
}

// The stack size the defines header gets: with the optimiser and the analyses off the default 0x100 bytes
// for a class that uses the stack; with the analyses on the call tree's, 0 for assembly threads.
TEST_F(C_Files_Program, TheStackSizeAndItsBases) {
    std::ifstream in(VREX_TEST_DATA_DIR "/entry_class.sta", std::ios::binary);
    std::stringstream tiny;
    tiny << in.rdbuf();
    std::string withStack = tiny.str();
    const std::string member = "    int24 count;\n";
    withStack.insert(withStack.find(member) + member.size(), "    int24 __STACKBASE;\n");
    struct Case {
        const char* name;
        std::string source;
        std::vector<std::string> options;
        std::vector<int32_t> messages;
        const char* stackSize; // null: not written
    };
    const Case cases[] = {
        {"a", withStack, {"-opt-", "-ana-"}, {44522, 22053}, "0x100"},
        {"b", tiny.str(), {"-opt-", "-ana-"}, {}, "0x00"},
        {"c", withStack, {}, {44522}, "0x00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        Write(name + ".sta", c.source);
        const Run_Result assembled = RunProgram(
            VREX_BIN_DIR "/ZELT_asm", {name + ".sta", "-syntax=orv", "-verb=0", "-out=" + name + ".eao"});
        ASSERT_EQ(assembled.code, 0) << assembled.console;
        std::vector<std::string> args = {name + ".eao", "-out=" + name};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Run_Result link = Link(args);
        ASSERT_EQ(link.code, 0) << link.console;
        EXPECT_EQ(MessageIds(link.console), c.messages) << link.console;
        const std::string header = Read(name + "_defines.h");
        if (c.stackSize == nullptr) {
            EXPECT_EQ(header.find("STACK_SIZE"), std::string::npos);
            EXPECT_EQ(header.find("#define _ETPU_A_STACK_BASE_ADDR"), std::string::npos);
            continue;
        }
        EXPECT_NE(header.find("#define _STACK_SIZE_                             " + std::string(c.stackSize) +
                              "\n"),
                  std::string::npos)
            << header;
        if (std::string(c.stackSize) == "0x100") {
            // G = 0 (no globals), S = 0x100: the stacks at 0 and 0x100, the frames after one or two stacks.
            EXPECT_NE(header.find("#define _ETPU_A_STACK_BASE_ADDR         0x0\n"
                                  "#define _ETPU_B_STACK_BASE_ADDR         0x100\n"),
                      std::string::npos);
            EXPECT_NE(header.find("#define _CHANNEL_FRAME_1ETPU_BASE_ADDR  0x100\n"
                                  "#define _CHANNEL_FRAME_2ETPU_BASE_ADDR  0x200\n"),
                      std::string::npos);
        }
    }
}

// A C thread's stack size is the deepest path of its call tree: its own stack and, down each chain of
// calls, every callee's. The compiler's own figures come from the object; the calls are the source's.
// The defines header and the analyses file's call tree give the largest over all threads, whether the
// optimiser, the analyses or both are on.
TEST_F(C_Files_Program, TheStackSizeIsTheCallTreesMaximum) {
    std::ifstream in(VREX_TEST_DATA_DIR "/stack_tree.c", std::ios::binary);
    std::stringstream source;
    source << in.rdbuf();
    Write("tree.c", source.str());
    const Run_Result compiled = RunProgram(VREX_BIN_DIR "/ZELT_cc", {"tree.c", "-verb=0", "-out=tree.eao"});
    ASSERT_EQ(compiled.code, 0) << compiled.console;

    // Each function's stack use as its closing scope record gives it, by the object's name.
    std::map<std::string, int32_t> own;
    const std::string object = Read("tree.eao");
    static const std::regex usage(
        R"(\.eb; \.scl 100; \.tag _(\w+?)_OV613E_SCOPEBLOCK_\d+_; \.stackUsage (\d+);)");
    for (std::sregex_iterator it(object.begin(), object.end(), usage), end; it != end; ++it)
        own[(*it)[1]] = std::stoi((*it)[2]);
    const std::map<std::string, std::vector<std::string>> calls = {
        {"_Tree_OV613E_Small_", {"Deep"}},
        {"_Tree_OV613E_Start_", {"Leaf", "Side", "Wide"}},
        {"Wide", {"Deep"}},
        {"Deep", {"Leaf"}},
        {"Side", {}},
        {"Leaf", {}},
    };
    ASSERT_EQ(own.size(), calls.size()) << object;
    auto depth = [&](auto& self, const std::string& f) -> int32_t {
        int32_t deepest = 0;
        for (const std::string& callee : calls.at(f))
            deepest = std::max(deepest, self(self, callee));
        return own.at(f) + deepest;
    };
    const int32_t small = depth(depth, "_Tree_OV613E_Small_");
    const int32_t start = depth(depth, "_Tree_OV613E_Start_");
    const int32_t deepest = std::max(small, start);
    // The program tells the maximum from the largest frame, the sum of all frames and the first call's
    // path.
    int32_t largest = 0, all = 0;
    for (const auto& [name, bytes] : own) {
        largest = std::max(largest, bytes);
        all += bytes;
    }
    ASSERT_GT(deepest, largest);
    ASSERT_LT(deepest, all);
    ASSERT_NE(start, own.at("_Tree_OV613E_Start_") + depth(depth, "Leaf"));

    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool analyses;
    };
    const Case cases[] = {
        {"both", {}, true},
        {"analyses", {"-opt-"}, true},
        {"optimiser", {"-ana-"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"tree.eao", "-out=" + std::string(c.name)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Run_Result link = Link(args);
        ASSERT_EQ(link.code, 0) << link.console;
        EXPECT_EQ(MessageIds(link.console), std::vector<int32_t>{44522}) << link.console;
        const std::string header = Read(c.name + std::string("_defines.h"));
        std::smatch m;
        ASSERT_TRUE(std::regex_search(header, m, std::regex(R"(\n#define _STACK_SIZE_ +0x([0-9A-F]+)\n)")))
            << header;
        EXPECT_EQ(std::stoi(m[1], nullptr, 16), deepest);
        ASSERT_EQ(Exists(c.name + std::string("_ana.html")), c.analyses);
        if (!c.analyses)
            continue;

        // The call tree as read back: each thread's deepest path, and no row deeper than the header.
        const std::string page = Read(c.name + std::string("_ana.html"));
        EXPECT_NE(page.find("<h3>Call Tree (max stack is " + std::to_string(deepest) + " bytes)</h3>"),
                  std::string::npos);
        const std::vector<html_test::Table> tables =
            html_test::ReadTables(Path(c.name + std::string("_ana.html")));
        const html_test::Table* tree = nullptr;
        for (const html_test::Table& t : tables)
            if (!t.empty() && t[0] == std::vector<std::string>{"Thead/Function", "Stack for Locals and Calls",
                                                               "Max. Stack Depth"})
                tree = &t;
        ASSERT_NE(tree, nullptr);
        std::map<std::string, int32_t> threads;
        int32_t most = 0;
        for (size_t r = 1; r < tree->size(); ++r) {
            const std::vector<std::string>& row = (*tree)[r];
            ASSERT_EQ(row.size(), 3u);
            if (row[2] == "&nbsp;")
                continue; // the class's row
            most = std::max(most, std::stoi(row[2]));
            static const std::regex thread(R"(^&nbsp;&nbsp;&nbsp;(\w+) <!-- \d+ -->$)");
            if (std::regex_match(row[0], m, thread))
                threads[m[1]] = std::stoi(row[2]);
        }
        EXPECT_EQ(threads, (std::map<std::string, int32_t>{{"Small", small}, {"Start", start}}));
        EXPECT_EQ(most, deepest);
    }
}

// A jump table gives the index of each destination, which host code puts in p31_24; the same table read as
// a constant table (the kind the compiler gives its constant tables) gives the code address of its first
// entry. Go at 0x800, its end at 0x804, Stop at 0x808, the dispatch at 0x80C, the entries from 0x810.
TEST_F(C_Files_Program, DispatchTablesGiveTheirIndexesAndTheirAddress) {
    std::ifstream in(VREX_TEST_DATA_DIR "/entry_class.sta", std::ios::binary);
    std::stringstream tiny;
    tiny << in.rdbuf();
    std::string source = tiny.str();
    const std::string stop = "Stop: seq end;;\n";
    source.insert(source.find(stop) + stop.size(),
                  "Pick:\n    seq goto ProgramCounter + p_31_24, flush;;\n"
                  "JumpTable Modes[] = { Fast, Slow } ;;\nSlow:\n    seq end;;\nFast:\n    seq end;;\n");
    // No thread reaches the dispatch: it would go as stranded code.
    source += "#pragma disable_optimization 3\n";
    Write("j.sta", source);
    const Run_Result assembled =
        RunProgram(VREX_BIN_DIR "/ZELT_asm", {"j.sta", "-syntax=orv", "-verb=0", "-out=j.eao"});
    ASSERT_EQ(assembled.code, 0) << assembled.console;

    Run_Result link = Link({"j.eao", "-out=j"});
    ASSERT_EQ(link.code, 0) << link.console;
    std::string header = Read("j_defines.h");
    EXPECT_NE(header.find("#define _FRAME_SIZE_Tiny_                        0x08\n\n"
                          "// Jump Table Index for jumping to the label\n"
                          "// alu p31_24 = _JUMP_TABLE_Tiny_Modes_Fast_.\n"
                          "#define _JUMP_TABLE_Tiny_Modes_Fast_             0x00\n"
                          "#define _JUMP_TABLE_Tiny_Modes_Slow_             0x01\n\n#endif"),
              std::string::npos)
        << header;
    EXPECT_EQ(header.find("CONSTANT_TABLE_ADDR"), std::string::npos);

    std::string object = Read("j.eao");
    const std::string jump = ".dtstart Tiny,Modes,12;";
    ASSERT_NE(object.find(jump), std::string::npos) << object;
    object.replace(object.find(jump), jump.size(), ".dtstart Tiny,Modes,11;");
    Write("k.eao", object);
    link = Link({"k.eao", "-out=k"});
    ASSERT_EQ(link.code, 0) << link.console;
    header = Read("k_defines.h");
    EXPECT_NE(header.find("\n// Code address of the Constant Table for run-time constant tweaking\n"
                          "// address = SCM_BASE_ADDR + _CONSTANT_TABLE_ADDR_Tiny_Modes_\n"
                          "#define _CONSTANT_TABLE_ADDR_Tiny_Modes_         0x810\n"),
              std::string::npos)
        << header;
    EXPECT_EQ(header.find("JUMP_TABLE"), std::string::npos);
}

// The DIEs of `readelf --debug-dump=info`: each tag with its attributes and the name of its parent.
struct Die {
    std::string tag, parent;
    std::map<std::string, std::string> at;
};
std::vector<Die> Dies(const std::string& listing) {
    static const std::regex head(R"(^ <(\d+)><[0-9a-f]+>: Abbrev Number: \d+ \((DW_TAG_\w+)\))");
    static const std::regex attribute(R"(^ +<[0-9a-f]+> +(DW_AT_\w+) *: (.*)$)");
    std::vector<Die> out;
    std::vector<std::string> names; // by depth
    std::istringstream in(listing);
    size_t depth = 0;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, head)) {
            depth = std::stoul(m[1]);
            names.resize(depth + 1);
            names[depth].clear();
            out.push_back({m[2], depth > 0 ? names[depth - 1] : "", {}});
        } else if (!out.empty() && std::regex_search(line, m, attribute)) {
            out.back().at[m[1]] = m[2];
            if (m[1] == "DW_AT_name")
                names[depth] = m[2];
        }
    }
    return out;
}

// The number a readelf attribute ends with: "(DW_OP_addr: 1c)" in hex, "(DW_OP_plus_uconst: 3)" and an
// engine-relative "(DW_OP_breg30 (r30): 1)" in decimal, plain values as written.
long Number(const std::string& value) {
    static const std::regex op(R"(\(DW_OP_(addr|plus_uconst|breg30 \(r30\)): ([0-9a-f]+)\))");
    std::smatch m;
    if (std::regex_search(value, m, op))
        return std::stol(m[2], nullptr, m[1] == "addr" ? 16 : 10);
    return std::stol(value, nullptr, 0);
}

// Data declared in C and compiled by ZELT_cc, code and class from assembly: the header's addresses,
// sizes, member offsets, bit fields and enum values are those the same link's debug information gives.
TEST_F(C_Files_Program, TheHeaderAgreesWithTheDebugInformationOfCompiledDeclarations) {
    Write("data.c", "struct pair { int8 a; int24 b; };\n"
                    "union either { int32 w; int8 bytes[4]; };\n"
                    "enum mode { IDLE, RUN = 5, STOP };\n"
                    "struct flags { unsigned int8 lo : 3; unsigned int8 hi : 5; };\n"
                    "int24 g24 = 0x123456;\nint8 g8;\n_Bool ready;\nstruct pair p;\nunion either u;\n"
                    "enum mode m = RUN;\nstruct flags f;\nint24 table[3] = { 1, 2, 3 };\n"
                    "_ENGINE int24 e24;\n_ENGINE int8 e8;\n"
                    "#pragma export_autodef_macro \"LIMIT\", 10\n");
    const Run_Result compiled =
        RunProgram(VREX_BIN_DIR "/ZELT_cc", {"data.c", "-target=eTPU2", "-verb=0", "-out=data.eao"});
    ASSERT_EQ(compiled.code, 0) << compiled.console;
    std::ifstream in(VREX_TEST_DATA_DIR "/entry_class.sta", std::ios::binary);
    std::stringstream tiny;
    tiny << in.rdbuf();
    Write("tiny.sta", tiny.str());
    const Run_Result assembled = RunProgram(
        VREX_BIN_DIR "/ZELT_asm", {"tiny.sta", "-syntax=orv", "-target=eTPU2", "-verb=0", "-out=tiny.eao"});
    ASSERT_EQ(assembled.code, 0) << assembled.console;
    Write("out/keep", "");
    const Run_Result link = Link({"data.eao", "tiny.eao", "-target=eTPU2", "-out=out/e", "-elfgd"});
    ASSERT_EQ(link.code, 0) << link.console;

    const Run_Result info = RunProgram(VREX_READELF, {"--debug-dump=info", "out/e.elf"});
    ASSERT_EQ(info.code, 0) << info.console;
    std::map<std::string, long> expected; // define name -> the debug information's value
    for (const Die& d : Dies(info.console)) {
        const auto name = d.at.find("DW_AT_name");
        if (name == d.at.end())
            continue;
        const std::string& n = name->second;
        // The source's own tags; the link adds a type of its entry table.
        static const std::set<std::string> tags = {"pair", "either", "mode", "flags"};
        if (d.tag != "DW_TAG_variable" && !tags.count(n) && !tags.count(d.parent))
            continue;
        auto value = [&](const char* attribute) { return Number(d.at.at(attribute)); };
        if (d.tag == "DW_TAG_variable" && d.at.count("DW_AT_location") &&
            (d.at.at("DW_AT_location").find("DW_OP_addr") != std::string::npos ||
             d.at.at("DW_AT_location").find("DW_OP_breg30") != std::string::npos)) {
            static const std::map<std::string, std::string> names = {
                {"g24", "_GLOB_VAR24_g24_"},    {"g8", "_GLOB_VAR8_g8_"},
                {"ready", "_GLOB_VAR8_ready_"}, {"m", "_GLOB_VAR8_m_"},
                {"p", "_GLOB_VAR_STRUCT_p_"},   {"u", "_GLOB_VAR_UNION_u_"},
                {"f", "_GLOB_VAR_STRUCT_f_"},   {"table", "_GLOB_VAR_ARRAY_table_"},
                {"e24", "_ERBA24_e24_"},        {"e8", "_ERBA8_e8_"}};
            if (names.count(n))
                expected[names.at(n)] = value("DW_AT_location");
        } else if ((d.tag == "DW_TAG_structure_type" || d.tag == "DW_TAG_union_type" ||
                    d.tag == "DW_TAG_enumeration_type") &&
                   d.at.count("DW_AT_byte_size")) {
            expected["_GLOB_TAG_TYPE_SIZE_" + n + "_"] = value("DW_AT_byte_size");
        } else if (d.tag == "DW_TAG_member" && d.at.count("DW_AT_bit_size")) {
            expected["_GLOB_MEMBER_BITOFFSET_" + d.parent + "_" + n + "_"] = value("DW_AT_bit_offset");
            expected["_GLOB_MEMBER_BITSIZE_" + d.parent + "_" + n + "_"] = value("DW_AT_bit_size");
        } else if (d.tag == "DW_TAG_member") {
            expected["_GLOB_MEMBER_BYTEOFFSET_" + d.parent + "_" + n + "_"] =
                value("DW_AT_data_member_location");
        } else if (d.tag == "DW_TAG_enumerator") {
            expected["_GLOB_ENUM_LITERAL_" + d.parent + "_" + n + "_"] = value("DW_AT_const_value");
        }
    }
    // Every variable, tag, member and literal of the source is there to be compared.
    EXPECT_EQ(expected.size(), 10u + 4u + 4u + 4u + 3u) << info.console;
    EXPECT_EQ(expected["_GLOB_MEMBER_BITSIZE_flags_lo_"], 3);
    EXPECT_EQ(expected["_GLOB_MEMBER_BITSIZE_flags_hi_"], 5);

    std::string program = "#include <stdio.h>\n#include \"out/e_defines.h\"\n#include \"out/e_defines.h\"\n"
                          "#include \"out/e_idata.c\"\n"
                          "_Static_assert(LIMIT == 10, \"exported\");\n";
    for (const auto& [define, value] : expected)
        program += "_Static_assert(" + define + " == " + std::to_string(value) + ", \"" + define + "\");\n";
    program += "int main(void) {\n    for (unsigned i = 0; i < sizeof _global_mem_init / 4; ++i)\n"
               "        printf(\"_global_mem_init %u %x\\n\", i, _global_mem_init[i]);\n    return 0;\n}\n";
    Write("main.c", program);
    const Run_Result built = Gcc({"main.c", "-o", "host"});
    ASSERT_EQ(built.code, 0) << built.console << program;
    const Run_Result run = RunProgram(Path("host"), {});
    ASSERT_EQ(run.code, 0) << run.console;

    // The initialised globals as the ELF's data segment holds them.
    const Run_Result listing = RunProgram(VREX_READELF, {"-l", "out/e.elf"});
    ASSERT_EQ(listing.code, 0) << listing.console;
    const std::string elf = Read("out/e.elf");
    std::vector<uint8_t> data;
    for (const Segment& s : Segments(listing.console))
        if (!s.code)
            data.assign(elf.begin() + s.offset, elf.begin() + s.offset + s.size);
    ASSERT_GE(data.size(), 0x1Du) << listing.console;
    const std::vector<uint32_t> global = Dumped(run.console, "_global_mem_init");
    ASSERT_GE(global.size() * 4, data.size());
    for (size_t w = 0; w * 4 + 3 < data.size(); ++w)
        EXPECT_EQ(global[w], static_cast<uint32_t>(data[4 * w]) << 24 | data[4 * w + 1] << 16 |
                                 data[4 * w + 2] << 8 | data[4 * w + 3])
            << "word " << w;
    EXPECT_EQ(global[0] & 0x00FFFFFFu, 0x123456u) << "g24 at 1";
    EXPECT_EQ(global[4] >> 24, 5u) << "m = RUN at 0x10";
}

} // namespace
