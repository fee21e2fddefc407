/*
 * Turns the symbol model into three big-endian DWARF 2 sections: .debug_info, .debug_abbrev and
 * .debug_line. Write() makes two passes. The first builds a unit with a tree of DIEs for each
 * symbol table in use, writing the line program and abbreviation table on the way; the second
 * serialises the trees into m_info. Within a unit, types are collected first, and references stay
 * pointers to model types until all DIEs exist; they become offsets only while serialising. New
 * nodes and type look-ups go to the unit in m_current, so it must be set before any DIE is made.
 */
#include "engine/debuginfo/Dwarf2FileWriter.h"

#include "common/File_Name.h"
#include "common/Screen.h"
#include "common/Text.h"
#include "engine/debuginfo/Code_Save_Target.h"
#include "engine/debuginfo/DwarfLocExpr.h"
#include "engine/debuginfo/Leb128.h"
#include "engine/debuginfo/LineMap.h"
#include "engine/debuginfo/Register_Table.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/SymbolValue.h"

#include <algorithm>
#include <cstring>
#include <map>

using namespace dwarf2;

// The model's location is used as the address unchanged; only the signedness goes away.
uint32_t Code_Save_Target::GetSymbolAddress(const Symbol& symbol) const {
    return static_cast<uint32_t>(symbol.m_location);
}

namespace {

// The check in WriteTable fires before the 1024th shape is added, so a unit can hold at most 1023
// distinct shapes.
constexpr size_t kMaxAbbreviations = 1024;
constexpr size_t kLabelLength = 1024;

// Location expression opcodes. The register number is part of the opcode: register 5 is OP_REG0 +
// 5 = 0x55, and OP_BREG30 and OP_BREG31 address relative to registers 30 and 31, with a signed
// offset after them.
enum : uint8_t {
    OP_ADDR = 0x03,
    OP_PLUS_UCONST = 0x23,
    OP_REG0 = 0x50,
    OP_BREG30 = 0x8e,
    OP_BREG31 = 0x8f,
    OP_FBREG = 0x91,
};

// High byte first, like all multi-byte values in these sections: 0x0102 goes out as 01 02. Bits
// above the low 16 are dropped.
void PutU16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// Overwrites a placeholder written earlier by PutU32; the four bytes at that position must already
// be in the buffer.
void PatchU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = static_cast<uint8_t>(v >> 24);
    out[at + 1] = static_cast<uint8_t>(v >> 16);
    out[at + 2] = static_cast<uint8_t>(v >> 8);
    out[at + 3] = static_cast<uint8_t>(v);
}

// A 32-bit value needs at most five LEB128 bytes, so eight leave room. The writer moves p forward,
// and p then marks the end of what is copied.
void PutULEB(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t bytes[8];
    uint8_t* p = bytes;
    WriteULEB128(p, v);
    out.insert(out.end(), bytes, p);
}

void PutSLEB(std::vector<uint8_t>& out, int32_t v) {
    uint8_t bytes[8];
    uint8_t* p = bytes;
    WriteSLEB128(p, v);
    out.insert(out.end(), bytes, p);
}

Dwarf2AttributeValue Number(uint32_t form, uint32_t value) {
    Dwarf2AttributeValue v;
    v.form = form;
    v.value = value;
    return v;
}

// The terminating zero is copied into the block as well, so Serialize can write the bytes as they
// are and still end the string. The text must not be null.
Dwarf2AttributeValue String_Value(const char* text) {
    Dwarf2AttributeValue v;
    v.form = FORM_STRING;
    const size_t n = std::strlen(text);
    v.block.assign(text, text + n + 1);
    return v;
}

// A block1 value from its contents; the length byte goes first.
Dwarf2AttributeValue Block(const std::vector<uint8_t>& contents) {
    // The length has to fit one byte, so contents may be at most 255 bytes. The callers stay far
    // below that: an address expression takes 5 bytes and a function mask at most 32.
    Dwarf2AttributeValue v;
    v.form = FORM_BLOCK1;
    v.block.push_back(static_cast<uint8_t>(contents.size()));
    v.block.insert(v.block.end(), contents.begin(), contents.end());
    return v;
}

// The path as a unit and its line program name it.
std::string NormalisedPath(const char* path) {
    // BuildUnit uses one result both for the unit's name attribute and for the file entry of its
    // line program, so the two match exactly. A collapsed path that comes back null becomes an
    // empty string.
    File_Name given;
    given.set(path);
    File_Name collapsed;
    collapsed.collapse_slashes(given);
    return collapsed.path() ? collapsed.path() : "";
}

} // namespace

// ---- Tree nodes ---------------------------------------------------------------------------------

void Dwarf2TagNode::AddAttribute(uint32_t code, Dwarf2AttributeValue value) {
    // Attributes stay sorted by code, and equal codes keep the order in which they were added. Two
    // DIEs with the same attributes and forms therefore get the same shape in WriteTable, and
    // share an abbreviation, whatever order the calls came in.
    auto at = std::upper_bound(m_attributes.begin(), m_attributes.end(), code,
                               [](uint32_t c, const Dwarf2AttributeNode& a) { return c < a.code; });
    m_attributes.insert(at, Dwarf2AttributeNode{code, std::move(value)});
}

// A null child is ignored, which lets callers pass on the result of WriteType or WriteSymbol
// unchecked when there was nothing to write. Remembering the last child keeps the order of the
// calls without walking the sibling chain each time.
void Dwarf2TagNode::AppendChild(Dwarf2TagNode* child) {
    if (child == nullptr)
        return;
    if (m_lastChild == nullptr)
        AddChild(child);
    else
        m_lastChild->InsertAfter(child);
    m_lastChild = child;
}

// The map holds positions in m_types rather than pointers, so they stay right while BuildUnit and
// CollectType let the list grow.
TypeLookupList* Dwarf2CompUnitHeaderNode::FindTypeEntry(const SymbolType* type) {
    auto it = m_typeIndex.find(type);
    return it == m_typeIndex.end() ? nullptr : &m_types[it->second];
}

// The DIE starts as null and is filled in by BuildUnit. False for a type already listed is what
// stops CollectType on types that refer back to themselves.
bool Dwarf2CompUnitHeaderNode::AddTypeEntry(const SymbolType* type) {
    if (!m_typeIndex.emplace(type, m_types.size()).second)
        return false;
    m_types.push_back({type, nullptr});
    return true;
}

// ---- Abbreviations ------------------------------------------------------------------------------

