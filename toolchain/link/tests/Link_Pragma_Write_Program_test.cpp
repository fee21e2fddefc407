// The #pragma write files of the built ZELT_link on texts that the built ZELT_cc carried through its
// object file: every host-interface macro and error text over one linked program, the files the
// letters choose, and a host file generated this way compiled with the defines header and the C files.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "toolchain/link/tests/Link_Test_Fixture.h"

namespace pragma_write_program {

using link_test::MessageIds;
using link_test::Run_Result;

constexpr const char* kData = "struct cfg { int8 a; int24 b; struct { int8 x; int16 y; } in; };\n"
                              "typedef struct cfg cfg_t;\n"
                              "enum mode { IDLE, RUN = 5, STOP };\n"
                              "int24 g24 = 0x123456;\nint8 g8 = 7;\ncfg_t c1;\n_ENGINE int24 e24 = 3;\n";

class Pragma_Write_Program : public link_test::Link_Folder_Test {
protected:
    // Compiles the data and the records, assembles the two classes (Tiny on function 0 with a standard
    // table, Cam on 1 with an alternate one) and links them; the link's console.
    std::string Build(const std::string& records, const std::vector<std::string>& options = {}) {
        Write("pw.c", kData + records);
        const Run_Result compiled =
            RunProgram(VREX_BIN_DIR "/ZELT_cc", {"pw.c", "-target=eTPU2", "-verb=0", "-out=pw.eao"});
        EXPECT_EQ(compiled.code, 0) << compiled.console;
        struct Source {
            const char* from;
            const char* name;
            const char* syntax;
        };
        for (const Source& s : {Source{VREX_TEST_DATA_DIR "/entry_class.sta", "tiny", "-syntax=orv"},
                                Source{VREX_TEST_DATA_DIR "/../../../asm/tests/data/programs/classes_fs.sta",
                                       "cam", "-syntax=fs"}}) {
            std::ifstream in(s.from, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            EXPECT_FALSE(text.str().empty()) << s.from;
            Write(std::string(s.name) + ".sta", text.str());
            const Run_Result assembled =
                RunProgram(VREX_BIN_DIR "/ZELT_asm", {std::string(s.name) + ".sta", s.syntax, "-target=eTPU2",
                                                      "-verb=0", "-out=" + std::string(s.name) + ".eao"});
            EXPECT_EQ(assembled.code, 0) << assembled.console;
        }
        std::vector<std::string> args = {"pw.eao", "tiny.eao", "cam.eao", "-target=eTPU2",
                                         "-out=q", "-opt-",    "-ana-"};
        args.insert(args.end(), options.begin(), options.end());
        const Run_Result link = Link(args);
        EXPECT_EQ(link.code, 0) << link.console;
        return link.console;
    }
};

// The expansions of the numbered records "<n> ..." of one file, each up to the next record.
std::vector<std::string> Records(const std::string& text) {
    std::vector<std::string> out;
    static const std::regex start(R"((^|\n)<(\d+)> )");
    std::vector<std::pair<size_t, size_t>> marks; // where the mark starts, where its text starts
    for (std::sregex_iterator it(text.begin(), text.end(), start), end; it != end; ++it)
        marks.push_back({static_cast<size_t>(it->position(0)) + (*it)[1].length(),
                         static_cast<size_t>(it->position(0) + it->length(0))});
    for (size_t i = 0; i < marks.size(); ++i) {
        const size_t stop = i + 1 < marks.size() ? marks[i + 1].first : text.size();
        out.push_back(text.substr(marks[i].second, stop - marks[i].second));
    }
    return out;
}

std::string Repeat(const std::string& line, int32_t n) {
    std::string out;
    for (int32_t i = 0; i < n; ++i)
        out += line;
    return out;
}

TEST_F(Pragma_Write_Program, EveryMacroAndErrorTextOverOneLink) {
    struct Row {
        const char* text;
        std::string expected; // with the line end of the record
    };
    const std::string unsupported = "[ERROR: unsupported host interface macro ::ETPU%s encountered]";
    auto notSupported = [&](const char* keyword) {
        std::string t = unsupported;
        return t.replace(t.find("%s"), 2, keyword);
    };
    const std::string noFunction =
        "[ERROR: syntax error in host interface macro; unable to find eTPU function "
        "specified by ";
    std::string names = "\"TinyTable\",\n\"CamTable\",\n" + Repeat("\"\",\n", 30 + 31) + "\"\"\n";
    const std::vector<Row> rows = {
        // 1 autodefinename, for a global, a structure, a member through a typedef, frame and engine data.
        {"::ETPUautodefinename(g24) ::ETPUautodefinename(c1) ::ETPUautodefinename(c1.b) "
         "::ETPUautodefinename(Tiny, count) ::ETPUautodefinename(e24) ::ETPUautodefinename(Cam::CamTable, "
         "phase)",
         "_GLOB_VAR24_g24_ _GLOB_VAR_STRUCT_c1_ _GLOB_MEMBER_BYTEOFFSET_cfg_b_ _CPBA24_Tiny_count_ "
         "_ERBA24_e24_ "
         "_CPBA8_Cam_phase_\n"},
        // 2 chanframebase: the analyses off, so the stack size is known (0).
        {"::ETPUchanframebase(1) ::ETPUchanframebase(2) ::ETPUchanframebase(3) ::ETPUchanframebase",
         "0x0208 0x0408 [ERROR: chanframebase could not be output due to malformed parameter, parameter must "
         "be "
         "1 or 2](3) [ERROR: chanframebase could not be output due to malformed parameter, parameter must be "
         "1 "
         "or 2]\n"},
        // 5, 8, 21, 22 and the size argument that misc and the images do not take.
        {"::ETPUcodeimagesize ::ETPUentrybase ::ETPUmaxrom ::ETPUmisc(4)",
         "0x1800 0x0000 0x0843 [ERROR: the version of the host interface macro ::ETPUmisc that takes a size "
         "as an "
         "argument is not supported](4)\n"},
        {"::ETPUcode32(0x800) more",
         "[ERROR: the version of the host interface macro ::ETPUcode32 that takes a "
         "size as an argument is not supported](0x800) more\n"},
        {"::ETPUcode then (",
         "[ERROR: the version of the host interface macro ::ETPUcode that takes a size as an "
         "argument is not supported] then (\n"},
        // 6, 7, 17, 18: e24 = 3 at 1, the engine image to 8; g8 = 7 at 0, g24 at 1, c1 to 12, so 16.
        {"::ETPUengineinit32",
         "__etpu_engineinit32(0x0000,0x00000003)\n__etpu_engineinit32(0x0004,0x00000000)\n\n"},
        {"::ETPUengineinit", "__etpu_engineinit(0x0000,0x00)\n__etpu_engineinit(0x0001,0x00)\n"
                             "__etpu_engineinit(0x0002,0x00)\n__etpu_engineinit(0x0003,0x03)\n" +
                                 Repeat("", 0) +
                                 "__etpu_engineinit(0x0004,0x00)\n__etpu_engineinit(0x0005,0x00)\n"
                                 "__etpu_engineinit(0x0006,0x00)\n__etpu_engineinit(0x0007,0x00)\n\n"},
        {"::ETPUglobalinit32",
         "__etpu_globalinit32(0x0000,0x07123456)\n__etpu_globalinit32(0x0004,0x00000000)\n"
         "__etpu_globalinit32(0x0008,0x00000000)\n__etpu_globalinit32(0x000C,0x00000000)\n\n"},
        {"::ETPUglobalinit", "__etpu_globalinit(0x0000,0x07)\n__etpu_globalinit(0x0001,0x12)\n"
                             "__etpu_globalinit(0x0002,0x34)\n__etpu_globalinit(0x0003,0x56)\n"
                             "__etpu_globalinit(0x0004,0x00)\n__etpu_globalinit(0x0005,0x00)\n"
                             "__etpu_globalinit(0x0006,0x00)\n__etpu_globalinit(0x0007,0x00)\n"
                             "__etpu_globalinit(0x0008,0x00)\n__etpu_globalinit(0x0009,0x00)\n"
                             "__etpu_globalinit(0x000A,0x00)\n__etpu_globalinit(0x000B,0x00)\n"
                             "__etpu_globalinit(0x000C,0x00)\n__etpu_globalinit(0x000D,0x00)\n"
                             "__etpu_globalinit(0x000E,0x00)\n__etpu_globalinit(0x000F,0x00)\n\n"},
        // 9, 11, 12, 25 and the three forms of a function designation; an argument that is itself an enum
        // literal is expanded before it is looked up, and the input resumes after the keyword.
        {"::ETPUentrytype(Tiny) ::ETPUentrytype(Cam) ::ETPUentrytype(1) ::ETPUentrytype(Nope)",
         "0 1 1 " + noFunction + "Nope](Nope)\n"},
        {"::ETPUfunctionframeram(Cam) ::ETPUram(Tiny::TinyTable) ::ETPUram(Tiny::Other)",
         "0x0008 0x0008 " + noFunction + "Tiny::Other](Tiny::Other)\n"},
        {"A ::ETPUfunctionnumber(Cam) ::ETPUfunctionnumber(0x0) ::ETPUfunctionnumber(STOP) B",
         "A  1  0 " + noFunction + "6](6) B\n"},
        // 10 filename: below, with the files. 13, 14: the image ends rounded to 4, plus the scratchpads.
        {"::ETPUenginedatasize ::ETPUglobaldatasize", "0x0008 0x000C\n"},
        // 15, 16: lists indented under their first value.
        {"img[] = {::ETPUglobalimage32};", "img[] = {0x07123456,0x00000000,0x00000000\n              };\n"},
        {"b[] = {::ETPUglobalimage};", "b[] = {0x07,0x12,0x34,0x56,0x00,0x00,0x00,0x00,\n"
                                       "            0x00,0x00,0x00,0x00\n            };\n"},
        // 19 globals, only those of the outer scopes.
        {"::ETPUglobals", "__etpu_globals(g24                              ,sint24    ,0x0001)\n"
                          "__etpu_globals(g8                               ,sint8     ,0x0000)\n"
                          "__etpu_globals(c1                               ,sint8     ,0x0004)\n\n"},
        // 20 literal, with each pair of delimiters.
        {"::ETPUliteral(::ETPUcode) ::ETPUliteral[a(b] ::ETPUliteral { x { y } } ::ETPUliteral<z >",
         "::ETPUcode a(b x { y }  z \n"},
        // 23 names: 64 entries, the last without a comma and without a line end of its own.
        {"::ETPUnames", names},
        // 24 params.
        {"::ETPUparams(Cam)", "\n__etpu_param(_Cam_OV613E_edges_              ,sint32    ,0x0000)\n"
                              "__etpu_param(_Cam_OV613E_phase_              ,sint8     ,0x0004)\n\n"},
        // 26 sizeof: a variable, a type by name, a frame variable; the unknown sizes.
        {"::ETPUsizeof(c1) ::ETPUsizeof(cfg_t) ::ETPUsizeof(cfg_t.x) ::ETPUsizeof(Cam, edges) "
         "::ETPUsizeof(nothing) ::ETPUsizeof(c1.zz) ::ETPUsizeof(Cam, cfg_t)",
         " 8  8 [ERROR: unknown size of cfg_t]  4 [ERROR: unknown size of nothing] [ERROR: unable to find "
         "member "
         "of name zz][ERROR: unknown size of c1] [ERROR: unable to find symbol cfg_t]\n"},
        // 27, 28: Tiny's count at 1 to 3.
        {"::ETPUstaticinit(Tiny)", "__etpu_staticinit(0x0000,0x00)\n__etpu_staticinit(0x0001,0x00)\n"
                                   "__etpu_staticinit(0x0002,0x00)\n__etpu_staticinit(0x0003,0x00)\n\n"},
        {"::ETPUstaticinit32(Cam)", "__etpu_staticinit32(0x0000,0x00000000)\n"
                                    "__etpu_staticinit32(0x0004,0x00000000)\n\n"},
        // 29 location: members walked; after an unknown member the offset found so far.
        {"x = ::ETPUlocation(Tiny, count); ::ETPUlocation(c1.in.y) ::ETPUlocation(e24) "
         "::ETPUlocation(nothing) "
         "::ETPUlocation(c1.zz.y) tail",
         "x =  0x0001;  0x000A  0x0001 [ERROR: unable to find symbol nothing] [ERROR: unable to find member "
         "of "
         "name zz] 0x0004 tail\n"},
        // 30 functionname.
        {"::ETPUfunctionname(1) ::ETPUfunctionname(RUN)", " Cam  [ERROR: unknown function number 5 specified "
                                                          "in host interface macro ::ETPUfunctionname](5)\n"},
        // 33 to 41.
        {"::ETPUentry ::ETPUentrytables ::ETPUfunction ::ETPUimagesize ::ETPUparameterram ::ETPUsymboltable "
         "::ETPUtype ::ETPUengine(x)",
         notSupported("entry") + " " + notSupported("entrytables") + " " + notSupported("function") + " " +
             notSupported("imagesize") + " " + notSupported("parameterram") + " " +
             notSupported("symboltable") + " " + notSupported("type") + " " + notSupported("engine") +
             "(x)\n"},
        // Keywords match whole words only; enum literals outside comments; macros everywhere.
        {"::ETPUcodeimagesize ::ETPUcodex RUN_x RUN // RUN ::ETPUentrybase",
         "0x1800 ::ETPUcodex RUN_x 5 // RUN 0x0000\n"},
        {"/* RUN */ RUN /* STOP ::ETPUfunctionnumber(Cam) */ STOP", "/* RUN */ 5 /* STOP  1 */ 6\n"},
        // No parenthesis, and none that closes.
        {"::ETPUlocation ::ETPUlocation(g8",
         "[ERROR: syntax error in host interface macro ::ETPUlocation] [ERROR: "
         "syntax error in host interface macro ::ETPUlocation](g8\n"},
    };
    std::string records;
    for (size_t i = 0; i < rows.size(); ++i)
        records += "#pragma write h, (<" + std::to_string(i) + "> " + rows[i].text + ");\n";
    // The code image, checked against the ELF below.
    records +=
        "#pragma write h, (<" + std::to_string(rows.size()) + "> uint32_t image[] = {::ETPUcode32};);\n";
    records += "#pragma write h, (<" + std::to_string(rows.size() + 1) + "> ::ETPUcode);\n";
    const std::string console = Build(records);
    EXPECT_EQ(MessageIds(console), std::vector<int32_t>{}) << console;
    ASSERT_TRUE(Exists("pw_CPU.h")) << console;
    const std::vector<std::string> got = Records(Read("pw_CPU.h"));
    ASSERT_EQ(got.size(), rows.size() + 2);
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(got[i], rows[i].expected) << "<" << i << "> " << rows[i].text;

    // The image of the ELF's code segments, word by word: four a line under the first, the last without
    // a comma, then the line break and the indentation before "};".
    const Run_Result listing = RunProgram(VREX_READELF, {"-l", "q.elf"});
    ASSERT_EQ(listing.code, 0) << listing.console;
    static const std::regex load(
        R"(LOAD +0x([0-9a-f]+) 0x([0-9a-f]+) 0x[0-9a-f]+ 0x([0-9a-f]+) 0x[0-9a-f]+ R E)");
    const std::string elf = Read("q.elf");
    std::vector<uint8_t> code(0x1800, 0);
    for (std::sregex_iterator it(listing.console.begin(), listing.console.end(), load), end; it != end;
         ++it) {
        const size_t offset = std::stoul((*it)[1], nullptr, 16), address = std::stoul((*it)[2], nullptr, 16),
                     size = std::stoul((*it)[3], nullptr, 16);
        ASSERT_LE(address + size, code.size());
        std::copy(elf.begin() + static_cast<long>(offset), elf.begin() + static_cast<long>(offset + size),
                  code.begin() + static_cast<long>(address));
    }
    // The marks before the texts count for the indentation.
    std::string words = "uint32_t image[] = {", bytes;
    const std::string indent(std::to_string(rows.size()).size() + 3 + 20, ' ');
    const std::string bytesIndent(std::to_string(rows.size() + 1).size() + 3, ' ');
    for (size_t w = 0; w < code.size() / 4; ++w) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%02X%02X%02X%02X", code[4 * w], code[4 * w + 1], code[4 * w + 2],
                      code[4 * w + 3]);
        words +=
            text + std::string(w + 1 < code.size() / 4 ? "," : "") + ((w + 1) % 4 == 0 ? "\n" + indent : "");
    }
    for (size_t b = 0; b < code.size(); ++b) {
        char text[8];
        std::snprintf(text, sizeof text, "0x%02X", code[b]);
        bytes +=
            text + std::string(b + 1 < code.size() ? "," : "") + ((b + 1) % 8 == 0 ? "\n" + bytesIndent : "");
    }
    EXPECT_EQ(got[rows.size()], words + "};\n");
    EXPECT_EQ(got[rows.size() + 1], bytes + "\n");
}

