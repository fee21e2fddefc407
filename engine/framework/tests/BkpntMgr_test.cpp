// The breakpoint manager on a target of the tests' own: an eTPU-family target whose step asks for a
// breakpoint at its program counter (as the simulators do at each thread entry) and walks a program of
// addresses, over a real source file whose line map the tests build.

#include "common/Flat_Static_File.h"
#include "common/Target_Type.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/trace/BkpntMgr.h"
#include "engine/framework/views/SourceCodeFile.h"
#include "engine/scripting/Project_Script.h"
#include "engine/scripting/Settings.h"

#include "Framework_Fakes.h"
#include "Load_Fixtures.h"
#include "Test_Target.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using fakes::CaptureScreen;
using test_target::Temp_Folder;

// Drives the breakpoint manager through a small scripted target. The fixture builds a source file,
// its line map and function scopes, and opens them as a source view; the manager turns lines into
// address entries from these. RunFrom starts a run and loops until a stop reason appears, while
// the target's Step asks the manager about its program counter before executing, and the tests
// then look at the stop code, the addresses executed and the code memory. Further tests reload the
// source, save and restore the project lines, and repeat the opcode check on a SIM12 target.
constexpr uint32_t kEtpuBkpnt = 0xE010001C;

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Binary mode keeps the line ends as written, since results are compared byte for byte. A file
// that cannot be opened gives an empty string, so the comparison fails in the test and not in
// here.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// 64 KB of big-endian code memory; reads of the unreadable range fail, and every write is logged.
class Bp_Map : public Top_Mem_Map {
public:
    static constexpr uint32_t SIZE = 0x10000;
    Bp_Map(Top_Obj_Mgr& manager, int32_t slot) : Top_Mem_Map(manager, slot, SIZE, 39), bytes(SIZE, 0) {}
    // Single accesses always fault, which leaves the image calls below as the way into this memory
    // for the code under test.
    int32_t vmm_MemAccess(Mem_Access_Data& request) override {
        request.busFault = 1;
        return 1;
    }
    int32_t vmm_ReadImage(uint32_t address, uint32_t length, int32_t, uint8_t* out,
                          uint8_t* faults) override {
        int32_t result = 0;
        for (uint32_t i = 0; i < length; ++i) {
            const uint32_t at = address + i;
            // The set holds word addresses, so one entry such as 0x60 hides the four bytes 0x60 to
            // 0x63. Reading goes on past a bad byte: it gives 0 with its fault flag set, and the
            // call as a whole returns 1.
            const bool bad = at >= SIZE || unreadable.count(at & ~3u) != 0;
            out[i] = bad ? 0 : bytes[at];
            faults[i] = bad ? 1 : 0;
            result |= bad ? 1 : 0;
        }
        return result;
    }
    int32_t vmm_WriteImage(uint8_t* in, uint32_t length, int32_t space, uint32_t address,
                           uint8_t* faults) override {
        // Logged before the range check, so a write that runs out of range is on record as well.
        // Its bytes that do fit are stored even though the call returns 1.
        writes.push_back({address, length, space});
        for (uint32_t i = 0; i < length; ++i) {
            if (address + i < SIZE) {
                bytes[address + i] = in[i];
            }
            faults[i] = address + i < SIZE ? 0 : 1;
        }
        return address + length <= SIZE ? 0 : 1;
    }
    // Looks straight at the bytes, with no fault check. The first byte is widened to unsigned
    // before the shift, because a value of 0x80 or more shifted by 24 would not fit a signed int.
    uint32_t Word(uint32_t address) const {
        return static_cast<uint32_t>(bytes[address]) << 24 | bytes[address + 1] << 16 |
               bytes[address + 2] << 8 | bytes[address + 3];
    }
    // Stores the highest byte first, as Word reads it, and bypasses the write log, so filling
    // memory in a test does not count as a write by the manager.
    void SetWord(uint32_t address, uint32_t value) {
        for (uint32_t i = 0; i < 4; ++i) {
            bytes[address + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
        }
    }
    struct Write {
        uint32_t address;
        uint32_t length;
        int32_t space;
    };
    std::vector<uint8_t> bytes;
    // Word-aligned addresses whose reads fault; writes to them still go through.
    std::set<uint32_t> unreadable;
    std::vector<Write> writes;
};

class Bp_Target : public Top_Target {
public:
    Bp_Target(Top_Obj_Mgr& manager, int32_t slot, int32_t subType)
        : Top_Target(manager, slot, target_kind::ETPU_SIM, subType, std::make_unique<Bp_Map>(manager, slot),
                     std::make_unique<load_fixtures::Three_Line_Dis_Asm>(manager, slot), nullptr) {}
    int32_t Step(int32_t& stopReason) override {
        Obj_Mgr_Bkpnt_Link* bkpnts = GetManager().GetBkpntLink();
        // The question comes before anything is executed. On a break the program counter, the time
        // and the records stay as they were, so the next Step asks about the same address again;
        // this is how several breakpoints at one address can take their turns.
        if (bkpnts && bkpnts->IsEnabledBkpntAt(GetTargetIndex(), static_cast<uint32_t>(pc))) {
            return 2;
        }
        executed.push_back(pc);
        // Samples the watched word at the moment an instruction runs, which is the way to see
        // opcodes that are in memory just for the length of a run.
        memoryDuringRun.push_back(Map().Word(watched));
        // A program is simply the jumps listed in the map; from any other address the target goes
        // on to the next word.
        auto it = next.find(pc);
        pc = it != next.end() ? it->second : pc + 4;
        SetTime(Time96::Add(GetTime(), Time96{0, 0, GetClockPeriod(), 0}));
        // Ends a run that meets no breakpoint, which would otherwise go on for ever. A limit of 0
        // switches this off.
        if (stopAfter && static_cast<int64_t>(executed.size()) >= stopAfter) {
            stopReason = STOP_USER;
        }
        return 0;
    }
    int32_t vtt_GetAddressSpaceName(int32_t space, const char*& name, bool& usable) override {
        name = "Code";
        usable = true;
        return space == 0 ? 0 : 1;
    }
    int32_t vtt_GetPC() override { return pc; }
    int32_t vtt_GetReturnAddress() override { return returnAddress; }
    Bp_Map& Map() { return static_cast<Bp_Map&>(GetMemMap()); }

