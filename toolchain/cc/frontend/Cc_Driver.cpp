/*
 * Turns the command line and a few environment variables into the settings and message state of a
 * ParseHelper, then runs the compile pipeline and returns the process exit code. One search first
 * gathers the options into a Cc_Arguments without judging them. Run::Execute then checks them
 * group by group, and a refused group mostly ends the run with an exit code. The order matters:
 * verbosity comes before the first echo, the target before the scratchpad check, the packing modes
 * before the ANSI check. Arguments that nothing has taken are reported last, just before the
 * compile.
 */
#include "toolchain/cc/frontend/Cc_Driver.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/OrvCmdLine.h"
#include "common/Text.h"
#include "platform/win/Files.h"
#include "toolchain/cc/frontend/Cc_Pipeline.h"
#include "toolchain/cc/frontend/ParseHelper.h"
#include "toolchain/common/Tc_Option_Checks.h"
#include "toolchain/common/Tc_Option_Table.h"
#include "toolchain/common/Tc_Output_Name.h"
#include "toolchain/common/Tc_Paths.h"

namespace {

// What the search of the command line finds, before any of it is checked.
struct Cc_Arguments {
    // The initial values stand for options that were not given. An option with a value carries a
    // found flag beside its text, and the checks ask that flag before they change a setting.
    bool version = false;
    bool pragmaWrite = false;
    bool pw = false;
    Tc_Value verb;
    std::vector<std::string> suppress;
    Tc_Value out;
    Tc_Value mode;
    Tc_Value style;
    Tc_Value path;
    Tc_Value limit;
    Tc_Value pathOption;
    Tc_Value target;
    std::vector<std::string> includes;
    std::vector<std::string> defines;
    std::vector<std::string> optDis;
    std::vector<std::string> optEn;
    Tc_Value packStatic;
    Tc_Value packArray;
    Tc_Value packStruct;
    bool ppOnly = false;
    bool globalScratchpad = false;
    bool engineScratchpad = false;
    bool ansi = false;
    Tc_Value asmSyntax;
    bool retainAsm = false;
    bool retainCpp = false;
    bool signedChar = false;
    bool unsignedChar = false;
    bool long24 = false;
    std::vector<std::string> regDis;
    Tc_Value cppOption;
    bool strict = false;
    std::vector<std::string> warnDis;
};

constexpr Tc_Usage_Layout kLayout = {
    "\n"
    "ZELT_cc creates an eTPU annotated object file (.eao) from an eTPU embedded C\n"
    "source file.\n"
    "\n"
    "Example command line:\n"
    "    ZELT_cc [Options] <SourceFileName>\n"
    "\n"
    "Options:\n",
    "\n"
    "The source file name need not be the last argument.  The order of the\n"
    "arguments matters only for -I.  Option names are not case sensitive.\n",
    0,
    20,
};

// In the order of the usage text; the ranks give the order of searching.
Tc_Option_Table Options(Cc_Arguments& a) {
    // The rows hold the addresses of fields in a, so the table must not be searched after a is
    // gone. The number at the end of a row is its search rank: -version has rank 1 although it
    // stands far down the list. Both -warnError and -strict set the same flag.
    return Tc_Option_Table(
        kLayout,
        {
            {"-h", "", Tc_Arg::SHOWN, {}, "Prints this help listing"},
            {"-man", "", Tc_Arg::SHOWN, {}, "Opens the compiler manual"},
            {"-man=",
             "<manual>",
             Tc_Arg::SHOWN,
             {},
             "Opens a manual: toolkit, comp, link, asmfs, asmov,\n"
             "eduzuro, vrex"},
            {"-ansi", "", Tc_Arg::NONE, &a.ansi,
             "ANSI mode: generates ANSI-compliant code, or warns where\n"
             "the eTPU architecture precludes it; mainly affects the\n"
             "packing of structures",
             23},
            {"-d=", "<MACRO>", Tc_Arg::EACH, &a.defines,
             "Defines a macro.  The name alone defines it to 1; the\n"
             "form 'name=definition' defines name to definition",
             14},
            {"-I=", "<PATH>", Tc_Arg::EACH, &a.includes,
             "An include file search path.  Several may be given; they\n"
             "are searched in command-line order",
             13},
            {"-msgLimit=", "<CNT>", Tc_Arg::VALUE, &a.limit,
             "Limits the error/warning messages to CNT.  Does not\n"
             "affect the totals at compile end",
             10},
            {"-msgStyle=", "<STYLE>", Tc_Arg::VALUE, &a.style,
             "Message format: ZELT standard (default), GNU, MSDV, DIAB", 8},
            {"-msgPath=", "<FORMAT>", Tc_Arg::VALUE, &a.path, "File names in messages: ASIS (default), ABS",
             9},
            {"-out=", "<FILENAME>", Tc_Arg::VALUE, &a.out,
             "Overrides the object file name; \".eao\" is added when\n"
             "FILENAME has no extension",
             6},
            {"-packstatic=", "<MODE>", Tc_Arg::VALUE, &a.packStatic,
             "Static data packing: FASTACCESS, PACKTIGHT (default)", 17},
            {"-packarray=", "<MODE>", Tc_Arg::VALUE, &a.packArray,
             "Array packing: FASTACCESS, PACKTIGHT (default)", 18},
            {"-packstruct=", "<MODE>", Tc_Arg::VALUE, &a.packStruct,
             "Struct packing: FASTACCESS, PACKTIGHT (default), LEGACY\n"
             "(mimics legacy eTPU tools)",
             19},
            {"-ppOnly", "", Tc_Arg::NONE, &a.ppOnly,
             "Preprocess only; the output goes to standard output or\n"
             "to the -out= file",
             20},
            {"-signedchar", "", Tc_Arg::NONE, &a.signedChar, "Plain char is signed", 27},
            {"-unsignedchar", "", Tc_Arg::NONE, &a.unsignedChar, "Plain char is unsigned (default)", 28},
            {"-target=", "<TARGET>", Tc_Arg::VALUE, &a.target, "ETPU1 (default), ETPU2", 12},
            {"-engineScratchpad", "", Tc_Arg::NONE, &a.engineScratchpad,
             "Scratchpad instead of a stack, engine-relative; eTPU2 and\n"
             "later only",
             22},
            {"-globalScratchpad", "", Tc_Arg::NONE, &a.globalScratchpad,
             "Scratchpad in global memory instead of a stack; can collide\n"
             "on dual-eTPU hardware",
             21},
            {"-verb=", "<N>", Tc_Arg::VALUE, &a.verb,
             "Console verbosity, from 0 (no output) to 9 (full\n"
             "messaging).  Default level is 5",
             4},
            {"-verbSuppress=", "<TYPE>", Tc_Arg::EACH, &a.suppress,
             "Suppresses a class of console output: BANNER, SUMMARY,\n"
             "WARNING, ERROR",
             5},
            {"-version", "", Tc_Arg::NONE, &a.version, "Prints the version and exits with a non-zero code",
             1},
            {"-warnDis=", "<WARNID>", Tc_Arg::EACH, &a.warnDis,
             "Disables the warning WARNID, a 3 digit decimal number", 34},
            {"-warnError", "", Tc_Arg::NONE, &a.strict, nullptr, 32},
            // Only the first of the two spellings that matches is taken; the other is left unused.
            {"-strict", "", Tc_Arg::NONE, &a.strict, "Warnings are treated as errors", 33, true},
            {"-PragmaWrite", "", Tc_Arg::NONE, &a.pragmaWrite, nullptr, 2},
            {"-pw-", "", Tc_Arg::NONE, &a.pw, nullptr, 3},
            {"-mode=", "", Tc_Arg::VALUE, &a.mode, nullptr, 7},
            {"-pathOption=", "", Tc_Arg::VALUE, &a.pathOption, nullptr, 11},
            {"-optDis=", "", Tc_Arg::EACH, &a.optDis, nullptr, 15},
            {"-optEn=", "", Tc_Arg::EACH, &a.optEn, nullptr, 16},
            {"-asmSyntax=", "", Tc_Arg::VALUE, &a.asmSyntax, nullptr, 24},
            {"-retainAsm", "", Tc_Arg::NONE, &a.retainAsm, nullptr, 25},
            {"-retainCpp", "", Tc_Arg::NONE, &a.retainCpp, nullptr, 26},
            {"-long24bit", "", Tc_Arg::NONE, &a.long24, nullptr, 29},
            {"-regDis=", "", Tc_Arg::EACH, &a.regDis, nullptr, 30},
            {"-cppOption=", "", Tc_Arg::VALUE, &a.cppOption, nullptr, 31},
        });
}

// The longest argument text that ReportUnused works with; its buffers are one byte larger for the
// terminator.
constexpr size_t kMaxReported = 8191;
// An option name longer than this is not compared with the other arguments, so it is reported as
// unrecognized and not as a duplicate.
constexpr size_t kMaxOptionName = 1000;

// Reads up to the first character that is no digit, so "12x" gives 12, and text without leading
// digits gives 0.
int32_t Decimal(const char* text) {
    return static_cast<int32_t>(std::strtol(text, nullptr, 10));
}

// The 0x prefix is optional: "1f" and "0x1f" both give 31.
uint32_t Hexadecimal(const char* text) {
    return static_cast<uint32_t>(std::strtoul(text, nullptr, 16));
}

// Letter case does not matter, so -target=etpu2 is as good as -target=ETPU2.
bool Is(const char* value, const char* word) {
    return Text::CompareNoCase(value, word) == 0;
}

// A variable that is set but empty counts as absent. Its value is not looked at otherwise, so even
// "0" switches an override on.
bool Present(const char* variable) {
    char buffer[1000];
    const char* value = std::getenv(variable);
    if (!value)
        return false;
    std::strncpy(buffer, value, sizeof buffer - 1);
    // strncpy writes no terminator when the value fills the buffer, so the last byte is set here.
    buffer[sizeof buffer - 1] = '\0';
    return buffer[0] != '\0';
}

// Compares full paths, so that a relative and an absolute spelling of one file are found equal.
bool SameFile(const std::string& a, const std::string& b) {
    return tc::FullPath(a) == tc::FullPath(b);
}

// One accepted value of a keyword option: the word to match, the number stored in the setting, and
// the line echoed once the word is accepted.
struct Keyword {
    const char* word;
    int32_t value;
    const char* echo;
};

// The row of a keyword value, or null.
const Keyword* Match(const Keyword* rows, size_t count, const char* value) {
    // The first matching row wins. Null makes KeywordOption report the bad value.
    for (size_t i = 0; i < count; ++i)
        if (Is(value, rows[i].word))
            return &rows[i];
    return nullptr;
}

// Holds one run over the command line. m_line remembers which arguments have been taken, so the
// option search, the file name lookup and ReportUnused have to share this one object.
class Run {
public:
    Run(ParseHelper& helper, int32_t argc, const char* const* argv)
        : m_helper(helper), m_line(argc, argv), m_argc(argc) {}

