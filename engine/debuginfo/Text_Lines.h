#pragma once
// What the readers of text executables share: whole lines of any length, their tokens, and recognition
// by extension.

#include <cstdio>
#include <string>
#include <vector>

class File_Name;

// One line without its end (LF or CRLF); false at the end of the file.
bool ReadTextLine(FILE* file, std::string& line);
// Whether the path ends in the extension, in any letter case.
bool HasExtensionNoCase(const File_Name& path, const char* ext);
// The runs of non-blank characters of a line.
std::vector<std::string> SplitTokens(const std::string& line);
