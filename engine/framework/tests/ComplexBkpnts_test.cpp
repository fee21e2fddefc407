// Conditional breakpoints: the condition table and its refusals, the list operations, the edge latch
// and hit counting through the object manager's run loop on a target of the tests' own, the
// description texts and the COMPLEX_BKPNTS section.

#include "common/Target_Type.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/trace/ComplexBkpnts.h"
#include "engine/scripting/Project_Script.h"

#include "Framework_Fakes.h"
#include "Test_Target.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using fakes::CaptureScreen;
using fakes::Command;
using fakes::Log;
using fakes::Recording_Writer;
using fakes::Script_Reader;
using test_target::Test_Target;

// Restarts the search one character after each match, so overlapping matches are counted too.
size_t Occurrences(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

// Builds a record from positional values. The defaults describe channel 0, an equality test and a
// hit on the first edge, so a case names just what matters to it. The target field is not set here
// and keeps what ConditionData gives it.
ConditionData Condition(int32_t type, uint32_t mask = 0x1, uint32_t address = 0, int32_t value = 0,
                        int32_t index = 0, uint32_t nthHit = 1, int32_t compare = CMP_EQUAL) {
    ConditionData c;
    c.type = type;
    c.compare = compare;
    c.channelMask = mask;
    c.address = address;
    c.value = value;
    c.index = index;
    c.nthHit = nthHit;
    return c;
}

// Answers the program counter and active-channel conditions; every other type is not supported.
class Condition_Target : public Test_Target {
public:
    Condition_Target(Top_Obj_Mgr& manager, int32_t slot)
        : Test_Target(manager, slot, target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "conditions") {}

    // The base class must step first, because it advances steps. Step 1 then takes active[0], and
    // with ten entries step 11 starts over at active[0]. With an empty list activeChannels stays
    // as it was.
    int32_t Step(int32_t& stopReason) override {
        int32_t result = Test_Target::Step(stopReason);
        if (!active.empty()) {
            activeChannels = active[static_cast<size_t>(steps - 1) % active.size()];
        }
        return result;
    }
    // Returning 0 means the condition was answered, with 1 or 0 in result; returning 1 means this
    // target does not support the type and leaves result alone. The program counter answer ignores
    // the channel mask, so tests combine it with CBT_ACTIVE_CHAN when a channel matters.
    int32_t vtt_ReadComplexBkpntData(const ConditionData& c, int32_t& result) override {
        ++reads;
        if (c.type == CBT_PC) {
            result = static_cast<uint32_t>(pc) == c.address ? 1 : 0;
            return 0;
        }
        if (c.type == CBT_ACTIVE_CHAN) {
            result = (activeChannels & c.channelMask) != 0 ? 1 : 0;
            return 0;
        }
        return 1;
    }

    std::vector<uint32_t> active; // the active channels after each step, repeating
    uint32_t activeChannels = 0;
    // Counts unsupported questions as well as answered ones, which lets tests work out how often
    // the run loop asked.
    int64_t reads = 0;
};

class Complex : public testing::Test {
protected:
    // The creator has to be registered before add_target, which builds the target through the
    // factory; otherwise t() would not find a Condition_Target. The reset afterwards starts each
    // test from reset targets and breakpoints.
    void SetUp() override {
        manager.GetTargetFactory().SetCreator(TARGET_CLASS_ETPU_SIM,
                                              [](Top_Obj_Mgr& m, const Target_Request& r) {
                                                  return std::make_unique<Condition_Target>(m, r.slot);
                                              });
        ASSERT_EQ(manager.add_target(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "Sim"), 0);
        manager.ResetAll();
    }
    // Casting to a reference throws std::bad_cast if slot 0 holds another class, so a wrong setup
    // shows at once.
    Condition_Target& t() { return dynamic_cast<Condition_Target&>(*manager.GetTarget(0)); }
    ComplexBkpnts& cb() { return manager.GetComplexBkpnts(); }
    // Adds a breakpoint with its conditions in the given order and returns its position.
    // Conditions pass through AddConditional, so they are checked and PRAM24 addresses are
    // adjusted; the refusal text appears in the failure message.
    int32_t AddBkpnt(const std::vector<ConditionData>& conditions) {
        int32_t position = -1;
        EXPECT_EQ(cb().AddBkpnt(position), 0);
        for (const ConditionData& c : conditions) {
            const char* message = "";
            EXPECT_EQ(cb().AddConditional(position, c, message), 0) << message;
        }
        return position;
    }
    // One run until a stop; the run ends by itself after the target's stopAfter steps.
    int32_t Go() {
        EXPECT_EQ(manager.StartRun(RUN_GO, 0, 0, 0), 0);
        bool pending = false;
        // Cleared for each run, so that a target found here afterwards was reported by this run
        // and not by an earlier one.
        stopped = NO_TARGET;
        manager.Run(pending, stopped);
        return manager.GetStopReason();
    }
    // Returns the live list element, not a copy, so tests can read its hit count and also set it.
    // Both positions must exist, because the pointer is dereferenced on return.
    ConditionList& ConditionAt(int32_t bkpnt, int32_t condition) {
        ConditionList* c = nullptr;
        EXPECT_EQ(cb().GetBkpntList().GetSubAt(bkpnt, condition, c), 0);
        return *c;
    }

    Top_Obj_Mgr manager;
    int32_t stopped = NO_TARGET;
};

// ---- The condition table ----------------------------------------------------------------------------

TEST(ComplexTable, RowsCarryTheirTypesAndABadTableIsReported) {
    EXPECT_TRUE(CheckComplexConditionTable(ComplexConditionTable, COMPLEX_CONDITION_ROWS));
    ComplexConditionRow rows[COMPLEX_CONDITION_ROWS];
    for (size_t n = 0; n < COMPLEX_CONDITION_ROWS; ++n) {
        rows[n] = ComplexConditionTable[n];
    }
    // Gives row 4 of the copy the type of row 5. The check must return false and report one
    // internal error, while the real table stays intact for other tests.
    rows[4].type = 5;
    const int32_t errors = TheScreen().m_internalErrors;
    std::string out =
        CaptureScreen([&] { EXPECT_FALSE(CheckComplexConditionTable(rows, COMPLEX_CONDITION_ROWS)); });
    EXPECT_NE(out.find("Bad Table, NodeList::NodeList();"), std::string::npos);
    EXPECT_EQ(TheScreen().m_internalErrors, errors + 1);
}

TEST(ComplexTable, FieldsOfEachType) {
    struct Case {
        int32_t type;
        std::vector<int32_t> fields;
    };
    // Types 0, 11 and -1 lie outside the valid range and must use no field at all rather than read
    // beside the table.
    const Case cases[] = {
        {0, {}},
        {1, {CF_CHANNELS, CF_ADDRESS, CF_NTH_HIT}},
        {2, {CF_CHANNELS, CF_NTH_HIT}},
        {3, {CF_CHANNELS, CF_VALUE, CF_NTH_HIT}},
        {4, {CF_CHANNELS, CF_INDEX, CF_NTH_HIT}},
        {5, {CF_ONE_CHANNEL, CF_FLAG_INDEX, CF_SET_CLEAR, CF_NTH_HIT}},
        {6, {CF_ADDRESS, CF_COMPARE, CF_VALUE, CF_NTH_HIT}},
        {7, {CF_ADDRESS, CF_INDEX, CF_SET_CLEAR, CF_NTH_HIT}},
        {8, {CF_ONE_CHANNEL, CF_SET_CLEAR, CF_NTH_HIT}},
        {9, {CF_ONE_CHANNEL, CF_SET_CLEAR, CF_NTH_HIT}},
        {10, {CF_SET_CLEAR, CF_NTH_HIT}},
        {11, {}},
        {-1, {}},
    };
    for (const Case& c : cases) {
        // Tries each field number from 0 to 12 against each type, so a field wrongly added to a
        // row fails just as a missing one does.
        for (int32_t field = 0; field <= 12; ++field) {
            bool expected = std::find(c.fields.begin(), c.fields.end(), field) != c.fields.end();
            EXPECT_EQ(ComplexBkpnts::ConditionUsesField(c.type, field), expected)
                << "type " << c.type << " field " << field;
        }
    }
}

// Marks a case whose address must be stored exactly as passed. Cases with another storedAddress
// expect that value instead.
constexpr uint32_t kAsGiven = 0xFFFFFFFFu;

TEST_F(Complex, AddConditionalChecksEachFieldOfTheType) {
    struct Case {
        const char* what;
        ConditionData data;
        const char* refusal; // null: accepted
        uint32_t storedAddress = kAsGiven;
    };
    const char* pins = "Valid pin values are zero (low) and one (high)";
    const char* pram = "Address must be within the 8K of data space";
    const char* hsr = "Valid Host Service Request values are one through seven";
    const char* channel = "Invalid Channel number encountered";
    // PRAM24 addresses are moved to byte 1 of their four-byte word: 0x12 lies in the word at 0x10
    // and becomes 0x11, and 16380 becomes 16381. Values span signed 24 bits, so -8388608 passes
    // and 8388608 does not. Channel flags and the input and output pins need exactly one channel,
    // the active channel at least one, the clock pin none.
    const Case cases[] = {
        {"type 0", Condition(0), "Unkown Conditional Error"},
        {"type 11", Condition(11), "Unkown Conditional Error"},
        {"pc at the code limit", Condition(1, 0x1, 32764), nullptr, 32764},
        {"pc past the code limit", Condition(1, 0x1, 32765),
         "Program counter must be within the 32K code limit"},
        {"pc without a channel", Condition(1, 0, 0x10), channel},
        {"active channel, two channels", Condition(2, 0x3), nullptr},
        {"active channel, no channel", Condition(2, 0), channel},
        {"hsr 0", Condition(3, 0x1, 0, 0), hsr},
        {"hsr 1", Condition(3, 0x1, 0, 1), nullptr},
        {"hsr 7", Condition(3, 0x1, 0, 7), nullptr},
        {"hsr 8", Condition(3, 0x1, 0, 8), hsr},
        {"entry 31", Condition(4, 0x1, 0, 0, 31), nullptr},
        {"entry 32", Condition(4, 0x1, 0, 0, 32), "Valid entry indexes are 0 through 31"},
        {"entry -1", Condition(4, 0x1, 0, 0, -1), "Valid entry indexes are 0 through 31"},
        {"flag 1 set", Condition(5, 0x4, 0, 1, 1), nullptr},
        {"flag 2", Condition(5, 0x4, 0, 1, 2), "Valid channel flag indexes are zero and one"},
        {"flag value 2", Condition(5, 0x4, 0, 2, 1), "Valid channel flag values are zero and one"},
        {"flag on two channels", Condition(5, 0x6, 0, 1, 1), channel},
        {"flag on no channel", Condition(5, 0, 0, 1, 1), channel},
        {"pram24 at 0x12 points at the low three bytes", Condition(6, 0, 0x12, 5), nullptr, 0x11},
        {"pram24 at 0x10", Condition(6, 0, 0x10, 5), nullptr, 0x11},
        {"pram24 at the last word", Condition(6, 0, 16380, 5), nullptr, 16381},
        {"pram24 past the data space", Condition(6, 0, 16381, 5), pram},
        {"pram24 lowest value", Condition(6, 0, 0, -8388608), nullptr, 1},
        {"pram24 value too big", Condition(6, 0, 0, 8388608), "Valid parameter ram values are +//-8388607"},
        {"pram1 at 0x10", Condition(7, 0, 0x10, 1, 31), nullptr, 0x10},
        {"pram1 at 0x12", Condition(7, 0, 0x12, 1, 3),
         "Complex PRAM bit conditional breakpoints's address must be on a double-even boundary"},
        {"pram1 bit 32", Condition(7, 0, 0x10, 1, 32),
         "Valid parameter ram bit position indexes 0 through 31"},
        {"pram1 value 2", Condition(7, 0, 0x10, 2, 3), "Valid Parameter RAM bit values are 0 and 1"},
        {"pram1: the index is checked before the address", Condition(7, 0, 0x4001, 1, 40),
         "Valid parameter ram bit position indexes 0 through 31"},
        {"pram1: the address maximum before the alignment", Condition(7, 0, 0x4001, 1, 3), pram},
        {"input pin high", Condition(8, 0x80000000u, 0, 1), nullptr},
        {"input pin 2", Condition(8, 0x1, 0, 2), pins},
        {"output pin -1", Condition(9, 0x1, 0, -1), pins},
        {"output pin on two channels", Condition(9, 0x3, 0, 1), channel},
        {"clock pin without channels", Condition(10, 0, 0, 1), nullptr},
        {"clock pin 2", Condition(10, 0, 0, 2), pins},
    };
    // A single empty breakpoint collects the accepted conditions of the whole table, so its list
    // grows from case to case.
    int32_t position = AddBkpnt({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Serves twice: a refused condition must leave the count at this number, and an accepted
        // one is appended at this position.
        const int32_t before = cb().GetBkpntList().At(position)->conditions->Count();
        // Start value for the message; a refusal has to replace it with its own text.
        const char* message = "untouched";
        const int32_t result = cb().AddConditional(position, c.data, message);
        if (c.refusal) {
            EXPECT_EQ(result, 1);
            EXPECT_STREQ(message, c.refusal);
            EXPECT_EQ(cb().GetBkpntList().At(position)->conditions->Count(), before);
            continue;
        }
        ASSERT_EQ(result, 0);
        ConditionData stored;
        ASSERT_EQ(cb().GetConditionalData(position, before, stored), 0);
        EXPECT_EQ(stored.address, c.storedAddress == kAsGiven ? c.data.address : c.storedAddress);
        EXPECT_EQ(stored.value, c.data.value);
        EXPECT_EQ(stored.index, c.data.index);
        EXPECT_EQ(stored.channelMask, c.data.channelMask);
        EXPECT_EQ(ConditionAt(position, before).hitCount, 0u);
    }
    const char* message = "";
    // A breakpoint position that does not exist is refused with the same text as an unknown
    // condition type, although the type here is valid.
    EXPECT_EQ(cb().AddConditional(position + 1, Condition(2), message), 1);
    EXPECT_STREQ(message, "Unkown Conditional Error");
}

// ---- Lists ------------------------------------------------------------------------------------------

TEST_F(Complex, BreakpointsAndConditionsByPosition) {
    // Three different channel masks make the conditions distinguishable once their positions
    // shift.
    const int32_t first = AddBkpnt({Condition(2, 0x1), Condition(2, 0x2), Condition(2, 0x4)});
    const int32_t second = AddBkpnt({Condition(3, 0x1, 0, 5)});
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(cb().GetBkpntCount(), 2);
    EXPECT_EQ(cb().IsBkpntEnabled(second), 1) << "new breakpoints start enabled";

    // The conditional loop walks the conditions in order and stops after the last.
    std::vector<uint32_t> masks;
    int32_t cursor = 0;
    ComplexBkpnts::InitConditionalLoop(cursor);
    ConditionData data;
    while (cb().GetConditional(first, cursor, data) == 0) {
        masks.push_back(data.channelMask);
    }
    EXPECT_EQ(masks, (std::vector<uint32_t>{1, 2, 4}));
    // A failed step leaves the cursor on the last condition, 2, instead of moving past the end.
    EXPECT_EQ(cursor, 2);

    // Removing position 1 moves the condition with mask 4 from 2 to 1, so the next call finds
    // nothing at 2 and fails.
    EXPECT_EQ(cb().RemoveConditional(first, 1), 0);
    EXPECT_EQ(cb().RemoveConditional(first, 2), 1);
    ASSERT_EQ(cb().GetConditionalData(first, 1, data), 0);
    EXPECT_EQ(data.channelMask, 4u);
    // The dialog's copy takes the record as it is, unchecked.
    ConditionData odd = Condition(2, 0, 0x12345, 99);
    EXPECT_EQ(cb().SetConditionalData(first, 1, odd), 0);
    ASSERT_EQ(cb().GetConditionalData(first, 1, data), 0);
    EXPECT_EQ(data.address, 0x12345u);
    EXPECT_EQ(data.channelMask, 0u);
    // Writing by position neither extends the list nor creates a breakpoint: position 5 and
    // breakpoint 7 are both refused.
    EXPECT_EQ(cb().SetConditionalData(first, 5, odd), 1);
    EXPECT_EQ(cb().GetConditionalData(7, 0, data), 1);

    std::vector<int32_t> seen;
    // The same cursor serves again; initialising it is what makes the walk start at the first
    // breakpoint.
    ComplexBkpnts::InitBkpntLoop(cursor);
    while (cb().NextBkpnt(cursor) == 0) {
        seen.push_back(cursor);
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 1}));

    // Deleting position 0 renumbers the rest, so position 1 is no longer there for the second
    // call. Positions held from before a deletion must not be reused.
    EXPECT_EQ(cb().DeleteBkpnt(0), 0);
    EXPECT_EQ(cb().DeleteBkpnt(1), 1);
    ASSERT_EQ(cb().GetConditionalData(0, 0, data), 0);
    EXPECT_EQ(data.type, 3) << "the second breakpoint moved up";
    cb().DeleteAll();
    EXPECT_EQ(cb().GetBkpntCount(), 0);
}

