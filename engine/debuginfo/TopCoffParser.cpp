/*
 * Decodes the fixed parts of a COFF file and brings its symbol entries, string table, section data
 * and line numbers into memory for a derived dialect. The constructor picks the byte-order
 * translator and decodes the file header; the loaders then rely on the symbol offset, entry count
 * and optional-header size found there. Header fields pass through that translator, while the bulk
 * buffers stay as read. StringAt gives names once LoadStringTable has succeeded, and EntryAt needs
 * LoadEntries first. Fail gives 1, so a loader can report and return in one step.
 */
#include "engine/debuginfo/TopCoffParser.h"

#include "common/Setting_Id.h"
#include "common/Target_Type.h"
#include "engine/debuginfo/BaseTrans.h"
#include "engine/debuginfo/Code_Load_Target.h"
#include "engine/debuginfo/CoffFileParser.h"
#include "engine/debuginfo/SymbolTableManager.h"

#include <cstring>
#include <new>

namespace {

// Register ids of D0 (D0 to D7, then A0 to A7, follow in order).
constexpr int32_t kFirstCpu32RegisterId = setting_id::CPU32_D0;
constexpr int32_t kCpu32RegisterCount = 16;

} // namespace

bool Coff_Stream::ReadAt(uint64_t offset, void* out, uint64_t length) {
    // The offset is checked first so that the subtraction cannot wrap. With a size of 100, offset
    // 90 and length 20, the 20 exceeds the 10 bytes left and the read is refused.
    if (offset > m_size || length > m_size - offset) {
        return false;
    }
    if (length == 0) {
        return true;
    }
    // fseek takes a long, which has 32 bits on Windows, so a larger offset is refused before the
    // cast could cut it.
    if (offset > uint64_t(INT32_MAX) || std::fseek(m_file, long(offset), SEEK_SET) != 0) {
        return false;
    }
    return std::fread(out, 1, size_t(length), m_file) == length;
}

TopCoffParser::TopCoffParser(CoffFileParser& parser, const uint8_t* header, bool swap)
    : m_parser(parser), m_trans(swap ? std::make_unique<SwapTrans>() : std::make_unique<BaseTrans>()) {
    int16_t magic = 0;
    std::memcpy(&magic, header, sizeof magic);
    m_magic = m_trans->TransShort(magic);
    int16_t sections = 0;
    std::memcpy(&sections, header + 2, sizeof sections);
    // The cast to unsigned keeps large counts positive: a translated short of -1 becomes 65535
    // sections.
    m_sectionCount = uint16_t(m_trans->TransShort(sections));
    m_timeStamp = Word(header + 4);
    m_symbolOffset = Word(header + 8);
    m_entryCount = Word(header + 12);
    int16_t optional = 0;
    std::memcpy(&optional, header + 16, sizeof optional);
    m_optionalSize = uint16_t(m_trans->TransShort(optional));
    int16_t flags = 0;
    std::memcpy(&flags, header + 18, sizeof flags);
    m_flags = uint16_t(m_trans->TransShort(flags));
}

TopCoffParser::~TopCoffParser() = default;

Code_Load_Target& TopCoffParser::Target() const {
    return m_parser.LoadTarget();
}

int32_t TopCoffParser::Fail(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    return 1;
}

void TopCoffParser::CheckExecutable() {
    m_executable = (m_flags & FLAG_EXECUTABLE) != 0;
    if (!m_executable) {
        Fail("COFF file contains unresolved external references.");
    }
}

uint16_t TopCoffParser::Half(const uint8_t* p) const {
    uint16_t v = 0;
    // Copying the bytes avoids an unaligned read, since a field may sit at any offset of a raw
    // buffer.
    std::memcpy(&v, p, sizeof v);
    return m_trans->TransUShort(v);
}

uint32_t TopCoffParser::Word(const uint8_t* p) const {
    uint32_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return m_trans->TransULong(v);
}

bool TopCoffParser::IsCpu32Target() const {
    const int32_t type = Target().GetTargetType();
    // The CPU32 simulator and the CPU32 hardware: the targets whose registers COFF numbers name.
    return type == target_type::SIM32 || type == target_type::BDM32;
}

int32_t TopCoffParser::CpuRegisterRow(int32_t dataRegister) const {
    // Numbers 0 to 7 select D0 to D7 and 8 to 15 select A0 to A7, so 9 gives the row of A1. On
    // other targets, or outside that range, the result is the row of register id 0.
    if (!IsCpu32Target() || dataRegister < 0 || dataRegister >= kCpu32RegisterCount) {
        return Target().RegisterIndexOf(0);
    }
    return Target().RegisterIndexOf(kFirstCpu32RegisterId + dataRegister);
}

