// The console sink's unrecoverable error waits for a key only where a person can press one: on a
// terminal. With standard input an open pipe (a harness that never writes) it ends at once.

#include "common/Screen.h"
#include "platform/win/Console.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Standard input of this process becomes the read end of a pipe whose write end stays open.
void StdInFromSilentPipe() {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_GE(::dup2(ends[0], 0), 0);
}

// Standard input becomes the slave side of a new pseudo-terminal; false when the system has none.
bool StdInFromTerminal() {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        return false;
    }
    const char* name = ::ptsname(master);
    const int slave = name ? ::open(name, O_RDWR | O_NOCTTY) : -1;
    return slave >= 0 && ::dup2(slave, 0) >= 0;
}

TEST(ConsoleStdIn, APipeIsNoTerminalAndAPseudoTerminalIs) {
    EXPECT_EXIT(
        {
            StdInFromSilentPipe();
            std::_Exit(win::IsStdInTerminal() ? 3 : 0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            if (!StdInFromTerminal()) {
                std::_Exit(0);
            }
            std::_Exit(win::IsStdInTerminal() ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

TEST(ConsoleStdIn, UnrecoverableOnAnOpenPipeEndsWithoutWaiting) {
    Screen s;
    EXPECT_EXIT(
        {
            StdInFromSilentPipe();
            dup2(2, 1);
            // A wait for a key would sit on the pipe until the alarm kills the process.
            ::alarm(10);
            s.Unrecoverable("bad thing", "here");
        },
        testing::ExitedWithCode(1), "Fatal Error:\r\n   Unrecoverable Error:\n\tbad thing here\n");
}

} // namespace
