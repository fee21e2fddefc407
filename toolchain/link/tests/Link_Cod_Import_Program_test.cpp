// The built ZELT_link importing an executable that it linked itself (the example's two channel
// functions in C, entry tables at 0) with -imp=, and linking a new class around it: the imported code,
// entry words and functions keep their addresses in the new executable, as its segments and
// `readelf --debug-dump=info` show.

#include <map>
#include <regex>

#include "toolchain/link/tests/Link_Test_Fixture.h"

namespace {

using link_test::Lines;
using link_test::MessageIds;
using link_test::Run_Result;

// The bytes of an ELF executable's loadable segments by address.
std::map<uint32_t, uint8_t> LoadedBytes(const std::string& elf) {
    auto word = [&](size_t at) {
        return uint32_t{uint8_t(elf[at])} << 24 | uint32_t{uint8_t(elf[at + 1])} << 16 |
               uint32_t{uint8_t(elf[at + 2])} << 8 | uint8_t(elf[at + 3]);
    };
    auto half = [&](size_t at) { return uint32_t{uint8_t(elf[at])} << 8 | uint8_t(elf[at + 1]); };
    std::map<uint32_t, uint8_t> bytes;
    if (elf.size() < 52)
        return bytes;
    const uint32_t table = word(28);
    for (uint32_t i = 0; i < half(44); ++i) {
        const size_t header = table + 32u * i;
        if (header + 32 > elf.size() || word(header) != 1)
            continue;
        const uint32_t offset = word(header + 4), address = word(header + 8), size = word(header + 16);
        for (uint32_t n = 0; n < size && offset + n < elf.size(); ++n)
            bytes[address + n] = uint8_t(elf[offset + n]);
    }
    return bytes;
}

// The low_pc of every named subprogram.
std::map<std::string, std::string> Functions(const std::string& info) {
    static const std::regex head(R"(^ <\d+><[0-9a-f]+>: Abbrev Number: \d+ \((DW_TAG_\w+)\))");
    static const std::regex attribute(R"(^ +<[0-9a-f]+> +(DW_AT_\w+) *: (.*)$)");
    std::map<std::string, std::string> out;
    std::string tag, name;
    for (const std::string& line : Lines(info)) {
        std::smatch m;
        if (std::regex_search(line, m, head)) {
            tag = m[1];
            name.clear();
        } else if (tag == "DW_TAG_subprogram" && std::regex_search(line, m, attribute)) {
            if (m[1] == "DW_AT_name")
                name = m[2];
            else if (m[1] == "DW_AT_low_pc" && !name.empty())
                out[name] = m[2];
        }
    }
    return out;
}

class Cod_Import_Program : public link_test::Link_Folder_Test {
protected:
    Run_Result Tool(const char* program, const std::vector<std::string>& args) {
        return RunProgram(std::string(VREX_BIN_DIR "/") + program, args);
    }
};

TEST_F(Cod_Import_Program, AnExecutableOfThisLinkerIsImportedAndNewObjectsLinkedAroundIt) {
    std::ifstream source(VREX_TEST_DATA_DIR "/../../../../examples/etpu_toggle/etpu_toggle.c",
                         std::ios::binary);
    std::stringstream c;
    c << source.rdbuf();
    ASSERT_FALSE(c.str().empty());
    Write("etpu_toggle.c", c.str());
    Run_Result run = Tool("ZELT_cc", {"etpu_toggle.c", "-verb=0", "-out=old.eao"});
    ASSERT_EQ(run.code, 0) << run.console;
    // The smallest code memory keeps the imported code (fill included) small.
    run = Tool("ZELT_link", {"old.eao", "-CodeSize=0x1000", "-ErrorLib-", "-verb=0", "-out=old"});
    ASSERT_EQ(run.code, 0) << run.console;
    std::ifstream tiny(VREX_TEST_DATA_DIR "/entry_class.sta", std::ios::binary);
    std::stringstream text;
    text << tiny.rdbuf();
    Write("tiny.sta", text.str());
    run = Tool("ZELT_asm", {"tiny.sta", "-syntax=orv", "-verb=0", "-out=tiny.eao"});
    ASSERT_EQ(run.code, 0) << run.console;

    // The imported image holds its fill words as code, calls that no function owns: it cannot be
    // analysed, so the import is linked without optimisation and analysis.
    const Run_Result link = Tool(
        "ZELT_link", {"tiny.eao", "-imp=old.elf", "-ImpData=0x100", "-map", "-opt-", "-ana-", "-out=new"});
    ASSERT_EQ(link.code, 0) << link.console;
    // The producer is this linker's, not the supported compiler.
    EXPECT_EQ(MessageIds(link.console), std::vector<int32_t>{51651}) << link.console;

    // The imported entry tables and code where they were, the new table after them.
    const std::map<uint32_t, uint8_t> before = LoadedBytes(Read("old.elf"));
    const std::map<uint32_t, uint8_t> after = LoadedBytes(Read("new.elf"));
    ASSERT_FALSE(before.empty());
    size_t compared = 0;
    for (const auto& [address, byte] : before) {
        if (address >= 0x80 && address < 0x800)
            continue; // the entry area past the two imported tables
        const auto found = after.find(address);
        ASSERT_NE(found, after.end()) << std::hex << address;
        EXPECT_EQ(found->second, byte) << std::hex << address;
        ++compared;
    }
    EXPECT_EQ(compared, 0x80u + 0x800u);
    const std::string map = Read("new.map");
    EXPECT_NE(map.find("etpu_func_02        0x0080    0x0040,   16        TinyTable ("), std::string::npos)
        << map;
    EXPECT_NE(map.find("etpu_thread         0x1000    0x000c,    3            Go\n"), std::string::npos)
        << map;

    // The imported functions at their addresses in the new debug information.
    const Run_Result oldInfo = RunProgram(VREX_READELF, {"--debug-dump=info", "old.elf"});
    const Run_Result newInfo = RunProgram(VREX_READELF, {"--debug-dump=info", "new.elf"});
    ASSERT_EQ(oldInfo.code, 0);
    ASSERT_EQ(newInfo.code, 0);
    const auto oldFunctions = Functions(oldInfo.console);
    const auto newFunctions = Functions(newInfo.console);
    ASSERT_EQ(oldFunctions.size(), 4u) << oldInfo.console;
    for (const auto& [name, low] : oldFunctions) {
        const auto found = newFunctions.find(name);
        ASSERT_NE(found, newFunctions.end()) << name << "\n" << newInfo.console;
        EXPECT_EQ(found->second, low) << name;
    }

    // With -strict the version warning counts as an error and the import fails.
    const Run_Result strict =
        Tool("ZELT_link", {"tiny.eao", "-imp=old.elf", "-ImpData=0x100", "-strict", "-out=strict"});
    EXPECT_EQ(strict.code, 1) << strict.console;
    EXPECT_EQ(MessageIds(strict.console), std::vector<int32_t>{51651}) << strict.console;
    EXPECT_FALSE(Exists("strict.elf"));
}

} // namespace