    int32_t pc = 0x10;
    int32_t returnAddress = NO_ADDRESS;
    std::map<int32_t, int32_t> next;
    std::vector<int32_t> executed;
    uint32_t watched = 0x20;
    std::vector<uint32_t> memoryDuringRun;
    int64_t stopAfter = 200;
};

// main.c, lines from 0: 0 code at 0x10 and 0x14 (function A, entry 0x10); 1 none; 2 code at 0x20 and
// 0x24 (function C); 3 none; 4 code at 0x40 (function B, entry 0x40); 5 code at 0x44; 6 none. The source
// view lists code only inside functions.
class Bkpnts : public testing::Test {
protected:
    void SetUp() override {
        manager.GetTargetFactory().SetCreator(TARGET_CLASS_ETPU_SIM,
                                              [](Top_Obj_Mgr& m, const Target_Request& r) {
                                                  return std::make_unique<Bp_Target>(m, r.slot, r.subType);
                                              });
        ASSERT_EQ(manager.add_target(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "Sim"), 0);
        // A second target of the same kind lets the tests show that breakpoints and sources of one
        // target do not affect the other.
        ASSERT_EQ(manager.add_target(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "Other"), 1);
        WriteSource({"a = 1;", "// none", "b = 2;", "", "c();", "d();", ""});
        table = std::make_unique<SymbolTable>(source.c_str());
        for (auto [line, address] :
             {std::pair{1u, 0x10u}, {1u, 0x14u}, {3u, 0x20u}, {3u, 0x24u}, {5u, 0x40u}, {6u, 0x44u}}) {
            table->AddLine(line, address, 0, false);
        }
        AddFunction(0x10, 0x17);
        AddFunction(0x20, 0x27);
        AddFunction(0x40, 0x47);
        // Opened after the scopes are in place, because the source view takes up code that lies
        // inside a function.
        OpenSource();
        for (uint32_t a = 0; a < 0x100; a += 4) {
            // Each word carries its own address, 0x10000024 at 0x24 for instance, so a saved or
            // restored word shows where it came from.
            t().Map().SetWord(a, 0x10000000 | a);
        }
        manager.ResetAll();
    }
    void TearDown() override {
        bk().RemoveAll();
        manager.DeleteAllSourcesAndIsrScripts();
    }
    void WriteSource(const std::vector<std::string>& lines) {
        std::ofstream out(source);
        for (const std::string& line : lines) {
            out << line << "\n";
        }
    }
    void AddFunction(uint32_t entry, uint32_t end) {
        ScopeBlock* scope = table->AddFunctionScope(nullptr);
        scope->SetEntryAddr(entry);
        scope->SetStartAddr(entry);
        scope->SetEndAddr(end);
        scope->SetExitAddr(end);
    }
    void OpenSource() {
        // The old view goes first, so the search below finds the new one. Its slot is looked up
        // afresh because the tests pass it to the manager after a reopen.
        manager.DeleteSourceFiles(0);
        ASSERT_EQ(manager.AddSourceFile(source.c_str(), 0, table.get(), 100), 0);
        Top_Obj_Mgr::InitPartnerLoop(slot);
        ASSERT_EQ(manager.NextPartner(0, Top_Obj_Mgr::KIND_SOURCE, slot), 0);
    }
    Bp_Target& t(int32_t index = 0) { return dynamic_cast<Bp_Target&>(*manager.GetTarget(index)); }
    BkpntMgr& bk() { return manager.GetBkpntMgr(); }
    // Runs from pc with the given jumps; the stop code.
    int32_t RunFrom(int32_t runType, int32_t pc, std::map<int32_t, int32_t> next = {}) {
        // The program counter, the jumps and the two records are set anew for a run. The return
        // address, the step limit and the breakpoints are not, so a test that changes them carries
        // them into its next run.
        t().pc = pc;
        t().next = std::move(next);
        t().executed.clear();
        t().memoryDuringRun.clear();
        EXPECT_EQ(manager.StartRun(runType, 0, 1, 0), 0);
        bool pending = false;
        int32_t stopped = NO_TARGET;
        // The loop ends when a stop reason is set. A break that lets the run go on, such as an
        // action tag's, leaves the reason at running, and the target is simply stepped again.
        while (manager.GetStopReason() == STOP_RUNNING) {
            manager.Run(pending, stopped);
        }
        return manager.GetStopReason();
    }

    Temp_Folder folder;
    std::string source = folder.File("main.c");
    std::unique_ptr<SymbolTable> table;
    // Declared after the symbol table so that it is destroyed before it: the manager's source view
    // was given a plain pointer to that table.
    Top_Obj_Mgr manager;
    int32_t slot = -1;
};

TEST(BkpntKinds, TheTableAndItsCheck) {
    struct Expected {
        const char* name;
        int keepOnStop, keepAfterHit, system, stopCode, addressBased, notSaved, keepOnReset;
    };
    const Expected rows[] = {
        {"TimerLine", 1, 0, 1, 0, 0, 0, 1},   {"TimerAddr", 1, 0, 1, 0, 1, 0, 1},
        {"ActionTag", 1, 1, 1, 0, 0, 1, 1},   {"ScriptResume", 1, 0, 1, 0, 0, 1, 0},
        {"BkpntSource", 1, 1, 0, 5, 0, 0, 1}, {"BkpntAsm", 1, 1, 0, 6, 1, 0, 1},
        {"GotoSource", 0, 1, 1, 9, 0, 1, 0},  {"GotoAsm", 0, 1, 1, 10, 1, 1, 0},
        {"StepOut", 0, 1, 1, 14, 1, 1, 0},    {"StepOver", 0, 0, 1, 0, 1, 1, 0},
        {"BkpntScript", 1, 1, 1, 7, 0, 0, 1},
    };
    for (int32_t k = 0; k < BKPNT_KIND_COUNT; ++k) {
        const Bkpnt_Kind_Row& row = g_bkpntLookupTable[k];
        const Expected& e = rows[k];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(row.kind, k);
        EXPECT_STREQ(row.name, e.name);
        EXPECT_EQ((std::vector<int>{row.keepOnStop, row.keepAfterHit, row.system, row.stopCode,
                                    row.addressBased, row.notSaved, row.keepOnReset}),
                  (std::vector<int>{e.keepOnStop, e.keepAfterHit, e.system, e.stopCode, e.addressBased,
                                    e.notSaved, e.keepOnReset}));
    }
    EXPECT_EQ(BkpntMgr::CheckKindTable(g_bkpntLookupTable, std::size(g_bkpntLookupTable)), 0);

    // Room for the 11 kinds and the terminating row, which has index 11.
    Bkpnt_Kind_Row copy[12];
    auto broken = [&](auto change) {
        // The whole table is copied again before each change, so a check sees one fault and not
        // those of earlier calls.
        std::copy(std::begin(g_bkpntLookupTable), std::end(g_bkpntLookupTable), copy);
        change();
        return BkpntMgr::CheckKindTable(copy, std::size(copy));
    };
    EXPECT_EQ(broken([&] { copy[4].kind = 5; }), 1) << "a row out of order";
    EXPECT_EQ(broken([&] { copy[11].stopCode = 3; }), 1) << "a terminating row that is not all zero";
    EXPECT_EQ(broken([&] { copy[11].name = "x"; }), 1);
    // The rows are all correct here; a length of 11 merely leaves the terminating row out of
    // sight.
    EXPECT_EQ(BkpntMgr::CheckKindTable(g_bkpntLookupTable, 11), 1) << "no terminating row";
}

TEST(BkpntOpcodes, LaidOutInEitherByteOrder) {
    struct Case {
        uint32_t value;
        uint32_t size;
        bool little;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {0x37A6, 2, false, {0x37, 0xA6}},
        {0x37A6, 2, true, {0xA6, 0x37}},
        {kEtpuBkpnt, 4, false, {0xE0, 0x10, 0x00, 0x1C}},
        {kEtpuBkpnt, 4, true, {0x1C, 0x00, 0x10, 0xE0}},
        {0x5A, 1, true, {0x5A}},
    };
    for (const Case& c : cases) {
        uint8_t bytes[4] = {};
        BkpntMgr::LayOutOpcode(c.value, c.size, c.little, bytes);
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + c.size), c.bytes)
            << std::hex << c.value << " " << c.little;
        // Reads the expected bytes back in the same order, so laying out and assembling are held
        // to one definition: 0x37A6 in little order is A6 37 and becomes 0x37A6 again.
        EXPECT_EQ(BkpntMgr::AssembleOpcode(c.bytes.data(), c.size, c.little), c.value);
    }
}

