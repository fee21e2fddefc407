/*
 * Checks how Top_Obj_Mgr hands out its target slots and keeps the partners (windows, source files,
 * scripts) that hang on them. The fixture registers creators for test targets first, because
 * add_target builds a target through them; Add then returns the slot or NO_TARGET and keeps the
 * screen text in last, which the next Add overwrites. From there the tests compare messages,
 * counts, iteration order, function codes and the written report. Slots are filled from the lowest
 * free one, so the order of the Add calls fixes the numbers that later lines expect.
 */
#include "common/Target_Type.h"
#include "engine/framework/memory/Placeholder_Mem_Map.h"
#include "engine/framework/run/Empty_Target.h"
#include "engine/framework/run/Target_Factory.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/tests/Script_Double.h"
#include "engine/framework/views/SourceCodeFile.h"
#include "engine/framework/views/WatchVariables.h"

#include "Framework_Fakes.h"
#include "Test_Target.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using fakes::CaptureScreen;
using test_target::As;
using test_target::Temp_Folder;
using test_target::Test_Target;
using test_target::UseTestTargets;

// A TPU target of the table's own: the simulator lives above the framework.
class Tpu_Stand_In : public Top_Target {
public:
    // Has its own Placeholder_Mem_Map, made for the same manager and slot as the target. The tests
    // create and list this target but do not run it, so the two overrides below can answer 1 and
    // leave their outputs alone.
    Tpu_Stand_In(Top_Obj_Mgr& manager, int32_t slot, int32_t subType)
        : Top_Target(manager, slot, target_kind::TPU_SIM, subType,
                     std::make_unique<Placeholder_Mem_Map>(manager, slot, 20), nullptr, nullptr) {}
    int32_t Step(int32_t&) override { return 1; }
    int32_t vtt_GetAddressSpaceName(int32_t, const char*&, bool&) override { return 1; }
};

class TargetTable : public testing::Test {
protected:
    void SetUp() override {
        UseTestTargets(manager);
        manager.GetTargetFactory().SetCreator(TARGET_CLASS_TPU_SIM,
                                              [](Top_Obj_Mgr& m, const Target_Request& r) {
                                                  return std::make_unique<Tpu_Stand_In>(m, r.slot, r.subType);
                                              });
    }
    // slot starts as NO_TARGET and is assigned inside the capture, so the caller gets the result
    // and last holds only what this one call printed. Read last before the next Add.
    int32_t Add(int32_t type, int32_t subType, const char* name) {
        int32_t slot = NO_TARGET;
        last = CaptureScreen([&] { slot = manager.add_target(type, subType, name); });
        return slot;
    }
    Top_Obj_Mgr manager;
    std::string last;
};

TEST_F(TargetTable, CreatesByTypeAndSubTypeIntoTheFirstFreeSlots) {
    EXPECT_EQ(Add(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "Sim"), 0);
    EXPECT_EQ(Add(target_kind::ETPU_SIM, target_sub_type::ETPU_ONE_ZEVEVI_MODEL, "Model1"), 1);
    EXPECT_EQ(Add(target_kind::ETPU_SIM, target_sub_type::ETPU_TWO_ZEVEVI_MODEL, "Model2"), 2);
    EXPECT_EQ(Add(target_kind::ETPU_SIM, target_sub_type::ETPU2_SIM_B, "Sim2"), 3);
    EXPECT_EQ(Add(target_kind::SIM12, target_sub_type::DEFAULT, "Hex"), 4);
    EXPECT_EQ(Add(target_kind::TPU_SIM, target_sub_type::DEFAULT, "Tpu"), 5);
    EXPECT_EQ(Add(target_kind::SIM32, target_sub_type::DEFAULT, "Sim32"), 6);
    EXPECT_EQ(last, "");
    EXPECT_EQ(As(manager, 0).kind, "sim");
    EXPECT_EQ(As(manager, 1).kind, "model");
    EXPECT_EQ(As(manager, 2).kind, "model");
    EXPECT_EQ(As(manager, 3).kind, "sim");
    EXPECT_EQ(manager.GetTargetCnt(), 7);
    EXPECT_EQ(manager.GetSlotsInUse(), 7);
    // The family depends on the type: 3 for ETPU_SIM, 5 for SIM12 and 6 for SIM32.
    EXPECT_EQ(manager.GetTargetFamily(0), 3);
    EXPECT_EQ(manager.GetTargetFamily(4), 5);
    EXPECT_EQ(manager.GetTargetFamily(6), 6);
    EXPECT_EQ(manager.GetTargetSubType(3), 48);
    EXPECT_EQ(manager.GetTarget(3)->GetTargetIndex(), 3);
    EXPECT_EQ(manager.GetMemMap(4), &manager.GetTarget(4)->GetMemMap());
    EXPECT_EQ(As(manager, 0).isrCreations, 1) << "every new target creates its interrupt scripts";
    EXPECT_EQ(manager.GetTarget(1)->GetTickCost(), 98039)
        << "the reference model costs what the test bed does";
    EXPECT_EQ(manager.GetTarget(0)->GetTickCost(), 50);
    EXPECT_EQ(Top_Obj_Mgr::SubTypeToVersion(27), 1);
    EXPECT_EQ(Top_Obj_Mgr::SubTypeToVersion(28), 2);
    EXPECT_EQ(Top_Obj_Mgr::SubTypeToVersion(10), 0);
}

