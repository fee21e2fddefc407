// The symbol value formatter.

#include "engine/framework/LocalVariables.h"

#include <cstdio>

// Reports every symbol as "Invalid" and returns 1, leaving the other output arguments untouched.
int32_t LocalVariables::output_symbol_data(Flat_Static_File*, char* text, int32_t length, int32_t, int32_t&, int32_t,
                                           int32_t, const char*, Symbol*, SymbolType*, uint32_t, uint8_t, int32_t,
                                           int32_t, int32_t, int32_t, int32_t, const BaseTrans&, int32_t,
                                           const char*, Top_Mem_Map&, Top_Target&, int32_t, const int32_t*,
                                           const double*, SymbolValue*, const int32_t*, char*, int32_t, uint8_t*,
                                           char*, int32_t, SymbolType**) {
    // The length test must precede the cast, since a negative length would become a huge size.
    // Short buffers get a cut, terminated text: length 4 yields "Inv".
    if (text && length > 0)
        std::snprintf(text, static_cast<size_t>(length), "%s", "Invalid");
    return 1;
}
