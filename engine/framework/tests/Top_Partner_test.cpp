/*
 * Exercises partners on their own: the time-ordered tick cue, the slot registry, the wait counters
 * that stop a run, and the answers of the base class. Partners register with a Top_Obj_Mgr when
 * they are built and give the slot back when they are destroyed, while entering the cue is a
 * separate step. The cue is linked through the partners themselves, so the tests read it as a
 * string of one-letter names. Calls that end the process run in a child process, which leaves the
 * state of the test itself unchanged.
 */
#include "common/Target_Type.h"
#include "engine/framework/run/Run_Codes.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Partner.h"

#include "Framework_Fakes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// PopAll and Walk cast whatever they find in the cue to this type without a check, so a cue handed
// to them may hold nothing but Named_Partner objects.
class Named_Partner : public Top_Partner {
public:
    // The partner id comes before the target index here, while the base constructor takes the
    // target index first. A new partner starts as never due and at the default priority, so the
    // body has to set both values before the partner is added to a cue.
    Named_Partner(Top_Obj_Mgr& manager, std::string name, Time96 time, int32_t priority,
                  int32_t partnerId = 0, int32_t targetIndex = 0, int32_t cacheKind = 0)
        : Top_Partner(manager, targetIndex, partnerId, cacheKind), name(std::move(name)) {
        SetNextEventTime(time);
        SetPriority(priority);
    }
    std::string name;
};

// Fills the third word, the lowest of the three that take part in comparing, and leaves the flag
// in the fourth at zero. At(4) therefore sorts before At(5).
constexpr Time96 At(uint32_t low) {
    return Time96{0, 0, low, 0};
}

// Takes the head by reference because each pop moves it on. The loop ends when the pop returns
// null, so the cue is empty afterwards.
std::string PopAll(Top_Partner*& head) {
    std::string order;
    while (Top_Partner* p = Top_Partner::PopTickCue(head)) {
        EXPECT_FALSE(p->IsInTickCue());
        order += static_cast<Named_Partner*>(p)->name;
    }
    return order;
}

// Follows the links without unlinking anything, so a test can look at the same cue again after
// each change.
std::string Walk(const Top_Partner* head) {
    std::string order;
    for (const Top_Partner* p = head; p; p = p->GetNextInCue()) {
        order += static_cast<const Named_Partner*>(p)->name;
    }
    return order;
}

// ---- Ordering -------------------------------------------------------------------------------------

TEST(TickCue, OrdersByTimeThenPriorityNewestFirstAmongEquals) {
    struct Entry {
        const char* name;
        Time96 time;
        int32_t priority;
    };
    struct Scenario {
        std::vector<Entry> inserted;
        const char* popped;
    };
    // Entries are listed in insertion order, and the string gives the order of popping. In the
    // saturation case "r" has the same three time words as "s" and differs at most in the flag, so
    // it comes out first as the later insertion. In the last case a and b share time 1 and
    // priority 0 goes before 1; d and c share time 2 and the newer d leads, which gives "abdce".
    const Scenario scenarios[] = {
        // Equal time and priority: the later insertion comes out first.
        {{{"a", At(5), PRIORITY_DEFAULT}, {"b", At(5), PRIORITY_DEFAULT}, {"c", At(5), PRIORITY_DEFAULT}},
         "cba"},
        // Time decides before priority.
        {{{"a", At(5), PRIORITY_SCRIPT}, {"b", At(4), PRIORITY_TEST_BED}}, "ba"},
        // At one time: scripts, then targets, then other partners, then the test bed.
        {{{"d", At(7), PRIORITY_DEFAULT},
          {"t", At(7), PRIORITY_TEST_BED},
          {"g", At(7), PRIORITY_TARGET},
          {"s", At(7), PRIORITY_SCRIPT}},
         "sgdt"},
        // The priority is signed.
        {{{"p", At(1), 5}, {"n", At(1), -5}}, "np"},
        // The words compare high first, unsigned.
        {{{"h", Time96{1, 0, 0, 0}, 0},
          {"m", Time96{0, 0xFFFFFFFF, 0, 0}, 0},
          {"l", Time96{0, 0, 0xFFFFFFFF, 0}, 0}},
         "lmh"},
        // Never sorts after every real time, before a time above it; the flag plays no part.
        {{{"x", Time96{0x80000000, 0, 0, 0}, 0},
          {"s", Time96::Saturation(), 0},
          {"r", Time96{0x7FFFFFFF, 0x77, 0x76, 1}, 0}},
         "rsx"},
        {{{"e", At(3), 0}, {"a", At(1), 0}, {"c", At(2), 0}, {"b", At(1), 1}, {"d", At(2), 0}}, "abdce"},
    };
    for (size_t i = 0; i < std::size(scenarios); ++i) {
        SCOPED_TRACE(i);
        // Declared before the partners so that it is destroyed after them: a partner's destructor
        // gives its slot back to this manager.
        Top_Obj_Mgr manager;
        // The cue keeps plain pointers to partners. Holding them through unique_ptr keeps their
        // addresses fixed while the vector grows.
        std::vector<std::unique_ptr<Named_Partner>> partners;
        for (const Entry& e : scenarios[i].inserted) {
            partners.push_back(std::make_unique<Named_Partner>(manager, e.name, e.time, e.priority));
            manager.AddToTickCue(partners.back().get());
            EXPECT_TRUE(partners.back()->IsInTickCue());
        }
        EXPECT_EQ(PopAll(manager.TickCueHead()), scenarios[i].popped);
        EXPECT_EQ(Top_Partner::PopTickCue(manager.TickCueHead()), nullptr);
    }
}