TEST(NodeListOps, RemovingAnElementRelinksTheChain) {
    // The head stands for the list and owns its elements; appended elements report that they own
    // none. Count and At deal with the appended elements and leave out the head.
    ConditionList head;
    EXPECT_TRUE(head.OwnsElements());
    std::vector<ConditionList*> made;
    for (int32_t n = 0; n < 4; ++n) {
        int32_t position = -1;
        made.push_back(&ConditionList::Append(head, Condition(2, 1u << n), position));
        EXPECT_EQ(position, n);
        EXPECT_FALSE(made.back()->OwnsElements());
    }
    ConditionList other;
    int32_t ignored = 0;
    // An element of another list. Remove has to search the chain for it, refuse, and leave both
    // lists untouched.
    ConditionList& stranger = ConditionList::Append(other, Condition(2), ignored);
    EXPECT_EQ(head.Remove(&stranger), 1);
    EXPECT_EQ(head.Remove(nullptr), 1);
    // After the first element goes, position 1 refers to made[2]. Taking that out of the middle
    // must link made[1] to made[3], and two elements remain, so position 2 is refused.
    EXPECT_EQ(head.Remove(made[0]), 0);
    EXPECT_EQ(head.DeleteAt(1), 0); // made[2]
    EXPECT_EQ(head.DeleteAt(2), 1);
    EXPECT_EQ(head.DeleteAt(-1), 1);
    ASSERT_EQ(head.Count(), 2);
    EXPECT_EQ(head.At(0), made[1]);
    EXPECT_EQ(head.At(1), made[3]);
    EXPECT_EQ(head.At(2), nullptr);
    NodeList* element = nullptr;
    // An arbitrary start value shows that InitLoop sets the cursor whatever it held before.
    int32_t cursor = 5;
    NodeList::InitLoop(cursor);
    EXPECT_EQ(head.Next(cursor, element), 0);
    EXPECT_EQ(head.Next(cursor, element), 0);
    EXPECT_EQ(element, made[3]);
    // Past the last element Next fails and leaves the cursor at 1, the last valid position.
    EXPECT_EQ(head.Next(cursor, element), 1);
    EXPECT_EQ(cursor, 1);
    // Emptying one list must not touch the elements of the other.
    head.RemoveAll();
    EXPECT_EQ(head.Count(), 0);
    EXPECT_EQ(other.Count(), 1);
}

