/*
 * Builds the link map as one string and writes it to a file in one go. Map_Writer first indexes
 * the placed atom chain by name and the symbol tables by symbol and function, then appends the
 * memory configuration, code, data and channel frame sections from those indexes. Data sections
 * are accounted for first and printed second, because totals and unit lines need the sums before
 * the symbols. The type and name columns are also offered on their own, the name column then
 * working through direct queries instead of the index. The chain must already carry its final code
 * addresses, and neither it nor the symbol tables may change while the map is being built.
 */
#include "toolchain/link/Link_Map_File.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/Text.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "platform/win/Files.h"
#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/Link_Appendf.h"
#include "toolchain/link/Symbol_Queries.h"
#include "toolchain/link/optimiser/Optimizer.h"

namespace {

constexpr const char* kMarker = "_OV613E_";
// As wide as the two addresses "0x%04x, 0x%04x" with their four trailing blanks, so names stay
// aligned when no scope is known.
constexpr const char* kBlank18 = "                  ";

// The member part of a mangled name split at its first or last marker; false when it does not split.
bool MemberPart(const char* name, bool last, std::string& member) {
    // Each buffer can hold the whole name and its terminator, however the split divides it. On
    // failure member keeps its old content, so callers supply the plain name themselves.
    const size_t size = std::strlen(name) + 1;
    std::unique_ptr<char[]> scope(new char[size]);
    std::unique_ptr<char[]> rest(new char[size]);
    if (Text::DemangleName(name, scope.get(), rest.get(), size, last) != 0)
        return false;
    member = rest.get();
    return true;
}

// The addresses of the chain's tags and labels, from one walk: the map looks up every unit, function
// and label by name, and a walk per lookup would make the map quadratic in the size of the link.
class Tag_Index {
public:
    explicit Tag_Index(const Optimizer& chain) {
        // Other tags are passed over. A label goes into its own table, so a label and a function
        // of the same name do not hide each other.
        for (const Atom* a = chain.First(); a; a = a->next) {
            if (!a->IsTag())
                continue;
            if (a->IsLabel())
                m_labels.emplace(a->labelName, a->codeAddr);
            // Only the four types that CodeMemory asks for are kept. A further type needs adding
            // here before Tag can find it.
            if (a->atomType == AT_NEW_UNIT || a->atomType == AT_END_UNIT ||
                a->atomType == AT_FUNCTION_START || a->atomType == AT_FUNCTION_END)
                m_tags[static_cast<size_t>(a->atomType)].emplace(a->tagText, a->codeAddr);
        }
    }
    // The first tag of the type with exactly that text.
    bool Tag(int32_t type, const std::string& text, int32_t& address) const {
        return Find(m_tags[static_cast<size_t>(type)], text, address);
    }
    bool Label(const std::string& name, int32_t& address) const { return Find(m_labels, name, address); }

private:
    using Table = std::unordered_map<std::string, int32_t>; // emplace keeps the first of a name
    // The address is written only on success; the result must be tested before it is used.
    static bool Find(const Table& table, const std::string& key, int32_t& address) {
        const auto found = table.find(key);
        if (found == table.end())
            return false;
        address = found->second;
        return true;
    }
    // Indexed directly by atom type, so each type stored or asked for must not exceed
    // AT_FUNCTION_END.
    Table m_tags[AT_FUNCTION_END + 1];
    Table m_labels;
};

// A missing symbol or type counts as size 0, so an address without a type still gets a line but
// adds no bytes.
int32_t TypeSize(const Symbol* s) {
    return s && s->m_type ? s->m_type->m_size : 0;
}

// A unit's extent in one data space: its origin and end, unset until a symbol counts.
struct Extent {
    bool set = false;
    int32_t low = 0;
    int32_t high = 0;
    // Widens the range to cover one more item; the flag is needed because 0 is a valid address.
    // After 0x10 to 0x14 and 0x20 to 0x28 the origin is 0x10 and the span 0x18, the gap included.
    void Take(int32_t address, int32_t end) {
        if (!set || address < low)
            low = address;
        if (!set || end > high)
            high = end;
        set = true;
    }
    int32_t Origin() const { return set ? low : 0; }
    int32_t Span() const { return set ? high - low : 0; }
};

// The global-data items of a unit with their symbols found: an item without one is looked up by name
// among the outermost symbols of the global table, then of each file table.
std::vector<const Symbol*> ResolvedData(ETpuLinker& linker, const std::vector<Link_Unit_Data>& items) {
    std::vector<const Symbol*> out;
    out.reserve(items.size());
    for (const Link_Unit_Data& item : items) {
        const Symbol* s = item.symbol;
        if (s == nullptr && !item.name.empty()) {
            s = linker.symbols.GetGlobalTable()->FindGlobal(item.name.c_str());
            for (int32_t i = 0; s == nullptr && i < linker.symbols.CountTables(); ++i)
                s = linker.symbols.FileTable(i)->FindGlobal(item.name.c_str());
        }
        // Items that stay unresolved are dropped, so the result can be shorter than the list and
        // its positions do not match the items.
        if (s != nullptr)
            out.push_back(s);
    }
    return out;
}

const char* kSizeHeader = "                    Origin    Size      Scope             Name\n";

// The blanks in front take the place of the type column, so a unit's origin and size line up with
// those of its symbols.
void UnitLine(std::string& out, int32_t origin, int32_t size, const std::string& name) {
    Appendf(out, "                    0x%04x    0x%04x                      %s\n", origin, size,
            name.c_str());
}

// Where the name column finds scopes: the symbol queries themselves, or (for a whole map) an index of
// both answers made in one walk, since a query per symbol walks every scope of the link.
struct Scope_Lookup {
    // Both lookups return null when nothing is found, and the name column then leaves blanks.
    virtual const ScopeBlock* OfSymbol(const Symbol* symbol) const = 0;
    virtual const ScopeBlock* Function(const std::string& name) const = 0;

protected:
    // Protected and not virtual: a lookup cannot be deleted through this base, and the users here
    // hold theirs by value.
    ~Scope_Lookup() = default;
};

class Query_Lookup final : public Scope_Lookup {
public:
    explicit Query_Lookup(const ETpuLinker& linker) : m_l(linker) {}
    const ScopeBlock* OfSymbol(const Symbol* symbol) const override { return FindScopeOfSymbol(m_l, symbol); }
    const ScopeBlock* Function(const std::string& name) const override {
        return FindFunctionScope(m_l, name.c_str());
    }

private:
    const ETpuLinker& m_l;
};

// The same answers as the queries: tables in their order, each table's blocks in the walk order of
// its own search, the first answer kept.
class Indexed_Lookup final : public Scope_Lookup {
public:
    explicit Indexed_Lookup(ETpuLinker& linker) {
        // The global table comes first. As emplace keeps the first answer, this order decides
        // which scope wins when a function name occurs in several tables.
        std::vector<const SymbolTable*> tables = {linker.symbols.GetGlobalTable()};
        for (int32_t i = 0; i < linker.symbols.CountTables(); ++i)
            tables.push_back(linker.symbols.FileTable(i));
        std::vector<const ScopeBlock*> stack;
        for (const SymbolTable* t : tables) {
            // Functions are taken only from the top-level list of blocks; blocks without a symbol
            // or a name cannot be found by name.
            for (const ScopeBlock* b = t->m_functionBlocks; b; b = b->m_nextSibling)
                if (b->m_functionSymbol && b->m_functionSymbol->m_name)
                    m_functions.emplace(b->m_functionSymbol->m_name, b);
            // An explicit stack replaces recursion, so deep nesting or long sibling chains do not
            // use up the call stack.
            if (t->m_functionBlocks)
                stack.push_back(t->m_functionBlocks);
            while (!stack.empty()) {
                const ScopeBlock* b = stack.back();
                stack.pop_back();
                for (const Symbol* list : {b->m_parameters, b->m_locals, b->m_statics})
                    for (const Symbol* sym = list; sym; sym = sym->m_next)
                        m_blocks.emplace(sym, b);
                // The sibling is pushed before the child, so the child is popped first: a block is
                // followed by everything nested in it, and only then by its next sibling.
                if (b->m_nextSibling)
                    stack.push_back(b->m_nextSibling);
                if (b->m_firstChild)
                    stack.push_back(b->m_firstChild);
            }
        }
    }
    const ScopeBlock* OfSymbol(const Symbol* symbol) const override {
        const auto found = m_blocks.find(symbol);
        return found == m_blocks.end() ? nullptr : found->second;
    }
    const ScopeBlock* Function(const std::string& name) const override {
        const auto found = m_functions.find(name);
        return found == m_functions.end() ? nullptr : found->second;
    }

private:
    std::unordered_map<const Symbol*, const ScopeBlock*> m_blocks;
    std::unordered_map<std::string, const ScopeBlock*> m_functions;
};

// Declared ahead because Map_Writer calls it, while the definition follows further down.
void NameColumn(std::string& out, const Scope_Lookup& scopes, const char* name, const Symbol* symbol,
                const char* separator);

class Map_Writer {
public:
    Map_Writer(ETpuLinker& linker, const Optimizer& chain, uint32_t codeSize)
        : m_l(linker), m_tags(chain), m_scopes(linker), m_codeSize(codeSize) {}

