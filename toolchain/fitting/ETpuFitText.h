#pragma once
// Text of fitted instructions for the linker's listings and analysis reports: an instruction's disassembly
// with the program's own label names, the name of a code address, and the formats an instruction would
// also fit.

#include "engine/etpu/ETpuDisAsm.h"
#include "engine/etpu/ETpuOpcode.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace etpu_fit {

// The field print of the fit trace holds at most this many characters.
inline constexpr size_t kFieldPrintSize = 1024;
void FieldPrint(const ETpuOpcode& opcode, char* buffer, size_t size);

struct CodeLabel {
    uint32_t address;
    std::string name;
};

// What one disassembly call works with: the program's code labels that name branch destinations, and a
// growing text buffer with two positions for the caller.
class ETpuDisAsmContext final : public ETpuLabelLookup {
public:
    std::vector<CodeLabel> labels;
    bool placeholder = false;
    std::string text;
    int32_t position1 = -1;
    int32_t position2 = -1;

    bool HasLabel(uint32_t address) const override;
    int32_t FindLabel(uint32_t address, char* buffer, size_t size, bool demangle) const override;
    bool PlaceholderDestinations() const override { return placeholder; }
};

void ClearTextBuffer(ETpuDisAsmContext& context);

// The name of a code address: its first label (a class member by its member part), else "Addr_0x%03X".
// 1 when the name does not fit the buffer.
int32_t GetCodeLabelName(uint32_t address, char* text, size_t size, const std::vector<CodeLabel>& labels);

// The opcode's disassembly as one text, lines joined by newlines; placeholder 1 prints every branch
// destination as "<dst>". 1 when the opcode cannot be fitted.
int32_t DisAsmToBigBuf(const ETpuOpcode& opcode, std::string& text, int32_t placeholder);
// The same with the label of the field under another name.
int32_t DisAsmToBigBuf(const ETpuOpcode& opcode, std::string& text, int32_t placeholder, int32_t field,
                       const std::string& name);

// The word's disassembly with the opcode's label names; the disassembler's line count.
int32_t SetField(const ETpuOpcode& opcode, uint32_t word, char* const* lines, char* work1, char* work2,
                 ETpuDisAsmContext& context);

// The formats the opcode's word also fits, for the analysis reports: its own format in red bold, formats
// that lack only a required field in blue italics.
void GetFittableFormats(const ETpuOpcode& opcode, std::string& text);

} // namespace etpu_fit
