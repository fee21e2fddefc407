#pragma once
// One element of the linked program: a whole opcode or one of its sub-instructions, a preload entry, a
// label or a tag that marks a position. The linker holds the whole program as one chain of atoms; the
// optimiser, the thread-length analysis, placement and the reports all work on it.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/etpu/ETpuOpcode.h"

class Analyses_Settings;
class Atom;
class AtomStack;
class Atom_Arena;
class ETpuLinker;
class Optimizer;

enum Atom_Kind : int32_t { ATOM_NONE = 0, ATOM_PRELOAD = 1, ATOM_OPCODE = 2, ATOM_TAG = 3 };

enum Atom_Type : int32_t {
    AT_INVALID = 0,
    AT_NEW_UNIT = 1,
    AT_END_UNIT = 2,
    AT_BREAKABLE = 3,
    AT_SOURCE_FILE_BREAK = 4,
    AT_COD_START = 5,
    AT_COD_STOP = 6,
    AT_FUNCTION_START = 7,
    AT_FUNCTION_END = 8,
    AT_SAVE_RESTORE_REGION = 9,
    AT_BLOCK_START = 10,
    AT_BLOCK_END = 11,
    AT_COHERENT_START = 12,
    AT_COHERENT_END = 13,
    AT_VOLATILE_START = 14,
    AT_VOLATILE_END = 15,
    AT_DISPATCH_START = 16,
    AT_DISPATCH_END = 17,
    AT_SPACER = 18,
    AT_CODE_LABEL = 19,
    AT_THREAD_START = 20,
    AT_CFUNC_START = 21,
    AT_ELIMINATED = 22,
    AT_VERIFY_BEGIN = 23,
    AT_VERIFY_END = 24,
    AT_LOOP_ITERATIONS = 25,
    AT_OPT_DISABLE_BEGIN = 26,
    AT_OPT_DISABLE_END = 27,
    AT_INLINE_ASM_BEGIN = 28,
    AT_INLINE_ASM_END = 29,
    AT_OPT_BOUNDARY = 30,
    AT_UNKNOWN_REGION_START = 31,
    AT_UNKNOWN_REGION_END = 32,
};
inline constexpr int32_t kAtomTypeCount = 33;

struct Atom_Type_Row {
    int32_t type;
    const char* name;
};
extern const Atom_Type_Row g_atomTypeTable[kAtomTypeCount];

enum Exe_Path_Type : int32_t {
    EP_INVALID = 0,
    EP_NEXT = 1,
    EP_END = 2,
    EP_RETURN = 3,
    EP_GOTO = 4,
    EP_COND_GOTO = 5,
    EP_CALL = 6,
    EP_COND_CALL = 7,
    EP_DISPATCH_CALL = 8,
    EP_DISPATCH_JUMP = 9,
};
inline constexpr int32_t kExePathTypeCount = 10;

struct Exe_Path_Type_Row {
    int32_t value;
    const char* shortName;
};
extern const Exe_Path_Type_Row g_exePathTypeTable[kExePathTypeCount];

// The states of a resource record, in the order they are tested.
inline constexpr int32_t kResourceStateCount = 8;
inline constexpr int32_t kNoResourceState = 8;
inline constexpr int32_t kNoResourceType = 48;
struct Resource_String_Row {
    int32_t state;
    const char* text;
    const char* htmlClass;
};
extern const Resource_String_Row g_resourceStringTable[kResourceStateCount];

// Each check is fatal with its table's text at the first row out of place.
void CheckResourceStringTable(const Resource_String_Row* rows, size_t count);
void CheckAtomTypeTable(const Atom_Type_Row* rows, size_t count);
void CheckExePathTypeTable(const Exe_Path_Type_Row* rows, size_t count);

enum Resource_Type : int32_t {
    RT_P = 15,
    RT_DIOB = 16,
    RT_RAR = 32,
    RT_CHAN = 31,
    RT_P_31_16 = 35,
    RT_P_15_0 = 36,
    RT_P_31_24 = 37,
    RT_P_23_16 = 38,
    RT_P_15_8 = 39,
    RT_P_7_0 = 40,
    RT_CHANNEL_VARS = 44,
    RT_GLOBAL_VARS = 45,
    RT_ENGINE_VARS = 46,
};

