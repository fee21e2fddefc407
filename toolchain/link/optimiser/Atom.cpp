/*
 * Builds, changes and describes the atoms of the optimiser's chain: opcodes or pieces of them,
 * labels, preloads and tags. The static setters fill an atom, the path methods keep each route as
 * two mirrored records, one at either end, and EliminateSubInstr turns an opcode into a tag while
 * repairing the numbering of its group. Register use is kept as one bit per resource type in
 * m_regFlags, variable use as bit planes allocated on first need. The text methods at the end turn
 * this state into HTML cells. A broken rule goes to Fatal, which does not return.
 */
#include "toolchain/link/optimiser/Atom.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>
#include <type_traits>

#include "common/Screen.h"
#include "common/Text.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/etpu/ETpuTables.h"
#include "toolchain/fitting/ETpuQueries.h"
#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/optimiser/Analyses_Settings.h"
#include "toolchain/link/optimiser/Atom_Arena.h"
#include "toolchain/link/optimiser/Optimizer.h"

int32_t g_atomNumber = 0;
// Counts eliminations over the whole process; EliminateSubInstr puts the number in its note, so
// each note can be told apart.
int32_t g_eliminationCount = 0;

// GetText uses atomType directly as the index, so each row must stand at the position of its type.
const Atom_Type_Row g_atomTypeTable[kAtomTypeCount] = {
    {0, "!!!INVALID!!!"},
    {1, "New Translation Unit"},
    {2, "End of Translation Unit"},
    {3, "Breakable"},
    {4, "Source File Break"},
    {5, ".COD Start"},
    {6, ".COD Stop"},
    {7, "Function Start"},
    {8, "Function End"},
    {9, "Save/Restore Region"},
    {10, "Block Start"},
    {11, "Block End"},
    {12, "Coherent Start"},
    {13, "Coherent End"},
    {14, "IndirectVolatileAccessStart"},
    {15, "IndirectVolatileAccessEnd"},
    {16, "Dispatch Start"},
    {17, "Dispath End"},
    {18, "Spacer"},
    {19, "Code Label"},
    {20, "Thread Start"},
    {21, "C-Func Start"},
    {22, "Eliminated Sub Instr"},
    {23, "Optimization Verify Begin"},
    {24, "Optimization Verify End"},
    {25, "WCTL Loop Iterations"},
    {26, "Optimization Disable Region Begin"},
    {27, "Optimization Disable Region End"},
    {28, "Inline Assembly Begin"},
    {29, "Inline Assembly End"},
    {30, "Optimization Boundary"},
    {31, "Unknown Region Start"},
    {32, "Unknown Region End"},
};

// GetTempInfo indexes these rows by pathType without a range check; the ExePath constructor has
// already limited the type.
const Exe_Path_Type_Row g_exePathTypeTable[kExePathTypeCount] = {
    {0, "!!! INVALID !!!"},
    {1, "next"},
    {2, "end"},
    {3, "rtn"},
    {4, "ug"},
    {5, "cg"},
    {6, "uc"},
    {7, "cc"},
    {8, "dc"},
    {9, "dj"},
};

// Indexed by the result of GetResourceState. In states 0 to 5 the odd ones are the unused form of
// the even one before them; 6 is busy without access and 7 is idle.
const Resource_String_Row g_resourceStringTable[kResourceStateCount] = {
    {0, "Rd", " class=Busy"},     {1, "Rd", " class=Unused"},
    {2, "Wr", " class=Busy"},     {3, "Wr", " class=Unused"},
    {4, "Rd//Wr", " class=Busy"}, {5, "Rd//Wr", " class=Unused"},
    {6, "&nbsp;", " class=Busy"}, {7, "&nbsp;", ""},
};

namespace {

// Control does not come back, but it can leave by an exception: the fuzz target installs a hook
// that throws. A check made before the first change therefore leaves the atom as it was.
[[noreturn]] void Fatal(const char* text) {
    LinkFatalEnd(LINK_FATAL_INTERNAL, text);
}

// Proves that each row's key equals its position, which is what lets the tables be indexed
// directly.
template <typename Row, typename Key>
void CheckRows(const Row* rows, size_t count, Key key, const char* text) {
    for (size_t i = 0; i < count; ++i)
        if (key(rows[i]) != static_cast<int32_t>(i))
            Fatal(text);
}

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
    va_list a;
    va_start(a, format);
    va_list b;
    // The measuring call uses up its argument list, so the second call needs its own copy.
    va_copy(b, a);
    const int n = std::vsnprintf(nullptr, 0, format, a);
    va_end(a);
    // One character more than the length makes room for the terminator, which the last resize
    // removes. A negative length, meaning a formatting error, yields an empty text.
    std::string text(static_cast<size_t>(n > 0 ? n : 0) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, b);
    va_end(b);
    text.resize(static_cast<size_t>(n > 0 ? n : 0));
    return text;
}

// The display form of a name, cut to at most limit characters.
std::string Display(const std::string& name, size_t limit) {
    std::vector<char> buffer(name.size() + 1);
    Text::DemangleToText(name.c_str(), buffer.data(), buffer.size());
    std::string text = buffer.data();
    // The limit applies to the demangled form, not to the stored name.
    if (text.size() > limit)
        text.resize(limit);
    return text;
}

bool IsCallPath(int32_t type) {
    return type == EP_CALL || type == EP_COND_CALL || type == EP_DISPATCH_CALL;
}

// The first index of the two records of a variable access, and how many it touches.
bool VarSpan(int32_t addr, char space, int32_t size, size_t& first, int32_t& count) {
    // Accepts word indexes 0 to kRamWords - 1. The low two address bits are dropped: it is the
    // size that picks the record within the word.
    if (addr < 0 || addr / 4 >= Atom::kRamWords)
        return false;
    // Each word has three pairs of records, one per space: '-' starts at 0, '.' at 2 and any other
    // character at 4. The first of a pair stands for the 8-bit part, the second for the 24-bit
    // part. Address 20 with '.' and size 24 gives word 5, record 2 + 1 = 3, count 1; size 32 gives
    // records 2 and 3. Any other size is refused.
    const size_t pair = space == '-' ? 0 : space == '.' ? 2 : 4;
    first = static_cast<size_t>(addr / 4) * Atom::kVarRecordsPerWord + pair;
    switch (size) {
    case 8:
        count = 1;
        return true;
    case 24:
        ++first;
        count = 1;
        return true;
    case 32:
        count = 2;
        return true;
    default:
        return false;
    }
}

// The resource type of each record in a word. The order follows the pairs chosen in VarSpan, so
// the two must change together.
constexpr int32_t kVarTypes[Atom::kVarRecordsPerWord] = {45, 45, 46, 46, 44, 44};

} // namespace

