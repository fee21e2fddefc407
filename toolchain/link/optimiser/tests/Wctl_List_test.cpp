// The grouped thread-length list of a chain laid out as the compiler lays it out: functions before the
// threads that call them, classes with more than one table, threads listed in more than one entry.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolchain/link/optimiser/tests/Pathing_Support.h"

namespace {

using atom_test::Pathing_Test;

class Wctl_List_Test : public Pathing_Test {
protected:
    void Entry(const char* cls, const char* table, const char* label, int32_t entry) {
        int32_t id = 0;
        const char* text = nullptr;
        File_Name file;
        file.set("t.sta");
        ASSERT_EQ(linker.target.entryTables.AddItem("standard", "input", 3, table, label, entry, 0, 0, file,
                                                    1, id, text, cls),
                  0)
            << text;
    }
    void Function(const char* name, const std::string& source) {
        FnStart(name);
        Code(source);
        FnEnd();
    }
    std::vector<std::string> List() {
        Entry_Record_Info info;
        for (int32_t counter = kEntryIteratorStart;
             linker.target.entryTables.GetNextEntryRecord(counter, info) == 0;)
            if (info.thread && *info.thread) {
                EXPECT_EQ(optimizer->AddPreloadAtom(info.thread, info.className, 2, false), 0);
            }
        EXPECT_EQ(Path(), 0) << console;
        EXPECT_EQ(optimizer->AnalyzeWctl(), 0);
        std::vector<std::string> out;
        Wctl_Entry e;
        for (int32_t i = -1; optimizer->DiscoverThreadLength(i, e) == 0;)
            out.push_back(std::to_string(e.kind) + " " + e.name + " " + std::to_string(e.endSteps) + "," +
                          std::to_string(e.returnSteps));
        return out;
    }
};

TEST_F(Wctl_List_Test, ClassesInTheOrderTheyComeTheGlobalFunctionsLast) {
    Function("G", "G:  nop;;\n    seq return, flush;;\n");
    Function("_B_OV613E_Helper_", "_B_OV613E_Helper_:  seq return, flush;;\n");
    Function("_B_OV613E_Run_",
             "_B_OV613E_Run_:  seq call G, flush;;\n    seq call _B_OV613E_Helper_, flush;;\n"
             "    seq end;;\n");
    Function("_A_OV613E_Go_", "_A_OV613E_Go_:  nop;;\n    seq end;;\n");
    Function("_B_OV613E_Idle_", "_B_OV613E_Idle_:  seq end;;\n");
    // Class B's two tables, Run in both; Run twice in the first; class A after B.
    Entry("B", "First", "_B_OV613E_Run_", 0);
    Entry("B", "First", "_B_OV613E_Run_", 1);
    Entry("A", "Only", "_A_OV613E_Go_", 0);
    Entry("B", "Second", "_B_OV613E_Idle_", 0);
    Entry("B", "Second", "_B_OV613E_Run_", 1);
    // Kind, name, steps to the end and to the return. Run: two calls of one step and a path each, G's 3
    // and Helper's 2 return steps, and the end.
    EXPECT_EQ(List(), (std::vector<std::string>{
                          "1 B 10,0",
                          "2 B::Member Functions 0,0",
                          "3 B::Helper -17,2",
                          "2 B::First 10,0",
                          "3 B::Run 10,-17",
                          "2 B::Second 10,0",
                          "3 B::Run 10,-17",
                          "3 B::Idle 1,-17",
                          "1 A 2,0",
                          "2 A::Only 2,0",
                          "3 A::Go 2,-17",
                          "1 Global Functions 0,0",
                          "3 G -17,3",
                      }));
}

} // namespace
