/*
 * Builds registry key paths from product names and file suffixes and reads, writes or deletes the
 * values below them. The public methods choose a root and a path, then mostly pass through
 * SetValue, GetValue or DeleteKey, which open and close the handle and reduce system codes to 0 or
 * 1. The recent-project list and the file associations are built on top of these as several
 * separate registry operations. Those are not undone when a later one fails, so a result of 1 can
 * leave part of the work in place. No state is held here between calls; an iteration position
 * belongs to the caller.
 */
#include "common/Registry_Access.h"

#include <cstring>
#include <string>
#include <vector>

#include "common/File_Name.h"
#include "common/Text.h"
#include "platform/win/Registry.h"

namespace {

// The closing backslash lets DeleteEnvironmentKey append a name directly.
constexpr const char* kEnvironmentKey = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment\\";
// Ends inside a key name, not at a separator: the product text completes it, so product "X" gives
// the key "Orvanta X".
constexpr const char* kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvanta ";
constexpr const char* kSettings = "Settings";
constexpr int32_t kRecentProjects = 10;
constexpr size_t kRecentProjectSize = 998;
constexpr size_t kAssociationSize = 1000;

// Building a std::string from a null pointer is undefined, so null parts of a path become empty
// text.
std::string OrEmpty(const char* text) {
    return text ? text : "";
}

std::string ProductKey(const char* product, const char* subkey) {
    std::string key = "SOFTWARE\\Orvanta\\" + OrEmpty(product) + "\\" + OrEmpty(subkey);
    // Only a double backslash at the very end is shortened, as when product and subkey are both
    // empty. With a product and an empty subkey the path keeps its single closing backslash.
    if (key.size() >= 2 && key.compare(key.size() - 2, 2, "\\\\") == 0)
        key.pop_back();
    return key;
}

std::string AutoFile(const char* suffix, const char* below) {
    return OrEmpty(suffix) + "_auto_file" + below;
}

std::string RecentName(int32_t index) {
    return "LastProject" + std::to_string(index);
}

// Creates the key when it does not exist yet. A null valueName addresses the key's default value,
// which the file associations rely on.
int32_t SetValue(win::HKEY root, const std::string& key, const char* valueName, const char* text) {
    // Checked before the key is created, so a null text leaves no empty key behind.
    if (!text)
        return 1;
    win::HKEY handle = nullptr;
    if (win::RegCreateKeyEx(root, key.c_str(), win::KEY_ALL_ACCESS, &handle) != win::ERROR_SUCCESS)
        return 1;
    // The size counts the terminator, as REG_SZ data should include it.
    int32_t result = win::RegSetValueEx(handle, valueName, win::REG_SZ, text,
                                        static_cast<uint32_t>(std::strlen(text) + 1));
    if (win::RegCloseKey(handle) != win::ERROR_SUCCESS)
        result = 1;
    return result == win::ERROR_SUCCESS ? 0 : 1;
}

// Reads the value's bytes into at most capacity bytes of buffer (capacity < size) and terminates
// them within buffer. Fails when the value does not fit whole.
int32_t GetValue(win::HKEY root, const std::string& key, const char* valueName, char* buffer, size_t size,
                 size_t capacity) {
    if (!buffer || size == 0)
        return 1;
    buffer[0] = 0;
    win::HKEY handle = nullptr;
    if (win::RegOpenKeyEx(root, key.c_str(), win::KEY_READ, &handle) != win::ERROR_SUCCESS)
        return 1;
    // Goes in as the room available and comes back as the bytes stored. The clamp keeps a large
    // size_t from wrapping to a small number in 32 bits.
    uint32_t got = capacity > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(capacity);
    int32_t result = win::RegQueryValueEx(handle, valueName, nullptr, buffer, &got);
    if (win::RegCloseKey(handle) != win::ERROR_SUCCESS)
        result = 1;
    if (result != win::ERROR_SUCCESS) {
        buffer[0] = 0;
        return 1;
    }
    // The registry does not promise a terminator on stored text, so the last byte read is checked.
    // An empty value with 0 bytes skips this test and is terminated below.
    if (got > 0 && buffer[got - 1] == 0)
        return 0;
    // There is room to add the missing terminator: with size 4, an unterminated "abc" gives got 3
    // and succeeds, while an unterminated "abcd" gives got 4 and falls through to the failure.
    if (got < size) {
        buffer[got] = 0;
        return 0;
    }
    // A value stored without its terminator that fills the whole buffer.
    buffer[size - 1] = 0;
    return 1;
}

// Offers the whole buffer, so a terminated text of size - 1 characters still fits.
int32_t GetText(win::HKEY root, const std::string& key, const char* valueName, char* buffer, size_t size) {
    return GetValue(root, key, valueName, buffer, size, size);
}

// The registry refuses to delete a key that still has subkeys, so callers must remove the lower
// keys first.
int32_t DeleteKey(win::HKEY root, const std::string& key) {
    return win::RegDeleteKey(root, key.c_str()) == win::ERROR_SUCCESS ? 0 : 1;
}

} // namespace

