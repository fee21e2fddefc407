// Thread tables and the code-tag list: every row of both tables of entry conditions reached from a source,
// checked against the eTPU disassembler's own reading of each entry; the thread-table refusals; the pairing
// of begin and end tags; the function-end warnings; and the queries over the tag list.

#include <cstdio>
#include <sstream>

#include "common/Text.h"
#include "engine/etpu/ETpuDisAsm.h"
#include "engine/etpu/ETpuOpcode.h"
#include "toolchain/asm/tests/Asm_Source_Fixture.h"

namespace {

using Entry_Test = Asm_Source_Test;

const char* const kHeader =
    "|     |     | matchA or   | matchB or   | pin   |       |       | pre  |         |\n"
    "| hsr | lsr | transitionB | transitionA | input | flag1 | flag0 | load | matches |\n";

// hsr | lsr | transitionB | transitionA | pin | flag1 | flag0 | load | matches | thread (its entry number)
const char* const kStandardRows = R"(
| 0           | 1 | 1 | 0 | X | X | 1 | 1 | 0 | S31
| 0           | 1 | 1 | 0 | X | X | 0 | 0 | 0 | S30
| 0           | 1 | 0 | 1 | X | X | 1 | X | 1 | S29
| 0           | 1 | 0 | 1 | X | X | 0 | 1 | 1 | S28
| 0           | 1 | 0 | 0 | 1 | X | 1 | 0 | 1 | S27
| 0           | 1 | 0 | 0 | 1 | X | 0 | X | 0 | S26
| 0           | 1 | 0 | 0 | 0 | X | 1 | 1 | 0 | S25
| 0           | 1 | 0 | 0 | 0 | X | 0 | 0 | 0 | S24
| 0           | 0 | 1 | 1 | 1 | X | 1 | X | 1 | S23
| 0           | 0 | 1 | 1 | 1 | X | 0 | 1 | 1 | S22
| 0           | 0 | 1 | 1 | 0 | X | 1 | 0 | 1 | S21
| 0           | 0 | 1 | 1 | 0 | X | 0 | X | 0 | S20
| 0           | 0 | 1 | 0 | 1 | X | 1 | 1 | 0 | S19
| 0           | 0 | 1 | 0 | 1 | X | 0 | 0 | 0 | S18
| 0           | 0 | 1 | 0 | 0 | X | 1 | X | 1 | S17
| 0           | 0 | 1 | 0 | 0 | X | 0 | 1 | 1 | S16
| 0           | 0 | 0 | 1 | 1 | X | 1 | 0 | 1 | S15
| 0           | 0 | 0 | 1 | 1 | X | 0 | X | 0 | S14
| 0           | 0 | 0 | 1 | 0 | X | 1 | 1 | 0 | S13
| 0           | 0 | 0 | 1 | 0 | X | 0 | 0 | 0 | S12
| 0           | 1 | 1 | 1 | X | X | 1 | X | 1 | S11
| 0           | 1 | 1 | 1 | X | X | 0 | 1 | 1 | S10
| 7           | X | X | X | X | X | X | 0 | 1 | S9
| 6           | X | X | X | X | X | X | X | 0 | S8
| 5           | X | X | X | X | X | X | 1 | 0 | S7
| 4           | X | X | X | X | X | X | 0 | 0 | S6
| 3           | X | X | X | X | X | X | X | 1 | S5
| 2           | X | X | X | X | X | X | 1 | 1 | S4
| 1           | X | X | X | 1 | X | 1 | 0 | 1 | S3
| 1           | X | X | X | 1 | X | 0 | X | 0 | S2
| 1           | X | X | X | 0 | X | 1 | 1 | 0 | S1
| 1           | X | X | X | 0 | X | 0 | 0 | 0 | S0
)";

