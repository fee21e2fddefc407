/*
 * Serves reads and writes of simulated target memory, one item at a time or as byte images. Each
 * address space has a binary tree of blocks ordered by address; a lookup finds the block, and its
 * entry for the access kind holds the handler that answers from storage, pages, a fill word, a
 * fault or another target's map. Blocks are added under a unique name first and given attributes
 * by that name afterwards. Both steps raise the layout generation that is stamped on direct
 * windows into storage. An empty block linked to itself ends each branch, so walks test isNull
 * instead of a null pointer.
 */
#include "engine/framework/memory/Mem_Map_Sim.h"

#include "common/Screen.h"
#include "common/Text.h"
#include "engine/framework/memory/Big_Endian.h"
#include "engine/framework/memory/Mem_Map_Target_Link.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "platform/win/Files.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace {

namespace be = big_endian;

constexpr const char* kBadAccess =
    "Internal diagnostic checks have encountered a memory access of undetermined origin.\n"
    "The probable cause for this error is an error in the build script file with which this has been built.";
constexpr const char* kOutOfBounds = "Out of bounds memory access encountered";
constexpr const char* kInternalRefused =
    "A memory access of type \"internal\" has been encountered\non a target "
    "that does not support it.\nThis is a problem with the Vrex Build file.";
constexpr const char* kInternalImage = "In the Vrex Build file, a memory block has been set to be an "
                                       "\"internal\".  Only memory blocks specifically "
                                       "called out in the user manual as \"internal\" are to be set to this "
                                       "type.\nIt looks like an unexpected and "
                                       "incorrect memory block has been set thusly";

// Longest chain of docks followed when looking for a cycle; a longer one counts as a cycle.
constexpr int32_t kMaxDockDepth = 32;

// Copies bit 23 into the top byte: 0x00800001 becomes 0xFF800001, and 0x12345678 becomes
// 0x00345678 because the old top byte is dropped.
uint32_t SignExtend24(uint32_t v) {
    return (v & 0x800000) ? (v | 0xFF000000) : (v & 0x00FFFFFF);
}

// Marks are joined and not assigned, so a fault found by one part of a divided access survives a
// later part that succeeds.
void CopyMarks(Mem_Access_Data& to, const Mem_Access_Data& from) {
    to.busFault |= from.busFault;
    to.addressFault |= from.addressFault;
    to.privilegeFault |= from.privilegeFault;
}

// The fault mark is set whether or not the requester asked for a report; the flag decides only
// about the message, which for a 128-bit read is an internal error and otherwise a warning.
void OutOfBounds(Mem_Access_Data& r) {
    r.busFault = 1;
    if (r.report) {
        if ((r.kind & 15) == MEM_READ_128) {
            TheScreen().InternalError(kOutOfBounds, "");
        } else {
            TheScreen().Warning(kOutOfBounds, "");
        }
    }
}

// Issues the two halves of an item that runs past its block's end through the map again, so that the
// second half may land in the next block. Each half starts from the request's own data, so a half that
// is not served keeps what the request held.
void Split(Mem_Map_Sim& map, Mem_Access_Data& r) {
    // The first half takes the more significant bytes because memory is most significant byte
    // first. A half may itself cross a block's end and be split again, down to single bytes, which
    // always fit. The wait states of the halves are not carried back.
    Mem_Access_Data hi;
    Mem_Access_Data lo;
    hi.report = lo.report = r.report;
    const uint32_t a = r.address;
    const uint32_t write = r.kind & MEM_WRITE_BIT;
    const bool read = write == 0;
    // The width bits alone choose the case, so each read label also serves the write of that
    // width; the write bit is put back into the kind of each half.
    switch (r.kind & 7) {
    case MEM_READ_16:
        hi.Set(a, r.space, MEM_READ_8 | write);
        lo.Set(a + 1, r.space, MEM_READ_8 | write);
        hi.data8 = static_cast<uint8_t>(r.data16 >> 8);
        lo.data8 = static_cast<uint8_t>(r.data16);
        map.vmm_MemAccess(hi);
        map.vmm_MemAccess(lo);
        if (read) {
            r.data16 = static_cast<uint16_t>((hi.data8 << 8) | lo.data8);
        }
        break;
    case MEM_READ_24:
        hi.Set(a, r.space, MEM_READ_8 | write);
        // An odd width gives unequal halves: one byte at the address, then two bytes at the next.
        lo.Set(a + 1, r.space, MEM_READ_16 | write);
        hi.data8 = static_cast<uint8_t>(r.data24 >> 16);
        lo.data16 = static_cast<uint16_t>(r.data24);
        map.vmm_MemAccess(hi);
        map.vmm_MemAccess(lo);
        if (read) {
            r.data24 = (static_cast<uint32_t>(hi.data8) << 16) | lo.data16;
        }
        break;
    case MEM_READ_32:
        hi.Set(a, r.space, MEM_READ_16 | write);
        // With data32 0x11223344 at 0x1FE, where a block ends at 0x1FF, a write puts 0x1122 at
        // 0x1FE and 0x3344 at 0x200. The addition wraps, so an item at the very top of the address
        // range continues at 0.
        lo.Set(a + 2, r.space, MEM_READ_16 | write);
        hi.data16 = static_cast<uint16_t>(r.data32 >> 16);
        lo.data16 = static_cast<uint16_t>(r.data32);
        map.vmm_MemAccess(hi);
        map.vmm_MemAccess(lo);
        if (read) {
            r.data32 = (static_cast<uint32_t>(hi.data16) << 16) | lo.data16;
        }
        break;
    case MEM_READ_64:
        hi.Set(a, r.space, MEM_READ_32 | write);
        lo.Set(a + 4, r.space, MEM_READ_32 | write);
        hi.data32 = r.data64[0];
        lo.data32 = r.data64[1];
        map.vmm_MemAccess(hi);
        map.vmm_MemAccess(lo);
        if (read) {
            r.data64[0] = hi.data32;
            r.data64[1] = lo.data32;
        }
        break;
    case MEM_READ_128:
        hi.Set(a, r.space, MEM_READ_64 | write);
        lo.Set(a + 8, r.space, MEM_READ_64 | write);
        hi.data64[0] = r.data128[0];
        hi.data64[1] = r.data128[1];
        lo.data64[0] = r.data128[2];
        lo.data64[1] = r.data128[3];
        map.vmm_MemAccess(hi);
        map.vmm_MemAccess(lo);
        if (read) {
            r.data128[0] = hi.data64[0];
            r.data128[1] = hi.data64[1];
            r.data128[2] = lo.data64[0];
            r.data128[3] = lo.data64[1];
        }
        break;
    // A kind without a width has no halves, and the request goes back as it came.
    default:
        return;
    }
    // A fault in either half marks the whole request, even though the other half may have been
    // read or written.
    CopyMarks(r, hi);
    CopyMarks(r, lo);
}

// The offset of an item of width bytes in its block, or false when the access went out of bounds or
// was split.
bool ItemOffset(Mem_Map_Sim& map, Mem_Access_Data& r, const Mem_Block& b, uint32_t width, uint32_t& offset) {
    // The subtraction is unsigned, so an address below the block turns into a large offset and
    // fails the next test as well as one above it.
    offset = r.address - b.first;
    if (offset > b.size) {
        OutOfBounds(r);
        return false;
    }
    // size is last minus first, one less than the byte count, hence width - 1. In a block from
    // 0x100 to 0x1FF, size is 0xFF: four bytes at 0x1FC leave 3 and fit, while at 0x1FE they leave
    // 1 and are split.
    if (b.size - offset < width - 1) {
        Split(map, r);
        return false;
    }
    return true;
}

// The item's bytes to read, or null; an item across two pages is gathered into scratch.
const uint8_t* ReadPlace(Mem_Map_Sim& map, Mem_Access_Data& r, const Mem_Block& b, uint32_t width,
                         uint8_t* scratch) {
    uint32_t offset = 0;
    if (!ItemOffset(map, r, b, width, offset)) {
        // Null means that ItemOffset has already dealt with the request, by a fault mark or by
        // splitting it, so the caller must not touch the data again.
        return nullptr;
    }
    if (b.storage) {
        return b.storage + offset;
    }
    // A block without flat storage is taken to have pages; the handlers that come here are
    // installed by SetLookup only for blocks that HasStorage accepts.
    return b.pages->ReadItem(offset, width, scratch);
}

void NoPage(const Mem_Block& b) {
    TheScreen().Warning("Unable to allocate block for memory buffer", b.name);
}

// Where to write the item, or null; for an item across two pages that is scratch, which Written then
// scatters.
uint8_t* WritePlace(Mem_Map_Sim& map, Mem_Access_Data& r, const Mem_Block& b, uint32_t width,
                    uint8_t* scratch) {
    uint32_t offset = 0;
    if (!ItemOffset(map, r, b, width, offset)) {
        return nullptr;
    }
    if (b.storage) {
        return b.storage + offset;
    }
    // The result is scratch when the item lies across two pages, and null when no page could be
    // had. In the null case the write is dropped with a warning and without a fault mark.
    uint8_t* p = b.pages->WriteItem(offset, width, scratch);
    if (!p) {
        NoPage(b);
    }
    return p;
}

