// A small application run the way a user runs one: engines made by a build script, the host programming
// channels through the register space, threads entered by the scheduler from host, link and transition
// requests, and the run loop driving it all, single-stepped and in bursts.

#include "ETpuArithFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace etpu_sim_test;

// Channels, functions and parameter RAM of the application.
constexpr int32_t kStarter = 5; // function 2: HSR 2 runs the starter thread
constexpr int32_t kLinked = 9;  // function 3: HSR 3 sets its pin, a link runs the linked thread
constexpr int32_t kInput = 12;  // function 4: HSR 3 arms it, a rising edge runs the capture thread
constexpr uint32_t kStarterBase = 0x100;
constexpr uint32_t kLinkedBase = 0x140;
constexpr uint32_t kInputBase = 0x180;
constexpr uint32_t kS1 = 0x300; // written by the starter, read by the linked thread
constexpr uint32_t kS2 = 0x304; // written by the linked thread, read by the capture thread
constexpr uint32_t kS3 = 0x308; // written by the capture thread
constexpr uint32_t kHostValue = 0xCAFE1234;

// Code addresses of the threads.
constexpr uint32_t kStarterCode = 0x1000;
constexpr uint32_t kLinkedSetupCode = 0x1100;
constexpr uint32_t kLinkedCode = 0x1200;
constexpr uint32_t kInputSetupCode = 0x1300;
constexpr uint32_t kInputCode = 0x1400;

uint32_t Imm16Load(uint32_t value, int32_t destination) {
    return LoadConstant(value, destination, true);
}
uint32_t GlobalAccess(int32_t rw, int32_t size, uint32_t address) {
    return Instruction(EFMT_D1, {rw, EIV_PD_P, size}, {{EIF_AID_7_0, address / 4}});
}
// The same, clearing both transition latches (all eTPU1 has) in the same instruction.
uint32_t GlobalAccessClearingTdlA(int32_t rw, int32_t size, uint32_t address) {
    return Instruction(EFMT_D5, {rw, EIV_PD_P, size, EIV_TDL_FIRST + 2}, {{EIF_AID_7_0, address / 4}});
}
const uint32_t kPinHigh = Assemble(EFMT_D3, {EIV_PSC_FIRST + 2});
const uint32_t kPinLow = Assemble(EFMT_D3, {EIV_PSC_FIRST + 4});
const uint32_t kClearLink = Assemble(EFMT_C1, {443});
const uint32_t kInterrupt = Assemble(EFMT_D3, {EIV_CIRC_FIRST + 4}); // the serviced channel
constexpr int32_t kToLink = 110;
constexpr int32_t kEnableService = EIV_MTD_ENABLE_SERVICING;