uint32_t Dwarf2AbbrevWriter::WriteTable(const std::vector<Dwarf2TagNode*>& nodes) {
    // Each unit gets a table of its own with codes starting at 1; this start offset goes into the
    // unit's header. The nodes must be final by now, since a child or attribute added or removed
    // later would no longer fit the code stored in the node.
    const uint32_t offset = static_cast<uint32_t>(m_bytes.size());
    // A shape as its bytes after the code: tag, children flag and the (attribute, form) pairs.
    std::map<std::vector<uint8_t>, uint32_t> codes;
    // Points at the keys inside the map. That is sound because a std::map does not move its
    // elements when more are inserted.
    std::vector<const std::vector<uint8_t>*> ordered;
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        Dwarf2TagNode& node = **it;
        // Matches WriteUnit, which leaves out a compile-unit DIE without attributes; such a node
        // gets no code here.
        if (node.m_tag == TAG_COMPILE_UNIT && node.m_attributes.empty())
            continue; // never written
        std::vector<uint8_t> shape;
        PutULEB(shape, node.m_tag);
        // The children flag is part of the shape, so an empty structure and one with members get
        // two codes even when their attributes agree.
        shape.push_back(node.FirstChild() != nullptr ? 1 : 0);
        for (const Dwarf2AttributeNode& a : node.m_attributes) {
            PutULEB(shape, a.code);
            PutULEB(shape, a.value.form);
        }
        // The proposed code is the next free one. If the shape is known, emplace changes nothing
        // and the entry returned carries the code given earlier.
        auto [entry, added] = codes.emplace(std::move(shape), static_cast<uint32_t>(ordered.size() + 1));
        if (added) {
            if (ordered.size() + 1 >= kMaxAbbreviations)
                TheScreen().FatalInternalError("Maximum DWARF2 abbreviation table resources exceeded", "");
            ordered.push_back(&entry->first);
        }
        node.m_abbrevCode = entry->second;
    }
    // The list position gives back the code assigned above: index 0 is code 1. Code 0 can't be
    // used for a shape, because in .debug_info it ends a sibling chain.
    for (size_t i = 0; i < ordered.size(); ++i) {
        PutULEB(m_bytes, static_cast<uint32_t>(i + 1));
        m_bytes.insert(m_bytes.end(), ordered[i]->begin(), ordered[i]->end());
        // A pair of zeros ends the attribute list of one abbreviation; the single zero after the
        // loop ends the unit's whole table.
        m_bytes.push_back(0);
        m_bytes.push_back(0);
    }
    m_bytes.push_back(0);
    return offset;
}

// ---- Line programs ------------------------------------------------------------------------------

void Dwarf2LineNumberWriter::U32(uint32_t v) {
    PutU32(m_bytes, v);
}
void Dwarf2LineNumberWriter::ULEB(uint32_t v) {
    PutULEB(m_bytes, v);
}
void Dwarf2LineNumberWriter::SLEB(int32_t v) {
    PutSLEB(m_bytes, v);
}

// Appends one complete line program with its header and returns where it starts, which BuildUnit
// stores as the unit's statement list. Both length fields go out as zero first and are patched
// once the bytes after them exist.
uint32_t Dwarf2LineNumberWriter::WriteProgram(const SymbolTable& table, const std::string& path) {
    const size_t start = m_bytes.size();
    U32(0);
    PutU16(m_bytes, 2);
    const size_t headerLength = m_bytes.size();
    U32(0);
    // From here to the opcode lengths, the values tell a reader how to decode the special opcodes.
    // WriteSequence computes with the same members, so the header and the rows must change
    // together.
    U8(m_minimumLength);
    U8(m_defaultIsStmt);
    U8(static_cast<uint8_t>(LINE_BASE));
    U8(LINE_RANGE);
    U8(OPCODE_BASE);
    // Operand counts of the standard opcodes from 1 up. The list must hold OPCODE_BASE - 1
    // entries, or a reader takes the bytes after it for the wrong fields.
    for (uint8_t n : {0, 1, 1, 1, 1, 0, 0, 0, 1})
        U8(n);
    U8(0); // no include folders
    // The only file entry: the path, its zero, then folder, time and length, all zero. It becomes
    // file 1, the number WriteScope gives as the declaring file. The zero byte after it ends the
    // file list.
    m_bytes.insert(m_bytes.end(), path.begin(), path.end());
    U8(0);
    ULEB(0);
    ULEB(0);
    ULEB(0);
    U8(0);
    // The header length counts from the byte after its own field, hence the 4 taken off.
    PatchU32(m_bytes, headerLength, static_cast<uint32_t>(m_bytes.size() - headerLength - 4));
    // The two row lists of a table become separate sequences, each with its own start address and
    // end. The second is written only when m_entrySequence asks for it.
    if (const LineRecord* rows = table.GetLineListHead(false))
        WriteSequence(rows);
    if (m_entrySequence)
        if (const LineRecord* rows = table.GetLineListHead(true))
            WriteSequence(rows);
    PatchU32(m_bytes, start, static_cast<uint32_t>(m_bytes.size() - start - 4));
    return static_cast<uint32_t>(start);
}

// Runs the reader's line state machine in step: address and line hold what a reader has after the
// bytes so far, and each row is written as the difference from them. The list must not be empty,
// since the first row gives the start address.
void Dwarf2LineNumberWriter::WriteSequence(const LineRecord* rows) {
    uint32_t address = rows->m_address;
    int64_t line = 1;
    auto setAddress = [&](uint32_t a) {
        // An extended opcode: a zero, the length 5 (one byte of opcode and four of address),
        // opcode 2 to set the address, then the address itself.
        U8(0);
        ULEB(5);
        U8(2);
        U32(a);
    };
    setAddress(address);
    // Opcode 6 flips the statement flag. When the header's default is off, one flip at the start
    // marks all rows of the sequence as statements.
    if (m_defaultIsStmt == 0)
        U8(6);
    for (const LineRecord* r = rows; r != nullptr; r = r->m_next) {
        const int64_t l = r->m_line;
        // A special opcode can move the line only from LINE_BASE to LINE_BASE + LINE_RANGE - 1. A
        // larger step is made first with opcode 3, which leaves a line difference of zero for the
        // opcode computed below.
        if (l - line >= LINE_BASE + LINE_RANGE || l - line < LINE_BASE) {
            U8(3);
            SLEB(static_cast<int32_t>(l - line));
            line = l;
        }
        // Steps are counted in minimum instruction lengths and rounded down. The tracked address
        // advances by the rounded step, so the remainder carries over: with length 2, going from
        // 100 to a row at 103 gives d = 1 and address 102, and a next row at 104 again gives d =
        // 1.
        const uint32_t d = (r->m_address - address) / m_minimumLength;
        // Line and address steps packed into one number. It is computed in 64 bits so that a large
        // address step can't wrap round to a value that looks like a valid one-byte opcode.
        const uint64_t opcode =
            static_cast<uint64_t>(l - line - LINE_BASE) + uint64_t{LINE_RANGE} * d + OPCODE_BASE;
        // A special opcode moves line and address and appends the row in a single byte, so nothing
        // else is needed for this row.
        if (opcode <= 255) {
            U8(static_cast<uint8_t>(opcode));
            line = l;
            address += d * m_minimumLength;
            continue;
        }
        // The address step was too large for one byte. Line and address are advanced by opcodes 3
        // and 2 where they differ, and opcode 1 appends the row. The line may already be right if
        // the range check above moved it.
        if (l != line) {
            U8(3);
            SLEB(static_cast<int32_t>(l - line));
            line = l;
        }
        if (d != 0) {
            U8(2);
            ULEB(d);
            address += d * m_minimumLength;
        }
        U8(1);
    }
    // The last row needs an end address, so the sequence closes four bytes past it: a last row at
    // 0x100 ends at 0x104. The bytes 0, 1, 1 then form the extended opcode that ends the sequence
    // and resets the reader's state.
    setAddress(address + 4);
    U8(0);
    ULEB(1);
    U8(1);
}