// Has to follow the store into p, since it copies scratch out to the pages. The block's write
// counter goes up by one per item, not per byte; a split item is counted once for each part that
// is written.
void Written(const Mem_Access_Data& r, const Mem_Block& b, const uint8_t* p, const uint8_t* scratch,
             uint32_t width) {
    if (b.writes) {
        ++*b.writes;
    }
    // With flat storage p never equals scratch, so pages is not touched for such a block.
    if (p == scratch && !b.pages->Scatter(r.address - b.first, scratch, width)) {
        NoPage(b);
    }
}

// 24-bit items are the low three bytes of a word.
bool Check24(Mem_Access_Data& r, const char* text) {
    // The low three bytes of a big-endian word sit at offsets 1 to 3, so the address must leave 1
    // when divided by 4. Because blocks end on a word's last byte, an item that passes this test
    // cannot run past its block.
    if ((r.address & 3) == 1) {
        return true;
    }
    r.addressFault = 1;
    if (r.report) {
        TheScreen().Warning(text, "");
    }
    return false;
}

// Reached through the unused kinds and through the empty block, that is, by an access into a gap.
// It reports an error but leaves the request's data and marks alone.
void BadAccess(Mem_Map_Sim&, Mem_Access_Data&, Mem_Block&, const Mem_Access_Entry&) {
    TheScreen().Error(kBadAccess, "");
}

void SimRead8(Mem_Map_Sim& map, Mem_Access_Data& r, Mem_Block& b, const Mem_Access_Entry&) {
    uint8_t scratch[1];
    // A null place leaves data8 alone. The wider readers rely on the same rule: after a split, the
    // request already holds the joined halves and must not be overwritten.
    if (const uint8_t* p = ReadPlace(map, r, b, 1, scratch)) {
        r.data8 = *p;
    }
}
void SimRead16(Mem_Map_Sim& map, Mem_Access_Data& r, Mem_Block& b, const Mem_Access_Entry&) {
    uint8_t scratch[2];
    if (const uint8_t* p = ReadPlace(map, r, b, 2, scratch)) {
        r.data16 = be::Load16(p);
    }
}
void SimRead24(Mem_Map_Sim& map, Mem_Access_Data& r, Mem_Block& b, const Mem_Access_Entry&) {
    if (!Check24(r, "24-bit read access on non single-odd (1,5,9,...) address encountered")) {
        return;
    }
    uint8_t scratch[3];
    if (const uint8_t* p = ReadPlace(map, r, b, 3, scratch)) {
        r.data24 = be::Load24(p);
    }
}
void SimRead32(Mem_Map_Sim& map, Mem_Access_Data& r, Mem_Block& b, const Mem_Access_Entry&) {
    uint8_t scratch[4];
    if (const uint8_t* p = ReadPlace(map, r, b, 4, scratch)) {
        r.data32 = be::Load32(p);
    }
}
void SimRead64(Mem_Map_Sim& map, Mem_Access_Data& r, Mem_Block& b, const Mem_Access_Entry&) {
    uint8_t scratch[8];
    if (const uint8_t* p = ReadPlace(map, r, b, 8, scratch)) {
        // The word at the lower address goes into element 0, so the array order is the memory
        // order and also most significant first.
        r.data64[0] = be::Load32(p);
        r.data64[1] = be::Load32(p + 4);
    }
}
void SimRead128(Mem_Map_Sim& map, Mem_Access_Data& r, Mem_Block& b, const Mem_Access_Entry&) {
    uint8_t scratch[16];
    if (const uint8_t* p = ReadPlace(map, r, b, 16, scratch)) {
        r.data128[0] = be::Load32(p);
        r.data128[1] = be::Load32(p + 4);
        r.data128[2] = be::Load32(p + 8);
        r.data128[3] = be::Load32(p + 12);
    }
}
void SimWrite8(Mem_Map_Sim& map, Mem_Access_Data& r, Mem_Block& b, const Mem_Access_Entry&) {
    uint8_t scratch[1];
    if (uint8_t* p = WritePlace(map, r, b, 1, scratch)) {
        *p = r.data8;
        // Called only when there was a place to write, so a refused or split item is not counted
        // here a second time.
        Written(r, b, p, scratch, 1);
    }
}
void SimWrite16(Mem_Map_Sim& map, Mem_Access_Data& r, Mem_Block& b, const Mem_Access_Entry&) {
    uint8_t scratch[2];
    if (uint8_t* p = WritePlace(map, r, b, 2, scratch)) {
        be::Store16(p, r.data16);
        Written(r, b, p, scratch, 2);
    }
}
void SimWrite24(Mem_Map_Sim& map, Mem_Access_Data& r, Mem_Block& b, const Mem_Access_Entry&) {
    if (!Check24(r, "24-bit write access on non single-odd (1,5,9,...) address encountered")) {
        // The refusal comes before any place is looked up, so a misplaced 24-bit write changes
        // neither memory nor the write counter.
        return;
    }
    uint8_t scratch[3];
    if (uint8_t* p = WritePlace(map, r, b, 3, scratch)) {
        be::Store24(p, r.data24);
        Written(r, b, p, scratch, 3);
    }
}
void SimWrite32(Mem_Map_Sim& map, Mem_Access_Data& r, Mem_Block& b, const Mem_Access_Entry&) {
    uint8_t scratch[4];
    if (uint8_t* p = WritePlace(map, r, b, 4, scratch)) {
        be::Store32(p, r.data32);
        Written(r, b, p, scratch, 4);
    }
}
void SimWrite64(Mem_Map_Sim& map, Mem_Access_Data& r, Mem_Block& b, const Mem_Access_Entry&) {
    uint8_t scratch[8];
    if (uint8_t* p = WritePlace(map, r, b, 8, scratch)) {
        be::Store32(p, r.data64[0]);
        be::Store32(p + 4, r.data64[1]);
        Written(r, b, p, scratch, 8);
    }
}
void SimWrite128(Mem_Map_Sim& map, Mem_Access_Data& r, Mem_Block& b, const Mem_Access_Entry&) {
    uint8_t scratch[16];
    if (uint8_t* p = WritePlace(map, r, b, 16, scratch)) {
        be::Store32(p, r.data128[0]);
        be::Store32(p + 4, r.data128[1]);
        be::Store32(p + 8, r.data128[2]);
        be::Store32(p + 12, r.data128[3]);
        Written(r, b, p, scratch, 16);
    }
}

// The fill word's bytes by address modulo 4, most significant at 0, as if the word filled memory.
void BlankAccess(Mem_Map_Sim&, Mem_Access_Data& r, Mem_Block& b, const Mem_Access_Entry&) {
    if (IsMemWrite(r.kind)) {
        // Writes to a block without memory are discarded without a fault.
        return;
    }
    // With fill word 0x11223344 and an address that leaves 1 modulo 4, the lanes become
    // 0x22334411: a byte reads 0x22, two bytes 0x2233, three 0x223344 and four 0x22334411. Wider
    // reads repeat that word.
    const uint32_t lanes = std::rotl(b.fillWord, static_cast<int>(8 * (r.address & 3)));
    switch (r.kind & 7) {
    case MEM_READ_8:
        r.data8 = static_cast<uint8_t>(lanes >> 24);
        break;
    case MEM_READ_16:
        r.data16 = static_cast<uint16_t>(lanes >> 16);
        break;
    case MEM_READ_24:
        r.data24 = lanes >> 8;
        break;
    case MEM_READ_32:
        r.data32 = lanes;
        break;
    case MEM_READ_64:
        r.data64[0] = r.data64[1] = lanes;
        break;
    case MEM_READ_128:
        r.data128[0] = r.data128[1] = r.data128[2] = r.data128[3] = lanes;
        break;
    default:
        break;
    }
}

// Forwards the caller's own request to the other map, so data and fault marks come back in place.
// If no map is found for the target, the request returns without data or a mark.
void Dock(Mem_Map_Sim& map, Mem_Access_Data& r, Mem_Block&, const Mem_Access_Entry& e) {
    const uint32_t address = r.address;
    const int32_t space = r.space;
    if (e.dockSpace != DOCK_OWN_SPACE) {
        r.space = e.dockSpace;
    }
    // The offset is added modulo 2^32, so a dock to lower addresses uses a wrapped offset:
    // 0xFFFFF000 takes 0x1000 to 0.
    r.address = address + e.dockOffset;
    if (Top_Mem_Map* target = map.GetManager().GetMemMap(e.dockTarget)) {
        target->vmm_MemAccess(r);
    }
    // Address and space are put back because the requester, or an outer dock, still works with its
    // own values.
    r.address = address;
    r.space = space;
}