TEST(TickCue, PartnersLeaveAndReEnter) {
    Top_Obj_Mgr manager;
    Named_Partner a(manager, "a", At(1), 0), b(manager, "b", At(2), 0), c(manager, "c", At(3), 0),
        outside(manager, "x", At(2), 0);
    // A reference to the manager's own head, so it follows each insertion and removal made through
    // the manager below.
    Top_Partner*& head = manager.TickCueHead();
    // The order c, a, b covers three places of insertion: into an empty cue, before the head, and
    // between two partners.
    for (Top_Partner* p :
         {static_cast<Top_Partner*>(&c), static_cast<Top_Partner*>(&a), static_cast<Top_Partner*>(&b)}) {
        manager.AddToTickCue(p);
    }
    EXPECT_EQ(Walk(head), "abc");

    // This partner was never added, yet it has the time and priority of b. Removal must therefore
    // look for the partner itself and not for a matching key.
    manager.RemoveFromTickCue(&outside);
    EXPECT_EQ(Walk(head), "abc");

    manager.RemoveFromTickCue(&b);
    EXPECT_FALSE(b.IsInTickCue());
    // Removal also clears the partner's own link. Otherwise b would still lead into the cue it has
    // left.
    EXPECT_EQ(b.GetNextInCue(), nullptr);
    EXPECT_EQ(Walk(head), "ac");
    manager.RemoveFromTickCue(&b); // a second removal changes nothing
    EXPECT_EQ(Walk(head), "ac");

    EXPECT_EQ(Top_Partner::PopTickCue(head), &a);
    // The new time is set while a is outside the cue, so the insertion places it by that time: b
    // at 2, c at 3, a at 4.
    a.SetNextEventTime(At(4));
    manager.AddToTickCue(&a);
    manager.AddToTickCue(&b);
    EXPECT_EQ(Walk(head), "bca");
    // Reads the head without popping it; b is still in the cue and is removed below.
    EXPECT_EQ(Top_Partner::GetTickCueHead(head), &b);

    manager.RemoveFromTickCue(&a); // the tail
    manager.RemoveFromTickCue(&b); // the head
    EXPECT_EQ(Walk(head), "c");
    // Clearing must reset the state of the partner still queued as well as the head, or c would
    // count as queued and could not be added again.
    Top_Partner::ClearTickCue(head);
    EXPECT_EQ(head, nullptr);
    EXPECT_FALSE(c.IsInTickCue());
}

TEST(TickCue, APartnerDestroyedInTheCueLeavesIt) {
    Top_Obj_Mgr manager;
    Named_Partner a(manager, "a", At(1), 0), c(manager, "c", At(3), 0);
    manager.AddToTickCue(&a);
    manager.AddToTickCue(&c);
    {
        // b sits between a and c, so its destructor has to join a to c. If it did not, the walk
        // after this block would follow a pointer to a destroyed object.
        Named_Partner b(manager, "b", At(2), 0);
        manager.AddToTickCue(&b);
        EXPECT_EQ(Walk(manager.TickCueHead()), "abc");
    }
    EXPECT_EQ(Walk(manager.TickCueHead()), "ac");
}

