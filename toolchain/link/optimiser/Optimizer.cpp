/*
 * Builds the chain of atoms of one link, gives the atoms their code addresses and writes those
 * addresses into the opcodes. The link-time methods append opcodes, labels and tags at m_last, and
 * several of them act on what was appended latest, so the order of the calls carries meaning.
 * Locate or LocateWithCodImport then sets codeAddr, which Fixup needs to turn the label names left
 * in opcode fields into numbers. The remaining methods walk the chain from m_first, or from a
 * given atom in both directions, to answer questions about regions, functions, data references and
 * source positions.
 */
#include "toolchain/link/optimiser/Optimizer.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <strings.h>
#include <unordered_map>

#include "common/Screen.h"
#include "common/Text.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/etpu/ETpuTables.h"
#include "toolchain/fitting/ETpuFit.h"
#include "toolchain/fitting/ETpuQueries.h"
#include "toolchain/fitting/ETpuTransform.h"
#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/Link_Object_Loader.h"
#include "toolchain/link/Symbol_Queries.h"
#include "toolchain/link/optimiser/Analyses_Settings.h"
#include "toolchain/link/optimiser/Html_Stat_Table.h"
#include "toolchain/link/optimiser/Resource.h"

namespace {

// Does not return, so code after a call may rely on the condition that was tested, and the switch
// cases that end in it need no break.
[[noreturn]] void Fatal(const char* text) {
    LinkFatalEnd(LINK_FATAL_INTERNAL, text);
}

} // namespace

Optimizer_Tables BuiltInOptimizerTables() {
    // The lengths are taken from the arrays themselves, so they follow the tables when rows are
    // added or removed.
    return {g_resourceTable,       std::size(g_resourceTable),
            g_resourceStringTable, std::size(g_resourceStringTable),
            g_statRowTable,        std::size(g_statRowTable),
            g_atomTypeTable,       std::size(g_atomTypeTable),
            g_exePathTypeTable,    std::size(g_exePathTypeTable)};
}

Optimizer::Optimizer(ETpuLinker& linker, const Analyses_Settings& s, const Optimizer_Tables& t)
    : settings(s), m_linker(linker) {
    // The tables are checked here, before the first atom is made, so a table out of order stops
    // the link at once instead of showing up later in a report or an analysis.
    CheckResourceTable(t.resources, t.resourceCount);
    CheckResourceStringTable(t.resourceStrings, t.resourceStringCount);
    HtmlCheckStatTable(t.statRows, t.statRowCount);
    CheckAtomTypeTable(t.atomTypes, t.atomTypeCount);
    CheckExePathTypeTable(t.pathTypes, t.pathTypeCount);
    size_t count = 0;
    const Opt_Func_Row* rows = BuiltInOptFuncRows(count);
    BuildOptFuncTable(rows, count);
}

Optimizer::~Optimizer() = default;

Atom* Optimizer::NewAtom() {
    Atom* a = m_arena.NewAtom();
    // The numbers come from a counter outside the object, so they run on from whatever was handed
    // out before. AddPreloadAtom relies on two new atoms taking two consecutive numbers.
    a->atomNumber = g_atomNumber++;
    return a;
}

Atom* Optimizer::Append() {
    Atom* a = NewAtom();
    // The new atom is linked in while still blank and the callers fill it in afterwards. The first
    // atom has nothing to stand behind and becomes the head instead.
    if (m_last)
        Atom::InsertAfter(m_last, a);
    else
        m_first = a;
    m_last = a;
    return a;
}

Atom* Optimizer::InsertNewAtomBefore(Atom* pos) {
    // Null stands for the end of the chain. Otherwise m_last cannot change, since pos stays behind
    // the new atom, but m_first must move when pos was the head, or walks from the head would miss
    // the newcomer.
    if (pos == nullptr)
        return Append();
    Atom* a = NewAtom();
    Atom::InsertBefore(pos, a);
    if (pos == m_first)
        m_first = a;
    return a;
}

Atom* Optimizer::InsertNewAtomAfter(Atom* pos) {
    // Going in behind the last atom has to be an append, because Append is what moves m_last; a
    // plain insertion would leave m_last one atom short of the end.
    if (pos == nullptr || pos == m_last)
        return Append();
    Atom* a = NewAtom();
    Atom::InsertAfter(pos, a);
    return a;
}

// ------------------------------------------------------------------------------------------------
// Link-time atoms

int32_t Optimizer::AddOpcodeAtomLinkTime(uint32_t value, const char* scope, const char* file, int32_t line,
                                         bool forced) {
    // The atom is already in the chain when SetOpcode fills it, and nothing here takes it out
    // again, so a failure ends the link rather than leave a half-made atom behind.
    if (Atom::SetOpcode(value, scope, Append(), file, line, forced, settings) != 0)
        Fatal("Unable to add an opcode at link time");
    return 0;
}

int32_t Optimizer::ForceFormatLinkTime(const char*& message, const char* formatName) {
    // The format goes to the latest atom of the chain, so this has to be called straight after its
    // opcode was added, before a label or tag follows. An unknown format name, or a last atom
    // without an opcode, gives 1 and leaves message alone.
    if (m_last == nullptr)
        Fatal("unable to find last opcode ForceFormatLinkTime()");
    const ETpuTables& tables = TheETpuTables();
    const int32_t format = tables.FormatByName(formatName);
    if (format == kETpuNoFormat || !m_last->opcode)
        return 1;
    ETpuOpcode& op = *m_last->opcode;
    const char* already = nullptr;
    if (op.IsFieldSet(EIF_FORMAT_FORCED, already)) {
        message = "The sub-instruction field has already been set";
        return 1;
    }
    // Bits of the format outside the field's mask mean that it does not fit: with a mask of 0x7, a
    // format of 9 leaves bit 8 over and is refused.
    if ((static_cast<uint32_t>(format) & ~tables.FieldMask(EIF_FORMAT_FORCED)) != 0) {
        message = "Constant exceeds maximum allowed by field";
        return 1;
    }
    op.SetFieldConst(EIF_FORMAT_FORCED, static_cast<uint32_t>(format), already);
    return 0;
}

int32_t Optimizer::AddLabelAtomLinkTime(int32_t labelType, const char* name, const char* file, int32_t line) {
    Atom::SetCodeLabel(labelType, name, Append(), file, line);
    return 0;
}

int32_t Optimizer::AddTagAtomLinkTime(const char* text, int32_t type) {
    Append()->SetTag(type, text);
    return 0;
}

int32_t Optimizer::AddLoopIterationsLinkTime(const char* file, int32_t count, int32_t line) {
    Atom* a = Append();
    // The count is kept twice, as the text of the tag and as the number that GetLoopIterations
    // hands back. The join it belongs to is not known yet; the first successful query ties it to
    // one.
    a->SetTag(AT_LOOP_ITERATIONS, std::to_string(count).c_str());
    a->loopIterations = count;
    a->srcFile = file ? file : "";
    a->srcLine = line;
    return 0;
}

