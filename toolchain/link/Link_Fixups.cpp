/*
 * Carries the addresses of the finished code layout back into the symbol tables, so that debug
 * information and initial values match the linked image. The Fixup methods match symbols, scope
 * blocks and labels by name to atoms of the optimizer's chain, or to entry tables by
 * channel-function number; the Retrieve methods add entry-table symbols and line records. All work
 * in place on the linker's tables and expect code addresses to be assigned already.
 * FixupDispatchDeltas must run before FixupStaticInitializers, which may read the enumerator
 * values it sets. Unresolved scope bounds or labels stop their step with 1; the other steps return
 * 0 even after reporting an error.
 */
#include "toolchain/link/Link_Fixups.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/Text.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/SymbolValue.h"
#include "toolchain/link/Link_Process.h"
#include "toolchain/link/Symbol_Queries.h"

namespace {

// Marks a block address that has not been set yet; FixupScopeBounds tests for it so as not to
// overwrite some bounds already there.
constexpr uint32_t kUnset = 0xFFFFFFFFu;

// One channel function together with the entry table found for it. The pointers are borrowed from
// the lookup, and nothing here frees them.
struct Table_Class {
    int32_t cfsr;
    const char* className;
    const char* tableName;
    int32_t type;
    const File_Name* declFile;
};

// Each channel-function number that has an entry table, in order.
std::vector<Table_Class> TablesByCfsr(const ETpuLinker& linker) {
    // Numbers without a table leave no row, so a row's index is not its channel function; use cfsr
    // for that.
    std::vector<Table_Class> out;
    for (int32_t n = 0; n < kCfsrCount; ++n) {
        Table_Class t{n, nullptr, nullptr, 0, nullptr};
        int32_t pin = 0;
        if (linker.target.entryTables.FindEntryTableByCfsr(n, t.className, t.tableName, t.type, pin,
                                                           t.declFile) == 0)
            out.push_back(t);
    }
    return out;
}

std::vector<SymbolTable*> AllTables(ETpuLinker& linker) {
    std::vector<SymbolTable*> tables = {linker.symbols.GetGlobalTable()};
    // FileTable hands out const tables, while the fixups have to change the symbols and blocks
    // inside them.
    for (int32_t i = 0; i < linker.symbols.CountTables(); ++i)
        tables.push_back(const_cast<SymbolTable*>(linker.symbols.FileTable(i)));
    return tables;
}

// Every block of every table, depth first, the global table's tree first.
std::vector<ScopeBlock*> AllBlocks(ETpuLinker& linker) {
    std::vector<ScopeBlock*> out;
    for (SymbolTable* t : AllTables(linker)) {
        std::vector<ScopeBlock*> pending;
        // Inserted at the front because the loop below takes from the back: roots A, B are held as
        // B, A, and A's tree comes out first.
        for (ScopeBlock* b = t->m_functionBlocks; b; b = b->m_nextSibling)
            pending.insert(pending.begin(), b);
        while (!pending.empty()) {
            ScopeBlock* b = pending.back();
            pending.pop_back();
            out.push_back(b);
            std::vector<ScopeBlock*> children;
            for (ScopeBlock* c = b->m_firstChild; c; c = c->m_nextSibling)
                children.push_back(c);
            // Reversed for the same reason, so the first child is taken next and its subtree is
            // finished before its sibling starts.
            pending.insert(pending.end(), children.rbegin(), children.rend());
        }
    }
    return out;
}

// Returns the first match in chain order, or null. A null text matches nothing. Each call walks
// from the head of the chain.
const Atom* FindTag(const Optimizer& chain, int32_t type, const char* text) {
    for (const Atom* a = chain.First(); a; a = a->next)
        if (a->IsTagOf(type) && text && a->tagText == text)
            return a;
    return nullptr;
}

// The scope part of a mangled name, or the whole name when it cannot be demangled; a null name
// gives an empty string. Both buffers are as long as the name with its terminator, so they grow
// with it.
std::string ClassOf(const char* name) {
    if (name == nullptr)
        return {};
    std::vector<char> scope(std::strlen(name) + 1), rest(std::strlen(name) + 1);
    if (Text::DemangleName(name, scope.data(), rest.data(), scope.size(), false) == 0)
        return scope.data();
    return name;
}

// The array comes from new[] and passes to the caller; the text must not be null.
char* Copy(const char* text) {
    const size_t n = std::strlen(text);
    char* out = new char[n + 1];
    std::memcpy(out, text, n + 1);
    return out;
}

} // namespace

