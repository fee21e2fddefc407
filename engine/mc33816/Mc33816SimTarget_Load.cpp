// Code loading with the generated header, and the configuration files of binary digits.

#include "common/CCRC32.h"
#include "common/File_Name.h"
#include "common/Screen.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/mc33816/Mc33816SimTarget.h"
#include "engine/scripting/Settings.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// Image size in bytes, two for each 16-bit code word.
constexpr uint32_t kCodeBytes = 2 * Mc33816SimTarget::CODE_WORDS;
constexpr uint32_t kCodeLabelKind = 45;

constexpr const char* kHeaderTitle = "// Orvanta GENERATED AUTO HEADER FILE FOR THE MC33816.";
// Format string for the word count, the high half and the low half of the checksum, in that order,
// so a literal percent sign here must be doubled. kHeaderLabels goes through fputs and needs no
// such care.
constexpr const char* kHeaderValues =
    "\n\n// Write this to 'Code_width'\n#define  _OV816AH_CODE_WIDTH_         0x%04X\n\n// Write this to "
    "'Checksum_h'\n#define  _OV816AH_CHECKSUM_HIGH_      0x%04X\n\n// Write this to 'Checksum_l'\n#define  "
    "_OV816AH_CHECKSUM_LOW_       0x%04X\n";
constexpr const char* kHeaderLabels =
    "\n// LABEL ADDRESSES\n// Label addresses initialize entry points (UcX_entry_point)\n// and the "
    "following "
    "Interrupt Service Routine address regisers:\n//    - Diag_routine_addr\n//    - "
    "Driver_disabled_routine_addr\n//    - Sw_interrupt_routine_addr\n// NOTE1:      labels addresses use "
    "BYTE "
    "addressing\n//             whereas the registers use WORD addresses!\n// THEREFORE:  right shift the "
    "addrss one bit position\n//             to form the word address as follows:\n// *(Uc1_entry_point_pnt) "
    "= _OV816CL_My_entry_point >> 1;\n// NOTE2:      Interrupt addresses are specified with just 6 bits!\n// "
    "THEREFORE:  It is recommended to check the size of the 'label define'\n//             as follows:\n// "
    "#if "
    "_OV816CL_My_software_interrupt_handler_ >= 0x80\n// #error The ISR address is beyond the valid (first "
    "64 "
    "instructions) range\n// #endif\n// ALTERNATIVELY (Simulator):\n// "
    "verify_pd816_isr_valid(_OV816CL_My_software_interrupt_handler_);\n";

// Both bounds are even byte addresses in SPI_SPACE, and last is the address of the final word, not
// one past it.
struct Config_File_Row {
    uint32_t first;
    uint32_t last;
    const char* name;
};
// Row 0 must stay first, since it is the one MakeConfigFiles writes when it is asked for a single
// file.
constexpr Config_File_Row kConfigFiles[7] = {
    {0x000, 0x07E, "dram1.cfg"},           {0x080, 0x0FE, "dram2.cfg"},
    {0x200, 0x224, "ch1_config_reg.cfg"},  {0x240, 0x264, "ch2_config_reg.cfg"},
    {0x280, 0x2D6, "diag_config_reg.cfg"}, {0x300, 0x356, "io_config_reg.cfg"},
    {0x380, 0x3BC, "main_config_reg.cfg"},
};
// Register 0x1C9 has nothing behind it.
constexpr uint32_t kSkippedByte = 0x392;
// Capacity of the read buffers. The longest row, 0x000 to 0x07E, needs 128 bytes.
constexpr uint32_t kMaxRowBytes = 512;

// Register reads of the dump leave every register as it was.
class Quiet_Reads {
public:
    explicit Quiet_Reads(Mc33816RegisterFile& regs) : m_regs(regs), m_old(regs.quietReads) {
        regs.quietReads = 1;
    }
    // Puts back the saved value instead of 0, so a guard inside another one does not end the quiet
    // state early.
    ~Quiet_Reads() { m_regs.quietReads = m_old; }
    Quiet_Reads(const Quiet_Reads&) = delete;
    Quiet_Reads& operator=(const Quiet_Reads&) = delete;

private:
    Mc33816RegisterFile& m_regs;
    uint8_t m_old;
};

} // namespace

