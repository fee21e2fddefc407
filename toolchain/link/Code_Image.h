#pragma once
// The passes that turn the loaded atom chain into located, resolved code and then into the code image:
// the entry-table check, the preparation that resolves every data access to its owning symbol, the
// placement with its fixups, and the filling of the image with opcodes, entries and fill words. Each
// returns 0 for success and 1 for failure.

#include <cstdint>

class ETpuLinker;
struct Link_Process;
class Symbol;

inline constexpr uint32_t kJumpOpcode = 0xFFD00007;
// The jump opcode to a byte address.
uint32_t JumpOpcodeTo(uint32_t address);

int32_t CheckAndFix(Link_Process& p);
int32_t ResolveThreadsAndReferences(Link_Process& p, int32_t codEntry);
int32_t MinimalizeChanVars(Link_Process& p);
int32_t ResolveReferences(Link_Process& p, bool engineRelative);
// The symbol that owns a hard-coded access of that width (bits) at the byte address: a channel-frame
// member of the class, or a global (engine-relative) variable. Where none covers the access an alias is
// made for it first. The offset is that of the address inside the owner.
Symbol* ChanAccessOwner(ETpuLinker& linker, const char* className, int32_t address, int32_t width,
                        int32_t& offset);
Symbol* DataAccessOwner(ETpuLinker& linker, bool engineRelative, int32_t address, int32_t width,
                        int32_t& offset);
int32_t LocateAndFixup(Link_Process& p, int32_t codEntry, uint32_t codeSize, int32_t& opcodes);

struct Image_Layout {
    uint32_t lowCodeStart = 0x10000;
    uint32_t scmOffRangeOpcode = 0;
    uint32_t entryRegionStart = 0x10000;
    uint32_t highCodeStart = 0x10000;
    uint32_t signature = 0;
};
int32_t FillCodeImage(Link_Process& p, uint32_t entryTableBase, uint8_t* image, uint32_t codeSize,
                      Image_Layout& layout);
uint32_t ComputeCodeSignature(uint32_t size, const uint8_t* image);
