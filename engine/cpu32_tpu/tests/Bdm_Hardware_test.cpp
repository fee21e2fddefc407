/*
 * Drives Bdm32_Hardware against a board simulated by the test driver and checks both what the
 * calls return and what the board then holds. Calls on hw travel over the link, while Dx talks to
 * the driver directly: it prepares memory, cable and failures beforehand and reads memory and
 * registers afterwards, so a faulty write cannot be masked by an equally faulty read. Both
 * fixtures configure and restore the driver, construct the hardware and pulse reset before a test
 * body runs, and restore the driver again at the end. CaptureScreen collects the text a call
 * shows, so that warnings can be checked or kept out of the output.
 */
#include "engine/cpu32_tpu/Bdm_Hardware.h"

#include "engine/cpu32_tpu/Bdm_Parallel_Port.h"
#include "engine/cpu32_tpu/Top_Cpu32.h"
#include "engine/cpu32_tpu/tests/Bdm_Test_Driver.h"
#include "engine/framework/memory/Mem_Access_Data.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/Settings_Is_Table.h"
#include "platform/win/MessageBox.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using bdm_test::Dx;
using fakes::CaptureScreen;

constexpr int32_t kOwner = 3;
// Used both to construct the hardware and in the Dx calls; the two must agree, or the tests would
// prepare one board and exercise another.
constexpr int32_t kPort = 0;

// Records the memory accesses a block transfer makes.
class Logged_Hardware : public Bdm32_Hardware {
public:
    using Bdm32_Hardware::Bdm32_Hardware;
    // The override logs first and then delegates, so an access that fails still leaves an entry.
    // Lower case marks reads and upper case writes, with the address in decimal: a byte read at
    // 0x3001 becomes "b12289". The tests see accesses made inside MemAccess and the block
    // transfers because those reach memory through these virtual methods.
    uint32_t ReadByte(uint32_t address, int32_t space) override {
        log.push_back("b" + std::to_string(address));
        return Bdm32_Hardware::ReadByte(address, space);
    }
    uint32_t ReadWord(uint32_t address, int32_t space) override {
        log.push_back("w" + std::to_string(address));
        return Bdm32_Hardware::ReadWord(address, space);
    }
    void WriteByte(uint32_t address, uint32_t value, int32_t space) override {
        log.push_back("B" + std::to_string(address));
        Bdm32_Hardware::WriteByte(address, value, space);
    }
    void WriteWord(uint32_t address, uint32_t value, int32_t space) override {
        log.push_back("W" + std::to_string(address));
        Bdm32_Hardware::WriteWord(address, value, space);
    }
    // Grows for the life of the object. A test that compares the whole log must clear it first or
    // account for everything since SetUp.
    std::vector<std::string> log;
};

// Fixture for the command-level tests: it starts them with a known stack and program counter and
// with the CPU in background mode, where it accepts BDM commands.
class Bdm_Commands : public testing::Test {
protected:
    // The order matters. The vectors have to be in memory before ResetPulse, because the CPU
    // fetches its stack pointer and PC from addresses 0 and 4 when it leaves reset. RestoreAll
    // comes before Poke so that it cannot undo the vectors.
    void SetUp() override {
        bdm_test::ConfigureDriver(true);
        bdm_test::RestoreAll();
        // The reset vectors: stack at 0x8000, code at 0x1000.
        Poke(0, {0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x10, 0x00});
        // Filled in by the constructor, which has no return value to report a failed set-up with.
        // It starts as false, so a constructor that left it alone would fail the assertion.
        bool success = false;
        hw = std::make_unique<Logged_Hardware>(nullptr, kOwner, kPort, success);
        ASSERT_TRUE(success);
        ASSERT_TRUE(hw->HasPort());
        hw->ResetPulse();
        ASSERT_EQ(Dx(kPort, dx_test::BACKGROUND), 1);
    }
    void TearDown() override {
        // The hardware goes before the driver is restored, so no object is still using the port
        // when its state changes underneath.
        hw.reset();
        // A test's message box handler may capture that test's locals by reference, as the link
        // recovery test does. Removing it keeps later tests from calling into variables that no
        // longer exist.
        win::SetMessageBoxService({});
        bdm_test::RestoreAll();
    }
    // Writes through the driver one byte at a time and bypasses hw, so preparing memory adds
    // nothing to the log, the counters or the error count.
    static void Poke(uint32_t address, const std::vector<uint8_t>& bytes) {
        for (size_t k = 0; k < bytes.size(); ++k) {
            Dx(kPort, dx_test::WRITE_MEMORY, address + k, bytes[k]);
        }
    }
    static uint32_t Peek(uint32_t address) {
        return static_cast<uint32_t>(Dx(kPort, dx_test::READ_MEMORY, address));
    }
    static uint32_t Reg(int32_t id) { return static_cast<uint32_t>(Dx(kPort, dx_test::READ_REGISTER, id)); }

