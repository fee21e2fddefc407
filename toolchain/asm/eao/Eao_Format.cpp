/*
 * Describes the directives of the object format in two constant tables, one of words and one of
 * the forms in which those words appear with their values. Static assertions tie each row's place
 * to its enum value, so Word and Form are plain array accesses. FindWord goes the other way, from
 * spelling to enum value, ignoring case; it searches an index grouped by first letter, which Index
 * builds from the word table on first use. KindOf turns one letter of a form's shape into the kind
 * of value it stands for.
 */
#include "toolchain/asm/eao/Eao_Format.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace {

// The first two columns must both equal the row's position, so a new word needs its enum value,
// its row number and its place changed together. The spelling keeps its capitals, as in
// "StripDebugInfo"; FindWord compares lowered copies, so two words must not differ in case alone,
// or the later one would never be found.
constexpr Eao_Word_Row kWords[] = {
    {0, EAO_W_PRODUCER, "producer"},
    {1, EAO_W_VERSION, "version"},
    {2, EAO_W_TARGET, "target"},
    {3, EAO_W_COMPDIR, "compdir"},
    {4, EAO_W_FILE, "file"},
    {5, EAO_W_LINE, "line"},
    {6, EAO_W_STRIP_DEBUG_INFO, "StripDebugInfo"},
    {7, EAO_W_DEF, "def"},
    {8, EAO_W_VAL, "val"},
    {9, EAO_W_SCL, "scl"},
    {10, EAO_W_TYPE, "type"},
    {11, EAO_W_SIZE, "size"},
    {12, EAO_W_ALIGN, "align"},
    {13, EAO_W_OFFSET, "offset"},
    {14, EAO_W_DIM, "dim"},
    {15, EAO_W_TAG, "tag"},
    {16, EAO_W_ALIAS, "alias"},
    {17, EAO_W_VIS, "vis"},
    {18, EAO_W_ETPUCLASS, "etpuclass"},
    {19, EAO_W_VOLATILE, "volatile"},
    {20, EAO_W_CONST, "const"},
    {21, EAO_W_ENGINE, "engine"},
    {22, EAO_W_SCRATCHPAD, "scratchpad"},
    {23, EAO_W_CAN_BE_REG_VAR, "canBeRegVar"},
    {24, EAO_W_SAME_CHAN_FRAME_BASE, "sameChanFrameBase"},
    {25, EAO_W_STACK_USAGE, "stackUsage"},
    {26, EAO_W_SCRATCHPAD_USAGE, "scratchpadUsage"},
    {27, EAO_W_EOS, "eos"},
    {28, EAO_W_BF, "bf"},
    {29, EAO_W_EF, "ef"},
    {30, EAO_W_BB, "bb"},
    {31, EAO_W_EB, "eb"},
    {32, EAO_W_INIT, "init"},
    {33, EAO_W_INITSYMREF, "initsymref"},
    {34, EAO_W_INIT_SIZE_OFFSET_DATA, "initSizeOffsetData"},
    {35, EAO_W_INIT_SIZE_OFFSET_REF, "initSizeOffsetRef"},
    {36, EAO_W_INIT_BITFIELD_DATA, "initBitfieldData"},
    {37, EAO_W_ENDEF, "endef"},
    {38, EAO_W_OPSTART, "opstart"},
    {39, EAO_W_OPLABEL, "oplabel"},
    {40, EAO_W_OPEND, "opend"},
    {41, EAO_W_OPFORCEOPCODE, "opforceopcode"},
    {42, EAO_W_OPFORCEFORMAT, "opforceformat"},
    {43, EAO_W_BREAKABLE, "breakable"},
    {44, EAO_W_REGION, "region"},
    {45, EAO_W_ENDREGION, "endregion"},
    {46, EAO_W_OPT_DISABLE, "optDisable"},
    {47, EAO_W_OPT_DIS_START, "optDisStart"},
    {48, EAO_W_OPT_DIS_END, "optDisEnd"},
    {49, EAO_W_OPT_BOUNDARY, "optBoundary"},
    {50, EAO_W_OPT_VERIFY_BEGIN, "optVerifyBegin"},
    {51, EAO_W_OPT_VERIFY_END, "optVerifyEnd"},
    {52, EAO_W_INLINE_ASM_START, "inlineAsmStart"},
    {53, EAO_W_INLINE_ASM_END, "inlineAsmEnd"},
    {54, EAO_W_VERIFY_WCTL, "verifyWCTL"},
    {55, EAO_W_FORCE_WCTL, "forceWCTL"},
    {56, EAO_W_EXCLUDE_WCTL, "excludeWCTL"},
    {57, EAO_W_LOOP_ITERATIONS_WCTL, "loopIterationsWCTL"},
    {58, EAO_W_VERIFY_CODE_SIZE, "verifyCodeSize"},
    {59, EAO_W_VERIFY_MEM_SIZE, "verifyMemSize"},
    {60, EAO_W_PRAGMAWRITE, "pragmawrite"},
    {61, EAO_W_PRAGMAAUTODEFTEXT, "pragmaautodeftext"},
    {62, EAO_W_PRAGMAAUTODEFMACRO, "pragmaautodefmacro"},
    {63, EAO_W_USER_THREAD_LABEL, "userThreadLabel"},
    {64, EAO_W_DTSTART, "dtstart"},
    {65, EAO_W_DTDST, "dtdst"},
    {66, EAO_W_DTENDLABELS, "dtendlabels"},
    {67, EAO_W_DTENDJUMPS, "dtendjumps"},
    {68, EAO_W_DEFENTRY, "defentry"},
    {69, EAO_W_ENDENTRY, "endentry"},
    {70, EAO_W_ETTYPE, "ettype"},
    {71, EAO_W_ETPIN, "etpin"},
    {72, EAO_W_ETTABLE, "ettable"},
    {73, EAO_W_ETLABEL, "etlabel"},
    {74, EAO_W_INDEX, "index"},
    {75, EAO_W_ETPRELOAD, "etpreload"},
    {76, EAO_W_ETMATCH, "etmatch"},
    {77, EAO_W_ETCFSR, "etcfsr"},
};

