// Our decode table and disassembler against the cross tools' objdump: every opcode word, and every
// instruction of real programs built at build time.

#include "Cpu32_Listing.h"
#include "Cpu32_Test_Target.h"
#include "engine/cpu32_tpu/Cpu32_Tables.h"
#include "engine/framework/tests/Framework_Fakes.h"
#include "engine/framework/trace/Dis_Asm_Data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace in = cpu32_instr;
namespace oc = cpu32_class;
using cpu32_test::Cpu32_Fixture;
using cpu32_test::Cpu32_Test_Target;

// Its callers are compiled only when the cross tools or the built programs are there, hence
// maybe_unused. A file that cannot be opened gives an empty text, which the callers' size checks
// turn into a failure.
[[maybe_unused]] std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Owns a temporary folder from construction to destruction, so it must outlive whatever reads or
// writes files in it. A copy would remove the same folder a second time.
class Scratch_Folder {
public:
    Scratch_Folder() {
        char pattern[] = "/tmp/vrex_cpu32_XXXXXX";
        if (!::mkdtemp(pattern)) {
            ADD_FAILURE() << "no temporary folder";
        }
        path = pattern;
    }
    ~Scratch_Folder() {
        std::error_code ignored;
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path, ignored);
    }
    std::string File(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

#ifdef VREX_M68K_OBJDUMP

// Bytes per slot, which ties a word to its address: index 0x4E71 starts at 0x9CE20. The NOPs at
// the end of a slot bring objdump back into step before the next one, whatever length it gave the
// word under test.
constexpr uint32_t SLOT = 32;

// One opcode word per 32-byte slot: the word, three copies of the extension word, then NOPs.
void WriteSweep(const std::string& path, const std::vector<std::pair<uint16_t, uint16_t>>& words) {
    std::vector<uint8_t> bytes;
    bytes.reserve(words.size() * SLOT);
    for (const auto& [word, extension] : words) {
        const uint16_t slot[SLOT / 2] = {word,   extension, extension, extension, 0x4E71, 0x4E71,
                                         0x4E71, 0x4E71,    0x4E71,    0x4E71,    0x4E71, 0x4E71,
                                         0x4E71, 0x4E71,    0x4E71,    0x4E71};
        for (uint16_t w : slot) {
            // High byte first, the processor's byte order.
            bytes.push_back(static_cast<uint8_t>(w >> 8));
            bytes.push_back(static_cast<uint8_t>(w));
        }
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The mnemonic objdump gives at the start of each slot, by slot, from a listing without the raw bytes.
std::vector<std::string> SlotMnemonics(const std::string& listing, size_t slots) {
    std::vector<std::string> mnemonics(slots);
    size_t at = 0;
    while (at < listing.size()) {
        size_t end = listing.find('\n', at);
        if (end == std::string::npos) {
            end = listing.size();
        }
        // The search does not stop at the line's end, so a match beyond it belongs to a later line
        // and is refused below.
        const size_t colon = listing.find(":\t", at);
        if (colon != std::string::npos && colon < end) {
            const uint32_t address = static_cast<uint32_t>(std::strtoul(listing.c_str() + at, nullptr, 16));
            // Lines inside a slot are passed over. A slot at whose start no instruction begins
            // keeps its empty string, which ObjdumpDecodes counts as not decoded.
            if (address % SLOT == 0 && address / SLOT < slots) {
                const size_t start = colon + 2;
                // A mnemonic without operands has no space after it on its line, so the line's end
                // limits it.
                const size_t stop = std::min(listing.find(' ', start), end);
                mnemonics[address / SLOT] = listing.substr(start, stop - start);
            }
        }
        at = end + 1;
    }
    return mnemonics;
}

bool ObjdumpDecodes(const std::string& mnemonic) {
    return !mnemonic.empty() && mnemonic != ".short" && mnemonic != "(bad)";
}

// Takes the low six bits as an addressing mode and a register, and refuses address registers (mode
// 1) and mode 7 above 4. That leaves 6 modes of 8 registers and 5 forms of mode 7, 53 in all; with
// 8 data registers this makes the 424 words of CHK.L that the sweep expects.
bool DataEa(uint32_t w) {
    const uint32_t mode = (w >> 3) & 7;
    const uint32_t reg = w & 7;
    return mode != 1 && (mode != 7 || reg <= 4);
}

// The words the two decoders are known to see differently, by group.
enum Known : int {
    // For a word in no group. The OURS_ names are for words that only our table decodes, the
    // THEIRS_ names for words that only objdump decodes; SweepEveryWord holds each difference to
    // that direction.
    AGREE,
    OURS_CHK_LONG,
    OURS_BTST_IMMEDIATE,
    THEIRS_SUBQ_BYTE_AN,
    THEIRS_BTST_DN_IMMEDIATE,
    THEIRS_CMPI_PC,
    THEIRS_TST_IMMEDIATE,
    THEIRS_SWBEG,
    THEIRS_F_LINE,
};

// Names the group a word belongs to by its bits, without saying that the decoders really differ on
// it; the caller compares them. The masks leave out the fields that may vary, such as the register
// in bits 9 to 11.
Known KnownDifference(uint32_t w, bool ours) {
    if ((w & 0xF1C0) == 0x4100 && DataEa(w)) {
        return OURS_CHK_LONG;
    }
    if (w == 0x083C) {
        return OURS_BTST_IMMEDIATE;
    }
    if ((w & 0xF1F8) == 0x5108) {
        return THEIRS_SUBQ_BYTE_AN;
    }
    if ((w & 0xF1FF) == 0x013C) {
        return THEIRS_BTST_DN_IMMEDIATE;
    }
    // Three sizes with two PC-relative modes make six words, 0x0C3A and 0x0C3B among them. Size
    // bits of 11 are no size and are left out.
    if ((w & 0xFF00) == 0x0C00 && (w & 0xC0) != 0xC0 && ((w & 0x3F) == 0x3A || (w & 0x3F) == 0x3B)) {
        return THEIRS_CMPI_PC;
    }
    // Covers 0x4A3C, 0x4A7C and 0x4ABC. The second test keeps out 0x4AFC, the ILLEGAL instruction.
    if ((w & 0xFF3F) == 0x4A3C && (w & 0xC0) != 0xC0) {
        return THEIRS_TST_IMMEDIATE;
    }
    if (w == 0x4AFD) {
        return THEIRS_SWBEG;
    }
    // Only F-line words that our table refuses belong here. One that it accepts stays in AGREE, so
    // objdump has to accept it as well.
    if ((w >> 12) == 0xF && !ours) {
        return THEIRS_F_LINE;
    }
    return AGREE;
}

// objdump over the binary, and the mnemonic it gives at the start of each of its slots.
std::vector<std::string> ObjdumpSlots(const std::string& binary, const std::string& listing, size_t slots) {
    // Without -z objdump skips runs of zero bytes, and the slot of word 0x0000 with a zero
    // extension begins with one.
    const std::string command = std::string(VREX_M68K_OBJDUMP) +
                                " -z --no-show-raw-insn -D -b binary -m m68k:cpu32 '" + binary + "' > '" +
                                listing + "'";
    if (std::system(command.c_str()) != 0) {
        // An empty result makes the caller's size check fail, as this runs on another thread where
        // the test cannot simply be ended.
        return {};
    }
    return SlotMnemonics(ReadFile(listing), slots);
}

// Decodes all 65536 opcode words with both decoders and sorts each disagreement into a known group
// or the unexpected list. The words are written in ascending order, so a word is also its slot
// number and its index in each result.
void SweepEveryWord() {
    Scratch_Folder folder;
    // Whether objdump accepts some opcodes depends on the word that follows, so a word counts as
    // decoded if it is accepted with at least one of these.
    const uint16_t extensions[] = {0x0000, 0x1100, 0x0801};
    // One binary and one objdump run for each extension word, the runs side by side.
    std::vector<std::future<std::vector<std::string>>> runs;
    for (uint16_t extension : extensions) {
        std::vector<std::pair<uint16_t, uint16_t>> words;
        for (uint32_t w = 0; w < 65536; ++w) {
            words.emplace_back(static_cast<uint16_t>(w), extension);
        }
        const std::string name = "sweep_" + std::to_string(extension);
        WriteSweep(folder.File(name + ".bin"), words);
        // Each run has its own file names, so the threads share no files. The futures are declared
        // after the folder and so destroyed first; each waits for its thread, which keeps the
        // folder in place even when an ASSERT returns early.
        runs.push_back(std::async(std::launch::async, ObjdumpSlots, folder.File(name + ".bin"),
                                  folder.File(name + ".txt"), 65536));
    }
    // The word 0xF800 with the extension word of LPSTOP, besides.
    WriteSweep(folder.File("lpstop.bin"), {{0xF800, 0x01C0}});
    runs.push_back(std::async(std::launch::async, ObjdumpSlots, folder.File("lpstop.bin"),
                              folder.File("lpstop.txt"), 1));

    std::vector<std::vector<std::string>> mnemonics;
    // The first three runs match the extensions in order, and the fourth is the LPSTOP file. A
    // further extension word would shift these indexes.
    for (size_t i = 0; i < 3; ++i) {
        mnemonics.push_back(runs[i].get());
        ASSERT_EQ(mnemonics.back().size(), 65536u) << "objdump gave nothing";
    }
    const std::vector<std::string> lpstop = runs[3].get();
    ASSERT_EQ(lpstop.size(), 1u);

    std::map<Known, int32_t> differing;
    std::vector<std::string> unexpected;
    for (uint32_t w = 0; w < 65536; ++w) {
        const bool ours = Cpu32Decodes(Cpu32Decode(static_cast<uint16_t>(w)));
        bool theirs = false;
        for (const auto& run : mnemonics) {
            theirs = theirs || ObjdumpDecodes(run[w]);
        }
        const Known known = KnownDifference(w, ours);
        if (ours == theirs) {
            continue;
        }
        const bool oursOnlyGroup = known == OURS_CHK_LONG || known == OURS_BTST_IMMEDIATE;
        // A known word must also differ in its group's direction. 0x4AFD counts when only objdump
        // decodes it; if only our table did, it would be reported as unexpected.
        if (known == AGREE || oursOnlyGroup != ours) {
            char text[64];
            std::snprintf(text, sizeof text, "%04X ours %d objdump %s", w, ours ? 1 : 0,
                          mnemonics[0][w].c_str());
            unexpected.push_back(text);
            continue;
        }
        ++differing[known];
    }
    std::string shown;
    // At most 40 lines are shown, while the message gives the full count.
    for (size_t i = 0; i < unexpected.size() && i < 40; ++i) {
        shown += unexpected[i] + "\n";
    }
    EXPECT_TRUE(unexpected.empty()) << unexpected.size() << " words differ outside the known groups:\n"
                                    << shown;
    // Every known group is a real difference, CHK.L with all its 424 words.
    EXPECT_EQ(differing[OURS_CHK_LONG], 424);
    EXPECT_EQ(differing[OURS_BTST_IMMEDIATE], 1);
    // A group that no longer differs fails here, so an outdated exception cannot linger in
    // KnownDifference.
    for (Known group : {THEIRS_SUBQ_BYTE_AN, THEIRS_BTST_DN_IMMEDIATE, THEIRS_CMPI_PC, THEIRS_TST_IMMEDIATE,
                        THEIRS_SWBEG, THEIRS_F_LINE}) {
        EXPECT_GT(differing[group], 0) << group;
    }
    // 0xF800 is always LPSTOP here; objdump takes it for TBL unless the extension word is LPSTOP's.
    EXPECT_EQ(Cpu32Decode(0xF800).instruction, in::LPSTOP);
    for (const auto& run : mnemonics) {
        EXPECT_NE(run[0xF800], "lpstop");
    }
    EXPECT_EQ(mnemonics[0][0xF800].substr(0, 3), "tbl");
    EXPECT_EQ(lpstop[0], "lpstop");
}

#endif

#ifdef VREX_CPU32_PROGRAMS_DIR

// True when the mnemonics are the same, or one is the other with a size letter that the other omits.
bool SameMnemonic(const std::string& ours, const std::string& theirs) {
    if (ours == theirs) {
        return true;
    }
    // The longer text must have exactly one more letter, and that a size: "leal" matches "lea",
    // but "movew" never matches "moveb", as their lengths are equal.
    const auto sized = [](const std::string& longer, const std::string& shorter) {
        return longer.size() == shorter.size() + 1 && longer.compare(0, shorter.size(), shorter) == 0 &&
               std::string("bwl").find(longer.back()) != std::string::npos;
    };
    return sized(ours, theirs) || sized(theirs, ours);
}

// The first space ends the mnemonic. Register lists have spaces of their own, but these come later
// and stay in the tail.
std::string Head(const std::string& text) {
    return text.substr(0, text.find(' '));
}
std::string Tail(const std::string& text) {
    const size_t space = text.find(' ');
    return space == std::string::npos ? "" : text.substr(space + 1);
}

// Loads each program into a test target, disassembles at every address objdump lists and compares
// the normalised texts and the lengths. The addresses come from the listing, so a wrong length on
// our side does not throw off the lines after it.
void CompareRealPrograms() {
    const std::string dir = VREX_CPU32_PROGRAMS_DIR;
    std::vector<std::string> programs = {"forms"};
    for (const char* name : {"m68k_program", "eval_program", "dwarf_units", "coverage"}) {
        for (const char* level : {"O0", "O2", "Os"}) {
            // Four sources at three optimisation levels, with "forms", make 13 programs.
            programs.push_back(std::string(name) + "_" + level);
        }
    }
    int32_t compared = 0;
    for (const std::string& program : programs) {
        SCOPED_TRACE(program);
        // A new fixture for each program, so that the next one does not start on a target the last
        // has been loaded into.
        Cpu32_Fixture fixture;
        Cpu32_Test_Target& cpu = fixture.cpu();
        const std::string elf = dir + "/" + program + ".elf";
        int32_t loaded = 1;
        const std::string shown = fakes::CaptureScreen([&] { loaded = cpu.load_code(elf.c_str()); });
        ASSERT_EQ(loaded, 0) << shown;
        const std::vector<cpu32_listing::Objdump_Line> lines =
            cpu32_listing::ParseObjdump(ReadFile(elf + ".dis"));
        // Without this a missing or empty listing would pass, as there would be nothing to
        // compare.
        ASSERT_GT(lines.size(), 10u);
        std::vector<std::string> mismatches;
        for (const cpu32_listing::Objdump_Line& line : lines) {
            Dis_Asm_Data record;
            record.address = line.address;
            ASSERT_EQ(cpu.GetDisAsm().vda_OneOpcode(record), 0) << std::hex << line.address;
            const std::string ours = record.Text(Dis_Asm_Data::T_TEXT);
            // The first four hex digits are the opcode word, from which the decode table gives the
            // facts needed for the PC bases.
            const uint16_t word =
                static_cast<uint16_t>(std::strtoul(line.bytes.substr(0, 4).c_str(), nullptr, 16));
            const Cpu32RunTimeEntry& entry = Cpu32Decode(word);
            // A PC-relative operand counts from its own extension word: after the opcode, and
            // after the instruction's extension word if it has one. At 0x1000 that is 0x1002 or
            // 0x1004.
            const uint32_t sourceBase = line.address + 2 + (entry.extensionWord ? 2 : 0);
            // An immediate bit number takes one word before the destination's extension, so the
            // destination counts from 2 bytes later: 0x1004 at 0x1000 when there is no other
            // extension word.
            const uint32_t destinationBase = sourceBase + (entry.source == oc::BIT_IMMEDIATE ? 2 : 0);
            std::string theirs;
            std::string mine;
            bool same = false;
            // Where objdump sees no instruction it prints the bare word, so there is no text to
            // compare. Our side must then call it ILLEGAL and take just its 2 bytes.
            if (line.text.rfind(".short", 0) == 0) {
                mine = ours;
                theirs = line.text;
                same = entry.instruction == in::ILLEGAL && record.size == 2;
            } else {
                mine = cpu32_listing::NormaliseOurs(ours, line.address, sourceBase, destinationBase);
                theirs = cpu32_listing::NormaliseObjdump(line.text);
                // The mnemonics may differ by an omitted size letter, but operands and byte length
                // must match exactly.
                same = SameMnemonic(Head(mine), Head(theirs)) && Tail(mine) == Tail(theirs) &&
                       record.size == line.length;
            }
            ++compared;
            if (!same) {
                char at[16];
                std::snprintf(at, sizeof at, "%X", line.address);
                // The fields are the address, the bytes, both raw texts (ours first), both
                // normalised texts in the same order, and our length against objdump's.
                mismatches.push_back(std::string(at) + ": " + line.bytes + " | " + ours + " | " + line.text +
                                     " | " + mine + " | " + theirs + " | " + std::to_string(record.size) +
                                     "/" + std::to_string(line.length));
            }
        }
        std::string listed;
        for (size_t i = 0; i < mismatches.size() && i < 40; ++i) {
            listed += mismatches[i] + "\n";
        }
        EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " lines differ:\n" << listed;
    }
    // Counted over all programs together, so that the comparison cannot shrink to a few lines
    // without notice.
    EXPECT_GT(compared, 2000);
}

#endif

constexpr const char* kNoTools = "the m68k cross tools were not found when the build was configured";

TEST(Cpu32Objdump, EveryOpcodeWordDecodesAsObjdumpDecodesItBarTheKnownGroups) {
#ifdef VREX_M68K_OBJDUMP
    SweepEveryWord();
#else
    GTEST_SKIP() << kNoTools;
#endif
}

TEST(Cpu32Objdump, RealProgramsDisassembleAsObjdumpDisassemblesThem) {
#ifdef VREX_CPU32_PROGRAMS_DIR
    CompareRealPrograms();
#else
    GTEST_SKIP() << kNoTools;
#endif
}

} // namespace