TEST_F(TargetTable, RefusalsAddNoTargetAndFreeTheirSlot) {
    ASSERT_EQ(Add(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "SIM"), 0);
    struct Case {
        int32_t type;
        int32_t subType;
        const char* name;
        const char* message;
    };
    // Each case runs with SIM in slot 0 and must leave the table as it found it, so the cases do
    // not depend on their order. The first differs from the existing name only in case. 10 and 50
    // are refused as ETPU_SIM sub-types, and the two test beds fail because slot 1 is next and
    // they need the third.
    const Case cases[] = {
        {target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "sim",
         "Unable to create a target with the following name because a target with that name "
         "aleady exists.\n"},
        {target_kind::SIM_PPC, target_sub_type::DEFAULT, "Ppc",
         "Unknown target type passed to Top_Obj_Mgr::add_target()"},
        {target_kind::DBG_PPC, target_sub_type::DEFAULT, "Ppc",
         "Unknown target type passed to Top_Obj_Mgr::add_target()"},
        {145, 0, "Ppc", "Unknown target type passed to Top_Obj_Mgr::add_target()"},
        {target_kind::ETPU_SIM, 10, "Low",
         "Unrecognized ETPU Target sub type\r\nPlease specify a valid targets sub type\r\n"
         "in the Vrex Build file."},
        {target_kind::ETPU_SIM, 50, "High", "Unrecognized ETPU Target sub type"},
        {target_kind::TB32, target_sub_type::DEFAULT, "Bed32",
         "Test bed create failure, Test bed not third target created"},
        {target_kind::ETPU_TB, target_sub_type::DEFAULT, "Bed",
         "Test bed create failure, Test bed not third target created"},
        {target_kind::SIM33816, target_sub_type::DEFAULT, "Mc",
         "The class of this target type is not part of this program"},
        {target_kind::BDM32, target_sub_type::DEFAULT, "MyBdm32",
         ""}, // no port is chosen without the windowed client
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Add(c.type, c.subType, c.name), NO_TARGET);
        // Only a part of the text has to match. An empty message is found in anything, so the
        // BDM32 case checks just the result and the table.
        EXPECT_NE(last.find(c.message), std::string::npos) << last;
        EXPECT_EQ(manager.GetTargetCnt(), 1);
        // The strict form can be used here because 1 is within range: an unused slot gives false,
        // whereas an index outside the table ends the program, as the death test shows.
        EXPECT_TRUE(manager.IsValidTargetIndex(1, true) == false) << "slot 1 stays unused";
        EXPECT_EQ(manager.GetTargetName(1), std::string(""));
        EXPECT_FALSE(manager.HasTestBed());
    }
    // The refused name is not left behind: the same name now works, in the slot that was refused.
    EXPECT_EQ(Add(target_kind::ETPU_SIM, target_sub_type::MCF5233_0_1, "Low"), 1);
    EXPECT_EQ(Add(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "Bed"), 2);
    // The lookup ignores case, like the check for duplicate names: bed finds Bed.
    EXPECT_EQ(manager.FindTargetByName("bed"), 2);
}