void Link_Fixups::Log(const char* text) {
    if (m_p.linker.passLog)
        m_p.timer.LogPassTime(text, "");
}

// Looks through the channel frame of each class with an entry table for members whose name
// contains "__STACKBASE". Those whose address the optimizer does not find in use for that class
// lose their location.
int32_t Link_Fixups::FixupStackBaseSyms() {
    Log("LINK:     Fixup Stack Base Syms");
    for (const Table_Class& t : TablesByCfsr(m_p.linker))
        for (Symbol* s : ChanFrameMembers(m_p.linker, t.className))
            if (s->m_name && std::strstr(s->m_name, "__STACKBASE") &&
                !m_p.optimizer.IsChanFrameSymUsed(t.className, SymbolAddress(s))) {
                // The use test above needs the symbol's address, so the location may be
                // overwritten only after it.
                s->m_notAllocated = 1;
                s->m_location = -1;
            }
    return 0;
}

// Gives each enumerator of a dispatch enum the distance the optimizer computes for its label. Tags
// of another dispatch type or without labels are passed over, and so is a name that does not
// resolve to an enum.
int32_t Link_Fixups::FixupDispatchDeltas() {
    ETpuLinker& linker = m_p.linker;
    for (const Atom* a = m_p.optimizer.First(); a; a = a->next) {
        if (!a->IsTagOf(AT_DISPATCH_START) || a->dispatchType != 16 || !a->dispatchLabels)
            continue;
        // The first table that knows the tag's scope label supplies the block where the search for
        // the enum starts; the scope stays null when no table knows it.
        const ScopeBlock* scope = nullptr;
        for (const SymbolTable* t : AllTables(linker))
            if ((scope = t->FindBlockByLabel(a->scopeName.c_str())) != nullptr)
                break;
        const SymbolType* e = FindSymbolTypeInScopes(linker, a->dispatchName.c_str(), scope, true);
        if (e == nullptr || e->m_kind != KIND_ENUM)
            continue;
        // Labels and enumerators are paired by position: the first label sets the first
        // enumerator, the second label the second. Surplus labels are ignored, so the two lists
        // must be in the same order.
        SymbolType* enumerator = e->m_nextMember;
        for (const std::string& label : *a->dispatchLabels) {
            if (enumerator == nullptr)
                break;
            int32_t delta = 0;
            // On failure the enumerator keeps its old value, and the loop still steps to the next
            // one, so later pairs stay aligned.
            if (m_p.optimizer.GetDispatchDeltaMem(a, label.c_str(), delta) != 0)
                linker.ReportLinkMessage(
                    40998, LINK_ERROR, LINK_POS_NONE,
                    "Could not calculate dispatch delta for label '%s', enumerator '%s'\n", label.c_str(),
                    enumerator->m_name ? enumerator->m_name : "");
            else
                enumerator->m_literalValue = delta;
            enumerator = enumerator->m_nextMember;
        }
    }
    return 0;
}