// Numbered from 0 upwards, the load and matches cells run through the same six pairs in both
// lists: 0/0, 1/0, X/0, 0/1, 1/1, X/1, then again from 0/0. Six entries in a row therefore try
// each mix of preload and match setting, whatever their conditions are. A new or moved row should
// keep that cycle. The label's digits must stay equal to the entry number, because the test reads
// the index from them.
const char* const kAlternateRows = R"(
| 0           | X | 1 | 1 | 1 | 1 | 1 | 1 | 0 | A31
| 0           | X | 1 | 1 | 1 | 1 | 0 | 0 | 0 | A30
| 0           | X | 1 | 1 | 1 | 0 | 1 | X | 1 | A29
| 0           | X | 1 | 1 | 1 | 0 | 0 | 1 | 1 | A28
| 0           | X | 1 | 1 | 0 | 1 | 1 | 0 | 1 | A27
| 0           | X | 1 | 1 | 0 | 1 | 0 | X | 0 | A26
| 0           | X | 1 | 1 | 0 | 0 | 1 | 1 | 0 | A25
| 0           | X | 1 | 1 | 0 | 0 | 0 | 0 | 0 | A24
| 0           | X | 0 | 1 | 1 | 1 | 1 | X | 1 | A23
| 0           | X | 0 | 1 | 1 | 1 | 0 | 1 | 1 | A22
| 0           | X | 0 | 1 | 1 | 0 | 1 | 0 | 1 | A21
| 0           | X | 0 | 1 | 1 | 0 | 0 | X | 0 | A20
| 0           | X | 0 | 1 | 0 | 1 | 1 | 1 | 0 | A19
| 0           | X | 0 | 1 | 0 | 1 | 0 | 0 | 0 | A18
| 0           | X | 0 | 1 | 0 | 0 | 1 | X | 1 | A17
| 0           | X | 0 | 1 | 0 | 0 | 0 | 1 | 1 | A16
| 0           | X | 1 | 0 | 1 | 1 | 1 | 0 | 1 | A15
| 0           | X | 1 | 0 | 1 | 1 | 0 | X | 0 | A14
| 0           | X | 1 | 0 | 1 | 0 | 1 | 1 | 0 | A13
| 0           | X | 1 | 0 | 1 | 0 | 0 | 0 | 0 | A12
| 0           | X | 1 | 0 | 0 | 1 | 1 | X | 1 | A11
| 0           | X | 1 | 0 | 0 | 1 | 0 | 1 | 1 | A10
| 0           | X | 1 | 0 | 0 | 0 | 1 | 0 | 1 | A9
| 0           | X | 1 | 0 | 0 | 0 | 0 | X | 0 | A8
| 0           | 1 | 0 | 0 | 1 | X | X | 1 | 0 | A7
| 0           | 1 | 0 | 0 | 0 | X | X | 0 | 0 | A6
| 6 or 7      | X | X | X | X | X | X | X | 1 | A5
| 1 or 4 or 5 | X | X | X | X | X | X | 1 | 1 | A4
| 2 or 3      | X | X | X | 1 | X | 1 | 0 | 1 | A3
| 2 or 3      | X | X | X | 1 | X | 0 | X | 0 | A2
| 2 or 3      | X | X | X | 0 | X | 1 | 1 | 0 | A1
| 2 or 3      | X | X | X | 0 | X | 0 | 0 | 0 | A0
)";

