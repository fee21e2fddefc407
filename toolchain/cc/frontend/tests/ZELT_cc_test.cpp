// The built ZELT_cc with the build's ZELT_cpp, run in a temporary folder.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/win/Files.h"
#include "platform/win/Spawn.h"
#include "platform/win/tests/Lost_Output.h"
#include "toolchain/asm/eao/Eao_Reader.h"
#include "toolchain/cc/frontend/tests/Cc_Test_Fixture.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// One row of the table test: the arguments and environment of a run, the files that lie in the
// folder before it, and what must be true after it. The rows are brace lists without field names,
// so a new field placed between two others shifts the meaning of the values behind it.
struct Program_Case {
    const char* name;
    std::vector<std::string> args;
    Pairs environment;
    Pairs files;
    // The exit code is kept apart from the number in the message because the two can differ: a
    // duplicate -out= prints error 101 and exits with 1, while a missing source prints 110 and
    // exits with 110.
    int32_t code;
    std::vector<std::string> lines;  // each must be printed
    std::vector<std::string> absent; // none of these may be
    // Compared for equality with the sorted listing, so a row must give byte order, where capitals
    // come before small letters: "a.CPPoutput" stands before "a.c".
    std::vector<std::string> left;   // the folder afterwards, sorted
};

// A source of one comment still compiles, but with warning 100 for an empty file. That warning is
// the "1 Warning" in the summaries of the rows; the row with -verb=1 counts 2, since its empty -I=
// adds another that is not printed there.
const std::string kEmpty = "/* preprocesses to nothing */\n";

// The folder of the rows that need just one source. It copies kEmpty while the program starts up,
// so it has to stay below it, and above the table that copies it in turn.
const Pairs kSource = {{"a.c", kEmpty}};

