/*
 * Ties one source file's text to the machine code built from it, giving a view either plain source
 * lines or a mixed listing of source and disassembly. The constructor loads the text and builds a
 * row table from the symbol table's line records; later calls answer from that table, converting
 * between line numbers, row numbers and addresses. Breakpoint, goto and line coverage requests
 * pass through the same conversions before reaching the manager or the target's memory map. Module
 * coverage is counted from the memory map's flags, and can be saved to a text file and loaded back
 * as marks.
 */
#include "engine/framework/views/SourceCodeFile.h"

#include "common/File_Name.h"
#include "common/Replaced_File.h"
#include "common/Screen.h"
#include "common/Text.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/Obj_Mgr_Bkpnt_Link.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"
#include "engine/framework/trace/Top_Dis_Asm.h"
#include "engine/scripting/Settings.h"
#include "platform/win/Files.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

// Given for both ends of a frame range when a scope was found but has no such range, which keeps
// that case apart from the zeros that go with a false return.
constexpr int32_t kNoRange = -9999;
constexpr int32_t kNoLine = -3;
// Cap on distinct addresses per source line, counted separately for each of the two line lists.
constexpr int32_t kMaxLineAddresses = 50;
// Target index of an object with no target behind it. The constructor and BuildRows test for it
// before they look up a target.
constexpr int32_t kPlaceholderIndex = -5;
// Stands for "no address". As the largest unsigned value it would spoil the highest-address
// calculation, so BuildRows leaves it out there.
constexpr uint32_t kNone = 0xFFFFFFFF;
// Written as the last item of a coverage file and compared on loading, so that a file cut short is
// noticed.
constexpr uint32_t kEndMark = 0xED9575B8;
constexpr int32_t kTargetTypeEtpuSim = 3;

constexpr const char* kNoInstructions = "There are no instructions in the module.\n";
constexpr const char* kMismatch =
    "\nAddresses in loaded executable do not match addresses\nin the cumulative coverage file that is being "
    "loaded.\n\nThe probable cause is that the previously-generated cumulative coverage file\nthat is now "
    "being "
    "loaded, was generated from a different version of executable\ncode than is currently loaded.\n\nThis "
    "error "
    "can also occur when the same code is built using different\ncompiler or assembler versions\n";

// One line of the opcode at the address: the line record's texts, step and size.
int32_t OneOpcode(Top_Dis_Asm& disAsm, uint32_t address, int32_t subLine, Dis_Asm_Data& record) {
    // The same record is reused from call to call, so leftovers of the previous opcode are cleared
    // first. The sub-line is narrowed to eight bits, hence callers must stay below 256.
    record.ClearTexts();
    record.address = address;
    record.lineIndex = static_cast<uint8_t>(subLine);
    record.step = 0;
    record.size = 0;
    return disAsm.vda_OneOpcode(record);
}

// Reads one line of any length by joining chunks until a newline arrives, then strips the line
// ending, CR LF included. False means nothing at all could be read; an empty line still returns
// true.
bool ReadTextLine(FILE* file, std::string& line) {
    line.clear();
    char chunk[1024];
    bool any = false;
    while (std::fgets(chunk, sizeof chunk, file)) {
        any = true;
        const size_t n = std::strlen(chunk);
        line.append(chunk, n);
        if (n > 0 && chunk[n - 1] == '\n') {
            break;
        }
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    return any;
}

enum class Word_Kind { ENTRY, BRANCH, INSTRUCTION, NONE };

// The order of the tests decides: a word flagged both as entry and as code is an entry, and one
// with flow and code is a branch. WriteCoverage and ReadCoverage both classify through here, which
// keeps the kind of line written and the kind expected in step.
Word_Kind KindOf(uint16_t word) {
    if (word & mem_attr::ENTRY) {
        return Word_Kind::ENTRY;
    }
    if (word & mem_attr::FLOW) {
        return Word_Kind::BRANCH;
    }
    if (word & mem_attr::CODE) {
        return Word_Kind::INSTRUCTION;
    }
    return Word_Kind::NONE;
}

std::string Located(const char* text, uint32_t address, int32_t line) {
    char where[128];
    std::snprintf(where, sizeof where, "   Simulator Address:  %04X\n   File Line:          %d\n", address,
                  line);
    return std::string(text) + where;
}

} // namespace

