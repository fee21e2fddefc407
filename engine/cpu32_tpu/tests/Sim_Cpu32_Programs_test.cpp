// Cross-compiled programs run in the simulator: reference kernels whose records must equal those of the
// same ELF under qemu-user's 68020 model, and a program that calls the environment through TRAP #15.

#include "engine/cpu32_tpu/tests/Sim_Cpu32_Fixture.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolValue.h"
#include "engine/framework/trace/Top_Trace.h"
#include "engine/framework/views/Symbol_Evaluator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using cpu32_sim_test::Sim_Cpu32_Fixture;

// A full table of 256 four-byte vectors ends at 0x400, so the BGND word overwrites none of them.
constexpr uint32_t kBgndAt = 0x400;
constexpr uint32_t kStack = 0xF000;
// Big-endian layout: a flag mask in bytes 0-1, the CCR in 2-3, then D0, D1 and D2 with four bytes
// each.
constexpr uint32_t kRecordBytes = 16;

std::string RunFile(const std::string& name) {
    return std::string(VREX_CPU32_RUN_DIR) + "/" + name;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    // A file that cannot be opened yields an empty vector, so callers check the size before they
    // use the bytes.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t Be(const std::vector<uint8_t>& b, size_t at, size_t bytes) {
    uint32_t v = 0;
    for (size_t i = 0; i < bytes; ++i) {
        // No bounds check here: the caller must know that at + bytes lies within the vector.
        v = (v << 8) | b[at + i];
    }
    return v;
}

// The ELF under a vector table whose TRAP #0 leads to a BGND word; true when it loaded.
bool LoadUnderBgnd(Sim_Cpu32_Fixture& f, const std::string& elf, std::string& shown) {
    // Starts as a failure, so only a load_code that returned 0 counts as loaded.
    int32_t result = 1;
    shown = fakes::CaptureScreen([&] { result = f.cpu().load_code(elf.c_str()); });
    // The vectors go in after the load so that the program's image cannot replace them, and before
    // the reset, which reads the first two. TRAP #0 is vector 32, at 32 x 4 = 0x80.
    f.PokeLong(0, kStack);
    f.PokeLong(4, 0x10000);
    f.PokeLong(32 * 4, kBgndAt);
    f.PokeWords(kBgndAt, {Sim_Cpu32::BGND_WORD});
    f.cpu().vtt_Reset();
    return result == 0;
}

// The test framework makes a new object for each test, so each starts with its own simulator.
// Cases looping inside one test share it and depend on Load to set it up again.
class Cpu32Programs : public testing::Test, public Sim_Cpu32_Fixture {
protected:
    bool Load(const std::string& elf, std::string& shown) { return LoadUnderBgnd(*this, elf, shown); }
    // Steps until the BGND word stops the target; the number of steps, or -1 past the limit.
    int64_t RunToBgnd(int64_t limit) {
        for (int64_t n = 0; n < limit; ++n) {
            // The stopping step is not counted: a BGND met on the very first step returns 0, which
            // is why callers test for at least 0.
            if (Step() == 2) {
                return n;
            }
        }
        return -1;
    }
};