    // Sections only append to the string and leave nothing behind for one another, so this order
    // is just the order of the printed map.
    void Write(std::string& out) {
        MemoryConfiguration(out);
        CodeMemory(out);
        DataMemory(out);
        ChannelFrames(out);
    }

private:
    // The SCM length is the code size of this link, while the SDM line is fixed text; what the
    // data really takes up shows in the SDM summary.
    void MemoryConfiguration(std::string& out) {
        out += "Memory Configuration\n\n";
        out += "Name                Origin    Length      Attributes\n";
        Appendf(out, "SCM                 0x0000    0x%04x      x--\n", m_codeSize);
        out += "SDM                 0x0000    0x0400      -rw\n";
        out += "\n\n";
    }

    void CodeMemory(std::string& out) {
        const char* header = "                    Origin    Length (byte,word)  Name\n";
        out += ".entry (SCM)\n\n";
        out += header;
        Extent entries;
        const int32_t base = static_cast<int32_t>(m_l.entryTableBase);
        for (int32_t n = 0; n < kCfsrCount; ++n) {
            const int32_t a = base + 64 * n;
            // The iterator is reset for each table, so that every search begins anew. A non-zero
            // result means that no entry was found for this address, and the table gets no line.
            int32_t counter = kEntryIteratorStart;
            const char* table = nullptr;
            const File_Name* file = nullptr;
            int32_t line = kLinkNoLine;
            if (m_l.target.entryTables.FindNextEntryOfThread(counter, a, table, file, line) != 0)
                continue;
            Appendf(out, "etpu_func_%02d        0x%04x    0x%04x,%5d        %s (%s)\n", n, a, 64, 16,
                    table ? table : "", file && file->path() ? file->path() : "");
            // Only tables in use widen the extent, but a gap between them counts: with tables 0
            // and 2 alone the .entry span is 192 bytes.
            entries.Take(a, a + 64);
        }
        out += "\n\n.text (SCM)\n\n";
        out += header;

        std::unordered_map<std::string, bool> fragment; // C functions by name: true for a fragment
        for (const Symbol* s : CollectCFunctions(m_l)) {
            const SymbolType* t = SymbolType::SkipTypedefs(s->m_type);
            const SymbolType* r = t ? SymbolType::SkipTypedefs(t->m_baseType) : nullptr;
            // The reference is to the map's own slot, created as false. Several functions can
            // share a name; one whose base type is a fragment is enough to mark it.
            bool& isFragment = fragment[s->m_name ? s->m_name : ""];
            isFragment = isFragment || (r && r->m_kind == KIND_ETPU_FRAGMENT);
        }
        Extent text;
        for (const Link_Translation_Unit& unit : m_l.units) {
            int32_t start = 0, end = 0;
            // A unit without both tags, or with no code between them, is left out together with
            // its functions and labels.
            if (!m_tags.Tag(AT_NEW_UNIT, unit.name, start) || !m_tags.Tag(AT_END_UNIT, unit.name, end) ||
                end <= start)
                continue;
            const int32_t length = end - start;
            text.Take(start, start + length);
            Appendf(out, "                    0x%04x    0x%04x,%5d        %s\n", start, length, length / 4,
                    unit.name.c_str());
            for (const std::string& name : unit.functionNames) {
                int32_t from = 0, to = 0;
                // Both ends are needed for a length; a function with only one of its tags in the
                // chain is skipped.
                if (!m_tags.Tag(AT_FUNCTION_START, name, from) || !m_tags.Tag(AT_FUNCTION_END, name, to))
                    continue;
                const auto found = fragment.find(name);
                // A name that is not among the C functions is listed as a thread.
                out += found == fragment.end() ? "etpu_thread         "
                       : found->second         ? "etpu_fragment       "
                                               : "c_function          ";
                Appendf(out, "0x%04x    0x%04x,%5d        ", from, to - from, (to - from) / 4);
                // No symbol is passed, so the name column prints no scope addresses and no blanks
                // for them.
                NameColumn(out, m_scopes, name.c_str(), nullptr, "    ");
                out += "\n";
            }
            for (const std::string& name : unit.labelNames) {
                int32_t address = 0;
                if (!m_tags.Label(name, address))
                    continue;
                std::string member;
                // Labels are split at the last marker, unlike the symbol names in NameColumn,
                // which are split at the first. A label that does not split is shown whole.
                if (!MemberPart(name.c_str(), true, member))
                    member = name;
                Appendf(out, "label               0x%04x                                %s\n", address,
                        member.c_str());
            }
        }
        out += "\n\nSCM Segment Summary\n";
        out += "                    Origin    Length (bytes,words)\n";
        Appendf(out, ".entry              0x%04x    0x%04x,%5d\n", entries.Origin(), entries.Span(),
                entries.Span() / 4);
        Appendf(out, ".text               0x%04x    0x%04x,%5d\n", text.Origin(), text.Span(),
                text.Span() / 4);
        // The sum of the two spans: with .entry at 0x000 to 0x100 and .text at 0x200 to 0x300 it
        // is 0x200. Gaps inside a segment count, the gap between the two does not.
        Appendf(out, "Total SCM Used = 0x%04x bytes\n", entries.Span() + text.Span());
        out += "\n\n";
    }

