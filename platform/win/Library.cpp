/*
 * Maps Windows library names to host files and loads and binds them through the dynamic loader. A
 * failed load or bind leaves its reason in a text kept per thread, which GetLastLibraryError
 * returns; a successful load clears it, while a successful bind leaves it as it was.
 */
#include "platform/win/Library.h"

#include <cstring>

#include <dlfcn.h>

namespace win {

namespace {

thread_local std::string t_lastError;

// dlerror forgets its message once read, so it is read one time and copied.
void NoteError() {
    const char* text = ::dlerror();
    t_lastError = text ? text : "";
}

} // namespace

std::string LibraryHostFile(const char* name) {
    std::string path = name ? name : "";
    for (char& c : path) {
        if (c == '\\') {
            c = '/';
        }
    }
    const size_t length = path.size();
    if (length < 4 || ::strcasecmp(path.c_str() + length - 4, ".dll") != 0) {
        return path;
    }
    const size_t slash = path.rfind('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    // "x/EtpuDll.DLL" has length 13 and start 2, so 7 characters are kept, giving
    // "x/libEtpuDll.so".
    return path.substr(0, start) + "lib" + path.substr(start, length - 4 - start) + ".so";
}

HMODULE LoadLibraryA(const char* name) {
    const std::string file = LibraryHostFile(name);
    if (file.empty()) {
        t_lastError = "no library name";
        return nullptr;
    }
    // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL
    // keeps the library's symbols from serving libraries loaded later.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        NoteError();
        return nullptr;
    }
    t_lastError.clear();
    return static_cast<HMODULE>(handle);
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
    if (!module || !name) {
        t_lastError = "no library or no function name";
        return nullptr;
    }
    ::dlerror();
    void* address = ::dlsym(module, name);
    if (!address) {
        NoteError();
        return nullptr;
    }
    FARPROC function = nullptr;
    static_assert(sizeof function == sizeof address);
    // The bytes are copied because C++ does not guarantee a cast from an object pointer to a
    // function pointer.
    std::memcpy(&function, &address, sizeof function);
    return function;
}

int FreeLibrary(HMODULE module) {
    if (!module) {
        return 0;
    }
    return ::dlclose(module) == 0 ? 1 : 0;
}

std::string GetLastLibraryError() {
    return t_lastError;
}

} // namespace win
