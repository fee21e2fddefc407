/*
 * Turns placed symbols and the finished code image into pairs of generated C sources. For
 * initialised data, a list of symbols is laid into one zeroed scratch image, and that image is
 * then printed as macro lines. The global block, the engine-relative block and the channel frame
 * blocks reuse the same scratch image in turn, so a block must be printed before the next one is
 * laid. The generated C file includes its header once per array, with a different macro active
 * each time. The code image skips the macros and goes out as plain initialiser items. Errors from
 * opening, writing and closing meet in one failure result per pair.
 */
#include "toolchain/link/Link_Init_Data.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/Text.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/SymbolValue.h"
#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/Link_Defines.h"
#include "toolchain/link/Link_Process.h"
#include "toolchain/link/Symbol_Queries.h"

namespace {

constexpr int32_t kInitDataOpenFailed = 22469;
constexpr int32_t kScmOpenFailed = 40072;

// Flattens nested dimensions into one run of elements and copies them one at a time, leaving the
// gap bytes between elements untouched in the image. For 3-byte elements in an array [2][2] of
// size 16, count is 4 and the stride is 4, so byte 3 of each slot keeps what another symbol may
// have put there.
void LayArray(const SymbolType* array, uint8_t* at, const uint8_t* bytes, uint32_t length, int32_t size) {
    int32_t count = 1;
    const SymbolType* t = array;
    // Multiplies the lengths of up to 64 nested levels, which also ends the walk on a type chain
    // that loops. On a normal exit t is the innermost element type.
    for (int32_t guard = 0; t != nullptr && t->m_kind == KIND_ARRAY && guard < 64; ++guard) {
        count *= t->m_length;
        t = SymbolType::SkipTypedefs(t->m_baseType);
    }
    // A zero-length dimension must leave here, because the stride below divides by count.
    if (count <= 0 || t == nullptr)
        return;
    const int32_t element = t->m_size;
    const int32_t stride = size / count;
    // With element no larger than stride, the last copy ends at or before count * stride, which is
    // within size, so no write leaves the symbol's own range.
    if (element <= 0 || element > stride)
        return;
    // A value as long as the array holds its elements at their strides; a shorter one holds them packed,
    // and only the whole elements it holds are laid.
    const bool strided = static_cast<int32_t>(length) == size;
    const int32_t step = strided ? stride : element;
    const int32_t held = static_cast<int32_t>(length);
    // Counts the elements that fit completely in the value. With 3-byte elements and a stride of
    // 4, 16 bytes for 4 elements give (16 - 3) / 4 + 1 = 4, while 7 packed bytes give (7 - 3) / 3
    // + 1 = 2 and the odd byte is dropped.
    const int32_t whole = held < element ? 0 : std::min<int32_t>(count, (held - element) / step + 1);
    for (int32_t j = 0; j < whole; ++j)
        std::memcpy(at + j * stride, bytes + j * step, static_cast<size_t>(element));
}

// Labels, functions and the assembler's member functions (typed void) have no bytes to lay.
bool HoldsNoData(uint32_t kind) {
    return kind == KIND_LABEL || kind == KIND_FUNCTION || kind == KIND_VOID || kind == KIND_ETPU_THREAD ||
           kind == KIND_ETPU_FRAGMENT;
}

// The end may touch the image size but not pass it: 4 bytes at 0x3FFC are accepted, 4 bytes at
// 0x3FFD are not. A size of zero is refused.
bool ValidSize(int32_t address, int32_t size) {
    return size >= 1 && size <= kInitImageSize && address >= 0 && address + size <= kInitImageSize;
}

} // namespace