int32_t Optimizer::OpenSaveRestoreRegionLinkTime(const char* name, int32_t regionType,
                                                 int32_t saveOrRestore) {
    Atom* a = Append();
    a->SetTag(AT_SAVE_RESTORE_REGION, name);
    // 1 marks an opening tag and 2 the closing one made by CloseTaggedRegionLinkTime;
    // FindRegionBounds tells the two ends apart by this alone, as both have the same atom type.
    a->regionOpenClose = 1;
    a->regionType = regionType;
    a->regionSaveOrRestore = saveOrRestore;
    return 0;
}

int32_t Optimizer::OpenTaggedRegionLinkTime(const char* name, int32_t type, const char* file, int32_t line) {
    Atom* a = Append();
    a->SetTag(type, name);
    a->srcFile = file ? file : "";
    a->srcLine = line;
    return 0;
}

int32_t Optimizer::CloseTaggedRegionLinkTime(const char* name) {
    const std::string wanted = name ? name : "";
    Atom* open = m_last;
    // The nearest tag of that text, going back from the end, is taken as the opening one. A
    // closing tag carries the same text, so closing a region twice finds the earlier closing tag
    // first and ends fatally, either on regionOpenClose or in the default case.
    while (open && !(open->IsRealTag() && open->tagText == wanted))
        open = open->prev;
    if (open == nullptr)
        Fatal("closing a tagged region that was never opened???");
    int32_t closing = 0;
    switch (open->atomType) {
    case AT_SAVE_RESTORE_REGION:
        if (open->regionOpenClose != 1)
            Fatal("closing a tagged region that was never opened???");
        closing = AT_SAVE_RESTORE_REGION;
        break;
    case AT_COHERENT_START:
        closing = AT_COHERENT_END;
        break;
    case AT_VOLATILE_START:
        closing = AT_VOLATILE_END;
        break;
    case AT_UNKNOWN_REGION_START:
        closing = AT_UNKNOWN_REGION_END;
        break;
    default:
        Fatal("Unknown tag type, Optimizer::CloseTaggedRegionLinkTime()");
    }
    Atom* a = Append();
    a->SetTag(closing, wanted.c_str());
    if (closing == AT_SAVE_RESTORE_REGION) {
        // FindRegionBounds accepts a pair only when type, save or restore, and text agree at both
        // ends, so the closing tag copies them from the opening one.
        a->regionOpenClose = 2;
        a->regionType = open->regionType;
        a->regionSaveOrRestore = open->regionSaveOrRestore;
    }
    return 0;
}

int32_t Optimizer::AddOptVerifyEndLinkTime(const char* file, int32_t line, int32_t countPre,
                                           int32_t countPost) {
    Atom* a = Append();
    a->SetTag(AT_VERIFY_END, nullptr);
    a->srcFile = file ? file : "";
    a->srcLine = line;
    a->verifyCountPre = countPre;
    a->verifyCountPost = countPost;
    return 0;
}

int32_t Optimizer::AddDispatchTagLinkTime() {
    // Everything comes from the reader's current state, so its dispatch fields and labels must be
    // complete before this is called.
    Atom::SetDispatchStart(reader.dispatchType, reader.dispatchName.c_str(), reader.dispatchTableName.c_str(),
                           Append(), reader.dispatchLabels);
    return 0;
}

int32_t Optimizer::AssignAtomicGroupName() {
    if (reader.atomicRegionName.empty())
        return 0;
    // Names the latest opcode. When it was split into several atoms, they are all named, going
    // back to the one that starts the opcode, which is where IsFullOpcode holds; labels and tags
    // in between are passed over.
    for (Atom* a = m_last; a; a = a->prev) {
        if (!a->IsOpcode())
            continue;
        if (!a->atomicGroupName.empty())
            Fatal("Cannot assign an atomic group name that has already been assigned");
        a->atomicGroupName = reader.atomicRegionName;
        if (a->IsFullOpcode())
            break;
    }
    return 0;
}

int32_t Optimizer::SetUnitProducerId(int32_t id) {
    // An id outside 1 to 3 is fatal, while a chain without a unit tag gives 1. The unit meant is
    // the one whose tag was appended last, so this has to follow that tag and come before the next
    // unit's.
    if (id < 1 || id > 3)
        Fatal("Invalid ZELT Producer ID");
    for (Atom* a = m_last; a; a = a->prev)
        if (a->IsTagOf(AT_NEW_UNIT)) {
            a->producerId = id;
            return 0;
        }
    return 1;
}

int32_t Optimizer::SetUnitOptDisableBit(int32_t id) {
    // The range keeps the shift inside the 32 bits of the mask, as a shift by 32 or more is
    // undefined. Bits gather over several calls: from an empty mask, ids 0 and 3 leave 0x9.
    if (id < 0 || id > 31)
        return 1;
    for (Atom* a = m_last; a; a = a->prev)
        if (a->IsTagOf(AT_NEW_UNIT)) {
            a->optDisableMask |= 1u << id;
            return 0;
        }
    return 1;
}

int32_t Optimizer::AddPreloadAtom(const char* labelName, const char* entryName, int32_t preload,
                                  bool numberNow) {
    // Puts a preload atom and a spacer in front of the thread that starts at the label, giving the
    // order preload, spacer, label. The result is 1 when the label name is missing or not found in
    // the chain, and 0 also when the same entry is there already and nothing is added.
    if (labelName == nullptr || *labelName == '\0')
        return 1;
    std::string entry = entryName ? entryName : "";
    // For a mangled label the scope part of its name replaces the entry name passed in; when
    // demangling fails, the name passed in stays. Both buffers have the length of the whole name
    // and a terminator, since a part is no longer than the whole.
    if (Text::IsMangled(labelName)) {
        std::vector<char> scope(std::strlen(labelName) + 1);
        std::vector<char> rest(std::strlen(labelName) + 1);
        if (Text::DemangleName(labelName, scope.data(), rest.data(), scope.size(), false) == 0)
            entry = scope.data();
    }
    Atom* label = m_first;
    while (label && !label->CompareLabelName(labelName))
        label = label->next;
    if (label == nullptr)
        return 1;
    if (!label->IsThreadStart())
        Atom::SetToThreadStart(label);
    Atom* front = label;
    // Earlier entries of the same label stand before it as pairs of preload and spacer. The walk
    // goes back a pair at a time, so a second entry goes in front of the first: preload B, spacer,
    // preload A, spacer, label. An equal entry met on the way ends the work before anything is
    // made.
    while (front->prev && front->prev->IsTagOf(AT_SPACER) && front->prev->prev &&
           front->prev->prev->IsPreload()) {
        Atom* pre = front->prev->prev;
        if (pre->IsSameEntry(preload, entry.c_str()))
            return 0;
        front = pre;
    }
    const int32_t saved = g_atomNumber;
    Atom* spacer = InsertNewAtomBefore(front);
    Atom* pre = InsertNewAtomBefore(spacer);
    // The spacer was made first and so took the lower number, though it stands second in the
    // chain. With saved at 50, numbering now gives the preload 50 and the spacer 51, in chain
    // order. Otherwise the counter goes back to 50, so that the pair uses up no numbers, and both
    // atoms carry -1 until NumberAtoms reaches them.
    if (!numberNow) {
        g_atomNumber = saved;
        spacer->atomNumber = -1;
        pre->atomNumber = -1;
    } else {
        pre->atomNumber = saved;
        spacer->atomNumber = saved + 1;
    }
    spacer->SetTag(AT_SPACER, nullptr);
    pre->atomKind = ATOM_PRELOAD;
    pre->entryPreload = preload;
    pre->entryName = entry;
    return 0;
}

