#pragma once
// One parsed script command: its row of the command table, where it ends in the files read, the
// target it is meant for and its converted arguments. The executors read arguments by position and
// by the form they expect.

#include "engine/scripting/Script_Command_Table.h"

#include <cstdint>
#include <memory>

struct Script_Arg {
    uint32_t word = 0;
    long double real = 0;
    std::unique_ptr<char[]> text; // string arguments only
};

class Script_Instruction {
public:
    // How GetArg is to read an argument.
    enum Arg_Request : int32_t {
        REQUEST_FLOAT = 0,
        REQUEST_TEXT = 1,
        REQUEST_UNSIGNED = 2,
        REQUEST_INTEGER = 3
    };

    Script_Instruction(const Script_Command_Row& row, int32_t topLine, int32_t sourceLine,
                       const char* sourceFile, int32_t targetIndex, std::unique_ptr<Script_Arg[]> args);
    ~Script_Instruction();
    Script_Instruction(const Script_Instruction&) = delete;
    Script_Instruction& operator=(const Script_Instruction&) = delete;

    // The outputs start as 0, the empty text and 0. A request that does not fit the argument's type,
    // a missing instruction or an index beyond the declared arguments is an internal error; the
    // outputs then keep those defaults. 0 when the argument was read, 1 otherwise.
    static int32_t GetArg(const Script_Instruction* instruction, int32_t index, int32_t request,
                          long double& real, const char*& text, uint32_t& integer);

    const Script_Command_Row& Row() const { return *m_row; }
    int32_t GetId() const { return m_row->id; }
    int32_t GetTopLine() const { return m_topLine; }
    int32_t GetSourceLine() const { return m_sourceLine; }
    const char* GetFileName() const { return m_fileName.get(); }
    int32_t GetTargetIndex() const { return m_targetIndex; }
    Script_Instruction* Next() const { return m_next.get(); }

private:
    friend class TopScriptHelper;

    std::unique_ptr<Script_Instruction> m_next;
    const Script_Command_Row* m_row;
    int32_t m_topLine;
    int32_t m_sourceLine;
    std::unique_ptr<char[]> m_fileName;
    std::unique_ptr<Script_Arg[]> m_args;
    int32_t m_targetIndex;
};