// Each row is parsed from source, encoded into an entry word and given back to the disassembler,
// whose text must match the row. The assembler and the disassembler hold their condition tables
// separately, so an entry number that differs between the two shows up as a text mismatch.
TEST_F(Entry_Test, EveryRowOfBothConditionTablesAgreesWithTheDisassembler) {
    struct Table_Case {
        const char* type;
        const char* rows;
        // Tells the disassembler which condition table to use; the entry word is built without the
        // table type, so it has to be passed beside it.
        int32_t disasmType;
        // The short table name that opens the disassembler's address line, as in "Std Entry 29".
        const char* word;
    };
    const Table_Case cases[] = {{"standard", kStandardRows, ETT_STANDARD, "Std"},
                                {"alternate", kAlternateRows, ETT_ALTERNATE, "Alt"}};
    for (const Table_Case& c : cases) {
        // The same table name is used for both types. The second parse therefore also shows that
        // nothing of the first table is left over, since a leftover would count as a duplicate.
        Parse(std::string("thread_table ") + c.type + " Tbl {\n" + kHeader + c.rows + "};\n");
        EXPECT_EQ(helper.errors, 0) << c.type << "\n" << out;
        // A global table is filed under its own name in place of a class, so the name is passed
        // twice. A table inside a using block is found under the class instead, as with "C" and
        // "T" further down.
        const Asm_Entry_Table* table = context->EntryTables().FindEntryTable("Tbl", "Tbl");
        ASSERT_NE(table, nullptr);
        // The direction comes from the word "input" in the second header line, not from the rows.
        EXPECT_EQ(table->pin, ENTRY_PIN_INPUT);
        EXPECT_EQ(table->type,
                  std::string(c.type) == "standard" ? ENTRY_TABLE_STANDARD : ENTRY_TABLE_ALTERNATE);
        for (const Source_Row& row : Rows(c.rows)) {
            // The label carries the index: "S31" loses its first letter and gives 31.
            const int32_t index = std::stoi(row.thread.substr(1));
            const Entry_Record& e = table->entries[static_cast<size_t>(index)];
            ASSERT_TRUE(e.set) << row.thread;
            EXPECT_EQ(e.thread, row.thread);
            // The parse leaves the word at -1, since the thread's address is not known yet. The
            // test has to build a word itself before it can disassemble anything.
            EXPECT_EQ(e.word, -1);
            // The address 0x40 is arbitrary. It only has to come back as "Addr 0x040" in the
            // second disassembly below.
            const uint16_t word = MakeEntryWord(e.preload, e.match, 0x40);
            char line[512];
            // With 1 as the third argument the disassembler writes the conditions of the entry,
            // which are compared with the row's own cells.
            ASSERT_EQ(ETpuOpcode::DisAsmEntryWord(word, index, 1, line, sizeof line, c.disasmType), 0);
            EXPECT_EQ(std::string(line), ConditionsText(row)) << c.type << " " << row.thread;
            // With 0 it writes the address, the match setting and the preload instead. For S29,
            // with load X and matches 1, the line is "Std Entry 29, Addr 0x040, EnableMatches"
            // followed by the low preload pair.
            ASSERT_EQ(ETpuOpcode::DisAsmEntryWord(word, index, 0, line, sizeof line, c.disasmType), 0);
            // Cell 7 is load and cell 8 is matches. Only a load of 1 selects the pair at 0x8 and
            // 0xD; both 0 and X are shown with the pair at 0x0 and 0x5, so this text alone cannot
            // tell 0 from X.
            const std::string pair = row.cells[7] == "1"
                                         ? "p_31_0=*( (channel U32 *)  0x8), diob=*( (channel U24 *)  0xD)"
                                         : "p_31_0=*( (channel U32 *)  0x0), diob=*( (channel U24 *)  0x5)";
            EXPECT_EQ(std::string(line),
                      std::string(c.word) + " Entry " + std::to_string(index) + ", Addr 0x040, " +
                          (row.cells[8] == "1" ? "EnableMatches" : "DisableMatches") + ", " + pair)
                << row.thread;
            // The stored preload does keep 0 and X apart: 0 is held as 1, 1 as 2 and X as 3. This
            // check catches the mix-up that the disassembled text would let through.
            EXPECT_EQ(e.preload, row.cells[7] == "X" ? 3 : row.cells[7] == "1" ? 2 : 1);
        }
    }
}

// The position of a row in the source does not matter; its conditions alone choose the entry. The
// test then covers conditions that match no entry and conditions that are given twice.
TEST_F(Entry_Test, EntriesByConditions) {
    // HSR 1, pin 1, flag0 0 is entry 2 of a standard table and no entry of an alternate one.
    Parse(std::string("thread_table standard T {\n") + kHeader +
          "| 1 | X | X | X | 1 | X | 0 | 0 | 1 | Two\n};\n");
    const Asm_Entry_Table* t = context->EntryTables().FindEntryTable("T", "T");
    ASSERT_NE(t, nullptr);
    // The row stands first in the source and still lands in entry 2, the place of S2 in the full
    // list.
    EXPECT_TRUE(t->entries[2].set);
    EXPECT_EQ(t->entries[2].thread, "Two");
    EXPECT_EQ(t->entries[2].line, 4);
    // The source's double blank stays in the message; this style runs blanks together.
    EXPECT_TRUE(Said("t.sta:5: error: [58620] Entry 0 was not defined.")) << out;
    // One defined row out of 32 is not enough; gaps in a table are errors and are not filled in.
    EXPECT_TRUE(Said("All entries must be defined"));
    // In the alternate list HSR 1 occurs only in the row "1 or 4 or 5", which leaves the pin and
    // both flags at X. A row that asks for HSR 1 with pin 1 and flag0 0 therefore fits no entry.
    Parse(std::string("thread_table alternate T {\n") + kHeader +
          "| 1 | X | X | X | 1 | X | 0 | 0 | 1 | Two\n};\n");
    EXPECT_TRUE(
        Said("t.sta:4: error: [33204] Invalid entry combinations of hsr(s), link, m1, m2, pin, flag1, and "
             "flag0"))
        << out;
    // The same conditions twice.
    Parse(std::string("thread_table standard T {\n") + kHeader + kStandardRows +
          "| 1 | X | X | X | 1 | X | 0 | 0 | 1 | Again\n};\n");
    EXPECT_TRUE(
        Said("t.sta:37: error: [13627] This is a duplicate entry.\nOnce an entry has been set, it cannot be "
             "set again."))
        << out;
    EXPECT_EQ(context->EntryTables().FindEntryTable("T", "T")->entries[2].thread, "S2");
    // The table is otherwise complete, so the duplicate is the one error to be counted.
    EXPECT_EQ(helper.errors, 1);
}

