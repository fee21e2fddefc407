/*
 * Keeps the sorted line records of a source file in two singly linked lists and answers address
 * and line queries by walking them from the head. AddLine establishes the order that the other
 * queries lean on: the first match is the lowest, and a walk may stop once it has passed the
 * address. The walks are linear, and only appending at the tail avoids one.
 */
#include "engine/debuginfo/LineMap.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <ostream>

namespace {

// Whether a record sorts before the pair (address, line).
bool Before(const LineRecord* r, uint32_t address, uint32_t line) {
    return r->m_address < address || (r->m_address == address && r->m_line < line);
}

} // namespace

LineMap::~LineMap() {
    ClearLines();
}

int32_t LineMap::AddLine(uint32_t line, uint32_t address, int16_t column, bool toEntryList) {
    LineRecord* record = new (std::nothrow) LineRecord;
    if (record == nullptr) {
        std::fputs("Memory allocation error\n", stderr);
        return 0;
    }
    record->m_line = line;
    record->m_column = column;
    record->m_address = address;
    List& list = m_lists[toEntryList ? 1 : 0];

    LineRecord* previous = nullptr;
    LineRecord* at = list.head;
    // Input that arrives in ascending order appends here without a walk; a repeat of the last pair
    // is caught just below.
    if (list.tail != nullptr && Before(list.tail, address, line)) {
        previous = list.tail;
        at = nullptr;
    } else if (list.tail != nullptr && list.tail->m_address == address && list.tail->m_line == line) {
        at = list.tail;
    } else {
        while (at != nullptr && Before(at, address, line)) {
            previous = at;
            at = at->m_next;
        }
    }
    // The walk stops at the first record not before the pair, so an equal pair can only be here.
    // The stored record keeps its column and the new column is dropped.
    if (at != nullptr && at->m_address == address && at->m_line == line) {
        delete record;
        return 1;
    }
    record->m_next = at;
    if (previous == nullptr)
        list.head = record;
    else
        previous->m_next = record;
    if (at == nullptr)
        list.tail = record;
    ++list.count;
    return 1;
}

uint32_t LineMap::AddressToLine(uint32_t address, bool entryList) const {
    for (const LineRecord* r = m_lists[entryList ? 1 : 0].head; r != nullptr; r = r->m_next) {
        if (r->m_address == address)
            return r->m_line;
        // Sorted order means no later record can match.
        if (r->m_address > address)
            break;
    }
    return 0;
}

uint32_t LineMap::AddressToNearestLine(uint32_t address, bool entryList) const {
    const LineRecord* r = m_lists[entryList ? 1 : 0].head;
    if (r == nullptr)
        return 0;
    // Stops at the last record at or below the address: with records at 0x10 and 0x20, 0x18 gives
    // the line of 0x10. An address below the first record gives the first record's line.
    while (r->m_address < address && r->m_next != nullptr && r->m_next->m_address <= address)
        r = r->m_next;
    return r->m_line;
}

int32_t LineMap::LineToAddresses(uint32_t line, uint32_t* addresses, int32_t max, bool entryList) const {
    int32_t n = 0;
    // When more than max records match, the lowest addresses are kept, because the list ascends.
    for (const LineRecord* r = m_lists[entryList ? 1 : 0].head; r != nullptr && n < max; r = r->m_next)
        if (r->m_line == line)
            addresses[n++] = r->m_address;
    std::sort(addresses, addresses + n);
    return n;
}

uint32_t LineMap::NextLineAddress(uint32_t address, bool entryList) const {
    for (const LineRecord* r = m_lists[entryList ? 1 : 0].head; r != nullptr; r = r->m_next)
        if (r->m_address > address)
            return r->m_address;
    return 0xFFFFFFFF;
}

uint32_t LineMap::LowestLineAddress(bool entryList) const {
    const LineRecord* head = m_lists[entryList ? 1 : 0].head;
    // An empty list gives the highest address here and 0 in HighestLineAddress, so neither
    // disturbs a minimum or maximum taken over several maps.
    return head != nullptr ? head->m_address : 0xFFFFFFFF;
}

uint32_t LineMap::HighestLineAddress(bool entryList) const {
    const LineRecord* tail = m_lists[entryList ? 1 : 0].tail;
    return tail != nullptr ? tail->m_address : 0;
}

bool LineMap::GetLineByIndex(int32_t index, uint32_t& line, uint32_t& address) const {
    if (index < 0)
        return false;
    const LineRecord* r = m_lists[0].head;
    for (int32_t i = 0; r != nullptr && i < index; ++i)
        r = r->m_next;
    if (r == nullptr)
        return false;
    line = r->m_line;
    address = r->m_address;
    return true;
}

void LineMap::ClearLines() {
    for (List& list : m_lists) {
        LineRecord* r = list.head;
        while (r != nullptr) {
            // The link must be read before its record is deleted.
            LineRecord* next = r->m_next;
            delete r;
            r = next;
        }
        list = List{};
    }
}

void LineMap::DumpLines(std::ostream& os) const {
    // The caller's number format is restored at the end, since the loop switches between hex and
    // decimal.
    const std::ios_base::fmtflags flags = os.flags();
    static constexpr const char* headings[2] = {"Address\tLine Number\n", "Entry\tLine Number\n"};
    for (int i = 0; i < 2; ++i) {
        os << headings[i];
        for (const LineRecord* r = m_lists[i].head; r != nullptr; r = r->m_next)
            os << "0x" << std::hex << r->m_address << '\t' << std::dec << r->m_line << '\n';
    }
    os.flags(flags);
}