TEST_F(Pragma_Write_Program, TheFilesTheLettersChoose) {
    const std::string console = Build(
        "#pragma write a, (first of a);\n"
        // A letter whose first text names its file writes there, an empty line for that record.
        "#pragma write b, (::ETPUfilename(out.h));\n#pragma write b, (second of b);\n"
        // Naming the file a letter already has open keeps what it wrote; another letter shares it.
        "#pragma write c, (::ETPUfilename(shared.h)one);\n#pragma write c, (::ETPUfilename(shared.h)two);\n"
        "#pragma write d, (::ETPUfilename(shared.h)three);\n#pragma write c, (four);\n"
        // A file that cannot be opened: warned once, its records dropped.
        "#pragma write e, (::ETPUfilename(missing/e.h)lost);\n#pragma write e, (also lost);\n"
        "#pragma write a, (second of a);\n");
    EXPECT_EQ(Read("pw_CPU.a"), "first of a\nsecond of a\n");
    EXPECT_EQ(Read("out.h"), "\nsecond of b\n");
    EXPECT_EQ(Read("shared.h"), "one\ntwo\nthree\nfour\n");
    EXPECT_FALSE(Exists("pw_CPU.b") || Exists("pw_CPU.c") || Exists("pw_CPU.e"));
    EXPECT_EQ(MessageIds(console), std::vector<int32_t>{95351}) << console;
    EXPECT_NE(console.find("specified #pragma writefile 'missing/e.h' could not be opened"),
              std::string::npos)
        << console;

    // Switched off, nothing is written.
    std::filesystem::remove(Path("pw_CPU.a"));
    Build("#pragma write a, (first of a);\n", {"-pw-"});
    EXPECT_FALSE(Exists("pw_CPU.a"));
}

