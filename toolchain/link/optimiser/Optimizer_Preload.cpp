// The preload choice: a thread whose entries leave the preload open gets the pair of channel-frame
// words (LO: words 0 and 1, HI: words 2 and 3) that serves more kinds of the reads it makes, so that
// register tracking can later drop those reads. Only the preload atom and the entry words change.

#include <cstdint>
#include <string>
#include <vector>

#include "common/Screen.h"
#include "engine/etpu/ETpuTables.h"
#include "toolchain/fitting/ETpuQueries.h"
#include "toolchain/fitting/EntryTableZelt.h"
#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/optimiser/Atom.h"
#include "toolchain/link/optimiser/Optimizer.h"
#include "toolchain/link/optimiser/Path_Walk.h"

struct Chan_Frame_Read {
    const Atom* atom;
    int32_t size; // bits: 32, 24 or 8
    int32_t byteAddress;
    bool afterChanChange; // the channel may have changed before the read
};

struct Preload_Start {
    Atom* start;
    std::vector<Chan_Frame_Read> reads;
};

namespace {

constexpr int32_t kPreloadId = 0;
constexpr int32_t kPreloadLo = 2;
constexpr int32_t kPreloadHi = 3;
constexpr int32_t kFrameWords = 128;

int32_t ReadSize(int32_t rsiz) {
    return rsiz == EIV_RSIZ_INT32 ? 32 : rsiz == EIV_RSIZ_INT8 ? 8 : 24;
}

class Preload_Walker {
public:
    struct State {
        Preload_Start* record = nullptr;
        bool afterChanChange = false;
    };
    using Saved = State;

    explicit Preload_Walker(std::vector<Preload_Start>& starts) : m_starts(starts) {}

    void Begin(State& s, Atom* start) {
        s.afterChanChange = false;
        if (m_next >= m_starts.size() || m_starts[m_next].start != start) {
            TheScreen().InternalError("No more thread starts, but yes thread starts???", "");
            s.record = nullptr;
            return;
        }
        s.record = &m_starts[m_next++];
    }
    void Apply(State& s, Atom* atom) {
        if (!atom->IsOpcode() || !atom->opcode)
            return;
        if (atom->WritesChanInFunction())
            s.afterChanChange = true;
        etpu_fit::RamInfo info;
        if (s.record != nullptr && etpu_fit::GetRamReadInfo(*atom->opcode, info) == 0 && !info.zero &&
            info.kind == etpu_fit::RK_CHANNEL && info.byteAddress >= 0)
            s.record->reads.push_back({atom, ReadSize(info.rsiz), info.byteAddress, s.afterChanChange});
    }
    void EnterCFunction(State& s) { s.afterChanChange = true; }
    // The callee is not walked, and it may have written the channel register.
    void AfterCall(State& s) { s.afterChanChange = true; }
    void Forget(State& s) { s.afterChanChange = true; }
    void Save(Saved& out, const State& s) { out = s; }
    void Restore(State& s, const Saved& in) { s = in; }
    void Merge(State& s, const Saved& in) { s.afterChanChange = s.afterChanChange || in.afterChanChange; }

private:
    std::vector<Preload_Start>& m_starts;
    size_t m_next = 0;
};

// Reads by size and word, before and after a possible change of channel.
struct Read_Count_Table {
    int32_t before[3][kFrameWords];
    int32_t after[3][kFrameWords];

    static int32_t Table(int32_t size) { return size == 8 ? 0 : size == 24 ? 1 : 2; }
    void Clear() { *this = Read_Count_Table(); }
    bool Has(int32_t size, int32_t word) const { return before[Table(size)][word] > 0; }
};

// The kinds of read each pair serves: 32, 8 and 24 bits of the word P gets, 24 bits of diob's.
int32_t Score(const Read_Count_Table& counts, int32_t firstWord) {
    return int32_t{counts.Has(32, firstWord)} + int32_t{counts.Has(8, firstWord)} +
           int32_t{counts.Has(24, firstWord)} + int32_t{counts.Has(24, firstWord + 1)};
}

// An entry that asks for the first pair shares its preload atom with the thread's open entries; the
// thread's code may rely on what that pair preloads.
bool HasEntryWithLo(const EntryTableZelt& tables, const std::string& thread) {
    Entry_Record_Info info;
    for (int32_t counter = kEntryIteratorStart; tables.GetNextEntryRecord(counter, info) == 0;)
        if (info.preload == ENTRY_PRELOAD_FIRST_PAIR && info.thread != nullptr && thread == info.thread)
            return true;
    return false;
}

} // namespace

int32_t Optimizer::OptPreload() {
    std::vector<Atom*> atoms;
    Path_Walk<Preload_Walker>::CollectStarts(m_first, atoms);
    std::vector<Preload_Start> starts;
    starts.reserve(atoms.size());
    for (Atom* a : atoms)
        starts.push_back({a, {}});
    CollectChanFrameReads(starts);
    ChoosePreloads(starts);
    return 1;
}

void Optimizer::CollectChanFrameReads(std::vector<Preload_Start>& starts) {
    std::vector<Atom*> atoms;
    atoms.reserve(starts.size());
    for (const Preload_Start& s : starts)
        atoms.push_back(s.start);
    Preload_Walker walker(starts);
    Path_Walk<Preload_Walker> walk(m_linker, walker);
    Preload_Walker::State state;
    walk.Run(atoms, state);
}

void Optimizer::ChoosePreloads(std::vector<Preload_Start>& starts) {
    Read_Count_Table counts;
    for (Preload_Start& s : starts) {
        counts.Clear();
        for (const Chan_Frame_Read& r : s.reads) {
            if (r.byteAddress >= 4 * kFrameWords)
                TheScreen().Unrecoverable("Invalid address", "");
            int32_t(&table)[3][kFrameWords] = r.afterChanChange ? counts.after : counts.before;
            ++table[Read_Count_Table::Table(r.size)][r.byteAddress / 4];
        }
        Atom* preload = s.start;
        if (!preload->IsPreload() || preload->entryPreload == kPreloadLo ||
            preload->entryPreload == kPreloadHi)
            continue;
        if (IsOptDisabledInUnit(preload, kPreloadId) || IsInsideRegion(preload))
            continue;
        const int32_t choice = Score(counts, 2) > Score(counts, 0) ? kPreloadHi : kPreloadLo;
        // The thread's label, reached without a fork or a join: otherwise the thread has other ways in,
        // whose preloads this one cannot speak for.
        for (const Atom* a = preload; a->CountOutPaths() == 1;) {
            const Atom* next = a->OutPaths()->to;
            if (next->IsJoin())
                break;
            if (next->IsLabel()) {
                if (HasEntryWithLo(m_linker.target.entryTables, next->labelName))
                    break;
                preload->entryPreload = choice;
                // By the exact label, as the entry fix-up binds each entry to its thread.
                m_linker.target.entryTables.SetThreadEntriesPreload(next->labelName.c_str(), choice);
                break;
            }
            a = next;
        }
    }
}
