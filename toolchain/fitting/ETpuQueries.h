#pragma once
// What the linker and the optimiser ask of an opcode: the labels its fields hold, its RAM access and the
// variable behind it, its program flow, and yes/no tests on its fields. Only the label setters change it.

#include "engine/etpu/ETpuOpcode.h"

#include <cstdint>
#include <string>

namespace etpu_fit {

// Labels.
int32_t SetFieldLabel(int32_t field, ETpuOpcode& opcode, const char* scope, const char* name, uint32_t value,
                      int32_t extra, const char*& message);
int32_t SetFieldLabelByName(const char* fieldName, ETpuOpcode& opcode, const char* scope, const char* name,
                            int32_t extra, const char*& message);

// One labelled field and how the linker puts its value into the word.
struct LabelField {
    uint32_t largest = 0; // the largest value the field takes after the shift
    int32_t field = 0;
    const char* scope = "";
    const char* name = "";
    int32_t extra = 0;
    int32_t shift = 0;       // the value is divided by 1 << shift
    int32_t bitPosition = 0; // of the field's lowest bit in the word
};
// From the position on, the next set field with a named label; the position moves past it. 1 when none.
int32_t GetNextLabelField(const ETpuOpcode& opcode, int32_t& position, LabelField& out);
int32_t GetBranchLabel(const ETpuOpcode& opcode, const char*& scope, const char*& name);
int32_t SetChanVarAddress(int32_t byteAddress, ETpuOpcode& opcode, const char* name, int32_t extra);
int32_t SetResolvedRamAddress(bool engineRelative, int32_t byteAddress, ETpuOpcode& opcode, int32_t extra);
bool IsChanVarAccessAt(int32_t byteAddress, const ETpuOpcode& opcode, const char* name);
int32_t GetSrcFileAndLine(std::string& path, const ETpuOpcode& opcode, int32_t& line);

// RAM access. Kinds of access:
enum RamKind : int32_t { RK_NONE = 0, RK_GLOBAL = 1, RK_CHANNEL = 2, RK_ENGINE = 3, RK_BY_DIOB = 4 };
struct RamInfo {
    int32_t byteAddress = -1;
    int32_t rsiz = 0; // the RSIZ value, 0 without
    int32_t pd = 0;   // the PD value, 0 without
    bool zero = false;
    int32_t kind = RK_NONE;
};
int32_t GetRamByteAddress(const ETpuOpcode& opcode, int32_t& byteAddress);
int32_t GetRamReadInfo(const ETpuOpcode& opcode, RamInfo& info);
int32_t GetRamWriteInfo(const ETpuOpcode& opcode, RamInfo& info);
int32_t GetFieldVarRef(int32_t field, const ETpuOpcode& opcode, const char*& name, int32_t& width,
                       int32_t& extra, bool& read);
int32_t GetRamAccess(int32_t field, const ETpuOpcode& opcode, int32_t& byteAddress, int32_t& width,
                     bool& read);
int32_t GetChanVarRef(const ETpuOpcode& opcode, const char*& className, const char*& name, int32_t& width,
                      int32_t& extra, bool& read);
int32_t GetChanRamAccess(const ETpuOpcode& opcode, int32_t& byteAddress, int32_t& width, bool& read);
// Only for an opcode in the minimal state (label and resolved address); anything else ends the program.
void GetEngineVarMimimal(bool& read, const ETpuOpcode& opcode, int32_t& byteAddress, int32_t& width,
                         int32_t& offset);
void GetChannelVarMimimal(const ETpuOpcode& opcode, bool& read, int32_t& byteAddress, int32_t& width,
                          const char*& className, int32_t& offset);

// Program flow.
enum FlowKind : int32_t {
    FK_NONE = 1,
    FK_END = 2,
    FK_RETURN = 3,
    FK_GOTO = 4,
    FK_CONDITIONAL_GOTO = 5,
    FK_CALL = 6,
    FK_CONDITIONAL_CALL = 7,
    FK_DISPATCH_CALL = 8,
    FK_DISPATCH_JUMP = 9,
};
struct FlowInfo {
    ETpuBranchCondition condition;
    int32_t kind = FK_NONE;
    std::string label; // the destination's label, empty without
    int32_t address = -1;
    bool flush = false;
};
int32_t GetFlowInfo(const ETpuOpcode& opcode, FlowInfo& info);

struct MoveInfo {
    int32_t asce = 0;
    int32_t flagSampling = 0;
    int32_t abs = 0;
    int32_t abd = 0;
    int32_t sext = 0;
};
bool GetMoveInfo(const ETpuOpcode& opcode, MoveInfo& info);
bool GetPlainMove(int32_t& abd, int32_t& abs, const ETpuOpcode& opcode);
bool IsSimpleMove(const ETpuOpcode& opcode);
bool GetLoadImmediate(const ETpuOpcode& opcode, uint32_t& immediate, const ETpuSymbolRef*& label,
                      int32_t& abd);
bool GetImmediateOperands(const ETpuOpcode& opcode, uint32_t& immediate, const ETpuSymbolRef*& label,
                          int32_t& abs, int32_t& abd);
bool GetStcReadSize(const ETpuOpcode& opcode, int32_t& width);
bool WritesRegister(const ETpuOpcode& opcode, int32_t registerId, bool flag1, bool flag2);

// Yes/no tests and counts.
int32_t CountUsedFields(const ETpuOpcode& opcode);
bool HasChannelSubInstr(const ETpuOpcode& opcode);
bool HasRamSubInstr(const ETpuOpcode& opcode);
bool HasAluSubInstr(const ETpuOpcode& opcode);
bool HasFlowSubInstr(const ETpuOpcode& opcode);
int32_t GetSlotEfficiency(const ETpuOpcode& opcode);
bool BranchesOnChannelState(const ETpuOpcode& opcode);
bool ChangesChannelFlag0(const ETpuOpcode& opcode);
bool ChangesChannelFlag1(const ETpuOpcode& opcode);
bool IsChanReload(const ETpuOpcode& opcode);
// The ALU operation runs only under one of the five ASCE conditions.
bool ExecutesConditionally(const ETpuOpcode& opcode);
bool ConflictsWithChanReload(const ETpuOpcode& first, const ETpuOpcode& second);
bool IsDeadAluOp(const ETpuOpcode& opcode);
bool WritesChannelOrRam(const ETpuOpcode& opcode);
bool IsFlowChange(const ETpuOpcode& opcode);
bool SamplesAluFlags(const ETpuOpcode& opcode);
bool SamplesFlagsBySize(const ETpuOpcode& opcode);
bool WritesBasicRegister(const ETpuOpcode& opcode);
bool IsSaveStateOpcode(const ETpuOpcode& opcode);
bool IsFlushedReturn(const ETpuOpcode& opcode);
bool IsUnconditionalGoto(const ETpuOpcode& opcode);
bool IsUnconditionalCall(const ETpuOpcode& opcode);
bool IsUnconditionalFlushedGoto(const ETpuOpcode& opcode);
bool IsPlainFlushedGoto(const ETpuOpcode& opcode);
bool IsUnconditionalFlushedCall(const ETpuOpcode& opcode);
bool IsFlushedGoto(const ETpuOpcode& opcode);
bool IsCall(const ETpuOpcode& opcode);
bool IsSameAs(const ETpuOpcode& first, const ETpuOpcode& second);

} // namespace etpu_fit