void CheckResourceStringTable(const Resource_String_Row* rows, size_t count) {
    CheckRows(
        rows, count, [](const Resource_String_Row& r) { return r.state; }, "Bad resource string table");
}

void CheckAtomTypeTable(const Atom_Type_Row* rows, size_t count) {
    CheckRows(
        rows, count, [](const Atom_Type_Row& r) { return r.type; }, "Out of order g_atomTypeTable entry");
}

void CheckExePathTypeTable(const Exe_Path_Type_Row* rows, size_t count) {
    CheckRows(
        rows, count, [](const Exe_Path_Type_Row& r) { return r.value; },
        "A g_exePathTypeTable entrie is out of order");
}

// ------------------------------------------------------------------------------------------------
// Paths

ExePath::ExePath(int32_t type, Atom* f, Atom* t, int32_t steps, Atom* value, bool isOut)
    : from(f), to(t), isOutRecord(isOut ? 1 : 0), pathSteps(steps), pathType(type), pathValue(value) {
    if (type < EP_NEXT || type > EP_DISPATCH_JUMP)
        Fatal("Invalid ETPU_NEXT_CODE_ADDR passed to ExePath::ExePath()");
}

// A call of any kind into a C function start counts. A jump counts only when the target's label is
// a global fragment name; falling through or returning into the start does not.
bool ExePath::IsCFuncEntry(const ETpuLinker& linker) const {
    if (to == nullptr || !to->IsCFuncStart())
        return false;
    if (IsCallPath(pathType))
        return true;
    const bool jump = pathType == EP_GOTO || pathType == EP_COND_GOTO || pathType == EP_DISPATCH_JUMP;
    return jump && linker.IsGlobalFragmentName(to->labelName.c_str());
}

// The flag of the accessed symbol decides when a symbol is found. Otherwise, also for an opcode
// without any RAM address field, the answer is whether the atom lies in a volatile region.
bool Atom::IsVolatile(const Optimizer& optimizer) const {
    if (!IsOpcode() || !opcode)
        Fatal("Asking, Is Volatile? but not even a sub instruction");
    const ETpuOpcode& op = *opcode;
    const ETpuLinker& linker = optimizer.Linker();
    const Symbol* symbol = nullptr;
    bool read = false;
    int32_t address = 0;
    int32_t width = 0;
    if (op.HasField(EIF_AID_7_0)) {
        const ETpuSymbolRef* label = op.GetFieldSymbol(EIF_AID_7_0);
        if (label == nullptr || !op.HasField(EIF_RW) ||
            etpu_fit::GetRamAccess(EIF_AID_7_0, op, address, width, read) != 0)
            Fatal("GetGlobalVarMimimal() called while not in the minimal state");
        // The opcode's address includes the offset of its symbol reference; taking it off gives
        // the start of the variable. With address 0x24 and offset 4 the lookup is at 0x20, and a
        // width of 24 bits becomes 3 bytes.
        symbol = linker.FindGlobalOrEngineSymbol(address - label->offset, width / 8, false);
    } else if (op.HasField(EIF_AID_6_0)) {
        const char* className = nullptr;
        int32_t base = 0;
        etpu_fit::GetChannelVarMimimal(op, read, address, width, className, base);
        symbol = linker.FindChanFrameSymbol(className, base);
    } else if (op.HasField(EIF_AID_6_0_ENGINE)) {
        int32_t base = 0;
        etpu_fit::GetEngineVarMimimal(read, op, address, width, base);
        symbol = linker.FindGlobalOrEngineSymbol(base, width / 8, true);
    }
    if (symbol != nullptr)
        return symbol->m_isVolatile != 0;
    return optimizer.IsInVolatileRegion(this);
}

// ------------------------------------------------------------------------------------------------
// Building and linking

Atom::Atom() {
    for (int32_t f = 0; f < kFlagCount; ++f)
        m_regFlags[f] = 0;
}

Atom::~Atom() {
    FreePaths(inPaths);
    FreePaths(outPaths);
    FreeRecord(m_varFlags);
    FreeRecord(m_varBusy);
}

// Takes memory from the arena if the atom has one, else from the heap. FreeRecord makes the same
// choice again, so m_arena must not change while a record is held. Without a source, the record
// starts out cleared.
template <class Record> Record* Atom::NewRecord(const Record* from) {
    void* memory = m_arena ? m_arena->TakeRecord(sizeof(Record)) : ::operator new(sizeof(Record));
    return from ? new (memory) Record(*from) : new (memory) Record();
}

template <class Record> void Atom::FreeRecord(Record*& record) {
    if (record == nullptr)
        return;
    // The memory is returned without running a destructor, which is correct only for trivially
    // destructible records.
    static_assert(std::is_trivially_destructible_v<Record>);
    if (m_arena)
        m_arena->GiveBackRecord(record, sizeof(Record));
    else
        ::operator delete(record);
    record = nullptr;
}

// The path belongs to the atom that allocates it, because FreePath gives it back through that
// atom's arena.
ExePath* Atom::NewPath(int32_t type, Atom* from, Atom* to, int32_t steps, Atom* value, bool isOut) {
    static_assert(std::is_trivially_destructible_v<ExePath>);
    void* memory = m_arena ? m_arena->TakeRecord(sizeof(ExePath)) : ::operator new(sizeof(ExePath));
    return new (memory) ExePath(type, from, to, steps, value, isOut);
}

void Atom::FreePath(ExePath* path) {
    if (m_arena)
        m_arena->GiveBackRecord(path, sizeof(ExePath));
    else
        ::operator delete(path);
}

void Atom::FreePaths(ExePath*& list) {
    while (list) {
        // The link is read first, since the record is gone after FreePath.
        ExePath* n = list->next;
        FreePath(list);
        list = n;
    }
}

// Links only the two neighbours. The atom's former links are overwritten, so it must not still
// stand elsewhere in the chain, and a caller that inserts after the last atom has to move its own
// end pointer.
void Atom::InsertAfter(Atom* pos, Atom* atom) {
    atom->prev = pos;
    atom->next = pos->next;
    if (pos->next)
        pos->next->prev = atom;
    pos->next = atom;
}

void Atom::InsertBefore(Atom* pos, Atom* atom) {
    atom->next = pos;
    atom->prev = pos->prev;
    if (pos->prev)
        pos->prev->next = atom;
    pos->prev = atom;
}