struct Pin_Log : Tpu_Sim_Scope_Data {
    explicit Pin_Log(Top_Obj_Mgr& manager) : Tpu_Sim_Scope_Data(manager, 0, nullptr, 50) {}
    void LogPins(const Time96& time, const uint32_t (&pins)[4]) override {
        entries.push_back({time, pins[2]});
    }
    struct Entry {
        Time96 time;
        uint32_t outputs;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    // The times at which the channel's output pin changed, and the level it took.
    std::vector<std::pair<int64_t, bool>> Changes(int32_t channel, const Time96& start) const {
        std::vector<std::pair<int64_t, bool>> out;
        bool level = false;
        for (const Entry& e : entries) {
            const bool now = ((e.outputs >> channel) & 1u) != 0;
            if (now != level) {
                out.emplace_back(Microcycles(e.time, start), now);
                level = now;
            }
        }
        return out;
    }
    static int64_t Microcycles(const Time96& time, const Time96& start) {
        return static_cast<int64_t>((Time96::ToReal(time) - Time96::ToReal(start)) / 20000000.0L);
    }
    std::vector<Entry> entries;
};

struct Engine_Outcome {
    std::vector<TraceRecord> trace;
    std::vector<Pin_Log::Entry> pins;
    std::vector<uint8_t> pram;
    Time96 time;
};

struct Outcome {
    std::vector<Engine_Outcome> engines;
    std::vector<std::pair<int64_t, bool>> starterPin, linkedPin;
    uint32_t s1 = 0, s2 = 0, s3 = 0;
    uint32_t starterHsr = 99, linkedHsr = 99, inputHsr = 99;
    uint32_t interrupts = 0;   // the channel-interrupt word of the linked channel's engine
    uint32_t inputLatches = 0; // TDL A of the input channel after its thread
    uint32_t capture = 0, tcr1AtEdge = 0;
    int32_t inputThreads = 0;
};

class EndToEnd : public ETpuSim {
protected:
    static void Host(ETpu_Sim_Target& e, int32_t space, uint32_t offset, uint32_t value) {
        Mem_Access_Data r;
        r.Set(offset, space, MEM_WRITE_32);
        r.data32 = value;
        EXPECT_EQ(e.GetMemMap().vmm_MemAccess(r), 0) << offset;
    }
    static uint32_t HostRead(ETpu_Sim_Target& e, int32_t space, uint32_t offset) {
        Mem_Access_Data r;
        r.Set(offset, space, MEM_READ_32);
        EXPECT_EQ(e.GetMemMap().vmm_MemAccess(r), 0) << offset;
        return r.data32;
    }
    // The configuration and HSR registers of a channel of engine A (0x400) or B (0x800), all reached
    // through engine A's register space.
    static uint32_t ChannelRegister(bool onB, int32_t channel, uint32_t word) {
        return (onB ? 0x800u : 0x400u) + 16u * static_cast<uint32_t>(channel) + 4u * word;
    }
    // An entry word in code memory, marked as an entry of a standard table in every engine's map (a
    // bound pair's engines share the code but keep their own attribute words).
    void PlaceEntry(const std::vector<ETpu_Sim_Target*>& engines, uint32_t function, uint32_t entry,
                    uint32_t code, bool preloadFrom8) {
        const uint32_t address = function * 64 + entry * 2;
        const uint32_t word = (preloadFrom8 ? 0x8000u : 0u) | (code / 4);
        uint8_t bytes[2] = {static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
        uint8_t faults[2] = {};
        ASSERT_EQ(
            engines[0]->GetMemMap().vmm_WriteImage(bytes, 2, Top_ETpu_Target::PROGRAM_SPACE, address, faults),
            0);
        for (ETpu_Sim_Target* e : engines) {
            e->GetMemMap().SetWordFlags(address, false, false, true);
            e->GetMemMap().SetEntryTable(0, static_cast<int32_t>(function), true);
        }
    }
    void Place(const std::vector<ETpu_Sim_Target*>& engines, uint32_t function, uint32_t code,
               std::initializer_list<uint32_t> entries, bool preloadFrom8 = false) {
        for (uint32_t entry : entries) {
            PlaceEntry(engines, function, entry, code, preloadFrom8);
        }
    }
    void RunFor(int32_t microseconds) {
        TimeDigits delta;
        delta.group[5] = microseconds;
        manager.GetTime().SetGotoDeltaDigits(delta);
        manager.GetTime().SelectGotoDelta();
        manager.StartRun(RUN_TO_TIME, Engine("A").GetTargetIndex(), 0, 0);
        bool pending = false;
        int32_t stopped = 0;
        int32_t runs = 0;
        do {
            manager.Run(pending, stopped);
        } while (manager.GetStopReason() == STOP_RUNNING && ++runs < 100);
        EXPECT_EQ(manager.GetStopReason(), STOP_TIME_REACHED);
    }

    Outcome RunApplication(bool singleStepped, bool pair) {
        Outcome out;
        EXPECT_EQ(Build(DataFile(pair ? "ETpuPair.VrexBuild" : "ETpu1.VrexBuild")), 0) << screen;
        ETpu_Sim_Target& a = Engine("A");
        ETpu_Sim_Target* b = pair ? &Engine("B") : nullptr;
        // On a pair the linked channel is engine B's: the starter links to the other engine.
        ETpu_Sim_Target& linker = b ? *b : a;
        std::vector<ETpu_Sim_Target*> engines = {&a};
        if (b) {
            engines.push_back(b);
        }
        Pin_Log logs[2]{Pin_Log(a.GetManager()), Pin_Log(a.GetManager())};
        for (size_t i = 0; i < engines.size(); ++i) {
            engines[i]->SetScopeSeam(&logs[i]);
            engines[i]->SetSingleStepped(singleStepped);
            // One run in bursts is the fast path under test, in either run of the suite.
            engines[i]->GetManager().SetReferenceStepping(false);
            engines[i]->GetTrace().SetOption(0xFFFFFFFF, true);
        }
        const Time96 start = a.GetTime();

        Load(a, kStarterCode,
             {kPinHigh, GlobalAccess(EIV_RW_WRITE, EIV_RSIZ_INT32, kS1),
              Imm16Load((pair ? 0xC0u : 0u) | kLinked, kToLink), kEndWord});
        Load(a, kLinkedSetupCode, {kPinHigh, kEndWord});
        Load(a, kLinkedCode,
             {kClearLink, GlobalAccess(EIV_RW_READ, EIV_RSIZ_INT32, kS1), kNopWord,
              GlobalAccess(EIV_RW_WRITE, EIV_RSIZ_INT24, kS2), kInterrupt, kPinLow, kEndWord});
        Load(
            a, kInputSetupCode,
            {Assemble(EFMT_C2, {461 + 1, 469, 411, 427 + 2}), Assemble(EFMT_D8, {kEnableService}), kEndWord});
        Load(a, kInputCode,
             {GlobalAccessClearingTdlA(EIV_RW_READ, EIV_RSIZ_INT32, kS2), kNopWord,
              GlobalAccess(EIV_RW_WRITE, EIV_RSIZ_INT32, kS3), kEndWord});
        // Standard tables: HSR 2 is entry 4, HSR 3 entry 5, a link alone entries 24 to 27, a transition
        // on unit A alone entries 12 to 15.
        Place(engines, 2, kStarterCode, {4}, true);
        Place(engines, 3, kLinkedSetupCode, {5});
        Place(engines, 3, kLinkedCode, {24, 25, 26, 27});
        Place(engines, 4, kInputSetupCode, {5});
        Place(engines, 4, kInputCode, {12, 13, 14, 15});

        // The host: entry tables at 0, channel configurations, the starter's parameter.
        Host(a, Top_ETpu_Target::CONTROL_SPACE, 0x014, 0);
        Host(a, Top_ETpu_Target::CONTROL_SPACE, ChannelRegister(false, kStarter, 0),
             (3u << 28) | (2u << 16) | kStarterBase / 8);
        Host(a, Top_ETpu_Target::CONTROL_SPACE, ChannelRegister(b != nullptr, kLinked, 0),
             (2u << 28) | (3u << 16) | kLinkedBase / 8);
        Host(a, Top_ETpu_Target::CONTROL_SPACE, ChannelRegister(false, kInput, 0),
             (1u << 28) | (4u << 16) | kInputBase / 8);
        Host(a, Top_ETpu_Target::DATA_SPACE, kStarterBase + 8, kHostValue);

        // Set up the linked channel's pin and arm the input channel, then start the application.
        Host(a, Top_ETpu_Target::CONTROL_SPACE, ChannelRegister(b != nullptr, kLinked, 2), 3);
        Host(a, Top_ETpu_Target::CONTROL_SPACE, ChannelRegister(false, kInput, 2), 3);
        RunFor(1);
        Host(a, Top_ETpu_Target::CONTROL_SPACE, ChannelRegister(false, kStarter, 2), 2);
        RunFor(1);
        // A rising edge at the input channel's pin.
        out.tcr1AtEdge = a.Regs().tcr1;
        Host(a, Top_ETpu_Target::NODES_SPACE, 12, 1u << kInput);
        RunFor(1);

        for (size_t i = 0; i < engines.size(); ++i) {
            Engine_Outcome e;
            for (uint32_t k = 0; k < engines[i]->Trace().Held(); ++k) {
                e.trace.push_back(engines[i]->Trace().At(k));
                const TraceRecord& r = e.trace.back();
                out.inputThreads += i == 0 && r.kind == ETpu_Trace_Seam::TIME_SLOT && r.wordA == kInputCode;
            }
            e.pins = logs[i].entries;
            e.pram.resize(0xC00);
            std::vector<uint8_t> faults(0xC00);
            engines[i]->GetMemMap().vmm_ReadImage(0, 0xC00, Top_ETpu_Target::DATA_SPACE, e.pram.data(),
                                                  faults.data());
            e.time = engines[i]->GetTime();
            out.engines.push_back(std::move(e));
            engines[i]->SetScopeSeam(nullptr);
        }
        out.starterPin = logs[0].Changes(kStarter, start);
        out.linkedPin = logs[b ? 1 : 0].Changes(kLinked, start);
        out.s1 = HostRead(a, Top_ETpu_Target::DATA_SPACE, kS1);
        out.s2 = HostRead(linker, Top_ETpu_Target::DATA_SPACE, kS2);
        out.s3 = HostRead(a, Top_ETpu_Target::DATA_SPACE, kS3);
        out.starterHsr = HostRead(a, Top_ETpu_Target::CONTROL_SPACE, ChannelRegister(false, kStarter, 2));
        out.linkedHsr =
            HostRead(a, Top_ETpu_Target::CONTROL_SPACE, ChannelRegister(b != nullptr, kLinked, 2));
        out.inputHsr = HostRead(a, Top_ETpu_Target::CONTROL_SPACE, ChannelRegister(false, kInput, 2));
        out.interrupts = HostRead(a, Top_ETpu_Target::CONTROL_SPACE, b ? 0x204 : 0x200);
        out.inputLatches = a.Channels().tdlA.Get();
        out.capture = a.Channels().captureA[kInput];
        manager.StopAll(STOP_USER);
        return out;
    }
};

void ExpectSame(const Outcome& x, const Outcome& y) {
    ASSERT_EQ(x.engines.size(), y.engines.size());
    for (size_t e = 0; e < x.engines.size(); ++e) {
        SCOPED_TRACE(e == 0 ? "engine A" : "engine B");
        const Engine_Outcome& p = x.engines[e];
        const Engine_Outcome& q = y.engines[e];
        ASSERT_EQ(p.trace.size(), q.trace.size());
        for (size_t i = 0; i < p.trace.size(); ++i) {
            const TraceRecord& r = p.trace[i];
            const TraceRecord& s = q.trace[i];
            ASSERT_TRUE(r.kind == s.kind && r.time == s.time && r.wordA == s.wordA && r.wordB == s.wordB &&
                        r.wordC == s.wordC && r.wordD == s.wordD && r.byteE == s.byteE)
                << "trace record " << i;
        }
        EXPECT_TRUE(p.pins == q.pins);
        EXPECT_EQ(p.pram, q.pram);
        EXPECT_EQ(p.time, q.time);
    }
    EXPECT_EQ(x.starterPin, y.starterPin);
    EXPECT_EQ(x.linkedPin, y.linkedPin);
    EXPECT_EQ(x.interrupts, y.interrupts);
    EXPECT_EQ(x.capture, y.capture);
}

TEST_F(EndToEnd, HostRequestsLinksAndInputEdgesRunTheApplication) {
    for (bool pair : {false, true}) {
        SCOPED_TRACE(pair ? "bound pair" : "one engine");
        const Outcome single = RunApplication(true, pair);
        // A thread's first instruction runs two microcycles after its time slot starts. The linked
        // channel's setup is served first, at 0, so its pin rises at 2; the starter's HSR comes a
        // microsecond (50 microcycles) later and its pin rises at 52. The starter writes, links at 54 and
        // ends at 55. On one engine the scheduler needs the microcycle after the end, and the linked
        // thread's slot starts at 57; its sixth instruction clears the pin at 64. On a pair the linked
        // channel is engine B's, idle, which sees the link as it is made and starts its slot at 54.
        const int64_t linkedLow = pair ? 61 : 64;
        EXPECT_EQ(single.starterPin, (std::vector<std::pair<int64_t, bool>>{{52, true}}));
        EXPECT_EQ(single.linkedPin, (std::vector<std::pair<int64_t, bool>>{{2, true}, {linkedLow, false}}));
        // Each engine read what the other wrote into the shared parameter RAM.
        EXPECT_EQ(single.s1, kHostValue);
        EXPECT_EQ(single.s2 & 0xFFFFFF, kHostValue & 0xFFFFFF);
        EXPECT_EQ(single.s3, kHostValue & 0xFFFFFF);
        EXPECT_EQ(single.starterHsr, 0u);
        EXPECT_EQ(single.linkedHsr, 0u);
        EXPECT_EQ(single.inputHsr, 0u);
        EXPECT_EQ(single.interrupts, 1u << kLinked);
        EXPECT_EQ(single.inputThreads, 1);
        EXPECT_EQ(single.inputLatches & (1u << kInput), 0u) << "the thread cleared its latch";
        EXPECT_EQ(single.capture, single.tcr1AtEdge);

        const Outcome bursts = RunApplication(false, pair);
        ExpectSame(single, bursts);
    }
}

} // namespace