// The placeholder test comes first in the coverage initializer, so no target is looked up for an
// index that has none. The row limit is raised to at least 1, leaving room for one assembly row on
// a line with code.
SourceCodeFile::SourceCodeFile(Top_Obj_Mgr& manager, int32_t targetIndex, SymbolTable* table,
                               const char* path, int32_t rowLimit, int32_t partnerId)
    : Top_Partner(manager, targetIndex, partnerId, 0), m_table(table),
      m_coverage(targetIndex != kPlaceholderIndex &&
                 manager.GetTarget(targetIndex)->GetFamily() == kTargetTypeEtpuSim),
      m_path(path ? path : ""), m_rowLimit(rowLimit > 0 ? rowLimit : 1) {
    const bool placeholder = targetIndex == kPlaceholderIndex;
    File_Name name;
    // A path that is not absolute is reported, yet loading still goes ahead with it.
    if (!placeholder && (name.set(m_path.c_str()) != 0 || !name.is_absolute())) {
        TheScreen().InternalError("Symbols file passed without full path, file\n\t", m_path.c_str());
    }
    // A failed read leaves the object usable but without rows. During an automatic run the message
    // appears only if the setting asks for it, and a placeholder stays silent.
    if (m_text.read(m_path.c_str()) != 0 && !placeholder) {
        Settings& settings = TheSettings();
        if (!settings.IsAutoRun() || settings.is(ALERT_ON_MISSING_SOURCE)) {
            TheScreen().m_currentCode = 0xCADED288;
            TheScreen().Error("Unable to open file: ", m_path.c_str());
        }
    }
    BuildRows();
}

SourceCodeFile::~SourceCodeFile() = default;

// The lookup is dereferenced as it is, so the index must belong to an existing target.
Top_Target& SourceCodeFile::Target() const {
    return *GetManager().GetTarget(GetTargetIndex());
}

// ---- Rows ------------------------------------------------------------------------------------------

void SourceCodeFile::BuildRows() {
    // Each source line yields one source row followed by its assembly rows. m_lineStarts holds the
    // row number of each line's source row plus one closing entry: three lines with 0, 2 and 0
    // assembly rows give 0, 1, 4, 5. Other methods rely on that extra entry when they subtract one
    // for the line count.
    const int32_t lines = m_text.is_loaded() ? m_text.line_count() : 0;
    m_lineStarts.assign(static_cast<size_t>(lines) + 1, 0);
    m_rows.clear();
    if (lines == 0) {
        return;
    }
    // Every (line, address) pair of both lists, grouped by line in one pass: asking the map line by line
    // would walk it once per line.
    struct Pair {
        uint32_t line;
        uint32_t address;
    };
    // Index 0 holds the main list, index 1 the one returned for a true argument.
    std::vector<Pair> pairs[2];
    std::vector<uint32_t> mainAddresses;
    if (m_table) {
        for (int list = 0; list < 2; ++list) {
            for (const LineRecord* r = m_table->GetLineListHead(list == 1); r; r = r->m_next) {
                // Records count lines from 1 and the rows from 0. Records beyond the loaded text
                // are dropped here, for example when the source on disk is shorter than the one
                // that was built.
                if (r->m_line >= 1 && r->m_line <= static_cast<uint32_t>(lines)) {
                    pairs[list].push_back({r->m_line - 1, r->m_address});
                }
                // Collected even for records whose line was dropped above, because such an address
                // still marks where another line's code begins.
                if (list == 0) {
                    mainAddresses.push_back(r->m_address);
                }
            }
            // Sorting by line lets one cursor per list move forward through the file, and sorting
            // by address within a line puts duplicates side by side.
            std::sort(pairs[list].begin(), pairs[list].end(), [](const Pair& a, const Pair& b) {
                return a.line != b.line ? a.line < b.line : a.address < b.address;
            });
        }
    }
    // The binary search in startsLine depends on this order.
    std::sort(mainAddresses.begin(), mainAddresses.end());
    const auto startsLine = [&](uint32_t address) {
        return std::binary_search(mainAddresses.begin(), mainAddresses.end(), address);
    };
    const bool scoped = m_table && m_table->m_functionBlocks != nullptr;
    // With this file type, lines whose address lies in no scope still get their assembly rows.
    const bool ownCompiler =
        GetTargetIndex() != kPlaceholderIndex && std::strstr(Target().GetFileType(), "ZELT");
    Top_Dis_Asm* disAsm = GetTargetIndex() != kPlaceholderIndex ? &Target().GetDisAsm() : nullptr;

    Dis_Asm_Data record;
    // Last address walked from the main list; it later serves the rows that have no code after
    // them.
    uint32_t lastExamined = kNone;
    size_t cursor[2] = {0, 0};
    uint32_t found[2][kMaxLineAddresses];
    // Assembly rows of the current source line so far. The lambda below raises it, so all
    // addresses of a line share one m_rowLimit.
    int32_t k = 0;
    // One opcode's rows; the opcode's size, for the next address.
    const auto disassemble = [&](uint32_t address) -> uint32_t {
        Dis_Asm_Data& text = record;
        // Never less than 1, so a walk that adds this size to its address moves forward even if
        // the opcode reports no size.
        uint32_t size = 1;
        for (int32_t sub = 0; k < m_rowLimit && sub < 256; ++sub) {
            const int32_t result = disAsm ? OneOpcode(*disAsm, address, sub, text) : 1;
            m_rows.push_back({address, 1, 1, static_cast<uint8_t>(sub)});
            ++k;
            if (result != 0 || text.step != 0) {
                size = text.size > 0 ? static_cast<uint32_t>(text.size) : 1;
                break;
            }
        }
        return size;
    };
    for (int32_t n = 0; n < lines; ++n) {
        int32_t counts[2] = {0, 0};
        for (int list = 0; list < 2; ++list) {
            std::vector<Pair>& p = pairs[list];
            // The cursor passes over all of this line's pairs, including duplicates and those
            // above the cap. Were it to stop early, the following lines would never match their
            // own pairs.
            while (cursor[list] < p.size() && p[cursor[list]].line == static_cast<uint32_t>(n)) {
                const uint32_t a = p[cursor[list]].address;
                if (counts[list] < kMaxLineAddresses &&
                    (counts[list] == 0 || found[list][counts[list] - 1] != a)) {
                    found[list][counts[list]++] = a;
                }
                ++cursor[list];
            }
        }
        const bool hasCode = counts[0] > 0;
        // The source row takes the lowest main address. A line without one gets kNone for now and
        // is filled in by the backward pass, but its hasAddress stays 0.
        m_rows.push_back({hasCode ? found[0][0] : kNone, 0, static_cast<uint8_t>(hasCode ? 1 : 0), 0});
        k = 0;
        // Addresses of the second list come first and get one opcode each, without walking on to
        // the next. They use up the same row limit as the main ones.
        for (int32_t e = 0; e < counts[1]; ++e) {
            disassemble(found[1][e]);
        }
        // Looked up once, from the line's first address, and then used as the bound for the line's
        // other addresses too.
        const ScopeBlock* scope = hasCode && m_table ? m_table->FindScope(found[0][0]) : nullptr;
        if (!scoped || scope || ownCompiler) {
            for (int32_t m = 0; m < counts[0]; ++m) {
                uint32_t address = found[0][m];
                lastExamined = address;
                uint32_t next = address + disassemble(address);
                // Line records name only the start of a stretch of code, so the opcodes after it
                // are followed until another line starts, the scope ends or the limit is reached.
                // With records at 0x100 and 0x10A and opcode sizes 2, 4 and 4, the rows are 0x100,
                // 0x102 and 0x106; the next address, 0x10A, starts a line and ends the walk.
                while (k < m_rowLimit && !startsLine(next) && scoped && scope && next >= scope->m_startAddr &&
                       next <= scope->m_endAddr) {
                    lastExamined = next;
                    next += disassemble(next);
                }
            }
        }
        // The extra one counts the source row itself.
        m_lineStarts[static_cast<size_t>(n) + 1] = m_lineStarts[static_cast<size_t>(n)] + k + 1;
    }
    m_rows.shrink_to_fit();
    uint32_t following = lastExamined;
    for (size_t r = m_rows.size(); r-- > 0;) {
        Row& row = m_rows[r];
        if (row.hasAddress) {
            following = row.address;
        } else {
            row.address = following;
        }
        // The pass runs from the end, so the first assembly row it meets is the last in the table;
        // the negative start value keeps later ones from replacing it.
        if (row.isAssembly && m_lastAssemblyRow < 0) {
            m_lastAssemblyRow = static_cast<int32_t>(r);
        }
    }
    for (const Row& row : m_rows) {
        if (row.address != kNone) {
            m_lowest = std::min(m_lowest, row.address);
            m_highest = std::max(m_highest, row.address);
        }
        if (row.isAssembly && row.subLine == 0) {
            m_codeAddresses.push_back(row.address);
        }
    }
    // Several lines may list the same address, so duplicates go. The ascending order is also the
    // order of lines in a coverage file, which ReadCoverage walks in step with this list.
    std::sort(m_codeAddresses.begin(), m_codeAddresses.end());
    m_codeAddresses.erase(std::unique(m_codeAddresses.begin(), m_codeAddresses.end()), m_codeAddresses.end());
}

