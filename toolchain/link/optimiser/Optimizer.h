#pragma once
// The one optimiser of a link: it owns the atom chain that the object reader builds through the
// link-time operations, places it in code memory and answers the position and region queries.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/File_Name.h"
#include "toolchain/link/optimiser/Atom.h"
#include "toolchain/link/optimiser/Atom_Arena.h"
#include "toolchain/link/optimiser/Wctl.h"

class Analyses_Settings;
class AtomGroup;
class AtomStack;
class SystemConfig;
class SymbolType;
class ETpuLinker;
struct Resource;
struct Stat_Row_Template;
struct Preload_Start;

// The tables the start-up check looks at; a test hands in broken copies.
struct Optimizer_Tables {
    const Resource* resources;
    size_t resourceCount;
    const Resource_String_Row* resourceStrings;
    size_t resourceStringCount;
    const Stat_Row_Template* statRows;
    size_t statRowCount;
    const Atom_Type_Row* atomTypes;
    size_t atomTypeCount;
    const Exe_Path_Type_Row* pathTypes;
    size_t pathTypeCount;
};
Optimizer_Tables BuiltInOptimizerTables();

class Optimizer;

// One row of the pass-function table: a pass returns 0 when it changed the code, 1 when it found nothing.
using Opt_Pass = int32_t (*)(Optimizer&);
struct Opt_Func_Row {
    int32_t id;
    Opt_Pass pass;
    int32_t repeatLimit; // runs back to back in one sweep; 0 means one
    int32_t sweepMask;
};
const Opt_Func_Row* BuiltInOptFuncRows(size_t& count);

// What the driver rebuilds after a pass changed the code, each 0 on success: the paths after a pass
// that changes the flow, the resource records and their three analyses after every change.
struct Opt_Rebuilds {
    Opt_Pass pathing;
    Opt_Pass readWrites;
    Opt_Pass initialUnused;
    Opt_Pass busyUnused;
    Opt_Pass volatiles;
};
Opt_Rebuilds DefaultOptRebuilds();

// What the object reader keeps of the directives it is reading.
struct Reader_State {
    int32_t dispatchType = 0;
    std::string dispatchName;
    std::string dispatchTableName;
    std::vector<std::string> dispatchLabels;
    std::string atomicRegionName; // empty outside atomic regions
};

class Optimizer {
public:
    Optimizer(ETpuLinker& linker, const Analyses_Settings& settings,
              const Optimizer_Tables& tables = BuiltInOptimizerTables());
    ~Optimizer();
    Optimizer(const Optimizer&) = delete;
    Optimizer& operator=(const Optimizer&) = delete;

    Atom* First() const { return m_first; }
    Atom* Last() const { return m_last; }
    Atom* Append();
    Atom* InsertNewAtomBefore(Atom* pos);
    Atom* InsertNewAtomAfter(Atom* pos);

    // Link-time atoms.
    int32_t AddOpcodeAtomLinkTime(uint32_t value, const char* scopeName, const char* srcFile, int32_t srcLine,
                                  bool forced);
    int32_t ForceFormatLinkTime(const char*& message, const char* formatName);
    int32_t AddLabelAtomLinkTime(int32_t labelType, const char* name, const char* srcFile, int32_t srcLine);
    int32_t AddTagAtomLinkTime(const char* text, int32_t type);
    int32_t AddLoopIterationsLinkTime(const char* srcFile, int32_t count, int32_t srcLine);
    int32_t OpenSaveRestoreRegionLinkTime(const char* name, int32_t regionType, int32_t saveOrRestore);
    int32_t OpenTaggedRegionLinkTime(const char* name, int32_t type, const char* srcFile, int32_t srcLine);
    int32_t CloseTaggedRegionLinkTime(const char* name);
    int32_t AddOptVerifyEndLinkTime(const char* srcFile, int32_t srcLine, int32_t countPre,
                                    int32_t countPost);
    int32_t AddDispatchTagLinkTime();
    int32_t AssignAtomicGroupName();
    int32_t SetUnitProducerId(int32_t id);
    // Turns the optimisation off for the unit being read: 1 when no unit has begun.
    int32_t SetUnitOptDisableBit(int32_t id);
    int32_t AddPreloadAtom(const char* labelName, const char* entryName, int32_t preload, bool numberNow);