// ------------------------------------------------------------------------------------------------
// Placement

int32_t Optimizer::Locate(uint32_t entryTableBase, uint32_t entryAreaStart, uint32_t entryAreaStop,
                          uint32_t codeSize, int32_t& opcodeCount) {
    // Places the code in at most two runs around the entry area: opcodes below the split address
    // start at 0, the rest start at upperStart, beyond entryAreaStop. The chain may be cut only at
    // a breakable tag or at its end.
    if (entryAreaStop % 0x40 != 0)
        Fatal("Invalid entryStopAddr passed to Optimizer::Locate()");
    opcodeCount = 0;
    for (Atom* a = m_first; a; a = a->next)
        if (a->IsFullOpcode())
            ++opcodeCount;
    uint32_t belowBase = 0;
    uint32_t belowArea = 0;
    if (entryAreaStart != 0) {
        uint32_t offset = 0;
        // Offsets grow along the walk, so the last one kept is the largest below its bound. With
        // breakable tags at 0x100, 0x240 and 0x500, an entryTableBase of 0x200 and an
        // entryAreaStart of 0x400, belowBase ends at 0x100 and belowArea at 0x240. With an
        // entryAreaStart of 0 there is no room below, both stay 0 and the whole code goes above.
        auto candidate = [&] {
            if (offset < entryTableBase)
                belowBase = offset;
            if (offset < entryAreaStart)
                belowArea = offset;
        };
        for (Atom* a = m_first; a; a = a->next) {
            if (a->IsTagOf(AT_BREAKABLE))
                candidate();
            if (a->IsOpcodeEnd())
                offset += 4;
        }
        // The end of the code is a place to cut as well, so a small program can lie below the
        // entry area as a whole.
        candidate();
    }
    const int64_t count = opcodeCount;
    const int64_t size = codeSize;
    uint32_t split = belowBase;
    // The cut below the table base is preferred; the one closer to the entry area is taken when
    // too many opcodes would be left for above. With a codeSize of 0x1800 and an entryAreaStop of
    // 0x800 the limit is (6144 - 2048 - 2) / 4 = 1023 opcodes.
    if (count - split / 4 >= (size - static_cast<int64_t>(entryAreaStop) - 2) / 4)
        split = belowArea;
    const int64_t upperBytes = 4 * (count - split / 4);
    // The upper run is pushed against the end of code memory, but starts no higher than 0x800
    // bytes past entryAreaStart. With a codeSize of 0x1800, an entryAreaStart of 0 and 256 opcodes
    // above, 0x1800 - 0x400 = 0x1400 is brought down to 0x800.
    int64_t upperStart = size - upperBytes;
    if (upperStart > static_cast<int64_t>(entryAreaStart) + 0x800)
        upperStart = static_cast<int64_t>(entryAreaStart) + 0x800;
    int32_t result = 0;
    // The more code there is, the lower upperStart falls; once it drops under entryAreaStop the
    // run would overlap the entry area. The atoms still get addresses after this error, so the
    // caller has to heed the result.
    if (upperStart + upperBytes > size || upperStart < static_cast<int64_t>(entryAreaStop)) {
        m_linker.ReportLinkMessage(
            55208, LINK_ERROR, LINK_POS_NONE,
            "The amount of generated code exceeds the amount of code memory (0x%X)\n      Use the "
            "-CodeSize=<Size> command line argument to increase memory size.\n      Or write tighter code "
            "(or "
            "get a better compiler)",
            static_cast<unsigned>(codeSize));
        result = 1;
    }
    int64_t offset = 0;
    for (Atom* a = m_first; a; a = a->next) {
        // The first atom at the split, be it tag, label or opcode, moves the offset to the upper
        // run; with a split of 0 that is the first atom of the chain. Atoms without code take the
        // address of the opcode that follows, and the pieces of a split opcode share one address,
        // because the offset moves on at its last piece.
        if (offset == static_cast<int64_t>(split))
            offset = upperStart;
        a->codeAddr = static_cast<int32_t>(offset);
        if (a->IsOpcodeEnd())
            offset += 4;
    }
    return result;
}

int32_t Optimizer::LocateWithCodImport(uint32_t codeStart, uint32_t neededStart, bool nonZeroEntryBase,
                                       uint32_t codeSize, int32_t& opcodeCount) {
    // The errors are gathered instead of returned at once, so one run can report all three. Unlike
    // Locate, this lays the code out in a single run from codeStart.
    int32_t result = 0;
    if (nonZeroEntryBase) {
        m_linker.ReportLinkMessage(
            19979, LINK_ERROR, LINK_POS_NONE,
            "A non-zero entry table base address has been specified\nwhen linking with a "
            "legacy .COD file");
        result = 1;
    }
    if (neededStart > codeStart) {
        m_linker.ReportLinkMessage(
            61408, LINK_ERROR, LINK_POS_NONE,
            "ZELT entries do not fit between .COD entry and code start!\n"
            "******************************************************************************\n"
            "    The legacy .COD file must be built such that there is enough EMPTY space\n"
            "    between the end of the entry table and the start of code to fit the \n"
            "    ZELT-generated entries.  Re-build the .COD file with code located at \n"
            "    address 0x%X.  Look into using the following legacy directive:\n"
            "        #pragma memory ORG @ 0x%X;\n"
            "******************************************************************************",
            static_cast<unsigned>(neededStart), static_cast<unsigned>(neededStart));
        result = 1;
    }
    opcodeCount = 0;
    int64_t offset = codeStart;
    for (Atom* a = m_first; a; a = a->next) {
        a->codeAddr = static_cast<int32_t>(offset);
        if (a->IsOpcodeEnd()) {
            offset += 4;
            ++opcodeCount;
        }
    }
    // The offset is now the address just past the last opcode, so code that ends exactly at
    // codeSize still fits.
    if (offset > static_cast<int64_t>(codeSize)) {
        m_linker.ReportLinkMessage(55208, LINK_ERROR, LINK_POS_NONE,
                                   "The amount of generated code exceeds the amount of code memory (0x%X)",
                                   static_cast<unsigned>(codeSize));
        result = 1;
    }
    return result;
}

