// Writes the seeds of the image fuzz target: a COD file with every table and a chained directory, built
// by the tests' block builder, and a BSTC memory image.

#include "engine/debuginfo/tests/Cod_Builder.h"

#include <cstdio>
#include <fstream>
#include <string>

using namespace cod_build;

// Builds two inputs for the image readers in the folder given as the argument: chained.seed, a COD
// file, and image.seed, a memory image in text form. The calls that add a table return the value
// that a directory field then holds, so a directory is filled in completely before Directory_At
// places it. The second directory goes to the block that AddBlock returned, and the first one
// points at it through next. The exit status is 2 without a folder and 1 when a seed cannot be
// written.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    Cod_File f;
    Directory first;
    f.Code(first, 0, 0, Bytes(kBlock, 0x5A));
    first.fileNames = f.ShortNames({"a.c", "b.c"}, 0);
    first.lines = f.Lines({{0, 0x00, 3, 0x10},
                           {0, 0x40, 4, 0x20},
                           {1, 0xC0, 9, 0x30},
                           {0, 0x20, 5, 0x100},
                           {0, 0x90, 6, 0x34},
                           {1, 0x80, 7, 0x40}},
                          0);
    first.longSymbols =
        f.Records({LongSymbol("PWM", 16, 0x830010), LongSymbol("v", 138, 0x40), LongSymbol("arr", 165, 0x60),
                   LongSymbol("arr", 137, 12), LongSymbol("b", 127, 0x70), LongSymbol("k", 47, 5),
                   LongSymbol("r", 182, 0)},
                  0);
    first.scopedSymbols =
        f.Records({Scope(0x10, 0x80), LongSymbol("f", 2, 0x04A00010), LongSymbol("t", 2, 0x7F0000B6),
                   Scope(0x20, 0x30), LongSymbol("a", 165, 0x04A00020), LongSymbol("a", 137, 8)},
                  0);
    first.messages = f.Messages({Message(0, 'e', "entry x 18C0 standard"),
                                 Message(0, '@', "entry_type a b 1C40 alternate"),
                                 Message(0, 'e', "MISC signature x 1234")},
                                0);
    first.longFileNames = f.LongNames({"C:\\src\\a.c", "b.c"}, 0);
    const uint16_t base = f.AddBlock();
    first.next = base;
    Directory second;
    second.processor = "eTPU2";
    second.page = 1;
    f.Code(second, base, 3, Bytes(kBlock, 0xA5));
    f.Directory_At(0, first);
    f.Directory_At(base, second);
    if (!f.Write(folder + "/chained.seed"))
        return 1;
    std::ofstream mem(folder + "/image.seed", std::ios::binary);
    // Only the first line ends in a carriage return and a newline, and a percent line stands
    // between the data as well as at the top, so one file holds both cases.
    mem << "% Orvanta, Inc. ETPU Linker Version 1\r\n@100\n12\n34\n56\n78\n%source lineNum=7 file=pwm.c\n"
           "@200\nAB\nCD\n@300\n1\n2\n3\n";
    return mem ? 0 : 1;
}