// ---- The writer ---------------------------------------------------------------------------------

Dwarf2FileWriter::Dwarf2FileWriter(Code_Save_Target& target, SymbolTableManager* symbols)
    : TopDebugWriterMgr(target), m_symbols(symbols) {
    InitEncodings();
}

Dwarf2FileWriter::~Dwarf2FileWriter() = default;

void Dwarf2FileWriter::InitEncodings() {
    struct Row {
        uint8_t encoding;
        std::initializer_list<uint32_t> kinds;
    };
    // Maps model kinds to DWARF base type encodings. Codes from 0x80 up lie in the range the
    // standard leaves to producers, so only a reader that knows them can tell the fractional and
    // accumulator kinds.
    const Row rows[] = {
        {0x02, {KIND_BIT}},
        {0x06, {KIND_SINT8, KIND_SCHAR}},
        {0x08, {KIND_UINT8, KIND_UCHAR}},
        {0x05, {KIND_SINT16, KIND_SINT24, KIND_SINT32, KIND_SINT64}},
        {0x07, {KIND_UINT16, KIND_UINT24, KIND_UINT32, KIND_UINT64}},
        {0x04, {KIND_FLOAT, KIND_DOUBLE}},
        {0x80, {KIND_SFRACT8, KIND_SFRACT16, KIND_SFRACT24}},
        {0x81, {KIND_UFRACT8, KIND_UFRACT16, KIND_UFRACT24}},
        {0x82, {KIND_SACCUM8_7, KIND_SACCUM8_15}},
        {0x83, {KIND_UACCUM8_8, KIND_UACCUM8_16}},
    };
    for (const Row& r : rows)
        for (uint32_t kind : r.kinds)
            m_encodings[kind] = r.encoding;
}

uint8_t Dwarf2FileWriter::GetEncoding(uint32_t kind) const {
    // A kind beyond the table gives 0 instead of reading past its end.
    return kind < std::size(m_encodings) ? m_encodings[kind] : 0;
}

// An index that is negative or not below m_sectionCount falls to the null case. The pointer leads
// into the writer's own buffer. The order info, abbreviations, lines must be the same in
// GetSectionSize and GetSectionName.
const uint8_t* Dwarf2FileWriter::GetSectionData(int32_t index) const {
    switch (index < m_sectionCount ? index : -1) {
    case 0:
        return m_info.data();
    case 1:
        return m_abbrevWriter->Bytes().data();
    case 2:
        return m_lineWriter->Bytes().data();
    default:
        return nullptr;
    }
}

uint32_t Dwarf2FileWriter::GetSectionSize(int32_t index) const {
    switch (index < m_sectionCount ? index : -1) {
    case 0:
        return static_cast<uint32_t>(m_info.size());
    case 1:
        return static_cast<uint32_t>(m_abbrevWriter->Bytes().size());
    case 2:
        return static_cast<uint32_t>(m_lineWriter->Bytes().size());
    default:
        return 0;
    }
}

const char* Dwarf2FileWriter::GetSectionName(int32_t index) const {
    static const char* const kNames[] = {".debug_info", ".debug_abbrev", ".debug_line"};
    return index >= 0 && index < m_sectionCount ? kNames[index] : nullptr;
}

bool Dwarf2FileWriter::Skipped(const Symbol& symbol) const {
    return symbol.m_hidden != 0 || symbol.m_addedByLoad != 0 || IsTrashName(symbol.m_name);
}

// The result is 0 on each return path, also when there is no symbol model; in that case nothing is
// built and the section count stays as it was.
int32_t Dwarf2FileWriter::Write() {
    if (m_symbols == nullptr)
        return 0;
    // Set before any unit is built, because register numbers and the choice of address expressions
    // depend on it.
    m_targetType = m_target.GetTargetType();
    const bool cpu32 = IsCpu32TargetType(m_targetType);
    // CPU32 gets a minimum instruction length of 1 with statements on by default; other targets
    // get 2 with statements off, which WriteSequence then switches on. Both writers must exist
    // before BuildUnit, which appends to them for each unit.
    m_lineWriter = std::make_unique<Dwarf2LineNumberWriter>(cpu32 ? 1 : 2, cpu32 ? 1 : 0, m_entrySequence);
    m_abbrevWriter = std::make_unique<Dwarf2AbbrevWriter>();

    std::vector<const SymbolTable*> tables;
    // The global table must come first: it is taken back with front() and the host search starts
    // at index 1.
    tables.push_back(m_symbols->GetGlobalTable());
    for (int32_t i = 0; i < m_symbols->CountTables(); ++i)
        tables.push_back(m_symbols->FileTable(i));
    // The global table's unit has no compile-unit DIE, and a function there would have no file: its
    // scopes go to the first unit that has one.
    const SymbolTable* global = tables.front();
    const SymbolTable* host = nullptr;
    for (size_t i = 1; i < tables.size() && host == nullptr; ++i)
        if (tables[i]->m_reservedFlag != 0 && tables[i]->GetFileName() != nullptr)
            host = tables[i];
    for (const SymbolTable* table : tables) {
        if (table->m_reservedFlag == 0)
            continue;
        std::vector<const ScopeBlock*> scopes;
        // The global table keeps its own scopes only when no unit can host them. Otherwise they
        // are added to the host's list below, so that they are written once.
        if (table != global || host == nullptr) {
            scopes.push_back(table->m_functionBlocks);
            scopes.push_back(table->m_functionNumBlocks);
        }
        if (table == host && global->m_reservedFlag != 0) {
            scopes.push_back(global->m_functionBlocks);
            scopes.push_back(global->m_functionNumBlocks);
        }
        auto unit = std::make_unique<Dwarf2CompUnitHeaderNode>(*table);
        // NewNode adds nodes to m_current, so the unit has to be current before BuildUnit makes
        // its first DIE.
        m_current = unit.get();
        m_units.push_back(std::move(unit));
        BuildUnit(*m_current, scopes);
    }
    for (auto& unit : m_units) {
        m_current = unit.get();
        WriteUnit(*unit);
    }
    m_current = nullptr;
    // Set last, once the buffers are complete, since the section getters check their index against
    // it.
    m_sectionCount = 3;
    return 0;
}