    // One data space (global or engine-relative) with its scratchpad part.
    struct Space_Units {
        std::vector<std::vector<const Symbol*>> symbols; // per unit
        // The sum of the data symbols' sizes, which can differ from the extent: two 4-byte symbols
        // at 0x00 and 0x10 give a size of 8 but a span of 0x14.
        std::vector<int32_t> sizes;
        std::vector<Extent> data, scratch;
        Extent allData, allScratch;
        bool anyData = false, anyScratch = false;
    };

    // Sorts each unit's symbols into data and scratchpad, and gathers sizes and extents per unit
    // and for the whole space. A symbol is taken to end at its location plus the size of its type.
    Space_Units Account(bool engine) {
        Space_Units s;
        for (const Link_Translation_Unit& unit : m_l.units) {
            s.symbols.push_back(ResolvedData(m_l, engine ? unit.engineData : unit.globalData));
            int32_t size = 0;
            Extent data, scratch;
            for (const Symbol* sym : s.symbols.back()) {
                const int32_t end = sym->m_location + TypeSize(sym);
                if (!sym->m_isScratchpad) {
                    // Globals that are only declared, or not allocated, take no room. This applies
                    // to the global space alone; engine data is counted regardless of those two
                    // flags.
                    if (!engine && (sym->m_declarationOnly || sym->m_notAllocated))
                        continue;
                    size += TypeSize(sym);
                    data.Take(sym->m_location, end);
                    s.allData.Take(sym->m_location, end);
                    s.anyData = true;
                } else if (!sym->m_notAllocated) {
                    scratch.Take(sym->m_location, end);
                    s.allScratch.Take(sym->m_location, end);
                    s.anyScratch = true;
                }
            }
            // Pushed for units without data too, since the printing loops index by unit.
            s.sizes.push_back(size);
            s.data.push_back(data);
            s.scratch.push_back(scratch);
        }
        return s;
    }