namespace {

void CrackAndMark(ETpuOpcode& op, uint32_t value, bool forced) {
    op.CrackOpcode(value, false);
    const ETpuTables& tables = TheETpuTables();
    const char* message = nullptr;
    // The raw word goes into the forced field only if that field is still unset and its mask
    // covers every bit of the word.
    if (forced && !op.IsFieldSet(EIF_OPCODE_FORCED, message) &&
        (value & ~tables.FieldMask(EIF_OPCODE_FORCED)) == 0)
        op.SetFieldConst(EIF_OPCODE_FORCED, value, message);
    // The format number is stored under the same two conditions: field unset and value within the
    // mask.
    const uint32_t format = static_cast<uint32_t>(tables.FormatOfOpcode(value));
    if (!op.IsFieldSet(EIF_FORMAT_BIASED, message) && (format & ~tables.FieldMask(EIF_FORMAT_BIASED)) == 0)
        op.SetFieldConst(EIF_FORMAT_BIASED, format, message);
}

// A program repeats its words: each is cracked once and copied after that. The crack depends on the word
// alone; one that reported something is cracked again each time, so that its messages come each time.
void ReadOpcode(ETpuOpcode& op, uint32_t value, bool forced) {
    struct Cracked {
        uint64_t key = 0;
        std::unique_ptr<ETpuOpcode> opcode;
    };
    constexpr size_t kEntries = 1024;
    // One table per thread, so no lock is needed. A word that falls on an occupied slot replaces
    // the older entry.
    thread_local std::vector<Cracked> memo(kEntries);
    // Bit 32 holds the forced flag, because the same word cracks differently when forced.
    const uint64_t key = value | static_cast<uint64_t>(forced) << 32;
    // The modulus keeps the low ten bits. Flipping them with 0x2AA puts the forced and the plain
    // form of one word in different slots, so they do not push each other out.
    Cracked& entry = memo[(value ^ value >> 10 ^ value >> 20 ^ (forced ? 0x2AAu : 0u)) % kEntries];
    // An empty entry has key 0, which is also the key of the plain word 0, so the pointer must be
    // tested as well.
    if (entry.opcode && entry.key == key) {
        op.AssignWhole(*entry.opcode);
        return;
    }
    const int32_t reported = TheScreen().CountSum();
    CrackAndMark(op, value, forced);
    if (TheScreen().CountSum() != reported)
        return;
    if (!entry.opcode)
        entry.opcode = std::make_unique<ETpuOpcode>();
    entry.opcode->AssignWhole(op);
    entry.key = key;
}

} // namespace

int32_t Atom::SetOpcode(uint32_t value, const char* scope, Atom* atom, const char* srcFile, int32_t srcLine,
                        bool forced, const Analyses_Settings& /*settings*/) {
    // The subInstrType code: 4 is an opcode alone in its atom; 1, 2 and 3 are the first, a middle
    // and the last atom of a split opcode; 0 is no opcode.
    atom->subInstrType = 4;
    atom->atomKind = ATOM_OPCODE;
    atom->opcode = std::make_unique<ETpuOpcode>();
    atom->scopeName = scope ? scope : "";
    ReadOpcode(*atom->opcode, value, forced);
    // Set after ReadOpcode has stored its copy, so that the shared entry does not carry one atom's
    // source position to another.
    atom->opcode->SetSourcePosition(srcFile ? srcFile : "", srcLine, 0);
    atom->m_readText = forced ? "Forced opcode's original text unavailable" : std::string();
    // Only the word is kept here; ReadText disassembles it when the text is first asked for. A
    // forced opcode has its fixed text at once and nothing pending.
    atom->m_readWord = value;
    atom->m_readPending = !forced;
    return 0;
}

// Takes ownership of an opcode whose State is 0 and gives it the scope and source position of the
// atom it was split from. Type 2 marks a middle piece, so the group still needs other atoms that
// start and end it.
void Atom::SetSplitOpcode(std::unique_ptr<ETpuOpcode> opcode, const Atom* source, Atom* atom) {
    if (!opcode || opcode->State() != 0)
        Fatal("The opcode must be cracked");
    atom->atomKind = ATOM_OPCODE;
    atom->subInstrType = 2;
    atom->scopeName = source->scopeName;
    if (source->opcode)
        opcode->SetSourcePosition(source->opcode->SourceFile().c_str(), source->opcode->SourceLine(),
                                  source->opcode->SourcePosition());
    atom->opcode = std::move(opcode);
}

// Replaces an opcode by a tag that names the optimisation, then renumbers a neighbour so that the
// group still has one start and one end. The atom stays in the chain, and its paths are left
// alone.
void Atom::EliminateSubInstr(const char* note, Atom* atom, const char* optName) {
    std::string text = Printf("%s  [%d]", optName ? optName : "", static_cast<int>(g_eliminationCount++));
    if (note)
        text += Printf(" %s", note);
    const int32_t old = atom->subInstrType;
    // The position lives in the opcode, which is released below, so it is copied to the atom
    // first.
    if (atom->opcode) {
        atom->srcFile = atom->opcode->SourceFile();
        atom->srcLine = atom->opcode->SourceLine();
    }
    atom->atomKind = ATOM_TAG;
    atom->atomType = AT_ELIMINATED;
    atom->tagText = std::move(text);
    atom->opcode.reset();
    for (int32_t f = 0; f < kFlagCount; ++f)
        atom->m_regFlags[f] = 0;
    // Registers are cleared, but each variable is marked as read and written. The unused and busy
    // planes keep what they held.
    atom->VarPlane(kRead).set();
    atom->VarPlane(kWrite).set();
    // Tags may stand between the pieces of a group, so the search goes on to the next opcode in
    // the given direction.
    auto opcodeAtom = [](Atom* a, bool forward) {
        while (a && !a->IsOpcode())
            a = forward ? a->next : a->prev;
        return a;
    };
    // When the first piece goes, its successor takes over: a middle 2 becomes the new first 1, and
    // a last 3 is now alone and becomes 4. So 1, 2, 3 turns into 1, 3, and losing the first again
    // leaves 4.
    if (old == 1) {
        Atom* n = opcodeAtom(atom->next, true);
        if (n == nullptr || (n->subInstrType != 2 && n->subInstrType != 3))
            Fatal("Ill-Formed multiple sub-instr opcode");
        n->subInstrType = n->subInstrType == 2 ? 1 : 4;
    } else if (old == 3) {
        // The mirror case: a middle 2 becomes the new last 3, a first 1 becomes 4. Losing a middle
        // piece or a lone opcode changes no neighbour.
        Atom* p = opcodeAtom(atom->prev, false);
        if (p == nullptr || (p->subInstrType != 2 && p->subInstrType != 1))
            Fatal("Ill-Formed multiple sub-instr opcode");
        p->subInstrType = p->subInstrType == 2 ? 3 : 4;
    } else if (old != 2 && old != 4) {
        Fatal(
            "Not a one-sub-instruction opcode,\nneed to add logic to transform neighboring sub-instructions");
    }
    atom->subInstrType = 0;
}