// Each node is entered in the unit's list when made, even before it hangs in the tree.
// ResolveReferences and WriteTable go through that list, not the tree.
Dwarf2TagNode* Dwarf2FileWriter::NewNode(uint32_t tag, const void* source) {
    auto* node = new Dwarf2TagNode(tag);
    node->m_source = source;
    m_current->m_nodes.push_back(node);
    return node;
}

void Dwarf2FileWriter::CollectType(Dwarf2CompUnitHeaderNode& unit, const SymbolType* type) {
    // Depth first in the order a recursion would take: the type, its base, then each member's base.
    std::vector<const SymbolType*> stack{type};
    std::vector<const SymbolType*> bases;
    while (!stack.empty()) {
        const SymbolType* t = stack.back();
        stack.pop_back();
        // A type already listed is not followed again, which ends the walk on cycles such as a
        // structure holding a pointer to itself.
        if (t == nullptr || !unit.AddTypeEntry(t))
            continue;
        bases.clear();
        for (const SymbolType* m = t->m_nextMember; m != nullptr; m = m->m_nextMember)
            bases.push_back(m->m_baseType);
        // The stack gives back the last push first: members go on in reverse and the base on top,
        // so the base is visited next and then the members in declared order.
        stack.insert(stack.end(), bases.rbegin(), bases.rend());
        stack.push_back(t->m_baseType);
    }
}

void Dwarf2FileWriter::CollectScopeTypes(Dwarf2CompUnitHeaderNode& unit, const ScopeBlock* first) {
    auto symbols = [&](const Symbol* s) {
        for (; s != nullptr; s = s->m_next)
            if (!IsTrashName(s->m_name))
                CollectType(unit, s->m_type);
    };
    std::vector<const ScopeBlock*> stack;
    // Goes to the first child and keeps the next sibling on the stack. For A with child B and
    // sibling C: push C, visit B, then run into null twice and pop C. Nulls on the stack are
    // harmless, as the check at the top pops again.
    for (const ScopeBlock* b = first; b != nullptr || !stack.empty();) {
        if (b == nullptr) {
            b = stack.back();
            stack.pop_back();
            continue;
        }
        if (b->m_functionSymbol != nullptr)
            CollectType(unit, b->m_functionSymbol->m_type);
        symbols(b->m_parameters);
        symbols(b->m_locals);
        symbols(b->m_statics);
        stack.push_back(b->m_nextSibling);
        b = b->m_firstChild;
    }
}

// The order of steps matters. Types are listed before symbols are written, because WriteSymbol and
// WriteScope add a reference only for listed types. References are resolved once all DIEs exist,
// and the abbreviations come last because resolving can remove attributes.
void Dwarf2FileWriter::BuildUnit(Dwarf2CompUnitHeaderNode& unit,
                                 const std::vector<const ScopeBlock*>& scopes) {
    const SymbolTable& table = unit.m_table;
    Dwarf2TagNode* cu = NewNode(TAG_COMPILE_UNIT, &table);
    unit.AddChild(cu);
    // A table without a file name leaves the DIE with no attributes at all, which is the sign for
    // WriteUnit to drop it and write only its children. An attribute added outside this branch
    // would break that.
    if (table.GetFileName() != nullptr) {
        const std::string path = NormalisedPath(table.GetFileName());
        cu->AddAttribute(AT_NAME, String_Value(path.c_str()));
        cu->AddAttribute(AT_STMT_LIST, Number(FORM_DATA4, m_lineWriter->WriteProgram(table, path)));
        if (table.GetLineListHead(false) != nullptr) {
            cu->AddAttribute(AT_LOW_PC, Number(FORM_ADDR, table.LowestLineAddress(false)));
            // The bound is the last byte covered, not the one after it: a last row at 0x100 stands
            // for a four-byte instruction and gives 0x103. A function that exits later raises it.
            uint32_t high = table.HighestLineAddress(false) + 3;
            for (const ScopeBlock* b = table.m_functionBlocks; b != nullptr; b = b->m_nextSibling)
                if (b->m_functionSymbol != nullptr && b->m_exitAddr != 0xFFFFFFFF && b->m_exitAddr > high)
                    high = b->m_exitAddr;
            cu->AddAttribute(AT_HIGH_PC, Number(FORM_ADDR, high));
        }
        // Language code 2 is C in the DWARF standard.
        cu->AddAttribute(AT_LANGUAGE, Number(FORM_DATA2, 2));
        if (table.m_compDir != nullptr)
            cu->AddAttribute(AT_COMP_DIR, String_Value(table.m_compDir.get()));
        std::string producer = table.m_producer ? table.m_producer.get() : "";
        // The target's file type stands in when the model has no producer. The mark after it is
        // added only if the text doesn't contain it yet, so it can't pile up.
        if (producer.empty())
            producer = m_target.GetFileType() ? m_target.GetFileType() : "";
        if (producer.find("ZELT") == std::string::npos)
            producer += " (ZELT converted)";
        cu->AddAttribute(AT_PRODUCER, String_Value(producer.c_str()));
    }

    for (const Symbol* s = table.m_globals; s != nullptr; s = s->m_next)
        if (!Skipped(*s))
            CollectType(unit, s->m_type);
    for (const ScopeBlock* first : scopes)
        CollectScopeTypes(unit, first);

    // Entries are added while they are made (a type's DIE may name another type): index, not iterate.
    for (size_t i = 0; i < unit.m_types.size(); ++i) {
        Dwarf2TagNode* die = WriteType(*unit.m_types[i].type);
        // WriteType gives null for internal types and for kinds without a case. The entry then
        // keeps a null DIE, and ResolveReferences removes the references to it.
        unit.m_types[i].die = die;
        cu->AppendChild(die);
    }
    for (const Symbol* s = table.m_globals; s != nullptr; s = s->m_next)
        if (!s->m_declarationOnly)
            cu->AppendChild(WriteSymbol(*s, true, false));
    for (const ScopeBlock* first : scopes)
        for (const ScopeBlock* b = first; b != nullptr; b = b->m_nextSibling)
            cu->AppendChild(WriteScope(*b));

    // Must run before WriteTable: removing a reference changes the DIE's shape, and an
    // abbreviation chosen earlier would promise four bytes that Serialize never writes.
    ResolveReferences(unit);
    unit.m_abbrevOffset = m_abbrevWriter->WriteTable(unit.m_nodes);
}

