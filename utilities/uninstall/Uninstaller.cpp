/*
 * Uninstalls one product by tag and optional version. RunUninstall parses the options, looks the
 * product up and builds the names derived from its display name and version. It then clears the
 * desktop shortcut, the engine library, the folders named in the registry, stale registrations,
 * menu folders and uninstall entry, in that order. Registry values pass through
 * RemoveInstalledFolder, which turns each one into a directory path before deleting it. A value
 * has to be read before the key holding it is deleted, since nothing else records the folder.
 */
#include "utilities/uninstall/Uninstaller.h"

#include "common/File_Name.h"
#include "common/OrvCmdLine.h"
#include "common/Registry_Access.h"
#include "common/Screen.h"
#include "engine/scripting/products/Products_Info.h"
#include "platform/win/Console.h"
#include "platform/win/Files.h"
#include "platform/win/Folders.h"
#include "platform/win/Process.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* kEngineLibrary = "OrvantaETpu.dll";
constexpr const char* kDesktop = "C:\\Documents and Settings\\All Users\\Desktop";
constexpr const char* kCommonMenus = "c:\\Documents and Settings\\All Users\\Start Menu\\Programs";
constexpr size_t kValueSize = 259;
constexpr size_t kSystemFolderSize = 260;
constexpr size_t kUserNameSize = 1000;
constexpr size_t kNameSize = 1024;
// Names shorter than this belong to products that never made a shortcut or a menu folder.
constexpr size_t kShortNameLength = 5;

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

std::string Format(const char* format, const char* text) {
    std::string out(std::strlen(format) + std::strlen(text) + 1, '\0');
    // The two lengths plus one are enough for a format with a single %s, because the text takes
    // the place of the two characters of the mark. The resize below cuts the spare bytes.
    int n = std::snprintf(out.data(), out.size(), format, text);
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

// Moves text past the number only on success, so ParseVersion can go on reading from where this
// call stopped. Leading spaces and a sign are accepted, as strtol does.
bool ParseNumber(const char*& text, int32_t& value) {
    char* end = nullptr;
    errno = 0;
    long parsed = std::strtol(text, &end, 10);
    // long can be wider than 32 bits, so ERANGE alone is not enough: 3000000000 may parse without
    // error and is refused by the range test.
    if (end == text || errno == ERANGE || parsed < INT32_MIN || parsed > INT32_MAX)
        return false;
    value = static_cast<int32_t>(parsed);
    text = end;
    return true;
}

// Major, point, minor and one more character, which is the release letter.
bool ParseVersion(const char* text, int32_t& major, int32_t& minor, char& letter) {
    int32_t a = 0;
    int32_t b = 0;
    if (!ParseNumber(text, a) || *text != '.')
        return false;
    ++text;
    // A letter is required: "3.40" stops here because nothing follows the minor number.
    if (!ParseNumber(text, b) || !*text)
        return false;
    // The outputs are written only after the whole text has parsed, so a failed call leaves them
    // as they were. "3.40a" gives 3, 40 and 'a'; text after the letter is ignored.
    major = a;
    minor = b;
    letter = *text;
    return true;
}

// A user name that is one plain folder name; anything else would put the menu folder elsewhere.
bool IsPlainUserName(const char* name) {
    // The name comes straight from getenv, which returns null when the variable is not set.
    if (!name || !*name || std::strlen(name) >= kUserNameSize)
        return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    for (const char* c = name; *c; ++c)
        if (IsSeparator(*c) || *c == ':')
            return false;
    return true;
}

// One step of the registry pass in RunUninstall. firstKind decides how the first value becomes a
// folder and also what is deleted afterwards: one Settings value for an executable, the whole
// subkey for a directory. The pointers are borrowed, so the strings must outlive the row.
struct Removal_Row {
    const char* subkey;
    const char* firstValue;
    Installed_Path_Kind firstKind;
    const char* secondValue; // null: the key's unnamed value
};

} // namespace

