/*
 * Turns a name read from assembler source into a keyword token, and a token back into text fit for
 * display. One static table of rows carries text, token and syntax flags. On the first lookup it
 * is split into two hash maps, one keyed by the exact text and one by the lower-case text, and the
 * syntax argument picks the map. Most texts are decided by the token stored in their slot; a few
 * go back to their rows because the answer depends on context or letter case. The token texts are
 * a separate array, filled from the same rows on first use and then overridden where one word is
 * not enough.
 */
#include "toolchain/asm/Asm_Keywords.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "toolchain/asm/BisonHelper.h"

namespace {

// Rows in table order: the first match wins, so the order is part of the language.
constexpr Asm_Keyword kRows[] = {
    {"format", KW_FORMAT, 3},
    {"verify_all_failed", KW_VERIFY_ALL_FAILED, 3},
    {"verify_error", KW_VERIFY_ERROR, 3},
    {"verify_warning", KW_VERIFY_WARNING, 3},
    {"verify_opcode", KW_VERIFY_OPCODE, 3},
    {"verify_version", KW_VERIFY_VERSION, 3},
    {"verify_slide", KW_VERIFY_SLIDE, 3},
    {"verify_wctl", KW_VERIFY_WCTL, 3},
    {"force_wctl", KW_FORCE_WCTL, 3},
    {"exclude_wctl", KW_EXCLUDE_WCTL, 3},
    {"wctl_loop_iterations", KW_WCTL_LOOP_ITERATIONS, 3},
    {"original_src_file", KW_ORIGINAL_SRC_FILE, 3},
    {"verify_code_size", KW_VERIFY_CODE_SIZE, 3},
    {"verify_memory_size", KW_VERIFY_MEMORY_SIZE, 3},
    {"dispatch_list_start", KW_DISPATCH_LIST_START, 3},
    {"dispatch_list_end", KW_DISPATCH_LIST_END, 3},
    {"same_channel_frame_base", KW_SAME_CHANNEL_FRAME_BASE, 3},
    {"export_autodef_macro", KW_EXPORT_AUTODEF_MACRO, 3},
    {"export_autodef_text", KW_EXPORT_AUTODEF_TEXT, 3},
    {"mimic_c_func_start", KW_MIMIC_C_FUNC_START, 3},
    {"mimic_c_func_end", KW_MIMIC_C_FUNC_END, 3},
    {"_eTPU_fragment", KW_ETPU_FRAGMENT, 3},
    {"volatile_start", KW_VOLATILE_START, 3},
    {"volatile_end", KW_VOLATILE_END, 3},
    {"optimization_disable_start", KW_OPTIMIZATION_DISABLE_START, 3},
    {"optimization_disable_end", KW_OPTIMIZATION_DISABLE_END, 3},
    {"inline_asm_start", KW_INLINE_ASM_START, 3},
    {"inline_asm_end", KW_INLINE_ASM_END, 3},
    {"start", KW_START, 3},
    {"end", KW_END, 3},
    {"save", KW_SAVE, 3},
    {"restore", KW_RESTORE, 3},
    {"rar_chunk", KW_RAR_CHUNK, 3},
    {"local_var", KW_LOCAL_VAR, 3},
    {"coherent_begin", KW_COHERENT_BEGIN, 3},
    {"coherent_end", KW_COHERENT_END, 3},
    {"optimization_verify_begin", KW_OPTIMIZATION_VERIFY_BEGIN, 3},
    {"optimization_verify_end", KW_OPTIMIZATION_VERIFY_END, 3},
    {"disable_optimization", KW_DISABLE_OPTIMIZATION, 3},
    {"optimization_boundary_all", KW_OPTIMIZATION_BOUNDARY_ALL, 3},
    {"atomic", KW_ATOMIC, 3},
    {"_eTPU_class", KW_ETPU_CLASS, 3},
    {"using", KW_USING, 3},
    {"MemberFunction", KW_MEMBERFUNCTION, 3},
    {"u32", KW_U32, 3},
    {"u24", KW_U24, 3},
    {"u16", KW_U16, 3},
    {"u8", KW_U8, 3},
    {"s24", KW_S24, 3},
    {"s16", KW_S16, 3},
    {"s8", KW_S8, 3},
    {"int32", KW_INT32, 3},
    {"int24", KW_INT24, 3},
    {"int8", KW_INT8, 3},
    {"extern", KW_EXTERN, 3},
    {"volatile", KW_VOLATILE, 3},
    {"engine", KW_ENGINE, 3},
    {"thread_table", KW_THREAD_TABLE, 3},
    {"alternate", KW_ALTERNATE, 3},
    {"standard", KW_STANDARD, 3},
    {"or", KW_OR, 3},
    {"hsr", KW_HSR, 3},
    {"lsr", KW_LSR, 3},
    {"flag0", KW_FLAG0, 3},
    {"flag1", KW_FLAG1, 3},
    {"pre", KW_PRE, 3},
    {"load", KW_LOAD, 3},
    {"matches", KW_MATCHES, 3},
    {"X", KW_X, 3},
    {"alu", KW_ALU, 3},
    {"ram", KW_RAM, 3},
    {"seq", KW_SEQ, 3},
    {"chan", KW_CHAN, 3},
    {"nop", KW_NOP, 3},
    {"ForceOpcode", KW_FORCEOPCODE, 3},
    {"v", KW_V, 3},
    {"n", KW_N, 3},
    {"z", KW_Z, 3},
    {"mv", KW_MV, 3},
    {"mn", KW_MN, 3},
    {"mc", KW_MC, 3},
    {"mz", KW_MZ, 3},
    {"ConstantLookup", KW_CONSTANTLOOKUP, 3},
    {"JumpTable", KW_JUMPTABLE, 3},
    {"iterative_slide_test", KW_ITERATIVE_SLIDE_TEST, 3},
    {"flush", KW_FLUSH, 3},
    {"no_flush", KW_NO_FLUSH, 3},
    {"p", KW_P, 3},
    {"p_23_0", KW_P, 3},
    {"p_7_0", KW_P_7_0, 3},
    {"p_15_8", KW_P_15_8, 3},
    {"p_31_24", KW_P_31_24, 3},
    {"p_31_0", KW_P_31_0, 3},
    {"p_15_0", KW_P_15_0, 3},
    {"p_31_16", KW_P_31_16, 3},
    {"p_23_16", KW_P_23_16, 3},
    {"p23_0", KW_P, 3},
    {"p7_0", KW_P_7_0, 3},
    {"p15_8", KW_P_15_8, 3},
    {"p31_24", KW_P_31_24, 3},
    {"p31_0", KW_P_31_0, 3},
    {"p15_0", KW_P_15_0, 3},
    {"p31_16", KW_P_31_16, 3},
    {"p23_16", KW_P_23_16, 3},
    {"diob", KW_DIOB, 3},
    {"sr", KW_SR, 3},
    {"a", KW_A, 3},
    {"b", KW_B, 3},
    {"d", KW_D, 3},
    {"tcr1", KW_TCR1, 3},
    {"tcr2", KW_TCR2, 3},
    {"ertA", KW_ERTA, 3},
    {"ertB", KW_ERTB, 3},
    {"chan", KW_CHAN, 3},
    {"link", KW_LINK, 3},
    {"nil", KW_NIL, 3},
    {"macl", KW_MACL, 3},
    {"mach", KW_MACH, 3},
    {"if", KW_IF, 3},
    {"then", KW_THEN, 3},
    {"goto", KW_GOTO, 3},
    {"call", KW_CALL, 3},
    {"end", KW_END, 3},
    {"return", KW_RETURN, 3},
    {"set", KW_SET, 3},
    {"clear", KW_CLEAR, 3},
    {"output", KW_OUTPUT, 3},
    {"matchA", KW_MATCHA, 3},
    {"matchB", KW_MATCHB, 3},
    {"transitionA", KW_TRANSITIONA, 3},
    {"transitionB", KW_TRANSITIONB, 3},
    {"enable", KW_ENABLE, 3},
    {"disable", KW_DISABLE, 3},
    {"udcm", KW_UDCM, 3},
    {"input", KW_INPUT, 3},
    {"BothIntr", KW_BOTHINTR, 3},
    {"CurChan", KW_CURCHAN, 3},
    {"SvcdChan", KW_SVCDCHAN, 3},
    {"channel", KW_CHANNEL, 1},
    {"global", KW_GLOBAL, 1},
    {"lock", KW_LOCK, 1},
    {"semaphore", KW_SEMAPHORE, 1},
    {"free", KW_FREE, 1},
    {"cFlag", KW_CFLAG, 1},
    {"SampledTransitionDetectionLatchA", KW_SAMPLEDTRANSITIONDETECTIONLATCHA, 1},
    {"SampledTransitionDetectionLatchA", KW_SAMPLEDTRANSITIONDETECTIONLATCHA, 1},
    {"SampledTransitionDetectionLatchB", KW_SAMPLEDTRANSITIONDETECTIONLATCHB, 1},
    {"SampledTransitionDetectionLatchB", KW_SAMPLEDTRANSITIONDETECTIONLATCHB, 1},
    {"SampledMatchRecognitionLatchA", KW_SAMPLEDMATCHRECOGNITIONLATCHA, 1},
    {"SampledMatchRecognitionLatchB", KW_SAMPLEDMATCHRECOGNITIONLATCHB, 1},
    {"SampledLinkServiceRequest", KW_SAMPLEDLINKSERVICEREQUEST, 1},
    {"MacBusy", KW_MACBUSY, 1},
    {"FunctionMode1", KW_FUNCTIONMODE1, 1},
    {"FunctionMode0", KW_FUNCTIONMODE0, 1},
    {"LessThan", KW_LESSTHAN, 1},
    {"LowerOrEqual", KW_LOWEROREQUAL, 1},
    {"ChannelFlag0", KW_CHANNELFLAG0, 1},
    {"ChannelFlag1", KW_CHANNELFLAG1, 1},
    {"SampledInputPin", KW_SAMPLEDINPUTPIN, 1},
    {"EventInputPin", KW_EVENTINPUTPIN, 1},
    {"CurrentOutputPin", KW_CURRENTOUTPUTPIN, 1},
    {"FutureOutputPin", KW_FUTUREOUTPUTPIN, 1},
    {"CurrentInputPin", KW_CURRENTINPUTPIN, 1},
    {"SemaphoreLock", KW_SEMAPHORELOCK, 1},
    {"cReg", KW_CREG, 1},
    {"mac", KW_MAC, 1},
    {"ProgramCounter", KW_PROGRAMCOUNTER, 1},
    {"DiscardFlags", KW_DISCARDFLAGS, 1},
    {"SampleFlags", KW_SAMPLEFLAGS, 1},
    {"SampleFlags8", KW_SAMPLEFLAGS8, 1},
    {"SampleFlags16", KW_SAMPLEFLAGS16, 1},
    {"ToothProgram", KW_TOOTHPROGRAM, 1},
    {"TickRate", KW_TICKRATE, 1},
    {"ReturnAddr", KW_RETURNADDR, 1},
    {"ChanBase", KW_CHANBASE, 1},
    {"EngineBase", KW_ENGINEBASE, 1},
    {"EnableMatchTransitionServicing", KW_ENABLEMATCHTRANSITIONSERVICING, 1},
    {"DisableMatchTransitionServicing", KW_DISABLEMATCHTRANSITIONSERVICING, 1},
    {"DisableServicingContinuousCapture", KW_DISABLESERVICINGCONTINUOUSCAPTURE, 1},
    {"pin", KW_PIN, 1},
    {"no", KW_NO, 1},
    {"change", KW_CHANGE, 1},
    {"on", KW_ON, 1},
    {"buffer", KW_BUFFER, 1},
    {"when", KW_WHEN, 1},
    {"and", KW_AND, 1},
    {"ActionUnitA", KW_ACTIONUNITA, 1},
    {"ActionUnitB", KW_ACTIONUNITB, 1},
    {"MatchEnableLatchA", KW_MATCHENABLELATCHA, 1},
    {"MatchEnableLatchB", KW_MATCHENABLELATCHB, 1},
    {"MatchEnableLatches", KW_MATCHENABLELATCHES, 1},
    {"capture", KW_CAPTURE, 1},
    {"mode", KW_MODE, 1},
    {"either", KW_EITHER, 1},
    {"match", KW_MATCH, 1},
    {"non", KW_NON, 1},
    {"blocking", KW_BLOCKING, 1},
    {"both", KW_BOTH, 1},
    {"single", KW_SINGLE, 1},
    {"double", KW_DOUBLE, 1},
    {"transition", KW_TRANSITION, 1},
    {"ordered", KW_ORDERED, 1},
    {"enhanced", KW_ENHANCED, 1},
    {"user", KW_USER, 1},
    {"defined", KW_DEFINED, 1},
    {"ipacA", KW_IPACA, 1},
    {"ipacB", KW_IPACB, 1},
    {"opacA", KW_OPACA, 1},
    {"opacB", KW_OPACB, 1},
    {"off", KW_OFF, 1},
    {"rising", KW_RISING, 1},
    {"falling", KW_FALLING, 1},
    {"any", KW_ANY, 1},
    {"edge", KW_EDGE, 1},
    {"detectA", KW_DETECTA, 1},
    {"detectB", KW_DETECTB, 1},
    {"no_change", KW_OFF, 1},
    {"high", KW_RISING, 1},
    {"low", KW_FALLING, 1},
    {"toggle", KW_ANY, 1},
    {"no_detect", KW_OFF, 1},
    {"low_high", KW_RISING, 1},
    {"high_low", KW_FALLING, 1},
    {"any_trans", KW_ANY, 1},
    {"MatchRecognitionLatchA", KW_MATCHRECOGNITIONLATCHA, 1},
    {"MatchRecognitionLatchB", KW_MATCHRECOGNITIONLATCHB, 1},
    {"TransitionDetectionLatchA", KW_TRANSITIONDETECTIONLATCHA, 1},
    {"TransitionDetectionLatchB", KW_TRANSITIONDETECTIONLATCHB, 1},
    {"TransitionDetectionLatches", KW_TRANSITIONDETECTIONLATCHES, 1},
    {"LinkServiceRequest", KW_LSR, 1},
    {"ChannelIntr", KW_CHANNELINTR, 1},
    {"DataTransferIntr", KW_DATATRANSFERINTR, 1},
    {"GlobalException", KW_GLOBALEXCEPTION, 1},
    {"lock_g0", KW_LOCK_G0, 2},
    {"lock_g1", KW_LOCK_G1, 2},
    {"lock_g2", KW_LOCK_G2, 2},
    {"lock_g3", KW_LOCK_G3, 2},
    {"free_g", KW_FREE, 2},
    {"au", KW_AU, 2},
    {"alu_if", KW_ALU_IF, 2},
    {"mdu", KW_MDU, 2},
    {"hex", KW_FORCEOPCODE, 2},
    {"C", KW_CFLAG, 2},
    {"mbsy", KW_MACBUSY, 2},
    {"mb", KW_MACBUSY, 2},
    {"FM1", KW_FUNCTIONMODE1, 2},
    {"FM0", KW_FUNCTIONMODE0, 2},
    {"lt", KW_LESSTHAN, 2},
    {"ls", KW_LOWEROREQUAL, 2},
    {"gt", KW_GT, 2},
    {"ge", KW_GE, 2},
    {"pss", KW_SAMPLEDINPUTPIN, 2},
    {"prss", KW_EVENTINPUTPIN, 2},
    {"psti", KW_CURRENTINPUTPIN, 2},
    {"psto", KW_CURRENTOUTPUTPIN, 2},
    {"smlck", KW_SEMAPHORELOCK, 2},
    {"mults", KW_MULTS, 2},
    {"multu", KW_MULTU, 2},
    {"fmults", KW_FMULTS, 2},
    {"fmultu", KW_FMULTU, 2},
    {"macs", KW_MACS, 2},
    {"macu", KW_MACU, 2},
    {"div", KW_DIV, 2},
    {"p2928", KW_P2928, 2},
    {"p2726", KW_P2726, 2},
    {"p2524", KW_P2524, 2},
    {"by", KW_BY, 2},
    {"by_diob", KW_BY_DIOB, 2},
    {"c", KW_CREG, 2},
    {"pc", KW_PROGRAMCOUNTER, 2},
    {"ccd", KW_DISCARDFLAGS, 2},
    {"ccs", KW_SAMPLEFLAGS, 2},
    {"ccs8", KW_SAMPLEFLAGS8, 2},
    {"ccs16", KW_SAMPLEFLAGS16, 2},
    {"abs", KW_ABS, 2},
    {"shift", KW_SHIFT, 2},
    {"mid", KW_MID, 2},
    {"setb", KW_SETB, 2},
    {"clrb", KW_CLRB, 2},
    {"excb", KW_EXCB, 2},
    {"sext", KW_SEXT, 2},
    {"tpr", KW_TOOTHPROGRAM, 2},
    {"trr", KW_TICKRATE, 2},
    {"rar", KW_RETURNADDR, 2},
    {"chan_base", KW_CHANBASE, 2},
    {"engine_base", KW_ENGINEBASE, 2},
    {"jump", KW_GOTO, 2},
    {"true", KW_TRUE, 2},
    {"false", KW_FALSE, 2},
    {"dispatch_goto", KW_DISPATCH_GOTO, 2},
    {"dispatch_call", KW_DISPATCH_CALL, 2},
    {"flag10", KW_FLAG10, 2},
    {"pin", KW_PIN, 2},
    {"tbsA", KW_ACTIONUNITA, 2},
    {"tbsB", KW_ACTIONUNITB, 2},
    {"write_mera", KW_WRITE_MERA, 2},
    {"write_merb", KW_WRITE_MERB, 2},
    {"read_mer12", KW_READ_MER12, 2},
    {"write_erta", KW_WRITE_ERTA, 2},
    {"write_ertb", KW_WRITE_ERTB, 2},
    {"match1_cap1_ge", KW_MATCH1_CAP1_GE, 2},
    {"mtcr1_ctcr1_ge", KW_MATCH1_CAP1_GE, 2},
    {"capture_tcr1", KW_MATCH1_CAP1_GE, 2},
    {"match1_cap2_ge", KW_MATCH1_CAP2_GE, 2},
    {"mtcr1_ctcr2_ge", KW_MATCH1_CAP2_GE, 2},
    {"capture_tcr2", KW_MATCH1_CAP2_GE, 2},
    {"match2_cap1_ge", KW_MATCH2_CAP1_GE, 2},
    {"mtcr2_ctcr1_ge", KW_MATCH2_CAP1_GE, 2},
    {"match2_cap2_ge", KW_MATCH2_CAP2_GE, 2},
    {"mtcr2_ctcr2_ge", KW_MATCH2_CAP2_GE, 2},
    {"match1_cap1_eq", KW_MATCH1_CAP1_EQ, 2},
    {"mtcr1_ctcr1_eq", KW_MATCH1_CAP1_EQ, 2},
    {"match1_cap2_eq", KW_MATCH1_CAP2_EQ, 2},
    {"mtcr1_ctcr2_eq", KW_MATCH1_CAP2_EQ, 2},
    {"match2_cap1_eq", KW_MATCH2_CAP1_EQ, 2},
    {"mtcr2_ctcr1_eq", KW_MATCH2_CAP1_EQ, 2},
    {"match2_cap2_eq", KW_MATCH2_CAP2_EQ, 2},
    {"mtcr2_ctcr2_eq", KW_MATCH2_CAP2_EQ, 2},
    {"enable_output_buffer", KW_ENABLE_OUTPUT_BUFFER, 2},
    {"disable_output_buffer", KW_DISABLE_OUTPUT_BUFFER, 2},
    {"ipaca", KW_IPACA, 2},
    {"ipacb", KW_IPACB, 2},
    {"no_detect", KW_OFF, 2},
    {"low_high", KW_RISING, 2},
    {"high_low", KW_FALLING, 2},
    {"any_trans", KW_ANY, 2},
    {"detect_input_0_on_match", KW_DETECT_INPUT_0_ON_MATCH, 2},
    {"detect_input_1_on_match", KW_DETECT_INPUT_1_ON_MATCH, 2},
    {"no_change_ipac", KW_OFF, 2},
    {"mrla", KW_MATCHRECOGNITIONLATCHA, 2},
    {"mrlb", KW_MATCHRECOGNITIONLATCHB, 2},
    {"tdla", KW_TRANSITIONDETECTIONLATCHA, 2},
    {"tdlb", KW_TRANSITIONDETECTIONLATCHB, 2},
    {"tdl", KW_TRANSITIONDETECTIONLATCHES, 2},
    {"mrle", KW_MATCHENABLELATCHES, 2},
    {"mtd", KW_MTD, 2},
    {"enable_mtsr", KW_ENABLEMATCHTRANSITIONSERVICING, 2},
    {"disable_mtsr", KW_DISABLEMATCHTRANSITIONSERVICING, 2},
    {"disable_mtsr_enable_cc", KW_DISABLE_MTSR_ENABLE_CC, 2},
    {"clr_mrla", KW_CLR_MRLA, 2},
    {"neg_mrla", KW_CLR_MRLA, 2},
    {"clr_mrlb", KW_CLR_MRLB, 2},
    {"neg_mrlb", KW_CLR_MRLB, 2},
    {"clr_tdla", KW_CLR_TDLA, 2},
    {"neg_tdla", KW_CLR_TDLA, 2},
    {"clr_tdlb", KW_CLR_TDLB, 2},
    {"neg_tdlb", KW_CLR_TDLB, 2},
    {"clr_tdl", KW_CLR_TDL, 2},
    {"neg_tdl", KW_CLR_TDL, 2},
    {"clr_lsr", KW_CLR_LSR, 2},
    {"neg_lsr", KW_CLR_LSR, 2},
    {"clr_mrle", KW_CLR_MRLE, 2},
    {"clr_mrlea", KW_CLR_MRLEA, 2},
    {"clr_mrleb", KW_CLR_MRLEB, 2},
    {"neg_mrle", KW_CLR_MRLE, 2},
    {"opaca", KW_OPACA, 2},
    {"opacb", KW_OPACB, 2},
    {"no_change", KW_OFF, 2},
    {"match_no_change", KW_OFF, 2},
    {"high", KW_RISING, 2},
    {"match_high", KW_RISING, 2},
    {"opac_high", KW_RISING, 2},
    {"low", KW_FALLING, 2},
    {"match_low", KW_FALLING, 2},
    {"opac_low", KW_FALLING, 2},
    {"toggle", KW_ANY, 2},
    {"match_toggle", KW_ANY, 2},
    {"transition_low", KW_TRANSITION_LOW, 2},
    {"opac_high_low", KW_TRANSITION_LOW, 2},
    {"transition_high", KW_TRANSITION_HIGH, 2},
    {"opac_low_high", KW_TRANSITION_HIGH, 2},
    {"transition_toggle", KW_TRANSITION_TOGGLE, 2},
    {"cir", KW_CHANNELINTR, 2},
    {"dtr", KW_DATATRANSFERINTR, 2},
    {"pdcm", KW_MODE, 2},
    {"em_b_st", KW_EM_B_ST, 2},
    {"em_b_dt", KW_EM_B_DT, 2},
    {"em_nb_st", KW_EM_NB_ST, 2},
    {"em_nb_dt", KW_EM_NB_DT, 2},
    {"m2_st", KW_M2_ST, 2},
    {"m2_dt", KW_M2_DT, 2},
    {"bm_st", KW_BM_ST, 2},
    {"bm_dt", KW_BM_DT, 2},
    {"m2_o_st", KW_M2_O_ST, 2},
    {"m2_o_dt", KW_M2_O_DT, 2},
    {"sm_st", KW_SM_ST, 2},
    {"sm_dt", KW_SM_DT, 2},
    {"sm_st_e", KW_SM_ST_E, 2},
    {"p_access_8", KW_P_ACCESS_8, 2},
    {"p_access_24", KW_P_ACCESS_24, 2},
    {"p_access_32", KW_P_ACCESS_32, 2},
};
// Keyword_Index loops up to ASM_KEYWORD_ROWS, not to the size of the array, so the two must agree:
// a larger constant would read past the rows and a smaller one would drop the last keywords.
// Adding or removing a row means changing the constant too.
static_assert(sizeof kRows / sizeof kRows[0] == ASM_KEYWORD_ROWS);

// Folds only the 26 ASCII capitals and ignores the locale, so digits, underscores and bytes above
// 127 pass through unchanged. Keys and looked-up texts both go through here, which is what makes
// them comparable.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Display text by token number. A token with neither a row nor a name below keeps an empty string.
struct Token_Texts {
    std::array<std::string, ASM_TOKEN_TEXTS> texts;
    Token_Texts() {
        for (const Asm_Keyword& row : kRows) {
            // The token is used directly as an index and std::array does not check it here, so
            // each row's token must lie from 0 up to ASM_TOKEN_TEXTS - 1.
            std::string& t = texts[static_cast<size_t>(row.token)];
            // The first row of a token supplies its text and later synonyms are ignored: KW_P
            // becomes "p" rather than "p_23_0", and KW_OFF becomes "off" rather than "no_change".
            // Moving rows can therefore change the displayed text as well as the lookup.
            if (t.empty())
                t = row.text;
        }
        // Descriptive forms where one token carries words of both syntaxes.
        auto name = [&](int32_t token, const char* text) { texts[static_cast<size_t>(token)] = text; };
        // These calls replace what the rows gave; KW_GOTO, for one, had "goto" from its first row,
        // which would hide that "jump" yields the same token.
        name(KW_GOTO, "goto / jump");
        name(KW_LESSTHAN, "lt (LessThan)");
        name(KW_RETURNADDR, "rar (ReturnAddr)");
        name(KW_V, "v (flag)");
        // No row uses a TK_ token, so the texts from here on are the only source for them; a new
        // token of this sort shows as an empty string until it gets a line here.
        name(TK_STRING, "<STRING>");
        name(TK_NAME, "<LABEL>");
        name(TK_NUMBER, "<CONSTANT>");
        name(TK_PRAGMA, "#pragma");
        name(TK_MAX, "max");
        name(TK_PBIT, "p_<0-9>");
        name(TK_SPRM, "sprm<address>");
        name(TK_PRAM, "prm<address>");
        name(TK_ENG, "eng<address>");
        name(TK_CAST_S8, "(s8)");
        name(TK_CAST_S16, "(s16)");
        name(TK_CAST_S24, "(s24)");
        name(TK_CAST_U8, "(u8)");
        name(TK_CAST_U16, "(u16)");
        name(TK_CAST_U24, "(u24)");
        name(TK_CAST_U32, "(u32)");
        name(TK_DSEMI, ";;");
        name(TK_SCOPE, "::");
        name(TK_INC, "++");
        name(TK_DEC, "--");
        name(TK_SWAP, "<<>>");
        name(TK_POW, "^^");
        name(TK_SHL, "<<");
        name(TK_SHR, ">>");
        name(TK_ROR, ">>R");
        name(TK_EQ, "==");
        name(TK_GE, ">=");
        name(TK_NE, "!=");
        name(TK_SHR_TO, "=>>");
        name(TK_ROR_TO, "=R>");
        name(TK_SHL_TO, "=<<");
        name(TK_LARROW, "<-");
        name(TK_RARROW, "->");
        name(TK_BIT, ".bit");
        name(TK_SYMBOL_U24_TABLE, "<SYMBOL_U24_TABLE>");
        name(TK_SYNTAX_ORV, "Orvanta asm syntax");
        name(TK_SYNTAX_FS, "Freescale asm syntax");
    }
};

} // namespace

