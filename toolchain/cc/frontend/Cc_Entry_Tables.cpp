#include "toolchain/cc/frontend/Cc_Entry_Tables.h"

#include "toolchain/cc/frontend/ParseHelper.h"

namespace cc {

const char* ConditionSetName(int32_t, int32_t) {
    return nullptr;
}

void BeginEntryTable(ParseHelper& helper, int32_t index) {
    Cc_Entry_State& state = helper.entryTables;
    if (index < 0 || index >= ENTRY_TABLE_LIMIT)
        return;
    state.current = index;
    state.tables[static_cast<size_t>(index)] = Cc_Entry_Table_Record();
}

void SetEntryTableInfo(ParseHelper&, const char*, const char*, int32_t, int32_t, int32_t) {}
void DefineEntryByConditionSet(ParseHelper&, const char*, int32_t, const Symbol*) {}
void CheckEntryTableComplete(ParseHelper&) {}
void ProcessEntryTableInitializer(ParseHelper&, Symbol*, const std::vector<IntermediateNode*>&, int32_t) {}
bool IsEtpuFunctionName(const ParseHelper& helper, const char* name) {
    return name && helper.pragmas.FindEtpuFunction(name) >= 0;
}
void BeginEtpuFunction(ParseHelper&, Symbol*) {}
int32_t IsStandardEntryTable(const ParseHelper&) {
    return 1;
}
bool InEntryConditionContext(const ParseHelper&) {
    return false;
}
std::string NextThreadLabel(const ParseHelper&) {
    return {};
}
void RecordThreadEntry(ParseHelper&, const std::string&, IntermediateNode*, int32_t, const Cc_File_Ref*,
                       const IntermediateNode*) {}
int32_t ScanThreadMatchSetting(ParseHelper&, const IntermediateNode*) {
    return 1;
}
int32_t ScanThreadPreload(ParseHelper&, const IntermediateNode*) {
    return 0;
}
bool BuildFunctionEntryTable(ParseHelper&, const Symbol*, int32_t) {
    return true;
}
void ProcessEntryCondition(ParseHelper&, const Cc_Thread_Entry&) {}
void FillDefaultEntries(ParseHelper&, const Cc_Thread_Entry&) {}

} // namespace cc
