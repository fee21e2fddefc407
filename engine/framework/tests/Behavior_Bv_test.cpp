// Master behaviour files (.BV): reading them back as the master of a verification.

#include "Behavior_Fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace behavior_fixture;
using fakes::CaptureScreen;

// Each test loads a .BV text into a fresh bench and compares what was stored through Master, so
// one expected list checks the number of entries, their order, their times and all four pin words
// at once.
class BvRead : public Behavior_Test {
protected:
    // The master's entries as "time-in-fs:W1/W2/W3" texts.
    static std::vector<std::string> Master(const Tpu_Sim_Behavior& b) {
        std::vector<std::string> out;
        int32_t index = 0;
        // A nonzero result means there is no entry to start from. The empty list returned then is
        // what the cases with an empty master expect.
        if (b.GetOldestIndex(index) != 0) {
            return out;
        }
        // The oldest entry is written out before NextIndex is asked for another, so a master of a
        // single entry still yields one text.
        do {
            const Time96 t = b.GetTime(index);
            uint32_t s[4];
            b.GetPins(index, s);
            // The shift drops the top 32 of the 96 time bits, so the text is exact only for times
            // below 2^64 fs, about 18446 seconds. The times used in these tests stay well under
            // that.
            out.push_back(fakes::Format("%llu:%X/%X/%X/%X",
                                        static_cast<unsigned long long>(t.Upper64()) << 32 | t.low, s[0],
                                        s[1], s[2], s[3]));
        } while (b.NextIndex(index) == 0);
        return out;
    }
};

TEST_F(BvRead, ADumpOfARunReadsBackAsTheSameTransitions) {
    Bench bench = MakeBench();
    const uint64_t period = target().GetClockPeriod();
    // The braces hold the numbers of the nodes that are high. Node 1 is bit 1 of the input word
    // (2), node 33 bit 1 of the output word (2), node 40 bit 8 of it (100), and node 64 is TCRCLK.
    // The last step lies at a clock count above 32 bits, so the first field of its line must
    // become 1.
    bench.Play({{Fs(0), {1}}, {Fs(3 * period), {1, 33}}, {Fs(0x1'0000'0002ull * period), {64, 40}}}, false);
    const std::string bv = folder.File("run.bv");
    ASSERT_EQ(bench.scope->WritePinDataDump(bv.c_str(), false), 0);
    EXPECT_EQ(ReadFile(bv), "0,00000000 0 00000000 00000002\n"
                            "0,00000003 0 00000002 00000002\n"
                            "1,00000002 1 00000100 00000000\n")
        << "count high and low, TCRCLK, the output word, the input word";

    Bench reader = MakeBench();
    reader.Reset(Pins{});
    ASSERT_EQ(reader.behavior->ReadBvFile(bv.c_str()), 0);
    // GetPins gives the words in the order of the file's columns, after a word 0 that stays zero
    // here: TCRCLK in word 1, outputs in word 2, inputs in word 3. Clock counts come back
    // multiplied by the period.
    EXPECT_EQ(Master(*reader.behavior),
              (std::vector<std::string>{"0:0/0/0/2", fakes::Format("%llu:0/0/2/2", 3ull * period),
                                        fakes::Format("%llu:0/1/100/0", 0x1'0000'0002ull * period)}));
    EXPECT_TRUE(reader.behavior->IsActive());
    EXPECT_TRUE(reader.behavior->IsMasterComplete());
    EXPECT_EQ(reader.behavior->GetMasterEndTime(), Fs(0x1'0000'0002ull * period));
    // Only nodes 0 to 64 are compared for this target: both full words and the single TCRCLK bit
    // of word 1.
    EXPECT_EQ(reader.behavior->CheckedMask(), (std::array<uint32_t, 4>{0, 1, 0xFFFFFFFF, 0xFFFFFFFF}));
}

