/*
 * Walks a script from its first command to its last and writes a text file of SPI calls between
 * commented copies of the script's lines. Export moves two cursors in step: the script object's
 * current command and the read position in the script's source file. For each command it first
 * copies the source lines up to the command's own, then writes the matching call, if there is one.
 * Commands it cannot express lead to screen warnings, not to failure. The script object belongs to
 * the caller, so each exit closes the opened files and puts the script back where it stood.
 */
#include "engine/mc33816/Mc33816SpiCmdExporter.h"

#include "common/File_Name.h"
#include "common/Screen.h"
#include "engine/scripting/Script_Command_Table.h"
#include "engine/scripting/TopScriptHelper.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kSpiSpace = 0x10;
constexpr uint32_t kDataSpace = 0x20;
constexpr uint32_t kPinsSpace = 0x80;
constexpr uint32_t kChipSelect = 4;
constexpr int32_t kFirstStartPin = 16;
constexpr int32_t kIrqbPin = 26;
// Indexed by pin number minus kFirstStartPin: pin 16 is START1, 22 is FLAG0 and 25 is DRVEN.
constexpr const char* kWritablePins[10] = {"START1", "START2", "START3", "START4", "START5",
                                           "START6", "FLAG0",  "FLAG1",  "FLAG2",  "DRVEN"};

// One whole line without its line end; false at the end of the file.
bool ReadLine(FILE* file, std::string& line) {
    line.clear();
    // An int, not a char, so that EOF stays distinct from a byte of value 0xFF.
    int c = 0;
    while ((c = std::fgetc(file)) != EOF && c != '\n') {
        line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    // A last line without a line end still counts; the call after it returns false.
    return c != EOF || !line.empty();
}

std::string NameAndExtension(const char* path) {
    File_Name name;
    name.set(path ? path : "");
    char text[File_Name::max_path() + 1] = {};
    name.get_name_ext(text, sizeof text);
    return text;
}

} // namespace

Mc33816SpiCmdExporter::Mc33816SpiCmdExporter(const char* outputPath, int32_t subId)
    : m_outputPath(outputPath ? outputPath : ""), m_subId(subId) {}

