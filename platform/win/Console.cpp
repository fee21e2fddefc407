#include "platform/win/Console.h"

#include <unistd.h>

namespace win {

bool IsStdInTerminal() {
    return ::isatty(STDIN_FILENO) == 1;
}

} // namespace win
