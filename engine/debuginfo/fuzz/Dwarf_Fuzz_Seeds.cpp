// Writes the seeds of the DWARF fuzz target: the sections of the cross compiler's files and samples of
// the eTPU conventions from the tests' byte builder.

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/debuginfo/fuzz/Dwarf_Fuzz_Input.h"
#include "engine/debuginfo/tests/Dwarf1_Samples.h"
#include "engine/debuginfo/tests/Dwarf_Samples.h"

namespace {

// Packs debug sections into the single-buffer form that the DWARF fuzz target decodes, one seed
// file per sample. Sections dumped to disk are read by name, and built samples follow whether or
// not names were given. Encode already supplies the header byte and lengths, so Write stores the
// bytes as they are. Failed writes are gathered into the exit code without stopping the run.
std::vector<uint8_t> Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <dumped sections folder> <seed folder> <names>...\n", argv[0]);
        return 2;
    }
    const std::string from = argv[1];
    const std::string to = argv[2];
    bool ok = true;
    for (int n = 3; n < argc; ++n) {
        const std::string base = from + "/" + argv[n];
        // A dump that cannot be opened reads as empty, so its section is encoded with length 0.
        ok &= Write(
            to + "/" + argv[n] + ".seed",
            dwarf_fuzz::Encode(false, Read(base + ".abbrev"), Read(base + ".info"), Read(base + ".line")));
    }
    const dwarf_build::Sections small = dwarf_build::EtpuSample(1, 2);
    ok &= Write(to + "/etpu_small.seed", dwarf_fuzz::Encode(true, small.abbrev, small.info, small.line));
    const dwarf_build::Sections two = dwarf_build::EtpuSample(2, 3);
    ok &= Write(to + "/etpu_two.seed", dwarf_fuzz::Encode(true, two.abbrev, two.info, two.line));
    // The same sections as the seed above with bit 0 of the first byte clear, so Decode gives
    // target type 6 instead of 3.
    ok &= Write(to + "/cpu32_two.seed", dwarf_fuzz::Encode(false, two.abbrev, two.info, two.line));
    const dwarf1_build::Sections v1 = dwarf1_build::Sample();
    ok &= Write(to + "/dwarf1_cpu32.seed", dwarf_fuzz::EncodeDwarf1(false, v1.debug, v1.line));
    // The first byte is 3 here (eTPU bit 1 plus DWARF 1.1 bit 2) and 2 in the CPU32 seed above.
    ok &= Write(to + "/dwarf1_etpu.seed", dwarf_fuzz::EncodeDwarf1(true, v1.debug, v1.line));
    return ok ? 0 : 1;
}