// Turns the atom into a spacer in place, so the links of its neighbours stay valid. Routes to and
// from it are not touched.
void Atom::Eliminate(Atom* atom) {
    atom->atomKind = ATOM_TAG;
    atom->atomType = AT_SPACER;
    atom->labelName.clear();
}

void Atom::SetCodeLabel(int32_t type, const char* name, Atom* atom, const char* file, int32_t line) {
    atom->atomKind = ATOM_TAG;
    atom->atomType = AT_CODE_LABEL;
    atom->labelType = type;
    atom->labelName = name ? name : "";
    atom->srcFile = file ? file : "";
    atom->srcLine = line;
}

// Promotes a label made by SetCodeLabel. It needs a name, and it cannot also be a C function
// start; SetToCFuncStart refuses a thread start in the same way.
int32_t Atom::SetToThreadStart(Atom* atom) {
    if (!atom->IsLabel())
        Fatal("Non code label set to ThreadStart, Atom::SetToThreadStart();");
    if (atom->labelName.empty())
        Fatal("Bad atom atomType in function Atom::SetToThreadStart();");
    if (atom->IsCFuncStart())
        Fatal("Cannot set a C function to a thread");
    atom->atomType = AT_THREAD_START;
    return 0;
}

int32_t Atom::SetToCFuncStart(Atom* atom) {
    if (!atom->IsLabel())
        Fatal("Non code label set to ThreadStart, Atom::SetToCFuncStart();");
    if (atom->labelName.empty())
        Fatal("Bad atom atomType in function Atom::SetToCFuncStart();");
    if (atom->IsThreadStart())
        Fatal("Cannot set a thread start to a C function");
    atom->atomType = AT_CFUNC_START;
    return 0;
}

// May be called once per atom: a label list, name or table name from before is fatal. The labels
// are copied.
void Atom::SetDispatchStart(int32_t type, const char* name, const char* tableName, Atom* atom,
                            const std::vector<std::string>& labels) {
    if (atom->dispatchLabels || !atom->dispatchName.empty() || !atom->dispatchTableName.empty())
        Fatal("Dispatch labels already added to this atom");
    atom->atomKind = ATOM_TAG;
    atom->atomType = AT_DISPATCH_START;
    atom->dispatchType = type;
    atom->dispatchName = name ? name : "";
    atom->dispatchTableName = tableName ? tableName : "";
    atom->dispatchLabels = std::make_unique<std::vector<std::string>>(labels);
}

// A null text keeps the tagText already there, whereas an empty one clears it.
void Atom::SetTag(int32_t type, const char* text) {
    atomKind = ATOM_TAG;
    atomType = type;
    if (text)
        tagText = text;
}

// The three region getters are fatal on any other atom, so the caller must test for
// AT_SAVE_RESTORE_REGION first.
int32_t Atom::GetRegionType() const {
    if (!IsTagOf(AT_SAVE_RESTORE_REGION))
        Fatal("Bad tag start/end region paring, GetRegionType()");
    return regionType;
}

int32_t Atom::GetRegionOpenClose() const {
    if (!IsTagOf(AT_SAVE_RESTORE_REGION))
        Fatal("Bad tag start/end region paring, GetRegionType()");
    return regionOpenClose;
}

int32_t Atom::GetRegionSaveOrRestore() const {
    if (!IsTagOf(AT_SAVE_RESTORE_REGION))
        Fatal("Bad tag start/end region paring, GetRegionSaveOrRestore()");
    return regionSaveOrRestore;
}

// ------------------------------------------------------------------------------------------------
// Kind tests

bool Atom::IsFullOpcode() const {
    if (!IsOpcode())
        return false;
    if (subInstrType == 0)
        Fatal("Un-initialized opcode, Atom::IsFullOpcode();");
    // True for the atom that begins a group, whether it holds the whole opcode (4) or just the
    // first piece of a split one (1).
    return subInstrType == 1 || subInstrType == 4;
}

bool Atom::IsOpcodeEnd() const {
    if (!IsOpcode())
        return false;
    if (subInstrType == 0)
        Fatal("Un-initialized opcode, Atom::IsFullOpcode();");
    return subInstrType == 3 || subInstrType == 4;
}

// Walks back to the atom that begins the group, or returns this atom if there is none. From a tag
// between two opcodes, GroupFirst would give the earlier group and GroupLast the later one, which
// is why the callers here test for an opcode first.
const Atom* Atom::GroupFirst() const {
    const Atom* a = this;
    while (a && !(a->IsOpcode() && a->IsFullOpcode()))
        a = a->prev;
    return a ? a : this;
}

const Atom* Atom::GroupLast() const {
    const Atom* a = this;
    while (a && !(a->IsOpcode() && a->IsOpcodeEnd()))
        a = a->next;
    return a ? a : this;
}

bool Atom::GroupHasBranch() const {
    if (!IsOpcode())
        return false;
    const Atom* last = GroupLast();
    for (const Atom* a = GroupFirst(); a; a = a->next) {
        if (a->IsOpcode() && a->opcode && a->opcode->HasField(EIF_BCC))
            return true;
        // Tested after the atom itself, so that the last piece is examined too.
        if (a == last)
            break;
    }
    return false;
}

// Looks through all pieces of the atom's group, so it gives the same answer for each of them.
// Unlike GroupHasBranch, it is fatal for an atom that is not an opcode.
bool IsRamInOpcode(const Atom* atom) {
    if (atom == nullptr || !atom->IsOpcode())
        Fatal("non sub-instruction passed to IsRamInOpcode();");
    const Atom* last = atom->GroupLast();
    for (const Atom* a = atom->GroupFirst(); a; a = a->next) {
        if (a->IsOpcode() && a->opcode && etpu_fit::HasRamSubInstr(*a->opcode))
            return true;
        if (a == last)
            break;
    }
    return false;
}

// Returns 1 for an equal name, not 0 as strcmp would. An atom that is not a label and a null name
// both give 0.
int32_t Atom::CompareLabelName(const char* name) const {
    return IsLabel() && name && labelName == name ? 1 : 0;
}

// The opcode before has not ended its group (1 or 2) and the one after does not begin a new group,
// so the spacer splits one instruction.
bool Atom::IsSpacerInsideGroup() const {
    return IsTagOf(AT_SPACER) && prev && prev->IsOpcode() &&
           (prev->subInstrType == 1 || prev->subInstrType == 2) && next && next->IsOpcode() &&
           !next->IsFullOpcode();
}