// 24-bit data held in the low three bytes of each 32-bit word, the top byte being its sign.
void Dock24(Mem_Map_Sim& map, Mem_Access_Data& r, Mem_Block&, const Mem_Access_Entry& e) {
    Top_Mem_Map* target = map.GetManager().GetMemMap(e.dockTarget);
    if (!target) {
        return;
    }
    const uint32_t address = r.address;
    const int32_t space = r.space;
    if (e.dockSpace != DOCK_OWN_SPACE) {
        r.space = e.dockSpace;
    }
    const uint32_t da = address + e.dockOffset;
    // The place within the word is taken after the offset is added, since the word layout belongs
    // to the target's addresses; 0 is the sign byte and 1 to 3 are data.
    const uint32_t k = da & 3;
    r.address = da;
    const uint32_t kind = r.kind & 15;
    switch (kind) {
    case MEM_READ_8:
    case MEM_READ_16: {
        // Even a single byte needs the whole word, because the byte at place 0 is not read from
        // memory but made from bit 23. The word is fetched in a request of its own so that the
        // caller's kind and data stay as they are.
        Mem_Access_Data word;
        word.Set(da & ~3u, r.space, MEM_READ_32);
        word.report = r.report;
        target->vmm_MemAccess(word);
        CopyMarks(r, word);
        const uint32_t v = SignExtend24(word.data32);
        if (kind == MEM_READ_8) {
            // Place 0 shifts by 24 and gives the sign byte, place 3 shifts by 0 and gives the
            // least significant byte. For a word 0x00812345 the four places read 0xFF, 0x81, 0x23
            // and 0x45.
            r.data8 = static_cast<uint8_t>(v >> (24 - 8 * k));
        } else {
            r.data16 = static_cast<uint16_t>(v >> ((16 - 8 * k) & 31));
        }
        break;
    }
    case MEM_READ_32:
        // An odd place is refused with a bus fault before the target is asked.
        if (da & 1) {
            r.busFault = 1;
            break;
        }
        target->vmm_MemAccess(r);
        if (k == 0) {
            r.data32 = SignExtend24(r.data32);
        } else {
            // At place 2 the value holds two data bytes, then the next word's sign byte and its
            // first data byte. Bits 8 to 15 are therefore remade from bit 7: 0x11220080 becomes
            // 0x1122FF80.
            r.data32 = (r.data32 & 0xFFFF00FF) | ((r.data32 & 0x80) ? 0xFF00 : 0);
        }
        break;
    case MEM_READ_64:
        target->vmm_MemAccess(r);
        r.data64[0] = SignExtend24(r.data64[0]);
        r.data64[1] = SignExtend24(r.data64[1]);
        break;
    case MEM_READ_128:
        target->vmm_MemAccess(r);
        for (int i = 0; i < 4; ++i) {
            r.data128[i] = SignExtend24(r.data128[i]);
        }
        break;
    case MEM_WRITE_8:
        // The byte at place 0 is derived on reading, so a write to it is dropped.
        if (k != 0) {
            target->vmm_MemAccess(r);
        }
        break;
    case MEM_WRITE_16:
        // At place 0 only the second byte is data. Writing 0x1234 stores 0x34 at da + 1 and
        // discards 0x12.
        if (k == 0) {
            Mem_Access_Data low;
            low.Set(da + 1, r.space, MEM_WRITE_8);
            low.report = r.report;
            low.data8 = static_cast<uint8_t>(r.data16);
            target->vmm_MemAccess(low);
            CopyMarks(r, low);
        } else {
            target->vmm_MemAccess(r);
        }
        break;
    case MEM_WRITE_32:
    case MEM_WRITE_64:
    case MEM_WRITE_128: {
        // Wide writes are laid out as bytes first, so that one loop can leave out the sign byte of
        // each word they touch, whatever the alignment. Writing 0xFF812345 at place 0 stores only
        // 0x81, 0x23 and 0x45.
        uint8_t bytes[16];
        const uint32_t n = MemAccessSize(kind);
        if (kind == MEM_WRITE_32) {
            be::Store32(bytes, r.data32);
        } else if (kind == MEM_WRITE_64) {
            be::Store32(bytes, r.data64[0]);
            be::Store32(bytes + 4, r.data64[1]);
        } else {
            for (int i = 0; i < 4; ++i) {
                be::Store32(bytes + 4 * i, r.data128[i]);
            }
        }
        for (uint32_t i = 0; i < n; ++i) {
            if (((da + i) & 3) == 0) {
                continue;
            }
            Mem_Access_Data one;
            one.Set(da + i, r.space, MEM_WRITE_8);
            one.report = r.report;
            one.data8 = bytes[i];
            target->vmm_MemAccess(one);
            CopyMarks(r, one);
        }
        break;
    }
    // Three-byte reads and writes, and the unused kinds, are passed on unchanged.
    default:
        target->vmm_MemAccess(r);
        break;
    }
    r.address = address;
    r.space = space;
}

// Hands the access to the target itself, with the address turned into an offset from the block's
// start for the length of the call. A target that is absent or returns non-zero gives a warning
// and a bus fault.
void InternalAccess(Mem_Map_Sim& map, Mem_Access_Data& r, Mem_Block& b, const Mem_Access_Entry&) {
    const uint32_t kind = r.kind & 15;
    const uint32_t size = MemAccessSize(kind);
    const uint32_t offset = r.address - b.first;
    if (offset > b.size) {
        r.busFault = 1;
        if (r.report) {
            TheScreen().InternalError(kOutOfBounds, "");
        }
        return;
    }
    // Items that fit go to the target whole. A 24-bit item is passed on without the fit test, so
    // the split below sees only widths 2, 4, 8 and 16.
    if (size != 0 && ((kind & 7) == MEM_READ_24 || b.size - offset >= size - 1)) {
        const uint32_t address = r.address;
        r.address = offset;
        Mem_Map_Target_Link* target = map.GetTargetLink();
        if (!target || target->vtt_InternalMemAccess(r) != 0) {
            TheScreen().Warning(kInternalRefused, "");
            r.busFault = 1;
        }
        // Restored on success and on refusal alike, as the requester may use the address again.
        r.address = address;
        return;
    }
    if (size >= 2) {
        Split(map, r);
        return;
    }
    // Only the kinds of width 0 get this far: a single byte always fits, and the wider items have
    // been split.
    TheScreen().InternalError("Internal Access of unknown type detected", "");
    r.busFault = 1;
}

void BusFault(Mem_Map_Sim&, Mem_Access_Data& r, Mem_Block&, const Mem_Access_Entry&) {
    r.busFault = 1;
}

void PrivViolation(Mem_Map_Sim&, Mem_Access_Data& r, Mem_Block&, const Mem_Access_Entry&) {
    r.privilegeFault = 1;
}

// Row numbers are indexes: SetLookup and kNormalLookup pick handlers by position, so a new row has
// to match its place and HANDLER_ROWS. Dock24 and InternalAccess are not listed; they have getters
// of their own, and FindHandlerName gives an empty name for them.
constexpr Mem_Handler_Row kHandlerTable[HANDLER_ROWS] = {
    {0, "Bad_Access", BadAccess},
    {1, "Sim_Read_8", SimRead8},
    {2, "Sim_Read_16", SimRead16},
    {3, "Sim_Read_24", SimRead24},
    {4, "Sim_Read_32", SimRead32},
    {5, "Sim_Read_64", SimRead64},
    {6, "Sim_Read_128", SimRead128},
    {7, "Sim_Write_8", SimWrite8},
    {8, "Sim_Write_16", SimWrite16},
    {9, "Sim_Write_24", SimWrite24},
    {10, "Sim_Write_32", SimWrite32},
    {11, "Sim_Write_64", SimWrite64},
    {12, "Sim_Write_128", SimWrite128},
    {13, "Blank Access", BlankAccess},
    {14, "Dock", Dock},
    {15, "Bus_Fault", BusFault},
    {16, "priv_violation", PrivViolation},
};

// The handler row of each kind for a block with storage.
struct Lookup_Row {
    uint32_t kind;
    int32_t handlerRow;
};
// Kinds 2 to 7 map to the read rows 1 to 6 and kinds 10 to 15 to the write rows 7 to 12; the
// unused kinds 0, 1, 8 and 9 go to the bad-access row.
constexpr Lookup_Row kNormalLookup[MEM_ACCESS_KINDS] = {
    {0, 0}, {1, 0}, {2, 1},  {3, 2},  {4, 3},  {5, 4},   {6, 5},   {7, 6},
    {8, 0}, {9, 0}, {10, 7}, {11, 8}, {12, 9}, {13, 10}, {14, 11}, {15, 12},
};