// Works in two stages: the symbols are laid into the image while low and high grow around them,
// then the image is printed from address 0. Without a file the second stage is left out, which
// makes the call usable as a pure measurement; macroName may then be null.
int32_t WriteInitDataMacros(Define_Sink& header, const char* macroName, const Symbol* const* symbols,
                            size_t count, uint8_t* image, int32_t& low, int32_t& high, bool data8) {
    std::memset(image, 0, kInitImageSize);
    // Starting from an inverted range lets the first symbol set both ends. If no symbol counts,
    // high stays 0, which WriteInitDataFiles uses to recognise an empty block.
    low = kInitImageSize;
    high = 0;
    for (size_t i = 0; i < count; ++i) {
        const Symbol* s = symbols[i];
        if (s->m_declarationOnly || s->m_notAllocated || s->m_isScratchpad)
            continue;
        // Has to come before the size check, which would otherwise end the link over a symbol that
        // has no data size.
        if (s->m_type != nullptr && HoldsNoData(s->m_type->m_kind))
            continue;
        const int32_t address = SymbolAddress(s);
        const int32_t size = s->m_type != nullptr ? s->m_type->m_size : 0;
        if (s->m_type == nullptr || !ValidSize(address, size))
            LinkFatalEnd(LINK_FATAL_INTERNAL, "A symbol's initialization size is invalid");
        // The range is widened before the test for initial values, so uninitialised variables and
        // constants are still covered by the listing and appear there as zero bytes.
        low = std::min(low, address);
        high = std::max(high, address + size);
        if (s->m_initialValues == nullptr || s->m_isConstant)
            continue;
        const uint8_t* bytes = nullptr;
        uint32_t length = 0;
        if (s->m_initialValues->GetBytes(bytes, length) != 0 || bytes == nullptr || length == 0)
            LinkFatalEnd(LINK_FATAL_INTERNAL, "unable to get data block, for unknown reason");
        if (length > static_cast<uint32_t>(size))
            LinkFatalEnd(LINK_FATAL_INTERNAL, "Bad initialization size");
        const SymbolType* t = SymbolType::SkipTypedefs(s->m_type);
        uint8_t* at = image + address;
        // Arrays need their strides honoured, and bits share a byte, so a bit is ORed in: set bits
        // at offsets 0 and 3 of one byte give 0x09. Other types are copied as they are, and a
        // value shorter than its symbol leaves the rest zero.
        if (t != nullptr && t->m_kind == KIND_ARRAY)
            LayArray(t, at, bytes, length, size);
        else if (t != nullptr && t->m_kind == KIND_BIT)
            *at = static_cast<uint8_t>(*at | (bytes[0] << (t->m_offset % 32)));
        else
            std::memcpy(at, bytes, length);
    }
    if (header.file == nullptr)
        return 0;
    // An empty default lets the header be included for one block while the macros of the other
    // blocks expand to nothing.
    header.Print("#ifndef %s\n#define %s( addr , val )\n#endif\n\n", macroName, macroName);
    header.Print("// macro name ( address_or_offset , data_value )\n");
    // Once a file is written the caller gets 0 for low, since the listing starts there, and high
    // rounded up to a multiple of 8, so 13 becomes 16. The image size is itself a multiple of 8,
    // so the rounding never passes its end.
    low = 0;
    high = (high + 7) / 8 * 8;
    for (int32_t offset = 0; offset < high; offset += data8 ? 1 : 4) {
        if (data8) {
            header.Print("%s( 0x%04x , 0x%02x )\n", macroName, static_cast<uint32_t>(offset), image[offset]);
        } else {
            // The lowest address becomes the most significant byte: 12 34 56 78 prints as
            // 0x12345678. The rounded high guarantees that all four bytes exist.
            const uint32_t word = static_cast<uint32_t>(image[offset]) << 24 |
                                  static_cast<uint32_t>(image[offset + 1]) << 16 |
                                  static_cast<uint32_t>(image[offset + 2]) << 8 | image[offset + 3];
            header.Print("%s( 0x%04x , 0x%08x )\n", macroName, static_cast<uint32_t>(offset), word);
        }
    }
    return 0;
}