// Sets the address range of each block from its start and end tags, then refines it from the
// function's tags where the block belongs to a function. The first block or function without both
// tags ends the step with 1, and blocks handled before it keep their new bounds.
int32_t Link_Fixups::FixupScopeBounds() {
    Log("LINK:     Fixup Scope Bounds");
    ETpuLinker& linker = m_p.linker;
    for (ScopeBlock* b : AllBlocks(linker)) {
        const char* name = b->m_labelText ? b->m_labelText.get() : nullptr;
        const Atom* start = name ? FindTag(m_p.optimizer, AT_BLOCK_START, name) : nullptr;
        const Atom* end = name ? FindTag(m_p.optimizer, AT_BLOCK_END, name) : nullptr;
        if (!start || !end) {
            linker.ReportLinkMessage(13774, LINK_ERROR, LINK_POS_NONE, "%s",
                                     "cannot find & resolve scope bounds");
            return 1;
        }
        // An end tag is taken to lie just past the last 4-byte opcode. With tags at 0x100 and
        // 0x120, the last opcode is at 0x11C and the inclusive end address is 0x11F.
        const uint32_t first = static_cast<uint32_t>(start->codeAddr);
        const uint32_t last = static_cast<uint32_t>(end->codeAddr - 4);
        b->m_entryAddr = first;
        b->m_startAddr = first;
        b->m_endAddr = last + 3;
        // For a block without a function symbol, an exit address set earlier is kept. For a
        // function block this value is replaced further down.
        if (b->m_exitAddr == kUnset)
            b->m_exitAddr = last + 3;
        const Symbol* f = b->m_functionSymbol;
        if (f == nullptr)
            continue;
        const Atom* fStart = f->m_name ? FindTag(m_p.optimizer, AT_FUNCTION_START, f->m_name) : nullptr;
        const Atom* fEnd = f->m_name ? FindTag(m_p.optimizer, AT_FUNCTION_END, f->m_name) : nullptr;
        if (!fStart || !fEnd) {
            if (f->m_name)
                linker.ReportLinkMessage(13774, LINK_ERROR, LINK_POS_NONE,
                                         "cannot find & resolve function scope bounds for function '%s'",
                                         f->m_name);
            else
                linker.ReportLinkMessage(13774, LINK_ERROR, LINK_POS_NONE, "%s",
                                         "cannot find & resolve function scope bounds");
            return 1;
        }
        const uint32_t fFirst = static_cast<uint32_t>(fStart->codeAddr);
        const uint32_t fLast = static_cast<uint32_t>(fEnd->codeAddr - 4);
        // Entry and exit of a function block follow the function's tags, whatever the block's tags
        // gave. Start and end keep the block's range unless they are still unset.
        b->m_entryAddr = fFirst;
        if (b->m_startAddr == kUnset)
            b->m_startAddr = fFirst;
        b->m_exitAddr = fLast + 3;
        if (b->m_endAddr == kUnset)
            b->m_endAddr = fLast + 3;
    }
    return 0;
}

// Collects the label symbols of the tables' outer lists and of every scope block, then sets each
// location from the label atom of the same name. A label without a name or a matching atom ends
// the step with 1, and the labels after it stay unresolved.
int32_t Link_Fixups::FixupLabels() {
    Log("LINK:     Fixup labels");
    ETpuLinker& linker = m_p.linker;
    std::vector<Symbol*> labels;
    for (SymbolTable* t : AllTables(linker))
        for (Symbol* s = t->m_globals; s; s = s->m_next)
            if (s->m_type && s->m_type->m_kind == KIND_LABEL)
                labels.push_back(s);
    for (ScopeBlock* b : AllBlocks(linker))
        for (Symbol* s = b->m_labels; s; s = s->m_next)
            labels.push_back(s);
    // The first label atom of each name, as a walk from the head finds it.
    std::unordered_map<std::string, const Atom*> atoms;
    // Indexing the atoms by name once saves a walk of the chain for each label. emplace leaves an
    // existing entry alone, so the first atom of a repeated name counts.
    for (const Atom* a = m_p.optimizer.First(); a; a = a->next)
        if (a->IsLabel())
            atoms.emplace(a->labelName, a);
    for (Symbol* s : labels) {
        const auto it = s->m_name ? atoms.find(s->m_name) : atoms.end();
        const Atom* at = it == atoms.end() ? nullptr : it->second;
        if (at == nullptr) {
            linker.ReportLinkMessage(13774, LINK_ERROR, LINK_POS_NONE, "could not resolve label %s address",
                                     s->m_name ? s->m_name : "");
            return 1;
        }
        s->m_location = at->codeAddr;
    }
    return 0;
}

