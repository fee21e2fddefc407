#pragma once
// The debug-symbol records the compiler writes into its object: one record per variable, function,
// parameter, entry table and tag type, written through the shared directive writer so that the
// object reader gives every value back as it was written. The pipeline calls the symbol writer for
// file-scope symbols, the declaration steps call the tag-type writer when a body is complete and for
// typedefs, and the code generator calls both for locals, parameters and scope blocks: nothing here
// needs the parser, only the compilation's ParseHelper for its messages and its current source line.
//
// Initial values are the symbol's SymbolValue records, read as follows: a symbol reference is a
// text-and-number value (the referenced symbol's name and its offset); the size-and-offset part is the
// value's location pair (size, offset); the bit-field part is its triple. A lone record at offset 0
// that covers the whole object is written like a single value, as ".init" bytes.

#include <cstdint>
#include <cstdio>
#include <string>

class ParseHelper;
class Symbol;
class SymbolType;

namespace cc {

// Storage-class values of the records.
enum Cc_Record_Class : int32_t {
    CC_SCL_AUTO = 1,
    CC_SCL_GLOBAL = 2,
    CC_SCL_STATIC = 3,
    CC_SCL_REGISTER = 4,
    CC_SCL_EXTERNAL = 5,
    CC_SCL_LABEL = 6,
    CC_SCL_STRUCT_MEMBER = 8,
    CC_SCL_PARAMETER = 9,
    CC_SCL_STRUCT_TAG = 10,
    CC_SCL_UNION_MEMBER = 11,
    CC_SCL_UNION_TAG = 12,
    CC_SCL_TYPEDEF = 13,
    CC_SCL_ENUM_TAG = 15,
    CC_SCL_ENUMERATOR = 16,
    CC_SCL_REGISTER_PARAMETER = 17,
    CC_SCL_BITFIELD = 18,
    CC_SCL_END_OF_MEMBERS = 102,
    CC_SCL_ETPU_CLASS = 201,
    CC_SCL_STATE_SWITCH_TAG = 202,
    CC_SCL_CONSTANT_OBJECT = 203,
};

// The name of a tag type without one.
inline constexpr const char* CC_ANONYMOUS_TAG = "_OV_ANONYMOUS_";
// The copy of a structure that a base-register pointer sees from its start offset.
inline constexpr const char* CC_OFFSET_STRUCT_PREFIX = "__offset_";

// The record of one symbol; nothing for a null symbol or one without type. className is the
// _eTPU_class the symbol belongs to, or null; isParameter marks a function parameter.
void WriteSymbolDirectives(ParseHelper& helper, const Symbol* symbol, const char* className, std::string& out,
                           bool isParameter);
// The same, appended to the object file (nothing written when it is null; messages still go out).
void WriteSymbolDirectives(ParseHelper& helper, const Symbol* symbol, const char* className, FILE* object,
                           bool isParameter);

// The record of a struct, union, enum, typedef or _eTPU_class type, and for struct, union and enum
// those of its members, whose offsets get baseOffset added. Other kinds write nothing.
void WriteTypeDirectives(const SymbolType* type, std::string& out, int32_t baseOffset);
void WriteTypeDirectives(const SymbolType* type, FILE* object, int32_t baseOffset);

// Array sizes, tag, type code and qualifier masks of one type chain.
void WriteTypeCode(const SymbolType* type, std::string& out);

// The 32-bit type code alone: base code in bits 0 to 3, two bits per derivation above it with the
// outermost highest, bit 31 for the eTPU kinds.
uint32_t TypeCode(const SymbolType* type);
// Qualifier masks: bit 0 the base type, bit n the n-th derivation counted from the outermost.
uint32_t ConstMask(const SymbolType* type);
uint32_t VolatileMask(const SymbolType* type);

// The instruction-model field id of a named register's number; -1 for a number without one.
int32_t RegisterFieldId(int32_t registerNumber);
// The row of that field in the register-name table; an unknown number reports error 517 and gives
// the row of _A.
int32_t RegisterPosition(ParseHelper& helper, int32_t registerNumber);

} // namespace cc
