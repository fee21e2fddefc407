/*
 * Stores a parsed command and hands out its arguments, with the table row deciding which requests
 * fit. The row is kept by pointer and must outlive the instruction; the file name is copied, and
 * the argument array is taken over. That array needs one element for each type the row declares,
 * since GetArg checks indexes against the row alone.
 */
#include "engine/scripting/Script_Instruction.h"

#include "common/Screen.h"

#include <cstring>

namespace {

bool IsIntegerType(uint32_t type) {
    return type >= ARG_U1 && type <= ARG_U32;
}

// Null gives an empty string, so GetFileName never returns null.
std::unique_ptr<char[]> Copy(const char* text) {
    const size_t n = text ? std::strlen(text) : 0;
    auto copy = std::make_unique<char[]>(n + 1);
    if (n) {
        std::memcpy(copy.get(), text, n);
    }
    copy[n] = 0;
    return copy;
}

} // namespace

Script_Instruction::Script_Instruction(const Script_Command_Row& row, int32_t topLine, int32_t sourceLine,
                                       const char* sourceFile, int32_t targetIndex,
                                       std::unique_ptr<Script_Arg[]> args)
    : m_row(&row), m_topLine(topLine), m_sourceLine(sourceLine), m_fileName(Copy(sourceFile)),
      m_args(std::move(args)), m_targetIndex(targetIndex) {}

Script_Instruction::~Script_Instruction() = default;

int32_t Script_Instruction::GetArg(const Script_Instruction* instruction, int32_t index, int32_t request,
                                   long double& real, const char*& text, uint32_t& integer) {
    real = 0;
    text = "";
    integer = 0;
    if (instruction && index >= 0 && index < CountCommandArgs(*instruction->m_row)) {
        const uint32_t type = instruction->m_row->args[index];
        const Script_Arg& arg = instruction->m_args[static_cast<size_t>(index)];
        if (request == REQUEST_TEXT && type == ARG_STRING) {
            text = arg.text ? arg.text.get() : "";
            return 0;
        }
        if (request == REQUEST_FLOAT && type == ARG_FLOAT) {
            real = arg.real;
            return 0;
        }
        if (request == REQUEST_UNSIGNED && IsIntegerType(type)) {
            integer = arg.word;
            return 0;
        }
        // Unlike the requests above, this one ignores the type and returns the word of any
        // declared argument, even a string or float.
        if (request == REQUEST_INTEGER) {
            integer = arg.word;
            return 0;
        }
    }
    TheScreen().InternalError("Bad request, Script_Instruction::GetArg()", "");
    return 1;
}