void CheckNormalLookup() {
    bool rowsInPlace = true;
    for (uint32_t k = 0; k < MEM_ACCESS_KINDS; ++k) {
        rowsInPlace = rowsInPlace && kNormalLookup[k].kind == k;
    }
    // Besides the row numbers, the first and last kind of the read run and of the write run are
    // tested, which catches a run shifted against the handler table.
    if (!rowsInPlace || kNormalLookup[2].handlerRow != 1 || kNormalLookup[7].handlerRow != 6 ||
        kNormalLookup[10].handlerRow != 7 || kNormalLookup[15].handlerRow != 12) {
        TheScreen().InternalError("bad table,Mem_Block::Construct(), l_normalLookup", "");
    }
}

// Gives a block its starting behaviour: bad access for the empty block, memory handlers for one
// with storage, the fill word for the rest. Wait states, fault settings and docks go back to their
// defaults too, so attributes have to be set afterwards.
void SetLookup(Mem_Block& block) {
    for (uint32_t k = 0; k < MEM_ACCESS_KINDS; ++k) {
        const int32_t row = block.isNull                     ? HANDLER_BAD_ACCESS
                            : Mem_Map_Sim::HasStorage(block) ? kNormalLookup[k].handlerRow
                                                             : HANDLER_BLANK;
        block.entries[k] = Mem_Access_Entry{};
        block.entries[k].handler = kHandlerTable[row].handler;
    }
}

// True only when the 8-, 16- and 32-bit reads all go to the bus fault handler; a block that faults
// on just one of them does not count. Transfer uses this to fill its fault bytes.
bool ReadsBusFault(const Mem_Block& b) {
    for (uint32_t kind : {MEM_READ_8, MEM_READ_16, MEM_READ_32}) {
        const Mem_Access_Entry& e = b.entries[kind];
        if (e.handler != BusFault || e.arg1 != 0 || e.arg2 != 0) {
            return false;
        }
    }
    return true;
}

// An image transfer through a paged block, one page's run at a time.
bool CopyPages(Mem_Block& b, bool write, uint32_t offset, uint8_t* data, uint32_t length) {
    for (uint32_t done = 0; done < length;) {
        uint32_t run = 0;
        if (write) {
            uint8_t* p = b.pages->WriteRun(offset + done, run);
            if (!p) {
                return false;
            }
            // The page call returns how many bytes lie together from that offset on; the last run
            // is cut to what the transfer still needs. If a later page cannot be had, the earlier
            // pages keep what was written.
            run = std::min(run, length - done);
            std::memcpy(p, data + done, run);
        } else {
            const uint8_t* p = b.pages->ReadRun(offset + done, run);
            run = std::min(run, length - done);
            std::memcpy(data + done, p, run);
        }
        done += run;
    }
    return true;
}

// Looks at the dock target and not at the handler, so plain and 24-bit docks both count.
bool AnyDock(const Mem_Block& b) {
    for (const Mem_Access_Entry& e : b.entries) {
        if (e.dockTarget != NO_TARGET) {
            return true;
        }
    }
    return false;
}

} // namespace

// ---- Construction ----------------------------------------------------------------------------------

Mem_Map_Sim::Mem_Map_Sim(Top_Obj_Mgr& manager, int32_t targetIndex, uint32_t attributeCount,
                         int32_t partnerId)
    : Top_Mem_Map(manager, targetIndex, attributeCount, partnerId) {
    CheckHandlerTable(kHandlerTable);
    CheckNormalLookup();
    m_empty.name = "Empty";
    m_empty.first = 0;
    m_empty.last = 0xFFFFFFFF;
    m_empty.size = 0xFFFFFFFF;
    m_empty.isNull = 1;
    // Both links lead back to the block itself, so following a link from it is harmless and no
    // node needs a null pointer.
    m_empty.higher = &m_empty;
    m_empty.lower = &m_empty;
    SetLookup(m_empty);
    // An untouched space is therefore one gap, and a lookup in it returns the empty block.
    m_roots.fill(&m_empty);
    // Called in the constructor, this runs the class's own version even when a derived class
    // overrides it.
    vmm_Reset(1);
}

Mem_Map_Sim::~Mem_Map_Sim() = default;

void Mem_Map_Sim::CheckHandlerTable(std::span<const Mem_Handler_Row> table) {
    bool good = table.size() == HANDLER_ROWS;
    for (size_t i = 0; good && i < table.size(); ++i) {
        // The loop stops at the first row whose number differs from its index, and is skipped when
        // the length is already wrong.
        good = table[i].row == static_cast<int32_t>(i);
    }
    if (!good) {
        TheScreen().FatalInternalError("Mem_Map_Sim::Construct()", "");
    }
}

// Kind 1 clears flags and coverage, kind 2 neither, and other values only the coverage. Memory
// contents are not touched here.
void Mem_Map_Sim::vmm_Reset(int32_t kind) {
    if (kind == 1) {
        ClearFlags();
    }
    if (kind != 2) {
        ClearCoverage();
    }
}

void Mem_Map_Sim::ResetMap() {
    // Windows resolved earlier carry the old number, so their holders can see that they must
    // resolve again.
    ++m_layoutGeneration;
    vmm_Reset(m_resetKind);
}

// Finds the longest stretch around the address that can be read, or also written, through a plain
// pointer with the same outcome as vmm_MemAccess apart from wait states. Docks are followed to the
// map that holds the bytes. On false the window is left cleared.
bool Mem_Map_Sim::ResolveWindow(int32_t space, uint32_t address, bool withWrites, Mem_Window& window) const {
    window = Mem_Window{};
    // Origin addresses lo..hi reach the block in hand; delta takes them to its map's addresses.
    uint32_t lo = 0;
    uint32_t hi = 0xFFFFFFFF;
    uint32_t delta = 0;
    const Mem_Map_Sim* map = this;
    // Looks at no more than eight blocks, so at most seven docks in a row are followed; a longer
    // chain is answered with false and its accesses stay with the handlers.
    for (int32_t depth = 0; depth < 8; ++depth) {
        if (space < 0 || space >= ADDRESS_SPACES) {
            return false;
        }
        const Mem_Block& block = map->FindBlock(space, address + delta);
        if (block.isNull) {
            return false;
        }
        // The block's limits are taken back to the caller's addresses and the stretch is narrowed
        // at each step, so it ends up inside each block on the way.
        lo = std::max(lo, block.first - delta);
        hi = std::min(hi, block.last - delta);
        const Mem_Access_Entry& first = block.entries[MEM_READ_32];
        if (first.handler == Dock && first.dockTarget != NO_TARGET) {
            // Each read kind, and each write kind if wanted, has to forward exactly as the 32-bit
            // read does, because one pointer can stand for only one destination. The width test
            // passes over the unused kinds 8 and 9.
            for (uint32_t kind = MEM_READ_8; kind <= (withWrites ? MEM_WRITE_128 : MEM_READ_128); ++kind) {
                const Mem_Access_Entry& e = block.entries[kind];
                if ((kind & 7) >= 2 && (e.handler != Dock || e.dockTarget != first.dockTarget ||
                                        e.dockOffset != first.dockOffset || e.dockSpace != first.dockSpace)) {
                    return false;
                }
            }
            Top_Mem_Map* next = GetManager().GetMemMap(first.dockTarget);
            map = next ? next->vmm_GetSimMap() : nullptr;
            if (!map) {
                return false;
            }
            // Offsets add up modulo 2^32 along the chain, so address + delta is the address in the
            // map looked at next.
            delta += first.dockOffset;
            if (first.dockSpace != DOCK_OWN_SPACE) {
                space = first.dockSpace;
            }
            continue;
        }
        // Blocks kept in pages, blank blocks and gaps behind a dock have no single run of bytes to
        // point at.
        if (!block.storage) {
            return false;
        }
        for (uint32_t kind = MEM_READ_8; kind <= (withWrites ? MEM_WRITE_128 : MEM_READ_128); ++kind) {
            if ((kind & 7) < 2) {
                continue;
            }
            const Mem_Access_Entry& e = block.entries[kind];
            // A kind with another handler or with an address-fault setting would behave
            // differently through a pointer, so one such kind rules out the window.
            if (e.handler != kHandlerTable[kNormalLookup[kind].handlerRow].handler || e.addressFault != 0 ||
                e.misalignMask != 0) {
                return false;
            }
        }
        // Suppose 0x1000 to 0x1FFF is docked with offset 0xFFFFF000 to a block from 0 to 0x7FF.
        // Then lo is 0x1000, hi is 0x17FF, and lo + delta wraps to 0, so the pointer is the start
        // of the storage.
        window.storage = block.storage + (lo + delta - block.first);
        window.first = lo;
        window.last = hi;
        window.origin = this;
        // The generations of the map asked and of the map holding the bytes are both recorded, so
        // a later change in either can be told by comparison.
        window.originGeneration = m_layoutGeneration;
        window.holder = map;
        window.holderGeneration = map->m_layoutGeneration;
        window.writes = block.writes;
        return true;
    }
    return false;
}

