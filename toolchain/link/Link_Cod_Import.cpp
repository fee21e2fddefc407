/*
 * Reads a legacy executable into the link: the reader that accepts the file fills a
 * Link_Load_Target with blocks and writes debug information into the linker's own symbol tables.
 * Imported_Tables then indexes those tables by address, so it is built after the load.
 * Cod_Importer names the thread entries first, because the code pass looks those names up while it
 * appends tags, labels and opcodes to the optimizer chain, and the entry pass looks them up again
 * while it fills the entry-table registry. The blocks stay in the target until both passes are
 * done.
 */
#include "toolchain/link/Link_Cod_Import.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "engine/debuginfo/CodFileParser.h"
#include "engine/debuginfo/ElfFileParser.h"
#include "engine/debuginfo/LineMap.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/Link_Process.h"
#include "toolchain/link/Linker_Main.h"
#include "toolchain/link/optimiser/Optimizer.h"

namespace {

// The 32 functions' entry tables of 64 bytes: 1024 entries, as many as there can be thread names.
constexpr uint32_t kEntryAreaSize = 32 * 64;
constexpr int32_t kCodeLabelClass = 6;
// Sets labels made from entry words apart from the labels that the debug information names.
constexpr int32_t kThreadEntryClass = 200;
constexpr const char* kCodTagText = "COD END";

// Reads big-endian: the bytes 0x12, 0x34 give 0x1234. The caller makes sure that two bytes are
// there.
uint32_t Word16(const uint8_t* p) {
    return uint32_t{p[0]} << 8 | p[1];
}
// The bytes are widened to uint32_t before the shift, since a byte of 0x80 or more shifted by 24
// would not fit in a signed int.
uint32_t Word32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The label text wins over the function symbol, and the result is "" rather than null, so it can
// go straight into a std::string. The pointer belongs to the block or its symbol: NameBlock on the
// same block releases the old label text.
const char* BlockName(const ScopeBlock* b) {
    if (b->m_labelText && b->m_labelText[0] != '\0')
        return b->m_labelText.get();
    if (b->m_functionSymbol && b->m_functionSymbol->m_name)
        return b->m_functionSymbol->m_name;
    return "";
}

// The other way round from BlockName: the symbol's name comes first, and the label serves only a
// block whose symbol gives no name.
const char* FunctionName(const ScopeBlock* b) {
    if (b->m_functionSymbol && b->m_functionSymbol->m_name)
        return b->m_functionSymbol->m_name;
    return BlockName(b);
}

// The block owns its copy of the text. The name comes in as a std::string, so a name that was read
// from this very block is already copied when the move releases the old label.
void NameBlock(ScopeBlock* b, const std::string& name) {
    std::unique_ptr<char[]> text(new char[name.size() + 1]);
    std::memcpy(text.get(), name.c_str(), name.size() + 1);
    b->m_labelText = std::move(text);
}

// The trailing %c detects extra text: a line that ends after the fourth number converts exactly 4
// items, while one more character makes it 5 and is refused. An empty text converts nothing and is
// refused as well.
bool IsSupportedProducer(const char* text) {
    int32_t v[4] = {};
    char end = 0;
    if (text == nullptr ||
        std::sscanf(text, "Byte Craft COD, BCLETPUC, %d.%d.%d.%d%c", &v[0], &v[1], &v[2], &v[3], &end) != 4)
        return false;
    // The four numbers must match exactly, so a newer version counts as unsupported just like an
    // older one.
    return std::equal(std::begin(v), std::end(v), kCodSupportedVersion.begin());
}

// The table is kept with the name because the label's source line has to come from the line map of
// the table that declared it.
struct Cod_Label {
    std::string name;
    const SymbolTable* table;
};

// The symbol tables of the link as the import reads them: the labels by address, the line of each
// address, and the function scope around an address.
class Imported_Tables {
public:
    // Takes a snapshot: labels and lines added to the tables afterwards are not seen here.
    explicit Imported_Tables(SymbolTableManager& symbols) {
        // The global table goes in first, so the searches below that stop at the first match
        // prefer it to the file tables.
        m_tables.push_back(symbols.GetGlobalTable());
        for (int32_t i = 0; i < symbols.CountTables(); ++i)
            m_tables.push_back(const_cast<SymbolTable*>(symbols.FileTable(i)));
        for (const SymbolTable* t : m_tables) {
            for (const Symbol* s = t->m_globals; s; s = s->m_next)
                if (s->m_type && s->m_type->m_kind == KIND_LABEL && s->m_name)
                    m_labels.emplace(static_cast<uint32_t>(s->m_location), Cod_Label{s->m_name, t});
            // Walks the nested blocks with an explicit stack; labels are gathered from a block at
            // whatever depth it lies.
            std::vector<const ScopeBlock*> pending;
            for (const ScopeBlock* b = t->m_functionBlocks; b; b = b->m_nextSibling)
                pending.push_back(b);
            while (!pending.empty()) {
                const ScopeBlock* b = pending.back();
                pending.pop_back();
                for (const Symbol* s = b->m_labels; s; s = s->m_next)
                    if (s->m_name)
                        m_labels.emplace(static_cast<uint32_t>(s->m_location), Cod_Label{s->m_name, t});
                for (const ScopeBlock* c = b->m_firstChild; c; c = c->m_nextSibling)
                    pending.push_back(c);
            }
            // The index makes an entry even for a table without lines, which is what lets the at()
            // calls in Position succeed.
            auto& lines = m_lines[t];
            // emplace keeps the first record of an address; later records for the same address are
            // dropped.
            for (const LineRecord* r = t->GetLineListHead(false); r; r = r->m_next)
                lines.emplace(r->m_address, static_cast<int32_t>(r->m_line));
        }
    }