    int32_t Execute();

private:
    // Command-line errors have no source file, so the file is null and the line is 1. The format
    // must take exactly one string; fixed messages are passed as the text with "%s" as the format.
    void Error(int32_t id, const char* format, const char* text) {
        m_helper.ReportMessage(id, nullptr, CC_SEV_ERROR, 1, format, text);
    }
    // Echoes need verbosity 6 or more, so an option echoed before -verb= is applied would go by
    // the wrong level.
    void Echo(const char* text) const {
        if (m_helper.messages.verbosity >= 6)
            m_helper.Print(text);
    }
    // The arguments go straight to a printf-style call, so strings must be passed as c_str() and
    // integers must match the format.
    template <class... A> void EchoF(const char* format, A... arguments) const {
        if (m_helper.messages.verbosity >= 6)
            m_helper.Printf(format, arguments...);
    }
    // -1 when the keyword option was fine or absent; else the exit code.
    int32_t KeywordOption(const Tc_Value& option, const Keyword* rows, size_t count, int32_t& target,
                          const char* badFormat);
    int32_t ReportUnused();

    ParseHelper& m_helper;
    OrvCmdLine m_line;
    int32_t m_argc;
};

// The target is written only when a row matches. An absent or refused option leaves the default
// that the caller's setting already holds.
int32_t Run::KeywordOption(const Tc_Value& option, const Keyword* rows, size_t count, int32_t& target,
                           const char* badFormat) {
    if (!option.found)
        return -1;
    const Keyword* row = Match(rows, count, option.text.c_str());
    if (!row) {
        Error(100, badFormat, option.text.c_str());
        return 100;
    }
    target = row->value;
    Echo(row->echo);
    return -1;
}

// Reports each leftover argument before it fails, so that one run shows them together. The result
// is 1 if there was at least one, or -1 when the run may go on.
int32_t Run::ReportUnused() {
    bool any = false;
    int32_t position = 0;
    std::string argument(kMaxReported + 1, '\0');
    std::string other(kMaxReported + 1, '\0');
    while (m_line.next_unused(argument.data(), argument.size(), position) == 0) {
        const char* text = argument.c_str();
        const char* equals = std::strchr(text, '=');
        // The name includes the equals sign: for "-out=b.eao" the length is 5 and the name
        // "-out=". Without an equals sign the whole argument is the name.
        const size_t nameLength = equals ? static_cast<size_t>(equals - text) + 1 : std::strlen(text);
        int32_t carriers = 0;
        // Counts the arguments that begin with this name, ignoring case. The count starts at index
        // 1 to skip the program name, and it includes the leftover argument itself.
        if (nameLength <= kMaxOptionName)
            for (int32_t i = 1; i < m_argc; ++i)
                if (m_line.get_arg(i, other.data(), other.size()) == 0 &&
                    Text::CompareNoCase(std::string(other.c_str()).substr(0, nameLength).c_str(),
                                        std::string(text, nameLength).c_str()) == 0)
                    ++carriers;
        // More than one carrier means that another argument has the same name, as with "-out=a
        // -out=b" when the second is left over. A single carrier is the argument alone, so its
        // name is unknown here.
        if (carriers > 1)
            Error(101, "Duplicate Command Line Argument, %s\n", text);
        else
            Error(100, "Unrecognized Command Line Argument, %s\n", text);
        any = true;
    }
    return any ? 1 : -1;
}

// Returns at the first refusal, mostly with the message id as the exit code (100, 102 or 110).
// Help, version, non-ASCII text and leftover arguments give 1, and an opened manual gives -1.
int32_t Run::Execute() {
    ParseHelper& h = m_helper;
    Cc_Settings& s = h.settings;
    Cc_Message_State& m = h.messages;

    int32_t index = 0;
    const char* bad = nullptr;
    // Runs before any argument is matched or used as a file name; index and bad receive the
    // offending argument for the message.
    if (!m_line.CheckArgsPrintable(index, bad)) {
        h.ReportMessage(
            103, nullptr, CC_SEV_ERROR, 1,
            "Command line argument %d (%s) has non-ASCII character(s); only ASCII characters allowed",
            static_cast<int>(index), bad);
        return 1;
    }
    // A count of 1 is the program name alone, which is answered with the help text as well. The
    // exit code is 1, so a build step that ends up here does not pass as a compile.
    if (m_argc <= 1 || m_line.help_requested()) {
        h.Print(Cc_Driver::Usage());
        return 1;
    }
    // Zero means that a manual was opened, and then nothing is compiled.
    if (m_line.open_manual(Cc_Driver::MANUAL) == 0)
        return -1;
    Cc_Arguments a;
    // The table is a temporary; what the search finds stays in a through the addresses in the
    // rows.
    Options(a).Search(m_line);
    // Comes before the check of -verb=, so the version line does not depend on the level given
    // there.
    if (a.version) {
        h.Printf("ZELT C Compiler Version %d.%02d Build %c\n", ParseHelper::VERSION_MAJOR,
                 ParseHelper::VERSION_MINOR, ParseHelper::VERSION_BUILD);
        return 1;
    }
    // Linker options get their own message here; without these two checks they would be taken by
    // the search and then silently ignored.
    if (a.pragmaWrite) {
        Error(100, "%s",
              "The -PragmaWrite command line option has been encountered, this is a linker option, NOT a "
              "compiler option\n");
        return 100;
    }
    if (a.pw) {
        Error(100, "%s",
              "The -pw- command line option has been encountered, this is a linker option, NOT a compiler "
              "option\n");
        return 100;
    }

    // The level is set before the banner and the first echo, since both depend on it.
    if (a.verb.found) {
        const int32_t verbosity = Decimal(a.verb.text.c_str());
        if (verbosity < 0 || verbosity > 9) {
            h.ReportMessage(100, nullptr, CC_SEV_ERROR, 1,
                            "Invalid verbosity value of %d specified; must be in [0, 9]",
                            static_cast<int>(verbosity));
            return 100;
        }
        m.verbosity = verbosity;
    }
    // Accepted words are kept and echoed further down, so that their echo follows the banner.
    std::vector<std::string> suppressed;
    for (const std::string& word : a.suppress) {
        // A result of zero marks an unknown class. That is reported, and the loop goes on with the
        // next word.
        if (const uint32_t bit = Tc_SuppressClass(word.c_str())) {
            m.suppress |= bit;
            suppressed.push_back(word);
        } else {
            Error(100, "Verbosity suppression class type specified with -verbSuppress=<TYPE> '%s' not valid",
                  word.c_str());
        }
    }
    // The banner needs level 5 and the echoes need 6, so at level 5 the banner appears without the
    // list of accepted options.
    if (m.verbosity >= 5 && !(m.suppress & CC_SUPPRESS_BANNER))
        h.Printf("ZELT C Compiler V%d.%02d%c    Orvanta Vrex eTPU Development Tools\n",
                 ParseHelper::VERSION_MAJOR, ParseHelper::VERSION_MINOR, ParseHelper::VERSION_BUILD);
    EchoF("   Setting verbosity to level %d (-verb=%d)\n", static_cast<int>(m.verbosity),
          static_cast<int>(m.verbosity));
    for (const std::string& word : suppressed)
        EchoF("   Adding verbosity suppression class \"%s\" (-verbSuppress=<type>)\n", word.c_str());

    // The position carries over from one next_plain call to the next, so the second call looks for
    // a further file name after the first.
    const char* source = nullptr;
    int32_t position = 0;
    if (m_line.next_plain(source, position) != 0) {
        Error(110, "%s", "No filename found among the command line arguments");
        return 110;
    }
    const char* second = nullptr;
    if (m_line.next_plain(second, position) == 0) {
        Error(102, "Only a single source file is allowed on the command line, found %s", second);
        return 102;
    }
    // The file is opened only to see that it can be read, and closed at once. errno is looked at
    // only after a failed open, where it tells a source that is no regular file from a missing
    // one.
    if (FILE* f = win::OpenFile(source, "rb")) {
        std::fclose(f);
    } else if (errno == EINVAL) {
        // A pipe or a device is there, but it is no file to compile.
        Error(110, cc_text::SOURCE_NOT_REGULAR, source);
        return 110;
    } else {
        Error(110, "File %s does not exist", source);
        return 110;
    }
    s.sourcePath = source;

    // Points into a.out.text, which lives as long as a, so the messages below can still show the
    // name as the user typed it.
    const char* out = a.out.text.c_str();
    if (a.out.found) {
        s.objectPath = out;
        // "-out=foo" becomes "foo.eao", while a name that has an extension is kept. The output
        // folder is taken from the completed path.
        if (!tc::HasExtension(s.objectPath))
            s.objectPath += ".eao";
        s.outputGiven = true;
        s.outputDirectory = tc::FolderOrDot(s.objectPath);
    } else {
        // Without -out= the name comes from the source: "foo.c" gives "foo.eao" and "a.b.c" gives
        // "a.b.eao", since only the text from the last dot on is dropped.
        std::string name = tc::NameOf(s.sourcePath);
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos)
            name.resize(dot);
        s.objectPath = name + ".eao";
    }
    // The object is deleted next and written later: it must not be the source, nor anything but a
    // regular file in a folder that is there.
    const Tc_Output_Refusal refusal =
        Tc_CheckOutputName(s.outputGiven ? std::string(out) : s.objectPath, s.objectPath, {s.sourcePath});
    // The source is protected twice, by the shared check and by comparing full paths, because the
    // delete below would otherwise destroy the user's code. The message shows the typed name if
    // there was one, else the derived name.
    if (refusal == Tc_Output_Refusal::IS_INPUT || SameFile(s.objectPath, s.sourcePath)) {
        if (s.outputGiven)
            Error(100, cc_text::OUT_IS_SOURCE, out);
        else
            Error(100, cc_text::OBJECT_IS_SOURCE, s.objectPath.c_str());
        return 100;
    }
    // Only a typed name gets this message; a derived name with the same refusal falls through to
    // the next check.
    if (refusal == Tc_Output_Refusal::NO_FILE_NAME && s.outputGiven) {
        Error(100, cc_text::OUT_NAMES_NO_FILE, out);
        return 100;
    }
    if (refusal == Tc_Output_Refusal::NOT_REGULAR || refusal == Tc_Output_Refusal::NO_FILE_NAME) {
        Error(100, cc_text::OBJECT_NOT_REGULAR, s.objectPath.c_str());
        return 100;
    }
    if (refusal == Tc_Output_Refusal::NO_FOLDER) {
        Error(110, cc_text::OBJECT_FOLDER_MISSING, s.objectPath.c_str());
        return 110;
    }
    // From here on the old object is gone, so a refused option or a failed compile below cannot
    // leave a stale object that looks like a new one.
    if (win::FileExists(s.objectPath.c_str()))
        win::DeleteFile(s.objectPath.c_str());