    std::unique_ptr<Logged_Hardware> hw;
};

// Writes a full register set through the link, checks samples of it on the board itself, then
// reads it back through the link. The direct check matters because a write and a read that mix up
// registers in the same way would still round trip.
TEST_F(Bdm_Commands, RegisterSetRoundTripsThroughTheBoard) {
    Bdm_Registers in;
    in.pc = 0x1234;
    in.vbr = 0x400;
    in.ssp = 0x7000;
    in.usp = 0x6000;
    in.sfc = 5;
    in.dfc = 5;
    // Seven address registers only: A7 is the stack pointer, which the set carries separately as
    // ssp and usp.
    for (uint32_t n = 0; n < 7; ++n) {
        in.a[n] = 0xA0000 + n;
    }
    for (uint32_t n = 0; n < 8; ++n) {
        // Gives each register its own value in all four bytes, so swapped registers or bytes show
        // up. For n = 7 the sum is 0xD0000000 + 0x07070707 = 0xD7070707.
        in.d[n] = 0xD0000000u + n * 0x01010101u;
    }
    // Keeps the supervisor bit 0x2000 set along with interrupt mask 7 and some condition flags, so
    // the status register has a recognisable pattern in both halves.
    in.sr = 0x2715;
    EXPECT_EQ(hw->WriteRegisterSet(in), 0);
    EXPECT_EQ(Reg(cpu32_reg::REG_PC), 0x1234u);
    EXPECT_EQ(Reg(cpu32_reg::REG_D0 + 7), 0xD7070707u);
    EXPECT_EQ(Reg(cpu32_reg::REG_A0 + 6), 0xA0006u);
    Bdm_Registers out;
    EXPECT_EQ(hw->ReadRegisterSet(out), 0);
    EXPECT_EQ(out.pc, in.pc);
    EXPECT_EQ(out.vbr, in.vbr);
    EXPECT_EQ(out.ssp, in.ssp);
    EXPECT_EQ(out.usp, in.usp);
    EXPECT_EQ(out.sr, in.sr);
    for (uint32_t n = 0; n < 7; ++n) {
        EXPECT_EQ(out.a[n], in.a[n]) << n;
    }
    for (uint32_t n = 0; n < 8; ++n) {
        EXPECT_EQ(out.d[n], in.d[n]) << n;
    }
    EXPECT_EQ(hw->ReadPc(), 0x1234);
    EXPECT_EQ(hw->GetCounter(bdm_count::REG_SET_READS), 1u);
    EXPECT_EQ(hw->GetCounter(bdm_count::REG_SET_WRITES), 1u);
    // Reading the whole set also delivers the PC but does not count here; only the single ReadPc
    // call does.
    EXPECT_EQ(hw->GetCounter(bdm_count::PC_READS), 1u);
    EXPECT_EQ(hw->GetErrorCount(), 0u);
}