// Records in a mask which channel functions a symbol belongs to. Bits are only added, so a symbol
// reached through several channel functions ends up with all of their bits.
int32_t Link_Fixups::FixupChannelSyms() {
    Log("LINK:     Fixup Channel Syms");
    ETpuLinker& linker = m_p.linker;
    for (const Table_Class& t : TablesByCfsr(linker)) {
        // One bit per channel function: number 5 gives 0x20. The mask has 32 bits, so the number
        // must stay below 32.
        const uint32_t bit = 1u << t.cfsr;
        for (Symbol* s : ChanFrameMembers(linker, t.className))
            s->m_functionMask |= bit;
        for (ScopeBlock* b : AllBlocks(linker)) {
            Symbol* f = b->m_functionSymbol;
            // A function belongs to the class if its recorded owner name says so, or if the scope
            // in its mangled name is the class. The second test also finds functions without an
            // owner name.
            const bool owned =
                f && ((f->m_ownerName && std::strcmp(f->m_ownerName.get(), t.className) == 0) ||
                      ClassOf(f->m_name) == t.className);
            if (owned)
                f->m_functionMask |= bit;
        }
    }
    return 0;
}

// Builds the initial bytes of each symbol from its recorded pieces, most significant byte first,
// and replaces the symbol's value list with them. A piece outside the symbol is reported and
// skipped, and the remaining pieces are still applied. Symbol addresses and enumerator values must
// be final by now, because references are turned into plain numbers here.
int32_t Link_Fixups::FixupStaticInitializers() {
    ETpuLinker& linker = m_p.linker;
    for (Link_Static_Initializer& init : linker.staticInitializers) {
        Symbol* s = init.symbol;
        // A missing type or a negative size counts as 0, and then any piece that has bytes to
        // store is reported as outside.
        const int32_t size = s->m_type ? std::max(s->m_type->m_size, 0) : 0;
        // Whole words, so a bit-field piece always has its word to OR into.
        std::vector<uint8_t> buffer(static_cast<size_t>((size + 3) / 4 * 4), 0);
        int32_t width = 0, byteOffset = 0, bitOffset = 0;
        const char* name = s->m_name ? s->m_name : "";
        auto outside = [&] {
            linker.ReportLinkMessage(13774, LINK_ERROR, LINK_POS_NONE,
                                     "a static initializer piece lies outside the symbol '%s'", name);
        };
        for (Record_Init_Piece& piece : init.pieces) {
            // The value sits in a different slot by kind: the fourth for a bit-field, the third
            // for the others. For a reference the third is the offset added to the target.
            int64_t value = piece.kind == PIECE_BIT_FIELD ? piece.values[3] : piece.values[2];
            if (piece.kind == PIECE_REFERENCE) {
                const char* ref = piece.name.c_str();
                // A global data variable of that name takes precedence. Only without one is the
                // name looked up as an enumerator, starting from the initializer's scope.
                const Symbol* target = FindGlobalVariableByName(linker, ref);
                const SymbolType* enumerator = nullptr;
                if (target && target->m_isDataVariable) {
                    value = SymbolAddress(target) + piece.values[2];
                } else if ((enumerator = FindSymbolTypeInScopes(linker, ref, init.scope, false)) &&
                           enumerator->m_kind == KIND_LITERAL) {
                    value = enumerator->m_literalValue + piece.values[2];
                } else {
                    linker.ReportLinkMessage(13774, LINK_ERROR, LINK_POS_NONE,
                                             "unable to find symbol reference '%s' for static initializer",
                                             ref);
                    // The error is already reported; storing goes on with -1, so the low eight
                    // bytes of the piece become 0xFF.
                    value = -1;
                }
            }
            if (piece.kind == PIECE_BIT_FIELD) {
                width = piece.values[0];
                byteOffset = piece.values[1];
                bitOffset = piece.values[2];
                const int32_t first = bitOffset / 8 + byteOffset;
                // The field is placed in the aligned 4-byte word that holds its first bit, with
                // bits counted from the most significant end. Width 3, byte offset 5 and bit
                // offset 2 give word 4 and shift 32 - 3 - 10 = 19. The value 5 then sets byte 5 to
                // 0x28.
                const int32_t word = first & ~3;
                const int32_t shift = 32 - width - (bitOffset + 8 * (byteOffset - word));
                // A negative shift means the field would run past the end of its word. Width is
                // limited to 32 because the word is built in 32 bits.
                if (width <= 0 || width > 32 || first < 0 || first >= size || shift < 0 ||
                    static_cast<size_t>(word) + 4 > buffer.size()) {
                    outside();
                    continue;
                }
                // Width 32 is handled apart because shifting a 32-bit value by 32 is undefined in
                // C++.
                const uint32_t mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
                const uint32_t bits = (static_cast<uint32_t>(value) & mask) << shift;
                // Bytes are ORed in, so neighbouring fields of one word can arrive as separate
                // pieces without erasing each other.
                for (int32_t i = 0; i < 4; ++i)
                    buffer[static_cast<size_t>(word + i)] |= static_cast<uint8_t>(bits >> (24 - 8 * i));
                continue;
            }
            const int32_t count = piece.values[0];
            const int32_t offset = piece.values[1];
            if (count < 0 || offset < 0 || offset + count > size) {
                outside();
                continue;
            }
            for (int32_t i = 0; i < count; ++i) {
                // Count 3, offset 1 and value 0x123456 store 0x12, 0x34 and 0x56 at bytes 1 to 3.
                // The value has only 8 bytes, so in a longer piece the leading bytes become 0,
                // which also avoids a shift of 64 or more.
                const int32_t shiftBytes = count - 1 - i;
                buffer[static_cast<size_t>(offset + i)] =
                    shiftBytes < 8 ? static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * shiftBytes))
                                   : 0;
            }
        }
        // The old list is deleted before the pointer to it is overwritten below.
        DeleteValueList(s->m_initialValues);
        SymbolValue* v = new SymbolValue();
        v->SetBytes(buffer.data(), static_cast<uint32_t>(size));
        s->m_initialValues = v;
        s->m_initializerCount = 1;
    }
    // The pieces are used up, so a second call finds nothing to do and leaves the values alone.
    linker.staticInitializers.clear();
    return 0;
}