    // The function scope that holds the address, and its table.
    ScopeBlock* Function(uint32_t a, const SymbolTable** owner = nullptr) const {
        // With scopes in several tables the earliest table wins. When no scope holds the address,
        // the result is null and owner keeps the value the caller gave it.
        for (const SymbolTable* t : m_tables)
            if (ScopeBlock* b = t->FindScope(a)) {
                if (owner)
                    *owner = t;
                return b;
            }
        return nullptr;
    }
    // The source file and line of the address in that table's line map.
    void Position(const SymbolTable* t, uint32_t a, std::string& file, int32_t& line) const {
        file = t && t->GetFileName() ? t->GetFileName() : "";
        // Set before the searches, so a null table, a table without a map and an address without a
        // record all end with no line.
        line = kLinkNoLine;
        const auto lines = m_lines.find(t);
        if (lines == m_lines.end())
            return;
        // Only an exact address matches: an opcode that lies between two line records gets no line
        // rather than that of the record before it.
        const auto found = lines->second.find(a);
        if (found != lines->second.end())
            line = found->second;
    }
    // Without a table: the first whose line map holds the address.
    void Position(uint32_t a, std::string& file, int32_t& line) const {
        for (const SymbolTable* t : m_tables) {
            const auto found = m_lines.at(t).find(a);
            if (found != m_lines.at(t).end()) {
                file = t->GetFileName() ? t->GetFileName() : "";
                line = found->second;
                return;
            }
        }
        file.clear();
        line = kLinkNoLine;
    }
    // A multimap, since several labels may stand at one address; ImportCode adds an atom for each
    // of them.
    const std::unordered_multimap<uint32_t, Cod_Label>& Labels() const { return m_labels; }

private:
    std::vector<SymbolTable*> m_tables;
    std::unordered_multimap<uint32_t, Cod_Label> m_labels; // every label: no bound
    std::unordered_map<const SymbolTable*, std::unordered_map<uint32_t, int32_t>> m_lines;
};

// Holds the state of one import. It keeps references to the process, the request and the caller's
// entry position, so these must outlive it.
class Cod_Importer {
public:
    Cod_Importer(Link_Process& p, const Cod_Import_Request& request, int32_t& entryPosition)
        : m_p(p), m_l(p.linker), m_chain(p.optimizer), m_request(request), m_entryPosition(entryPosition),
          m_target(p.linker.symbols) {}