TEST_F(Complex, EnablingClearsTheLastHitAndRefusesABadPosition) {
    AddBkpnt({Condition(2)});
    AddBkpnt({Condition(2)});
    EXPECT_TRUE(cb().UpdateAnyEnabled());
    cb().MarkLastHit(1);
    EXPECT_EQ(cb().IsLastHit(1), 1);
    EXPECT_EQ(cb().IsLastHit(0), 0);
    // Disabling also clears the last-hit mark, so a breakpoint switched off no longer shows as the
    // one that stopped the run.
    EXPECT_EQ(cb().EnableBkpnt(1, false), 0);
    EXPECT_EQ(cb().IsLastHit(1), 0);
    EXPECT_EQ(cb().IsBkpntEnabled(1), 0);
    // With two breakpoints, position 2 does not exist. EnableBkpnt and GetLegState report that
    // with 1, but the two queries answer 0, the same as for a disabled or unhit breakpoint.
    EXPECT_EQ(cb().EnableBkpnt(2, true), 1);
    EXPECT_EQ(cb().IsBkpntEnabled(2), 0);
    EXPECT_EQ(cb().IsLastHit(2), 0);
    cb().EnableAll(false);
    // Recalculated after EnableAll; IsAnyEnabled must then agree with the result.
    EXPECT_FALSE(cb().UpdateAnyEnabled());
    EXPECT_FALSE(cb().IsAnyEnabled());
    cb().EnableAll(true);
    EXPECT_EQ(cb().IsBkpntEnabled(0) + cb().IsBkpntEnabled(1), 2);
    uint8_t enabled = 0;
    uint8_t leg = 0;
    EXPECT_EQ(cb().GetLegState(2, enabled, leg), 1);
}

