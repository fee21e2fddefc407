#pragma once
// A read position in one piece of debug information that never passes its end. Multi-byte values are
// most significant byte first, whatever the executable's own byte order: the debug sections are always
// written that way. A read past the end yields 0, leaves the position at the end and clears ok(), so a
// caller may read a whole record and check once.

#include <cstdint>
#include <cstring>

#include "engine/debuginfo/Leb128.h"

class DwarfCursor {
public:
    DwarfCursor() = default;
    DwarfCursor(const uint8_t* begin, const uint8_t* end) : m_begin(begin), m_position(begin), m_end(end) {}

    bool ok() const { return m_ok; }
    bool AtEnd() const { return m_position >= m_end; }
    const uint8_t* Position() const { return m_position; }
    const uint8_t* End() const { return m_end; }
    uint32_t Offset() const { return static_cast<uint32_t>(m_position - m_begin); }
    uint32_t Remaining() const { return static_cast<uint32_t>(m_end - m_position); }

    uint8_t U8() { return Need(1) ? *m_position++ : 0; }
    uint16_t U16() { return static_cast<uint16_t>(Fixed(2)); }
    uint32_t U32() { return static_cast<uint32_t>(Fixed(4)); }
    uint64_t U64() { return Fixed(8); }
    uint32_t ULEB() {
        uint32_t value = 0;
        if (!ReadULEB128(m_position, m_end, value))
            m_ok = false;
        return value;
    }
    int32_t SLEB() {
        int32_t value = 0;
        if (!ReadSLEB128(m_position, m_end, value))
            m_ok = false;
        return value;
    }
    // A zero-terminated text that ends inside the data; null (and not ok) otherwise.
    const char* Text() {
        const void* zero = m_position < m_end ? std::memchr(m_position, 0, m_end - m_position) : nullptr;
        if (zero == nullptr) {
            Fail();
            return nullptr;
        }
        const char* text = reinterpret_cast<const char*>(m_position);
        m_position = static_cast<const uint8_t*>(zero) + 1;
        return text;
    }
    // The bytes of a block of that length, or null (and not ok) when they pass the end.
    const uint8_t* Bytes(uint32_t length) {
        if (!Need(length))
            return nullptr;
        const uint8_t* bytes = m_position;
        m_position += length;
        return bytes;
    }
    void Skip(uint32_t length) { Bytes(length); }
    // Moves to an offset from the beginning; one past the end fails.
    bool Seek(uint32_t offset) {
        if (offset > static_cast<uint32_t>(m_end - m_begin)) {
            Fail();
            return false;
        }
        m_position = m_begin + offset;
        return true;
    }
    void Fail() {
        m_ok = false;
        m_position = m_end;
    }

private:
    bool Need(uint32_t length) {
        if (length > Remaining()) {
            Fail();
            return false;
        }
        return true;
    }
    uint64_t Fixed(uint32_t length) {
        if (!Need(length))
            return 0;
        uint64_t value = 0;
        for (uint32_t i = 0; i < length; ++i)
            value = (value << 8) | *m_position++;
        return value;
    }

    const uint8_t* m_begin = nullptr;
    const uint8_t* m_position = nullptr;
    const uint8_t* m_end = nullptr;
    bool m_ok = true;
};