TEST_F(TargetTable, ADebugCableTargetNeedsAPortAndAnsweringHardware) {
    int32_t asked = 0;
    // The picker returns 0 for a chosen port and writes it to its argument; the creator below gets
    // the same 0x378 in its request. The first Add has a port but still fails, so the port alone
    // is not enough.
    manager.GetTargetFactory().SetPortPicker([&](int32_t& port) {
        ++asked;
        port = 0x378;
        return 0;
    });
    EXPECT_EQ(Add(target_kind::BDM32, target_sub_type::DEFAULT, "MyBdm32"), NO_TARGET)
        << "no board answers in this program";
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(manager.GetTargetCnt(), 0);
    EXPECT_EQ(manager.CountPartners(), 0) << "the target that did not answer was deleted again";
    Top_Target* made = nullptr;
    manager.GetTargetFactory().SetCreator(TARGET_CLASS_BDM32, [&](Top_Obj_Mgr& m, const Target_Request& r) {
        EXPECT_EQ(r.port, 0x378);
        EXPECT_EQ(r.subType, 6) << "sub-type 0 is the MC68332";
        auto target = std::make_unique<Test_Target>(m, r.slot, target_kind::BDM32, r.subType, "bdm");
        made = target.get();
        return target;
    });
    EXPECT_EQ(Add(target_kind::BDM32, target_sub_type::DEFAULT, "MyBdm32"), 0);
    EXPECT_EQ(manager.GetTarget(0), made);
}

// The name chooses the mode, whatever its case: TestBedLog has to land in slot 1 and TestBed in
// slot 2. With one simulator present the next free slot is 1, so TestBed is refused; with two it
// is 2, so TestBedLog is refused and TestBed fits.
TEST_F(TargetTable, TestBedsMustLandInTheirSlot) {
    ASSERT_EQ(Add(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "Sim"), 0);
    EXPECT_EQ(Add(target_kind::ETPU_TB, target_sub_type::DEFAULT, "testbedlog"), 1)
        << "log mode is the second target";
    EXPECT_EQ(As(manager, 1).kind, "bed log");
    EXPECT_TRUE(manager.HasTestBed());
    manager.RemoveAllTargets();
    EXPECT_FALSE(manager.HasTestBed());
    ASSERT_EQ(Add(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "Sim"), 0);
    EXPECT_EQ(Add(target_kind::ETPU_TB, target_sub_type::DEFAULT, "TestBed"), NO_TARGET);
    EXPECT_NE(last.find("Test bed not third target created"), std::string::npos);
    ASSERT_EQ(Add(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "Zevevi"), 1);
    EXPECT_EQ(Add(target_kind::ETPU_TB, target_sub_type::DEFAULT, "TestBedLog"), NO_TARGET);
    EXPECT_NE(last.find("Test bed not second target created (In From-Log mode)"), std::string::npos);
    EXPECT_EQ(Add(target_kind::ETPU_TB, target_sub_type::DEFAULT, "TestBed"), 2);
    EXPECT_EQ(As(manager, 2).kind, "bed");
}

TEST_F(TargetTable, AllSlotsFitAndOneMoreIsRefused) {
    for (int32_t n = 0; n < Top_Obj_Mgr::TARGET_SLOTS; ++n) {
        // The number in the name is needed because a duplicate name is refused. It also ties the
        // name to the slot, as with T127 in slot 127.
        ASSERT_EQ(Add(target_kind::SIM12, target_sub_type::DEFAULT, ("T" + std::to_string(n)).c_str()), n);
    }
    EXPECT_EQ(manager.GetTargetCnt(), 128);
    EXPECT_EQ(manager.GetSlotsInUse(), 128);
    EXPECT_EQ(manager.GetTargetName(127), std::string("T127"));
    EXPECT_EQ(Add(target_kind::SIM12, target_sub_type::DEFAULT, "Extra"), NO_TARGET);
    EXPECT_NE(last.find("all 128 target slots are in use"), std::string::npos);
    EXPECT_EQ(manager.GetTargetCnt(), 128);

    std::vector<int32_t> visited;
    int32_t it = 12345;
    Top_Obj_Mgr::InitTargetLoop(it);
    EXPECT_EQ(it, NO_TARGET);
    // NextTarget counts down: after NO_TARGET it gives 127, and after 0 it returns 1 and puts
    // NO_TARGET back. The size check that follows is an assert because front and back need a
    // vector that is not empty.
    while (manager.NextTarget(it) == 0) {
        visited.push_back(it);
    }
    EXPECT_EQ(it, NO_TARGET);
    ASSERT_EQ(visited.size(), 128u);
    EXPECT_EQ(visited.front(), 127);
    EXPECT_EQ(visited.back(), 0);
    manager.RemoveAllTargets();
    EXPECT_EQ(manager.GetTargetCnt(), 0);
    EXPECT_EQ(manager.CountPartners(), 0) << "every target took its partners with it";
}

