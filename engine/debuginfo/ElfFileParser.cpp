/*
 * Loads a 32-bit ELF executable into the target: the header is checked, loadable segments are
 * copied to target memory, unloaded sections are kept and handed to a DWARF 1 or DWARF 2 reader,
 * and state-machine files are read last. The order matters. The header sets the byte order that
 * later fields are decoded with, section names must be there before sections are kept, and
 * state-machine files look up scopes that the debug information has created. Each step returns
 * false to stop the load, and format errors found after the header leave a load warning.
 */
#include "engine/debuginfo/ElfFileParser.h"

#include "common/Screen.h"
#include "common/Target_Type.h"
#include "common/Text.h"
#include "engine/debuginfo/BaseTrans.h"
#include "engine/debuginfo/Code_Load_Target.h"
#include "engine/debuginfo/Dwarf1Parser.h"
#include "engine/debuginfo/Dwarf2Parser.h"
#include "engine/debuginfo/Register_Table.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/StateMachineDebugTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "platform/win/Files.h"

#include <cctype>
#include <cstdarg>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr uint32_t kLoadableSegment = 1;
// Segments of this type are loaded just like those of the standard loadable type.
constexpr uint32_t kOwnLoadableSegment = 0x77777777;
constexpr uint32_t kExecutableFlag = 0x1;
// Looked at only together with the executable flag, and only on the target types LoadSegment
// names.
constexpr uint32_t kEntryTableFlag = 0x10000000;
constexpr uint32_t kProgramData = 1;
constexpr uint32_t kStringTable = 3;
// SHF_MERGE | SHF_STRINGS: the flags of a section of merged strings that is not loaded.
constexpr uint32_t kMergedStrings = 0x30;
// Also sizes the buffer for scoped names in ReadStateMachineFile, so the two must change together.
constexpr size_t kStateLineLimit = 1023;

constexpr const char* kUnvalidatedMachine =
    "The executable file that is being loaded has a compiler / format combination that has not been "
    "validated.  It is recommended a different format be used.";
constexpr const char* kShortMemory =
    "ELF memory segment set smaller than the file segment size; memory size has been set to file size";

bool IsEtpuType(int32_t type) {
    return type == target_type::ETPU_SIM || type == target_type::ETPU_DBG || type == target_type::ETPU_TB;
}

bool IsCpu32Type(int32_t type) {
    return type == target_type::SIM32 || type == target_type::BDM32 || type == target_type::TB32;
}

// Machines 17 and 20 pass on any target type, the others listed only on a target of their own
// family, and an unknown machine is refused.
bool MachineAccepted(uint32_t machine, int32_t type) {
    switch (machine) {
    case 4:
        return IsCpu32Type(type);
    case 11:
    case 178:
    case 0xAE00:
        return IsEtpuType(type);
    case 17:
    case 20:
        return true;
    default:
        return false;
    }
}

// The compiler-target row the header flags select.
int32_t CompilerTargetOf(uint32_t flags) {
    if (flags == 0) {
        return 1;
    }
    return flags == 1 || flags == 2 ? 2 : 0;
}

// Spaces inside the text go too: " Run Fast " becomes "RunFast". The cast is needed because
// isspace is undefined for negative char values.
std::string WithoutSpace(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (!std::isspace(static_cast<unsigned char>(c))) {
            out += c;
        }
    }
    return out;
}

// The next line without its line end; false at the end of the file. A line past the limit is read whole,
// so the caller can refuse it rather than take its pieces for lines.
bool ReadTextLine(FILE* file, std::string& line) {
    line.clear();
    int c = 0;
    // Tells a blank line, which returns true with an empty text, from the end of the file. A last
    // line without a line end is still delivered.
    bool any = false;
    while ((c = std::fgetc(file)) != EOF) {
        any = true;
        if (c == '\n') {
            break;
        }
        line += static_cast<char>(c);
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return any;
}

} // namespace

ElfDebugInfo::~ElfDebugInfo() {
    // The list may be as long as the section table: no recursion through it.
    std::unique_ptr<ElfDebugInfo> rest = std::move(m_next);
    while (rest) {
        // The next node is detached before the old one is destroyed, so each destructor finds an
        // empty list behind it.
        rest = std::move(rest->m_next);
    }
}