    void ScratchpadSection(std::string& out, const Space_Units& s, const char* title) {
        out += "\n\n";
        out += title;
        out += "\n\n";
        out += kSizeHeader;
        for (size_t u = 0; u < m_l.units.size(); ++u) {
            // Every unit gets its line, with zeros when it has no scratchpad symbols.
            UnitLine(out, s.scratch[u].Origin(), s.scratch[u].Span(), m_l.units[u].name);
            if (!s.scratch[u].set)
                continue;
            // The same choice of symbols as in Account; if the two differed, lines would no longer
            // agree with the unit's extent.
            for (const Symbol* sym : s.symbols[u])
                if (sym->m_isScratchpad && !sym->m_notAllocated)
                    SymbolLine(out, sym, "    ", "    ", "\n");
        }
    }

    // The total from the lowest data address to the scratchpad's end, or the data's end without one.
    static int32_t Total(const Space_Units& s) {
        // With data from 0x0100 to 0x0180 and a scratchpad ending at 0x0200 the total is 0x100, so
        // the gap between them counts as used. Without data the low end is 0.
        const int32_t low = s.allData.Origin();
        const int32_t high = s.anyScratch ? s.allScratch.high : (s.allData.set ? s.allData.high : 0);
        return high - low;
    }

    void DataMemory(std::string& out) {
        const Space_Units global = Account(false);
        out += ".data (SDM)\n\n";
        out += kSizeHeader;
        for (size_t u = 0; u < m_l.units.size(); ++u) {
            UnitLine(out, global.data[u].Origin(), global.sizes[u], m_l.units[u].name);
            // The test is on the summed size, so a unit whose symbols are all unallocated shows
            // only its own line, without the remarks below.
            if (global.sizes[u] == 0)
                continue;
            // Unallocated symbols are printed with a remark although Account left them out, so the
            // listed sizes can add up to more than the unit's size.
            for (const Symbol* sym : global.symbols[u])
                if (!sym->m_declarationOnly && !sym->m_isScratchpad)
                    SymbolLine(out, sym, "    ", "    ",
                               sym->m_notAllocated ? " (decl-only; not allocated)\n" : "\n");
        }
        if (global.anyScratch)
            ScratchpadSection(out, global, ".globalscratchpad (SDM)");
        out += "\n\nSDM Segment Summary\n";
        out += "                    Origin    Size\n";
        Appendf(out, ".data               0x%04x    0x%04x\n", global.allData.Origin(),
                global.allData.Span());
        if (global.anyScratch)
            Appendf(out, ".globalscratchpad   0x%04x    0x%04x\n", global.allScratch.Origin(),
                    global.allScratch.Span());
        Appendf(out, "Total Global SDM Used = 0x%04x bytes\n", Total(global));

        // Engine-relative addresses have their own origin, so they are accounted for apart and
        // never added to the global total. Without engine data or scratchpad, this part of the map
        // is absent.
        const Space_Units engine = Account(true);
        if (engine.anyData) {
            out += "\n\n.engine (engine-relative address space segment)\n\n";
            out += kSizeHeader;
            for (size_t u = 0; u < m_l.units.size(); ++u) {
                UnitLine(out, engine.data[u].Origin(), engine.sizes[u], m_l.units[u].name);
                if (engine.sizes[u] == 0)
                    continue;
                for (const Symbol* sym : engine.symbols[u])
                    if (!sym->m_isScratchpad)
                        SymbolLine(out, sym, "     ", "    ", "\n");
            }
        }
        if (engine.anyScratch)
            ScratchpadSection(out, engine, ".enginescratchpad (engine-relative address space segment)");
        // The summary appears when either kind exists, and inside it only the rows that apply.
        if (engine.anyData || engine.anyScratch) {
            out += "\n\nEngine-Relative Address Space Segment Summary\n";
            out += "                    Origin    Size\n";
            if (engine.anyData)
                Appendf(out, ".engine             0x%04x    0x%04x\n", engine.allData.Origin(),
                        engine.allData.Span());
            if (engine.anyScratch)
                Appendf(out, ".enginescratchpad   0x%04x    0x%04x\n", engine.allScratch.Origin(),
                        engine.allScratch.Span());
            Appendf(out, "Total Engine-Relative Address Space Used = 0x%04x bytes\n", Total(engine));
        }
    }

