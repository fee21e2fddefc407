/*
 * Checks the disassembly record and the dump that writes a listing file from such records. The
 * record tests use a bare Dis_Asm_Data, filling in labels and an address range and reading the
 * formatted text back. The dump tests share a fixture with one simulated target, eight bytes of
 * code at 0x1000 and a listing file in a temporary folder; a test adjusts the request, runs dump
 * and compares the text of the file. Refusals are looked for in the captured screen output, while
 * progress and stop requests pass through an Orv_Thread. Where particular opcodes or labels are
 * needed, a scripted disassembler with replaceable callbacks takes the place of the target's own.
 */
#include "common/Text.h"
#include "engine/framework/memory/Mem_Map_Sim.h"
#include "engine/framework/memory/Mem_Tool_Data.h"
#include "engine/framework/memory/Orv_Thread.h"
#include "engine/framework/run/Sim12_Target.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/trace/Dis_Asm_Data.h"
#include "engine/framework/trace/Top_Dis_Asm.h"
#include "engine/framework/trace/Unsuported_Dis_Asm.h"
#include "engine/scripting/File_Id.h"

#include "Framework_Fakes.h"
#include "Test_Target.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using fakes::CaptureScreen;
using test_target::Temp_Folder;

namespace {

// Flattens the linked list in its stored order, so that a single comparison covers the order,
// addresses and texts together. A record without labels gives an empty vector.
std::vector<std::string> LabelsOf(const Dis_Asm_Data& record) {
    std::vector<std::string> out;
    for (const LabelList* l = record.Labels(); l; l = l->next.get()) {
        out.push_back(fakes::Format("%X:%s", l->address, l->text.get()));
    }
    return out;
}

TEST(DisAsmData, LabelsAreSortedWithTheNewestFirstAmongOneAddress) {
    Dis_Asm_Data record;
    EXPECT_EQ(record.AddLabel(0x20, "b"), 0);
    EXPECT_EQ(record.AddLabel(0x10, "a"), 0);
    EXPECT_EQ(record.AddLabel(0x20, "c"), 0);
    EXPECT_EQ(record.AddLabel(0x30, "d"), 0);
    EXPECT_EQ(LabelsOf(record), (std::vector<std::string>{"10:a", "20:c", "20:b", "30:d"}));
    EXPECT_TRUE(record.HasLabel(0x20));
    EXPECT_FALSE(record.HasLabel(0x24));

    char text[32];
    // Two labels share 0x20, and the lookup takes the first in the list, which is the later one,
    // "c".
    EXPECT_EQ(record.FindLabel(0x20, text, sizeof text, false), 0);
    EXPECT_STREQ(text, "c");
    // No label exists at 0x24, so a name is made from the address and the result is still 0. That
    // name needs 11 bytes with its terminator, so the 6-byte buffer below gets an empty string and
    // result 1.
    EXPECT_EQ(record.FindLabel(0x24, text, sizeof text, false), 0);
    EXPECT_STREQ(text, "Addr_0x024");
    char small[6];
    EXPECT_EQ(record.FindLabel(0x24, small, sizeof small, false), 1);
    EXPECT_STREQ(small, "");
    record.AddLabel(0x40, "a_long_label");
    // Unlike the made-up name, a stored label that is too long is cut: five characters and the
    // terminator fill the buffer, and the call succeeds.
    EXPECT_EQ(record.FindLabel(0x40, small, sizeof small, false), 0);
    EXPECT_STREQ(small, "a_lon");

    char mangled[64];
    ASSERT_EQ(Text::MangleName("Pwm", "Start", mangled, sizeof mangled), 0);
    record.AddLabel(0x50, mangled);
    // The last argument chooses between the readable form of a mangled label and its stored text.
    EXPECT_EQ(record.FindLabel(0x50, text, sizeof text, true), 0);
    EXPECT_STREQ(text, "Pwm::Start");
    EXPECT_EQ(record.FindLabel(0x50, text, sizeof text, false), 0);
    EXPECT_STREQ(text, mangled);
}

TEST(DisAsmData, RangeAndDestinationLabels) {
    Dis_Asm_Data record;
    // This start value marks a record whose range has not been set.
    EXPECT_EQ(record.GetRangeStart(), 0xFFFFFFFFu);
    EXPECT_EQ(record.AddDestinationLabel(0x100), 1) << "no map yet: labelled, not marked";
    EXPECT_TRUE(record.HasLabel(0x100));

    // The three refusals are an empty range, one byte over the limit of 1000000, and a range whose
    // end, 0xFFFFFF00 + 0x100, wraps round to 0 in 32 bits.
    EXPECT_EQ(record.SetRange(0x100, 0), 1);
    EXPECT_EQ(record.SetRange(0x100, 1000001), 1);
    EXPECT_EQ(record.SetRange(0xFFFFFF00u, 0x100), 1);
    EXPECT_EQ(record.SetRange(0x100, 0x40), 0);
    EXPECT_EQ(record.GetRangeEnd(), 0x140u);
    EXPECT_EQ(record.SetRange(0x100, 0x40), 1) << "a map exists";

    // The end is exclusive: 0x13C lies in 0x100..0x13F and is marked, while 0x140 is one past it
    // and gets a label but no mark, which the result 1 reports.
    EXPECT_EQ(record.AddDestinationLabel(0x13C), 0);
    EXPECT_TRUE(record.IsDestination(0x13C));
    EXPECT_EQ(record.AddDestinationLabel(0x140), 1);
    EXPECT_FALSE(record.IsDestination(0x140));
    EXPECT_TRUE(record.HasLabel(0x140));
    char text[16];
    record.FindLabel(0x13C, text, sizeof text, false);
    // The text differs from the "Addr_0x" form made up for unlabelled addresses, so it shows that
    // a label was really stored.
    EXPECT_STREQ(text, "0x13C");

    Dis_Asm_Data big;
    EXPECT_EQ(big.SetRange(0, 1000000), 0);
}

TEST(DisAsmData, FixedTexts) {
    Dis_Asm_Data record;
    record.FillNotAvailable();
    EXPECT_STREQ(record.Text(Dis_Asm_Data::T_TEXT), "- Not Available -");
    EXPECT_STREQ(record.Text(Dis_Asm_Data::T_BYTES), "****");
    EXPECT_STREQ(record.Text(Dis_Asm_Data::T_MODE), "??");
    EXPECT_STREQ(record.Text(Dis_Asm_Data::T_SYMBOLS), "free-running, non-preemtive update mode");
    record.SetUnsupportedColumns();
    EXPECT_STREQ(record.Text(Dis_Asm_Data::T_ADDRESS), "Address");
    EXPECT_EQ(record.step, 2);
    EXPECT_EQ(record.size, 2);
}

// A disassembler of 4-byte opcodes whose behaviour each test sets.
class Scripted_Dis_Asm : public Top_Dis_Asm {
public:
    using Top_Dis_Asm::Top_Dis_Asm;
    // The defaults are filled in before the callback runs, so a callback can override just the
    // texts or the step it cares about. Its result becomes the opcode's result, and a non-zero one
    // makes the dump fail.
    int32_t vda_OneOpcode(Dis_Asm_Data& record) override {
        record.SetText(Dis_Asm_Data::T_TEXT, "op_%X", record.address);
        record.SetText(Dis_Asm_Data::T_SYMBOLS, "sym");
        record.step = 4;
        record.size = 4;
        return onOpcode ? onOpcode(record) : 0;
    }
    // Without a callback the answer is 1, meaning no destination; the dump does not treat that as
    // a failure.
    int32_t vda_GetDestination(Dis_Asm_Data& record) override {
        return onDestination ? onDestination(record) : 1;
    }
    std::function<int32_t(Dis_Asm_Data&)> onOpcode;
    std::function<int32_t(Dis_Asm_Data&)> onDestination;
};

class DisAsmDump : public testing::Test {
protected:
    // The block has to be mapped before the image can be written into it. All four columns start
    // switched off, so a test turns on just those it wants to see in the listing.
    void SetUp() override {
        ASSERT_EQ(manager.add_target(Sim12_Target::TYPE_CODE, 0, "Hex"), 0);
        auto* map = dynamic_cast<Mem_Map_Sim*>(&target().GetMemMap());
        ASSERT_NE(map, nullptr);
        // The mask holds one bit for each address space; the image below is written through the
        // same space that is mapped here.
        ASSERT_EQ(map->AddMemBlockWithStorage(0x1000, 0x1FFF, "Code", 1u << Unsuported_Dis_Asm::CODE_SPACE),
                  0);
        uint8_t code[] = {0x12, 0x34, 0xAB, 0xCD, 0x01, 0x02, 0x03, 0x04};
        uint8_t faults[sizeof code] = {};
        ASSERT_EQ(map->vmm_WriteImage(code, sizeof code, Unsuported_Dis_Asm::CODE_SPACE, 0x1000, faults), 0);
        file = folder.File("listing.dis");
        target().SetFileName(DIS_ASM_NAME, file.c_str());
        request.start = 0x1000;
        request.length = 8;
        request.showAddress = request.showBytes = request.showMode = request.showSymbols = 0;
    }
    Top_Target& target() { return *manager.GetTarget(0); }
    // A file that cannot be opened reads as an empty string, so an empty result alone does not
    // prove that an empty listing was written.
    std::string Written() const {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    Top_Obj_Mgr manager;
    Temp_Folder folder;
    std::string file;
    Mem_Tool_Data request;
};

TEST_F(DisAsmDump, PlaceholderTargetWithEveryOption) {
    auto& dis = dynamic_cast<Unsuported_Dis_Asm&>(target().GetDisAsm());
    dis.SetUnitWidth(2);
    request.length = 4;
    request.showAddress = request.showBytes = request.showMode = request.showSymbols = 1;
    request.pragma = 1;
    request.blankLines = 1;
    Orv_Thread worker;
    EXPECT_EQ(dis.dump(request, &worker), 0);
    EXPECT_EQ(Written(), "\t#pragma format \"\"\n"
                         "\tUnsupported ;    [1000], 12 34, Mode, Symbols\n"
                         "\n"
                         "\t#pragma format \"\"\n"
                         "\tUnsupported ;    [1002], AB CD, Mode, Symbols\n"
                         "\n");
    EXPECT_EQ(worker.GetPercentDone(), 100);

    request.pragma = request.blankLines = 0;
    request.showAddress = request.showBytes = request.showMode = request.showSymbols = 0;
    EXPECT_EQ(dis.dump(request, nullptr), 0);
    EXPECT_EQ(Written(), "\tUnsupported ;    \n\tUnsupported ;    \n") << "the file is always new";
}

TEST_F(DisAsmDump, AnOpcodeRunningPastTheEndIsNotWritten) {
    auto& dis = dynamic_cast<Unsuported_Dis_Asm&>(target().GetDisAsm());
    dis.SetUnitWidth(4);
    request.length = 6;
    request.showAddress = 1;
    request.showBytes = request.showMode = 0;
    // The first opcode covers 0x1000..0x1003. The second would need 0x1004..0x1007, but the range
    // ends before 0x1006, so it is dropped and the dump still succeeds.
    EXPECT_EQ(dis.dump(request, nullptr), 0);
    EXPECT_EQ(Written(), "\tUnsupported ;    [1000],\n");
}

TEST_F(DisAsmDump, RefusalsAndFailures) {
    Scripted_Dis_Asm dis(manager, 0);
    // Each arrange step spoils one thing in an otherwise valid dump; warning is a part of the
    // message expected on the screen.
    struct Case {
        std::function<void()> arrange;
        const char* warning;
    };
    const Case cases[] = {
        {[&] { request.length = 0; }, "Dis-Assembly address range is invalid (Must be >=1)"},
        {[&] { request.length = 1000001; },
         "Maximum Dis-Assembly address range is exceeded.\nMaximum range is one "
         "mega-byte"},
        {[&] { target().SetFileName(DIS_ASM_NAME, ""); }, "Invalid dis-assembly file name. "},
        {[&] { target().SetFileName(DIS_ASM_NAME, folder.File("no/such/folder.dis").c_str()); },
         "Unable to open the following file for dumping dissambled code."},
        {[&] { dis.onOpcode = [](Dis_Asm_Data&) { return 1; }; },
         "Unable to dump dissasembled code to the following "
         "file"},
    };
    for (const Case& c : cases) {
        // The arrange steps change the shared request, file name and callback, so all three are
        // restored here; otherwise one case's fault would carry over into the next.
        request = Mem_Tool_Data{};
        request.start = 0x1000;
        request.length = 8;
        request.showAddress = request.showBytes = request.showMode = request.showSymbols = 0;
        target().SetFileName(DIS_ASM_NAME, file.c_str());
        dis.onOpcode = nullptr;
        c.arrange();
        int32_t result = 0;
        std::string printed = CaptureScreen([&] { result = dis.dump(request, nullptr); });
        EXPECT_EQ(result, 1) << c.warning;
        EXPECT_NE(printed.find(c.warning), std::string::npos) << printed;
    }
}

TEST_F(DisAsmDump, AMegabyteIsAccepted) {
    Scripted_Dis_Asm dis(manager, 0);
    request.length = 1000000;
    Orv_Thread worker;
    // The range goes far beyond the mapped block, which ends at 0x1FFF, but the scripted opcodes
    // take their text from the address alone. One line per 4 bytes makes 1000000 / 4 = 250000
    // lines.
    EXPECT_EQ(dis.dump(request, &worker), 0);
    EXPECT_EQ(worker.GetPercentDone(), 100);
    std::string written = Written();
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 250000);
}

TEST_F(DisAsmDump, LabelsInsideAndJustPastTheRange) {
    Scripted_Dis_Asm dis(manager, 0);
    const std::string longLabel = "a_label_well_past_twenty_four_characters";
    dis.onDestination = [&](Dis_Asm_Data& record) {
        if (record.address == 0x1000) {
            record.AddLabel(0x1004, longLabel.c_str());
            record.AddLabel(0x1008 + 8, "past_8");
        }
        if (record.address == 0x1004) {
            record.AddLabel(0x1008 + 16, "past_16");
            record.AddLabel(0x1008 + 256, "too_far");
        }
        return 0;
    };
    request.showSymbols = 1;
    // The range ends at 0x1008. Labels beyond it are reached by writing one nop per 4 bytes: two
    // nops lead to 0x1010 for past_8 and two more to 0x1018 for past_16. The label 256 bytes past
    // the end is left out.
    EXPECT_EQ(dis.dump(request, nullptr), 0);
    EXPECT_EQ(Written(), "\top_1000 ;         sym\n" + longLabel +
                             ":\n"
                             "\top_1004 ;         sym\n"
                             "nop;;\nnop;;\npast_8:\n"
                             "nop;;\nnop;;\npast_16:\n");
}

TEST_F(DisAsmDump, StopFlagEndsTheDumpAfterTheCurrentLine) {
    Scripted_Dis_Asm dis(manager, 0);
    Orv_Thread worker;
    dis.onOpcode = [&](Dis_Asm_Data& record) {
        if (record.address == 0x1004) {
            worker.RequestStop(); // the dialog closes while this line is built
        }
        return 0;
    };
    dis.onDestination = [](Dis_Asm_Data& record) {
        record.AddLabel(0x100C, "past");
        return 0;
    };
    request.length = 16;
    request.showSymbols = 1;
    // The line at 0x1004 is still completed, then the dump ends with 1 and keeps what it wrote.
    // The label at 0x100C brings no nop padding, and 8 of 16 bytes done gives 50 percent.
    EXPECT_EQ(dis.dump(request, &worker), 1);
    EXPECT_EQ(Written(), "\top_1000 ;         sym\n\top_1004 ;         sym\n");
    EXPECT_EQ(worker.GetPercentDone(), 50);
}

TEST_F(DisAsmDump, AFailingDumpLeavesTheOldFileWhole) {
    Scripted_Dis_Asm dis(manager, 0);
    EXPECT_EQ(dis.dump(request, nullptr), 0);
    const std::string old = Written();
    // Guards the comparison at the end: a listing that was not written would read as empty both
    // times and match.
    ASSERT_FALSE(old.empty());
    // Fails on the second opcode, when a first line has already been produced, so a partly built
    // listing would show up in the file if it replaced the old one.
    dis.onOpcode = [](Dis_Asm_Data& record) { return record.address == 0x1004 ? 1 : 0; };
    int32_t result = 0;
    const std::string printed = CaptureScreen([&] { result = dis.dump(request, nullptr); });
    EXPECT_EQ(result, 1);
    EXPECT_NE(printed.find("Unable to dump dissasembled code"), std::string::npos) << printed;
    EXPECT_EQ(Written(), old);
}

TEST_F(DisAsmDump, FurtherLinesOfAnOpcodeCarryOnlyTheirText) {
    Scripted_Dis_Asm dis(manager, 0);
    dis.onOpcode = [](Dis_Asm_Data& record) {
        record.SetText(Dis_Asm_Data::T_TEXT, "line%d", record.lineIndex);
        record.step = record.lineIndex < 1 ? 0 : 4;
        return 0;
    };
    request.length = 4;
    request.showAddress = 1;
    request.pragma = 1;
    EXPECT_EQ(dis.dump(request, nullptr), 0);
    EXPECT_EQ(Written(), "\t#pragma format \"\"\n\tline0 ;          [1000],\n\tline1            \n");
}

} // namespace
