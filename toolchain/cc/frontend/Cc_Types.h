#pragma once
// The raw value types of expressions: their sizes, predicates and names, the conversion of constants
// and of expression nodes, the usual arithmetic conversions as this compiler applies them, the
// assignment conversion, and the walks along declared type chains that the semantic steps share.
//
// The predicate sets are exact and uneven on purpose (IsFractKind leaves out UFRACT8, IsSignedKind
// leaves out S8): callers that mean the whole family test the odd one themselves.

#include <cstddef>
#include <cstdint>

class IntermediateNode;
class ParseHelper;
class SymbolType;

namespace cc {

// Bytes of a raw type 0 to 24; -1 for those without a size. Any other value is a fault of the
// caller and ends the run with a fatal internal error.
int32_t KindByteSize(int32_t rawType);

bool IsIntegerKind(int32_t rawType);  // U8 to S32
bool IsFractKind(int32_t rawType);    // SFRACT8 to SFRACT32
bool IsUnsignedKind(int32_t rawType); // the unsigned integers and fracts, pointer
bool IsSignedKind(int32_t rawType);   // S16, S24, S32, the signed fracts, the floating kinds
bool Is8BitKind(int32_t rawType);
bool Is16BitKind(int32_t rawType);
bool Is24BitKind(int32_t rawType);
bool Is32BitKind(int32_t rawType);
// Whether target's width class lies below source's (a narrowing).
bool IsKindBelow(int32_t source, int32_t target);

// Classes of operation codes (intermediate node kinds 32 to 77).
bool IsOrderingOp(int32_t op);            // <= > >=
bool IsConvertedArithmeticOp(int32_t op); // - * / % & ^ |, comparisons, the compound forms of those
bool IsShiftOp(int32_t op);               // <<(+) >> <<= >>=
bool IsBitwiseOp(int32_t op);             // ^ | &= |= ^=

// Type chains. A typedef chain that loops ends at the first typedef met again.
const SymbolType* SkipTypedefs(const SymbolType* type);
SymbolType* SkipTypedefs(SymbolType* type);
// Kind past typedefs; KIND_VOID when the chain ends.
uint32_t UnderlyingTypeKind(const SymbolType* type);
// Past typedefs and arrays.
const SymbolType* ArrayBaseElement(const SymbolType* type);
SymbolType* ArrayBaseElement(SymbolType* type);
uint32_t ArrayBaseKind(const SymbolType* type);
bool IsFunctionPointerType(const SymbolType* type);

// The name messages give a raw type ("UNKNOWN" where it has none); the intermediate-tree dump uses
// the short names of IntermediateNode::RawTypeName instead.
const char* RawTypeName(int32_t rawType);
// The text messages give an operation code; "UNKNOWN" for codes without one.
const char* OperatorName(int32_t op);
// The raw type of a base type kind (1 to 29) for its description; -1 where it has none.
int32_t BaseKindRawType(uint32_t kind);
// Describes a declared type (or, without one, the raw type) into buffer, truncated to fit and always
// terminated; returns buffer.
const char* FormatTypeName(const SymbolType* type, int32_t rawType, char* buffer, size_t size);

// Converts a constant node in place to target: value, raw type and node kind. quiet drops the
// truncation warnings, never the saturation warnings or the error for an unsupported target.
void ConvertConstant(ParseHelper& helper, IntermediateNode* node, int32_t target, bool quiet);
void ConvertFloatConstant(ParseHelper& helper, IntermediateNode* node, int32_t target, bool quiet);

// The raw type an integer constant of value v is written with: the narrowest signed class that holds it.
int32_t LiteralRawType(int32_t v);

// The node to use in place of node once converted to target (null for null). With a cast type the
// result is always a conversion node carrying it.
IntermediateNode* ConvertNode(ParseHelper& helper, IntermediateNode* node, int32_t target, bool quiet,
                              SymbolType* castType = nullptr);

// The balancing steps of two operands; each may replace an operand in its slot and returns the
// common raw type.
int32_t BalanceIntegerOperands(ParseHelper& helper, IntermediateNode*& left, IntermediateNode*& right);
int32_t BalanceFractOperands(ParseHelper& helper, IntermediateNode*& left, IntermediateNode*& right);
// Converts two arithmetic operands of operation op to a common type and returns the result's raw
// type. A fract multiplication with an integer operand leaves the operands in the order (integer,
// fract).
int32_t UsualArithmeticConversion(ParseHelper& helper, IntermediateNode*& left, IntermediateNode*& right,
                                  int32_t op);

// node converted for assignment to target, after the type-mismatch warning where it applies.
IntermediateNode* ConvertForAssignment(ParseHelper& helper, IntermediateNode* node, int32_t target,
                                       bool quiet);

} // namespace cc
