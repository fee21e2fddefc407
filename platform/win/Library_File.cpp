/*
 * Asks the dynamic loader which loaded object holds an address and resolves its name to an
 * absolute path with links followed.
 */
#include "platform/win/Library_File.h"

#include <climits>
#include <cstdlib>

#include <dlfcn.h>

namespace win {

std::string GetLibraryFileName(const void* address) {
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname) {
        return std::string();
    }
    char resolved[PATH_MAX];
    if (!::realpath(info.dli_fname, resolved)) {
        return std::string();
    }
    return resolved;
}

} // namespace win