// The names become test names once their other characters are replaced by underscores, and
// GoogleTest refuses duplicates, so two names must differ in more than punctuation. "verbosity 10"
// and "verbosity -1" give verbosity_10 and verbosity__1.
const std::vector<Program_Case> kCases = {
    // Help, version, manual and the linker's options come first.
    {"no arguments",
     {},
     {},
     kSource,
     1,
     {"Example command line:", "    ZELT_cc [Options] <SourceFileName>"},
     {},
     {"a.c"}},
    {"help after the source", {"a.c", "/?"}, {}, kSource, 1, {"Example command line:"}, {}, {"a.c"}},
    {"non-ASCII before help",
     {"a\xe9.c", "-h"},
     {},
     kSource,
     1,
     {"   CC ERROR [103] Command line argument 1 (a\xe9.c) has non-ASCII character(s); only ASCII characters "
      "allowed"},
     {"Example command line:"},
     {"a.c"}},
    {"version", {"-version", "a.c"}, {}, kSource, 1, {"ZELT C Compiler Version 2.22 Build B"}, {}, {"a.c"}},
    {"manual", {"-man", "a.c"}, {{"VREX_HELP_VIEWER", "true"}}, kSource, 255, {}, {}, {"a.c"}},
    {"linker option -PragmaWrite",
     {"-PragmaWrite", "a.c"},
     {},
     kSource,
     100,
     {"   CC ERROR [100] The -PragmaWrite command line option has been encountered, this is a linker option, "
      "NOT a "
      "compiler option"},
     {},
     {"a.c"}},
    {"linker option -pw-",
     {"a.c", "-pw-"},
     {},
     kSource,
     100,
     {"   CC ERROR [100] The -pw- command line option has been encountered, this is a linker option, NOT a "
      "compiler "
      "option"},
     {},
     {"a.c"}},
    // Verbosity.
    {"verbosity 10",
     {"-verb=10", "a.c"},
     {},
     kSource,
     100,
     {"   CC ERROR [100] Invalid verbosity value of 10 specified; must be in [0, 9]"},
     {},
     {"a.c"}},
    {"verbosity -1",
     {"-verb=-1", "a.c"},
     {},
     kSource,
     100,
     {"   CC ERROR [100] Invalid verbosity value of -1 specified; must be in [0, 9]"},
     {},
     {"a.c"}},
    {"non-numeric verbosity is silence",
     {"-verb=x", "a.c"},
     {},
     kSource,
     0,
     {},
     {"   CC WARNING [100] Empty file encountered", "   CC   Success ( 1 Warning ) : a.c --> a.eao"},
     {"a.c", "a.eao"}},
    {"unknown suppression class fails at the end",
     {"-verbSuppress=NOISE", "a.c"},
     {},
     kSource,
     100,
     {"   CC ERROR [100] Verbosity suppression class type specified with -verbSuppress=<TYPE> 'NOISE' not "
      "valid",
      "   CC   FAILURE ( 1 Error, 1 Warning ) : 'a.c' did not compile"},
     {},
     {"a.c"}},
    {"banner suppressed",
     {"-verbSuppress=banner", "a.c"},
     {},
     kSource,
     0,
     {"   CC   Success ( 1 Warning ) : a.c --> a.eao"},
     {"ZELT C Compiler V2.22B    Orvanta Vrex eTPU Development Tools", "   compiling 'a.c'..."},
     {"a.c", "a.eao"}},
    {"banner and compiling line",
     {"a.c"},
     {},
     kSource,
     0,
     {"ZELT C Compiler V2.22B    Orvanta Vrex eTPU Development Tools", "   compiling 'a.c'..."},
     {},
     {"a.c", "a.eao"}},
    {"verbosity echo",
     {"-verb=6", "-verbSuppress=summary", "a.c"},
     {},
     kSource,
     0,
     {"   Setting verbosity to level 6 (-verb=6)",
      "   Adding verbosity suppression class \"summary\" (-verbSuppress=<type>)"},
     {"   CC   Success ( 1 Warning ) : a.c --> a.eao"},
     {"a.c", "a.eao"}},
    // The source file.
    {"no source",
     {"-verb=5"},
     {},
     kSource,
     110,
     {"   CC ERROR [110] No filename found among the command line arguments"},
     {},
     {"a.c"}},
    {"two sources",
     {"a.c", "b.c"},
     {},
     {{"a.c", kEmpty}, {"b.c", kEmpty}},
     102,
     {"   CC ERROR [102] Only a single source file is allowed on the command line, found b.c"},
     {},
     {"a.c", "b.c"}},
    {"missing source",
     {"nope.c"},
     {},
     kSource,
     110,
     {"   CC ERROR [110] File nope.c does not exist"},
     {},
     {"a.c"}},
    {"-out= naming the source",
     {"-out=a.c", "a.c"},
     {},
     kSource,
     100,
     {"   CC ERROR [100] Invalid -out 'a.c' specified; it names the source file."},
     {},
     {"a.c"}},
    {"a source named like its object",
     {"x.eao"},
     {},
     {{"x.eao", kEmpty}},
     100,
     {"   CC ERROR [100] The object file 'x.eao' would replace the source file; name another one with "
      "-out=<FILENAME>"},
     {},
     {"x.eao"}},
    {"-out= without extension",
     {"-out=obj", "a.c"},
     {},
     kSource,
     0,
     {"   CC   Success ( 1 Warning ) : a.c --> obj.eao"},
     {},
     {"a.c", "obj.eao"}},
    {"-out= with another extension", {"-out=obj.o", "a.c"}, {}, kSource, 0, {}, {}, {"a.c", "obj.o"}},
    {"an old object is deleted first",
     {"-verbSuppress=ERROR", "-packarray=SLOW", "a.c"},
     {},
     {{"a.c", kEmpty}, {"a.eao", "old"}},
     100,
     {},
     {"   CC ERROR [100] Invalid -packarray data packing mode 'SLOW' specified."},
     {"a.c"}},
    // Message styles and keyword values.
    {"GNU style in capitals",
     {"-MSGSTYLE=gnu", "a.c"},
     {},
     kSource,
     0,
     {"a.c:1: warning: [100] : Empty file encountered"},
     {},
     {"a.c", "a.eao"}},
    {"DIAB style with the position of the last source line",
     {"-msgStyle=DIAB", "a.c"},
     {},
     kSource,
     0,
     {"\"a.c\", line 1: warning (dcc:100): Empty file encountered"},
     {},
     {"a.c", "a.eao"}},
    {"MSDV style",
     {"-msgStyle=msdv", "a.c"},
     {},
     kSource,
     0,
     {"   a.c(1) : CC WARNING [100] : Empty file encountered"},
     {},
     {"a.c", "a.eao"}},
    {"unknown style",
     {"-msgStyle=VIM", "a.c"},
     {},
     kSource,
     100,
     {"   CC ERROR [100] Invalid -msgstyle 'VIM' specified."},
     {},
     {"a.c"}},
    {"unknown mode",
     {"-mode=ANSI", "a.c"},
     {},
     kSource,
     100,
     {"   CC ERROR [100] Invalid -mode 'ANSI' specified."},
     {},
     {"a.c"}},
    {"unknown path form",
     {"-msgPath=REL", "a.c"},
     {},
     kSource,
     100,
     {"   CC ERROR [100] Invalid -msgpath 'REL' specified."},
     {},
     {"a.c"}},
    {"negative limit",
     {"-msgLimit=-2", "a.c"},
     {},
     kSource,
     100,
     {"   CC ERROR [100] Invalid -msglimit number -2 specified."},
     {},
     {"a.c"}},
    {"unknown path option",
     {"-pathOption=UP", "a.c"},
     {},
     kSource,
     100,
     {"   CC ERROR [100] Invalid -pathOption 'UP' specified."},
     {},
     {"a.c"}},
    {"unknown target",
     {"-target=ETPU3", "a.c"},
     {},
     kSource,
     100,
     {"   CC ERROR [100] Invalid -target processor 'ETPU3' specified."},
     {},
     {"a.c"}},
    {"unknown struct packing",
     {"-packstruct=TIGHT", "a.c"},
     {},
     kSource,
     100,
     {"   CC ERROR [100] Invalid -packstruct packing mode 'TIGHT' specified."},
     {},
     {"a.c"}},
    {"unknown inline syntax",
     {"-asmSyntax=x86", "a.c"},
     {},
     kSource,
     100,
     {"   CC ERROR [100] Invalid -asmSyntax inline assembly syntax 'x86' specified."},
     {},
     {"a.c"}},
    {"-D= and -d= are one option",
     {"-verb=6", "-D=X", "-d=Y=2", "a.c"},
     {},
     kSource,
     0,
     {"   Adding predefined macro \"X\" (-d=<macro>)", "   Adding predefined macro \"Y=2\" (-d=<macro>)"},
     {},
     {"a.c", "a.eao"}},
    {"ignored register and warning ids are echoed",
     {"-verb=6", "-regDis=30", "-warnDis=1000", "a.c"},
     {},
     kSource,
     0,
     {"   Disabling use of register 30", "   Disabling warning 1000 (-warnDis=1000)"},
     {},
     {"a.c", "a.eao"}},
    {"optimisation echo",
     {"-verb=6", "-optEn=10", "-optDis=0x10", "a.c"},
     {},
     kSource,
     0,
     {"   Disabling optimization 0x10 (-optDis=0x10)", "   Enabling optimization 0x10 (-optEn=0x10)"},
     {},
     {"a.c", "a.eao"}},
    // Unused arguments.
    {"two -out=",
     {"-out=b", "a.c", "-out=c"},
     {},
     kSource,
     1,
     {"   CC ERROR [101] Duplicate Command Line Argument, -out=c"},
     {},
     {"a.c"}},
    {"-warnError and -strict",
     {"-warnError", "-strict", "a.c"},
     {},
     kSource,
     1,
     {"   CC ERROR [100] Unrecognized Command Line Argument, -strict"},
     {},
     {"a.c"}},
    // Scratchpads, ANSI.
    {"engine scratchpad on eTPU1",
     {"-engineScratchpad", "a.c"},
     {},
     kSource,
     100,
     {"   CC ERROR [100] Engine-relative scratchpad (-engineScratchpad) can only be used with an eTPU2 "
      "target & "
      "later."},
     {},
     {"a.c"}},
    {"engine scratchpad on eTPU2",
     {"-engineScratchpad", "-target=ETPU2", "a.c"},
     {},
     kSource,
     0,
     {},
     {},
     {"a.c", "a.eao"}},
    {"engine scratchpad by the environment",
     {"a.c"},
     {{"ZELT_ENGINE_SP_OVERRIDE", "1"}},
     kSource,
     100,
     {"   CC ERROR [100] Engine-relative scratchpad (-engineScratchpad) can only be used with an eTPU2 "
      "target & "
      "later."},
     {},
     {"a.c"}},
    {"an empty variable is absent",
     {"a.c"},
     {{"ZELT_ENGINE_SP_OVERRIDE", ""}},
     kSource,
     0,
     {},
     {},
     {"a.c", "a.eao"}},
    {"ANSI with FASTACCESS arrays",
     {"-ansi", "-packarray=FASTACCESS", "a.c"},
     {},
     kSource,
     100,
     {"   CC ERROR [100] -ansi cannot be specified simultaneously with -packarray=FASTACCESS"},
     {},
     {"a.c"}},
    {"ANSI with LEGACY structs",
     {"-ansi", "-packstruct=LEGACY", "a.c"},
     {},
     kSource,
     100,
     {"   CC ERROR [100] -ansi cannot be specified simultaneously with -packstruct=LEGACY"},
     {},
     {"a.c"}},
    // Warnings as errors and verbosity.
    {"empty source under -strict",
     {"-strict", "a.c"},
     {},
     kSource,
     100,
     {"   CC ERROR on WARNING [100] file \"a.c\" line 1: Empty file encountered",
      "   CC   FAILURE ( 0 Errors, 1 Warning ) : 'a.c' did not compile"},
     {},
     {"a.c"}},
    {"a warning before -warnError still fails",
     {"-I=nowhere", "-warnError", "a.c"},
     {},
     kSource,
     101,
     {"   CC WARNING [101] Path specified with -I=<path> 'nowhere' cannot be found or is empty; it is being "
      "ignored"},
     {},
     {"a.c"}},
    {"a failed run at verbosity 9 keeps its object",
     {"-verb=9", "-strict", "a.c"},
     {},
     kSource,
     100,
     {},
     {},
     {"a.c", "a.eao"}},
    {"verbosity 1 prints errors 100..199 and the summary",
     {"-verb=1", "-I=", "-verbSuppress=X", "a.c"},
     {},
     kSource,
     100,
     {"   CC ERROR [100] Verbosity suppression class type specified with -verbSuppress=<TYPE> 'X' not valid",
      "CC   FAILURE ( 1 Error, 2 Warnings ) : 'a.c' did not compile"},
     {"   CC WARNING [101] Empty path specified with -I=<path>; it is being ignored",
      "ZELT C Compiler V2.22B    Orvanta Vrex eTPU Development Tools"},
     {"a.c"}},
    {"both limit notices",
     {"-msgLimit=0", "-I=", "-bogus", "a.c"},
     {},
     kSource,
     1,
     {"   CC WARNING [101] Empty path specified with -I=<path>; it is being ignored",
      "   Message limit exceeded; disabling all non-error message output!",
      "   CC ERROR [100] Unrecognized Command Line Argument, -bogus",
      "   Message limit exceeded; disabling all message output!"},
     {},
     {"a.c"}},
    {"no limit notice at verbosity 1",
     {"-verb=1", "-msgLimit=0", "-bogus", "a.c"},
     {},
     kSource,
     1,
     {"   CC ERROR [100] Unrecognized Command Line Argument, -bogus"},
     {"   Message limit exceeded; disabling all message output!"},
     {"a.c"}},
    {"disabled warning is not counted",
     {"-warnDis=100", "-strict", "a.c"},
     {},
     kSource,
     0,
     {"   CC   Success : a.c -> a.eao"},
     {"   CC ERROR on WARNING [100] Empty file encountered"},
     {"a.c", "a.eao"}},
    // Preprocessing.
    {"-ppOnly to the console",
     {"-ppOnly", "a.c"},
     {},
     {{"a.c", "#define V 7\nint v = V;\n"}},
     0,
     {"int v = 7;"},
     {},
     {"a.c"}},
    {"-ppOnly into -out=",
     {"-ppOnly", "-out=pp.i", "a.c"},
     {},
     {{"a.c", "#define V 7\nint v = V;\n"}},
     0,
     {"CC preprocessing complete; stopping compilation"},
     {"int v = 7;"},
     {"a.c", "pp.i"}},
    {"-retainCpp keeps the preprocessed file",
     {"-retainCpp", "a.c"},
     {},
     kSource,
     0,
     {},
     {},
     {"a.CPPoutput", "a.c", "a.eao"}},
    {"failed preprocessing",
     {"a.c"},
     {},
     {{"a.c", "#error stop here\n"}},
     121,
     {"   CC ERROR [121] C preprocessing of file 'a.c' failed"},
     {},
     {"a.c"}},
    {"failed preprocessing under -ppOnly",
     {"-ppOnly", "-out=pp.i", "a.c"},
     {},
     {{"a.c", "#error stop\n"}},
     121,
     {},
     {},
     {"a.c"}},
};

