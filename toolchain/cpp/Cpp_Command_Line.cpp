/*
 * Reads the program's arguments into Cpp_Settings and into the message state of the reporter.
 * Options binds each option that stores something to a field of a Cpp_Arguments, Search fills
 * those fields, and Process then checks them in a fixed order, whatever their order on the command
 * line. Verbosity and suppression come first because they govern the output of the later steps.
 * The arguments accounted for are counted along the way, and a remainder at the end is an error.
 */
#include "toolchain/cpp/Cpp_Command_Line.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/OrvCmdLine.h"
#include "common/Text.h"
#include "platform/win/Files.h"
#include "toolchain/common/Tc_Option_Checks.h"
#include "toolchain/common/Tc_Option_Table.h"
#include "toolchain/common/Tc_Paths.h"
#include "toolchain/cpp/CppHelper.h"

namespace {

constexpr int32_t kVersionMajor = 2;
// Printed with two digits, so a minor version of 5 would appear as 05.
constexpr int32_t kVersionMinor = 22;
constexpr char kBuild = 'B';

// What the search of the command line finds, before any of it is checked.
struct Cpp_Arguments {
    bool version = false;
    // A Tc_Value tells an option that was not given, where found is false, from one given with
    // empty text.
    Tc_Value verb;
    std::vector<std::string> suppress;
    Tc_Value out;
    Tc_Value mode;
    Tc_Value style;
    Tc_Value path;
    Tc_Value limit;
    std::vector<std::string> includes;
    std::vector<std::string> defines;
    bool warnError = false;
    std::vector<std::string> warnDis;
    bool depOnly = false;
    bool macroOnly = false;
};

constexpr Tc_Usage_Layout kLayout = {
    "\n"
    "ZELT_cpp takes a C source file and writes the preprocessed code to a file or to\n"
    "standard output.  Preprocessing covers line concatenation, removal of comments,\n"
    "inclusion of header files, macro expansion and conditional compilation.\n"
    "ZELT_cpp is normally run by the compiler ZELT_cc.\n"
    "\n"
    "Example command line:\n"
    "    ZELT_cpp [Options] <SourceFileName>\n"
    "\n"
    "Options:\n",
    "\n"
    "The source file name need not be the last argument.  The order of the\n"
    "arguments matters only for -I.  Option names are not case sensitive.\n",
    0,
    20,
};

// In the order of the usage text; the ranks give the order of searching.
Tc_Option_Table Options(Cpp_Arguments& a) {
    // The table holds the addresses of fields of a, so a has to outlive the search. An option that
    // may be repeated is bound to a vector, the other options with a value to a single Tc_Value,
    // and the plain switches to a bool.
    return Tc_Option_Table(
        kLayout, {
                     {"-h", "", Tc_Arg::SHOWN, {}, "Prints this help listing"},
                     {"-d=", "<MACRO>", Tc_Arg::EACH, &a.defines,
                      "Defines a macro before the source is read.  The name alone\n"
                      "defines the macro to 1; the form 'name=definition' defines\n"
                      "'name' to 'definition'.",
                      10},
                     {"-I=", "<PATH>", Tc_Arg::EACH, &a.includes,
                      "An include file search path.  Several may be given; they\n"
                      "are searched in command-line order.",
                      9},
                     {"-mode=", "<MODE>", Tc_Arg::VALUE, &a.mode,
                      "Compatibility mode:\n"
                      "  ETPUC : process legacy eTPU-C code",
                      5},
                     {"-msgLimit=", "<CNT>", Tc_Arg::VALUE, &a.limit,
                      "Limits the number of error/warning messages to CNT.\n"
                      "Does not affect the\n"
                      "total error/warning count output at compile end",
                      8},
                     {"-msgStyle=", "<STYLE>", Tc_Arg::VALUE, &a.style,
                      "Message formatting for compatibility with various IDEs:\n"
                      "  ZELT : standard ZELT style (default)\n"
                      "  GNU  : GNU Toolkit format\n"
                      "  MSDV : MS Developer Studio format\n"
                      "  DIAB : Diab (WindRiver) compiler format",
                      6},
                     {"-out=", "<FILENAME>", Tc_Arg::VALUE, &a.out,
                      "Sends the output to file FILENAME instead of standard\n"
                      "output.",
                      4},
                     {"-verb=", "<N>", Tc_Arg::VALUE, &a.verb,
                      "Console verbosity, from 0 (no output) to 9 (full\n"
                      "messaging).  Default level is 5.",
                      2},
                     {"-verbSuppress=", "<TYPE>", Tc_Arg::EACH, &a.suppress,
                      "Suppresses a class of console output:\n"
                      "  BANNER: tool version banner\n"
                      "  SUMMARY: success/fail and warning/error totals\n"
                      "  WARNING: all warning messages\n"
                      "  ERROR: all error messages",
                      3},
                     {"-version", "", Tc_Arg::NONE, &a.version,
                      "Output just the tool version information,\n"
                      "then exit with a non-zero code.",
                      1},
                     {"-warnDis=", "<WARNID>", Tc_Arg::EACH, &a.warnDis,
                      "Disables the warning WARNID, which\n"
                      "is a 3 digit decimal number.",
                      12},
                     {"-warnError", "", Tc_Arg::NONE, &a.warnError, "Warnings are treated as errors", 11},
                     {"-msgPath=", "", Tc_Arg::VALUE, &a.path, nullptr, 7},
                     {"-depOnly", "", Tc_Arg::NONE, &a.depOnly, nullptr, 13},
                     {"-macroOnly", "", Tc_Arg::NONE, &a.macroOnly, nullptr, 14},
                 });
}

// A decimal number as the C library reads it: leading digits, anything else is 0.
int32_t Decimal(const char* text) {
    return static_cast<int32_t>(std::strtol(text, nullptr, 10));
}

// Option words are compared without regard to case, so -mode=etpuc and -mode=ETPUC are the same.
bool Is(const char* value, const char* word) {
    return Text::CompareNoCase(value, word) == 0;
}

} // namespace