    // Placement.
    int32_t Locate(uint32_t entryTableBase, uint32_t entryAreaStart, uint32_t entryAreaStop,
                   uint32_t codeSize, int32_t& opcodeCount);
    int32_t LocateWithCodImport(uint32_t codeStart, uint32_t neededStart, bool nonZeroEntryBase,
                                uint32_t codeSize, int32_t& opcodeCount);
    // Resolves the label and symbol references of every opcode; 1 when one could not be resolved.
    int32_t Fixup();

    // Checks around imported .COD code, and references to data addresses.
    // Each state switch names its own state enumeration; 1 after reporting the first that does not.
    int32_t CheckStateSwitchEnums();
    // The state enumeration a state switch's dispatch tag names, looked up from the switch's scope.
    const SymbolType* FindStateSwitchEnum(const Atom* tag) const;
    int32_t CheckCodGlobalRange(uint32_t rangeStart, uint32_t rangeEnd);
    int32_t InsertCodSourceFileBreaks();
    bool IsDataAddressReferenced(int32_t address, bool engineRelative) const;
    // Some code of the class, or one of its preloads, uses its channel frame at that address.
    bool IsChanFrameSymUsed(const char* className, int32_t frameAddress) const;
    void RelocateDataSymbolRefs(int32_t oldAddress, int32_t newAddress, bool engineRelative);

    // Positions and labels.
    // The next opcode after the cursor (none: from the head), at the position of its flow sub-instruction.
    int32_t GetNextOpcodeLine(const Atom*& cursor, int32_t& codeAddr, int32_t& line,
                              File_Name& srcFile) const;
    int32_t FindLabelSrcPos(int32_t& line, const char* labelName, int32_t& codeAddr,
                            File_Name& srcFile) const;
    int32_t FindTagSrcPos(int32_t atomType, int32_t& line, const char* text) const;
    bool GetThreadStartPosition(File_Name& srcFile, const Atom* atom, int32_t& line) const;
    bool FunctionStartsWithCode(const Atom* atom) const;
    Atom* GetThreadsFirstTagMem(Atom* start) const;

    // Region queries.
    int32_t FindNearestAtomOfTypes(const Atom* atom, int32_t typeA, int32_t typeB, const Atom*& up,
                                   const Atom*& down) const;
    bool IsInCoherentRegion(const Atom* atom) const;
    bool IsInVolatileRegion(const Atom* atom) const;
    int32_t FindRegionBounds(const Atom* atom, const Atom*& close, const Atom*& open) const;
    // The type, save or restore and name of the enclosing Save/Restore Region; 1 when none encloses it.
    int32_t GetRegionInfo(const Atom* atom, int32_t& regionType, int32_t& saveOrRestore,
                          std::string& name) const;
    bool IsSameRegion(const Atom* a, const Atom* b) const;
    bool IsRestoreRegionOfType(const Atom* atom, int32_t regionType) const;
    bool IsInRarRestoreRegion(const Atom* atom) const;
    bool IsInCoherentPair(const Atom* atom) const;
    int32_t GetLoopIterations(Atom* join, int32_t& count) const;

    // Walks of the chain.
    // Every atom takes the next number of the link's counter, in chain order.
    void NumberAtoms();
    // The next atom after the cursor (none: from the head) that begins an opcode, with its word, address
    // and source position; 1 at the end of the chain.
    int32_t GetNextOpcodeInfo(const Atom*& cursor, uint32_t& word, int32_t& codeAddr, std::string& srcFile,
                              int32_t& srcLine) const;
    // The same walk without the word, for passes that need only where each opcode lies and came from:
    // putting a word together again is most of the walk's cost.
    int32_t GetNextOpcodeSource(const Atom*& cursor, int32_t& codeAddr, std::string& srcFile,
                                int32_t& srcLine) const;
    // The first label tag of that exact name.
    const Atom* FindLabelAtom(const char* name) const;
    // The opcodes between a Dispatch Start tag and the label downstream, minus one; 1 when the label is
    // missing or not downstream.
    int32_t GetDispatchDeltaMem(const Atom* dispatch, const char* label, int32_t& delta) const;

