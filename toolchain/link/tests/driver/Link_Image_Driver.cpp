// The test tree's linker: ZELT_link's entry with every pass as built, which after filling the code
// image prints what the pass left: the layout results, the code blocks and every word of the image, each
// line starting with "DUMP ". After the thread-length analysis it also prints the result list, every
// step the placed chain's paths allow from one opcode address to the next, and what each optimisation
// eliminated.

#include <cstdio>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "toolchain/link/Link_Process.h"
#include "toolchain/link/Linker_Main.h"
#include "toolchain/link/optimiser/Atom.h"
#include "toolchain/link/optimiser/Optimizer.h"
#include "toolchain/link/optimiser/Wctl.h"

namespace {

int32_t FillAndDump(Link_Run& run) {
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
    for (const Optimization_Row& row : run.process.linker.optimizations.Rows())
        if (row.elimCount > 0)
            std::printf("DUMP ELIM id=%d count=%d\n", row.id, row.elimCount);
    std::fflush(stdout);
    return result;
}

} // namespace

int main(int argc, char** argv) {
    Link_Passes passes = kLinkPasses;
    passes.fillCodeImage = FillAndDump;
    passes.analyzeWctl = AnalyzeAndDump;
    return LinkerMain(argc, argv, TheLinkProcess(), passes);
}