const char* Cpp_Command_Line::Usage() {
    // Built at the first call and kept for the life of the program, so the returned pointer stays
    // valid. The table needs fields to bind to even when nothing is searched, which is what unused
    // provides.
    static const std::string text = [] {
        Cpp_Arguments unused;
        return Options(unused).Usage();
    }();
    return text.c_str();
}

int32_t Cpp_Command_Line::Process(int32_t argc, const char* const* argv, Cpp_Settings& settings,
                                  Cpp_Reporter& reporter) {
    // Exit codes by stage: 1 for unprintable arguments, help, version and a bad verbosity, 110 for
    // trouble with the source file, 100 for a bad option value or leftover arguments. settings may
    // be partly filled when the result is not -1, so the caller must not use it then.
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
    // With argc at 1 there is just the program name, which is answered like a request for help.
    if (argc <= 1 || line.help_requested()) {
        reporter.Print(Usage());
        return 1;
    }
    Cpp_Arguments a;
    // The program and every argument an option took.
    int32_t used = 1 + Options(a).Search(line);
    // Answered before verbosity and suppression are applied and before a source file is asked for,
    // so -version works alone.
    if (a.version) {
        reporter.Printf("ZELT C Preprocessor Version %d.%02d Build %c\n", kVersionMajor, kVersionMinor,
                        kBuild);
        return 1;
    }
    if (a.verb.found) {
        const int32_t verbosity = Decimal(a.verb.text.c_str());
        // Decimal accepts a sign, so -verb=-1 arrives here as -1 and is refused like -verb=12,
        // whereas -verb=abc reads as 0 and passes.
        if (verbosity < 0 || verbosity > 9) {
            reporter.Report(100, CPP_SEV_ERROR, 0, nullptr,
                            "Invalid verbosity value of %d specified; must be in [0, 9]",
                            static_cast<int>(verbosity));
            return 1;
        }
        reporter.SetVerbosity(verbosity);
    }
    // Read back from the reporter, so that its own level counts when no -verb was given.
    const int32_t verbosity = reporter.Verbosity();
    for (const std::string& word : a.suppress) {
        // A zero means that the word names no class. It is reported, but the loop and the run of
        // checks go on.
        if (const uint32_t bit = Tc_SuppressClass(word.c_str()))
            reporter.AddSuppression(bit);
        else
            reporter.Report(
                100, CPP_SEV_ERROR, 0, nullptr,
                "Verbosity suppression class type specified with -verbSuppress=<TYPE> '%s' not valid",
                word.c_str());
    }
    // Comes after the loop above so that -verbSuppress=BANNER can still hold the banner back.
    if (verbosity >= 5 && !(reporter.Suppression() & CPP_SUPPRESS_BANNER))
        reporter.Printf("ZELT C Preprocessor V%d.%02d%c    Vrex eTPU Development Tools\n", kVersionMajor,
                        kVersionMinor, kBuild);
    if (a.verb.found && verbosity >= 6)
        reporter.Printf("   Setting verbosity to level %d (-verb=%d)\n", static_cast<int>(verbosity),
                        static_cast<int>(verbosity));
    // From level 6 on, accepted options are echoed as they take effect.
    const bool echo = verbosity >= 6;

    const char* source = nullptr;
    int32_t position = 0;
    // Follows Search, which has dealt with the arguments that belong to options. One file name is
    // taken here; a second one is left uncounted and ends in the error about unknown options.
    if (line.next_plain(source, position) != 0) {
        reporter.Report(110, CPP_SEV_ERROR, 0, nullptr, "No filename found among the command line arguments");
        return 110;
    }
    ++used;
    // Asked before the open, so that a directory gets its own message.
    if (win::DirectoryExists(source)) {
        reporter.Report(110, CPP_SEV_ERROR, 0, nullptr, "File %s is a directory, not a source file", source);
        return 110;
    }
    // Opened to find out whether it can be read, and closed at once. When that fails, errno has to
    // be looked at before another call can change it.
    if (FILE* f = win::OpenFile(source, "rb")) {
        std::fclose(f);
    } else if (errno == EINVAL) {
        // A pipe or a device is there, but it is no file to preprocess.
        reporter.Report(110, CPP_SEV_ERROR, 0, nullptr, "File %s is not a regular file, not a source file",
                        source);
        return 110;
    } else {
        reporter.Report(110, CPP_SEV_ERROR, 0, nullptr, "File %s does not exist", source);
        return 110;
    }
    settings.source = source;
    if (settings.source.size() > 2 && settings.source[0] == '.' &&
        (settings.source[1] == '/' || settings.source[1] == '\\'))
        settings.source.erase(0, 2);
    reporter.SetRunSource(settings.source);

    if (a.out.found) {
        const char* rest = a.out.text.c_str();
        // Full paths are compared without regard to case, so that a different spelling of the same
        // path is recognised too. Empty text skips the comparison.
        if (*rest && Text::CompareNoCase(tc::FullPath(rest).c_str(), tc::FullPath(source).c_str()) == 0) {
            // Replacing the output file would replace the source.
            reporter.Report(100, CPP_SEV_ERROR, 0, nullptr,
                            "Invalid -out '%s' specified; it names the source file.", rest);
            return 100;
        }
        // The old file goes when the program ends without success, or is replaced by the new output;
        // deleting it here would destroy a header that the source includes.
        settings.output = rest;
        // Kept apart from the name because -out= with nothing behind it also counts as given.
        settings.outputGiven = true;
    }
    if (a.mode.found) {
        const char* rest = a.mode.text.c_str();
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
    Tc_Option_Checks checks(
        [&reporter](int32_t id, Tc_Severity severity, const std::string& text) {
            // The severity is converted by its number, so Tc_Severity and Cpp_Severity must keep
            // the same values for the same meaning. The text goes through "%s" because it may
            // contain percent signs from the command line.
            reporter.Report(id, static_cast<Cpp_Severity>(severity), 0, nullptr, "%s", text.c_str());
        },
        [&reporter](const std::string& text) { reporter.Print(text); }, echo);
    // A reference into the reporter, so the checks below change its style, path form, limit and
    // enabled warnings directly.
    Tc_Message_State& messages = reporter.State();
    // The first check that fails ends the run, and those after it are not made.
    if (!checks.Style(a.style, messages.style) || !checks.PathForm(a.path, messages.pathForm) ||
        !checks.Limit(a.limit, messages.limit))
        return 100;
    checks.IncludeDirs(a.includes, settings.includeDirs, 100);
    checks.Macros(a.defines, settings.defines, 100);
    if (a.warnError) {
        reporter.SetWarningsAreErrors(true);
        if (echo)
            reporter.Print("   Force enabled warnings to trigger a compilation error (-warnError)\n");
    }
    checks.DisabledWarnings(a.warnDis, messages.enabled);
    if (a.depOnly) {
        settings.depOnly = true;
        if (echo)
            reporter.Print("   Output dependency files only (-depOnly)\n");
    }
    if (a.macroOnly) {
        settings.macroOnly = true;
        if (echo)
            reporter.Print("   Output macro definitions only (-macroOnly)\n");
    }
    // Left until last so that a bad value gets its own message first. For ZELT_cpp -d=A a.c -zzz
    // argc is 4, but used is 3: the program, the -d= and the source.
    if (used != argc) {
        reporter.Report(100, CPP_SEV_ERROR, 0, nullptr,
                        "Unknown options found in the command line arguments.");
        return 100;
    }
    settings.programPath = win::GetModuleFileName();
    return -1;
}