// Covers a single block of this map and follows no docks. In return it allows wait states and
// address faults, which it reports per kind in timing for the caller to apply. When it returns
// false, timing has not been written.
bool Mem_Map_Sim::ResolveTimedWindow(int32_t space, uint32_t address, bool withWrites, Mem_Window& window,
                                     Mem_Window_Timing& timing) const {
    window = Mem_Window{};
    if (space < 0 || space >= ADDRESS_SPACES) {
        return false;
    }
    const Mem_Block& block = FindBlock(space, address);
    if (block.isNull || !block.storage) {
        return false;
    }
    for (uint32_t kind = MEM_READ_8; kind <= (withWrites ? MEM_WRITE_128 : MEM_READ_128); ++kind) {
        // Only the handler is compared here; the entry's fault and wait settings do not rule the
        // window out, since they are passed on below.
        if ((kind & 7) >= 2 && block.entries[kind].handler != kHandlerTable[kNormalLookup[kind].handlerRow].handler) {
            return false;
        }
    }
    for (uint32_t kind = 0; kind < MEM_ACCESS_KINDS; ++kind) {
        const Mem_Access_Entry& e = block.entries[kind];
        timing.evenWaits[kind] = e.evenWaits;
        timing.oddWaits[kind] = e.oddWaits;
        // The test vmm_MemAccess makes.
        timing.oddFaults[kind] = (e.misalignMask >> kind) != 0 ? 1 : 0;
    }
    window.storage = block.storage;
    window.first = block.first;
    window.last = block.last;
    window.origin = this;
    window.originGeneration = m_layoutGeneration;
    window.holder = this;
    window.holderGeneration = m_layoutGeneration;
    window.writes = block.writes;
    return true;
}

Mem_Handler Mem_Map_Sim::Dock24Handler() {
    return Dock24;
}
Mem_Handler Mem_Map_Sim::InternalHandler() {
    return InternalAccess;
}

const Mem_Handler_Row& Mem_Map_Sim::GetHandlerRow(int32_t row) {
    // A row outside the table is clamped to the nearest end, so -1 gives the bad-access row and 99
    // the last one.
    return kHandlerTable[std::clamp(row, 0, HANDLER_ROWS - 1)];
}

const char* Mem_Map_Sim::FindHandlerName(Mem_Handler handler, uint32_t arg1, uint32_t arg2) {
    for (const Mem_Handler_Row& row : kHandlerTable) {
        // Handlers with non-zero arguments are not matched, even if the function is in the table.
        if (row.handler == handler && arg1 == 0 && arg2 == 0) {
            return row.name;
        }
    }
    return "";
}

// The table is checked on each call, then the space is clamped: -1 reads as space 0 and 9 as space
// 7.
const char* Mem_Map_Sim::LookupFuncCodeName(int32_t space) {
    for (int32_t i = 0; i < ADDRESS_SPACES; ++i) {
        if (g_functionCodeTable[i].row != i) {
            TheScreen().FatalInternalError("Mem_Map_Sim::LookupFuncCodeName()", "");
        }
    }
    return g_functionCodeTable[std::clamp(space, 0, ADDRESS_SPACES - 1)].name;
}

const char* Mem_Map_Sim::LookupAccessTypeName(uint32_t kind) {
    for (uint32_t i = 0; i < MEM_ACCESS_KINDS; ++i) {
        if (g_memAccessKindTable[i].row != i) {
            TheScreen().FatalInternalError("char *Mem_Map_Sim::LookupAccessTypeName();", "");
        }
    }
    // Kinds above 15 get the name of the last row, unlike the trace name, which takes the kind
    // modulo 16.
    return g_memAccessKindTable[std::min(kind, MEM_ACCESS_KINDS - 1)].reportName;
}

const char* Mem_Map_Sim::GetBlockKindName(const Mem_Block& block) {
    return block.isNull ? "Null" : HasStorage(block) ? "Sim" : "Blank";
}

// ---- Lookup ----------------------------------------------------------------------------------------

Mem_Block* Mem_Map_Sim::Walk(int32_t space, uint32_t address) {
    Mem_Block* block = m_roots[static_cast<size_t>(space)];
    while (!block->isNull) {
        if (address > block->last) {
            block = block->higher;
        } else if (address < block->first) {
            block = block->lower;
        } else {
            m_lastHit[static_cast<size_t>(space)] = block;
            return block;
        }
    }
    return block;
}

// The same descent as Walk without the note of the last hit, so that const callers can use it. The
// space is reduced modulo 8 and so cannot index past the roots.
Mem_Block* Mem_Map_Sim::FindMutable(int32_t space, uint32_t address) const {
    Mem_Block* block = m_roots[static_cast<size_t>(space) & 7];
    while (!block->isNull && !block->Holds(address)) {
        block = address > block->last ? block->higher : block->lower;
    }
    return block;
}

const Mem_Block& Mem_Map_Sim::FindBlock(int32_t space, uint32_t address) const {
    return *FindMutable(space, address);
}

// ---- Access ----------------------------------------------------------------------------------------

int32_t Mem_Map_Sim::vmm_MemAccess(Mem_Access_Data& request) {
    const int32_t space = request.space;
    // As an unsigned number a negative space is huge, so one comparison rejects both ends before
    // the space is used as an index.
    if (static_cast<uint32_t>(space) >= ADDRESS_SPACES) {
        TheScreen().InternalError("Address space out of range, Mem_Map_Sim::vmm_MemAccess()", "");
        request.busFault = 1;
        return 1;
    }
    const uint32_t address = request.address;
    const uint32_t kind = request.kind & 15;
    Mem_Block* block = Lookup(space, address);
    const Mem_Access_Entry& entry = block->entries[kind];
    // Entry k only ever gets bit k from SetBlockAttr, and the byte kinds get none, so this is true
    // just for an odd address on a kind set to fault. An address such as 2 passes even for a
    // 32-bit item. The handler is not run and the wait states stay as they were.
    if ((address & 1) && (entry.misalignMask >> kind) != 0) {
        request.addressFault = 1;
        return 1;
    }
    entry.handler(*this, request, *block, entry);
    // Set after the handler because a dock passes this same request to another map, which writes
    // its own waits there; the waits of the block first addressed are the ones that count.
    request.waitStates = (address & 1) ? entry.oddWaits : entry.evenWaits;
    // Marks are never cleared on the way, so one left over from an earlier access would make this
    // return 1 again.
    return request.Faulted() ? 1 : 0;
}

int32_t Mem_Map_Sim::vmm_ReadImage(uint32_t address, uint32_t length, int32_t space, uint8_t* bytes,
                                   uint8_t* faults) {
    return Transfer(false, bytes, length, space, address, faults);
}

int32_t Mem_Map_Sim::vmm_WriteImage(uint8_t* bytes, uint32_t length, int32_t space, uint32_t address,
                                    uint8_t* faults) {
    return Transfer(true, bytes, length, space, address, faults);
}