// The array has no end marker, so a caller walking it must stop after ASM_KEYWORD_ROWS rows. It is
// constant data with static lifetime and is not to be freed.
const Asm_Keyword* AsmKeywordTable() {
    return kRows;
}

namespace {

// The rows of each syntax by their text (own syntax) or their lower-case text (Freescale syntax), in
// table order, so that a lookup reads the few rows of one text instead of the whole table. Open
// addressing on a short hash: the scanner asks for every name it reads, so a slot keeps the hash and the
// length that reject a different text before its characters are compared.
struct Keyword_Map {
    // One distinct text with the indexes of the rows that carry it, kept in ascending order so
    // that the front one is the first match of the table. The indexes are 16 bits wide, which
    // limits the table to 65536 rows.
    struct Entry {
        std::string key;
        std::vector<uint16_t> rows;
    };
    // The token of a text whose first row decides alone; the rows are walked for the others.
    static constexpr int32_t WALK_ROWS = -2;
    // A slot owns nothing: key and rows point into an element of entries. The entries must stay
    // where they are once slots exist, and a copied map would still point into the map it was
    // copied from.
    struct Slot {
        uint32_t hash = 0;
        uint32_t length = 0;
        const char* key = nullptr; // null when free
        const std::vector<uint16_t>* rows = nullptr;
        int32_t token = WALK_ROWS;
    };
    std::vector<Entry> entries;
    std::vector<Slot> slots; // a power of two long

