#include "toolchain/fitting/ETpuFitText.h"

#include <cstdio>

namespace etpu_fit {

void FieldPrint(const ETpuOpcode& opcode, char* buffer, size_t size) {
    std::snprintf(buffer, size, "%d", opcode.State());
}

} // namespace etpu_fit