TEST_F(Bdm_Commands, RetriesCountAnErrorSilentlyOrWarnAsTheOperationSays) {
    struct Case {
        const char* what;
        uint32_t word;
        // Number of consecutive tries the driver is told to fail, so the first one that can
        // succeed is failures + 1: a value of 4 means the fifth attempt.
        int64_t failures;
        // Expected rise of the error count during the case, not its total, since the count
        // accumulates over the whole table.
        uint32_t errors;
        const char* warning; // nullptr: none
    };
    // Register reads get five tries and memory reads three. Using the last try already counts as
    // one error even when it succeeds: 4 failures on a register or 2 on a memory read give 1.
    // Running out of tries still gives 1, not one per failed try. Memory reads differ from the
    // others in that their error comes without a warning.
    const Case cases[] = {
        {"register, second attempt", bdm_frame::READ_D + 2, 1, 0, nullptr},
        {"register, fourth attempt", bdm_frame::READ_D + 2, 3, 0, nullptr},
        {"register, fifth attempt", bdm_frame::READ_D + 2, 4, 1, "Unknown BDM Port Error, GetOneReg()"},
        {"register, no attempt", bdm_frame::READ_D + 2, 5, 1, "Unknown BDM Port Error, GetOneReg()"},
        {"register write, fifth attempt", bdm_frame::WRITE_D + 2, 4, 1,
         "Unknown BDM Port Error, PutOneReg()"},
        {"memory read, second attempt", bdm_frame::READ_WORD, 1, 0, nullptr},
        {"memory read, third attempt", bdm_frame::READ_WORD, 2, 1, nullptr},
        {"memory read, no attempt", bdm_frame::READ_WORD, 3, 1, nullptr},
        {"memory write, fifth attempt", bdm_frame::WRITE_WORD, 4, 1, "Unknown BDM Port Error, PutMemWord()"},
    };
    Poke(0x2000, {0xBE, 0xEF});
    for (const Case& c : cases) {
        // Puts D2 back to a known value before failures are armed. A read case can then recognise
        // it, and a write case must visibly replace it with 0x55667788.
        hw->PutOneReg(bdm_frame::WRITE_D + 2, 0x11223344);
        const uint32_t before = hw->GetErrorCount();
        Dx(kPort, dx_test::FAIL_AFTER_WORD, c.failures, c.word);
        uint32_t value = 0;
        const std::string shown = CaptureScreen([&] {
            if (c.word == bdm_frame::READ_D + 2) {
                value = hw->GetOneReg(c.word);
            } else if (c.word == bdm_frame::WRITE_D + 2) {
                hw->PutOneReg(c.word, 0x55667788);
            } else if (c.word == bdm_frame::READ_WORD) {
                value = hw->ReadWord(0x2000, 5);
            } else {
                hw->WriteWord(0x2000, 0xBEEF, 5);
            }
        });
        // Disarms whatever failures are left, so the checks below and the next case's preparation
        // run over a working link.
        Dx(kPort, dx_test::FAIL_AFTER_WORD, 0, 0);
        EXPECT_EQ(hw->GetErrorCount() - before, c.errors) << c.what;
        if (c.errors != 0) {
            EXPECT_EQ(hw->GetErrorFlag(), 1) << c.what;
        }
        if (c.warning) {
            EXPECT_NE(shown.find(c.warning), std::string::npos) << c.what << ": " << shown;
        } else {
            EXPECT_EQ(shown.find("Unknown BDM Port Error"), std::string::npos) << c.what << ": " << shown;
        }
        // With 5 failures no try succeeds, so the value is left unchecked; up to 4 the register
        // contents must arrive intact, even in the case that counts an error.
        if (c.failures < 5 && c.word == bdm_frame::READ_D + 2) {
            EXPECT_EQ(value, 0x11223344u) << c.what;
        }
        if (c.word == bdm_frame::READ_WORD) {
            // Two failures leave the third and last try to deliver 0xBEEF; three use up all tries,
            // and the caller gets the FAILED_READ marker instead of data.
            EXPECT_EQ(value, c.failures < 3 ? 0xBEEFu : bdm_frame::FAILED_READ) << c.what;
        }
        if (c.word == bdm_frame::WRITE_D + 2) {
            EXPECT_EQ(Reg(cpu32_reg::REG_D0 + 2), 0x55667788u) << c.what;
        }
        // The link is sound again after every case.
        EXPECT_EQ(hw->bdm_resync(0), 0) << c.what;
    }
}

// Each failed access raises the error count by exactly one. The read also reports through its
// return value, whereas WriteByte returns nothing, so its failure is visible only in the error
// state.
TEST_F(Bdm_Commands, AnUnmappedAddressFailsTheReadAndTheWrite) {
    const uint32_t before = hw->GetErrorCount();
    EXPECT_EQ(hw->ReadWord(0x300000, 5), bdm_frame::FAILED_READ);
    EXPECT_EQ(hw->GetErrorFlag(), 1);
    EXPECT_EQ(hw->GetErrorCount(), before + 1);
    hw->WriteByte(0x300000, 1, 5);
    EXPECT_EQ(hw->GetErrorCount(), before + 2);
}

