#pragma once
// The function of one _eTPU_constant_table variable: a dispatch jump on p[31..24] into one entry per
// element, each loading the element's 24-bit pattern into a and returning.

#include <cstdint>
#include <string>

class IntermediateNodeCodeGenAction;
class Symbol;
struct Cc_File_Ref;

namespace codegen {

inline constexpr int32_t CONSTANT_TABLE_LIMIT = 256;

// The function's name: the table's name with "_CONSTANT_TABLE"; a table of a block is named with its
// function's local name, so two functions' tables of one name stay apart. Empty when the names are
// too long to be joined.
std::string ConstantTableFunctionName(const Symbol* table, const Symbol* function);

// The table's entries: the initialiser's elements at their positions, padded with 0 entries to the
// array's length. False when it holds more than the dispatch reaches (count then says how many).
bool CollectConstantTable(const Symbol* table, uint32_t (&entries)[CONSTANT_TABLE_LIMIT], int32_t& count);

// Writes the function through the visitor's output; messages at the table's declaration line in file.
void WriteConstantTableFunction(IntermediateNodeCodeGenAction& visitor, const Cc_File_Ref* file,
                                Symbol* table, const Symbol* function);

} // namespace codegen
