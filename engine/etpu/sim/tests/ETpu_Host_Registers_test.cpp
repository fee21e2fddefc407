#include "ETpuSimFixture.h"

#include "engine/framework/memory/Mem_Map_Sim.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace etpu_sim_test;

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    for (; at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

class HostRegisters : public ETpuSim {
protected:
    // One access through Control space; the request comes back with its data and fault marks.
    static Mem_Access_Data Access(ETpu_Sim_Target& e, uint32_t offset, uint32_t kind, uint32_t value = 0) {
        Mem_Access_Data r;
        r.Set(offset, Top_ETpu_Target::CONTROL_SPACE, kind);
        r.data8 = static_cast<uint8_t>(value);
        r.data16 = static_cast<uint16_t>(value);
        r.data32 = value;
        e.GetMemMap().vmm_MemAccess(r);
        return r;
    }
    static void Write32(ETpu_Sim_Target& e, uint32_t offset, uint32_t value) {
        EXPECT_FALSE(Access(e, offset, MEM_WRITE_32, value).Faulted()) << offset;
    }
    static uint32_t Read32(ETpu_Sim_Target& e, uint32_t offset) {
        const Mem_Access_Data r = Access(e, offset, MEM_READ_32);
        EXPECT_FALSE(r.Faulted()) << offset;
        return r.data32;
    }
    void Step(ETpu_Sim_Target& e) {
        int32_t stop = 0;
        e.Step(stop);
    }
};

TEST_F(HostRegisters, HsrWritesWarnWhenSetTraceTheirEventsAndDriveTheDuplexPin) {
    ASSERT_EQ(Build(DataFile("ETpu1.VrexBuild")), 0) << screen;
    ETpu_Sim_Target& a = Engine();
    a.GetTrace().SetOption(0xFFFFFFFF, false);
    a.GetTrace().SetOption((1u << ETpu_Trace_Seam::EVENT_SET) | (1u << ETpu_Trace_Seam::EVENT_CLEAR), true);
    ASSERT_EQ(a.GetDuplexChannel(), 1);
    const uint32_t hsr1 = 0x400 + 16 + 8;
    auto hsrPinInMemory = [&] {
        const Mem_Access_Data r = [&] {
            Mem_Access_Data q;
            q.Set(0, Top_ETpu_Target::NODES_SPACE, MEM_READ_32);
            a.GetMemMap().vmm_MemAccess(q);
            return q;
        }();
        return (r.data32 >> 26) & 1u;
    };

    std::string text = CaptureScreen([&] { Write32(a, hsr1, 5); });
    EXPECT_EQ(text, "");
    EXPECT_EQ(Read32(a, hsr1), 5u);
    EXPECT_EQ(a.Scheduler().hsrMask, 2u);
    EXPECT_EQ((a.Pins()[0] >> 26) & 1u, 1u) << "bit 122 of the pin word";
    EXPECT_EQ(hsrPinInMemory(), 1u);

    TheScreen().m_currentCode = 0;
    text = CaptureScreen([&] { Write32(a, hsr1, 2); });
    EXPECT_EQ(TheScreen().m_currentCode, 0x4B88FFDEu);
    EXPECT_NE(
        text.find("A Host Service Request (HSR) has been issued to an eTPU Channel\nWhen the channel's HSR "
                  "bits are already set."),
        std::string::npos)
        << text;
    EXPECT_EQ(Read32(a, hsr1), 2u) << "the new request replaces the old";

    {
        Setting_Guard quiet(TPU_ALERT_ON_HSR_SET_WHEN_SET, 0);
        TheScreen().m_currentCode = 0;
        text = CaptureScreen([&] { Write32(a, hsr1, 3); });
        EXPECT_EQ(text, "");
        EXPECT_EQ(TheScreen().m_currentCode, 0x4B88FFDEu) << "the code is kept for scripts either way";
    }

    Write32(a, hsr1, 0);
    EXPECT_EQ(a.Scheduler().hsrMask, 0u);
    EXPECT_EQ(hsrPinInMemory(), 0u);
    Write32(a, 0x400 + 16 * 4 + 8, 1);
    EXPECT_EQ(hsrPinInMemory(), 0u) << "only the duplex channel drives the pin";
    EXPECT_EQ(a.Scheduler().hsrMask, 1u << 4);

    std::vector<std::pair<uint32_t, uint32_t>> events;
    for (uint32_t i = 0; i < a.Trace().Held(); ++i) {
        events.push_back({a.Trace().At(i).kind, a.Trace().At(i).wordB});
    }
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {ETpu_Trace_Seam::EVENT_SET, 1}, {ETpu_Trace_Seam::EVENT_CLEAR, 1}, {ETpu_Trace_Seam::EVENT_SET, 4}};
    EXPECT_EQ(events, expected);
}

