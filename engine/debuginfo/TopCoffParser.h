#pragma once
// What the COFF dialects share: the translated file header, the string table and reads of the file that
// never reach past its end. A dialect reads the symbols, the sections with their data and line numbers,
// and maps its register numbers; it writes its messages as lines on standard error.

#include <cstdint>
#include <cstdio>
#include <memory>

class BaseTrans;
class Code_Load_Target;
class CoffFileParser;

// The file a dialect reads. Every read is checked against the file's length first.
class Coff_Stream {
public:
    Coff_Stream(FILE* file, uint64_t size) : m_file(file), m_size(size) {}
    uint64_t Size() const { return m_size; }
    // Whether the stream can be positioned there (the end of the file included).
    bool CanSeek(uint64_t offset) const { return offset <= m_size; }
    // False when the range reaches past the end of the file or the read fails.
    bool ReadAt(uint64_t offset, void* out, uint64_t length);

private:
    FILE* m_file;
    uint64_t m_size;
};

class TopCoffParser {
public:
    static constexpr uint32_t HEADER_SIZE = 20;
    static constexpr uint32_t SECTION_HEADER_SIZE = 40;
    static constexpr uint32_t ENTRY_SIZE = 18;
    static constexpr uint32_t LINE_ENTRY_SIZE = 6;
    static constexpr uint16_t FLAG_EXECUTABLE = 0x0002;

    // header: the 20 bytes as read.
    TopCoffParser(CoffFileParser& parser, const uint8_t* header, bool swap);
    TopCoffParser(const TopCoffParser&) = delete;
    TopCoffParser& operator=(const TopCoffParser&) = delete;
    virtual ~TopCoffParser();

    // Each gives 0 on success and 1 after writing its message.
    virtual int32_t ReadStringTable(Coff_Stream& stream) = 0;
    virtual int32_t ReadSymbols(Coff_Stream& stream) = 0;
    virtual int32_t ReadSections(Coff_Stream& stream) = 0;
    // A row of the register-name table.
    virtual int32_t MapRegister(int32_t number) const = 0;
    virtual const char* GetFileTypeText() const = 0;

    bool IsExecutable() const { return m_executable; }

protected:
    // A section header, translated.
    struct Section {
        uint32_t physicalAddress;
        uint32_t virtualAddress;
        uint32_t size;
        uint32_t dataOffset;
        uint32_t relocationOffset;
        uint32_t lineOffset;
        uint16_t relocationCount;
        uint16_t lineCount;
        int32_t flags;
    };
    static constexpr int32_t SECTION_NOLOAD = 0x02;
    static constexpr int32_t SECTION_TEXT = 0x20;
    static constexpr int32_t SECTION_DATA = 0x40;
    static constexpr int32_t SECTION_BSS = 0x80;

    // Writes the message as one line on standard error; always 1.
    static int32_t Fail(const char* message);
    // Sets the executable flag from the header flags, with the message when it is clear.
    void CheckExecutable();
    // The string table of both dialects: everything after the symbol table.
    int32_t LoadStringTable(Coff_Stream& stream);
    // The entries, all at once, into m_entries; checked against the file.
    int32_t LoadEntries(Coff_Stream& stream);
    // 0 with the header of section k; the message and 1 otherwise.
    int32_t ReadSectionHeader(Coff_Stream& stream, uint32_t k, Section& section);
    // The section's raw data into the target's code-load list, as space 1 or 2.
    int32_t LoadSectionData(Coff_Stream& stream, const Section& section, int32_t kind);
    // The line-number entries of the section, all at once; checked against the file.
    int32_t LoadLineEntries(Coff_Stream& stream, const Section& section, std::unique_ptr<uint8_t[]>& lines);

    // The name at that offset of the string table, null when it does not lie wholly inside the table.
    const char* StringAt(uint32_t offset) const;
    const uint8_t* EntryAt(uint32_t index) const { return m_entries.get() + uint64_t(index) * ENTRY_SIZE; }
    uint16_t Half(const uint8_t* p) const;
    uint32_t Word(const uint8_t* p) const;
    int32_t CpuRegisterRow(int32_t dataRegister) const;
    bool IsCpu32Target() const;
    Code_Load_Target& Target() const;

    CoffFileParser& m_parser;
    std::unique_ptr<BaseTrans> m_trans;
    int16_t m_magic = 0;
    uint16_t m_sectionCount = 0;
    uint32_t m_timeStamp = 0;
    uint32_t m_symbolOffset = 0;
    uint32_t m_entryCount = 0;
    uint16_t m_optionalSize = 0;
    uint16_t m_flags = 0;
    bool m_executable = false;
    // Owned by the target's symbol tables once read; one byte longer than the table, so its last name ends.
    const char* m_strings = nullptr;
    uint32_t m_stringSize = 0;
    std::unique_ptr<uint8_t[]> m_entries;
};
