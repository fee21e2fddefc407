#pragma once
// The object of a target-list entry of a script reader: a command may be prefixed with a target's
// name, and the entry gives that target's index and the script kind its names are looked up in.

#include "common/String_Object.h"

#include <cstdint>

class ScriptTargetId : public String_Object {
public:
    ScriptTargetId(int32_t scriptKind, int32_t targetIndex)
        : m_scriptKind(scriptKind), m_targetIndex(targetIndex) {}
    String_Object* Clone() const override { return new ScriptTargetId(m_scriptKind, m_targetIndex); }

    int32_t m_scriptKind;
    int32_t m_targetIndex;
};
