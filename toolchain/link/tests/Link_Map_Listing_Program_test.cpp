// The built ZELT_link's map and listing files for objects of the built ZELT_asm and ZELT_cc: the map of
// a link of two objects and the error-handler library checked against the same link's debug
// information, listings with and without addresses, assemblable listings that the assembler reads
// back to the same opcode words, and the files that cannot be read or written.

#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "toolchain/link/tests/Link_Test_Fixture.h"

namespace {

using link_test::Lines;
using link_test::MessageIds;
using link_test::Run_Result;

// C functions of every kind, a global, an engine-relative variable and the scratchpad save variables of
// the global-scratchpad model.
constexpr const char* kFunctions = "int24 counter;\n"
                                   "_ENGINE int24 engineCount;\n"
                                   "int24 add(int24 a, int24 b)\n"
                                   "{\n"
                                   "    int24 c = a + b;\n"
                                   "    return c;\n"
                                   "}\n"
                                   "_eTPU_fragment finish(void)\n"
                                   "{\n"
                                   "    counter = 0;\n"
                                   "}\n"
                                   "void bump(void)\n"
                                   "{\n"
                                   "    counter = add(counter, 1);\n"
                                   "}\n"
                                   // No thread calls them: they would go as stranded code.
                                   "#pragma disable_optimization 8469\n";

// Code without entry tables: arithmetic, memory, channel and flow, and comments with tabs.
constexpr const char* kPlainCode = "// Code without entry tables.\n"
                                   "//\tone\n"
                                   "///\ttwo\n"
                                   "\t// three\n"
                                   "Start:\n"
                                   "\talu a = b + 0x3;;\n"
                                   "\tram p_23_0 = *((global int24 *) 0x19);;\n"
                                   "\tram *((global int24 *) 0x19) = p_23_0;;\n"
                                   "\talu diob = b+0x1;;\n"
                                   "\tram *((int24 *) diob++) = p_23_0;;\n"
                                   "\tchan set GlobalException;;\n"
                                   "\tseq if z == 0 then goto Later, flush;;\n"
                                   "\tseq call Sub, flush;;\n"
                                   "\tnop;;\n"
                                   "Later:\talu d = a + 0x1;;\n"
                                   "    seq end;;\n"
                                   "#pragma mimic_c_func_start\n"
                                   "Sub:\n"
                                   "\talu sr = ((u24) 0)+0x1;;\n"
                                   "\tseq return, flush;;\n"
                                   "#pragma mimic_c_func_end\n";

// The DIEs of `readelf --debug-dump=info` that have a name: tag, name and attributes.
struct Die {
    // A DIE without a DW_AT_name line still makes an entry here, with name left empty. When the
    // attribute is present its value is kept twice, in name and in at, so that lookups by name
    // stay short.
    std::string tag, name;
    // Attribute name to the text after its colon, exactly as readelf prints it. Numbers and
    // location expressions are parsed by the callers.
    std::map<std::string, std::string> at;
};
// Scans the dump line by line: a head line opens a new entry, and each attribute line after it
// goes to the entry opened last. Attribute lines before the first head are passed over, as there
// is no entry to hold them.
std::vector<Die> Dies(const std::string& listing) {
    // Matches a line such as " <1><2d>: Abbrev Number: 5 (DW_TAG_subprogram)". The null entries
    // that close a list of children have no tag in parentheses, so they make no entry.
    static const std::regex head(R"(^ <\d+><[0-9a-f]+>: Abbrev Number: \d+ \((DW_TAG_\w+)\))");
    // For "    <2e>   DW_AT_name        : add" the captures are "DW_AT_name" and "add"; the blanks
    // that align the colon belong to neither.
    static const std::regex attribute(R"(^ +<[0-9a-f]+> +(DW_AT_\w+) *: (.*)$)");
    std::vector<Die> out;
    for (const std::string& line : Lines(listing)) {
        std::smatch m;
        if (std::regex_search(line, m, head))
            out.push_back({m[1], "", {}});
        else if (!out.empty() && std::regex_search(line, m, attribute)) {
            out.back().at[m[1]] = m[2];
            if (m[1] == "DW_AT_name")
                out.back().name = m[2];
        }
    }
    return out;
}

// The listing's opcode lines with addresses: address and word, in listing order.
std::vector<std::pair<uint32_t, uint32_t>> OpcodeLines(const std::string& listing) {
    // The word must have eight digits and three blanks after it. An entry line such as "0002:
    // 0x8200       Std Entry 1" has a four-digit word and is not taken, and neither are source
    // lines, which the listing indents.
    static const std::regex opcode(R"(^([0-9A-F]{4}): 0x([0-9A-F]{8})   )");
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const std::string& line : Lines(listing)) {
        std::smatch m;
        if (std::regex_search(line, m, opcode))
            out.emplace_back(std::stoul(m[1], nullptr, 16), std::stoul(m[2], nullptr, 16));
    }
    return out;
}

