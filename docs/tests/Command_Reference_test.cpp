/*
 * Checks the generated reference against the same tables it was written from. The text comes from
 * the path in VREX_COMMAND_REFERENCE, so the generator must have run first. It is cut into
 * sections at its third-level headings, and one index walks those sections in step with the
 * command rows and then the enumeration rows. A second test looks for fixed phrases as a reader
 * sees them.
 */
#include "engine/scripting/Enum_Tables.h"
#include "engine/scripting/Script_Command_Table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string ReadReference() {
    // A file that cannot be opened gives an empty string, which ListsEveryRowOfTheTables rejects
    // before anything else.
    std::ifstream in(VREX_COMMAND_REFERENCE, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text of each "### " heading and what follows it up to the next.
std::vector<std::string> Sections(const std::string& text) {
    std::vector<std::string> sections;
    size_t at = text.find("\n### ");
    while (at != std::string::npos) {
        const size_t next = text.find("\n### ", at + 1);
        // The 5 skips the newline, three hashes and space: with headings at 10 and 40, the section
        // is the 25 characters from 15.
        sections.push_back(text.substr(at + 5, next == std::string::npos ? std::string::npos : next - at - 5));
        at = next;
    }
    return sections;
}

size_t CountLinesStartingWith(const std::string& text, const std::string& start) {
    size_t count = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // With position 0, rfind can match only at the start, so this tests a prefix without
        // searching the line.
        count += line.rfind(start, 0) == 0 ? 1 : 0;
    }
    return count;
}

} // namespace

// Every command row and every enumeration row appears, in table order, with all its arguments and
// entries, so the reference the build writes cannot leave one out.
TEST(CommandReference, ListsEveryRowOfTheTables) {
    const std::string text = ReadReference();
    ASSERT_FALSE(text.empty()) << VREX_COMMAND_REFERENCE;
    const std::vector<std::string> sections = Sections(text);
    size_t s = 0;
    for (int32_t id = 0; id < g_scriptCommandCount; ++id) {
        const Script_Command_Row& row = g_scriptCommandTable[id];
        if (row.name == nullptr || row.name[0] == '\0') {
            continue;
        }
        ASSERT_LT(s, sections.size()) << row.name;
        const std::string& section = sections[s++];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(section.rfind("`" + std::string(row.name) + "`\n", 0), 0u) << section;
        // The writer prints row.id while this expects the index, so a row whose id differs from
        // its position fails here.
        EXPECT_NE(section.find("Command " + std::to_string(id) + ". In: "), std::string::npos) << section;
        size_t numbered = 0;
        for (int32_t i = 0; i < CountCommandArgs(row); ++i) {
            numbered += CountLinesStartingWith(section, std::to_string(i + 1) + ". ");
        }
        EXPECT_EQ(numbered, static_cast<size_t>(CountCommandArgs(row))) << section;
    }
    for (uint32_t r = 0; r < g_enumRowCount; ++r) {
        ASSERT_LT(s, sections.size()) << "enumeration row " << r;
        const std::string& section = sections[s++];
        size_t entries = 0;
        for (const Enum_Entry& entry : g_enumRows[r].entries) {
            if (entry.name == nullptr || entry.name[0] == '\0') {
                break;
            }
            EXPECT_NE(section.find("- `" + std::string(entry.name) + "` = "), std::string::npos)
                << entry.name << " in enumeration row " << r;
            ++entries;
        }
        // Equal counts also catch an entry that the reference has and the table lacks.
        EXPECT_EQ(CountLinesStartingWith(section, "- `"), entries) << section;
    }
    // A section left over would belong to no row.
    EXPECT_EQ(s, sections.size());
}

// What a user reads for a command they know.
TEST(CommandReference, GivesKindsAndArgumentsAsAUserReadsThem) {
    const std::string text = ReadReference();
    // The newline after 0x1 pins the end of the line: a limit of 0x1F or a negative suffix would
    // not match.
    for (const char* expected : {
             "### `wait_time`\n\nCommand 47. In: MC33816 simulator, TPU simulator, eTPU simulator and test "
             "bed",
             "### `at_time`\n",
             "name from the [time unit](#enum-26) list",
             "<a id=\"enum-26\"></a>",
             "number, 0 to 0xFF, or a negative of that width",
             "number, 0 to 0x1\n",
         }) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    }
}