int32_t Registry_Access::SetMachineValue(const char* product, const char* subkey, const char* valueName,
                                         const char* text) {
    return SetValue(win::HKEY_LOCAL_MACHINE, ProductKey(product, subkey), valueName, text);
}

int32_t Registry_Access::SetUserValue(const char* product, const char* subkey, const char* valueName,
                                      const char* text) {
    return SetValue(win::HKEY_CURRENT_USER, ProductKey(product, subkey), valueName, text);
}

int32_t Registry_Access::SetMachineSetting(const char* product, const char* valueName, const char* text) {
    return SetMachineValue(product, kSettings, valueName, text);
}

int32_t Registry_Access::SetUserSetting(const char* product, const char* valueName, const char* text) {
    return SetUserValue(product, kSettings, valueName, text);
}

int32_t Registry_Access::GetMachineValue(const char* product, const char* subkey, const char* valueName,
                                         char* buffer, size_t size) {
    return GetText(win::HKEY_LOCAL_MACHINE, ProductKey(product, subkey), valueName, buffer, size);
}

int32_t Registry_Access::GetUserValue(const char* product, const char* subkey, const char* valueName,
                                      char* buffer, size_t size) {
    return GetText(win::HKEY_CURRENT_USER, ProductKey(product, subkey), valueName, buffer, size);
}

int32_t Registry_Access::GetMachineSetting(const char* product, const char* valueName, char* buffer,
                                           size_t size) {
    return GetMachineValue(product, kSettings, valueName, buffer, size);
}

int32_t Registry_Access::GetUserSetting(const char* product, const char* valueName, char* buffer,
                                        size_t size) {
    return GetUserValue(product, kSettings, valueName, buffer, size);
}

int32_t Registry_Access::DeleteMachineKey(const char* product, const char* subkey) {
    return DeleteKey(win::HKEY_LOCAL_MACHINE, ProductKey(product, subkey));
}

int32_t Registry_Access::DeleteUserKey(const char* product, const char* subkey) {
    return DeleteKey(win::HKEY_CURRENT_USER, ProductKey(product, subkey));
}

int32_t Registry_Access::DeleteUserSettings(const char* product) {
    return DeleteUserKey(product, kSettings);
}

int32_t Registry_Access::DeleteProductKey(const char* product) {
    return DeleteKey(win::HKEY_LOCAL_MACHINE, ProductKey(product, ""));
}

// The subkey goes first because the product key cannot be removed while it exists. The second
// deletion is tried even when the first fails, and either failure gives 1.
int32_t Registry_Access::DeleteUserProductKeys(const char* product, const char* subkey) {
    int32_t result = DeleteUserKey(product, subkey);
    if (DeleteKey(win::HKEY_CURRENT_USER, ProductKey(product, "")) != 0)
        result = 1;
    return result;
}

int32_t Registry_Access::DeleteSettingsValue(const char* product, const char* valueName) {
    // Present means readable, so the probe takes as much as the stale-entry sweep reads.
    char buffer[20000];
    int32_t present = 0;
    // Counts the values that can be read; one longer than the buffer counts as absent.
    for (const char* name : {kExecutablePath, kSecondExecutablePath})
        if (GetMachineSetting(product, name, buffer, sizeof buffer) == 0)
            ++present;
    const std::string key = ProductKey(product, kSettings);
    // With both paths present, or neither, only the named value is deleted below and the key
    // stays.
    if (present == 1)
        return DeleteKey(win::HKEY_LOCAL_MACHINE, key);
    win::HKEY handle = nullptr;
    if (win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, key.c_str(), win::KEY_ALL_ACCESS, &handle) !=
        win::ERROR_SUCCESS)
        return 1;
    int32_t result = win::RegDeleteValue(handle, valueName);
    if (win::RegCloseKey(handle) != win::ERROR_SUCCESS)
        result = 1;
    return result == win::ERROR_SUCCESS ? 0 : 1;
}

int32_t Registry_Access::SetUninstallEntry(const char* product, const char* command) {
    std::string key = kUninstallKey + OrEmpty(product);
    std::string name = "Orvanta " + OrEmpty(product);
    if (SetValue(win::HKEY_LOCAL_MACHINE, key, "DisplayName", name.c_str()) != 0)
        return 1;
    return SetValue(win::HKEY_LOCAL_MACHINE, key, "UninstallString", command);
}