TEST(TickCueDeathTest, ReAddingAQueuedPartnerIsFatal) {
    Top_Obj_Mgr manager;
    Named_Partner a(manager, "a", At(1), 0);
    manager.AddToTickCue(&a);
    // The statement runs in a child process. Standard output is pointed at standard error because
    // the death test matches its pattern against standard error alone, and standard input is
    // closed so that a prompt cannot wait for a key.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            close(0);
            manager.AddToTickCue(&a);
        },
        testing::ExitedWithCode(1),
        "A partner that is already in the tick cue\nhas been re-added to the tick "
        "cue.\nTop_Partner::AddToTickCueNEW");
    // The child worked on its own copy, so here the partner is still queued once and can be
    // removed normally.
    manager.RemoveFromTickCue(&a);
}

TEST(TickCue, WriteTickCueListsTimeLabelAndPriority) {
    Top_Obj_Mgr manager;
    // The listing divides the time by 1,000,000,000 and rounds to three decimals, so 1234567891
    // prints as 1.235. For the next partner, 0x11F * 2^32 + 0x6DEF1900 is 1,234,500,000,000 and
    // prints as 1,234.500. The last column is the priority in hexadecimal.
    Named_Partner script(manager, "s", Time96{0, 0, 1234567891, 0}, PRIORITY_SCRIPT, 61);
    Named_Partner bed(manager, "b", Time96{0, 0x11F, 0x6DEF1900, 0}, PRIORITY_TEST_BED, target_kind::TB32);
    Named_Partner other(manager, "o", Time96::Saturation(), PRIORITY_DEFAULT, 7);
    // The partners go in from latest to earliest, so the expected text also shows that the listing
    // follows the cue and not the order of insertion.
    manager.AddToTickCue(&other);
    manager.AddToTickCue(&bed);
    manager.AddToTickCue(&script);
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    Top_Partner::WriteTickCue(manager.TickCueHead(), file);
    // Writing left the position at the end of the file; without going back, the read would return
    // nothing.
    std::rewind(file);
    char buffer[512] = {};
    size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    EXPECT_EQ(std::string(buffer, n), "Time:        1.235  SIM32 SCRIPT 00200000\n"
                                      "Time:    1,234.500  TB32  REG    00F00000\n"
                                      "Time: 39,614,081,238,685,425,234.164  Unknown      00E00000\n");
    Top_Partner::ClearTickCue(manager.TickCueHead());
}

// ---- Registry -------------------------------------------------------------------------------------

TEST(PartnerRegistry, FirstFreeSlotAndFreedOnDestruction) {
    Top_Obj_Mgr manager;
    auto a = std::make_unique<Named_Partner>(manager, "a", At(0), 0);
    auto b = std::make_unique<Named_Partner>(manager, "b", At(0), 0);
    auto c = std::make_unique<Named_Partner>(manager, "c", At(0), 0);
    EXPECT_EQ(a->GetSlot(), 0);
    EXPECT_EQ(b->GetSlot(), 1);
    EXPECT_EQ(c->GetSlot(), 2);
    EXPECT_EQ(manager.GetPartner(1), b.get());
    EXPECT_EQ(manager.CountPartners(), 3);
    b.reset();
    EXPECT_EQ(manager.GetPartner(1), nullptr);
    EXPECT_EQ(manager.CountPartners(), 2);
    // Slots 0 and 2 are still taken, so the first free one is the gap left by b and not slot 3.
    Named_Partner d(manager, "d", At(0), 0);
    EXPECT_EQ(d.GetSlot(), 1);

    // A fresh partner starts as never due, at the default priority.
    Top_Partner plain(manager, 4, 9, 2);
    EXPECT_TRUE(plain.GetNextEventTime().IsSaturation());
    EXPECT_EQ(plain.GetPriority(), PRIORITY_DEFAULT);
    EXPECT_FALSE(plain.IsInTickCue());
    EXPECT_EQ(plain.GetDisplayCount(), 0);
    // The constructor arguments 4, 9 and 2 are target index, partner id and cache kind, in that
    // order.
    EXPECT_EQ(plain.GetTargetIndex(), 4);
    EXPECT_EQ(plain.GetPartnerId(), 9);
    EXPECT_EQ(plain.GetCacheKind(), 2);
}

