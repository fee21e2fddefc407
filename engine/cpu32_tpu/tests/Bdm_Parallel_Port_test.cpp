#include "engine/cpu32_tpu/Bdm_Parallel_Port.h"
#include "engine/cpu32_tpu/tests/Bdm_Test_Driver.h"
#include "engine/scripting/Settings.h"
#include "engine/scripting/Settings_Is_Table.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace {

using bdm_test::Dx;
using fakes::CaptureScreen;

constexpr int32_t kOwner = 7;

class Bdm_Cable : public testing::Test {
protected:
    void SetUp() override {
        bdm_test::ConfigureDriver(true);
        bdm_test::RestoreAll();
        bdm_release_port(kOwner);
        bdm_release_port(kOwner + 1);
    }
    void TearDown() override {
        bdm_release_port(kOwner);
        bdm_release_port(kOwner + 1);
        bdm_test::RestoreAll();
    }
    // The reset pattern: the board comes up in background mode with its serial logic at a word's start.
    static void ResetBoard(int32_t port) {
        bdm_write_port(0, port, bdm_port::DATA, 0x00);
        bdm_write_port(0, port, bdm_port::DATA, 0x0A);
    }
};

TEST_F(Bdm_Cable, FramesShiftMostSignificantBitFirstAndKeepTheLast32Bits) {
    ASSERT_EQ(bdm_acquire_port(kOwner, 0), 0);
    // No board on the cable: the line stays high, every bit reads 1.
    Dx(0, dx_test::BOARD, 0);
    EXPECT_EQ(bdm_shift(0, 1, 0x0000, 17), 0x1FFFFu);
    EXPECT_EQ(bdm_shift(0, 1, 0x0000, 34), 0xFFFFFFFFu);
    // The line held low: every bit reads 0.
    Dx(0, dx_test::STATUS_BITS, 0x80, 0);
    EXPECT_EQ(bdm_shift(0, 1, 0x0000, 17), 0u);
    Dx(0, dx_test::RESTORE);
    // With a board: a no-operation is answered "complete" one word later; a 34-bit frame of zeros after
    // it reads 0 1111111111111111 0 1111111111111111 and keeps the last 32 of those bits.
    ResetBoard(0);
    const int64_t words = Dx(0, dx_test::FRAMES);
    EXPECT_EQ(bdm_shift(0, 1, 0x0000, 17), 0xFFFFu);
    EXPECT_EQ(Dx(0, dx_test::LAST_DATA), 0x1E);
    EXPECT_EQ(bdm_shift(0, 1, 0x0000, 34), 0xFFFEFFFFu);
    EXPECT_EQ(Dx(0, dx_test::FRAMES) - words, 3);
    // After its 32nd bit a longer frame sends the first bits it received: here the second, a 1.
    EXPECT_EQ(Dx(0, dx_test::LAST_DATA), 0x1F);
}

TEST_F(Bdm_Cable, FramesBelowTheShortestWorkingDelayReachNoBoard) {
    ASSERT_EQ(bdm_acquire_port(kOwner, 0), 0);
    ResetBoard(0);
    Dx(0, dx_test::MIN_DELAY, 20);
    const int64_t words = Dx(0, dx_test::FRAMES);
    EXPECT_EQ(bdm_shift(0, 19, 0x0000, 34), 0xFFFFFFFFu);
    EXPECT_EQ(Dx(0, dx_test::FRAMES), words);
    EXPECT_EQ(bdm_shift(0, 20, 0x0000, 17), 0xFFFFu);
    Dx(0, dx_test::FAIL_FRAMES, 1);
    EXPECT_EQ(bdm_shift(0, 20, 0x0000, 17), 0x1FFFFu);
    EXPECT_EQ(bdm_shift(0, 20, 0x0000, 17), 0xFFFFu);
}

