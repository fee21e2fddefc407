/*
 * Turns the source files of a link into listings: the text is copied line by line, and after a
 * line come the entry-table words and the disassembled opcodes that the line map assigns to it.
 * WriteLinkListings picks the file tables and sets up the image view and label set they share,
 * WriteListingFiles cuts a source into numbered pieces, and Listing_Writer interleaves the two.
 * The writer sorts the line map once and then reads it through cursors that move only forward, so
 * pieces must arrive in ascending line order. Function scopes and line starts, spread out per code
 * word beforehand, decide where a run of opcodes ends.
 */
#include "toolchain/link/Link_Listing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <utility>

#include "engine/debuginfo/LineMap.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/etpu/ETpuDisAsm.h"
#include "engine/etpu/ETpuOpcode.h"
#include "platform/win/Files.h"
#include "toolchain/common/Tc_Paths.h"
#include "toolchain/fitting/ETpuFitText.h"
#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/Link_Process.h"
#include "toolchain/link/Linker_Main.h"
#include "toolchain/link/optimiser/Optimizer.h"

namespace {

// Rows of a line past this number are skipped, not carried over to the next line.
constexpr int32_t kMaxAddressesPerLine = 100;
constexpr int kPieceSize = 2047; // a piece of at most 2046 characters and its end
// A hard limit: it is tested before each character, and a tab pads at most to column 255.
constexpr size_t kAsmableLineLimit = 256;
constexpr size_t kConditionLimit = 1023;

// Joins four bytes, most significant first: 12 34 56 78 gives 0x12345678. There is no bounds check
// here, so the caller must have made sure that a + 4 does not pass the image size.
uint32_t Word32(const Listing_Image& image, uint32_t a) {
    const uint8_t* p = image.bytes + a;
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// What the line map of one table says, grouped once: the addresses of each line (ascending lines), and
// for each opcode address whether a line other than 0 starts there.
struct Line_Rows {
    struct Row {
        uint32_t line;
        uint32_t address;
    };
    std::vector<Row> entries;
    std::vector<Row> opcodes;
    // One flag more than there are whole words, because Opcodes also asks about the address just
    // after the last opcode.
    std::vector<uint8_t> lineStarts; // per code word

    // The first pass reads the opcode rows and the second the entry rows; only opcode rows mark
    // line starts.
    Line_Rows(const SymbolTable& table, uint32_t codeSize) : lineStarts(codeSize / 4 + 1, 0) {
        for (int list = 0; list < 2; ++list) {
            std::vector<Row>& rows = list == 1 ? entries : opcodes;
            for (const LineRecord* r = table.GetLineListHead(list == 1); r; r = r->m_next) {
                rows.push_back({r->m_line, r->m_address});
                if (list == 0 && r->m_line != 0 && r->m_address < codeSize && r->m_address % 4 == 0)
                    lineStarts[r->m_address / 4] = 1;
            }
            // TakeLine depends on this order: a row of a lower line behind a higher one would be
            // passed over and never listed.
            std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
                return a.line != b.line ? a.line < b.line : a.address < b.address;
            });
        }
    }
    bool LineStartsAt(uint32_t a) const {
        return a % 4 == 0 && a / 4 < lineStarts.size() && lineStarts[a / 4];
    }
};

// The addresses of one line from a list grouped by line, at most 100; the cursor moves along the list.
void TakeLine(const std::vector<Line_Rows::Row>& rows, size_t& cursor, uint32_t line,
              std::vector<uint32_t>& out) {
    out.clear();
    // Rows of lines that were never asked for are dropped here. The cursor stops at the first row
    // of this line or of a later one, so a source line without code leaves later rows untouched.
    while (cursor < rows.size() && rows[cursor].line < line)
        ++cursor;
    // The cursor advances even when the output is full, so surplus rows are consumed with their
    // own line.
    for (; cursor < rows.size() && rows[cursor].line == line; ++cursor)
        if (out.size() < static_cast<size_t>(kMaxAddressesPerLine))
            out.push_back(rows[cursor].address);
}