// A failed load_code returns its own code before the header or signaturePending is touched.
// Afterwards 1 means that the image could not be read back in full, yet the header is still
// written.
int32_t Mc33816SimTarget::vtt_LoadCode(const char* path) {
    const int32_t loaded = load_code(path);
    if (loaded != 0) {
        return loaded;
    }
    int32_t result = 0;
    File_Name executable;
    executable.set(path);
    File_Name named;
    named.append_name(executable, "_defines");
    File_Name header;
    header.replace_ext(named, "h");

    Top_Mem_Map& map = GetMemMap();
    // The clamp keeps the checksum within the image, and the halving drops an odd last byte: an
    // extent of 5 gives 2 words.
    const uint32_t n = std::min<uint32_t>(map.GetCodeExtent(), kCodeBytes);
    const uint32_t words = n / 2;
    uint8_t bytes[kCodeBytes] = {};
    uint8_t faults[kCodeBytes] = {};
    uint32_t crc = 0;
    // The whole code space is read, not just n bytes, so words past a shorter program are
    // refreshed too. If the read fails, m_codeImage keeps its former content and crc stays 0.
    if (map.vmm_ReadImage(0, kCodeBytes, PROGRAM_SPACE, bytes, faults) == 0) {
        for (uint32_t w = 0; w < static_cast<uint32_t>(CODE_WORDS); ++w) {
            // The high byte comes first in memory: 0x12, 0x34 becomes 0x1234.
            m_codeImage[w] = static_cast<uint16_t>(bytes[2 * w] << 8 | bytes[2 * w + 1]);
        }
        crc = CCRC32::CrcOfWords(m_codeImage.data(), static_cast<int32_t>(words));
        // Faults count only within the loaded n bytes; those beyond the end of the code are
        // ignored.
        for (uint32_t b = 0; b < n; ++b) {
            if (faults[b]) {
                result = 1;
                break;
            }
        }
    } else {
        // A checksum of 0 would pass for the code's own: the load is not a success.
        result = 1;
    }
    if (result != 0) {
        TheScreen().InternalError("Unknown CRC Calculation error", "");
    }

    // A header that cannot be opened is skipped and leaves the result as it is.
    if (FILE* file = header.open("w")) {
        std::fputs(kHeaderTitle, file);
        std::fprintf(file, kHeaderValues, words, crc >> 16, crc & 0xFFFFu);
        std::fputs(kHeaderLabels, file);
        const SymbolTableManager& symbols = GetSymbolTables();
        // The index is the cursor of the symbol walk and must be initialised before the first Next
        // call.
        int32_t index = 0;
        symbols.InitGlobalSymbolLoop(index);
        std::string macro;
        while (const Symbol* symbol = symbols.NextGlobalSymbolOfKind(index, kCodeLabelKind)) {
            // A label Start becomes _OV816CL_Start_, padded to 60 columns so that the addresses
            // line up.
            macro = "#define  _OV816CL_";
            macro += symbol->m_name ? symbol->m_name : "";
            macro += '_';
            std::fprintf(file, "%-60s 0x%04X\n", macro.c_str(), static_cast<uint32_t>(symbol->m_location));
        }
        std::fclose(file);
    }
    m_chan->signaturePending = 1;
    return result;
}

// With all set, path is a directory that receives the seven files; otherwise it names the one file
// to write. The first file that fails to open ends the run with 1, and files already written stay.
int32_t Mc33816SimTarget::MakeConfigFiles(const char* path, int32_t all) {
    File_Name base;
    base.set(path ? path : "");
    if (!base.is_absolute()) {
        TheSettings().MakeFullPath(base);
    }
    // The row names are appended directly to this path, so it has to end in a separator.
    if (all) {
        base.add_trailing_slash();
    }
    const int32_t rows = all ? 7 : 1;
    // Sixteen digits and a newline. fwrite gets the length, so no terminator is needed.
    std::string line(17, '\0');
    for (int32_t r = 0; r < rows; ++r) {
        const Config_File_Row& row = kConfigFiles[r];
        File_Name target;
        if (all) {
            target.set((std::string(base.path()) + row.name).c_str());
        } else {
            target.copy(base);
        }
        FILE* file = target.open("w");
        if (!file) {
            TheScreen().Error("Unable to open the following configuration file for writing\n", target.path());
            return 1;
        }
        // The 2 adds the final word: 0x200 to 0x224 is 0x26, or 38 bytes and 19 lines.
        const uint32_t length = row.last - row.first + 2;
        if (length > kMaxRowBytes) {
            TheScreen().FatalInternalError(
                "Configuration file table row length too long, Mc33816SimTarget::MakeConfigFiles();", "");
        }
        // The loop below takes bytes in pairs, so an odd length would pair the last byte with one
        // that was not read.
        if (length & 1u) {
            TheScreen().FatalInternalError(
                "Configuration file table not a WORD length, Mc33816SimTarget::MakeConfigFiles();", "");
        }
        uint8_t bytes[kMaxRowBytes] = {};
        uint8_t faults[kMaxRowBytes] = {};
        {
            Quiet_Reads quiet(*m_regs);
            GetMemMap().vmm_ReadImage(row.first, length, SPI_SPACE, bytes, faults);
        }
        for (uint32_t offset = 0; offset < length; offset += 2) {
            // The skipped word gets no line at all, not a line of zeros, so the main row of 31
            // words yields 30 lines.
            if (row.first + offset == kSkippedByte) {
                continue;
            }
            // A byte that faulted counts as 0 while its neighbour is kept: a faulted high byte
            // with 0x5C gives 0x005C.
            const uint32_t value =
                (faults[offset] ? 0u : bytes[offset]) << 8 | (faults[offset + 1] ? 0u : bytes[offset + 1]);
            // The most significant bit is written first, so 0x8001 starts and ends with a 1.
            for (int32_t bit = 0; bit < 16; ++bit) {
                line[static_cast<size_t>(bit)] = (value >> (15 - bit)) & 1u ? '1' : '0';
            }
            line[16] = '\n';
            std::fwrite(line.data(), 1, 17, file);
        }
        std::fclose(file);
    }
    return 0;
}
