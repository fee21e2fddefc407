#pragma once
// The register-name table: the rows that register symbols and register variables store as their
// location, with each register's id (by which a target reads and writes it) and access code. Lookups go
// by id or by row, never by name (two rows share the name "C"). The builders make the two structures
// whose members are eTPU registers: the condition codes and the channel registers.

#include <cstdint>

class Code_Load_Target;
class SymbolTable;
class SymbolType;

constexpr int32_t REGISTER_ROWS = 80; // 79 registers and the terminator
constexpr int32_t REGISTER_TERMINATOR = 79;

// The first row with the id; the terminator's row for an id the table does not hold.
int32_t GetRegisterRowFromId(int32_t id);
// 0 for a row outside the registers.
int32_t GetRegisterIdFromRow(int32_t row);
// Null for a row outside the registers and for the terminator.
const char* GetRegisterNameFromRow(int32_t row);
// 6 for a row outside the table.
int32_t GetRegisterFormatFromRow(int32_t row);
// The DWARF register number of a row on a target type (its family's numbering); -1 when the register
// has none there.
int32_t GetDwarfRegisterFromRow(int32_t targetType, int32_t row);

// Each builds its structure (kind 33) with one member per register and a hidden register symbol of
// that type named by the caller (who keeps the name) in the table; returns the structure.
SymbolType* MakeRegisterCcType(const Code_Load_Target& target, SymbolTable& table, const char* name);
SymbolType* MakeChanStructType(const Code_Load_Target& target, SymbolTable& table, const char* name);
