#pragma once
// Opcodes for the fitting tests, written as text: "ABD=p; ALU=Add; BBS=#0x12" sets ABD and ALU by their
// value texts (or descriptions, for values without text) and BBS to the immediate 0x12; a numeric field
// takes its number ("AID[6:0]=#3").

#include "engine/etpu/ETpuOpcode.h"
#include "engine/etpu/ETpuTableData.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace fit_test {

inline int32_t FieldByName(const std::string& name) {
    for (int32_t f = 1; f < kETpuFieldCount; ++f) {
        if (name == g_eTpuInstrFieldTable[f].name) {
            return f;
        }
    }
    ADD_FAILURE() << "no field " << name;
    return 0;
}

inline int32_t ValueByText(int32_t field, const std::string& text) {
    const ETpuValueEntry* values = g_eTpuInstrFieldTable[field].values;
    for (int32_t pass = 0; pass < 2; ++pass) {
        for (int32_t i = 0; values[i].value != 0; ++i) {
            const char* t = pass == 0 ? values[i].text : values[i].description;
            if (t != nullptr && text == t) {
                return values[i].value;
            }
        }
    }
    ADD_FAILURE() << "no value '" << text << "' in " << g_eTpuInstrFieldTable[field].name;
    return 0;
}

inline std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    size_t e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// Sets the fields of the text on the opcode; a failing setter fails the test.
inline void Set(ETpuOpcode& op, const std::string& spec) {
    size_t start = 0;
    while (start < spec.size()) {
        size_t end = spec.find(';', start);
        std::string item =
            Trim(spec.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? spec.size() : end + 1;
        if (item.empty()) {
            continue;
        }
        size_t eq = item.find('=');
        ASSERT_NE(eq, std::string::npos) << item;
        int32_t field = FieldByName(Trim(item.substr(0, eq)));
        std::string value = Trim(item.substr(eq + 1));
        const char* message = nullptr;
        int32_t result = 0;
        if (!value.empty() && value[0] == '#') {
            uint32_t number = static_cast<uint32_t>(std::strtoul(value.c_str() + 1, nullptr, 0));
            result = field == EIF_BBS ? op.SetFieldValueAndConst(EIV_BBS_IMM, number, message)
                                      : op.SetFieldConst(field, number, message);
        } else {
            result = op.SetFieldValue(ValueByText(field, value), message);
        }
        ASSERT_EQ(result, 0) << item << ": " << (message ? message : "");
    }
}

inline ETpuOpcode Op(const std::string& spec) {
    ETpuOpcode op;
    Set(op, spec);
    return op;
}

// The opcode's present fields as "NAME=value" items, for messages and comparisons.
inline std::string Fields(const ETpuOpcode& op, bool withBookkeeping = false) {
    std::string out;
    for (int32_t f = 1; f < (withBookkeeping ? kETpuFieldCount : EIF_OPCODE_FORCED); ++f) {
        if (!op.HasField(f)) {
            continue;
        }
        const ETpuFieldSlot& slot = op.Slot(f);
        char item[160];
        const ETpuValueEntry* entry = TheETpuTables().ValueEntry(slot.value);
        if (slot.value == EIV_BBS_IMM || entry == nullptr) {
            std::snprintf(item, sizeof item, "%s=#0x%X", g_eTpuInstrFieldTable[f].name, slot.raw);
        } else {
            std::snprintf(item, sizeof item, "%s=%s", g_eTpuInstrFieldTable[f].name,
                          entry->text != nullptr && entry->text[0] != '\0' ? entry->text
                          : entry->description != nullptr                  ? entry->description
                                                                           : "?");
        }
        out += out.empty() ? "" : "; ";
        out += item;
    }
    return out;
}

inline int32_t FormatByShortName(const std::string& name) {
    for (int32_t f = 0; f < kETpuFormatCount; ++f) {
        if (name == g_eTpuFormatTable[f].shortName) {
            return f;
        }
    }
    ADD_FAILURE() << "no format " << name;
    return kETpuNoFormat;
}

// A death test needs the console sink's text on standard error and must not wait for a key.
inline void PrepareToDie() {
    dup2(2, 1);
    if (std::freopen("/dev/null", "r", stdin) == nullptr) {
        std::perror("stdin");
    }
}

} // namespace fit_test
