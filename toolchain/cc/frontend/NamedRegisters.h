#pragma once
// The eTPU registers a declaration may bind a variable to, and their lookups.

#include <cstddef>
#include <cstdint>

struct NamedRegisterRow {
    const char* name;
    int32_t id;
    int32_t size;     // bytes
    int32_t typeKind; // kind of the bound variable's type
};

class NamedRegisters {
public:
    static constexpr size_t ROWS = 28;

    static const NamedRegisterRow* Rows();
    // Null when the table is sound, else what is wrong with it.
    static const char* Check();
};

// Exact, case-sensitive name; null when none.
const NamedRegisterRow* FindNamedRegister(const char* name);
// The first row with this register id; null when none.
const NamedRegisterRow* FindNamedRegisterById(int32_t id);
