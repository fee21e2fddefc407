/*
 * Turns an opcode into report text by way of its 32-bit word. The word comes from the opcode if it
 * is already fitted, or else from a fitted copy, so the caller's opcode never changes. It is
 * cracked into a scratch opcode, which then receives copies of the original's labels, since the
 * word holds only numbers. The scratch is disassembled, or tested against one format after
 * another. Code addresses are named separately, by searching a caller's label list.
 */
#include "toolchain/fitting/ETpuFitText.h"

#include "common/Screen.h"
#include "common/Text.h"
#include "toolchain/fitting/ETpuFit.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace etpu_fit {

namespace {

// The disassembly limit is inclusive: 8092 characters pass and 8093 are fatal.
constexpr size_t kBigBufSize = 8092;
// This limit is exclusive: 8192 characters pass, which with a terminator make 8193.
constexpr size_t kFittableSize = 8193;

// When several labels share an address, the earliest in the vector wins, so the list's order
// decides which name is printed.
const CodeLabel* FirstLabel(uint32_t address, const std::vector<CodeLabel>& labels) {
    for (const CodeLabel& label : labels) {
        if (label.address == address) {
            return &label;
        }
    }
    return nullptr;
}

} // namespace

void FieldPrint(const ETpuOpcode& opcode, char* buffer, size_t size) {
    opcode.GetFieldStr(buffer, size, false);
}

bool ETpuDisAsmContext::HasLabel(uint32_t address) const {
    return FirstLabel(address, labels) != nullptr;
}

// The label test comes first so that an unknown address gives 1 and an untouched buffer, not the
// "Addr_0x" fallback. The demangle flag has no effect, because GetCodeLabelName tries demangling
// for every label.
int32_t ETpuDisAsmContext::FindLabel(uint32_t address, char* buffer, size_t size, bool /*demangle*/) const {
    if (!HasLabel(address)) {
        return 1;
    }
    return GetCodeLabelName(address, buffer, size, labels);
}

// Labels and the placeholder setting survive; only the text and the two positions are reset.
void ClearTextBuffer(ETpuDisAsmContext& context) {
    context.text.clear();
    context.text.shrink_to_fit();
    context.position1 = -1;
    context.position2 = -1;
}

int32_t GetCodeLabelName(uint32_t address, char* text, size_t size, const std::vector<CodeLabel>& labels) {
    if (text == nullptr || size == 0) {
        return 1;
    }
    const CodeLabel* label = FirstLabel(address, labels);
    int32_t length = 0;
    if (label == nullptr) {
        length = std::snprintf(text, size, "Addr_0x%03X", address);
    } else {
        const char* name = label->name.c_str();
        // Each part gets room for the whole name plus its terminator. name may point into member
        // afterwards, so both buffers must live until the snprintf below.
        std::unique_ptr<char[]> scope(new char[label->name.size() + 1]);
        std::unique_ptr<char[]> member(new char[label->name.size() + 1]);
        if (Text::DemangleName(name, scope.get(), member.get(), label->name.size() + 1, true) == 0) {
            name = member.get();
        }
        length = std::snprintf(text, size, "%s", name);
    }
    // snprintf returns the length it needed, so a result equal to size already means a cut.
    // Address 0x40 gives "Addr_0x040", 10 characters, and needs a size of 11. A cut name is
    // emptied, not returned in part.
    if (length < 0 || static_cast<size_t>(length) >= size) {
        text[0] = '\0';
        return 1;
    }
    return 0;
}

