// Whole sources with classes, using blocks, variables, tables, thread tables, mimicked functions and
// regions, in both syntaxes: ZELT_asm assembles them, and their tag lists, tables and entries are as the
// sources draw them.

#include <sstream>

#include "engine/etpu/ETpuDisAsm.h"
#include "engine/etpu/ETpuOpcode.h"
#include "toolchain/asm/tests/Asm_Source_Fixture.h"
#include "toolchain/asm/tests/Asm_Test_Fixture.h"

namespace {

// Joins two ways of assembling the same source: a run of the built program, which shows the exit
// code and the console, and a parse within the test, whose tags, tables, labels and entries can be
// read directly.
class Declaration_Programs : public Asm_Program_Test, public Asm_Source_Run {
protected:
    static std::string Data(const std::string& name) {
        std::string text;
        FILE* f = std::fopen((std::string(VREX_TEST_DATA_DIR) + "/programs/" + name).c_str(), "rb");
        // A file that can't be opened gives an empty text, which the test reports with the file's
        // name.
        if (!f)
            return text;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
        return text;
    }
};

// One source with its expected results. A tag is written as kind@address, followed by a colon and
// a name where it has one. The lists are compared in order, so an added declaration in a source
// shifts what follows it.
struct Program_Case {
    const char* file;
    // The options are for the program and syntax is for the parse in the test, and both must
    // select the same language: the second case passes no option and is parsed as ASM_SYNTAX_FS.
    std::vector<std::string> options;
    int32_t syntax;
    const char* cls;
    const char* table;
    // The table type and the pin setting have to match the source's entry table, since the type
    // decides how the disassembler words the conditions.
    int32_t disasmType;
    int32_t pin;
    const char* tags;
    std::vector<std::string> dispatchTables; // class name address kind
    std::vector<std::string> labels;         // class name kind value
};

// Gives for example "Pwm Modes 24 12": the table's address, 24, is also that of its first label in
// the tag list.
std::string DispatchText(const Asm_Dispatch_Table& t) {
    return t.cls + " " + t.name + " " + std::to_string(t.address) + " " + std::to_string(t.kind);
}

TEST_F(Declaration_Programs, AssembleWithTheirTagsTablesAndEntries) {
    // Tables and labels declared outside a class are listed under this class name.
    const std::string g = Asm_Parse_Context::GLOBAL_CLASS;
    const Program_Case cases[] = {
        {"classes_orv.sta",
         {"-syntax=orv"},
         ASM_SYNTAX_ORV,
         "Pwm",
         "PwmTable",
         ETT_STANDARD,
         ENTRY_PIN_INPUT,
         // The lookup table at address 0: its begin tag one opcode below it, before its dispatch.
         "28@0:Steps 15@-4 27@0 28@4:_Steps_OV24DE_JumpTable_OV24DE_0_ 27@4 "
         "28@8:_Steps_OV24DE_JumpTable_OV24DE_1_ "
         "27@8 28@12:_Steps_OV24DE_JumpTable_OV24DE_2_ 27@12 28@16:_Steps_OV24DE_JumpTable_OV24DE_3_ 27@16 "
         "16@20 "
         // Init and its jump table, whose begin tag stands before the dispatch_goto.
         "13@20 11@20 28@20:_Pwm_OV613E_Init_ 15@20 27@20 28@24:_Modes_OV24DE_Slow_OV24DE_0_ 27@24 "
         "28@28:_Modes_OV24DE_Fast_OV24DE_1_ 27@28 16@32 28@32:__Pwm_OV613E_Init__OV613E_Slow_ 27@32 12@36 "
         // Run: a coherent region, an atomic opcode, a dispatch list.
         "11@36 28@36:_Pwm_OV613E_Run_ 7@36 27@36 27@40 8@44 1@44 27@44 2@44 15@48 27@48 "
         "28@52:__Pwm_OV613E_Run__OV613E_Odd_ 27@52 28@56:__Pwm_OV613E_Run__OV613E_Even_ 27@56 16@60 12@60 "
         // The threads, the analysis pragmas and a region; the block's end; a global label.
         "28@60:_Pwm_OV613E_Idle_ 27@60 28@64:_Pwm_OV613E_Match_ 27@64 32@68 29@68 17@68 27@68 18@72 14@72 "
         "28@72:Fast 27@72",
         {g + " Steps 0 11", "Pwm Modes 24 12", "Pwm _DT_Pwm_34_ 52 14"},
         {"Pwm Init 0 20", "Pwm Run 0 36", "Pwm period 6 0", "Pwm width 7 5", "Pwm flags 8 4",
          "Pwm shadow 7 9", "Pwm shared 7 1", g + " counter 6 0", g + " external 7 1", g + " Steps 2 0",
          "Pwm Slow 1 32", "Pwm Odd 1 52", "Pwm Even 1 56", "Pwm Idle 1 60", "Pwm Match 1 64",
          g + " Fast 1 72"}},
        {"classes_fs.sta",
         {},
         ASM_SYNTAX_FS,
         "Cam",
         "CamTable",
         ETT_ALTERNATE,
         ENTRY_PIN_OUTPUT,
         "13@0 11@0 28@0:_Cam_OV613E_Setup_ 15@0 27@0 28@4:_Teeth_OV24DE_Tooth0_OV24DE_0_ 27@4 "
         "28@8:_Teeth_OV24DE_Tooth1_OV24DE_1_ 27@8 16@12 28@12:__Cam_OV613E_Setup__OV613E_Tooth0_ 27@12 "
         "28@16:__Cam_OV613E_Setup__OV613E_Tooth1_ 27@16 12@20 28@20:_Cam_OV613E_OnEdge_ 27@20 "
         "28@24:_Cam_OV613E_OnGap_ 27@24 3@28 27@28 4@32 31@32 34@32 14@32 28@32:Gains 15@28 27@32 "
         "28@36:_Gains_OV24DE_JumpTable_OV24DE_0_ 27@36 28@40:_Gains_OV24DE_JumpTable_OV24DE_1_ 27@40 16@44 "
         "35@44",
         {"Cam Teeth 4 12", g + " Gains 32 11"},
         {"Cam Setup 0 0", "Cam edges 6 0", "Cam phase 8 4", g + " shared_time 6 0", "Cam Tooth0 1 12",
          "Cam Tooth1 1 16", "Cam OnEdge 1 20", "Cam OnGap 1 24", g + " Gains 5 32"}},
    };
    for (const Program_Case& c : cases) {
        const std::string text = Data(c.file);
        ASSERT_FALSE(text.empty()) << c.file;
        Write(c.file, text);
        std::vector<std::string> args = c.options;
        args.push_back(c.file);
        const Asm_Run run = RunArgs(args);
        EXPECT_EQ(run.code, 0) << c.file << "\n" << run.console;
        EXPECT_NE(run.console.find("Asm  Success : "), std::string::npos) << run.console;

        // The same text is parsed again in the test, because the program's console doesn't show
        // the tags and tables.
        Parse(text, c.syntax);
        // The sum is 0 only if there are neither errors nor warnings.
        EXPECT_EQ(helper.errors + helper.warnings, 0) << c.file << "\n" << out;
        EXPECT_EQ(TagText(), c.tags) << c.file;
        std::vector<std::string> tables, labels;
        for (const Asm_Dispatch_Table& t : context->DispatchTables())
            tables.push_back(DispatchText(t));
        EXPECT_EQ(tables, c.dispatchTables) << c.file;
        // A label's value is its address where it names code: "Pwm Run 0 36" belongs to the tag
        // 28@36:_Pwm_OV613E_Run_.
        for (const Asm_Label& l : context->LabelList())
            labels.push_back(l.cls + " " + l.name + " " + std::to_string(l.kind) + " " +
                             std::to_string(l.value));
        EXPECT_EQ(labels, c.labels) << c.file;

        // Every entry as the disassembler reads it: the conditions of its source row, its preload and match.
        const Asm_Entry_Table* table = context->EntryTables().FindEntryTable(c.cls, c.table);
        ASSERT_NE(table, nullptr) << c.file;
        EXPECT_EQ(table->pin, c.pin);
        // The source spells out 32 rows, and the loop below traces the table's entries back to
        // them.
        EXPECT_EQ(Rows(text).size(), 32u) << c.file;
        // The empty string at index 0 makes the index equal to the line number, which counts from
        // 1.
        std::vector<std::string> lines(1);
        std::istringstream in(text);
        for (std::string s; std::getline(in, s);)
            lines.push_back(s);
        for (int32_t index = 0; index < kEntriesPerTable; ++index) {
            const Entry_Record& e = table->entries[static_cast<size_t>(index)];
            // An entry that no row has set has no line to look up, so the test ends here.
            ASSERT_TRUE(e.set) << index;
            // The entry's line is its source row.
            ASSERT_TRUE(e.line > 0 && static_cast<size_t>(e.line) < lines.size()) << index;
            const std::vector<Source_Row> row = Rows(lines[static_cast<size_t>(e.line)]);
            ASSERT_EQ(row.size(), 1u) << c.file << " entry " << index;
            const Source_Row* from = &row[0];
            // The thread is stored under its full label name, class and thread joined: Idle of Pwm
            // is _Pwm_OV613E_Idle_, as in the tag list.
            EXPECT_EQ(e.thread, std::string("_") + c.cls + "_OV613E_" + from->thread + "_");
            // The 0x100 is just an address to complete the word; the checks below look at the
            // conditions, the preload and the match setting.
            const uint16_t word = MakeEntryWord(e.preload, e.match, 0x100);
            char conditions[512], choice[512];
            // With 1 as the third argument the disassembler writes the conditions of this index,
            // with 0 the choice held in the word.
            ASSERT_EQ(
                ETpuOpcode::DisAsmEntryWord(word, index, 1, conditions, sizeof conditions, c.disasmType), 0);
            ASSERT_EQ(ETpuOpcode::DisAsmEntryWord(word, index, 0, choice, sizeof choice, c.disasmType), 0);
            EXPECT_EQ(std::string(conditions), ConditionsText(*from)) << c.file << " entry " << index;
            // Cell 7 of the row is the preload choice: a 1 must read as 0x8 in the text, and
            // another value as 0x0.
            const std::string pair = from->cells[7] == "1" ? "0x8), diob" : "0x0), diob";
            EXPECT_NE(std::string(choice).find(pair), std::string::npos) << choice;
            // Cell 8 is the match setting. Neither of the two names contains the other, so the
            // search can't take one for the other.
            EXPECT_NE(std::string(choice).find(from->cells[8] == "1" ? "EnableMatches" : "DisableMatches"),
                      std::string::npos)
                << choice;
        }
    }
}

} // namespace