TEST_F(TargetTable, IterationSkipsUnusedSlotsAndAnOutOfRangeIteratorRestartsAtTheTop) {
    ASSERT_EQ(Add(target_kind::SIM12, target_sub_type::DEFAULT, "A"), 0);
    ASSERT_EQ(Add(target_kind::SIM12, target_sub_type::DEFAULT, "B"), 1);
    // 500 is beyond the table, so the search starts again from slot 127 and passes the unused
    // slots down to B in slot 1.
    int32_t it = 500;
    ASSERT_EQ(manager.NextTarget(it), 0);
    EXPECT_EQ(it, 1);
    ASSERT_EQ(manager.NextTarget(it), 0);
    EXPECT_EQ(it, 0);
    EXPECT_EQ(manager.NextTarget(it), 1);
    EXPECT_EQ(it, NO_TARGET);
}

TEST_F(TargetTable, TheLastCreatedIsActiveAndActivationReorders) {
    ASSERT_EQ(Add(target_kind::SIM12, target_sub_type::DEFAULT, "A"), 0);
    ASSERT_EQ(Add(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "B"), 1);
    ASSERT_EQ(Add(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "C"), 2);
    EXPECT_EQ(manager.GetActiveTarget(), 2);
    // Order 0 is the active target and higher numbers were active longer ago: C 0, B 1, A 2. A
    // slot without a target has -1.
    EXPECT_EQ(manager.GetActivationOrder(2), 0);
    EXPECT_EQ(manager.GetActivationOrder(1), 1);
    EXPECT_EQ(manager.GetActivationOrder(0), 2);
    EXPECT_EQ(manager.GetActivationOrder(3), -1);
    // Two targets are of family 3, B and C; the one with the lowest activation order wins, so the
    // answer changes from 2 to 1 once B is activated.
    EXPECT_EQ(manager.GetFirstTargetOfFamily(3), 2);
    // The argument is an id, 6000 plus the slot, so 6001 is B. B moves from order 1 to 0 and C,
    // which was ahead of it, from 0 to 1; A stays at 2 because it was behind B already.
    manager.ActivateTarget(6001);
    EXPECT_EQ(manager.GetActiveTarget(), 1);
    EXPECT_EQ(manager.GetActivationOrder(2), 1);
    EXPECT_EQ(manager.GetActivationOrder(0), 2) << "orders above the old one do not move";
    EXPECT_EQ(manager.GetFirstTargetOfFamily(3), 1);
    EXPECT_EQ(manager.GetFirstTargetOfFamily(5), 0);
    EXPECT_EQ(manager.GetFirstTargetOfFamily(2), NO_TARGET);
    // Id 6003 has the right form but slot 3 is unused, so the manager prints the message and keeps
    // the active target.
    std::string out = CaptureScreen([&] { manager.ActivateTarget(6003); });
    EXPECT_NE(out.find("Invalid target index passed to activate target"), std::string::npos);
    EXPECT_EQ(manager.GetActiveTarget(), 1);
    EXPECT_EQ(manager.TargetIndexToId(2), 6002);
    EXPECT_EQ(manager.TargetIdToIndex(6002), 2);
    EXPECT_TRUE(Top_Obj_Mgr::IsValidTargetId(6127));
    EXPECT_FALSE(Top_Obj_Mgr::IsValidTargetId(6128));
}

TEST_F(TargetTable, EmptySlotsShareTheOneEmptyTarget) {
    ASSERT_EQ(Add(target_kind::SIM12, target_sub_type::DEFAULT, "A"), 0);
    Top_Target* empty = manager.GetTarget(1);
    EXPECT_EQ(empty, manager.GetTarget(100));
    EXPECT_EQ(empty, &manager.GetEmptyTarget());
    EXPECT_EQ(empty->GetTargetIndex(), NO_TARGET);
    EXPECT_EQ(empty->GetPartnerId(), Empty_Target::PARTNER_ID);
    // Only the low seven bits of the index count: -5 becomes 123, which is unused, and 128 becomes
    // 0, which is A.
    EXPECT_EQ(manager.GetTarget(-5), empty) << "-5 is masked into a slot, never used as a negative index";
    EXPECT_FALSE(manager.IsValidTargetIndex(-5, false));
    EXPECT_TRUE(manager.IsValidTargetIndex(128, false)) << "128 is slot 0";
    EXPECT_FALSE(manager.IsValidTargetIndex(1, true));
    EXPECT_EQ(manager.GetTargetName(-5), std::string(""));
    EXPECT_EQ(manager.GetTargetName(128 + 0), std::string("A"));
    EXPECT_EQ(manager.GetMemMap(1), nullptr);
}

