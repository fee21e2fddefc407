/*
 * Builds an ELF image in memory from segments, sections and symbols, then writes it to disk in one
 * go. ElfFileWriterMgr fills an ElfFileWriter with the identity, then the debug sections, then a
 * loadable segment per save block, and calls its Write last. Until then the writer only collects,
 * handing out indexes that its setters take back. Write needs class, data encoding and machine
 * set; it chooses the byte order, places the contents and fills in the header once the offsets are
 * known. It also sorts the segments and appends three sections of its own, so it has to be the
 * final call.
 */
#include "engine/debuginfo/ElfFileWriter.h"

#include "common/Replaced_File.h"
#include "common/Target_Type.h"
#include "engine/debuginfo/BaseTrans.h"
#include "engine/debuginfo/Code_Load_Target.h"
#include "engine/debuginfo/Code_Save_Target.h"
#include "engine/debuginfo/Dwarf2FileWriter.h"
#include "engine/debuginfo/DwarfLocExpr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>

namespace {

// Lies outside the 0 to 2 that SetClass and SetDataEncoding accept, so Write can tell an identity
// byte that was never set.
constexpr uint8_t kUnset = 0xFF;
constexpr uint32_t kProgramData = 1;
constexpr uint32_t kSymbolTable = 2;
constexpr uint32_t kStringTable = 3;
constexpr uint32_t kLoadable = 1;
constexpr uint32_t kProgramHeaderSize = 32;
constexpr uint32_t kSectionHeaderSize = 40;

// The 178 of the eTPU families is tested again in ElfFileWriterMgr::Write, where it decides
// whether a code signature is stored; change both together.
uint16_t MachineOf(int32_t family) {
    switch (family) {
    case target_type::TPU_SIM:
        return 31;
    case target_type::ETPU_SIM:
    case target_type::ETPU_DBG:
    case target_type::ETPU_TB:
        return 178;
    case target_type::SIM32:
    case target_type::BDM32:
    case target_type::TB32:
        return 4;
    case target_type::SIM_PPC:
    case target_type::DBG_PPC:
    case target_type::PPC_TB:
        return 20;
    default:
        return 0;
    }
}

// Segment flags by what the block holds: an entry table is marked with the processor-specific bit.
uint32_t SegmentFlagsOf(int32_t kind) {
    // The low bits are the ELF permissions: 6 is read and write (4 + 2), 5 is read and execute (4
    // + 1). The default case treats every other kind as code.
    switch (kind) {
    case LOAD_KIND_DATA:
        return 6;
    case LOAD_KIND_ENTRIES:
        return 0x10000005;
    default:
        return 5;
    }
}

} // namespace

// ---- ElfFileWriter ------------------------------------------------------------------------------

ElfFileWriter::ElfFileWriter(int32_t family) : m_family(family) {
    m_ident[0] = 0x7F;
    m_ident[1] = 'E';
    m_ident[2] = 'L';
    m_ident[3] = 'F';
    m_ident[4] = kUnset;
    m_ident[5] = kUnset;
    m_ident[6] = 1;
    // The eTPU header carries one extra word, the signature at offset 52. Write must emit exactly
    // this many header bytes, because the segment table starts right behind them.
    m_headerSize = IsEtpuTargetType(family) ? 56 : 52;
    // ELF reserves index 0 of both the section table and the symbol table for a null entry, so the
    // first section a caller adds gets index 1.
    m_sections.emplace_back();
    m_locals.emplace_back();
}

ElfFileWriter::~ElfFileWriter() = default;

bool ElfFileWriter::SetClass(uint8_t value) {
    if (value > 2)
        return false;
    m_ident[4] = value;
    return true;
}

bool ElfFileWriter::SetDataEncoding(uint8_t value) {
    if (value > 2)
        return false;
    m_ident[5] = value;
    return true;
}