// Describes each entry table to the debug information as an absolute symbol: an array of 32
// two-byte entries, added to the symbol table of the file that declared it. The image's
// entry-table record is reset first and then filled again.
int32_t Link_Fixups::RetrieveEntryTableData() {
    Log("LINK:     Retreive Entry Table Data");
    ETpuLinker& linker = m_p.linker;
    LinkImage& image = linker.image;
    image.ResetEntryTableRecord(static_cast<int32_t>(linker.entryTableBase));
    for (const Table_Class& t : TablesByCfsr(linker)) {
        // The kind is recorded before the symbol table is looked up, so a class whose declaring
        // file has no symbol table still gets it.
        image.entryTableKinds[static_cast<size_t>(t.cfsr)] = t.type == ENTRY_TABLE_STANDARD ? 0 : 1;
        SymbolTable* table =
            t.declFile && t.declFile->path() ? linker.symbols.FindTable(t.declFile->path()) : nullptr;
        if (table == nullptr)
            continue;
        SymbolType* base = new SymbolType(KIND_SINT16);
        base->m_name = "int16";
        base->m_size = 2;
        table->AddType(base);
        SymbolType* entry = new SymbolType(KIND_STRUCT);
        entry->m_name = "ETPUEntry";
        entry->m_size = 2;
        struct Field {
            const char* name;
            int32_t offset, width;
        };
        // The three fields cover the 16 bits of an entry without a gap: bit 0, bit 1, then 14 bits
        // from bit 2.
        for (const Field& f :
             {Field{"preload_parameter", 0, 1}, Field{"match_enable", 1, 1}, Field{"word_address", 2, 14}}) {
            SymbolType* m = new SymbolType(KIND_BITFIELD);
            m->m_name = f.name;
            m->m_offset = f.offset;
            m->m_length = f.width;
            m->m_size = f.width;
            m->m_baseType = base;
            table->AdoptType(m);
            entry->AddMember(m);
        }
        table->AddType(entry);
        SymbolType* array = new SymbolType(KIND_ARRAY);
        array->m_baseType = entry;
        array->m_length = 32;
        array->m_size = 64;
        table->AddType(array);
        const std::string cls = t.className ? t.className : "";
        const std::string name = t.tableName ? t.tableName : "";
        // When the class and table names together reach 1014 characters, the symbol is still
        // added, but with an empty name.
        const std::string symbolName =
            cls.size() + name.size() >= 1014 ? std::string() : "_" + cls + "_OV613E_" + name + "_";
        Symbol* s = new Symbol(Copy(symbolName.c_str()), 1);
        s->m_type = array;
        // Each channel function owns 64 bytes of the table area, 32 entries of 2 bytes, so
        // function 5 starts 0x140 after the base.
        s->m_location = static_cast<int32_t>(linker.entryTableBase) + 64 * t.cfsr;
        s->m_functionMask = 1u << t.cfsr;
        s->m_role = SYMBOL_ROLE_ENTRY_TABLE;
        s->m_isAbsolute = 1;
        table->AddSymbol(s);
    }
    return 0;
}