// ---- Hits -------------------------------------------------------------------------------------------

TEST_F(Complex, OneHitPerRisingEdgeOfTheAndedConditions) {
    // Program counter 0x10 AND channel 0 active.
    AddBkpnt({Condition(CBT_PC, 0x1, 0x10, 0, 0, 3), Condition(CBT_ACTIVE_CHAN, 0x1, 0, 0, 0, 3)});
    // step:            1     2     3     4     5     6     7     8     9    10
    t().program = {0x10, 0x10, 0x14, 0x10, 0x10, 0x10, 0x14, 0x14, 0x10, 0x10};
    // Each list has ten entries, one per step in the header above. At steps 4 and 10 the program
    // counter matches but channel 0 is inactive, so the combined condition is false there.
    t().active = {1, 1, 1, 0, 1, 1, 1, 1, 1, 0};
    // Both true at steps 1, 2, 5, 6, 9: rising edges at 1, 5 and 9.
    t().stopAfter = 100;
    // The third edge has to end the run; without it the limit of 100 steps would, giving another
    // stop reason.
    EXPECT_EQ(Go(), STOP_COMPLEX_BKPNT);
    EXPECT_EQ(t().steps, 9);
    EXPECT_EQ(stopped, 0);
    EXPECT_EQ(cb().IsLastHit(0), 1);
    EXPECT_EQ(ConditionAt(0, 0).hitCount, 0u) << "the count restarts";
    EXPECT_EQ(ConditionAt(0, 1).hitCount, 0u);
    // The mark on the condition stays set after the stop, although its count has gone back to 0.
    EXPECT_EQ(ConditionAt(0, 0).hitMark, 1);
}

