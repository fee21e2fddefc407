#pragma once
// The reader of .eao object files: a generated scanner and LALR parser that accept the directive
// forms of Eao_Format and hand each one, with its arguments and line, to a handler in file order.
// What a directive means is the handler's business; the reader knows only the syntax.
//
// A token sequence outside the forms stops the reader: the handler is told the line and the detail
// "parse error" (or "parser stack overflow"), to be shown with EAO_STOP_FORMAT. Lexical faults (a
// number beyond 32 bits, a comment left open at the end of the file, a byte 0, a carriage return
// that does not end a line) are parse errors too. Directives before the fault keep their effects.
//
// A directive word is the longest word that begins the text after the dot (".lineno" is ".line"
// and the name "no"). Names may hold "/" and "\" but never "//" or "/*", which open comments.

#include <cstdint>
#include <string_view>

#include "toolchain/asm/eao/Eao_Format.h"

inline constexpr const char EAO_STOP_FORMAT[] = "Corrrupted object file or unsupported version, %s";

class Eao_Handler {
public:
    virtual ~Eao_Handler() = default;
    virtual void OnDirective(const Eao_Directive& directive) = 0;
    virtual void OnStop(int32_t line, const char* detail) = 0;
};

class Eao_Reader {
public:
    // 0 when the whole text was read, 1 after the stop.
    static int32_t Read(std::string_view text, Eao_Handler& handler);
    // The same for a file; -1 when it does not open (nothing is reported).
    static int32_t ReadFile(const char* path, Eao_Handler& handler);
};