TEST(TargetTableDeathTest, StrictChecksOfABadIndexAreFatal) {
    // The block runs in a child process, whose end with exit code 1 is what is checked.
    // EXPECT_EXIT looks for the text in stderr, so stdout is sent there first; stdin is closed so
    // that a read in the child fails instead of waiting for input. Index 128 passes the lenient
    // check as slot 0, but the strict one does not mask it.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            close(0);
            Top_Obj_Mgr manager;
            manager.IsValidTargetIndex(128, true);
        },
        testing::ExitedWithCode(1), "Bad target, Top_Obj_Mgr::IsValidTargetIndex\\(\\)");
}

// ---- Partner codes and iteration ---------------------------------------------------------------

TEST_F(TargetTable, FunctionCodesOfPartnersAndTargets) {
    ASSERT_EQ(Add(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "A"), 0);
    ASSERT_EQ(Add(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "B"), 1);
    // Dynamic codes give a target slot two numbers from 5000 on, one for 1271 and one for 1272:
    // 5000 + 2 * slot + (static code - 1271). So 5003 is slot 1 with 1272, and 5254 is slot 127
    // with 1271. The slot need not hold a target, as 127 shows.
    int32_t code = 5003;
    int32_t target = NO_TARGET;
    EXPECT_EQ(manager.ConvertDynamicFunctionCodeToStatic(code, target), 0);
    EXPECT_EQ(target, 1);
    EXPECT_EQ(code, 1272);
    code = 5254;
    EXPECT_EQ(manager.ConvertDynamicFunctionCodeToStatic(code, target), 0);
    EXPECT_EQ(target, 127);
    EXPECT_EQ(code, 1271);

    EXPECT_EQ(manager.GetDynamicFunctionCode(1271, 1), 5002);
    EXPECT_EQ(manager.GetDynamicFunctionCode(1272, 1), 5003);
    // Partners have codes in another range, 4000 plus the partner's own slot. Such a code names
    // one object, and the conversion further down gets both the target, 1, and the static code,
    // 1276, from it.
    Top_Partner* watches = static_cast<Top_Partner*>(manager.GetTarget(1)->GetWatchVariables());
    int32_t watchCode = manager.GetDynamicFunctionCode(1276, 1);
    ASSERT_EQ(watchCode, Top_Obj_Mgr::IndexToStaticFunctionCode(watches->GetSlot()));
    EXPECT_EQ(manager.GetDynamicFunctionCodeFromPartnerClass(watches), watchCode);
    EXPECT_EQ(manager.GetPartnerClassFromDynamicFunctionCode(watchCode), watches);
    EXPECT_EQ(manager.GetDynamicFunctionCode(1999, 1), -1);
    code = watchCode;
    target = NO_TARGET;
    EXPECT_EQ(manager.ConvertDynamicFunctionCodeToStatic(code, target), 0);
    EXPECT_EQ(target, 1);
    EXPECT_EQ(code, 1276);
    code = 4799;
    target = 7;
    EXPECT_EQ(manager.ConvertDynamicFunctionCodeToStatic(code, target), 0) << "a free slot changes nothing";
    EXPECT_EQ(code, 4799);
    EXPECT_EQ(target, 7);

    Top_Partner* none = watches;
    std::string out = CaptureScreen([&] {
        // 5256 is one past 5255, the second code of slot 127; 3999 is one below the first partner
        // code.
        code = 5256;
        EXPECT_EQ(manager.ConvertDynamicFunctionCodeToStatic(code, target), 1);
        none = manager.GetPartnerClassFromDynamicFunctionCode(3999);
    });
    EXPECT_NE(out.find("Top_Obj_Mgr::ConvertDynamicFunctionCodeToStatic()"), std::string::npos);
    EXPECT_NE(out.find("Top_Obj_Mgr::GetPartnerClassFromDynamicFunctionCode()"), std::string::npos);
    EXPECT_EQ(none, nullptr) << "an invalid code names no partner, not the one in slot 0";
    EXPECT_TRUE(Top_Obj_Mgr::IsStaticFunctionCode(4799));
    EXPECT_FALSE(Top_Obj_Mgr::IsStaticFunctionCode(4800));
    EXPECT_TRUE(Top_Obj_Mgr::IsDynamicFunctionCode(5255));
    EXPECT_FALSE(Top_Obj_Mgr::IsDynamicFunctionCode(5256));
}