    const ETpuLinker& Linker() const { return m_linker; }

    // The driver. A broken table is fatal with its text; the built-in one is built at start-up.
    void BuildOptFuncTable(const Opt_Func_Row* rows, size_t count);
    const std::vector<Opt_Func_Row>& OptFuncRows() const { return m_optFuncs; }
    // The nine sweeps; 1 when a rebuild after a pass failed.
    int32_t RunOptimizations();
    // Removes the code of the opcode atom on behalf of optimisation id.
    int32_t EliminateSubInstr(Atom* atom, int32_t id, bool fixFlush, const char* note);
    // A pass that keeps the flow removed a branch all the same: the driver rebuilds the paths after it.
    void MarkPathsStale() { m_pathsStale = true; }
    bool IsOptDisabledInUnit(const Atom* atom, int32_t id) const;
    Opt_Rebuilds rebuilds = DefaultOptRebuilds();

    // Preparation and the checks around optimisation.
    int32_t MarkCFuncStarts();
    // 1 when an opcode with a forced format was found (it stays whole).
    int32_t SplitOpcodesToSubInstrs();
    void SetSubInstrTypes(Atom* first, Atom* last);
    int32_t WarnHardCodedOpcodes();
    int32_t CheckCFunctionExits();
    // Stage 0 before optimisation, 1 after; 1 when a count differs.
    int32_t VerifyOpcodeReduction(int32_t stage);

    // The preparation before the first pathing, and the first pathing: 1 when the code cannot be analysed.
    int32_t PrepareForAnalysis();

    // Traversal.
    int32_t CountOpcodes() const;
    // From a sub-instruction atom, the first atom of the opcode before its own; none at the head.
    Atom* GetPrevOpcodesFirstSubInstrMem(const Atom* atom) const;
    // The next atom after the cursor (none: from the head) that begins an opcode.
    int32_t GetNextOpcodeAtom(Atom*& cursor) const;
    Atom* GroupEnd(Atom* start) const;

    // Pathing.
    int32_t InsertCallReturnLabels();
    int32_t InsertLabelSpacers();
    void MarkOptDisableRegions();
    bool IsInsideRegion(const Atom* atom) const;
    bool IsBoundaryBetween(const Atom* up, const Atom* down) const;
    bool IsBadBoundaryTraversed(const Atom* from, const Atom* to) const;
    int32_t BuildPathing();
    void AddExePath(Atom* value, Atom* from, int32_t cost, Atom* to, int32_t type);
    int32_t ConnectToNextOpcode(Atom* from);
    // Labels for the plain branch addresses and jump tables of imported .COD code (26746, 21090, 21863).
    int32_t ResolveCodDispatches(int32_t codeStart);
    void ReportCod(const Atom* atom, int32_t id, const char* text);
    // An ALU write of the return address register that a return can see: 49213.
    int32_t CheckRarWrites();
    int32_t CheckStructuredReturns();
    int32_t CheckCallReentrance();
    int32_t MarkMduOperations();
    void DiagCheckAtomMemChain() const;

    // Resource analyses: the read and write marks of every atom, then the unused, busy and volatile
    // marks over the paths. Each 0 on success.
    int32_t BuildResourceRdWrs();
    // The read and write marks of every atom without the log line (the driver logs its own).
    int32_t RebuildResourceStates();
    int32_t BuildResourceStates(Atom* atom);
    int32_t BuildResources();
    int32_t InitUnusedMarks();
    int32_t BuildBusyAndUnused();
    int32_t BuildResourceVolatiles();
    // The bytes the last busy analysis held in its saved states at their peak (they are freed together).
    size_t resourceStatePeakBytes = 0;

