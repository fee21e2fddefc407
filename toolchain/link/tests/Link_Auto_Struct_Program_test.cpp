// The auto-struct header of the built ZELT_link on data that the built ZELT_cc compiled, as host code
// uses it: compiled for a little-endian host that numbers bit-fields from the least significant bit and
// for a big-endian one that numbers them from the most significant, each member's offset checked
// against the same link's debug information, and bit-fields set in the host landing on the bits the
// eTPU's own initial data gives them.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "toolchain/link/tests/Link_Test_Fixture.h"

namespace auto_struct_program {

using link_test::Run_Result;

// One debug entry. Attribute values are kept as the text readelf printed and are converted later
// by Number. The parent's name is empty for a top-level entry or an unnamed parent.
struct Die {
    std::string tag, parent;
    std::map<std::string, std::string> at;
};
// The DIEs of `readelf --debug-dump=info`: each tag with its attributes and its parent's name.
std::vector<Die> Dies(const std::string& listing) {
    static const std::regex head(R"(^ <(\d+)><[0-9a-f]+>: Abbrev Number: \d+ \((DW_TAG_\w+)\))");
    static const std::regex attribute(R"(^ +<[0-9a-f]+> +(DW_AT_\w+) *: (.*)$)");
    std::vector<Die> out;
    // Holds the name of the entry now open at each depth, so that a child can look up its parent
    // one level above.
    std::vector<std::string> names;
    std::istringstream in(listing);
    size_t depth = 0;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, head)) {
            depth = std::stoul(m[1]);
            // Resizing forgets the names of deeper entries already finished. The entry's own slot
            // is then cleared, or an unnamed entry would pass the name of its previous sibling on
            // to its children. The parent's name is already known here, because an entry's
            // attributes are printed before its children.
            names.resize(depth + 1);
            names[depth].clear();
            out.push_back({m[2], depth > 0 ? names[depth - 1] : "", {}});
        } else if (!out.empty() && std::regex_search(line, m, attribute)) {
            // Attributes belong to the entry last added. The test for an empty list keeps back()
            // from being called on lines printed before the first entry.
            out.back().at[m[1]] = m[2];
            if (m[1] == "DW_AT_name")
                names[depth] = m[2];
        }
    }
    return out;
}
// "(DW_OP_addr: 1c)" in hex; the engine- and frame-relative "(DW_OP_bregN (rN): 1)" and plain values
// in decimal.
long Number(const std::string& value) {
    // The base depends on the operation: "DW_OP_addr: 1c" gives 28, while "DW_OP_plus_uconst: 12"
    // gives 12.
    static const std::regex op(R"(\(DW_OP_(addr|plus_uconst|breg3[01] \(r3[01]\)): ([0-9a-f]+)\))");
    std::smatch m;
    if (std::regex_search(value, m, op))
        return std::stol(m[2], nullptr, m[1] == "addr" ? 16 : 10);
    // Base 0 accepts both decimal and 0x-prefixed text and stops at the first character that does
    // not fit. Text without a leading number throws, which fails the test.
    return std::stol(value, nullptr, 0);
}

// One loadable part of the ELF: where it starts in the file, its address in the target's memory
// and the bytes it has in the file.
struct Segment {
    uint32_t offset, address, size;
    bool code;
};
std::vector<Segment> Segments(const std::string& listing) {
    std::vector<Segment> out;
    // The columns of a LOAD row are file offset, virtual address, physical address, file size,
    // memory size, flags and alignment. The physical address and the memory size are matched but
    // not captured. An E among the flags marks code.
    static const std::regex load(
        R"(LOAD +0x([0-9a-f]+) 0x([0-9a-f]+) 0x[0-9a-f]+ 0x([0-9a-f]+) 0x[0-9a-f]+ ([RWE ]+?) +0x)");
    for (std::sregex_iterator it(listing.begin(), listing.end(), load), end; it != end; ++it)
        out.push_back({static_cast<uint32_t>(std::stoul((*it)[1], nullptr, 16)),
                       static_cast<uint32_t>(std::stoul((*it)[2], nullptr, 16)),
                       static_cast<uint32_t>(std::stoul((*it)[3], nullptr, 16)),
                       (*it)[4].str().find('E') != std::string::npos});
    return out;
}

