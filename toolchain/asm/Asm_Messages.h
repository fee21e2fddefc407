#pragma once
// The version of the assembler and the ids of the driver's messages.

#include <cstdint>

inline constexpr int32_t ASM_VERSION_MAJOR = 2;
inline constexpr int32_t ASM_VERSION_MINOR = 22;
inline constexpr char ASM_BUILD = 'B';

enum Asm_Message_Id : int32_t {
    ASM_MSG_NON_ASCII = 64077,
    ASM_MSG_BAD_WARNING_VALUE = 91339,
    ASM_MSG_BAD_WARNING_ID = 38652,
    ASM_MSG_BAD_STYLE = 71577,
    ASM_MSG_BAD_TARGET = 49384,
    ASM_MSG_BAD_VERIFY_ERROR = 91339,
    ASM_MSG_BAD_VERIFY_WARNING = 64363,
    ASM_MSG_BAD_VERBOSITY = 99429,
    ASM_MSG_BAD_SUPPRESS = 99430,
    ASM_MSG_BAD_SYNTAX = 19061,
    ASM_MSG_DUPLICATE_ARGUMENT = 20492,
    ASM_MSG_UNKNOWN_ARGUMENT = 40217,
    ASM_MSG_NO_SOURCE = 29932,
    ASM_MSG_PREPROCESSING_FAILED = 12101,
    ASM_MSG_NO_PREPROCESSOR = 12201,
    ASM_MSG_COMMAND_OVERFLOW = 12001,
    ASM_MSG_NO_PREPROCESSED_FILE = 54139,
    ASM_MSG_TOO_MANY_OPCODES = 28693,
    // Refusals that keep a run from losing files: an object that would overwrite its source, one that could
    // not be written, and a temporary file that could not be made.
    ASM_MSG_OBJECT_IS_SOURCE = 31844,
    ASM_MSG_OBJECT_NOT_WRITTEN = 31845,
    ASM_MSG_NO_TEMPORARY_FILE = 31846,
    // An object name with no file part, one that is not a regular file, and one in a folder that is not
    // there.
    ASM_MSG_OBJECT_NO_NAME = 31861,
    ASM_MSG_OBJECT_NOT_REGULAR = 31862,
    ASM_MSG_OBJECT_NO_FOLDER = 31863,
    // Ours: a text bound for a string of the object file holds a double quote, which the format cannot carry.
    ASM_MSG_QUOTE_IN_STRING = 31855,
};