TEST(PartnerRegistry, AFullRegistryRefusesAndStaysConsistent) {
    Top_Obj_Mgr manager;
    std::vector<std::unique_ptr<Top_Partner>> partners;
    for (int32_t i = 0; i < Top_Obj_Mgr::PARTNER_SLOTS; ++i) {
        partners.push_back(std::make_unique<Top_Partner>(manager, 0, 0, 0));
    }
    EXPECT_EQ(partners.back()->GetSlot(), 799);
    // The screen is shared by the whole process and may already have counted errors, so the test
    // compares the difference.
    int32_t errors = TheScreen().m_errors;
    std::unique_ptr<Top_Partner> extra;
    std::string out = fakes::CaptureScreen([&] { extra = std::make_unique<Top_Partner>(manager, 0, 0, 0); });
    EXPECT_EQ(TheScreen().m_errors - errors, 1);
    EXPECT_NE(
        out.find("Unable to register a partner class.\r\nThe probable cause is too many source code files or "
                 "targets have been instantiated."),
        std::string::npos);
    // Construction still completes when the registry is full. The object exists without a slot,
    // and its destructor must not release one.
    EXPECT_FALSE(extra->IsRegistered());
    EXPECT_EQ(manager.CountPartners(), 800);
    // The slotless partner goes without touching the registry; a freed slot is taken again.
    extra.reset();
    EXPECT_EQ(manager.CountPartners(), 800);
    partners[17].reset();
    Top_Partner again(manager, 0, 0, 0);
    EXPECT_EQ(again.GetSlot(), 17);
}

TEST(PartnerRegistryDeathTest, InconsistentSlotsAreFatal) {
    Top_Obj_Mgr manager;
    Top_Obj_Mgr other;
    Top_Partner mine(manager, 0, 0, 0);
    // The first partner of another manager gets the same slot number as mine. A range check would
    // accept it, so the manager has to notice that its slot holds a different partner.
    Top_Partner foreign(other, 0, 0, 0);
    ASSERT_EQ(foreign.GetSlot(), mine.GetSlot());
    EXPECT_EXIT(
        {
            dup2(2, 1);
            close(0);
            manager.UnregisterPartner(&foreign);
        },
        testing::ExitedWithCode(1), "Top_Obj_Mgr::unRegisterPartnerClass\\(\\)");
    // Valid slots run from 0 to 799, so 800 is the first index past the end.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            close(0);
            manager.GetPartner(800);
        },
        testing::ExitedWithCode(1), "Bad partner_class_index encoutnered");
    EXPECT_EXIT(
        {
            dup2(2, 1);
            close(0);
            manager.CheckPartnerIndex(-1);
        },
        testing::ExitedWithCode(1), "Bad partner_class_index encoutnered");
}

// ---- Waits ----------------------------------------------------------------------------------------

TEST(PartnerWaits, SetToRunningArmsOneCounter) {
    Top_Obj_Mgr manager;
    Top_Partner p(manager, 0, 0, 0);
    EXPECT_EQ(p.set_to_running(RUN_STEP_ASM, 5, 0), 5);
    EXPECT_EQ(p.GetActiveWaitKind(), RUN_STEP_ASM);
    // Arming one kind leaves the other counters at -1, the value of a counter that is not armed.
    for (int32_t kind = 0; kind < RUN_TYPE_COUNT; ++kind) {
        EXPECT_EQ(p.GetWaitCounter(kind), kind == RUN_STEP_ASM ? 5 : -1) << kind;
    }
    // An impossible run type arms nothing.
    EXPECT_EQ(p.set_to_running(99, 3, 0), 3);
    for (int32_t kind = 0; kind < RUN_TYPE_COUNT; ++kind) {
        EXPECT_EQ(p.GetWaitCounter(kind), -1) << kind;
    }
    // No expectation follows: the call just has to return when the run type does not exist.
    p.ReleaseWait(99);
}

TEST(PartnerWaits, ReleaseWaitStopsWithTheCodeOfItsKind) {
    // Indexed by run type, with the stop reason as the value: kinds 8 to 11 stop with 11, kind 15
    // with 13. If RUN_TYPE_COUNT grows, the entry left out here is silently zero.
    const int32_t expected[RUN_TYPE_COUNT] = {2,  2, 2, 2, 1,  1,  1,  1,  11, 11, 11,
                                              11, 1, 1, 1, 13, 14, 15, 16, 1,  1};
    for (int32_t kind = 0; kind < RUN_TYPE_COUNT; ++kind) {
        SCOPED_TRACE(kind);
        // A new manager for each kind keeps the stop reason of the previous kind out of the
        // result.
        Top_Obj_Mgr manager;
        Top_Partner p(manager, 0, 0, 0);
        ASSERT_EQ(manager.StartRun(RUN_GO, 0, 0, 0), 0);
        p.set_to_running(kind, 1, 0);
        p.ReleaseWait(kind);
        EXPECT_EQ(manager.GetStopReason(), expected[kind]);
    }
}

