#pragma once
// The "#pragma" lines of the preprocessed source. Most are handled when the scanner meets them: they
// record a setting (the ETPU_function table, the same-channel-frame-base names, the private static
// channel frame) or write a directive into the object file. The statement-order ones come back to
// the parser as pragma tokens; in a function they become a call of their library function on the
// function's statement list.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "toolchain/link/optimiser/table/Optimization_Table.h"

class ParseHelper;

namespace cc {

class Cc_Pragma_Handler;

inline constexpr int32_t ETPU_FUNCTION_LIMIT = 32;
inline constexpr int32_t SAME_CHANNEL_FRAME_BASE_LIMIT = 32;

struct Cc_Etpu_Function {
    std::string name;
    int32_t tableType = 1; // 1 standard, 0 alternate
    int32_t etpdMode = 0;  // 0 none, 1 etpd_input, 2 etpd_output
    int32_t functionNumber = -1;
};

struct Cc_Pragma_State {
    // In order of first announcement.
    std::vector<Cc_Etpu_Function> etpuFunctions;
    std::vector<std::string> sameChannelFrameBases;
    // The compiler's own copy; disable_optimization marks it.
    Optimization_Table optimizations;

    // The row of a name, -1 when the pragma never announced it.
    int32_t FindEtpuFunction(const std::string& name) const;
};

// The text after "#pragma" (a leading "#pragma" word is skipped as well). 1 when the scanner must
// deliver the line as a pragma token.
int32_t HandlePragma(ParseHelper& helper, const char* text, bool fromScanner);

// The handler the front end installs unless a test installs its own.
std::unique_ptr<Cc_Pragma_Handler> MakePragmaHandler(ParseHelper& helper);

} // namespace cc
