#include "toolchain/asm/eao/Eao_Opcode_Block.h"

#include "common/Screen.h"
#include "common/Text.h"
#include "engine/etpu/ETpuOpcode.h"
#include "toolchain/asm/eao/Eao_Writer.h"
#include "toolchain/fitting/ETpuFit.h"
#include "toolchain/fitting/ETpuFitText.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr size_t kBlockLimit = 8092;

// Blocks of opcodes that refer to no label, by word: for those the block is the word's alone, and
// programs repeat many words. Once full it keeps what it has, so that its size stays bounded.
struct Block_Memo {
    static constexpr size_t kLimit = 8192;
    std::unordered_map<uint32_t, Eao_Shared_Text> blocks;
};

bool RefersToLabel(const ETpuOpcode& opcode) {
    if (!opcode.MayHoldSymbols())
        return false;
    for (int32_t f = 0; f < kETpuFieldCount; ++f)
        if (opcode.Slot(f).symbol)
            return true;
    return false;
}

// The disassembly of an opcode with one label depends on the label's name only through copies of its
// printed form (a mangled name is printed demangled): programs branch to many labels from few words, so
// the text is kept per word, field, length of the name and of its printed form, and version, with the
// places where the printed name goes.
struct Label_Text {
    bool usable = false;
    std::string text;
    std::vector<size_t> at;
};

struct Label_Memo {
    static constexpr size_t kLimit = 8192;
    std::unordered_map<uint64_t, Label_Text> texts;
};

// Names longer than this may be cut by the disassembler's buffers.
constexpr size_t kLongestKeptName = 64;

// How the disassembly prints a symbol's name; names up to kLongestKeptName are never cut.
void PrintedName(const std::string& name, std::string& printed) {
    char buffer[kLongestKeptName + 2];
    Text::DemangleToText(name.c_str(), buffer, sizeof buffer);
    printed = buffer;
}

bool PrintedAsItStands(const std::string& name) {
    char buffer[kLongestKeptName + 2];
    Text::DemangleToText(name.c_str(), buffer, sizeof buffer);
    return name == buffer;
}

void PutName(const Label_Text& kept, const std::string& name, std::string& lines) {
    lines = kept.text;
    for (size_t at : kept.at)
        lines.replace(at, name.size(), name);
}

// The text of the opcode's one label: two names of its printed length that print as they stand and
// differ in every character show where it goes; the place list must give back the opcode's own text.
bool WorkOutLabelText(const ETpuOpcode& opcode, int32_t field, const std::string& printed, Label_Text& kept,
                      std::string& lines) {
    const size_t length = printed.size();
    if (length == 0)
        return false;
    const std::string a(length, 'a');
    const std::string b(length, 'b');
    std::string other;
    if (!PrintedAsItStands(a) || !PrintedAsItStands(b) ||
        etpu_fit::DisAsmToBigBuf(opcode, kept.text, 0, field, a) != 0 ||
        etpu_fit::DisAsmToBigBuf(opcode, other, 0, field, b) != 0 || kept.text.size() != other.size())
        return false;
    for (size_t i = 0; i < other.size();) {
        if (kept.text[i] == other[i]) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < other.size() && kept.text[end] != other[end])
            ++end;
        if ((end - i) % length != 0)
            return false;
        for (; i < end; i += length)
            kept.at.push_back(i);
    }
    std::string check;
    PutName(kept, b, check);
    if (check != other)
        return false;
    PutName(kept, printed, check);
    return check == lines;
}

// The disassembly of an opcode with labels.
int32_t LabelledLines(const ETpuOpcode& opcode, uint32_t word, std::string& lines) {
    int32_t field = -1;
    for (int32_t f = 0; f < kETpuFieldCount; ++f) {
        if (!opcode.Slot(f).symbol)
            continue;
        if (field != -1)
            return etpu_fit::DisAsmToBigBuf(opcode, lines, 0);
        field = f;
    }
    const std::string& name = opcode.Slot(field).symbol->name;
    if (opcode.State() != 1 || name.empty() || name.size() > kLongestKeptName)
        return etpu_fit::DisAsmToBigBuf(opcode, lines, 0);
    thread_local std::string printed;
    PrintedName(name, printed);
    // Both lengths and whether the name is mangled: a field that prints the name as it stands then
    // never meets a text worked out from a demangled one.
    thread_local Label_Memo memo;
    const uint64_t key = word | static_cast<uint64_t>(field) << 32 | static_cast<uint64_t>(name.size()) << 40 |
                         static_cast<uint64_t>(printed.size()) << 48 |
                         static_cast<uint64_t>(etpu_fit::ETpuVersion() & 0x7F) << 56 |
                         static_cast<uint64_t>(printed != name) << 63;
    const auto found = memo.texts.find(key);
    if (found != memo.texts.end()) {
        if (!found->second.usable)
            return etpu_fit::DisAsmToBigBuf(opcode, lines, 0);
        PutName(found->second, printed, lines);
        return 0;
    }
    if (etpu_fit::DisAsmToBigBuf(opcode, lines, 0) != 0)
        return 1;
    if (memo.texts.size() < Label_Memo::kLimit) {
        Label_Text kept;
        kept.usable = WorkOutLabelText(opcode, field, printed, kept, lines);
        if (!kept.usable) {
            kept.text.clear();
            kept.at.clear();
        }
        memo.texts.emplace(key, std::move(kept));
    }
    return 0;
}

// The block of the opcode; a memoised one is the memo's own text.
int32_t BuildBlock(const ETpuOpcode& opcode, Eao_Shared_Text& out) {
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
            out = found->second;
            return 0;
        }
    }
    std::string lines;
    if ((memoised ? etpu_fit::DisAsmToBigBuf(opcode, lines, 0) : LabelledLines(opcode, word, lines)) != 0)
        return 1;

    thread_local std::string block;
    block.clear();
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
    // A copy of its own length: the scratch text keeps its room for the next block.
    out = std::string(block);
    if (memoised && memo.blocks.size() < Block_Memo::kLimit)
        memo.blocks.emplace(word, out);
    return 0;
}

} // namespace

int32_t WriteOpcodeBlock(const ETpuOpcode& opcode, std::string& out) {
    Eao_Shared_Text block;
    if (BuildBlock(opcode, block) != 0)
        return 1;
    out += block.str();
    return 0;
}

int32_t WriteOpcodeBlock(const ETpuOpcode& opcode, Eao_Shared_Text& block) {
    Eao_Shared_Text built;
    if (BuildBlock(opcode, built) != 0)
        return 1;
    block = std::move(built);
    return 0;
}