TEST_F(Cpu32Programs, ReferenceKernelsGiveTheRecordsOfTheReferenceModel) {
    for (const char* kernel : {"ARITH", "LOGIC", "SHIFT", "MULDIV", "BCD_BITS", "FLOW"}) {
        SCOPED_TRACE(kernel);
        const std::string elf = RunFile(std::string("reference_") + kernel + ".elf");
        const std::vector<uint8_t> expected = ReadFile(elf + ".qemu");
        ASSERT_GT(expected.size(), 0u) << "no reference output for " << elf;
        // Whole records only; this keeps the field reads below, up to byte 15 of a record, inside
        // both buffers.
        ASSERT_EQ(expected.size() % kRecordBytes, 0u);
        std::string shown;
        ASSERT_TRUE(Load(elf, shown)) << shown;
        ASSERT_GE(RunToBgnd(2000000), 0) << "the kernel did not reach its write";
        // The kernel's TRAP #0 went through vector 32, and the PC stays on the BGND word when it
        // stops the target.
        EXPECT_EQ(PC(), kBgndAt);
        // The kernel ends in a Linux system call: D0 is the call number, 4 for write, D2 the
        // buffer and D3 its length. The trap stops the run before anything is written, so the
        // records are taken from simulated memory.
        ASSERT_EQ(D(0), 4u) << "the write call";
        ASSERT_EQ(D(3), expected.size());
        std::vector<uint8_t> got(expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            // Single bytes, so the buffer may start at an odd address without an address fault.
            got[i] = static_cast<uint8_t>(Peek(D(2) + static_cast<uint32_t>(i), 1));
        }
        std::ostringstream differences;
        int32_t shownDifferences = 0;
        // Stops collecting after eight differing records to keep a failure readable.
        for (size_t at = 0; at < got.size() && shownDifferences < 8; at += kRecordBytes) {
            // The mask says which flags count. With mask 0x1E, a CCR of 0x15 matches a reference
            // of 0x14, since both leave 0x14. The mask itself and the twelve register bytes must
            // match exactly.
            const uint32_t mask = Be(expected, at, 2);
            const bool same = Be(got, at, 2) == mask &&
                              (Be(got, at + 2, 2) & mask) == (Be(expected, at + 2, 2) & mask) &&
                              std::equal(got.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                         got.begin() + static_cast<std::ptrdiff_t>(at + kRecordBytes),
                                         expected.begin() + static_cast<std::ptrdiff_t>(at + 4));
            if (!same) {
                ++shownDifferences;
                differences << std::hex << "record " << at / kRecordBytes << ": ccr " << Be(got, at + 2, 2)
                            << " d0 " << Be(got, at + 4, 4) << " d1 " << Be(got, at + 8, 4) << " d2 "
                            << Be(got, at + 12, 4) << "; reference ccr " << Be(expected, at + 2, 2) << " d0 "
                            << Be(expected, at + 4, 4) << " d1 " << Be(expected, at + 8, 4) << " d2 "
                            << Be(expected, at + 12, 4) << " (mask " << mask << ")\n";
            }
        }
        EXPECT_EQ(differences.str(), "");
    }
}

TEST_F(Cpu32Programs, Trap15WithBackdoorScriptingRunsTheBlockAndPushesNoFrame) {
    struct Case {
        uint32_t trapNumber; // as set_backdoor_scripting gives it; 0 leaves backdoor scripting off
        bool runs;
    };
    // TRAP #15 is vector 32 + 15 = 47, so 46 belongs to TRAP #14 and must leave this trap alone.
    // The row without scripting comes first because nothing in the loop switches scripting off
    // again.
    for (const Case c : {Case{0, false}, Case{46, false}, Case{47, true}}) {
        SCOPED_TRACE(c.trapNumber);
        std::string shown;
        ASSERT_TRUE(Load(RunFile("backdoor.elf"), shown)) << shown;
        if (c.trapNumber != 0) {
            ASSERT_EQ(cpu().EnableBackdoorScripting(c.trapNumber, 0), 0);
        }
        shown = fakes::CaptureScreen([&] {
            // Runs only while the PC is in the program's own range. An ordinary trap goes to
            // Handler(47) = 0x202F0, which ends the loop before a word of the handler executes; 64
            // steps bound a run that does neither.
            for (int n = 0; n < 64 && PC() >= 0x10000 && PC() < 0x20000; ++n) {
                if (Step() == 2) {
                    break;
                }
            }
        });
        EXPECT_EQ(shown.find("the backdoor ran") != std::string::npos, c.runs) << shown;
        if (c.runs) {
            EXPECT_EQ(A(7), kStack) << "no frame";
            // The PC rests on the BGND word that follows the trap, so execution went on in line.
            EXPECT_EQ(Peek(PC(), 2), Sim_Cpu32::BGND_WORD) << "stopped on the word after the trap";
            EXPECT_GE(PC(), 0x10000u);
        } else {
            EXPECT_EQ(PC(), Handler(47)) << "the trap's own exception";
            // The normal trap frame is four words: SR, a two-word return address and the
            // format/vector word.
            EXPECT_EQ(A(7), kStack - 8);
        }
    }
}