namespace {

// The table manager's lookup by file for many paths: each table's full path is made once, not once per
// lookup, and the answer is the lookup's own (the first table of the same name, or of the same full
// path ignoring case).
class Table_Finder {
public:
    // Index -1 starts the walk at the first table. The list is taken once, so tables added later
    // are not found and the finder must not outlive the tables.
    explicit Table_Finder(const SymbolTableManager& symbols) {
        int32_t index = -1;
        SymbolTable* table = nullptr;
        while (symbols.NextTableByIndex(index, table) == 0) {
            Known k;
            k.table = table;
            k.hasFull =
                table->GetFileName() != nullptr && SymbolTable::FullPathOf(table->GetFileName(), k.full);
            m_tables.push_back(std::move(k));
        }
    }

    // The path must not be null. If either side has no full path, only an exact match of the names
    // counts; a table without a file name is passed over. Null means no table fits.
    SymbolTable* Find(const char* path) const {
        std::string full;
        const bool hasFull = SymbolTable::FullPathOf(path, full);
        for (const Known& k : m_tables) {
            const char* name = k.table->GetFileName();
            if (name == nullptr)
                continue;
            if (std::strcmp(name, path) == 0 ||
                (hasFull && k.hasFull && Text::CompareNoCase(k.full.c_str(), full.c_str()) == 0))
                return k.table;
        }
        return nullptr;
    }

private:
    struct Known {
        SymbolTable* table = nullptr;
        bool hasFull = false;
        std::string full;
    };
    std::vector<Known> m_tables;
};

} // namespace

