#pragma once
// The object text of memory accesses read back through the object reader: region lines, each word cracked
// into what the tests compare (a RAM access by register, direction, size, address field and address; any
// other instruction by its disassembly), the references of each word, and the labels defined.

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "engine/etpu/ETpuOpcode.h"
#include "engine/etpu/ETpuTableData.h"
#include "engine/etpu/ETpuTables.h"
#include "toolchain/asm/eao/Eao_Reader.h"
#include "toolchain/cc/codegen/tests/Operand_Test_Support.h"

namespace codegen_test {

// "ram p read 24 chan 1" (the field's word address), "ram diob write 32 diob++", with " zero" for a zero
// write; "" for a word that accesses no RAM.
inline std::string RamText(uint32_t word) {
    ETpuOpcode op;
    op.CrackOpcode(word, false);
    if (!op.HasValue(EIV_RW_READ) && !op.HasValue(EIV_RW_WRITE))
        return "";
    std::string text = std::string("ram ") + (op.HasValue(EIV_PD_DIOB) ? "diob" : "p") +
                       (op.HasValue(EIV_RW_READ) ? " read " : " write ") +
                       (op.HasValue(EIV_RSIZ_INT8)    ? "8"
                        : op.HasValue(EIV_RSIZ_INT24) ? "24"
                                                      : "32");
    struct Field {
        int32_t field;
        const char* name;
    };
    const Field fields[] = {{EIF_AID_7_0, "global"}, {EIF_AID_6_0, "chan"}, {EIF_AID_6_0_ENGINE, "engine"}};
    bool addressed = false;
    for (const Field& f : fields)
        if (op.HasField(f.field)) {
            text += std::string(" ") + f.name + " " + std::to_string(op.RawValue(f.field));
            addressed = true;
        }
    if (!addressed)
        text += op.HasValue(EIV_STC_POST_INC)  ? " diob++"
                : op.HasValue(EIV_STC_PRE_DEC) ? " --diob"
                                               : " diob";
    if (op.HasValue(EIV_ZRO_ZERO))
        text += " zero";
    return text;
}

struct Listing_Item {
    std::string text;
    uint32_t word = 0;
    bool isWord = false;
};

// The object in order: "region KIND NAME", "endregion NAME", "label NAME", "ERROR: ..." and each word as
// its RAM text or "op " and its disassembly, followed by "ref FIELD CLASS NAME OFFSET" for each reference.
inline std::vector<Listing_Item> Listing(const std::string& text) {
    std::vector<Listing_Item> items;
    std::string directives;
    std::istringstream lines(text);
    std::string line;
    std::vector<std::pair<int32_t, std::string>> errors;
    for (int32_t n = 1; std::getline(lines, line); ++n) {
        const bool error = line.rfind("ERROR: ", 0) == 0;
        if (error)
            errors.emplace_back(n, line);
        directives += error ? "\n" : line + "\n";
    }
    struct Collect : Eao_Handler {
        void OnDirective(const Eao_Directive& d) override { found.push_back(d); }
        void OnStop(int32_t at, const char*) override { stops.push_back(at); }
        std::vector<Eao_Directive> found;
        std::vector<int32_t> stops;
    } c;
    if (directives.find_first_not_of("\n") != std::string::npos) {
        EXPECT_EQ(Eao_Reader::Read(directives, c), 0) << text;
        EXPECT_TRUE(c.stops.empty()) << text;
    }
    size_t error = 0;
    for (const Eao_Directive& d : c.found) {
        while (error < errors.size() && errors[error].first < d.line)
            items.push_back({errors[error++].second});
        if (d.form == EAO_REGION && d.arguments.size() == 2)
            items.push_back({"region " + d.arguments[0].text + " " + d.arguments[1].text});
        else if (d.form == EAO_ENDREGION && !d.arguments.empty())
            items.push_back({"endregion " + d.arguments[0].text});
        else if (d.form == EAO_DEF && !d.arguments.empty() && !d.arguments[0].text.empty())
            items.push_back({"label " + d.arguments[0].text});
        else if (d.form == EAO_OPSTART && !d.arguments.empty()) {
            const uint32_t word = static_cast<uint32_t>(d.arguments[0].number);
            const std::string ram = RamText(word);
            items.push_back({ram.empty() ? "op " + Disassembly(word) : ram, word, true});
        } else if (d.form == EAO_OPLABEL && d.arguments.size() == 4)
            items.push_back({"ref " + d.arguments[0].text + " " + d.arguments[1].text + " " +
                             d.arguments[2].text + " " + std::to_string(d.arguments[3].number)});
    }
    while (error < errors.size())
        items.push_back({errors[error++].second});
    return items;
}

// The words with their branch targets filled in as the linker would, for code loaded at the byte address.
inline std::vector<uint32_t> LinkedWords(const std::vector<Listing_Item>& items, uint32_t codeAddress) {
    std::vector<uint32_t> words;
    std::map<std::string, uint32_t> labels;
    std::vector<std::pair<size_t, std::string>> branches;
    for (const Listing_Item& item : items) {
        if (item.isWord)
            words.push_back(item.word);
        else if (item.text.rfind("label ", 0) == 0)
            labels[item.text.substr(6)] = codeAddress / 4 + static_cast<uint32_t>(words.size());
        else if (item.text.rfind("ref BAF", 0) == 0 && !words.empty()) {
            const size_t name = item.text.find(' ', item.text.find(' ', 4) + 1) + 1;
            branches.emplace_back(words.size() - 1, item.text.substr(name, item.text.find(' ', name) - name));
        }
    }
    for (auto& [at, name] : branches) {
        EXPECT_EQ(labels.count(name), 1u) << name;
        uint32_t& word = words[at];
        const ETpuFormatRow& row = g_eTpuFormatTable[TheETpuTables().FormatOfOpcode(word)];
        for (int32_t a = 0; a < kETpuMaxPlacements && row.placements[a].field != 0; ++a)
            if (row.placements[a].field == EIF_BAF_13_0) {
                const int32_t shift = row.placements[a].shift;
                word = (word & ~(0x3FFFu << shift)) | ((labels[name] & 0x3FFFu) << shift);
            }
    }
    return words;
}

inline std::vector<std::string> Texts(const std::vector<Listing_Item>& items) {
    std::vector<std::string> out;
    for (const Listing_Item& item : items)
        out.push_back(item.text);
    return out;
}

inline std::vector<uint32_t> Words(const std::vector<Listing_Item>& items) {
    std::vector<uint32_t> out;
    for (const Listing_Item& item : items)
        if (item.isWord)
            out.push_back(item.word);
    return out;
}

// The word's cracked form holds the value.
inline bool Has(uint32_t word, int32_t value) {
    ETpuOpcode op;
    op.CrackOpcode(word, false);
    return op.HasValue(value);
}

// The message ids of a console in order, "W" before a warning's.
inline std::vector<std::string> MessageIds(const std::string& console) {
    std::vector<std::string> out;
    static const std::regex message("CC (ERROR|WARNING) \\[(\\d+)\\]");
    for (auto it = std::sregex_iterator(console.begin(), console.end(), message);
         it != std::sregex_iterator(); ++it)
        out.push_back(((*it)[1] == "WARNING" ? "W" : "") + (*it)[2].str());
    return out;
}

} // namespace codegen_test