// The helpers write a source into the test's folder and run a built tool on it; the tests then
// read what the tool left there. The helpers that return void check with ASSERT, which leaves just
// the helper: after a failed compile the test itself goes on and fails again at its link.
class Map_Listing_Program : public link_test::Link_Folder_Test {
protected:
    void Compile(const std::string& source, const std::string& text, std::vector<std::string> options = {}) {
        Write(source, text);
        // The object is named after the source up to its last dot, so "fn.c" gives "-out=fn.eao",
        // the name the tests hand to the linker.
        std::vector<std::string> args = {source, "-target=eTPU2", "-verb=0",
                                         "-out=" + source.substr(0, source.rfind('.')) + ".eao"};
        args.insert(args.end(), options.begin(), options.end());
        const Run_Result run = RunProgram(VREX_BIN_DIR "/ZELT_cc", args);
        ASSERT_EQ(run.code, 0) << run.console;
    }
    // The folder is joined to the name by plain concatenation, so it has to end with a slash. The
    // assembler runs in that folder and gets bare names: "plain.sta" with "src/" leaves the object
    // at "src/plain.eao" as seen from the test's folder.
    void AssembleOrv(const std::string& source, const std::string& text, const std::string& folder = "") {
        Write(folder + source, text);
        const std::string object = source.substr(0, source.rfind('.')) + ".eao";
        const Run_Result run =
            RunProgram(VREX_BIN_DIR "/ZELT_asm",
                       {source, "-syntax=orv", "-target=eTPU2", "-verb=0", "-out=" + object}, folder);
        ASSERT_EQ(run.code, 0) << run.console;
    }
    // The test data is copied to "tiny.sta", so the listing becomes "tiny.sta.lst" in the test's
    // own folder. It is read in binary to keep its line ends as they are.
    void TinyClass() {
        std::ifstream in(VREX_TEST_DATA_DIR "/entry_class.sta", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        AssembleOrv("tiny.sta", text.str());
    }
    // The arguments are taken by value because the target is appended to them; it has to agree
    // with the "-target" that both compile helpers pass.
    Run_Result LinkIn(const std::string& folder, std::vector<std::string> args) {
        args.push_back("-target=eTPU2");
        return RunProgram(VREX_BIN_DIR "/ZELT_link", args, folder);
    }
};

// The map is checked in three ways: fixed pieces of its text, the address of each function and
// variable line against readelf's view of the same link, and last a map path that cannot be
// opened.
TEST_F(Map_Listing_Program, MapOfTwoObjectsAndTheErrorHandlerAgreesWithTheDebugInformation) {
    TinyClass();
    // The option makes the compiler use the global-scratchpad model. Without it the _OV_SP_ save
    // variables expected further down would not exist.
    Compile("fn.c", kFunctions, {"-globalScratchpad"});
    // The stem "e" names both outputs read below, e.map and e.elf, so the map and the debug
    // information come from one and the same link.
    const Run_Result link = LinkIn("", {"tiny.eao", "fn.eao", "-map", "-out=e"});
    ASSERT_EQ(link.code, 0) << link.console;
    const std::string map = Read("e.map");
    // Lengths are given in bytes and in four-byte words. The entry table's 0x0040 bytes are 16
    // words, which is 32 entries of two bytes. tiny.eao's code takes 0x000c bytes, three opcodes
    // at 0x0800, 0x0804 and 0x0808, so Stop labels the third.
    for (const char* expected : {
             "Memory Configuration\n\nName                Origin    Length      Attributes\n"
             "SCM                 0x0000    0x1800      x--\nSDM                 0x0000    0x0400      -rw\n",
             "\netpu_func_00        0x0000    0x0040,   16        TinyTable (",
             "\n                    0x0800    0x000c,    3        tiny.eao\n"
             "etpu_thread         0x0800    0x000c,    3            Go\n"
             "label               0x0800                                Go\n"
             "label               0x0808                                Stop\n",
             // The optimiser shortens the compiled code: a goto to the opcode right
             // after it, moves and writes nobody reads, and sub-instructions joined into the opcodes before.
             "\nlabel               0x0858                                _Error_handler_fill_weeds\n",
             "\nSCM Segment Summary\n                    Origin    Length (bytes,words)\n"
             ".entry              0x0000    0x0040,   16\n",
             "\n.globalscratchpad (SDM)\n",
             "\n.engine (engine-relative address space segment)\n",
             "\nEngine-Relative Address Space Segment Summary\n",
             "\nChannel Frame Address Space Segments (one per eTPU Function / Class)\n",
             "0x0000    0x0008                          Tiny (.chanframe_Tiny)\n",
         })
        EXPECT_NE(map.find(expected), std::string::npos) << expected << "\n" << map;
    // The text starts at the library's file name and ends with the line, so the folder printed
    // before it may differ from one build to the next.
    EXPECT_NE(map.find("_global_error_handler_etpu2.lib\n"), std::string::npos) << map;

    // Every function's origin and every variable's address as the debug information gives them.
    const Run_Result info = RunProgram(VREX_READELF, {"--debug-dump=info", "e.elf"});
    ASSERT_EQ(info.code, 0) << info.console;
    // A name can occur in several DIEs with different addresses, so every address is kept and a
    // map line may agree with any of them.
    std::multimap<std::string, long> lowPc, address;
    static const std::regex addr(R"(\(DW_OP_addr: ([0-9a-f]+)\))");
    for (const Die& d : Dies(info.console)) {
        // The map prints bare names. A qualified name is cut after its last "::", so that "X::Go"
        // is stored as "Go".
        std::string name = d.name;
        if (name.find("::") != std::string::npos)
            name = name.substr(name.rfind("::") + 2);
        std::smatch m;
        // A thread is a label of its class.
        if ((d.tag == "DW_TAG_subprogram" || d.tag == "DW_TAG_label") && d.at.count("DW_AT_low_pc"))
            lowPc.emplace(name, std::stol(d.at.at("DW_AT_low_pc"), nullptr, 16));
        else if (d.tag == "DW_TAG_variable" && d.at.count("DW_AT_location") &&
                 std::regex_search(d.at.at("DW_AT_location"), m, addr))
            address.emplace(name, std::stol(m[1], nullptr, 16));
    }
    // Takes the kind, the origin and the last word of the line. "etpu_thread         0x0800
    // 0x000c,    3            Go" gives "etpu_thread", "0800" and "Go". Lines that start with
    // "label" do not match.
    static const std::regex function(R"(^(c_function|etpu_fragment|etpu_thread) +0x([0-9a-f]{4}) .* (\S+)$)");
    static const std::regex variable(
        R"(^(sint24|uint24|struct) +0x([0-9a-f]{4})    0x[0-9a-f]{4} .* (\S+)$)");
    // These sets record what was really compared. Without them the loop would pass on a map where
    // neither pattern matches a line.
    std::set<std::string> kinds, functions, variables;
    // True from the ".data (SDM)" heading to the SDM summary; sections listed between the two are
    // read with the variable pattern as well.
    bool inData = false;
    for (const std::string& line : Lines(map)) {
        if (line.rfind(".data (SDM)", 0) == 0)
            inData = true;
        if (line.rfind("SDM Segment Summary", 0) == 0)
            inData = false;
        std::smatch m;
        // The section decides both the line pattern here and the address table below, so a code
        // line is not looked up among the variables.
        const std::regex& pattern = inData ? variable : function;
        if (!std::regex_search(line, m, pattern))
            continue;
        const std::multimap<std::string, long>& debug = inData ? address : lowPc;
        // Only what the debug information names is compared.
        if (inData && !debug.count(m[3]))
            continue;
        // A function line gets no pass for an unknown name: the range is then empty, known stays
        // empty and the check below fails with the line.
        const auto [from, to] = debug.equal_range(m[3]);
        std::set<long> known;
        for (auto it = from; it != to; ++it)
            known.insert(it->second);
        // Both sides are compared as numbers, so the map's padded "080c" equals a debug value
        // printed as "0x80c".
        EXPECT_TRUE(known.count(std::stol(m[2], nullptr, 16))) << line << "\n" << info.console;
        (inData ? variables : functions).insert(m[3]);
        if (!inData)
            kinds.insert(m[1]);
    }
    EXPECT_EQ(kinds, (std::set<std::string>{"c_function", "etpu_fragment", "etpu_thread"})) << map;
    EXPECT_EQ(functions, (std::set<std::string>{"add", "finish", "bump", "Go"})) << map;
    // engineCount is absent because its location is an offset from a register and not a
    // DW_OP_addr, so it never enters the address table. It is looked up separately below.
    EXPECT_EQ(variables, (std::set<std::string>{"counter", "_OV_SP_FUNC_add", "_OV_SP_NONVOL_REG_d_add_0",
                                                "_OV_SP_RAR_REG_bump_0"}))
        << map;
    // The engine-relative variable at the offset the debug information gives it.
    static const std::regex engineOffset(R"(\(DW_OP_breg30 \(r30\): (\d+)\))");
    // Stays negative when no DIE of engineCount has a location in the expected form, and the
    // assertion after the loop then stops the test.
    long offset = -1;
    for (const Die& d : Dies(info.console)) {
        std::smatch m;
        if (d.tag == "DW_TAG_variable" && d.name == "engineCount" && d.at.count("DW_AT_location") &&
            std::regex_search(d.at.at("DW_AT_location"), m, engineOffset))
            offset = std::stol(m[1]);
    }
    ASSERT_GE(offset, 0) << info.console;
    // readelf prints the offset in decimal while the map shows it as four hexadecimal digits. The
    // 0x0003 is the length in bytes of an int24.
    char engineLine[96];
    std::snprintf(engineLine, sizeof engineLine, "\nsint24              0x%04lx     0x0003", offset);
    EXPECT_NE(map.find(std::string(engineLine) + std::string(26, ' ') + "engineCount\n"), std::string::npos)
        << engineLine << "\n"
        << map;

    // A save variable's scope column is the range of the function its name gives.
    const auto bump = lowPc.find("bump");
    // The iterator is dereferenced next, so the test has to stop here if bump has no address.
    ASSERT_NE(bump, lowPc.end());
    char scope[32];
    // Only the start of the range is known, so the end is matched as any four digits. The prefix
    // holds no character special to a regular expression and can be used in the pattern as it
    // stands.
    std::snprintf(scope, sizeof scope, "0x%04lx, 0x", bump->second);
    EXPECT_TRUE(
        std::regex_search(map, std::regex(std::string(scope) + "[0-9a-f]{4} +_OV_SP_RAR_REG_bump_0\n")))
        << map;

    // The folder "no/such" is never created, so opening the map fails; the objects are the same
    // ones that linked without error above.
    const Run_Result failed = LinkIn("", {"tiny.eao", "fn.eao", "-map=no/such/e.map", "-out=f"});
    EXPECT_EQ(failed.code, 1);
    // The scratchpad warning of every link of this code, then the map's error.
    EXPECT_EQ(MessageIds(failed.console), (std::vector<int32_t>{71026, 59585})) << failed.console;
}

TEST_F(Map_Listing_Program, ListingsWithAndWithoutAddressesOfAssemblyAndC) {
    TinyClass();
    Compile("fn.c", kFunctions);
    Compile("data.c", "int24 g24 = 0x123456;\nint8 g8;\nstruct pair { int8 a; int24 b; } p;\n");
    // One listing is written per source. An assembly source keeps its extension in the listing's
    // name, as in "tiny.sta.lst", while fn.c gives "fn.lst".
    const Run_Result link = LinkIn("", {"tiny.eao", "fn.eao", "data.eao", "-lst", "-out=e"});
    ASSERT_EQ(link.code, 0) << link.console;
    EXPECT_NE(link.console.find("Creating lst file:        \"tiny.sta.lst\""), std::string::npos)
        << link.console;

    // A C source of data declarations: its ".c" becomes ".lst", its lines listed without code.
    const std::vector<std::string> data = Lines(Read("data.lst"));
    // One heading line that names the source and the three source lines. The size is asserted
    // because the checks below index up to 3.
    ASSERT_EQ(data.size(), 4u);
    EXPECT_NE(data[0].find("data.c"), std::string::npos);
    EXPECT_EQ(data[1], "    int24 g24 = 0x123456;");
    EXPECT_EQ(data[3], "    struct pair { int8 a; int24 b; } p;");

    // The entry lines: the word and its text, then its conditions.
    const std::string tiny = Read("tiny.sta.lst");
    // An entry takes two bytes, so entry 1 stands at address 0002 with a four-digit word.
    EXPECT_NE(tiny.find("\n0002: 0x8200       Std Entry 1, Addr 0x800, DisableMatches, "
                        "p_31_0=*( (channel U32 *)  0x8), diob=*( (channel U24 *)  0xD)\n"
                        "    :              HSR==0b001  Link==X  matchA/TranB==X  matchB/TranA==X  "
                        "InputPin==0  ChanFlag1==X  ChanFlag0==1\n"),
              std::string::npos)
        << tiny;
    EXPECT_NE(tiny.find("\n0800: 0x"), std::string::npos) << tiny;

    // Each opcode is listed once, under its own line: the walk stops at the next line's opcode and at
    // the end of its function's scope.
    const std::string fn = Read("fn.lst");
    std::map<uint32_t, int> seen;
    // Zero lies below every code address, so the first opcode passes the check for rising
    // addresses.
    uint32_t previous = 0;
    for (const auto& [a, word] : OpcodeLines(fn)) {
        ++seen[a];
        EXPECT_GT(a, previous) << fn;
        previous = a;
    }
    ASSERT_FALSE(seen.empty()) << fn;
    // Rising addresses alone would allow gaps. With n opcodes the last must lie 4 * (n - 1) bytes
    // after the first: three opcodes at 080C, 0810 and 0814 span 8 bytes.
    EXPECT_EQ(seen.rbegin()->first - seen.begin()->first, 4 * (seen.size() - 1)) << fn;
    for (const auto& [a, count] : seen)
        EXPECT_EQ(count, 1) << std::hex << a;
    // The three opcodes of tiny.eao fill 0800 to 080B, so the first function of the next object
    // starts at 080C. The call below names that same address.
    EXPECT_NE(fn.find("    int24 add(int24 a, int24 b)\n080C: 0x"), std::string::npos) << fn;
    // The stack adjustment before the call runs in the call's delay slot.
    EXPECT_NE(fn.find("seq   call addr_0x80C, no_flush;;"), std::string::npos) << fn;

    // Without addresses: branch destinations as "<dst>", sixteen blanks before an opcode, eight before an
    // entry.
    const Run_Result bare = LinkIn("", {"tiny.eao", "fn.eao", "-lstAddr-", "-out=e"});
    // This link writes the listings again under the same names, so the files read from here on are
    // the ones without addresses.
    ASSERT_EQ(bare.code, 0) << bare.console;
    const std::string fnBare = Read("fn.lst");
    EXPECT_NE(fnBare.find("\n                seq   call <dst>, no_flush;;\n"), std::string::npos) << fnBare;
    EXPECT_EQ(fnBare.find("addr_0x"), std::string::npos) << fnBare;
    EXPECT_TRUE(OpcodeLines(fnBare).empty());
    EXPECT_NE(Read("tiny.sta.lst").find("\n        Std Entry 1, Addr 0x800, DisableMatches"),
              std::string::npos);
}

// The round trip goes from object to assemblable listing, to a new object, to an ordinary listing,
// whose addresses and words must equal those of an ordinary listing of the first object.
TEST_F(Map_Listing_Program, AnAssemblableListingAssemblesToTheSameOpcodeWords) {
    AssembleOrv("plain.sta", kPlainCode);
    // With "-opt-" the opcodes stay as written, so their count and addresses can be worked out
    // from the source text.
    const Run_Result link = LinkIn("", {"plain.eao", "-lst", "-lstasmable", "-opt-", "-out=p"});
    ASSERT_EQ(link.code, 0) << link.console;
    const std::string asmable = Read("plain.sta.lst");
    const std::vector<std::string> lines = Lines(asmable);
    // A tab pads to one less than a multiple of four; one met at such a length adds nothing.
    for (const char* expected :
         {"//   // one", "//   ///two", "//      // three", "//      alu a = b + 0x3;;"}) {
        bool found = false;
        // Two blanks are added to the expected text so that a line which goes on with other text
        // does not match.
        for (const std::string& line : lines)
            found = found || line.rfind(std::string(expected) + "  ", 0) == 0;
        EXPECT_TRUE(found) << expected << "\n" << asmable;
    }
    // The source text is padded to 115 columns and followed by four blanks and its line number.
    // "// one" has 6 characters, which leaves 109 blanks of padding.
    EXPECT_NE(asmable.find("\n//   // one" + std::string(115 - 6, ' ') + "    [2]\n"), std::string::npos)
        << asmable;
    // Every branch destination has its label line.
    std::set<std::string> labels, destinations;
    static const std::regex label(R"(^               (addr_0x[0-9A-F]+):$)");
    static const std::regex branch(R"((goto|call) (addr_0x[0-9A-F]+),)");
    for (const std::string& line : lines) {
        std::smatch m;
        if (std::regex_search(line, m, label))
            labels.insert(m[1]);
        else if (std::regex_search(line, m, branch))
            destinations.insert(m[2]);
    }
    // Code starts at 0x800 and takes four bytes per opcode. Later is the tenth opcode, 0x800 + 9 *
    // 4 = 0x824, and Sub the twelfth, 0x800 + 11 * 4 = 0x82C.
    EXPECT_EQ(destinations, (std::set<std::string>{"addr_0x824", "addr_0x82C"})) << asmable;
    for (const std::string& d : destinations)
        EXPECT_TRUE(labels.count(d)) << d << "\n" << asmable;

    // This overwrites plain.sta.lst, which is why the assemblable text had to be read before.
    const Run_Result listed = LinkIn("", {"plain.eao", "-lst", "-opt-", "-out=p"});
    ASSERT_EQ(listed.code, 0) << listed.console;
    const auto original = OpcodeLines(Read("plain.sta.lst"));
    // kPlainCode has thirteen statements ended by ";;", nine before Later, two from there and two
    // in Sub.
    ASSERT_EQ(original.size(), 13u);

    // A folder of its own keeps the second round's files apart from those of the first.
    AssembleOrv("again.sta", asmable, "again/");
    // The listing keeps no pragma, so its subroutine is no C function: nothing can be analysed.
    const Run_Result relinked = LinkIn("again/", {"again.eao", "-lst", "-opt-", "-ana-", "-out=q"});
    ASSERT_EQ(relinked.code, 0) << relinked.console;
    EXPECT_EQ(OpcodeLines(Read("again/again.sta.lst")), original);
}

TEST_F(Map_Listing_Program, LongLinesAreListedInPiecesUnderTheirOwnLineNumber) {
    // Three characters and 4997 more make 5000. Cut at 2046 characters, the line is listed in
    // pieces of 2046, 2046 and 908.
    const std::string longLine = "// " + std::string(4997, 'x');
    AssembleOrv("long.sta", longLine + "\nGo: nop;;\n    seq end;;\n#pragma disable_optimization 3\n");
    const Run_Result link = LinkIn("", {"long.eao", "-lst", "-out=l"});
    ASSERT_EQ(link.code, 0) << link.console;
    const std::vector<std::string> lines = Lines(Read("long.sta.lst"));
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[1], "    " + longLine.substr(0, 2046));
    EXPECT_EQ(lines[2], "    " + longLine.substr(2046, 2046));
    EXPECT_EQ(lines[3], "    " + longLine.substr(4092));
    EXPECT_EQ(lines[4], "    Go: nop;;");
    // The opcode of the second source line still follows that line, so the extra pieces have not
    // shifted the line numbers the opcodes are matched by.
    EXPECT_EQ(lines[5].rfind("0800: 0x4FFFFFFF   nop;;", 0), 0u) << lines[5];
}