// Stores only the model type, because its DIE may not have been made yet. A null type adds
// nothing.
void Dwarf2FileWriter::AddTypeReference(Dwarf2TagNode& node, const SymbolType* type) {
    if (type == nullptr)
        return;
    Dwarf2AttributeValue v;
    v.form = FORM_REF4;
    v.referencedType = type;
    node.AddAttribute(AT_TYPE, std::move(v));
}

void Dwarf2FileWriter::ResolveReferences(Dwarf2CompUnitHeaderNode& unit) {
    // A type without a DIE here gets no reference at all: 0 would name the unit's header.
    for (Dwarf2TagNode* node : unit.m_nodes) {
        auto& attrs = node->m_attributes;
        for (auto it = attrs.begin(); it != attrs.end();) {
            if (it->value.referencedType != nullptr) {
                const TypeLookupList* entry = unit.FindTypeEntry(it->value.referencedType);
                it->value.target = entry ? entry->die : nullptr;
                // Erasing gives back the iterator to the next attribute, so the step at the loop's
                // end has to be skipped.
                if (it->value.target == nullptr) {
                    it = attrs.erase(it);
                    continue;
                }
            }
            ++it;
        }
    }
}

void Dwarf2FileWriter::AddFunctionMask(Dwarf2TagNode& node, uint32_t mask) {
    // The block's length byte is the count of functions.
    std::vector<uint8_t> bits;
    // One byte for each set bit, in rising order: mask 0x5 gives the contents 0 and 2, and with
    // the length in front the block is 02 00 02.
    for (uint8_t n = 0; n < 32; ++n)
        if (mask & (1u << n))
            bits.push_back(n);
    node.AddAttribute(AT_ETPU_FUNCTIONS, Block(bits));
}

bool Dwarf2FileWriter::AddRegisterLocation(Dwarf2TagNode& node, uint32_t code, int32_t row) {
    const int32_t n = GetDwarfRegisterFromRow(m_targetType, row);
    // The one-byte register opcodes reach only registers 0 to 31. For any other number no
    // attribute is added; the callers ignore the result, so such a DIE simply has no location.
    if (n < 0 || n > 31)
        return false;
    node.AddAttribute(code, Block({static_cast<uint8_t>(OP_REG0 + n)}));
    return true;
}

Dwarf2TagNode* Dwarf2FileWriter::WriteMember(const SymbolType& m) {
    const bool standalone = m.m_standalone != 0;
    Dwarf2TagNode* node = NewNode(standalone ? TAG_BASE_TYPE : TAG_MEMBER, &m);
    if (m.m_name != nullptr)
        node->AddAttribute(AT_NAME, String_Value(m.m_name));
    AddTypeReference(*node, m.m_baseType);
    const bool bitField = m.m_kind == KIND_BITFIELD;
    // The offset counts from the start of the enclosing type, so a standalone member, written as a
    // base type, gets none.
    if (!standalone) {
        // Bit fields hold their offset in bits, other members in bytes. A bit field is placed by
        // its 32-bit word plus the bit inside it: offset 45 gives byte 45 / 8 = 5, rounded down to
        // 4, and bit 45 % 32 = 13.
        const uint32_t offset =
            bitField ? (static_cast<uint32_t>(m.m_offset) / 8u) & ~3u : static_cast<uint32_t>(m.m_offset);
        std::vector<uint8_t> expr{OP_PLUS_UCONST};
        PutULEB(expr, offset);
        node->AddAttribute(AT_DATA_MEMBER_LOCATION, Block(expr));
    }
    if (bitField) {
        node->AddAttribute(AT_BIT_SIZE, Number(FORM_DATA1, static_cast<uint32_t>(m.m_size)));
        node->AddAttribute(AT_BIT_OFFSET, Number(FORM_UDATA, static_cast<uint32_t>(m.m_offset) % 32u));
    }
    return node;
}