// ------------------------------------------------------------------------------------------------
// Fixup

namespace {

constexpr uint32_t kKindFunction = 40;
constexpr uint32_t kKindLabel = 45;

// The RAM fields hold their addresses by now; only their label stays, in its minimal form.
void DropMinimalRamLabels(ETpuOpcode& op) {
    struct Ram {
        int32_t field;
        bool className;
        const char* text;
    };
    static constexpr Ram kRam[] = {
        {EIF_AID_6_0, true, "Channel variable is not in the minimal state"},
        {EIF_AID_7_0, false, "Global variable is not in the minimal state"},
        {EIF_AID_6_0_ENGINE, false, "Engine-relative variable is not in the minimal state"},
    };
    for (const Ram& r : kRam) {
        if (!op.HasField(r.field))
            continue;
        const ETpuSymbolRef* label = op.GetFieldSymbol(r.field);
        // Minimal means an empty name, and a scope that is filled for the channel field and empty
        // for the other two; comparing scope.empty() with className tests both cases at once.
        const bool minimal = label != nullptr && label->name.empty() && label->scope.empty() != r.className;
        if (!minimal)
            Fatal(r.text);
        // Fixup ends fatally on a label it meets in one of these fields, so they are dropped
        // before it asks for the opcode's first label.
        op.SetFieldSymbol(r.field, nullptr);
    }
}

} // namespace

const SymbolType* Optimizer::EnumeratorInScope(const std::string& scopeName, const std::string& name) const {
    const ScopeBlock* scope = nullptr;
    // Index -1 stands for the global table, which is searched before the file tables from 0 up;
    // the first table that knows the scope ends the search. If none does, the lookup below runs
    // with a null scope.
    for (int32_t i = -1; scope == nullptr && i < m_linker.symbols.CountTables(); ++i) {
        const SymbolTable* t = i < 0 ? m_linker.symbols.GetGlobalTable() : m_linker.symbols.FileTable(i);
        scope = t->FindBlockByLabel(scopeName.c_str());
    }
    const SymbolType* e = FindSymbolTypeInScopes(m_linker, name.c_str(), scope, false);
    return e && e->m_kind == KIND_LITERAL ? e : nullptr;
}

int32_t Optimizer::Fixup() {
    // Needs the code addresses set by Locate or LocateWithCodImport. A reference that cannot be
    // resolved is reported and passed over, so one run shows them all and returns 1; a value too
    // large for its field is fatal, as is a RAM label that is still there.
    if (m_linker.passLog && !settings.Is("HtmlAnalysesTimestamps", "Off"))
        m_linker.Print("LINK:     Optimizer Fixup \n");
    // The first label of each name, as a walk from the head would find it.
    std::unordered_map<std::string, const Atom*> labels;
    // emplace leaves an entry that is already there alone; assigning by key would let the last
    // label of a name win.
    for (const Atom* a = m_first; a; a = a->next)
        if (a->IsLabel())
            labels.emplace(a->labelName, a);
    auto label = [&](const std::string& name) -> const Atom* {
        const auto it = labels.find(name);
        return it == labels.end() ? nullptr : it->second;
    };
    int32_t result = 0;
    for (Atom* a = m_first; a; a = a->next) {
        if (!a->IsOpcode() || !a->opcode)
            continue;
        ETpuOpcode& op = *a->opcode;
        DropMinimalRamLabels(op);
        int32_t position = 0;
        etpu_fit::LabelField ref;
        while (etpu_fit::GetNextLabelField(op, position, ref) == 0) {
            const std::string name = ref.name;
            const std::string scope = ref.scope;
            bool resolved = false;
            int64_t value = 0;
            switch (ref.field) {
            case EIF_BBS: {
                // From the opcode's scope outwards, then by the name alone, then mangled with the scope.
                const Symbol* symbol =
                    FindMemberSymbol(m_linker, a->scopeName.c_str(), name.c_str(), nullptr);
                if (symbol == nullptr)
                    symbol = m_linker.symbols.FindByOwnerAndName(a->scopeName.c_str(), name.c_str());
                if (symbol == nullptr)
                    symbol = m_linker.symbols.FindGlobalByName(name.c_str());
                if (symbol == nullptr && name.find("_OV613E_") == std::string::npos) {
                    char mangled[File_Name::BUFFER_SIZE];
                    if (Text::MangleName(a->scopeName.c_str(), name.c_str(), mangled, sizeof mangled) == 0)
                        symbol = m_linker.symbols.FindGlobalByName(mangled);
                }
                if (symbol) {
                    if (symbol->m_declarationOnly)
                        m_linker.ReportLinkMessage(13774, LINK_ERROR, LINK_POS_NONE,
                                                   "undefined reference to '%s'",
                                                   symbol->m_name ? symbol->m_name : name.c_str());
                    const uint32_t kind = symbol->m_type ? symbol->m_type->m_kind : 0;
                    // The place of code is known from the chain and not from the symbol, so
                    // functions and labels are looked up among the label atoms. A symbol without
                    // such an atom stays unresolved and is reported below.
                    const Atom* at = kind == kKindFunction || kind == kKindLabel ? label(name) : nullptr;
                    if (kind == kKindFunction) {
                        resolved = at != nullptr;
                        value = at ? at->codeAddr : 0;
                    } else if (kind == kKindLabel) {
                        resolved = at != nullptr;
                        // A label counts in opcodes, not bytes: with an extra of 8 and a codeAddr
                        // of 0x100 the value is (8 + 256) / 4 = 66.
                        value = at ? (ref.extra + at->codeAddr) / 4 : 0;
                    } else {
                        resolved = true;
                        // Data takes its own location, that of the symbol enclosing it and the
                        // reference's extra: 0x40 in an enclosing 0x100 with an extra of 2 gives
                        // 0x142. A register has no location to add, so the extra alone is its
                        // value.
                        const int64_t enclosing = symbol->m_enclosing ? symbol->m_enclosing->m_location : 0;
                        value = symbol->m_isRegister ? ref.extra
                                                     : int64_t{symbol->m_location} + enclosing + ref.extra;
                    }
                } else if (const SymbolType* e = EnumeratorInScope(a->scopeName, name)) {
                    resolved = true;
                    value = e->m_literalValue;
                } else if (const Atom* at = label(name)) {
                    resolved = true;
                    // A label without a symbol is counted in opcodes too, so a codeAddr of 0x100
                    // becomes 64.
                    value = at->codeAddr / 4;
                }
                break;
            }
            case EIF_BAF_13_0:
                if (const Atom* at = label(name)) {
                    resolved = true;
                    // This field starts from the byte address; any scaling is left to ref.shift
                    // below.
                    value = at->codeAddr;
                }
                break;
            case EIF_AID_7_0:
                Fatal("All global labels should be fixed-up by this point");
            case EIF_AID_6_0:
            case EIF_AID_2_0:
                Fatal("All channel labels should be fixed-up by this point");
            case EIF_AID_6_0_ENGINE:
                Fatal("All engine-relative labels should be fixed-up by this point");
            default:
                break;
            }
            if (!resolved) {
                std::vector<char> shown(std::min<size_t>(name.size(), 1023) + 1);
                Text::DemangleToText(name.c_str(), shown.data(), shown.size());
                File_Name file;
                file.set(op.SourceFile().c_str());
                m_linker.ReportLinkMessageAtFile(13774, LINK_ERROR, file,
                                                 op.SourceFile().empty() ? -3 : op.SourceLine(),
                                                 "Cannot resolve reference %s", shown.data());
                result = 1;
                continue;
            }
            // The shift brings the value to the field's unit, so 0x104 with a shift of 2 is stored
            // as 0x41. The sign is tested on the value itself, since the cast turns a negative one
            // into a huge positive number.
            const uint64_t shifted = static_cast<uint64_t>(value) >> ref.shift;
            if (value < 0 || shifted > ref.largest)
                Fatal("Fixup value Overrun");
            const char* message = nullptr;
            // The label has to go before the number takes its place. EIF_BBS is cleared as a whole
            // besides, because its number is set together with the selector EIV_BBS_IMM, while the
            // other fields just have their constant replaced.
            op.SetFieldSymbol(ref.field, nullptr);
            if (ref.field == EIF_BBS)
                op.ClearField(EIF_BBS);
            const int32_t set =
                ref.field == EIF_BBS
                    ? op.SetFieldValueAndConst(EIV_BBS_IMM, static_cast<uint32_t>(shifted), message)
                    : op.ReplaceFieldConst(ref.field, static_cast<uint32_t>(shifted), false, message);
            if (set != 0)
                TheScreen().FatalInternalError("Unable to fixup opcode for unknown reasons",
                                               message ? message
                                                       : "Constant exceeds maximum allowed by field");
        }
    }
    return result;
}

