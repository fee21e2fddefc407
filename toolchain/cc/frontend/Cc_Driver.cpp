#include "toolchain/cc/frontend/Cc_Driver.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/OrvCmdLine.h"
#include "common/Text.h"
#include "platform/win/Files.h"
#include "toolchain/cc/frontend/Cc_Pipeline.h"
#include "toolchain/cc/frontend/ParseHelper.h"

namespace {

constexpr const char kUsage[] =
    "\n"
    "ZELT_cc creates an eTPU annotated object file (.eao) from an eTPU embedded C\n"
    "source file.\n"
    "\n"
    "Example command line:\n"
    "    ZELT_cc [Options] <SourceFileName>\n"
    "\n"
    "Options:\n"
    "-h                  Prints this help listing\n"
    "-man                Opens the compiler manual\n"
    "-man=<manual>       Opens a manual: toolkit, comp, link, asmfs, asmov,\n"
    "                    eduzuro, vrex\n"
    "-ansi               ANSI mode: generates ANSI-compliant code, or warns where\n"
    "                    the eTPU architecture precludes it; mainly affects the\n"
    "                    packing of structures\n"
    "-d=<MACRO>          Defines a macro.  The name alone defines it to 1; the\n"
    "                    form 'name=definition' defines name to definition\n"
    "-I=<PATH>           An include file search path.  Several may be given; they\n"
    "                    are searched in command-line order\n"
    "-msgLimit=<CNT>     Limits the error/warning messages to CNT.  Does not\n"
    "                    affect the totals at compile end\n"
    "-msgStyle=<STYLE>   Message format: ZELT standard (default), GNU, MSDV, DIAB\n"
    "-msgPath=<FORMAT>   File names in messages: ASIS (default), ABS\n"
    "-out=<FILENAME>     Overrides the object file name; \".eao\" is added when\n"
    "                    FILENAME has no extension\n"
    "-packstatic=<MODE>  Static data packing: FASTACCESS, PACKTIGHT (default)\n"
    "-packarray=<MODE>   Array packing: FASTACCESS, PACKTIGHT (default)\n"
    "-packstruct=<MODE>  Struct packing: FASTACCESS, PACKTIGHT (default), LEGACY\n"
    "                    (mimics legacy eTPU tools)\n"
    "-ppOnly             Preprocess only; the output goes to standard output or\n"
    "                    to the -out= file\n"
    "-signedchar         Plain char is signed\n"
    "-unsignedchar       Plain char is unsigned (default)\n"
    "-target=<TARGET>    ETPU1 (default), ETPU2\n"
    "-engineScratchpad   Scratchpad instead of a stack, engine-relative; eTPU2 and\n"
    "                    later only\n"
    "-globalScratchpad   Scratchpad in global memory instead of a stack; can collide\n"
    "                    on dual-eTPU hardware\n"
    "-verb=<N>           Console verbosity, from 0 (no output) to 9 (full\n"
    "                    messaging).  Default level is 5\n"
    "-verbSuppress=<TYPE> Suppresses a class of console output: BANNER, SUMMARY,\n"
    "                    WARNING, ERROR\n"
    "-version            Prints the version and exits with a non-zero code\n"
    "-warnDis=<WARNID>   Disables the warning WARNID, a 3 digit decimal number\n"
    "-strict             Warnings are treated as errors\n"
    "\n"
    "The source file name need not be the last argument.  The order of the\n"
    "arguments matters only for -I.  Option names are not case sensitive.\n";

constexpr size_t kMaxReported = 8191;
constexpr size_t kMaxOptionName = 1000;

int32_t Decimal(const char* text) {
    return static_cast<int32_t>(std::strtol(text, nullptr, 10));
}

uint32_t Hexadecimal(const char* text) {
    return static_cast<uint32_t>(std::strtoul(text, nullptr, 16));
}

bool Is(const char* value, const char* word) {
    return Text::CompareNoCase(value, word) == 0;
}

bool Present(const char* variable) {
    char buffer[1000];
    const char* value = std::getenv(variable);
    if (!value)
        return false;
    std::strncpy(buffer, value, sizeof buffer - 1);
    buffer[sizeof buffer - 1] = '\0';
    return buffer[0] != '\0';
}

bool HasExtension(const std::string& path) {
    const size_t cut = path.find_last_of("\\/");
    const size_t dot = path.rfind('.');
    return dot != std::string::npos && (cut == std::string::npos || dot > cut);
}

// Drive and directory of a path, or "." when it has neither.
std::string DirectoryOf(const std::string& path) {
    const size_t cut = path.find_last_of("\\/");
    if (cut != std::string::npos)
        return path.substr(0, cut + 1);
    if (path.size() >= 2 && path[1] == ':')
        return path.substr(0, 2);
    return ".";
}

std::string FileNameOf(const std::string& path) {
    const size_t cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool SameFile(const std::string& a, const std::string& b) {
    return win::GetFullPathName(win::HostPath(a.c_str()).c_str()) ==
           win::GetFullPathName(win::HostPath(b.c_str()).c_str());
}

struct Keyword {
    const char* word;
    int32_t value;
    const char* echo;
};

// The row of a keyword value, or null.
const Keyword* Match(const Keyword* rows, size_t count, const char* value) {
    for (size_t i = 0; i < count; ++i)
        if (Is(value, rows[i].word))
            return &rows[i];
    return nullptr;
}

class Run {
public:
    Run(ParseHelper& helper, int32_t argc, const char* const* argv)
        : m_helper(helper), m_line(argc, argv), m_argc(argc) {}

    int32_t Execute();

private:
    void Error(int32_t id, const char* format, const char* text) {
        m_helper.ReportMessage(id, nullptr, CC_SEV_ERROR, 1, format, text);
    }
    void Echo(const char* text) const {
        if (m_helper.messages.verbosity >= 6)
            m_helper.Print(text);
    }
    template <class... A> void EchoF(const char* format, A... arguments) const {
        if (m_helper.messages.verbosity >= 6)
            m_helper.Printf(format, arguments...);
    }
    // -1 when the keyword option was fine or absent; else the exit code.
    int32_t KeywordOption(const char* option, const Keyword* rows, size_t count, int32_t& target,
                          const char* badFormat);
    int32_t ReportUnused();

    ParseHelper& m_helper;
    OrvCmdLine m_line;
    int32_t m_argc;
};

int32_t Run::KeywordOption(const char* option, const Keyword* rows, size_t count, int32_t& target,
                           const char* badFormat) {
    const char* rest = nullptr;
    if (m_line.find(option, rest) != 0)
        return -1;
    const Keyword* row = Match(rows, count, rest);
    if (!row) {
        Error(100, badFormat, rest);
        return 100;
    }
    target = row->value;
    Echo(row->echo);
    return -1;
}

int32_t Run::ReportUnused() {
    bool any = false;
    int32_t position = 0;
    std::string argument(kMaxReported + 1, '\0');
    std::string other(kMaxReported + 1, '\0');
    while (m_line.next_unused(argument.data(), argument.size(), position) == 0) {
        const char* text = argument.c_str();
        const char* equals = std::strchr(text, '=');
        const size_t nameLength = equals ? static_cast<size_t>(equals - text) + 1 : std::strlen(text);
        int32_t carriers = 0;
        if (nameLength <= kMaxOptionName)
            for (int32_t i = 1; i < m_argc; ++i)
                if (m_line.get_arg(i, other.data(), other.size()) == 0 &&
                    Text::CompareNoCase(std::string(other.c_str()).substr(0, nameLength).c_str(),
                                        std::string(text, nameLength).c_str()) == 0)
                    ++carriers;
        if (carriers > 1)
            Error(101, "Duplicate Command Line Argument, %s\n", text);
        else
            Error(100, "Unrecognized Command Line Argument, %s\n", text);
        any = true;
    }
    return any ? 1 : -1;
}

int32_t Run::Execute() {
    ParseHelper& h = m_helper;
    Cc_Settings& s = h.settings;
    Cc_Message_State& m = h.messages;

    int32_t index = 0;
    const char* bad = nullptr;
    if (!m_line.CheckArgsPrintable(index, bad)) {
        h.ReportMessage(
            103, nullptr, CC_SEV_ERROR, 1,
            "Command line argument %d (%s) has non-ASCII character(s); only ASCII characters allowed",
            static_cast<int>(index), bad);
        return 1;
    }
    if (m_argc <= 1 || m_line.help_requested()) {
        h.Print(kUsage);
        return 1;
    }
    if (m_line.open_manual(Cc_Driver::MANUAL) == 0)
        return -1;
    const char* rest = nullptr;
    if (m_line.find("-version", rest) == 0) {
        h.Printf("ZELT C Compiler Version %d.%02d Build %c\n", ParseHelper::VERSION_MAJOR,
                 ParseHelper::VERSION_MINOR, ParseHelper::VERSION_BUILD);
        return 1;
    }
    if (m_line.find("-PragmaWrite", rest) == 0) {
        Error(100, "%s",
              "The -PragmaWrite command line option has been encountered, this is a linker option, NOT a "
              "compiler option\n");
        return 100;
    }
    if (m_line.find("-pw-", rest) == 0) {
        Error(100, "%s",
              "The -pw- command line option has been encountered, this is a linker option, NOT a compiler "
              "option\n");
        return 100;
    }

    if (m_line.find("-verb=", rest) == 0) {
        const int32_t verbosity = Decimal(rest);
        if (verbosity < 0 || verbosity > 9) {
            h.ReportMessage(100, nullptr, CC_SEV_ERROR, 1,
                            "Invalid verbosity value of %d specified; must be in [0, 9]",
                            static_cast<int>(verbosity));
            return 100;
        }
        m.verbosity = verbosity;
    }
    static constexpr struct {
        const char* word;
        uint32_t bit;
    } kSuppress[] = {{"BANNER", CC_SUPPRESS_BANNER},
                     {"SUMMARY", CC_SUPPRESS_SUMMARY},
                     {"WARNING", CC_SUPPRESS_WARNING},
                     {"ERROR", CC_SUPPRESS_ERROR}};
    std::vector<std::string> suppressed;
    int32_t position = 0;
    while (m_line.find_next("-verbSuppress=", rest, position) == 0) {
        bool known = false;
        for (const auto& row : kSuppress)
            if (Is(rest, row.word)) {
                m.suppress |= row.bit;
                known = true;
            }
        if (known)
            suppressed.emplace_back(rest);
        else
            Error(100, "Verbosity suppression class type specified with -verbSuppress=<TYPE> '%s' not valid",
                  rest);
    }
    if (m.verbosity >= 5 && !(m.suppress & CC_SUPPRESS_BANNER))
        h.Printf("ZELT C Compiler V%d.%02d%c    Orvanta Vrex eTPU Development Tools\n",
                 ParseHelper::VERSION_MAJOR, ParseHelper::VERSION_MINOR, ParseHelper::VERSION_BUILD);
    EchoF("   Setting verbosity to level %d (-verb=%d)\n", static_cast<int>(m.verbosity),
          static_cast<int>(m.verbosity));
    for (const std::string& word : suppressed)
        EchoF("   Adding verbosity suppression class \"%s\" (-verbSuppress=<type>)\n", word.c_str());

    const char* source = nullptr;
    position = 0;
    if (m_line.next_plain(source, position) != 0) {
        Error(110, "%s", "No filename found among the command line arguments");
        return 110;
    }
    const char* second = nullptr;
    if (m_line.next_plain(second, position) == 0) {
        Error(102, "Only a single source file is allowed on the command line, found %s", second);
        return 102;
    }
    if (FILE* f = win::OpenFile(source, "rb")) {
        std::fclose(f);
    } else {
        Error(110, "File %s does not exist", source);
        return 110;
    }
    s.sourcePath = source;

    const char* out = nullptr;
    if (m_line.find("-out=", out) == 0) {
        s.objectPath = out;
        if (!HasExtension(s.objectPath))
            s.objectPath += ".eao";
        s.outputGiven = true;
        s.outputDirectory = DirectoryOf(s.objectPath);
    } else {
        std::string name = FileNameOf(s.sourcePath);
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos)
            name.resize(dot);
        s.objectPath = name + ".eao";
    }
    // The object is deleted next and written later: it must not be the source.
    if (SameFile(s.objectPath, s.sourcePath)) {
        if (s.outputGiven)
            Error(100, cc_text::OUT_IS_SOURCE, out);
        else
            Error(100, cc_text::OBJECT_IS_SOURCE, s.objectPath.c_str());
        return 100;
    }
    if (win::FileExists(s.objectPath.c_str()))
        win::DeleteFile(s.objectPath.c_str());

    static constexpr Keyword kModes[] = {
        {"ETPUC", 0, "   Compiling in eTPU-C compatibility mode (-mode=ETPUC) [no longer required]\n"}};
    static constexpr Keyword kStyles[] = {
        {"ZELT", CC_STYLE_ZELT, "   Message style : ZELT (-msgStyle=ZELT)\n"},
        {"MSDV", CC_STYLE_MSDV, "   Message style : MS Developer Studio (-msgStyle=MSDV)\n"},
        {"GNU", CC_STYLE_GNU, "   Message style : GNU C/C++ Compiler (-msgStyle=GNU)\n"},
        {"DIAB", CC_STYLE_DIAB, "   Message style : Diab (WindRiver) Compiler (-msgStyle=DIAB)\n"}};
    static constexpr Keyword kPaths[] = {
        {"ASIS", 0, "   Message path : As-is (same as input) (-msgPath=ASIS)\n"},
        {"ABS", 1, "   Message path : absolute path/file (-msgStyle=ABS)\n"}};
    static constexpr Keyword kPathOptions[] = {
        {"PASSTHROUGH", 1,
         "   Path output option : output path as specified by input file (-pathOption=PASSTHROUGH)\n"},
        {"OUTRELATIVE", 0,
         "   Path output option : use object file output path (if any) to set source file path "
         "(-pathOption=OUTRELATIVE)\n"}};
    int32_t mode = 0;
    int32_t code = KeywordOption("-mode=", kModes, 1, mode, "Invalid -mode '%s' specified.");
    if (code < 0)
        code = KeywordOption("-msgstyle=", kStyles, 4, m.style, "Invalid -msgstyle '%s' specified.");
    if (code < 0)
        code = KeywordOption("-msgpath=", kPaths, 2, m.pathForm, "Invalid -msgpath '%s' specified.");
    if (code >= 0)
        return code;
    if (m_line.find("-msglimit=", rest) == 0) {
        const int32_t limit = Decimal(rest);
        if (limit < 0) {
            h.ReportMessage(100, nullptr, CC_SEV_ERROR, 1, "Invalid -msglimit number %d specified.",
                            static_cast<int>(limit));
            return 100;
        }
        m.limit = static_cast<uint32_t>(limit);
        EchoF("   Limiting message output to %d total (-msgLimit=%d)\n", static_cast<int>(limit),
              static_cast<int>(limit));
    }
    code =
        KeywordOption("-pathoption=", kPathOptions, 2, s.pathOption, "Invalid -pathOption '%s' specified.");
    if (code >= 0)
        return code;

    const bool targetGiven = m_line.find("-target=", rest) == 0;
    if (Present("ZELT_ETPU2_TARGET_OVERRIDE")) {
        s.targetCode = 4;
        s.instructionSet = 2;
    } else if (targetGiven) {
        if (Is(rest, "ETPU1")) {
            s.targetCode = 1;
            s.instructionSet = 1;
            Echo("   Compiling for eTPU target (-target=ETPU)\n");
        } else if (Is(rest, "ETPU2")) {
            s.targetCode = 4;
            s.instructionSet = 2;
            Echo("\tCompiling for eTPU2 target (-target=ETPU2)\n");
        } else {
            Error(100, "Invalid -target processor '%s' specified.", rest);
            return 100;
        }
    }

    position = 0;
    while (m_line.find_next("-I=", rest, position) == 0) {
        if (!*rest) {
            h.ReportMessage(101, nullptr, CC_SEV_WARNING, 1,
                            "Empty path specified with -I=<path>; it is being ignored");
            continue;
        }
        if (!win::DirectoryExists(rest)) {
            h.ReportMessage(
                101, nullptr, CC_SEV_WARNING, 1,
                "Path specified with -I=<path> '%s' cannot be found or is empty; it is being ignored", rest);
            continue;
        }
        if (s.includeDirs.size() < Cc_Settings::MAX_LIST)
            s.includeDirs.emplace_back(rest);
        EchoF("   Adding include directory \"%s\" (-I=<path>)\n", rest);
    }
    position = 0;
    while (m_line.find_next("-d=", rest, position) == 0) {
        if (!*rest) {
            h.ReportMessage(101, nullptr, CC_SEV_WARNING, 1,
                            "Empty macro definition specified with -d=<macro>; it is being ignored");
            continue;
        }
        if (s.macros.size() < Cc_Settings::MAX_LIST)
            s.macros.emplace_back(rest);
        EchoF("   Adding predefined macro \"%s\" (-d=<macro>)\n", rest);
    }
    position = 0;
    while (m_line.find_next("-optDis=", rest, position) == 0) {
        const uint32_t id = Hexadecimal(rest);
        if (id < 256)
            s.optimisations[id] = 0;
        EchoF("   Disabling optimization 0x%x (-optDis=0x%x)\n", id, id);
    }
    position = 0;
    while (m_line.find_next("-optEn=", rest, position) == 0) {
        const uint32_t id = Hexadecimal(rest);
        if (id < 256)
            s.optimisations[id] = 1;
        EchoF("   Enabling optimization 0x%x (-optEn=0x%x)\n", id, id);
    }

    static constexpr Keyword kPackStatic[] = {
        {"PACKTIGHT", CC_PACKTIGHT,
         "   Compiling in PACKTIGHT static data packing mode (-packstatic=PACKTIGHT)\n"},
        {"FASTACCESS", CC_FASTACCESS,
         "   Compiling in FASTACCESS static data packing mode (-packstatic=FASTACCESS)\n"}};
    static constexpr Keyword kPackArray[] = {
        {"PACKTIGHT", CC_PACKTIGHT,
         "   Compiling in PACKTIGHT array data packing mode (-packarray=PACKTIGHT)\n"},
        {"FASTACCESS", CC_FASTACCESS,
         "   Compiling in FASTACCESS array data packing mode (-packarray=FASTACCESS)\n"}};
    static constexpr Keyword kPackStruct[] = {
        {"PACKTIGHT", CC_PACKTIGHT,
         "   Compiling in PACKTIGHT struct data packing mode (-packstruct=PACKTIGHT)\n"},
        {"FASTACCESS", CC_FASTACCESS,
         "   Compiling in FASTACCESS struct data packing mode (-packstruct=FASTACCESS)\n"},
        {"LEGACY", CC_LEGACY, "   Compiling in LEGACY struct data packing mode (-packstruct=LEGACY)\n"}};
    code = KeywordOption("-packstatic=", kPackStatic, 2, s.packStatic,
                         "Invalid -packstatic data packing mode '%s' specified.");
    if (code < 0)
        code = KeywordOption("-packarray=", kPackArray, 2, s.packArray,
                             "Invalid -packarray data packing mode '%s' specified.");
    if (code < 0)
        code = KeywordOption("-packstruct=", kPackStruct, 3, s.packStruct,
                             "Invalid -packstruct packing mode '%s' specified.");
    if (code >= 0)
        return code;

    if (m_line.find("-ppOnly", rest) == 0) {
        s.ppOnly = true;
        Echo("   Preprocess the source file and then stop the compilation process (-ppOnly)\n");
    }
    const bool globalOption = m_line.find("-globalScratchpad", rest) == 0;
    if (globalOption || Present("ZELT_GLOBAL_SP_OVERRIDE")) {
        s.globalScratchpad = true;
        Echo("   Using the global scratchpad memory model (rather than a stack) (-globalScratchpad)\n");
    }
    const bool engineOption = m_line.find("-engineScratchpad", rest) == 0;
    if (engineOption || Present("ZELT_ENGINE_SP_OVERRIDE")) {
        if (s.instructionSet == 1) {
            Error(100, "%s",
                  "Engine-relative scratchpad (-engineScratchpad) can only be used with an eTPU2 target & "
                  "later.");
            return 100;
        }
        s.engineScratchpad = true;
        Echo("   Using the engine scratchpad memory model (rather than a stack) (-engineScratchpad)\n");
    }
    if (m_line.find("-ansi", rest) == 0) {
        s.ansi = true;
        Echo("   Enable ANSI mode & checking (-ansi)\n");
        if (s.packArray == CC_FASTACCESS) {
            Error(100, "%s", "-ansi cannot be specified simultaneously with -packarray=FASTACCESS");
            return 100;
        }
        if (s.packStruct == CC_LEGACY) {
            Error(100, "%s", "-ansi cannot be specified simultaneously with -packstruct=LEGACY");
            return 100;
        }
    }
    static constexpr Keyword kAsmSyntax[] = {
        {"ORV", 0, "   Using Orvanta syntax for inline assembly processing (-asmSyntax=ORV)\n"},
        {"FS", 1, "   Using Freescale syntax for inline assembly processing (-asmSyntax=FS)\n"}};
    code = KeywordOption("-asmsyntax=", kAsmSyntax, 2, s.asmSyntax,
                         "Invalid -asmSyntax inline assembly syntax '%s' specified.");
    if (code >= 0)
        return code;

    if (m_line.find("-retainAsm", rest) == 0)
        s.retainAsm = true;
    if (m_line.find("-retainCpp", rest) == 0)
        s.retainCpp = true;
    if (m_line.find("-signedchar", rest) == 0) {
        s.signedChar = true;
        Echo("   Treat char type as signed char (-signedchar)\n");
    }
    if (m_line.find("-unsignedchar", rest) == 0) {
        s.signedChar = false;
        Echo("   Treat char type as unsigned char (-unsignedchar)\n");
    }
    if (m_line.find("-long24bit", rest) == 0) {
        s.long24 = true;
        Echo("   Treat long and long long types as 24-bit rather than 32-bit (-long24bit)\n");
    }
    position = 0;
    while (m_line.find_next("-regDis=", rest, position) == 0) {
        const int32_t reg = Decimal(rest);
        if (reg >= 0 && reg < Cc_Settings::REGISTER_COUNT)
            s.disabledRegisters[reg] = 1;
        EchoF("   Disabling use of register %d\n", static_cast<int>(reg));
    }
    if (m_line.find("-cppOption=", rest) == 0) {
        s.cppOptionGiven = true;
        s.cppOption = rest;
        EchoF("   Passing additional options to the C preprocessor : \"%s\"\n", rest);
    }
    if (m_line.find("-warnError", rest) == 0 || m_line.find("-strict", rest) == 0) {
        m.warningsAreErrors = true;
        Echo("   Force enabled warnings to trigger a compilation error (-strict)\n");
    }
    position = 0;
    while (m_line.find_next("-warnDis=", rest, position) == 0) {
        const int32_t id = Decimal(rest);
        if (id >= 0 && id < Cc_Message_Table::ID_COUNT)
            m.enabled[id] = 0;
        EchoF("   Disabling warning %d (-warnDis=%d)\n", static_cast<int>(id), static_cast<int>(id));
    }

    code = ReportUnused();
    if (code >= 0)
        return code;

    s.programPath = win::GetModuleFileName();
    int32_t ppOnlyExit = Cc_Pipeline::NO_EXIT;
    const int32_t result = Cc_Pipeline::CompileFile(h, s.sourcePath.c_str(), s.programPath.c_str(),
                                                    s.objectPath.c_str(), ppOnlyExit);
    if (ppOnlyExit != Cc_Pipeline::NO_EXIT)
        return ppOnlyExit;
    return result == 0 ? 0 : h.FailureExitCode();
}

} // namespace

const char* Cc_Driver::Usage() {
    return kUsage;
}

int32_t Cc_Driver::Main(ParseHelper& helper, int32_t argc, const char* const* argv) {
    try {
        Run run(helper, argc, argv);
        return run.Execute();
    } catch (...) {
        helper.ReportMessage(2, nullptr, CC_SEV_ERROR, 1,
                             "An unknown error has occurred; please contact the factory for support");
        return 2;
    }
}