    // The order of the steps matters: load, index the tables, name the threads, import the code,
    // register the entries. A step that fails ends the run at once, except for the range check and
    // the source breaks, whose results are merged at the end.
    int32_t Run(const std::vector<Cod_Reader_Factory>& readers) {
        m_chain.AddTagAtomLinkTime(kCodTagText, AT_COD_START);
        if (Load(readers) != 0)
            return 1;
        if (!IsSupportedProducer(m_target.GetFileType())) {
            // The reporter returns the severity it applied. If the warning was raised to an error
            // the import stops; otherwise it goes on with the unsupported version.
            const int32_t applied = m_l.ReportLinkMessage(
                kLinkMsgCodUnsupportedVersion, LINK_WARNING, LINK_POS_NONE,
                "Unsupported eTPU_C Compiler Version, see documentation for supported versions");
            if (applied == LINK_ERROR)
                return 1;
        }
        const Imported_Tables tables(m_l.symbols);
        if (ThreadNames(tables) != 0)
            return 1;
        // Reset only here, so a failure in the steps above leaves the caller's value as it was.
        m_entryPosition = -1;
        ImportCode(tables);
        if (Entries(tables) != 0)
            return 1;
        // The result is held back instead of returned, so that the closing tag and the source file
        // breaks are still added after a failed range check.
        int32_t result = m_chain.CheckCodGlobalRange(static_cast<uint32_t>(m_request.dataStart),
                                                     static_cast<uint32_t>(m_request.dataEnd));
        // Entries was the last user of the blocks; the entry-table types stay in the target.
        m_target.FreeBlocks();
        m_chain.AddTagAtomLinkTime(kCodTagText, AT_COD_STOP);
        if (m_chain.InsertCodSourceFileBreaks() != 0)
            result = 1;
        return result;
    }

private:
    // Each reader first probes the file and loads it only if the probe succeeds.
    int32_t Load(const std::vector<Cod_Reader_Factory>& readers) {
        const char* path = m_request.path ? m_request.path : "";
        for (const Cod_Reader_Factory& make : readers) {
            std::unique_ptr<Top_File_Parser> reader = make(m_target);
            int32_t rows = 0;
            if (!reader || reader->ParseFile(path, Top_File_Parser::PROBE, rows) != 0)
                continue;
            if (reader->ParseFile(path, Top_File_Parser::LOAD, rows) == 0)
                return 0;
            // A file that was recognised but failed to load is not offered to the next reader,
            // which would then work on half-filled symbol tables.
            break;
        }
        m_l.ReportLinkMessage(kLinkMsgCodNotLoaded, LINK_ERROR, LINK_POS_NONE,
                              "Unable to load the specified executable file \"%s\"", path);
        return 1;
    }

    // Gives each distinct entry address inside a function one name. If the third address to be
    // named lies in Foo, it becomes "Foo_ThreadEntry_2".
    int32_t ThreadNames(const Imported_Tables& tables) {
        // Entry words often share a thread; the first one to reach an address settles its name.
        std::unordered_set<uint32_t> seen;
        for (const Link_Load_Target::Block& b : m_target.Blocks()) {
            if (b.kind != LOAD_KIND_ENTRIES)
                continue;
            // Entries takes the function number from the offset within the block, which only works
            // for a block that starts at zero.
            if (b.start != 0) {
                m_l.ReportLinkMessage(kLinkMsgCodEntryTableNotAtZero, LINK_ERROR, LINK_POS_NONE,
                                      "The entry table in the .COD file is not at address zero.\n"
                                      "**********************************************************\n"
                                      "    In order to import a .COD file\n"
                                      "    The entry table base address must be at address zero\n"
                                      "    Consider re-compiling the .COD file with the following:\n"
                                      "        #pragma ENTRYADDR 0x0;\n"
                                      "**********************************************************");
                return 1;
            }
            // Entries past the 32 functions' tables would get function numbers above 31.
            if (b.bytes.size() > kEntryAreaSize) {
                m_l.ReportLinkMessage(kLinkMsgCodEntriesRefused, LINK_ERROR, LINK_POS_NONE,
                                      "Unable to load legacy entry vectors");
                return 1;
            }
            // The condition n + 1 leaves out an odd last byte.
            for (size_t n = 0; n + 1 < b.bytes.size(); n += 2) {
                // The low 14 bits count opcode words and the top two bits are flags: 0x4010 gives
                // 0x10 words, so byte address 0x40.
                const uint32_t address = (Word16(&b.bytes[n]) & 0x3FFFu) * 4u;
                if (!seen.insert(address).second)
                    continue;
                if (const ScopeBlock* f = tables.Function(address)) {
                    char name[64];
                    const std::string function = FunctionName(f);
                    // Numbered by the names made so far, so entry words outside any function leave
                    // no gaps.
                    std::snprintf(name, sizeof name, "_ThreadEntry_%d",
                                  static_cast<int>(m_threadNames.size()));
                    m_threadNames.emplace(address, function + name);
                }
            }
        }
        return 0;
    }

