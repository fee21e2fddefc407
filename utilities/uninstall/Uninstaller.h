#pragma once
// The steps of the uninstaller, as the program runs them and as the tests call them one by one.
//
// Everything it removes comes from registry values that some installer wrote, so no value is taken on
// trust: an empty or relative path names nothing, and the platform's folder removal refuses the host
// root, the home folder, the registry store and the stand-in folder of the Windows folders.

#include <cstdint>

class Products_Info;

// How a registry value names what is to go: an executable path stands for its folder, a directory
// value for that directory itself, whether or not it ends in a separator.
enum class Installed_Path_Kind { Executable, Directory };

// Removes the folder that path stands for, with everything in it, and prints what it did; a folder
// that is not there prints nothing.
void RemoveInstalledFolder(const char* path, Installed_Path_Kind kind);

// Removes the engine library from the system folder; ends the process with exit code 1 when the file
// is still there afterwards.
void RemoveEngineLibrary();

// Removes the files of a menu folder (not its subfolders), then the folder when that leaves it empty.
void RemoveMenuFolder(const char* windowsFolder);

// Waits for one key when a person can press one.
void WaitForKey();

// The whole run on the command line; the exit code. Fatal errors end the process.
int32_t RunUninstall(const Products_Info& products, int32_t count, const char* const* arguments);
