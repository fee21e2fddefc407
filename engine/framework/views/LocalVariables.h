#pragma once
// The local-variable view of a target: the parameters and locals of the function at the current (or a
// locked) execution point with their values, computed afresh from the target on every request.

#include "engine/framework/run/Top_Partner.h"

// The symbol value formatter's request types.
class BaseTrans;
class Flat_Static_File;
class Setting_Access_Data;
class Symbol;
class SymbolType;
class SymbolValue;
class Top_Mem_Map;
class Top_Obj_Mgr;
class Top_Target;

// The symbols the view shows for the target's current (or selected) context, in its order: 1 when the
// target runs free or the maximum was reached, else 0.
int32_t CollectVisibleLocals(Top_Target& target, Top_Obj_Mgr& manager, Symbol** symbols, int32_t maximum,
                             int32_t& count);

class LocalVariables : public Top_Partner {
public:
    LocalVariables(Top_Obj_Mgr& manager, int32_t targetIndex, int32_t partnerId)
        : Top_Partner(manager, targetIndex, partnerId, 0) {}

    static constexpr int32_t LINE_WIDTH = 266;
    static constexpr int32_t LINE_COUNT = 250;
    static constexpr size_t TITLE_SIZE = 129;
    // View flags: bit 0 held, bit 1 locked to the saved context.
    static constexpr uint32_t FLAG_HELD = 0x1u;
    static constexpr uint32_t FLAG_LOCKED = 0x2u;

    int32_t vtp_GetLines(const Partner_View& view, Flat_Static_File& lines, int32_t first, int32_t last) override;
    int32_t vtp_GetLineCount(const Partner_View&) override { return LINE_COUNT; }
    const char* vtp_GetTitle(const Partner_View& view) override;
    bool vtp_IsViewInScope(const Partner_View& view, int32_t question) override;
    int32_t vtp_GetContextLine(const Partner_View& view) override {
        return (view.flags & (FLAG_HELD | FLAG_LOCKED)) ? 0 : -3;
    }
    // True when the view is locked and a frame of the current call stack is the locked one.
    bool IsLockedContextValid(const Partner_View& view);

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

private:
    char m_title[TITLE_SIZE] = {};
};