bool ElfFileWriter::SetSignature(uint32_t value) {
    // Only the longer eTPU header has room for the signature; for other families the value is
    // refused and nothing changes.
    if (!IsEtpuTargetType(m_family))
        return false;
    m_extension = value;
    return true;
}

int32_t ElfFileWriter::AddSection(const char* name) {
    if (m_sections.size() >= MAX_SECTIONS)
        return -1;
    Section s;
    if (name != nullptr) {
        s.text = name;
        s.named = true;
    }
    m_sections.push_back(std::move(s));
    return static_cast<int32_t>(m_sections.size() - 1);
}

// These setters reject an index that ValidSection refuses and leave the sections untouched. Name
// offset, file offset and size have no setter here, since Write and SetSectionData derive them.
#define VREX_SECTION_SETTER(NAME, FIELD)                                                                     \
    bool ElfFileWriter::NAME(int32_t index, uint32_t value) {                                                \
        if (!ValidSection(index))                                                                            \
            return false;                                                                                    \
        m_sections[static_cast<size_t>(index)].FIELD = value;                                                \
        return true;                                                                                         \
    }
VREX_SECTION_SETTER(SetSectionType, type)
VREX_SECTION_SETTER(SetSectionFlags, flags)
VREX_SECTION_SETTER(SetSectionAddress, address)
VREX_SECTION_SETTER(SetSectionLink, link)
VREX_SECTION_SETTER(SetSectionInfo, info)
VREX_SECTION_SETTER(SetSectionAlign, align)
VREX_SECTION_SETTER(SetSectionEntrySize, entrySize)
#undef VREX_SECTION_SETTER

bool ElfFileWriter::SetSectionData(int32_t index, std::vector<uint8_t> data) {
    if (!ValidSection(index))
        return false;
    Section& s = m_sections[static_cast<size_t>(index)];
    // The size is taken before the move, which gives the vector's contents away.
    s.size = static_cast<uint32_t>(data.size());
    s.data = std::move(data);
    return true;
}

int32_t ElfFileWriter::AddSegment() {
    if (m_segments.size() >= MAX_SEGMENTS)
        return -1;
    m_segments.emplace_back();
    return static_cast<int32_t>(m_segments.size() - 1);
}

// Same pattern as for sections. The file offset is left to Write and the file size to
// SetSegmentData, while the memory size is independent and must be set by the caller.
#define VREX_SEGMENT_SETTER(NAME, FIELD)                                                                     \
    bool ElfFileWriter::NAME(int32_t index, uint32_t value) {                                                \
        if (!ValidSegment(index))                                                                            \
            return false;                                                                                    \
        m_segments[static_cast<size_t>(index)].FIELD = value;                                                \
        return true;                                                                                         \
    }
VREX_SEGMENT_SETTER(SetSegmentType, type)
VREX_SEGMENT_SETTER(SetSegmentMemSize, memSize)
VREX_SEGMENT_SETTER(SetSegmentFlags, flags)
VREX_SEGMENT_SETTER(SetSegmentAlign, align)
#undef VREX_SEGMENT_SETTER

bool ElfFileWriter::SetSegmentAddress(int32_t index, uint32_t virtualAddress, uint32_t physicalAddress) {
    if (!ValidSegment(index))
        return false;
    m_segments[static_cast<size_t>(index)].virtualAddress = virtualAddress;
    m_segments[static_cast<size_t>(index)].physicalAddress = physicalAddress;
    return true;
}

bool ElfFileWriter::SetSegmentData(int32_t index, std::vector<uint8_t> data) {
    if (!ValidSegment(index))
        return false;
    Segment& s = m_segments[static_cast<size_t>(index)];
    s.fileSize = static_cast<uint32_t>(data.size());
    s.data = std::move(data);
    return true;
}

