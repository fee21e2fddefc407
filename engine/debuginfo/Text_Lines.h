#pragma once
// What the readers of text executables share: whole lines of any length, their tokens, and recognition
// by extension.

#include <cstdint>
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
// Whether the target is a TPU or an eTPU, the targets that load TPU microcode and eTPU text images.
bool IsTpuOrETpuTarget(int32_t type);
// The path made absolute, or as given where that fails.
void AbsolutePath(const File_Name& given, File_Name& full);
