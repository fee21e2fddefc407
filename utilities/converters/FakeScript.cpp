/*
 * Looks up an enumeration value's name under the project-file kind given to the base class; a miss
 * prints a warning and returns an empty string, never null.
 */
#include "utilities/converters/FakeScript.h"

#include "engine/scripting/Enum_Tables.h"

#include <cstdio>

FakeScript::FakeScript() : TopScriptHelper(script_kind::PROJECT_FILE, 0) {}

const char* FakeScript::EnumName(uint32_t type, uint32_t value) const {
    if (const char* name = FindEnumStr(type, value, GetScriptKind()))
        return name;
    std::printf("Warning\n%s%s\n", "Bad type/val encountered, ScriptHelperParser::LookupEnumStr()", "");
    return "";
}