// Drops constants here, so unlike the constants in other blocks they do not even widen the global
// range.
std::vector<Symbol*> InitDataGlobals(const Link_Process& process) {
    std::vector<Symbol*> out;
    for (Symbol* s : GlobalVariables(process.linker, false)) {
        const uint32_t kind = s->m_type != nullptr ? s->m_type->m_kind : 0;
        if (kind != KIND_LABEL && kind != KIND_FUNCTION && !s->m_isConstant)
            out.push_back(s);
    }
    return out;
}

namespace {

// The header beside the C file: its path with the extension "h", and the name the C file includes it
// by, so that the two written side by side find each other from any working folder.
struct Pair_Paths {
    std::string header;
    std::string headerName;
};
// Only a dot after the last separator counts as an extension: "gen/init.c" gives "gen/init.h" and
// "init.h", while "out.d/data" gives "out.d/data.h". Both slash styles are accepted.
Pair_Paths HeaderOf(const char* cPath) {
    std::string path = cPath != nullptr ? cPath : "";
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        path.erase(dot);
    path += ".h";
    const size_t cut = path.find_last_of("/\\");
    return {path, cut == std::string::npos ? path : path.substr(cut + 1)};
}

// Both files of a pair, closed on every path; a failed write or close fails the pair.
struct File_Pair {
    Define_Sink c, h;
    ~File_Pair() { Close(); }
    // If one file opens and the other does not, the destructor closes the one that did.
    bool Open(const char* cPath, const std::string& header) {
        c.file = cPath != nullptr ? std::fopen(cPath, "w") : nullptr;
        h.file = std::fopen(header.c_str(), "w");
        return c.file != nullptr && h.file != nullptr;
    }
    // Can be called twice: closed files are set to null, so the destructor finds nothing left
    // after an explicit call. The explicit call is needed to learn of errors that surface only
    // when buffered data is flushed.
    bool Close() {
        bool ok = !c.failed && !h.failed;
        for (Define_Sink* s : {&c, &h})
            if (s->file != nullptr) {
                // fclose stands first in the condition so that the second file is closed even when
                // ok is already false.
                ok = std::fclose(s->file) == 0 && ok;
                s->file = nullptr;
            }
        return ok;
    }
};

// Finishes an array whose opening line is already printed. The first #undef removes the empty
// default left by an earlier include of the header; the last one lets the next include define it
// empty again, or this block's values would land in the next array too. Takes the macro name
// twice, the header name, then the macro name again.
const char* kArray = "#undef %s\n#define %s( addr , val ) val,\n#include \"%s\"\n#undef %s\n};\n\n";

} // namespace