bool SourceCodeFile::ValidIndex(bool mixed, int32_t n) const {
    const int32_t count =
        mixed ? static_cast<int32_t>(m_rows.size()) : static_cast<int32_t>(m_lineStarts.size()) - 1;
    return n >= 0 && n < count;
}

int32_t SourceCodeFile::LineOfRow(int32_t row) const {
    // The last line whose first row is at or before the row.
    auto it = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end() - 1, row);
    return static_cast<int32_t>(it - m_lineStarts.begin()) - 1;
}

// Returns 0 and fills the three outputs, or returns 1 with all of them at -1. The row is the last
// match up to the final assembly row; the source row is the one heading its group.
int32_t SourceCodeFile::FindLineOfAddress(uint32_t address, int32_t& line, int32_t& sourceRow,
                                          int32_t& row) const {
    line = sourceRow = row = -1;
    if (address == kNone || m_rows.empty() || address < m_lowest || address > m_highest ||
        m_lastAssemblyRow < 0) {
        return 1;
    }
    auto it = std::upper_bound(m_rows.begin(), m_rows.end(), address,
                               [](uint32_t a, const Row& r) { return a < r.address; });
    // A first guess at the last row not above the address, kept only if that row names the address
    // exactly.
    int32_t at = it == m_rows.begin() ? 0 : static_cast<int32_t>(it - m_rows.begin()) - 1;
    if (m_rows[static_cast<size_t>(at)].address != address) {
        // Rows follow the source, not the addresses: look for the last row that names it exactly.
        for (int32_t r = 0; r <= m_lastAssemblyRow; ++r) {
            if (m_rows[static_cast<size_t>(r)].address == address) {
                at = r;
            }
        }
    }
    // Source rows below the last assembly row carry a borrowed address and may match it. Pulling
    // the result back lands on real code, and the address is then compared once more.
    at = std::min(at, m_lastAssemblyRow);
    if (m_rows[static_cast<size_t>(at)].address != address) {
        return 1;
    }
    // Steps up past the assembly rows to the source row they belong to. Row 0 is a source row, so
    // the walk ends there at the latest.
    int32_t source = at;
    while (source > 0 && m_rows[static_cast<size_t>(source)].isAssembly) {
        --source;
    }
    row = at;
    sourceRow = source;
    line = LineOfRow(source);
    return 0;
}

