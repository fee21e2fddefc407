// Entry rows read from object text as the linker reads them, through the registry's whole run, and the
// resulting words decoded by the disassembler.

#include "toolchain/fitting/EntryTableZelt.h"

#include "engine/etpu/ETpuDisAsm.h"
#include "engine/etpu/ETpuOpcode.h"
#include "toolchain/asm/eao/Eao_Reader.h"
#include "toolchain/fitting/tests/Entry_Row_Reader.h"
#include "toolchain/fitting/tests/Link_Stand_In.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

using fit_test::Link_Stand_In;

using fit_test::Entry_Row_Reader;

// The strings go into the row text as they stand and later select the expected decoding, so
// spellings such as "hi", "dont_care" and "enabled" have to agree with the comparisons in the test
// below.
struct Thread {
    const char* label;
    const char* preload;
    const char* match;
};

// The rows of one table as the object writers spell them.
std::string TableText(const char* cls, const char* type, const char* pin, int32_t cfsr,
                      const Thread (&threads)[32], int32_t firstLine) {
    std::string text;
    for (int32_t e = 0; e < 32; ++e) {
        char row[512];
        // cls fills both the class and the table name, which is why the test can later compare a
        // table name with the class name.
        std::snprintf(row, sizeof row,
                      ".defentry; .ettype %s; .etpin %s; .etpuclass %s; .ettable %s; .etlabel %s; .index %d; "
                      ".etpreload %s; .etmatch %s; ",
                      type, pin, cls, cls, threads[e].label, e, threads[e].preload, threads[e].match);
        text += row;
        // A negative number leaves the field out of the row, so the table reaches the registry
        // without a CFSR and gets an automatic one.
        if (cfsr >= 0)
            text += ".etcfsr " + std::to_string(cfsr) + "; ";
        text += ".line " + std::to_string(firstLine + e) + ";  .endentry;\n";
    }
    return text;
}