// Preload values count only as 3 or not 3, so 1 and 2 are the same entry. Names are compared
// without regard to case.
bool Atom::IsSameEntry(int32_t preload, const char* name) const {
    return IsPreload() && ((entryPreload == 3) == (preload == 3)) && name &&
           strcasecmp(entryName.c_str(), name) == 0;
}

// ------------------------------------------------------------------------------------------------
// Paths

void Atom::AddPath(int32_t type, Atom* from, Atom* to, int32_t steps, Atom* value) {
    // Appends at the end, so the lists keep the order in which routes were added.
    auto append = [](ExePath*& list, ExePath* record) {
        ExePath** end = &list;
        while (*end)
            end = &(*end)->next;
        *end = record;
    };
    // Each half is allocated by the atom whose list it joins, because that atom frees it later,
    // perhaps into a different arena.
    append(from->outPaths, from->NewPath(type, from, to, steps, value, true));
    append(to->inPaths, to->NewPath(type, from, to, steps, value, false));
}

// Removes the first record whose far end matches; a second route between the same atoms stays.
// Walking by the address of the link lets the head be removed like any other record. Finding none
// is fatal, since the caller expected the route to exist.
void Atom::Unlink(ExePath*& list, const Atom* from, const Atom* to, bool isOut) {
    for (ExePath** p = &list; *p; p = &(*p)->next) {
        const Atom* end = isOut ? (*p)->to : (*p)->from;
        if (end != (isOut ? to : from))
            continue;
        if ((*p)->from != from || (*p)->to != to || (*p)->isOutRecord != (isOut ? 1 : 0))
            Fatal("Bad Remove Route encountered, not pointing right ???");
        ExePath* gone = *p;
        *p = gone->next;
        FreePath(gone);
        return;
    }
    Fatal("Bad Remove Route encountered, non exsistant???");
}

// Frees only this atom's halves. The mirrored records at its neighbours still point here until
// they are cleared too.
void Atom::ClearPaths() {
    FreePaths(inPaths);
    FreePaths(outPaths);
}

// The target comes first, the source second. Both halves are removed, so the two lists stay in
// step.
void Atom::RemoveRoute(Atom* to, Atom* from) {
    from->Unlink(from->outPaths, from, to, true);
    to->Unlink(to->inPaths, from, to, false);
}

int32_t Atom::CountInPaths() const {
    int32_t n = 0;
    for (const ExePath* p = inPaths; p; p = p->next)
        ++n;
    return n;
}

int32_t Atom::CountOutPaths() const {
    int32_t n = 0;
    for (const ExePath* p = outPaths; p; p = p->next)
        ++n;
    return n;
}

bool Atom::IsJoinWithReturn() const {
    if (!IsJoin())
        return false;
    for (const ExePath* p = inPaths; p; p = p->next)
        if (p->pathType == EP_RETURN)
            return true;
    return false;
}

bool Atom::HasOutPathTo(const Atom* to) const {
    for (const ExePath* p = outPaths; p; p = p->next)
        if (p->to == to)
            return true;
    return false;
}

namespace {
bool IsConditionalOpcode(const Atom* a) {
    return a && a->IsOpcode() && a->opcode && etpu_fit::ExecutesConditionally(*a->opcode);
}
} // namespace

// Recognises a conditional skip: a fork with one path straight to a join and one through a single
// conditional opcode that stands directly before that join. The two outputs are set only when the
// result is true.
bool Atom::GetForkDestinations(Atom*& branch, Atom*& join) const {
    if (CountOutPaths() != 2)
        return false;
    Atom* a = outPaths->to;
    Atom* b = outPaths->next->to;
    // Exactly one of the two successors must be a join, or it would be unclear which one is the
    // branch.
    if (a->IsJoin() == b->IsJoin())
        return false;
    Atom* j = a->IsJoin() ? a : b;
    Atom* other = a->IsJoin() ? b : a;
    if (!IsConditionalOpcode(other) || other->next != j)
        return false;
    branch = other;
    join = j;
    return true;
}

// The same pattern seen from the join. Here the conditional opcode must stand directly after the
// fork.
bool Atom::GetJoinSources(Atom*& branch, Atom*& fork) const {
    if (CountInPaths() != 2)
        return false;
    Atom* a = inPaths->from;
    Atom* b = inPaths->next->from;
    if (a->IsFork() == b->IsFork())
        return false;
    Atom* f = a->IsFork() ? a : b;
    Atom* other = a->IsFork() ? b : a;
    if (!IsConditionalOpcode(other) || other->prev != f)
        return false;
    branch = other;
    fork = f;
    return true;
}

bool Atom::IsJoinNotIfSkip() const {
    Atom* branch = nullptr;
    Atom* fork = nullptr;
    return IsJoin() && !GetJoinSources(branch, fork);
}

// ------------------------------------------------------------------------------------------------
// Resources

void Atom::CheckType(int32_t type) const {
    // The type becomes a shift count into a 64-bit word, so it is limited to 0 to 46 before any
    // bit is formed.
    if (type < 0 || type > 46)
        Fatal("Bad RESOURCE_TYPE");
}

Resource_Record Atom::GetRecord(int32_t type) const {
    CheckType(type);
    const uint64_t bit = uint64_t{1} << type;
    Resource_Record r;
    r.type = type;
    r.read = (m_regFlags[kRead] & bit) != 0;
    r.readUnused = (m_regFlags[kReadUnused] & bit) != 0;
    r.write = (m_regFlags[kWrite] & bit) != 0;
    r.writeUnused = (m_regFlags[kWriteUnused] & bit) != 0;
    r.busy = (m_regFlags[kBusy] & bit) != 0;
    return r;
}

// Stores all five flags, clearing those that are zero. To change one flag, start from GetRecord.
void Atom::SetRecord(const Resource_Record& r) {
    CheckType(r.type);
    const uint64_t bit = uint64_t{1} << r.type;
    const uint8_t flags[kFlagCount] = {r.read, r.readUnused, r.write, r.writeUnused, r.busy};
    for (int32_t f = 0; f < kFlagCount; ++f)
        m_regFlags[f] = flags[f] ? (m_regFlags[f] | bit) : (m_regFlags[f] & ~bit);
}

// The written bit of a combined register alone can mean a partial write, so its bytes are checked
// as well. RT_P is 24 bits wide: if bits 15 to 0 are written but RT_P_23_16 is not, the result is
// false.
bool Atom::IsRegFullyWritten(int32_t type) const {
    if (!IsWritten(type))
        return false;
    switch (type) {
    case RT_P:
        return IsWritten(RT_P_23_16) && IsWritten(RT_P_15_8) && IsWritten(RT_P_7_0);
    case RT_P_31_16:
        return IsWritten(RT_P_31_24) && IsWritten(RT_P_23_16);
    case RT_P_15_0:
        return IsWritten(RT_P_15_8) && IsWritten(RT_P_7_0);
    default:
        return true;
    }
}

