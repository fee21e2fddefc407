#include "toolchain/cpp/Cpp_Command_Line.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/OrvCmdLine.h"
#include "common/Text.h"
#include "platform/win/Files.h"
#include "toolchain/cpp/CppHelper.h"

namespace {

constexpr int32_t kVersionMajor = 2;
constexpr int32_t kVersionMinor = 22;
constexpr char kBuild = 'B';

constexpr const char kUsage[] =
    "\n"
    "ZELT_cpp takes a C source file and writes the preprocessed code to a file or to\n"
    "standard output.  Preprocessing covers line concatenation, removal of comments,\n"
    "inclusion of header files, macro expansion and conditional compilation.\n"
    "ZELT_cpp is normally run by the compiler ZELT_cc.\n"
    "\n"
    "Example command line:\n"
    "    ZELT_cpp [Options] <SourceFileName>\n"
    "\n"
    "Options:\n"
    "-h                  Prints this help listing\n"
    "-d=<MACRO>          Defines a macro before the source is read.  The name alone\n"
    "                    defines the macro to 1; the form 'name=definition' defines\n"
    "                    'name' to 'definition'.\n"
    "-I=<PATH>           An include file search path.  Several may be given; they\n"
    "                    are searched in command-line order.\n"
    "-mode=<MODE>        Compatibility mode:\n"
    "                      ETPUC : process legacy eTPU-C code\n"
    "-msgLimit=<CNT>     Limits the number of error/warning messages to CNT.\n"
    "                    Does not affect the\n"
    "                    total error/warning count output at compile end\n"
    "-msgStyle=<STYLE>   Message formatting for compatibility with various IDEs:\n"
    "                      ZELT : standard ZELT style (default)\n"
    "                      GNU  : GNU Toolkit format\n"
    "                      MSDV : MS Developer Studio format\n"
    "                      DIAB : Diab (WindRiver) compiler format\n"
    "-out=<FILENAME>     Sends the output to file FILENAME instead of standard\n"
    "                    output.\n"
    "-verb=<N>           Console verbosity, from 0 (no output) to 9 (full\n"
    "                    messaging).  Default level is 5.\n"
    "-verbSuppress=<TYPE> Suppresses a class of console output:\n"
    "                      BANNER: tool version banner\n"
    "                      SUMMARY: success/fail and warning/error totals\n"
    "                      WARNING: all warning messages\n"
    "                      ERROR: all error messages\n"
    "-version            Output just the tool version information,\n"
    "                    then exit with a non-zero code.\n"
    "-warnDis=<WARNID>   Disables the warning WARNID, which\n"
    "                    is a 3 digit decimal number.\n"
    "-warnError          Warnings are treated as errors\n"
    "\n"
    "The source file name need not be the last argument.  The order of the\n"
    "arguments matters only for -I.  Option names are not case sensitive.\n";

// A decimal number as the C library reads it: leading digits, anything else is 0.
int32_t Decimal(const char* text) {
    return static_cast<int32_t>(std::strtol(text, nullptr, 10));
}

bool Is(const char* value, const char* word) {
    return Text::CompareNoCase(value, word) == 0;
}

} // namespace

const char* Cpp_Command_Line::Usage() {
    return kUsage;
}