// Joins the temporary folder and the run helpers of the fixture with a row of the table as the
// parameter.
class ZELT_cc_Table : public Cc_Folder_Test, public ::testing::WithParamInterface<Program_Case> {};

// Writes the files of the row, runs the compiler once and compares the outcome. The checks are
// EXPECTs, so a wrong exit code does not hide a wrong line or a leftover file of the same run.
TEST_P(ZELT_cc_Table, ExitLinesAndFiles) {
    const Program_Case& c = GetParam();
    // The files come before the run because some are meant to be in its way, such as the old a.eao
    // or the second source b.c.
    for (const auto& [name, text] : c.files)
        Write(name, text);
    const Cc_Run run = Run(c.args, c.environment);
    // The console text goes with the failure message, since the folder is temporary and the output
    // tells why the code differs.
    EXPECT_EQ(run.code, c.code) << run.console;
    for (const std::string& line : c.lines)
        EXPECT_TRUE(Has(run, line)) << "missing: " << line << "\n" << run.console;
    for (const std::string& line : c.absent)
        EXPECT_FALSE(Has(run, line)) << "unexpected: " << line << "\n" << run.console;
    // The full listing is compared, so a forgotten temporary file fails a row just as a missing
    // object does. The order a folder is listed in is not relied on, hence the sort.
    std::vector<std::string> left = List();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, c.left) << run.console;
    // A run must not alter its input. This is what shows that -out=a.c with a.c as the source
    // leaves the source intact, where the listing alone would still show the name.
    for (const auto& [name, text] : c.files) {
        // A file that is gone is already judged by the listing: the row with an old a.eao expects
        // it to be deleted, so its text is not asked for here.
        if (Exists(name)) {
            EXPECT_EQ(Read(name), text) << name << " changed";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ZELT_cc_Table, ::testing::ValuesIn(kCases), [](const auto& info) {
    // GoogleTest takes letters, digits and underscores in a parameter name, so the free wording of
    // the rows is converted: "non-ASCII before help" becomes non_ASCII_before_help.
    std::string name = info.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

// Collects what the object format's reader gives back.
class Recording_Handler : public Eao_Handler {
public:
    // Directives are stored in the order they are reported, which lets a test address them by
    // their position in the object file.
    void OnDirective(const Eao_Directive& directive) override { directives.push_back(directive); }
    // Line and detail become one string, such as "12 detail", so that a test can look at the stops
    // after reading is over. The detail must not be null, as it is appended to a std::string.
    void OnStop(int32_t line, const char* detail) override {
        stops.push_back(std::to_string(line) + " " + detail);
    }
    std::vector<Eao_Directive> directives;
    std::vector<std::string> stops;
};

// The same folder and run helpers without a table row, for tests that look into the files, start
// several runs or prepare the folder in a special way.
class ZELT_cc_Program : public Cc_Folder_Test {};

// Source and object lie in sibling folders, so the path to the source has to lead out of the
// object's folder. A source without code leaves just the header in the object, which makes a
// comparison of the whole file possible.
TEST_F(ZELT_cc_Program, HeaderOfAnEmptySourceByteForByteAndReadBack) {
    Write("src/a.c", kEmpty);
    // The compiler does not make the object's folder: an -out= into a missing one ends with error
    // 110.
    ASSERT_TRUE(win::CreateDirectory((m_dir + "obj").c_str()));
    const Cc_Run run = Run({"-target=ETPU2", "-out=obj/a", "src/a.c"});
    ASSERT_EQ(run.code, 0) << run.console;
    // The folder name ends with a separator, which is cut off here and put back by the literal
    // after it. For "/t/x/" this gives "/t/x", and the .compdir line reads "/t/x/".
    const std::string cwd = m_dir.substr(0, m_dir.size() - 1);
    // The neighbouring literals are joined before the first + is applied. In the .file lines the
    // way out of obj is written with a backslash, while the rest keeps the slash of the command
    // line: ..\src/a.c.
    const std::string expected = "// assembly code generated from source file src/a.c\n\n"
                                 ".file \"..\\src/a.c\";\n"
                                 ".producer ZELT_cc;\n"
                                 ".version 2, 22, B;\n"
                                 ".target ETPU2;\n"
                                 ".compdir \"" +
                                 cwd +
                                 "/\";\n\n"
                                 // the preprocessor's marker at the top of the source
                                 ".file \"..\\src/a.c\";\n";
    EXPECT_EQ(Read("obj/a.eao"), expected);

    Recording_Handler handler;
    // The text is also given to the reader of the object format, so writer and reader are checked
    // against each other and not just against the literal above.
    EXPECT_EQ(Eao_Reader::ReadFile((m_dir + "obj/a.eao").c_str(), handler), 0);
    EXPECT_TRUE(handler.stops.empty());
    // Six directives: .file, .producer, .version, .target, .compdir and the second .file. The
    // comment on the first line yields none. It is an ASSERT because the lines below index into
    // the vector.
    ASSERT_EQ(handler.directives.size(), 6u);
    EXPECT_EQ(handler.directives[0].form, EAO_FILE);
    EXPECT_EQ(handler.directives[0].arguments[0].text, "..\\src/a.c");
    EXPECT_EQ(handler.directives[1].arguments[0].text, "ZELT_cc");
    // In ".version 2, 22, B" the arguments count from 0, so the minor version 22 is argument 1.
    EXPECT_EQ(handler.directives[2].arguments[1].number, 22);
    EXPECT_EQ(handler.directives[3].arguments[0].text, "ETPU2");
    EXPECT_EQ(handler.directives[4].form, EAO_COMPDIR);
    EXPECT_EQ(handler.directives[4].arguments[0].text, cwd + "/");
}

// The way the source is named in .file depends on -out= and -pathOption, so the same source is
// compiled with four sets of arguments.
TEST_F(ZELT_cc_Program, FileDirectiveForms) {
    Write("src/a.c", kEmpty);
    ASSERT_TRUE(win::CreateDirectory((m_dir + "o").c_str()));
    struct Form {
        std::vector<std::string> args;
        std::string object;
        std::string directive;
    };
    // An object in the current folder keeps the source's name as given, with or without -out=.
    // PASSTHROUGH keeps it too, though the object lies in o, and adds the argument 1. An absolute
    // -out= turns the source's name into an absolute one.
    const std::vector<Form> forms = {
        {{"src/a.c"}, "a.eao", ".file \"src/a.c\";"},
        {{"-out=obj.eao", "src/a.c"}, "obj.eao", ".file \"src/a.c\";"},
        {{"-pathOption=PASSTHROUGH", "-out=o/obj", "src/a.c"}, "o/obj.eao", ".file \"src/a.c\", 1;"},
        {{"-out=" + m_dir + "abs", "src/a.c"}, "abs.eao", ".file \"" + m_dir + "src/a.c\";"},
    };
    for (const Form& f : forms) {
        const Cc_Run run = Run(f.args);
        ASSERT_EQ(run.code, 0) << run.console;
        const std::vector<std::string> lines = Lines(Read(f.object));
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[2], f.directive) << f.object;
    }
}

// The option asks for ETPU1 and the variable is set as well; the object has to name ETPU2.
// Searching for the whole directive with its line end keeps other mentions of a target from
// matching.
TEST_F(ZELT_cc_Program, TargetOverrideWinsOverTargetOption) {
    Write("a.c", kEmpty);
    const Cc_Run run = Run({"-target=ETPU1", "a.c"}, {{"ZELT_ETPU2_TARGET_OVERRIDE", "yes"}});
    ASSERT_EQ(run.code, 0) << run.console;
    EXPECT_NE(Read("a.eao").find(".target ETPU2;\n"), std::string::npos);
}

TEST_F(ZELT_cc_Program, PreprocessorLineAtVerbosityNine) {
    Write("a.c", kEmpty);
    // Writing the header is what creates the folder inc. A path that is not there is dropped with
    // warning 101, as the row with -I=nowhere shows, and -I=inc would then be missing from the
    // line.
    Write("inc/x.h", "");
    // -retainCpp keeps a.CPPoutput, the name at the end of the expected line, for the check after
    // the run. The other options show how they are handed on: -d= as -D=, BANNER in small letters,
    // and -cppOption= as the bare text behind it.
    const Cc_Run run = Run({"-verb=9", "-retainCpp", "-verbSuppress=BANNER", "-d=M=1", "-I=inc",
                            "-cppOption=-warnDis=136", "-globalScratchpad", "a.c"});
    ASSERT_EQ(run.code, 0) << run.console;
    const std::string program = win::FindProgram(VREX_BIN_DIR "/ZELT_cpp");
    // Spacing and quotes are compared as printed, including the two spaces before "-I=inc". No
    // -target is given, and the macro passed is the one for ETPU1.
    const std::string expected =
        "\tStart preprocessor process : \"" + program +
        "\" -mode=ETPUC -D=__ZELT__ \"-D=__ZELT_VERSION__=2.22B\" \"-D=M=1\" "
        "\"-D=__TARGET_ETPU1__\" \"-D=__ZELT_EABI_SCRATCHPAD_V1_0__\"  \"-I=inc\" -verb=9 "
        "-verbsuppress=banner -warnDis=136 \"a.c\" \"-out=" +
        m_dir + "a.CPPoutput\"";
    EXPECT_TRUE(Has(run, expected)) << expected << "\n" << run.console;
    EXPECT_TRUE(Exists("a.CPPoutput"));
}

// The preprocessor is started from an argument vector: a quote in the source's folder or a backslash
// ending a macro's value neither splits nor joins its arguments.
TEST_F(ZELT_cc_Program, QuotesAndBackslashesReachThePreprocessorAsTheyAre) {
    // The source stops the preprocessor when M does not arrive, so an argument lost or merged on
    // the way shows up as a failed run and not merely as a different echo.
    Write("q\"dir/a.c", "#ifndef M\n#error M was not passed\n#endif\nint v;\n");
    const Cc_Run run = Run({"-d=M=x\\", "-out=a.eao", "q\"dir/a.c"});
    ASSERT_EQ(run.code, 0) << run.console;
    EXPECT_TRUE(Exists("a.eao"));
}

// The macros M0 to M99 fill the hundred places. M100 is then left out, and so is the target macro,
// which is why the #error in the source is not reached and the run succeeds.
TEST_F(ZELT_cc_Program, HundredMacrosLeaveNoRoomForTheTwoOfThePipeline) {
    Write("a.c", "#ifdef __TARGET_ETPU1__\n#error target macro passed\n#endif\n");
    std::vector<std::string> args = {"-verb=9"};
    for (int32_t i = 0; i < 101; ++i)
        args.push_back("-d=M" + std::to_string(i));
    // The source comes last, after 101 macro options, so the vector holds 103 arguments.
    args.push_back("a.c");
    const Cc_Run run = Run(args);
    EXPECT_EQ(run.code, 0) << run.console;
    // The quotes around the option are part of the search, so a shorter name cannot match inside a
    // longer one: M10 is not taken for M100.
    EXPECT_EQ(run.console.find("\"-D=M100\""), std::string::npos);
    EXPECT_NE(run.console.find("\"-D=M99\""), std::string::npos);

    // The counter-check: without macros on the command line the target macro has its place, the
    // same source hits its #error and preprocessing fails with 121. Without this run the success
    // above could also mean that the source tests nothing.
    const Cc_Run fewer = Run({"a.c"});
    EXPECT_EQ(fewer.code, 121) << fewer.console;
}

// An option is 103 characters long. With a space it takes 104, and 38 of them 3952; quoted it
// takes 106, which makes 4028 before the other arguments are added. Changing the length of the
// name or the count moves both sums.
TEST_F(ZELT_cc_Program, IncludeFoldersBeyondTheCommandLimitFailBeforeTheChildStarts) {
    Write("a.c", kEmpty);
    // Short enough for the test's own command line, too long once quoted for ZELT_cpp.
    const std::string folder(100, 'd');
    // The folder has to exist, because a path that cannot be found is ignored with a warning and
    // the command would stay short.
    ASSERT_TRUE(win::CreateDirectory((m_dir + folder).c_str()));
    std::vector<std::string> args;
    for (int32_t i = 0; i < 38; ++i)
        args.push_back("-I=" + folder);
    args.push_back("a.c");
    const Cc_Run run = Run(args);
    EXPECT_EQ(run.code, 120) << run.console;
    EXPECT_TRUE(Has(run, "   CC ERROR [120] overflow of C preprocessor command buffer (factory error)"));
    // The child names itself in its output, so the missing name is the sign that it was not
    // started.
    EXPECT_EQ(run.console.find("ZELT C Preprocessor"), std::string::npos);
    // The source and the include folder are what was there before: neither an object nor a
    // preprocessed file has been added.
    std::vector<std::string> left = List();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"a.c", folder}));
}

