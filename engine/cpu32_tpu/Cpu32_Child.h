#pragma once
// A view that belongs to one CPU32 simulator, and the fields its window reads.

#include "engine/framework/windows/Universal_Access_Data.h"

#include <array>
#include <cstddef>
#include <cstdint>

class Sim_Cpu32;

// A view's window format: its constant field table and template, flag 0.
template <size_t N>
int32_t Cpu32WindowFormat(const std::array<Universal_Access_Data*, N>& table, const char* layout,
                          Universal_Access_Data* const*& fields, int32_t& count, const char*& text,
                          int32_t& flags) {
    fields = table.data();
    count = static_cast<int32_t>(N);
    text = layout;
    flags = 0;
    return 0;
}

// A read-only field showing one setting of the target.
constexpr Universal_Access_Data Cpu32ViewField(int32_t setting, uint32_t type) {
    Universal_Access_Data d;
    d.type = type;
    d.settingId = setting;
    d.valueKind = type == uad_type::U32 || type == uad_type::INT ? uad_kind::V32 : uad_kind::NONE;
    d.readOnly = 1;
    return d;
}

class Cpu32_Child {
public:
    explicit Cpu32_Child(Sim_Cpu32& cpu) : m_cpu(cpu) {}
    Sim_Cpu32& GetCpu() const { return m_cpu; }

private:
    Sim_Cpu32& m_cpu;
};