TEST_F(Complex, ConditionsTrueForTenTicksCountOnce) {
    // The second hit is required, so a condition that merely stays true must never reach it: ten
    // true ticks form one edge and leave the count at 1.
    AddBkpnt({Condition(CBT_PC, 0x1, 0x10, 0, 0, 2)});
    t().program = {0x10};
    t().stopAfter = 10;
    EXPECT_EQ(Go(), STOP_USER);
    EXPECT_EQ(t().steps, 10);
    EXPECT_EQ(ConditionAt(0, 0).hitCount, 1u);
    uint8_t enabled = 0;
    uint8_t leg = 0;
    ASSERT_EQ(cb().GetLegState(0, enabled, leg), 0);
    // The leg still stands at true when the run ends, which is how the next tick knows that no new
    // edge has come.
    EXPECT_EQ(leg, 1);
    // Leg state and counts carry over into the next run: one false tick, then the second edge.
    t().program = {0x14, 0x10};
    // Restarts the step count so that the new program begins at its first entry.
    t().steps = 0;
    t().stopAfter = 0;
    // Step 1 at 0x14 drops the leg and step 2 at 0x10 raises it again. The count goes from the
    // kept 1 to 2 and fires; had it been cleared between runs, it would only be 1 here.
    EXPECT_EQ(Go(), STOP_COMPLEX_BKPNT);
    EXPECT_EQ(t().steps, 2);
}

TEST_F(Complex, EachConditionFiresAtItsOwnNthHit) {
    // Each condition counts the shared edges by itself and restarts its own count when it fires,
    // leaving the other's alone. Either one firing is enough to stop.
    AddBkpnt({Condition(CBT_PC, 0x1, 0x10, 0, 0, 2), Condition(CBT_ACTIVE_CHAN, 0x1, 0, 0, 0, 3)});
    t().program = {0x10, 0x14}; // edges at steps 1, 3, 5, ...
    t().active = {1};
    // The first condition fires at edges 2, 4, 6, the second at 3 and 6: stops at edges 2, 3, 4 and 6.
    std::vector<int64_t> stops;
    // steps is not reset between these runs, so the recorded numbers are cumulative. Edge k falls
    // on step 2k-1: edges 2, 3, 4 and 6 give 3, 5, 7 and 11. At edge 6 both conditions fire and
    // cause one stop.
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(Go(), STOP_COMPLEX_BKPNT);
        stops.push_back(t().steps);
    }
    EXPECT_EQ(stops, (std::vector<int64_t>{3, 5, 7, 11}));
}

TEST_F(Complex, AnNthHitOfZeroFiresOnlyWhenTheCountWraps) {
    AddBkpnt({Condition(CBT_ACTIVE_CHAN, 0x1, 0, 0, 0, 0)});
    // Starts at 1 so that the 0 for no hit must be written. Calling SetLastHit directly counts one
    // hit per call, without a run or an edge.
    int32_t hit = 1;
    cb().SetLastHit(0, hit);
    EXPECT_EQ(hit, 0);
    EXPECT_EQ(ConditionAt(0, 0).hitCount, 1u);
    // The count is raised first and compared afterwards. From 0xFFFFFFFE the first call reaches
    // 0xFFFFFFFF and misses; the second wraps to 0, which equals the nthHit of 0 and fires.
    ConditionAt(0, 0).hitCount = 0xFFFFFFFEu;
    cb().SetLastHit(0, hit);
    EXPECT_EQ(hit, 0);
    cb().SetLastHit(0, hit);
    EXPECT_EQ(hit, 1);
    EXPECT_EQ(cb().IsLastHit(0), 1);
    // A position without a breakpoint clears hit instead of leaving the 1 of the previous call.
    cb().SetLastHit(5, hit);
    EXPECT_EQ(hit, 0);
}

TEST_F(Complex, ResettingAllTargetsRearmsEveryBreakpoint) {
    // The first breakpoint needs two edges and the second one. The first step therefore stops on
    // the second breakpoint and leaves the first with a count of 1, so the reset has both a mark
    // and a count to clear.
    AddBkpnt({Condition(CBT_PC, 0x1, 0x10, 0, 0, 2)});
    AddBkpnt({Condition(CBT_PC, 0x1, 0x10, 0, 0, 1)});
    t().program = {0x10};
    EXPECT_EQ(Go(), STOP_COMPLEX_BKPNT);
    EXPECT_EQ(cb().IsLastHit(1), 1);
    EXPECT_EQ(ConditionAt(0, 0).hitCount, 1u);
    manager.ResetAll();
    for (int32_t position : {0, 1}) {
        uint8_t enabled = 0;
        // Preset to 1 so that the expected 0 has to come from GetLegState.
        uint8_t leg = 1;
        ASSERT_EQ(cb().GetLegState(position, enabled, leg), 0);
        EXPECT_EQ(leg, 0);
        EXPECT_EQ(cb().IsLastHit(position), 0);
        EXPECT_EQ(ConditionAt(position, 0).hitCount, 0u);
    }
    // Sets the leg by hand after the reset, to show that it can be stored and read back for one
    // position without a run.
    cb().SetLegState(0, 1);
    uint8_t enabled = 0;
    uint8_t leg = 0;
    cb().GetLegState(0, enabled, leg);
    EXPECT_EQ(leg, 1);
}

TEST_F(Complex, DisabledBreakpointsNeitherCountNorArmTheLoop) {
    AddBkpnt({Condition(CBT_PC, 0x1, 0x10)});
    cb().EnableBkpnt(0, false);
    t().program = {0x10};
    t().stopAfter = 5;
    EXPECT_EQ(Go(), STOP_USER);
    // The target is not asked at all: with nothing enabled the loop skips the conditions instead
    // of reading them and ignoring the answer.
    EXPECT_EQ(t().reads, 0);
    EXPECT_EQ(ConditionAt(0, 0).hitCount, 0u);
}

