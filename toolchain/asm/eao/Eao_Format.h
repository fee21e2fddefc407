#pragma once
// The directives of the .eao annotated object file: the words a file may use, the forms they take
// (a word with one shape of arguments) and the values that travel with each directive. The reader
// and the writer share these tables, so a form is read exactly as it is written.
//
// Argument shapes, one letter per argument, in the order written: i a name, s a string, t the rest
// of the line, and the number formats d decimal, 2 decimal of at least two digits, h "0x%x",
// H "0x%X", 8 "0x%08x", 9 "0x%08X", b "0x%02x". A trailing '+' repeats the last argument (one or
// more times).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum Eao_Word : int32_t {
    EAO_W_PRODUCER = 0,
    EAO_W_VERSION = 1,
    EAO_W_TARGET = 2,
    EAO_W_COMPDIR = 3,
    EAO_W_FILE = 4,
    EAO_W_LINE = 5,
    EAO_W_STRIP_DEBUG_INFO = 6,
    EAO_W_DEF = 7,
    EAO_W_VAL = 8,
    EAO_W_SCL = 9,
    EAO_W_TYPE = 10,
    EAO_W_SIZE = 11,
    EAO_W_ALIGN = 12,
    EAO_W_OFFSET = 13,
    EAO_W_DIM = 14,
    EAO_W_TAG = 15,
    EAO_W_ALIAS = 16,
    EAO_W_VIS = 17,
    EAO_W_ETPUCLASS = 18,
    EAO_W_VOLATILE = 19,
    EAO_W_CONST = 20,
    EAO_W_ENGINE = 21,
    EAO_W_SCRATCHPAD = 22,
    EAO_W_CAN_BE_REG_VAR = 23,
    EAO_W_SAME_CHAN_FRAME_BASE = 24,
    EAO_W_STACK_USAGE = 25,
    EAO_W_SCRATCHPAD_USAGE = 26,
    EAO_W_EOS = 27,
    EAO_W_BF = 28,
    EAO_W_EF = 29,
    EAO_W_BB = 30,
    EAO_W_EB = 31,
    EAO_W_INIT = 32,
    EAO_W_INITSYMREF = 33,
    EAO_W_INIT_SIZE_OFFSET_DATA = 34,
    EAO_W_INIT_SIZE_OFFSET_REF = 35,
    EAO_W_INIT_BITFIELD_DATA = 36,
    EAO_W_ENDEF = 37,
    EAO_W_OPSTART = 38,
    EAO_W_OPLABEL = 39,
    EAO_W_OPEND = 40,
    EAO_W_OPFORCEOPCODE = 41,
    EAO_W_OPFORCEFORMAT = 42,
    EAO_W_BREAKABLE = 43,
    EAO_W_REGION = 44,
    EAO_W_ENDREGION = 45,
    EAO_W_OPT_DISABLE = 46,
    EAO_W_OPT_DIS_START = 47,
    EAO_W_OPT_DIS_END = 48,
    EAO_W_OPT_BOUNDARY = 49,
    EAO_W_OPT_VERIFY_BEGIN = 50,
    EAO_W_OPT_VERIFY_END = 51,
    EAO_W_INLINE_ASM_START = 52,
    EAO_W_INLINE_ASM_END = 53,
    EAO_W_VERIFY_WCTL = 54,
    EAO_W_FORCE_WCTL = 55,
    EAO_W_EXCLUDE_WCTL = 56,
    EAO_W_LOOP_ITERATIONS_WCTL = 57,
    EAO_W_VERIFY_CODE_SIZE = 58,
    EAO_W_VERIFY_MEM_SIZE = 59,
    EAO_W_PRAGMAWRITE = 60,
    EAO_W_PRAGMAAUTODEFTEXT = 61,
    EAO_W_PRAGMAAUTODEFMACRO = 62,
    EAO_W_USER_THREAD_LABEL = 63,
    EAO_W_DTSTART = 64,
    EAO_W_DTDST = 65,
    EAO_W_DTENDLABELS = 66,
    EAO_W_DTENDJUMPS = 67,
    EAO_W_DEFENTRY = 68,
    EAO_W_ENDENTRY = 69,
    EAO_W_ETTYPE = 70,
    EAO_W_ETPIN = 71,
    EAO_W_ETTABLE = 72,
    EAO_W_ETLABEL = 73,
    EAO_W_INDEX = 74,
    EAO_W_ETPRELOAD = 75,
    EAO_W_ETMATCH = 76,
    EAO_W_ETCFSR = 77,
    EAO_WORD_COUNT = 78,
};