int32_t Cpp_Command_Line::Process(int32_t argc, const char* const* argv, Cpp_Settings& settings,
                                  Cpp_Reporter& reporter) {
    OrvCmdLine line(argc, argv);
    int32_t index = 0;
    const char* bad = nullptr;
    if (!line.CheckArgsPrintable(index, bad)) {
        reporter.Report(
            103, CPP_SEV_ERROR, 0, nullptr,
            "Command line argument %d (%s) has non-ASCII character(s); only ASCII characters allowed",
            static_cast<int>(index), bad);
        return 1;
    }
    if (argc <= 1 || line.help_requested()) {
        reporter.Print(kUsage);
        return 1;
    }
    const char* rest = nullptr;
    if (line.find("-version", rest) == 0) {
        reporter.Printf("ZELT C Preprocessor Version %d.%02d Build %c\n", kVersionMajor, kVersionMinor,
                        kBuild);
        return 1;
    }
    int32_t used = 1; // the program
    bool verbGiven = false;
    if (line.find("-verb=", rest) == 0) {
        ++used;
        const int32_t verbosity = Decimal(rest);
        if (verbosity < 0 || verbosity > 9) {
            reporter.Report(100, CPP_SEV_ERROR, 0, nullptr,
                            "Invalid verbosity value of %d specified; must be in [0, 9]",
                            static_cast<int>(verbosity));
            return 1;
        }
        reporter.SetVerbosity(verbosity);
        verbGiven = true;
    }
    const int32_t verbosity = reporter.Verbosity();
    int32_t position = 0;
    while (line.find_next("-verbSuppress=", rest, position) == 0) {
        ++used;
        if (Is(rest, "BANNER"))
            reporter.AddSuppression(CPP_SUPPRESS_BANNER);
        else if (Is(rest, "SUMMARY"))
            reporter.AddSuppression(CPP_SUPPRESS_SUMMARY);
        else if (Is(rest, "WARNING"))
            reporter.AddSuppression(CPP_SUPPRESS_WARNING);
        else if (Is(rest, "ERROR"))
            reporter.AddSuppression(CPP_SUPPRESS_ERROR);
        else
            reporter.Report(
                100, CPP_SEV_ERROR, 0, nullptr,
                "Verbosity suppression class type specified with -verbSuppress=<TYPE> '%s' not valid", rest);
    }
    if (verbosity >= 5 && !(reporter.Suppression() & CPP_SUPPRESS_BANNER))
        reporter.Printf("ZELT C Preprocessor V%d.%02d%c    Vrex eTPU Development Tools\n", kVersionMajor,
                        kVersionMinor, kBuild);
    if (verbGiven && verbosity >= 6)
        reporter.Printf("   Setting verbosity to level %d (-verb=%d)\n", static_cast<int>(verbosity),
                        static_cast<int>(verbosity));
    const bool echo = verbosity >= 6;

    const char* source = nullptr;
    position = 0;
    if (line.next_plain(source, position) != 0) {
        reporter.Report(110, CPP_SEV_ERROR, 0, nullptr, "No filename found among the command line arguments");
        return 110;
    }
    ++used;
    if (win::DirectoryExists(source)) {
        reporter.Report(110, CPP_SEV_ERROR, 0, nullptr, "File %s is a directory, not a source file", source);
        return 110;
    }
    if (FILE* f = win::OpenFile(source, "rb")) {
        std::fclose(f);
    } else {
        reporter.Report(110, CPP_SEV_ERROR, 0, nullptr, "File %s does not exist", source);
        return 110;
    }
    settings.source = source;
    if (settings.source.size() > 2 && settings.source[0] == '.' &&
        (settings.source[1] == '/' || settings.source[1] == '\\'))
        settings.source.erase(0, 2);
    reporter.SetRunSource(settings.source);

    if (line.find("-out=", rest) == 0) {
        ++used;
        if (*rest) {
            const std::string outFull = win::GetFullPathName(win::HostPath(rest).c_str());
            const std::string sourceFull = win::GetFullPathName(win::HostPath(source).c_str());
            if (Text::CompareNoCase(outFull.c_str(), sourceFull.c_str()) == 0) {
                // Replacing the output file would replace the source.
                reporter.Report(100, CPP_SEV_ERROR, 0, nullptr,
                                "Invalid -out '%s' specified; it names the source file.", rest);
                return 100;
            }
        }
        // The old file goes when the program ends without success, or is replaced by the new output;
        // deleting it here would destroy a header that the source includes.
        settings.output = rest;
        settings.outputGiven = true;
    }
    if (line.find("-mode=", rest) == 0) {
        ++used;
        if (Is(rest, "ETPUC")) {
            settings.mode = CPP_MODE_ETPUC;
            if (echo)
                reporter.Print("   Preprocessing in eTPU-C compatibility mode (-mode=ETPUC)\n");
        } else if (Is(rest, "AUSY")) {
            settings.mode = CPP_MODE_AUSY;
            if (echo)
                reporter.Print("   Preprocessing in AUSY compatibility mode (-mode=AUSY)\n");
        } else {
            reporter.Report(100, CPP_SEV_ERROR, 0, nullptr, "Invalid -mode '%s' specified.", rest);
            return 100;
        }
    }
    if (line.find("-msgStyle=", rest) == 0) {
        ++used;
        static constexpr struct {
            const char* word;
            int32_t style;
            const char* echo;
        } kStyles[] = {
            {"ZELT", CPP_STYLE_ZELT, "   Message style : ZELT (-msgStyle=ZELT)\n"},
            {"MSDV", CPP_STYLE_MSDV, "   Message style : MS Developer Studio (-msgStyle=MSDV)\n"},
            {"GNU", CPP_STYLE_GNU, "   Message style : GNU C/C++ Compiler (-msgStyle=GNU)\n"},
            {"DIAB", CPP_STYLE_DIAB, "   Message style : Diab (WindRiver) Compiler (-msgStyle=DIAB)\n"},
        };
        bool known = false;
        for (const auto& s : kStyles)
            if (Is(rest, s.word)) {
                reporter.SetStyle(s.style);
                if (echo)
                    reporter.Print(s.echo);
                known = true;
            }
        if (!known) {
            reporter.Report(100, CPP_SEV_ERROR, 0, nullptr, "Invalid -msgstyle '%s' specified.", rest);
            return 100;
        }
    }
    if (line.find("-msgPath=", rest) == 0) {
        ++used;
        if (Is(rest, "ASIS")) {
            reporter.SetAbsolutePaths(false);
            if (echo)
                reporter.Print("   Message path : As-is (same as input) (-msgPath=ASIS)\n");
        } else if (Is(rest, "ABS")) {
            reporter.SetAbsolutePaths(true);
            if (echo)
                reporter.Print("   Message path : absolute path/file (-msgStyle=ABS)\n");
        } else {
            reporter.Report(100, CPP_SEV_ERROR, 0, nullptr, "Invalid -msgpath '%s' specified.", rest);
            return 100;
        }
    }
    if (line.find("-msgLimit=", rest) == 0) {
        ++used;
        const int32_t limit = Decimal(rest);
        if (limit < 0) {
            reporter.Report(100, CPP_SEV_ERROR, 0, nullptr, "Invalid -msglimit number %d specified.",
                            static_cast<int>(limit));
            return 100;
        }
        reporter.SetLimit(limit);
        if (echo)
            reporter.Printf("   Limiting message output to %d total (-msgLimit=%d)\n",
                            static_cast<int>(limit), static_cast<int>(limit));
    }
    position = 0;
    while (line.find_next("-I=", rest, position) == 0) {
        ++used;
        if (!*rest) {
            reporter.Report(101, CPP_SEV_WARNING, 0, nullptr,
                            "Empty path specified with -I=<path>; it is being ignored");
            continue;
        }
        if (!win::DirectoryExists(rest)) {
            reporter.Report(
                101, CPP_SEV_WARNING, 0, nullptr,
                "Path specified with -I=<path> '%s' cannot be found or is empty; it is being ignored", rest);
            continue;
        }
        if (settings.includeDirs.size() < 100)
            settings.includeDirs.emplace_back(rest);
        if (echo)
            reporter.Printf("   Adding include directory \"%s\" (-I=<path>)\n", rest);
    }
    position = 0;
    while (line.find_next("-d=", rest, position) == 0) {
        ++used;
        if (!*rest) {
            reporter.Report(101, CPP_SEV_WARNING, 0, nullptr,
                            "Empty macro definition specified with -d=<macro>; it is being ignored");
            continue;
        }
        if (settings.defines.size() < 100)
            settings.defines.emplace_back(rest);
        if (echo)
            reporter.Printf("   Adding predefined macro \"%s\" (-d=<macro>)\n", rest);
    }
    if (line.find("-warnError", rest) == 0) {
        ++used;
        reporter.SetWarningsAreErrors(true);
        if (echo)
            reporter.Print("   Force enabled warnings to trigger a compilation error (-warnError)\n");
    }
    position = 0;
    while (line.find_next("-warnDis=", rest, position) == 0) {
        ++used;
        const int32_t id = Decimal(rest);
        reporter.DisableWarning(id);
        if (echo)
            reporter.Printf("   Disabling warning %d (-warnDis=%d)\n", static_cast<int>(id),
                            static_cast<int>(id));
    }
    if (line.find("-depOnly", rest) == 0) {
        ++used;
        settings.depOnly = true;
        if (echo)
            reporter.Print("   Output dependency files only (-depOnly)\n");
    }
    if (line.find("-macroOnly", rest) == 0) {
        ++used;
        settings.macroOnly = true;
        if (echo)
            reporter.Print("   Output macro definitions only (-macroOnly)\n");
    }
    if (used != argc) {
        reporter.Report(100, CPP_SEV_ERROR, 0, nullptr,
                        "Unknown options found in the command line arguments.");
        return 100;
    }
    settings.programPath = win::GetModuleFileName();
    return -1;
}