// The compiler is copied into a folder without its preprocessor, so that PATH is the one thing
// that differs between the two runs.
TEST_F(ZELT_cc_Program, PreprocessorFoundBesideTheProgramThenOnPath) {
    Write("a.c", kEmpty);
    ASSERT_TRUE(win::CreateDirectory((m_dir + "alone").c_str()));
    {
        // The files are closed before the copy is started: that writes out what is still buffered,
        // and Linux refuses to execute a file that is open for writing.
        FILE* from = win::OpenFile(VREX_BIN_DIR "/ZELT_cc", "rb");
        FILE* to = win::OpenFile((m_dir + "alone/ZELT_cc").c_str(), "wb");
        ASSERT_TRUE(from && to);
        char buffer[65536];
        size_t n;
        // The last piece is usually shorter than the buffer, so the number of bytes read, not the
        // buffer's size, is written. A count of 0 ends the loop.
        while ((n = std::fread(buffer, 1, sizeof buffer, from)) > 0)
            std::fwrite(buffer, 1, n, to);
        std::fclose(from);
        std::fclose(to);
        // Copying the bytes does not copy the permission to execute, which is added here; the path
        // is quoted because it passes through a shell.
        ASSERT_EQ(
            win::RunCommandShell(("chmod +x " + win::ShellQuote((m_dir + "alone/ZELT_cc").c_str())).c_str()),
            0);
    }
    const std::string alone = m_dir + "alone/ZELT_cc";
    // With an empty PATH there is neither a neighbour nor a search folder to find the preprocessor
    // in, and the run must end with 122 and leave no object.
    const Cc_Run lost = RunProgram(alone, {"a.c"}, {{"PATH", ""}});
    EXPECT_EQ(lost.code, 122) << lost.console;
    EXPECT_TRUE(Has(lost, "   CC ERROR [122] unable to find C preprocessor (factory error)")) << lost.console;
    EXPECT_FALSE(Exists("a.eao"));

    const Cc_Run found = RunProgram(alone, {"a.c"}, {{"PATH", VREX_BIN_DIR}});
    EXPECT_EQ(found.code, 0) << found.console;
    EXPECT_TRUE(Exists("a.eao"));
}