TEST_F(Bdm_Commands, LinkRecoveryAsksUntilTheCableAnswersAndCancelEndsTheProcess) {
    int32_t asked = 0;
    std::string text;
    std::string caption;
    // Plays the user: it answers OK every time but reconnects the cable only at the second
    // question. That makes bdm_resync ask, fail once more, ask again and then succeed, which is
    // why asked ends at 2.
    win::SetMessageBoxService([&](void*, const char* t, const char* c, uint32_t type) {
        text = t;
        caption = c;
        // The low four bits of the type select the buttons; the mask leaves icon and other flags
        // out of the comparison.
        EXPECT_EQ(type & 0xFu, win::MB_OKCANCEL);
        if (++asked == 2) {
            Dx(kPort, dx_test::CABLE, 1, 1);
        }
        return win::IDOK;
    });
    Dx(kPort, dx_test::CABLE, 0, 0);
    EXPECT_EQ(hw->bdm_resync(0), 0);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(text,
              "The BDM connection between the parallel port and the target\nappears to be broken.\n\nPlease "
              "check the connection.\n\nHit Ok to retry or Cancel to exit . . .");
    EXPECT_EQ(caption, "?");
    // The block runs in a child process, so ending it there does not end the test run. The
    // _Exit(0) is reached only if bdm_resync returns after Cancel, and its code 0 then fails the
    // expected 255.
    EXPECT_EXIT(
        {
            win::SetMessageBoxService(
                [](void*, const char*, const char*, uint32_t) { return win::IDCANCEL; });
            Dx(kPort, dx_test::CABLE, 0, 0);
            hw->bdm_resync(0);
            std::_Exit(0);
        },
        testing::ExitedWithCode(255), "");
}