TEST_F(Bdm_Cable, PortStatesAndTexts) {
    for (int32_t port : {-1, 3}) {
        EXPECT_FALSE(bdm_port_state(port));
        EXPECT_STREQ(bdm_port_state_text(port), "Invalid Port Identifier");
    }
    EXPECT_STREQ(bdm_port_name(0), "Parallel Port 1");
    EXPECT_STREQ(bdm_port_name(2), "Parallel Port 3");
    EXPECT_STREQ(bdm_port_name(3), "Bad Parallel Port");
    Dx(1, dx_test::CABLE, 0, 0); // unplugged
    Dx(2, dx_test::CABLE, 1, 0); // plugged in, unpowered
    EXPECT_STREQ(bdm_port_state_text(0), "Port is valid and is available");
    EXPECT_STREQ(bdm_port_state_text(1), "Port does not appear to be connected to BDM");
    EXPECT_STREQ(bdm_port_state_text(2), "Port does not appear to be connected to BDM");
    int32_t last = 9;
    EXPECT_EQ(bdm_count_ports(last), 1);
    EXPECT_EQ(last, 0);
    ASSERT_EQ(bdm_acquire_port(kOwner, 0), 0);
    bool connected = false;
    bool inUse = false;
    int32_t owner = 0;
    EXPECT_FALSE(bdm_port_state(0, connected, inUse, owner));
    EXPECT_TRUE(connected);
    EXPECT_TRUE(inUse);
    EXPECT_EQ(owner, kOwner);
    EXPECT_STREQ(bdm_port_state_text(0), "Port is valid and is in use by this application");
    EXPECT_EQ(bdm_count_ports(last), 0);
    EXPECT_EQ(last, -1);
    Dx(2, dx_test::RESTORE);
    EXPECT_EQ(bdm_count_ports(last), 1);
    EXPECT_EQ(last, 2);
}

TEST_F(Bdm_Cable, AcquisitionAndRelease) {
    ASSERT_EQ(bdm_acquire_port(kOwner, 1), 0);
    // A second owner is refused the port in use, and a port with no cable.
    Dx(2, dx_test::CABLE, 0, 0);
    for (int32_t port : {1, 2, 3}) {
        int32_t result = 0;
        const std::string shown = CaptureScreen([&] { result = bdm_acquire_port(kOwner + 1, port); });
        EXPECT_EQ(result, 1) << port;
        EXPECT_NE(shown.find("The requested BDM port is not unavailable"), std::string::npos) << shown;
    }
    EXPECT_STRNE(bdm_port_state_text(2), "Port is valid and is in use by this application");
    EXPECT_EQ(bdm_port_row(1).owner, kOwner);
    // Releasing an owner that holds no port changes nothing.
    bdm_release_port(kOwner + 1);
    EXPECT_EQ(bdm_port_row(1).owner, kOwner);
    bdm_release_port(kOwner);
    EXPECT_EQ(bdm_port_row(1).owner, bdm_port::FREE);
    EXPECT_STREQ(bdm_port_state_text(1), "Port is valid and is available");
}

TEST_F(Bdm_Cable, RefusedRoutineInstallAndLinkEndTheProcess) {
    EXPECT_EXIT(
        {
            dup2(2, 1);
            close(0);
            Dx(0, dx_test::FAIL_INSTALL, 1);
            bdm_acquire_port(kOwner, 0);
        },
        testing::ExitedWithCode(1), "User function setup failed");
    EXPECT_EXIT(
        {
            dup2(2, 1);
            close(0);
            Dx(0, dx_test::FAIL_INSTALL, 2);
            bdm_acquire_port(kOwner, 0);
        },
        testing::ExitedWithCode(1), "Dynamic linking failed.");
}

TEST_F(Bdm_Cable, WithoutTheDriverConfiguredNoPortAnswers) {
    EXPECT_EXIT(
        {
            dup2(2, 1);
            close(0);
            bdm_shutdown_ports();
            bdm_test::ConfigureDriver(false);
            bdm_init_driver();
            std::exit(bdm_port_state(0) ? 3 : 0);
        },
        testing::ExitedWithCode(0), "The Tetradyne DriverX driver is not configured.");
}

TEST_F(Bdm_Cable, TheOlderFamilyReachesTheSameBoardByIoAddress) {
    // A process that never took the driver's path: the port registers by I/O address, the bit loop in
    // the program with the write operation's own delay.
    EXPECT_EXIT(
        {
            TheSettings().SetIs(OS_IS_NT_FAMILY, 0);
            if (bdm_acquire_port(kOwner, 2) != 0) {
                std::exit(2);
            }
            ResetBoard(2);
            const bool frames =
                bdm_shift(2, 1, 0x0000, 17) == 0xFFFFu && bdm_shift(2, 1, 0x0000, 34) == 0xFFFEFFFFu;
            const bool background = (bdm_read_port(2, bdm_port::STATUS) & 0x40) != 0;
            std::exit(frames && background ? 0 : 4);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(Bdm_Cable, TheProgramSideShiftMatchesTheDriverSide) {
    ASSERT_EQ(bdm_acquire_port(kOwner, 0), 0);
    ResetBoard(0);
    Bdm_Parallel_Port_Nt& nt = dynamic_cast<Bdm_Parallel_Port_Nt&>(bdm_active_port());
    EXPECT_EQ(nt.ShiftFrameInProgram(0, 1, 0x0000, 17), 0xFFFFu);
    EXPECT_EQ(nt.ShiftFrameInProgram(0, 1, 0x0000, 34), 0xFFFEFFFFu);
}

} // namespace