    // A group starts at a unit's first item and wherever the owner class changes; groups have no bound.
    void ChannelFrames(std::string& out) {
        // Two passes are needed, because a group's size is printed above its symbols. The first
        // measures the groups, the second prints them in the same order.
        std::vector<int32_t> groupSizes;
        for (const Link_Translation_Unit& unit : m_l.units) {
            // Reset for every unit: a class whose items go on in the next unit starts a new group
            // there.
            const std::string* previous = nullptr;
            for (const Link_Unit_Data& item : unit.chanFrameData) {
                if (previous == nullptr || *previous != item.name)
                    groupSizes.push_back(0);
                previous = &item.name;
                const Symbol* s = item.symbol;
                // The frame reaches to the end of its furthest member, not to the sum of the
                // sizes, so the order of members and any overlap do not matter. Items without a
                // symbol or with a negative location add nothing, yet can still open a group.
                if (s && s->m_location >= 0)
                    groupSizes.back() = std::max(groupSizes.back(), s->m_location + TypeSize(s));
            }
        }
        out += "\n\nChannel Frame Address Space Segments (one per eTPU Function / Class)\n\n";
        out += kSizeHeader;
        size_t group = 0;
        for (const Link_Translation_Unit& unit : m_l.units) {
            Appendf(out, "                                                          %s\n", unit.name.c_str());
            const std::string* previous = nullptr;
            for (const Link_Unit_Data& item : unit.chanFrameData) {
                // Must stay the same test as in the first pass, or the index would get out of step
                // with the measured groups.
                if (previous == nullptr || *previous != item.name) {
                    // Rounded up to a multiple of 8: 13 bytes become 16, while 16 and 0 stay as
                    // they are. The origin is printed as 0 because frame addresses are relative to
                    // their frame.
                    const int32_t size = (groupSizes[group++] + 7) / 8 * 8;
                    Appendf(
                        out,
                        "                    0x%04x    0x%04x                          %s (.chanframe_%s)\n",
                        0, size, item.name.c_str(), item.name.c_str());
                }
                previous = &item.name;
                const Symbol* s = item.symbol;
                // The same condition as when measuring, so each printed member lies within the
                // size shown for its group.
                if (s && s->m_location >= 0)
                    SymbolLine(out, s, "    ", "        ", "\n");
            }
        }
    }