TEST_F(Bdm_Commands, CalibrationFindsTheShortestWorkingDelay) {
    Dx(kPort, dx_test::MIN_DELAY, 10);
    EXPECT_EQ(hw->Calibrate(0), 0);
    // The delay found is stretched by half and 15 is added, in integer arithmetic: 10 gives 60 / 2
    // = 30, and 101 below gives 333 / 2 = 166.
    EXPECT_EQ(hw->GetSendDelay(), (3 * 10 + 30) / 2);
    Dx(kPort, dx_test::MIN_DELAY, 101);
    EXPECT_EQ(hw->Calibrate(1), 0);
    EXPECT_EQ(hw->GetSendDelay(), (3 * 101 + 30) / 2);
    // A test frame that never passes: the warning and 1.5 times the top of the search plus 15.
    Dx(kPort, dx_test::BOARD, 0);
    int32_t result = -1;
    std::string shown = CaptureScreen([&] { result = hw->Calibrate(1); });
    EXPECT_EQ(result, 0);
    // The same formula with the search's upper end of 32768: (98304 + 30) / 2 = 49167. Calibrate
    // still returns 0, because falling back to a default is not treated as a failure.
    EXPECT_EQ(hw->GetSendDelay(), 49167);
    EXPECT_NE(shown.find("Unable to calibrate the BDM port.\nThe default values will be used instead"),
              std::string::npos);
    // With flag 0 the link is recovered first; one that cannot be ends the calibration with 1 and no
    // calibration warning.
    hw->SetSendDelay(55);
    shown = CaptureScreen([&] { result = hw->Calibrate(0); });
    EXPECT_EQ(result, 1);
    EXPECT_NE(shown.find("The BDM Port is broken and attempts to fix it failed"), std::string::npos);
    const size_t first = shown.find("Unable to calibrate");
    // The recovery's own calibrations (flag 1) warn three times; the outer one never does.
    size_t count = 0;
    // Searching again from at + 1 steps past the match just found, so each warning is counted
    // once.
    for (size_t at = first; at != std::string::npos; at = shown.find("Unable to calibrate", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 3u);
}

TEST_F(Bdm_Commands, MemAccessOfEveryWidth) {
    Poke(0x3000,
         {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE});
    Mem_Access_Data r;
    r.Set(0x3001, 5, MEM_READ_8);
    hw->MemAccess(r);
    EXPECT_EQ(r.data8, 0x23);
    r.Set(0x3002, 5, MEM_READ_16);
    hw->MemAccess(r);
    EXPECT_EQ(r.data16, 0x4567);
    r.Set(0x3000, 5, MEM_READ_32);
    hw->MemAccess(r);
    EXPECT_EQ(r.data32, 0x01234567u);
    // A 32-bit read is made of four byte reads from the highest address down, 0x3003 to 0x3000.
    // The log is compared here, before the wider reads add their own entries.
    EXPECT_EQ(hw->log,
              (std::vector<std::string>{"b12289", "w12290", "b12291", "b12290", "b12289", "b12288"}));
    r.Set(0x3000, 5, MEM_READ_64);
    hw->MemAccess(r);
    // Element 0 holds the bytes at the lowest address, with the most significant byte first, and
    // later elements follow in address order. For 128 bits, element 2 therefore starts at 0x3008
    // and reads 0x10325476.
    EXPECT_EQ(r.data64[0], 0x01234567u);
    EXPECT_EQ(r.data64[1], 0x89ABCDEFu);
    r.Set(0x3000, 5, MEM_READ_128);
    hw->MemAccess(r);
    EXPECT_EQ(r.data128[2], 0x10325476u);
    EXPECT_EQ(r.data128[3], 0x98BADCFEu);
    EXPECT_FALSE(r.Faulted());

    Mem_Access_Data w;
    w.Set(0x4000, 5, MEM_WRITE_32);
    w.data32 = 0xCAFEF00D;
    hw->MemAccess(w);
    EXPECT_EQ(Peek(0x4000), 0xCAu);
    EXPECT_EQ(Peek(0x4003), 0x0Du);
    w.Set(0x4010, 5, MEM_WRITE_64);
    w.data64[0] = 0x11223344;
    w.data64[1] = 0x55667788;
    hw->MemAccess(w);
    EXPECT_EQ(Peek(0x4010), 0x11u);
    EXPECT_EQ(Peek(0x4013), 0x44u);
    EXPECT_EQ(Peek(0x4014), 0x55u);
    EXPECT_EQ(Peek(0x4017), 0x88u);
    w.Set(0x4020, 5, MEM_WRITE_128);
    w.data128[0] = 0xA0A1A2A3;
    w.data128[3] = 0xB0B1B2B3;
    hw->MemAccess(w);
    EXPECT_EQ(Peek(0x4020), 0xA0u);
    EXPECT_EQ(Peek(0x402F), 0xB3u);
    w.Set(0x4031, 5, MEM_WRITE_8);
    w.data8 = 0x5A;
    hw->MemAccess(w);
    w.Set(0x4032, 5, MEM_WRITE_16);
    w.data16 = 0x1234;
    hw->MemAccess(w);
    EXPECT_EQ(Peek(0x4031), 0x5Au);
    EXPECT_EQ(Peek(0x4032), 0x12u);
    EXPECT_EQ(Peek(0x4033), 0x34u);
    // One request of each width was made, so each counter stands at 1. The byte reads that make up
    // the 32-bit read do not count as 8-bit reads, and the 64 and 128-bit requests count in none
    // of these. The failing read below comes after this loop because it is a second 8-bit request.
    for (uint32_t which : {bdm_count::READS_8, bdm_count::READS_16, bdm_count::READS_32, bdm_count::WRITES_8,
                           bdm_count::WRITES_16, bdm_count::WRITES_32}) {
        EXPECT_EQ(hw->GetCounter(which), 1u) << which;
    }
    // A failed access is the request's fault.
    r.Set(0x300000, 5, MEM_READ_8);
    hw->MemAccess(r);
    EXPECT_TRUE(r.Faulted());
}

// A 24-bit request must end in both a message and a fault on the request, so a caller that looks
// only at Faulted() still learns that no data was transferred.
TEST_F(Bdm_Commands, AccessKindsTheBoardLacksAreRefusedAsFaults) {
    for (uint32_t kind : {uint32_t{MEM_READ_24}, uint32_t{MEM_WRITE_24}}) {
        Mem_Access_Data r;
        r.Set(0x3000, 5, kind);
        const std::string shown = CaptureScreen([&] { hw->MemAccess(r); });
        EXPECT_TRUE(r.Faulted()) << kind;
        EXPECT_NE(shown.find("Bdm_32::mem_access - Data type error"), std::string::npos) << shown;
    }
}

TEST_F(Bdm_Commands, BlockTransfersUseWordsWithByteEdges) {
    Poke(0x5000, {0, 1, 2, 3, 4, 5, 6, 7});
    uint8_t bytes[8] = {};
    uint8_t faults[8] = {};
    // An odd start takes one byte to reach an even address and then whole words: 1 + 2 + 2 bytes
    // from 0x5001. The even start below gives 2 + 2 + 1, with the single byte at the end.
    EXPECT_EQ(hw->BlockRead(0x5001, 5, 5, bytes, faults), 0);
    EXPECT_EQ(hw->log, (std::vector<std::string>{"b20481", "w20482", "w20484"}));
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 5), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    hw->log.clear();
    EXPECT_EQ(hw->BlockRead(0x5000, 5, 5, bytes, faults), 0);
    EXPECT_EQ(hw->log, (std::vector<std::string>{"w20480", "w20482", "b20484"}));
    hw->log.clear();
    const uint8_t out[5] = {9, 8, 7, 6, 5};
    // The argument order differs from BlockRead: the source buffer comes first and the target
    // address fourth. Length and space are both 5 here, so swapping them would go unnoticed in
    // this call.
    EXPECT_EQ(hw->BlockWrite(out, 5, 5, 0x6001, faults), 0);
    EXPECT_EQ(hw->log, (std::vector<std::string>{"B24577", "W24578", "W24580"}));
    EXPECT_EQ(Peek(0x6001), 9u);
    EXPECT_EQ(Peek(0x6005), 5u);
    EXPECT_EQ(hw->GetCounter(bdm_count::IMAGE_READS), 2u);
    EXPECT_EQ(hw->GetCounter(bdm_count::IMAGE_BYTES_READ), 10u);
    EXPECT_EQ(hw->GetCounter(bdm_count::IMAGE_BYTES_WRITTEN), 5u);
    // Each access's own fault: the word over the end of memory fails, the bytes before it do not.
    uint8_t edge[4] = {};
    uint8_t edgeFaults[4] = {};
    EXPECT_EQ(hw->BlockRead(0x7FFFE, 4, 5, edge, edgeFaults), 1);
    EXPECT_EQ(std::vector<uint8_t>(edgeFaults, edgeFaults + 4), (std::vector<uint8_t>{0, 0, 0xFF, 0xFF}));
}