namespace {

// The disassembly with the opcode's labels, that of one field (when field is not -1) under another name.
int32_t DisAsmWord(const ETpuOpcode& opcode, uint32_t word, char* const* lines, char* work1, char* work2,
                   ETpuDisAsmContext& context, int32_t renamed, const std::string* name) {
    ETpuOpcode scratch;
    scratch.CrackOpcode(word, false);
    // Each label goes with its slot; the label setter would refuse the slots that cracking just set.
    for (int32_t field = 0; field < kETpuFieldCount; ++field) {
        if (const ETpuSymbolRef* label = opcode.GetFieldSymbol(field)) {
            // The setter takes ownership, so the scratch gets its own copy and the rename below
            // cannot reach the caller's opcode.
            auto copy = std::make_unique<ETpuSymbolRef>(*label);
            // Fields start at 0, so a renamed of -1 matches none and the null name passed with it
            // is never dereferenced.
            if (field == renamed) {
                copy->name = *name;
            }
            scratch.SetFieldSymbol(field, std::move(copy));
        }
    }
    return scratch.DisAsmChild(lines, kETpuDisAsmMaxLines, work1, work2, kETpuDisAsmLineSize, &context);
}

int32_t DisAsmText(const ETpuOpcode& opcode, std::string& text, int32_t placeholder, int32_t renamed,
                   const std::string* name) {
    text.clear();
    uint32_t word = 0;
    if (opcode.State() == 1) {
        opcode.GetCrackedWord(word);
    } else {
        ETpuOpcode copy(opcode);
        // On failure the text stays empty, having been cleared above.
        if (FitDefault(copy) != 0) {
            return 1;
        }
        copy.GetCrackedWord(word);
    }
    ETpuDisAsmContext context;
    context.placeholder = placeholder == 1;
    char buffers[kETpuDisAsmMaxLines][kETpuDisAsmLineSize];
    char* lines[kETpuDisAsmMaxLines];
    for (int32_t i = 0; i < kETpuDisAsmMaxLines; ++i) {
        // An empty first character marks a line as unwritten, which ends the joining loop below
        // even if the count is higher.
        buffers[i][0] = '\0';
        lines[i] = buffers[i];
    }
    char work1[kETpuDisAsmLineSize];
    char work2[kETpuDisAsmLineSize];
    int32_t count = DisAsmWord(opcode, word, lines, work1, work2, context, renamed, name);
    for (int32_t i = 0; i < count && i < kETpuDisAsmMaxLines && lines[i][0] != '\0'; ++i) {
        if (i > 0) {
            text += '\n';
        }
        text += lines[i];
    }
    if (text.size() > kBigBufSize) {
        TheScreen().FatalInternalError(" Buffer overrun, ETpuOpcode::DisAsmToBigBuf() ", "");
    }
    return 0;
}

} // namespace

int32_t SetField(const ETpuOpcode& opcode, uint32_t word, char* const* lines, char* work1, char* work2,
                 ETpuDisAsmContext& context) {
    return DisAsmWord(opcode, word, lines, work1, work2, context, -1, nullptr);
}

int32_t DisAsmToBigBuf(const ETpuOpcode& opcode, std::string& text, int32_t placeholder) {
    return DisAsmText(opcode, text, placeholder, -1, nullptr);
}

int32_t DisAsmToBigBuf(const ETpuOpcode& opcode, std::string& text, int32_t placeholder, int32_t field,
                       const std::string& name) {
    return DisAsmText(opcode, text, placeholder, field, &name);
}

void GetFittableFormats(const ETpuOpcode& opcode, std::string& text) {
    text.clear();
    uint32_t word = 0;
    if (FitCracked(opcode, word) != 0) {
        TheScreen().FatalInternalError("Unable to read opcode, ETpuOpcode::GetFittableFormats()", "");
    }
    const ETpuTables& tables = TheETpuTables();
    int32_t own = tables.FormatOfOpcode(word);
    const ETpuSymbolRef* branch = opcode.GetFieldSymbol(EIF_BAF_13_0);
    for (int32_t format = 0; format < kETpuFormatCount; ++format) {
        // FormatTest normalises the opcode it is given and keeps the change, so each format starts
        // from a freshly cracked one.
        ETpuOpcode scratch;
        scratch.CrackOpcode(word, false);
        if (branch != nullptr) {
            scratch.SetFieldSymbol(EIF_BAF_13_0, std::make_unique<ETpuSymbolRef>(*branch));
        }
        int32_t id = 0;
        const char* message = nullptr;
        const char* arg = nullptr;
        int32_t result = FormatTest(scratch, format, id, message, arg);
        if (result != FT_FITS && result != FT_MISSING_REQUIRED) {
            continue;
        }
        bool isOwn = format == own;
        bool lacks = result == FT_MISSING_REQUIRED;
        // The markup takes at most 74 characters, which leaves 53 for the format's name before
        // snprintf cuts the entry.
        char entry[128];
        std::snprintf(entry, sizeof entry, "%s%s%s%s%s%s", text.empty() ? "" : ", ",
                      isOwn ? "<font color=\"#FF0000\"><b>" : "", lacks ? "<i><font color=\"#0000FF\">" : "",
                      tables.LookupFormatStrMini(format), lacks ? "</i></font>" : "",
                      isOwn ? "</b></font>" : "");
        text += entry;
    }
    if (text.size() >= kFittableSize) {
        TheScreen().FatalInternalError("Buffer overrun, ETpuOpcode::GetFittableFormats()", "");
    }
}

} // namespace etpu_fit