    // The length and four characters (the first two, the middle one and the last) tell the keywords
    // apart well enough, and cost the same for a short name and a long one.
    static uint32_t Hash(const char* key, uint32_t length) {
        // Going through uint8_t first keeps a byte above 127 from being sign-extended, which would
        // set all the higher bits of the mix.
        const auto at = [key](uint32_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(key[i])); };
        const uint32_t second = length > 1 ? at(1) : 0;
        // For "ram" the bytes are 72, 61, 61 and 6D in hex, giving 6D616172. A single character
        // such as "X" has no second one, so that byte is 0 and the mix is 58580058. The length
        // must be at least 1, because length - 1 would wrap for an empty text.
        const uint32_t mixed = at(0) | second << 8 | at(length / 2) << 16 | at(length - 1) << 24;
        // The length is multiplied before the exclusive or, so texts that share the four sampled
        // characters but differ in length still get different inputs. The final multiplication
        // carries low bits upward; the low half of the product never sees the middle and last
        // characters, which is why the slot number is taken from the high half.
        return (mixed ^ length * 0x9E3779B1u) * 0x85EBCA77u;
    }

    // Collects rows under their text and must see them in ascending order, since the order of the
    // calls becomes the order of matching. The linear search makes building quadratic, but that
    // cost is paid once, not per lookup.
    void Add(const std::string& key, uint16_t row) {
        for (Entry& e : entries)
            if (e.key == key) {
                // Reached for a text listed twice, such as "end" and "chan", and in the lower-case
                // map for "C" and "c", which fold to one key.
                e.rows.push_back(row);
                return;
            }
        entries.push_back({key, {row}});
    }

