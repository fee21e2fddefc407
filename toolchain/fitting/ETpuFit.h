#pragma once
// Fitting: the tool chain chooses the instruction format of an opcode built from abstract sub-instruction
// fields, checks the combination against the rules that the formats cannot express, rewrites the abstract
// values into the chosen format's encodings and packs the 32-bit word. The compiler, the assembler and the
// linker share it. The instruction model cannot depend on this library, so its operations on an opcode are
// functions here that take the opcode first.

#include "engine/etpu/ETpuOpcode.h"

#include <cstdint>

namespace etpu_fit {

// The run's eTPU version (1 or 2), set from the tool's target option; 1 until set.
void SetETpuVersion(int32_t version);
int32_t ETpuVersion();

// The fit trace prints every stage of every fit to standard output; off unless a test turns it on.
void SetFitTrace(bool on);
bool FitTrace();

// Results of the format test.
enum FormatTestResult : int32_t {
    FT_FITS = 0,
    FT_MISSING_REQUIRED = 1, // fits, except that a field the format requires is not set
    FT_NO_FIT = 2,
};

// 0: the opcode is fitted (state 1) and word holds it. 1: no format fits; id and text (and for the two
// forced-format messages the field name in arg, for the text's "%s") come from the last failing check,
// and are left as the caller preset them where that check has none. With forcedOpcode set the opcode's
// forced word is taken as it stands: no format is searched, no rule checked, no default applied.
int32_t Fit(ETpuOpcode& opcode, int32_t& id, const char*& text, uint32_t& word, const char*& arg,
            bool forcedOpcode = false);
int32_t FitDefault(ETpuOpcode& opcode);
// The word of a fitted opcode, or of a fitted copy of an unfitted one (the opcode is left as it is).
// 1 for an opcode in neither state.
int32_t FitCracked(const ETpuOpcode& opcode, uint32_t& word);
// The MDU carry and invert rule; the simulator flag selects the simulator's long texts.
int32_t CheckMduOperands(const ETpuOpcode& opcode, bool simulator, int32_t& id, const char*& text);

// One candidate format (FormatTestResult). The test normalises the opcode first, which it keeps.
int32_t FormatTest(ETpuOpcode& opcode, int32_t format, int32_t& id, const char*& text, const char*& arg);
// Rewrites the abstract values into the format's encodings; 1 when the fit must fail.
int32_t PostFitDefaults(ETpuOpcode& opcode, int32_t format);
// Sets the value only when the format holds its field; the setter's result, or 0 when it does not.
int32_t SetValueIfFormatHolds(ETpuOpcode& opcode, int32_t format, int32_t value);

// The rule messages a caller may compare against.
inline constexpr int32_t kMsgUnableToFit = 18525;
inline constexpr int32_t kMsgForcedMissingField = 64404;
inline constexpr int32_t kMsgForcedFieldMisfit = 64457;
// The MRLE negate message has no id of its own in the rules; this one is ours.
inline constexpr int32_t kMsgMrleNegate = 41971;

} // namespace etpu_fit