// The function scope of the table at each code word: the first of the table's list whose low start <= a
// < high end. Filled once, last scope first, so that the first wins where two overlap.
class Scope_Map {
public:
    Scope_Map(const SymbolTable& table, uint32_t codeSize) : m_scopes(codeSize / 4 + 1, nullptr) {
        const int32_t count = table.CountFunctionScopes();
        // At least one slot, so that the call gets a real buffer even when the table has no
        // function scopes.
        std::vector<ScopeBlock*> blocks(static_cast<size_t>(std::max(count, 1)));
        int32_t got = 0;
        table.CollectFunctionScopes(blocks.data(), count, got);
        for (int32_t i = got - 1; i >= 0; --i) {
            const ScopeBlock* b = blocks[static_cast<size_t>(i)];
            // A scope with either bound at 0xFFFFFFFF has no usable range and claims no code
            // words.
            if (b->m_entryAddr == 0xFFFFFFFF || b->m_exitAddr == 0xFFFFFFFF)
                continue;
            // Clipping to the code size keeps the index below within the vector.
            const uint32_t high = std::min<uint32_t>(b->m_exitAddr, codeSize);
            // The start is rounded up to a whole word: an entry at 0x102 claims words from 0x104
            // on.
            for (uint32_t a = (b->m_entryAddr + 3) / 4 * 4; a < high; a += 4)
                m_scopes[a / 4] = b;
        }
    }
    const ScopeBlock* At(uint32_t a) const {
        return a % 4 == 0 && a / 4 < m_scopes.size() ? m_scopes[a / 4] : nullptr;
    }

private:
    std::vector<const ScopeBlock*> m_scopes;
};

class Listing_Writer {
public:
    // The image and the labels are kept by reference and must outlive the writer. The line rows
    // and the scope map are built here, once per source file.
    Listing_Writer(ETpuLinker& linker, FILE* out, const SymbolTable& table, const Listing_Image& image,
                   bool addresses, bool assemblable, const Listing_Labels& labels)
        : m_l(linker), m_out(out), m_image(image), m_addresses(addresses), m_assemblable(assemblable),
          m_labels(labels), m_rows(table, image.size), m_scopes(table, image.size) {}

    // One piece of a source line; the line's entries and opcodes follow its last piece.
    void Piece(const char* piece, uint32_t number, bool lineEnds) {
        SourceText(piece, number);
        if (lineEnds)
            Addresses(number);
    }

private:
    // Entries are printed before opcodes. Both use m_found as scratch space, so the first list
    // must be finished before the second is taken.
    void Addresses(uint32_t number) {
        TakeLine(m_rows.entries, m_entryCursor, number, m_found);
        for (uint32_t e : m_found)
            Entry(e);
        TakeLine(m_rows.opcodes, m_opcodeCursor, number, m_found);
        for (uint32_t a0 : m_found)
            Opcodes(a0);
    }

    void SourceText(const char* piece, uint32_t number) {
        if (!m_assemblable) {
            const size_t n = std::strlen(piece);
            // A newline is added when the piece has none, so each piece of an overlong line, and a
            // last line without a newline, still ends its own listing line.
            std::fprintf(m_out, "    %s%s", piece, n != 0 && piece[n - 1] == '\n' ? "" : "\n");
            return;
        }
        // A tab pads to one less than a multiple of 4, so that the text after "//   " keeps its columns.
        std::string copy;
        for (const char* p = piece; *p && *p != '\r' && *p != '\n' && copy.size() < kAsmableLineLimit; ++p) {
            if (*p == '\t') {
                while (copy.size() % 4 != 3)
                    copy += ' ';
            } else {
                copy += *p;
            }
        }
        // The number stands after a 115-character column; longer text pushes it right instead of
        // being cut. Every piece of an overlong line repeats the same number.
        std::fprintf(m_out, "//   %-115s    [%u]\n", copy.c_str(), number);
    }

