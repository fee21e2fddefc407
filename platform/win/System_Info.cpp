/*
 * Keeps two replaceable services in function-local statics, which are built at their first use and
 * so do not depend on the order of static initialization; the setters move a new service in and
 * the queries read the last one installed.
 */
#include "platform/win/System_Info.h"

#include <utility>

namespace win {
namespace {

VersionService& Version() {
    static VersionService service;
    return service;
}

Dep_Service& Dep() {
    static Dep_Service service;
    return service;
}

} // namespace

void SetVersionService(VersionService service) {
    Version() = std::move(service);
}

bool GetVersionEx(OsVersionInfo& info) {
    if (Version()) {
        return Version()(info);
    }
    info = OsVersionInfo{6, 1, 7601, VER_PLATFORM_WIN32_NT};
    return true;
}

void SetDepService(Dep_Service service) {
    Dep() = std::move(service);
}

const Dep_Service& GetDepService() {
    return Dep();
}

} // namespace win
