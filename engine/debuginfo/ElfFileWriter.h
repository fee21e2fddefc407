#pragma once
// The ELF writer: a 32-bit executable from a program's load list and the sections of a debug writer,
// in the layout the ELF reader reads (the eTPU header carries the code signature after the standard
// 52 bytes). ElfFileWriterMgr gathers what goes into the file; ElfFileWriter lays it out and writes it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BaseTrans;
class Code_Save_Target;
class TopDebugWriterMgr;

class TopFileWriterMgr {
public:
    explicit TopFileWriterMgr(Code_Save_Target& target) : m_target(target) {}
    TopFileWriterMgr(const TopFileWriterMgr&) = delete;
    TopFileWriterMgr& operator=(const TopFileWriterMgr&) = delete;
    // 0 when the file was written, 1 otherwise.
    virtual int32_t Write(const char* path) = 0;
    virtual ~TopFileWriterMgr() = default;

protected:
    Code_Save_Target& m_target;
};

class ElfFileWriter {
public:
    static constexpr int32_t MAX_SECTIONS = 250;
    static constexpr int32_t MAX_SEGMENTS = 250;

    explicit ElfFileWriter(int32_t family);
    ~ElfFileWriter();
    ElfFileWriter(const ElfFileWriter&) = delete;
    ElfFileWriter& operator=(const ElfFileWriter&) = delete;

    // Index operations are false, changing nothing, for an index outside the current count.
    bool SetClass(uint8_t value);
    bool SetDataEncoding(uint8_t value);
    void SetMachine(uint16_t value) { m_machine = value; }
    void SetFlags(uint32_t value) { m_flags = value; }
    void SetEntry(uint32_t value) { m_entry = value; }
    // False for a family without the extension word.
    bool SetSignature(uint32_t value);

    // -1 when the table is full.
    int32_t AddSection(const char* name);
    bool SetSectionType(int32_t index, uint32_t value);
    bool SetSectionFlags(int32_t index, uint32_t value);
    bool SetSectionAddress(int32_t index, uint32_t value);
    bool SetSectionLink(int32_t index, uint32_t value);
    bool SetSectionInfo(int32_t index, uint32_t value);
    bool SetSectionAlign(int32_t index, uint32_t value);
    bool SetSectionEntrySize(int32_t index, uint32_t value);
    bool SetSectionData(int32_t index, std::vector<uint8_t> data);

    int32_t AddSegment();
    bool SetSegmentType(int32_t index, uint32_t value);
    bool SetSegmentMemSize(int32_t index, uint32_t value);
    bool SetSegmentFlags(int32_t index, uint32_t value);
    bool SetSegmentAlign(int32_t index, uint32_t value);
    bool SetSegmentAddress(int32_t index, uint32_t virtualAddress, uint32_t physicalAddress);
    bool SetSegmentData(int32_t index, std::vector<uint8_t> data);

    void AddSymbol(const char* name, uint32_t value, uint32_t size, uint8_t binding, uint8_t type,
                   uint8_t other, uint16_t section);

    // Lays the file out and writes it through a temporary file renamed over the path, so that a
    // failure leaves any earlier file whole. False on any failed write.
    bool Write(const char* path);

    int32_t GetHeaderSize() const { return m_headerSize; }

private:
    struct Section {
        uint32_t name = 0, type = 0, flags = 0, address = 0, offset = 0, size = 0, link = 0, info = 0,
                 align = 0, entrySize = 0;
        std::string text;
        bool named = false;
        std::vector<uint8_t> data;
    };
    struct Segment {
        uint32_t type = 0, offset = 0, virtualAddress = 0, physicalAddress = 0, fileSize = 0, memSize = 0,
                 flags = 0, align = 0;
        std::vector<uint8_t> data;
    };
    struct Elf_Symbol {
        std::string name;
        bool named = false;
        uint32_t value = 0, size = 0;
        uint8_t info = 0, other = 0;
        uint16_t section = 0;
        uint32_t nameOffset = 0;
    };
    bool ValidSection(int32_t index) const {
        return index >= 0 && index < static_cast<int32_t>(m_sections.size());
    }
    bool ValidSegment(int32_t index) const {
        return index >= 0 && index < static_cast<int32_t>(m_segments.size());
    }
    void Put16(std::vector<uint8_t>& out, uint16_t v) const;
    void Put32(std::vector<uint8_t>& out, uint32_t v) const;

    int32_t m_family;
    uint8_t m_ident[16] = {};
    uint16_t m_type = 2;
    uint16_t m_machine = 0xFFFF;
    uint32_t m_version = 1;
    uint32_t m_entry = 0;
    uint32_t m_flags = 0;
    uint16_t m_headerSize = 52;
    uint32_t m_extension = 0;
    std::vector<Section> m_sections;
    std::vector<Segment> m_segments;
    std::vector<Elf_Symbol> m_locals;
    std::vector<Elf_Symbol> m_globals;
    std::unique_ptr<BaseTrans> m_trans;
};

class ElfFileWriterMgr : public TopFileWriterMgr {
public:
    // Takes the debug writer over.
    ElfFileWriterMgr(Code_Save_Target& target, std::unique_ptr<TopDebugWriterMgr> debugWriter);
    ~ElfFileWriterMgr() override;
    int32_t Write(const char* path) override;

private:
    std::unique_ptr<TopDebugWriterMgr> m_debugWriter;
    std::unique_ptr<ElfFileWriter> m_writer;
};
