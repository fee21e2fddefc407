#pragma once
// The file of a loaded library: what a library asks to find the files that lie beside it, where the
// running program's own file (GetModuleFileName) would name the host that loaded it.

#include <string>

namespace win {

// The file of the loaded library (or the program) that holds the address; empty when none does.
std::string GetLibraryFileName(const void* address);

} // namespace win