    // Builds the slots from the finished entries. It has to come after the last Add, because a
    // later push_back could move the entries and leave the slots with dangling pointers.
    void Seal(bool lowerCase) {
        size_t size = 16;
        // At least four slots per entry keep the table at most a quarter full; 100 entries would
        // need 400 and get 512. This keeps probe runs short and guarantees free slots, without
        // which the search for an absent text would never end.
        while (size < entries.size() * 4)
            size *= 2;
        slots.assign(size, Slot{});
        for (const Entry& e : entries) {
            const uint32_t h = Hash(e.key.data(), static_cast<uint32_t>(e.key.size()));
            size_t at = (h >> 16) & (size - 1);
            // A taken slot sends the entry to the next one, wrapping at the end of the table. Find
            // has to step in exactly the same way from the same start, or entries that were
            // displaced would not be found.
            while (slots[at].key)
                at = (at + 1) & (size - 1);
            // "X" depends on the thread table, and the Freescale "c" on the case it is written in.
            const int32_t first = kRows[e.rows.front()].token;
            // In the lower-case map the entry "c" has the row of "C" in front, so storing that
            // token would return the carry flag for the register as well.
            const bool walk = first == KW_X || (lowerCase && e.key == "c");
            // The loop variable is a reference, so these addresses belong to the stored entry and
            // outlive the loop; a copy would leave them dangling.
            slots[at] = {h, static_cast<uint32_t>(e.key.size()), e.key.c_str(), &e.rows,
                         walk ? WALK_ROWS : first};
        }
    }