enum Resource_Flag : int32_t { RF_READ, RF_READ_UNUSED, RF_WRITE, RF_WRITE_UNUSED, RF_BUSY };

struct Resource_Record {
    int32_t type = 0;
    uint8_t read = 0;
    uint8_t readUnused = 0;
    uint8_t write = 0;
    uint8_t writeUnused = 0;
    uint8_t busy = 0;
};

// One possible transfer of control. Each path is two records, one in each end's list.
struct ExePath {
    ExePath(int32_t pathType, Atom* from, Atom* to, int32_t pathSteps, Atom* pathValue, bool isOut);

    // A call, or a goto or dispatch jump into a global fragment, that ends at a C function's start.
    // A call of a C function, or a goto or dispatch jump into a global fragment, whose destination is a
    // C-function start.
    bool IsCFuncEntry(const ETpuLinker& linker) const;

    Atom* from;
    Atom* to;
    int32_t isOutRecord;
    ExePath* next = nullptr;
    int32_t pathSteps;
    int32_t reserved = 0;
    int32_t pathType;
    Atom* pathValue;
    int32_t walkMark = -1;
    uint8_t macBusyWait = 0;
};

// The counters of the whole link.
extern int32_t g_atomNumber;
extern int32_t g_eliminationCount;

class Atom {
public:
    static constexpr int32_t kRamWords = 256;
    static constexpr int32_t kVarRecordsPerWord = 6;

    Atom();
    ~Atom();
    Atom(const Atom&) = delete;
    Atom& operator=(const Atom&) = delete;

    // Chain links. Either end of the chain may be pos; the caller keeps its first and last pointers.
    static void InsertAfter(Atom* pos, Atom* atom);
    static void InsertBefore(Atom* pos, Atom* atom);

    // Kinds.
    static int32_t SetOpcode(uint32_t value, const char* scope, Atom* atom, const char* srcFile,
                             int32_t srcLine, bool forced, const Analyses_Settings& settings);
    // The atom takes over an opcode split off the source's: position 2 until the caller sets the run's.
    static void SetSplitOpcode(std::unique_ptr<ETpuOpcode> opcode, const Atom* source, Atom* atom);
    static void EliminateSubInstr(const char* note, Atom* atom, const char* optName);
    static void Eliminate(Atom* atom);
    static void SetCodeLabel(int32_t labelType, const char* name, Atom* atom, const char* srcFile,
                             int32_t srcLine);
    static int32_t SetToThreadStart(Atom* atom);
    static int32_t SetToCFuncStart(Atom* atom);
    static void SetDispatchStart(int32_t dispatchType, const char* dispatchName,
                                 const char* dispatchTableName, Atom* atom,
                                 const std::vector<std::string>& labels);
    void SetTag(int32_t type, const char* text);
    int32_t GetRegionType() const;
    int32_t GetRegionOpenClose() const;
    int32_t GetRegionSaveOrRestore() const;

    // Kind tests.
    bool IsOpcode() const { return atomKind == ATOM_OPCODE; }
    bool IsPreload() const { return atomKind == ATOM_PRELOAD; }
    bool IsTag() const { return atomKind == ATOM_TAG; }
    bool IsTagOf(int32_t type) const { return atomKind == ATOM_TAG && atomType == type; }
    bool IsFullOpcode() const;
    bool IsOpcodeEnd() const;
    bool IsWholeOpcode() const { return IsOpcode() && subInstrType == 4; }
    bool IsMovedAtom() const { return movedSubInstr != 0 && !IsTagOf(AT_ELIMINATED); }
    bool IsThreadStart() const { return IsTagOf(AT_THREAD_START); }
    bool IsCFuncStart() const { return IsTagOf(AT_CFUNC_START); }
    bool IsThreadOrCFuncStart() const { return IsThreadStart() || IsCFuncStart(); }
    bool IsLabel() const { return IsTag() && atomType >= AT_CODE_LABEL && atomType <= AT_CFUNC_START; }
    bool IsOptVerifyTag() const { return IsTagOf(AT_VERIFY_BEGIN) || IsTagOf(AT_VERIFY_END); }
    bool IsRealTag() const { return IsTag() && atomType != AT_SPACER; }
    int32_t CompareLabelName(const char* name) const;
    bool IsSpacerInsideGroup() const;
    bool IsSameEntry(int32_t preload, const char* name) const;
    // The atoms that start and end the opcode group of an opcode atom (tags may lie between them).
    const Atom* GroupFirst() const;
    const Atom* GroupLast() const;
    // An atom of the opcode group branches on a condition.
    bool GroupHasBranch() const;
    // The variable of the opcode's RAM access is volatile, or, without one found, the opcode lies in an
    // indirect volatile access region. Only for opcode atoms, with their RAM fields in the minimal form.
    bool IsVolatile(const Optimizer& optimizer) const;