TEST_F(HostRegisters, WriteOneToClearWordsClearOnlyTheOnesWrittenAtTheEndOfTheStep) {
    ASSERT_EQ(Build(DataFile("ETpu1.VrexBuild")), 0) << screen;
    ETpu_Sim_Target& a = Engine();
    ETpuSimChannels& c = a.SimChannels();
    c.cisr = 0x80030005;
    c.cdtrsr = 0xFFFF0000;
    // 16 bits at 0x202: the low half of CISR.
    EXPECT_FALSE(Access(a, 0x202, MEM_WRITE_16, 0x0001).Faulted());
    // 8 bits at 0x210: the top byte of CDTRSR.
    EXPECT_FALSE(Access(a, 0x210, MEM_WRITE_8, 0x81).Faulted());
    // The channel's status/control word clears its own bit.
    Write32(a, 0x400 + 16 * 17 + 4, 1u << 31);
    EXPECT_EQ(Read32(a, 0x200), 0x80030005u) << "nothing is cleared before the step ends";
    Step(a);
    EXPECT_EQ(Read32(a, 0x200), 0x80010004u);
    EXPECT_EQ(Read32(a, 0x210), 0x7EFF0000u);
    EXPECT_EQ(c.clearCisr | c.clearCdtrsr, 0u);
    EXPECT_EQ(Read32(a, 0x400 + 16 * 31 + 4) >> 31, 1u) << "the channel's CIS bit";
}

TEST_F(HostRegisters, FendWrittenThroughEngineAEndsEngineBsThread) {
    ASSERT_EQ(Build(DataFile("ETpuPair.VrexBuild")), 0) << screen;
    ETpu_Sim_Target& a = Engine("A");
    ETpu_Sim_Target& b = Engine("B");
    Load(a, 0x100, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, Assemble(EFMT_C1, {EIV_END_END})});
    b.QueueThread(3, 0x100);
    for (int32_t i = 0; i < 3; ++i) {
        Step(b);
    }
    ASSERT_EQ(b.Engine().state, ME_RUNNING);
    Write32(a, 0x014, 0x80000000u);
    EXPECT_EQ(b.Engine().state, ME_RUNNING) << "engine A's own ECR";
    Write32(a, 0x018, 0x80000000u);
    EXPECT_EQ(b.Engine().state, ME_ENDING);
    EXPECT_EQ(Read32(b, 0x018), 0x80000000u);
    Step(b);
    EXPECT_EQ(b.Engine().lastThreadSteps, 1);
}

TEST_F(HostRegisters, EcrKeepsErbaAndSppdisOnlyOnETpu2AndGecClearsTheExceptions) {
    struct Case {
        const char* script;
        uint32_t readBack;
    };
    for (const Case& c : {Case{"ETpu1.VrexBuild", 0x5087C01Fu}, Case{"ETpu2.VrexBuild", 0x5087DF9Fu}}) {
        SCOPED_TRACE(c.script);
        ASSERT_EQ(Build(DataFile(c.script)), 0) << screen;
        ETpu_Sim_Target& a = Engine();
        Write32(a, 0x014, 0x7FFFFFFFu);
        EXPECT_EQ(Read32(a, 0x014), c.readBack);
        a.GlobalException() = 1;
        a.IllegalInstruction() = 1;
        EXPECT_EQ(Read32(a, 0x000) & 0x0A000000u, 0x0A000000u);
        Write32(a, 0x000, 0x80000000u);
        EXPECT_EQ(Read32(a, 0x000) & 0x0A000000u, 0x0A000000u) << "cleared at the next step";
        Step(a);
        EXPECT_EQ(Read32(a, 0x000) & 0x0A000000u, 0u);
    }
}