ElfFileParser::ElfFileParser(Code_Load_Target& target) : Top_File_Parser(target) {}

ElfFileParser::~ElfFileParser() {
    CloseFile();
}

// May be called repeatedly: the cleared pointer makes a second call do nothing.
void ElfFileParser::CloseFile() {
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

// Copies the bytes because p need not be aligned. CheckHeader must have chosen m_trans first, as
// must be so for Half.
uint32_t ElfFileParser::Word(const uint8_t* p) const {
    uint32_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return m_trans->TransUInt(v);
}

uint16_t ElfFileParser::Half(const uint8_t* p) const {
    uint16_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return m_trans->TransUShort(v);
}

// The sum is taken in 64 bits, since offset 0xFFFFFFF0 with length 0x20 would wrap to 0x10 in 32
// bits and pass. It fails without a warning, so a probe of a foreign file stays quiet; ReadPart
// adds the warning.
bool ElfFileParser::ReadAt(uint32_t offset, void* out, uint32_t length) {
    if (uint64_t(offset) + length > m_fileSize || std::fseek(m_file, long(offset), SEEK_SET) != 0) {
        return false;
    }
    return length == 0 || std::fread(out, 1, length, m_file) == length;
}

bool ElfFileParser::ReadPart(uint32_t offset, void* out, uint32_t length) {
    // The sizes were checked against the file: a failure here is a file that changed or a read error.
    return ReadAt(offset, out, length) ||
           Malformed("the file cannot be read at offset 0x%X (0x%X bytes)", offset, length);
}

// Returns false in each case, so a caller can report and fail in one return statement. A long
// problem text is cut to fit its buffer.
bool ElfFileParser::Malformed(const char* format, ...) {
    char problem[400];
    va_list args;
    va_start(args, format);
    std::vsnprintf(problem, sizeof problem, format, args);
    va_end(args);
    char text[600];
    std::snprintf(text, sizeof text, "The ELF file cannot be read:\n%s.\n", problem);
    Target().SetLoadWarning(text);
    return false;
}

// Returns 0 on success and 1 on failure. The row count is set before anything can fail, so the
// caller gets it either way.
int32_t ElfFileParser::ParseFile(const char* path, int32_t mode, int32_t& asmRowsPerLine) {
    asmRowsPerLine = 100;
    CloseFile();
    m_file = path ? win::OpenFile(path, "rb") : nullptr;
    if (!m_file) {
        return 1;
    }
    m_path.set(path);
    if (std::fseek(m_file, 0, SEEK_END) != 0) {
        CloseFile();
        return 1;
    }
    const long end = std::ftell(m_file);
    // A failed ftell counts as an empty file, which then fails at the header read.
    m_fileSize = end < 0 ? 0 : uint64_t(end);
    if (!CheckHeader(mode)) {
        CloseFile();
        return 1;
    }
    // A probe ends here: nothing has been loaded, but the compiler target has been set.
    if (mode == PROBE) {
        CloseFile();
        return 0;
    }
    const bool unvalidated = m_header->machine == 11;
    if (unvalidated) {
        Target().SetLoadWarning(kUnvalidatedMachine);
    }
    // A parser used again must drop the former file's sections and names together, because the
    // kept sections point into the name table.
    m_sections.reset();
    m_names.reset();
    m_namesSize = 0;
    // The chain stops at the first failure. Segments already copied to the target are not taken
    // back when a later step fails.
    const bool read = LoadSegments() && ReadSectionNames() && KeepSections() && ReadDebugInfo();
    // The sections are in memory by now, and the state-machine files are opened on their own.
    CloseFile();
    if (!read || !ReadStateMachineFiles()) {
        return 1;
    }
    // Asked only now because ReadDebugInfo sets the file type; for one kind of file the warning
    // given above is withdrawn.
    const char* fileType = Target().GetFileType();
    if (unvalidated && fileType && std::strstr(fileType, "Metrowerks")) {
        Target().ClearLoadWarning();
    }
    // Runs after the state-machine files, which walk the symbol tables and look up scopes in them.
    Target().GetSymbolTables().Prune();
    return 0;
}

// ---- Header ---------------------------------------------------------------------------------------

bool ElfFileParser::CheckHeader(int32_t mode) {
    // The fields are picked from raw bytes at their fixed offsets, so the layout of ElfFileHeader
    // in memory does not matter.
    uint8_t raw[HEADER_SIZE];
    if (!ReadAt(0, raw, HEADER_SIZE)) {
        return false;
    }
    // The four magic bytes, then class 1: a 64-bit file is refused, since its fields lie at other
    // offsets.
    if (raw[0] != 0x7F || raw[1] != 'E' || raw[2] != 'L' || raw[3] != 'F' || raw[4] != 1) {
        return false;
    }
    // Encoding 1 is least significant byte first, 2 most significant first. The choice must
    // precede the first Half or Word call below.
    if (raw[5] == 1) {
        m_trans = std::make_unique<BaseTrans>();
    } else if (raw[5] == 2) {
        m_trans = std::make_unique<SwapTrans>();
    } else {
        return false;
    }
    auto h = std::make_unique<ElfFileHeader>();
    std::memcpy(h->ident, raw, sizeof h->ident);
    h->type = Half(raw + 16);
    h->machine = Half(raw + 18);
    h->version = Word(raw + 20);
    h->entry = Word(raw + 24);
    h->programHeaderOffset = Word(raw + 28);
    h->sectionHeaderOffset = Word(raw + 32);
    h->flags = Word(raw + 36);
    h->headerSize = Half(raw + 40);
    h->programHeaderSize = Half(raw + 42);
    h->programHeaderCount = Half(raw + 44);
    h->sectionHeaderSize = Half(raw + 46);
    h->sectionHeaderCount = Half(raw + 48);
    h->sectionNameIndex = Half(raw + 50);
    // This word lies just past the standard 52-byte ELF header.
    h->extension = Word(raw + 52);
    m_header = std::move(h);

    // Before the other checks: a probe that fails has already set it.
    Target().SetCompilerTarget(CompilerTargetOf(m_header->flags));
    const int32_t type = Target().GetTargetType();
    // Type 2 is a linked executable, so object files and shared libraries are refused.
    if (m_header->type != 2 || m_header->version != 1 || !MachineAccepted(m_header->machine, type)) {
        return false;
    }
    // The extra word counts as a signature only when the file itself states a header long enough
    // to hold it; otherwise those bytes belong to something else.
    if (mode == LOAD && m_header->headerSize == HEADER_SIZE && IsEtpuType(type)) {
        Target().SetCodeSignature(m_header->extension);
    }
    return true;
}

// ---- Segments -------------------------------------------------------------------------------------

bool ElfFileParser::LoadSegments() {
    const ElfFileHeader& h = *m_header;
    const uint32_t count = h.programHeaderCount;
    // A file without program headers is no error: its debug information can still be read.
    if (count == 0) {
        return true;
    }
    // Longer entries are allowed, since the table is stepped through by the size the header
    // states.
    if (h.programHeaderSize < PROGRAM_HEADER_USED) {
        return Malformed("its program-header entries are %u bytes long, shorter than the %u bytes of one",
                         h.programHeaderSize, PROGRAM_HEADER_USED);
    }
    const uint64_t tableEnd = uint64_t(h.programHeaderOffset) + uint64_t(count) * h.programHeaderSize;
    if (tableEnd > m_fileSize) {
        return Malformed("the program-header table (%u entries at offset 0x%X) runs past the end of the "
                         "file (0x%llX bytes)",
                         count, h.programHeaderOffset, static_cast<unsigned long long>(m_fileSize));
    }
    // Every segment is checked before the first is allocated.
    for (int32_t pass = 0; pass < 2; ++pass) {
        // The sum starts afresh in each pass, but only the first pass adds to it. A bad last
        // segment thus fails the load before the target has received anything.
        uint64_t total = 0;
        for (uint32_t i = 0; i < count; ++i) {
            Segment_Header s{};
            if (!ReadSegmentHeader(i, s)) {
                return false;
            }
            // A segment that takes no memory is skipped, even if it has bytes in the file.
            if ((s.type != kLoadableSegment && s.type != kOwnLoadableSegment) || s.memorySize == 0) {
                continue;
            }
            if (pass == 0) {
                if (!CheckSegment(i, s, total)) {
                    return false;
                }
            } else if (!LoadSegment(s)) {
                return false;
            }
        }
    }
    return true;
}

bool ElfFileParser::ReadSegmentHeader(uint32_t index, Segment_Header& s) {
    uint8_t raw[PROGRAM_HEADER_USED];
    if (!ReadPart(m_header->programHeaderOffset + index * m_header->programHeaderSize, raw, sizeof raw)) {
        return false;
    }
    s.type = Word(raw);
    s.offset = Word(raw + 4);
    // This is the virtual address. The physical address, in the word after it, is not read.
    s.address = Word(raw + 8);
    s.fileSize = Word(raw + 16);
    s.memorySize = Word(raw + 20);
    s.flags = Word(raw + 24);
    return true;
}

bool ElfFileParser::CheckSegment(uint32_t index, const Segment_Header& s, uint64_t& total) {
    if (uint64_t(s.offset) + s.fileSize > m_fileSize) {
        return Malformed(
            "segment %u (0x%X bytes at offset 0x%X) runs past the end of the file (0x%llX bytes)", index,
            s.fileSize, s.offset, static_cast<unsigned long long>(m_fileSize));
    }
    // The larger size is what LoadSegment will allocate, so the limits are tested against it; both
    // methods must keep the same rule.
    const uint32_t memorySize = s.memorySize < s.fileSize ? s.fileSize : s.memorySize;
    if (memorySize > MAX_MEMORY_SIZE) {
        return Malformed("segment %u has a memory size of 0x%X bytes, above the 16 MB a target holds", index,
                         memorySize);
    }
    // The 1 is subtracted to test the last byte: 0x100 bytes at 0xFFFFFF00 end exactly at
    // 0xFFFFFFFF and pass, one more byte fails. The size cannot be 0 here, as LoadSegments skips
    // such segments.
    if (uint64_t(s.address) + memorySize - 1 > 0xFFFFFFFFull) {
        return Malformed("segment %u at 0x%X (0x%X bytes) ends past address 0xFFFFFFFF", index, s.address,
                         memorySize);
    }
    // Each segment may fit while their sum does not, so the running total has the same limit.
    total += memorySize;
    if (total > MAX_MEMORY_SIZE) {
        return Malformed("the segments up to segment %u hold more than the 16 MB a target holds", index);
    }
    return true;
}

bool ElfFileParser::LoadSegment(const Segment_Header& s) {
    uint32_t memorySize = s.memorySize;
    if (memorySize < s.fileSize) {
        TheScreen().Warning(kShortMemory, "");
        memorySize = s.fileSize;
    }
    // The nothrow form turns a lack of memory into a failed load with a warning instead of an
    // exception.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[memorySize]);
    if (!buffer) {
        std::fputs("Memory allocation error.\n", stderr);
        return Malformed("a segment of 0x%X bytes cannot be allocated", memorySize);
    }
    if (!ReadPart(s.offset, buffer.get(), s.fileSize)) {
        return false;
    }
    // Memory beyond the file's bytes starts as zero, as ELF requires: with 0x100 bytes in the file
    // and 0x180 in memory, the last 0x80 are cleared.
    std::memset(buffer.get() + s.fileSize, 0, memorySize - s.fileSize);

    const int32_t type = Target().GetTargetType();
    const bool executable = (s.flags & kExecutableFlag) != 0;
    // Space 1 is opcodes, 2 data and 3 entry tables. On target types other than the two tested
    // below, a segment flagged as entry table stays with the opcodes.
    int32_t space = executable ? 1 : 2;
    if (executable && (s.flags & kEntryTableFlag) &&
        (type == target_type::ETPU_SIM || type == target_type::ETPU_TB)) {
        space = 3;
    }
    const int32_t kind = space == 1 ? LOAD_KIND_OPCODES : space == 2 ? LOAD_KIND_DATA : LOAD_KIND_ENTRIES;
    // Entry tables go to program space like opcodes; the kind is what tells them apart.
    Target().AddCodeBlock(buffer.get(), int32_t(memorySize),
                          space == 2 ? LOAD_SPACE_DATA : LOAD_SPACE_PROGRAM, s.address, kind);
    if ((type == target_type::ETPU_SIM || type == target_type::ETPU_TB) && space != 2) {
        // Opcodes are marked every 4 bytes and entries every 2, so a segment of 0x10 bytes gets 4
        // marks as code or 8 as an entry table.
        const uint32_t step = space == 1 ? 4 : 2;
        for (uint32_t at = 0; at < memorySize; at += step) {
            Target().SetWordFlags(s.address + at, space == 1, false, space == 3);
        }
    }
    return true;
}

// ---- Sections -------------------------------------------------------------------------------------

bool ElfFileParser::ReadSectionHeader(uint32_t index, Section_Header& header) {
    const ElfFileHeader& h = *m_header;
    uint8_t raw[SECTION_HEADER_USED];
    if (!ReadPart(h.sectionHeaderOffset + index * h.sectionHeaderSize, raw, sizeof raw)) {
        return false;
    }
    header.name = Word(raw);
    header.type = Word(raw + 4);
    header.flags = Word(raw + 8);
    header.address = Word(raw + 12);
    header.offset = Word(raw + 16);
    header.size = Word(raw + 20);
    // Only the two types whose bytes are read here are checked. A section such as .bss states a
    // size without having bytes in the file, and must not be refused for it.
    if (uint64_t(header.offset) + header.size > m_fileSize && header.size != 0 &&
        (header.type == kProgramData || header.type == kStringTable)) {
        return Malformed(
            "section %u (0x%X bytes at offset 0x%X) runs past the end of the file (0x%llX bytes)", index,
            header.size, header.offset, static_cast<unsigned long long>(m_fileSize));
    }
    return true;
}

bool ElfFileParser::ReadSectionNames() {
    const ElfFileHeader& h = *m_header;
    // Having no sections, or no name table, counts as success and leaves m_names null.
    if (h.sectionHeaderCount == 0) {
        return true;
    }
    if (h.sectionHeaderSize < SECTION_HEADER_USED) {
        return Malformed("its section-header entries are %u bytes long, shorter than the %u bytes of one",
                         h.sectionHeaderSize, SECTION_HEADER_USED);
    }
    const uint64_t tableEnd =
        uint64_t(h.sectionHeaderOffset) + uint64_t(h.sectionHeaderCount) * h.sectionHeaderSize;
    if (tableEnd > m_fileSize) {
        return Malformed("the section-header table (%u entries at offset 0x%X) runs past the end of the "
                         "file (0x%llX bytes)",
                         h.sectionHeaderCount, h.sectionHeaderOffset,
                         static_cast<unsigned long long>(m_fileSize));
    }
    // Index 0 is ELF's mark for having no name table. The sections are then kept without names,
    // and FindSection passes over them.
    if (h.sectionNameIndex == 0) {
        return true;
    }
    if (h.sectionNameIndex >= h.sectionHeaderCount) {
        return Malformed("the section-name table is section %u of only %u", h.sectionNameIndex,
                         h.sectionHeaderCount);
    }
    Section_Header names{};
    if (!ReadSectionHeader(h.sectionNameIndex, names)) {
        return false;
    }
    // Another type would not have been checked against the file size in ReadSectionHeader, so this
    // test comes before its size is used.
    if (names.type != kStringTable) {
        return Malformed("the section-name table (section %u) is of type %u, not a string table",
                         h.sectionNameIndex, names.type);
    }
    // The table need not end with a zero: the extra byte ends its last name.
    m_names.reset(new char[size_t(names.size) + 1]);
    m_names[names.size] = 0;
    m_namesSize = names.size;
    return ReadPart(names.offset, m_names.get(), names.size);
}

// Keeps the bytes of each section that could hold debug information. Flags other than those for
// merged strings rule a section out: 0x30 passes, while 0x2, for a section that occupies memory,
// does not.
bool ElfFileParser::KeepSections() {
    const ElfFileHeader& h = *m_header;
    uint64_t kept = 0;
    for (uint32_t i = 0; i < h.sectionHeaderCount; ++i) {
        Section_Header s{};
        if (!ReadSectionHeader(i, s)) {
            return false;
        }
        // Sections the program does not load; a string section of merged names, as .debug_str is, too.
        if ((s.type != kProgramData && s.type != kStringTable) || (s.flags & ~kMergedStrings) != 0 ||
            s.size == 0) {
            continue;
        }
        const char* name = nullptr;
        if (m_names) {
            // An offset equal to the size is allowed: it meets the zero added after the table and
            // gives an empty name.
            if (s.name > m_namesSize) {
                return Malformed("section %u names offset 0x%X of a section-name table of 0x%X bytes", i,
                                 s.name, m_namesSize);
            }
            // Points into the name table without copying, so m_names must live as long as the list
            // does.
            name = m_names.get() + s.name;
        }
        // Sections do not share file bytes, so together they fit in the file.
        kept += s.size;
        // Without this limit, many headers naming the same bytes could make a small file allocate
        // a great deal of memory.
        if (kept > m_fileSize) {
            return Malformed("the sections up to section %u hold more bytes than the file", i);
        }
        auto node = std::make_unique<ElfDebugInfo>();
        node->m_name = name;
        node->m_size = s.size;
        node->m_bytes.reset(new uint8_t[s.size]);
        if (!ReadPart(s.offset, node->m_bytes.get(), s.size)) {
            return false;
        }
        // Each node goes in front, so the list runs backwards and, of two sections with the same
        // name, FindSection returns the later one.
        node->m_next = std::move(m_sections);
        m_sections = std::move(node);
    }
    return true;
}

const ElfDebugInfo* ElfFileParser::FindSection(const char* name) const {
    for (const ElfDebugInfo* s = m_sections.get(); s; s = s->m_next.get()) {
        if (s->m_name && std::strcmp(s->m_name, name) == 0) {
            return s;
        }
    }
    return nullptr;
}

// ---- Debug information ----------------------------------------------------------------------------

bool ElfFileParser::ReadDebugInfo() {
    Code_Load_Target& target = Target();
    SymbolTableManager& symbols = target.GetSymbolTables();
    // These types go into the global table before a DWARF reader runs, and also when the file has
    // no debug information.
    if (IsEtpuType(target.GetTargetType())) {
        MakeChanStructType(target, *symbols.GetGlobalTable(), "ORVchannel");
        MakeRegisterCcType(target, *symbols.GetGlobalTable(), "CC");
    }
    // A file without kept sections still loads, just without symbols.
    if (!m_sections) {
        return true;
    }
    const ElfDebugInfo* debug = FindSection(".debug");
    const ElfDebugInfo* line = FindSection(".line");
    // Either section is enough to choose DWARF 1, and then the DWARF 2 sections are not looked at,
    // even if present.
    if (debug || line) {
        target.SetFileType("ELF/DWARF 1.1");
        Dwarf1Parser parser(target, symbols);
        if (debug) {
            // The reader works on the bytes held by m_sections, which stay in place while it runs.
            parser.SetInfoSection(debug->m_bytes.get(), debug->m_size);
        }
        if (line) {
            parser.SetLineSection(line->m_bytes.get(), line->m_size);
        }
        parser.SetExecutablePath(m_path.path());
        // Parse reports success as 1, unlike ParseFile, which returns 0.
        return parser.Parse() == 1;
    }
    const ElfDebugInfo* info = FindSection(".debug_info");
    const ElfDebugInfo* lines = FindSection(".debug_line");
    // No debug sections of either version is a success, not an error.
    if (!info && !lines) {
        return true;
    }
    target.SetFileType("ELF/DWARF 2.0");
    Dwarf2Parser parser(target, symbols);
    const ElfDebugInfo* abbrev = FindSection(".debug_abbrev");
    if (abbrev) {
        parser.SetAbbrevSection(abbrev->m_bytes.get(), abbrev->m_size);
    }
    if (info) {
        parser.SetInfoSection(info->m_bytes.get(), info->m_size);
    }
    if (lines) {
        parser.SetLineSection(lines->m_bytes.get(), lines->m_size);
    }
    // GCC keeps a repeated name once here, even for DWARF 2, and refers to it by offset.
    if (const ElfDebugInfo* strings = FindSection(".debug_str")) {
        parser.SetStringSection(strings->m_bytes.get(), strings->m_size);
    }
    parser.SetExecutablePath(m_path.path());
    return parser.Parse() == 1;
}

// ---- State-machine debug files --------------------------------------------------------------------

bool ElfFileParser::ReadStateMachineFiles() {
    // For each source file with a symbol table, looks for a file of the same name with the
    // extension SmDebug. Most outcomes short of a bad file just move on to the next source.
    SymbolTableManager& symbols = Target().GetSymbolTables();
    File_Name folder;
    folder.set(m_path.path());
    folder.strip_name();
    // NextTable takes no position, so the manager keeps the place; another walk started inside
    // this loop would disturb it.
    for (SymbolTable* table = symbols.FirstTable(); table; table = symbols.NextTable()) {
        const char* source = table->GetFileName();
        if (!source || !*source) {
            continue;
        }
        File_Name from;
        from.set(source);
        File_Name name;
        if (name.replace_ext(from, "SmDebug") != 0) {
            continue;
        }
        // A relative source path need not fit the current folder, so its folders are dropped and
        // the executable's folder is used: for src/motor.c and out/a.elf, the file sought is
        // out/motor.SmDebug.
        if (!name.is_absolute()) {
            File_Name nameOnly = name;
            nameOnly.strip_dir();
            name.combine(folder, nameOnly.path());
        }
        FILE* file = name.open("rt");
        // Having no such file is the normal case for a source without state machines.
        if (!file) {
            continue;
        }
        const bool ok = ReadStateMachineFile(file, name.path());
        std::fclose(file);
        // A file that exists but cannot be understood fails the whole load.
        if (!ok) {
            return false;
        }
    }
    return true;
}

// The first line names the state machine; each later line holds a function and a state, split by a
// comma, whose scope gives the state's address range.
bool ElfFileParser::ReadStateMachineFile(FILE* file, const char* path) {
    SymbolTableManager& symbols = Target().GetSymbolTables();
    std::string line;
    if (!ReadTextLine(file, line)) {
        return Malformed("the state-machine file %s is empty", path);
    }
    if (line.size() > kStateLineLimit) {
        return Malformed("line 1 of the state-machine file %s is longer than %zu characters", path,
                         kStateLineLimit);
    }
    // Only space at the end is cut from the machine's name; space at its start or inside it
    // remains part of the name.
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) {
        line.pop_back();
    }
    // A machine already known is taken as read, so its ranges are not added twice when a second
    // file names it.
    if (symbols.FindStateMachineTable(line.c_str())) {
        return true;
    }
    StateMachineDebugTable* machine = symbols.GetStateMachineTable(line.c_str());
    // Counting starts at 2 because the first line is already read, so messages give the line
    // number an editor shows.
    for (int32_t number = 2; ReadTextLine(file, line); ++number) {
        // This limit also bounds the two names that must fit in the scoped buffer below.
        if (line.size() > kStateLineLimit) {
            return Malformed("line %d of the state-machine file %s is longer than %zu characters", number,
                             path, kStateLineLimit);
        }
        // "Run, Idle" gives the function "Run" and the state "Idle". Without a comma the whole
        // line is the function and the state is empty.
        const size_t comma = line.find(',');
        const std::string function = WithoutSpace(line.substr(0, comma));
        const std::string state =
            comma == std::string::npos ? std::string() : WithoutSpace(line.substr(comma + 1));
        // Blank lines and a lone comma are passed over.
        if (function.empty() && state.empty()) {
            continue;
        }
        // Room for two names at the line limit, each with its end, plus 16 characters for what
        // joins them.
        char scoped[2 * (kStateLineLimit + 1) + 16];
        ScopeBlock* scope = nullptr;
        // A name that cannot be built leaves scope null, so it ends in the same error as a scope
        // that is not found.
        if (Text::MangleScopedName(function.c_str(), state.c_str(), scoped, sizeof scoped) == 0) {
            scope = symbols.FindScopeByName(scoped);
        }
        if (!scope) {
            return Malformed(
                "line %d of the state-machine file %s names the state \"%s\" of \"%s\", which has "
                "no scope",
                number, path, state.c_str(), function.c_str());
        }
        // The range is that of the scope itself, so the debug information must have set its entry
        // and exit addresses before this runs.
        machine->AddRange(state.c_str(), scope->m_entryAddr, scope->m_exitAddr);
    }
    return true;
}