    // Paths.
    static void AddPath(int32_t pathType, Atom* from, Atom* to, int32_t pathSteps, Atom* pathValue);
    static void RemoveRoute(Atom* to, Atom* from);
    // Frees every path record of the atom (the other ends keep theirs: clear every atom).
    void ClearPaths();
    ExePath* MutableOutPaths() { return outPaths; }
    ExePath* MutableInPaths() { return inPaths; }
    const ExePath* InPaths() const { return inPaths; }
    const ExePath* OutPaths() const { return outPaths; }
    int32_t CountInPaths() const;
    int32_t CountOutPaths() const;
    bool IsFork() const { return CountOutPaths() >= 2; }
    bool IsJoin() const { return CountInPaths() >= 2; }
    bool IsJoinWithReturn() const;
    bool HasOutPathTo(const Atom* to) const;
    bool GetForkDestinations(Atom*& branch, Atom*& join) const;
    bool GetJoinSources(Atom*& branch, Atom*& fork) const;
    bool IsJoinNotIfSkip() const;

    // Register records.
    Resource_Record GetRecord(int32_t type) const;
    void SetRecord(const Resource_Record& record);
    bool IsRead(int32_t type) const { return GetRecord(type).read != 0; }
    bool IsReadUnused(int32_t type) const { return GetRecord(type).readUnused != 0; }
    bool IsWritten(int32_t type) const { return GetRecord(type).write != 0; }
    bool IsWriteUnused(int32_t type) const { return GetRecord(type).writeUnused != 0; }
    bool IsBusy(int32_t type) const { return GetRecord(type).busy != 0; }
    bool IsRegFullyWritten(int32_t type) const;
    // One of the five flags of a register record (Resource_Flag).
    bool GetResourceFlag(int32_t type, int32_t flag) const;
    // Every register the first writes the second reads, and every one the second reads but Chan the
    // first writes.
    static bool WritesMatchReads(const Atom& first, const Atom& second);
    bool IsRegIdle(int32_t type) const;
    bool IsRegIdleAtSuccessors(int32_t type) const;
    int32_t GetRegResourceState(int32_t type, int32_t& state) const;
    static int32_t GetResourceState(const Resource_Record& record);
    // The variable kind of the opcode's RAM access (44 channel frame, 45 global, 46 engine-relative)
    // with its byte address, size and direction; 1 when the opcode has none.
    int32_t GetVarResourceType(int32_t& type, int32_t& addr, int32_t& size, bool& isRead) const;
    // One register that the atom fills from its channel frame per call (step counts the calls, start it
    // at 0): a preload fills P_31_24, P and Diob in turn, an opcode's channel-frame read the register it
    // reads into. 1 when the step fills nothing.
    int32_t GetPreloadInfo(int32_t& word, int32_t& reg, bool& isRead, int32_t& width, int32_t& step) const;
    // The atom moves the channel frame away from the one its function was entered with.
    bool WritesChanInFunction() const;
    // For an atom that writes RAR: a return is reached from it before RAR is written again.
    bool RarWriteReachesReturn(const Optimizer& optimizer) const;

    // Redundant register moves: 0 when the flags a move samples may come from elsewhere; consumer is the
    // flow atom that reads them, or none.
    static int32_t FindFlagConsumer(Atom* move, Atom*& consumer);

    // Variable records, by byte address, space character ('-' global, '.' engine, else channel frame) and
    // size (8, 24 or 32).
    Resource_Record GetVarRecord(int32_t word, int32_t index) const;
    void SetVarRecord(int32_t word, int32_t index, const Resource_Record& record);
    int32_t GetVarResourceState(int32_t addr, char space, int32_t& state, int32_t size) const;
    bool IsVarWriteUnused(int32_t addr, char space, int32_t size) const;
    void SetVarAccess(int32_t addr, char space, int32_t size, bool isWrite);
    void MarkAllVarsReadWritten();
    void CopyVarStates(const Atom& from);
    void MergeVarStates(const Atom& from);

