#pragma once
// What carries out a parsed script command: the targets. The scripting library hands commands through
// this so that it needs nothing of the simulation framework.

#include <cstdint>

class TopScriptHelper;

class Script_Command_Target {
public:
    virtual ~Script_Command_Target() = default;
    // The current instruction of the parser is the command; its id is given. 0 done.
    virtual int32_t DoScriptCommand(TopScriptHelper& parser, int32_t commandId) = 0;
};