TEST_F(HostRegisters, EtpdWithoutOutputPinVectoringWarnsAndReadsBackZero) {
    struct Case {
        const char* script;
        bool supported;
    };
    for (const Case& c : {Case{"ETpu1.VrexBuild", false}, Case{"ETpu2.VrexBuild", true}}) {
        SCOPED_TRACE(c.script);
        ASSERT_EQ(Build(DataFile(c.script)), 0) << screen;
        ETpu_Sim_Target& a = Engine();
        TheScreen().m_currentCode = 0;
        const std::string text =
            CaptureScreen([&] { Write32(a, 0x400 + 16 * 2, (1u << 25) | (3u << 28) | 0x12); });
        EXPECT_EQ((Read32(a, 0x420) >> 25) & 1u, c.supported ? 1u : 0u);
        EXPECT_EQ(Read32(a, 0x420) & ~(1u << 25), (3u << 28) | 0x12u) << "the rest of the word is kept";
        if (c.supported) {
            EXPECT_EQ(text, "");
        } else {
            EXPECT_EQ(TheScreen().m_currentCode, 0x48853760u);
            EXPECT_NE(
                text.find("An attempt has been made to configure the event vector table for vectoring\nbased "
                          "on the \"Output Pin State\""),
                std::string::npos)
                << text;
        }
    }
}

TEST_F(HostRegisters, TheOffRangeDataRegisterReadsTheUnusedCodeFill) {
    const std::string base = ReadText(DataFile("ETpu1.VrexBuild"));
    struct Case {
        const char* name;
        std::string script;
        uint32_t afterWrite; // what the register reads after 0x12345678 is written
        uint32_t code;
        bool warns;
    };
    const Case cases[] = {
        {"present", base, 0x12345678, 0, false},
        // Without the block the fill word cannot be found; the read starts from 0xDEADDEAD.
        {"no UnusedCode block", Replace(base, "\"UnusedCode\"", "\"Beyond\""), 0xDEADDEAD, 0, false},
        {"absent register", Replace(base, "MPC5554_B_1", "MCF5232_0_1"), 0, 0x476D6D57, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Build(WriteScript("OffData.VrexBuild", c.script)), 0) << screen;
        ETpu_Sim_Target& a = Engine();
        TheScreen().m_currentCode = 0;
        const std::string text = CaptureScreen([&] { Write32(a, 0x010, 0x12345678); });
        EXPECT_EQ(Read32(a, 0x010), c.afterWrite);
        EXPECT_EQ(TheScreen().m_currentCode, c.code);
        EXPECT_EQ(text.find("An invalid attempt has been made to write the ETPUSCMOFFDATAR register.") !=
                      std::string::npos,
                  c.warns)
            << text;
    }
}