    // Keywords are short: eight bytes at a time, the last eight (or four) overlapping the ones before,
    // costs less than a call of memcmp.
    static bool Same(const char* a, const char* b, uint32_t length) {
        // Copying through memcpy permits a load from an unaligned address without breaking the
        // aliasing rules. Byte order plays no part, as the values are only tested for equality.
        const auto load8 = [](const char* p) {
            uint64_t v;
            std::memcpy(&v, p, sizeof v);
            return v;
        };
        const auto load4 = [](const char* p) {
            uint32_t v;
            std::memcpy(&v, p, sizeof v);
            return v;
        };
        if (length >= 8) {
            // The loop stops short of the last block and leaves it to the overlapping load. With
            // 14 characters it compares bytes 0 to 7, then the load below takes 6 to 13; with
            // exactly 8 it does not run at all.
            for (uint32_t i = 0; i + 8 < length; i += 8)
                if (load8(a + i) != load8(b + i))
                    return false;
            return load8(a + length - 8) == load8(b + length - 8);
        }
        // Lengths 4 to 7 take two loads that may overlap: for 5 characters they cover bytes 0 to 3
        // and 1 to 4.
        if (length >= 4)
            return load4(a) == load4(b) && load4(a + length - 4) == load4(b + length - 4);
        // Up to three characters are left, and a four-byte load would read beyond the text, which
        // need not be followed by readable memory.
        for (uint32_t i = 0; i < length; ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }

    // Needs a sealed map, since with no slots the mask would wrap, and a hash made by Hash from
    // this same key and length. Entries are never removed, so the first free slot on the probe
    // path proves that the text is absent.
    const Slot* Find(const char* key, uint32_t length, uint32_t hash) const {
        const size_t mask = slots.size() - 1;
        for (size_t at = (hash >> 16) & mask; slots[at].key; at = (at + 1) & mask) {
            const Slot& slot = slots[at];
            // Equal hash and length do not prove equal text: "mtcr1_ctcr1_ge" and "mtcr2_ctcr2_ge"
            // agree in length and in all four sampled characters, so only the full comparison
            // tells them apart.
            if (slot.hash == hash && slot.length == length && Same(slot.key, key, length))
                return &slot;
        }
        return nullptr;
    }
};

struct Keyword_Index {
    Keyword_Map own;
    Keyword_Map fs;
    Keyword_Index() {
        // Ascending row numbers give each entry its rows in table order, on which the first-match
        // rule rests.
        for (uint16_t i = 0; i < ASM_KEYWORD_ROWS; ++i) {
            const Asm_Keyword& row = kRows[i];
            // The flags are bits, and a row with the value 3 enters both maps. The text goes in as
            // written, so the own syntax is case-sensitive: "matchA" is found and "matcha" is not.
            if (row.flags & ASM_KW_ORV)
                own.Add(row.text, i);
            if (row.flags & ASM_KW_FS) {
                // The key is folded but the row index still leads to the original spelling, which
                // LookupKeyword needs to separate "C" from "c". Folding lets "matchA" be found in
                // whatever case it is written.
                std::string lower = row.text;
                for (char& c : lower)
                    c = Lower(c);
                fs.Add(lower, i);
            }
        }
        own.Seal(false);
        fs.Seal(true);
    }
};

const Keyword_Index& Index() {
    // Built in place by the first lookup and only handed out by reference, so the pointers inside
    // the slots stay valid. Initialisation of a local static runs once, even when several threads
    // arrive together.
    static const Keyword_Index index;
    return index;
}

// Out of line, so that the own syntax's lookup keeps no buffer on its stack.
[[gnu::noinline]] const Keyword_Map::Slot* FindLowered(std::string_view text) {
    // Exactly as long as the longest text LookupKeyword lets through; raising that limit means
    // enlarging this buffer too. No terminator is stored, because the search works with the
    // length.
    char key[64];
    const uint32_t length = static_cast<uint32_t>(text.size());
    for (uint32_t i = 0; i < length; ++i)
        key[i] = Lower(text[i]);
    // The hash is taken from the folded copy because Seal hashed folded keys; hashing the original
    // text would start at the wrong slot whenever a sampled character is a capital.
    return Index().fs.Find(key, length, Keyword_Map::Hash(key, length));
}

} // namespace

