// The eTPU target's behaviour operations: each goes to its behaviour data or its logic-analyzer data,
// with file names resolved against the project folder.

#include "engine/etpu/sim/Top_ETpu_Target.h"

#include "common/File_Name.h"
#include "engine/framework/stimulus/Tpu_Sim_Behavior.h"
#include "engine/framework/stimulus/Tpu_Sim_Scope_Data.h"
#include "engine/scripting/Settings.h"

namespace {

// Turns a script's file name into a full path, with null treated as an empty name. It returns the
// File_Name by value, so in the callers' expressions it is a temporary that lives until the called
// operation returns. Storing the path() result for later use would need a named File_Name kept
// beside it.
File_Name Resolved(const char* path) {
    File_Name file;
    file.set(path ? path : "");
    TheSettings().MakeFullPath(file);
    return file;
}

} // namespace

int32_t Top_ETpu_Target::vtt_ReadBehaviorFile(const char* path) {
    return m_behavior->ReadBvFile(Resolved(path).path());
}

// Saving goes to the scope data, which writes a dump of the pin data, while reading back goes to
// the behavior data.
int32_t Top_ETpu_Target::vtt_SaveBehaviorFile(const char* path) {
    return m_scopeData->WritePinDataDump(Resolved(path).path(), false);
}

// The caller gets VerifyAll's return value; the local count is not passed on.
int32_t Top_ETpu_Target::vtt_VerifyAllBehavior() {
    int32_t failures = 0;
    return m_behavior->VerifyAll(failures);
}

int32_t Top_ETpu_Target::vtt_CreateEBehaviorFile(const char* path) {
    return m_scopeData->CreateEbvFile(Resolved(path).path());
}

int32_t Top_ETpu_Target::vtt_CloseEBehaviorFile() {
    return m_scopeData->CloseEbvFile();
}

// The argument is a pin name, so it goes through without path resolution.
int32_t Top_ETpu_Target::vtt_AddEBehaviorPin(const char* pin) {
    return m_scopeData->AddEbvPin(pin);
}

int32_t Top_ETpu_Target::vtt_RunEBehaviorFile(const char* path) {
    return m_behavior->RunEbvFile(Resolved(path).path());
}

int32_t Top_ETpu_Target::vtt_StopEBehaviorFile() {
    return m_behavior->StopEbvFile();
}

int32_t Top_ETpu_Target::vtt_SetEBehaviorPinTolerance(const char* pin, int32_t kind, double offset,
                                                      double tolerance) {
    return m_behavior->SetEbvPinTolerance(pin, kind, offset, tolerance);
}

int32_t Top_ETpu_Target::vtt_SetEBehaviorGlobalTolerance(int32_t kind, double offset, double tolerance) {
    return m_behavior->SetEbvGlobalTolerance(kind, offset, tolerance);
}

// DoVectorCommand asks this before loading a vector file, so what counts as active also decides
// when that command is refused.
bool Top_ETpu_Target::vtt_IsBehaviorActive() {
    return m_behavior->IsActive();
}

bool Top_ETpu_Target::vtt_IsEBehaviorRunning() {
    return m_behavior->IsEbvRunning();
}

// Recording is the scope data's state, while running belongs to the behavior data. DoVectorCommand
// refuses to load while this is true.
bool Top_ETpu_Target::vtt_IsEBehaviorRecording() {
    return m_scopeData->IsEbvRecording();
}

int32_t Top_ETpu_Target::vtt_CreateEBehaviorDiffFile(const char* path) {
    return m_behavior->CreateEbvDiffFile(Resolved(path).path());
}

int32_t Top_ETpu_Target::vtt_CloseEBehaviorDiffFile() {
    return m_behavior->CloseEbvDiffFile();
}