TEST_F(ZELT_cc_Program, TwoBuildsOfOneSourceAtOnceDoNotShareAPreprocessedFile) {
    // A large source keeps both preprocessors busy long enough to overlap.
    std::string text;
    for (int32_t i = 0; i < 20000; ++i)
        text += "#define M" + std::to_string(i) + " " + std::to_string(i) + "\n";
    Write("a.c", text);
    // The first build goes to the background and the second runs in front of it, both in the same
    // folder. The wait at the end keeps the shell alive until the first is done too, so the
    // listing below is taken after both.
    std::string command = win::ShellQuote(VREX_BIN_DIR "/ZELT_cc") + " -verb=0 -out=one a.c & " +
                          win::ShellQuote(VREX_BIN_DIR "/ZELT_cc") + " -verb=0 -out=two a.c; wait";
    EXPECT_EQ(win::RunCommandShell(command.c_str(), m_dir.c_str()), 0);
    std::vector<std::string> left = List();
    std::sort(left.begin(), left.end());
    // Two objects show that both builds came through; the exact list shows that no preprocessed
    // file of either was left.
    EXPECT_EQ(left, (std::vector<std::string>{"a.c", "one.eao", "two.eao"}));
}

// An interrupt (the group's SIGTERM, as a terminal's ^C reaches the compiler and its preprocessor) leaves
// neither the preprocessed text nor a half-written object behind.
TEST_F(ZELT_cc_Program, AnInterruptedCompilationLeavesNoFileBehind) {
    // The long source gives the signal a chance to arrive while the compilation is still running.
    std::string text;
    for (int32_t i = 0; i < 200000; ++i)
        text += "int v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    Write("w/a.c", text);
    // setsid puts the compiler at the head of a new process group, so kill with the negative
    // number reaches it and its children but not this shell. The loop waits until a second file
    // appears beside a.c, for 2000 rounds of 5 ms, about 10 seconds, at most. The notes go to the
    // parent folder, as a file in w would be counted by ls.
    const std::string command =
        "setsid " + win::ShellQuote(VREX_BIN_DIR "/ZELT_cc") +
        " -verb=0 a.c <&- >../out.txt 2>&1 & pid=$!; n=0; "
        "while [ $n -lt 2000 ] && [ \"$(ls | wc -l)\" -lt 2 ]; do sleep 0.005; n=$((n+1)); done; "
        "ls >../seen.txt; kill -TERM -$pid; wait $pid; echo $? >../rc.txt; sleep 0.2";
    ASSERT_EQ(win::RunCommandShell(command.c_str(), (m_dir + "w").c_str()), 0);
    const std::string seen = Read("seen.txt");
    // ls writes one name per line into a file, so more than one line means that something besides
    // a.c existed when the signal was sent. Without this check the test would also pass if there
    // had been nothing to remove.
    ASSERT_GT(std::count(seen.begin(), seen.end(), '\n'), 1) << "no file of the compilation appeared\n"
                                                             << seen << Read("out.txt");
    // A shell reports a process ended by a signal as 128 plus the signal's number, and SIGTERM is
    // 15: 143.
    EXPECT_EQ(Read("rc.txt"), "143\n") << Read("out.txt");
    EXPECT_EQ(List("w/"), (std::vector<std::string>{"a.c"})) << seen;
}