TEST_F(Map_Listing_Program, ListingsGoToTheGivenFolderBesideTheSourceOrBesideTheOutput) {
    AssembleOrv("plain.sta", kPlainCode, "src/");
    // The linker is given folders that exist; a missing one is an error, as the next test shows.
    std::filesystem::create_directories(Path("lists"));
    std::filesystem::create_directories(Path("out"));
    // A folder given with "-lst=" is used as such, "-lstInSrc" goes to the source's folder, and a
    // plain "-lst" follows the folder part of "-out".
    struct Case {
        std::vector<std::string> options;
        const char* listing;
    } cases[] = {
        {{"-lst=lists", "-out=p"}, "lists/plain.sta.lst"},
        {{"-lstInSrc", "-out=p"}, "src/plain.sta.lst"},
        {{"-lst", "-out=out/p"}, "out/plain.sta.lst"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"src/plain.eao"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Run_Result run = LinkIn("", args);
        EXPECT_EQ(run.code, 0) << run.console;
        EXPECT_TRUE(Exists(c.listing)) << c.listing << "\n" << run.console;
        std::filesystem::remove(Path(c.listing));
    }
}

TEST_F(Map_Listing_Program, AMissingSourceIsAWarningAndAListingThatCannotBeWrittenAnError) {
    AssembleOrv("plain.sta", kPlainCode);
    // The source is removed after it was assembled: the object still names it, and the linker
    // needs it only for the listing.
    std::filesystem::remove(Path("plain.sta"));
    const Run_Result missing = LinkIn("", {"plain.eao", "-lst", "-out=p"});
    EXPECT_EQ(missing.code, 0) << missing.console;
    EXPECT_EQ(MessageIds(missing.console), std::vector<int32_t>{23723}) << missing.console;
    EXPECT_NE(missing.console.find("Could not open source file '"), std::string::npos) << missing.console;
    EXPECT_FALSE(Exists("plain.sta.lst"));

    // The source is put back, so that the listing folder is the one thing left that can fail.
    Write("plain.sta", kPlainCode);
    const Run_Result unwritable = LinkIn("", {"plain.eao", "-lst=no/such/folder", "-out=p"});
    EXPECT_EQ(unwritable.code, 1) << unwritable.console;
    EXPECT_EQ(MessageIds(unwritable.console), std::vector<int32_t>{61000}) << unwritable.console;
    // The message joins folder and file name with a backslash, although the option was given with
    // forward slashes.
    EXPECT_NE(
        unwritable.console.find("Could not open listing file 'no/such/folder\\plain.sta.lst' for output"),
        std::string::npos)
        << unwritable.console;
}

} // namespace
