// Entry tables in-process: the entries each entry condition selects in both table types, the
// checks of the condition expressions, the thread settings, and enhanced-mode tables named by
// condition sets.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "toolchain/cc/frontend/Cc_Entry_Tables.h"
#include "toolchain/cc/frontend/tests/Cc_Pragma_Fixture.h"

namespace {

// "#pragma ETPU_function F[, alternate]" on line 1, the channel on 2, the function from 3: the
// first condition on line 4, the second (if any) on 5, the final else after them.
std::string Function(const std::string& first, const std::string& second, bool alternate,
                     const std::string& firstBody = "{ }") {
    std::string s = std::string("#pragma ETPU_function F") + (alternate ? ", alternate" : "") +
                    ";\nchan_struct channel; unsigned int24 edges; void "
                    "ZELT_DisableMatchesInThread(void);\nvoid F(void) {\n";
    s += "    if (" + first + ") " + firstBody + "\n";
    // Leaving the second condition out also moves the thread labels, since they count down to the
    // final else. With one condition the first thread is F_ThreadEntry_1; with two it is
    // F_ThreadEntry_2 and the second is F_ThreadEntry_1.
    if (!second.empty())
        s += "    else if (" + second + ") { }\n";
    // The final else becomes F_ThreadEntry_0 and takes entries that no condition selected, such as
    // entry 31 after hsr == 1 alone.
    s += "    else { }\n}\n";
    return s;
}

// The entries of the table's first record whose thread is that label.
uint32_t EntriesOf(const ParseHelper& helper, const std::string& label) {
    // Bit i stands for entry i, so 0x00000010 means entry 4 alone and 0x0000000F entries 0 to 3. A
    // label that no entry carries gives 0.
    uint32_t mask = 0;
    // Nothing here checks that a first record exists, so a caller must have seen EntryTableCount
    // return 1 before calling.
    const cc::Cc_Entry_Table_Record& table = helper.entryTables.tables[0];
    // The mask has room for 32 entries, the size of a table. The shifted literal is unsigned so
    // that entry 31 can set the top bit.
    for (size_t i = 0; i < table.entries.size(); ++i)
        if (table.entries[i].thread == label)
            mask |= 1u << i;
    return mask;
}

// Each condition stands alone in front of the final else, so no earlier condition can have taken
// entries from it and the mask of F_ThreadEntry_1 is the condition's full selection.
TEST(Cc_Entry_Tables, EveryConditionRowOfBothTableTypes) {
    // The masks can be checked against each other. In a standard table hsr == 1 to hsr == 7
    // together cover 0x000003FF, so hsr != 1 leaves 0x000003F0. In an alternate table values share
    // entries: hsr == 4 also selects entry 4, so hsr != 1 still includes it and gives 0x0000003F.
    // An && intersects: m1 == 1 with m2 == 0 is 0xC0FF0C00 & 0xCF0F0000 = 0xC00F0000.
    struct Row {
        const char* condition;
        uint32_t standard;
        // An entry that does not depend on a condition is in the mask of neither of its values, so
        // the rows for == 0 and == 1 need not add up to all 32 entries.
        uint32_t alternate;
    };
    // The link service request, the pin and the flags by symbol and as channel members alike.
    const Row rows[] = {
        {"hsr == 1", 0x0000000F, 0x00000010},
        {"hsr == 2", 0x00000010, 0x0000000F},
        {"hsr == 3", 0x00000020, 0x0000000F},
        {"hsr == 4", 0x00000040, 0x00000010},
        {"hsr == 5", 0x00000080, 0x00000010},
        {"hsr == 6", 0x00000100, 0x00000020},
        {"hsr == 7", 0x00000200, 0x00000020},
        {"m1 == 0", 0x3F00F000, 0x00FF00C0},
        {"m1 == 1", 0xC0FF0C00, 0xFF00FF00},
        {"m2 == 0", 0xCF0F0000, 0x0000FFC0},
        {"m2 == 1", 0x30F0FC00, 0xFFFF0000},
        {"__LSR__ == 0", 0xFF000C00, 0x000000C0},
        {"channel.LSR == 1", 0x00FFF000, 0x00000000},
        {"__PIN__ == 0", 0x03333003, 0x0F0F0F43},
        {"channel.PIN == 1", 0x0CCCC00C, 0xF0F0F08C},
        {"channel.FLAG0 == 0", 0x55555405, 0x55555505},
        {"__FLAG0__ == 1", 0xAAAAA80A, 0xAAAAAA0A},
        {"__FLAG1__ == 0", 0, 0x33333300},
        {"channel.FLAG1 == 1", 0, 0xCCCCCC00},
        {"hsr != 1", 0x000003F0, 0x0000003F},
        {"1 == hsr", 0x0000000F, 0x00000010},
        {"m1", 0xC0FF0C00, 0xFF00FF00},
        {"!m1", 0x3F00F000, 0x00FF00C0},
        {"m1 != 0 && m2 != 1", 0xC00F0000, 0x0000FF00},
    };
    for (const Row& r : rows) {
        for (const bool alternate : {false, true}) {
            SCOPED_TRACE(std::string(r.condition) + (alternate ? " alternate" : " standard"));
            const Cc_Pragma_Run run = CompileWithPragmas(Function(r.condition, "", alternate),
                                                         [](ParseHelper& h) { h.settings.targetCode = 4; });
            // The count must be 1 even for a row whose mask is 0, such as FLAG1 in a standard
            // table: the table is still recorded, and its thread merely owns no entry.
            ASSERT_EQ(cc::EntryTableCount(*run.helper), 1) << run.console;
            EXPECT_EQ(run.helper->entryTables.tables[0].type, alternate ? 2 : 1);
            EXPECT_EQ(EntriesOf(*run.helper, "F_ThreadEntry_1"), alternate ? r.alternate : r.standard)
                << run.console;
        }
    }
}

// Covers how two conditions share the entries and which messages a condition draws. An entry goes
// to the first condition that selects it, which is why a repeated hsr == 1 expects nothing for its
// second thread.
TEST(Cc_Entry_Tables, ConditionChecksAndTheirMessages) {
    struct Case {
        const char* first;
        const char* second;
        uint32_t firstEntries;  // of the first condition's thread
        uint32_t secondEntries; // of the second's
        // Each text is the message id, @, the source line, a space and the message. The list is
        // compared whole, so an additional message or a different order fails the case.
        std::vector<std::string> messages;
    };
    // The leading space belongs to the text, because the id and line are put directly in front of
    // it.
    const char* kNoEvents =
        " no events (hsr, lsr, m1, m2) in entry condition set; this entry may yield unexpected results";
    // The masks follow from the single conditions of the table above. m1 == 1 && __PIN__ == 0 is
    // 0xC0FF0C00 & 0x03333003 = 0x00330000, and m1 == 1 || __PIN__ == 1 is 0xC0FF0C00 | 0x0CCCC00C
    // = 0xCCFFCC0C. hsr == 1 && m1 == 1 has no entry in common, 0x0000000F & 0xC0FF0C00 = 0, and
    // so is an error.
    const Case cases[] = {
        {"hsr == 1", "m1 == 1 && __PIN__ == 0", 0x0000000F, 0x00330000, {}},
        {"m1 == 1",
         "hsr == 2",
         0xC0FF0C00,
         0x00000010,
         {"W933@5 HSR condition expressions should come before other events in the if-else array; this entry "
          "may "
          "yield unexpected results"}},
        {"__PIN__ == 1", "", 0x0CCCC00C, 0, {std::string("W932@4") + kNoEvents}},
        // An || whose operands are not both events warns there and for the whole condition.
        {"m1 == 1 || __PIN__ == 1",
         "",
         0xCCFFCC0C,
         0,
         {std::string("W932@4") + kNoEvents, std::string("W932@4") + kNoEvents}},
        // De Morgan: !(m1 == 0 || m2 == 0) is m1 == 1 && m2 == 1.
        {"!(m1 == 0 || m2 == 0)", "", 0x00F00C00, 0, {}},
        {"hsr == 1",
         "hsr == 1",
         0x0000000F,
         0,
         {"E934@5 entries covered by these conditions previously covered"}},
        {"hsr == 8", "", 0, 0, {"E940@4 constant value of 8 out of range for condition 'hsr'"}},
        {"__LSR__ == 2", "", 0, 0, {"E940@4 constant value of 2 out of range for condition 'channel.lsr'"}},
        {"channel.FLAG0 == 3",
         "",
         0,
         0,
         {"E940@4 constant value of 3 out of range for condition 'channel.flag0'"}},
        {"__FLAG1__ == 1", "", 0, 0, {"E932@4 a standard entry table does not use flag1"}},
        {"!(hsr > 1)", "", 0, 0, {"E947@4 invalid ! (logical negation) in entry expression"}},
        {"hsr > 1",
         "",
         0,
         0,
         {"E941@4 Illegal operator found in entry condition expression; only ||, &&, !, == and != allowed"}},
        {"hsr == edges", "", 0, 0, {"E938@4 entry condition must be compared to a constant"}},
        {"(edges + 1) == hsr", "", 0, 0, {"E944@4 entry condition must be compared to a constant"}},
        {"(edges + 1) == 3", "", 0, 0, {"E941@4 invalid entry condition found"}},
        {"edges == 1", "", 0, 0, {"E944@4 unknown entry condition"}},
        {"hsr == 1 && m1 == 1",
         "",
         0,
         0,
         {"E941@4 Invalid entry condition expression - no entry vectors valid"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " / " + c.second);
        const Cc_Pragma_Run run = CompileWithPragmas(Function(c.first, c.second, false));
        EXPECT_EQ(Joined(run.messages), Joined(c.messages)) << run.console;
        // Without exactly one counted table there is no record for EntriesOf to rely on, so such a
        // case ends with the comparison of its messages.
        if (cc::EntryTableCount(*run.helper) != 1)
            continue;
        // An empty second condition means that Function wrote no else-if, which decides the label
        // of the first thread below.
        const bool two = *c.second != '\0';
        EXPECT_EQ(EntriesOf(*run.helper, two ? "F_ThreadEntry_2" : "F_ThreadEntry_1"), c.firstEntries);
        if (two) {
            EXPECT_EQ(EntriesOf(*run.helper, "F_ThreadEntry_1"), c.secondEntries);
        }
    }
}

// The settings are read from the calls in a thread's body. A call in a nested block counts like
// one at the top level, and when calls conflict the last in source order holds and a message says
// so.
TEST(Cc_Entry_Tables, ThreadCallsSetMatchesAndPreloadTheLastOneWinning) {
    struct Case {
        const char* body;
        bool matches;
        // 0 is no preload call, 1 is __preload_p01 and 2 is __preload_p23.
        int32_t preload;
        std::vector<std::string> texts; // without id prefix and line
    };
    // The first row fixes the defaults: matches enabled and preload 0. ZELT_DisableMatchesInThread
    // has the same effect as __match_disable, and one matches call together with one preload call
    // draws no message.
    const Case cases[] = {
        {"{ }", true, 0, {}},
        {"{ __match_disable(); __preload_p23(); }", false, 2, {}},
        {"{ ZELT_DisableMatchesInThread(); __preload_p01(); }", false, 1, {}},
        {"{ __match_enable(); __match_disable(); }",
         false,
         0,
         {"too many enable/disable matches in thread commands found; matches disabled per last setting"}},
        {"{ __match_disable(); { __match_enable(); } }",
         true,
         0,
         {"too many enable/disable matches in thread commands found; matches enabled per last setting"}},
        {"{ __preload_p01(); __preload_p23(); }",
         true,
         2,
         {"too many preload_pXX() thread commands found; preload high per last setting"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const Cc_Pragma_Run run = CompileWithPragmas(Function("hsr == 1", "", false, c.body));
        std::vector<std::string> texts;
        // Cutting after the first space removes the id and line. Were there no space, npos + 1
        // would wrap to 0 and the whole message would be kept, so the comparison would show it.
        for (const std::string& m : run.messages)
            texts.push_back(m.substr(m.find(' ') + 1));
        EXPECT_EQ(texts, c.texts) << run.console;
        ASSERT_EQ(cc::EntryTableCount(*run.helper), 1) << run.console;
        // hsr == 1 selects entries 0 to 3 of a standard table, so entry 0 belongs to the thread
        // with the tested body and entry 31 to the final else.
        const cc::Cc_Entry& e = run.helper->entryTables.tables[0].entries[0];
        EXPECT_EQ(e.thread, "F_ThreadEntry_1");
        EXPECT_EQ(e.matchesEnabled, c.matches);
        EXPECT_EQ(e.preload, c.preload);
        // The final else's thread keeps the defaults: the scan stops at the next thread label.
        const cc::Cc_Entry& other = run.helper->entryTables.tables[0].entries[31];
        EXPECT_EQ(other.thread, "F_ThreadEntry_0");
        EXPECT_TRUE(other.matchesEnabled);
        EXPECT_EQ(other.preload, 0);
    }
}

// An enhanced-mode class whose table names the given condition sets, entry i's thread being T<i>.
std::string ClassTable(bool alternate, const std::vector<std::string>& sets) {
    // The attributes rotate with i % 3 so that a test can compute what to expect: 0 disables
    // matches and names no preload, 1 enables them with the low preload, 2 with the high one.
    // Hence matches are enabled when i % 3 is not 0, and the preload equals i % 3.
    std::string s = "_eTPU_class C\n{\npublic:\n";
    for (size_t i = 0; i < sets.size(); ++i)
        s += "    _eTPU_thread T" + std::to_string(i) +
             (i % 3 == 0   ? "(_eTPU_matches_disabled);\n"
              : i % 3 == 1 ? "(_eTPU_matches_enabled, _eTPU_preload_low);\n"
                           : "(_eTPU_matches_enabled, _eTPU_preload_high);\n");
    s += "    _eTPU_entry_table table;\n};\n";
    // These words before the definition set the record's fields: the standard or alternate word
    // its type, the input pin word pinDirection 1, and the cfsr word cfsr 7.
    s += std::string(alternate ? "_eTPU_alternate_ET" : "_eTPU_standard_ET") +
         " _eTPU_inputpin_ET _eTPU_cfsr_7_ET _eTPU_entry_table C::table = {\n";
    // The pairing is by position in sets, not by entry number: sets[0] goes with T0 whichever
    // entry it names. Lists that are too short or hold wrong names are written out just the same,
    // which the fault tests use.
    for (size_t i = 0; i < sets.size(); ++i)
        s += "    \"" + sets[i] + "\", T" + std::to_string(i) + ",\n";
    s += "};\n";
    return s;
}

TEST(Cc_Entry_Tables, EnhancedTablesNameEveryEntryByItsConditionSet) {
    for (const bool alternate : {false, true}) {
        SCOPED_TRACE(alternate ? "alternate" : "standard");
        const int32_t type = alternate ? 2 : 1;
        // Named in reverse order: each name finds its own entry.
        std::vector<std::string> sets;
        // The index must stay below 32, since ConditionSetName returns null beyond that and a
        // std::string cannot be built from null.
        for (int32_t i = 31; i >= 0; --i)
            sets.emplace_back(cc::ConditionSetName(type, i));
        const Cc_Pragma_Run run = CompileWithPragmas(ClassTable(alternate, sets));
        EXPECT_TRUE(run.messages.empty()) << run.console;
        ASSERT_EQ(cc::EntryTableCount(*run.helper), 1) << run.console;
        const cc::Cc_Entry_Table_Record& t = run.helper->entryTables.tables[0];
        EXPECT_EQ(t.type, type);
        EXPECT_EQ(t.pinDirection, 1);
        EXPECT_EQ(t.cfsr, 7);
        EXPECT_EQ(t.className, "C");
        EXPECT_EQ(t.tableName, "table");
        for (int32_t entry = 0; entry < 32; ++entry) {
            // sets[0] named entry 31, so entry and thread add up to 31. Entry 0 has T31, where 31
            // % 3 = 1 gives matches enabled and preload 1; entry 4 has T27, where 27 % 3 = 0 gives
            // matches disabled and preload 0.
            const int32_t thread = 31 - entry;
            const cc::Cc_Entry& e = t.entries[static_cast<size_t>(entry)];
            EXPECT_TRUE(e.defined) << entry;
            EXPECT_EQ(e.thread, "_C_OV613E_T" + std::to_string(thread) + "_") << entry;
            EXPECT_EQ(e.matchesEnabled, thread % 3 != 0) << entry;
            EXPECT_EQ(e.preload, thread % 3) << entry;
        }
    }
    // The two lists differ: a standard name is no alternate one.
    EXPECT_STREQ(cc::ConditionSetName(1, 4), "2xxxxxx");
    // The same index stands for different service requests in the two types: entry 4 is selected
    // by hsr == 2 in a standard table, but by hsr == 1, 4 and 5 in an alternate one.
    EXPECT_STREQ(cc::ConditionSetName(2, 4), "145xxxxxx");
    EXPECT_EQ(cc::ConditionSetName(1, 32), nullptr);
}

// Class::table defines the class's own member: two classes may each have a table of one name, and no
// global of the plain name is made beside the members.
TEST(Cc_Entry_Tables, ClassTablesOfOneNameAreTheirClassesOwnMembers) {
    std::vector<std::string> all;
    for (int32_t i = 0; i < 32; ++i)
        all.emplace_back(cc::ConditionSetName(1, i));
    std::string source = ClassTable(false, all);
    std::string second = source;
    // Only the class head and the qualified table name change. The thread names T0 to T31 and the
    // member name table stay equal in both classes, so the class alone tells them apart.
    for (const char* from : {"_eTPU_class C\n", "C::table"}) {
        const std::string f = from;
        second.replace(second.find(f), f.size(), f == "C::table" ? "D::table" : "_eTPU_class D\n");
    }
    const Cc_Pragma_Run run = CompileWithPragmas(source + second);
    EXPECT_TRUE(run.messages.empty()) << run.console;
    ASSERT_EQ(cc::EntryTableCount(*run.helper), 2) << run.console;
    EXPECT_EQ(run.helper->entryTables.tables[0].className, "C");
    EXPECT_EQ(run.helper->entryTables.tables[1].className, "D");
    EXPECT_EQ(run.helper->entryTables.tables[1].tableName, "table");
    // The label contains the class name, which keeps D's T0 distinct from C's.
    EXPECT_EQ(run.helper->entryTables.tables[1].entries[0].thread, "_D_OV613E_T0_");
    EXPECT_EQ(run.object.find(".etpuclass OV6B2D_NAMELESS_CLASS; .ettable table;"), std::string::npos)
        << run.object;
    EXPECT_NE(run.object.find(".defentry; .etpuclass D; .ettable table; .endentry;"), std::string::npos)
        << run.object;

    // A second definition of the same class's table clashes with the first.
    const Cc_Pragma_Run twice = CompileWithPragmas(source + source.substr(source.find("_eTPU_standard_ET")));
    // The appended text starts at the table's type word, so the class itself is not declared again
    // and the clash comes from the table alone. The assertion guards the read of messages[0].
    ASSERT_FALSE(twice.messages.empty()) << twice.console;
    EXPECT_EQ(twice.messages[0].substr(0, 5), "E300@") << twice.console;
    EXPECT_NE(twice.console.find("conflicting definitions of 'table' found"), std::string::npos)
        << twice.console;
}

// Each case alters one name of a full list, or drops one. A name that cannot be used gives two
// errors: one for the name itself, and E942 for the entry that is left without a thread.
TEST(Cc_Entry_Tables, EnhancedTableFaults) {
    std::vector<std::string> all;
    for (int32_t i = 0; i < 32; ++i)
        all.emplace_back(cc::ConditionSetName(1, i));
    struct Case {
        const char* name;
        std::vector<std::string> sets;
        std::vector<std::string> errors; // E-messages without line
    };
    std::vector<std::string> missing(all.begin(), all.end() - 1);
    std::vector<std::string> wrong = all;
    wrong[5] = "9xxxxxx";
    std::vector<std::string> twice = all;
    // Entry 0 is now named twice and entry 7 not at all, so both errors are expected.
    twice[7] = all[0];
    std::vector<std::string> alternateName = all;
    // Both lists have a name at index 0, but they differ: 23xxx00x in the alternate list is
    // unknown to a standard table, whose own name there is 1xxx00x.
    alternateName[0] = cc::ConditionSetName(2, 0);
    const Case cases[] = {
        {"31 names", missing, {"E942 Entry vector 31 not defined"}},
        {"unknown name",
         wrong,
         {"E944 invalid condition set 9xxxxxx found", "E942 Entry vector 5 not defined"}},
        {"twice", twice, {"E934 condition set 1xxx00x already covered", "E942 Entry vector 7 not defined"}},
        {"alternate name in a standard table",
         alternateName,
         {"E944 invalid condition set 23xxx00x found", "E942 Entry vector 0 not defined"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Cc_Pragma_Run run = CompileWithPragmas(ClassTable(false, c.sets));
        std::vector<std::string> errors;
        // Warnings are passed over. From an error the part between @ and the first space is cut,
        // so E942@40 Entry becomes E942 Entry and the cases need not know the line.
        for (const std::string& m : run.messages)
            if (m[0] == 'E')
                errors.push_back(m.substr(0, m.find('@')) + m.substr(m.find(' ')));
        EXPECT_EQ(errors, c.errors) << run.console;
    }
}

TEST(Cc_Entry_Tables, ATableIsCountedOnceSoTheThirtyThirdReports946) {
    // 32 eTPU functions fill the file's tables; an enhanced-mode table is the thirty-third.
    std::string source;
    for (int i = 0; i < 32; ++i)
        source += "#pragma ETPU_function F" + std::to_string(i) + "\n";
    for (int i = 0; i < 32; ++i)
        source += "void F" + std::to_string(i) + "(void) { if (hsr == 1) { } else { } }\n";
    std::vector<std::string> all;
    for (int32_t i = 0; i < 32; ++i)
        all.emplace_back(cc::ConditionSetName(1, i));
    source += ClassTable(false, all);
    const Cc_Pragma_Run run = CompileWithPragmas(source);
    std::vector<std::string> errors;
    for (const std::string& m : run.messages)
        if (m[0] == 'E')
            errors.push_back(m);
    // Exactly one error also shows that none of the 32 functions was counted twice, as that would
    // have reached the limit earlier. The assertion guards the reads of errors[0].
    ASSERT_EQ(errors.size(), 1u) << run.console;
    EXPECT_EQ(errors[0].substr(0, 5), "E946@");
    EXPECT_NE(errors[0].find("too many entry tables have been defined in this file"), std::string::npos);
    // The refused table adds nothing to the count.
    EXPECT_EQ(cc::EntryTableCount(*run.helper), 32);
    // Records at consecutive indexes, one per function.
    EXPECT_EQ(run.helper->entryTables.tables[1].className, "F1");
    // For a table made from a function, className holds the function's name.
    EXPECT_EQ(run.helper->entryTables.tables[31].className, "F31");
    // Thread numbers start again in each function: with one condition it is _1 in F31 as well.
    EXPECT_EQ(run.helper->entryTables.tables[31].entries[0].thread, "F31_ThreadEntry_1");
}

} // namespace