TEST_F(Complex, AnUnsupportedConditionIsWarnedOncePerRunAndCondition) {
    AddBkpnt({Condition(CBT_INPUT_PIN, 0x1, 0, 1)});
    // The program counter matches on every tick, so the unsupported output pin alone keeps this
    // breakpoint from hitting.
    AddBkpnt({Condition(CBT_PC, 0x1, 0x10), Condition(CBT_OUTPUT_PIN, 0x2, 0, 0)});
    t().program = {0x10};
    t().stopAfter = 20;
    const std::string text =
        "The following Complex Breakpoint Conditional\nis not supported by this target:\n\t";
    std::string out = CaptureScreen([&] { EXPECT_EQ(Go(), STOP_USER); });
    // The two unsupported conditions give two warnings in total, although each is asked again on
    // tick after tick of the run.
    EXPECT_EQ(Occurrences(out, text), 2u) << out;
    EXPECT_NE(out.find(text + " Input Pin, PIN00, Set"), std::string::npos) << out;
    EXPECT_NE(out.find(text + " Output Pin, PIN01, Clear"), std::string::npos) << out;
    // Twenty steps with the last one left out give 19 ticks, times three conditions: 57 reads.
    EXPECT_EQ(t().reads, 19 * 3) << "asked after every tick but the one that stopped the run";
    EXPECT_EQ(ConditionAt(1, 1).hitCount, 0u) << "an unsupported condition counts as false";
    // A new run warns again.
    t().steps = 0;
    out = CaptureScreen([&] { EXPECT_EQ(Go(), STOP_USER); });
    EXPECT_EQ(Occurrences(out, text), 2u);
}

// ---- Texts ------------------------------------------------------------------------------------------

TEST_F(Complex, DescriptionsFollowTheFieldsOfTheType) {
    struct Case {
        ConditionData data;
        const char* text;
    };
    // NthHit appears only when it is not 1. PRAM24 shows its adjusted address, 0x100 as 0x101, and
    // its value both in decimal and as 24 bits, so -1 reads 0xFFFFFF. Channels are listed by bit,
    // mask 0x5 as PIN00 and PIN02, while the full mask has a text of its own.
    const Case cases[] = {
        {Condition(CBT_PRAM24, 0, 0x101, 5, 0, 3, CMP_GREATER_EQUAL),
         "Parameter RAM, addr=0x101, >= , value=5 (0x5), NthHit=3"},
        {Condition(CBT_PRAM24, 0, 0x100, -1, 0, 1, CMP_LESS),
         "Parameter RAM, addr=0x101, < , value=-1 (0xFFFFFF)"},
        {Condition(CBT_PRAM1, 0, 0x20, 0, 7, 2), "Parameter RAM, addr=0x20, index=7, Clear, NthHit=2"},
        {Condition(CBT_PC, 0x5, 0x1C), "Program Counter, PIN00, PIN02, addr=0x1C"},
        {Condition(CBT_ACTIVE_CHAN, 0xFFFFFFFFu), "Active Channel,  _ALL_CHANNELS_ "},
        {Condition(CBT_HSR, 0x8, 0, 6), "HSR, PIN03, value=6"},
        {Condition(CBT_ENTRY, 0x1, 0, 0, 17, 4), "Thread, PIN00, index=17, NthHit=4"},
        {Condition(CBT_CHAN_FLAG, 0x2, 0, 1, 1), "Channel Flag, PIN01, Flag1, Set"},
        {Condition(CBT_CHAN_FLAG, 0x2, 0, 0, 0), "Channel Flag, PIN01, Flag0, Clear"},
        {Condition(CBT_TCRCLK_PIN, 0, 0, 1), "Clock Pin, Set"},
    };
    const int32_t position = AddBkpnt({});
    int32_t n = 0;
    for (const Case& c : cases) {
        const char* message = "";
        ASSERT_EQ(cb().AddConditional(position, c.data, message), 0) << message;
        char text[1024];
        // One condition is added per case, so n is both the case number and the position of the
        // condition just added. After the loop n is one past the last position, which the invalid
        // call below relies on.
        EXPECT_EQ(cb().Describe(position, n++, text, sizeof text), 0);
        EXPECT_STREQ(text, c.text);
    }
    // Room for eleven characters and the terminator; the call still returns 0 when the text is
    // cut.
    char text[12];
    EXPECT_EQ(cb().Describe(position, 0, text, sizeof text), 0);
    EXPECT_STREQ(text, "Parameter R") << "cut to the buffer";
    // A bad condition or breakpoint position returns 1 but still fills the buffer, so a caller
    // that prints it shows a word and not old contents.
    EXPECT_EQ(cb().Describe(position, n, text, sizeof text), 1);
    EXPECT_STREQ(text, "Invalid");
    EXPECT_EQ(cb().Describe(position + 1, 0, text, sizeof text), 1);
    EXPECT_STREQ(text, "Invalid");
}

TEST(ComplexTexts, ComparisonsAndChannelBits) {
    // Index equals comparison number. 0 and 7 lie just outside the valid 1 to 6 and share the
    // invalid text, which converts back to 0.
    const char* texts[] = {"INVALID CBT STRING", "!=", ">=", ">", "==", "<=", "<", "INVALID CBT STRING"};
    for (int32_t compare = 0; compare <= 7; ++compare) {
        EXPECT_STREQ(ComplexBkpnts::CompareTypeToStr(compare), texts[compare]);
        EXPECT_EQ(ComplexBkpnts::StrToCompareType(texts[compare]),
                  compare >= 1 && compare <= 6 ? compare : 0);
    }
    EXPECT_STREQ(ComplexBkpnts::CompareTypeToStr(-1), "INVALID CBT STRING");
    // Texts must match exactly: a swapped order or a trailing blank gives 0, and so does a null
    // pointer.
    EXPECT_EQ(ComplexBkpnts::StrToCompareType("=>"), 0);
    EXPECT_EQ(ComplexBkpnts::StrToCompareType(">= "), 0);
    EXPECT_EQ(ComplexBkpnts::StrToCompareType(nullptr), 0);

    // The lowest set bit wins, so 0x6 gives 1. An empty mask gives 0, the same as channel 0, so
    // the result alone cannot tell that no channel is set.
    const std::pair<uint32_t, int32_t> bits[] = {{0, 0}, {1, 0}, {0x8, 3}, {0x6, 1}, {0x80000000u, 31}};
    for (auto [mask, bit] : bits) {
        ConditionData c;
        c.channelMask = mask;
        EXPECT_EQ(ComplexBkpnts::GetConditionBitIndex(c), bit) << mask;
    }
}

// ---- Project section --------------------------------------------------------------------------------

