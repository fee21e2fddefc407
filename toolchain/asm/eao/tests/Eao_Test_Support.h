#pragma once
// Handlers for the reader's tests: one records what it is given, one writes every directive again.

#include <string>
#include <vector>

#include "toolchain/asm/eao/Eao_Reader.h"
#include "toolchain/asm/eao/Eao_Writer.h"

struct Eao_Recorder : Eao_Handler {
    void OnDirective(const Eao_Directive& directive) override { directives.push_back(directive); }
    void OnStop(int32_t line, const char* detail) override {
        ++stops;
        stopLine = line;
        stopDetail = detail;
    }
    std::vector<Eao_Directive> directives;
    int32_t stops = 0;
    int32_t stopLine = 0;
    std::string stopDetail;
};

// One directive a line; a directive the writer refuses is a fault of the reader or the writer.
struct Eao_Rewriter : Eao_Handler {
    void OnDirective(const Eao_Directive& directive) override {
        if (writer.Write(directive) != 0)
            ++refused;
        else if (directive.form != EAO_PRAGMAWRITE)
            writer.Raw("\n");
    }
    void OnStop(int32_t, const char*) override { ++stops; }
    std::string out;
    Eao_Writer writer{out};
    int32_t refused = 0;
    int32_t stops = 0;
};

inline std::vector<Eao_Directive> WithoutLines(std::vector<Eao_Directive> directives) {
    for (Eao_Directive& d : directives)
        d.line = 0;
    return directives;
}
