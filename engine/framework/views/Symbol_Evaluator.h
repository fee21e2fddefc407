#pragma once
// The symbolic expression evaluator: a variable name with an optional "@chan." prefix and at most one
// operator ("*", "&", "[n]", ".", "->") becomes a value of a target's memory, registers or settings at
// the target's current execution point. It parses the text, finds the symbol in the right scope and
// works out the base address of its storage; the value formatter (LocalVariables::output_symbol_data)
// then reads or writes the value and makes its text.
//
// Results: 0 success, 1 failure with the message in the text buffer (when one is given). Nothing is
// reported to the message sink; the callers put the text into their own messages.

#include <cstdint>

class ScopeBlock;
class Symbol;
class SymbolValue;
class Top_Obj_Mgr;
class Top_Target;

// The full evaluation. indexList is ended by -1; every buffer and out argument may be null.
int32_t Evaluate(SymbolValue& result, const char* text, Symbol* givenSymbol, int32_t channel,
                 int32_t addressMode, Symbol** foundSymbol, char* textBuffer, int32_t length, int32_t format,
                 const int32_t* writeInteger, const double* writeFloat, Top_Target& target,
                 Top_Obj_Mgr& manager, const int32_t* indexList, char* pathBuffer, int32_t pathSize,
                 uint8_t* pointerFlag, char* typeText, int32_t typeTextSize);

// What a symbol's location is added to on the target type: the frame, 0 for an absolute symbol, and on
// the eTPU simulator and test bed the channel frame, the engine base or the frame base of the scope.
uint32_t StorageBase(Top_Target& target, int32_t targetType, const Symbol& symbol, ScopeBlock* scope,
                     uint32_t framePointer, int32_t space);

// Evaluate with no given symbol, no channel, address mode 0, the default format and no index list,
// path, pointer flag or type text: the print formatter's and the watch texts' form.
int32_t EvaluateText(SymbolValue& result, const char* text, char* textBuffer, int32_t length,
                     const int32_t* writeInteger, const double* writeFloat, Top_Target& target,
                     Top_Obj_Mgr& manager);

// A script argument of the literal class SymbolValue::ClassifyLiteral found: 0 an expression
// (EvaluateText's result), 1 a string (the value is left as it is), 2 a character constant, 3 a number.
int32_t SetFromText(SymbolValue& value, const char* text, int32_t literalClass, Top_Target& target,
                    Top_Obj_Mgr& manager);

// The console runner's evaluator writes none of its own texts (failures, address-of, the type text
// "constant"); the value formatter's texts are unaffected. The driving program sets the switch once.
// True when the expression holds more than the evaluator reads: a name with an optional "@chan."
// prefix and at most one operator (*, &, [index], .member, ->member). Such an expression is refused,
// never evaluated as the shorter one it starts with.
bool BeyondEvaluatorGrammar(const char* expression);
void SetEvaluatorOwnTexts(bool on);
bool EvaluatorOwnTexts();
