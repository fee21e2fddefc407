#pragma once
// Files and folders, spoken in the Windows paths the system uses, served by the host's file system.
// This layer is the one place that talks to the host's file calls; everything above it passes the
// system's own paths.
//
// Paths: '\' and '/' are both separators. A drive letter followed by a separator ("C:\a\b.c") names
// the host root, whatever the letter, so "C:\a\b.c" is "/a/b.c"; a drive letter with no separator
// after it ("C:b.c") is relative to the working folder, as is a bare "C:". Every call below converts
// its path with HostPath first.
//
// Case: projects written on Windows name their files in any case. A path that does not exist by its
// exact name is matched component by component against its folders, ignoring case; when several
// entries match, the first in name order wins. That match is only for finding what to read (opening
// with "r" or "rb", the existence checks, searches): deleting, creating, truncating, appending,
// renaming over and creating or removing a folder take the exact name, so a change never reaches a
// different file. Directories never open as files, as on Windows.
//
// Every file and descriptor this layer opens is close-on-exec: a child process inherits none of them.
//
// Search: the pattern's last component may hold "*" and "?", matched ignoring case with Windows
// meaning ("*.*" matches every name, "a.*" matches "a" too). "." and ".." are returned like Windows
// returns them for a folder, so a search for "dir\*" finds an entry in any existing folder, empty
// or not. Entries come in name order (ignoring case), and a search sees the folder as it was when
// it started.

#include <cstddef>
#include <cstdio>
#include <string>

namespace win {

std::string HostPath(const char* path);

// Opened to be read ("r", "rb", "rt"), a path must name a regular file: a FIFO, a device or a socket is
// refused (EINVAL), since input that blocks or never ends would hang an unattended run.
FILE* OpenFile(const char* path, const char* mode);
// The bytes as a binary stream to read, which the caller closes; they must outlive it. An empty buffer
// reads as an empty stream. Null when no stream can be made.
FILE* OpenMemoryStream(const char* data, size_t size);

// Creates a new file of a unique name in the folder of path, named after it ("<path>.<random>.tmp"),
// for writing in binary. Exclusive: an existing file or link of that name is never opened. Null when
// no such file can be made; otherwise tempPath is its host path. The caller renames it over path
// (ReplaceFile) or deletes it.
FILE* CreateTempBeside(const char* path, std::string& tempPath);
// The host path of the file a link names (links followed to the end), else path's own host path: a
// file replaced by rename keeps the link that names it.
std::string FollowLinks(const char* path);
// Renames the file from over the exact name to; false when that fails.
bool ReplaceFile(const char* from, const char* to);
// What path names by its exact name, a link followed (a dangling link names nothing).
enum class PathKind { Missing, File, Directory, Other };
PathKind GetPathKind(const char* path);

bool FileExists(const char* path);
// True when both paths name one existing file (also through links or another spelling).
bool IsSameFile(const char* a, const char* b);
bool DirectoryExists(const char* path);
bool DeleteFile(const char* path);
// Flushes the stream and waits until its data is on the disk; false when either fails.
bool FlushFileBuffers(FILE* stream);
// One level; false when the folder exists already or its parent is missing.
bool CreateDirectory(const char* path);
// Empty folders only.
bool RemoveDirectory(const char* path);

std::string GetCurrentDirectory();
std::string GetModuleFileName();
// Absolute host path with "." and ".." resolved in the text; a trailing separator is kept.
std::string GetFullPathName(const char* path);

struct FindData;
using FindHandle = FindData*;

// Null when nothing matches; otherwise foundName is the first entry's name (no folder).
FindHandle FindFirstFile(const char* pattern, std::string& foundName);
bool FindNextFile(FindHandle handle, std::string& foundName);
void FindClose(FindHandle handle);

// Windows wildcard match of one name, ignoring case.
bool WildcardMatch(const char* pattern, const char* name);

} // namespace win