TEST_F(Bdm_Commands, TheMemoryCacheServesRangesBelowItsEnd) {
    // Entered twice to show that uses are counted: the cache stays in use until CacheLeave has
    // been called as often as CacheEnter.
    hw->CacheEnter();
    hw->CacheEnter();
    const uint8_t data[4] = {0xA1, 0xA2, 0xA3, 0xA4};
    uint8_t faults[20] = {};
    EXPECT_EQ(hw->BlockWrite(data, 4, 5, 0x7FFF4, faults), 0);
    hw->log.clear();
    uint8_t bytes[20] = {};
    // Fifteen bytes from 0x7FFF0 end at 0x7FFFE, the last address a cached range may include. The
    // empty log shows that neither ReadByte nor ReadWord was called, and bytes 4 to 7 hold what
    // was just written at 0x7FFF4.
    EXPECT_EQ(hw->BlockRead(0x7FFF0, 15, 5, bytes, faults), 0);
    EXPECT_TRUE(hw->log.empty());
    EXPECT_EQ(bytes[0], 0u);
    EXPECT_EQ(bytes[4], 0xA1u);
    EXPECT_EQ(bytes[7], 0xA4u);
    // Ranges that reach 0x7FFFF go to the board.
    EXPECT_EQ(hw->BlockRead(0x7FFFE, 2, 5, bytes, faults), 0);
    EXPECT_EQ(hw->log, (std::vector<std::string>{"w524286"}));
    hw->log.clear();
    hw->BlockRead(0x7FFFE, 4, 5, bytes, faults);
    EXPECT_FALSE(hw->log.empty());
    hw->CacheLeave();
    EXPECT_TRUE(hw->CacheInUse());
    hw->CacheLeave();
    EXPECT_FALSE(hw->CacheInUse());
    hw->log.clear();
    // With the last user gone, a range that the cache could have served goes to the board again,
    // as one word at 0x7FFF4.
    hw->BlockRead(0x7FFF4, 2, 5, bytes, faults);
    EXPECT_EQ(hw->log, (std::vector<std::string>{"w524276"}));
}

TEST_F(Bdm_Commands, StepGoAndStop) {
    // MOVEQ #5,D0; MOVEQ #6,D1; BGND at 0x1004; a loop at 0x1100.
    Poke(0x1000, {0x70, 0x05, 0x72, 0x06, 0x4A, 0xFA});
    Poke(0x1100, {0x60, 0xFE});
    // D1 is cleared so that the step can be shown to run only the first instruction: D0 becomes 5
    // while D1 is still 0.
    hw->PutOneReg(bdm_frame::WRITE_D + 1, 0);
    hw->PutOneReg(bdm_frame::WRITE_SYSTEM + bdm_frame::PC, 0x1000);
    EXPECT_EQ(hw->Step(), 2);
    EXPECT_EQ(Dx(kPort, dx_test::BACKGROUND), 1);
    EXPECT_EQ(hw->ReadPc(), 0x1002);
    EXPECT_EQ(Reg(cpu32_reg::REG_D0), 5u);
    EXPECT_EQ(Reg(cpu32_reg::REG_D0 + 1), 0u);
    EXPECT_EQ(hw->GetCounter(bdm_count::STEPS), 1u);
    // Go runs to the BGND.
    hw->Go();
    // The work is in the condition, which polls the board. The limit of 10 turns a target that
    // never reaches the BGND into a failed expectation rather than a hang.
    for (int32_t n = 0; n < 10 && hw->IsRunning(); ++n) {
    }
    EXPECT_FALSE(hw->IsRunning());
    EXPECT_EQ(Reg(cpu32_reg::REG_D0 + 1), 6u);
    // The background instruction leaves the PC past it.
    EXPECT_EQ(hw->ReadPc(), 0x1006);
    // A loop runs until stopped; SFC and DFC cannot be written meanwhile.
    hw->PutOneReg(bdm_frame::WRITE_SYSTEM + bdm_frame::PC, 0x1100);
    hw->Go();
    EXPECT_TRUE(hw->IsRunning());
    const std::string shown = CaptureScreen([&] { hw->WriteSfcAndDfc(); });
    EXPECT_NE(shown.find("WriteSfcAndDfc() called while free running"), std::string::npos);
    hw->Stop();
    EXPECT_FALSE(hw->IsRunning());
    EXPECT_EQ(hw->ReadPc(), 0x1100);
}

} // namespace