TEST_F(Entry_Test, ThreadTableRefusals) {
    // A complete table, so that the cases built on it fail for the reason under test and not for
    // undefined entries.
    const std::string full = std::string(kHeader) + kStandardRows;
    struct Case {
        std::string source;
        const char* said;
    };
    const Case cases[] = {
        {"_eTPU_class T { int8 vv; };\nthread_table standard T {\n" + full + "};",
         "t.sta:2: error: [10709] A global thread table cannot have the same name as a class.\nEither place "
         "the "
         "table within a class's scope or change the table name."},
        {"thread_table standard T {\n| output |\n" + full + "};",
         "t.sta:4: error: [60895] The entire entry table must have the same pin direction (input or "
         "output.)"},
        {"thread_table standard T {\n" + std::string(kHeader) + "| 1 | X | X | X | 2 | X | 0 | 0 | 1 | P\n};",
         "t.sta:4: error: [70015] An entry table pin must either be 0 (low), 1 (high) or X.\n"},
        {"_eTPU_class C { MemberFunction S5; };\nusing C {\nthread_table standard T {\n" + full + "};\n}",
         "t.sta:33: error: [51255] An entry cannot be a member function"},
        {"#pragma mimic_c_func_start\nS7: seq end;;\n#pragma mimic_c_func_end\nthread_table standard T {\n" +
             full + "};",
         "t.sta:32: error: [20336] An entry cannot be a global function"},
        {"thread_table standard T {\n" + std::string(kHeader) + "| 1 | X | X | X | 0 | X | P\n};",
         "t.sta:4: error: [31853] An entry row must give hsr, lsr, transitionB, transitionA, pin, flag1, "
         "flag0, "
         "load and matches, then the thread label"},
    };
    for (const Case& c : cases) {
        Parse(c.source);
        EXPECT_TRUE(Said(c.said)) << out;
        // At least one error is asked for, not exactly one, because the tables with a single row
        // also leave their other entries undefined.
        EXPECT_GE(helper.errors, 1);
    }
    // Inside a using block the block's class owns the table and the threads are its members.
    Parse("_eTPU_class C { int8 vv; };\nusing C {\nthread_table alternate T {\n" + std::string(kHeader) +
          kAlternateRows + "};\n}");
    EXPECT_EQ(helper.errors, 0) << out;
    const Asm_Entry_Table* t = context->EntryTables().FindEntryTable("C", "T");
    ASSERT_NE(t, nullptr);
    // The stored thread is the mangled name made of class and label, though the row says just A4.
    // A global table stores the label as written.
    EXPECT_EQ(t->entries[4].thread, "_C_OV613E_A4_");
}