// Moves a run of bytes block by block, going around the handlers of the kinds. It returns 1 if any
// part failed; a failed part does not stop the rest, except that a gap ends the transfer at once,
// with the earlier parts already moved.
int32_t Mem_Map_Sim::Transfer(bool write, uint8_t* bytes, uint32_t length, int32_t space, uint32_t address,
                              uint8_t* faults) {
    if (static_cast<uint32_t>(space) >= ADDRESS_SPACES) {
        TheScreen().InternalError("Address space out of range, Mem_Map_Sim image transfer", "");
        return 1;
    }
    int32_t result = 0;
    // 64 bits wide, so that adding up chunks cannot overflow for a length near 2^32; the address
    // itself wraps to 0 past the top.
    uint64_t done = 0;
    while (done < length) {
        const uint32_t a = static_cast<uint32_t>(address + done);
        Mem_Block* block = Lookup(space, a);
        if (block->isNull) {
            TheScreen().Warning("A gap in the memory map has been encountered.", "");
            return 1;
        }
        // Computed in 64 bits because a block over the whole range has 2^32 bytes left at address
        // 0, which would be 0 in 32 bits.
        const uint32_t chunk = static_cast<uint32_t>(
            std::min<uint64_t>(length - done, static_cast<uint64_t>(block->last) - a + 1));
        uint8_t* data = bytes + done;
        uint8_t* fault = faults + done;
        if (IsDocked(*block)) {
            // The entry of the 8-bit read supplies the dock for the whole chunk, for writes too,
            // so an image goes where a byte read would go.
            const Mem_Access_Entry& e = block->entries[MEM_READ_8];
            Top_Mem_Map* target = GetManager().GetMemMap(e.dockTarget);
            const int32_t ds = e.dockSpace == DOCK_OWN_SPACE ? space : e.dockSpace;
            const uint32_t da = a + e.dockOffset;
            // Starts as a failure, so a dock whose target has no map makes the transfer return 1.
            int32_t rc = 1;
            if (target && !write) {
                rc = target->vmm_ReadImage(da, chunk, ds, data, fault);
                if (e.dock24) {
                    // Each byte at place 0 of a word is replaced by the sign of the byte after it:
                    // bytes 00 81 23 45 become FF 81 23 45. The byte after it is never a sign byte
                    // itself, so the forward pass reads it unchanged.
                    for (uint32_t i = 0; i < chunk; ++i) {
                        if (((da + i) & 3) != 0) {
                            continue;
                        }
                        uint8_t next = 0;
                        if (i + 1 < chunk) {
                            next = data[i + 1];
                        } else {
                            uint8_t ignored = 0;
                            target->vmm_ReadImage(da + i + 1, 1, ds, &next, &ignored);
                        }
                        data[i] = (next & 0x80) ? 0xFF : 0x00;
                    }
                }
            } else if (target) {
                if (e.dock24) {
                    // Before writing, the sign bytes in the caller's buffer are replaced by what
                    // the target holds there, so the block write that follows puts the same values
                    // back. The buffer is therefore changed by a write through a 24-bit dock.
                    for (uint32_t i = 0; i < chunk; ++i) {
                        if (((da + i) & 3) == 0) {
                            uint8_t ignored = 0;
                            target->vmm_ReadImage(da + i, 1, ds, &data[i], &ignored);
                        }
                    }
                }
                rc = target->vmm_WriteImage(data, chunk, ds, da, fault);
            }
            if (rc != 0) {
                result = 1;
            }
        } else if (block->internal) {
            // Internal images are addressed by offset from the block's start, as InternalAccess
            // does for single items, and the target fills in the fault bytes.
            const uint32_t offset = a - block->first;
            Mem_Map_Target_Link* target = GetTargetLink();
            int32_t rc = 1;
            if (target) {
                rc = write ? target->vtt_WriteInternalImage(data, chunk, space, offset, fault)
                           : target->vtt_ReadInternalImage(offset, chunk, space, data, fault);
            } else if (!write) {
                TheScreen().Warning(kInternalImage, "");
            }
            if (rc != 0) {
                result = 1;
            }
        } else {
            // One image write adds one to the counter per block touched, whatever its length.
            if (write && block->writes) {
                ++*block->writes;
            }
            if (block->pages) {
                if (!CopyPages(*block, write, a - block->first, data, chunk)) {
                    NoPage(*block);
                    result = 1;
                }
            } else if (!block->storage) {
                if (!write) {
                    for (uint32_t i = 0; i < chunk; ++i) {
                        // Byte lanes follow the address and not the buffer: with fill word
                        // 0x11223344 an address that leaves 1 modulo 4 gives 0x22, the same as
                        // BlankAccess. Writes to such a block are dropped.
                        data[i] = static_cast<uint8_t>(block->fillWord >> (8 * (3 - ((a + i) & 3))));
                    }
                }
            } else if (write) {
                std::memcpy(block->storage + (a - block->first), data, chunk);
            } else {
                std::memcpy(data, block->storage + (a - block->first), chunk);
            }
            // The fault bytes are written for the whole chunk in any case, so the caller need not
            // clear them. A block set to bus fault still delivers its bytes, with each one marked.
            std::memset(fault, ReadsBusFault(*block) ? 1 : 0, chunk);
        }
        done += chunk;
    }
    return result;
}

// ---- Layout ----------------------------------------------------------------------------------------

bool Mem_Map_Sim::CheckRange(uint32_t first, uint32_t last, const char* name) {
    if (first > last) {
        TheScreen().Warning("The following memory block with the start address greater than the stop address "
                            "has been encountered",
                            name);
        return false;
    }
    if (first % 4 != 0) {
        TheScreen().Warning("The following memory block without a double-even start address has been "
                            "encountered:  ",
                            name);
        return false;
    }
    if (last % 4 != 3) {
        TheScreen().Warning(
            "The following memory block without a double-odd stop address has been encountered:  ", name);
        return false;
    }
    return true;
}

int32_t Mem_Map_Sim::AddMemBlockWithStorage(uint32_t first, uint32_t last, const char* name,
                                            uint32_t spaces) {
    if (!CheckRange(first, last, name)) {
        return 1;
    }
    // Widened before the 1 is added, so the block from 0 to 0xFFFFFFFF has size 0x100000000 and
    // not 0.
    const uint64_t size = static_cast<uint64_t>(last - first) + 1;
    // Large blocks get pages instead of one flat array; ResolveWindow and ResolveTimedWindow then
    // find no storage pointer and give no window for them.
    if (size > PAGED_ABOVE) {
        std::unique_ptr<Mem_Pages> pages(new (std::nothrow) Mem_Pages(size));
        if (!pages) {
            TheScreen().Warning("Unable to allocate block for memory buffer", name);
            return 1;
        }
        return AddBlock(first, last, name, spaces, nullptr, std::move(pages));
    }
    // The empty parentheses set the new memory to zero; without them it would start with undefined
    // contents.
    std::unique_ptr<uint8_t[]> storage(new (std::nothrow) uint8_t[size]());
    if (!storage) {
        TheScreen().Warning("Unable to allocate block for memory buffer", name);
        return 1;
    }
    return AddBlock(first, last, name, spaces, std::move(storage), nullptr);
}

// Names are compared without regard to case, so "RAM" and "ram" are the same block. The name must
// not be null; callers test that first.
int32_t Mem_Map_Sim::FindRegistered(const char* name) const {
    for (int32_t i = 0; i < m_registryCount; ++i) {
        if (Text::CompareNoCase(m_registry[static_cast<size_t>(i)].name.get(), name) == 0) {
            return i;
        }
    }
    return -1;
}

// The block takes ownership of the storage, which is freed if the block is refused. It must hold
// last - first + 1 bytes, which is not tested here. Null storage gives a block that answers with
// its fill word.
int32_t Mem_Map_Sim::AddMemBlock(uint32_t first, uint32_t last, const char* name, uint32_t spaces,
                                 std::unique_ptr<uint8_t[]> storage) {
    return AddBlock(first, last, name, spaces, std::move(storage), nullptr);
}

int32_t Mem_Map_Sim::AddBlock(uint32_t first, uint32_t last, const char* name, uint32_t spaces,
                              std::unique_ptr<uint8_t[]> storage, std::unique_ptr<Mem_Pages> pages) {
    if (m_registryCount >= MAX_BLOCKS) {
        TheScreen().Warning("The maximum number of memory blocks has been exceeded.", name);
        return 1;
    }
    if (!CheckRange(first, last, name) || !name || !*name) {
        return 1;
    }
    if (FindRegistered(name) >= 0) {
        TheScreen().Warning("An attempt was detected to give the following name to two different memory "
                            "blocks in the same target.",
                            name);
        return 1;
    }
    // Every space is checked before anything changes, so that a refused block leaves no trace.
    for (int32_t s = 0; s < ADDRESS_SPACES; ++s) {
        if ((spaces >> s) & 1) {
            if (CheckInsert(s, first, last) != 0) {
                TheScreen().Warning("An attempt to create an overlapping memory block has been detected",
                                    name);
                return 1;
            }
        }
    }
    // The entry owns name, storage, pages and write counter, while the blocks in the trees keep
    // plain pointers to them. It must therefore stay in place and outlive those blocks.
    Registry_Entry& entry = m_registry[static_cast<size_t>(m_registryCount++)];
    entry.first = first;
    entry.name = Text::DupString(name);
    entry.storage = std::move(storage);
    entry.pages = std::move(pages);
    entry.spaces = spaces;
    for (int32_t s = 0; s < ADDRESS_SPACES; ++s) {
        if ((spaces >> s) & 1) {
            // Each space gets a block of its own over the same memory, so a write in one space is
            // seen in the others and is counted in the same counter, while attributes can differ
            // by space.
            Insert(s, NewBlock(entry.name.get(), first, last, entry.storage.get(), entry.pages.get(),
                               entry.storage || entry.pages ? &entry.writes : nullptr));
        }
    }
    return 0;
}

// Follows the path Insert will take and returns 0 if the new range fits. It may lie wholly inside
// a blank block, which Insert then divides; a blank block that it only partly overlaps, or any
// overlap with another block, is refused.
int32_t Mem_Map_Sim::CheckInsert(int32_t space, uint32_t first, uint32_t last) const {
    const Mem_Block* slot = m_roots[static_cast<size_t>(space)];
    while (!slot->isNull) {
        if (IsBlank(*slot) && slot->first <= first && last <= slot->last) {
            return 0;
        }
        if (first <= slot->last && last >= slot->first) {
            return 1;
        }
        slot = first < slot->first ? slot->lower : slot->higher;
    }
    return 0;
}

