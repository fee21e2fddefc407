#pragma once
// Ending the process. The windowed program ends at once on an unrecoverable error (no exit handlers
// run, nothing more can go wrong on the way out); the console programs and the engine library take
// the normal exit so that buffered output and the log reach their files.

#include <cstdint>

namespace win {

[[noreturn]] void ExitProcessNow(int32_t code);
[[noreturn]] void ExitProcess(int32_t code);

} // namespace win