// Names that stand for the source by another way, for no file, for something other than a regular
// file or for a folder that is not there are refused before anything is deleted or written, and
// whatever is under the name stays as it was.
TEST_F(ZELT_cc_Program, OutputNamesThatAreNoObjectAreRefusedAndKept) {
    namespace fs = std::filesystem;
    Write("a.c", kEmpty);
    // A hard link is the same file under another name and a symbolic link leads to it, so
    // comparing the names alone would recognise neither as the source.
    fs::create_hard_link(m_dir + "a.c", m_dir + "hard.c");
    fs::create_symlink(m_dir + "a.c", m_dir + "soft.c");
    // Behind this name lies a device, although the link itself is an ordinary entry of the folder.
    fs::create_symlink("/dev/null", m_dir + "device.eao");
    fs::create_directory(m_dir + "folder");
    // Opening a pipe for writing blocks until someone reads from it, so a run that opened this one
    // first and checked later would hang.
    ASSERT_EQ(::mkfifo((m_dir + "pipe.eao").c_str(), 0644), 0);
    struct Refusal {
        std::string out;
        int32_t code;
        std::string line;
    };
    // A missing folder ends with 110, the other names with 100. A name ending in a slash is
    // refused for naming no file, even though the folder exists.
    const std::vector<Refusal> refusals = {
        {"hard.c", 100, "   CC ERROR [100] Invalid -out 'hard.c' specified; it names the source file."},
        {"soft.c", 100, "   CC ERROR [100] Invalid -out 'soft.c' specified; it names the source file."},
        {"pipe.eao", 100,
         "   CC ERROR [100] The object file 'pipe.eao' is not a regular file; name another one with "
         "-out=<FILENAME>"},
        {"device.eao", 100,
         "   CC ERROR [100] The object file 'device.eao' is not a regular file; name another one with "
         "-out=<FILENAME>"},
        {"folder/", 100, "   CC ERROR [100] Invalid -out 'folder/' specified; it names no file."},
        {"missing/x.eao", 110,
         "   CC ERROR [110] Unable to open object file 'missing/x.eao'; its folder does not exist"},
    };
    // The entries are shared by all rounds, and each round checks every one of them, so damage
    // done by one name is reported under that name's trace.
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.out);
        const Cc_Run run = Run({"-out=" + r.out, "a.c"});
        EXPECT_EQ(run.code, r.code) << run.console;
        EXPECT_TRUE(Has(run, r.line)) << run.console;
        EXPECT_EQ(Read("a.c"), kEmpty);
        // Both names of the file are checked: writing through one would change the text of both,
        // while deleting hard.c would leave a.c as it was.
        EXPECT_EQ(Read("hard.c"), kEmpty);
        // is_symlink looks at the entry itself and does not follow it, so a link replaced by a
        // regular file with the same text is noticed.
        EXPECT_TRUE(fs::is_symlink(m_dir + "soft.c"));
        EXPECT_TRUE(fs::is_fifo(m_dir + "pipe.eao"));
        EXPECT_TRUE(fs::is_symlink(m_dir + "device.eao"));
        EXPECT_TRUE(fs::is_empty(m_dir + "folder"));
        EXPECT_FALSE(fs::exists(m_dir + "missing"));
    }
}