// Expects a new, unlinked block whose range CheckInsert has accepted; no overlap is tested here.
void Mem_Map_Sim::Insert(int32_t space, Mem_Block* block) {
    if (block->lower != &m_empty || block->higher != &m_empty) {
        TheScreen().FatalInternalError("Attempt to insert a previously-linked memory block has been detected",
                                       "");
    }
    // The remembered blocks are forgotten first, because the insertion may free the one they point
    // to.
    m_lastHit.fill(nullptr);
    ++m_layoutGeneration;
    // Points at the link to change and not at a node, so the root and an inner link are replaced
    // in the same way.
    Mem_Block** slot = &m_roots[static_cast<size_t>(space)];
    for (;;) {
        Mem_Block* at = *slot;
        if (at->isNull) {
            *slot = block;
            return;
        }
        if (IsBlank(*at) && at->first <= block->first && block->last <= at->last) {
            *slot = block;
            // With a blank block from 0 to 0xFFFF and a new one from 0x4000 to 0x4FFF, the
            // remainders are 0 to 0x3FFF and 0x5000 to 0xFFFF. The test also keeps first - 1 from
            // wrapping when the block starts at 0.
            if (block->first > at->first) {
                Mem_Block* low = CopyBlock(*at, at->first, block->first - 1);
                // The old lower subtree holds addresses below the old block, so it hangs under the
                // low remainder, and the higher one likewise under the high remainder; this keeps
                // the tree ordered.
                low->lower = at->lower;
                block->lower = low;
            } else {
                block->lower = at->lower;
            }
            if (block->last < at->last) {
                Mem_Block* high = CopyBlock(*at, block->last + 1, at->last);
                high->higher = at->higher;
                block->higher = high;
            } else {
                block->higher = at->higher;
            }
            // Freed last, since its limits, settings and links are read up to here. The slot
            // already points to the new block.
            FreeBlock(at);
            return;
        }
        slot = block->first < at->first ? &at->lower : &at->higher;
    }
}

Mem_Block* Mem_Map_Sim::NewBlock(const char* name, uint32_t first, uint32_t last, uint8_t* storage,
                                 Mem_Pages* pages, uint32_t* writes) {
    CheckNormalLookup();
    auto block = std::make_unique<Mem_Block>();
    block->name = name;
    block->storage = storage;
    block->pages = pages;
    block->writes = writes;
    block->first = first;
    block->last = last;
    // One less than the number of bytes, so that a block over the whole range still fits in 32
    // bits.
    block->size = last - first;
    block->higher = &m_empty;
    block->lower = &m_empty;
    SetLookup(*block);
    m_blocks.push_back(std::move(block));
    return m_blocks.back().get();
}

// The piece keeps the fill word and the entries of the block it is cut from, and starts with no
// links.
Mem_Block* Mem_Map_Sim::CopyBlock(const Mem_Block& from, uint32_t first, uint32_t last) {
    auto block = std::make_unique<Mem_Block>(from);
    block->first = first;
    block->last = last;
    block->size = last - first;
    block->higher = &m_empty;
    block->lower = &m_empty;
    m_blocks.push_back(std::move(block));
    return m_blocks.back().get();
}

void Mem_Map_Sim::FreeBlock(Mem_Block* block) {
    // Destroys the block by removing its owner from the list, so the tree must no longer link to
    // it. A pointer that is not in the list is ignored.
    auto it = std::find_if(m_blocks.begin(), m_blocks.end(),
                           [block](const std::unique_ptr<Mem_Block>& b) { return b.get() == block; });
    if (it != m_blocks.end()) {
        m_blocks.erase(it);
    }
}

// ---- Attributes ------------------------------------------------------------------------------------

int32_t Mem_Map_Sim::SetBlockAttr(const char* name, uint32_t spaces, uint32_t kinds, Mem_Block_Attr attribute,
                                  uint32_t a, uint32_t b) {
    // Raised before the arguments are checked, so a refused call also makes existing windows out
    // of date.
    ++m_layoutGeneration;
    const int32_t index = name ? FindRegistered(name) : -1;
    if (index < 0) {
        TheScreen().Warning("The following named memory block could not be located in this target", name);
        return 1;
    }
    const Registry_Entry& entry = m_registry[static_cast<size_t>(index)];
    // The block must be in each space asked for; one missing space refuses the call before
    // anything is set.
    if ((entry.spaces & spaces) != spaces) {
        TheScreen().Warning(
            "The following named block does not reside in one or more of the specified address space(s) ",
            name);
        return 1;
    }
    const bool dock = attribute == BLOCK_ATTR_DOCK || attribute == BLOCK_ATTR_DOCK_24;
    // Tested by index and by map pointer, as another target index may lead to this same map.
    if (dock && (static_cast<int32_t>(a) == GetTargetIndex() ||
                 GetManager().GetMemMap(static_cast<int32_t>(a)) == this)) {
        TheScreen().Warning("The following memory block cannot be docked to the target that holds it", name);
        return 1;
    }
    for (int32_t s = 0; s < ADDRESS_SPACES; ++s) {
        if (!((spaces >> s) & 1)) {
            continue;
        }
        // Found by its start address. A blank block should have its attributes before later blocks
        // are cut out of it: the remainders inherit them, whereas afterwards only the block at
        // this address is changed.
        Mem_Block* block = FindMutable(s, entry.first);
        if (block->isNull) {
            continue;
        }
        // The fill word belongs to the whole block, so the mask of kinds plays no part.
        if (attribute == BLOCK_ATTR_FILL) {
            block->fillWord = a;
            continue;
        }
        // A copy of all sixteen entries, so that an invalid dock space or a dock cycle can be
        // undone for this space.
        const auto saved = block->entries;
        for (uint32_t k = 0; k < MEM_ACCESS_KINDS; ++k) {
            if (!((kinds >> k) & 1)) {
                continue;
            }
            Mem_Access_Entry& e = block->entries[k];
            switch (attribute) {
            case BLOCK_ATTR_OFF:
                e.handler = BlankAccess;
                break;
            case BLOCK_ATTR_BUS_FAULT:
                e.handler = BusFault;
                break;
            case BLOCK_ATTR_INTERNAL:
                e.handler = InternalAccess;
                // Set for the block as a whole even if a single kind is internal; from then on
                // image transfers go to the target, unless the block is docked.
                block->internal = 1;
                break;
            case BLOCK_ATTR_PRIV_VIOLATION:
                e.handler = PrivViolation;
                break;
            case BLOCK_ATTR_ADDRESS_FAULT:
                e.addressFault = 1;
                // A single byte has no alignment, so the byte kinds take the setting for the
                // report but never fault on an odd address.
                if (k != MEM_READ_8 && k != MEM_WRITE_8) {
                    e.misalignMask |= 1u << k;
                }
                break;
            case BLOCK_ATTR_TIMING:
                // Waits are kept in 8 bits, so 256 becomes 0; a is used for even addresses and b
                // for odd ones.
                e.evenWaits = static_cast<uint8_t>(a);
                e.oddWaits = static_cast<uint8_t>(b);
                break;
            case BLOCK_ATTR_DOCK:
            case BLOCK_ATTR_DOCK_24:
                e.handler = attribute == BLOCK_ATTR_DOCK ? Dock : Dock24;
                e.dockTarget = static_cast<int32_t>(a);
                e.dockOffset = b;
                e.dock24 = attribute == BLOCK_ATTR_DOCK_24 ? 1 : 0;
                break;
            case BLOCK_ATTR_DOCK_SPACE:
                // The destination comes as a mask like the one for source spaces, and exactly one
                // of its low eight bits must be set: 0x20 means space 5, while 0 and 0x21 are
                // refused.
                if (a > 0xFF || std::popcount(a) != 1) {
                    TheScreen().Warning(
                        "Invalid Dock-destination address space encountered.\nThe destination must "
                        "be a SINGLE space.\n",
                        a == 0 ? "A \"NULL\" destination has been detected"
                               : "Multiple destinations are not allowed");
                    block->entries = saved;
                    return 1;
                }
                e.dockSpace = std::countr_zero(a);
                break;
            case BLOCK_ATTR_FILL:
                break;
            }
        }
        // The target and the destination space can be set in either order, and either one may
        // close a cycle, so both are tested once the kinds are set.
        if ((dock || attribute == BLOCK_ATTR_DOCK_SPACE) && DocksIntoCycle(*block, s)) {
            block->entries = saved;
            TheScreen().Warning("The following memory block would forward its accesses into a cycle of docks",
                                name);
            return 1;
        }
    }
    return 0;
}

int32_t Mem_Map_Sim::GetBlockOffData(const char* name, uint32_t spaces, uint32_t& word) const {
    const int32_t index = name ? FindRegistered(name) : -1;
    if (index < 0) {
        return 1;
    }
    const uint32_t first = m_registry[static_cast<size_t>(index)].first;
    for (int32_t s = 0; s < ADDRESS_SPACES; ++s) {
        if ((spaces >> s) & 1) {
            word = FindBlock(s, first).fillWord;
        }
    }
    return 1;
}