int32_t Mc33816SpiCmdExporter::Export(TopScriptHelper& script, const char* channel1Image,
                                      const char* channel2Image, int32_t channel2CoreA,
                                      int32_t channel2CoreB) {
    Screen& screen = TheScreen();
    // Must be taken before Rewind, which loses the position that restore later looks for.
    Script_Instruction* const resume = script.GetCurrentInstruction();
    script.Rewind();
    File_Name scriptFile;
    scriptFile.set(script.GetFileName());
    if (!scriptFile.is_absolute()) {
        screen.Warning(
            "A fully qualified path is required\nfor the script commands file\nwhen creating the SPI "
            "commands file.",
            "");
    }
    File_Name output;
    output.set(m_outputPath.c_str());
    if (!output.is_absolute()) {
        // A relative output path is resolved against the script's folder, not the current
        // directory.
        File_Name folder = scriptFile;
        folder.strip_name();
        output.combine(folder, m_outputPath.c_str());
    }
    // Steps from the start until the remembered command is current. It also stops at the last
    // command, so it ends even if the remembered one is not met.
    auto restore = [&] {
        script.Rewind();
        while (resume != nullptr && !script.IsCurrentInstruction(resume) && script.GetCurrentInstruction() &&
               script.GetCurrentInstruction()->Next()) {
            script.Advance();
        }
    };
    FILE* out = output.open("w");
    if (out == nullptr) {
        screen.Error("Unable to open the SPI Command File for writing\n\n", output.path());
        restore();
        return 1;
    }
    FILE* in = scriptFile.open("r");
    if (in == nullptr) {
        screen.Error("Unable to open the Script Command File for reading\n\n", scriptFile.path());
        std::fclose(out);
        restore();
        return 1;
    }
    std::fprintf(out, "spi_load_code(\"%s\",\"%s\");\n", NameAndExtension(channel1Image).c_str(),
                 NameAndExtension(channel2Image).c_str());

    bool warnedUnsupported = false;
    // Names only the first unsupported command; the flag is shared by all command kinds, so one
    // export gives at most one such warning.
    auto unsupported = [&](const char* name) {
        if (!warnedUnsupported) {
            screen.Warning("Unsupported script command for SPI export:\n\n", name);
            warnedUnsupported = true;
        }
    };
    // A data RAM address belongs to the channel of the command's target.
    auto wordAddress = [&](uint32_t space, uint32_t address) {
        if (space == kDataSpace) {
            const int32_t target = script.GetTargetIndex();
            if (target == channel2CoreA || target == channel2CoreB) {
                address += 0x80;
            }
        } else if (space != kSpiSpace) {
            screen.Warning("Unsupported memory space encountered", "");
        }
        return address / 2;
    };
    int32_t linesRead = 0;
    std::string line;
    bool more = true;
    for (Script_Instruction* at = script.GetCurrentInstruction(); at != nullptr;
         at = script.GetCurrentInstruction()) {
        // The source line counts from 0 and linesRead from 1, hence the + 1.
        const int32_t commandLine = script.GetSourceLine() + 1;
        while (more && linesRead < commandLine) {
            if (!ReadLine(in, line)) {
                more = false;
                break;
            }
            ++linesRead;
            const size_t start = line.find_first_not_of(" \t");
            const char* text = start == std::string::npos ? "" : line.c_str() + start;
            if (*text == '\0') {
                std::fputs("\n", out);
                if (linesRead == commandLine) {
                    screen.Warning("A script line is a blank line???", "");
                }
            } else if (linesRead == commandLine) {
                std::fprintf(out, "   //[@@%03d@@] %s\n", linesRead, text);
            } else if (std::strncmp(text, "//", 2) == 0) {
                std::fprintf(out, "          %s\n", text);
            } else {
                // Text before the command's line that is not yet a comment gets slashes, so that
                // it cannot be taken for a call.
                std::fprintf(out, "          //%s\n", text);
            }
        }
        switch (script.GetCommandId()) {
        case CMD_CLEAR_ERROR_ID:
        case CMD_VERIFY_ERROR_ID:
        case CMD_SET_CPU_FREQUENCY:
        case CMD_SET_CLK_PERIOD:
        case CMD_SYSTEM:
        case CMD_EXIT:
        case CMD_PRINT:
        case CMD_ONE_SHOT_MESSAGE_SUPPRESS:
        case CMD_CREATE_ALL_CONFIG_FILES:
        case CMD_CREATE_DRAM_CONFIG_FILE:
        case CMD_CREATE_SPI_COMMANDS_FILE:
            // These write no call; their script line is already in the output as a comment.
            break;
        case CMD_MODIFY_MEM_U8:
        case CMD_VERIFY_MEM_U8:
            if (script.GetIntArg(0) != kPinsSpace) {
                unsupported(script.GetCommandName());
            }
            break;
        case CMD_MODIFY_MEM_U16: {
            // Entry 0 is unused, so that operations 1 to 3 index the table directly.
            static constexpr const char* kCalls[4] = {nullptr, "spi_write_mem", "spi_clr_mem_bits",
                                                      "spi_set_mem_bits"};
            const uint32_t address = wordAddress(script.GetIntArg(0), script.GetIntArg(1));
            const uint32_t operation = script.GetIntArg(2);
            if (operation < 1 || operation > 3) {
                screen.Warning("Unsupported MODIFY_MEM_U16 operation", "");
                break;
            }
            std::fprintf(out, "%s(0x%04X,0x%X,0x%03X); // value, chip_select, address\n", kCalls[operation],
                         script.GetIntArg(3), kChipSelect, address);
            break;
        }
        case CMD_VERIFY_MEM_U16: {
            const uint32_t address = wordAddress(script.GetIntArg(0), script.GetIntArg(1));
            // The script holds the mask in argument 2 and the value in argument 3; the call takes
            // the value first.
            std::fprintf(out,
                         "spi_verify_mem(0x%04X,0x%04X,0x%X,0x%03X); // value, mask, chip_select, address\n",
                         script.GetIntArg(3), script.GetIntArg(2), kChipSelect, address);
            break;
        }
        case CMD_WAIT_TIME:
            std::fprintf(out, "%s(%1.1f);\n", script.GetCommandName(),
                         static_cast<double>(script.GetFloatArg(0)));
            break;
        case CMD_WRITE_BINARY_PIN: {
            // The cast to signed comes before the subtraction, so a pin below 16 turns negative
            // and fails the range check.
            const int32_t pin = static_cast<int32_t>(script.GetIntArg(1)) - kFirstStartPin;
            if (pin < 0 || pin >= 10) {
                screen.Warning("Unsupported write binary pin type encountered", "");
                break;
            }
            std::fprintf(out, "spi_write_pin(%d,%s);\n", static_cast<int32_t>(script.GetIntArg(0)),
                         kWritablePins[pin]);
            break;
        }
        case CMD_VERIFY_BINARY_PIN:
            // Here the pin is argument 0 and the level argument 1, the reverse of the write
            // command.
            if (static_cast<int32_t>(script.GetIntArg(0)) != kIrqbPin) {
                screen.Warning("Unsupported verify binary pin type encountered", "");
                break;
            }
            std::fprintf(out, "spi_verify_pin(%d,%s);\n", static_cast<int32_t>(script.GetIntArg(1)), "IRQB");
            break;
        default:
            unsupported(script.GetCommandName());
            break;
        }
        // Tested before moving on, so Advance runs only when there is a next command. Script lines
        // after the last command are not copied.
        if (at->Next() == nullptr) {
            break;
        }
        script.Advance();
    }
    std::fclose(in);
    std::fclose(out);
    restore();
    return 0;
}