// ------------------------------------------------------------------------------------------------
// Imported code and data references

const SymbolType* Optimizer::FindStateSwitchEnum(const Atom* tag) const {
    // A tag has no scope of its own: the switch's code, which follows it, has.
    const Atom* code = tag->next;
    while (code && !code->IsOpcode())
        code = code->next;
    const ScopeBlock* scope = nullptr;
    if (code)
        for (int32_t i = -1; scope == nullptr && i < m_linker.symbols.CountTables(); ++i) {
            const SymbolTable* t = i < 0 ? m_linker.symbols.GetGlobalTable() : m_linker.symbols.FileTable(i);
            scope = t->FindBlockByLabel(code->scopeName.c_str());
        }
    // A find that is no state switch enum is given up for a second lookup with the last argument
    // false. The result may still be null or of the wrong kind, so CheckStateSwitchEnums tests it
    // again.
    const SymbolType* e = FindSymbolTypeInScopes(m_linker, tag->dispatchName.c_str(), scope, true);
    if (e == nullptr || !e->m_isStateSwitch)
        e = FindSymbolTypeInScopes(m_linker, tag->dispatchName.c_str(), scope, false);
    return e;
}

int32_t Optimizer::CheckStateSwitchEnums() {
    std::vector<const SymbolType*> used;
    for (const Atom* a = m_first; a; a = a->next) {
        // Dispatches of type 16 are the state switches; the others need no enum. The first fault
        // found ends the check with 1.
        if (!a->IsTagOf(AT_DISPATCH_START) || a->dispatchType != 16)
            continue;
        const SymbolType* e = FindStateSwitchEnum(a);
        File_Name file;
        file.set(a->srcFile.c_str());
        if (e == nullptr || !e->m_isStateSwitch) {
            m_linker.ReportLinkMessageAtFile(
                40996, LINK_ERROR, file, a->srcLine,
                "The _eTPU_state_switch_enum used by the _eTPU_state_switch cannot be found");
            return 1;
        }
        // The enums are compared by their SymbolType object and not by name, so two of the same
        // name in different scopes do not clash.
        if (std::find(used.begin(), used.end(), e) != used.end()) {
            m_linker.ReportLinkMessageAtFile(40997, LINK_ERROR, file, a->srcLine,
                                             "The _eTPU_state_switch_enum '%s' used by a _eTPU_state_switch "
                                             "previously; this is not allowed",
                                             a->dispatchName.c_str());
            return 1;
        }
        used.push_back(e);
    }
    return 0;
}

int32_t Optimizer::CheckCodGlobalRange(uint32_t rangeStart, uint32_t rangeEnd) {
    for (const Atom* a = m_first; a; a = a->next) {
        if (!a->IsOpcode() || !a->opcode)
            continue;
        int32_t address = 0;
        int32_t width = 0;
        bool read = false;
        if (etpu_fit::GetRamAccess(EIF_AID_7_0, *a->opcode, address, width, read) != 0)
            continue;
        const uint32_t at = static_cast<uint32_t>(address);
        // The range is half open: with 0x100 to 0x200, an access at 0x1FC is a conflict and one at
        // 0x200 is not.
        if (at >= rangeStart && at < rangeEnd) {
            m_linker.ReportLinkMessage(
                56023, LINK_ERROR, LINK_POS_NONE,
                "The global address range set aside for ZELT-compiled object code (0x%x - "
                "0x%x) is impinged by the imported .COD file at address 0x%x.  Use the "
                "linker import options -ImpData and -ImpDataEnd to avoid this conflict.",
                rangeStart, rangeEnd, at);
            return 1;
        }
    }
    return 0;
}