bool Atom::IsRegIdle(int32_t type) const {
    const Resource_Record r = GetRecord(type);
    return !r.busy && !r.read && !r.write;
}

// Looks one step ahead only. An atom without successors gives true.
bool Atom::IsRegIdleAtSuccessors(int32_t type) const {
    for (const ExePath* p = outPaths; p; p = p->next)
        if (!p->to->IsRegIdle(type))
            return false;
    return true;
}

// The order of the tests matters: the combined states come before the single ones. Read, written
// and write-unused gives 5, where a later test would have given 0 or 3. Busy counts only when
// there is no access at all, and readUnused is ignored for an atom that also writes.
int32_t Atom::GetResourceState(const Resource_Record& r) {
    if (r.read && r.write && r.writeUnused)
        return 5;
    if (r.read && r.write)
        return 4;
    if (r.read && r.readUnused)
        return 1;
    if (r.read)
        return 0;
    if (r.write && r.writeUnused)
        return 3;
    if (r.write)
        return 2;
    if (r.busy)
        return 6;
    return 7;
}

// Returns 0 for a RAM access and 1 otherwise, with type then set to kNoResourceType. The first
// field that yields an access decides.
int32_t Atom::GetVarResourceType(int32_t& type, int32_t& addr, int32_t& size, bool& isRead) const {
    type = kNoResourceType;
    if (!IsOpcode() || !opcode)
        return 1;
    static constexpr struct {
        int32_t field;
        int32_t type;
    } kKinds[] = {
        {EIF_AID_6_0, RT_CHANNEL_VARS}, {EIF_AID_7_0, RT_GLOBAL_VARS}, {EIF_AID_6_0_ENGINE, RT_ENGINE_VARS}};
    for (const auto& k : kKinds)
        if (etpu_fit::GetRamAccess(k.field, *opcode, addr, size, isRead) == 0) {
            type = k.type;
            return 0;
        }
    return 1;
}

// Lists the registers that a preload or a channel read fills, one per call. The caller starts with
// step at 0 and repeats the call until it returns 1; step is advanced here.
int32_t Atom::GetPreloadInfo(int32_t& word, int32_t& reg, bool& isRead, int32_t& width, int32_t& step) const {
    ++step;
    reg = kNoResourceType;
    isRead = true;
    if (IsPreload()) {
        static constexpr struct {
            int32_t reg, byte, width;
        } kFills[] = {{RT_P_31_24, 0, 8}, {RT_P, 1, 24}, {RT_DIOB, 5, 24}};
        if (step < 1 || step > 3)
            return 1;
        const auto& f = kFills[step - 1];
        reg = f.reg;
        // Preload 3 reads 8 bytes further on. Step 3 then gives 5 + 8 = 13 for RT_DIOB, against 5
        // for the other preloads.
        word = f.byte + (entryPreload == 3 ? 8 : 0);
        width = f.width;
        return 0;
    }
    if (!IsOpcode() || !opcode || (step != 1 && step != 2))
        return 1;
    etpu_fit::RamInfo info;
    if (etpu_fit::GetRamReadInfo(*opcode, info) != 0 || info.kind != etpu_fit::RK_CHANNEL ||
        info.byteAddress < 0)
        return 1;
    const bool intoP = info.pd == EIV_PD_P;
    // A 32-bit read fills both parts of P, its top byte first.
    if (intoP && info.rsiz == EIV_RSIZ_INT32) {
        // A read at byte address 20 gives RT_P_31_24 from 20 with 8 bits in step 1, then RT_P from
        // 21 with 24 bits in step 2.
        const int32_t wordAddress = info.byteAddress & ~3;
        reg = step == 1 ? RT_P_31_24 : RT_P;
        word = step == 1 ? wordAddress : wordAddress + 1;
        width = step == 1 ? 8 : 24;
        return 0;
    }
    // Every other read fills one register, so the second step ends the list.
    if (step != 1)
        return 1;
    width = info.rsiz == EIV_RSIZ_INT8 ? 8 : info.rsiz == EIV_RSIZ_INT24 ? 24 : 32;
    word = info.byteAddress;
    reg = !intoP ? RT_DIOB : width == 8 ? RT_P_31_24 : width == 24 ? RT_P : kNoResourceType;
    return reg == kNoResourceType ? 1 : 0;
}

bool Atom::WritesChanInFunction() const {
    if (!IsWritten(RT_CHAN))
        return false;
    // A reload of the channel register is not counted as a change of channel.
    if (IsOpcode() && opcode && etpu_fit::IsChanReload(*opcode))
        return false;
    // Walking back, each function end met means that a whole function must be passed over before
    // the enclosing start. With an end, its start and then another start, the second start is the
    // one that counts. It gives false if it is marked sameChanFrameBase; outside any function the
    // result is true.
    int32_t skip = 0;
    for (const Atom* a = prev; a; a = a->prev) {
        if (a->IsTagOf(AT_FUNCTION_END)) {
            ++skip;
        } else if (a->IsTagOf(AT_FUNCTION_START)) {
            if (skip == 0)
                return a->sameChanFrameBase == 0;
            --skip;
        }
    }
    return true;
}

// Follows the paths from this write to see whether a return can use the value. A call's own write
// and writes in a restore region are excluded at the start.
bool Atom::RarWriteReachesReturn(const Optimizer& optimizer) const {
    if (!IsWritten(RT_RAR))
        Fatal("Expected an RAR-Write here");
    if ((IsOpcode() && opcode && opcode->HasValue(EIV_JC_CALL)) || optimizer.IsInRarRestoreRegion(this))
        return false;
    std::vector<const Atom*> work;
    std::vector<const Atom*> seen;
    for (const ExePath* p = outPaths; p; p = p->next)
        work.push_back(p->to);
    while (!work.empty()) {
        const Atom* a = work.back();
        work.pop_back();
        // Only joins are remembered: this stops loops that come back to one and keeps merged paths
        // from being followed twice.
        if (a->IsJoin()) {
            if (std::find(seen.begin(), seen.end(), a) != seen.end())
                continue;
            seen.push_back(a);
        }
        // A newer write replaces the value, so this path ends. The test comes before the one for a
        // return, so an atom that does both does not count.
        if (a->IsWritten(RT_RAR))
            continue;
        if (a->IsOpcode() && a->opcode &&
            (a->opcode->HasValue(EIV_RD_RETURN) || a->opcode->HasValue(EIV_RTN_RETURN)))
            return true;
        for (const ExePath* p = a->outPaths; p; p = p->next)
            work.push_back(p->to);
    }
    return false;
}