namespace {

using bdm_test::Dx;
using fakes::CaptureScreen;

// Fixture for board identification, configuration and bypass. Unlike Bdm_Commands it places no
// reset vectors and uses the plain class, since these tests judge by counters and board state, not
// by an access log.
class Bdm_Board : public testing::Test {
protected:
    void SetUp() override {
        bdm_test::ConfigureDriver(true);
        bdm_test::RestoreAll();
        bool success = false;
        hw = std::make_unique<Bdm32_Hardware>(nullptr, 3, 0, success);
        ASSERT_TRUE(success);
        hw->ResetPulse();
    }
    void TearDown() override {
        hw.reset();
        bdm_test::RestoreAll();
    }
    std::unique_ptr<Bdm32_Hardware> hw;
};

// Probing a foreign board must leave no trace: the error count stays as it was and the flag is
// clear. Afterwards both configuration calls refuse with 1, and the refused read is not counted.
TEST_F(Bdm_Board, IdentificationTellsTheOwnBoardFromAForeignOneAndKeepsTheErrorCount) {
    hw->IdentifyBoard();
    EXPECT_TRUE(hw->OwnBoard());
    Dx(0, dx_test::PLD, 0, 0);
    const uint32_t errors = hw->GetErrorCount();
    CaptureScreen([&] { hw->IdentifyBoard(); });
    EXPECT_FALSE(hw->OwnBoard());
    EXPECT_EQ(hw->GetErrorCount(), errors);
    EXPECT_EQ(hw->GetErrorFlag(), 0);
    Bdm_Board_Config config;
    EXPECT_EQ(hw->ReadBoardConfiguration(config), 1);
    EXPECT_EQ(hw->WriteBoardConfiguration(config), 1);
    EXPECT_EQ(hw->GetCounter(bdm_count::CONFIG_READS), 0u);
}

TEST_F(Bdm_Board, ConfigurationReadsTheRevisionAndWritesTheStoredRecord) {
    // Revision 3.7, jumper 1 not installed, bypass not available.
    Dx(0, dx_test::PLD, 1, (3 << 6) | 7 | 0x4000 | 0x8000);
    hw->IdentifyBoard();
    ASSERT_TRUE(hw->OwnBoard());
    Bdm_Board_Config in;
    in.pldBit = 1;
    in.busSize = 1;
    // Out of range on purpose: 99 is stored as 12. The clock value below is likewise replaced by
    // 16777216, with a warning, and the call still returns 0.
    in.waitStates = 99;
    in.clockHz = 30000;
    std::string shown;
    shown = CaptureScreen([&] { EXPECT_EQ(hw->WriteBoardConfiguration(in), 0); });
    EXPECT_NE(shown.find("An attempt was made to set the clock frequency beyond the maximum allowed."),
              std::string::npos);
    const Bdm_Board_Config stored = hw->StoredConfiguration();
    EXPECT_EQ(stored.clockHz, 16777216u);
    EXPECT_EQ(stored.waitStates, 12u);
    EXPECT_EQ(Dx(0, dx_test::PLD_REGISTER, 3), 12);
    EXPECT_EQ(Dx(0, dx_test::PLD_REGISTER, 2), 2 | 1 | 0x20);
    // The boot chip select's option gets 13 in bits 6 to 9.
    EXPECT_EQ((Dx(0, dx_test::READ_MEMORY, 0xFFFA4A) << 8 | Dx(0, dx_test::READ_MEMORY, 0xFFFA4B)) & 0x3C0,
              0x340);
    Bdm_Board_Config out;
    EXPECT_EQ(hw->ReadBoardConfiguration(out), 0);
    EXPECT_EQ(out.pldBit, 1);
    EXPECT_EQ(out.busSize, 1);
    EXPECT_EQ(out.waitStates, 12u);
    EXPECT_EQ(hw->RevisionMajor(), 3);
    EXPECT_EQ(hw->RevisionMinor(), 7);
    EXPECT_EQ(hw->RevisionBuild(), 'A');
    EXPECT_TRUE(hw->Jumper0());
    EXPECT_FALSE(hw->Jumper1());
    EXPECT_FALSE(hw->BypassAvailable());
    EXPECT_EQ(hw->GetCounter(bdm_count::CONFIG_READS), 1u);
    EXPECT_EQ(hw->GetCounter(bdm_count::CONFIG_WRITES), 1u);
}

} // namespace