int32_t Optimizer::InsertCodSourceFileBreaks() {
    // Marks where the source file changes among the imported opcodes: a break tag goes before the
    // first opcode and before each later one whose path differs from the previous, letter case
    // aside. The opcodes must lie between the start and stop tags; one before the start tag, no
    // opcode before the stop tag, or a missing stop tag is fatal.
    bool started = false;
    bool broke = false;
    std::string previous;
    for (Atom* a = m_first; a; a = a->next) {
        if (a->IsTagOf(AT_COD_START))
            started = true;
        if (a->IsTagOf(AT_COD_STOP)) {
            if (!broke)
                break;
            return 0;
        }
        if (!a->IsOpcode())
            continue;
        if (!started)
            Fatal("Cod Import, Opcode found prior to start label");
        const std::string& source = a->opcode ? a->opcode->SourceFile() : std::string();
        File_Name file;
        // Opcodes without a source share one made-up path, so a run of them gets a single break.
        // The tag's srcFile keeps the real, empty name.
        file.set(source.empty() ? "UnknownSourceFile.WhatThe" : source.c_str());
        const std::string path = file.path();
        if (broke && strcasecmp(path.c_str(), previous.c_str()) == 0)
            continue;
        // The tag goes in before the current atom, so the walk, which moves on from there, does
        // not meet it.
        Atom* brk = InsertNewAtomBefore(a);
        brk->SetTag(AT_SOURCE_FILE_BREAK, path.c_str());
        brk->srcFile = source;
        brk->srcLine = a->opcode ? a->opcode->SourceLine() : -3;
        previous = path;
        broke = true;
    }
    Fatal("Unable to locate .COD start/stop tags");
}

namespace {

// The byte address a labelled RAM field refers to, before the label's offset.
bool LabelledRamAddress(const ETpuOpcode& op, int32_t field, int32_t& address) {
    const ETpuSymbolRef* label = op.GetFieldSymbol(field);
    int32_t width = 0;
    bool read = false;
    if (label == nullptr || etpu_fit::GetRamAccess(field, op, address, width, read) != 0)
        return false;
    // GetRamAccess counts the label's offset in; taking it off gives the start of the variable: an
    // access at 0x46 through a label with offset 2 belongs to address 0x44.
    address -= label->offset;
    return true;
}

} // namespace

bool Optimizer::IsDataAddressReferenced(int32_t address, bool engineRelative) const {
    const int32_t field = engineRelative ? EIF_AID_6_0_ENGINE : EIF_AID_7_0;
    // Works from the labels that opcodes still carry, so it has to run before Fixup, which removes
    // them. A variable counts as referenced when its address is taken by name in EIF_BBS or when a
    // labelled RAM field reaches it.
    for (const Atom* a = m_first; a; a = a->next) {
        if (!a->IsOpcode() || !a->opcode)
            continue;
        const ETpuOpcode& op = *a->opcode;
        if (const ETpuSymbolRef* bbs = op.GetFieldSymbol(EIF_BBS); bbs && !bbs->name.empty()) {
            const Symbol* s = engineRelative ? m_linker.symbols.FindEngineRelByName(bbs->name.c_str())
                                             : m_linker.symbols.FindGlobalByName(bbs->name.c_str());
            if (s == nullptr)
                s = m_linker.symbols.FindByOwnerAndName(a->scopeName.c_str(), bbs->name.c_str());
            // The lookup by owner may find a symbol of the other kind, so an equal location is not
            // enough: the same number can be a global and an engine-relative address.
            if (s && s->m_location == address && (s->m_isEngineRelative != 0) == engineRelative)
                return true;
        }
        // Whole opcodes hold a RAM field beside an immediate operand: both are looked at.
        int32_t at = 0;
        if (LabelledRamAddress(op, field, at) && at == address)
            return true;
    }
    return false;
}

bool Optimizer::IsChanFrameSymUsed(const char* className, int32_t frameAddress) const {
    if (className == nullptr || frameAddress < 0)
        return false;
    for (const Atom* a = m_first; a; a = a->next) {
        if (a->IsOpcode() && a->opcode) {
            const ETpuOpcode& op = *a->opcode;
            const ETpuSymbolRef* label = op.GetFieldSymbol(EIF_AID_6_0);
            // The field counts in words of 4 bytes, so a frameAddress of 12 is met as 3. The class
            // may stand in the label's scope or in its name, and accesses of 32 or 24 bits are the
            // ones that count.
            if (op.HasField(EIF_AID_6_0) && label &&
                (label->scope == className || label->name == className) &&
                op.Slot(EIF_AID_6_0).raw == static_cast<uint32_t>(frameAddress) / 4 &&
                (op.HasValue(EIV_RSIZ_INT32) || op.HasValue(EIV_RSIZ_INT24)))
                return true;
            continue;
        }
        if (!a->IsPreload() || strcasecmp(a->entryName.c_str(), className) != 0)
            continue;
        // Without paths every preloaded register counts as busy.
        const int32_t frame = a->entryPreload == 3 ? 8 : 0;
        const int32_t offset = frameAddress - frame;
        // A preload covers two registers, four bytes at offsets 0 to 3 and three bytes at 5 to 7;
        // offset 4 is not part of either. With entryPreload 3, frame addresses 8 to 11 and 13 to
        // 15 are in use and 12 is not.
        if ((offset >= 0 && offset <= 3) || (offset >= 5 && offset <= 7))
            return true;
    }
    return false;
}

void Optimizer::RelocateDataSymbolRefs(int32_t oldAddress, int32_t newAddress, bool engineRelative) {
    const int32_t field = engineRelative ? EIF_AID_6_0_ENGINE : EIF_AID_7_0;
    for (Atom* a = m_first; a; a = a->next) {
        if (!a->IsOpcode() || !a->opcode)
            continue;
        ETpuOpcode& op = *a->opcode;
        int32_t at = 0;
        if (!LabelledRamAddress(op, field, at) || at != oldAddress)
            continue;
        const char* message = nullptr;
        // The field counts in words, so moving from 0x40 to 0x50 adds 4. A move downwards gives a
        // negative step, which the unsigned addition wraps to the right sum. The distance must be
        // a multiple of 4, or the division drops the rest.
        const uint32_t value = op.RawValue(field) + static_cast<uint32_t>((newAddress - oldAddress) / 4);
        op.ReplaceFieldConst(field, value, true, message);
    }
}

// ------------------------------------------------------------------------------------------------
// Positions and labels

const Atom* Optimizer::NextOpcodeStart(const Atom*& cursor) const {
    // A null cursor starts at the head, and the cursor becomes null again at the end of the chain;
    // a caller that goes on after a null result begins the walk anew.
    const Atom* a = cursor ? cursor->next : m_first;
    while (a && !a->IsFullOpcode())
        a = a->next;
    cursor = a;
    return a;
}

int32_t Optimizer::GetNextOpcodeLine(const Atom*& cursor, int32_t& codeAddr, int32_t& line,
                                     File_Name& srcFile) const {
    const Atom* a = NextOpcodeStart(cursor);
    if (a == nullptr)
        return 1;
    const Atom* at = a;
    // A split opcode has several places in the source; the piece with the flow sub-instruction
    // gives the line, and without one the first piece does. codeAddr comes from the first piece
    // either way.
    for (const Atom* g = a; g; g = g->next) {
        if (g->IsOpcode() && g->opcode && etpu_fit::HasFlowSubInstr(*g->opcode)) {
            at = g;
            break;
        }
        if (g->IsOpcodeEnd())
            break;
    }
    // The cursor stays on the group's last atom so that the next call starts after the whole opcode.
    for (const Atom* g = a; g; g = g->next)
        if (g->IsOpcodeEnd()) {
            cursor = g;
            break;
        }
    codeAddr = a->codeAddr;
    line = at->opcode ? at->opcode->SourceLine() : -3;
    const std::string& file = at->opcode ? at->opcode->SourceFile() : std::string();
    srcFile.set(file.c_str());
    // 1 also stands for an opcode without an address or a source line. The cursor tells the cases
    // apart: it is null at the end of the chain, and otherwise the walk can go on.
    return codeAddr < 0 || line == -3 || file.empty() ? 1 : 0;
}