TEST_F(Bkpnts, SourceAssemblyAndAddressBreakpointsStopWithTheirCodes) {
    struct Case {
        const char* what;
        std::function<void()> place;
        int32_t stopCode;
        int32_t stopPc;
    };
    const Case cases[] = {
        {"a source line stops at its first address reached",
         [&] { EXPECT_EQ(bk().ToggleSourceLineBkpnt(0, slot, 2), 0); }, STOP_SOURCE_BKPNT, 0x20},
        {"an assembly address", [&] { EXPECT_EQ(bk().ToggleAddressBkpnt(0, 0x24), 0); }, STOP_ASM_BKPNT,
         0x24},
        {"an address with no source line", [&] { EXPECT_EQ(bk().ToggleAddressBkpnt(0, 0x30), 0); },
         STOP_ASM_BKPNT, 0x30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bk().RemoveAll();
        c.place();
        EXPECT_EQ(RunFrom(RUN_GO, 0x10), c.stopCode);
        EXPECT_EQ(t().pc, c.stopPc);
        // No jumps are given, so the target walks word by word and the last address executed is
        // the one just before the stop.
        EXPECT_EQ(t().executed.back(), c.stopPc - 4) << "the breaking address is not executed";
        EXPECT_EQ(bk().CountBkpnts(), 1) << "a user breakpoint outlives its hit";
    }
    // The breakpoint of the last case, at 0x30, is still there. It has no source line, and the
    // manager marks this with -3 for the line and first record and -7 for the column.
    const GenericBkpnt& unmapped = *bk().GetBkpntHead();
    EXPECT_EQ(unmapped.line, -3);
    EXPECT_EQ(unmapped.firstRecord, -3);
    EXPECT_EQ(unmapped.column, -7);

    // The other target's breakpoint at the same address does not stop this one.
    bk().RemoveAll();
    bk().ToggleAddressBkpnt(1, 0x20);
    t().returnAddress = Top_Target::NO_ADDRESS;
    // Twelve steps from 0x10 end at 0x40. The run thus passes 0x20, where the other target has its
    // breakpoint, and is ended by the limit.
    t().stopAfter = 12;
    EXPECT_EQ(RunFrom(RUN_GO, 0x10), STOP_USER);
    t().stopAfter = 200;
}

TEST_F(Bkpnts, RunsToALineOrAnAddressAndStepOutEndWithTheirCodesAndLeaveNothingBehind) {
    Partner_View view;
    SourceCodeFile& file = *manager.GetSource(slot);
    t().pc = 0x10;
    // GotoLine both places the temporary breakpoint and starts the run, so the loop is written out
    // here; RunFrom would start a second run.
    EXPECT_EQ(file.GotoLine(view, 4), 1) << "the source view's run to a line";
    bool pending = false;
    int32_t stopped = NO_TARGET;
    while (manager.GetStopReason() == STOP_RUNNING) {
        manager.Run(pending, stopped);
    }
    EXPECT_EQ(manager.GetStopReason(), STOP_GOTO_SOURCE);
    EXPECT_EQ(t().pc, 0x40);
    EXPECT_EQ(bk().CountBkpnts(), 0);

    bk().AddGotoAsmBkpnt(0, 0x24);
    EXPECT_EQ(RunFrom(RUN_STEP_ASM_FREE, 0x10), STOP_GOTO_ASM);
    EXPECT_EQ(t().pc, 0x24);
    EXPECT_EQ(bk().CountBkpnts(), 0);

    // Step out of B (called from A's line 0) back to 0x14.
    t().returnAddress = 0x14;
    // B runs 0x40 and 0x44 and then jumps to 0x14, the target's return address at this point,
    // which is where the step out has to stop.
    EXPECT_EQ(RunFrom(RUN_STEP_OUT, 0x40, {{0x44, 0x14}}), STOP_STEP_OUT);
    EXPECT_EQ(t().pc, 0x14);
    EXPECT_EQ(bk().CountBkpnts(), 0);
}

TEST_F(Bkpnts, AStepOverHitReleasesTheStepWait) {
    // Line 0 at 0x10 calls B; B returns to 0x14, still on line 0, so stepping goes on to line 2.
    t().returnAddress = 0x20;
    EXPECT_EQ(RunFrom(RUN_STEP_OVER, 0x14, {{0x14, 0x40}, {0x44, 0x20}}), STOP_SOURCE_STEP);
    EXPECT_EQ(t().pc, 0x20);
    EXPECT_EQ(t().executed, (std::vector<int32_t>{0x14, 0x40, 0x44}));
    EXPECT_EQ(bk().CountBkpnts(), 0) << "the step-over breakpoint ends at its hit";
}

TEST_F(Bkpnts, TemporaryBreakpointsAreGoneAfterAnyStop) {
    // Four temporary breakpoints and one by the user, none of the temporary ones on the way from
    // 0x7C to 0x80. They must go although they were not hit.
    bk().AddGotoSourceBkpnt(0, slot, 4);
    bk().AddGotoAsmBkpnt(0, 0x44);
    bk().AddStepOutBkpnt(0, 0x40);
    bk().AddStepOverBkpnt(0, 0x44, true);
    bk().ToggleAddressBkpnt(0, 0x80);
    ASSERT_EQ(bk().CountBkpnts(), 5);
    // The user's breakpoint at 0x80 stops the run before any of them is reached.
    EXPECT_EQ(RunFrom(RUN_GO, 0x7C), STOP_ASM_BKPNT);
    EXPECT_EQ(bk().CountBkpnts(), 1);
    EXPECT_EQ(bk().GetBkpntHead()->kind, BKPNT_ASM);

    bk().AddGotoAsmBkpnt(0, 0x44);
    manager.StartRun(RUN_GO, 0, 1, 0);
    // No step has been run, so the removal comes from the stop itself and not from a hit.
    manager.StopAll(STOP_USER);
    EXPECT_EQ(bk().CountBkpnts(), 1) << "a stop by the user takes them too";
    bk().AddGotoAsmBkpnt(0, 0x44);
    manager.ResetAll();
    EXPECT_EQ(bk().CountBkpnts(), 1) << "and so does a reset";
}

TEST_F(Bkpnts, ARunFromAUserBreakpointLeavesItAndStopsThereWhenItComesBack) {
    bk().ToggleAddressBkpnt(0, 0x10);
    // A run starting on a breakpoint has to get off it first, or it could not move at all. The
    // breakpoint counts again once the target has left: after 0x10, 0x14 and 0x18 the jump leads
    // back to 0x10, and there the run stops.
    EXPECT_EQ(RunFrom(RUN_GO, 0x10, {{0x18, 0x10}}), STOP_ASM_BKPNT);
    EXPECT_EQ(t().executed, (std::vector<int32_t>{0x10, 0x14, 0x18}));
    EXPECT_EQ(t().pc, 0x10);
    EXPECT_TRUE(bk().GetBkpntHead()->suppressed) << "until the target moves off";

    // Again from there: the same loop once more.
    t().executed.clear();
    EXPECT_EQ(RunFrom(RUN_GO, 0x10, {{0x18, 0x10}}), STOP_ASM_BKPNT);
    EXPECT_EQ(t().executed.size(), 3u);
}

TEST_F(Bkpnts, AReturnToTheLineACallLeftFromDoesNotStopThere) {
    // Line 0 (0x10, 0x14) calls B at 0x10; B returns to 0x14, still on line 0.
    bk().ToggleSourceLineBkpnt(0, slot, 0);
    t().returnAddress = 0x14;
    EXPECT_EQ(RunFrom(RUN_GO, 0x10, {{0x10, 0x40}, {0x44, 0x14}, {0x18, 0x10}}), STOP_SOURCE_BKPNT);
    EXPECT_EQ(t().executed, (std::vector<int32_t>{0x10, 0x40, 0x44, 0x14, 0x18}));
    EXPECT_EQ(t().pc, 0x10);
}

TEST_F(Bkpnts, HitsTakenOneByOneAndTagTextsByAddress) {
    bk().AddLineBkpnt(BKPNT_ACTION_TAG, 0, slot, 2, 5, "\"a\"", true, 0, 0);
    bk().ToggleAddressBkpnt(0, 0x20);
    const char* text = nullptr;
    // Calls for the same address hand out the hits there one after the other, and BKPNT_KIND_COUNT
    // says that none is left.
    EXPECT_EQ(bk().TakeNextHitAt(0, 0x20, text), BKPNT_ACTION_TAG);
    EXPECT_STREQ(text, "\"a\"");
    EXPECT_EQ(bk().TakeNextHitAt(0, 0x20, text), BKPNT_ASM);
    EXPECT_EQ(bk().TakeNextHitAt(0, 0x20, text), BKPNT_KIND_COUNT);
    EXPECT_EQ(bk().SetTagTextAt(0, 0x24, "\"b\""), 0) << "the tag has an entry at 0x24 too";
    EXPECT_EQ(bk().SetTagTextAt(0, 0x30, "x"), 1);
    bk().RemoveTags(0, BKPNT_ACTION_TAG, 3);
    EXPECT_EQ(bk().CountBkpnts(), 2) << "another command";
    bk().RemoveTags(0, BKPNT_ACTION_TAG, 8);
    EXPECT_EQ(bk().CountBkpnts(), 1);
}

TEST_F(Bkpnts, ATagAndASourceBreakpointAtOneAddressFireInTurn) {
    ASSERT_EQ(bk().AddLineBkpnt(BKPNT_ACTION_TAG, 0, slot, 2, 5, "\"x\"", true, 0, 0), 0);
    bk().ToggleSourceLineBkpnt(0, slot, 2);
    ASSERT_EQ(bk().CountAddrEntries(), 4);
    EXPECT_EQ(bk().GetAddrHead()->next ? 0 : 1, 0);
    // The tag sorts first at 0x20: its break lets the run go on, the next one stops with 5.
    EXPECT_EQ(RunFrom(RUN_GO, 0x10), STOP_SOURCE_BKPNT);
    EXPECT_EQ(t().pc, 0x20);
    // 0x20 is missing from the list although it broke twice: both breaks come before its
    // instruction is executed.
    EXPECT_EQ(t().executed, (std::vector<int32_t>{0x10, 0x14, 0x18, 0x1C}));
    EXPECT_EQ(bk().CountBkpnts(), 2);
}

TEST_F(Bkpnts, ASourceToggleOnALineHoldingAnAssemblyBreakpointRemovesIt) {
    bk().ToggleAddressBkpnt(0, 0x24);
    bool atAddress = false;
    bool atLine = false;
    bk().GetBkpntsAtLine(0, slot, 2, atAddress, atLine);
    EXPECT_TRUE(atAddress);
    EXPECT_FALSE(atLine);
    EXPECT_EQ(bk().ToggleSourceLineBkpnt(0, slot, 2), 0);
    EXPECT_EQ(bk().CountBkpnts(), 0) << "removed, and nothing added";

    EXPECT_EQ(bk().ToggleSourceLineBkpnt(0, slot, 2), 0);
    ASSERT_EQ(bk().CountBkpnts(), 1);
    EXPECT_EQ(bk().CountAddrEntries(), 2) << "one entry per address of the line";
    bk().GetBkpntsAtAddress(0, 0x24, atAddress, atLine);
    EXPECT_FALSE(atAddress);
    EXPECT_TRUE(atLine);
    EXPECT_EQ(bk().ToggleAddressBkpnt(0, 0x24), 0) << "an address toggle takes the whole source breakpoint";
    EXPECT_EQ(bk().CountBkpnts(), 0);
}

TEST_F(Bkpnts, TheOpcodeIsInCodeMemoryOnlyWhileRunning) {
    Bp_Map& map = t().Map();
    const uint32_t before20 = map.Word(0x20);
    ASSERT_EQ(bk().ToggleAddressBkpnt(0, 0x20), 0);
    ASSERT_EQ(bk().ToggleAddressBkpnt(0, 0x26), 0) << "a half-word address of the eTPU";
    EXPECT_EQ(map.Word(0x20), before20) << "nothing written while stopped";
    // Cleared here so that the log holds the writes of the run alone: the opcodes going in and the
    // original words coming back.
    map.writes.clear();
    t().watched = 0x24;
    EXPECT_EQ(RunFrom(RUN_GO, 0x10), STOP_ASM_BKPNT);
    // An empty record would let the loop below pass without checking anything. The run executes
    // 0x10 to 0x1C, which gives four samples.
    ASSERT_FALSE(t().memoryDuringRun.empty());
    for (uint32_t word : t().memoryDuringRun) {
        EXPECT_EQ(word, kEtpuBkpnt) << "the breakpoint word sits at the word address while running";
    }
    EXPECT_EQ(map.Word(0x20), before20);
    EXPECT_EQ(map.Word(0x24), 0x10000024u) << "the original words after the stop";
    for (const Bp_Map::Write& w : map.writes) {
        EXPECT_EQ(w.space, 6);
        EXPECT_EQ(w.length, 4u);
        EXPECT_EQ(w.address % 4, 0u);
    }

    // The eTPU's entry fetch reads the word under a breakpoint through the saved opcode.
    uint32_t saved = 0;
    bool exact = false;
    // Address 0x26 lies in the word at 0x24, so the saved opcode is that whole word. The flag
    // tells a breakpoint's own address from one that merely names the same word.
    EXPECT_EQ(bk().GetSavedOpcode(0, 0x26, saved, exact), 0);
    EXPECT_EQ(saved, 0x10000024u);
    EXPECT_TRUE(exact);
    EXPECT_EQ(bk().GetSavedOpcode(0, 0x24, saved, exact), 0) << "word-aligned: the word holding it matches";
    EXPECT_FALSE(exact);
    EXPECT_EQ(bk().GetSavedOpcode(0, 0x28, saved, exact), 1);
    EXPECT_EQ(bk().GetSavedOpcode(1, 0x26, saved, exact), 1) << "another target's";
}

TEST_F(Bkpnts, RemovingABreakpointDuringARunPutsItsWordBack) {
    Bp_Map& map = t().Map();
    bk().ToggleAddressBkpnt(0, 0x30);
    bk().ToggleAddressBkpnt(0, 0x34);
    // Starting the run is enough to put the opcodes into memory; no step is needed.
    manager.StartRun(RUN_GO, 0, 1, 0);
    ASSERT_EQ(map.Word(0x30), kEtpuBkpnt);
    // The memory map's toggle during the run, which does not take the opcodes out first.
    EXPECT_EQ(t().GetMemMap().AddAddressBkpnt(0x30), 0) << "the memory map's toggle removes it";
    EXPECT_EQ(map.Word(0x30), 0x10000030u);
    EXPECT_EQ(map.Word(0x34), kEtpuBkpnt) << "the other stays in";
    t().GetMemMap().ClearAddressBkpnts();
    EXPECT_EQ(map.Word(0x34), 0x10000034u);
    EXPECT_EQ(bk().CountBkpnts(), 0);
    manager.StopAll(STOP_USER);
    // With no breakpoints left, the stop has nothing to take out and must not disturb the word
    // restored earlier.
    EXPECT_EQ(map.Word(0x30), 0x10000030u);
}

TEST_F(Bkpnts, AnUnreadableReplacedOpcodeStillMakesAnEntryButNothingIsWrittenThere) {
    Bp_Map& map = t().Map();
    map.unreadable.insert(0x60);
    std::string shown = CaptureScreen([&] { EXPECT_EQ(bk().ToggleAddressBkpnt(0, 0x60), 0); });
    EXPECT_TRUE(Has(shown, "Unable to read a breakpoint replacement opcode!")) << shown;
    ASSERT_EQ(bk().CountAddrEntries(), 1);
    EXPECT_TRUE(bk().GetAddrHead()->unread);
    EXPECT_TRUE(bk().IsEnabledBkpntAt(0, 0x60)) << "the simulator still stops there";
    map.writes.clear();
    manager.StartRun(RUN_GO, 0, 1, 0);
    manager.StopAll(STOP_USER);
    // The original word could not be read, so there would be nothing to put back after a run.
    // Neither the start nor the stop may therefore touch that address.
    EXPECT_TRUE(map.writes.empty());
    // A second breakpoint at the same word takes the first one's (unread) state, not memory's.
    shown = CaptureScreen([&] { bk().AddTimerAddrBkpnt(0, 0x60); });
    EXPECT_EQ(bk().CountAddrEntries(), 2);
    EXPECT_TRUE(bk().GetAddrHead()->unread);

    // A word that already holds the breakpoint opcode is reported.
    map.SetWord(0x64, kEtpuBkpnt);
    shown = CaptureScreen([&] { bk().ToggleAddressBkpnt(0, 0x64); });
    EXPECT_TRUE(Has(shown, "The breakpoint was lingering in memory")) << shown;
}

TEST_F(Bkpnts, ABreakWithoutABreakpointWarnsAndStops) {
    manager.StartRun(RUN_GO, 0, 1, 0);
    std::string shown;
    // A break that belongs to no breakpoint must not be run over: the call returns 1 and the run
    // ends with a stop reason of its own.
    shown = CaptureScreen([&] { EXPECT_EQ(bk().HandleBreak(0, 0x124), 1); });
    EXPECT_TRUE(Has(shown,
                    "The Sim target hit a breakpoint,\nbut then when the breakpoint list is checked ...\n"
                    "No breakpoints at the breaking address [0x124] are found."))
        << shown;
    EXPECT_EQ(manager.GetStopReason(), STOP_STOPPED);
}

TEST_F(Bkpnts, EnableAndDisable) {
    bk().ToggleAddressBkpnt(0, 0x20);
    bk().ToggleAddressBkpnt(0, 0x24);
    bk().AddGotoAsmBkpnt(0, 0x28);
    // Breakpoints are addressed by number from 0, so three of them make 0 to 2 valid; number 1 is
    // the one at 0x24.
    EXPECT_EQ(bk().EnableBkpnt(1, false), 0);
    EXPECT_EQ(bk().EnableBkpnt(3, false), 1) << "no fourth breakpoint";
    EXPECT_EQ(bk().EnableBkpnt(-1, false), 1);
    EXPECT_FALSE(bk().IsEnabledBkpntAt(0, 0x24));
    EXPECT_TRUE(bk().IsEnabledBkpntAt(0, 0x20));
    bk().DisableAll(0);
    EXPECT_FALSE(bk().IsEnabledBkpntAt(0, 0x20));
    EXPECT_TRUE(bk().IsEnabledBkpntAt(0, 0x28)) << "only user breakpoints";
    bk().EnableAll(0);
    EXPECT_TRUE(bk().IsEnabledBkpntAt(0, 0x24));
    // Takes the two breakpoints of the user and leaves the temporary one at 0x28.
    bk().RemoveTargetBkpnts(0);
    EXPECT_EQ(bk().CountBkpnts(), 1);
}

TEST_F(Bkpnts, ListBkpntsPrintsTheEnabledFlag) {
    bk().ToggleSourceLineBkpnt(0, slot, 2);
    bk().ToggleAddressBkpnt(0, 0x30);
    // Number 0 is the breakpoint placed last, here the one at 0x30, which is why the list below
    // shows BkpntAsm as disabled and not BkpntSource.
    bk().EnableBkpnt(0, false);
    bk().AddLineBkpnt(BKPNT_ACTION_TAG, 0, slot, 4, 3, "\"tag\"", true, 0, 0);
    GenericBkpnt* suppressed = bk().GetBkpntHead();
    // A suppressed breakpoint is still enabled, and the list must not show it as disabled.
    suppressed->suppressed = 1;
    const std::string list = folder.File("list.txt");
    // On Linux this device can be opened but refuses what is written to it, so the failure appears
    // while writing and not at the open.
    EXPECT_EQ(bk().ListBkpnts("/dev/full"), 1) << "a list that cannot be written whole is no list";
    ASSERT_EQ(bk().ListBkpnts(list.c_str()), 0);
    char s[16];
    std::snprintf(s, sizeof s, "%2d", slot);
    // SavedOp and MemOp agree because the target is stopped and the original words are in memory.
    // The breakpoint without a source line shows -1 for its slot, -3 for the line and -7 for the
    // column.
    const std::string expected = std::string("Sim BkpntSource ") + s + " " + source +
                                 "   2  -7 enabled\n"
                                 "   TI=00  ADDR=0x0020 SavedOp=0x10000020 MemOp=0x10000020\n"
                                 "   TI=00  ADDR=0x0024 SavedOp=0x10000024 MemOp=0x10000024\n"
                                 "Sim BkpntAsm    -1   -3  -7 DISABLED\n"
                                 "   TI=00  ADDR=0x0030 SavedOp=0x10000030 MemOp=0x10000030\n"
                                 "Sim ActionTag   " +
                                 s + " " + source +
                                 "   4   3 enabled\n"
                                 "   \"tag\"\n"
                                 "   TI=00  ADDR=0x0040 SavedOp=0x10000040 MemOp=0x10000040\n";
    EXPECT_EQ(Slurp(list), expected);
}

TEST_F(Bkpnts, RebuildPlacesABreakpointAgainOnlyWhereItsLineAndRecordAreUnchanged) {
    struct Case {
        const char* what;
        std::vector<std::string> text;
        std::vector<std::pair<uint32_t, uint32_t>> lines; // (line from 1, address)
        uint32_t function;                                // of the moved code, 8 bytes
        int32_t placedAt;                                 // -1: not placed
    };
    const std::vector<std::string> same = {"a = 1;", "// none", "b = 2;", "", "c();", "d();", ""};
    const Case cases[] = {
        {"nothing changed", same, {{1, 0x10}, {3, 0x20}, {3, 0x24}}, 0x20, 0x24},
        {"the code moved, the line and its record did not",
         same,
         {{1, 0x10}, {3, 0x30}, {3, 0x34}},
         0x30,
         0x34},
        {"the line's text changed",
         {"a = 1;", "// none", "b = 3;", "", "c();", "d();", ""},
         {{1, 0x10}, {3, 0x20}, {3, 0x24}},
         0x20,
         -1},
        {"the instruction moved to another line", same, {{1, 0x10}, {3, 0x20}, {4, 0x24}}, 0x20, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The original load, and a breakpoint on line 2's second instruction.
        WriteSource(same);
        table = std::make_unique<SymbolTable>(source.c_str());
        for (auto [line, address] : {std::pair{1u, 0x10u}, {3u, 0x20u}, {3u, 0x24u}}) {
            table->AddLine(line, address, 0, false);
        }
        AddFunction(0x10, 0x17);
        AddFunction(0x20, 0x27);
        OpenSource();
        bk().RemoveAll();
        ASSERT_EQ(bk().ToggleAddressBkpnt(0, 0x24), 0);
        ASSERT_EQ(bk().GetBkpntHead()->line, 2);
        // The reload.
        WriteSource(c.text);
        table = std::make_unique<SymbolTable>(source.c_str());
        for (auto [line, address] : c.lines) {
            table->AddLine(line, address, 0, false);
        }
        AddFunction(0x10, 0x17);
        AddFunction(c.function, c.function + 7);
        OpenSource();
        bk().Rebuild();
        if (c.placedAt < 0) {
            EXPECT_EQ(bk().CountBkpnts(), 0);
        } else {
            ASSERT_EQ(bk().CountAddrEntries(), 1);
            EXPECT_EQ(bk().GetAddrHead()->address, static_cast<uint32_t>(c.placedAt));
            EXPECT_EQ(bk().GetBkpntHead()->kind, BKPNT_ASM);
        }
    }

    // A source breakpoint follows its line; one on an address without a line is placed there again.
    bk().RemoveAll();
    bk().ToggleSourceLineBkpnt(0, slot, 2);
    bk().ToggleAddressBkpnt(0, 0x80);
    // Number 0 is the latest one, at 0x80. Disabling it before the rebuild shows that the flag
    // travels with the breakpoint when it is placed again.
    bk().EnableBkpnt(0, false);
    bk().Rebuild();
    EXPECT_EQ(bk().CountBkpnts(), 2);
    EXPECT_EQ(bk().CountAddrEntries(), 2) << "line 2 now holds 0x20 alone";
    EXPECT_TRUE(bk().IsEnabledBkpntAt(0, 0x20));
    EXPECT_FALSE(bk().IsEnabledBkpntAt(0, 0x80)) << "the enabled flag is kept";
}

// A text partner (a script) of the target.
class Text_Partner : public Top_Partner {
public:
    // The text is read from a file of its own; the partner answers with the name given.
    Text_Partner(Top_Obj_Mgr& manager, const std::string& name, const std::string& file, const char* text)
        : Top_Partner(manager, 0, target_kind::ETPU_SIM, 0), m_path(name) {
        // The temporary stream is destroyed at the end of this statement, which closes the file,
        // so the read on the next line finds the full text.
        std::ofstream(file) << text;
        m_text.read(file.c_str());
    }
    int32_t vtp_GetTextFile(Flat_Static_File*& out) override {
        // Hands out a pointer to the partner's own member; the caller does not own it, and it is
        // good for as long as the partner lives.
        out = &m_text;
        return 0;
    }
    int32_t vtp_GetFileName(File_Name& out, bool) override { return out.set(m_path.c_str()); }

private:
    std::string m_path;
    Flat_Static_File m_text;
};

TEST_F(Bkpnts, ScriptBreakpointsToggleByLineAndFileName) {
    const char* text = "wait_time(1);\nwait_time(2);\n";
    // All three hold the same text. The second differs from the first in its folder, the third in
    // the case of its file name, so the toggles below show which of these differences matters.
    Text_Partner script(manager, "/x/run.Script", folder.File("1.txt"), text);
    Text_Partner twin(manager, "/y/run.Script", folder.File("2.txt"), text);
    Text_Partner other(manager, "/x/RUN.Script", folder.File("3.txt"), text);
    EXPECT_EQ(bk().ToggleScriptBkpnt(0, script.GetSlot(), 1), 0);
    EXPECT_TRUE(bk().IsScriptBkpnt(script.GetSlot(), 1));
    EXPECT_FALSE(bk().IsScriptBkpnt(script.GetSlot(), 0));
    EXPECT_EQ(bk().CountAddrEntries(), 0) << "script lines have no code addresses";
    EXPECT_STREQ(bk().GetBkpntHead()->LineText(), "wait_time(2);");
    EXPECT_EQ(bk().GetBkpntHead()->Row().stopCode, STOP_SCRIPT_BKPNT);
    bk().ToggleScriptBkpnt(0, other.GetSlot(), 1);
    EXPECT_EQ(bk().CountBkpnts(), 2) << "file names compare with case";
    bk().ToggleScriptBkpnt(0, twin.GetSlot(), 1);
    EXPECT_EQ(bk().CountBkpnts(), 1) << "the same name in another folder is the same script";
    EXPECT_FALSE(bk().IsScriptBkpnt(script.GetSlot(), 1));
    bk().RemoveScriptBkpnts(0);
    EXPECT_EQ(bk().CountBkpnts(), 0);
}

TEST_F(Bkpnts, TheProjectLinesAreSavedRestoredAndSavedAgainIdentical) {
    // A line longer than a project line holds, with a breakpoint on it.
    const std::string comment = " /*" + std::string(1400, 'x') + "*/";
    WriteSource({"a = 1;", "// none", "b = 2;" + comment, "", "c();" + comment, "d();", ""});
    OpenSource();
    bk().ToggleSourceLineBkpnt(0, slot, 0);
    bk().ToggleAddressBkpnt(0, 0x24);
    bk().ToggleSourceLineBkpnt(0, slot, 4);
    bk().AddGotoAsmBkpnt(0, 0x44);
    auto save = [&](const std::string& path) {
        Project_Script project;
        File_Name name;
        name.set(path.c_str());
        EXPECT_EQ(project.OpenForWrite(name, false), 0);
        bk().SaveSettings(project);
        // Closing comes before reading back, so that the file is complete when it is compared.
        EXPECT_EQ(project.Close(), 0);
        return Slurp(path);
    };
    const std::string first = save(folder.File("first.Project"));
    EXPECT_TRUE(Has(first, "\tset_src_bkpnt_b(BKPNT_SRC,\"Sim\",\"" + source +
                               "\",\n\t              \"a = 1;\",\n"
                               "\t              -3,-3,0);\n"))
        << first;
    EXPECT_TRUE(
        Has(first, "\tset_src_bkpnt_b(BKPNT_ASM,\"Sim\",\"" + source + "\",\n\t              \"b = 2; /*xxx"))
        << first;
    EXPECT_TRUE(Has(first, "\",\n\t              14,8,2);\n")) << "record, first record and line";
    EXPECT_FALSE(Has(first, "GotoAsm")) << first;
    EXPECT_FALSE(Has(first, std::string(600, 'x'))) << "the long line is cut";

    Project_Script reader;
    File_Name name;
    File_Name report;
    name.set(folder.File("first.Project").c_str());
    report.set(folder.File("first.Report").c_str());
    ASSERT_EQ(reader.OpenForRead(name, report), 0);
    // Steps onto the command that opens the section, because RestoreSettings carries on from
    // inside it.
    ASSERT_EQ(reader.NextCommand(), 0);
    ASSERT_EQ(reader.GetCommandId(), CMD_START_OBJECT_SETTINGS);
    bk().RemoveAll();
    EXPECT_EQ(bk().RestoreSettings(reader, BkpntMgr::TOP_LEVEL), 0);
    EXPECT_EQ(bk().CountBkpnts(), 3);
    EXPECT_EQ(bk().CountAddrEntries(), 4);
    EXPECT_TRUE(bk().IsEnabledBkpntAt(0, 0x24)) << "the cut line text still finds its line";
    EXPECT_TRUE(bk().IsEnabledBkpntAt(0, 0x40));
    EXPECT_FALSE(bk().IsEnabledBkpntAt(0, 0x20));
    EXPECT_EQ(save(folder.File("second.Project")), first);

    // An address without a source line has nothing to be placed by again.
    bk().RemoveAll();
    bk().ToggleAddressBkpnt(0, 0x80);
    // Such a breakpoint is written with an empty file name and text and -3 throughout, and
    // restoring that line places nothing.
    const std::string unmapped = save(folder.File("third.Project"));
    EXPECT_TRUE(Has(unmapped, "\tset_src_bkpnt_b(BKPNT_ASM,\"Sim\",\"\",\n\t              \"\",\n"
                              "\t              -3,-3,-3);\n"))
        << unmapped;
    Project_Script reader2;
    name.set(folder.File("third.Project").c_str());
    ASSERT_EQ(reader2.OpenForRead(name, report), 0);
    ASSERT_EQ(reader2.NextCommand(), 0);
    bk().RemoveAll();
    EXPECT_EQ(bk().RestoreSettings(reader2, BkpntMgr::TOP_LEVEL), 0);
    EXPECT_EQ(bk().CountBkpnts(), 0);
}

// The section as the older set_src_bkpnt wrote it, inside a target's own section.
class Commands : public Project_Section_Reader {
public:
    struct Command {
        int32_t id;
        std::vector<int32_t> ints;
        std::vector<std::string> texts;
    };
    std::vector<Command> commands;
    // Stands one past the current command, which is why the getters look at at - 1. They may be
    // called after NextCommand has returned 0, and setting this back to 0 replays the list.
    size_t at = 0;
    int32_t NextCommand() override { return at++ < commands.size() ? 0 : 1; }
    int32_t GetCommandId() override { return commands[at - 1].id; }
    int32_t GetIntArg(int32_t n) override { return commands[at - 1].ints[static_cast<size_t>(n)]; }
    uint32_t GetUnsignedArg(int32_t n) override { return static_cast<uint32_t>(GetIntArg(n)); }
    const char* GetStringArg(int32_t n) override {
        return commands[at - 1].texts[static_cast<size_t>(n)].c_str();
    }
};

TEST_F(Bkpnts, TheOlderCommandMapsItsKindsForTheSectionsTarget) {
    Commands reader;
    const std::string file = source;
    // An argument number picks from the list of numbers or of texts depending on the getter, so
    // positions belonging to the other type are filled with 0 or an empty text to keep the rest in
    // place.
    auto old = [&](int32_t kind, const char* text, int32_t record, int32_t first, int32_t line) {
        reader.commands.push_back(
            {CMD_SET_SRC_BKPNT, {kind, 0, 0, record, first, line}, {"", file, text, "", "", ""}});
    };
    old(2, "b = 2;", -3, -3, 2); // BKPNT_SRC
    old(3, "c();", 17, 16, 4);   // BKPNT_ASM: the record of 0x40 on line 4
    old(4, "a = 1;", 4, 0, 0);   // BKPNT_ADDR, taken as an assembly breakpoint
    old(9, "a = 1;", -3, -3, 0); // no kind
    reader.commands.push_back({CMD_END_OBJECT_SETTINGS, {project_file::BKPNT_MGR}, {""}});
    ASSERT_EQ(bk().RestoreSettings(reader, 0), 0);
    // Collected along the address list, which is sorted by address and not by the order of the
    // commands: the entry from the third command, at 0x14, comes first. The fourth command names
    // no kind and adds nothing.
    std::vector<std::pair<int32_t, uint32_t>> entries;
    for (const BkpntAddr* a = bk().GetAddrHead(); a; a = a->next.get()) {
        entries.push_back({a->owner->kind, a->address});
    }
    EXPECT_EQ(entries,
              (std::vector<std::pair<int32_t, uint32_t>>{
                  {BKPNT_ASM, 0x14}, {BKPNT_SOURCE, 0x20}, {BKPNT_SOURCE, 0x24}, {BKPNT_ASM, 0x40}}));

    // A reader without commands reports its end at once, before any closing command, and that has
    // to count as an error.
    Commands empty;
    EXPECT_EQ(bk().RestoreSettings(empty, 0), 1) << "the section never ends";
}

TEST_F(Bkpnts, TheObjectManagerOwnsOneAndHandsTargetSectionsTheirTarget) {
    EXPECT_EQ(manager.GetBkpntLink(), &manager.GetBkpntMgr());
    fakes::Log log;
    fakes::Fake_Bkpnts fake(log);
    manager.SetBkpntLink(&fake);
    EXPECT_EQ(manager.GetBkpntLink(), &fake);
    // Taking the substitute away brings back the manager's own object, so the link is not left
    // empty.
    manager.SetBkpntLink(nullptr);
    EXPECT_EQ(manager.GetBkpntLink(), &manager.GetBkpntMgr());

    Commands reader;
    // The section of the breakpoint manager lies inside that of a target, so it names no target
    // itself: the same four commands are read for target 1 and then for target 0, and the reading
    // target decides where the breakpoint goes.
    reader.commands.push_back({CMD_START_OBJECT_SETTINGS, {project_file::BKPNT_MGR, 0}, {"", ""}});
    reader.commands.push_back({CMD_SET_SRC_BKPNT, {3, 0, 0, 17, 16, 4}, {"", source, "c();", "", "", ""}});
    reader.commands.push_back({CMD_END_OBJECT_SETTINGS, {project_file::BKPNT_MGR}, {""}});
    reader.commands.push_back({CMD_END_OBJECT_SETTINGS, {project_file::TOP_TARGET}, {""}});
    CaptureScreen([&] { t(1).LoadSettings(reader); });
    EXPECT_EQ(bk().CountBkpnts(), 0) << "target 1 has no source with that line";
    reader.at = 0;
    CaptureScreen([&] { t(0).LoadSettings(reader); });
    EXPECT_TRUE(bk().IsEnabledBkpntAt(0, 0x40));
}

} // namespace

namespace {

// The hex-only SIM12 target of a build script: a 2-byte opcode written at the breakpoint's own address.
TEST(BkpntSim12, TheTwoByteOpcodeSitsAtTheExactAddressWhileRunning) {
    Top_Obj_Mgr manager;
    CaptureScreen([&] {
        ASSERT_EQ(
            manager.RunBuildScriptFile((std::string(VREX_TEST_DATA_DIR) + "/Sim12_Full.VrexBuild").c_str()),
            0);
    });
    ASSERT_EQ(manager.GetTargetFamily(0), 5);
    Top_Mem_Map& map = manager.GetTarget(0)->GetMemMap();
    // Four known bytes from 0x101 on, so that the breakpoint at 0x102 has a neighbour on either
    // side and a misplaced or oversized write would show.
    uint8_t code[4] = {0x11, 0x22, 0x33, 0x44};
    uint8_t faults[4] = {};
    ASSERT_EQ(map.vmm_WriteImage(code, 4, 6, 0x101, faults), 0);
    auto memory = [&] {
        uint8_t bytes[4] = {};
        map.vmm_ReadImage(0x101, 4, 6, bytes, faults);
        return std::vector<uint8_t>(bytes, bytes + 4);
    };
    BkpntMgr& bk = manager.GetBkpntMgr();
    ASSERT_EQ(bk.ToggleAddressBkpnt(0, 0x102), 0);
    EXPECT_EQ(memory(), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
    manager.StartRun(RUN_GO, 0, 1, 0);
    // The two opcode bytes lie at 0x102 and 0x103, high byte first; 0x11 and 0x44 around them stay
    // as they were.
    EXPECT_EQ(memory(), (std::vector<uint8_t>{0x11, 0x37, 0xA6, 0x44}));
    manager.StopAll(STOP_USER);
    EXPECT_EQ(memory(), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
    uint32_t saved = 0;
    bool exact = false;
    EXPECT_EQ(bk.GetSavedOpcode(0, 0x102, saved, exact), 0);
    // The saved opcode has the size of the one that replaced it: the two original bytes 0x22 and
    // 0x33.
    EXPECT_EQ(saved, 0x2233u);
    EXPECT_TRUE(exact);
    EXPECT_EQ(bk.GetSavedOpcode(0, 0x100, saved, exact), 1) << "not a word-aligned family";
    bk.RemoveAll();
}

} // namespace