    void SymbolLine(std::string& out, const Symbol* s, const char* addressGap, const char* separator,
                    const char* end) {
        // The type column has a fixed width, which keeps the address that follows it aligned on
        // every line.
        MapTypeColumn(out, s->m_type);
        Appendf(out, "0x%04x%s0x%04x    ", s->m_location, addressGap, TypeSize(s));
        NameColumn(out, m_scopes, s->m_name, s, separator);
        out += end;
    }

    ETpuLinker& m_l;
    Tag_Index m_tags;
    Indexed_Lookup m_scopes;
    uint32_t m_codeSize;
};

} // namespace

void MapTypeColumn(std::string& out, const SymbolType* type) {
    const SymbolType* t = SymbolType::SkipTypedefs(type);
    std::string text;
    // An array is named by its element type. The prefix takes 8 of the 20 columns and leaves 12
    // for that name.
    if (t && t->m_kind == KIND_ARRAY)
        text = "array : " + GetCTypeName(ElementBaseType(t), false);
    else
        text = GetCTypeName(t, false);
    // Pads short names and also cuts long ones, so a type name never shifts the columns after it.
    text.resize(20, ' ');
    out += text;
}

namespace {

// With a symbol, the scope part is filled from the symbol's own block, else from the function that
// a save variable names, else with blanks. Without a symbol the part is missing altogether, and
// the line starts with the separator.
void NameColumn(std::string& out, const Scope_Lookup& scopes, const char* name, const Symbol* symbol,
                const char* separator) {
    if (symbol != nullptr) {
        const ScopeBlock* block = scopes.OfSymbol(symbol);
        const std::string_view n = name ? name : "";
        // Doubles as the mark of a save variable: it keeps npos for ordinary names, which get
        // blanks when they have no block.
        size_t from = std::string_view::npos;
        if (n.find("_OV_SP_NONVOL") != std::string_view::npos)
            from = 19;
        else if (n.find("_OV_SP_RAR") != std::string_view::npos)
            from = 14;
        if (block != nullptr) {
            Appendf(out, "0x%04x, 0x%04x    ", block->m_startAddr, block->m_endAddr);
        } else if (from != std::string_view::npos) {
            // The save variable names its function after an underscore; a name shorter than the usual
            // prefix is searched from its end, never past it.
            const size_t underscore = n.find('_', std::min(from, n.size()));
            std::string function;
            if (underscore != std::string_view::npos) {
                // Takes what lies between the first underscore from the starting point on and the
                // last one. A remainder of "Spin_Up_3" gives "Spin_Up"; one without a further
                // underscore is kept whole.
                function = std::string(n.substr(underscore + 1));
                const size_t last = function.rfind('_');
                if (last != std::string::npos)
                    function.resize(last);
            }
            const ScopeBlock* scope = function.empty() ? nullptr : scopes.Function(function);
            // The function's entry and exit addresses are printed here, whereas a symbol's own
            // block above shows its start and end addresses.
            if (scope != nullptr)
                Appendf(out, "0x%04x, 0x%04x    ", scope->m_entryAddr, scope->m_exitAddr);
            else
                out += kBlank18;
        } else {
            out += kBlank18;
        }
    }
    out += separator;
    // The separator is already out, so a nameless symbol still fills its column; returning here
    // also keeps the null from the searches below.
    if (name == nullptr) {
        out += "<unknown>";
        return;
    }
    std::string member;
    // Save variables are shown with their full name, even if it contains the marker. Other names
    // lose the part before the first marker, if they split.
    if (std::strstr(name, kMarker) && !std::strstr(name, "_OV_SP") && MemberPart(name, false, member))
        out += member;
    else
        out += name;
}

} // namespace

