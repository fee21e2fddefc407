/*
 * Supplies the base answers for formatting, verifying, writing and watching values. Each method
 * returns 1 without accessing target memory, and some give an output a defined value first. Only
 * FormatPrint passes text through.
 */
#include "engine/framework/Top_Target.h"

#include "engine/debuginfo/SymbolValue.h"

#include <cstdio>

int32_t Top_Target::FormatPrint(char* text, char* output, int32_t length, const char*, int32_t) {
    // Null text prints as an empty string, and longer text is cut to length - 1 characters plus
    // the terminator.
    if (output && length > 0)
        std::snprintf(output, static_cast<size_t>(length), "%s", text ? text : "");
    return 1;
}

int32_t Top_Target::VerifyVal(char*, char*, char*, uint32_t& kind, char*, int32_t, const char*, int32_t) {
    kind = 1;
    return 1;
}

int32_t Top_Target::VerifyStr(char*, char*, char*, int32_t, char*, int32_t, const char*, int32_t) {
    return 1;
}

int32_t Top_Target::WriteVal(char*, char*, uint32_t& kind) {
    kind = 1;
    return 1;
}

int32_t Top_Target::AssignValue(const char*, const SymbolValue&, const SymbolValue&, bool, int32_t, int32_t) {
    return 1;
}

int32_t Top_Target::WriteStr(char*, char*) {
    return 1;
}

int32_t Top_Target::EvaluateWatch(const char*, char* text, int32_t length, const int32_t*, const double*) {
    // Leaves an empty string, so the caller does not show stale text.
    if (text && length > 0)
        text[0] = '\0';
    return 1;
}

int32_t Top_Target::WriteWatchValue(const char*, char*, int32_t) {
    return 1;
}

int32_t Top_Target::FindContextSymbols(int32_t, uint32_t&, int32_t&, Symbol**, Symbol*&, ScopeBlock*&,
                                       int32_t& count, int32_t, int32_t) {
    // Only the count is set; the other reference outputs keep what the caller put there.
    count = 0;
    return 1;
}