    void Tag(int32_t type, const std::string& text) { m_chain.AddTagAtomLinkTime(text.c_str(), type); }

    // Block End tags for the open blocks above the depth, innermost first.
    void CloseBlocks(size_t depth) {
        // m_open runs from the function's block inwards, so popping from the back closes inner
        // blocks first. Depth 0 closes the function's own block too.
        while (m_open.size() > depth) {
            Tag(AT_BLOCK_END, BlockName(m_open.back()));
            m_open.pop_back();
        }
    }
    // Does nothing outside a function. The blocks are closed before the function's end tag so that
    // the tags nest properly, and ImportCode asks for the breakable tag only when more code
    // follows.
    void CloseFunction(bool breakable) {
        if (m_function == nullptr)
            return;
        CloseBlocks(0);
        Tag(AT_FUNCTION_END, FunctionName(m_function));
        if (breakable)
            Tag(AT_BREAKABLE, "");
        m_function = nullptr;
    }

    // The function's block and the nested blocks down to the innermost that holds the address; the walk
    // goes down, since nested blocks need not know their parent.
    static void BlocksAt(ScopeBlock* function, uint32_t a, std::vector<ScopeBlock*>& chain) {
        chain.assign(1, function);
        for (bool deeper = true; deeper;) {
            deeper = false;
            // Ranges are half-open, so an address equal to a block's end belongs to the next
            // block. The break is needed because the child just pushed is now the one whose
            // children are searched next.
            for (ScopeBlock* c = chain.back()->m_firstChild; c; c = c->m_nextSibling)
                if (c->m_startAddr <= a && a < c->m_endAddr) {
                    chain.push_back(c);
                    deeper = true;
                    break;
                }
        }
    }

    // Moves from the open blocks to those around the address while leaving the shared outer ones
    // open: with F, A, B open and F, A, C wanted, common is 2, B is closed and C is opened.
    void EnterBlocks(uint32_t a) {
        std::vector<ScopeBlock*>& chain = m_chainAt;
        BlocksAt(m_function, a, chain);
        size_t common = 0;
        while (common < chain.size() && common < m_open.size() && chain[common] == m_open[common])
            ++common;
        CloseBlocks(common);
        for (size_t i = common; i < chain.size(); ++i) {
            ScopeBlock* b = chain[i];
            // The made-up name is stored in the block itself, so its end tag, and a later return
            // to the block, use the same text. The counter runs over the whole import, which keeps
            // the numbers apart between functions.
            if (b != m_function && !(b->m_labelText && b->m_labelText[0])) {
                char number[32];
                std::snprintf(number, sizeof number, "_ScopeBlock_%d", static_cast<int>(m_blockNumber++));
                NameBlock(b, BlockName(m_function) + std::string(number));
            }
            Tag(AT_BLOCK_START, BlockName(b));
            m_open.push_back(b);
        }
    }

    // For each opcode the chain gets function tags, block tags, labels, the thread label and then
    // the opcode, so that whatever describes an address stands before its opcode.
    void ImportCode(const Imported_Tables& tables) {
        bool first = true;
        uint32_t previous = 0;
        std::string file;
        int32_t line = kLinkNoLine;
        for (const Link_Load_Target::Block& b : m_target.Blocks()) {
            if (b.kind != LOAD_KIND_OPCODES)
                continue;
            // Opcodes lie on word addresses: a block that an entry word ends in mid-word begins with
            // the rest of that word.
            for (size_t n = (4 - b.start % 4) % 4; n + 4 <= b.bytes.size(); n += 4) {
                // The starting offset rounds up to a word: a block at 6 starts with n = 2, address
                // 8, and a block at 8 starts with n = 0. A partial word at the end is left out.
                const uint32_t a = b.start + static_cast<uint32_t>(n);
                const SymbolTable* owner = nullptr;
                ScopeBlock* function = tables.Function(a, &owner);
                // Also true when code leaves a function for an address without a scope; then the
                // old function is closed and none is opened.
                if (function != m_function) {
                    CloseFunction(true);
                    if (function) {
                        m_function = function;
                        // With its label set to the function name, the block gives the same text
                        // through BlockName as through FunctionName.
                        NameBlock(function, FunctionName(function));
                        Tag(AT_FUNCTION_START, FunctionName(function));
                    }
                }
                if (m_function)
                    EnterBlocks(a);
                const auto [from, to] = tables.Labels().equal_range(a);
                for (auto it = from; it != to; ++it) {
                    // Uses the label's own table; file and line are looked up again below for the
                    // opcode.
                    tables.Position(it->second.table, a, file, line);
                    m_chain.AddLabelAtomLinkTime(kCodeLabelClass, it->second.name.c_str(), file.c_str(),
                                                 line);
                }
                if (owner)
                    tables.Position(owner, a, file, line);
                else
                    tables.Position(a, file, line);
                const auto thread = m_threadNames.find(a);
                if (thread != m_threadNames.end())
                    m_chain.AddLabelAtomLinkTime(kThreadEntryClass, thread->second.c_str(), file.c_str(),
                                                 line);
                if (first) {
                    m_entryPosition = static_cast<int32_t>(a);
                    first = false;
                } else if (a != previous + 4) {
                    // previous carries over from block to block, so a gap or a step back between
                    // two opcode blocks ends the link too, not only one inside a block.
                    LinkFatalEnd(LINK_FATAL_INTERNAL, "Opcodes MUST be added to the optimizer\nin their "
                                                      "order in which they appear in memory");
                }
                previous = a;
                m_chain.AddOpcodeAtomLinkTime(Word32(&b.bytes[n]),
                                              m_open.empty() ? "" : BlockName(m_open.back()), file.c_str(),
                                              line, m_request.noOptimization);
            }
        }
        // The last function has no code after it, so it gets no breakable tag.
        CloseFunction(false);
    }