// The order of the steps matters: reading fills the tables, assignment gives the entries their
// addresses, and fix-up turns thread names into words. The iteration at the end relies on all
// three.
TEST(EntryTableEndToEnd, ReadAssignFixUpAndDecode) {
    const Thread init{"_Pwm_OV613E_Init_", "hi", "enabled"};
    const Thread service{"_Pwm_OV613E_Service_", "lo", "disabled"};
    const Thread flex{"_Pwm_OV613E_Flex_", "dont_care", "enabled"};
    const Thread rx{"_Uart_OV613E_Rx_", "lo", "enabled"};
    const Thread global{"_Uart_OV613E_T_", "hi", "disabled"};
    Thread pwm[32];
    Thread uart[32];
    for (int32_t e = 0; e < 32; ++e) {
        // Pwm entries 0 to 3 name init, 4 to 9 flex and 10 to 31 service, while Uart uses the
        // global thread at entries 4 and 5 and rx elsewhere.
        pwm[e] = e < 4 ? init : e < 10 ? flex : service;
        uart[e] = e == 4 || e == 5 ? global : rx;
    }
    const std::string object = ".file \"pwm.s\";\n" + TableText("Pwm", "standard", "output", -1, pwm, 100) +
                               ".file \"uart.s\";\n" + TableText("Uart", "alternate", "input", 3, uart, 200);

    Link_Stand_In link;
    link.base = 0x800;
    // No label is called _Uart_OV613E_T_, so those two Uart entries resolve through the nameless
    // class label at 0xFFFC.
    link.labels = {{"_Pwm_OV613E_Init_", 0x0400, "pwm.s", 20},
                   {"_Pwm_OV613E_Service_", 0x0484, "pwm.s", 31},
                   {"_Pwm_OV613E_Flex_", 0x0510, "pwm.s", 44},
                   {"_Uart_OV613E_Rx_", 0x0A00, "uart.s", 8},
                   {"_OV6B2D_NAMELESS_CLASS_OV613E_T_", 0xFFFC, "common.s", 3}};
    EntryTableZelt registry(link);
    Entry_Row_Reader reader(registry);
    ASSERT_EQ(Eao_Reader::Read(object, reader), 0);
    ASSERT_EQ(reader.refused, 0);
    ASSERT_EQ(registry.TableCount(), 2u);

    // The optimiser settles the "don't care" preload before the tables are located.
    registry.SetThreadEntriesPreload("_Pwm_OV613E_Flex_", 3);

    EXPECT_EQ(registry.CheckUninstantiatedEntryTables(), 0);
    EXPECT_EQ(registry.CheckUnreferencedThreads(), 0);
    uint32_t base = 0;
    uint32_t end = 0;
    ASSERT_EQ(registry.AssignEntryTableCfsrs(base, end), 0);
    EXPECT_EQ(base, 0x800u);
    // Uart keeps 3; Pwm takes the first free number above it.
    EXPECT_EQ(end, 0x800u + 64 * 5);
    ASSERT_EQ(registry.FixupEntryTables(), 0);
    EXPECT_TRUE(link.messages.empty());

    // The keys are the names written in the rows, so the global thread stands here under its Uart
    // name although its label has the nameless class form.
    const std::map<std::string, uint32_t> address = {{"_Pwm_OV613E_Init_", 0x0400},
                                                     {"_Pwm_OV613E_Service_", 0x0484},
                                                     {"_Pwm_OV613E_Flex_", 0x0510},
                                                     {"_Uart_OV613E_Rx_", 0x0A00},
                                                     {"_Uart_OV613E_T_", 0xFFFC}};
    int32_t counter = kEntryIteratorStart;
    Entry_Code_Data data;
    int32_t count = 0;
    while (registry.GetNextEntryCodeData(counter, data) == 0) {
        const bool isPwm = std::string(data.className) == "Pwm";
        const int32_t cfsr = isPwm ? 4 : 3;
        // The iterator finishes the 32 entries of one table before it starts the next, so the
        // remainder is the entry number: count 37 is entry 5 of the second table.
        const int32_t entry = count % 32;
        // A table takes 64 bytes and an entry 2, so Pwm entry 5 with CFSR 4 lies at 0x800 + 256 +
        // 10 = 0x90A.
        ASSERT_EQ(data.address, static_cast<int32_t>(0x800 + 64 * cfsr + 2 * entry));
        const Thread& t = isPwm ? pwm[entry] : uart[entry];
        // "dont_care" belongs with "hi" because the preload call with kind 3 has already settled
        // the flex thread on the second register pair.
        const bool secondPair = std::string(t.preload) == "hi" || std::string(t.preload) == "dont_care";
        char expected[512];
        std::snprintf(expected, sizeof expected, "%s Entry %d, Addr 0x%03X, %s, %s", isPwm ? "Std" : "Alt",
                      entry, address.at(t.label),
                      std::string(t.match) == "enabled" ? "EnableMatches" : "DisableMatches",
                      secondPair ? "p_31_0=*( (channel U32 *)  0x8), diob=*( (channel U24 *)  0xD)"
                                 : "p_31_0=*( (channel U32 *)  0x0), diob=*( (channel U24 *)  0x5)");
        const Entry_Table* table = nullptr;
        ASSERT_EQ(registry.FindEntryTable(data.className, data.tableName, table), 0);
        char decoded[512];
        // The table type is passed in because the word holds the preload, match and address bits
        // but not whether its table is standard or alternate.
        ASSERT_EQ(
            ETpuOpcode::DisAsmEntryWord(data.word, entry, 0, decoded, sizeof decoded,
                                        table->type == ENTRY_TABLE_ALTERNATE ? ETT_ALTERNATE : ETT_STANDARD),
            0);
        EXPECT_STREQ(decoded, expected) << data.className << " entry " << entry;
        // After the fix-up an entry points at its thread's source.
        const File_Name* file = nullptr;
        int32_t line = 0;
        // A separate counter restarts the search for each entry and leaves the outer iteration
        // where it is.
        int32_t threadCounter = kEntryIteratorStart;
        const char* tableName = nullptr;
        ASSERT_EQ(registry.FindNextEntryOfThread(threadCounter, data.address, tableName, file, line), 0);
        EXPECT_STREQ(tableName, data.className);
        EXPECT_EQ(line, data.line);
        ++count;
    }
    // Without this count, an iterator that stopped at once would skip the loop and pass.
    EXPECT_EQ(count, 64);
}

} // namespace