    // ETPUC is the one accepted word. Its value goes into a local variable that nothing reads
    // later, so the option changes no setting.
    static constexpr Keyword kModes[] = {
        {"ETPUC", 0, "   Compiling in eTPU-C compatibility mode (-mode=ETPUC) [no longer required]\n"}};
    static constexpr Keyword kPathOptions[] = {
        {"PASSTHROUGH", 1,
         "   Path output option : output path as specified by input file (-pathOption=PASSTHROUGH)\n"},
        {"OUTRELATIVE", 0,
         "   Path output option : use object file output path (if any) to set source file path "
         "(-pathOption=OUTRELATIVE)\n"}};
    int32_t mode = 0;
    int32_t code = KeywordOption(a.mode, kModes, 1, mode, "Invalid -mode '%s' specified.");
    if (code >= 0)
        return code;
    // Gives the shared option checks a way to report, a way to print, and the echo decision, which
    // is the same level 6 as in Echo.
    Tc_Option_Checks checks(
        [&h](int32_t id, Tc_Severity severity, const std::string& text) {
            // The finished text is passed through "%s", so that a percent sign from the command
            // line is not read as a format.
            h.ReportMessage(id, nullptr, severity, 1, "%s", text.c_str());
        },
        [&h](const std::string& text) { h.Print(text); }, m.verbosity >= 6);
    // Evaluated from left to right; the first failure skips the remaining checks.
    if (!checks.Style(a.style, m.style) || !checks.PathForm(a.path, m.pathForm) ||
        !checks.Limit(a.limit, m.limit))
        return 100;
    code = KeywordOption(a.pathOption, kPathOptions, 2, s.pathOption, "Invalid -pathOption '%s' specified.");
    if (code >= 0)
        return code;