TEST(PartnerWaits, OnlyTheActiveKindCountsAndOnlyTheLastEventStops) {
    Top_Obj_Mgr manager;
    Top_Partner p(manager, 0, 0, 0);
    ASSERT_EQ(manager.StartRun(RUN_GO, 0, 0, 0), 0);
    p.set_to_running(RUN_STEP_SCRIPT, 3, 0);
    // A release of another kind leaves the counter at 3. The three matching releases below take it
    // to 2, 1 and 0, and the stop comes at 0.
    p.ReleaseWait(RUN_STEP_ASM);
    EXPECT_EQ(p.GetWaitCounter(RUN_STEP_SCRIPT), 3);
    p.ReleaseWait(RUN_STEP_SCRIPT);
    p.ReleaseWait(RUN_STEP_SCRIPT);
    EXPECT_EQ(manager.GetStopReason(), STOP_RUNNING);
    p.ReleaseWait(RUN_STEP_SCRIPT);
    EXPECT_EQ(manager.GetStopReason(), STOP_SCRIPT_STEP);

    // A spent counter never stops again.
    ASSERT_EQ(manager.StartRun(RUN_GO, 0, 0, 0), 0);
    p.ReleaseWait(RUN_STEP_SCRIPT);
    EXPECT_EQ(manager.GetStopReason(), STOP_RUNNING);
    // Counts of 0 and -1 arm nothing, so the releases that follow leave the run going.
    p.set_to_running(RUN_STEP_SCRIPT, 0, 0);
    p.ReleaseWait(RUN_STEP_SCRIPT);
    p.set_to_running(RUN_STEP_SCRIPT, -1, 0);
    p.ReleaseWait(RUN_STEP_SCRIPT);
    EXPECT_EQ(manager.GetStopReason(), STOP_RUNNING);
}

// ---- Base operations ------------------------------------------------------------------------------

TEST(PartnerBase, TickLeavesTheCueAndWindowOperationsRefuse) {
    Top_Obj_Mgr manager;
    Top_Partner p(manager, 3, 0, 0);
    int32_t stop = 0;
    // Starts at 1 so that the tick has to write the 0 that takes the partner out of the cue. Stop
    // and cost must keep the values they had.
    uint8_t keep = 1;
    int32_t cost = 42;
    p.vtp_Tick(stop, keep, cost);
    EXPECT_EQ(keep, 0);
    EXPECT_EQ(stop, 0);
    EXPECT_EQ(cost, 42);

    Partner_View view;
    Line_Context context;
    int32_t line = 4;
    // Filled beforehand, so the empty string checked below proves that rendering wrote a
    // terminator although it reports no text.
    char text[4] = "abc";
    EXPECT_EQ(p.vtp_GetLineCount(view), -3);
    EXPECT_EQ(p.vtp_GetCurrentLine(view), -3);
    EXPECT_EQ(p.vtp_GetContextLine(view), -3);
    EXPECT_EQ(p.vtp_GetCodeAddress(view, 0), -1);
    EXPECT_EQ(p.vtp_GetBkpntMark(view, 0), 6);
    EXPECT_EQ(p.ToggleBkpnt(view, 0), 0);
    EXPECT_EQ(p.GotoLine(view, 0), 1);
    EXPECT_EQ(p.vtp_MapLine(view, line), 1);
    EXPECT_EQ(p.vtp_GetLineContext(view, 0, context), 1);
    EXPECT_EQ(p.vtp_RenderText(text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    EXPECT_STREQ(p.vtp_GetTitle(view), "");
    EXPECT_FALSE(p.vtp_HasText());
}

TEST(PartnerBase, DisplayCountBracketsReachTheTargetsCache) {
    fakes::Log log;
    fakes::Fake_Targets targets(log, {1});
    Top_Obj_Mgr manager;
    manager.SetTargetLink(&targets);
    // The target index 0x81 reaches the link as target 1, so the top bit of that byte is not
    // passed on. The log entries read target, cache kind and change.
    Top_Partner p(manager, 0x81, 0, 2);
    p.AdjustDisplayCount(1);
    EXPECT_EQ(p.GetDisplayCount(), 1);
    p.AdjustDisplayCount(-1);
    EXPECT_EQ(p.GetDisplayCount(), 0);
    EXPECT_EQ(log, (fakes::Log{"cache 1 2 1", "cache 1 2 -1"}));
}

} // namespace
