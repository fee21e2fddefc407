// The entry tables of a unit whose threads are defined elsewhere, compiled by the built compiler and read
// from its object into the linker's entry-table registry: the entry words decode to what the source asks.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/File_Name.h"
#include "engine/etpu/ETpuOpcode.h"
#include "toolchain/asm/eao/Eao_Reader.h"
#include "toolchain/cc/codegen/Cc_Code_Generator.h"
#include "toolchain/cc/codegen/tests/Codegen_Test_Support.h"
#include "toolchain/cc/frontend/ParseHelper.h"
#include "toolchain/cc/frontend/tests/Cc_Test_Fixture.h"
#include "toolchain/fitting/EntryTableZelt.h"
#include "toolchain/fitting/tests/Entry_Row_Reader.h"
#include "toolchain/fitting/tests/Link_Stand_In.h"

namespace {

using Entry_Rows = fit_test::Entry_Row_Reader;

class Entry_Words : public Cc_Folder_Test {
protected:
    // The words of every table of the object, by table and entry, the labels at the addresses given and
    // open preloads settled as the optimiser would.
    std::map<std::string, std::vector<uint16_t>> WordsOf(const std::string& object,
                                                         const std::map<std::string, int32_t>& address) {
        fit_test::Link_Stand_In link;
        link.base = 0x800;
        for (const auto& [label, at] : address)
            link.labels.push_back({label, at, "elsewhere.c", 1});
        EntryTableZelt registry(link);
        Entry_Rows reader(registry);
        EXPECT_EQ(Eao_Reader::Read(object, reader), 0);
        EXPECT_EQ(reader.refused, 0);
        for (const auto& entry : address)
            registry.SetThreadEntriesPreload(entry.first.c_str(), 3);
        uint32_t base = 0;
        uint32_t end = 0;
        EXPECT_EQ(registry.AssignEntryTableCfsrs(base, end), 0);
        EXPECT_EQ(registry.FixupEntryTables(), 0);
        std::map<std::string, std::vector<uint16_t>> words;
        int32_t counter = kEntryIteratorStart;
        Entry_Code_Data data;
        while (registry.GetNextEntryCodeData(counter, data) == 0) {
            std::vector<uint16_t>& table = words[data.tableName];
            const size_t entry = static_cast<size_t>((data.address - 0x800) % 64 / 2);
            table.resize(std::max(table.size(), entry + 1));
            table[entry] = data.word;
            // The table's number in the word's address.
            EXPECT_EQ((data.address - 0x800) / 64, 6) << data.tableName;
        }
        return words;
    }
};

TEST_F(Entry_Words, TheCompiledTablesGiveTheEntryWordsTheSourceAsks) {
    std::ifstream in(std::string(VREX_TEST_DATA_DIR) + "/entry_tables.c");
    std::stringstream source;
    source << in.rdbuf();
    Write("entry_tables.c", source.str());
    const Cc_Run run = Run({"entry_tables.c", "-out=entry_tables.eao"});
    ASSERT_EQ(run.code, 0) << run.console;

    const std::map<std::string, int32_t> address = {{"_Pwm_OV613E_Init_", 0x100},
                                                    {"_Pwm_OV613E_Run_", 0x184},
                                                    {"_Pwm_OV613E_Stop_", 0x208},
                                                    {"_Cap_OV613E_Edge_", 0x30C}};
    fit_test::Link_Stand_In link;
    link.base = 0x800;
    for (const auto& [label, at] : address)
        link.labels.push_back({label, at, "elsewhere.c", 1});
    EntryTableZelt registry(link);
    Entry_Rows reader(registry);
    ASSERT_EQ(Eao_Reader::Read(Read("entry_tables.eao"), reader), 0);
    // Each table's declaring row and its 32 entries.
    EXPECT_EQ(reader.rows, 99);
    ASSERT_EQ(reader.refused, 0);
    ASSERT_EQ(registry.TableCount(), 3u);
    // The optimiser settles the threads that leave the preload open.
    registry.SetThreadEntriesPreload("_Pwm_OV613E_Init_", 3);
    registry.SetThreadEntriesPreload("_Cap_OV613E_Edge_", 3);
    EXPECT_EQ(registry.CheckUninstantiatedEntryTables(), 0);
    uint32_t base = 0;
    uint32_t end = 0;
    ASSERT_EQ(registry.AssignEntryTableCfsrs(base, end), 0);
    ASSERT_EQ(registry.FixupEntryTables(), 0);
    EXPECT_TRUE(link.messages.empty()) << link.messages.front().text;

    // Init, Run and Stop by turns in the Pwm table (matches disabled, enabled, disabled; the preload open,
    // high, low); Edge in every entry of both Cap tables.
    const std::string low = "p_31_0=*( (channel U32 *)  0x0), diob=*( (channel U24 *)  0x5)";
    const std::string high = "p_31_0=*( (channel U32 *)  0x8), diob=*( (channel U24 *)  0xD)";
    const char* pwm[] = {"_Pwm_OV613E_Init_", "_Pwm_OV613E_Run_", "_Pwm_OV613E_Stop_"};
    const bool pwmMatches[] = {false, true, false};
    const std::string pwmPreload[] = {high, high, low};
    std::map<std::string, int32_t> entries;
    std::map<std::string, int32_t> cfsrs;
    int32_t counter = kEntryIteratorStart;
    Entry_Code_Data data;
    while (registry.GetNextEntryCodeData(counter, data) == 0) {
        const std::string table = data.tableName;
        const int32_t entry = (data.address - 0x800) % 64 / 2;
        cfsrs[table] = (data.address - 0x800) / 64;
        ++entries[table];
        const bool isPwm = table == "pwmTable";
        const Entry_Table* found = nullptr;
        ASSERT_EQ(registry.FindEntryTable(data.className, data.tableName, found), 0);
        const bool alternate = found->type == ENTRY_TABLE_ALTERNATE;
        EXPECT_EQ(alternate, table == "capInputs") << table;
        char expected[512];
        std::snprintf(expected, sizeof expected, "%s Entry %d, Addr 0x%03X, %s, %s",
                      alternate ? "Alt" : "Std", entry,
                      address.at(isPwm ? pwm[entry % 3] : "_Cap_OV613E_Edge_"),
                      (isPwm ? pwmMatches[entry % 3] : true) ? "EnableMatches" : "DisableMatches",
                      (isPwm ? pwmPreload[entry % 3] : high).c_str());
        char decoded[512];
        ASSERT_EQ(ETpuOpcode::DisAsmEntryWord(data.word, entry, 0, decoded, sizeof decoded,
                                              alternate ? ETT_ALTERNATE : ETT_STANDARD),
                  0);
        EXPECT_STREQ(decoded, expected) << table << " entry " << entry;
    }
    EXPECT_EQ(entries,
              (std::map<std::string, int32_t>{{"capInputs", 32}, {"capPlain", 32}, {"pwmTable", 32}}));
    // The numbers the source gives; the plain table takes a free one.
    EXPECT_EQ(cfsrs["pwmTable"], 5);
    EXPECT_EQ(cfsrs["capInputs"], 0);
    EXPECT_NE(cfsrs["capPlain"], 5);
    EXPECT_NE(cfsrs["capPlain"], 0);
}

// The same table written in eTPU-C form (compiled in process) and as a class's table (by the built
// compiler) gives the same words once the threads sit at the same addresses.
TEST_F(Entry_Words, TheETpuCFormGivesTheWordsOfTheSameClassTable) {
    for (const char* name : {"entry_etpuc_form.c", "entry_class_form.c"}) {
        std::ifstream in(std::string(VREX_TEST_DATA_DIR) + "/" + name);
        std::stringstream source;
        source << in.rdbuf();
        Write(name, source.str());
    }
    const Cc_Run run = Run({"entry_class_form.c", "-out=class.eao"});
    ASSERT_EQ(run.code, 0) << run.console;
    ParseHelper helper;
    Cc_Code_Generator generator(helper);
    std::string console;
    helper.SetConsole([&](std::string_view text) { console.append(text); });
    helper.SetCodeGenerator(&generator);
    ASSERT_EQ(codegen_test::CompileInProcess(helper, m_dir + "entry_etpuc_form.c", m_dir + "etpuc.eao", {}),
              0)
        << console;
    const auto etpuc =
        WordsOf(Read("etpuc.eao"), {{"Flip_ThreadEntry_1", 0x100}, {"Flip_ThreadEntry_0", 0x184}});
    const auto classForm =
        WordsOf(Read("class.eao"), {{"_Flip_OV613E_Start_", 0x100}, {"_Flip_OV613E_Step_", 0x184}});
    ASSERT_EQ(etpuc.size(), 1u);
    ASSERT_EQ(classForm.size(), 1u);
    const std::vector<uint16_t>& a = etpuc.begin()->second;
    const std::vector<uint16_t>& b = classForm.begin()->second;
    ASSERT_EQ(a.size(), 32u);
    EXPECT_EQ(a, b);
    // And they are what the source asks: the request's four entries start the first thread.
    char decoded[512];
    ASSERT_EQ(ETpuOpcode::DisAsmEntryWord(a[3], 3, 0, decoded, sizeof decoded, ETT_STANDARD), 0);
    EXPECT_STREQ(decoded, "Std Entry 3, Addr 0x100, DisableMatches, p_31_0=*( (channel U32 *)  0x8), diob=*( "
                          "(channel U24 *)  0xD)");
    ASSERT_EQ(ETpuOpcode::DisAsmEntryWord(a[4], 4, 0, decoded, sizeof decoded, ETT_STANDARD), 0);
    EXPECT_NE(std::string(decoded).find("Std Entry 4, Addr 0x184, EnableMatches"), std::string::npos)
        << decoded;
}

// A thread of the eTPU-C form whose body begins with a user label names that label right after its own.
TEST_F(Entry_Words, AThreadBeginningWithAUserLabelNamesItAfterItsOwnLabel) {
    Write("label.c",
          "#pragma ETPU_function Flip, standard, etpd_output @ 6;\n\nint24 count;\n\n"
          "void Flip(int24 step)\n{\n    if (hsr == 1)\n    {\n    begin:\n        count = step;\n    }\n"
          "    else\n    {\n        count = count + 1;\n        goto begin;\n    }\n}\n");
    const Cc_Run run = Run({"label.c", "-out=label.eao"});
    ASSERT_EQ(run.code, 0) << run.console;
    const std::string object = Read("label.eao");
    const std::string thread = ".def Flip_ThreadEntry_1; .val 0xffffffff; .scl 200; .type 0xe; .endef;\n";
    const size_t at = object.find(thread);
    ASSERT_NE(at, std::string::npos) << object;
    const std::string named = ".userThreadLabel Flip_ThreadEntry_1, _Flip_OV613E_begin_;\n";
    EXPECT_EQ(object.substr(at + thread.size(), named.size()), named) << object.substr(at, 200);
    // The other thread begins with no label of its own.
    EXPECT_EQ(object.find(".userThreadLabel Flip_ThreadEntry_0"), std::string::npos) << object;
}

} // namespace