// Builds the blocks in the order global, engine-relative, then one per class with a channel frame,
// writing the array to the C file and its macro lines to the header under the same macro name.
int32_t WriteInitDataFiles(Link_Process& process, const char* cPath, int32_t& initDataStart, bool data8,
                           bool output) {
    ETpuLinker& linker = process.linker;
    // Serves both a failed open and a failed write or close, so the message is the same for each.
    auto fail = [&] {
        linker.ReportLinkMessage(kInitDataOpenFailed, LINK_ERROR, LINK_POS_NONE,
                                 "Unable to open the Initialized Data Output File, \"%s\"",
                                 cPath ? cPath : "");
        return 1;
    };
    const Pair_Paths paths = HeaderOf(cPath);
    File_Pair files;
    // A failure here returns before initDataStart is set, so the caller's value is left as it was.
    if (output && !files.Open(cPath, paths.header))
        return fail();
    // A sink without a file stands in when output is off, so both modes run the same code, and it
    // also serves for measuring the frames below.
    Define_Sink none;
    Define_Sink& c = output ? files.c : none;
    Define_Sink& h = output ? files.h : none;
    const std::string& m = linker.globalMnemonic;
    const char* element = data8 ? "unsigned char" : "unsigned int";
    const char* unit = data8 ? "8" : "32";
    const char* include = paths.headerName.c_str();
    c.Print("// This file is auto-generated by the Orvanta ZELT Linker.\n"
            "// It contains data structures with initialization information.\n"
            "// The data structures are created using the data initialization macros.\n"
            "// The host side code uses this initialization information\n"
            "// to initialize global data and also the private channel frames.\n\n");
    h.Print("// This file is auto-generated by the Orvanta ZELT Linker.\n"
            "// It contains macros containing data initialization information.\n"
            "// The host side code uses this initialization information\n"
            "// to initialize global data and also the private channel frames.\n"
            "// Note that it is designed to be included multiple times into\n"
            "// the same file.\n\n");

    std::vector<uint8_t> image(kInitImageSize);
    int32_t low = 0, high = 0;
    const std::vector<Symbol*> globals = InitDataGlobals(process);
    std::string macro = "_" + m + "GLOBAL_MEM_INIT" + unit;
    c.Print("// Global Memory Initialization Data Array\n%s %sglobal_mem_init[] =\n{\n", element, m.c_str());
    c.Print(kArray, macro.c_str(), macro.c_str(), include, macro.c_str());
    h.Print("// Global Memory Initialization Data Macros\n\n");
    WriteInitDataMacros(h, macro.c_str(), globals.data(), globals.size(), image.data(), low, high, data8);
    h.Print("\n");
    // Holds 0 when output is on, the lowest used global address when it is off, or kInitImageSize
    // if output is off and no global counts. It must be taken now because later blocks overwrite
    // low.
    initDataStart = low;

    const std::vector<Symbol*> engine = GlobalVariables(linker, true);
    if (!engine.empty()) {
        macro = "_" + m + "ENGINE_MEM_INIT" + unit;
        c.Print("// Engine-relative Memory Initialization Data Array\n%s %sengine_mem_init[] =\n{\n", element,
                m.c_str());
        c.Print(kArray, macro.c_str(), macro.c_str(), include, macro.c_str());
        h.Print("// Engine-relative Memory Initialization Data Macros\n\n");
        WriteInitDataMacros(h, macro.c_str(), engine.data(), engine.size(), image.data(), low, high, data8);
        h.Print("\n");
    }

    const auto frames = ChanFrameMembersByClass(linker);
    int32_t position = 0;
    const char* name = nullptr;
    // Walks the declared class names rather than the map, so the frames come out in the order of
    // that table.
    for (linker.declaredClassNames.first(position); linker.declaredClassNames.next(position, name) == 0;) {
        if (name == nullptr || std::strcmp(name, Text::kGlobalClassName) == 0)
            continue;
        const auto found = frames.find(name);
        if (found == frames.end())
            continue;
        const std::vector<Symbol*>& members = found->second;
        // A class needs at least one typed member that is neither a function, thread, fragment nor
        // trash, otherwise it gets no frame array.
        const bool counted = std::any_of(members.begin(), members.end(), [](const Symbol* s) {
            const uint32_t k = s->m_type != nullptr ? s->m_type->m_kind : 0;
            return s->m_type != nullptr && k != KIND_FUNCTION && k != KIND_ETPU_THREAD &&
                   k != KIND_ETPU_FRAGMENT && !s->IsTrash();
        });
        if (!counted)
            continue;
        // A measuring pass: high tells whether any member occupies space before the array's
        // opening line is printed. The second call below clears the image and lays the same
        // members again, this time with output.
        WriteInitDataMacros(none, nullptr, members.data(), members.size(), image.data(), low, high, data8);
        if (high == 0)
            continue;
        macro = "_" + m + name + "_CHAN_FRAME_INIT" + unit;
        c.Print("// %s Channel Frame Initialization Data Array\n%s %s%s_frame_init[] =\n{\n", name, element,
                m.c_str(), name);
        c.Print(kArray, macro.c_str(), macro.c_str(), include, macro.c_str());
        h.Print("// %s Channel Frame Initialization Data Macros\n\n", name);
        WriteInitDataMacros(h, macro.c_str(), members.data(), members.size(), image.data(), low, high, data8);
    }
    // Closing before returning success turns a late write error into a failure, which the
    // destructor could not report.
    if (output && !files.Close())
        return fail();
    return 0;
}