TEST_F(TargetTable, SourceFilesAreFoundAndIteratedPerTarget) {
    ASSERT_EQ(Add(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "A"), 0);
    ASSERT_EQ(Add(target_kind::SIM12, target_sub_type::DEFAULT, "B"), 1);
    EXPECT_EQ(manager.AddSourceFile("/src/Main.c", 0, nullptr, 1), 0);
    EXPECT_EQ(manager.AddSourceFile("/src/pwm.c", 0, nullptr, 1), 0);
    EXPECT_EQ(manager.AddSourceFile("/SRC/MAIN.C", 0, nullptr, 1), 1) << "the same file, in another case";
    EXPECT_EQ(manager.AddSourceFile("/src/hex.asm", 1, nullptr, 0), 0);
    EXPECT_EQ(manager.AddSourceFile("/src/x.c", 5, nullptr, 0), 1) << "no target in slot 5";
    EXPECT_EQ(manager.CountSourceFiles(), 3);

    int32_t slot = -1;
    ASSERT_EQ(manager.FindSourceByName("/src/main.c", 0, slot), 0);
    EXPECT_EQ(manager.GetSource(slot)->GetPartnerId(), 32);
    // hex.asm exists but belongs to target 1, and the search looks only at the target it is given.
    EXPECT_EQ(manager.FindSourceByName("/src/hex.asm", 0, slot), 1);
    EXPECT_EQ(manager.FindSourceByName("", 0, slot), 1);

    std::vector<std::string> files;
    int32_t it = 99;
    Top_Obj_Mgr::InitPartnerLoop(it);
    EXPECT_EQ(it, -1);
    int32_t previous = -1;
    // Unlike the target loop, this one goes upwards through the partner slots, and its two ends
    // differ: -1 means not started, -2 finished. The last check of this test sets the iterator to
    // -1 again before using it for a new search.
    while (manager.NextPartner(0, Top_Obj_Mgr::KIND_SOURCE, it) == 0) {
        EXPECT_GT(it, previous);
        previous = it;
        File_Name name;
        EXPECT_EQ(manager.GetPartnerFileName(it, name), 0);
        files.push_back(name.path());
    }
    EXPECT_EQ(it, -2);
    EXPECT_EQ(files, (std::vector<std::string>{"/src/Main.c", "/src/pwm.c"}));
    File_Name name;
    EXPECT_EQ(manager.GetPartnerFileName(800, name), 1);
    EXPECT_EQ(manager.GetPartnerFileName(799, name), 1);

    manager.DeleteSourceFiles(0);
    EXPECT_EQ(manager.CountSourceFiles(), 1);
    it = -1;
    EXPECT_EQ(manager.NextPartner(0, Top_Obj_Mgr::KIND_SOURCE, it), 1);
}

TEST_F(TargetTable, InterruptScriptsBelongToTheirTargetAndGoWithIt) {
    ASSERT_EQ(Add(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "Sim"), 0);
    ASSERT_EQ(Add(target_kind::SIM12, target_sub_type::DEFAULT, "Hex"), 1);
    int32_t before = manager.CountPartners();
    EXPECT_EQ(manager.AddIsrScript("/s/isr3.cmd", 0, 3, 5), 0);
    EXPECT_EQ(manager.AddIsrScript("/s/isr7.cmd", 0, 7, 5), 0);
    EXPECT_EQ(manager.AddIsrScript("/s/isr.cmd", 1, 0, 7), 1) << "the hex target has no interrupt scripts";
    EXPECT_EQ(manager.CountIsrScripts(), 2);
    EXPECT_EQ(manager.CountPartners(), before + 2);
    // Looked up by target slot and interrupt number together. The name the script gets is built
    // from the target's name, Sim, plus _ISR.
    Script_Partner* script = manager.GetIsrScript(0, 7);
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(fakes::DoubleOf(*script).name, "Sim_ISR");
    EXPECT_EQ(script->GetInterruptNumber(), 7);
    EXPECT_EQ(script->GetPartnerId(), 34);
    int32_t it = -1;
    ASSERT_EQ(manager.NextPartner(0, Top_Obj_Mgr::KIND_ISR_SCRIPT, it), 0);
    EXPECT_TRUE(manager.IsValidDynamicPartnerIndex(it, Top_Obj_Mgr::KIND_ISR_SCRIPT));
    EXPECT_FALSE(manager.IsValidDynamicPartnerIndex(it, Top_Obj_Mgr::KIND_SOURCE));

    Script_Partner* missing = script;
    std::string out = CaptureScreen([&] { missing = manager.GetIsrScript(0, 4); });
    EXPECT_EQ(missing, nullptr);
    EXPECT_NE(out.find("Unable to find IsrScript, Top_Obj_Mgr::GetIsrScript()"), std::string::npos);

    manager.RemoveAllTargets();
    EXPECT_EQ(manager.CountIsrScripts(), 0);
    EXPECT_EQ(manager.CountPartners(), 0) << "the interrupt scripts were deleted with their target";
}