    void Entry(uint32_t e) {
        const uint32_t base = m_l.entryTableBase;
        const char* className = nullptr;
        const char* tableName = nullptr;
        int32_t type = ENTRY_TABLE_UNKNOWN;
        int32_t pin = 0;
        const File_Name* decl = nullptr;
        // Tables lie 64 bytes apart from the base. With a base of 0x400, the address 0x446 gives
        // table 1 and, below, index (0x46 - 0x40) / 2 = 3. The comparison comes first because an
        // unsigned subtraction would wrap for an address below the base.
        const int32_t cfsr = e >= base ? static_cast<int32_t>((e - base) / 64) : -1;
        if (cfsr < 0 || cfsr >= kCfsrCount ||
            m_l.target.entryTables.FindEntryTableByCfsr(cfsr, className, tableName, type, pin, decl) != 0 ||
            e + 2 > m_image.size) {
            std::fprintf(m_out, "0x%04x: UNIDENTIFIED ENTRY ADDRESS\n", e);
            return;
        }
        const uint32_t word = uint32_t{m_image.bytes[e]} << 8 | m_image.bytes[e + 1];
        const int32_t kind = type == ENTRY_TABLE_STANDARD    ? ETT_STANDARD
                             : type == ENTRY_TABLE_ALTERNATE ? ETT_ALTERNATE
                                                             : ETT_UNKNOWN;
        // The position of the 16-bit entry in its table, 0 to 31.
        const int32_t index = static_cast<int32_t>((e - base - 64u * static_cast<uint32_t>(cfsr)) / 2);
        char first[32];
        const char* second = "    :              ";
        if (m_addresses) {
            std::snprintf(first, sizeof first, "%04X: 0x%04X       ", e, word);
        } else {
            std::snprintf(first, sizeof first, "        ");
            second = "        ";
        }
        char text[kConditionLimit + 1];
        // One entry word is disassembled twice, with selector 0 and then 1, for up to two listing
        // lines. A form that reports non-zero is left out; the address and the word stand only
        // before the first.
        if (ETpuOpcode::DisAsmEntryWord(word, index, 0, text, sizeof text, kind) == 0)
            std::fprintf(m_out, "%s%s\n", first, text);
        if (ETpuOpcode::DisAsmEntryWord(word, index, 1, text, sizeof text, kind) == 0)
            std::fprintf(m_out, "%s%s\n", second, text);
    }

    // Prints at least one opcode if a whole word is left, then goes on while the code stays in the
    // same function scope and no other line starts. If rows exist at 0x100 and 0x10C of one
    // function, the run from 0x100 prints 0x100, 0x104 and 0x108.
    void Opcodes(uint32_t a0) {
        const ScopeBlock* scope = m_scopes.At(a0);
        for (uint32_t a = a0; a + 4 <= m_image.size;) {
            const uint32_t word = Word32(m_image, a);
            m_opcode.CrackOpcode(word, false);
            // An opcode that cannot be disassembled prints nothing, not even its label, but the
            // walk still steps over it.
            if (etpu_fit::DisAsmToBigBuf(m_opcode, m_text, m_addresses ? 0 : 1) == 0) {
                if (m_assemblable && m_labels.IsLabelAddress(static_cast<int32_t>(a)))
                    std::fprintf(m_out, "               addr_0x%X:\n", a);
                char first[32];
                const char* other = "    :              ";
                // The assemblable form wins over addresses: its lines carry blanks of the same
                // 19-column width instead of the address and the word.
                if (m_assemblable) {
                    std::snprintf(first, sizeof first, "%19s", "");
                    other = first;
                } else if (m_addresses) {
                    std::snprintf(first, sizeof first, "%04X: 0x%08X   ", a, word);
                } else {
                    std::snprintf(first, sizeof first, "%16s", "");
                    other = first;
                }
                // The disassembly of one opcode can span several lines. The first non-empty one
                // carries the address, the rest get the continuation prefix, and empty ones are
                // dropped.
                bool firstPiece = true;
                for (size_t from = 0; from < m_text.size();) {
                    size_t end = m_text.find('\n', from);
                    if (end == std::string::npos)
                        end = m_text.size();
                    if (end > from) {
                        std::fprintf(m_out, "%s%.*s\n", firstPiece ? first : other,
                                     static_cast<int>(end - from), m_text.c_str() + from);
                        firstPiece = false;
                    }
                    from = end + 1;
                }
            }
            a += 4;
            // The tests apply to the next address. Without the null test, code outside any
            // function would run on, since a null scope equals the next null scope. At the end of
            // the code the spare null slot of the scope map stops the run.
            if (scope == nullptr || m_scopes.At(a) != scope || m_rows.LineStartsAt(a))
                break;
        }
    }

    ETpuLinker& m_l;
    FILE* m_out;
    const Listing_Image& m_image;
    bool m_addresses;
    bool m_assemblable;
    const Listing_Labels& m_labels;
    Line_Rows m_rows;
    Scope_Map m_scopes;
    size_t m_entryCursor = 0;
    size_t m_opcodeCursor = 0;
    std::vector<uint32_t> m_found;
    ETpuOpcode m_opcode;
    std::string m_text;
};

bool EndsWithNoCase(const std::string& text, const char* tail) {
    const size_t n = std::strlen(tail);
    // The length test must come first, or the pointer would start before the text.
    return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, tail) == 0;
}

} // namespace

// Flags are only set, never cleared, so another call adds to the labels already there. Label atoms
// with an address out of range are ignored.
void Listing_Labels::Build(const Optimizer& chain) {
    for (const Atom* a = chain.First(); a; a = a->next)
        if (a->IsLabel() && a->codeAddr >= 0 && a->codeAddr <= kHighestAddress)
            m_flags[static_cast<size_t>(a->codeAddr)] = 1;
    m_built = true;
}

