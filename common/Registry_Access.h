#pragma once
// The one place that knows the layout of the system's registry keys: a key per product and subkey
// under "SOFTWARE\Orvanta" for the machine or the user, the recent-project list, the file
// associations under the classes root, the uninstall entry and the system environment. Every
// operation opens its key, does one thing and closes it again.
//
// Results are 0 for success and non-zero for a failure of any step; nothing is reported through
// the message sink. Texts are single-byte strings written with their terminator. A value read into
// a buffer is always terminated within it; a value that does not fit whole is a failure.

#include <cstddef>
#include <cstdint>

class File_Name;

class Registry_Access {
public:
    Registry_Access() = delete;

    // The installer writes the paths of a product's programs into these values of its "Settings" key.
    static constexpr const char* kExecutablePath = "ExecutablePath";
    static constexpr const char* kSecondExecutablePath = "SecondExecutablePath";

    static int32_t SetMachineValue(const char* product, const char* subkey, const char* valueName,
                                   const char* text);
    static int32_t SetUserValue(const char* product, const char* subkey, const char* valueName,
                                const char* text);
    static int32_t SetMachineSetting(const char* product, const char* valueName, const char* text);
    static int32_t SetUserSetting(const char* product, const char* valueName, const char* text);

    static int32_t GetMachineValue(const char* product, const char* subkey, const char* valueName,
                                   char* buffer, size_t size);
    static int32_t GetUserValue(const char* product, const char* subkey, const char* valueName, char* buffer,
                                size_t size);
    static int32_t GetMachineSetting(const char* product, const char* valueName, char* buffer, size_t size);
    static int32_t GetUserSetting(const char* product, const char* valueName, char* buffer, size_t size);

    static int32_t DeleteMachineKey(const char* product, const char* subkey);
    static int32_t DeleteUserKey(const char* product, const char* subkey);
    static int32_t DeleteUserSettings(const char* product);
    static int32_t DeleteProductKey(const char* product);
    static int32_t DeleteUserProductKeys(const char* product, const char* subkey);
    // Removes one of the two executable-path values; when only one of them is there, the whole
    // "Settings" key goes with it, whichever was named.
    static int32_t DeleteSettingsValue(const char* product, const char* valueName);

    static int32_t SetUninstallEntry(const char* product, const char* command);
    static int32_t DeleteUninstallEntry(const char* product);

    static int32_t SetFileAssociation(const char* programPath, const char* suffix, const char* description,
                                      const char* iconFile, int32_t iconIndex);
    static int32_t UpdateFileIcon(const char* suffix, const char* iconFile, int32_t iconIndex);
    static int32_t GetFileAssociation(const char* suffix, File_Name& program);
    static int32_t DeleteFileAssociation(const char* suffix);
    static int32_t SetClassesRootDefault(const char* key, const char* text);
    static bool CanWriteClassesRoot();

    // The recent projects, newest first: FirstRecentProject, then NextRecentProject until it gives 1.
    static void FirstRecentProject(int32_t& position);
    static int32_t NextRecentProject(int32_t& position, const char* product, File_Name& path);
    // Puts the path first; the list keeps at most 10 entries and no other entry equal to it.
    static int32_t PushRecentProject(const char* product, const File_Name& path);

    static int32_t SetEnvironmentValue(const char* name, const char* text);
    static int32_t GetEnvironmentValue(const char* name, char* buffer, size_t size);
    static int32_t DeleteEnvironmentKey(const char* name);
};