int32_t SourceCodeFile::FindCodeRow(bool mixed, int32_t n) const {
    if (!ValidIndex(mixed, n) || m_rows.empty()) {
        return -1;
    }
    const int32_t last = static_cast<int32_t>(m_rows.size()) - 1;
    int32_t r = mixed ? n : m_lineStarts[static_cast<size_t>(n)];
    while (r < last && !m_rows[static_cast<size_t>(r)].hasAddress) {
        ++r;
    }
    if (m_rows[static_cast<size_t>(r)].hasAddress) {
        return r;
    }
    // Nothing lies below, so the search turns back. In the plain view it passes over assembly rows
    // to reach the source row that heads them.
    for (; r >= 1; --r) {
        const Row& row = m_rows[static_cast<size_t>(r)];
        if (row.hasAddress && (mixed || !row.isAssembly)) {
            return r;
        }
    }
    return -1;
}

// ---- Window operations -----------------------------------------------------------------------------

int32_t SourceCodeFile::vtp_GetLineCount(const Partner_View& view) {
    return (view.mixed & 1) ? static_cast<int32_t>(m_rows.size())
                            : static_cast<int32_t>(m_lineStarts.size()) - 1;
}

int32_t SourceCodeFile::vtp_GetLines(const Partner_View& view, Flat_Static_File& text, int32_t first,
                                     int32_t last) {
    const bool mixed = view.mixed & 1;
    // Both ends are included. As first is not negative and not above last, checking last covers
    // the whole range.
    if (first < 0 || last < first || !ValidIndex(mixed, last)) {
        TheScreen().InternalError("Bad source code line encountered", "");
        return 1;
    }
    constexpr int32_t kWidth = 256;
    Dis_Asm_Data record;
    text.OpenWriteableLines(last - first + 1, kWidth);
    int32_t result = 0;
    for (int32_t n = first; n <= last; ++n) {
        char* out = text.GetWriteableLine(n - first);
        if (!out) {
            return 1;
        }
        // Leaves a blank line if the copy fails; the loop then carries on and reports the failure
        // at the end.
        out[0] = '\0';
        const Row* row = mixed ? &m_rows[static_cast<size_t>(n)] : nullptr;
        if (row && row->isAssembly) {
            // Rows store only an address and a sub-line, so the text is disassembled again
            // whenever a view asks for it.
            OneOpcode(Target().GetDisAsm(), row->address, row->subLine, record);
            char full[4 * Dis_Asm_Data::TEXT_SIZE + 64];
            std::snprintf(full, sizeof full, "%s: %-12s %-20s %s [%d]\r\n",
                          record.Text(Dis_Asm_Data::T_ADDRESS), record.Text(Dis_Asm_Data::T_BYTES),
                          record.Text(Dis_Asm_Data::T_TEXT), record.Text(Dis_Asm_Data::T_SYMBOLS),
                          record.size);
            // Cut to 255 characters plus the terminator, the width the buffer was opened with. A
            // longer line loses its tail, the line break included.
            std::snprintf(out, kWidth, "%.255s", full);
        } else if (m_text.copy_line(mixed ? LineOfRow(n) : n, out, kWidth) != 0) {
            result = 1;
        }
    }
    return result;
}

int32_t SourceCodeFile::vtp_GetFileName(File_Name& out, bool relative) {
    if (out.set(m_path.c_str()) != 0) {
        return 1;
    }
    if (relative) {
        TheSettings().MakeRelativePath(out);
    }
    return 0;
}

int32_t SourceCodeFile::vtp_GetTextFile(Flat_Static_File*& out) {
    out = m_text.is_loaded() ? &m_text : nullptr;
    return out ? 0 : 1;
}

// Gives the program counter's position in the numbering of the view, a row when mixed and a line
// otherwise. An idle target has no current line, and neither has an address outside this file's
// range.
int32_t SourceCodeFile::vtp_GetCurrentLine(const Partner_View& view) {
    Top_Target& target = Target();
    const uint32_t pc = static_cast<uint32_t>(target.vtt_GetPC());
    int32_t line, sourceRow, row;
    if (pc == kNone || pc < m_lowest || pc > m_highest || target.vtt_IsIdle() ||
        FindLineOfAddress(pc, line, sourceRow, row) != 0) {
        return kNoLine;
    }
    return (view.mixed & 1) ? row : line;
}

