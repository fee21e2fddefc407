#pragma once
// The converter's script helper: it reads no script, but names the project file's enumeration values
// as the project reader will read them back.

#include "engine/scripting/TopScriptHelper.h"

#include <cstdint>

class FakeScript : public TopScriptHelper {
public:
    FakeScript();

    void ReportWarning(const char*, const char*, int32_t, int32_t) override {}
    void ReportError(const char*, const char*, int32_t) override {}

    // The name of the value in the project file's kind; an unknown one prints the converter's warning
    // and gives the empty name.
    const char* EnumName(uint32_t type, uint32_t value) const;
};
