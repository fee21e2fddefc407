#pragma once
// The local-variable view of a target. This form shows no text yet; it holds the view's registry slot
// and window kind so that menus and saved windows can name it.

#include "engine/framework/run/Top_Partner.h"

// The symbol value formatter's request types.
class BaseTrans;
class Flat_Static_File;
class Setting_Access_Data;
class Symbol;
class SymbolType;
class SymbolValue;
class Top_Mem_Map;
class Top_Target;

class LocalVariables : public Top_Partner {
public:
    LocalVariables(Top_Obj_Mgr& manager, int32_t targetIndex, int32_t partnerId)
        : Top_Partner(manager, targetIndex, partnerId, 0) {}

    // The symbol value formatter: reads (or, given a value to write, writes) one element of a target and
    // walks on through pointers, array elements and members down to the target depth. With lines it
    // writes one line per element (window mode), otherwise the text of the element reached (text mode).
    // The index list is ended by -1 and holds one selector per depth from the level on. Optional
    // arguments are null. 0 success, 1 failure (invalid element, index out of range, member not found,
    // refused write). Not reentrant: all callers run in one thread.
    static int32_t output_symbol_data(Flat_Static_File* lines, char* text, int32_t length,
                                      int32_t displayFormat, int32_t& lineCounter, int32_t firstLine,
                                      int32_t lastLine, const char* name, Symbol* symbol, SymbolType* type,
                                      uint32_t address, uint8_t isRegister, int32_t channel, int32_t depth,
                                      int32_t level, int32_t targetDepth, int32_t expansionCount,
                                      const BaseTrans& translator, int32_t index, const char* memberText,
                                      Top_Mem_Map& memMap, Top_Target& target, int32_t addressSpace,
                                      const int32_t* writeInteger, const double* writeFloat,
                                      SymbolValue* result, const int32_t* indexList, char* path,
                                      int32_t pathSize, uint8_t* pointerFlag, char* typeText,
                                      int32_t typeTextSize, SymbolType** typeOut);

    // A register's field in a setting request by its access code, with the unit size in bytes.
    static uint32_t RegisterField(const Setting_Access_Data& request, int32_t code, int32_t& unit);
};
