#pragma once
// The compiler's numbered messages as data: one row per text, in id order, checked once at start.
// Rows of our own (marked) stand beside the documented ones under their group's id.

#include <cstddef>
#include <cstdint>

#include "toolchain/common/Tc_Reporter.h"

enum Cc_Severity : int32_t {
    CC_SEV_ERROR = TC_SEV_ERROR,
    CC_SEV_WARNING = TC_SEV_WARNING,
    CC_SEV_INFO = TC_SEV_INFO
};

enum Cc_Msg_Style : int32_t {
    CC_STYLE_ZELT = TC_STYLE_ZELT,
    CC_STYLE_MSDV = TC_STYLE_MSDV,
    CC_STYLE_GNU = TC_STYLE_GNU,
    CC_STYLE_DIAB = TC_STYLE_DIAB
};

enum Cc_Suppress : uint32_t {
    CC_SUPPRESS_BANNER = TC_SUPPRESS_BANNER,
    CC_SUPPRESS_SUMMARY = TC_SUPPRESS_SUMMARY,
    CC_SUPPRESS_WARNING = TC_SUPPRESS_WARNING,
    CC_SUPPRESS_ERROR = TC_SUPPRESS_ERROR,
};

struct Cc_Message_Row {
    int32_t id;
    Cc_Severity severity;
    const char* text; // null where the caller supplies the whole text (syntax errors, pragma texts)
    bool ours;
};

// Texts of our own.
namespace cc_text {
inline constexpr const char* NO_CODE_GENERATOR = "code generation not supported yet";
inline constexpr const char* OUT_IS_SOURCE = "Invalid -out '%s' specified; it names the source file.";
inline constexpr const char* OBJECT_IS_SOURCE =
    "The object file '%s' would replace the source file; name another one with -out=<FILENAME>";
inline constexpr const char* OUT_NAMES_NO_FILE = "Invalid -out '%s' specified; it names no file.";
inline constexpr const char* OBJECT_NOT_REGULAR =
    "The object file '%s' is not a regular file; name another one with -out=<FILENAME>";
inline constexpr const char* SOURCE_NOT_REGULAR = "File %s is not a regular file, not a source file";
inline constexpr const char* OBJECT_FOLDER_MISSING =
    "Unable to open object file '%s'; its folder does not exist";
inline constexpr const char* ASM_TEXT_TOO_LONG =
    "inline assembly text longer than %d characters; the rest of it is dropped";
// The truncation warnings of constant conversion to the two signed fracts that have no text of their own.
inline constexpr const char* SFRACT16_TRUNCATION = "conversion to signed fract16 causes truncation";
inline constexpr const char* SFRACT24_TRUNCATION = "conversion to signed fract24 causes truncation";
// The code generator's: a local label whose function name and label together do not fit a name, and a
// constant table that one dispatch cannot reach.
inline constexpr const char* LOCAL_LABEL_TOO_LONG =
    "function name and label of %d characters are too long for a local label";
inline constexpr const char* TOO_MANY_CASES = "a switch statement holds at most %d cases; this one has %d";
inline constexpr const char* CONSTANT_TABLE_TOO_LARGE =
    "an _eTPU_constant_table holds at most 256 entries; this one has %d";
// A constant quotient or remainder C leaves undefined: by 0, or of the most negative value by -1.
inline constexpr const char* UNDEFINED_CONSTANT_DIVISION =
    "constant %s by 0, or of -2147483648 by -1, has no defined value";
} // namespace cc_text

class Cc_Message_Table {
public:
    static constexpr int32_t ID_COUNT = Tc_Message_State::ID_COUNT;
    static constexpr size_t DOCUMENTED_ROWS = 430;
    static constexpr size_t DOCUMENTED_IDS = 178;

    static const Cc_Message_Row* Rows();
    static size_t Count();
    // The row of this id, severity and text; null when the table has none.
    static const Cc_Message_Row* Find(int32_t id, Cc_Severity severity, const char* text);
    // Null when the table is sound, else what is wrong with it.
    static const char* Check();
};