TEST_F(Cpu32Programs, AtASourceBreakpointTheLocalsAreReadInTheFrameOfA6) {
    const std::string source = std::string(VREX_TEST_DATA_DIR) + "/cpu32_locals.c";
    std::ifstream in(source);
    uint32_t line = 0;
    // Lines count from 1, so 0 means that the marker text was not found. Finding the line by its
    // text lets the source be edited without changing this test.
    uint32_t breakLine = 0;
    for (std::string text; std::getline(in, text);) {
        ++line;
        if (text.find("the breakpoint's line") != std::string::npos) {
            breakLine = line;
        }
    }
    ASSERT_NE(breakLine, 0u);
    std::string shown;
    ASSERT_TRUE(Load(RunFile("locals.elf"), shown)) << shown;
    SymbolTable* table = nullptr;
    for (SymbolTable* t = cpu().GetSymbolTables().FirstTable(); t; t = cpu().GetSymbolTables().NextTable()) {
        const std::string name = t->GetFileName() ? t->GetFileName() : "";
        // Compares the last 14 characters, the length of the file name, because the recorded name
        // may carry a directory.
        if (name.size() >= 14 && name.compare(name.size() - 14, 14, "cpu32_locals.c") == 0) {
            table = t;
        }
    }
    ASSERT_NE(table, nullptr);
    uint32_t addresses[4] = {};
    // One source line can have several code addresses; the run below watches the first.
    ASSERT_GE(table->LineToAddresses(breakLine, addresses, 4, false), 1);
    const std::vector<uint8_t> elf = ReadFile(RunFile("locals.elf"));
    // In a 32-bit ELF header the entry address occupies bytes 24 to 27, so 28 bytes must be
    // present.
    ASSERT_GE(elf.size(), 28u);
    Set(cpu32_reg::REG_PC, Be(elf, 24, 4)); // the ELF header's entry
    Set(cpu32_reg::REG_SSP, kStack);
    // The fourth time the breakpoint is hit, 1 + 2 + 3 has been summed.
    int32_t hits = 0;
    // The hit count is tested before Step is called, so after the fourth hit nothing more executes
    // and the PC stays on the line. A step that returns anything but 0 ends the run too.
    for (int32_t steps = 0; steps < 1000 && hits < 4 && Step() == 0; ++steps) {
        hits += PC() == addresses[0] ? 1 : 0;
    }
    ASSERT_EQ(hits, 4) << "the run reaches the line";
    auto text = [&](const char* expression) {
        char buffer[128] = "";
        SymbolValue value;
        Evaluate(value, expression, nullptr, -1, 0, nullptr, buffer, sizeof buffer, 0, nullptr, nullptr,
                 cpu(), manager, nullptr, nullptr, 0, nullptr, nullptr, 0);
        return std::string(buffer);
    };
    // The line has not yet executed for i = 4, so total still holds 1 + 2 + 3 = 6. The text is the
    // decimal value, a tab, then the hexadecimal one.
    EXPECT_EQ(text("total"), "6\t0x6");
    EXPECT_EQ(text("i"), "4\t0x4") << "a local of the loop's block";
    // The frame is A6's: the local lies between the stack pointer and A6.
    const std::string address = text("&total");
    // strtoul stops at the first character that is no hex digit, so the text after the address
    // does no harm.
    const uint32_t at = static_cast<uint32_t>(std::strtoul(address.c_str(), nullptr, 16));
    EXPECT_NE(address.find("stack-relative"), std::string::npos) << address;
    EXPECT_LT(at, A(6)) << address;
    EXPECT_GE(at, A(7)) << address;
}

} // namespace

