/*
 * Hands .eao text to the generated parser with a context made for each call, and turns the
 * parser's failure message into one of two fixed details. A file is loaded whole before parsing
 * starts, so a failed read returns -1 with no directive delivered.
 */
#include "toolchain/asm/eao/Eao_Reader.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win/Files.h"
#include "toolchain/asm/eao/Eao_Parse_Context.h"

int32_t Eao_Parse_Text(std::string_view text, Eao_Parse_Context& ctx);

void Eao_Parse_Context::Stop(const char* bisonText) {
    // Bison's own wording is not the reader's.
    const bool overflow = bisonText && std::strcmp(bisonText, "memory exhausted") == 0;
    handler.OnStop(line, overflow ? "parser stack overflow" : "parse error");
}

int32_t Eao_Reader::Read(std::string_view text, Eao_Handler& handler) {
    Eao_Parse_Context ctx(handler);
    return Eao_Parse_Text(text, ctx);
}

int32_t Eao_Reader::ReadFile(const char* path, Eao_Handler& handler) {
    FILE* f = path ? win::OpenFile(path, "rb") : nullptr;
    if (!f)
        return -1;
    std::string text;
    char buffer[16384];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    // Asked before fclose, after which the stream may no longer be used.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        return -1;
    return Read(text, handler);
}
