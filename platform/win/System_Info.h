#pragma once
// What the windowed program asks of the system at start: its version, and its data-execution-prevention
// policy with the call that switches the protection off for this process. This system has no such
// policy: by default the library that would offer it is not there. Tests install a service that has it.

#include <cstdint>
#include <functional>

namespace win {

constexpr uint32_t VER_PLATFORM_WIN32_NT = 2;

struct OsVersionInfo {
    uint32_t majorVersion = 0;
    uint32_t minorVersion = 0;
    uint32_t buildNumber = 0;
    uint32_t platformId = 0;
};

// True and the version; false when it cannot be read.
using VersionService = std::function<bool(OsVersionInfo&)>;
// An empty function restores the default answer, an NT system.
void SetVersionService(VersionService service);
bool GetVersionEx(OsVersionInfo& info);

// Data-execution prevention. A call that is empty is one the system does not offer.
struct Dep_Service {
    bool libraryLoads = false;                          // the library that would offer both calls
    std::function<int32_t()> getSystemPolicy;           // the system-wide policy
    std::function<int32_t(uint32_t)> setProcessPolicy;  // 0 when the switch failed
};
// The default is the system's: no library.
void SetDepService(Dep_Service service);
const Dep_Service& GetDepService();

} // namespace win