// Messages are the report of a run: a standard output that is closed, or a reader that goes away,
// fails the run with a line on standard error instead of passing it silently or killing it.
TEST_F(ZELT_cc_Program, APipeAsTheSourceIsNoFileAndNoHang) {
    // Nobody writes into this pipe, so opening it for reading would block. The kind of file must
    // be found out before it is opened.
    ASSERT_EQ(::mkfifo((m_dir + "pipe.c").c_str(), 0644), 0);
    const Cc_Run run = Run({"pipe.c"});
    EXPECT_EQ(run.code, 110) << run.console;
    EXPECT_TRUE(Has(run, "   CC ERROR [110] File pipe.c is not a regular file, not a source file"))
        << run.console;
}

// The source itself compiles, so the exit code 1 comes from the lost output alone.
TEST_F(ZELT_cc_Program, LostStandardOutputFailsTheRun) {
    Write("a.c", "int v;\n");
    for (const Lost_Output how : {Lost_Output::CLOSED, Lost_Output::BROKEN_PIPE}) {
        const Lost_Output_Run run = RunWithLostOutput({VREX_BIN_DIR "/ZELT_cc", "a.c"}, m_dir, how);
        // Writing to a pipe without a reader raises SIGPIPE, which ends a process by default. The
        // run has to survive that to report the loss and choose its own exit code.
        EXPECT_FALSE(run.signalled);
        EXPECT_EQ(run.code, 1);
        // Standard error is compared as a whole, so the notice must appear once and with nothing
        // around it, however many messages were lost.
        EXPECT_EQ(run.error,
                  "ZELT_cc: standard output could not be written; messages of this run are lost\n");
    }
}