TEST_F(Pragma_Write_Program, AHostFileMadeThisWayCompilesWithTheDefinesHeaderAndTheCFiles) {
    const char* checks[] = {
        "#include \"q_defines.h\"",
        "#define _ENUM_VALUE_ STOP",
        "#define __etpu_engineinit32(address, value) value,",
        "#define __etpu_staticinit32(address, value) value,",
        "_Static_assert(::ETPUautodefinename(g24) == ::ETPUlocation(g24), \"g24\");",
        "_Static_assert(::ETPUautodefinename(c1) == ::ETPUlocation(c1), \"c1\");",
        "_Static_assert(::ETPUautodefinename(c1) + ::ETPUautodefinename(c1.b) == ::ETPUlocation(c1.b), "
        "\"c1.b\");",
        "_Static_assert(::ETPUautodefinename(e24) == ::ETPUlocation(e24), \"e24\");",
        "_Static_assert(::ETPUautodefinename(Tiny, count) == ::ETPUlocation(Tiny, count), \"count\");",
        "_Static_assert(::ETPUautodefinename(Cam, phase) == ::ETPUlocation(Cam, phase), \"phase\");",
        "_Static_assert(_GLOBAL_DATA_SIZE_ == ::ETPUglobaldatasize, \"global size\");",
        "_Static_assert(_ENGINE_DATA_SIZE_ == ::ETPUenginedatasize, \"engine size\");",
        "_Static_assert(_MISC_VALUE_ == ::ETPUmisc, \"misc\");",
        "_Static_assert(_ENTRY_TABLE_BASE_ADDR_ == ::ETPUentrybase, \"entry base\");",
        "_Static_assert(_CHANNEL_FRAME_1ETPU_BASE_ADDR == ::ETPUchanframebase(1), \"frames 1\");",
        "_Static_assert(_CHANNEL_FRAME_2ETPU_BASE_ADDR == ::ETPUchanframebase(2), \"frames 2\");",
        "_Static_assert(_FUNCTION_NUM_Cam_CamTable_ == ::ETPUfunctionnumber(Cam), \"function\");",
        "_Static_assert(_ENTRY_TABLE_TYPE_Cam_CamTable_ == ::ETPUentrytype(Cam), \"type\");",
        "_Static_assert(_FRAME_SIZE_Cam_ == ::ETPUfunctionframeram(Cam), \"frame\");",
        "_Static_assert(_FRAME_SIZE_Tiny_ == ::ETPUram(Tiny), \"frame\");",
        "_Static_assert(_GLOB_TAG_TYPE_SIZE_cfg_ == ::ETPUsizeof(cfg_t), \"cfg_t\");",
        "_Static_assert(_ENUM_VALUE_ == 6, \"literal\");",
        "static const unsigned int code_words[] = {::ETPUcode32};",
        "static const unsigned int global_words[] = {::ETPUglobalimage32};",
        "static const unsigned int engine_words[] = {::ETPUengineinit32};",
        "static const unsigned int cam_words[] = {::ETPUstaticinit32(Cam)};",
    };
    std::string records;
    for (const char* c : checks)
        records += "#pragma write c, (" + std::string(c) + ");\n";
    Build(records);
    Write("host.c", "#include <stdio.h>\n#include <string.h>\n#include \"pw_CPU.c\"\n#include \"q_idata.c\"\n"
                    "#include \"q_scm.c\"\n"
                    "#define SAME(a, b) (sizeof a <= sizeof b && memcmp(a, b, sizeof a) == 0)\n"
                    "int main(void) {\n"
                    "    _Static_assert(sizeof code_words == sizeof _SCM_code_mem_array, \"code\");\n"
                    "    _Static_assert(sizeof engine_words == sizeof _engine_mem_init, \"engine\");\n"
                    "    _Static_assert(sizeof cam_words == sizeof _Cam_frame_init, \"cam\");\n"
                    "    printf(\"%d %d %d %d\\n\", SAME(code_words, _SCM_code_mem_array),\n"
                    "           SAME(global_words, _global_mem_init), SAME(engine_words, _engine_mem_init),\n"
                    "           SAME(cam_words, _Cam_frame_init));\n"
                    "    return 0;\n}\n");
    const Run_Result built =
        RunProgram("/usr/bin/gcc", {"-Wall", "-Werror", "-std=c11", "host.c", "-o", "host"});
    ASSERT_EQ(built.code, 0) << built.console << "\n" << Read("pw_CPU.c");
    const Run_Result run = RunProgram(Path("host"), {});
    EXPECT_EQ(run.console, "1 1 1 1\n");
}

} // namespace pragma_write_program