// A region is opened and closed by separate tags, and the faults are found by walking the tag
// list. A wrong tag is reported where it stands, while a missing end can be known only after the
// whole source has been read.
TEST_F(Entry_Test, BeginAndEndTagsPair) {
    struct Case {
        const char* source;
        const char* said;
        bool inlineCode;
    };
    // "Missing start" and "consecutive end's" are different faults. The first means no tag of that
    // pair came before the end; the second means the region was opened and has already been closed
    // once.
    const Case cases[] = {
        {"#pragma atomic\n#pragma atomic\nnop;;",
         "t.sta:2: error: [62056] Bad #pragma atomic_<start/end>, "
         "consecutive start's (must be in pairs)",
         false},
        {"nop;;\n#pragma optimization_disable_end",
         "t.sta:2: error: [97339] Bad #pragma "
         "optimization_disable_<start/end>, missing start (must be in "
         "pairs)",
         false},
        {"#pragma inline_asm_start\n#pragma inline_asm_end\n#pragma inline_asm_end",
         "t.sta:3: error: [53715] Bad #pragma inline_asm_<start/end>, consecutive end's (must be in pairs)",
         false},
        // The pair table names this row as it names the mimicked functions; the end message has no position.
        {"#pragma start save rar_chunk \"r\"\nnop;;",
         "   Bad #pragma mimic_c_func_<start/end>, missing end (must "
         "be in pairs)",
         false},
    };
    for (const Case& c : cases) {
        Parse(c.source);
        EXPECT_TRUE(Said(c.said)) << c.source << "\n" << out;
        // Exactly one error: in the first row the repeated start also leaves the region open, but
        // that must not add a "missing end".
        EXPECT_EQ(helper.errors, 1) << c.source << "\n" << out;
    }
    // A region left open reports once; one whose start was already faulted does not report again.
    Parse("#pragma coherent_begin\nnop;;\nnop;;\n");
    EXPECT_EQ(Count("missing end"), 1u) << out;
    EXPECT_TRUE(Said("Bad #pragma coherent_<begin/end>, missing end (must be in pairs)"));
    Parse("#pragma optimization_disable_start\nnop;;\n#pragma optimization_disable_start\nnop;;\n");
    EXPECT_EQ(Count("[62056]"), 1u) << out;
    EXPECT_EQ(Count("missing end"), 0u) << out;

    // Inline code reports no pairing faults; at the end it may leave atomic regions, mimicked functions and
    // using blocks open, but nothing else.
    helper.inlineMode = true;
    // An end without a start and a doubled atomic start are both faults in ordinary source, as the
    // cases above show; with inline mode on neither may count.
    Parse("#pragma optimization_disable_end\n#pragma atomic\n#pragma atomic\n");
    EXPECT_EQ(helper.errors, 0) << out;
    Parse("#pragma optimization_disable_start\nnop;;\n");
    // The optimization region is not among those that may stay open, so its missing end is
    // reported even in inline mode.
    EXPECT_EQ(Count("missing end"), 1u) << out;
    helper.inlineMode = false;
}

TEST_F(Entry_Test, FunctionEndsAndDuplicateNames) {
    struct Case {
        const char* body;
        const char* warning; // empty: the end is right
    };
    // The rule is about the opcode after a jump. With flush that opcode is dropped, so the return
    // or goto must be the last one. With no_flush it still runs, so the jump must be second to
    // last. A no_flush jump at the end lets flow run into whatever follows, and a flushed one
    // before the end leaves a last opcode that is not reached.
    const Case cases[] = {
        {"seq end;;", ""},
        {"seq return, flush;;", ""},
        {"seq goto F, flush;;", ""},
        {"seq return, no_flush;;\nnop;;", ""},
        {"seq goto F, no_flush;;\nnop;;", ""},
        {"nop;;\nseq return, no_flush;;",
         "[12297] Program flow crosses function end (change last 'return' opcode to flush)"},
        {"nop;;\nseq goto F, no_flush;;",
         "[25890] Program flow crosses function end (change last 'goto' opcode to flush)"},
        {"seq return, flush;;\nnop;;",
         "[34915] Function ends with non-return (change second to last 'return' opcode to no-flush)"},
        {"seq goto F, flush;;\nnop;;",
         "[41803] Function ends with non-return (change second to last 'goto' opcode to no-flush)"},
        {"nop;;\nnop;;", "[54493] Function ends with non-return"},
    };
    for (const Case& c : cases) {
        // The body is labelled F, so that "goto F" stays inside the function. A goto out of it
        // would bring a warning of its own and upset the count.
        Parse(std::string("#pragma mimic_c_func_start\nF: ") + c.body + "\n#pragma mimic_c_func_end\n");
        EXPECT_EQ(helper.errors, 0) << c.body << out;
        if (*c.warning) {
            EXPECT_TRUE(Said(c.warning)) << c.body << "\n" << out;
            EXPECT_EQ(helper.warnings, 1) << c.body << "\n" << out;
        } else {
            EXPECT_EQ(helper.warnings, 0) << c.body << "\n" << out;
        }
    }
    // A call of a plain name that a function also carries, once per name from the first using block on.
    Parse("#pragma mimic_c_func_start\nG: nop;;\nInner: seq end;;\n#pragma mimic_c_func_end\n"
          "seq call Inner, flush;;\n"
          "_eTPU_class C { MemberFunction F; };\nusing C {\n#pragma mimic_c_func_start\nF: seq call Inner, "
          "flush;;\n"
          "seq call Inner, flush;;\nseq call INNER, flush;;\nseq end;;\n#pragma mimic_c_func_end\n}\n");
    EXPECT_EQ(Count("[60036]"), 2u) << out;
    EXPECT_TRUE(
        Said("t.sta:9: warning: [60036] Duplicate name of a global function call and a member function, "
             "'Inner'"))
        << out;
    EXPECT_TRUE(Said("t.sta:11: warning: [60036] Duplicate name of a global function call and a member "
                     "function, 'INNER'"));
}

