/*
 * Tells whether standard input is a terminal, and reads single keys by switching a terminal out of
 * line mode for one read and restoring it afterwards.
 */
#include "platform/win/Console.h"

#include <cerrno>

#include <termios.h>
#include <unistd.h>

namespace win {

bool IsStdInTerminal() {
    return ::isatty(STDIN_FILENO) == 1;
}

int ReadKeyNoEcho() {
    termios saved{};
    // Fails for a pipe or file, which is then read without touching any settings.
    const bool terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios raw = saved;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    unsigned char key = 0;
    ssize_t got = 0;
    do {
        got = ::read(STDIN_FILENO, &key, 1);
    } while (got < 0 && errno == EINTR);
    if (terminal)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return got == 1 ? key : -1;
}

} // namespace win