// The built-in channel typedef is a type name from the first token on; after struct it is a tag.
TEST_F(ZELT_cc_Program, BuiltInChannelTypedefInTheSyntaxTree) {
    // The same word is used in both roles: first as a type without any declaration before it, then
    // as the tag of a struct defined by the source.
    Write("a.c", "chan_struct *p;\nstruct chan_struct { int a; } q;\n");
    // The expected tree is the same for both targets, so the name must be known whichever one is
    // chosen.
    for (const char* target : {"-target=ETPU1", "-target=ETPU2"}) {
        const Cc_Run run = Run({"-verb=9", target, "a.c"});
        ASSERT_EQ(run.code, 0) << run.console;
        const std::vector<std::string> tree = Lines(Read("a_SyntaxTree.txt"));
        const std::vector<std::string> expected = {
            "translation_unit (file 'a.c', line 2)",
            " declaration (file 'a.c', line 1)",
            "  TYPENAME (file 'a.c', line 1) : chan_struct",
            "  declarator (file 'a.c', line 1)",
            "   pointer (file 'a.c', line 1)",
            "   IDENTIFIER (file 'a.c', line 1) : p",
            " declaration (file 'a.c', line 2)",
            "  struct_union_specifier (file 'a.c', line 2)",
            "   struct_union_decl_start (file 'a.c', line 2)",
            "    struct (file 'a.c', line 2)",
            "    IDENTIFIER (file 'a.c', line 2) : chan_struct",
            "   struct_declaration (file 'a.c', line 2)",
            "    INT (file 'a.c', line 2)",
            "    IDENTIFIER (file 'a.c', line 2) : a",
            "  IDENTIFIER (file 'a.c', line 2) : q",
        };
        EXPECT_EQ(tree, expected) << target;
    }
}

} // namespace