namespace {

TEST_F(Bdm_Board, BypassTransfersRoundTripAgainstBdmReadsAndWrites) {
    hw->IdentifyBoard();
    Bdm_Board_Config config;
    ASSERT_EQ(hw->ReadBoardConfiguration(config), 0);
    ASSERT_TRUE(hw->BypassAvailable());
    // The settings are global, so their values are kept and put back at the end. They are saved
    // after the ASSERT checks, so leaving early there changes nothing; the checks from here on are
    // EXPECTs, which let the test run on to the restore.
    const int32_t readBefore = TheSettings().is(BDM_BYPASS_READ_ENABLED);
    const int32_t writeBefore = TheSettings().is(BDM_BYPASS_WRITE_ENABLED);
    struct Case {
        uint8_t busSize;
        uint32_t start;
        uint32_t length;
    };
    // Covers both bus sizes with odd and even edges. For instance, 0x5201 with length 10 has a
    // lone byte at each end, while 0x5300 with length 7 has one only at the end.
    const Case cases[] = {{0, 0x5001, 9}, {0, 0x5100, 8}, {1, 0x5201, 10}, {1, 0x5300, 7}};
    for (const Case& c : cases) {
        config.busSize = c.busSize;
        CaptureScreen([&] { hw->WriteBoardConfiguration(config); });
        std::vector<uint8_t> data(c.length);
        for (uint32_t k = 0; k < c.length; ++k) {
            // Steps of 37 modulo 256 keep the bytes of a block distinct, so shifted or swapped
            // bytes are noticed. The first case starts 0x3D, 0x62.
            data[k] = static_cast<uint8_t>(0x3C + 37 * k + c.start);
        }
        // Filled with a value no successful transfer leaves behind. The vector is shared by all
        // three transfers, and the check at the end of the loop requires that every entry has been
        // cleared.
        std::vector<uint8_t> faults(c.length, 0xAA);
        TheSettings().SetIs(BDM_BYPASS_WRITE_ENABLED, 1);
        const uint32_t bypassWrites = hw->GetCounter(bdm_count::BYPASS_WRITES);
        EXPECT_EQ(hw->BlockWrite(data.data(), c.length, 5, c.start, faults.data()), 0) << c.start;
        // A transfer over plain BDM would return 0 with the same data, so only this counter proves
        // that the bypass was taken.
        EXPECT_EQ(hw->GetCounter(bdm_count::BYPASS_WRITES), bypassWrites + 1) << c.start;
        // The board holds what was written, read back over plain BDM.
        TheSettings().SetIs(BDM_BYPASS_READ_ENABLED, 0);
        std::vector<uint8_t> plain(c.length);
        EXPECT_EQ(hw->BlockRead(c.start, c.length, 5, plain.data(), faults.data()), 0);
        EXPECT_EQ(plain, data) << c.start;
        // And the bypass read gives the same bytes.
        TheSettings().SetIs(BDM_BYPASS_READ_ENABLED, 1);
        const uint32_t bypassReads = hw->GetCounter(bdm_count::BYPASS_READS);
        std::vector<uint8_t> fast(c.length);
        EXPECT_EQ(hw->BlockRead(c.start, c.length, 5, fast.data(), faults.data()), 0);
        EXPECT_EQ(hw->GetCounter(bdm_count::BYPASS_READS), bypassReads + 1) << c.start;
        EXPECT_EQ(fast, data) << c.start;
        EXPECT_EQ(faults, std::vector<uint8_t>(c.length, 0)) << c.start;
    }
    // Beyond 0xFFFFF the bypass is not taken.
    EXPECT_EQ(hw->BypassRangeCheck(0xFFFF0, 0x100000), 0);
    TheSettings().SetIs(BDM_BYPASS_READ_ENABLED, readBefore);
    TheSettings().SetIs(BDM_BYPASS_WRITE_ENABLED, writeBefore);
}

} // namespace
