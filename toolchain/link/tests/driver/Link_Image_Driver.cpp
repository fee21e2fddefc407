// The test tree's linker: ZELT_link's entry with every pass as built, which after filling the code
// image prints what the pass left: the layout results, the code blocks and every word of the image, each
// line starting with "DUMP ".

#include <cstdio>

#include "toolchain/link/Link_Process.h"
#include "toolchain/link/Linker_Main.h"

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

} // namespace

int main(int argc, char** argv) {
    Link_Passes passes = kLinkPasses;
    passes.fillCodeImage = FillAndDump;
    return LinkerMain(argc, argv, TheLinkProcess(), passes);
}