int32_t Registry_Access::DeleteUninstallEntry(const char* product) {
    return DeleteKey(win::HKEY_LOCAL_MACHINE, kUninstallKey + OrEmpty(product));
}

// Links two keys: for suffix "abc", the default value of ".abc" names "abc_auto_file", and that
// key carries the description, the icon and the open command. The suffix is passed without its
// dot.
int32_t Registry_Access::SetFileAssociation(const char* programPath, const char* suffix,
                                            const char* description, const char* iconFile,
                                            int32_t iconIndex) {
    std::string autoFile = AutoFile(suffix, "");
    // Windows reads a negative number after the comma as a resource identifier, so index 3 is
    // written as -3. Widening to 64 bits first keeps the negation from overflowing at the lowest
    // int32_t.
    std::string icon = "\"" + OrEmpty(iconFile) + "\"," + std::to_string(-static_cast<int64_t>(iconIndex));
    // Both parts are quoted so that paths with spaces stay single arguments; Windows puts the
    // opened file in place of %1. GetFileAssociation takes this same form apart.
    std::string command = "\"" + OrEmpty(programPath) + "\" \"%1\"";
    if (SetValue(win::HKEY_CLASSES_ROOT, "." + OrEmpty(suffix), nullptr, autoFile.c_str()) != 0)
        return 1;
    if (SetValue(win::HKEY_CLASSES_ROOT, autoFile, nullptr, description) != 0)
        return 1;
    if (SetValue(win::HKEY_CLASSES_ROOT, AutoFile(suffix, "\\DefaultIcon"), nullptr, icon.c_str()) != 0)
        return 1;
    return SetValue(win::HKEY_CLASSES_ROOT, AutoFile(suffix, "\\shell\\open\\command"), nullptr,
                    command.c_str());
}

// Rewrites the icon entry unless the part before its first comma leads to an existing file. The
// result is 1 when no old entry could be read, even though the new one is written.
int32_t Registry_Access::UpdateFileIcon(const char* suffix, const char* iconFile, int32_t iconIndex) {
    std::string key = AutoFile(suffix, "\\DefaultIcon");
    char buffer[kAssociationSize];
    bool read = GetText(win::HKEY_CLASSES_ROOT, key, nullptr, buffer, sizeof buffer) == 0;
    if (read) {
        if (char* comma = std::strchr(buffer, ',')) {
            *comma = 0;
            File_Name current;
            if (current.set(buffer) == 0 && current.exists())
                return 0;
        }
    }
    std::string icon = "\"" + OrEmpty(iconFile) + "\"," + std::to_string(-static_cast<int64_t>(iconIndex));
    bool written = SetValue(win::HKEY_CLASSES_ROOT, key, nullptr, icon.c_str()) == 0;
    return written && read ? 0 : 1;
}

int32_t Registry_Access::GetFileAssociation(const char* suffix, File_Name& program) {
    char buffer[kAssociationSize];
    if (GetText(win::HKEY_CLASSES_ROOT, AutoFile(suffix, "\\shell\\open\\command"), nullptr, buffer,
                sizeof buffer) != 0)
        return 1;
    // Undoes the command form step by step: "C:\a.exe" "%1" loses its argument here, then the
    // closing quote, and the opening quote is skipped at the end. A path stored without quotes
    // passes through unchanged.
    if (char* argument = std::strstr(buffer, " \"%1\""))
        *argument = 0;
    size_t n = std::strlen(buffer);
    // Testing n first keeps an empty text from being read one byte before the buffer.
    if (n > 0 && buffer[n - 1] == '"')
        buffer[--n] = 0;
    const char* path = buffer[0] == '"' ? buffer + 1 : buffer;
    return program.set(path) == 0 ? 0 : 1;
}

int32_t Registry_Access::DeleteFileAssociation(const char* suffix) {
    // Ordered from the deepest key upwards, since a key with subkeys cannot be deleted; keep that
    // order when adding one.
    const std::string keys[] = {
        AutoFile(suffix, "\\shell\\open\\command"),
        AutoFile(suffix, "\\shell\\open"),
        AutoFile(suffix, "\\shell"),
        AutoFile(suffix, "\\DefaultIcon"),
        AutoFile(suffix, ""),
        "." + OrEmpty(suffix),
    };
    int32_t result = 0;
    // A key that fails, for instance because it is not there, does not stop the rest from being
    // removed, but the result is then 1.
    for (const std::string& key : keys)
        if (DeleteKey(win::HKEY_CLASSES_ROOT, key) != 0)
            result = 1;
    return result;
}

int32_t Registry_Access::SetClassesRootDefault(const char* key, const char* text) {
    return SetValue(win::HKEY_CLASSES_ROOT, OrEmpty(key), nullptr, text);
}