int32_t Optimizer::FindLabelSrcPos(int32_t& line, const char* labelName, int32_t& codeAddr,
                                   File_Name& srcFile) const {
    for (const Atom* a = m_first; a; a = a->next)
        if (a->CompareLabelName(labelName)) {
            line = a->srcLine;
            codeAddr = a->codeAddr;
            srcFile.set(a->srcFile.c_str());
            return 0;
        }
    // -3 stands for no source line; codeAddr and srcFile keep what the caller had in them.
    line = -3;
    return 1;
}

int32_t Optimizer::FindTagSrcPos(int32_t atomType, int32_t& line, const char* text) const {
    // A null text matches no tag, and line is left alone when nothing is found.
    for (const Atom* a = m_first; a; a = a->next)
        if (a->IsTagOf(atomType) && text && a->tagText == text) {
            line = a->srcLine;
            return 0;
        }
    return 1;
}

bool Optimizer::GetThreadStartPosition(File_Name& srcFile, const Atom* atom, int32_t& line) const {
    for (const Atom* a = atom; a; a = a->prev) {
        // The atom itself is looked at first. An opcode there or further up, before a thread start
        // is met, means that the atom no longer stands at the head of its thread.
        if (a->IsOpcode())
            return false;
        if (a->IsThreadStart()) {
            srcFile.set(a->srcFile.c_str());
            line = a->srcLine;
            return true;
        }
    }
    return false;
}

bool Optimizer::FunctionStartsWithCode(const Atom* atom) const {
    const Atom* up = nullptr;
    const Atom* down = nullptr;
    if (FindNearestAtomOfTypes(atom, AT_FUNCTION_START, AT_FUNCTION_END, up, down) != 0)
        return false;
    // Whichever comes first after the function's start decides: a preload means entry through a
    // thread, an opcode means plain code. A function with neither, or an atom outside a function,
    // gives false.
    for (const Atom* a = up; a && a != down; a = a->next) {
        if (a->IsPreload())
            return false;
        if (a->IsFullOpcode())
            return true;
    }
    return false;
}

Atom* Optimizer::GetThreadsFirstTagMem(Atom* start) const {
    Atom* first = start;
    // Steps back over the preloads, spacers and opening tags that lead up to the thread and stops
    // at the first atom of another kind, so the result is the earliest atom of that unbroken run.
    // Null in gives null out.
    for (Atom* a = start ? start->prev : nullptr; a; a = a->prev) {
        const bool over = a->IsPreload() || a->IsTagOf(AT_NEW_UNIT) || a->IsTagOf(AT_FUNCTION_START) ||
                          a->IsTagOf(AT_BLOCK_START) || a->IsTagOf(AT_SPACER) || a->IsTagOf(AT_VERIFY_BEGIN);
        if (!over)
            break;
        first = a;
    }
    return first;
}

// ------------------------------------------------------------------------------------------------
// Region queries

int32_t Optimizer::FindNearestAtomOfTypes(const Atom* atom, int32_t typeA, int32_t typeB, const Atom*& up,
                                          const Atom*& down) const {
    auto either = [&](const Atom* a) { return a->IsTag() && (a->atomType == typeA || a->atomType == typeB); };
    // The atom lies inside when the nearest of the two types is typeA going up and typeB going
    // down. After a closed region the upward walk meets typeB first and the result is 1. Both
    // walks begin at the atom itself, so a border tag is found by both and counts as outside. up
    // and down are changed even when the result is 1.
    up = atom;
    while (up && !either(up))
        up = up->prev;
    down = atom;
    while (down && !either(down))
        down = down->next;
    return up && down && up->atomType == typeA && down->atomType == typeB ? 0 : 1;
}

bool Optimizer::IsInCoherentRegion(const Atom* atom) const {
    const Atom* up = nullptr;
    const Atom* down = nullptr;
    return FindNearestAtomOfTypes(atom, AT_COHERENT_START, AT_COHERENT_END, up, down) == 0;
}

bool Optimizer::IsInVolatileRegion(const Atom* atom) const {
    const Atom* up = nullptr;
    const Atom* down = nullptr;
    return FindNearestAtomOfTypes(atom, AT_VOLATILE_START, AT_VOLATILE_END, up, down) == 0;
}

int32_t Optimizer::FindRegionBounds(const Atom* atom, const Atom*& close, const Atom*& open) const {
    const Atom* from = atom;
    // A border tag is to count as part of its own region, so the search starts one atom further
    // in.
    if (atom->IsTagOf(AT_SAVE_RESTORE_REGION)) {
        if (atom->regionOpenClose == 1)
            from = atom->next;
        else if (atom->regionOpenClose == 2)
            from = atom->prev;
        else
            Fatal("Bad compbination Open/Close tag on a region");
    }
    const Atom* o = from;
    // The upward search passes over closing tags, while the downward one stops at the first save
    // or restore tag of either kind. An opening tag met there, or a closing tag of another region,
    // gives 1, so an atom outside or between nested regions has no bounds. close and open are
    // written on success alone.
    while (o && !(o->IsTagOf(AT_SAVE_RESTORE_REGION) && o->regionOpenClose != 2))
        o = o->prev;
    if (o == nullptr)
        return 1;
    const Atom* c = from;
    while (c && !c->IsTagOf(AT_SAVE_RESTORE_REGION))
        c = c->next;
    if (c == nullptr || c->regionOpenClose != 2 || c->regionType != o->regionType ||
        c->regionSaveOrRestore != o->regionSaveOrRestore || c->tagText != o->tagText)
        return 1;
    close = c;
    open = o;
    return 0;
}

int32_t Optimizer::GetRegionInfo(const Atom* atom, int32_t& regionType, int32_t& saveOrRestore,
                                 std::string& name) const {
    const Atom* close = nullptr;
    const Atom* open = nullptr;
    if (FindRegionBounds(atom, close, open) != 0)
        return 1;
    if (!open->IsTagOf(AT_SAVE_RESTORE_REGION) || !close->IsTagOf(AT_SAVE_RESTORE_REGION) ||
        open->regionType != close->regionType || open->regionSaveOrRestore != close->regionSaveOrRestore ||
        open->tagText != close->tagText)
        Fatal("Bad tag start/end region paring, GetRegionType()");
    regionType = open->regionType;
    saveOrRestore = open->regionSaveOrRestore;
    name = open->tagText;
    return 0;
}