// Makes the DIE for one type and the nodes under it, but not DIEs for the types it refers to;
// those come from their own entries in the unit's list. A null result means the type has no DIE.
Dwarf2TagNode* Dwarf2FileWriter::WriteType(const SymbolType& type) {
    if (type.m_internal)
        return nullptr;
    const uint32_t kind = type.m_kind;
    auto named = [&](Dwarf2TagNode* node) {
        if (type.m_name != nullptr)
            node->AddAttribute(AT_NAME, String_Value(type.m_name));
        return node;
    };
    const uint32_t size = static_cast<uint32_t>(type.m_size);
    // These two ranges of kinds share one form, so a new kind placed inside either of them becomes
    // a base type without a case of its own.
    if ((kind >= KIND_BIT && kind <= KIND_UFRACT24) || (kind >= KIND_SACCUM8_7 && kind <= KIND_UACCUM8_16)) {
        Dwarf2TagNode* node = named(NewNode(TAG_BASE_TYPE, &type));
        node->AddAttribute(AT_ENCODING, Number(FORM_DATA1, GetEncoding(kind)));
        node->AddAttribute(AT_BYTE_SIZE, Number(FORM_DATA1, size));
        if (kind == KIND_BIT) {
            // The readers leave the DWARF form in the model; the linker's symbols carry the bit's position.
            const uint32_t offset = m_target.GetBoolBitOffsetForm() == Bool_Bit_Offset::FROM_LOW_BIT
                                        ? size * 8u - static_cast<uint32_t>(type.m_offset)
                                        : static_cast<uint32_t>(type.m_offset);
            node->AddAttribute(AT_BIT_OFFSET, Number(FORM_DATA1, offset));
            node->AddAttribute(AT_BIT_SIZE, Number(FORM_DATA1, 1));
        }
        return node;
    }
    switch (kind) {
    case KIND_BOOL_BIT_ARRAY: {
        Dwarf2TagNode* node = named(NewNode(TAG_BASE_TYPE, &type));
        node->AddAttribute(AT_ENCODING, Number(FORM_DATA1, 7));
        node->AddAttribute(AT_BYTE_SIZE, Number(FORM_DATA1, size));
        // The bit size is the number of elements, one bit for each.
        node->AddAttribute(AT_BIT_SIZE, Number(FORM_DATA1, static_cast<uint32_t>(type.m_length)));
        return node;
    }
    case KIND_POINTER: {
        Dwarf2TagNode* node = NewNode(TAG_POINTER, &type);
        // A pointer to void is written without a type attribute, the usual DWARF way to say void.
        if (type.m_baseType != nullptr && type.m_baseType->m_kind != KIND_VOID)
            AddTypeReference(*node, type.m_baseType);
        return node;
    }
    case KIND_ARRAY: {
        Dwarf2TagNode* node = named(NewNode(TAG_ARRAY, &type));
        AddTypeReference(*node, type.m_baseType);
        // A size of 0 is left out, here and for structures, unions and enumerations, so the DIE
        // makes no claim about it.
        if (size != 0)
            node->AddAttribute(AT_BYTE_SIZE, Number(FORM_UDATA, size));
        Dwarf2TagNode* range = NewNode(TAG_SUBRANGE, &type);
        // The bound is the last valid index: length 10 gives 9. Lengths below 1 give 0, so that
        // the subtraction can't turn into a huge unsigned bound.
        range->AddAttribute(
            AT_UPPER_BOUND,
            Number(FORM_UDATA, type.m_length < 1 ? 0 : static_cast<uint32_t>(type.m_length - 1)));
        node->AppendChild(range);
        return node;
    }
    case KIND_STRUCT:
    case KIND_UNION: {
        Dwarf2TagNode* node = named(NewNode(kind == KIND_STRUCT ? TAG_STRUCTURE : TAG_UNION, &type));
        if (size != 0)
            node->AddAttribute(AT_BYTE_SIZE, Number(FORM_DATA4, size));
        // The same field starts the chain in the structure and continues it in each member, so the
        // list ends at the first null.
        for (const SymbolType* m = type.m_nextMember; m != nullptr; m = m->m_nextMember)
            node->AppendChild(WriteMember(*m));
        return node;
    }
    case KIND_ENUM: {
        Dwarf2TagNode* node = named(NewNode(TAG_ENUMERATION, &type));
        if (size != 0)
            node->AddAttribute(AT_BYTE_SIZE, Number(FORM_UDATA, size));
        for (const SymbolType* m = type.m_nextMember; m != nullptr; m = m->m_nextMember) {
            Dwarf2TagNode* literal = NewNode(TAG_ENUMERATOR, m);
            if (m->m_name != nullptr)
                literal->AddAttribute(AT_NAME, String_Value(m->m_name));
            literal->AddAttribute(AT_CONST_VALUE,
                                  Number(FORM_DATA4, static_cast<uint32_t>(m->m_literalValue)));
            node->AppendChild(literal);
        }
        return node;
    }
    case KIND_LITERAL: {
        Dwarf2TagNode* node = named(NewNode(TAG_ENUMERATOR, &type));
        node->AddAttribute(AT_CONST_VALUE, Number(FORM_DATA4, static_cast<uint32_t>(type.m_literalValue)));
        return node;
    }
    case KIND_TYPEDEF: {
        Dwarf2TagNode* node = named(NewNode(TAG_TYPEDEF, &type));
        AddTypeReference(*node, type.m_baseType);
        return node;
    }
    case KIND_FUNCTION: {
        Dwarf2TagNode* node = named(NewNode(TAG_SUBROUTINE_TYPE, &type));
        // The base type of a function is its return type. For the kinds tested here the attribute
        // is left out, so a reader sees a function that returns nothing.
        const SymbolType* r = type.m_baseType;
        if (r != nullptr && r->m_kind != KIND_VOID && r->m_kind != KIND_ETPU_THREAD &&
            r->m_kind != KIND_ETPU_FRAGMENT && r->m_kind != 58)
            AddTypeReference(*node, r);
        for (const SymbolType* p = type.m_nextParameter; p != nullptr; p = p->m_nextParameter) {
            Dwarf2TagNode* parameter = NewNode(TAG_FORMAL_PARAMETER, p);
            if (p->m_name != nullptr)
                parameter->AddAttribute(AT_NAME, String_Value(p->m_name));
            AddTypeReference(*parameter, p->m_baseType);
            node->AppendChild(parameter);
        }
        return node;
    }
    case KIND_MEMBER:
    case KIND_BITFIELD:
        return WriteMember(type);
    default:
        return nullptr;
    }
}

// The kind of the value, not that of the symbol's type, picks the form and so the number of bytes.
// Kinds without a case get a one-byte zero, so the constant has a value attribute either way.
void Dwarf2FileWriter::MakeConstValue(Dwarf2TagNode& node, const Symbol& symbol) {
    const SymbolValue* value = symbol.m_constantValue.get();
    const uint32_t kind = value ? value->m_kind : 0;
    const uint32_t word = value ? value->m_word : 0;
    Dwarf2AttributeValue v;
    switch (kind) {
    case KIND_BOOLEAN:
        v = Number(FORM_DATA1, word != 0 ? 1 : 0);
        break;
    case KIND_SINT8:
    case KIND_SCHAR:
    case KIND_SFRACT8:
    case KIND_UINT8:
    case KIND_UCHAR:
    case KIND_UFRACT8:
        v = Number(FORM_DATA1, word & 0xFF);
        break;
    case KIND_SINT16:
    case KIND_SFRACT16:
    case KIND_UINT16:
    case KIND_UFRACT16:
        v = Number(FORM_DATA2, word & 0xFFFF);
        break;
    // Shifting up by 8 and back as a signed number copies bit 23 into the top byte: 0xFFFFFE
    // becomes 0xFFFFFFFE, which is -2.
    case KIND_SINT24:
    case KIND_SFRACT24:
        // Held in 24 bits: written as the signed value.
        v = Number(FORM_DATA4, static_cast<uint32_t>(static_cast<int32_t>(word << 8) >> 8));
        break;
    case KIND_SINT32:
    case KIND_UINT24:
    case KIND_UINT32:
    case KIND_UFRACT24:
    case KIND_FLOAT:
    case KIND_POINTER:
        v = Number(FORM_DATA4, word);
        break;
    case KIND_DOUBLE: {
        v.form = FORM_DATA8;
        double d = 0;
        value->GetDouble(d);
        v.real = d;
        break;
    }
    case KIND_STRING:
        v = String_Value(value->m_text ? value->m_text : "");
        break;
    default:
        v = Number(FORM_DATA1, 0);
        break;
    }
    node.AddAttribute(AT_CONST_VALUE, std::move(v));
}