    // Redundant loads and register moves. Each pass: 0 when it changed the code, 1 otherwise.
    int32_t OptRedundantLoad();
    int32_t OptRegRegDownstream();
    int32_t OptRegRegUpstream();
    // 0 when every way up from the move leads to a writer of sr that can write dr (48: none) instead, with
    // the move's flag sampling and size override; the writers are added once each.
    int32_t FindUpstreamWriters(Atom* move, int32_t sr, int32_t dr, int32_t flags, int32_t asce,
                                std::vector<Atom*>& writers);
    // The branch that took the move's flags takes them from the new source: V and C were always 0.
    int32_t OptRegRegUpStreamSeqIf_C_V_FalseFixup(Atom* flowAtom);
    // 0 when every read of oldReg in the live range that starts at the atom can read newReg instead;
    // unless testOnly, the reads are changed and newReg marked busy along the range.
    int32_t SwitchRegisterDownstream(Atom* start, int32_t oldReg, int32_t newReg, bool testOnly);
    // Removes the re-reads of the word that reg holds after the load, downstream of from; 0 when any went.
    int32_t FindRedundantReads(Atom* load, Atom* from, int32_t reg, int32_t space, int32_t address,
                               int32_t& changeCount);

    // Register tracking: what each register holds along the paths, and the loads, moves and immediates
    // that it makes redundant. 0 when it changed the code, 1 otherwise.
    int32_t OptRegTrack();

    // The preload choice: an open preload takes the pair (LO or HI) that serves more kinds of the
    // channel-frame reads its thread makes; the preload atom and every entry of the thread get it. It
    // changes no instruction and always returns 1.
    int32_t OptPreload();
    // The reads of each start's walk, into the records (one per start, in the order of the starts).
    void CollectChanFrameReads(std::vector<Preload_Start>& starts);
    void ChoosePreloads(std::vector<Preload_Start>& starts);

    // The disable tests of the passes that merge or redirect code (IsOptDisabled) and of those that move
    // it (IsOptDisabledInRegion).
    bool IsOptDisabled(const Atom* down, const Atom* up, const Atom* atom, int32_t id) const;
    bool IsOptDisabledInRegion(const Atom* atom, const Atom* up, const Atom* down, int32_t id) const;
    bool IsOptDisabledInRegionOrAtomic(const Atom* atom, const Atom* up, const Atom* down, int32_t id) const;
    // Single-path steps: none at a join or fork; a null atom is unrecoverable.
    Atom* GetUpstreamAtom(const Atom* atom) const;
    Atom* GetDownstreamAtom(const Atom* atom) const;
    Atom* GetDownstreamOpcodeAtom(const Atom* atom) const;
    // The join label that follows a conditionally executed opcode, as the pathing puts it there.
    Atom* AddAsceJoinLabel(Atom* conditional);

    // Region removal, and the passes that fill delay slots, drop return-address saves and guard
    // coherent pairs; each pass 0 when it changed the code.
    int32_t EliminateRegion(Atom* startTag, int32_t id, int32_t& counter);
    void DecrementSaveState(const Atom* open, const Atom* close);
    int32_t OptRarChunk();
    int32_t OptFlush();
    int32_t FlushUpward(Atom* branch);
    int32_t FlushDownward(Atom* branch);
    int32_t OptCoherencyFixup();

    // Fork, join and flow optimisations. Each pass gives 0 when it changed the code, 1 when not.
    // The next opcode atom of a segment (downward from a fork destination, upward from a join source);
    // gotos and calls on the way are stepped over and counted in flowSteps. 1 when the segment ends.
    int32_t NextSegmentOpcode(Atom*& cursor, bool upward, int32_t& flowSteps) const;
    // The number of leading (downward) or trailing (upward) opcodes both segments share.
    int32_t CompareSegments(Atom* a, Atom* b, bool upward, Atom* forkOrJoin, Atom* seq) const;
    // 1 when the two opcodes may change places.
    int32_t OptForkJoinIsPassable(const Atom* upper, const Atom* lower) const;
    bool IsInDispatchTable(const Atom* atom) const;
    // Follows single paths to the first opcode atom: a whole END "end" (kind 1) or flushed return (0).
    bool LeadsToWholeOpcode(const Atom* atom, int32_t kind) const;
    int32_t OptFork();
    int32_t OptOneFork(Atom* fork);
    int32_t OptJoin();
    int32_t OptOneJoin(Atom* join);
    int32_t OptGotoShortCut();
    int32_t OptDispatchDoubleJump();
    int32_t OptPatternSet1();
    int32_t OptPatternSet2();
    // Removes the loads of a constant whose readers can take the constant instead; 0 when any went.
    int32_t OptimizeImmediates();

