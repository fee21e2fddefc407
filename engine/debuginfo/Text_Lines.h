#pragma once
// What the readers of text executables share: whole lines of any length, and recognition by extension.

#include <cstdio>
#include <string>

class File_Name;

// One line without its end (LF or CRLF); false at the end of the file.
bool ReadTextLine(FILE* file, std::string& line);
// Whether the path ends in the extension, in any letter case.
bool HasExtensionNoCase(const File_Name& path, const char* ext);