int32_t SourceCodeFile::vtp_GetContextLine(const Partner_View& view) {
    // Starts at -1 so that a context that sets no address is taken as having none.
    int32_t address = -1;
    int32_t frame = -1;
    Target().GetContext(address, frame);
    int32_t line, sourceRow, row;
    if (address == -1 || FindLineOfAddress(static_cast<uint32_t>(address), line, sourceRow, row) != 0) {
        return kNoLine;
    }
    return (view.mixed & 1) ? row : line;
}

// Can be true only in the mixed view, since the plain one shows no assembly rows.
bool SourceCodeFile::vtp_LineHasCode(const Partner_View& view, int32_t n) {
    return (view.mixed & 1) && ValidIndex(true, n) && m_rows[static_cast<size_t>(n)].isAssembly;
}

// For a line without code ahead of one at 0x40, the answer is -1, or 0x40 if force accepts the
// borrowed address. A forced row that still holds kNone also comes out as -1 after the cast.
int32_t SourceCodeFile::GetCodeAddress(const Partner_View& view, int32_t n, bool force) {
    const bool mixed = view.mixed & 1;
    if (!ValidIndex(mixed, n) || m_rows.empty()) {
        TheScreen().InternalError("SourceCodeFile::vtp_GetCodeAddress()", "");
        return -1;
    }
    const Row& row = m_rows[static_cast<size_t>(mixed ? n : m_lineStarts[static_cast<size_t>(n)])];
    return force || row.hasAddress ? static_cast<int32_t>(row.address) : -1;
}

// Converts n in place to the numbering of the other view: a mixed row becomes its source line, a
// plain line becomes its source row. On a bad index n is left as it was.
int32_t SourceCodeFile::vtp_MapLine(const Partner_View& view, int32_t& n) {
    const bool mixed = view.mixed & 1;
    if (!ValidIndex(mixed, n)) {
        TheScreen().InternalError("Bad source code line encountered", "");
        return 1;
    }
    n = mixed ? LineOfRow(n) : m_lineStarts[static_cast<size_t>(n)];
    return 0;
}

// An assembly row reports the state of its own address. A source line sums up its addresses: none
// gives 0, a single one gives its own state, and several give 7 if all are 7, 5 if some are and 1
// if none is. States 7, 7 and 1 therefore give 5.
int32_t SourceCodeFile::vtp_GetLineCoverage(const Partner_View& view, int32_t n) {
    const bool mixed = view.mixed & 1;
    if (!ValidIndex(mixed, n)) {
        return 0;
    }
    Top_Mem_Map& map = Target().GetMemMap();
    if (mixed && m_rows[static_cast<size_t>(n)].isAssembly) {
        return map.GetCoverageState(m_rows[static_cast<size_t>(n)].address);
    }
    const int32_t line = mixed ? LineOfRow(n) : n;
    int32_t counter = 0;
    uint32_t address = 0;
    int32_t count = 0;
    int32_t full = 0;
    int32_t mark = 0;
    // The counter has to be set up before the first call, because NextLineAddress picks the
    // address by its value.
    InitLineAddressLoop(counter);
    while (NextLineAddress(counter, line, address) == 0) {
        mark = map.GetCoverageState(address);
        ++count;
        full += mark == 7 ? 1 : 0;
    }
    if (count <= 1) {
        return count == 0 ? 0 : mark;
    }
    return full == count ? 7 : full > 0 ? 5 : 1;
}

// Returns 3 for a breakpoint at the address, 2 for one on the line and 6 for neither; the address
// wins if both exist. A row with only a borrowed address also gets 6, so the mark does not show on
// blank lines above the code.
int32_t SourceCodeFile::vtp_GetBkpntMark(const Partner_View& view, int32_t n) {
    const bool mixed = view.mixed & 1;
    if (!ValidIndex(mixed, n)) {
        return 6;
    }
    const int32_t r = mixed ? n : m_lineStarts[static_cast<size_t>(n)];
    const Row& row = m_rows[static_cast<size_t>(r)];
    Obj_Mgr_Bkpnt_Link* bkpnts = GetManager().GetBkpntLink();
    if (!row.hasAddress || !bkpnts) {
        return 6;
    }
    bool atAddress = false;
    bool atLine = false;
    if (row.isAssembly) {
        bkpnts->GetBkpntsAtAddress(GetTargetIndex(), row.address, atAddress, atLine);
    } else {
        bkpnts->GetBkpntsAtLine(GetTargetIndex(), GetSlot(), LineOfRow(r), atAddress, atLine);
    }
    return atAddress ? 3 : atLine ? 2 : 6;
}

int32_t SourceCodeFile::ToggleBkpnt(const Partner_View& view, int32_t n) {
    // The breakpoint may land on another row than the one clicked. The kind of row found, not the
    // view, decides whether it is set by address or by source line.
    const int32_t r = FindCodeRow(view.mixed & 1, n);
    if (r < 0) {
        TheScreen().Warning("unable to toggle the breakpoint on this line", "");
        return 1;
    }
    if (Obj_Mgr_Bkpnt_Link* bkpnts = GetManager().GetBkpntLink()) {
        const Row& row = m_rows[static_cast<size_t>(r)];
        if (row.isAssembly) {
            bkpnts->ToggleAddressBkpnt(GetTargetIndex(), row.address);
        } else {
            bkpnts->ToggleSourceLineBkpnt(GetTargetIndex(), GetSlot(), LineOfRow(r));
        }
    }
    return 2;
}