TEST_F(Complex, SaveWritesOneInnerSectionPerBreakpoint) {
    Recording_Writer none;
    // Without breakpoints not even the outer section is written.
    cb().SaveSettings(none);
    EXPECT_TRUE(none.lines.empty());

    AddBkpnt({Condition(CBT_HSR, 0xF0, 0, 3, 0, 2), Condition(CBT_PRAM24, 0, 0x40, -4, 0, 1, CMP_LESS)});
    // A breakpoint without conditions still gets its inner section, which keeps its place in the
    // order and its enabled state.
    AddBkpnt({});
    cb().EnableBkpnt(1, false);
    Recording_Writer writer;
    cb().SaveSettings(writer);
    // Outer and inner sections carry the same identifier, so only nesting tells them apart. A
    // conditional line lists type, compare, target, nthHit, index, mask, address and value, then
    // three zeros. The address 0x40 appears as 0x41, since AddConditional has already adjusted it.
    EXPECT_EQ(writer.lines, (Log{
                                "start 11 0",
                                "start 11 0",
                                "u32 763 0 1",
                                "conditional 3 4 0 2 0 0xF0 0x0 3 0 0 0",
                                "conditional 6 6 0 1 0 0x0 0x41 -4 0 0 0",
                                "end 11 0",
                                "start 11 0",
                                "u32 763 0 0",
                                "end 11 0",
                                "end 11 0",
                            }));

    // A comparison out of range (only the dialog's unchecked copy can store one) is clamped.
    ConditionData data;
    ASSERT_EQ(cb().GetConditionalData(0, 0, data), 0);
    // 9 is written as the highest comparison, 6, and -3 as 0. Each save also reports one internal
    // error.
    for (auto [stored, written] : {std::pair{9, 6}, std::pair{-3, 0}}) {
        data.compare = stored;
        cb().SetConditionalData(0, 0, data);
        Recording_Writer clamped;
        const int32_t errors = TheScreen().m_internalErrors;
        std::string out = CaptureScreen([&] { cb().SaveSettings(clamped); });
        EXPECT_NE(out.find("Invalid Complex Breakpoint Test Value Found"), std::string::npos);
        EXPECT_EQ(TheScreen().m_internalErrors, errors + 1);
        ASSERT_GT(clamped.lines.size(), 3u);
        EXPECT_EQ(clamped.lines[3], fakes::Format("conditional 3 %d 0 2 0 0xF0 0x0 3 0 0 0", written));
    }
}

// Opens the outer section as well as an inner one, as the object type is the same for both. The
// scripts below depend on the order of these commands for their meaning.
Command Start() {
    return {CMD_START_OBJECT_SETTINGS, {project_file::COMPLEX_BKPNTS, 0}, ""};
}
Command End() {
    return {CMD_END_OBJECT_SETTINGS, {project_file::COMPLEX_BKPNTS, 0}, ""};
}
Command Enabled(int64_t value) {
    return {CMD_SET_U32, {project_file::XPNT_0, 0, value}, ""};
}
// type, compare, target, nthHit, index, mask, address, value and the three ignored numbers.
Command Conditional(std::vector<int64_t> args) {
    return {CMD_SET_BKPNT_CONDITIONAL, std::move(args), ""};
}

TEST_F(Complex, RestoreAddsWhatTheSectionHolds) {
    // The outer section start has been read by the object manager.
    Script_Reader reader({
        Start(),
        Enabled(2), // bit 0 only
        Conditional({CBT_PRAM24, CMP_GREATER, 1, 4, 0, 0, 0x102, 77, 9, 9, 9}),
        Conditional({CBT_HSR, CMP_EQUAL, 0, 1, 0, 0x3, 0, 2, 0, 0, 0}),
        End(),
        Start(),
        Enabled(0xFFFFFFFF),
        End(),
        End(),
        {CMD_SET_U32, {project_file::ACTIVE_TARGET, 0, 0}, ""},
    });
    // The reader starts inside the outer section, so the first Start opens a breakpoint and the
    // last End, with no breakpoint open, closes the section. The command after it must stay unread
    // for whoever reads next.
    EXPECT_EQ(cb().RestoreSettings(reader), 0);
    EXPECT_EQ(reader.Remaining(), 1u) << "the section's end is the last command read";
    ASSERT_EQ(cb().GetBkpntCount(), 2);
    // Only bit 0 of the stored word counts: 2 has it clear and restores a disabled breakpoint,
    // 0xFFFFFFFF has it set and restores an enabled one.
    EXPECT_EQ(cb().IsBkpntEnabled(0), 0);
    EXPECT_EQ(cb().IsBkpntEnabled(1), 1);
    ConditionData data;
    ASSERT_EQ(cb().GetConditionalData(0, 0, data), 0);
    EXPECT_EQ(data.type, CBT_PRAM24);
    EXPECT_EQ(data.compare, CMP_GREATER);
    EXPECT_EQ(data.target, 1u);
    EXPECT_EQ(data.nthHit, 4u);
    EXPECT_EQ(data.address, 0x101u) << "restored through AddConditional";
    EXPECT_EQ(data.value, 77);
    ASSERT_EQ(cb().GetConditionalData(0, 1, data), 0);
    EXPECT_EQ(data.channelMask, 3u);
    // The second breakpoint comes back with no conditions, as its inner section held none.
    EXPECT_EQ(cb().GetConditionalData(1, 0, data), 1);
}