// ---- Dock cycles -----------------------------------------------------------------------------------
// A dock that would lead back into its own block, directly or through other docks, would forward an
// access without end; it is refused when it is set. Splitting a block only narrows its docks, so checking
// each dock as it is set keeps every map free of cycles.

bool Mem_Map_Sim::DocksIntoCycle(const Mem_Block& block, int32_t space) const {
    return FollowDocks(&block, block, space, block.first, block.last, 0);
}

// Follows the part of a block from from to to through each of its docks and tells whether one
// leads back to origin. The range is in the addresses of the block's own map.
bool Mem_Map_Sim::FollowDocks(const Mem_Block* origin, const Mem_Block& block, int32_t space, uint32_t from,
                              uint32_t to, int32_t depth) const {
    for (uint32_t k = 0; k < MEM_ACCESS_KINDS; ++k) {
        const Mem_Access_Entry& e = block.entries[k];
        if (e.dockTarget == NO_TARGET) {
            continue;
        }
        const int32_t ds = e.dockSpace == DOCK_OWN_SPACE ? space : e.dockSpace;
        // Kinds that forward alike are followed once.
        bool seen = false;
        // Destination spaces are compared after the own-space marker is resolved, so an explicit
        // space equal to the block's own counts as the same dock.
        for (uint32_t j = 0; j < k && !seen; ++j) {
            const Mem_Access_Entry& before = block.entries[j];
            seen = before.dockTarget == e.dockTarget && before.dockOffset == e.dockOffset &&
                   (before.dockSpace == DOCK_OWN_SPACE ? space : before.dockSpace) == ds;
        }
        Top_Mem_Map* target = GetManager().GetMemMap(e.dockTarget);
        // A map that is not a simulated one holds no further docks to follow, so the chain ends
        // there.
        const Mem_Map_Sim* sim = target ? target->vmm_GetSimMap() : nullptr;
        if (seen || !sim || ds < 0 || ds >= ADDRESS_SPACES) {
            continue;
        }
        // A forwarded access reaches up to 15 bytes past its address, and the 24-bit view reads whole words.
        const uint32_t start = (from + e.dockOffset) & ~3u;
        const uint64_t span = static_cast<uint64_t>(to - from) + 3 + 16;
        const uint64_t end = static_cast<uint64_t>(start) + span - 1;
        bool found;
        // A range that covers all addresses is passed on as the full space; the sums below would
        // wrap onto themselves.
        if (span >= 0x100000000ull) {
            found = sim->RangeLeadsTo(origin, ds, 0, 0xFFFFFFFF, depth + 1);
        } else if (end <= 0xFFFFFFFF) {
            found = sim->RangeLeadsTo(origin, ds, start, static_cast<uint32_t>(end), depth + 1);
        } else {
            // A range past the top goes on at 0 and is searched in two parts: from 0xFFFFFFF0 with
            // end 0x10000000F these are 0xFFFFFFF0 to 0xFFFFFFFF and 0 to 0xF.
            found = sim->RangeLeadsTo(origin, ds, start, 0xFFFFFFFF, depth + 1) ||
                    sim->RangeLeadsTo(origin, ds, 0, static_cast<uint32_t>(end - 0x100000000ull), depth + 1);
        }
        if (found) {
            return true;
        }
    }
    return false;
}

// Visits the blocks of one space that overlap the range and follows the docks found in them.
// FollowDocks and this method call each other, the depth rising by one with each dock.
bool Mem_Map_Sim::RangeLeadsTo(const Mem_Block* origin, int32_t space, uint32_t first, uint32_t last,
                               int32_t depth) const {
    // Also ends the search if docks go round without meeting origin. The answer errs towards
    // refusing: a chain of more than 32 docks is treated as a cycle even if it has an end.
    if (depth > kMaxDockDepth) {
        return true;
    }
    std::vector<const Mem_Block*> stack{m_roots[static_cast<size_t>(space)]};
    while (!stack.empty()) {
        const Mem_Block* node = stack.back();
        stack.pop_back();
        if (node->isNull) {
            continue;
        }
        // A subtree is entered only if the range reaches past the block on that side, so the
        // search leaves out branches that cannot overlap.
        if (first < node->first) {
            stack.push_back(node->lower);
        }
        if (last > node->last) {
            stack.push_back(node->higher);
        }
        if (first > node->last || last < node->first) {
            continue;
        }
        // Compared by address of the node, so a different block with the same range does not count
        // as the origin.
        if (node == origin) {
            return true;
        }
        // Only the overlapping part is followed, so a dock that reaches one end of a block is not
        // blamed for where the other end leads.
        if (AnyDock(*node) && FollowDocks(origin, *node, space, std::max(first, node->first),
                                          std::min(last, node->last), depth)) {
            return true;
        }
    }
    return false;
}

// ---- Report ----------------------------------------------------------------------------------------

int32_t Mem_Map_Sim::WriteReport(const char* fileName, FILE* file) {
    FILE* out = file;
    if (!out) {
        out = fileName ? win::OpenFile(fileName, "w") : nullptr;
        if (!out) {
            TheScreen().Warning("Unable to output file for checking memory map. Memory map cannot be checked",
                                fileName);
            return 1;
        }
    }
    const char* frame = "\n*******************      %5s OF MEMORY MAP REPORT    *****************\n";
    std::fprintf(out, frame, "START");
    std::fprintf(out, "TARGET:  %s\n", TargetName(GetTargetIndex()));
    int32_t errors = 0;
    for (int32_t s = 0; s < ADDRESS_SPACES; ++s) {
        const char* spaceName = LookupFuncCodeName(s);
        std::fprintf(out, "   **********  Address Space: %-30s **********\n", spaceName);
        uint32_t address = 0;
        for (int32_t count = 0;; ++count) {
            if (count == MAX_BLOCKS) {
                // Splits can take a space past the registry's limit; the build script hears of it.
                ++errors;
                std::fprintf(out, "ERROR: %s, address %08X\n", "Maximumum number of memory blocks exceeded",
                             address);
                TheScreen().Warning("Maximumum number of memory blocks exceeded", spaceName);
                break;
            }
            const Mem_Block& block = FindBlock(s, address);
            const char* text = nullptr;
            if (block.isNull) {
                ++errors;
                text = "Gap found in memory map ";
            } else if (address != block.first) {
                if (++errors == 1) {
                    ++errors;
                }
                text = "Overlap found in memory map ";
            }
            if (text) {
                std::fprintf(out, "ERROR: %s, address %08X\n", text, address);
            }
            std::fprintf(out, "      Block %s from %08X to %08X, Type %6s [%s]\n", block.name, block.first,
                         block.last, GetBlockKindName(block), text ? "Fail" : "Pass");
            // A gap is shown on the screen with its place only as the first error of the whole
            // report; later ones are in the report and are summed up by the warning at the end.
            if (errors == 1 && text) {
                char detail[96];
                std::snprintf(detail, sizeof detail, "Address Space %s Address %04X", spaceName, address);
                TheScreen().Warning(text, detail);
            }
            if (!text) {
                // Settings are listed only for a block that passed; the list starts at the 8-bit
                // read, leaving out kinds 0 and 1.
                for (uint32_t k = MEM_READ_8; k < MEM_ACCESS_KINDS; ++k) {
                    const Mem_Access_Entry& e = block.entries[k];
                    char data[160] = "";
                    if (e.handler == BlankAccess) {
                        std::snprintf(data, sizeof data, "Data=%02X,", block.fillWord);
                    } else if (IsDocked(block)) {
                        std::snprintf(data, sizeof data, "%s, Offset=%X,",
                                      TargetName(block.entries[0].dockTarget), block.entries[0].dockOffset);
                    }
                    char fault[32];
                    std::snprintf(fault, sizeof fault, "%s addr fault,",
                                  e.addressFault ? "Enabled" : "Disabled");
                    // The handler name is empty for a 24-bit dock or an internal block, because
                    // these handlers are not in the table.
                    std::fprintf(out, "        %s using %s, [%d,%d], %s %s\n", LookupAccessTypeName(k),
                                 FindHandlerName(e.handler, e.arg1, e.arg2), e.evenWaits, e.oddWaits, data,
                                 fault);
                }
            }
            // Ends the space before last + 1 would wrap to 0 and start over. The empty block also
            // ends here, so after a gap the rest of that space is not listed.
            if (block.last == 0xFFFFFFFF) {
                break;
            }
            address = block.last + 1;
        }
    }
    std::fprintf(out, frame, "END");
    std::fputs("\n", out);
    if (errors > 1) {
        TheScreen().Warning("More that one error encountered in memory map", "");
    }
    // Only a file opened here is closed; a caller's file stays open for more output.
    if (!file) {
        std::fclose(out);
    }
    return errors != 0 ? 1 : 0;
}
