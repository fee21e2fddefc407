/*
 * Turns what the assembler wrote back into text that tests can compare. An object's text is read
 * through a directive handler into opcode words with their source lines, and a word can then be
 * shown as disassembly or as its format and fields. The readings take a bare word, so they serve
 * equally for words from an object file and from a parse in the same process.
 */
#pragma once
// The opcodes of an object file that ZELT_asm wrote, and their readings by the instruction model: the
// format, the fields by their value texts and the disassembly.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/etpu/ETpuOpcode.h"
#include "toolchain/asm/eao/Eao_Reader.h"

struct Asm_Object_Opcode {
    uint32_t word = 0;
    int32_t line = 0;
};

inline std::vector<Asm_Object_Opcode> ObjectOpcodes(const std::string& text) {
    struct Collect : Eao_Handler {
        void OnDirective(const Eao_Directive& d) override {
            if (d.form == EAO_LINE && !d.arguments.empty())
                line = d.arguments[0].number;
            if ((d.form == EAO_OPSTART || d.form == EAO_OPFORCEOPCODE) && !d.arguments.empty())
                opcodes.push_back({static_cast<uint32_t>(d.arguments[0].number), line});
        }
        void OnStop(int32_t, const char*) override { stopped = true; }
        std::vector<Asm_Object_Opcode> opcodes;
        int32_t line = 0;
        bool stopped = false;
    } collect;
    Eao_Reader::Read(text, collect);
    // A stopped read fails the test but doesn't end it, and the opcodes collected so far are still
    // returned.
    EXPECT_FALSE(collect.stopped);
    return collect.opcodes;
}

// The disassembly as one line, blanks collapsed.
inline std::string DisAsmText(uint32_t word) {
    char buffer[8][1024];
    char* lines[8];
    for (int32_t i = 0; i < 8; ++i)
        lines[i] = buffer[i];
    const int32_t n = ETpuOpcode::DisAsm(word, lines, 8, nullptr, nullptr, sizeof buffer[0], nullptr);
    std::string text;
    for (int32_t i = 0; i < n; ++i)
        text += std::string(i ? " " : "") + lines[i];
    std::string out;
    // Leading blanks are dropped and a run of blanks becomes one.
    for (char c : text)
        if (!(c == ' ' && (out.empty() || out.back() == ' ')))
            out += c;
    return out;
}

// The same with every branch destination shown as the label placeholder.
inline std::string DisAsmNoDestination(uint32_t word) {
    std::string text = DisAsmText(word);
    for (size_t at = text.find("addr_0x"); at != std::string::npos; at = text.find("addr_0x", at + 1)) {
        // The prefix addr_0x is 7 characters long; the hex digits after it become a single 0, so
        // addr_0x1F4 reads addr_0x0.
        size_t end = at + 7;
        while (end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end])))
            ++end;
        text.replace(at + 7, end - at - 7, "0");
    }
    return text;
}

inline std::string FormatName(uint32_t word) {
    return TheETpuTables().FormatNameOfOpcode(word);
}

// "FormatD1: AID[7:0]=0x5, RW=Read from parameter RAM, ..." from the cracked word.
inline std::string FieldTexts(uint32_t word) {
    ETpuOpcode op;
    op.CrackOpcode(word, false);
    const ETpuTables& t = TheETpuTables();
    std::string text = FormatName(word) + ":";
    const char* separator = " ";
    for (int32_t f = 1; f <= EIF_NOP; ++f) {
        if (!op.HasField(f))
            continue;
        int32_t value = 0;
        op.GetFieldValue(f, value);
        // The short text comes first, then the description, then the raw number. A field whose
        // value id is 0 goes straight to the raw number, as in AID[7:0]=0x5.
        const char* valueText = value ? t.ValueText(value) : nullptr;
        if (value && (!valueText || !*valueText))
            valueText = t.ValueDescription(value);
        char raw[32];
        std::snprintf(raw, sizeof raw, "0x%X", op.RawValue(f));
        text += separator + std::string(t.FieldName(f)) + "=" + (valueText && *valueText ? valueText : raw);
        separator = ", ";
    }
    return text;
}
