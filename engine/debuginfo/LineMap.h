#pragma once
// The (code address, source line) pairs of one source file. Two lists of the same form: the address
// list of ordinary code lines and the entry list that some readers fill instead for entries; every
// operation names its list with a flag (0 address list, 1 entry list).
//
// Each list stays sorted by address and then by line, both unsigned, and holds no pair twice (the
// column takes part in neither rule). The map owns its records.

#include <cstdint>
#include <iosfwd>

struct LineRecord {
    LineRecord* m_next = nullptr;
    uint32_t m_line = 0;
    int16_t m_column = -1;
    uint32_t m_address = 0;
};

class LineMap {
public:
    LineMap() = default;
    LineMap(const LineMap&) = delete;
    LineMap& operator=(const LineMap&) = delete;
    ~LineMap();

    // 1 when inserted or already present, 0 when memory runs out.
    int32_t AddLine(uint32_t line, uint32_t address, int16_t column, bool toEntryList);
    uint32_t AddressToLine(uint32_t address, bool entryList) const;
    uint32_t AddressToNearestLine(uint32_t address, bool entryList) const;
    int32_t LineToAddresses(uint32_t line, uint32_t* addresses, int32_t max, bool entryList) const;
    uint32_t NextLineAddress(uint32_t address, bool entryList) const;
    uint32_t LowestLineAddress(bool entryList) const;
    uint32_t HighestLineAddress(bool entryList) const;
    int32_t CountLines() const { return static_cast<int32_t>(m_lists[0].count); }
    bool GetLineByIndex(int32_t index, uint32_t& line, uint32_t& address) const;
    const LineRecord* GetLineListHead(bool entryList) const { return m_lists[entryList ? 1 : 0].head; }
    bool HasNoLines() const { return m_lists[0].head == nullptr && m_lists[1].head == nullptr; }
    void ClearLines();
    void DumpLines(std::ostream& os) const;

private:
    struct List {
        uint32_t count = 0;
        LineRecord* head = nullptr;
        LineRecord* tail = nullptr; // lets sorted input append without walking the list
    };
    List m_lists[2];
};