    // The environment override wins over -target=, and the option's value is then not even
    // checked. With neither of them the settings keep their default target.
    const bool targetGiven = a.target.found;
    const char* rest = a.target.text.c_str();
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

    checks.IncludeDirs(a.includes, s.includeDirs, Cc_Settings::MAX_LIST);
    checks.Macros(a.defines, s.macros, Cc_Settings::MAX_LIST);
    // The ids are hexadecimal: -optDis=1f clears entry 31. The comparison with 256 keeps the index
    // inside the table, and a larger id changes nothing.
    for (const std::string& text : a.optDis) {
        const uint32_t id = Hexadecimal(text.c_str());
        if (id < 256)
            s.optimisations[id] = 0;
        EchoF("   Disabling optimization 0x%x (-optDis=0x%x)\n", id, id);
    }
    // Runs after the disabling loop, so an id given to both options ends up enabled.
    for (const std::string& text : a.optEn) {
        const uint32_t id = Hexadecimal(text.c_str());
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
    // The three packing options share one result: a later one is looked at only while the earlier
    // ones were fine, and the exit code is tested once at the end.
    code = KeywordOption(a.packStatic, kPackStatic, 2, s.packStatic,
                         "Invalid -packstatic data packing mode '%s' specified.");
    if (code < 0)
        code = KeywordOption(a.packArray, kPackArray, 2, s.packArray,
                             "Invalid -packarray data packing mode '%s' specified.");
    if (code < 0)
        code = KeywordOption(a.packStruct, kPackStruct, 3, s.packStruct,
                             "Invalid -packstruct packing mode '%s' specified.");
    if (code >= 0)
        return code;

    if (a.ppOnly) {
        s.ppOnly = true;
        Echo("   Preprocess the source file and then stop the compilation process (-ppOnly)\n");
    }
    // The environment variable has the same effect as the option, including the echo.
    if (a.globalScratchpad || Present("ZELT_GLOBAL_SP_OVERRIDE")) {
        s.globalScratchpad = true;
        Echo("   Using the global scratchpad memory model (rather than a stack) (-globalScratchpad)\n");
    }
    if (a.engineScratchpad || Present("ZELT_ENGINE_SP_OVERRIDE")) {
        // Needs the final instruction set, so the target has to be settled above. With the eTPU2
        // override set, this check passes whatever -target= says.
        if (s.instructionSet == 1) {
            Error(100, "%s",
                  "Engine-relative scratchpad (-engineScratchpad) can only be used with an eTPU2 target & "
                  "later.");
            return 100;
        }
        s.engineScratchpad = true;
        Echo("   Using the engine scratchpad memory model (rather than a stack) (-engineScratchpad)\n");
    }
    if (a.ansi) {
        s.ansi = true;
        Echo("   Enable ANSI mode & checking (-ansi)\n");
        // Reads the final packing modes, so this must come after the packing options. Only
        // FASTACCESS arrays and LEGACY structures clash with -ansi; static packing is not
        // restricted.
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
    code = KeywordOption(a.asmSyntax, kAsmSyntax, 2, s.asmSyntax,
                         "Invalid -asmSyntax inline assembly syntax '%s' specified.");
    if (code >= 0)
        return code;

    if (a.retainAsm)
        s.retainAsm = true;
    if (a.retainCpp)
        s.retainCpp = true;
    if (a.signedChar) {
        s.signedChar = true;
        Echo("   Treat char type as signed char (-signedchar)\n");
    }
    // Checked after -signedchar, so with both options given plain char is unsigned.
    if (a.unsignedChar) {
        s.signedChar = false;
        Echo("   Treat char type as unsigned char (-unsignedchar)\n");
    }
    if (a.long24) {
        s.long24 = true;
        Echo("   Treat long and long long types as 24-bit rather than 32-bit (-long24bit)\n");
    }
    // Register numbers are decimal, unlike the optimization ids. The range check guards the index
    // into disabledRegisters, and a number outside it disables nothing.
    for (const std::string& text : a.regDis) {
        const int32_t reg = Decimal(text.c_str());
        if (reg >= 0 && reg < Cc_Settings::REGISTER_COUNT)
            s.disabledRegisters[reg] = 1;
        EchoF("   Disabling use of register %d\n", static_cast<int>(reg));
    }
    if (a.cppOption.found) {
        s.cppOptionGiven = true;
        s.cppOption = a.cppOption.text;
        EchoF("   Passing additional options to the C preprocessor : \"%s\"\n", s.cppOption.c_str());
    }
    if (a.strict) {
        m.warningsAreErrors = true;
        Echo("   Force enabled warnings to trigger a compilation error (-strict)\n");
    }
    checks.DisabledWarnings(a.warnDis, m.enabled);

    // Has to follow the option search and both next_plain calls, since whatever they did not take
    // counts as unused. A leftover argument stops the run before the compile.
    code = ReportUnused();
    if (code >= 0)
        return code;

    s.programPath = win::GetModuleFileName();
    // The pipeline changes this value only to ask for an exit code of its own, which then takes
    // precedence over the result of the compile.
    int32_t ppOnlyExit = Cc_Pipeline::NO_EXIT;
    const int32_t result = Cc_Pipeline::CompileFile(h, s.sourcePath.c_str(), s.programPath.c_str(),
                                                    s.objectPath.c_str(), ppOnlyExit);
    if (ppOnlyExit != Cc_Pipeline::NO_EXIT)
        return ppOnlyExit;
    // Any result other than zero leaves the choice of the exit code to the helper.
    return result == 0 ? 0 : h.FailureExitCode();
}

} // namespace

// The text is built on the first call and kept in a static, so the returned pointer stays valid
// for later use. The unused arguments exist only because the rows need fields to point at.
const char* Cc_Driver::Usage() {
    static const std::string text = [] {
        Cc_Arguments unused;
        return Options(unused).Usage();
    }();
    return text.c_str();
}

// No exception leaves this function: whatever the run throws becomes message 2 and exit code 2.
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