    // One table per function number: an executable of this linker has a function per thread, and the
    // threads of one table would otherwise make tables that share a function number. The table takes
    // the name of the function of its first entry that lies in one.
    int32_t Entries(const Imported_Tables& tables) {
        // Filled completely before anything is registered, because the name of a table may come
        // from one of its later entries.
        std::array<std::string, kCfsrCount> owners;
        for (const Link_Load_Target::Block& b : m_target.Blocks()) {
            if (b.kind != LOAD_KIND_ENTRIES)
                continue;
            for (size_t n = 0; n + 1 < b.bytes.size(); n += 2) {
                // ThreadNames refused larger blocks, and that check is what keeps this index
                // within bounds.
                std::string& owner = owners[n / 2 / kEntriesPerTable];
                const ScopeBlock* f = tables.Function((Word16(&b.bytes[n]) & 0x3FFFu) * 4u);
                if (owner.empty() && f != nullptr)
                    owner = FunctionName(f);
            }
        }
        for (const Link_Load_Target::Block& b : m_target.Blocks()) {
            if (b.kind != LOAD_KIND_ENTRIES)
                continue;
            for (size_t n = 0; n + 1 < b.bytes.size(); n += 2) {
                const uint32_t word = Word16(&b.bytes[n]);
                const uint32_t address = (word & 0x3FFFu) * 4u;
                const SymbolTable* owner = nullptr;
                const ScopeBlock* f = tables.Function(address, &owner);
                // An entry that points outside the known functions is not registered.
                if (f == nullptr)
                    continue;
                const int32_t number = static_cast<int32_t>(n / 2);
                // With 32 entries to a table, the word at byte offset 140 is entry 70: table 2,
                // place 6.
                const int32_t cfsr = number / kEntriesPerTable;
                const std::string& name = owners[static_cast<size_t>(cfsr)];
                // Removed and then added, so a class seen again moves to the front of the list
                // instead of being added a second time.
                m_l.declaredClassNames.remove(name.c_str());
                m_l.declaredClassNames.add(name.c_str(), nullptr, String_List::ADD_FRONT);
                const auto thread = m_threadNames.find(address);
                std::string file;
                int32_t line = kLinkNoLine;
                tables.Position(owner, address, file, line);
                File_Name source;
                source.set(file.c_str());
                int32_t id = 0;
                const char* text = nullptr;
                // Only type 1 is alternate; a function for which no type was set gives -1 and is
                // registered as standard.
                const bool alternate = m_target.GetEntryTableType(cfsr) == 1;
                // The two flag bits map in opposite senses: 0x8000 set gives 2, otherwise 1, while
                // 0x4000 set gives 1, otherwise 2.
                if (m_l.target.entryTables.AddItem(
                        alternate ? "alternate" : "standard", nullptr, cfsr, name.c_str(),
                        thread != m_threadNames.end() ? thread->second.c_str() : nullptr,
                        number % kEntriesPerTable, (word & 0x8000u) ? 2 : 1, (word & 0x4000u) ? 1 : 2, source,
                        line, id, text, name.c_str()) != 0) {
                    m_l.ReportLinkMessage(kLinkMsgCodEntriesRefused, LINK_ERROR, LINK_POS_NONE,
                                          "Unable to load legacy entry vectors");
                    return 1;
                }
            }
        }
        return 0;
    }

