#pragma once
// The one keyword table of both assembly syntaxes, its lookup and the texts that syntax errors show
// for each token.

#include <cstdint>
#include <string_view>

#include "toolchain/asm/Asm_Tokens.h"

enum Asm_Keyword_Flag : uint8_t { ASM_KW_ORV = 1, ASM_KW_FS = 2 };

struct Asm_Keyword {
    const char* text;
    int32_t token;
    uint8_t flags;
};

inline constexpr int32_t ASM_NO_KEYWORD = -1;
inline constexpr size_t ASM_KEYWORD_ROWS = 391;
inline constexpr int32_t ASM_TOKEN_TEXTS = 1024;

const Asm_Keyword* AsmKeywordTable();

// The token of a keyword of the syntax (ASM_SYNTAX_ORV or ASM_SYNTAX_FS), or ASM_NO_KEYWORD. "X" is a
// keyword only inside a thread table.
int32_t LookupKeyword(std::string_view text, bool inThreadTable, int32_t syntax);

// The display text of a token number 257..1023; empty when the token has none.
const char* AsmTokenText(int32_t token);
