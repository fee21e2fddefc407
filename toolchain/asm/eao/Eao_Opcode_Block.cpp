#include "toolchain/asm/eao/Eao_Opcode_Block.h"

#include "common/Screen.h"
#include "engine/etpu/ETpuOpcode.h"
#include "toolchain/asm/eao/Eao_Writer.h"
#include "toolchain/fitting/ETpuFit.h"
#include "toolchain/fitting/ETpuFitText.h"

#include <string>
#include <unordered_map>

namespace {

constexpr size_t kBlockLimit = 8092;

// Blocks of opcodes that refer to no label, by word: for those the block is the word's alone, and
// programs repeat many words. Once full it keeps what it has, so that its size stays bounded.
struct Block_Memo {
    static constexpr size_t kLimit = 8192;
    std::unordered_map<uint32_t, std::string> blocks;
};

bool RefersToLabel(const ETpuOpcode& opcode) {
    if (!opcode.MayHoldSymbols())
        return false;
    for (int32_t f = 0; f < kETpuFieldCount; ++f)
        if (opcode.Slot(f).symbol)
            return true;
    return false;
}

} // namespace

int32_t WriteOpcodeBlock(const ETpuOpcode& opcode, std::string& out) {
    uint32_t word = 0;
    if (opcode.State() == 1)
        opcode.GetCrackedWord(word);
    else if (etpu_fit::FitCracked(opcode, word) != 0)
        return 1;
    const bool memoised = !RefersToLabel(opcode);
    thread_local Block_Memo memo;
    if (memoised) {
        const auto found = memo.blocks.find(word);
        if (found != memo.blocks.end()) {
            out += found->second;
            return 0;
        }
    }
    std::string lines;
    if (etpu_fit::DisAsmToBigBuf(opcode, lines, 0) != 0)
        return 1;

    std::string block;
    size_t at = 0;
    bool first = true;
    while (at <= lines.size()) {
        size_t end = lines.find('\n', at);
        if (end == std::string::npos)
            end = lines.size();
        if (end > at) {
            if (!first)
                block += '\n';
            block += "// ";
            block.append(lines, at, end - at);
            first = false;
        }
        at = end + 1;
    }
    block += '\n';
    Eao_Writer writer(block);
    writer.Write(EAO_OPSTART, {word});
    const ETpuTables& tables = TheETpuTables();
    for (int32_t f = 0; f < kETpuFieldCount; ++f) {
        const ETpuSymbolRef* symbol = opcode.Slot(f).symbol.get();
        // A label-valued immediate leaves only its label in the BBS slot.
        if (!symbol || (!opcode.HasField(f) && f != EIF_BBS))
            continue;
        char name[64];
        tables.MakeAsciiFieldName(f == EIF_AID_2_0 ? EIF_AID_6_0 : f, name, sizeof name);
        const std::string cls = symbol->scope.empty() ? std::string(EAO_GLOBAL_CLASS) : symbol->scope;
        writer.Raw(" ");
        if (writer.Write(EAO_OPLABEL, {Eao_Value(name), Eao_Value(cls), Eao_Value(symbol->name),
                                       Eao_Value(symbol->offset)}) != 0)
            return 1;
        writer.Raw(" ");
    }
    writer.Raw(" ");
    writer.Write(EAO_OPEND);
    if (block.size() > kBlockLimit)
        TheScreen().FatalInternalError(" Buffer overrun, ETpuOpcode::DisAsmToBigBuf() ", "");
    out += block;
    if (memoised && memo.blocks.size() < Block_Memo::kLimit)
        memo.blocks.emplace(word, std::move(block));
    return 0;
}