int32_t SourceCodeFile::GotoLine(const Partner_View& view, int32_t n) {
    const int32_t r = FindCodeRow(view.mixed & 1, n);
    if (r < 0) {
        TheScreen().Warning("Unable to go to this line.", "");
        return 0;
    }
    // The goto breakpoint is added before StartRun in both branches, so that it is in place when
    // the target begins to move. Assembly and source rows differ in the run mode as well as in the
    // breakpoint.
    Obj_Mgr_Bkpnt_Link* bkpnts = GetManager().GetBkpntLink();
    const Row& row = m_rows[static_cast<size_t>(r)];
    if (row.isAssembly) {
        if (bkpnts) {
            bkpnts->AddGotoAsmBkpnt(GetTargetIndex(), row.address);
        }
        GetManager().StartRun(RUN_STEP_ASM_FREE, GetTargetIndex(), 0, 0);
    } else {
        if (bkpnts) {
            bkpnts->AddGotoSourceBkpnt(GetTargetIndex(), GetSlot(), LineOfRow(r));
        }
        GetManager().StartRun(RUN_STEP_SOURCE_FREE, GetTargetIndex(), 0, 0);
    }
    return 1;
}

// Yields a line's opcode addresses one per call, scanning afresh each time and using the counter
// as the number already given. Rows 0x100, 0x100 and 0x104 give 0x100, then 0x104, then a return
// of 1. The scan starts from FindCodeRow, so a line without code of its own yields the addresses
// of the code line found for it.
int32_t SourceCodeFile::NextLineAddress(int32_t& counter, int32_t line, uint32_t& address) const {
    const int32_t code = FindCodeRow(false, line);
    if (code < 0 || counter < 0) {
        return 1;
    }
    int32_t yielded = 0;
    uint32_t previous = kNone;
    for (size_t r = static_cast<size_t>(code) + 1; r < m_rows.size() && m_rows[r].isAssembly; ++r) {
        // Sub-lines of one opcode repeat its address and are skipped. The first row is exempt, as
        // there is nothing before it to compare with.
        if (r > static_cast<size_t>(code) + 1 && m_rows[r].address == previous) {
            continue;
        }
        previous = m_rows[r].address;
        if (yielded++ == counter) {
            address = previous;
            ++counter;
            return 0;
        }
    }
    return 1;
}

// Finds an address again by source text: the line must still read exactly as given, or the match
// fails. The difference b - a then counts rows below the source row, so 2 and 4 lead to the second
// assembly row, while equal values give the source row's own address. Running out of the line's
// assembly rows also fails.
int32_t SourceCodeFile::MatchLineAddress(const char* text, int32_t line, int32_t a, int32_t b,
                                         uint32_t& address) const {
    if (!text || !ValidIndex(false, line)) {
        return 1;
    }
    const char* own = m_text.get_line(line);
    char copy[1024];
    if (!own || m_text.copy_line(line, copy, sizeof copy) != 0 || std::strcmp(copy, text) != 0) {
        return 1;
    }
    int32_t r = m_lineStarts[static_cast<size_t>(line)];
    for (int32_t step = 0; step < b - a; ++step) {
        ++r;
        if (r >= static_cast<int32_t>(m_rows.size()) || !m_rows[static_cast<size_t>(r)].isAssembly) {
            return 1;
        }
    }
    address = m_rows[static_cast<size_t>(r)].address;
    return 0;
}

void SourceCodeFile::WarnAtPosition(const char* message, int32_t line, int32_t column) const {
    // Zero-filled, so the message still prints with an empty source line if the copy fails.
    char text[1024] = {};
    m_text.copy_line(line, text, sizeof text);
    // Sized from the three texts, with 128 more for the labels and the two numbers.
    std::string out(m_path.size() + std::strlen(message ? message : "") + sizeof text + 128, '\0');
    std::snprintf(out.data(), out.size(), "%s\n     File:   %s\n     Line:   %d\n     Column: %d\n\n%s\n\n",
                  message ? message : "", m_path.c_str(), line, column, text);
    TheScreen().Warning(out.c_str(), "");
}

// Gives no scope while the target is idle, so both methods below return false then, even for an
// address that lies in a function.
const ScopeBlock* SourceCodeFile::FunctionAt(uint32_t address) {
    if (!m_table || Target().vtt_IsIdle()) {
        return nullptr;
    }
    return m_table->FindScope(address);
}

bool SourceCodeFile::GetScopeAddresses(uint32_t address, uint32_t& entry, uint32_t& start, uint32_t& end) {
    entry = start = end = 0;
    const ScopeBlock* scope = FunctionAt(address);
    if (!scope) {
        return false;
    }
    entry = scope->m_entryAddr;
    start = scope->m_startAddr;
    end = scope->m_endAddr;
    return true;
}