// The columns are the row number, the form, its word, the shape of its values and a separator
// string. In a shape, KindOf reads 'i' as a name, 's' as a string, 't' as text and other letters
// or digits as a number, so "i,i,i,d" is three names and a number. Four words have two forms each:
// file, def, verifyWCTL and forceWCTL. That makes 82 forms for 78 words, and a word alone does not
// settle the form. The separators differ in their spaces, so they are kept per row.
constexpr Eao_Form_Row kForms[] = {
    {0, EAO_PRODUCER, EAO_W_PRODUCER, "i", ""},
    {1, EAO_VERSION, EAO_W_VERSION, "d,2,i", ", "},
    {2, EAO_TARGET, EAO_W_TARGET, "i", ""},
    {3, EAO_COMPDIR, EAO_W_COMPDIR, "s", ""},
    {4, EAO_FILE, EAO_W_FILE, "s", ""},
    {5, EAO_FILE_LINE, EAO_W_FILE, "s,d", ", "},
    {6, EAO_LINE, EAO_W_LINE, "d", ""},
    {7, EAO_STRIP_DEBUG_INFO, EAO_W_STRIP_DEBUG_INFO, "", ""},
    {8, EAO_DEF, EAO_W_DEF, "i", ""},
    {9, EAO_DEF_MARKER, EAO_W_DEF, "", ""},
    {10, EAO_VAL, EAO_W_VAL, "h", ""},
    {11, EAO_SCL, EAO_W_SCL, "d", ""},
    {12, EAO_TYPE, EAO_W_TYPE, "h", ""},
    {13, EAO_SIZE, EAO_W_SIZE, "d", ""},
    {14, EAO_ALIGN, EAO_W_ALIGN, "d", ""},
    {15, EAO_OFFSET, EAO_W_OFFSET, "d", ""},
    {16, EAO_DIM, EAO_W_DIM, "d+", ", "},
    {17, EAO_TAG, EAO_W_TAG, "i", ""},
    {18, EAO_ALIAS, EAO_W_ALIAS, "i", ""},
    {19, EAO_VIS, EAO_W_VIS, "d", ""},
    {20, EAO_ETPUCLASS, EAO_W_ETPUCLASS, "i", ""},
    {21, EAO_VOLATILE, EAO_W_VOLATILE, "h", ""},
    {22, EAO_CONST, EAO_W_CONST, "h", ""},
    {23, EAO_ENGINE, EAO_W_ENGINE, "", ""},
    {24, EAO_SCRATCHPAD, EAO_W_SCRATCHPAD, "", ""},
    {25, EAO_CAN_BE_REG_VAR, EAO_W_CAN_BE_REG_VAR, "", ""},
    {26, EAO_SAME_CHAN_FRAME_BASE, EAO_W_SAME_CHAN_FRAME_BASE, "", ""},
    {27, EAO_STACK_USAGE, EAO_W_STACK_USAGE, "d", ""},
    {28, EAO_SCRATCHPAD_USAGE, EAO_W_SCRATCHPAD_USAGE, "d", ""},
    {29, EAO_EOS, EAO_W_EOS, "", ""},
    {30, EAO_BF, EAO_W_BF, "", ""},
    {31, EAO_EF, EAO_W_EF, "", ""},
    {32, EAO_BB, EAO_W_BB, "", ""},
    {33, EAO_EB, EAO_W_EB, "", ""},
    {34, EAO_INIT, EAO_W_INIT, "b+", ", "},
    {35, EAO_INITSYMREF, EAO_W_INITSYMREF, "i,d", ", "},
    {36, EAO_INIT_SIZE_OFFSET_DATA, EAO_W_INIT_SIZE_OFFSET_DATA, "d,d,d", ", "},
    {37, EAO_INIT_SIZE_OFFSET_REF, EAO_W_INIT_SIZE_OFFSET_REF, "d,d,i,d", ", "},
    {38, EAO_INIT_BITFIELD_DATA, EAO_W_INIT_BITFIELD_DATA, "d,d,d,d", ", "},
    {39, EAO_ENDEF, EAO_W_ENDEF, "", ""},
    {40, EAO_OPSTART, EAO_W_OPSTART, "8", ""},
    {41, EAO_OPLABEL, EAO_W_OPLABEL, "i,i,i,d", ","},
    {42, EAO_OPEND, EAO_W_OPEND, "", ""},
    {43, EAO_OPFORCEOPCODE, EAO_W_OPFORCEOPCODE, "9", ""},
    {44, EAO_OPFORCEFORMAT, EAO_W_OPFORCEFORMAT, "i", ""},
    {45, EAO_BREAKABLE, EAO_W_BREAKABLE, "", ""},
    {46, EAO_REGION, EAO_W_REGION, "i,i", ", "},
    {47, EAO_ENDREGION, EAO_W_ENDREGION, "i", ""},
    {48, EAO_OPT_DISABLE, EAO_W_OPT_DISABLE, "H", ""},
    {49, EAO_OPT_DIS_START, EAO_W_OPT_DIS_START, "", ""},
    {50, EAO_OPT_DIS_END, EAO_W_OPT_DIS_END, "", ""},
    {51, EAO_OPT_BOUNDARY, EAO_W_OPT_BOUNDARY, "", ""},
    {52, EAO_OPT_VERIFY_BEGIN, EAO_W_OPT_VERIFY_BEGIN, "", ""},
    {53, EAO_OPT_VERIFY_END, EAO_W_OPT_VERIFY_END, "d,d", ","},
    {54, EAO_INLINE_ASM_START, EAO_W_INLINE_ASM_START, "", ""},
    {55, EAO_INLINE_ASM_END, EAO_W_INLINE_ASM_END, "", ""},
    {56, EAO_VERIFY_WCTL, EAO_W_VERIFY_WCTL, "i,d,d", ", "},
    {57, EAO_VERIFY_WCTL_THREAD, EAO_W_VERIFY_WCTL, "i,i,d,d", ", "},
    {58, EAO_FORCE_WCTL, EAO_W_FORCE_WCTL, "i,d,d", ", "},
    {59, EAO_FORCE_WCTL_THREAD, EAO_W_FORCE_WCTL, "i,i,d,d", ", "},
    {60, EAO_EXCLUDE_WCTL, EAO_W_EXCLUDE_WCTL, "i", ""},
    {61, EAO_LOOP_ITERATIONS_WCTL, EAO_W_LOOP_ITERATIONS_WCTL, "d", ""},
    {62, EAO_VERIFY_CODE_SIZE, EAO_W_VERIFY_CODE_SIZE, "i,d", ", "},
    {63, EAO_VERIFY_MEM_SIZE, EAO_W_VERIFY_MEM_SIZE, "i,d", ", "},
    {64, EAO_PRAGMAWRITE, EAO_W_PRAGMAWRITE, "t", ""},
    {65, EAO_PRAGMAAUTODEFTEXT, EAO_W_PRAGMAAUTODEFTEXT, "s", ""},
    {66, EAO_PRAGMAAUTODEFMACRO, EAO_W_PRAGMAAUTODEFMACRO, "s,s", " , "},
    {67, EAO_USER_THREAD_LABEL, EAO_W_USER_THREAD_LABEL, "i,i", ", "},
    {68, EAO_DTSTART, EAO_W_DTSTART, "i,i,d", ","},
    {69, EAO_DTDST, EAO_W_DTDST, "i,d", ", "},
    {70, EAO_DTENDLABELS, EAO_W_DTENDLABELS, "", ""},
    {71, EAO_DTENDJUMPS, EAO_W_DTENDJUMPS, "", ""},
    {72, EAO_DEFENTRY, EAO_W_DEFENTRY, "", ""},
    {73, EAO_ENDENTRY, EAO_W_ENDENTRY, "", ""},
    {74, EAO_ETTYPE, EAO_W_ETTYPE, "i", ""},
    {75, EAO_ETPIN, EAO_W_ETPIN, "i", ""},
    {76, EAO_ETTABLE, EAO_W_ETTABLE, "i", ""},
    {77, EAO_ETLABEL, EAO_W_ETLABEL, "i", ""},
    {78, EAO_INDEX, EAO_W_INDEX, "d", ""},
    {79, EAO_ETPRELOAD, EAO_W_ETPRELOAD, "i", ""},
    {80, EAO_ETMATCH, EAO_W_ETMATCH, "i", ""},
    {81, EAO_ETCFSR, EAO_W_ETCFSR, "d", ""},
};

