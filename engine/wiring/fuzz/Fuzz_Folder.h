#pragma once
// What the engine's fuzz targets share: a folder of their own, removed at exit with whatever the
// commands wrote there, a file writer, and the engine set up to say nothing and never end the process.

#include "common/Screen.h"
#include "engine/scripting/Settings.h"
#include "platform/win/Files.h"
#include "platform/win/Process.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>

// "<TMPDIR>/<prefix><random number>", made at the first call; one per program.
inline const std::string& FuzzFolder(const char* prefix) {
    // Never destroyed, so that the handler that removes the folder at exit can still read it.
    static const std::string* folder = [prefix] {
        const char* tmp = std::getenv("TMPDIR");
        const std::string base = tmp && *tmp ? tmp : "/tmp";
        std::random_device device;
        auto* dir = new std::string(base + "/" + prefix + std::to_string(device()));
        win::CreateDirectory(dir->c_str());
        return dir;
    }();
    static const bool removed = (std::atexit([] {
                                     std::error_code ignored;
                                     std::filesystem::remove_all(*folder, ignored);
                                 }),
                                 true);
    (void)removed;
    return *folder;
}

inline bool WriteFuzzFile(const std::string& path, std::string_view text) {
    FILE* f = win::OpenFile(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

inline int32_t QuietFuzzHandler(const char*, const char*, int32_t) {
    return 0;
}

// Messages dropped, the commands that end the process reaching only a hook, the folder made the
// current one (every file a command names without a folder lands there), and the programs' folder
// where the preprocessor is found.
inline void QuietEngineInFolder(const std::string& folder, const char* programPath) {
    TheScreen().SetForm(Screen_Form::Library);
    TheScreen().SetHandler(QuietFuzzHandler);
    win::SetEndProcessHook([](int32_t, bool) {});
    if (::chdir(folder.c_str()) != 0)
        std::abort();
    TheSettings().SetProgramPath(programPath);
}