// Binding and type share one byte: binding 1 with type 2 gives 0x12. Symbols with binding 0 go to
// a list of their own because ELF wants all local symbols ahead of the others. A null name yields
// an unnamed symbol with name offset 0.
void ElfFileWriter::AddSymbol(const char* name, uint32_t value, uint32_t size, uint8_t binding, uint8_t type,
                              uint8_t other, uint16_t section) {
    Elf_Symbol s;
    if (name != nullptr) {
        s.name = name;
        s.named = true;
    }
    s.value = value;
    s.size = size;
    s.info = static_cast<uint8_t>(binding * 16 + (type & 0xF));
    s.other = other;
    s.section = section;
    (binding == 0 ? m_locals : m_globals).push_back(std::move(s));
}

// The byte order comes entirely from m_trans, which Write sets before its first use; the copy then
// keeps the translated value's bytes as they lie in memory.
void ElfFileWriter::Put16(std::vector<uint8_t>& out, uint16_t v) const {
    const uint16_t t = m_trans->TransUShort(v);
    uint8_t bytes[2];
    std::memcpy(bytes, &t, 2);
    out.insert(out.end(), bytes, bytes + 2);
}

void ElfFileWriter::Put32(std::vector<uint8_t>& out, uint32_t v) const {
    const uint32_t t = m_trans->TransUInt(v);
    uint8_t bytes[4];
    std::memcpy(bytes, &t, 4);
    out.insert(out.end(), bytes, bytes + 4);
}