Dwarf2TagNode* Dwarf2FileWriter::WriteEntryTable(const Symbol& symbol) {
    int32_t function = 0;
    // Finds the lowest set bit: mask 0x18 gives function 3. The mask must not be 0, or the loop
    // would run past bit 31; WriteSymbol tests that before it calls.
    while (!(symbol.m_functionMask & (1u << function)))
        ++function;
    const int32_t entryType = m_target.GetEntryTableType(function);
    Dwarf2TagNode* node = NewNode(TAG_ETPU_ENTRY_TABLE, &symbol);
    if (symbol.m_name != nullptr)
        node->AddAttribute(AT_NAME, String_Value(symbol.m_name));
    // The address opcode and four address bytes, high byte first, make an expression of five
    // bytes.
    std::vector<uint8_t> expr{OP_ADDR};
    PutU32(expr, m_target.GetSymbolAddress(symbol));
    node->AddAttribute(AT_LOCATION, Block(expr));
    if (m_current->FindTypeEntry(symbol.m_type) != nullptr)
        AddTypeReference(*node, symbol.m_type);
    node->AddAttribute(AT_ETPU_FUNCTIONS, Block({static_cast<uint8_t>(function)}));
    node->AddAttribute(AT_ETPU_ENTRY_TYPE, Number(FORM_DATA1, static_cast<uint32_t>(entryType)));
    return node;
}

// With global set, the location is an address unless a more special case applies first; without
// it, it is normally an offset from the frame base. WriteScope passes true for statics and labels
// too, because they have fixed addresses. Null means the symbol is not written.
Dwarf2TagNode* Dwarf2FileWriter::WriteSymbol(const Symbol& symbol, bool global, bool parameter) {
    if (Skipped(symbol) || symbol.m_declarationOnly)
        return nullptr;
    // The reader refuses a table without its function and entry type: such a table is a variable.
    if (global && symbol.m_role == SYMBOL_ROLE_ENTRY_TABLE && symbol.m_functionMask != 0) {
        int32_t function = 0;
        while (!(symbol.m_functionMask & (1u << function)))
            ++function;
        if (m_target.GetEntryTableType(function) >= 0)
            return WriteEntryTable(symbol);
    }
    if (symbol.m_type != nullptr && symbol.m_type->m_kind == KIND_LABEL) {
        Dwarf2TagNode* node = NewNode(TAG_LABEL, &symbol);
        char name[kLabelLength];
        Text::DemangleToText(symbol.m_name, name, sizeof name);
        node->AddAttribute(AT_NAME, String_Value(name));
        node->AddAttribute(AT_LOW_PC, Number(FORM_ADDR, m_target.GetSymbolAddress(symbol)));
        return node;
    }
    const bool constant = symbol.m_isConstant != 0;
    // Being constant comes before being a parameter, so a constant in a parameter list also
    // becomes a constant DIE and gets a value instead of a location.
    Dwarf2TagNode* node = NewNode(constant    ? TAG_CONSTANT
                                  : parameter ? TAG_FORMAL_PARAMETER
                                              : TAG_VARIABLE,
                                  &symbol);
    if (symbol.m_name != nullptr)
        node->AddAttribute(AT_NAME, String_Value(symbol.m_name));
    if (symbol.m_functionMask != 0)
        AddFunctionMask(*node, symbol.m_functionMask);
    if (constant) {
        MakeConstValue(*node, symbol);
    } else if (symbol.m_isRegister) {
        AddRegisterLocation(*node, AT_LOCATION, symbol.m_location);
    } else {
        std::vector<uint8_t> expr;
        // These flags are tested before global, so a relative symbol never gets a plain address.
        // If both are set, the channel's register 31 wins over the engine's register 30.
        if (symbol.m_isChannelRelative || symbol.m_isEngineRelative) {
            expr.push_back(symbol.m_isChannelRelative ? OP_BREG31 : OP_BREG30);
            PutSLEB(expr, symbol.m_location);
        } else if (global || (symbol.m_isAbsolute && IsEtpuTargetType(m_targetType))) {
            expr.push_back(OP_ADDR);
            PutU32(expr, m_target.GetSymbolAddress(symbol));
        } else {
            // The offset is measured from the frame base that WriteScope puts on the enclosing
            // function, so it means nothing outside one.
            expr.push_back(OP_FBREG);
            PutSLEB(expr, symbol.m_location);
        }
        node->AddAttribute(AT_LOCATION, Block(expr));
    }
    // The reference is added only when the type is listed in this unit, as a four-byte reference
    // can't reach a DIE in another unit.
    if (symbol.m_type != nullptr && m_current->FindTypeEntry(symbol.m_type) != nullptr)
        AddTypeReference(*node, symbol.m_type);
    return node;
}

Dwarf2TagNode* Dwarf2FileWriter::WriteScope(const ScopeBlock& first) {
    // Nested scopes are walked with a stack of (scope, its DIE); each DIE gets its children in order.
    struct Item {
        const ScopeBlock* scope;
        Dwarf2TagNode* parent;
    };
    Dwarf2TagNode* result = nullptr;
    std::vector<Item> work{{&first, nullptr}};
    while (!work.empty()) {
        const Item item = work.back();
        work.pop_back();
        const ScopeBlock& b = *item.scope;
        Dwarf2TagNode* node = nullptr;
        // A scope with a function symbol becomes a subprogram, and one without becomes a lexical
        // block. The return type is the base of the function symbol's type.
        if (const Symbol* f = b.m_functionSymbol) {
            node = NewNode(TAG_SUBPROGRAM, &b);
            if (f->m_name != nullptr)
                node->AddAttribute(AT_NAME, String_Value(f->m_name));
            const SymbolType* r = f->m_type ? f->m_type->m_baseType : nullptr;
            if (r != nullptr && r->m_kind != KIND_VOID && m_current->FindTypeEntry(r) != nullptr)
                AddTypeReference(*node, r);
            node->AddAttribute(AT_LOW_PC, Number(FORM_ADDR, b.m_entryAddr));
            node->AddAttribute(AT_HIGH_PC, Number(FORM_ADDR, std::max(b.m_endAddr, b.m_exitAddr)));
            // Tells how far the scope's start lies from the entry: entry 0x200 and start 0x208
            // give 8. It is left out when the two are equal.
            if (b.m_startAddr != b.m_entryAddr)
                node->AddAttribute(AT_START_SCOPE, Number(FORM_DATA4, b.m_startAddr - b.m_entryAddr));
            if (f->m_functionMask != 0) {
                AddFunctionMask(*node, f->m_functionMask);
                if (r != nullptr && r->m_kind == KIND_ETPU_THREAD)
                    node->AddAttribute(AT_ETPU_THREAD, Number(FORM_FLAG, 1));
            }
            if (const Symbol* base = b.m_frameBase) {
                // The frame base is either a register itself or an offset from register 31. Locals
                // written with OP_FBREG count from it.
                if (base->m_isRegister) {
                    AddRegisterLocation(*node, AT_FRAME_BASE, base->m_location);
                } else {
                    std::vector<uint8_t> expr{OP_BREG31};
                    PutSLEB(expr, base->m_location);
                    node->AddAttribute(AT_FRAME_BASE, Block(expr));
                }
            }
            // File 1 is the single entry WriteProgram puts into the line program.
            node->AddAttribute(AT_DECL_FILE, Number(FORM_DATA1, 1));
        } else {
            node = NewNode(TAG_LEXICAL_BLOCK, &b);
            node->AddAttribute(AT_LOW_PC, Number(FORM_ADDR, b.m_startAddr));
            node->AddAttribute(AT_HIGH_PC, Number(FORM_ADDR, b.m_endAddr));
        }
        // Symbols go in before any nested scope, since the inner scopes attach themselves only
        // when they are popped later. Parameters come first and in list order, which keeps the
        // order of the function's arguments.
        for (const Symbol* s = b.m_parameters; s != nullptr; s = s->m_next)
            node->AppendChild(WriteSymbol(*s, false, true));
        for (const Symbol* s = b.m_locals; s != nullptr; s = s->m_next)
            node->AppendChild(WriteSymbol(*s, false, false));
        for (const Symbol* s = b.m_statics; s != nullptr; s = s->m_next)
            node->AppendChild(WriteSymbol(*s, true, false));
        for (const Symbol* s = b.m_labels; s != nullptr; s = s->m_next)
            node->AppendChild(WriteSymbol(*s, true, false));
        if (item.parent != nullptr)
            item.parent->AppendChild(node);
        else
            result = node;
        // Children are popped in sibling order.
        std::vector<const ScopeBlock*> children;
        for (const ScopeBlock* c = b.m_firstChild; c != nullptr; c = c->m_nextSibling)
            children.push_back(c);
        // Pushed in reverse, so that the first child comes off the stack first.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            work.push_back({*it, node});
    }
    return result;
}

