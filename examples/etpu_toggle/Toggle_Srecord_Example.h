#pragma once
// The example project over the generator's S-record image instead of its linked etpu_toggle.elf, for the
// tests that run the example as a fixed program: its script loads "etpu_toggle.srec", and its project
// turns the alert on invalid entries off, since an S-record marks no word as an entry.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace toggle_example {

inline std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the first occurrence; false when there is none.
inline bool ReplaceOnce(std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at == std::string::npos)
        return false;
    text.replace(at, from.size(), to);
    return true;
}

// Writes the project, its script, vectors and master, and the image into the folder; false when the
// example's files do not have the lines this rewrites.
inline bool CopySrecordExample(const std::filesystem::path& exampleDir, const std::filesystem::path& image,
                               const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    for (const char* name : {"etpu_toggle.vec", "etpu_toggle.ebv"})
        fs::copy_file(exampleDir / name, folder / name, fs::copy_options::overwrite_existing);
    fs::copy_file(image, folder / "etpu_toggle.srec", fs::copy_options::overwrite_existing);
    std::string script = ReadText(exampleDir / "etpu_toggle.cmd");
    std::string project = ReadText(exampleDir / "etpu_toggle.TelvoProject");
    const bool rewritten = ReplaceOnce(script, "load_executable(\"etpu_toggle.elf\");",
                                       "load_executable(\"etpu_toggle.srec\");") &&
                           ReplaceOnce(project, "start_object_settings(MCU,0x0);\n",
                                       "start_object_settings(MCU,0x0);\n"
                                       "    start_object_settings(SETTINGS,0x0);\n"
                                       "        set_u32(ETPU_ALERT_ON_INVALID_ENTRY,0,0x0);\n"
                                       "    end_object_settings(SETTINGS,0x0);\n");
    std::ofstream(folder / "etpu_toggle.cmd", std::ios::binary) << script;
    std::ofstream(folder / "etpu_toggle.TelvoProject", std::ios::binary) << project;
    return rewritten;
}

} // namespace toggle_example
