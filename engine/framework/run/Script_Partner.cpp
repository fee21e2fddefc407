/*
 * Forwards questions about the current command to the parser that the derived script returns from
 * GetParser, fetched anew on each call, so answers follow the parser's position and nothing is
 * cached here.
 */
#include "engine/framework/run/Script_Partner.h"

#include "engine/scripting/TopScriptHelper.h"

int32_t Script_Partner::GetCommandId() {
    return GetParser().GetCommandId();
}

int32_t Script_Partner::GetCommandTarget() {
    return GetParser().GetTargetIndex();
}

uint32_t Script_Partner::GetUnsignedArg(int32_t n) {
    return GetParser().GetUnsignedArg(n);
}

uint32_t Script_Partner::GetIntArg(int32_t n) {
    return GetParser().GetIntArg(n);
}

long double Script_Partner::GetFloatArg(int32_t n) {
    return GetParser().GetFloatArg(n);
}

const char* Script_Partner::GetStringArg(int32_t n) {
    return GetParser().GetStringArg(n);
}