// Finds out by trying: full access to a test key is requested, and a refusal means that
// associations cannot be written.
bool Registry_Access::CanWriteClassesRoot() {
    win::HKEY handle = nullptr;
    if (win::RegCreateKeyEx(win::HKEY_CLASSES_ROOT, ".thisIsATest", win::KEY_ALL_ACCESS, &handle) !=
        win::ERROR_SUCCESS)
        return false;
    win::RegCloseKey(handle);
    return true;
}

void Registry_Access::FirstRecentProject(int32_t& position) {
    // One before the first entry, because NextRecentProject moves on before it reads.
    position = -1;
}

int32_t Registry_Access::NextRecentProject(int32_t& position, const char* product, File_Name& path) {
    ++position;
    // Names run from LastProject0 to LastProject9; the lower bound also rejects a position that
    // was never set by FirstRecentProject.
    if (position < 0 || position >= kRecentProjects)
        return 1;
    char buffer[kRecentProjectSize];
    if (GetUserSetting(product, RecentName(position).c_str(), buffer, sizeof buffer) != 0)
        return 1;
    // A text of at most one character cannot be a useful path and ends the list, just as a missing
    // value does.
    if (std::strlen(buffer) <= 1)
        return 1;
    return path.set(buffer) == 0 ? 0 : 1;
}

int32_t Registry_Access::PushRecentProject(const char* product, const File_Name& path) {
    if (path.is_empty())
        return 1;
    // The old entries are all read into memory before any is written, because writing LastProject0
    // first would destroy an entry still to be read. Pushing B onto A, B, C gives B, A, C.
    std::vector<std::string> list{path.path()};
    int32_t position = 0;
    FirstRecentProject(position);
    File_Name entry;
    // Stops at ten including the new path, so a full list without that path loses its oldest
    // entry.
    while (list.size() < static_cast<size_t>(kRecentProjects) &&
           NextRecentProject(position, product, entry) == 0)
        if (Text::CompareNoCase(entry.path(), path.path()) != 0)
            list.emplace_back(entry.path());

    for (size_t i = 0; i < list.size(); ++i)
        if (SetUserSetting(product, RecentName(static_cast<int32_t>(i)).c_str(), list[i].c_str()) != 0)
            return 1;

    // Entries past the new end would come back on the next iteration once the gap before them is filled.
    if (list.size() == static_cast<size_t>(kRecentProjects))
        return 0;
    win::HKEY handle = nullptr;
    if (win::RegOpenKeyEx(win::HKEY_CURRENT_USER, ProductKey(product, kSettings).c_str(), win::KEY_SET_VALUE,
                          &handle) != win::ERROR_SUCCESS)
        return 1;
    int32_t result = 0;
    for (int32_t i = static_cast<int32_t>(list.size()); i < kRecentProjects; ++i) {
        int32_t deleted = win::RegDeleteValue(handle, RecentName(i).c_str());
        // A name that was never stored is already in the wanted state, so not found is no failure
        // here.
        if (deleted != win::ERROR_SUCCESS && deleted != win::ERROR_FILE_NOT_FOUND)
            result = 1;
    }
    if (win::RegCloseKey(handle) != win::ERROR_SUCCESS)
        result = 1;
    return result;
}

int32_t Registry_Access::SetEnvironmentValue(const char* name, const char* text) {
    if (!text)
        return 1;
    win::HKEY handle = nullptr;
    // Opens and never creates, so a missing environment key is a failure here, unlike in SetValue.
    if (win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, kEnvironmentKey, win::KEY_SET_VALUE, &handle) !=
        win::ERROR_SUCCESS)
        return 1;
    int32_t result =
        win::RegSetValueEx(handle, name, win::REG_SZ, text, static_cast<uint32_t>(std::strlen(text) + 1));
    if (win::RegCloseKey(handle) != win::ERROR_SUCCESS)
        result = 1;
    return result == win::ERROR_SUCCESS ? 0 : 1;
}

int32_t Registry_Access::GetEnvironmentValue(const char* name, char* buffer, size_t size) {
    // At least one byte of data and one for the terminator are needed; a smaller buffer is refused
    // untouched.
    if (!buffer || size < 2)
        return 1;
    // Holding back one byte leaves room to terminate whatever is read. A value stored with its
    // terminator must therefore fit in size - 1 bytes: with size 4, at most two characters and the
    // terminator.
    return GetValue(win::HKEY_LOCAL_MACHINE, kEnvironmentKey, name, buffer, size, size - 1);
}

int32_t Registry_Access::DeleteEnvironmentKey(const char* name) {
    return DeleteKey(win::HKEY_LOCAL_MACHINE, kEnvironmentKey + OrEmpty(name));
}