// Lower-case hex padded to four digits, as in the header's bit-field unit names: 0x1c becomes
// "001c", giving _BF_UNIT_001c.
std::string Hex4(long v) {
    char text[8];
    std::snprintf(text, sizeof text, "%04lx", v);
    return text;
}

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class Auto_Struct_Program : public link_test::Link_Folder_Test {};

// Compiles and links real data, reads the true offsets from the debug information, and turns them
// into static assertions that two C compilers check against the generated header. Afterwards the
// bit-field values are compared with the initial data in the ELF.
TEST_F(Auto_Struct_Program, TheHeaderCompilesForBothBitOrdersAndMatchesTheDebugInformation) {
    // The initial values make the bit order visible. For f, 5 and 17 give 0xB1 if lo is in the
    // high bits and 0x8D if it is in the low ones. For wd, 9, 100 and 3 give 0x9C83 or 0x1E49 in
    // the same way.
    Write("data.c", "struct pair { int8 a; int24 b; };\n"
                    "union either { int32 w; int8 bytes[4]; };\n"
                    "struct flags { unsigned int8 lo : 3; unsigned int8 hi : 5; };\n"
                    "struct wide { unsigned int16 a : 4; unsigned int16 b : 7; unsigned int16 c : 5; };\n"
                    "int24 g24 = 0x123456;\nunsigned int24 ug24 = 0x654321;\nint8 g8;\n_Bool ready = 1;\n"
                    "struct pair p;\nunion either u;\nstruct flags f = { 5, 17 };\n"
                    "struct wide wd = { 9, 100, 3 };\nint24 table[3] = { 1, 2, 3 };\nint8 bytes[5];\n"
                    "struct pair pairs[2];\n"
                    "_ENGINE int24 e24;\n_ENGINE int8 e8;\n"
                    "_eTPU_class Frm\n{\n    int24 period;\n    int8 mode;\n    struct flags fl;\n"
                    "    _Bool on;\n    unsigned int16 w[2];\n};\n");
    const Run_Result compiled =
        RunProgram(VREX_BIN_DIR "/ZELT_cc", {"data.c", "-target=eTPU2", "-verb=0", "-out=data.eao"});
    ASSERT_EQ(compiled.code, 0) << compiled.console;
    // The assembler source is copied into the test's folder under the name used below. It supplies
    // the class Tiny, whose frame is checked along with that of Frm from data.c.
    std::ifstream in(VREX_TEST_DATA_DIR "/entry_class.sta", std::ios::binary);
    std::stringstream tiny;
    tiny << in.rdbuf();
    Write("tiny.sta", tiny.str());
    const Run_Result assembled = RunProgram(
        VREX_BIN_DIR "/ZELT_asm", {"tiny.sta", "-syntax=orv", "-target=eTPU2", "-verb=0", "-out=tiny.eao"});
    ASSERT_EQ(assembled.code, 0) << assembled.console;
    // Writing a file there makes the out folder exist before the link puts its results into it.
    Write("out/keep", "");
    const Run_Result link = Link({"data.eao", "tiny.eao", "-target=eTPU2", "-out=out/s", "-elfgd"});
    ASSERT_EQ(link.code, 0) << link.console;
    ASSERT_NE(link.console.find("Creating Auto-Struct file:\"out/s_struct.h\""), std::string::npos)
        << link.console;
    const std::string header = Read("out/s_struct.h");

    // Where the debug information puts each variable and member.
    const Run_Result info = RunProgram(VREX_READELF, {"--debug-dump=info", "out/s.elf"});
    ASSERT_EQ(info.code, 0) << info.console;
    std::map<std::string, long> at;               // variable -> its offset in its area
    std::map<std::string, long> member, byteSize; // "tag.member" -> byte offset; tag -> size
    for (const Die& d : Dies(info.console)) {
        // Entries without a name cannot be looked up later, so they are skipped.
        const auto name = d.at.find("DW_AT_name");
        if (name == d.at.end())
            continue;
        // A variable entry without a location, such as a declaration, has no offset to offer and
        // is left out. Members are stored under their parent's tag, so pair.a and wide.a do not
        // collide.
        if (d.tag == "DW_TAG_variable" && d.at.count("DW_AT_location"))
            at[name->second] = Number(d.at.at("DW_AT_location"));
        else if (d.tag == "DW_TAG_member" && d.at.count("DW_AT_data_member_location"))
            member[d.parent + "." + name->second] = Number(d.at.at("DW_AT_data_member_location"));
        else if ((d.tag == "DW_TAG_structure_type" || d.tag == "DW_TAG_union_type") &&
                 d.at.count("DW_AT_byte_size"))
            byteSize[name->second] = Number(d.at.at("DW_AT_byte_size"));
    }
    // The names are checked first because the [] lookups below would insert a missing one with
    // offset 0, and a wrong name would then look like data at address 0.
    for (const char* n : {"g24",
                          "ug24",
                          "g8",
                          "ready",
                          "p",
                          "u",
                          "f",
                          "wd",
                          "table",
                          "bytes",
                          "pairs",
                          "e24",
                          "e8",
                          "_Frm_OV613E_period_",
                          "_Frm_OV613E_mode_",
                          "_Frm_OV613E_fl_",
                          "_Frm_OV613E_on_",
                          "_Frm_OV613E_w_",
                          "_Frm_OV613E___STACKBASE_",
                          "_Tiny_OV613E_count_"})
        ASSERT_TRUE(at.count(n)) << n << "\n" << info.console;
    ASSERT_TRUE(member.count("pair.a") && member.count("pair.b") && byteSize.count("pair")) << info.console;

    // Each typedef the header made, with the offset of each of its members the debug information gives:
    // 24-bit data at the first byte of its word.
    struct Expect {
        const char* structure;
        std::string member;
        long offset;
    };
    const long pairSize = byteSize.at("pair");
    // Clears the two low bits. A 24-bit value at byte 13 lies in the word at 12, and 12 is the
    // offset its 32-bit member must have.
    auto word = [](long v) { return v & ~3L; };
    // Data of 8, 16 and 32 bits and bit-field units belong to the plain structures. A 24-bit value
    // appears in the _PSE structure and again in the signed or unsigned one that fits its type:
    // g24 in the signed, ug24 in the unsigned. Arrays of structs are flattened, so pairs_1_a lies
    // at the start of pairs, plus the size of one pair, plus the offset of a.
    const std::vector<Expect> expects = {
        {"etpu_if_GLOBAL_DATA", "g8", at["g8"]},
        {"etpu_if_GLOBAL_DATA", "p_a", at["p"] + member["pair.a"]},
        {"etpu_if_GLOBAL_DATA", "u_w", at["u"]},
        {"etpu_if_GLOBAL_DATA", "bytes", at["bytes"]},
        {"etpu_if_GLOBAL_DATA", "pairs_0_a", at["pairs"] + member["pair.a"]},
        {"etpu_if_GLOBAL_DATA", "pairs_1_a", at["pairs"] + pairSize + member["pair.a"]},
        {"etpu_if_GLOBAL_DATA", "_BF_UNIT_" + Hex4(at["f"]), at["f"]},
        {"etpu_if_GLOBAL_DATA", "_BF_UNIT_" + Hex4(at["wd"]), at["wd"]},
        {"etpu_if_GLOBAL_DATA", "_BF_UNIT_" + Hex4(at["ready"]), at["ready"]},
        {"etpu_if_GLOBAL_DATA_PSE", "g24", word(at["g24"])},
        {"etpu_if_GLOBAL_DATA_PSE", "ug24", word(at["ug24"])},
        {"etpu_if_GLOBAL_DATA_PSE", "p_b", word(at["p"] + member["pair.b"])},
        {"etpu_if_GLOBAL_DATA_PSE", "table", word(at["table"])},
        {"etpu_if_GLOBAL_DATA_PSE", "pairs_0_b", word(at["pairs"] + member["pair.b"])},
        {"etpu_if_GLOBAL_DATA_PSE", "pairs_1_b", word(at["pairs"] + pairSize + member["pair.b"])},
        {"etpu_if_GLOBAL_DATA_signedPSE", "g24", word(at["g24"])},
        {"etpu_if_GLOBAL_DATA_signedPSE", "p_b", word(at["p"] + member["pair.b"])},
        {"etpu_if_GLOBAL_DATA_signedPSE", "table", word(at["table"])},
        {"etpu_if_GLOBAL_DATA_signedPSE", "pairs_0_b", word(at["pairs"] + member["pair.b"])},
        {"etpu_if_GLOBAL_DATA_signedPSE", "pairs_1_b", word(at["pairs"] + pairSize + member["pair.b"])},
        {"etpu_if_GLOBAL_DATA_unsignedPSE", "ug24", word(at["ug24"])},
        {"etpu_if_ENGINE_DATA", "e8", at["e8"]},
        {"etpu_if_ENGINE_DATA_PSE", "e24", word(at["e24"])},
        {"etpu_if_ENGINE_DATA_signedPSE", "e24", word(at["e24"])},
        {"etpu_if_Frm_CHANNEL_FRAME", "mode", at["_Frm_OV613E_mode_"]},
        {"etpu_if_Frm_CHANNEL_FRAME", "w", at["_Frm_OV613E_w_"]},
        {"etpu_if_Frm_CHANNEL_FRAME", "_BF_UNIT_" + Hex4(at["_Frm_OV613E_fl_"]), at["_Frm_OV613E_fl_"]},
        {"etpu_if_Frm_CHANNEL_FRAME", "_BF_UNIT_" + Hex4(at["_Frm_OV613E_on_"]), at["_Frm_OV613E_on_"]},
        {"etpu_if_Frm_CHANNEL_FRAME_PSE", "period", word(at["_Frm_OV613E_period_"])},
        {"etpu_if_Frm_CHANNEL_FRAME_PSE", "__STACKBASE", word(at["_Frm_OV613E___STACKBASE_"])},
        {"etpu_if_Frm_CHANNEL_FRAME_signedPSE", "period", word(at["_Frm_OV613E_period_"])},
        {"etpu_if_Frm_CHANNEL_FRAME_signedPSE", "__STACKBASE", word(at["_Frm_OV613E___STACKBASE_"])},
        {"etpu_if_Tiny_CHANNEL_FRAME_PSE", "count", word(at["_Tiny_OV613E_count_"])},
        {"etpu_if_Tiny_CHANNEL_FRAME_signedPSE", "count", word(at["_Tiny_OV613E_count_"])},
    };
    // Every named member of every structure is one of these.
    std::map<std::string, std::set<std::string>> listed, expectedMembers;
    // Grouping the rows by structure gives the complete member list of each, to be compared as a
    // set with what the header declares.
    for (const Expect& e : expects)
        expectedMembers[e.structure].insert(e.member);
    {
        // Matches a member line and captures its name without any array bounds. Lines that fit
        // none of the three patterns are passed over.
        static const std::regex scalar(R"(^\tetpu_if_\w+\t\t\t\t(\w+)(\[\d+\])*;$)");
        static const std::regex unit(R"(^\t\} (_BF_UNIT_[0-9a-f]{4});$)");
        // A typedef's name stands at its closing brace, after its members, so members are
        // collected until this line and then filed under that name.
        static const std::regex close(R"(^\} (etpu_if_\w+);$)");
        std::set<std::string> members;
        std::istringstream lines(header);
        for (std::string line; std::getline(lines, line);) {
            std::smatch m;
            if (std::regex_match(line, m, scalar) || std::regex_match(line, m, unit)) {
                members.insert(m[1]);
            } else if (std::regex_match(line, m, close)) {
                listed[m[1]] = members;
                members.clear();
            }
        }
    }
    // The loop below visits the structures found in the header, so one that is missing there would
    // go unnoticed without this comparison. It has to come first, because the [] in the loop adds
    // an entry for an unknown structure.
    EXPECT_EQ(listed.size(), expectedMembers.size());
    for (const auto& [structure, members] : listed)
        EXPECT_EQ(members, expectedMembers[structure]) << structure;
    // The basic types are defined ahead of the header because it uses them without declaring them.
    // It is included twice to show that a second inclusion does no harm.
    std::string checks = "#include <stddef.h>\n"
                         "typedef signed char etpu_if_sint8;\ntypedef unsigned char etpu_if_uint8;\n"
                         "typedef signed short etpu_if_sint16;\ntypedef unsigned short etpu_if_uint16;\n"
                         "typedef signed int etpu_if_sint32;\ntypedef unsigned int etpu_if_uint32;\n"
                         "#include \"out/s_struct.h\"\n#include \"out/s_struct.h\"\n";
    static const std::regex typedefName(R"(\n\} (etpu_if_\w+);\n)");
    std::set<std::string> made;
    for (std::sregex_iterator it(header.begin(), header.end(), typedefName), end; it != end; ++it)
        made.insert((*it)[1]);
    // The names must match exactly. There is an unsigned variant for global data alone, because
    // ug24 is the only unsigned 24-bit variable in the sources.
    EXPECT_EQ(made, (std::set<std::string>{
                        "etpu_if_GLOBAL_DATA", "etpu_if_GLOBAL_DATA_PSE", "etpu_if_GLOBAL_DATA_signedPSE",
                        "etpu_if_GLOBAL_DATA_unsignedPSE", "etpu_if_ENGINE_DATA", "etpu_if_ENGINE_DATA_PSE",
                        "etpu_if_ENGINE_DATA_signedPSE", "etpu_if_Frm_CHANNEL_FRAME",
                        "etpu_if_Frm_CHANNEL_FRAME_PSE", "etpu_if_Frm_CHANNEL_FRAME_signedPSE",
                        "etpu_if_Tiny_CHANNEL_FRAME_PSE", "etpu_if_Tiny_CHANNEL_FRAME_signedPSE"}))
        << header;
    // The header states the size it expects of each structure in a macro, and the compiler's own
    // layout must agree with it.
    for (const std::string& t : made)
        checks += "_Static_assert(sizeof(" + t + ") == " + t + "_EXPECTED_SIZE, \"" + t + "\");\n";
    // A wrong offset stops the compilation, with the structure and member as the message. Both
    // hosts compile the same file of checks.
    for (const Expect& e : expects)
        checks += "_Static_assert(offsetof(" + std::string(e.structure) + ", " + e.member +
                  ") == " + std::to_string(e.offset) + ", \"" + e.structure + " " + e.member + "\");\n";
    Write("checks.h", checks);

    // The eTPU's own initial bytes of the bit-field units, from the ELF's data segment.
    const Run_Result listing = RunProgram(VREX_READELF, {"-l", "out/s.elf"});
    ASSERT_EQ(listing.code, 0) << listing.console;
    const std::string elf = Read("out/s.elf");
    std::vector<uint8_t> data;
    // Code and data are separate memories that can both start at address 0, so the address alone
    // does not pick out the data segment. As this one starts at 0, a global variable's address is
    // also its index in data.
    for (const Segment& s : Segments(listing.console))
        if (!s.code && s.address == 0)
            data.assign(elf.begin() + s.offset, elf.begin() + s.offset + s.size);
    // The segment must reach past both bytes of wd before they are indexed.
    ASSERT_GT(data.size(), static_cast<size_t>(at["wd"] + 1)) << listing.console;
    const uint32_t fByte = data[static_cast<size_t>(at["f"])];
    // The eTPU stores the high byte first, so bytes 0x12 and 0x34 make the unit 0x1234.
    const uint32_t wdWord =
        data[static_cast<size_t>(at["wd"])] << 8 | data[static_cast<size_t>(at["wd"] + 1)];
    const uint32_t readyByte = data[static_cast<size_t>(at["ready"])];
    // A unit of zero would equal an untouched, zeroed host object and prove nothing about the
    // position of the bits.
    ASSERT_TRUE(fByte != 0 && wdWord != 0 && readyByte != 0) << "the units hold initial values";

    const std::string f = "_BF_UNIT_" + Hex4(at["f"]), w = "_BF_UNIT_" + Hex4(at["wd"]),
                      r = "_BF_UNIT_" + Hex4(at["ready"]);
    // The same initialiser serves both hosts, with the values that data.c gives f, wd and ready.
    const std::string fields = "." + f + "._BF = { .f_lo = 5, .f_hi = 17 }, ." + w +
                               "._BF = { .wd_a = 9, .wd_b = 100, .wd_c = 3 }, ." + r +
                               "._BF = { .ready = 1 }";
    // Fills the units in two ways, by assigning members at run time and by a static initialiser,
    // and prints each unit as one number. Comparing numbers leaves the host's byte order out of
    // it, so what is tested is the place of the bits within a unit.
    Write("host.c", "#include <stdio.h>\n#include \"checks.h\"\n"
                    "static const etpu_if_GLOBAL_DATA init = { " +
                        fields +
                        " };\n"
                        "int main(void) {\n    etpu_if_GLOBAL_DATA d = { 0 };\n"
                        "    d." +
                        f + "._BF.f_lo = 5;\n    d." + f +
                        "._BF.f_hi = 17;\n"
                        "    d." +
                        w + "._BF.wd_a = 9;\n    d." + w + "._BF.wd_b = 100;\n    d." + w +
                        "._BF.wd_c = 3;\n"
                        "    d." +
                        r +
                        "._BF.ready = 1;\n"
                        "    printf(\"%x %x %x %x %x %x\\n\", d." +
                        f + "._UNIT, d." + w + "._UNIT, d." + r + "._UNIT, init." + f + "._UNIT, init." + w +
                        "._UNIT, init." + r +
                        "._UNIT);\n"
                        "    return 0;\n}\n");
    // The macro selects the layout for bit-fields numbered from the least significant bit. With
    // -Werror, a mere warning in the generated header also fails the test.
    const Run_Result built = RunProgram(
        "/usr/bin/gcc", {"-Wall", "-Werror", "-std=c11", "-DLSB_BITFIELD_ORDER", "host.c", "-o", "host"});
    ASSERT_EQ(built.code, 0) << built.console << "\n" << header;
    const Run_Result run = RunProgram(Path("host"), {});
    ASSERT_EQ(run.code, 0) << run.console;
    char expected[64];
    // The three values appear twice, once for the assigned object and once for the initialised
    // one.
    std::snprintf(expected, sizeof expected, "%x %x %x %x %x %x\n", fByte, wdWord, readyByte, fByte, wdWord,
                  readyByte);
    EXPECT_EQ(run.console, expected);

    // The big-endian host: the same checks, and the bytes of the initialised object are the eTPU's.
    Write("target.c", "#include \"checks.h\"\nconst etpu_if_GLOBAL_DATA init = { " + fields + " };\n");
    // The file is compiled but not linked or run, since the code is for another processor. What
    // the compiler laid out is read from the object file instead.
    const Run_Result cross =
        RunProgram("/usr/bin/m68k-linux-gnu-gcc", {"-Wall", "-Werror", "-std=c11", "-DMSB_BITFIELD_ORDER",
                                                   "-c", "target.c", "-o", "target.o"});
    ASSERT_EQ(cross.code, 0) << cross.console << "\n" << header;
    // A constant initialised object is placed in .rodata, and as init is the sole one in target.c,
    // offsets in the dump are offsets in the structure.
    const Run_Result dump =
        RunProgram("/usr/bin/m68k-linux-gnu-objdump", {"-s", "-j", ".rodata", "target.o"});
    ASSERT_EQ(dump.code, 0) << dump.console;
    std::vector<uint32_t> bytes;
    // A row is an address followed by up to four groups of hex digits, each with one space after
    // it. The text column comes after a wider gap, so its characters are not taken for data.
    static const std::regex row(R"(^ [0-9a-f]{4} ((?:[0-9a-f]{2,8} ){1,4}))");
    std::istringstream lines(dump.console);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, row))
            continue;
        // Each group is cut into pairs of digits, so "0102" adds the bytes 0x01 and 0x02 in
        // address order.
        std::istringstream groups(m[1].str());
        for (std::string g; groups >> g;)
            for (size_t k = 0; k + 1 < g.size(); k += 2)
                bytes.push_back(static_cast<uint32_t>(std::stoul(g.substr(k, 2), nullptr, 16)));
    }
    ASSERT_GT(bytes.size(), static_cast<size_t>(at["wd"] + 1)) << dump.console;
    // Both sides are indexed by the same global address, so this checks the position of the units
    // as well as the bits in them. wd takes two bytes, and both are compared.
    for (const long a : {at["f"], at["wd"], at["wd"] + 1, at["ready"]})
        EXPECT_EQ(bytes[static_cast<size_t>(a)], data[static_cast<size_t>(a)]) << "byte " << a << "\n"
                                                                               << dump.console;
    // The initialiser names three units, so C sets the rest of the object to zero. A nonzero byte
    // elsewhere would mean that a field had landed outside its unit.
    for (size_t a = 0; a < bytes.size(); ++a) {
        if (a != static_cast<size_t>(at["f"]) && a != static_cast<size_t>(at["wd"]) &&
            a != static_cast<size_t>(at["wd"] + 1) && a != static_cast<size_t>(at["ready"])) {
            EXPECT_EQ(bytes[a], 0u) << "byte " << a;
        }
    }
}

} // namespace auto_struct_program
