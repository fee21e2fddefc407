// Writes the seeds of the ELF fuzz target: the cross compiler's executables and files of the tests' byte
// builder in both byte orders (eTPU segments and entry tables, DWARF 2 and DWARF 1.1 sections).

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/debuginfo/tests/Dwarf1_Samples.h"
#include "engine/debuginfo/tests/Dwarf_Samples.h"
#include "engine/debuginfo/tests/Elf_Builder.h"

namespace {

std::vector<uint8_t> Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first byte picks the target type (an index into the fuzz target's table).
bool Write(const std::string& path, uint8_t type, const std::vector<uint8_t>& file) {
    std::ofstream out(path, std::ios::binary);
    out.put(static_cast<char>(type));
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <compiler files folder> <seed folder> <names>...\n", argv[0]);
        return 2;
    }
    const std::string from = argv[1];
    const std::string to = argv[2];
    bool ok = true;
    for (int n = 3; n < argc; ++n) {
        const std::vector<uint8_t> file = Read(from + "/" + argv[n] + ".elf");
        ok &= !file.empty() && Write(to + "/" + argv[n] + ".seed", 3, file); // type 6
    }
    const dwarf_build::Sections dwarf2 = dwarf_build::EtpuSample(1, 2);
    const dwarf1_build::Sections dwarf1 = dwarf1_build::Sample();
    for (bool little : {false, true}) {
        const std::string order = little ? "_lsb" : "_msb";
        elf_build::Elf e;
        e.littleEndian = little;
        e.flags = 1;
        e.Add(elf_build::Segment{1, 0x0, std::vector<uint8_t>(64, 0x11), 0, false, 0x10000005});
        e.Add(elf_build::Segment{1, 0x1000, std::vector<uint8_t>(32, 0x22)});
        e.Add(
            elf_build::Segment{0x77777777, 0x2000, std::vector<uint8_t>(8, 0x33), 0, false, 0x6}.Memory(16));
        e.AddDwarf2(dwarf2);
        ok &= Write(to + "/etpu_dwarf2" + order + ".seed", 0, e.Build()); // type 3
        elf_build::Elf v1;
        v1.littleEndian = little;
        v1.machine = 20;
        v1.Add(elf_build::Segment{1, 0x1000, std::vector<uint8_t>(16, 0x44)});
        v1.AddSection(".debug", dwarf1.debug);
        v1.AddSection(".line", dwarf1.line);
        ok &= Write(to + "/dwarf1" + order + ".seed", 1, v1.Build()); // type 4
    }
    return ok ? 0 : 1;
}