bool Optimizer::IsSameRegion(const Atom* a, const Atom* b) const {
    const Atom *ca = nullptr, *oa = nullptr, *cb = nullptr, *ob = nullptr;
    if (FindRegionBounds(a, ca, oa) != 0 || FindRegionBounds(b, cb, ob) != 0)
        return false;
    // The regions are compared by their contents, not by their tags: two separate regions of the
    // same type, direction and name count as one.
    return oa->regionType == ob->regionType && oa->regionSaveOrRestore == ob->regionSaveOrRestore &&
           oa->tagText == ob->tagText;
}

bool Optimizer::IsRestoreRegionOfType(const Atom* atom, int32_t regionType) const {
    const Atom* close = nullptr;
    const Atom* open = nullptr;
    return FindRegionBounds(atom, close, open) == 0 && open->regionSaveOrRestore == 2 &&
           open->regionType == regionType;
}

bool Optimizer::IsInRarRestoreRegion(const Atom* atom) const {
    return IsRestoreRegionOfType(atom, 1);
}

bool Optimizer::IsInCoherentPair(const Atom* atom) const {
    if (!atom->IsOpcode())
        Fatal("Not a sub-instruction passed to the function");
    int32_t starts = 0;
    // Going back, the atom's own opcode is the first start and the one before it the second; at
    // the third the walk gives up. So the answer is true for the first two opcodes after a
    // coherent start and false from the third on.
    for (const Atom* a = atom; a; a = a->prev) {
        if (a->IsTagOf(AT_COHERENT_START))
            return true;
        if (a->IsFullOpcode() && ++starts == 3)
            return false;
    }
    return false;
}

int32_t Optimizer::GetLoopIterations(Atom* join, int32_t& count) const {
    if (!join->IsJoin())
        TheScreen().Unrecoverable("Expected join atom, Optimizer::GetLoopIterations()", "");
    for (Atom* a = join->prev; a; a = a->prev) {
        if (a->IsTagOf(AT_NEW_UNIT) || a->IsTagOf(AT_FUNCTION_START))
            return 1;
        if (!a->IsTagOf(AT_LOOP_ITERATIONS))
            continue;
        // The first join that asks claims the nearest count tag above it, and another join that
        // reaches the same tag later gets 1. The answer therefore depends on the order of the
        // calls, and the query writes to the tag although the method is const. The walk ends at
        // the start of the function or unit, so a count is not taken from a previous function.
        if (a->loopJoinAtom == nullptr)
            a->loopJoinAtom = join;
        if (a->loopJoinAtom != join)
            return 1;
        count = a->loopIterations;
        return 0;
    }
    return 1;
}

// ------------------------------------------------------------------------------------------------
// Walks

void Optimizer::NumberAtoms() {
    // The counter is not set back, so the numbers go on from the last one given; they grow along
    // the chain, and atoms that were left at -1 get one here too.
    for (Atom* a = m_first; a; a = a->next)
        a->atomNumber = g_atomNumber++;
}

int32_t Optimizer::GetNextOpcodeInfo(const Atom*& cursor, uint32_t& word, int32_t& codeAddr,
                                     std::string& srcFile, int32_t& srcLine) const {
    if (GetNextOpcodeSource(cursor, codeAddr, srcFile, srcLine) != 0)
        return 1;
    // Type 4 is an opcode held whole in one atom, which can be fitted into a word as it stands.
    if (cursor->subInstrType == 4) {
        if (etpu_fit::FitCracked(*cursor->opcode, word) != 0)
            Fatal("Unable to retreive an opcode from the optimizer");
        return 0;
    }
    // A split opcode: its pieces go together again before the word is fitted.
    ETpuOpcode whole(*cursor->opcode);
    for (const Atom* a = cursor->next; a; a = a->next) {
        if (!a->IsOpcode() || !a->opcode)
            continue;
        if (etpu_fit::CombineCracked(*a->opcode, whole) != 0)
            Fatal("Unable to combine an opcode");
        if (a->IsOpcodeEnd())
            break;
    }
    if (etpu_fit::FitCracked(whole, word) != 0)
        Fatal("Unable to read atom's opcode");
    return 0;
}

int32_t Optimizer::GetNextOpcodeSource(const Atom*& cursor, int32_t& codeAddr, std::string& srcFile,
                                       int32_t& srcLine) const {
    const Atom* a = NextOpcodeStart(cursor);
    if (a == nullptr)
        return 1;
    if (!a->opcode)
        Fatal("Unable to retreive an opcode from the optimizer");
    codeAddr = a->codeAddr;
    srcFile = a->opcode->SourceFile();
    // Without a source file the line is reported as -3 whatever the opcode holds, so the two
    // agree.
    srcLine = a->opcode->SourceFile().empty() ? -3 : a->opcode->SourceLine();
    return 0;
}

const Atom* Optimizer::FindLabelAtom(const char* name) const {
    // The first atom of that name wins, as in the map that Fixup builds for its many lookups; this
    // walks the chain on each call.
    for (const Atom* a = m_first; a; a = a->next)
        if (a->CompareLabelName(name))
            return a;
    return nullptr;
}

int32_t Optimizer::GetDispatchDeltaMem(const Atom* dispatch, const char* label, int32_t& delta) const {
    if (dispatch == nullptr || !dispatch->IsTagOf(AT_DISPATCH_START))
        Fatal("Method Optimizer::GetDispatchDeltaMem() not passed a dispatch");
    int32_t opcodes = 0;
    for (const Atom* a = dispatch->next; a; a = a->next) {
        if (a->CompareLabelName(label)) {
            // The opcode right after the dispatch tag is not counted: a label behind the first
            // opcode has delta 0, one behind three opcodes has delta 2, and one before the first
            // opcode has -1. Labels above the dispatch are not found.
            delta = opcodes - 1;
            return 0;
        }
        if (a->IsFullOpcode())
            ++opcodes;
    }
    return 1;
}

std::string FindFunctionStartName(const Atom* atom) {
    for (const Atom* a = atom; a; a = a->prev)
        if (a->IsTagOf(AT_FUNCTION_START)) {
            // The scope part of the mangled function name is the answer; a text that cannot be
            // demangled is returned as it stands, and an atom with no function start above it
            // gives an empty string. The buffers hold the whole text and a terminator.
            std::vector<char> scope(a->tagText.size() + 1), rest(a->tagText.size() + 1);
            if (Text::DemangleName(a->tagText.c_str(), scope.data(), rest.data(), scope.size(), false) == 0)
                return scope.data();
            return a->tagText;
        }
    return std::string();
}