void RemoveInstalledFolder(const char* path, Installed_Path_Kind kind) {
    if (!path || !*path)
        return;
    std::string text = path;
    // strip_name drops what follows the last separator. Without the added one, "C:\App\Demos"
    // would lose "Demos" and its parent would be deleted.
    if (kind == Installed_Path_Kind::Directory && !IsSeparator(text.back()))
        text += '\\';
    File_Name folder;
    if (folder.set(text.c_str()) != 0 || !folder.is_absolute() || folder.strip_name() != 0)
        return;
    if (!folder.exists_dir())
        return;
    // Printed before the attempt, so a folder that RemoveTree refuses still shows this line,
    // followed by "Failure".
    std::printf("Deleting %s ...\n", folder.path());
    const bool removed = win::RemoveTree(folder.path());
    std::printf(".. %s\n", removed ? "Success" : "Failure");
}

void RemoveEngineLibrary() {
    std::string system = win::GetSystemDirectory();
    File_Name library;
    // Any failure while the path is built leaves library empty, which the next check treats like a
    // missing file.
    if (!system.empty() && system.size() < kSystemFolderSize) {
        if (!IsSeparator(system.back()))
            system += '\\';
        File_Name folder;
        File_Name name;
        if (folder.set(system.c_str()) != 0 || name.set(kEngineLibrary) != 0 || name.strip_dir() != 0 ||
            library.combine(folder, name.path()) != 0)
            library.clear();
    }
    if (library.is_empty() || !library.exists()) {
        std::printf("Unable to un-install\n\n   %s\n\nbecause it does not exist\n", library.path());
        return;
    }
    win::DeleteFile(library.path());
    // Success is judged by whether the file is still found, not by the result of DeleteFile.
    if (library.exists()) {
        std::printf("Unable to un-install the following file:\n\n   %s\n\nfor unknown reasons.\n\n"
                    "Please close all programs, reboot your computer,\nand re-run this un-install program.\n",
                    library.path());
        // ExitProcess is called from here, so the flush at the end of main is not reached.
        std::fflush(stdout);
        win::ExitProcess(1);
    }
}

void RemoveMenuFolder(const char* windowsFolder) {
    const std::string folder = win::StandInPath(windowsFolder);
    if (folder.empty() || win::IsProtectedFolder(folder.c_str()) || !win::DirectoryExists(folder.c_str()))
        return;
    std::string name;
    win::FindHandle search = win::FindFirstFile((folder + "/*").c_str(), name);
    if (search) {
        do {
            const std::string entry = folder + "/" + name;
            if (name != "." && name != ".." && win::GetPathKind(entry.c_str()) != win::PathKind::Directory)
                win::DeleteFile(entry.c_str());
        } while (win::FindNextFile(search, name));
        win::FindClose(search);
    }
    // Subfolders were skipped above, so this call fails and the folder stays when there are any.
    win::RemoveDirectory(folder.c_str());
}

void WaitForKey() {
    if (win::IsStdInTerminal())
        (void)win::ReadKeyNoEcho();
}