    // Opcode groups, trial edits, joins and transfers. The trial edits try the edit on a fitted copy and
    // always put the atom's own opcode back; mind the polarities: IsNewDstOk, IsNewSrcOk and IsImmediateOk
    // give 1 when the edit is acceptable, TrySetAsce and FitsWithGroup 0 when it fits.
    // The sub-instructions of the atom's group as one cracked opcode; 1 when they do not combine.
    static int32_t CombineGroup(const Atom* atom, ETpuOpcode& out);
    static int32_t FitsWithGroup(const Atom* atom, const ETpuOpcode& opcode);
    // dryRun: only the trial; otherwise a value that fits is then set on the atom's own opcode.
    static int32_t TrySetAsce(int32_t asceValue, Atom* atom, bool dryRun);
    // flagValue and asceValue 0 when not asked for; dst 48 keeps the destination.
    static int32_t IsNewDstOk(int32_t flagValue, int32_t dst, Atom* atom, int32_t asceValue);
    // The register the opcode reads now (bus) replaced by src.
    static int32_t IsNewSrcOk(Atom* atom, int32_t bus, int32_t src);
    // The register bus read replaced by the constant value; label, when not null, is the label whose
    // address the constant is.
    static int32_t IsImmediateOk(Atom* atom, uint32_t value, int32_t bus, const ETpuSymbolRef* label);
    static bool SameFlagSource(const Atom* atom, int32_t regA, int32_t regB);
    // The edit (0 when it could be made) tried on a fitted copy in the atom's place: 1 when it could and
    // the group still fits with it.
    using Opcode_Edit = int32_t (*)(ETpuOpcode& opcode, const void* context);
    static int32_t IsEditOk(Atom* atom, Opcode_Edit edit, const void* context);
    static bool IsJoinAble(const AtomStack& list, Atom* first);
    static int32_t JoinSubInstrGroupToOpcode(const AtomStack& list, Atom* first, int32_t& noFlushOut,
                                             Optimizer& optimizer);
    static void CollectAtomicGroup(Atom* atom, AtomStack& list);
    static void CollectJoinGroup(AtomStack& list, Atom* atom);
    // Both move the source's sub-instruction into a new atom and leave a placeholder in the source.
    static Atom* TransferSubInstr1(Atom* last, Atom* source, int32_t& noFlushOut, Optimizer& optimizer);
    static Atom* TransferSubInstr2(Atom* source, Atom* pos, const char* srcFile, int32_t srcLine, bool before,
                                   Optimizer& optimizer);

    // The removal tests of Useless Write. DisableUselessWrites switches off the unused destination writes
    // and flag sampling of the opcode atom (they stay off); true when its ALU operation is then dead.
    static bool IsUselessSelfMove(const Atom* atom);
    static bool DisableUselessWrites(Atom* atom, const Optimizer& optimizer);
    static bool IsUselessRamAccess(const Atom* atom);

    // Report texts; none has a length limit.
    std::string GetText(const Analyses_Settings& settings) const;
    std::string GetSubInstHtmlText(const Analyses_Settings& settings) const;
    // The opcode's text as first read; disassembled when first asked, since most links never ask.
    const std::string& ReadText() const;
    void SetReadText(std::string text);
    std::string GetTempInfo(int32_t column, bool& notSequential, const Analyses_Settings& settings) const;
    std::string GetOpcodeFieldTypeStr(int32_t column) const;