// Returns the token of the text, or ASM_NO_KEYWORD. The text needs no terminator. Any syntax value
// other than ASM_SYNTAX_ORV selects the lower-case map, so an unknown value is not rejected.
int32_t LookupKeyword(std::string_view text, bool inThreadTable, int32_t syntax) {
    const bool own = syntax == ASM_SYNTAX_ORV;
    // No keyword is longer than this; a longer text needs no search.
    if (text.empty() || text.size() > 64)
        return ASM_NO_KEYWORD;
    // The test above has also ruled out the empty text, for which Hash would index before the
    // first character, and anything that would overrun the buffer in FindLowered.
    const uint32_t length = static_cast<uint32_t>(text.size());
    const Keyword_Map::Slot* found =
        own ? Index().own.Find(text.data(), length, Keyword_Map::Hash(text.data(), length))
            : FindLowered(text);
    if (found == nullptr)
        return ASM_NO_KEYWORD;
    // Nearly every keyword ends here with the token of its first row, whatever later rows of the
    // same text say.
    if (found->token != Keyword_Map::WALK_ROWS)
        return found->token;
    // Only the thread-table "X" and, in the lower-case map, the entry "c" come this far. For "C"
    // the first row fits and gives KW_CFLAG; for "c" that row is skipped and the next gives
    // KW_CREG.
    for (uint16_t i : *found->rows) {
        const Asm_Keyword& row = kRows[i];
        // The carry flag "C" and the register "c" differ by case alone.
        if (!own && text.size() == 1 && (text[0] == 'c' || text[0] == 'C') && text[0] != row.text[0])
            continue;
        // Outside a thread table this text is reported as no keyword at all. In the lower-case map
        // the rule covers "x" as well, since both spellings share the entry.
        if (row.token == KW_X && !inThreadTable)
            return ASM_NO_KEYWORD;
        return row.token;
    }
    // Passed only if every row was skipped; while both the "C" and the "c" row exist, one of them
    // fits.
    return ASM_NO_KEYWORD;
}

// Never returns null: a token out of range, or one without a text, gives an empty string. The
// pointer refers to a static array built on the first call and never changed afterwards, so
// callers may keep it but must not free it.
const char* AsmTokenText(int32_t token) {
    static const Token_Texts texts;
    if (token < 0 || token >= ASM_TOKEN_TEXTS)
        return "";
    return texts.texts[static_cast<size_t>(token)].c_str();
}