namespace {

// One simulator of a pair that runs the same kernel, over RAM with wait states of its own.
struct Window_Side : Sim_Cpu32_Fixture {
    explicit Window_Side(bool windows) {
        // The one difference between the two sides; everything after it must be set up alike or
        // the comparison means nothing.
        cpu().UseMemoryWindows(windows);
        // A traced access takes the map's path either way.
        cpu().GetTrace().SetOption(0xFFFFFFFFu, false);
        map().SetBlockAttr("Ram", 0xFF, MEM_ALL_KINDS, BLOCK_ATTR_TIMING, 1, 3);
    }
    bool Load(const std::string& elf) {
        std::string shown;
        return LoadUnderBgnd(*this, elf, shown);
    }
    // What a user can see after a step: registers, time and the bus records.
    std::string State() {
        std::ostringstream out;
        out << std::hex << PC() << ' ' << SR();
        for (int32_t n = 0; n < 8; ++n) {
            out << ' ' << D(n) << ' ' << A(n);
        }
        // The time is part of the text, so two sides that reach the same registers with different
        // bus cycles still differ.
        const Time96 t = cpu().GetTime();
        out << " t" << t.high << ':' << t.middle << ':' << t.low;
        for (const Cpu32Operand* op :
             {&cpu().GetFetch(), &cpu().GetSource(), &cpu().GetDestRead(), &cpu().GetDestWrite()}) {
            out << " [" << op->busCycles << ' ' << op->address << ' ' << op->value32 << ' '
                << int{op->addressValid} << ']';
        }
        return out.str();
    }
};

TEST(Cpu32WindowReference, WindowsAndTheMapsRequestsGiveTheSameStepByStep) {
    for (const char* kernel : {"FLOW", "MULDIV"}) {
        SCOPED_TRACE(kernel);
        const std::string elf = RunFile(std::string("reference_") + kernel + ".elf");
        // Two complete simulators, each with its own memory and clock, run in lockstep.
        Window_Side fast(true);
        Window_Side plain(false);
        ASSERT_TRUE(fast.Load(elf));
        ASSERT_TRUE(plain.Load(elf));
        int64_t steps = 0;
        bool stopped = false;
        std::string mismatch;
        fakes::CaptureScreen([&] {
            for (; steps < 400000 && !stopped && mismatch.empty(); ++steps) {
                if (steps == 50) {
                    // A changed layout: both take the new wait states from here on.
                    for (Window_Side* side : {&fast, &plain}) {
                        // Changes the timing in mid-run, after the fast side has already been
                        // accessing this block, so timing it kept from before the change would
                        // show up as a mismatch in time.
                        side->map().SetBlockAttr("Ram", 0xFF, MEM_ALL_KINDS, BLOCK_ATTR_TIMING, 0, 5);
                    }
                }
                const int32_t r1 = fast.Step();
                const int32_t r2 = plain.Step();
                const std::string s1 = fast.State();
                const std::string s2 = plain.State();
                // Compared after each step, so the message names the first step that diverges
                // instead of a later consequence.
                if (r1 != r2 || s1 != s2) {
                    mismatch = "step " + std::to_string(steps) + ": " + s1 + "\n  vs " + s2;
                }
                stopped = r1 == 2;
            }
        });
        EXPECT_EQ(mismatch, "");
        EXPECT_TRUE(stopped);
        // The counter passes 50 only if the pass that changes the timing ran; a shorter kernel
        // would leave that part untested.
        EXPECT_GT(steps, 50);
        // State holds only the last accesses, so the memory is compared as well. Steps of four
        // keep each read aligned.
        for (uint32_t at = 0; at < 0x20000; at += 4) {
            ASSERT_EQ(fast.Peek(at, 4), plain.Peek(at, 4)) << std::hex << at;
        }
    }
}

TEST(Cpu32WindowReference, OddBytesAndAFaultingOddWordAgreeWithTheMapsRequests) {
    Window_Side fast(true);
    Window_Side plain(false);
    for (Window_Side* side : {&fast, &plain}) {
        // move.b d0,(a0); move.b (a0)+,d1; move.w (a0),d2; subq.l #1,a0; move.w (a0),d3 (an address error)
        side->Program({0x1080, 0x1218, 0x3410, 0x5388, 0x3610, 0x4E71});
        // Starts odd: the byte write and read at 0x3001 are legal and the increment leaves A0 at
        // 0x3002 for the aligned word. The subtraction makes it odd again for the word read that
        // must fault.
        side->SetA(0, 0x3001);
        side->SetD(0, 0x5A);
        side->PokeWords(0x3002, {0x1234});
    }
    fakes::CaptureScreen([&] {
        // The program faults on its fifth step; the remaining three follow the exception on both
        // sides.
        for (int32_t step = 0; step < 8; ++step) {
            EXPECT_EQ(fast.Step(), plain.Step()) << step;
            EXPECT_EQ(fast.State(), plain.State()) << step;
        }
    });
    EXPECT_EQ(fast.Peek(0x3001, 1), 0x5Au);
    EXPECT_EQ(fast.D(1), 0x5Au);
    // A word move changes only the low half of D2, so the upper half is masked off.
    EXPECT_EQ(fast.D(2) & 0xFFFF, 0x1234u);
}

// A step's accesses are charged to the time before anything looks at it: the first step or exception
// record of each step stamps the start plus the cycles of the fetches and the source read so far.
TEST(Cpu32WindowReference, StepAndExceptionRecordsStampTheCyclesSpentBeforeThem) {
    Window_Side fast(true);
    Window_Side plain(false);
    for (Window_Side* side : {&fast, &plain}) {
        // Only these two kinds are switched on again after Window_Side turned all of them off, so
        // access records cannot come first in a step.
        side->cpu().GetTrace().SetKindOption(TRACE_STEP, true);
        side->cpu().GetTrace().SetKindOption(TRACE_EXCEPTION, true);
        // move.l (a0),d1; move.w 4(a0),d2; move.w (a1),d3 (an address error, its handler a trap #3); nop
        side->Program({0x2210, 0x3428, 0x0004, 0x3611});
        side->SetA(0, 0x3000);
        // 0x3005 is odd, so the third instruction raises the address error, vector 3. The handler
        // there is a TRAP #3, vector 35, whose handler is the NOP.
        side->SetA(1, 0x3005);
        side->PokeWords(Window_Side::Handler(3), {0x4E43});
        side->PokeWords(Window_Side::Handler(35), {0x4E71});
    }
    // The first record expected of each step: two moves, the address error, the trap, the NOP.
    const int32_t kinds[] = {TRACE_STEP, TRACE_STEP, TRACE_EXCEPTION, TRACE_EXCEPTION, TRACE_STEP};
    fakes::CaptureScreen([&] {
        for (Window_Side* side : {&fast, &plain}) {
            SCOPED_TRACE(side == &fast ? "windows" : "map");
            Sim_Cpu32& cpu = side->cpu();
            Top_Trace& trace = cpu.GetTrace();
            for (int32_t step = 0; step < 5; ++step) {
                // The top is the slot that the next record will take, so after the step this index
                // names the first record the step wrote.
                const int32_t first = trace.GetTop();
                Time96 expected = cpu.GetTime();
                EXPECT_EQ(side->Step(), 0) << step;
                ASSERT_GT(trace.GetTop(), first) << step;
                const TraceRecord& r = trace.GetSlot(static_cast<uint32_t>(first));
                EXPECT_EQ(r.kind, static_cast<uint32_t>(kinds[step])) << step;
                // Read after the step, when the operands hold that step's bus cycles. If the
                // record were stamped before they were charged, its time would equal the start.
                const uint32_t cycles =
                    static_cast<uint32_t>(cpu.GetFetch().busCycles + cpu.GetSource().busCycles);
                EXPECT_GT(cycles, 0u) << step;
                Time96::AddProduct(expected, cycles, cpu.GetClockPeriod());
                EXPECT_EQ(r.time.middle, expected.middle) << step;
                EXPECT_EQ(r.time.low, expected.low) << step;
            }
        }
    });
    EXPECT_EQ(fast.State(), plain.State());
    // 0x20230 + 2: past the NOP, so both exceptions were taken through their vectors.
    EXPECT_EQ(fast.PC(), Window_Side::Handler(35) + 2);
}

} // namespace