// The array sizes come from the initializers, so a forgotten row would shorten a table unnoticed,
// while Word and Form check their argument against the enum counts and would read past its end.
static_assert(sizeof kWords / sizeof kWords[0] == EAO_WORD_COUNT);
static_assert(sizeof kForms / sizeof kForms[0] == EAO_FORM_COUNT);

// Lookup by enum value relies on this order: with rows 4 and 5 exchanged, Word(EAO_W_FILE) would
// return "line". Only the first two columns are checked; a wrong word or shape in a form row still
// compiles.
constexpr bool RowsInOrder() {
    for (int32_t i = 0; i < EAO_WORD_COUNT; ++i)
        if (kWords[i].row != i || kWords[i].word != i)
            return false;
    for (int32_t i = 0; i < EAO_FORM_COUNT; ++i)
        if (kForms[i].row != i || kForms[i].form != i)
            return false;
    return true;
}
static_assert(RowsInOrder(), "object-format table rows out of order");

// The words are ASCII and the programs keep the "C" locale, so lowering A-Z is all that case-blindness
// takes; every directive word goes through here.
constexpr char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Computed from the table, so a longer new word widens Lowered_Word and the length test in
// FindWord by itself. At present the result is 18, as for "loopIterationsWCTL".
constexpr size_t LongestWord() {
    size_t longest = 0;
    for (const Eao_Word_Row& row : kWords)
        longest = std::max(longest, std::string_view(row.text).size());
    return longest;
}
constexpr size_t kLongestWord = LongestWord();

