/*
 * Splits and joins path texts that may use either separator and a drive. All but FullPath, which
 * calls the platform layer, work on the text alone. The functions differ in what they cut at:
 * NameOf also stops at a colon, while FolderOf and BaseName know only the separators.
 */
#include "toolchain/common/Tc_Paths.h"

#include <cctype>

#include "platform/win/Files.h"

namespace tc {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

bool HasDrive(const std::string& path) {
    // The cast keeps a char with a negative value out of isalpha, where it would be undefined.
    return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

bool IsAbsolute(const std::string& path) {
    // "c:x" is not absolute, as it depends on the drive's current folder; "c:\x" and "\x" are.
    return (!path.empty() && IsSeparator(path[0])) ||
           (HasDrive(path) && path.size() > 2 && IsSeparator(path[2]));
}

std::string FolderOf(const std::string& path) {
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string FolderOrDot(const std::string& path) {
    const size_t cut = path.find_last_of("\\/");
    if (cut != std::string::npos)
        return path.substr(0, cut + 1);
    if (path.size() >= 2 && path[1] == ':')
        return path.substr(0, 2);
    return ".";
}

std::string NameOf(const std::string& path) {
    const size_t cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string BaseName(const std::string& path) {
    const size_t cut = path.find_last_of("\\/");
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    const size_t dot = name.rfind('.');
    // Only the last extension goes: "a.b.c" gives "a.b", and ".cfg" stays whole.
    if (dot != std::string::npos && dot != 0)
        name.resize(dot);
    return name;
}

bool HasExtension(const std::string& path) {
    const size_t cut = path.find_last_of("\\/");
    const size_t dot = path.rfind('.');
    // The dot must come after the last separator, so "dir.d/file" has no extension.
    return dot != std::string::npos && (cut == std::string::npos || dot > cut);
}

std::string WithoutExtension(const std::string& path) {
    return HasExtension(path) ? path.substr(0, path.rfind('.')) : path;
}

std::string WithTrailingSeparator(std::string folder) {
    if (folder.empty() || !IsSeparator(folder.back()))
        folder +=
            folder.find('\\') == std::string::npos && folder.find('/') != std::string::npos ? '/' : '\\';
    return folder;
}

std::string FullPath(const std::string& path) {
    return win::GetFullPathName(win::HostPath(path.c_str()).c_str());
}

} // namespace tc
