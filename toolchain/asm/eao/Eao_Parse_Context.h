#pragma once
// What the generated scanner and parser share while one text is read.

#include <cstdint>
#include <string_view>
#include <vector>

#include "toolchain/asm/eao/Eao_Reader.h"

struct Eao_Parse_Context {
    explicit Eao_Parse_Context(Eao_Handler& h) : handler(h) {}

    // The scanner keeps the texts of names, strings and pragma texts here; a token carries the index.
    int32_t AddText(std::string_view text, Eao_Value_Kind kind) {
        values.emplace_back(text, kind);
        return static_cast<int32_t>(values.size() - 1);
    }
    void Begin(Eao_Form form, int32_t wordLine) {
        directive.form = form;
        directive.line = wordLine;
        directive.arguments.clear();
    }
    void Number(int32_t number) { directive.arguments.emplace_back(number); }
    void Text(int32_t index) { directive.arguments.push_back(std::move(values[static_cast<size_t>(index)])); }
    void End() {
        handler.OnDirective(directive);
        values.clear();
    }
    void Stop(const char* bisonText);

    Eao_Handler& handler;
    int32_t line = 1;
    std::vector<Eao_Value> values;
    Eao_Directive directive;
};

// The token values of the generated parser: trivial, so that its stack is plain memory.
struct Eao_Token {
    int32_t number; // a number's value; the line of a directive word; an index into the texts
};