    // What the walks of the chain read comes first, so that it lies in the atom's first two cache lines
    // (an arena starts each atom on a line); the rest in the design's order.
    Atom* next = nullptr;
    Atom* prev = nullptr;
    std::unique_ptr<ETpuOpcode> opcode;

private:
    enum { kRead, kReadUnused, kWrite, kWriteUnused, kBusy, kFlagCount };
    ExePath* inPaths = nullptr;
    ExePath* outPaths = nullptr;

public:
    int32_t atomNumber = -1;
    int32_t codeAddr = -1;
    int32_t atomKind = ATOM_NONE;
    int32_t subInstrType = 0;
    int32_t atomType = AT_INVALID;

private:
    uint64_t m_regFlags[kFlagCount] = {};
    struct Var_Flags;
    Var_Flags* m_varFlags = nullptr;
    std::bitset<kRamWords* kVarRecordsPerWord>* m_varBusy = nullptr;
    Atom_Arena* m_arena = nullptr; // none: the heap

public:
    int32_t regionType = 0;
    int32_t regionOpenClose = 0;
    int32_t regionSaveOrRestore = 0;
    int32_t optDisRegionState = 0;
    std::string tagText;
    std::string labelName;
    mutable std::string m_readText;
    uint32_t m_readWord = 0;
    mutable bool m_readPending = false;
    uint8_t movedSubInstr = 0;
    int32_t verifyCountPre = -1;
    int32_t verifyCountPost = -1;
    std::unique_ptr<std::vector<std::string>> dispatchLabels;
    std::string dispatchTableName;
    std::string dispatchName;
    int32_t dispatchType = 0;
    std::string scopeName;
    // A path, not a File_Name: a File_Name holds a fixed buffer of over 2 KB.
    std::string srcFile;
    int32_t srcLine = -3;
    int32_t producerId = 0;
    int32_t entryPreload = 0;
    std::string entryName;
    int32_t labelType = 0;
    void* threadStats[3] = {};
    int32_t groupIndex = 0;
    uint32_t optDisableMask = 0;
    std::string atomicGroupName;
    int32_t wctlValues[4] = {-17, -17, -17, -17};
    int32_t wctlFlags = 1;
    uint8_t mduStart = 0;
    int32_t loopIterations = -18;
    Atom* loopJoinAtom = nullptr;
    uint8_t sameChanFrameBase = 0;
    uint8_t macBusyWaitBranch = 0;
    // The busy analysis reached the atom: only then do its unused marks tell anything.
    uint8_t busyWalkReached = 0;

private:
    static constexpr size_t kVarRecords = kRamWords * kVarRecordsPerWord;

public:
    // The bytes of resource records an atom holds once its variable records are made.
    static constexpr size_t kRecordBytes = sizeof(uint64_t) * kFlagCount + kVarRecords * kFlagCount / 8;

private:
    friend class Resource_Analysis;
    friend class Atom_Arena;
    // A path record of the list of this atom, and its freeing.
    ExePath* NewPath(int32_t type, Atom* from, Atom* to, int32_t steps, Atom* value, bool isOut);
    void FreePath(ExePath* path);
    void FreePaths(ExePath*& list);
    void Unlink(ExePath*& list, const Atom* from, const Atom* to, bool isOut);
    void CheckType(int32_t type) const;
    const ExePath* OnlyOtherPath(const ExePath* list, const ExePath* first) const;

    // The resource flags as bit planes: one plane per flag, one bit per record. The 1536 variable records
    // take 960 bytes, made when a flag is first set: most atoms of most links never get one, and
    // untouched memory is what a large link spends its time on. The busy plane is made apart from the
    // four that the atom's own accesses set: the busy walk marks every atom that a variable is live
    // across, few of which access one. An atom of an arena takes them from it.
    using Var_Plane = std::bitset<kVarRecords>;
    struct Var_Flags {
        Var_Plane planes[kBusy];
    };
    bool VarFlag(int32_t flag, size_t record) const {
        if (flag == kBusy)
            return m_varBusy && (*m_varBusy)[record];
        return m_varFlags && m_varFlags->planes[flag][record];
    }
    Var_Plane& VarPlane(int32_t flag);

    template <class Record> Record* NewRecord(const Record* from);
    template <class Record> void FreeRecord(Record*& record);
};

// An atom of the opcode group of the opcode atom has a RAM sub-instruction.
bool IsRamInOpcode(const Atom* atom);

// True when one atom uses P and not P_31_24 while the other uses P_31_24 and not P.
bool PHalvesDisjoint(const Atom& a, const Atom& b);

// The sub-instructions of the opcode atoms of the list, oldest first, as one cracked opcode; 1 when they
// do not combine.
int32_t CombineAtomList(const AtomStack& list, ETpuOpcode& out);
// 0 when the sub-instruction atom candidate may become part of the opcode that starts at first.
int32_t JoinSubInstrToOpcode(const Atom* first, const Atom* candidate);
// The sub-instruction atom candidate may be moved across the code that starts at first.
bool IsPassable(const Atom* first, const Atom* candidate);