// The text has no terminator, since a word of the greatest length fills the array; size says where
// it ends.
struct Lowered_Word {
    char text[kLongestWord];
    uint8_t size;
    Eao_Word word;
};

// The words lowered and grouped by their first letter, for the scanner's lookup of every directive word.
struct Word_Index {
    std::array<Lowered_Word, EAO_WORD_COUNT> words{};
    // The 27th entry closes the range of 'z'. With "align" and "alias" under 'a' and three words
    // under 'b', the entries begin 0, 2, 5. A byte is enough for positions up to 78.
    std::array<uint8_t, 27> firstOf{}; // words[firstOf[c] .. firstOf[c + 1]) begin with 'a' + c
};

// The local static is built once, on the first call, and C++ makes that initialization safe
// between threads. It scans the table once per letter, so words of one letter keep their table
// order. A word that began with anything but a letter would match no pass and be missing from the
// index.
const Word_Index& Index() {
    static const Word_Index index = [] {
        Word_Index x;
        int32_t n = 0;
        for (char c = 'a'; c <= 'z'; ++c) {
            // Stored before the scan, so a letter without words gets the same start as the next
            // letter and its range is empty.
            x.firstOf[static_cast<size_t>(c - 'a')] = static_cast<uint8_t>(n);
            for (const Eao_Word_Row& row : kWords) {
                const std::string_view text(row.text);
                if (Lower(text[0]) != c)
                    continue;
                Lowered_Word& w = x.words[static_cast<size_t>(n++)];
                for (size_t i = 0; i < text.size(); ++i)
                    w.text[i] = Lower(text[i]);
                w.size = static_cast<uint8_t>(text.size());
                w.word = row.word;
            }
        }
        x.firstOf[26] = static_cast<uint8_t>(n);
        return x;
    }();
    return index;
}

} // namespace