bool Listing_Labels::IsLabelAddress(int32_t address) const {
    return address >= 0 && address <= kHighestAddress && m_flags[static_cast<size_t>(address)] != 0;
}

int32_t WriteListingFiles(ETpuLinker& linker, const char* listingPath, const SymbolTable& table,
                          const Listing_Image& image, bool addresses, bool assemblable,
                          const Listing_Labels& labels) {
    const char* source = table.GetFileName() ? table.GetFileName() : "";
    FILE* in = win::OpenFile(source, "r");
    // The source is opened before the listing, so a missing source leaves no empty listing behind,
    // and its result of 0 does not count as a failure of the link.
    if (in == nullptr) {
        linker.ReportLinkMessage(kLinkMsgListingSourceMissing, LINK_WARNING, LINK_POS_NONE,
                                 "Could not open source file '%s' to generate .lst file", source);
        return 0;
    }
    FILE* out = win::OpenFile(listingPath, "w");
    if (out == nullptr) {
        std::fclose(in);
        linker.ReportLinkMessage(kLinkMsgListingNotOpened, LINK_ERROR, LINK_POS_NONE,
                                 "Could not open listing file '%s' for output", listingPath);
        return 1;
    }
    std::fprintf(out, "// Listing of the source file \"%s\"\n", source);
    Listing_Writer writer(linker, out, table, image, addresses, assemblable, labels);
    char piece[kPieceSize];
    // A line longer than a piece is listed in pieces, but numbered as the one line the line map knows.
    uint32_t number = 1;
    while (std::fgets(piece, sizeof piece, in) != nullptr) {
        const size_t n = std::strlen(piece);
        // A line is complete at its newline, or at the end of the file if it has none. A line of
        // 5000 characters and a newline arrives as pieces of 2046, 2046 and 909, and only the last
        // raises the number.
        const bool ends = (n != 0 && piece[n - 1] == '\n') || std::feof(in);
        writer.Piece(piece, number, ends);
        if (ends)
            ++number;
    }
    std::fclose(in);
    std::fclose(out);
    return 0;
}

std::string ListingName(const std::string& source, const std::string* folder) {
    std::string name = tc::NameOf(source);
    if (EndsWithNoCase(name, ".c"))
        name.replace(name.size() - 1, 1, "lst");
    else
        name += ".lst";
    return (folder ? *folder : tc::FolderOf(source)) + name;
}

int32_t WriteLinkListings(Link_Run& run) {
    ETpuLinker& linker = run.process.linker;
    Listing_Labels labels;
    // Labels are printed only in the assemblable form, so the chain is walked only for it.
    if (run.listingAssemblable)
        labels.Build(run.process.optimizer);
    // The smaller of the two sizes bounds every read, so a code size larger than the buffer cannot
    // lead past its end.
    const Listing_Image image{run.image.data(),
                              static_cast<uint32_t>(std::min<size_t>(run.image.size(), run.codeSize))};
    // The -lst= folder ends in a separator already; the output base's folder is empty in the current one.
    const std::string folder =
        run.listingPlace == 1 ? run.listingDir : tc::FolderOf(run.base.path() ? run.base.path() : "");
    int32_t result = 0;
    for (int32_t i = 0; i < linker.symbols.CountTables(); ++i) {
        const SymbolTable* table = linker.symbols.FileTable(i);
        const char* source = table->GetFileName();
        // Left out are tables without a file name, with a zero m_reservedFlag, or with neither
        // symbols nor lines, and the global error handler's file, compared by name without regard
        // to case.
        if (source == nullptr || *source == '\0' || table->m_reservedFlag == 0 ||
            (table->IsEmpty() && table->HasNoLines()) ||
            strcasecmp(tc::NameOf(source).c_str(), "_global_error_handler.sta") == 0)
            continue;
        // Place 2 puts the listing beside its source; the other places share the one folder chosen
        // above.
        const std::string name = ListingName(source, run.listingPlace == 2 ? nullptr : &folder);
        if (linker.verbosity >= 5 && linker.verbosity <= 9)
            linker.ReportLinkMessage(-1, LINK_INFO, LINK_POS_NONE, "Creating lst file:        \"%s\"",
                                     name.c_str());
        if (WriteListingFiles(linker, name.c_str(), *table, image, run.listingAddresses,
                              run.listingAssemblable, labels) != 0)
            result = 1;
    }
    return result;
}