    // Stranded code, stranger joins and useless writes. Each pass: 0 when it changed the code, 1 otherwise.
    int32_t OptStranded();
    int32_t OptStrangerJoin();
    int32_t OptUselessWrite();
    // The code between the opcode that starts at up and the join list forbids moving the list up into it.
    bool IsRoadBlock(Atom* up, const AtomStack& list) const;
    // An atom of the list in the first two opcodes after a Coherent Start carries a RAM field.
    bool HasCoherentRamSubInstr(const AtomStack& list) const;
    // While set, Stranger Join only joins channel sub-instructions into the opcode right before them; its
    // first run clears it.
    uint8_t strangerJoinMode = 1;

    // Worst-case thread length, on the placed chain with its paths.
    int32_t AnalyzeWctl();
    // Fills the start's pairs and status (figures stay -17 when the walk stops).
    int32_t ComputeThreadLength(Atom* start);
    // Sets the flag when the second start is shorter; 1 when neither pair is known for both.
    int32_t CompareThreadLengths(Atom* first, Atom* second, bool& secondShorter);
    // Iterator over the grouped results (index starts at -1); 1 after the last.
    int32_t DiscoverThreadLength(int32_t& index, Wctl_Entry& out) const;
    int32_t GetAverageWctl(float& steps, float& rams) const;
    int32_t FindThreadWctl(int32_t& rams, int32_t& status, int32_t& steps, const char* name) const;
    Wctl_Settings wctl;

    // ---- The HTML analyses file and the optimisation report.
    // A statistics table: rows in the order of their first cell, each value one more column.
    struct Stat_Cell {
        int32_t index = 0;
        std::string title;
        const char* firstClass = "";
        const char* otherClass = "";
        std::string value; // at most 99 characters
    };
    using Stat_Row = std::deque<Stat_Cell>; // a deque: a returned cell stays put while rows grow
    using Stat_List = std::deque<Stat_Row>;
    // What both stages keep for one thread, C function or source file, and for the whole build.
    struct Html_Kept {
        std::string initial, optimised;
        Stat_List stats;
    };
    // A page being written; the first failed write or close is remembered.
    struct Html_Stream {
        std::FILE* file = nullptr;
        bool failed = false;
        void Write(const std::string& text);
        // 0 when every write and the close succeeded; the stream is closed either way.
        int32_t Close();
        ~Html_Stream();
    };

    static Stat_Cell* AddStat(Stat_List& list, int32_t index, const char* key);
    static Stat_Cell* HtmlAddStatStr(const char* text, Stat_List& list, int32_t index, const char* key);
    static int32_t WriteStatTable(std::string& out, const Stat_List& list, const char* heading,
                                  bool statisticsFor);
    static void WriteHtmlCell(const char* cls, const char* value, std::string& out, bool twoColumns,
                              bool demangle, bool bold);
    static void FormatIndentedKey(std::string& out, int32_t depth, const char* name);
    // Appended to row keys and then grown, so that rows of the same visible name stay apart.
    static int32_t commentCounter;
    // Opens the path (a failure leaves the stream closed) and writes the page head.
    static void WriteHtmlHead(const char* title, Html_Stream& stream, const char* path);
    static std::string HtmlPageHead(const char* title);
    // 0, or 1 after error 59585 when the file could not be opened or written.
    int32_t WriteAnalysesHtml(const char* path, const char* title, const SystemConfig* config);
    int32_t WriteThreadLengthTable(std::string& out) const;
    int32_t WriteWorstCaseLatencyTable(std::string& out, const SystemConfig* config) const;
    int32_t WriteSourceFileInfo(std::string& out) const;
    // 0 with the largest stack depth of any thread, 1 after warning 54071.
    int32_t WriteCallTree(std::string& out, int32_t& maxStack);
    // 0 with the stack size in bytes, 1 when the call tree could not be worked out. Without analyses and
    // optimisation, a link whose functions use the stack gets the default 0x100 bytes and warning 22053.
    int32_t GetStackSize(int32_t& size);