enum Eao_Form : int32_t {
    EAO_PRODUCER = 0,
    EAO_VERSION = 1,
    EAO_TARGET = 2,
    EAO_COMPDIR = 3,
    EAO_FILE = 4,
    EAO_FILE_LINE = 5,
    EAO_LINE = 6,
    EAO_STRIP_DEBUG_INFO = 7,
    EAO_DEF = 8,
    EAO_DEF_MARKER = 9,
    EAO_VAL = 10,
    EAO_SCL = 11,
    EAO_TYPE = 12,
    EAO_SIZE = 13,
    EAO_ALIGN = 14,
    EAO_OFFSET = 15,
    EAO_DIM = 16,
    EAO_TAG = 17,
    EAO_ALIAS = 18,
    EAO_VIS = 19,
    EAO_ETPUCLASS = 20,
    EAO_VOLATILE = 21,
    EAO_CONST = 22,
    EAO_ENGINE = 23,
    EAO_SCRATCHPAD = 24,
    EAO_CAN_BE_REG_VAR = 25,
    EAO_SAME_CHAN_FRAME_BASE = 26,
    EAO_STACK_USAGE = 27,
    EAO_SCRATCHPAD_USAGE = 28,
    EAO_EOS = 29,
    EAO_BF = 30,
    EAO_EF = 31,
    EAO_BB = 32,
    EAO_EB = 33,
    EAO_INIT = 34,
    EAO_INITSYMREF = 35,
    EAO_INIT_SIZE_OFFSET_DATA = 36,
    EAO_INIT_SIZE_OFFSET_REF = 37,
    EAO_INIT_BITFIELD_DATA = 38,
    EAO_ENDEF = 39,
    EAO_OPSTART = 40,
    EAO_OPLABEL = 41,
    EAO_OPEND = 42,
    EAO_OPFORCEOPCODE = 43,
    EAO_OPFORCEFORMAT = 44,
    EAO_BREAKABLE = 45,
    EAO_REGION = 46,
    EAO_ENDREGION = 47,
    EAO_OPT_DISABLE = 48,
    EAO_OPT_DIS_START = 49,
    EAO_OPT_DIS_END = 50,
    EAO_OPT_BOUNDARY = 51,
    EAO_OPT_VERIFY_BEGIN = 52,
    EAO_OPT_VERIFY_END = 53,
    EAO_INLINE_ASM_START = 54,
    EAO_INLINE_ASM_END = 55,
    EAO_VERIFY_WCTL = 56,
    EAO_VERIFY_WCTL_THREAD = 57,
    EAO_FORCE_WCTL = 58,
    EAO_FORCE_WCTL_THREAD = 59,
    EAO_EXCLUDE_WCTL = 60,
    EAO_LOOP_ITERATIONS_WCTL = 61,
    EAO_VERIFY_CODE_SIZE = 62,
    EAO_VERIFY_MEM_SIZE = 63,
    EAO_PRAGMAWRITE = 64,
    EAO_PRAGMAAUTODEFTEXT = 65,
    EAO_PRAGMAAUTODEFMACRO = 66,
    EAO_USER_THREAD_LABEL = 67,
    EAO_DTSTART = 68,
    EAO_DTDST = 69,
    EAO_DTENDLABELS = 70,
    EAO_DTENDJUMPS = 71,
    EAO_DEFENTRY = 72,
    EAO_ENDENTRY = 73,
    EAO_ETTYPE = 74,
    EAO_ETPIN = 75,
    EAO_ETTABLE = 76,
    EAO_ETLABEL = 77,
    EAO_INDEX = 78,
    EAO_ETPRELOAD = 79,
    EAO_ETMATCH = 80,
    EAO_ETCFSR = 81,
    EAO_FORM_COUNT = 82,
};

struct Eao_Word_Row {
    int32_t row;
    Eao_Word word;
    const char* text; // as the writers spell it; the reader ignores case
};

struct Eao_Form_Row {
    int32_t row;
    Eao_Form form;
    Eao_Word word;
    const char* arguments; // the shape letters above, separated by ','
    const char* separator; // written between arguments
};

enum Eao_Value_Kind : int32_t { EAO_NUMBER = 0, EAO_NAME = 1, EAO_STRING = 2, EAO_TEXT = 3 };

// One argument. A number is a 32-bit pattern; names, strings (without their quotes, backslashes
// as they stand) and pragma texts keep their text.
struct Eao_Value {
    Eao_Value_Kind kind = EAO_NUMBER;
    int32_t number = 0;
    std::string text;

    Eao_Value() = default;
    Eao_Value(int32_t n) : number(n) {}
    Eao_Value(uint32_t n) : number(static_cast<int32_t>(n)) {}
    // A name unless said otherwise; strings and texts name their kind.
    Eao_Value(std::string_view t, Eao_Value_Kind k = EAO_NAME) : kind(k), text(t) {}
    Eao_Value(const char* t, Eao_Value_Kind k = EAO_NAME) : kind(k), text(t ? t : "") {}
    Eao_Value(const std::string& t, Eao_Value_Kind k = EAO_NAME) : kind(k), text(t) {}

    bool operator==(const Eao_Value&) const = default;
};

struct Eao_Directive {
    Eao_Form form = EAO_PRODUCER;
    int32_t line = 0; // the line of the directive word, from 1
    std::vector<Eao_Value> arguments;

    bool operator==(const Eao_Directive&) const = default;
};

class Eao_Format {
public:
    static const Eao_Word_Row& Word(Eao_Word word);
    static const Eao_Form_Row& Form(Eao_Form form);
    // The word spelled by text (without its dot), ignoring case; false when there is none.
    static bool FindWord(std::string_view text, Eao_Word& word);
    // The kind an argument of that shape letter has.
    static Eao_Value_Kind KindOf(char shape);
};
