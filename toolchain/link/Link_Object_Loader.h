#pragma once
// Reading the object files of a link, one at a time, through the object reader and the linker's
// record handler; the test that tells the error-handler library; the stack-area check after linking.

#include <cstdint>
#include <string>

#include "common/File_Name.h"

class ETpuLinker;
class Link_Object_Handler;
struct Link_Process;

// 0, or 1 when the file did not open or any error was counted while it was read.
int32_t LoadObjectFiles(Link_Process& process, const File_Name& path);
// The file's text; 1 after error 44063 when it does not open.
int32_t OpenObjectFile(ETpuLinker& linker, const File_Name& path, std::string& text);
// The file name without folder is one of the two library names (case counts).
bool IsErrorHandlerLibrary(const char* path);
// True when an eTPU function or class that owns an entry table uses the stack and its stack-base
// variable is not initialised; with report, each such one is warned about.
bool CheckStackArea(ETpuLinker& linker, bool report);