// A value outside the enum yields row 0, "producer", so the reference is valid for any argument,
// but the caller cannot tell this fallback from a real request for that word.
const Eao_Word_Row& Eao_Format::Word(Eao_Word word) {
    return kWords[word >= 0 && word < EAO_WORD_COUNT ? word : 0];
}

// Falls back to row 0, the EAO_PRODUCER form, in the same way as Word.
const Eao_Form_Row& Eao_Format::Form(Eao_Form form) {
    return kForms[form >= 0 && form < EAO_FORM_COUNT ? form : 0];
}

// Matches whole words only: "DEF" finds "def", while "de" finds nothing. The text must come
// without a leading dot or blanks, because its first character has to be a letter. When the result
// is false, word is left as it was.
bool Eao_Format::FindWord(std::string_view text, Eao_Word& word) {
    if (text.empty() || text.size() > kLongestWord)
        return false;
    const char first = Lower(text[0]);
    // Anything but a letter has no entry in firstOf and would index outside it.
    if (first < 'a' || first > 'z')
        return false;
    const Word_Index& index = Index();
    const size_t letter = static_cast<size_t>(first - 'a');
    for (size_t at = index.firstOf[letter]; at < index.firstOf[letter + 1]; ++at) {
        const Lowered_Word& w = index.words[at];
        // Comparing lengths first rules out prefixes and keeps the loop below within the stored
        // text.
        if (w.size != text.size())
            continue;
        // The first letter already agrees, as the range holds only words that begin with it. For
        // "DIM", "def" has the right length but fails at the second letter, and "dim" then
        // matches.
        size_t i = 1;
        while (i < text.size() && w.text[i] == Lower(text[i]))
            ++i;
        if (i == text.size()) {
            word = w.word;
            return true;
        }
    }
    return false;
}

// Takes a single character of a shape, not the whole string. The ',' and '+' found in shapes would
// also give EAO_NUMBER, so the answer has meaning only for a value character.
Eao_Value_Kind Eao_Format::KindOf(char shape) {
    switch (shape) {
    case 'i':
        return EAO_NAME;
    case 's':
        return EAO_STRING;
    case 't':
        return EAO_TEXT;
    // Covers 'd', 'h', 'H', 'b' and the digits used in kForms. A new shape letter that is not a
    // number needs its own case, or it is taken for one without any complaint.
    default:
        return EAO_NUMBER;
    }
}
