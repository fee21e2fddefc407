/*
 * Turns one debug message into a change on the load target. The text is cut into words, the
 * message type and the leading keywords choose the form, and one hexadecimal word gives the value.
 * That value sets either a function's entry table and entry kind or the code signature. Nothing is
 * remembered between calls, and a message that fails a check on the way leaves the target as it
 * was.
 */
#include "engine/debuginfo/Entry_Table_Text.h"

#include "common/Text.h"
#include "engine/debuginfo/Code_Load_Target.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTableManager.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The highest word index read below is 4, the entry kind of an "entry_type" line.
constexpr size_t kWordsRead = 5;

std::vector<std::string> SplitWords(const char* text) {
    std::vector<std::string> words;
    const char* p = text;
    while (*p != '\0' && words.size() < kWordsRead) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\v' || *p == '\f')
            ++p;
        const char* start = p;
        while (*p != '\0' && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != '\v' && *p != '\f')
            ++p;
        if (p != start)
            words.emplace_back(start, p);
    }
    return words;
}

bool Starts(const std::vector<std::string>& words, size_t index, const char* keyword) {
    return index < words.size() && Text::StartsWithNoCase(words[index].c_str(), keyword);
}

// Conversion stops at the first character that is not a hexadecimal digit, so "1F," gives 0x1F;
// out is written only on success.
bool Hex(const std::vector<std::string>& words, size_t index, uint32_t& out) {
    if (index >= words.size())
        return false;
    const char* start = words[index].c_str();
    char* end = nullptr;
    const unsigned long value = std::strtoul(start, &end, 16);
    if (end == start)
        return false;
    out = static_cast<uint32_t>(value);
    return true;
}

void SetEntry(Code_Load_Target& target, uint32_t slot, const std::vector<std::string>& words,
              size_t kindWord) {
    const bool standard = Starts(words, kindWord, "standard");
    if (!standard && !Starts(words, kindWord, "alternate"))
        return;
    // Bits 6 to 10 hold the function and bits 11 to 15 the table base: slot 0x1234 gives function
    // 8 and base 0x1000.
    const int32_t function = static_cast<int32_t>((slot >> 6) & 0x1F);
    target.SetEntryTable(slot & 0xF800, function, standard);
    if (Symbol* symbol = target.GetSymbolTables().FindFunctionSymbolByNum(function))
        symbol->m_isStandardEntry = standard ? 1 : 0;
}

} // namespace

void ApplyEntryTableText(Code_Load_Target& target, char type, const char* text) {
    const std::vector<std::string> words = SplitWords(text ? text : "");
    uint32_t value = 0;
    if (type == 'e' && Starts(words, 0, "entry")) {
        if (Hex(words, 2, value))
            SetEntry(target, value, words, 3);
    } else if (type == '@' && Starts(words, 0, "entry_type")) {
        if (Hex(words, 3, value))
            SetEntry(target, value, words, 4);
    } else if (type == 'e' && Starts(words, 0, "MISC") && Starts(words, 1, "signature")) {
        if (Hex(words, 3, value))
            target.SetCodeSignature(value);
    }
}
