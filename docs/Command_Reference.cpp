// Writes the script command reference from the command and enumeration tables the parser uses, so
// that the reference can never drift from what the scripts accept.
//
//   vrex_command_reference <output file>

#include "engine/scripting/Enum_Tables.h"
#include "engine/scripting/Script_Command_Table.h"

#include <cinttypes>
#include <cstdio>
#include <string>

namespace {

// One id and the words a reader sees for it. Both tables below share this shape, so one search
// serves script kinds and enumeration types alike.
struct Named {
    uint32_t id;
    const char* text;
};

// A kind that a printed row uses but this table lacks makes the run end with status 1, so a new
// script_kind value needs its wording here before a row can use it.
constexpr Named kKindNames[] = {
    {script_kind::BUILD_SCRIPT, "build script"},
    {script_kind::PROJECT_FILE, "project file"},
    {script_kind::SIM33816, "MC33816 simulator"},
    {script_kind::TPU_SIM, "TPU simulator"},
    {script_kind::ETPU_SIM, "eTPU simulator and test bed"},
    {script_kind::ETPU_DBG, "eTPU hardware"},
    {script_kind::SIM12, "HC12 simulator"},
    {script_kind::SIM32, "CPU32 simulator"},
    {script_kind::SIM_PPC, "PowerPC simulator"},
    {script_kind::BDM32, "CPU32 board"},
    {script_kind::DBG_PPC, "PowerPC hardware"},
    {script_kind::TEST_BED, "CPU32 and PowerPC test beds"},
};

// These words serve both as the heading of a value list and as the link text in an argument, as in
// "name from the [time unit](#enum-26) list".
constexpr Named kEnumNames[] = {
    {ENUM_REG1, "register (1 bit)"},
    {ENUM_REG4, "register (4 bits)"},
    {ENUM_REG5, "register (5 bits)"},
    {ENUM_REG8, "register (8 bits)"},
    {ENUM_REG16, "register (16 bits)"},
    {ENUM_REG24, "register (24 bits)"},
    {ENUM_REG32, "register (32 bits)"},
    {ENUM_TARGET_TYPE, "target type"},
    {ENUM_TARGET_SUB_TYPE, "target sub-type"},
    {ENUM_ADDRESS_SPACE, "address space"},
    {ENUM_ACCESS_KIND, "access kind"},
    {ENUM_DUMP_FORMAT, "dump format"},
    {ENUM_DUMP_OPTION, "dump option"},
    {ENUM_FILE_COMPARE, "file comparison"},
    {ENUM_TRACE_KIND, "trace kind"},
    {ENUM_TRACE_FORMAT, "trace format"},
    {ENUM_STRING_KEY, "string setting"},
    {ENUM_U32_KEY, "number setting"},
    {ENUM_U96_KEY, "time setting"},
    {ENUM_WINDOW_KIND, "window kind"},
    {ENUM_SECTION, "project section"},
    {ENUM_CODE_TAG_MODE, "code tag mode"},
    {ENUM_SRC_BKPNT, "source breakpoint"},
    {ENUM_SRC_BKPNT_B, "source breakpoint (second form)"},
    {ENUM_TIME_UNIT, "time unit"},
    {ENUM_CONDITION, "condition"},
    {ENUM_COMPARE, "comparison"},
    {ENUM_SCOPE, "scope"},
    {ENUM_FAILURE_KIND, "failure kind"},
    {ENUM_TOLERANCE, "tolerance"},
    {ENUM_MC33816_PIN, "MC33816 pin"},
    {ENUM_MC33816_NODE, "MC33816 node"},
    {ENUM_INJECTOR, "injector"},
    {ENUM_MC33816_FAULT, "MC33816 fault"},
};

// Linear search that returns the first match, or nullptr when the id is absent; callers must test
// for that before building a string.
const char* Find(const Named* table, size_t count, uint32_t id) {
    for (size_t i = 0; i < count; ++i) {
        if (table[i].id == id) {
            return table[i].text;
        }
    }
    return nullptr;
}

// Takes the length from the array type, so a row added to a table is searched with no count to
// update.
template <size_t N>
const char* Find(const Named (&table)[N], uint32_t id) {
    return Find(table, N, id);
}

// Joins the kind names with commas. A 0 ends the list early, slots bounds a list that has no 0,
// and an empty list reads "none". The known flag is only ever lowered, so one missing name
// survives later good ones.
std::string Kinds(const int32_t* kinds, int32_t slots, bool& known) {
    std::string text;
    for (int32_t i = 0; i < slots && kinds[i] != 0; ++i) {
        const char* name = Find(kKindNames, static_cast<uint32_t>(kinds[i]));
        known = known && name != nullptr;
        text += text.empty() ? "" : ", ";
        text += name ? name : "kind " + std::to_string(kinds[i]);
    }
    return text.empty() ? "none" : text;
}

// ArgText builds its links with this and main builds the link targets, so the two cannot disagree.
std::string Anchor(uint32_t type) {
    return "enum-" + std::to_string(type - kEnumTypeBase);
}

std::string ArgText(uint32_t type, bool& known) {
    // The longest text, a range with eight hexadecimal digits and the negative suffix, takes 52
    // characters.
    char text[128];
    if (const Script_Arg_Range* range = FindArgRange(type)) {
        std::snprintf(text, sizeof text, "number, 0 to 0x%" PRIX32 "%s", range->limit,
                      range->negatives ? ", or a negative of that width" : "");
        return text;
    }
    if (type == ARG_STRING) {
        return "string";
    }
    if (type == ARG_FLOAT) {
        return "floating-point number";
    }
    // The base itself is not a type: numbering starts one above it, and the last type is included.
    if (type > kEnumTypeBase && type <= kEnumTypeLast) {
        const char* name = Find(kEnumNames, type);
        known = known && name != nullptr;
        return std::string("name from the [") + (name ? name : "enumeration") + "](#" + Anchor(type) + ") list";
    }
    known = false;
    std::snprintf(text, sizeof text, "type %" PRIu32, type);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vrex_command_reference <output file>\n");
        return 2;
    }
    std::string out;
    out += "# Script command reference\n\n"
           "Generated from the command and enumeration tables of the script parser. A command is a "
           "command only in the kinds of script listed with it; elsewhere its name is unknown. Names of "
           "commands and enumeration values are case-sensitive.\n\n## Commands\n";
    // Anything the reference cannot name makes the build fail, so that a new row gets a name here.
    bool known = true;
    for (int32_t id = 0; id < g_scriptCommandCount; ++id) {
        const Script_Command_Row& row = g_scriptCommandTable[id];
        if (row.name == nullptr || row.name[0] == '\0') {
            continue;
        }
        out += "\n### `" + std::string(row.name) + "`\n\n";
        out += "Command " + std::to_string(row.id) + ". In: " + Kinds(row.kinds, kCommandKindSlots, known) +
               ".\n";
        const int32_t count = CountCommandArgs(row);
        if (count == 0) {
            out += "No arguments.\n";
        }
        for (int32_t i = 0; i < count; ++i) {
            out += std::to_string(i + 1) + ". " + ArgText(row.args[i], known) + "\n";
        }
    }
    out += "\n## Enumerations\n";
    // Indexed by type minus base, hence the extra element; index 0 stays unused.
    bool anchored[kEnumTypeLast - kEnumTypeBase + 1] = {};
    for (uint32_t r = 0; r < g_enumRowCount; ++r) {
        const Enum_Row& row = g_enumRows[r];
        const char* name = Find(kEnumNames, row.type);
        // The range check has to come before anchored is indexed. A name missing among the
        // commands also leaves known false, so the loop then stops at its first row.
        known = known && name != nullptr && row.type > kEnumTypeBase && row.type <= kEnumTypeLast;
        if (!known) {
            break;
        }
        // One type can have rows for several kinds of script; links go to its first.
        if (!anchored[row.type - kEnumTypeBase]) {
            anchored[row.type - kEnumTypeBase] = true;
            out += "\n<a id=\"" + Anchor(row.type) + "\"></a>\n";
        }
        out += "\n### " + std::string(name) + ", in " + Kinds(row.kinds, kEnumKindSlots, known) + "\n\n";
        // Entries end at the first null or empty name, or at the end of a full array.
        for (const Enum_Entry& entry : row.entries) {
            if (entry.name == nullptr || entry.name[0] == '\0') {
                break;
            }
            char value[16];
            std::snprintf(value, sizeof value, "0x%" PRIX32, entry.value);
            out += "- `" + std::string(entry.name) + "` = " + value + "\n";
        }
    }
    // Tested before the file is opened, so a run that fails here leaves an earlier reference as it
    // was.
    if (!known) {
        std::fprintf(stderr, "vrex_command_reference: a table row has a kind, type or enumeration with no "
                             "name in the reference's tables\n");
        return 1;
    }
    // Binary mode keeps each line ending a single newline on Windows too.
    FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    // fclose comes first so that the file is closed even after a short write; it can also report
    // an error that buffering hid from fwrite.
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "vrex_command_reference: could not write %s\n", argv[1]);
        // A partial file must not stay behind for the build to take as finished.
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