int32_t Atom::GetRegResourceState(int32_t type, int32_t& state) const {
    CheckType(type);
    // Only types 15 to 43 have a register state. For the rest, state is kNoResourceState and the
    // result is 1.
    if (type < 15 || type > 43) {
        state = kNoResourceState;
        return 1;
    }
    state = GetResourceState(GetRecord(type));
    return 0;
}

Resource_Record Atom::GetVarRecord(int32_t word, int32_t index) const {
    const size_t i = static_cast<size_t>(word) * kVarRecordsPerWord + static_cast<size_t>(index);
    Resource_Record r;
    r.type = kVarTypes[index];
    r.read = VarFlag(kRead, i);
    r.readUnused = VarFlag(kReadUnused, i);
    r.write = VarFlag(kWrite, i);
    r.writeUnused = VarFlag(kWriteUnused, i);
    r.busy = VarFlag(kBusy, i);
    return r;
}

void Atom::SetVarRecord(int32_t word, int32_t index, const Resource_Record& r) {
    const size_t i = static_cast<size_t>(word) * kVarRecordsPerWord + static_cast<size_t>(index);
    const uint8_t flags[kFlagCount] = {r.read, r.readUnused, r.write, r.writeUnused, r.busy};
    // Writing a zero over a zero is skipped, because VarPlane would allocate the planes for
    // nothing.
    for (int32_t f = 0; f < kFlagCount; ++f)
        if (flags[f] != 0 || VarFlag(f, i))
            VarPlane(f)[i] = flags[f] != 0;
}

// An 8-bit or 24-bit access reports its one record, a 32-bit access combines two. If VarSpan
// refuses the address or size, the result is 1 and state is left unchanged.
int32_t Atom::GetVarResourceState(int32_t addr, char space, int32_t& state, int32_t size) const {
    size_t first = 0;
    int32_t count = 0;
    if (!VarSpan(addr, space, size, first, count))
        return 1;
    const int32_t word = static_cast<int32_t>(first / kVarRecordsPerWord);
    const int32_t index = static_cast<int32_t>(first % kVarRecordsPerWord);
    const int32_t high = GetResourceState(GetVarRecord(word, index));
    if (count == 1) {
        state = high;
        return 0;
    }
    const int32_t low = GetResourceState(GetVarRecord(word, index + 1));
    auto either = [&](int32_t s) { return high == s || low == s; };
    if (high == low)
        state = high;
    else if (either(0) || either(2))
        state = 2;
    else if (either(1))
        state = 1;
    else if (either(3))
        state = 3;
    else if (either(6))
        state = 6;
    else
        state = high;
    return 0;
}

// A 32-bit variable counts only if both of its parts are unused. An access that VarSpan refuses
// gives false, so it is not taken for a dead write.
bool Atom::IsVarWriteUnused(int32_t addr, char space, int32_t size) const {
    size_t first = 0;
    int32_t count = 0;
    if (!VarSpan(addr, space, size, first, count))
        return false;
    for (int32_t k = 0; k < count; ++k)
        if (!VarFlag(kWriteUnused, first + static_cast<size_t>(k)))
            return false;
    return true;
}

void Atom::SetVarAccess(int32_t addr, char space, int32_t size, bool isWrite) {
    size_t first = 0;
    int32_t count = 0;
    if (!VarSpan(addr, space, size, first, count))
        return;
    for (int32_t k = 0; k < count; ++k) {
        const size_t i = first + static_cast<size_t>(k);
        // A write is first recorded as unused as well, and stays so until that flag is cleared. An
        // access that VarSpan refuses leaves no mark.
        if (isWrite) {
            VarPlane(kWrite)[i] = true;
            VarPlane(kWriteUnused)[i] = true;
        } else {
            VarPlane(kRead)[i] = true;
        }
    }
}

// Allocates the record on first use, even if the caller only reads the plane. Busy has a record of
// its own; the other flags share one, indexed by flag, so kBusy must remain the highest flag.
Atom::Var_Plane& Atom::VarPlane(int32_t flag) {
    if (flag == kBusy) {
        if (!m_varBusy)
            m_varBusy = NewRecord<Var_Plane>(nullptr);
        return *m_varBusy;
    }
    if (!m_varFlags)
        m_varFlags = NewRecord<Var_Flags>(nullptr);
    return m_varFlags->planes[flag];
}

void Atom::MarkAllVarsReadWritten() {
    VarPlane(kRead).set();
    VarPlane(kWrite).set();
}

void Atom::CopyVarStates(const Atom& from) {
    if (this == &from)
        return;
    // A missing record means that no flag is set, so a source without one frees ours. If both
    // exist, the memory is reused; otherwise the copy comes from this atom's own arena.
    auto copy = [this](auto*& to, const auto* record) {
        if (!record)
            FreeRecord(to);
        else if (to)
            *to = *record;
        else
            to = NewRecord(record);
    };
    copy(m_varFlags, from.m_varFlags);
    copy(m_varBusy, from.m_varBusy);
}

void Atom::MergeVarStates(const Atom& from) {
    if (this == &from)
        return;
    // Flags are only added, not cleared. A missing source record has nothing to add, and skipping
    // it avoids allocating planes here.
    if (from.m_varFlags)
        for (int32_t f = 0; f < kBusy; ++f)
            VarPlane(f) |= from.m_varFlags->planes[f];
    if (from.m_varBusy)
        VarPlane(kBusy) |= *from.m_varBusy;
}

// True only if one atom uses just RT_P and the other just RT_P_31_24. If either atom uses both
// parts or neither, the result is false.
bool PHalvesDisjoint(const Atom& a, const Atom& b) {
    auto uses = [](const Atom& x, int32_t t) { return x.IsRead(t) || x.IsWritten(t); };
    auto pOnly = [&](const Atom& x) { return uses(x, RT_P) && !uses(x, RT_P_31_24); };
    auto highOnly = [&](const Atom& x) { return uses(x, RT_P_31_24) && !uses(x, RT_P); };
    return (pOnly(a) && highOnly(b)) || (highOnly(a) && pOnly(b));
}

// ------------------------------------------------------------------------------------------------
// Texts

namespace {

std::string DisassembledText(const ETpuOpcode& opcode) {
    constexpr int32_t kLines = 8;
    constexpr size_t kLineSize = 512;
    std::vector<char> storage(kLines * kLineSize, '\0');
    char* lines[kLines];
    for (int32_t i = 0; i < kLines; ++i)
        lines[i] = storage.data() + static_cast<size_t>(i) * kLineSize;
    const int32_t count = opcode.DisAsmChild(lines, kLines, nullptr, nullptr, kLineSize, nullptr);
    std::string text;
    // The count is checked against kLines as well, so a larger result cannot read past the line
    // array.
    for (int32_t i = 0; i < count && i < kLines; ++i) {
        if (i > 0)
            text += "<br>";
        text += lines[i];
    }
    return text;
}

} // namespace

