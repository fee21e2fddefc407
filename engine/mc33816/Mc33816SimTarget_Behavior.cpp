// A core compares its chip signals against an EBV master: the pins by their node-table names, the
// comparison made each time the core logs a change of its signals. The script commands resolve the
// file names.

#include "common/Text.h"
#include "engine/framework/stimulus/Tpu_Sim_Behavior.h"
#include "engine/framework/stimulus/Tpu_Sim_Scope_Data.h"
#include "engine/framework/stimulus/Tpu_Vector.h"
#include "engine/mc33816/Mc33816SimTarget.h"

#include <cstdio>
#include <cstring>

namespace {

// Answers the target framework's behavior and pin-name calls for one core. Names are translated
// through the node-table rows of this kind, and the EBV run, stop, tolerance and diff-file calls
// go straight to the behavior object, whose result is returned unchanged. The update call passes
// the core's signal words to the scope data together with that behavior object.
constexpr int32_t kMc33816NodeKind = 1;

} // namespace

// Scans the table in order, ignoring case, so the first matching row wins. On a null or unknown
// name it returns 1 and leaves number untouched.
int32_t Mc33816SimTarget::vtt_LookupPinName(const char* name, int32_t& number, int32_t) {
    if (!name) {
        return 1;
    }
    const Vector_Node_Row* rows = Tpu_Vector::NodeTable();
    for (int32_t k = 0; k < Tpu_Vector::NODE_TABLE_ROWS; ++k) {
        if (rows[k].kind == kMc33816NodeKind && Text::CompareNoCase(rows[k].channelName, name) == 0) {
            number = rows[k].node;
            return 0;
        }
    }
    return 1;
}

// A null or zero-size buffer still returns 0 for a known signal; a longer name is cut to size - 1
// characters.
int32_t Mc33816SimTarget::vtt_GetPinName(int32_t signal, char* name, size_t size) {
    const Vector_Node_Row* row = Tpu_Vector::FindRow(signal, kMc33816NodeKind);
    if (!row) {
        return 1;
    }
    if (name && size > 0) {
        std::snprintf(name, size, "%s", row->channelName);
    }
    return 0;
}

int32_t Mc33816SimTarget::vtt_RunEBehaviorFile(const char* path) {
    return m_behavior->RunEbvFile(path);
}

int32_t Mc33816SimTarget::vtt_StopEBehaviorFile() {
    return m_behavior->StopEbvFile();
}

int32_t Mc33816SimTarget::vtt_SetEBehaviorPinTolerance(const char* pin, int32_t kind, double offset,
                                                       double tolerance) {
    return m_behavior->SetEbvPinTolerance(pin, kind, offset, tolerance);
}

int32_t Mc33816SimTarget::vtt_SetEBehaviorGlobalTolerance(int32_t kind, double offset, double tolerance) {
    return m_behavior->SetEbvGlobalTolerance(kind, offset, tolerance);
}

bool Mc33816SimTarget::vtt_IsBehaviorActive() {
    return m_behavior->IsActive();
}

bool Mc33816SimTarget::vtt_IsEBehaviorRunning() {
    return m_behavior->IsEbvRunning();
}

bool Mc33816SimTarget::vtt_IsEBehaviorRecording() {
    return m_scopeData->IsEbvRecording();
}

void Mc33816SimTarget::vtt_UpdateBehaviorData() {
    uint32_t words[4];
    // Merges this core's own waiting, start-event and terminal-count bits over the shared words.
    ReadSignalWords(words);
    m_scopeData->LogPins(GetTime(), words, m_behavior.get(), true, nullptr, nullptr);
    // Keeps m_lastLogged in step with the words just passed on.
    std::memcpy(m_lastLogged.data(), words, sizeof words);
}

int32_t Mc33816SimTarget::vtt_CreateEBehaviorDiffFile(const char* path) {
    return m_behavior->CreateEbvDiffFile(path);
}

int32_t Mc33816SimTarget::vtt_CloseEBehaviorDiffFile() {
    return m_behavior->CloseEbvDiffFile();
}