void MapNameColumn(std::string& out, const ETpuLinker& linker, const char* name, const Symbol* symbol,
                   const char* separator) {
    // The temporary lookup lives until the call returns. For a single line, direct queries cost
    // less than indexing every scope of the link.
    NameColumn(out, Query_Lookup(linker), name, symbol, separator);
}

int32_t WriteMapFile(ETpuLinker& linker, const Optimizer& chain, const char* path, uint32_t codeSize) {
    // Opened before the text is built, so an unusable path fails before any index is made.
    FILE* file = win::OpenFile(path ? path : "", "w");
    if (file == nullptr) {
        linker.ReportLinkMessage(kLinkMsgMapNotOpened, LINK_ERROR, LINK_POS_NONE,
                                 "Unable to open the .map File, \"%s\"", path ? path : "");
        return 1;
    }
    std::string text;
    Map_Writer(linker, chain, codeSize).Write(text);
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Closed in a statement of its own, so the file is released even after a short write. The
    // result counts too, because buffered text may reach the disk, and fail, only at the close.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        linker.ReportLinkMessage(kLinkMsgMapNotOpened, LINK_ERROR, LINK_POS_NONE,
                                 "Unable to open the .map File, \"%s\"", path ? path : "");
        return 1;
    }
    return 0;
}