TEST_F(HostRegisters, TimeBaseRegistersRaiseTheReconfigurationFlag) {
    ASSERT_EQ(Build(DataFile("ETpuPair.VrexBuild")), 0) << screen;
    ETpu_Sim_Target& a = Engine("A");
    ETpu_Sim_Target& b = Engine("B");
    struct Case {
        const char* name;
        uint32_t offset;
        uint32_t value;
        bool raisesA, raisesB;
    };
    const Case cases[] = {
        {"TBCR of engine A", 0x020, 0x00000005, true, false},
        {"TBCR of engine B", 0x040, 0x00000005, false, true},
        {"REDCR of engine A", 0x02C, 0x80000000, true, false},
        {"REDCR of engine B", 0x04C, 0x80000000, false, true},
        {"GTBE", 0x000, 0x00000001, true, true},
        {"TB1R is read only", 0x024, 0x00123456, false, false},
        {"CIER", 0x240, 0x00000001, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a.TimeBaseReconfigure() = 0;
        b.TimeBaseReconfigure() = 0;
        Write32(a, c.offset, c.value);
        EXPECT_EQ(a.TimeBaseReconfigure(), c.raisesA ? 1 : 0);
        EXPECT_EQ(b.TimeBaseReconfigure(), c.raisesB ? 1 : 0);
    }
    EXPECT_EQ(Read32(a, 0x024), 0u) << "TCR1 is not written by the host";
    // The angle mode goes through its setter and reads back with the other fields.
    Write32(b, 0x040, (2u << 25) | (3u << 14) | 0x7F);
    EXPECT_EQ(Read32(a, 0x040), (2u << 25) | (3u << 14) | 0x7Fu);
    EXPECT_EQ(Read32(a, 0x020), 0x00000005u);
}

TEST_F(HostRegisters, RedcrCarriesEachEnginesServerIds) {
    ASSERT_EQ(Build(DataFile("ETpuPair.VrexBuild")), 0) << screen;
    ETpu_Sim_Target& a = Engine("A");
    EXPECT_EQ(Read32(a, 0x02C), 0x00000200u);
    EXPECT_EQ(Read32(a, 0x04C), 0x01000300u);
    // Only the REN, RSC and SRV fields are kept.
    Write32(a, 0x04C, 0xFFFFFFFFu);
    EXPECT_EQ(Read32(a, 0x04C), 0xC00FC00Fu | 0x01000300u);
    // An exported time base is what the STAC bus carries.
    Engine("B").Regs().tcr2 = 0x123456;
    EXPECT_EQ(a.GetStacValue(3), 0x123456u);
    EXPECT_EQ(a.GetStacValue(2), 0u) << "engine A does not export its TCR2";

    ASSERT_EQ(Build(DataFile("ETpu1.VrexBuild")), 0) << screen;
    ETpu_Sim_Target& alone = Engine();
    EXPECT_EQ(Read32(alone, 0x04C), 0u);
    EXPECT_EQ(Read32(alone, 0x02C), 0x00000200u);
    EXPECT_EQ(Read32(alone, 0x844), 0u) << "channel registers of an absent engine B read 0";
    alone.SimChannels().cdtrer = 0x5A;
    EXPECT_EQ(Read32(alone, 0x254), 0x5Au) << "engine A's enables at engine B's offset";
}

TEST_F(HostRegisters, WordsWithoutARegisterFaultAndAreSkipped) {
    ASSERT_EQ(Build(DataFile("ETpu1.VrexBuild")), 0) << screen;
    ETpu_Sim_Target& a = Engine();
    uint8_t bytes[4] = {9, 9, 9, 9};
    uint8_t faults[4] = {};
    EXPECT_EQ(a.vtt_ReadInternalImage(0x0C0, 4, Top_ETpu_Target::CONTROL_SPACE, bytes, faults), 0);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(std::vector<uint8_t>(faults, faults + 4), std::vector<uint8_t>(4, 1));

    std::string text;
    Mem_Access_Data r;
    text = CaptureScreen([&] { r = Access(a, 0x0C0, MEM_READ_32); });
    EXPECT_EQ(r.busFault, 1);
    EXPECT_EQ(text, "") << "a fault mark, not a refused access";
    // A 32-bit read across a register word and an empty one marks the fault and keeps the register's half.
    Write32(a, 0x004, 0x1234ABCD);
    r = Access(a, 0x006, MEM_READ_32);
    EXPECT_EQ(r.busFault, 1);
    EXPECT_EQ(r.data32, 0xABCD0000u);

    // An image write across a register and a missing word: the register is written, the gap flagged.
    const uint8_t in[8] = {0, 0, 0, 0x21, 7, 7, 7, 7};
    uint8_t inFaults[8] = {};
    EXPECT_EQ(a.vtt_WriteInternalImage(in, 8, Top_ETpu_Target::CONTROL_SPACE, 0x004, inFaults), 0);
    EXPECT_EQ(Read32(a, 0x004), 0x21u);
    EXPECT_EQ(std::vector<uint8_t>(inFaults, inFaults + 8), (std::vector<uint8_t>{0, 0, 0, 0, 1, 1, 1, 1}));
    // A partial image write merges into the word; into a write-one-to-clear word it merges into 0.
    Write32(a, 0x00C, 0xAABBCCDD);
    EXPECT_EQ(a.vtt_WriteInternalImage(in + 3, 2, Top_ETpu_Target::CONTROL_SPACE, 0x00D, inFaults), 0);
    EXPECT_EQ(Read32(a, 0x00C), 0xAA2107DDu);
    a.SimChannels().cisr = 0xFFFFFFFF;
    EXPECT_EQ(a.vtt_WriteInternalImage(in + 3, 1, Top_ETpu_Target::CONTROL_SPACE, 0x203, inFaults), 0);
    EXPECT_EQ(a.SimChannels().clearCisr, 0x21u);
    EXPECT_EQ(a.vtt_WriteInternalImage(in, 8, Top_ETpu_Target::CONTROL_SPACE, 0x2FC, inFaults), 0);
    EXPECT_EQ(std::vector<uint8_t>(inFaults, inFaults + 8), std::vector<uint8_t>(8, 1));

    text = CaptureScreen([&] { EXPECT_EQ(a.vtt_ReadInternalImage(0xBFE, 4, 3, bytes, faults), 1); });
    EXPECT_NE(text.find("Bad acccess, vtt_ReadInternalImage()"), std::string::npos) << text;
    text = CaptureScreen([&] { EXPECT_EQ(a.vtt_WriteInternalImage(in, 1, 3, 0xC00, inFaults), 1); });
    EXPECT_NE(text.find("Bad acccess, vtt_WriteInternalImage()"), std::string::npos) << text;
}

TEST_F(HostRegisters, UnalignedAccessesSpanTwoWords) {
    ASSERT_EQ(Build(DataFile("ETpuPair.VrexBuild")), 0) << screen;
    ETpu_Sim_Target& a = Engine("A");
    ETpu_Sim_Target& b = Engine("B");
    // 0x240 is engine A's CIER, 0x244 engine B's.
    a.SimChannels().cier = 0x11223344;
    b.SimChannels().cier = 0x55667788;
    struct Read_Case {
        uint32_t offset, kind, value;
    };
    const Read_Case reads[] = {
        {0x241, MEM_READ_8, 0x22},        {0x242, MEM_READ_16, 0x3344},     {0x241, MEM_READ_16, 0x2233},
        {0x243, MEM_READ_16, 0x4455},     {0x243, MEM_READ_32, 0x44556677}, {0x242, MEM_READ_32, 0x33445566},
        {0x240, MEM_READ_32, 0x11223344},
    };
    for (const Read_Case& c : reads) {
        SCOPED_TRACE(c.offset * 100 + c.kind);
        const Mem_Access_Data r = Access(a, c.offset, c.kind);
        EXPECT_FALSE(r.Faulted());
        const uint32_t got = c.kind == MEM_READ_8 ? r.data8 : c.kind == MEM_READ_16 ? r.data16 : r.data32;
        EXPECT_EQ(got, c.value);
    }
    struct Write_Case {
        uint32_t offset, kind, value, cierA, cierB;
    };
    const Write_Case writes[] = {
        {0x243, MEM_WRITE_16, 0xABCD, 0x112233AB, 0xCD667788},
        {0x242, MEM_WRITE_32, 0xA1B2C3D4, 0x1122A1B2, 0xC3D47788},
        {0x245, MEM_WRITE_8, 0xEE, 0x11223344, 0x55EE7788},
        {0x241, MEM_WRITE_16, 0xABCD, 0x11ABCD44, 0x55667788},
    };
    for (const Write_Case& c : writes) {
        SCOPED_TRACE(c.offset * 100 + c.kind);
        a.SimChannels().cier = 0x11223344;
        b.SimChannels().cier = 0x55667788;
        EXPECT_FALSE(Access(a, c.offset, c.kind, c.value).Faulted());
        EXPECT_EQ(a.SimChannels().cier, c.cierA);
        EXPECT_EQ(b.SimChannels().cier, c.cierB);
    }
}

TEST_F(HostRegisters, AccessesPastTheRegisterSpaceAreRefused) {
    // A build that maps 4 KB of internal accesses: the map hands whole accesses up to 0xFFF.
    const std::string script =
        Replace(Replace(ReadText(DataFile("ETpu1.VrexBuild")), "0x0000, 0x0BFF, \"Host\"",
                        "0x0000, 0x0FFF, \"Host\""),
                "0x0C00, 0xFFFFFFFF, \"UnusedHost\"", "0x1000, 0xFFFFFFFF, \"UnusedHost\"");
    ASSERT_EQ(Build(WriteScript("WideHost.VrexBuild", script)), 0) << screen;
    ETpu_Sim_Target& a = Engine();
    struct Case {
        uint32_t offset, kind;
        const char* text;
    };
    const Case cases[] = {
        {0xBFF, MEM_READ_16, "Bad acccess, vtt_InternalMemAccess()"},
        {0xBFD, MEM_READ_32, "Bad acccess, vtt_InternalMemAccess()"},
        {0xBFE, MEM_WRITE_32, "Bad acccess, vtt_InternalMemAccess()"},
        {0xC00, MEM_READ_8, "Bad acccess, vtt_InternalMemAccess()"},
        {0x200, MEM_READ_24, "Non 32, 16, or 8-bit simulated access not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset * 100 + c.kind);
        Mem_Access_Data r;
        r.Set(c.offset, Top_ETpu_Target::CONTROL_SPACE, c.kind);
        CaptureScreen([&] { EXPECT_EQ(a.vtt_InternalMemAccess(r), 1); });
        Mem_Access_Data viaMap;
        const std::string text = CaptureScreen([&] { viaMap = Access(a, c.offset, c.kind); });
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
        EXPECT_TRUE(viaMap.Faulted());
    }
    const Mem_Access_Data last = Access(a, 0xBFA, MEM_READ_16);
    EXPECT_FALSE(last.Faulted()) << "the last half-word of the last channel block is still a register";
}

} // namespace