bool ElfFileWriter::Write(const char* path) {
    // Refuses before anything is sorted or appended, so a caller can set what is absent and try
    // again.
    if (m_ident[4] == kUnset || m_ident[5] == kUnset || m_machine == 0xFFFF)
        return false;
    m_trans = m_ident[5] == 2 ? std::make_unique<SwapTrans>() : std::make_unique<BaseTrans>();

    // The whole image is laid out in memory and written at once.
    std::vector<uint8_t> image(m_headerSize, 0);
    // Appends data at offset after zero padding. The offset must not lie below the current image
    // size, since the bytes always go to the end; both callers continue from image.size() to keep
    // to that.
    auto placeAt = [&](size_t offset, const std::vector<uint8_t>& data) {
        if (image.size() < offset)
            image.resize(offset, 0);
        image.insert(image.end(), data.begin(), data.end());
    };

    const uint32_t segmentCount = static_cast<uint32_t>(m_segments.size());
    uint32_t programHeaderOffset = 0;
    if (segmentCount > 0) {
        // ELF wants loadable segments in ascending address order. Equal addresses keep the order
        // they were added in, but indexes from AddSegment may now point at other segments.
        std::stable_sort(m_segments.begin(), m_segments.end(), [](const Segment& a, const Segment& b) {
            return a.virtualAddress < b.virtualAddress;
        });
        // Room for the segment table is reserved first and filled after the loop, when the offsets
        // are known. Two segments behind a 56-byte header put the first contents at 120 or later.
        uint64_t position = m_headerSize + kProgramHeaderSize * segmentCount;
        image.resize(position, 0);
        for (Segment& s : m_segments) {
            // Zero would divide by zero below; ELF gives 0 and 1 the same meaning, no alignment.
            if (s.align == 0)
                s.align = 1;
            // A segment without bytes still gets its row in the table but takes no space in the
            // file.
            if (s.data.empty() || s.fileSize == 0)
                continue;
            // The file offset must equal the address modulo the alignment. With position 90,
            // alignment 4 and address 0x101, want is 1 and the padding (1 + 4 - 2) % 4 = 3, giving
            // offset 93, which also leaves 1.
            const uint64_t want = s.virtualAddress % s.align;
            uint64_t offset = position + (want + s.align - position % s.align) % s.align;
            s.offset = static_cast<uint32_t>(offset);
            placeAt(offset, s.data);
            position = image.size();
        }
        std::vector<uint8_t> table;
        for (const Segment& s : m_segments)
            for (uint32_t v : {s.type, s.offset, s.virtualAddress, s.physicalAddress, s.fileSize, s.memSize,
                               s.flags, s.align})
                Put32(table, v);
        std::copy(table.begin(), table.end(), image.begin() + m_headerSize);
        programHeaderOffset = m_headerSize;
    }

    // Added behind the caller's sections, so section indexes already stored in symbols stay valid.
    const int32_t strtab = AddSection(".strtab");
    const int32_t symtab = AddSection(".symtab");
    if (strtab < 0 || symtab < 0)
        return false;
    // The leading zero byte makes offset 0 the empty name. Names "a" and "bc" then land at 1 and
    // 3; a repeated name is stored again.
    std::vector<uint8_t> strings{0};
    std::vector<uint8_t> symbols;
    for (std::vector<Elf_Symbol>* list : {&m_locals, &m_globals})
        for (Elf_Symbol& s : *list) {
            s.nameOffset = 0;
            if (s.named) {
                s.nameOffset = static_cast<uint32_t>(strings.size());
                strings.insert(strings.end(), s.name.begin(), s.name.end());
                strings.push_back(0);
            }
            // One entry is 4 + 4 + 4 + 1 + 1 + 2 = 16 bytes, which must match the entry size set
            // for the symbol table below.
            Put32(symbols, s.nameOffset);
            Put32(symbols, s.value);
            Put32(symbols, s.size);
            symbols.push_back(s.info);
            symbols.push_back(s.other);
            Put16(symbols, s.section);
        }
    SetSectionType(strtab, kStringTable);
    SetSectionAlign(strtab, 1);
    SetSectionData(strtab, std::move(strings));
    SetSectionType(symtab, kSymbolTable);
    SetSectionLink(symtab, static_cast<uint32_t>(strtab));
    SetSectionAlign(symtab, 4);
    SetSectionEntrySize(symtab, 16);
    // For a symbol table this field is the index of the first non-local symbol, which equals the
    // number of locals, null entry included.
    SetSectionInfo(symtab, static_cast<uint32_t>(m_locals.size()));
    SetSectionData(symtab, std::move(symbols));

    // Has to exist before the loop below, so that its own name gets into the table it holds.
    const int32_t shstrtab = AddSection(".shstrtab");
    if (shstrtab < 0)
        return false;
    std::vector<uint8_t> names{0};
    for (Section& s : m_sections) {
        if (!s.named)
            continue;
        s.name = static_cast<uint32_t>(names.size());
        names.insert(names.end(), s.text.begin(), s.text.end());
        names.push_back(0);
    }
    SetSectionType(shstrtab, kStringTable);
    SetSectionAlign(shstrtab, 1);
    SetSectionData(shstrtab, std::move(names));

    uint64_t position = std::max<uint64_t>(image.size(), m_headerSize);
    for (Section& s : m_sections) {
        // Sections without data, the null one among them, get no offset and no padding.
        if (s.data.empty())
            continue;
        // Rounds up to the alignment: position 93 with alignment 4 becomes 96. Zero means none and
        // would otherwise divide by zero.
        if (s.align != 0)
            position = (position + s.align - 1) / s.align * s.align;
        s.offset = static_cast<uint32_t>(position);
        placeAt(position, s.data);
        position = image.size();
    }
    // The section header table closes the file on a 4-byte boundary, so Put32 can append its rows
    // straight to the image.
    const uint64_t sectionHeaderOffset = (position + 3) / 4 * 4;
    image.resize(sectionHeaderOffset, 0);
    for (const Section& s : m_sections)
        for (uint32_t v :
             {s.name, s.type, s.flags, s.address, s.offset, s.size, s.link, s.info, s.align, s.entrySize})
            Put32(image, v);

    // These fields add up to 52 bytes, or 56 with the signature, and overwrite the zeros reserved
    // at the front of the image. Any field added here must be matched in m_headerSize.
    std::vector<uint8_t> header(m_ident, m_ident + 16);
    Put16(header, m_type);
    Put16(header, m_machine);
    Put32(header, m_version);
    Put32(header, m_entry);
    Put32(header, programHeaderOffset);
    Put32(header, static_cast<uint32_t>(sectionHeaderOffset));
    Put32(header, m_flags);
    Put16(header, m_headerSize);
    Put16(header, segmentCount > 0 ? kProgramHeaderSize : 0);
    Put16(header, static_cast<uint16_t>(segmentCount));
    Put16(header, kSectionHeaderSize);
    Put16(header, static_cast<uint16_t>(m_sections.size()));
    Put16(header, static_cast<uint16_t>(shstrtab));
    if (IsEtpuTargetType(m_family))
        Put32(header, m_extension);
    std::copy(header.begin(), header.end(), image.begin());

    Replaced_File file;
    FILE* out = file.Open(path);
    if (out == nullptr)
        return false;
    // A short write returns before Commit, so success is reported only when the whole image was
    // written and Commit agreed.
    if (std::fwrite(image.data(), 1, image.size(), out) != image.size())
        return false;
    return file.Commit();
}