// Walks the opcodes in chain order and adds a line record to the symbol table of the file each
// came from. Opcodes whose file is empty or has no table are skipped. The first address outside
// the code size ends the whole walk, not just that opcode.
int32_t Link_Fixups::RetrieveOpcodeLineData(uint32_t codeSize) {
    Log("LINK:     Retreive Opcode Line Data");
    ETpuLinker& linker = m_p.linker;
    const Atom* cursor = nullptr;
    int32_t address = 0;
    std::string file;
    int32_t line = 0;
    int32_t previous = kLinkNoLine;
    std::unordered_map<std::string, SymbolTable*> tables;
    // The addresses below the code size that each table's line list holds, a bit each (the image is as
    // large), read from the list once, not once per opcode.
    std::unordered_map<const SymbolTable*, std::vector<bool>> addresses;
    // Opcodes of one file come one after the other: the last file's table and addresses are kept at hand.
    std::string lastFile;
    SymbolTable* lastTable = nullptr;
    bool haveLast = false;
    std::vector<bool>* held = nullptr;
    const SymbolTable* heldTable = nullptr;
    const Table_Finder finder(linker.symbols);
    while (m_p.optimizer.GetNextOpcodeSource(cursor, address, file, line) == 0) {
        if (address < 0 || static_cast<uint32_t>(address) >= codeSize)
            break;
        if (!haveLast || file != lastFile) {
            // A table is looked up once per file: the lookup compares whole paths.
            auto known = tables.find(file);
            // A file without a table is remembered as null, so a failed search is not repeated
            // either.
            if (known == tables.end())
                known = tables.emplace(file, file.empty() ? nullptr : finder.Find(file.c_str())).first;
            lastFile = file;
            lastTable = known->second;
            haveLast = true;
        }
        SymbolTable* table = lastTable;
        if (table == nullptr)
            continue;
        const uint32_t at = static_cast<uint32_t>(address);
        if (table != heldTable) {
            auto found = addresses.find(table);
            if (found == addresses.end()) {
                found = addresses.emplace(table, std::vector<bool>(codeSize, false)).first;
                // Records at or beyond the code size are left out because the bit vector has no
                // place for them.
                for (const LineRecord* r = table->GetLineListHead(false); r; r = r->m_next)
                    if (r->m_address < codeSize)
                        found->second[r->m_address] = true;
            }
            // The pointer stays valid while other tables are added, since an unordered_map does
            // not move its elements when it grows.
            held = &found->second;
            heldTable = table;
        }
        // Both conditions are needed: a repeated line at an address the table does not hold yet
        // still gets a record, and so does a new line at an address it already holds.
        if (line == previous && (*held)[at])
            continue;
        // The address is marked only when AddLine returns nonzero, whereas the line counts as the
        // previous one either way.
        if (table->AddLine(static_cast<uint32_t>(line), at, -1, false) != 0)
            (*held)[at] = true;
        previous = line;
    }
    return 0;
}

// Adds line records for the entry tables themselves, so that an entry's address leads to the
// source line that set it. It walks the area in steps of one 2-byte entry.
int32_t Link_Fixups::RetrieveEntryOpcodeData() {
    Log("LINK:     Retreive Entry Opcode Data");
    ETpuLinker& linker = m_p.linker;
    const int32_t base = static_cast<int32_t>(linker.entryTableBase);
    std::unordered_map<std::string, SymbolTable*> tables;
    // 0x800 bytes hold 32 tables of 64 bytes, the same layout RetrieveEntryTableData uses for its
    // symbol locations.
    for (int32_t at = base; at < base + 0x800; at += 2) {
        const char* tableName = nullptr;
        const File_Name* file = nullptr;
        int32_t line = 0;
        // The counter starts afresh for each address and the search runs until it fails, so an
        // address with several matches gets a record for each.
        for (int32_t counter = kEntryIteratorStart;
             linker.target.entryTables.FindNextEntryOfThread(counter, at, tableName, file, line) == 0;) {
            // A missing file becomes the empty path, which is cached with a null table, and its
            // entries get no line record.
            const std::string path = file && file->path() ? file->path() : "";
            auto known = tables.find(path);
            if (known == tables.end())
                known = tables.emplace(path, path.empty() ? nullptr : linker.symbols.FindTable(path.c_str()))
                            .first;
            SymbolTable* table = known->second;
            if (table)
                table->AddLine(static_cast<uint32_t>(line), static_cast<uint32_t>(at), 1, true);
        }
    }
    return 0;
}
