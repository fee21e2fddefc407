// The built ZELT_link as a process in a temporary folder with its own registry, on objects that the
// built ZELT_asm writes: usage, version and manual, the option checks, output names and the files a
// failed link deletes, the registry settings and environment, verbosity and the summary.

#include <algorithm>
#include <chrono>
#include <thread>

#include "toolchain/link/tests/Link_Test_Fixture.h"

namespace {

using link_test::Lines;
using link_test::MessageIds;
using link_test::Run_Result;
using link_test::Scoped_Env;

// Each test gets its own fixture object, so SetUp runs before each one and a.eao is there as an
// input the linker accepts. The tests vary the arguments around that one object and read the exit
// code, the console text and the files in the folder.
class Linker_Program : public link_test::Link_Folder_Test {
protected:
    // The base part has to run first, because Assemble works in the folder that the base class
    // provides.
    void SetUp() override {
        Link_Folder_Test::SetUp();
        Assemble("a.eao");
    }
    // This is a plain substring search, so line breaks and leading spaces in the text count. An
    // empty text is found in any console, so it would check nothing.
    bool Has(const Run_Result& r, const std::string& text) const {
        return r.console.find(text) != std::string::npos;
    }
};

// One option of the help listing, with its description already split into the lines the linker
// prints. The description needs at least one line, because ExpectedUsage reads the front of the
// vector without testing for empty.
struct Usage_Row {
    // Only a change of number between neighbouring rows matters, as it produces the blank line.
    // Rows of one group must therefore stand together.
    int32_t group;
    const char* option;
    std::vector<const char*> lines;
};

// The order of the rows is the printed order, and the texts are compared character for character.
// Spelling, upper and lower case and the leading space of a continuation line are all part of the
// expectation, so a change to the linker's help text has to be made here as well.
const Usage_Row kUsage[] = {
    {1, "-h", {"Prints this help listing"}},
    {1, "-man", {"Opens the linker's manual"}},
    {1, "-man=<manual>", {"Options: toolkit,comp,link,asmfs,asmov,eduzuro,vrex"}},
    {1, "-version", {"Prints the version information"}},
    {1, "-verb=<Num>", {"Console message verbosity, 1..9, 1=least, 5=default."}},
    {1, "-verbSuppress=<TYPE>", {"Message Suppress - BANNER, SUMMARY, WARNING, ERROR"}},
    {1, "-warnDis=<Id>", {"Identification number of the warning to suppress"}},
    {1, "-strict", {"Treat any warnings as errors such that the link fails"}},
    {2, "<objectFile(s)>", {"One or more object files to link"}},
    {2, "-sysConfig=<Name>", {"Load and process the specified System Config file"}},
    {2, "-Imp=<Name.cod>", {"Import legacy (.COD) executable code file"}},
    {2, "-ImpData=<Bytes>", {"Amount of Data RAM to allocate for the imported .COD"}},
    {2,
     "-ImpDataEnd=<Bytes>",
     {"If specified, it represents the upper boundary to", "which ZELT-compiled code global variables may be",
      "allocated (this allows for a split .COD memory alloc)"}},
    {2, "-ImpOpt-", {"Disable optimizations for imported (.COD) executables"}},
    {2, "-ErrorLib-", {"Disables import of the default error handling library"}},
    {3,
     "-out=<BaseName>",
     {"Base name for output files", "(BaseName.elf, BaseName_defines.h, BaseName_idata.c,",
      " BaseName_scm.c, ...)"}},
    {3, "-elf-", {"Suppress generation of the ELF/DWARF executable file"}},
    {3, "-etdbg-", {"Suppress generation of entry table debug data"}},
    {3, "-elfgd", {"Output an ELF file segment for the global data"}},
    {3, "-defines=<Name>", {"#define's header file to produce (override default)"}},
    {3, "-defines-", {"Suppress generation of the #define header file"}},
    {3, "-GM=<STRING>", {"Global Mnemonic str prepended to auto-header #defines"}},
    {3, "-autostruct", {"Generate the auto-struct host i/f file (default)"}},
    {3, "-autostruct=<Name>", {"Generate the auto-struct host i/f file (user name)"}},
    {3, "-autostruct-", {"Supress generation of the auto-struct file"}},
    {3, "-idata=<Name>", {"Initialized data 'C,H' files to produce (override default)"}},
    {3, "-idata-", {"Suppress generation of the initialized datafiles"}},
    {3, "-scm=<Name>", {"SCM code image 'C,H' files to produce (override default)"}},
    {3, "-scm-", {"Suppress generation of the SCM code image 'C,H' files"}},
    {3, "-data8", {"Output SCM and init-data in 8-bit chunks (def is 32)"}},
    {3, "-ana=<Name>", {"Analyses file to produce (override default)"}},
    {3, "-ana-", {"Suppress generation of the analyses file"}},
    {3, "-lst", {"Generate .lst (list) files for each contributing src file"}},
    {3, "-lst=<DirName>", {"Generate .lst files and place them in directory <DirName>"}},
    {3, "-lstInSrc", {"Generate .lst files and place them in src file directory"}},
    {3, "-map", {"Generate .map file of data/code location info (default)"}},
    {3, "-map=<Name>", {"Generate .map file of data/code location info (user name)"}},
    {4, "-target=<TARGET>", {"Link for processor target (E.g., ETPU1, ETPU2)"}},
    {4, "-etba=<ADDR>", {"Entry Table Base Address, in hexadecimal (e.g. 0x2C00)"}},
    {4, "-CodeSize=<BYTES>", {"SCM Code Memory size in bytes (e.g. 0x3000)"}},
    {4, "-FillOpcode=<Val>", {"Fill opcode, unused SCM memory set to this"}},
    {4, "-opt-", {"Disable optimizations (default is enabled)"}},
    {4, "-optDbg", {"Reduced optimizations to make debugging easier"}},
};

// The usage text line by line: the head, then each option padded to column 23 and its description,
// continuation lines at that column, a blank line between groups.
std::vector<std::string> ExpectedUsage() {
    // The head already ends with a blank line after "Options:", so the first group must not add
    // another one.
    std::vector<std::string> lines = {"",
                                      "This ZELT linker creates an executable image file",
                                      "from one or more eTPU Annotated Object (.EAO) files.",
                                      "",
                                      "Example command line:",
                                      "    ZELT_link.exe  <ObjectFile1> <objectFile2> <Options>",
                                      "",
                                      "Options:",
                                      ""};
    // This starts at the group of the first row, which keeps the loop from putting a blank line
    // before the first option.
    int32_t group = 1;
    for (const Usage_Row& row : kUsage) {
        if (row.group != group)
            lines.emplace_back("");
        group = row.group;
        std::string option = row.option;
        // The resize pads with spaces but would also cut an option longer than 23 characters. The
        // longest here, "-verbSuppress=<TYPE>", has 20, which leaves three spaces before its
        // description.
        option.resize(23, ' ');
        lines.push_back(option + row.lines.front());
        for (size_t i = 1; i < row.lines.size(); ++i)
            lines.push_back(std::string(23, ' ') + row.lines[i]);
    }
    return lines;
}

TEST_F(Linker_Program, UsageTextForNoArgumentAndForAHelpArgument) {
    // Help is recognised in upper case, with a slash, with two dashes, after an object file and
    // without one. An object file on the line does not start a link.
    const std::vector<std::vector<std::string>> calls = {{}, {"a.eao", "-H"}, {"a.eao", "/?"}, {"--h"}};
    for (const auto& args : calls) {
        const Run_Result r = Link(args);
        // Calling back() on an empty vector is undefined, so the call without arguments gets its
        // own label.
        SCOPED_TRACE(args.empty() ? "no argument" : args.back());
        EXPECT_EQ(r.code, 1);
        // The whole console is compared, so a banner or a message printed around the help text
        // would fail the test.
        EXPECT_EQ(Lines(r.console), ExpectedUsage()) << r.console;
    }
}

// These arguments, apart from -mangle, end the run before any linking. The manual rows are
// observed through a small shell script that takes the viewer's place and records its first
// argument in opened.txt.
TEST_F(Linker_Program, VersionManualAndNonAsciiArguments) {
    // The stand-in viewer writes what it was asked to open.
    Write("viewer.sh", "#!/bin/sh\necho \"$1\" > \"" + Path("opened.txt") + "\"\n");
    // A shell script can only be started as a program if it has the execute permission. This call
    // replaces the file's mode, giving the owner read, write and execute.
    std::filesystem::permissions(Path("viewer.sh"), std::filesystem::perms::owner_all);
    // The variable is declared at test level and not inside the loop, so it covers each link
    // below, including the rows that must not open a manual.
    Scoped_Env viewer("VREX_HELP_VIEWER", Path("viewer.sh"));
    struct Case {
        std::vector<std::string> args;
        int32_t code;
        // An empty string is found at position 0 of any console, so the two manual rows check only
        // the exit code and the opened file.
        std::string console; // a line the console must hold
        const char* opened;  // the manual the viewer was given, or null for none
    };
    // The manual is found both after and before the object file, and plain -man picks the linker's
    // own. In the last row the two bytes c3 a9 are one accented letter in UTF-8, and the argument
    // is number 2 because a.eao counts as number 1.
    const Case cases[] = {
        {{"a.eao", "-version"}, 1, "ZELT Linker Version 2.22 Build B\n", nullptr},
        {{"a.eao", "-man"}, 255, "", "linker_ref_manual.chm"},
        {{"-man=comp", "a.eao"}, 255, "", "compiler_ref_manual.chm"},
        // Not a manual: the link runs.
        {{"a.eao", "-mangle"}, 0, "Link Success", nullptr},
        {{"a.eao", "-out=caf\xc3\xa9"},
         1,
         "   LINK ERROR [23889] Command line argument 2 (-out=caf\xc3\xa9) has non-ASCII character(s); only "
         "ASCII "
         "characters allowed\n",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        // A file left by the row before would satisfy the wait at once or break the check that
        // nothing was opened. Removing a file that does not exist is no error here.
        std::filesystem::remove(Path("opened.txt"));
        const Run_Result r = Link(c.args);
        EXPECT_EQ(r.code, c.code) << r.console;
        EXPECT_NE(r.console.find(c.console), std::string::npos) << r.console;
        // The wait ends as soon as the file has content and gives up after 500 steps of 10 ms,
        // about five seconds. A viewer that never ran then fails the expectation below instead of
        // hanging the test.
        if (c.opened) {
            // The viewer runs on its own; wait for it a bounded while.
            for (int32_t i = 0; i < 500 && Read("opened.txt").empty(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // The search is for the file name only, since the viewer may be given a folder in
            // front of it and echo adds a line break.
            EXPECT_NE(Read("opened.txt").find(c.opened), std::string::npos) << Read("opened.txt");
        } else {
            EXPECT_FALSE(Exists("opened.txt"));
        }
    }
}

// Each row adds its arguments to a.eao and fixes the complete list of numbered messages. A check
// that fires twice, in another order or in addition to the expected one fails the row, even when
// its text is right.
TEST_F(Linker_Program, EachOptionCheckWithItsEdgeCases) {
    Assemble("b.eao");
    struct Case {
        // No row creates legacy.cod. Only the row whose import options all pass, with the end
        // 0x204 above the start 0x200, gets as far as loading it and expects 51211. The other rows
        // that name it expect just their option error, so a refused option must keep the import
        // from being tried.
        std::vector<std::string> args;
        // One argument can cause several messages: -ImpData=0x402 is refused as an amount and also
        // reported for having no import file. With -imp on the line, the end address 0x100 below
        // the start 0x200 gives 71933 alone; without it, 57326 comes twice before that.
        std::vector<int32_t> ids; // the numbered messages, in order
        // Each text only has to occur somewhere in the console. A row without texts still checks
        // the ids, the exit code and the summary.
        std::vector<std::string> texts;
    };
    // Sizes are read as hexadecimal with or without 0x: 3000 means 0x3000, 12288 bytes, shown as
    // 12.0K. Valid sizes are multiples of 0x800 from 0x800 to 0x10000, so 0x400 is too small,
    // 0x10800 too large and 0x2900 between two steps. The low 32 bits of 0x100000800 are 0x800, a
    // valid size, so that row would pass unnoticed if the value wrapped. An entry table at 0x1800
    // is already outside a code space of 0x1800 bytes, while 0xF800 is the last step inside
    // 0x10000.
    const Case cases[] = {
        // The error-handler library's three opcodes are placed.
        {{"-CodeSize=0x2800"}, {}, {"SCM: 12 bytes, 3 opcodes, 0 CFSR's, 0.0K/10.0K, 0% used."}},
        {{"-CodeSize=3000"}, {}, {"0.0K/12.0K"}},
        // A refused size goes back to 0x1800, which an entry-table base of 0x1800 then leaves.
        {{"-CodeSize=0x2900", "-etba=0x1800"},
         {71933, 40458},
         {"An invalid code size of 0x2900 has been specified on the command line.\nThe code size must:\n   - "
          "be "
          "between 2K and 64 K, inclusive\n   - be alligned to a 2K (0x800) boundary\n",
          "outside the code space, 0x1800\n"}},
        {{"-CodeSize=0x400"}, {71933}, {"code size of 0x400 "}},
        {{"-CodeSize=0x10800"}, {71933}, {"code size of 0x10800 "}},
        {{"-CodeSize=0x10000", "-etba=0xF800"}, {}, {"0.0K/64.0K"}},
        {{"-CodeSize=zz"}, {37525}, {"Invalid code size command line argument"}},
        // Past 32 bits a value does not wrap into range.
        {{"-CodeSize=0x100000800"}, {71933}, {"code size of 0xffffffff "}},
        {{"-ImpData=0x100000400", "-imp=legacy.cod"}, {71933}, {"data RAM 0x7fffffff has been allocated"}},
        {{"-etba=0x1800"},
         {40458},
         {"An invalid entry table base address of 0x1800 has been specified\nwhich is invalid because it is "
          "outside "
          "the code space, 0x1800\n"}},
        {{"-etba=0x900"},
         {13665},
         {"An invalid entry table base address of 0x900 has been specified\nwhich is invalid because it is "
          "not on a "
          "2K (0x800) boundary\n"}},
        {{"-etba=0x800"}, {}, {}},
        {{"-etba="}, {}, {}},
        {{"-etba=x"},
         {28913},
         {"Unable to figure out the entry table base address\nfrom the command line argument."}},
        {{"-out=x", "-out=y"}, {61878}, {"Duplicate Command Line Argument:\n\t-out=y\n"}},
        {{"-foo", "-bar"}, {38138}, {"Unrecognized Command Line Argument:\n\t-foo\n"}},
        {{"b.eao"},
         {31053},
         {"No executable image output filename was passed on the command line, HINT: use -out=<FileName>"}},
        {{"b.eao", "-out=ab"}, {}, {"Link Success : a,b --> ab.elf"}},
        {{"nothere.eao", "-out=n"}, {44063}, {"The object file \"nothere.eao\" does not exist"}},
        {{"-ImpData=0x402"},
         {71933, 57326},
         {"An invalid amount of data RAM 0x402 has been allocated to the imported .COD code.",
          "but no file is being imported ... Like ordering a cheeseburger, but hold the cheese"}},
        {{"-ImpData=0x200", "-ImpDataEnd=0x100"},
         {57326, 57326, 71933},
         {"No start of available Data RAM specified (-ImpData) or no import file (-Imp)",
          "An invalid data RAM end address 0x100 for linking"}},
        {{"-imp=legacy.cod", "-ImpData=0x200", "-ImpDataEnd=0x100"}, {71933}, {"data RAM end address 0x100"}},
        {{"-imp=legacy.cod", "-ImpData=0x200", "-ImpDataEnd=0x204"},
         {51211},
         {"Unable to load the specified executable file \"legacy.cod\""}},
        {{"-imp=legacy.cod"}, {58912}, {}},
        {{"-imp=legacy.cod", "-ImpData=0x100", "-imp=other.cod"}, {16865}, {}},
        {{"-imp=legacy.cod", "-ImpData=0x100", "-etba=0x800"}, {19979}, {}},
        {{"-ImpData=zz", "-imp=legacy.cod"},
         {19837},
         {"Invalid imported .COD Data RAM command line argument"}},
        {{"-ImpOpt-"}, {21724}, {"(Vegetarian steak anyone?)"}},
        {{"-opt-", "-OptEn=0x3445"},
         {14855},
         {"Cannot have both -opt- and -OptEn=<optId> on the command line"}},
        {{"-OptEn=0x3445"}, {}, {}},
        {{"-OptEn=zz"}, {33724}, {"Invalid optimization ID passed on the command line argument"}},
        {{"-OptEn=0x1234"}, {33724}, {"Invalid optimization ID found on the command line"}},
        {{"-opt-", "-optDbg"},
         {71026},
         {"Optimizations are both disabled and set to 'debug', this is not allowed"}},
        {{"-verb=10"}, {22616}, {"Invalid console verbosity, valid range is 0 to 9"}},
        {{"-verbSuppress=LOUD"},
         {22617},
         {"Verbosity suppression class type specified with -verbSuppress=<TYPE> 'LOUD' not valid"}},
        {{"-VerErr=zz"}, {52214}, {"Bad Verify Error value passed on the command line"}},
        {{"-warnDis=0"}, {17302}, {"Bad -WarnDis=<ErrId> passed on the command line"}},
        {{"-defines-", "-defines=d.h"}, {54536}, {"hmm, goofy."}},
        {{"-autostructs"}, {31270}, {"Ill-formed  '-autostruct'  command line parameter."}},
        {{"-autostruct", "-autostruct-"}, {31271}, {"Multiple  '-autostruct'  command line parameters"}},
        {{"-idata-", "-idata=i"},
         {31432},
         {"The initialized data file name\nwas both overriden and disabled"}},
        {{"-scm-", "-scm=s"}, {67006}, {"The auto-SCM name was both overriden and disabled"}},
        {{"-FillOpcode=zz"}, {48558}, {"Invalid fill opcode argument"}},
        {{"-ana-", "-ana=x.html"}, {20047}, {"The Analyses file name was both overriden and disabled"}},
        {{"-or-", "-or=x.html"},
         {20047},
         {"The Optimization Report file name was both overriden and disabled"}},
        {{"-ana-", "-sysConfig=s.cfg"},
         {14960},
         {"cannot be calculated and verified with analysis disabled"}},
        {{"-target=etpu3"}, {73213}, {"Invalid -target processor 'etpu3' specified."}},
        {{"-PragmaWrite"}, {66695}, {"LINK Warning [66695] -PragmaWrite command line option is deprecated"}},
        {{"-DataSize"}, {87359}, {"LINK Warning [87359] -DataSize command line option is deprecated"}},
        // Longer options are searched before their prefixes: none of these is left over.
        {{"-map=m.map", "-lst=lists", "-lstInSrc", "-lstAddr-", "-lstasmable", "-autostruct=s.h"},
         {},
         {"Link Success"}},
    };
    for (const Case& c : cases) {
        // With a.eao as the only object, the output base name comes from it and no -out is needed.
        // The rows that add b.eao as a second object show that -out then becomes mandatory.
        std::vector<std::string> args = {"a.eao"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args.empty() ? "" : c.args.front());
        const Run_Result r = Link(args);
        // Vectors compare by length and order, so an empty list here means that no numbered
        // message may appear at all.
        EXPECT_EQ(MessageIds(r.console), c.ids) << r.console;
        for (const std::string& text : c.texts)
            EXPECT_TRUE(Has(r, text)) << text << "\n" << r.console;
        // The ids 66695 and 87359 are the warnings for deprecated options, which leave the link
        // successful. Any other id in this table is an error, so a new row with a different
        // warning has to be added to this test.
        const bool failed =
            std::any_of(c.ids.begin(), c.ids.end(), [](int32_t id) { return id != 66695 && id != 87359; });
        EXPECT_EQ(r.code, failed ? 1 : 0) << r.console;
        // Option errors do not stop the run: it ends with its summary.
        EXPECT_TRUE(Has(r, failed ? "Link FAILURE" : "Link Success")) << r.console;
    }
}

// Object files can be named singly or by a pattern, and the summary lists their names without
// extension. The copies differ only in name, so the rows depend on the names and not on what the
// objects hold.
TEST_F(Linker_Program, ObjectArgumentsWildcardsAndTheSummaryList) {
    for (int32_t i = 1; i <= 5; ++i)
        std::filesystem::copy_file(Path("a.eao"), Path("object_number_" + std::to_string(i) + ".eao"));
    struct Case {
        std::vector<std::string> args;
        std::string summary;
        std::vector<int32_t> ids;
    };
    // Each name has 15 characters, so three names and two commas take 47, and a fourth with its
    // comma would make 63. The list therefore stops after three. A pattern that matches nothing
    // gives 44063, the same id as a named object that does not exist, and the failed summary still
    // lists a as an input.
    const Case cases[] = {
        // The list stays below 60 characters: " ..." once, then nothing more.
        {{"object_number_1.eao", "object_number_2.eao", "object_number_3.eao", "object_number_4.eao",
          "object_number_5.eao", "-out=all"},
         "Link Success : object_number_1,object_number_2,object_number_3 ... --> all.elf",
         {}},
        {{"*_3.eao", "-out=one"}, "Link Success : object_number_3 --> one.elf", {}},
        {{"a.eao", "z*.eao", "-out=none"}, "Link FAILURE ( 1 Error, 0 Warnings ) : a --> <nichts>", {44063}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const Run_Result r = Link(c.args);
        EXPECT_TRUE(Has(r, c.summary)) << r.console;
        EXPECT_EQ(MessageIds(r.console), c.ids) << r.console;
    }
    // One pattern must bring in all five copies. Each is looked for on its own, so the order in
    // which they are read is not fixed by this check.
    const Run_Result all = Link({"object_number_*.eao", "-out=star"});
    for (int32_t i = 1; i <= 5; ++i)
        EXPECT_TRUE(
            Has(all, "   Reading object file:      \"object_number_" + std::to_string(i) + ".eao\"\n"))
            << all.console;
}

// An empty command line would only print the help, so some argument is needed to reach this error.
// The value 5 is the default verbosity and changes nothing else.
TEST_F(Linker_Program, NoObjectFileAtAll) {
    const Run_Result r = Link({"-verb=5"});
    EXPECT_EQ(MessageIds(r.console), std::vector<int32_t>{14902});
    EXPECT_TRUE(Has(r, "No object files were specified on the command line."));
    EXPECT_EQ(r.code, 1);
}

// Each row first puts old files under all the names in question, then makes the link fail and
// looks at which are left. This shows the names the linker works out and the limits of its
// clean-up without needing a finished link.
TEST_F(Linker_Program, OutputNamesAndTheFilesAFailedLinkDeletes) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> deleted; // made beforehand, gone after the failed link
        std::vector<std::string> kept;    // made beforehand, still there
    };
    // Without -out the names start with the object's base name; with -out=out/x they start with
    // that path, and the files beside a.eao are left alone. The .gxs file belongs to the deleted
    // ones only when -gxs is given, so a.gxs stays in the first row and out/x.gxs goes in the
    // second.
    const Case cases[] = {
        {{"a.eao"},
         {"a.elf", "a_defines.h", "a_idata.c", "a_scm.c", "a_ana.html"},
         {"a.map", "a_struct.h", "a__or.html", "a_idata.h", "a_scm.h", "a_LinkSymTab.txt", "a.gxs", "a.eao"}},
        {{"a.eao", "-out=out/x", "-gxs"},
         {"out/x.elf", "out/x.gxs", "out/x_defines.h", "out/x_idata.c", "out/x_scm.c", "out/x_ana.html"},
         {"a.elf", "a_defines.h", "out/x_struct.h", "out/x__or.html", "out/x_idata.h", "out/x_scm.h"}},
        // Names without an extension get ".c"; their headers stay.
        {{"a.eao", "-idata=init", "-scm=image", "-defines=defs.h", "-ana=report.html"},
         {"init.c", "image.c", "defs.h", "report.html", "a.elf"},
         {"init.h", "image.h", "init", "image", "a_idata.c", "a_scm.c", "a_defines.h", "a_ana.html"}},
        // What is turned off is not deleted.
        {{"a.eao", "-elf-", "-scm-", "-ana-", "-defines-", "-idata-"},
         {},
         {"a.elf", "a_scm.c", "a_ana.html", "a_defines.h", "a_idata.c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : c.args[0]);
        for (const std::string& name : c.deleted)
            Write(name, "old");
        // The object a.eao is among the kept names to show that the input survives, but it must
        // not be overwritten with "old", since the link reads it.
        for (const std::string& name : c.kept)
            if (name != "a.eao")
                Write(name, "old");
        std::vector<std::string> args = c.args;
        // An unknown argument makes the link fail for a reason that has nothing to do with the
        // output names or the object.
        args.push_back("-foo");
        const Run_Result r = Link(args);
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(Has(r, "   No output files created due to link failure\n")) << r.console;
        for (const std::string& name : c.deleted)
            EXPECT_FALSE(Exists(name)) << name;
        for (const std::string& name : c.kept)
            EXPECT_TRUE(Exists(name)) << name;
        // The kept files are removed so that the next row starts with only the files it writes
        // itself. The object stays because the next row links it again.
        for (const std::string& name : c.kept)
            if (name != "a.eao")
                std::filesystem::remove(Path(name));
    }
    // A successful link deletes nothing it did not write, and writes its executable over the old one.
    Write("a.elf", "old");
    // Without -gxs this file is none of the link's outputs, so it must still hold "old" after the
    // success.
    Write("a.gxs", "old");
    const Run_Result ok = Link({"a.eao"});
    EXPECT_EQ(ok.code, 0) << ok.console;
    EXPECT_EQ(Read("a.gxs"), "old");
    // These four bytes open any ELF file, so they show that the old text was replaced. The literal
    // is split because E is a hexadecimal digit and would otherwise be read as part of the \x
    // escape.
    EXPECT_EQ(Read("a.elf").substr(0, 4), "\x7F"
                                          "ELF");
    // At the default verbosity each output is announced under its final name. The lines are looked
    // for one by one, so their order is not checked.
    for (const char* line :
         {"   Reading object file:      \"a.eao\"\n", "   Creating elf/dwarf file:  \"a.elf\"\n",
          "   Creating Init Data files: \"a_idata.c\"\n", "   Creating Defines file:    \"a_defines.h\"\n",
          "   Creating Auto-Struct file:\"a_struct.h\"\n", "   Creating SCM array files: \"a_scm.c\"\n",
          "   Creating analyses file:   \"a_ana.html\"\n", "   Creating opt. rpt file:   \"a__or.html\"\n",
          "   Link Success : a --> a.elf\n"})
        EXPECT_TRUE(Has(ok, line)) << line << ok.console;
}

// The symbol table is written on request whether the link succeeds or not, unlike the outputs that
// a failure deletes. The longer argument list is the failing one, and its length selects the
// expected file name and exit code.
TEST_F(Linker_Program, TheSymbolTableFileAlsoAfterAFailure) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"a.eao", "-SymTable"}, {"a.eao", "-SymTable", "-foo", "-out=f"}}) {
        const Run_Result r = Link(args);
        const std::string file = args.size() > 2 ? "f_LinkSymTab.txt" : "a_LinkSymTab.txt";
        // A reverse search from position 0 can only match at the very start, so the result 0 means
        // that the file begins with this heading.
        EXPECT_EQ(Read(file).rfind("Global Symbol Table", 0), 0u) << file << ": " << Read(file);
        EXPECT_EQ(r.code, args.size() > 2 ? 1 : 0);
    }
    // Without -SymTable the link succeeds and leaves no such file, so the file depends on the
    // option.
    EXPECT_EQ(Link({"a.eao", "-out=g"}).code, 0);
    EXPECT_FALSE(Exists("g_LinkSymTab.txt"));
    // A file that cannot be written fails the link.
    const Run_Result unwritable = Link({"a.eao", "-SymTable", "-out=nowhere/h"});
    EXPECT_EQ(unwritable.code, 1);
    EXPECT_EQ(MessageIds(unwritable.console), std::vector<int32_t>{61881}) << unwritable.console;
    // The text stops after the folder name, which leaves open how the path separator after it is
    // printed.
    EXPECT_TRUE(Has(unwritable, "Unable to write the linker symbol table file \"nowhere"))
        << unwritable.console;
}

// If an output were written over an input, or deleted after the failure, the user's object would
// be lost. The refusal must therefore come before the outputs are touched, and the objects must
// hold the same bytes afterwards.
TEST_F(Linker_Program, AnOutputNamedLikeAnInputIsRefusedAndTheInputStays) {
    // The content is kept from before the first link, because comparing with a later read could
    // miss damage done by an earlier row.
    const std::string object = Read("a.eao");
    // This is a valid object under the name the linker would give its executable: for the base
    // name b, taken from the object or from -out=b, the output is b.elf.
    std::filesystem::copy_file(Path("a.eao"), Path("b.elf"));
    struct Case {
        std::vector<std::string> args;
        std::string output;
        std::string input;
    };
    // The row with ./a.eao spells the same file differently, so comparing the two names as text
    // would not be enough to find the clash.
    const Case cases[] = {
        {{"a.eao", "-defines=a.eao"}, "a.eao", "a.eao"},
        {{"a.eao", "-idata=a.eao"}, "a.eao", "a.eao"},
        {{"a.eao", "-scm=./a.eao"}, "./a.eao", "a.eao"},
        // An object with the base's ELF name.
        {{"b.elf"}, "b.elf", "b.elf"},
        {{"a.eao", "b.elf", "-out=b"}, "b.elf", "b.elf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const Run_Result r = Link(c.args);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(MessageIds(r.console), std::vector<int32_t>{61880}) << r.console;
        EXPECT_TRUE(Has(r, "The output file \"")) << r.console;
        // Both objects are checked after each row, including the one the row does not name, since
        // later rows need them unchanged.
        EXPECT_EQ(Read("a.eao"), object);
        EXPECT_EQ(Read("b.elf"), object);
    }
}

// Settings come from three places: the registry, the environment and the command line. A setting
// is mostly recognised by its effect, such as the conflict message it causes with an option or an
// output line that appears or goes missing.
TEST_F(Linker_Program, RegistrySettingsAndEnvironment) {
    struct Case {
        const char* name; // registry value, or null
        const char* value;
        const char* env; // environment variable set for the run, or null
        std::vector<std::string> args;
        std::vector<int32_t> ids;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const std::string longValue(2000, 'x');
    // "Force Off" for the optimization acts like -opt-, so together with -OptEn it gives the
    // conflict 14855. In small letters the value has no effect. ZELT_FORCE_OPT_ON overrides both
    // the registry value and -opt-, so neither 14855 nor the conflict with -optDbg is reported.
    // "Force Off" for the analyses file likewise acts like -ana-. With the eTPU2 override the
    // unknown target etpu3 is accepted, the eTPU2 library is read and no target line is printed
    // even at verbosity 6.
    const Case cases[] = {
        {"HtmlOptimization", "Force Off", nullptr, {"-OptEn=0x3445"}, {14855}, {}, {}},
        {"HtmlOptimization", "force off", nullptr, {"-OptEn=0x3445"}, {}, {}, {}},
        {"HtmlOptimization", "Force Off", "ZELT_FORCE_OPT_ON", {"-OptEn=0x3445"}, {}, {}, {}},
        {nullptr, nullptr, "ZELT_FORCE_OPT_ON", {"-opt-", "-OptEn=0x3445", "-optDbg"}, {}, {}, {}},
        {"HtmlAnalysesFile", "Force Off", nullptr, {"-ana=x.html"}, {20047}, {}, {"Creating analyses file"}},
        {"HtmlAnalysesFile",
         "Force Off",
         nullptr,
         {},
         {},
         {"Creating opt. rpt file"},
         {"Creating analyses file"}},
        {"OptimizationReportFile",
         "Force Off",
         nullptr,
         {},
         {},
         {"Creating analyses file"},
         {"Creating opt. rpt"}},
        {"OptimizationReportFile", "Many Small", nullptr, {}, {}, {"Creating opt. rpt file"}, {}},
        {"LinkerSymbolTableFile", "On", nullptr, {}, {}, {}, {}},
        {nullptr,
         nullptr,
         "ZELT_ETPU2_TARGET_OVERRIDE",
         {"-target=etpu3", "-verb=6"},
         {45836},
         {"\"~\\Lib\\_global_error_handler_etpu2.lib\""},
         {"-target="}},
        {nullptr,
         nullptr,
         nullptr,
         {"-target=eTPU1", "-verb=6"},
         {},
         {"\n\tLinking for eTPU target (-target=ETPU1)\n", "\"~\\Lib\\_global_error_handler.lib\""},
         {}},
        {nullptr,
         nullptr,
         nullptr,
         {"-target=etpu2", "-verb=6"},
         {45836},
         {"\n\tCompiling for eTPU2 target (-target=ETPU2)\n", "_global_error_handler_etpu2.lib"},
         {}},
        {nullptr, nullptr, nullptr, {"-target=etpu2"}, {45836}, {}, {"-target="}},
        {nullptr, nullptr, nullptr, {"-ErrorLib-"}, {}, {}, {"Reading library file"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name ? c.name : "") + " " + (c.env ? c.env : ""));
        // The registry outlives a single link, so the value of the row before has to go first or
        // it would act on this row too.
        Registry_Access::DeleteMachineKey("ZELT Linker", "Settings");
        // One row creates this file, and the check at the end of the loop would then find it in
        // the rows after it.
        std::filesystem::remove(Path("a_LinkSymTab.txt"));
        if (c.name)
            Setting(c.name, c.value);
        // The pointer allows a row to set no variable at all. Declared inside the loop, the object
        // lasts through the link and is destroyed with the row, so the variable does not reach the
        // next one.
        std::unique_ptr<Scoped_Env> env;
        // ZELT_FORCE_OPT_ON gets 2000 characters, so it must take effect even with a value far
        // longer than a simple flag. The other variable is set to "1".
        if (c.env)
            env = std::make_unique<Scoped_Env>(c.env,
                                               std::string(c.env) == "ZELT_FORCE_OPT_ON" ? longValue : "1");
        std::vector<std::string> args = {"a.eao"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Run_Result r = Link(args);
        EXPECT_EQ(MessageIds(r.console), c.ids) << r.console;
        // An eTPU1 object in an eTPU2 link is only warned about.
        const bool fails = std::any_of(c.ids.begin(), c.ids.end(), [](int32_t id) { return id != 45836; });
        EXPECT_EQ(r.code, fails ? 1 : 0) << r.console;
        for (const std::string& text : c.present)
            EXPECT_TRUE(Has(r, text)) << text << "\n" << r.console;
        for (const std::string& text : c.absent)
            EXPECT_FALSE(Has(r, text)) << text << "\n" << r.console;
        // This is checked in each row, so no other setting may create the file. The test for null
        // comes first because a std::string cannot be built from a null pointer.
        EXPECT_EQ(Exists("a_LinkSymTab.txt"), c.name && std::string(c.name) == "LinkerSymbolTableFile");
    }
}

// With the registry value "Full" the linker logs each pass with its times. The test fixes the
// names and the order of the passes but not the times, which differ from run to run.
TEST_F(Linker_Program, ThePassLogUnderFullTimestamps) {
    Assemble("b.eao");
    // This link has to run before the setting is made, as it shows that the log is absent by
    // default.
    const Run_Result quiet = Link({"a.eao"});
    EXPECT_FALSE(Has(quiet, "---->")) << quiet.console;
    Setting("HtmlAnalysesTimestamps", "Full");
    const Run_Result r = Link({"a.eao", "b.eao", "-out=ab"});
    EXPECT_EQ(r.code, 0) << r.console;
    // Other lines may run into an open log line: the pieces are looked for in the whole console.
    const std::regex pass(R"(        ---->    LINK:     Load Obj (\S+) +\d+\.\d{3} sec)");
    std::vector<std::string> loaded;
    // The iterator keeps referring to the console text and the expression, so both must be named
    // objects that live as long as the loop.
    for (std::sregex_iterator it(r.console.begin(), r.console.end(), pass), end; it != end; ++it)
        loaded.push_back((*it)[1]);
    // The size is asserted, not just expected, because the next lines index three elements. The
    // third load is the error handling library, which comes after the objects and is logged
    // without folder or extension.
    ASSERT_EQ(loaded.size(), 3u) << r.console;
    EXPECT_EQ(loaded[0], "a.eao");
    EXPECT_EQ(loaded[1], "b.eao");
    EXPECT_EQ(loaded[2], "_global_error_handler");
    // The passes after loading, in their order, each line closed with its time.
    const std::regex named(R"(        ---->    LINK:     (\S[^\n]*?) +\d+\.\d{3} sec)");
    std::vector<std::string> passes;
    // The load lines fit this pattern too. They were checked above, so they are left out here by
    // their beginning.
    for (std::sregex_iterator it(r.console.begin(), r.console.end(), named), end; it != end; ++it)
        if ((*it)[1].str().rfind("Load Obj", 0) != 0)
            passes.push_back((*it)[1]);
    // The bars of equal signs are logged like passes, with a time of their own, and so count as
    // entries. Adding, renaming or moving a pass in the linker means changing this list.
    EXPECT_EQ(passes,
              (std::vector<std::string>{
                  "Check and Fix", "========================", "Locate And Fixup - start",
                  "Fixup Stack Base Syms", "Symbol Table Remove Alias", "Prune Scopes", "Fixup Scope Bounds",
                  "Fixup labels", "Fixup Channel Syms", "Retreive Entry Table Data",
                  "Retreive Opcode Line Data", "Retreive Entry Opcode Data", "Locate And Fixup - end",
                  "========================", "Fill Code Image", "Output SCM File"}))
        << r.console;
    const std::regex closed(R"( +\d+\.\d{3} ms\n)");
    // The distance between the iterators is the number of matches. Three loads and the 16 passes
    // above make 19 closing times, so an entry that is opened but not closed is noticed.
    EXPECT_EQ(std::distance(std::sregex_iterator(r.console.begin(), r.console.end(), closed),
                            std::sregex_iterator()),
              static_cast<std::ptrdiff_t>(3 + passes.size()))
        << r.console;
    EXPECT_EQ(Lines(r.console).back(), "===================================") << r.console;
}

// The rows compare the complete console, so they fix what appears at each level and also that
// nothing else does. Link lines such as the reading of objects must stay out at verbosity 3 and
// below.
TEST_F(Linker_Program, VerbosityAndSuppressionOnTheConsole) {
    struct Case {
        std::vector<std::string> args;
        std::string console; // exact
        int32_t code;
    };
    const std::string banner = "ZELT Linker V2.22B";
    // At 0 even an error stays silent and only the exit code tells of it. At 1 the summary and the
    // note on output files appear, and at 3 the warnings and errors as well. The deprecation
    // warning is printed before the error although -foo stands first on the line. The summary uses
    // the singular for a count of one, and a successful link names no errors and mentions warnings
    // only if there are some.
    const Case cases[] = {
        {{"-verb=0", "-foo"}, "", 1},
        {{"-verb=1", "-foo"},
         "Link FAILURE ( 1 Error, 0 Warnings ) : a --> <nichts>\n   No output files created due to link "
         "failure\n",
         1},
        {{"-verb=3", "-foo", "-PragmaWrite"},
         "   LINK Warning [66695] -PragmaWrite command line option is deprecated\n"
         "   LINK ERROR [38138] Unrecognized Command Line Argument:\n\t-foo\n"
         "Link FAILURE ( 1 Error, 1 Warning ) : a --> <nichts>\n   No output files created due to link "
         "failure\n",
         1},
        {{"-verb=3"}, "Link Success : a --> a.elf\n", 0},
        {{"-verb=3", "-PragmaWrite", "-DataSize"},
         "   LINK Warning [66695] -PragmaWrite command line option is deprecated\n"
         "   LINK Warning [87359] -DataSize command line option is deprecated\n"
         "Link Success ( 2 Warnings ) : a --> a.elf\n",
         0},
        {{"-verb=3", "-elf-"}, "Link Success : a --> <nichts>\n", 0},
        // Any class hides the summary.
        {{"-verb=3", "-verbSuppress=BANNER"}, "", 0},
        // The deprecated options are reported before the suppression classes are read.
        {{"-verb=3", "-verbSuppress=warning", "-PragmaWrite"},
         "   LINK Warning [66695] -PragmaWrite command line option is deprecated\n",
         0},
        // Errors are still counted while hidden.
        {{"-verb=3", "-verbSuppress=ERROR", "-foo"}, "   No output files created due to link failure\n", 1},
        {{"-verb=3", "-verbSuppress=SUMMARY", "-foo"},
         "   LINK ERROR [38138] Unrecognized Command Line Argument:\n\t-foo\n"
         "   No output files created due to link failure\n",
         1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"a.eao"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
        const Run_Result r = Link(args);
        // The comparison is exact, so a stray blank line or an additional space fails the row too.
        EXPECT_EQ(r.console, c.console);
        EXPECT_EQ(r.code, c.code);
    }
    // At 5 the banner, the info lines and the summary as one of them; a suppressed banner goes alone.
    const Run_Result five = Link({"a.eao", "-verbSuppress=BANNER"});
    EXPECT_FALSE(Has(five, banner)) << five.console;
    EXPECT_TRUE(Has(five, "   Reading object file:      \"a.eao\"\n")) << five.console;
    EXPECT_FALSE(Has(five, "Link Success")) << five.console;
    const Run_Result plain = Link({"a.eao"});
    // A match at position 0 means that the console begins with the banner and nothing is printed
    // before it.
    EXPECT_EQ(plain.console.rfind(banner, 0), 0u) << plain.console;
    // The line break and the three spaces in front belong to the check: at this level the summary
    // is indented like the other info lines, while at verbosity 3 it starts at the margin.
    EXPECT_TRUE(Has(plain, "\n   Link Success : a --> a.elf\n")) << plain.console;
}

// The argument has 10001 characters with its dash. Looking for it with the tab in front and the
// line break behind shows that it is neither cut nor split. On a failure only the console's length
// is printed, which keeps the test log readable.
TEST_F(Linker_Program, ALongLeftOverArgumentIsReportedWhole) {
    const std::string argument = "-" + std::string(10000, 'q');
    const Run_Result r = Link({"a.eao", argument, "-verb=3"});
    EXPECT_TRUE(Has(r, "Unrecognized Command Line Argument:\n\t" + argument + "\n")) << r.console.size();
    EXPECT_EQ(r.code, 1);
}

// With -VerErr the exit code tells whether the named error occurred, so a link that fails as
// expected returns 0 and one that succeeds returns 1.
TEST_F(Linker_Program, ExpectedErrorInEachBranch) {
    struct Case {
        std::vector<std::string> args;
        int32_t code;
        std::string notEncountered; // the ids the banner names, or "" for no banner
    };
    // If another error was the last one, the banner names both ids, and if there was none, the
    // found id is printed as 00000. In the last row the right error occurred, so there is no
    // banner, but the additional warning still makes the exit code 1.
    const Case cases[] = {
        {{"-foo", "-VerErr=38138"}, 0, ""},
        // "0x94FA" reads as decimal 0, so as hexadecimal: 38138.
        {{"-foo", "-VerErr=0x94FA"}, 0, ""},
        {{"-foo", "-VerErr=61878"}, 1, "(Expected=61878, Found=38138)"},
        {{"-VerErr=38138"}, 1, "(Expected=38138, Found=00000)"},
        // The expected id was the last, but a warning came with it.
        {{"-foo", "-PragmaWrite", "-VerErr=38138"}, 1, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"a.eao"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args.back() + " " + c.args.front());
        const Run_Result r = Link(args);
        EXPECT_EQ(r.code, c.code) << r.console;
        // Both directions are checked: the banner must appear in rows that name ids and must be
        // absent in the others, including the last row with its exit code 1.
        EXPECT_EQ(Has(r, "The expected error"), !c.notEncountered.empty()) << r.console;
        if (!c.notEncountered.empty()) {
            EXPECT_TRUE(Has(
                r, "==========================================================\n   The expected error " +
                       c.notEncountered +
                       " was not encountered\n=========================================================="))
                << r.console;
        }
        // An expected error makes the exit code, not the summary.
        EXPECT_TRUE(Has(r, c.args.front() == "-foo" ? "Link FAILURE" : "Link Success")) << r.console;
    }
}

} // namespace
