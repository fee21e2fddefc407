#pragma once
// The scanner of preprocessing tokens. Every text it scans ends in a new line and carries a few
// bytes of padding after it, so no scan needs an end pointer; texts of any other shape are copied
// into such a buffer first (LexAlone).

#include <cstdint>
#include <string>
#include <string_view>

#include "toolchain/cpp/Cpp_Token.h"

class Cpp_Lexer {
public:
    static constexpr size_t PADDING = 8;

    // p is at the first character of a token (not white space, not a new line). Fills text, len,
    // code, kind and, for identifiers, hash; returns the position after the token. With etpuc,
    // "#asm" and "#endasm" are one token each.
    static const char* Lex(const char* p, Cpp_Token& t, bool etpuc);

    // Scans a free-standing text; true when it is exactly one token (t then describes it).
    static bool LexAlone(std::string_view text, Cpp_Token& t);

    // The name of a grammar token code, as the syntax-error message lists it.
    static std::string CodeName(int32_t code);
};

// What a writer remembers of the last token it wrote, to tell whether the next one would run into
// it when the text is read again.
class Cpp_Merge_Guard {
public:
    void Reset() {
        m_len = 0;
        m_kind = CPP_KIND_NONE;
    }
    // White space or a line end was written: nothing can merge across it.
    void Separated() { m_kind = CPP_KIND_NONE; }
    // True when a space must go between the last token and t.
    bool NeedsSpace(const Cpp_Token& t) const;
    void Wrote(const Cpp_Token& t);

private:
    char m_tail[4] = {};
    uint32_t m_len = 0;
    uint8_t m_kind = CPP_KIND_NONE;
};