    int32_t CollectThreadStats(int32_t stage);
    int32_t WriteOptimizationReport(const char* path, const char* title);
    int32_t HtmlTable(std::string& out, const char* title, const AtomGroup& group, int32_t stage);
    int32_t BuildTableColumns(std::vector<Resource>& columns, const AtomGroup& group) const;
    void HideUnusedRegisterColumns(std::vector<Resource>& columns, const AtomGroup& group) const;
    struct Group_Stats {
        std::string name;
        int32_t opcodes = 0, subInstrs = 0, chan = 0, ram = 0, au = 0, seq = 0, fields = 0, busy = 0,
                wasted = 0, efficiencySum = 0;
        float average = 0;
    };
    void GetGroupStats(const char* name, const AtomGroup& group, Group_Stats& stats);
    void AddGroupStats(Stat_List& list, const char* name, const Group_Stats& stats, const char* stage);
    static void WriteHtmlTitleTable(const char* name, std::string& out);
    static void FormatVariableHeader(std::string& out, const char* text);
    // The kept texts and lists of each tag, and those of the whole build.
    std::deque<Html_Kept> htmlKept;
    Html_Kept htmlBuild;         // the tables, and the statistics without the library
    Stat_List htmlBuildLibStats; // the statistics of the whole build
    // The header texts of the variable columns of the table being built.
    mutable std::deque<std::string> htmlColumnTexts;
    bool stackWarned = false;       // 54071, once a run
    bool hugeBuildReported = false; // 66695, once a run

    Reader_State reader;
    const Analyses_Settings& settings;

private:
    Atom* NewAtom();
    // The next atom after the cursor (none: from the head) that begins an opcode; the cursor moves to it.
    const Atom* NextOpcodeStart(const Atom*& cursor) const;
    // The enumerator of that name visible from the scope block of that label, or none.
    const SymbolType* EnumeratorInScope(const std::string& scopeName, const std::string& name) const;

    bool IsOptLogOn() const;
    void ClassifyWctlRequests();
    bool LookupForcedWctl(Atom* start);
    int32_t MarkReachablePaths(Atom* start);
    void CheckLoopIterationPragmas(bool after);
    void AddWctlResult(const Wctl_Result& entry);
    void CollectWctlResults();
    void ApplyWctlExclusions();
    void SummarizeWctlResults();
    void VerifyWctlRequests();
    void ReportWarningAt(const Atom* atom, int32_t id, const char* text);
    int32_t m_walkCounter = 0;
    // Reports an analysis problem at the atom's position.
    void ReportAt(const Atom* atom, int32_t id, const std::string& text);
    int32_t PathOpcode(Atom* start, std::vector<Atom*>& doubleSeconds);
    int32_t ConnectReturnsOfCFunction(Atom* ret, Atom* hopOff, bool flushed);
    Atom* HopOffPoint(Atom* start, Atom* end, bool flushed, bool& bad);

    ETpuLinker& m_linker;
    std::vector<Opt_Func_Row> m_optFuncs;
    int32_t m_asceJoinLabels = 0;
    // The first label tag of each name, made at the start of each pathing.
    std::unordered_map<std::string, Atom*> m_labelIndex;
    Atom* PathLabel(const std::string& name) const;
    // The first label tag of that name.
    Atom* LabelNamed(const std::string& name) const;
    bool m_reentranceChecked = false;
    bool m_pathsStale = false;
    // Every atom of the chain, in the order they were made.
    Atom_Arena m_arena;
    Atom* m_first = nullptr;
    Atom* m_last = nullptr;
};

// The text of the nearest Function Start tag upstream of the atom: for a mangled name, the class that
// owns the function. Empty when there is none.
std::string FindFunctionStartName(const Atom* atom);
