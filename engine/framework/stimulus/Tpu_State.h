#pragma once
// A named bit pattern of up to 128 bits, held whole: bit i of the value drives the node i places from
// the end of a group.

#include "engine/framework/stimulus/Tpu_Link.h"

class Tpu_State : public Tpu_Link {
public:
    static constexpr int32_t MAX_BITS = 128;

    explicit Tpu_State(const char* text) : Tpu_Link(text) {}

    // 0, or -1 when the run of "0"/"1" at text is empty or longer than 128.
    int32_t ParseBits(const char* text);
    int32_t GetBitCount() const { return m_bitCount; }
    // The low 32 bits; 0xFFFFFFFF until parsed.
    uint32_t GetValue() const { return m_bitCount ? m_words[3] : 0xFFFFFFFF; }
    // Bit i of the whole value (bit 0 the last character).
    bool GetBit(int32_t i) const { return ((m_words[3 - i / 32] >> (i % 32)) & 1u) != 0; }
    Tpu_State* Next() const { return static_cast<Tpu_State*>(GetNext()); }

private:
    uint32_t m_words[4] = {}; // W0 most significant
    int32_t m_bitCount = 0;
};
