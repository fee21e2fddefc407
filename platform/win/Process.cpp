#include "platform/win/Process.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace win {

void ExitProcessNow(int32_t code) {
    std::fflush(nullptr);
    _exit(code);
}

void ExitProcess(int32_t code) {
    std::exit(code);
}

} // namespace win