TEST_F(BvRead, LinesAndTheStateAtClockZero) {
    const uint64_t p = target().GetClockPeriod();
    struct Case {
        const char* name;
        std::string text;
        int32_t result;
        std::vector<std::string> master;
        int32_t errors;
    };
    // A line at clock 0 is held back until the next one is seen. If that one is at clock 2, its
    // state takes over time 0 and no entry at clock 2 remains, so inputs 1 then 3 become the
    // single entry "0:0/0/0/3". With the second line at clock 3 both are kept. The errors field
    // serves twice, for the rise of the error counter and for the number of messages printed.
    const std::vector<Case> cases = {
        {"a second line at clock 2 replaces the state at 0",
         "0,00000000 0 00000000 00000001\n0,00000002 0 00000000 00000003\n0,00000009 0 00000000 00000000\n",
         0,
         {"0:0/0/0/3", fakes::Format("%llu:0/0/0/0", 9 * p)},
         0},
        {"a second line at another clock keeps both",
         "0,00000000 0 00000000 00000001\n0,00000003 0 00000000 00000003\n",
         0,
         {"0:0/0/0/1", fakes::Format("%llu:0/0/0/3", 3 * p)},
         0},
        {"a lone line at clock 0 is recorded at the end",
         "0,00000000 1 FFFFFFFF 00000001\n",
         0,
         {"0:0/1/FFFFFFFF/1"},
         0},
        {"a first line after clock 0 is not held",
         "0,00000004 0 00000000 00000001\n",
         0,
         {fakes::Format("%llu:0/0/0/1", 4 * p)},
         0},
        {"an empty line ends the file",
         "0,00000001 0 00000000 00000001\n\n0,00000002 0 00000000 00000003\n",
         0,
         {fakes::Format("%llu:0/0/0/1", p)},
         0},
        {"CR LF line ends",
         "0,00000001 0 00000000 00000001\r\n0,00000002 0 00000000 00000003\r\n",
         0,
         {fakes::Format("%llu:0/0/0/1", p), fakes::Format("%llu:0/0/0/3", 2 * p)},
         0},
        {"four numbers are malformed; the lines before stay",
         "0,00000001 0 00000000 00000001\n0,00000002 0 00000000\n0,00000003 0 00000000 00000003\n",
         1,
         {fakes::Format("%llu:0/0/0/1", p)},
         1},
        {"a sixth number goes unread",
         "0,00000001 0 00000000 00000001 7\n",
         0,
         {fakes::Format("%llu:0/0/0/1", p)},
         0},
        {"a line of words is malformed", "one two\n", 1, {}, 1},
        {"an empty file loads an empty master", "", 0, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A bench takes one master until its next reset, so each case needs its own, even though
        // the file name is reused.
        Bench bench = MakeBench();
        bench.Reset(Pins{});
        const std::string path = folder.File("case.bv");
        WriteFile(path, c.text);
        const int32_t errors = Errors();
        // Neither 0 nor 1, so a call that did not run cannot pass for an expected result.
        int32_t result = -1;
        const std::string said = CaptureScreen([&] { result = bench.behavior->ReadBvFile(path.c_str()); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(Master(*bench.behavior), c.master);
        EXPECT_EQ(Errors() - errors, c.errors);
        EXPECT_EQ(Count(said, "Malformed Behavior Verification (.BV) data file,  " + path), c.errors) << said;
        EXPECT_TRUE(bench.behavior->IsActive()) << "what was read stays loaded";
    }
}

TEST_F(BvRead, TheOtherKindsTakeThreeNumbersWithTheTpuChannelsAndTcr2) {
    Pin_Target tpu(manager, 1, 31, 0, "tpu");
    ASSERT_EQ(tpu.GetFamily(), 2);
    Tpu_Sim_Behavior behavior(tpu, nullptr);
    behavior.Reset();
    const std::string path = folder.File("tpu.bv");
    // Only three numbers here: count high, count low and one pin word. Its bits 0 to 15 are the
    // channels and bit 16 is TCR2, so 18001 sets channel 0, channel 15 and TCR2. They land in bits
    // 16, 31 and 15 of word 0, which makes 80018000; this is no plain shift of the word.
    WriteFile(path, "0,00000005 18001\n");
    ASSERT_EQ(behavior.ReadBvFile(path.c_str()), 0);
    EXPECT_EQ(
        Master(behavior),
        (std::vector<std::string>{fakes::Format("%llu:%X/0/0/0", 5ull * tpu.GetClockPeriod(), 0x80018000u)}))
        << "channel 0 (node 112) in bit 16, channel 15 (node 127) in bit 31, TCR2 (node 111) in bit 15";
    EXPECT_EQ(behavior.CheckedMask(), (std::array<uint32_t, 4>{0xFFFF8000, 0, 0, 0}));

    // The first object already holds a master and would refuse any file, so the five-number line
    // needs a second one to be rejected for its form.
    Tpu_Sim_Behavior wrong(tpu, nullptr);
    wrong.Reset();
    WriteFile(path, "0,00000005 0 00000000 00000001\n");
    const std::string said = CaptureScreen([&] { EXPECT_EQ(wrong.ReadBvFile(path.c_str()), 1); });
    EXPECT_NE(said.find("Malformed Behavior Verification (.BV) data file, "), std::string::npos) << said;
}

TEST_F(BvRead, LinesOfNineHundredNinetySevenCharacters) {
    Bench bench = MakeBench();
    bench.Reset(Pins{});
    const std::string first = "0,00000001 0 00000000 00000001";
    // The text is 30 characters long and 967 spaces fill it up to 997. The longer line below has
    // the same 997 in front, so its tail begins exactly at the cut; if the tail were read as a
    // line, an entry at clock 5 would show up.
    const std::string full = first + std::string(997 - first.size(), ' ');
    // A longer line is cut at 997 characters; what lies beyond is no line of its own.
    const std::string longer = "0,00000002 0 00000000 00000003" + std::string(967, ' ') + "0,00000005 1 1 1";
    WriteFile(folder.File("long.bv"), full + "\n" + longer + "\n0,00000003 0 00000000 00000000\n");
    ASSERT_EQ(bench.behavior->ReadBvFile(folder.File("long.bv").c_str()), 0);
    const uint64_t p = target().GetClockPeriod();
    EXPECT_EQ(Master(*bench.behavior), (std::vector<std::string>{fakes::Format("%llu:0/0/0/1", p),
                                                                 fakes::Format("%llu:0/0/0/3", 2 * p),
                                                                 fakes::Format("%llu:0/0/0/0", 3 * p)}));
}

TEST_F(BvRead, AMillionLinesFitAndOneMoreOverrunsTheMaster) {
    const std::string path = folder.File("big.bv");
    {
        std::FILE* file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        // The counts start at clock 1, which keeps the rule for a held line at clock 0 out of this
        // test. The output word alternates between 1 and 0, so neighbouring lines differ in state.
        for (uint32_t k = 1; k <= 1000000; ++k) {
            std::fprintf(file, "0,%08X 0 %08X 00000000\n", k, k & 1);
        }
        std::fclose(file);
    }
    Bench bench = MakeBench();
    bench.Reset(Pins{});
    ASSERT_EQ(bench.behavior->ReadBvFile(path.c_str()), 0);
    EXPECT_TRUE(bench.behavior->IsActive());
    // Preset to 1 so that the 0 expected below must have been written by GetStart, which returns
    // the number of entries and hands back the index of the first.
    uint64_t first = 1;
    EXPECT_EQ(bench.behavior->GetStart(first), 1000000);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(bench.behavior->GetMasterEndTime(), Fs(1000000ull * target().GetClockPeriod()));

    {
        // Appending keeps the million lines already there, so the only difference from the load
        // that succeeded is one line more.
        std::FILE* file = std::fopen(path.c_str(), "a");
        std::fprintf(file, "0,%08X 0 00000000 00000000\n", 1000001);
        std::fclose(file);
    }
    Bench over = MakeBench();
    over.Reset(Pins{});
    const int32_t errors = Errors();
    const std::string said = CaptureScreen([&] { EXPECT_EQ(over.behavior->ReadBvFile(path.c_str()), 1); });
    EXPECT_NE(said.find("Pin Buffer overrun by Behavior Verification (.BV) data file,  " + path),
              std::string::npos)
        << said;
    EXPECT_EQ(Errors(), errors + 1);
    // Unlike a malformed line, which leaves the entries before it loaded, an overrun discards the
    // whole master.
    EXPECT_FALSE(over.behavior->IsActive()) << "an overrun master is not loaded";
}

TEST_F(BvRead, ADumpIsRefusedOnceTransitionsHaveBeenOverwritten) {
    Bench bench = MakeBench();
    bench.Reset(Pins{});
    ASSERT_EQ(bench.scope->ResizePinBuffer(100), 0);
    for (uint32_t k = 1; k < 100; ++k) {
        // k & 1 is a node number here, not a level: node 0 and node 1 are high in turn, so every
        // call changes the pins. The 99 calls still lose nothing in a ring of 100.
        bench.Log(Fs(k * 1000000ull), Pins{static_cast<int32_t>(k & 1)});
    }
    const std::string path = folder.File("lap.bv");
    ASSERT_EQ(bench.scope->WritePinDataDump(path.c_str(), false), 0)
        << "one whole lap ending at 0 loses nothing";
    bench.Log(Fs(100 * 1000000ull), Pins{2});
    // The successful dump above left this file behind. It has to go first, or the last check could
    // not tell that a refused dump creates no file.
    std::remove(path.c_str());
    const std::string said =
        CaptureScreen([&] { EXPECT_EQ(bench.scope->WritePinDataDump(path.c_str(), false), 1); });
    EXPECT_NE(
        said.find("Pin transition data buffer has wrapped and is therefore missing pin transition data."),
        std::string::npos)
        << said;
    EXPECT_FALSE(std::ifstream(path).good());
}

TEST_F(BvRead, OneMasterUntilTheNextReset) {
    Bench bench = MakeBench();
    bench.Reset(Pins{});
    const std::string path = folder.File("m.bv");
    WriteFile(path, "0,00000001 0 00000000 00000001\n");
    ASSERT_EQ(bench.behavior->ReadBvFile(path.c_str()), 0);
    // A second load is counted as a failure, not as an error like a malformed or overrun file.
    // Both loaders share the one master, so the .EBV call is refused as well, before the content
    // of the file matters.
    const int32_t failures = Failures();
    std::string said = CaptureScreen([&] {
        EXPECT_EQ(bench.behavior->ReadBvFile(path.c_str()), 1);
        EXPECT_EQ(bench.behavior->RunEbvFile(path.c_str()), 1);
    });
    EXPECT_EQ(Count(said, "A behavior verification file (.BV or .EBV) has already been loaded"), 2) << said;
    EXPECT_EQ(Failures(), failures + 2);

    // Resetting the behavior object alone drops the master and makes room for the same file again.
    bench.behavior->Reset();
    EXPECT_FALSE(bench.behavior->IsActive());
    EXPECT_EQ(bench.behavior->ReadBvFile(path.c_str()), 0);

    Bench other = MakeBench();
    other.Reset(Pins{});
    said = CaptureScreen([&] { EXPECT_EQ(other.behavior->ReadBvFile(folder.File("none.bv").c_str()), 1); });
    EXPECT_NE(said.find("Unable to open the Behavior Verification file (.BV) for reading,  " +
                        folder.File("none.bv")),
              std::string::npos)
        << said;
    EXPECT_FALSE(other.behavior->IsActive());
}

} // namespace
