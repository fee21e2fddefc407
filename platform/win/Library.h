#pragma once
// Loading a library by name and binding its functions by name. The system names its libraries as
// Windows does ("C:\Vrex\EtpuDll.dll"); a name ending in ".dll" is looked for as "libX.so" in the same
// folder, any other name is taken as the host file itself.

#include <string>

namespace win {

// The loader's own handle.
struct Library;
using HMODULE = Library*;
using FARPROC = void (*)();

// The host file a library name stands for: "<folder>/EtpuDll.dll" gives "<folder>/libEtpuDll.so".
std::string LibraryHostFile(const char* name);
// Null when the file cannot be loaded; GetLastLibraryError then tells why.
HMODULE LoadLibraryA(const char* name);
// Null when the library has no function of that name.
FARPROC GetProcAddress(HMODULE module, const char* name);
// Nonzero when the library was unloaded.
int FreeLibrary(HMODULE module);
// The reason the last load or bind in this thread failed; empty when none did.
std::string GetLastLibraryError();

} // namespace win
