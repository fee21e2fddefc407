/*
 * Runs one assembly of an eTPU source from the command line to an object file and an exit code.
 * Main reads the options into a plain struct, copies them into the shared BisonHelper, settles the
 * source and object names, and goes on to AssembleFile only while no failure is flagged.
 * AssembleFile has a child process preprocess the source into a temporary file, then hands that
 * file to the parser, which leaves its results and error counts in the same helper. The object is
 * written only after a clean parse, and Finish turns the counts and any expected message into the
 * exit code. Because the helper carries verbosity, suppression and target, those must be set
 * before the messages and child process that depend on them.
 */
#include "toolchain/asm/Asm_Driver.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "common/OrvCmdLine.h"
#include "common/Screen.h"
#include "common/Text.h"
#include "platform/win/Files.h"
#include "platform/win/Process.h"
#include "toolchain/asm/Asm_Messages.h"
#include "toolchain/asm/Asm_Object_Writer.h"
#include "toolchain/asm/Asm_Parse_Context.h"
#include "toolchain/common/Tc_Cpp_Child.h"
#include "toolchain/common/Tc_Option_Table.h"
#include "toolchain/common/Tc_Output_Name.h"
#include "toolchain/common/Tc_Reporter.h"

namespace {

// What the search of the command line finds, before any of it is checked.
struct Asm_Arguments {
    bool version = false;
    bool warnError = false;
    bool strict = false;
    std::vector<std::string> warnDis;
    // Options marked EACH collect one entry per use, so they need a list. A Tc_Value keeps found
    // apart from text, which lets Main tell an absent option from one given with nothing after the
    // equals sign.
    Tc_Value style;
    Tc_Value target;
    Tc_Value verErr;
    Tc_Value verWarn;
    bool noMangle = false;
    bool forceNop = false;
    Tc_Value out;
    Tc_Value verb;
    std::vector<std::string> suppress;
    Tc_Value syntax;
    // Accepted for the callers that pass them; they change nothing.
    Tc_Value verOr;
    Tc_Value verWwr;
    Tc_Value optEn;
    bool noDebug = false;
    bool inlineMode = false;
};

constexpr Tc_Usage_Layout kLayout = {
    "\nThis ZELT Assembler creates an eTPU Annotated Object (.eao) file\n"
    "from an eTPU assembly source code file.\n\n"
    "Example command line:\n"
    "   ZELT_asm.exe    eTpuAsmSource.sta\n\n"
    "In this example file \"eTpuAsmSource.sta\" is assembled.\n"
    "On success, an output object file named \"eTpuAsmSource.eao\" is created.\n\n"
    "Options:\n",
    "Hit any key to exit ...\n",
    3,
    21,
};

// In the order of the usage text; the ranks give the order of searching.
Tc_Option_Table Options(Asm_Arguments& a) {
    // The rows hold addresses of fields in a, so the table must not outlive that struct; Main and
    // Help both use it as a temporary within one expression. Rows marked SHOWN carry no field,
    // since help, manuals and the source name are handled through OrvCmdLine instead. A new option
    // needs both a row here and code in Main that applies its field.
    return Tc_Option_Table(
        kLayout,
        {
            {"-h", "", Tc_Arg::SHOWN, {}, "Displays this help screen"},
            {"-man", "", Tc_Arg::SHOWN, {}, "Opens the linker's manual"},
            {"-man=",
             "<manual>",
             Tc_Arg::SHOWN,
             {},
             "Opens a manual: asmov, asmfs, comp, eduzuro, link, vrex or toolkit"},
            {"-version", "", Tc_Arg::NONE, &a.version, "Prints the version of the assembler and exits", 1},
            {"-verb=", "<N>", Tc_Arg::VALUE, &a.verb, "Console message verbosity, range: 0 (min) to 9 (max)",
             12},
            {"-verbSuppress=", "<TYPE>", Tc_Arg::EACH, &a.suppress,
             "Message Suppress: BANNER, SUMMARY, WARNING, or ERROR", 13},
            {"-msgStyle=", "<Style>", Tc_Arg::VALUE, &a.style,
             "Styles: ZELT (default), GNU, ECLIPSE, PSPAD, MSDEV", 5},
            {"-warnDis=", "<Id>", Tc_Arg::EACH, &a.warnDis, "Disable display of warning of this ID", 4},
            {"-strict", "", Tc_Arg::NONE, &a.strict, "Treat warnings as errors", 3},
            {"", "<AsmFile>", Tc_Arg::SHOWN, {}, "Name of the assembly file to link"},
            {"-out=", "<ObjFileName>", Tc_Arg::VALUE, &a.out, "Overrides the default object output file name",
             11},
            {"-syntax=", "<eSyn>", Tc_Arg::VALUE, &a.syntax, "Assembly language syntax: fs or orv", 14},
            {"-target=", "<eTPUX>", Tc_Arg::VALUE, &a.target, "eTPU target: eTPU1 or eTPU2", 6},
            // Both spellings are taken, so that neither is left over as unrecognised.
            {"-warnError", "", Tc_Arg::NONE, &a.warnError, nullptr, 2},
            {"-VerErr=", "", Tc_Arg::VALUE, &a.verErr, nullptr, 7},
            {"-VerWarn=", "", Tc_Arg::VALUE, &a.verWarn, nullptr, 8},
            {"-mangle-", "", Tc_Arg::NONE, &a.noMangle, nullptr, 9},
            {"-ForceNop", "", Tc_Arg::NONE, &a.forceNop, nullptr, 10},
            {"-VerOR=", "", Tc_Arg::VALUE, &a.verOr, nullptr, 15},
            {"-VerWWR=", "", Tc_Arg::VALUE, &a.verWwr, nullptr, 16},
            {"-OptEn=", "", Tc_Arg::VALUE, &a.optEn, nullptr, 17},
            {"-NoDebug", "", Tc_Arg::NONE, &a.noDebug, nullptr, 18},
            {"-inline", "", Tc_Arg::NONE, &a.inlineMode, nullptr, 19},
        });
}

const std::string& Help() {
    // Built on first use and kept until the program ends, which is what lets Usage hand out a bare
    // pointer to its characters. The argument struct only gives the table something to point at;
    // no search is run on it.
    static const std::string text = [] {
        Asm_Arguments unused;
        return Options(unused).Usage();
    }();
    return text;
}

// Without a value, -man opens the reference manual of the Freescale syntax.
constexpr const char kDefaultManual[] = "assembler_ref_manual_fs.chm";

// Compares the whole word without regard to case, so GNU matches gnu but gnu2 does not.
bool Is(const char* value, const char* word) {
    return Text::CompareNoCase(value, word) == 0;
}

// The preprocessed text lives in a file of its own, made for this run alone, and goes with the run.
class Temporary_File {
public:
    // Covers the early returns of AssembleFile: whichever step fails, the file goes when the
    // object leaves scope.
    ~Temporary_File() { Remove(); }
    // Reserves a name by creating an empty file under it, trying up to 100 names. On false no path
    // is set, so a later Remove has nothing to do.
    bool Create() {
        const char* tmp = std::getenv("TMPDIR");
        // A TMPDIR that is unset or empty falls back to /tmp, so dir has at least one character
        // and back() below is valid.
        std::string dir = tmp && *tmp ? tmp : "/tmp";
        if (dir.back() != '/')
            dir += '/';
        std::random_device device;
        uint32_t seed = device();
        for (int32_t attempt = 0; attempt < 100; ++attempt) {
            // Steps to a fresh name for each attempt, so a name already taken is not tried again
            // at once. The arithmetic is unsigned and wraps at 32 bits, which is well defined.
            seed = seed * 1664525u + 1013904223u;
            // The longest name takes 9 characters of prefix, 8 hexadecimal digits, 10 of suffix
            // and the closing zero, 28 in all, so 40 leaves room. A longer prefix or suffix has to
            // be counted against this.
            char name[40];
            std::snprintf(name, sizeof name, "ZELT_asm_%08X.CPPoutput", static_cast<unsigned>(seed));
            const std::string path = dir + name;
            // Exclusive creation: no other run's file and no file of the user's is taken over. Listed for
            // removal at once: an interrupt between the two would leave the file behind.
            const win::Interrupts_Held held;
            if (FILE* f = std::fopen(win::HostPath(path.c_str()).c_str(), "wbx")) {
                // Only the name is needed here. The preprocessor writes the contents later,
                // through its -out= argument, so the handle is closed first.
                std::fclose(f);
                // Set before the registration so that the pointer handed over is to the member's
                // text and not to the local path, which ends with this pass of the loop.
                m_path = path;
                win::AddInterruptFile(m_path.c_str());
                return true;
            }
            // In a folder that does not exist every further name would fail as well, so the
            // remaining attempts are dropped.
            if (!win::DirectoryExists(dir.c_str()))
                break;
        }
        return false;
    }
    void Remove() {
        // The empty path marks that there is nothing to remove, which makes a second call
        // harmless: AssembleFile calls this after the parse and the destructor calls it again.
        if (!m_path.empty()) {
            // The file is deleted before it is taken off the interrupt list, so an interrupt
            // between the two still finds it listed. The path is cleared last because both calls
            // read it.
            win::DeleteFile(m_path.c_str());
            win::DropInterruptFile(m_path.c_str());
        }
        m_path.clear();
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// One parser object serves each Asm_Driver, which holds only a pointer to it, so whatever state it
// keeps between parses would be shared by several drivers in one process.
Asm_Grammar_Parser g_grammar;

bool SameFile(const File_Name& a, const File_Name& b) {
    const std::string fa = win::GetFullPathName(win::HostPath(a.path()).c_str());
    const std::string fb = win::GetFullPathName(win::HostPath(b.path()).c_str());
    // Equal full paths settle the question without touching the disk, and also when neither file
    // exists.
    if (fa == fb)
        return true;
    std::error_code ignored;
    // Catches two different names for one file, such as a link. When the object does not exist yet
    // the call reports an error and returns false, so a first run is not taken for an overwrite.
    return std::filesystem::equivalent(fa, fb, ignored);
}

} // namespace

Asm_Driver::Asm_Driver() : m_parser(&g_grammar) {}

const char* Asm_Driver::Usage() {
    return Help().c_str();
}

// Reads a message number in either base. "343" gives 343; "0x1A" reads as decimal 0, so it is read
// again in base 16 and gives 26; "FF" gives 255 the same way. "0" passes through both readings and
// is accepted as 0, while text with no digits of either base returns false and leaves id alone.
bool Asm_Driver::ReadId(const char* text, int32_t& id) const {
    // Decimal first; what does not read as a non-zero decimal is read as hexadecimal.
    const long long decimal = std::strtoll(text, nullptr, 10);
    if (decimal != 0) {
        // Values beyond 32 bits are held at the limits instead of wrapping, so an oversized number
        // cannot turn into some other valid ID. The hexadecimal branch caps its result in the same
        // way.
        id = decimal > 0x7FFFFFFF    ? 0x7FFFFFFF
             : decimal < -0x7FFFFFFF ? -0x7FFFFFFF
                                     : static_cast<int32_t>(decimal);
        return true;
    }
    char* end = nullptr;
    const unsigned long long hex = std::strtoull(text, &end, 16);
    // strtoull leaves end at the start when it converted nothing, which is how a real zero is told
    // from text that is no number.
    if (end == text)
        return false;
    id = hex > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(hex);
    return true;
}

int32_t Asm_Driver::Main(int32_t argc, const char* const* argv) {
    BisonHelper& h = m_helper;
    OrvCmdLine line(argc, argv);
    int32_t index = 0;
    const char* bad = nullptr;
    if (!line.CheckArgsPrintable(index, bad)) {
        h.ReportMessage(
            ASM_ERROR, false, ASM_MSG_NON_ASCII,
            "Command line argument %d (%s) has non-ASCII character(s); only ASCII characters allowed",
            static_cast<int>(index), bad);
        return 1;
    }
    if (argc <= 1 || line.help_requested()) {
        h.Printf("%s", Help().c_str());
        return 1;
    }
    if (line.open_manual(kDefaultManual) == 0)
        return -1;
    Asm_Arguments a;
    // Must run before the searches for plain and unused arguments below: those look at what this
    // search has left over.
    Options(a).Search(line);
    if (a.version) {
        h.Printf("ZELT Assembler Version %d.%02d Build %c\n", ASM_VERSION_MAJOR, ASM_VERSION_MINOR,
                 ASM_BUILD);
        return 1;
    }

    h.warningsAreErrors = a.warnError || a.strict;
    for (const std::string& text : a.warnDis) {
        int32_t id = 0;
        if (!ReadId(text.c_str(), id)) {
            h.ReportMessage(ASM_ERROR, false, ASM_MSG_BAD_WARNING_VALUE,
                            "Bad disable warning value passed on the command line");
            // Flagged rather than returned, so the remaining options are still checked. The flag
            // keeps AssembleFile and the object writer from running.
            h.failure = true;
        } else if (id < BisonHelper::FIRST_ID || id > BisonHelper::LAST_ID) {
            h.ReportMessage(ASM_ERROR, false, ASM_MSG_BAD_WARNING_ID,
                            "Invalid warning disable ID passed on the command line");
            h.failure = true;
        } else {
            h.DisableWarning(id);
        }
    }
    if (a.style.found) {
        const char* rest = a.style.text.c_str();
        static constexpr struct {
            const char* word;
            int32_t style;
        } kStyles[] = {{"zelt", ASM_STYLE_ZELT},
                       {"eclipse", ASM_STYLE_ECLIPSE},
                       {"gnu", ASM_STYLE_GNU},
                       {"pspad", ASM_STYLE_PSPAD},
                       {"msdev", ASM_STYLE_MSDEV}};
        bool known = false;
        for (const auto& s : kStyles)
            if (Is(rest, s.word)) {
                h.style = s.style;
                known = true;
            }
        if (!known) {
            h.ReportMessage(ASM_ERROR, false, ASM_MSG_BAD_STYLE,
                            "Invalid mesage style passed on the command line (e.g., eclipse, pspad)");
            h.failure = true;
        }
    }
    if (a.target.found) {
        const char* rest = a.target.text.c_str();
        if (Is(rest, "etpu1")) {
            h.target = 1;
        } else if (Is(rest, "etpu2")) {
            h.target = 2;
        } else {
            h.ReportMessage(ASM_ERROR, false, ASM_MSG_BAD_TARGET,
                            "Invalid eTPU target type passed on the command line (e.g., etpu, etpu2)");
            h.failure = true;
        }
    }
    if (a.verErr.found) {
        int32_t id = 0;
        if (ReadId(a.verErr.text.c_str(), id)) {
            // Makes the run expect this message: Finish then returns 0 only if the run failed with
            // exactly this one error. An ID of 0 stands for no expectation, so giving 0 is the
            // same as leaving the option out.
            h.expectedError = id;
        } else {
            h.ReportMessage(ASM_ERROR, false, ASM_MSG_BAD_VERIFY_ERROR,
                            "Bad Verify Error value passed on the command line");
            h.failure = true;
        }
    }
    if (a.verWarn.found) {
        int32_t id = 0;
        if (ReadId(a.verWarn.text.c_str(), id)) {
            h.expectedWarning = id;
        } else {
            h.ReportMessage(ASM_ERROR, false, ASM_MSG_BAD_VERIFY_WARNING,
                            "Bad Verify Warning value passed on the command line");
            h.failure = true;
        }
    }

    const char* source = nullptr;
    int32_t position = 0;
    if (line.next_plain(source, position) != 0) {
        h.Printf("ERROR: No assembly file name passed on the command line\n\n%s", Help().c_str());
        return 1;
    }
    const char* second = nullptr;
    // The position from the first search is passed on, so this one continues after the source name
    // instead of finding it again.
    if (line.next_plain(second, position) == 0) {
        h.Printf("ERROR: Multiple assembly file names passed on the command line\n"
                 "       but only one is allowed\n\n%s",
                 Help().c_str());
        return 1;
    }
    File_Name resolver;
    m_source.set(source);
    resolver.resolve_from_cwd(m_source);

    if (a.noMangle)
        h.mangle = false;
    if (a.forceNop)
        h.forceNop = true;
    // An empty -out= counts as not given. A given name keeps its own extension if it has one and
    // otherwise gets .eao, so "out" becomes "out.eao".
    if (a.out.found && !a.out.text.empty()) {
        m_object.set(a.out.text.c_str());
        resolver.resolve_from_cwd(m_object);
        if (!m_object.has_ext())
            m_object.replace_ext(File_Name(m_object), ".eao");
    } else {
        // The source has been resolved by now, so the object lands beside it and not in the
        // current folder: "dir/pwm.sta" leads to "dir/pwm.eao".
        m_object.replace_ext(m_source, "eao");
    }
    if (a.verb.found) {
        const long verbosity = std::strtol(a.verb.text.c_str(), nullptr, 10);
        // The range is checked before the narrowing cast. Otherwise 4294967301 would wrap to 5 in
        // 32 bits and pass as a valid level.
        if (verbosity < 0 || verbosity > 9) {
            h.ReportMessage(ASM_ERROR, false, ASM_MSG_BAD_VERBOSITY,
                            "Invalid console verbosity, valid range is 0 to 9");
            return 1;
        }
        h.verbosity = static_cast<int32_t>(verbosity);
    }
    for (const std::string& word : a.suppress) {
        // Zero means the word names no class. The bits are combined, so several -verbSuppress=
        // options add up.
        if (const uint32_t bit = Tc_SuppressClass(word.c_str())) {
            h.suppress |= bit;
        } else {
            h.ReportMessage(
                ASM_ERROR, false, ASM_MSG_BAD_SUPPRESS,
                "Verbosity suppression class type specified with -verbSuppress=<TYPE> '%s' not valid",
                word.c_str());
            h.failure = true;
        }
    }
    // Printed only at this point because it depends on both the verbosity and the suppressed
    // classes read just above.
    if (h.verbosity >= 5 && !(h.suppress & ASM_SUPPRESS_BANNER))
        h.Printf("ZELT Assembler V%d.%02d%c    Orvanta\n", ASM_VERSION_MAJOR, ASM_VERSION_MINOR, ASM_BUILD);
    if (a.syntax.found) {
        const char* rest = a.syntax.text.c_str();
        if (Is(rest, "orv")) {
            h.syntax = ASM_SYNTAX_ORV;
        } else if (Is(rest, "fs")) {
            h.syntax = ASM_SYNTAX_FS;
        } else {
            h.ReportMessage(ASM_ERROR, false, ASM_MSG_BAD_SYNTAX,
                            "Invalid Assembly syntax specified on the command line (e.g., fs, orv)");
            h.failure = true;
        }
    }
    if (h.verbosity >= 6)
        h.Printf("    Source:   %s\n", m_source.path());
    if (a.noDebug)
        h.noDebug = true;
    if (a.inlineMode)
        h.inlineMode = true;

    // Left-over arguments are looked at only when the options were otherwise good, and only the
    // first one is reported.
    if (!h.failure) {
        char unused[File_Name::BUFFER_SIZE];
        position = 0;
        if (line.next_unused(unused, sizeof unused, position) == 0) {
            const int32_t first = position;
            // Tells a repeated option from an unknown one. With "-verb=5 a.sta -verb=5" the search
            // takes the first use and argument 3 is left over; its text equals argument 1, which
            // was used, so it is a duplicate. A misspelt option given twice is unused in both
            // places, matches no used argument and is reported as unrecognised.
            std::vector<bool> isUnused(static_cast<size_t>(argc), false);
            for (int32_t p = 0; line.next_unused(unused, sizeof unused, p) == 0;)
                isUnused[static_cast<size_t>(p)] = true;
            const char* text = argv[first] ? argv[first] : "";
            bool duplicate = false;
            for (int32_t i = 1; i < argc && !duplicate; ++i)
                duplicate =
                    !isUnused[static_cast<size_t>(i)] && std::strcmp(argv[i] ? argv[i] : "", text) == 0;
            if (duplicate)
                h.ReportMessage(ASM_ERROR, false, ASM_MSG_DUPLICATE_ARGUMENT,
                                "Duplicate Command Line Argument, %s\n", text);
            else
                h.ReportMessage(ASM_ERROR, false, ASM_MSG_UNKNOWN_ARGUMENT,
                                "Unrecognized Command Line Argument, %s\n", text);
            h.failure = true;
        }
    }

    // An object named like its source would overwrite it, and a failed run would then delete it; a
    // folder, a device or a pipe under the name is no object either, and none of them is removed.
    const std::string given = a.out.found && !a.out.text.empty() ? a.out.text : std::string(m_object.path());
    // Checked even when the run has already failed, because Finish deletes the object of a failed
    // run and needs m_objectDeletable to be right by then. Only the messages below depend on
    // h.failure, so an earlier error is not followed by another one about the name.
    const Tc_Output_Refusal refusal = Tc_CheckOutputName(given, m_object.path(), {m_source.path()});
    // A missing folder is left out of this: nothing can exist under such a name, so there is
    // nothing to protect from deletion.
    if (refusal != Tc_Output_Refusal::NONE && refusal != Tc_Output_Refusal::NO_FOLDER)
        m_objectDeletable = false;
    if (refusal == Tc_Output_Refusal::IS_INPUT || SameFile(m_object, m_source)) {
        m_objectDeletable = false;
        if (!h.failure) {
            h.ReportMessage(ASM_ERROR, false, ASM_MSG_OBJECT_IS_SOURCE,
                            "The object file '%s' would overwrite the source file", m_object.path());
            h.failure = true;
        }
    } else if (refusal != Tc_Output_Refusal::NONE && !h.failure) {
        if (refusal == Tc_Output_Refusal::NO_FILE_NAME)
            h.ReportMessage(ASM_ERROR, false, ASM_MSG_OBJECT_NO_NAME,
                            "The object file name '%s' names no file", given.c_str());
        else if (refusal == Tc_Output_Refusal::NOT_REGULAR)
            h.ReportMessage(ASM_ERROR, false, ASM_MSG_OBJECT_NOT_REGULAR,
                            "The object file '%s' is not a regular file", m_object.path());
        else
            h.ReportMessage(ASM_ERROR, false, ASM_MSG_OBJECT_NO_FOLDER,
                            "Unable to open object file '%s'; its folder does not exist", m_object.path());
        h.failure = true;
    }

    if (!h.failure && AssembleFile() != 0)
        h.failure = true;
    // The whole-program checks of entries, threads and entry tables come with the parser.
    if (!h.failure) {
        CheckObjectKindTable();
        int32_t opcodes = 0;
        // Called only for a run without failures. If the writing itself fails, the flag set here
        // makes Finish remove whatever was written under the object's name.
        if (WriteEaoFile(h, m_object, m_source, opcodes, !h.noDebug) != 0)
            h.failure = true;
        else if (h.verbosity >= 6)
            h.Printf("    Object:   %s\n", m_object.path());
    }
    return Finish();
}

// Returns 0 only when the whole source went through without an error. Each early return reports
// its own message first, and the temporary file is removed on each path by its destructor.
int32_t Asm_Driver::AssembleFile() {
    BisonHelper& h = m_helper;
    // The verdict at the end is read from h.errors, so counts and object state have to start fresh
    // before anything here reports a message.
    h.ResetCounts();
    h.object.reset();
    if (!m_source.exists()) {
        h.ReportMessage(ASM_ERROR, false, ASM_MSG_NO_SOURCE, "Unable to find file '%s'", m_source.path());
        return 1;
    }
    Temporary_File preprocessed;
    if (!preprocessed.Create()) {
        h.ReportMessage(ASM_ERROR, false, ASM_MSG_NO_TEMPORARY_FILE,
                        "Unable to create a temporary file for the preprocessed source");
        return 1;
    }
    if (RunPreprocessor(preprocessed.Path()) != 0) {
        h.ReportMessage(ASM_ERROR, false, ASM_MSG_PREPROCESSING_FAILED, "C preprocessing of file '%s' failed",
                        m_source.path());
        return 1;
    }
    FILE* f = win::OpenFile(preprocessed.Path().c_str(), "rt");
    if (!f) {
        h.ReportMessage(ASM_ERROR, false, ASM_MSG_NO_PREPROCESSED_FILE,
                        "Unable to open pre-processed file '%s'", preprocessed.Path().c_str());
        return 1;
    }
    m_parser->Parse(h, f, preprocessed.Path().c_str());
    // Closed before the removal, since Windows refuses to delete a file that is still open this
    // way.
    std::fclose(f);
    preprocessed.Remove();
    // The parser's findings arrive through the helper, so the error count decides. Warnings alone
    // do not fail the run here.
    return h.errors != 0 ? 1 : 0;
}

// Runs the preprocessor on the source and has it write to output, the file already reserved by
// Create. Any result other than 0 makes AssembleFile add its own message that names the source.
int32_t Asm_Driver::RunPreprocessor(const std::string& output) {
    BisonHelper& h = m_helper;
    const std::string program = Tc_Cpp_Child::Find("ZELT_cpp.exe");
    if (program.empty()) {
        h.ReportMessage(ASM_ERROR, false, ASM_MSG_NO_PREPROCESSOR,
                        "unable to find C preprocessor (factory error)");
        return 1;
    }
    // The current directory goes in after the directories already listed, and is left out when the
    // list is full.
    if (m_includeDirs.size() < MAX_INCLUDE_DIRS)
        m_includeDirs.emplace_back(".");

    const std::string target = h.target == 2 ? "__TARGET_ETPU2__" : "__TARGET_ETPU1__";
    const std::string verbosity = "-verb=" + std::to_string(h.verbosity);
    // The call is built twice and both forms must be kept in step. The list is what the child
    // receives, one entry per argument, so paths with spaces need no quotes there. The string,
    // with its quotes, serves only for the length check and for the trace at verbosity 9.
    std::vector<std::string> arguments = {program, "-mode=ETPUC", "-D=__ZELT__", "-D=" + target};
    std::string commandLine = "\"" + program + "\" -mode=ETPUC -D=__ZELT__ -D=" + target + " ";
    for (const std::string& dir : m_includeDirs) {
        arguments.push_back("-I=" + dir);
        commandLine += " \"-I=" + dir + "\"";
    }
    arguments.push_back(verbosity);
    arguments.push_back(m_source.path());
    arguments.push_back("-out=" + output);
    commandLine += " " + verbosity + " \"" + m_source.path() + "\" \"-out=" + output + "\"";
    if (commandLine.size() > MAX_COMMAND_LINE) {
        h.ReportMessage(ASM_ERROR, false, ASM_MSG_COMMAND_OVERFLOW,
                        "overflow of C preprocessor command buffer (factory error)");
        return 1;
    }
    if (h.verbosity >= 9)
        h.Printf("\tStart preprocessor process : %s\n", commandLine.c_str());

    Tc_Cpp_Child child;
    // What the child prints is passed on piece by piece through the helper, so it comes out by the
    // same way as the assembler's own messages.
    const int32_t outcome = child.Run(std::move(arguments), [&h](std::string_view piece) { h.Print(piece); });
    if (outcome == Tc_Cpp_Child::NOT_STARTED) {
        h.ReportMessage(ASM_ERROR, false, ASM_MSG_NO_PREPROCESSOR,
                        "unable to run C preprocessor (factory error)");
        return 1;
    }
    return child.Succeeded(outcome) ? 0 : 1;
}

// Gives the exit code, which says whether the run went as expected and not simply whether it
// assembled: a run that fails with exactly the error named by -VerErr= returns 0.
int32_t Asm_Driver::Finish() {
    BisonHelper& h = m_helper;
    // Quiet inline runs get the bare result without a summary. With an expected error the
    // comparisons below are still needed, so such a run goes on.
    if (h.inlineMode && h.verbosity <= 5 && h.expectedError == 0)
        return h.failure ? 1 : 0;

    // Has to come before the summary and the comparisons, which read h.failure: an error may have
    // been counted without the flag being set.
    if (h.errors)
        h.failure = true;
    if (h.verbosity >= 1 && !(h.suppress & ASM_SUPPRESS_SUMMARY)) {
        std::string source = m_source.path();
        std::string object = m_object.path();
        // A successful run shows short file names. A failed one, or one whose name cannot be
        // split, shows the full paths.
        if (!h.failure) {
            char nameExt[File_Name::BUFFER_SIZE];
            if (m_source.get_name_ext(nameExt, sizeof nameExt) == 0)
                source = nameExt;
            if (m_object.get_name_ext(nameExt, sizeof nameExt) == 0)
                object = nameExt;
        }
        if (h.verbosity >= 5)
            h.Print("\t");
        const char* status = h.failure ? "FAILURE" : "Success";
        const char* errorPlural = h.errors == 1 ? "" : "s";
        const char* warningPlural = h.warnings == 1 ? "" : "s";
        // Warnings are counted in the line even when there are errors, for example "( 2 Errors, 1
        // Warning )". With neither, the brackets are left out.
        if (h.errors)
            h.Printf("Asm  %s ( %d Error%s, %d Warning%s ) : %s --> %s\n", status, static_cast<int>(h.errors),
                     errorPlural, static_cast<int>(h.warnings), warningPlural, source.c_str(),
                     object.c_str());
        else if (h.warnings)
            h.Printf("Asm  %s ( %d Warning%s ) : %s --> %s\n", status, static_cast<int>(h.warnings),
                     warningPlural, source.c_str(), object.c_str());
        else
            h.Printf("Asm  %s : %s --> %s\n", status, source.c_str(), object.c_str());
    }

    const int32_t expectedError = h.expectedError;
    const int32_t expectedWarning = h.expectedWarning;
    if (!h.failure && expectedError == 0 && expectedWarning == 0 && h.errors == 0)
        return 0;
    // An expected warning must be the only message counted: one warning, no errors, and the last
    // ID equal to the expected one. The error case below is equally strict, so an extra message
    // makes the run fail.
    if (!h.failure && expectedError == 0 && expectedWarning != 0 && h.lastId == expectedWarning &&
        h.errors == 0 && h.warnings == 1)
        return 0;
    if (h.failure && expectedError != 0 && h.lastId == expectedError && h.errors == 1 && h.warnings == 0)
        return 0;

    // Every failed run leaves no object behind, the runs that missed an expected message too.
    if (m_objectDeletable && !m_object.is_empty())
        win::DeleteFile(m_object.path());
    // Names the two IDs when the last message was a different one. A run that gave no error at all
    // also ends here if an error was expected, unless its last ID happens to match.
    if (expectedError != 0 && expectedError != h.lastId) {
        h.Printf("==========================================================\n"
                 "   The expected error was not encountered\n"
                 "      Expected = %05d\n"
                 "      Actual   = %05d\n"
                 "==========================================================",
                 static_cast<int>(expectedError), static_cast<int>(h.lastId));
        return 1;
    }
    if (expectedWarning != 0 && expectedWarning != h.lastId) {
        h.Printf("==========================================================\n"
                 "   The expected warning was not encountered\n"
                 "      Expected = %05d\n"
                 "      Actual   = %05d\n"
                 "==========================================================",
                 static_cast<int>(expectedWarning), static_cast<int>(h.lastId));
        return 1;
    }
    // Reached by ordinary failures, and also when the expected ID did come last but the counts
    // were off. If the expected error is reported twice, lastId matches and the blocks above are
    // passed over, yet h.errors is 2 and the run still returns 1.
    h.Print("\nERRORS ENCOUNTERED DURING ASSEMBLE,\nNO OBJECT FILE HAS BEEN CREATED ... \n");
    return 1;
}