TEST_F(Entry_Test, Queries) {
    // The using block is left without its closing brace on purpose: one of the queries below
    // reports whether the list ends inside such a block.
    Parse("#pragma mimic_c_func_start\nG: nop;;\nInner: seq end;;\n#pragma mimic_c_func_end\n"
          "_eTPU_class C { MemberFunction F; };\nusing C {\n#pragma mimic_c_func_start\nF: seq end;;\n"
          "#pragma mimic_c_func_end\nLoose: nop;;\n");
    const Asm_Tag_List& tags = context->CodeTags();
    // Names of code labels compare exactly, their parts without regard to case.
    EXPECT_TRUE(tags.IsCodeLabelDefined("G"));
    // Inner is the second label of the function G, so its stored name combines function and label.
    // G opens the function and keeps its plain name.
    EXPECT_TRUE(tags.IsCodeLabelDefined("_G_OV613E_Inner_"));
    EXPECT_FALSE(tags.IsCodeLabelDefined("_g_OV613E_Inner_"));
    EXPECT_FALSE(tags.IsCodeLabelDefined("Inner"));
    EXPECT_TRUE(tags.IsCodeLabelDefined("_C_OV613E_F_"));
    // The arguments are class, function and label, and case is ignored in all three. A global
    // label needs the global class constant, not a null class.
    EXPECT_NE(tags.FindCodeLabelTag(Asm_Parse_Context::GLOBAL_CLASS, "g", "INNER"), nullptr);
    EXPECT_NE(tags.FindCodeLabelTag("c", nullptr, "f"), nullptr);
    // F is the label of the function itself and is not filed as a label inside F, so naming the
    // function makes the search fail. Line by line, the null function just above is the right form
    // for it.
    EXPECT_EQ(tags.FindCodeLabelTag("C", "F", "F"), nullptr);
    // A null class does not mean "any class": F exists in class C and is still not found.
    EXPECT_EQ(tags.FindCodeLabelTag(nullptr, nullptr, "F"), nullptr);
    EXPECT_TRUE(tags.IsGlobalFunctionName("inner"));
    EXPECT_TRUE(tags.IsGlobalFunctionName("LOOSE")); // its three-part name splits
    EXPECT_FALSE(tags.IsGlobalFunctionName("G"));    // a plain name does not
    EXPECT_FALSE(tags.IsGlobalFunctionName("Nowhere"));
    bool inside = false;
    EXPECT_TRUE(tags.IsMimicFunctionName("G", inside));
    EXPECT_TRUE(inside); // the using block is still open at the end of the list
    EXPECT_TRUE(tags.IsMimicFunctionName("_C_OV613E_F_", inside));
    // Names of mimicked functions compare exactly, unlike the search by parts above.
    EXPECT_FALSE(tags.IsMimicFunctionName("g", inside));
    // The walk starts from -1, the position before the first tag, and the call moves the counter
    // on. Starting from 0 would leave out the first tag and break the count below.
    int32_t counter = -1;
    size_t n = 0;
    while (tags.GetNextTag(counter))
        ++n;
    EXPECT_EQ(n, tags.Tags().size());
}

} // namespace
