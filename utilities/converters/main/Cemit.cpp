// Cemit <script file> <C file> <function name>: wraps a script command file into one C function, each
// line's two-slash comment made a slash-star one, so that the commands compile against "sim_lib.h".

#include "platform/win/Console.h"
#include "platform/win/Files.h"

#include <cstdio>
#include <string>

namespace {

// The comment's close goes at this column at the least, so that the closes of a file line up.
constexpr size_t kCloseColumn = 65;

constexpr const char* kUsage =
    "This utility converts a Script Command File to a \"C\" compatabile file.\n\nThe following operations "
    "are "
    "performed on the file.\n   - An #include statement for file \"sim_lib.h\" is added.\n   - The command "
    "sequence is placed within a 'C' style function, FUNC_NAME.\n   - 'CPP' style comments are converted to "
    "'C' style comments\n\nExample 'CPP' style comment:\n   // This is a comment\n\nExample 'C' style "
    "comment:\n   /* This is a comment  */\n\nExample command line:\n   Cemit   ScriptFile.TpuCommand  "
    "C_FILE.C  FUNC_NAME\n\nIn this example the script command file \"ScriptFile.TpuCommand\"\nis converted "
    "to "
    "a 'C' function named FUNC_NAME.\nThe 'CPP' style comments are converted to 'C' style comments\nand the "
    "results are written to file \"C_FILE.C\".\n\nHit any key to exit ...";

// One line without its line end, CR dropped; false at the end of the file.
bool ReadLine(FILE* file, std::string& line) {
    line.clear();
    int c = 0;
    bool any = false;
    while ((c = std::fgetc(file)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        line += static_cast<char>(c);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return any;
}

// Only the first "//" opens the comment; a later one stays inside it.
std::string WrapLine(std::string line) {
    const size_t comment = line.find("//");
    if (comment == std::string::npos)
        return line + "\n";
    line[comment + 1] = '*';
    if (line.size() < kCloseColumn)
        line.resize(kCloseColumn, ' ');
    return line + "*/\n";
}

int OutputFailure(const char* path) {
    std::printf("Unable to open the output file \"%s\".", path);
    std::fflush(stdout);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::printf("Cemit  Version 2.1  Copyright (c) Orvanta\n\n%s", kUsage);
        std::fflush(stdout);
        if (win::IsStdInTerminal())
            (void)win::ReadKeyNoEcho();
        return 0;
    }
    FILE* in = win::OpenFile(argv[1], "r");
    if (!in) {
        std::printf("Unable to open the input file \"%s\".", argv[1]);
        std::fflush(stdout);
        return 1;
    }
    // Creating the output would truncate the script it is made from.
    if (win::IsSameFile(argv[1], argv[2])) {
        std::fclose(in);
        return OutputFailure(argv[2]);
    }
    FILE* out = win::OpenFile(argv[2], "w");
    if (!out) {
        std::fclose(in);
        return OutputFailure(argv[2]);
    }
    std::fprintf(out, "#include \"sim_lib.h\"\n");
    std::fprintf(out, "void %s(void) { \n", argv[3]);
    std::string line;
    while (ReadLine(in, line))
        std::fputs(WrapLine(line).c_str(), out);
    std::fputs("}\n", out);
    std::fclose(in);
    if (std::ferror(out) != 0 || std::fclose(out) != 0)
        return OutputFailure(argv[2]);
    return 0;
}