// ---- ElfFileWriterMgr ---------------------------------------------------------------------------

ElfFileWriterMgr::ElfFileWriterMgr(Code_Save_Target& target, std::unique_ptr<TopDebugWriterMgr> debugWriter)
    : TopFileWriterMgr(target), m_debugWriter(std::move(debugWriter)),
      m_writer(std::make_unique<ElfFileWriter>(target.GetTargetType())) {}

ElfFileWriterMgr::~ElfFileWriterMgr() = default;

// Returns 0 on success and 1 on failure, the reverse of the writer's own true and false.
int32_t ElfFileWriterMgr::Write(const char* path) {
    const int32_t family = m_target.GetTargetType();
    m_writer->SetClass(1);
    // Any encoding other than 1 is written as 2, the value for which the writer picks SwapTrans.
    m_writer->SetDataEncoding(m_target.GetDataEncoding() == 1 ? 1 : 2);
    const uint16_t machine = MachineOf(family);
    m_writer->SetMachine(machine);
    m_writer->SetFlags(m_target.GetElfFlags());
    m_writer->SetEntry(0);
    if (machine == 178)
        m_writer->SetSignature(m_target.GetCodeSignature());

    if (m_debugWriter) {
        // The debug writer has to run before its sections are counted and fetched.
        m_debugWriter->Write();
        for (int32_t i = 0; i < m_debugWriter->GetSectionCount(); ++i) {
            const int32_t index = m_writer->AddSection(m_debugWriter->GetSectionName(i));
            if (index < 0)
                return 1;
            const uint8_t* data = m_debugWriter->GetSectionData(i);
            const uint32_t size = m_debugWriter->GetSectionSize(i);
            m_writer->SetSectionType(index, kProgramData);
            m_writer->SetSectionAlign(index, 1);
            m_writer->SetSectionData(index,
                                     data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>());
        }
    }

    const uint8_t* bytes = nullptr;
    uint32_t address = 0;
    int32_t length = 0;
    int32_t kind = 0;
    // Blocks are asked for by rising number until the target returns something other than 0.
    for (int32_t n = 0; m_target.GetSaveBlock(n, bytes, address, length, kind) == 0; ++n) {
        const int32_t index = m_writer->AddSegment();
        if (index < 0)
            return 1;
        // A zero or negative length becomes an empty segment. A block with a length but null bytes
        // keeps its memory size while its file size is 0.
        const uint32_t size = length > 0 ? static_cast<uint32_t>(length) : 0;
        m_writer->SetSegmentType(index, kLoadable);
        m_writer->SetSegmentAddress(index, address, address);
        m_writer->SetSegmentMemSize(index, size);
        m_writer->SetSegmentAlign(index, 4);
        m_writer->SetSegmentFlags(index, SegmentFlagsOf(kind));
        m_writer->SetSegmentData(index, bytes && size ? std::vector<uint8_t>(bytes, bytes + size)
                                                      : std::vector<uint8_t>());
    }
    return m_writer->Write(path) ? 0 : 1;
}
