#pragma once
// The path pieces the tools take apart by hand: Windows forms ('\' and '/' both separators, an
// optional drive) as the command line gives them, taken apart as text without touching the disk.

#include <string>

namespace tc {

bool IsSeparator(char c);
bool HasDrive(const std::string& path);
// Rooted: begins with a separator, or with a drive and a separator.
bool IsAbsolute(const std::string& path);
// The folder with its trailing separator; empty when the path names no folder.
std::string FolderOf(const std::string& path);
// The folder, else the drive ("c:"), else ".".
std::string FolderOrDot(const std::string& path);
// The name behind the last separator or drive colon.
std::string NameOf(const std::string& path);
// The name without folder and extension; a leading dot is part of the name.
std::string BaseName(const std::string& path);
// A dot in the name behind the last separator.
bool HasExtension(const std::string& path);
// The path without the extension of its name.
std::string WithoutExtension(const std::string& path);
// A separator appended unless one ends the path: '/' in a host path (one with '/' and no '\'),
// else '\'.
std::string WithTrailingSeparator(std::string folder);
// The absolute host form of a path as the command line gives it.
std::string FullPath(const std::string& path);

} // namespace tc