TEST_F(Complex, RestoreReportsWhatItCannotTake) {
    struct Case {
        const char* what;
        std::vector<Command> commands;
        int32_t result;
        const char* error;  // the internal error reported, null for none
        int32_t bkpnts;     // breakpoints restored
        int32_t conditions; // conditions of the first
    };
    // Bad conditionals are reported and skipped and the restore still returns 0; in the second
    // case the valid condition after the refused one is added. Only running out of commands
    // returns 1, and a breakpoint already begun is then kept.
    const Case cases[] = {
        {"a conditional outside a breakpoint",
         {Conditional({CBT_HSR, CMP_EQUAL, 0, 1, 0, 1, 0, 2}), End()},
         0,
         "Conditional found when not in bkpnt, ComplexBkpnts::RestoreSettings();",
         0,
         0},
        {"a refused conditional, with the refusal",
         {Start(), Conditional({CBT_HSR, CMP_EQUAL, 0, 1, 0, 1, 0, 9}),
          Conditional({CBT_ACTIVE_CHAN, 0, 0, 1, 0, 1, 0, 0}), End(), End()},
         0,
         "Unable to add conditional, ComplexBkpnts::RestoreSettings(); Valid Host Service Request values are "
         "one "
         "through seven",
         1,
         1},
        {"the commands run out inside a breakpoint", {Start(), Enabled(1)}, 1, nullptr, 1, 0},
        {"the commands run out before the section end", {}, 1, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case restored, so that the expected counts start from zero.
        cb().DeleteAll();
        Script_Reader reader(c.commands);
        const int32_t errors = TheScreen().m_internalErrors;
        int32_t result = -1;
        std::string out = CaptureScreen([&] { result = cb().RestoreSettings(reader); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(TheScreen().m_internalErrors, errors + (c.error ? 1 : 0));
        if (c.error) {
            EXPECT_NE(out.find(c.error), std::string::npos) << out;
        }
        EXPECT_EQ(cb().GetBkpntCount(), c.bkpnts);
        // With no breakpoint restored there is no first element to look at, so the condition count
        // is checked only when one is expected.
        if (c.bkpnts > 0) {
            EXPECT_EQ(cb().GetBkpntList().At(0)->conditions->Count(), c.conditions);
        }
    }
}

// Reads in binary mode so that the comparison of two saved files covers their exact bytes, line
// ends included.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Through the real project file: saved inside the MCU section, read back by the object manager into a
// fresh one (which drops what it held), and saved again identical.
TEST_F(Complex, TheSectionSurvivesTheProjectFile) {
    test_target::Temp_Folder folder;
    // The ASSERT macros leave only this lambda on failure, not the test. They return without a
    // value, so the lambda has to stay void.
    auto save = [](Top_Obj_Mgr& m, const std::string& path) {
        Project_Script writer;
        File_Name name;
        name.set(path.c_str());
        ASSERT_EQ(writer.OpenForWrite(name, false), 0);
        m.SaveSettings(writer);
        ASSERT_EQ(writer.Close(), 0);
    };
    Top_Obj_Mgr first;
    ComplexBkpnts& kept = first.GetComplexBkpnts();
    int32_t position = -1;
    const char* message = "";
    kept.AddBkpnt(position);
    ASSERT_EQ(
        kept.AddConditional(position, Condition(CBT_PRAM24, 0, 0x101, -5, 0, 3, CMP_GREATER_EQUAL), message),
        0);
    ASSERT_EQ(kept.AddConditional(position, Condition(CBT_ENTRY, 0x30, 0, 0, 9), message), 0);
    kept.AddBkpnt(position);
    // An nthHit of 0 must survive the file as 0 and not come back as the usual 1.
    ASSERT_EQ(kept.AddConditional(position, Condition(CBT_TCRCLK_PIN, 0, 0, 1, 0, 0), message), 0);
    kept.EnableBkpnt(position, false);
    const std::string path = folder.File("first.VrexProject");
    save(first, path);
    const std::string saved = Slurp(path);
    // The arguments after the comparison are target, nthHit and index, then mask, address and
    // value, then the three unused numbers. Type and comparison are written as names, mask and
    // address in hex, and the value in signed decimal.
    EXPECT_NE(saved.find("\tset_bkpnt_conditional(PRAM24,GREATER_EQUAL,  0,3,0,  0x0,0x101,-5,  0,0,0 );\n"),
              std::string::npos)
        << saved;
    EXPECT_NE(saved.find("\tset_bkpnt_conditional(ENTRY,EQUAL,  0,1,9,  0x30,0x0,0,  0,0,0 );\n"),
              std::string::npos);
    EXPECT_NE(saved.find("    set_u32(XPNT_0,0,0x0);\n"), std::string::npos);

    Top_Obj_Mgr second;
    int32_t stale = -1;
    // Put there to be dropped by the load. If it were kept, the count checked below would be 3
    // instead of 2.
    second.GetComplexBkpnts().AddBkpnt(stale);
    Project_Script reader;
    File_Name name;
    name.set(path.c_str());
    File_Name report;
    report.set(folder.File("first.Report").c_str());
    ASSERT_EQ(reader.OpenForRead(name, report), 0);
    // Stays at -1 if the file has no MCU section, so the check after the loop also proves that the
    // section was found.
    int32_t section = -1;
    while (reader.NextCommand() == 0) {
        // LoadSettings takes over once the start of the MCU section has been read and consumes
        // commands from the same reader; the loop then goes on with whatever follows.
        if (reader.GetCommandId() == CMD_START_OBJECT_SETTINGS && reader.GetIntArg(0) == project_file::MCU) {
            section = second.LoadSettings(reader);
        }
    }
    EXPECT_EQ(section, 0);
    ComplexBkpnts& restored = second.GetComplexBkpnts();
    ASSERT_EQ(restored.GetBkpntCount(), 2);
    EXPECT_EQ(restored.IsBkpntEnabled(1), 0);
    ConditionData data;
    ASSERT_EQ(restored.GetConditionalData(0, 0, data), 0);
    EXPECT_EQ(data.value, -5);
    EXPECT_EQ(data.nthHit, 3u);
    ASSERT_EQ(restored.GetConditionalData(1, 0, data), 0);
    EXPECT_EQ(data.nthHit, 0u);

    const std::string again = folder.File("again.VrexProject");
    save(second, again);
    // Holds because restoring changes nothing that was saved: the address 0x101 is already
    // adjusted, and passing through AddConditional again leaves it at 0x101.
    EXPECT_EQ(Slurp(again), saved);
}

} // namespace