std::string Atom::GetSubInstHtmlText(const Analyses_Settings& settings) const {
    if (!IsOpcode() || !opcode)
        Fatal("Call of non opcode to Atom::GetSubInstHtmlText();");
    std::string text = DisassembledText(*opcode);
    const std::string& read = ReadText();
    // The text first read shows no change.
    if (!read.empty() && read != text && !settings.Is("HtmlAnalysesFilterElOps", "Full"))
        text += "<br><span class=ChangedCode>" + read + "</span>";
    return text;
}

// Cracks the stored word again on first request and keeps the text. Since it works from
// m_readWord, it shows the opcode as first read even after the atom's opcode was changed or
// eliminated.
const std::string& Atom::ReadText() const {
    if (m_readPending) {
        ETpuOpcode read;
        ReadOpcode(read, m_readWord, false);
        m_readText = DisassembledText(read);
        if (m_readText.size() > 1024)
            m_readText.resize(1024);
        m_readPending = false;
    }
    return m_readText;
}

void Atom::SetReadText(std::string text) {
    m_readText = std::move(text);
    // Without this, the next ReadText would overwrite the given text with the disassembly of the
    // stored word.
    m_readPending = false;
}

std::string Atom::GetText(const Analyses_Settings& settings) const {
    // The opcode is tested first; the later cases are for atoms that hold none.
    if (opcode)
        return GetSubInstHtmlText(settings);
    if (IsPreload())
        return Printf("%s:  Preload=%s", entryName.c_str(), entryPreload == 3 ? "HI" : "LO");
    if (!IsTag() || atomType == AT_SPACER)
        return "&nbsp;";
    switch (atomType) {
    case AT_ELIMINATED:
        // The opcode is gone by now, but ReadText can still rebuild what it was.
        return tagText + "<br><small>" + ReadText() + "</small>";
    case AT_VERIFY_END:
        return Printf("%s&nbsp; %s%s%s%s %d -- > %d", "Optimization Verify End", "&nbsp;", "&nbsp;", "&nbsp;",
                      "&nbsp;", static_cast<int>(verifyCountPre), static_cast<int>(verifyCountPost));
    case AT_DISPATCH_START: {
        static constexpr const char* kTypes[] = {
            "COD Switch",  "ZELT Constant Lookup", "ZELT Jump Table",    nullptr,
            "ZELT Pragma", "ZELT C Switch",        "ZELT C State Switch"};
        // Types 10 to 16 map to entries 0 to 6, so 12 gives "ZELT Jump Table". Type 13 has a null
        // entry and is shown as unknown, like a type outside the range.
        const char* type = dispatchType >= 10 && dispatchType <= 16 && kTypes[dispatchType - 10]
                               ? kTypes[dispatchType - 10]
                               : "??? UNKNOWN ???";
        std::string text = "Dispatch Start " + dispatchName + " (" + type + ")";
        if (dispatchLabels)
            for (const std::string& label : *dispatchLabels)
                text += "<br>\n" + Display(label, 48);
        return text;
    }
    case AT_SAVE_RESTORE_REGION: {
        static constexpr const char* kRegions[] = {"",        "RAR",        "local var",
                                                   "non vol", "StackFrame", "StateBase"};
        const char* openClose = regionOpenClose == 1 ? "Open" : regionOpenClose == 2 ? "Close" : "";
        const char* region = regionType >= 1 && regionType <= 5 ? kRegions[regionType] : "";
        const char* saveRestore = regionSaveOrRestore == 1   ? "save"
                                  : regionSaveOrRestore == 2 ? "restore"
                                                             : "";
        return std::string(openClose) + " " + region + " " + saveRestore + " region: " + tagText;
    }
    default:
        break;
    }
    // Guards the table lookup that follows.
    if (atomType < 0 || atomType >= kAtomTypeCount)
        return "&nbsp;";
    std::string text = g_atomTypeTable[atomType].name;
    if (!tagText.empty())
        text += ":  " + Display(tagText, 1023);
    return text;
}

// Column 11 lists the sources of the atom's paths, 12 its own number and 13 the targets.
// notSequential is only ever set to true, so the caller must clear it beforehand.
std::string Atom::GetTempInfo(int32_t column, bool& notSequential, const Analyses_Settings& settings) const {
    std::string text;
    if (column == 12) {
        text = Printf("%d", static_cast<int>(atomNumber));
    } else if (column == 11 || column == 13) {
        const bool in = column == 11;
        // For atom 10 the sequential neighbour is 9 in column 11 and 11 in column 13; any other
        // number sets notSequential.
        const int32_t neighbour = atomNumber + (in ? -1 : 1);
        int32_t n = 0;
        for (const ExePath* p = in ? inPaths : outPaths; p; p = p->next, ++n) {
            const Atom* other = in ? p->from : p->to;
            // Numbers are grouped in pairs, as in "4,5, 6,7", which gives the cell a place to
            // wrap.
            if (n > 0)
                text += n % 2 == 1 ? "," : ", ";
            text += Printf("%d", static_cast<int>(other->atomNumber));
            if (other->atomNumber != neighbour)
                notSequential = true;
            // Steps and path types are shown only for outgoing paths.
            if (in)
                continue;
            if (settings.Is("HtmlAnalysesPathingIndexes", "FullAndClks") && p->pathSteps != 0)
                text += Printf(".<small>(%d)</small>", static_cast<int>(p->pathSteps));
            else if (settings.Is("HtmlAnalysesPathingIndexes", "FullAndType") && p->pathType != EP_NEXT)
                text += Printf("<small>-%s </small>", g_exePathTypeTable[p->pathType].shortName);
        }
    }
    return text.empty() ? "&nbsp;" : text;
}

std::string Atom::GetOpcodeFieldTypeStr(int32_t column) const {
    if (!IsOpcode() || !opcode)
        return "&nbsp;";
    switch (column) {
    case 7:
        return etpu_fit::HasAluSubInstr(*opcode) ? "a" : "&nbsp;";
    case 8:
        return etpu_fit::HasRamSubInstr(*opcode) ? "R" : "&nbsp;";
    case 9:
        return etpu_fit::HasFlowSubInstr(*opcode) ? "S" : "&nbsp;";
    case 10:
        return etpu_fit::HasChannelSubInstr(*opcode) ? "C" : "&nbsp;";
    default:
        return "&nbsp;";
    }
}
