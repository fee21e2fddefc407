// The test tree's linker: ZELT_link's entry with every pass as built, which after filling the code
// image prints what the pass left: the layout results, the code blocks and every word of the image, each
// line starting with "DUMP ", and the eliminations each optimisation counted. After the thread-length
// analysis it also prints the result list and every step the placed chain's paths allow from one opcode
// address to the next.
//
// Its own options, never ZELT_link's: -nilUnusedAluDst sets to nil, before the image is filled, every
// ALU destination whose write the resource analysis marks unused, and prints each one it changed. The
// image then holds what the marks claim changes nothing, for the simulator to prove. -nilUsedAluDst
// does the same to the destinations whose write is used, to show that such a change is seen.

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/etpu/ETpuTables.h"
#include "toolchain/fitting/ETpuFit.h"
#include "toolchain/fitting/ETpuQueries.h"
#include "toolchain/fitting/ETpuTransform.h"
#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/Link_Process.h"
#include "toolchain/link/Linker_Main.h"
#include "toolchain/link/optimiser/Atom.h"
#include "toolchain/link/optimiser/Optimizer.h"
#include "toolchain/link/optimiser/Wctl.h"

namespace {

enum class Nil_Mode { none, unused, used };
Nil_Mode g_nilMode = Nil_Mode::none;

// Whether the cracked opcode fits a format, without the fitting's diagnostic: here not fitting is an
// answer. The fields go into a fresh opcode as the fitting takes them.
bool FitsQuietly(const ETpuOpcode& opcode) {
    ETpuOpcode fresh;
    const char* message = nullptr;
    for (int32_t f = 1; f < kETpuFieldCount; ++f) {
        if (!opcode.HasField(f))
            continue;
        const ETpuFieldSlot& slot = opcode.Slot(f);
        const int32_t result = slot.value == EIV_BBS_IMM
                                   ? fresh.SetFieldValueAndConst(EIV_BBS_IMM, slot.raw, message)
                               : slot.value != 0 ? fresh.SetFieldValue(slot.value, message)
                                                 : fresh.SetFieldConst(f, slot.raw, message);
        if (result != 0)
            return false;
        if (const ETpuSymbolRef* label = opcode.GetFieldSymbol(f))
            fresh.SetFieldSymbol(f, std::make_unique<ETpuSymbolRef>(*label));
    }
    return etpu_fit::FitDefault(fresh) == 0;
}

// The registers (15 to 46) that the analysis marks the opcode as writing, on an atom of its own.
uint64_t WrittenRegisters(Optimizer& optimizer, const ETpuOpcode& opcode) {
    Atom alone;
    alone.atomKind = ATOM_OPCODE;
    alone.subInstrType = 4;
    alone.opcode = std::make_unique<ETpuOpcode>(opcode);
    optimizer.BuildResourceStates(&alone);
    uint64_t written = 0;
    for (int32_t type = 15; type <= 46; ++type)
        if (alone.IsWritten(type))
            written |= uint64_t{1} << type;
    return written;
}

// An ALU destination goes to nil when every register its write fills is marked unused on the atom (or,
// asked for the used ones, when one of them is not) and the opcode still fits with it; the atom's marks
// stay as the analysis left them.
void NilAluDestinations(Optimizer& optimizer, bool used) {
    for (Atom* a = optimizer.First(); a; a = a->next) {
        if (!a->IsOpcode() || !a->opcode || a->opcode->IsOpcodeForced() ||
            !etpu_fit::HasAluSubInstr(*a->opcode) || !a->opcode->HasField(EIF_ABD) ||
            a->opcode->HasValue(EIV_ABD_NIL))
            continue;
        auto edited = std::make_unique<ETpuOpcode>(*a->opcode);
        const char* message = nullptr;
        edited->ClearField(EIF_ABD);
        if (edited->SetFieldValue(EIV_ABD_NIL, message) != 0)
            continue;
        const uint64_t gone = WrittenRegisters(optimizer, *a->opcode) & ~WrittenRegisters(optimizer, *edited);
        bool unused = gone != 0;
        for (int32_t type = 15; type <= 46 && unused; ++type)
            if ((gone >> type & 1) != 0 && !a->IsWriteUnused(type))
                unused = false;
        if (gone == 0 || unused == used)
            continue;
        std::swap(a->opcode, edited);
        ETpuOpcode whole;
        if (Atom::CombineGroup(a, whole) != 0 || !FitsQuietly(whole)) {
            std::swap(a->opcode, edited);
            continue;
        }
        etpu_fit::Refit(*a->opcode);
        std::printf("DUMP NIL 0x%04X %s:%d\n", a->codeAddr, a->opcode->SourceFile().c_str(),
                    a->opcode->SourceLine());
    }
}

int32_t FillAndDump(Link_Run& run) {
    if (g_nilMode != Nil_Mode::none)
        NilAluDestinations(run.process.optimizer, g_nilMode == Nil_Mode::used);
    const int32_t result = kLinkPasses.fillCodeImage(run);
    const Image_Layout& l = run.layout;
    std::printf("DUMP LAYOUT low=0x%X scm=0x%08X entries=0x%X high=0x%X signature=0x%08X highest=0x%X\n",
                l.lowCodeStart, l.scmOffRangeOpcode, l.entryRegionStart, l.highCodeStart, l.signature,
                run.process.linker.imageCopy.highestAddress);
    for (const Code_Block& b : run.process.linker.image.blocks)
        std::printf("DUMP BLOCK space=%d kind=%d start=0x%X length=0x%X\n", b.space, b.kind, b.start,
                    static_cast<unsigned>(b.length));
    const Link_Image_Copy& copy = run.process.linker.imageCopy;
    for (uint32_t at = 0; copy.data && at + 4 <= copy.size; at += 4) {
        const uint8_t* p = copy.data.get() + at;
        std::printf("DUMP WORD 0x%04X 0x%02X%02X%02X%02X\n", at, p[0], p[1], p[2], p[3]);
    }
    for (const Optimization_Row& row : run.process.linker.optimizations.Rows())
        if (row.elimCount > 0)
            std::printf("DUMP ELIM id=%d count=%d name=%s\n", row.id, row.elimCount, row.optName);
    std::fflush(stdout);
    return result;
}

// The opcode addresses each placed opcode can hand on to, through labels, spacers and tags. A sub-
// instruction's path to a later one of its own opcode is no step; a path back to the opcode itself is.
// A MAC busy wait's repeat left the graph when it was pathed (the analysis counts it instead), so it
// is given back here as the step to itself.
void DumpPlacedSteps(const Optimizer& optimizer) {
    std::unordered_map<const Atom*, int32_t> order;
    int32_t n = 0;
    for (const Atom* a = optimizer.First(); a; a = a->next)
        order[a] = n++;
    std::set<std::pair<int32_t, int32_t>> steps;
    for (const Atom* a = optimizer.First(); a; a = a->next) {
        if (!a->IsOpcode() || a->codeAddr < 0)
            continue;
        if (a->macBusyWaitBranch)
            steps.insert({a->codeAddr, a->codeAddr});
        std::vector<const Atom*> work;
        std::set<const Atom*> seen;
        for (const ExePath* p = a->OutPaths(); p; p = p->next)
            work.push_back(p->to);
        while (!work.empty()) {
            const Atom* b = work.back();
            work.pop_back();
            if (!seen.insert(b).second)
                continue;
            if (b->IsOpcode() && b->codeAddr >= 0) {
                if (b->codeAddr != a->codeAddr || order[b] <= order[a])
                    steps.insert({a->codeAddr, b->codeAddr});
                continue;
            }
            for (const ExePath* p = b->OutPaths(); p; p = p->next)
                work.push_back(p->to);
        }
    }
    for (const auto& [from, to] : steps)
        std::printf("DUMP STEP 0x%04X 0x%04X\n", from, to);
}

int32_t AnalyzeAndDump(Link_Run& run) {
    const int32_t result = kLinkPasses.analyzeWctl(run);
    const Optimizer& optimizer = run.process.optimizer;
    Wctl_Entry e;
    for (int32_t index = -1; optimizer.DiscoverThreadLength(index, e) == 0;)
        std::printf("DUMP WCTL kind=%d status=%d end=%d,%d return=%d,%d cfunc=%d name=%s\n", e.kind, e.status,
                    e.endSteps, e.endRams, e.returnSteps, e.returnRams, e.cFunctionStart ? 1 : 0,
                    e.name.c_str());
    DumpPlacedSteps(optimizer);
    std::fflush(stdout);
    return result;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<const char*> args;
    for (int32_t i = 0; i < argc; ++i)
        if (i > 0 && std::strcmp(argv[i], "-nilUnusedAluDst") == 0)
            g_nilMode = Nil_Mode::unused;
        else if (i > 0 && std::strcmp(argv[i], "-nilUsedAluDst") == 0)
            g_nilMode = Nil_Mode::used;
        else
            args.push_back(argv[i]);
    args.push_back(nullptr);
    Link_Passes passes = kLinkPasses;
    passes.fillCodeImage = FillAndDump;
    passes.analyzeWctl = AnalyzeAndDump;
    return LinkerMain(static_cast<int32_t>(args.size() - 1), args.data(), TheLinkProcess(), passes);
}