namespace {

// "0x" and the value in upper-case hexadecimal with at least digits digits ("0x%0*X").
void AppendHex(std::string& text, uint32_t value, int32_t digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char buffer[2 + 8];
    int32_t n = 1;
    // The n < 8 test comes first because shifting a 32-bit value by 32 is undefined.
    while (n < 8 && (value >> (4 * n)) != 0)
        ++n;
    if (n < digits)
        n = digits;
    buffer[0] = '0';
    buffer[1] = 'x';
    for (int32_t i = 0; i < n; ++i)
        buffer[2 + n - 1 - i] = kDigits[(value >> (4 * i)) & 0xF];
    text.append(buffer, static_cast<size_t>(2 + n));
}

} // namespace

// The header holds bare items, so the C file includes it directly between the braces with no
// macro. The image must hold at least codeSize bytes.
int32_t WriteScmFiles(Link_Process& process, const char* cPath, uint32_t codeSize, bool data8,
                      const uint8_t* image) {
    if (process.linker.passLog)
        process.timer.LogPassTime("LINK:     Output SCM File", "");
    auto fail = [&] {
        process.linker.ReportLinkMessage(kScmOpenFailed, LINK_ERROR, LINK_POS_NONE,
                                         "Unable to open the SCM (Source Code image) Output File, \"%s\"",
                                         cPath ? cPath : "");
        return 1;
    };
    const Pair_Paths paths = HeaderOf(cPath);
    File_Pair files;
    if (!files.Open(cPath, paths.header))
        return fail();
    const char* first = "// SCM - Static Code Memory, Memory which the eTPU executes (eTPU + 0x10000)\n";
    files.c.Print("%s", first);
    files.c.Print("%s %sSCM_code_mem_array[] = {\n", data8 ? "unsigned char" : "unsigned int",
                  process.linker.globalMnemonic.c_str());
    files.c.Print("#include \"%s\"\n", paths.headerName.c_str());
    files.c.Print("};\n");
    Define_Sink& h = files.h;
    h.Print("%s// Data packaged for inclusion into an array initializer\n", first);
    // The whole image as one text: a formatted print per word was a tenth of the link.
    std::string text;
    text.reserve(static_cast<size_t>(codeSize) * (data8 ? 6 : 3) + 64);
    for (uint32_t offset = 0; offset < codeSize; offset += data8 ? 1 : 4) {
        if (data8) {
            // Eight bytes per row, led by the row's offset in a comment, with a wider gap after
            // the fourth byte.
            if (offset % 8 == 0) {
                text += "/*";
                AppendHex(text, offset, 3);
                text += "*/ ";
            }
            AppendHex(text, image[offset], 2);
            text += ',';
            text += offset % 8 == 7 ? "\n" : offset % 8 == 3 ? "  " : "";
        } else {
            if (offset % 16 == 0) {
                text += "/*";
                AppendHex(text, offset, 3);
                text += "*/ ";
            }
            uint32_t word = 0;
            // Packs the most significant byte first and fills a last partial word with zeros
            // instead of reading past the image: with codeSize 6 and final bytes AB CD, the word
            // is 0xABCD0000.
            for (uint32_t k = 0; k < 4; ++k)
                word = word << 8 | (offset + k < codeSize ? image[offset + k] : 0u);
            AppendHex(text, word, 8);
            text += ',';
            // Offset 12 is the fourth and last word of a 16-byte row.
            text += offset % 16 == 12 ? '\n' : ' ';
        }
    }
    h.Print("%s", text.c_str());
    if (!files.Close())
        return fail();
    return 0;
}