int32_t TopCoffParser::LoadStringTable(Coff_Stream& stream) {
    // The table starts right behind the symbol entries: offset 1000 with 10 entries of 18 bytes
    // gives 1180. The 64-bit arithmetic keeps a huge entry count from wrapping to a small offset.
    const uint64_t start = uint64_t(m_symbolOffset) + uint64_t(m_entryCount) * ENTRY_SIZE;
    if (start >= stream.Size() || !stream.CanSeek(start)) {
        return Fail("No string table found in COFF file");
    }
    const uint64_t length = stream.Size() - start;
    if (length >= UINT32_MAX) {
        return Fail("Could not allocate memory for string table");
    }
    std::unique_ptr<char[]> table(new (std::nothrow) char[size_t(length) + 1]);
    if (!table) {
        return Fail("Could not allocate memory for string table");
    }
    if (!stream.ReadAt(start, table.get(), length)) {
        return Fail("Error reading COFF string table");
    }
    table[size_t(length)] = 0;
    // The address is taken before the move because table is null afterwards; m_strings is set once
    // the symbol tables have accepted the buffer.
    const char* strings = table.get();
    if (!Target().GetSymbolTables().SetStringTable(std::move(table))) {
        return Fail("Could not allocate memory for string table");
    }
    m_strings = strings;
    m_stringSize = uint32_t(length);
    return 0;
}

const char* TopCoffParser::StringAt(uint32_t offset) const {
    if (m_strings == nullptr || offset >= m_stringSize) {
        return nullptr;
    }
    // The byte after the table is 0: the name must end before it.
    if (std::memchr(m_strings + offset, 0, m_stringSize - offset) == nullptr) {
        return nullptr;
    }
    return m_strings + offset;
}

int32_t TopCoffParser::LoadEntries(Coff_Stream& stream) {
    const uint64_t length = uint64_t(m_entryCount) * ENTRY_SIZE;
    // Checking before the allocation keeps a corrupt entry count from requesting more memory than
    // the file could fill.
    if (uint64_t(m_symbolOffset) + length > stream.Size()) {
        return Fail("Error reading COFF symbol table");
    }
    m_entries.reset(new (std::nothrow) uint8_t[size_t(length) + 1]);
    if (!m_entries) {
        return Fail("Could not allocate memory for symbol table");
    }
    if (!stream.ReadAt(m_symbolOffset, m_entries.get(), length)) {
        return Fail("Error reading COFF symbol table");
    }
    return 0;
}

int32_t TopCoffParser::ReadSectionHeader(Coff_Stream& stream, uint32_t k, Section& section) {
    // With an optional header of 28 bytes, the header of section 2 starts at 20 + 28 + 2 * 40 =
    // 128.
    const uint64_t offset = HEADER_SIZE + uint64_t(m_optionalSize) + uint64_t(SECTION_HEADER_SIZE) * k;
    if (!stream.CanSeek(offset)) {
        return Fail("COFF file format error.");
    }
    uint8_t raw[SECTION_HEADER_SIZE];
    if (!stream.ReadAt(offset, raw, sizeof raw)) {
        return Fail("COFF section header could not be read.");
    }
    section.physicalAddress = Word(raw + 8);
    section.virtualAddress = Word(raw + 12);
    section.size = Word(raw + 16);
    section.dataOffset = Word(raw + 20);
    section.relocationOffset = Word(raw + 24);
    section.lineOffset = Word(raw + 28);
    section.relocationCount = Half(raw + 32);
    section.lineCount = Half(raw + 34);
    int32_t flags = 0;
    std::memcpy(&flags, raw + 36, sizeof flags);
    section.flags = m_trans->TransLong(flags);
    return 0;
}

int32_t TopCoffParser::LoadSectionData(Coff_Stream& stream, const Section& section, int32_t kind) {
    // CanSeek comes first so that the subtraction cannot wrap. The INT32_MAX bound is needed
    // because AddCodeBlock receives the size as a signed 32-bit number.
    if (!stream.CanSeek(section.dataOffset) || section.size > stream.Size() - section.dataOffset ||
        section.size > uint32_t(INT32_MAX)) {
        return Fail("COFF file format error.");
    }
    // An empty section succeeds without adding a block.
    if (section.size == 0) {
        return 0;
    }
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[section.size]);
    if (!data) {
        return Fail("Memory allocation error.");
    }
    if (!stream.ReadAt(section.dataOffset, data.get(), section.size)) {
        return Fail("COFF file format error.");
    }
    Target().AddCodeBlock(data.get(), int32_t(section.size), LOAD_SPACE_PROGRAM, section.physicalAddress,
                          kind);
    return 0;
}

int32_t TopCoffParser::LoadLineEntries(Coff_Stream& stream, const Section& section,
                                       std::unique_ptr<uint8_t[]>& lines) {
    // For a section without line entries the length is 0: if its line offset lies within the file,
    // the call succeeds and lines holds an empty, non-null buffer.
    const uint64_t length = uint64_t(section.lineCount) * LINE_ENTRY_SIZE;
    if (!stream.CanSeek(section.lineOffset) || length > stream.Size() - section.lineOffset) {
        return Fail("COFF file format error.");
    }
    lines.reset(new (std::nothrow) uint8_t[size_t(length)]);
    if (!lines) {
        return Fail("Memory allocation error.");
    }
    if (!stream.ReadAt(section.lineOffset, lines.get(), length)) {
        return Fail("COFF file format error.");
    }
    return 0;
}