TEST_F(TargetTable, AnInterruptScriptIsLoadedWhenOneOfAnyTargetHasItsFile) {
    EXPECT_FALSE(manager.AnyIsrScriptLoaded()) << "no targets";
    ASSERT_EQ(Add(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "Sim"), 0);
    ASSERT_EQ(Add(target_kind::SIM12, target_sub_type::DEFAULT, "Hex"), 1);
    ASSERT_EQ(Add(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "Sim2"), 2);
    ASSERT_EQ(manager.AddIsrScript("", 0, 3, 5), 0);
    ASSERT_EQ(manager.AddIsrScript("", 2, 64, 5), 0);
    EXPECT_FALSE(manager.AnyIsrScriptLoaded()) << "interrupt scripts without a file";
    Temp_Folder folder;
    const std::string main = folder.File("main.cmd");
    std::ofstream(main) << "\n";
    ASSERT_EQ(manager.GetTarget(2)->LoadPrimaryScript(main.c_str(), ""), 0);
    EXPECT_FALSE(manager.AnyIsrScriptLoaded()) << "a main script is no interrupt script";

    // The first target the loop reaches has none loaded, the last one has.
    ASSERT_EQ(manager.AddIsrScript("/s/isr.cmd", 0, 9, 5), 0);
    // Targets are visited from slot 2 down to 0. The script in slot 0 is reached last, which shows
    // that the search does not give up at slot 2, whose script has no file.
    EXPECT_TRUE(manager.AnyIsrScriptLoaded());
    manager.DeleteIsrScripts(0);
    EXPECT_FALSE(manager.AnyIsrScriptLoaded());
    ASSERT_EQ(manager.AddIsrScript("/s/isr.cmd", 2, 0, 5), 0);
    EXPECT_TRUE(manager.AnyIsrScriptLoaded());
    manager.RemoveAllTargets();
    EXPECT_FALSE(manager.AnyIsrScriptLoaded()) << "gone with their targets";
}

TEST_F(TargetTable, FindsTheSavedWindowsPartner) {
    ASSERT_EQ(Add(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "Sim"), 0);
    ASSERT_EQ(manager.AddSourceFile("/work/a/Main.c", 0, nullptr, 1), 0);
    ASSERT_EQ(manager.AddIsrScript("/s/isr.cmd :: Channel 3", 0, 3, 5), 0);
    // The fields are the file, the partner id and the target slot. A source window is matched by
    // the last part of the path, without regard to case: C:\old\place\MAIN.C and /work/a/Main.c
    // both come down to main.c, so a saved window is still found after the file has moved.
    Top_Obj_Mgr::Saved_Window source{"C:\\old\\place\\MAIN.C", 32, 0};
    Top_Partner* found = manager.FindPartnerForWindow(source);
    ASSERT_NE(found, nullptr);
    File_Name name;
    found->vtp_GetFileName(name, false);
    EXPECT_EQ(std::string(name.path()), "/work/a/Main.c");
    Top_Obj_Mgr::Saved_Window other{"Other.c", 32, 0};
    EXPECT_EQ(manager.FindPartnerForWindow(other), nullptr);
    // Partner id 35 and slot 0 are enough to find the watch window; with slot 1, which has no
    // target, the same id finds nothing.
    Top_Obj_Mgr::Saved_Window watches{"", 35, 0};
    EXPECT_EQ(manager.FindPartnerForWindow(watches),
              static_cast<Top_Partner*>(manager.GetTarget(0)->GetWatchVariables()));
    Top_Obj_Mgr::Saved_Window wrongTarget{"", 35, 1};
    EXPECT_EQ(manager.FindPartnerForWindow(wrongTarget), nullptr);
}