    Link_Process& m_p;
    ETpuLinker& m_l;
    Optimizer& m_chain;
    const Cod_Import_Request& m_request;
    int32_t& m_entryPosition;
    Link_Load_Target m_target;
    // Keyed by byte address; filled by ThreadNames and only read afterwards.
    std::unordered_map<uint32_t, std::string> m_threadNames;
    // Null while the code pass is outside any function; m_open is then empty.
    ScopeBlock* m_function = nullptr;
    std::vector<ScopeBlock*> m_open; // the function's block and the nested blocks inside it
    std::vector<ScopeBlock*> m_chainAt;
    int32_t m_blockNumber = 0;
};

} // namespace

// -1 marks a function for which no entry table was set.
Link_Load_Target::Link_Load_Target(SymbolTableManager& symbols) : m_symbols(symbols) {
    m_entryTypes.fill(-1);
}

// Keeps a copy, so the reader may release its buffer afterwards. Other kinds, a null pointer and a
// length of zero or less are dropped without notice.
void Link_Load_Target::AddCodeBlock(const uint8_t* bytes, int32_t length, int32_t, uint32_t address,
                                    int32_t kind) {
    if (kind != LOAD_KIND_OPCODES && kind != LOAD_KIND_DATA && kind != LOAD_KIND_ENTRIES)
        return;
    if (bytes == nullptr || length <= 0)
        return;
    m_blocks.push_back({kind, address, std::vector<uint8_t>(bytes, bytes + length)});
}

int32_t Link_Load_Target::SetEntryTable(uint32_t base, int32_t function, bool isStandard) {
    // Checked before anything is stored, so a refused call changes neither the base nor a type.
    if (function < 0 || function >= static_cast<int32_t>(m_entryTypes.size()))
        return 1;
    m_entryBase = base;
    m_entryTypes[static_cast<size_t>(function)] = isStandard ? 0 : 1;
    return 0;
}

// -1 stands both for a number out of range and for a function without a table.
int32_t Link_Load_Target::GetEntryTableType(int32_t function) const {
    if (function < 0 || function >= static_cast<int32_t>(m_entryTypes.size()))
        return -1;
    return m_entryTypes[static_cast<size_t>(function)];
}

// Comparing the distance from the start avoids the overflow that start plus size could have near
// the top of the address range. The first block that holds the address decides, and 0 means none
// does.
int32_t Link_Load_Target::GetCodeBlockKind(uint32_t address) const {
    for (const Block& b : m_blocks)
        if (address >= b.start && address - b.start < b.bytes.size())
            return b.kind;
    return 0;
}

// A bad index is not merely refused: it also sets the target back to 0.
int32_t Link_Load_Target::SetCompilerTarget(int32_t index) {
    if (index < 0 || index > 3) {
        m_compilerTarget = 0;
        return 1;
    }
    m_compilerTarget = index;
    return 0;
}

// Load stays with the first reader whose probe succeeds, so the order here is the order of
// preference.
std::vector<Cod_Reader_Factory> DefaultCodReaders() {
    return {
        [](Code_Load_Target& t) { return std::unique_ptr<Top_File_Parser>(new CodFileParser(t)); },
        [](Code_Load_Target& t) { return std::unique_ptr<Top_File_Parser>(new ElfFileParser(t)); },
    };
}

int32_t ImportCodFile(Link_Process& process, const Cod_Import_Request& request, int32_t& entryPosition,
                      const std::vector<Cod_Reader_Factory>& readers) {
    Cod_Importer importer(process, request, entryPosition);
    return importer.Run(readers);
}

// The request borrows the path from the run, and the entry position is written straight into the
// run.
int32_t ImportCodPass(Link_Run& run) {
    Cod_Import_Request request;
    request.path = run.codPath.path();
    request.dataStart = run.codDataStart;
    request.dataEnd = run.codDataEnd;
    request.noOptimization = run.codNoOptimization;
    return ImportCodFile(run.process, request, run.codEntryPosition);
}
