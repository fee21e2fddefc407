#pragma once
// The compile pipeline: one source file through ZELT_cpp, the object header, the parse, file-scope
// placement, the dumps, code generation and the summary line.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class ParseHelper;

class Cc_Pipeline {
public:
    static constexpr size_t COMMAND_LIMIT = 4095;
    static constexpr int32_t NO_EXIT = -1000;

    // 0 success, 1 failure. With -ppOnly the run ends here: ppOnlyExit receives the process's exit
    // code (otherwise it stays NO_EXIT).
    static int32_t CompileFile(ParseHelper& helper, const char* sourcePath, const char* programPath,
                               const char* objectPath, int32_t& ppOnlyExit);

    // 0 when ZELT_cpp ran and ended with 0; 1 after its message otherwise.
    static int32_t RunPreprocessor(ParseHelper& helper, const char* preprocessedPath, const char* sourcePath);
    // The ZELT_cpp arguments for this run (the program first), passed as they are, and the command
    // line shown for them; false (error id and text set) when the line does not fit.
    static bool BuildCommandLine(ParseHelper& helper, const std::string& program,
                                 const char* preprocessedPath, const char* sourcePath, std::string& line,
                                 std::vector<std::string>& arguments, const char*& errorText);

    // The source's .file directive as the settings ask for it.
    static std::string FileDirective(const ParseHelper& helper, const char* path);
    static void WriteFileDirective(ParseHelper& helper, FILE* object, const char* path);
    static void WriteHeader(ParseHelper& helper, FILE* object, const char* sourcePath);

    // "obj.eao" and "_ITree" give "obj_ITree.txt".
    static std::string DumpName(const std::string& objectPath, const char* suffix);
};