int32_t RunUninstall(const Products_Info& products, int32_t count, const char* const* arguments) {
    Screen& screen = TheScreen();
    if (!Registry_Access::CanWriteClassesRoot())
        screen.Warning("You may not have the required privileges to properly un-install this software.", "");

    int32_t index = 0;
    const char* tag = nullptr;
    // The code below relies on Unrecoverable not returning: tag is used without another check.
    if (FindOptionArgument(count, arguments, "-p", index, tag) != 0)
        screen.Unrecoverable("Unable to perform the un-installation\nbecause the product tag was not passed "
                             "on the command line\n",
                             "");

    // These values stand when -v is absent, which is allowed. They then become part of the key and
    // file names, as in "Version -1.-1".
    int32_t major = -1;
    int32_t minor = -1;
    char letter = static_cast<char>(0xFF);
    // Starts the second search from the same value as the first, whatever the first one left in
    // index.
    index = 0;
    const char* version = nullptr;
    if (FindOptionArgument(count, arguments, "-v", index, version) == 0 &&
        !ParseVersion(version, major, minor, letter))
        screen.Unrecoverable("Unable to parse the version information", "");

    int32_t id = -1;
    if (products.FindByRegistryWord(tag, id) != 0)
        screen.Unrecoverable(
            Format("Unable to perform the un-installation\nbecause the product tag passed on "
                   "the command line, %s,\nis not valid\n",
                   tag)
                .c_str(),
            "");

    const char* product = products.GetDisplayName(id);
    // Strictly greater: a name of exactly five characters also skips the shortcut and menu steps.
    const bool longName = std::strlen(product) > kShortNameLength;
    char versionKey[kNameSize];
    char shortVersion[kNameSize];
    // The minor number is padded to two digits, so 3 and 5 give "Version 3.05".
    std::snprintf(versionKey, sizeof versionKey, "Version %d.%02d", major, minor);
    std::snprintf(shortVersion, sizeof shortVersion, "V%d.%02d", major, minor);
    const std::string letteredKey = std::string(versionKey) + letter;

    if (longName) {
        char shortcut[kNameSize * 2];
        std::snprintf(shortcut, sizeof shortcut, "%s %s.lnk", product, shortVersion);
        const std::string desktop = win::StandInPath(kDesktop);
        if (!desktop.empty())
            win::DeleteFile((desktop + "/" + shortcut).c_str());
    }

    char menuEntry[kNameSize];
    products.MakeMenuEntryName(id, major, minor, letter, menuEntry, sizeof menuEntry);

    // This may end the process. It runs before the registry pass, so the folders and keys of the
    // later steps are then still in place.
    if (id == kEngineLibraryProduct)
        RemoveEngineLibrary();
    // With both paths deleted first, the two Settings rows below find no executable path, and the
    // program folders of these products stay.
    if (id == kToolChainProduct || products.IsVersioned(id)) {
        Registry_Access::DeleteSettingsValue(product, Registry_Access::kExecutablePath);
        Registry_Access::DeleteSettingsValue(product, Registry_Access::kSecondExecutablePath);
    }

    // The last two rows point into versionKey and letteredKey, which must stay unchanged until the
    // loop ends.
    const Removal_Row rows[] = {
        {"Settings", Registry_Access::kExecutablePath, Installed_Path_Kind::Executable, nullptr},
        {"Settings", Registry_Access::kSecondExecutablePath, Installed_Path_Kind::Executable, nullptr},
        {versionKey, "InstallationDirectory", Installed_Path_Kind::Directory, "DemosDirectory"},
        {letteredKey.c_str(), "InstallationDirectory", Installed_Path_Kind::Directory, "DemosDirectory"},
    };
    for (const Removal_Row& row : rows) {
        char value[kValueSize];
        if (Registry_Access::GetMachineValue(product, row.subkey, row.firstValue, value, sizeof value) == 0)
            RemoveInstalledFolder(value, row.firstKind);
        // The unnamed value of "Settings" is a folder, taken as a directory like the version keys' values.
        if (Registry_Access::GetMachineValue(product, row.subkey, row.secondValue, value, sizeof value) == 0)
            RemoveInstalledFolder(value, Installed_Path_Kind::Directory);
        if (row.firstKind == Installed_Path_Kind::Executable)
            Registry_Access::DeleteSettingsValue(product, row.firstValue);
        else
            Registry_Access::DeleteMachineKey(product, row.subkey);
    }

    // Runs after the folders are gone, so registrations that point into them can be seen as stale.
    products.RemoveStaleRegistrations();

    if (longName) {
        RemoveMenuFolder((std::string(kCommonMenus) + "\\" + menuEntry).c_str());
        const char* user = std::getenv("USERNAME");
        if (IsPlainUserName(user)) {
            char userMenu[kNameSize * 2];
            std::snprintf(userMenu, sizeof userMenu,
                          "c:\\Documents and Settings\\%s\\Start Menu\\Programs\\%s", user, menuEntry);
            RemoveMenuFolder(userMenu);
        }
    }

    // A failure here only warns; the run still ends with 0.
    if (Registry_Access::DeleteUninstallEntry(menuEntry) != 0)
        screen.Warning("Unable to remove the un-install string", "");
    Registry_Access::DeleteUserProductKeys(menuEntry, versionKey);

    std::printf("Hit any key to continue ...\n");
    // The prompt has no later output to push it out, so it is flushed before the wait.
    std::fflush(stdout);
    WaitForKey();
    return 0;
}
