// Writes the seeds of the COFF and IEEE-695 fuzz targets: the H8/300 tool chain's executables converted
// to CPU32 COFF, and files of the tests' byte builders (standard COFF, ICOFF, an IEEE-695 module).

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/debuginfo/tests/Coff_Builder.h"
#include "engine/debuginfo/tests/H8300_Coff.h"
#include "engine/debuginfo/tests/Ieee_Builder.h"

namespace {

// Produces one seed file per sample for the COFF and IEEE-695 fuzz targets. Two executables are
// read from disk and converted, while the other three images are assembled in memory and need no
// input files. Write puts a selector byte ahead of each image. A failed seed does not stop the
// run: main goes on to the rest and folds the results into its exit code.
std::vector<uint8_t> Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first byte picks the target type (an index into the fuzz target's table: 0 is a CPU32).
bool Write(const std::string& path, const std::vector<uint8_t>& file) {
    std::ofstream out(path, std::ios::binary);
    // The fuzz target strips this byte and probes only what follows, so the image begins at offset
    // 1 of the seed.
    out.put(0);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    return static_cast<bool>(out);
}

std::vector<uint8_t> Standard() {
    coff_build::Coff c;
    c.File("main.c");
    // Kept because the line row numbered 0 below refers to the function's symbol; the rows
    // numbered 1 and 2 hold addresses.
    const uint32_t f = c.Entry("_function_with_a_long_name", 0x1000, 1, 0x24, 2);
    c.AuxWord(0, 0x20);
    c.Entry(".bf", 0x1000, 1, 0, 101);
    c.Aux(0, 10, 0);
    c.Entry("_a", 8, 0, 0x14, 9);
    c.Entry("_r", 9, 0, 4, 4);
    // 0x1020 is the function's start plus its length, 0x1000 + 0x20, which is also the end of the
    // 0x20-byte section.
    c.Entry(".ef", 0x1020, 1, 0, 101);
    c.Aux(0, 3, 0);
    const uint32_t s = c.Entry("_s", 0, -2, 8, 10);
    c.Aux(0, 0, 4);
    c.Entry("_m", 0, -2, 3, 8);
    c.Entry("_b", 16, -2, 14, 18);
    c.Aux(0, 0, 3);
    c.Entry(".eos", 4, -2, 0, 102);
    c.Aux(s, 0, 4);
    c.Entry("_v", 0x2000, 2, 0x38, 2);
    c.Aux(s, 0, 8, {2});
    c.sections.push_back(coff_build::Section{
        0x1000, std::vector<uint8_t>(0x20, 0x4E), 0x20, {{f, 0}, {0x1000, 1}, {0x1010, 2}}});
    c.sections.push_back(coff_build::Section{0x2000, {1, 2, 3, 4}, 0x40, {}});
    return c.Build();
}

std::vector<uint8_t> Introl() {
    coff_build::Coff c(true);
    c.Introl("m.c", 0, 0, 0, 55);
    c.Introl("int", 0, 0, 0, 20, 5);
    c.Introl("f", 0x400, 6, 0, 2, 0x10);
    c.Introl("x", 8, 1, 0, 51);
    c.Introl("st", 8, 0, 5, 29);
    c.Introl("m", 0, 1, 0, 53);
    c.Introl("fn", 0, 1, 3, 28);
    c.Introl("", 0x440, 0, 0, 4);
    c.sections.push_back(
        coff_build::Section{0x400, std::vector<uint8_t>(0x40, 1), 0x20, {{0, 0}, {0x400, 4}}});
    return c.Build();
}

std::vector<uint8_t> Ieee() {
    ieee_build::Module m;
    m.Begin().Ni(1, "_g").As(0xD7, 1, 0x10).At(0x100).Re(2).Ld({1, 2, 3, 4});
    m.Bb(1, "types").Nn(100, "s").Nn(101, "a").Nn(102, "fn").Nn(103, "b");
    // Member y refers to type 259, defined last on the next line, so the reader meets a forward
    // reference.
    m.Ty(256, 100, 'S', {4}).Name("x").N(23).N(0).Name("y").N(259).N(16);
    m.Ty(257, 101, 'Z', {23, 3}).Ty(258, 102, 'x', {0, 0, 0, 16, 1, 23, 0}).Ty(259, 103, 'g', {1, 3});
    m.Be();
    m.Bb(3, "mod").Nn(1, "g").Nn(2, "p").Atn(1, 257, 8).As(0xCE, 1, 0x2000);
    // Blocks close innermost first: 0x104 to 0x106 lies inside f's 0x100 to 0x108.
    m.Function("f", 258, 0x100).Atn(2, 23, 10, {9}).Nested(0x104).Be(0x106).Be(0x108).Be();
    m.Source("m.c").LineAt(3, 0x100).Be().End();
    return m.bytes;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <COFF files folder> <COFF seed folder> <IEEE seed folder>\n",
                     argv[0]);
        return 2;
    }
    const std::string from = argv[1];
    const std::string coff = argv[2];
    bool ok = true;
    for (const char* name : {"shapes", "shapes_h"}) {
        const std::vector<uint8_t> file = h8300_coff::AsCpu32(Read(from + "/" + name + ".out"), 0);
        // An empty conversion is not written and makes the exit code 1; the loop still goes on to
        // the next name.
        ok &= !file.empty() && Write(coff + "/" + name + ".seed", file);
    }
    ok &= Write(coff + "/standard.seed", Standard());
    ok &= Write(coff + "/introl.seed", Introl());
    ok &= Write(std::string(argv[3]) + "/module.seed", Ieee());
    return ok ? 0 : 1;
}
