/*
 * Gives the BDM tests their own registry folder and a direct line to the port driver's test entry.
 * ConfigureDriver points the registry at RegistryDir and then makes or removes the driver's key
 * there. Dx sends a request through the function pointer that Control looks up once and keeps, and
 * RestoreAll uses it to reset the ports in turn.
 */
#pragma once
// The stand-in port driver as the BDM tests reach it: its test entry, a registry of the tests' own in
// which the driver is configured, and every port back to a working cable and board.

#include "engine/cpu32_tpu/Bdm_Parallel_Port.h"
#include "engine/framework/tests/Framework_Fakes.h"
#include "platform/driverx/DriverX.h"
#include "platform/win/Library.h"
#include "platform/win/Registry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace bdm_test {

inline std::string RegistryDir() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/vrex_bdm_XXXXXX";
        // mkdtemp fills in the X's in place, so the pattern must be a writable array. If it fails,
        // a fixed folder name serves instead.
        const char* made = ::mkdtemp(pattern);
        return std::string(made ? made : "/tmp/vrex_bdm");
    }();
    return folder;
}

inline void ConfigureDriver(bool configured) {
    ::setenv("VREX_REGISTRY_DIR", RegistryDir().c_str(), 1);
    const char* key = "SYSTEM\\CurrentControlSet\\Services\\DriverX";
    if (configured) {
        win::HKEY made = nullptr;
        // A failed ASSERT leaves this helper only; the calling test runs on, marked as failed.
        ASSERT_EQ(win::RegCreateKeyEx(win::HKEY_LOCAL_MACHINE, key, win::KEY_ALL_ACCESS, &made),
                  win::ERROR_SUCCESS);
        win::RegCloseKey(made);
    } else {
        win::RegDeleteKey(win::HKEY_LOCAL_MACHINE, key);
    }
}

inline DxTestControlFn Control() {
    static const DxTestControlFn control = [] {
        std::error_code error;
        const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
        // The library is looked for beside the running test program, whatever the working
        // directory is.
        win::HMODULE module = win::LoadLibraryA((self.parent_path() / "DriverX.dll").string().c_str());
        return module ? reinterpret_cast<DxTestControlFn>(win::GetProcAddress(module, "DxTestControl"))
                      : nullptr;
    }();
    return control;
}

inline int64_t Dx(int32_t port, int32_t request, int64_t a = 0, int64_t b = 0) {
    DxTestControlFn control = Control();
    if (!control) {
        ADD_FAILURE() << "the stand-in driver did not load: " << win::GetLastLibraryError();
        return -1;
    }
    return control(port, request, a, b);
}

inline void RestoreAll() {
    for (int32_t port = 0; port < bdm_port::COUNT; ++port) {
        Dx(port, dx_test::RESTORE);
    }
}

} // namespace bdm_test