// A false return leaves all four values at zero. With a scope, locals and parameters are settled
// separately, so one pair may be real while the other is kNoRange.
bool SourceCodeFile::GetFrameRanges(uint32_t address, int32_t& localsLow, int32_t& localsHigh,
                                    int32_t& paramsLow, int32_t& paramsHigh) {
    localsLow = localsHigh = paramsLow = paramsHigh = 0;
    const ScopeBlock* scope = FunctionAt(address);
    if (!scope) {
        return false;
    }
    if (!scope->GetLocalOffsetRange(localsLow, localsHigh)) {
        localsLow = localsHigh = kNoRange;
    }
    if (!scope->GetParameterOffsetRange(paramsLow, paramsHigh)) {
        paramsLow = paramsHigh = kNoRange;
    }
    return true;
}

// ---- Coverage --------------------------------------------------------------------------------------

int32_t SourceCodeFile::ComputeCoverage(std::string* text) {
    // Counting starts from zero each time, so repeated calls do not add up. The text argument is
    // optional and receives a message only when there is nothing to count.
    m_coverage.Clear();
    if (m_codeAddresses.empty()) {
        if (text) {
            *text += kNoInstructions;
        }
        return 1;
    }
    Top_Target& target = Target();
    Top_Mem_Map& map = target.GetMemMap();
    for (uint32_t address : m_codeAddresses) {
        uint16_t word = 0;
        map.GetWordFlags(address, word);
        // The entry test does not exclude the others: one word may count as an instruction, an
        // entry and a branch.
        if (word & mem_attr::CODE) {
            m_coverage.CountInstruction(word & mem_attr::EXECUTED);
        }
        if (word & mem_attr::ENTRY) {
            m_coverage.CountEntry(word & (mem_attr::ENTRY_TAKEN | mem_attr::ENTRY_INFERRED));
        }
        // Tested before FLOW, so a dispatch is counted by its list of destinations instead of as a
        // two-way branch. A destination counts as hit when its own word has been executed,
        // whichever way it was reached.
        if (word & mem_attr::FLOW2) {
            int32_t cursor = -1;
            uint32_t destination = 0;
            int32_t branches = 0;
            int32_t hits = 0;
            // Starts true so that a dispatch with no destinations at all is treated as
            // indeterminate too.
            bool indeterminate = true;
            while (target.vtt_CheckDispatchAddress(cursor, address, destination) == 0) {
                uint16_t to = 0;
                if (map.GetWordFlags(destination, to) != 0 || !(to & mem_attr::CODE)) {
                    indeterminate = true;
                    break;
                }
                indeterminate = false;
                ++branches;
                hits += (to & mem_attr::EXECUTED) ? 1 : 0;
            }
            // One unreadable or non-code destination makes the total unknown, and 256 is used in
            // its place while the hits found so far are kept. Three good destinations, two of them
            // executed, count as 2 of 3; if a fourth is not code, they count as 2 of 256.
            if (indeterminate) {
                m_coverage.SetIndeterminate();
                branches = 256;
            }
            m_coverage.CountBranches(branches, hits);
        } else if (word & mem_attr::FLOW) {
            // A plain branch has two outcomes, each with its own flag, so one that was only ever
            // taken counts as 1 of 2.
            m_coverage.CountBranches(2, ((word & mem_attr::TAKEN) ? 1 : 0) +
                                            ((word & mem_attr::NOT_TAKEN) ? 1 : 0));
        }
    }
    // Comes last, as the percentages depend on the finished counts.
    m_coverage.ComputePercentages();
    return 0;
}

int32_t SourceCodeFile::WriteCoverage(const char* path, const char* moduleName, std::string& error) const {
    // Written beside the name and renamed over it: a failed save leaves the old file whole.
    Replaced_File replaced;
    FILE* file = path ? replaced.Open(path) : nullptr;
    if (!file) {
        error += "Unable to open the file for writing.\n";
        return 1;
    }
    bool ok = std::fprintf(file, "module %s\n", moduleName ? moduleName : "") > 0;
    if (m_codeAddresses.empty()) {
        error += kNoInstructions;
        return 1;
    }
    const Top_Mem_Map& map = Target().GetMemMap();
    // The first failed write clears ok and ends the loop, and nothing further is written.
    for (size_t n = 0; ok && n < m_codeAddresses.size(); ++n) {
        const uint32_t a = m_codeAddresses[n];
        uint16_t w = 0;
        map.GetWordFlags(a, w);
        // Field order matters here: ReadCoverage reads the same numbers back by position.
        switch (KindOf(w)) {
        case Word_Kind::ENTRY:
            ok = std::fprintf(file, "entry 0x%X %d %d\n", a, (w & mem_attr::ENTRY_TAKEN) ? 1 : 0,
                              (w & mem_attr::ENTRY_INFERRED) ? 1 : 0) > 0;
            break;
        case Word_Kind::BRANCH:
            ok = std::fprintf(file, "branch 0x%X %d %d %d\n", a, (w & mem_attr::EXECUTED) ? 1 : 0,
                              (w & mem_attr::TAKEN) ? 1 : 0, (w & mem_attr::NOT_TAKEN) ? 1 : 0) > 0;
            break;
        case Word_Kind::INSTRUCTION:
            ok = std::fprintf(file, "instr  0x%X %d\n", a, (w & mem_attr::EXECUTED) ? 1 : 0) > 0;
            break;
        case Word_Kind::NONE:
            break;
        }
    }
    ok = ok && std::fprintf(file, "end 0x%X", kEndMark) > 0;
    // After a discard, ok is false and the commit below is skipped.
    if (!ok) {
        replaced.Discard();
    }
    ok = ok && replaced.Commit();
    if (!ok) {
        error += "Error writing file. ";
        return 1;
    }
    return 0;
}

