#pragma once
// The fixed Windows folders the installer's products use (the system folder, "C:\Documents and
// Settings\...") and the removal of whole folders.
//
// Those folders live under one stand-in folder of the host, named by VREX_WINDOWS_DIR and by default
// beside the registry store ("<registry folder>-windows"), never under the host root that HostPath
// gives a drive: a program that removes what an installer left must not reach the host's own files.
//
// Protected places: no removal here takes the host root, the home folder, the registry store, the
// stand-in folder or a folder that holds one of them, nor anything inside the registry store.
// Paths are compared after "." and ".." are resolved in the text and the links above the last
// component are followed; a link as the last component is the link itself, which is removed in place
// of its target.

#include <string>

namespace win {

// Empty when there is neither VREX_WINDOWS_DIR nor a registry folder.
std::string StandInFolder();
// The host path that a drive-rooted Windows path ("c:\Documents and Settings\x") stands for under
// the stand-in folder; the drive letter is dropped. Empty for a path without a drive and a root
// separator, or with a "." or ".." component, which would lead somewhere else.
std::string StandInPath(const char* windowsPath);
// The Windows system folder, "<stand-in>/WINDOWS/system32".
std::string GetSystemDirectory();

// True for a relative or empty path and for the protected places above.
bool IsProtectedFolder(const char* path);
// Removes the folder with all its files and subfolders, never following a link (a link is removed
// itself); a path naming a file or a link removes just that. False when the path is protected or
// something of it is still there afterwards.
bool RemoveTree(const char* path);

} // namespace win
