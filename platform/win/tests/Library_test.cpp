// Libraries loaded by name and functions bound by name.

#include "platform/win/Library.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// The .dll suffix, in either letter case, becomes .so, the file name gains lib in front, and
// backslashes turn into slashes while the drive stays. A name without that suffix passes
// unchanged, and .dll alone gives lib.so.
TEST(Library, WindowsNamesStandForSharedObjectsInTheSameFolder) {
    struct Case {
        const char* name;
        const char* file;
    };
    const Case cases[] = {
        {"/opt/vrex/bin/EtpuDll.dll", "/opt/vrex/bin/libEtpuDll.so"},
        {"C:\\Vrex\\Etpu_2pb_Dll.DLL", "C:/Vrex/libEtpu_2pb_Dll.so"},
        {"Etpu2Dll.dll", "libEtpu2Dll.so"},
        {"/usr/lib/libm.so.6", "/usr/lib/libm.so.6"},
        {".dll", "lib.so"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(win::LibraryHostFile(c.name), c.file) << c.name;
    }
}

TEST(Library, BindsByNameAndTellsWhyNot) {
    win::HMODULE missing = win::LoadLibraryA("/nonexistent/folder/Nothing.dll");
    EXPECT_EQ(missing, nullptr);
    // The message names the host file that was tried, libNothing.so, not the Windows name that was
    // asked for.
    EXPECT_NE(win::GetLastLibraryError().find("libNothing.so"), std::string::npos)
        << win::GetLastLibraryError();

    win::HMODULE math = win::LoadLibraryA("libm.so.6");
    ASSERT_NE(math, nullptr) << win::GetLastLibraryError();
    // A successful load leaves the error text empty, so the text found after the failed lookup
    // below belongs to that lookup.
    EXPECT_TRUE(win::GetLastLibraryError().empty());
    auto cosine = reinterpret_cast<double (*)(double)>(win::GetProcAddress(math, "cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(win::GetProcAddress(math, "no_such_function_here"), nullptr);
    EXPECT_FALSE(win::GetLastLibraryError().empty());
    EXPECT_EQ(win::GetProcAddress(nullptr, "cos"), nullptr);
    EXPECT_EQ(win::FreeLibrary(math), 1);
    EXPECT_EQ(win::FreeLibrary(nullptr), 0);
}

} // namespace