// ---- Object report ------------------------------------------------------------------------------

TEST_F(TargetTable, ObjectReportHasOneLinePerPartnerSlot) {
    ASSERT_EQ(Add(target_kind::SIM12, target_sub_type::DEFAULT, "Hex"), 0);
    ASSERT_EQ(Add(target_kind::TPU_SIM, target_sub_type::DEFAULT, "Tpu"), 1);
    ASSERT_EQ(manager.AddSourceFile("/src/main.asm", 0, nullptr, 1), 0);
    Temp_Folder folder;
    std::string path = folder.File("objects.txt");
    // The report has a line for every partner slot, used or not, which gives 800. Slots are taken
    // in order of creation: Hex has 0 to 5, Tpu 6 to 13, and the source file, added last, 14 even
    // though it belongs to Hex.
    ASSERT_EQ(manager.WriteObjectReport(path.c_str()), 0);
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 800u);
    // Slot 15 is the first free one; a free slot prints target index -5, no target name and the
    // invalid window name. The number is padded to two digits, so 00 but 799.
    const std::vector<std::string> expected = {
        "00,  TargetIndex 0,  TgtName: Hex,  Win: Memory,  NotSrc,  File: -Invalid-,",
        "01,  TargetIndex 0,  TgtName: Hex,  Win: ,  NotSrc,  File: -Invalid-,",
        "02,  TargetIndex 0,  TgtName: Hex,  Win: Local Variables,  NotSrc,  File: -Invalid-,",
        "03,  TargetIndex 0,  TgtName: Hex,  Win: Watches,  NotSrc,  File: -Invalid-,",
        "04,  TargetIndex 0,  TgtName: Hex,  Win: Script,  NotSrc,  File: -Invalid-,",
        "05,  TargetIndex 0,  TgtName: Hex,  Win: Trace,  NotSrc,  File: -Invalid-,",
        "06,  TargetIndex 1,  TgtName: Tpu,  Win: Memory,  NotSrc,  File: -Invalid-,",
        "07,  TargetIndex 1,  TgtName: Tpu,  Win: ,  NotSrc,  File: -Invalid-,",
        "08,  TargetIndex 1,  TgtName: Tpu,  Win: Timers,  NotSrc,  File: -Invalid-,",
        "09,  TargetIndex 1,  TgtName: Tpu,  Win: Threads,  NotSrc,  File: -Invalid-,",
        "10,  TargetIndex 1,  TgtName: Tpu,  Win: Local Variables,  NotSrc,  File: -Invalid-,",
        "11,  TargetIndex 1,  TgtName: Tpu,  Win: Watches,  NotSrc,  File: -Invalid-,",
        "12,  TargetIndex 1,  TgtName: Tpu,  Win: Script,  NotSrc,  File: -Invalid-,",
        "13,  TargetIndex 1,  TgtName: Tpu,  Win: Trace,  NotSrc,  File: -Invalid-,",
        "14,  TargetIndex 0,  TgtName: Hex,  Win: Source,  YesSrc,  File: /src/main.asm,",
        "15,  TargetIndex -5,  TgtName: ,  Win: -Invalid Win Name-,  NotSrc,  File: -Invalid-,",
    };
    for (size_t n = 0; n < expected.size(); ++n) {
        EXPECT_EQ(lines[n], expected[n]);
    }
    EXPECT_EQ(lines[799],
              "799,  TargetIndex -5,  TgtName: ,  Win: -Invalid Win Name-,  NotSrc,  File: -Invalid-,");

    std::string out =
        CaptureScreen([&] { EXPECT_EQ(manager.WriteObjectReport(folder.File("no/such/x").c_str()), 1); });
    EXPECT_NE(out.find("Top Object report file for writing. "), std::string::npos);
    // A report that cannot be written whole is no report.
    out = CaptureScreen([&] { EXPECT_EQ(manager.WriteObjectReport("/dev/full"), 1); });
    // On Linux /dev/full opens normally and fails every write with no space left, so this error
    // comes from the writing. The path in a missing folder above fails earlier, when the file is
    // opened, and gives the other message.
    EXPECT_NE(out.find("Unable to write the object report file"), std::string::npos) << out;
}

} // namespace
