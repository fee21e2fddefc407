#pragma once
// The reader of 32-bit ELF executables: the system's own linker's and those of other eTPU, CPU32 and
// PowerPC tool chains. Loadable segments go to the target's code-load list, the non-allocated sections
// are kept by name and the debug sections go to the DWARF 1.1 or DWARF 2 reader; the state-machine
// debug files beside the sources follow, and empty symbol tables are pruned at the end.
//
// Every offset and size of the file is checked against the file's length before anything is read or
// allocated for it; a file the header check took that then proves malformed leaves a load warning
// naming the problem.

#include "engine/debuginfo/Top_File_Parser.h"

#include "common/File_Name.h"

#include <cstdint>
#include <cstdio>
#include <memory>

class BaseTrans;
class SymbolTableManager;

// One kept section. A node owns its bytes and the rest of the list.
struct ElfDebugInfo {
    ElfDebugInfo() = default;
    ElfDebugInfo(const ElfDebugInfo&) = delete;
    ElfDebugInfo& operator=(const ElfDebugInfo&) = delete;
    ~ElfDebugInfo();

    const char* m_name = nullptr; // into the section-name table; none without one
    std::unique_ptr<uint8_t[]> m_bytes;
    uint32_t m_size = 0;
    std::unique_ptr<ElfDebugInfo> m_next;
};

// The file header as read (56 bytes; the word at 52 is the system's own code signature).
struct ElfFileHeader {
    uint8_t ident[16] = {};
    uint16_t type = 0;
    uint16_t machine = 0;
    uint32_t version = 0;
    uint32_t entry = 0;
    uint32_t programHeaderOffset = 0;
    uint32_t sectionHeaderOffset = 0;
    uint32_t flags = 0;
    uint16_t headerSize = 0;
    uint16_t programHeaderSize = 0;
    uint16_t programHeaderCount = 0;
    uint16_t sectionHeaderSize = 0;
    uint16_t sectionHeaderCount = 0;
    uint16_t sectionNameIndex = 0;
    uint32_t extension = 0;
};

class ElfFileParser : public Top_File_Parser {
public:
    static constexpr uint32_t HEADER_SIZE = 56;
    static constexpr uint32_t PROGRAM_HEADER_USED = 32;
    static constexpr uint32_t SECTION_HEADER_USED = 40;
    // The CPU32's whole space; eTPU memories are 64 KB. Also the bound of all segments together.
    static constexpr uint32_t MAX_MEMORY_SIZE = 0x1000000;

    explicit ElfFileParser(Code_Load_Target& target);
    int32_t ParseFile(const char* path, int32_t mode, int32_t& asmRowsPerLine) override;
    ~ElfFileParser() override;

    // The kept section of that name read last, null when none.
    const ElfDebugInfo* FindSection(const char* name) const;

private:
    struct Section_Header {
        uint32_t name;
        uint32_t type;
        uint32_t flags;
        uint32_t address;
        uint32_t offset;
        uint32_t size;
    };

    struct Segment_Header {
        uint32_t type;
        uint32_t offset;
        uint32_t address;
        uint32_t fileSize;
        uint32_t memorySize;
        uint32_t flags;
    };

    bool CheckHeader(int32_t mode);
    bool LoadSegments();
    bool ReadSegmentHeader(uint32_t index, Segment_Header& header);
    bool CheckSegment(uint32_t index, const Segment_Header& header, uint64_t& total);
    bool LoadSegment(const Segment_Header& header);
    bool ReadSectionNames();
    bool KeepSections();
    bool ReadDebugInfo();
    bool ReadStateMachineFiles();
    bool ReadStateMachineFile(FILE* file, const char* path);

    // Reads length bytes at offset; false on a seek or short read.
    bool ReadAt(uint32_t offset, void* out, uint32_t length);
    // ReadAt during the load: a failure leaves the load warning.
    bool ReadPart(uint32_t offset, void* out, uint32_t length);
    bool ReadSectionHeader(uint32_t index, Section_Header& header);
    uint32_t Word(const uint8_t* p) const;
    uint16_t Half(const uint8_t* p) const;
    // Sets the load warning from the problem; always false.
    bool Malformed(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void CloseFile();

    std::unique_ptr<BaseTrans> m_trans;
    std::unique_ptr<ElfFileHeader> m_header;
    FILE* m_file = nullptr;
    uint64_t m_fileSize = 0;
    std::unique_ptr<char[]> m_names; // one byte longer than the table, so its last name ends
    uint32_t m_namesSize = 0;
    std::unique_ptr<ElfDebugInfo> m_sections;
    File_Name m_path;
};