// ---- Serialising --------------------------------------------------------------------------------

void Dwarf2FileWriter::WriteUnit(Dwarf2CompUnitHeaderNode& unit) {
    // The header takes 11 bytes: four for the length, two for the version, four for the
    // abbreviation offset and one for the address size of 4. The first DIE therefore lies at
    // offset 11, and no DIE has offset 0.
    const size_t start = m_info.size();
    PutU32(m_info, 0);
    PutU16(m_info, 2);
    PutU32(m_info, unit.m_abbrevOffset);
    m_info.push_back(4);
    std::vector<std::pair<size_t, Dwarf2TagNode*>> fixUps;
    Dwarf2TagNode* cu = unit.CompileUnitDie();
    // A compile-unit DIE without attributes is left out: its children are the unit's top level.
    Dwarf2TagNode* node = cu->m_attributes.empty() ? cu->FirstChild() : cu;
    // Where each open chain goes on once the children below it are written. The top-level chain ends
    // with the unit, without a null entry.
    std::vector<Dwarf2TagNode*> resume;
    for (;;) {
        if (node != nullptr) {
            Serialize(*node, static_cast<uint32_t>(start), fixUps);
            if (node->FirstChild() != nullptr) {
                // The next sibling may be null; it is pushed all the same, because each level
                // below needs its own end entry when it closes.
                resume.push_back(node->Next());
                node = node->FirstChild();
            } else {
                node = node->Next();
            }
            continue;
        }
        if (resume.empty())
            break;
        // The zero ends the chain of children just finished. Without it a reader would take the
        // parent's next sibling for one more child.
        m_info.push_back(0);
        node = resume.back();
        resume.pop_back();
    }
    // References to DIEs that came later can be filled in now. Positions count from the start of
    // the section, while the offsets written there count from the start of the unit.
    for (const auto& [at, target] : fixUps)
        PatchU32(m_info, at, target->m_offset);
    PatchU32(m_info, start, static_cast<uint32_t>(m_info.size() - start - 4));
}

void Dwarf2FileWriter::Serialize(Dwarf2TagNode& node, uint32_t unitStart,
                                 std::vector<std::pair<size_t, Dwarf2TagNode*>>& fixUps) {
    // Set before the attributes are written, so a DIE that refers to itself finds its offset. The
    // value 0xFFFFFFFF is tested below as the sign of a node not yet written.
    node.m_offset = static_cast<uint32_t>(m_info.size()) - unitStart;
    PutULEB(m_info, node.m_abbrevCode);
    // The values carry no tags, so a reader pairs them with the abbreviation by position alone.
    // WriteTable walks the same list in the same order, and the two must stay alike.
    for (const Dwarf2AttributeNode& a : node.m_attributes) {
        const Dwarf2AttributeValue& v = a.value;
        switch (v.form) {
        case FORM_ADDR:
        case FORM_DATA4:
            PutU32(m_info, v.value);
            break;
        case FORM_DATA2:
            PutU16(m_info, v.value & 0xFFFF);
            break;
        case FORM_DATA8: {
            uint64_t bits = 0;
            // Copies the bits of the double, not its value, and writes the high word first to
            // match the other numbers.
            std::memcpy(&bits, &v.real, sizeof bits);
            PutU32(m_info, static_cast<uint32_t>(bits >> 32));
            PutU32(m_info, static_cast<uint32_t>(bits));
            break;
        }
        case FORM_STRING:
        // Strings already contain their zero and blocks their length byte, so both are copied as
        // they stand.
        case FORM_BLOCK1:
            m_info.insert(m_info.end(), v.block.begin(), v.block.end());
            break;
        case FORM_DATA1:
        case FORM_FLAG:
            m_info.push_back(static_cast<uint8_t>(v.value));
            break;
        case FORM_SDATA:
            PutSLEB(m_info, static_cast<int32_t>(v.value));
            break;
        case FORM_UDATA:
            PutULEB(m_info, v.value);
            break;
        case FORM_REF4:
            if (v.target == nullptr) {
                PutU32(m_info, v.value);
            } else if (v.target->m_offset == 0xFFFFFFFF) {
                // The target comes later in the unit. The place is noted and four bytes are kept
                // free, so WriteUnit can patch in the offset without moving anything.
                fixUps.emplace_back(m_info.size(), v.target);
                PutU32(m_info, 0xFFFFFFFF);
            } else {
                PutU32(m_info, v.target->m_offset);
            }
            break;
        // The length of this form depends on the value, so it can't be patched afterwards; a
        // target must already have been serialised.
        case FORM_REF_UDATA:
            PutULEB(m_info, v.target ? v.target->m_offset : v.value);
            break;
        default:
            TheScreen().Unrecoverable("unsupported DW_FORM encountered", "");
            break;
        }
    }
}
