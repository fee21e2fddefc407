// Memory, register and symbolic value script commands.

#include "engine/framework/Top_Target.h"

#include "engine/scripting/TopScriptHelper.h"

int32_t Top_Target::DoMemoryValueCommand(TopScriptHelper& parser, int32_t /*commandId*/) {
    DefaultScriptCommand(parser);
    return 1;
}