// The file must list exactly this module's addresses in ascending order, each with the kind the
// memory map gives it now. Marks are applied as lines are read, so a failure halfway leaves the
// earlier ones in the map.
int32_t SourceCodeFile::ReadCoverage(const char* path, const char* moduleName, std::string& error) {
    FILE* file = path ? win::OpenFile(path, "r") : nullptr;
    if (!file) {
        error += "Unable to open the file for reading.\n";
        return 1;
    }
    std::string line;
    std::vector<char> name;
    bool named = ReadTextLine(file, line);
    // As long as the whole line plus a terminator, so the unbounded %s cannot write past its end.
    name.assign(line.size() + 1, '\0');
    named = named && std::sscanf(line.c_str(), "module %s", name.data()) == 1;
    if (!named || Text::CompareNoCase(name.data(), moduleName ? moduleName : "") != 0) {
        std::fclose(file);
        error +=
            "Module name mismatch.\nThe information in the coverage data file being loaded\nis being loaded "
            "into a module with a different name.\n";
        return 1;
    }
    if (m_codeAddresses.empty()) {
        std::fclose(file);
        error += kNoInstructions;
        return 1;
    }
    Top_Mem_Map& map = Target().GetMemMap();
    int32_t fileLine = 1;
    for (uint32_t a : m_codeAddresses) {
        uint16_t w = 0;
        map.GetWordFlags(a, w);
        const Word_Kind kind = KindOf(w);
        // WriteCoverage writes no line for such a word, so there is nothing in the file to pair it
        // with.
        if (kind == Word_Kind::NONE) {
            std::fclose(file);
            error += Located(
                "Internal coverage error encountered in parsing of coverage file.\n\nAn address has been "
                "encountered that is neither an entry, branch, or instruction.\n",
                a, fileLine + 1);
            return 1;
        }
        ++fileLine;
        const bool read = ReadTextLine(file, line);
        unsigned address = 0;
        int f[3] = {0, 0, 0};
        bool matched = false;
        // Differs by kind of line, so the code stored on a mismatch tells which format was
        // expected.
        uint32_t code = 0;
        switch (kind) {
        case Word_Kind::ENTRY:
            matched = read && std::sscanf(line.c_str(), "entry %x %d %d", &address, &f[0], &f[1]) == 3;
            code = 0x0D33B18C;
            break;
        case Word_Kind::BRANCH:
            matched =
                read && std::sscanf(line.c_str(), "branch %x %d %d %d", &address, &f[0], &f[1], &f[2]) == 4;
            code = 0x2052437F;
            break;
        default:
            matched = read && std::sscanf(line.c_str(), "instr %x %d", &address, &f[0]) == 2;
            code = 0x87D00DAF;
            break;
        }
        // A line of the wrong kind, with too few fields, or for another address all end here, as
        // does a file that runs out early.
        if (!matched || address != a) {
            std::fclose(file);
            TheScreen().m_currentCode = code;
            error += Located(kMismatch, a, fileLine);
            return 1;
        }
        uint16_t word = 0;
        // Only nonzero fields set a mark. A zero leaves the map untouched, so loaded coverage adds
        // to what is already recorded and does not replace it.
        if (kind == Word_Kind::ENTRY) {
            if (f[0]) {
                map.MarkWord(a, MARK_ENTRY_TAKEN, word);
            }
            if (f[1]) {
                map.MarkWord(a, MARK_ENTRY_INFERRED, word);
            }
        } else {
            if (f[0]) {
                map.MarkWord(a, MARK_EXECUTED, word);
            }
            if (kind == Word_Kind::BRANCH && f[1]) {
                map.MarkWord(a, MARK_TAKEN, word);
            }
            if (kind == Word_Kind::BRANCH && f[2]) {
                map.MarkWord(a, MARK_NOT_TAKEN, word);
            }
        }
    }
    // Checked after the last address, so a file with extra address lines fails here as well as one
    // without its final line.
    unsigned end = 0;
    const bool ended =
        ReadTextLine(file, line) && std::sscanf(line.c_str(), "end %x", &end) == 1 && end == kEndMark;
    std::fclose(file);
    if (!ended) {
        TheScreen().m_currentCode = 0x1AE4341F;
        error += "Unable to detect file end.";
        return 1;
    }
    return 0;
}
