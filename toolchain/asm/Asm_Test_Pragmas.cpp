// The test pragmas: the message, opcode and version expectations of a test source, and the slide table
// with the check that an instruction also fits, and assembles as expected in, other formats.

#include <array>
#include <cctype>
#include <cstdio>
#include <memory>

#include "common/Screen.h"
#include "common/Text.h"
#include "engine/etpu/ETpuTables.h"
#include "toolchain/asm/Asm_Messages.h"
#include "toolchain/asm/Asm_Parse_Context.h"
#include "toolchain/fitting/ETpuFit.h"
#include "toolchain/fitting/ETpuFitText.h"
#include "toolchain/fitting/ETpuTransform.h"

namespace {

enum : int32_t {
    MSG_VERIFY_WARNING_FAILS = 10369,
    MSG_VERIFY_ERROR_FAILS = 72391,
    MSG_OPCODE_VERIFICATION = 36776,
    MSG_VERSION = 26261,
    MSG_SLIDE_DATA = 15578,
    MSG_SLIDE_FAILS = 70566,
    MSG_ITERATIVE_WITHOUT_DATA = 32485,
    MSG_ITERATIVE_MASKED = 14385,
    // Ours: an opcode expectation with no instruction before it.
    MSG_VERIFY_OPCODE_FIRST = 31856,
};

// StopRun adds this to the error count, which puts it far beyond the single error that VerifyError
// accepts and takes back.
constexpr int32_t kRaisedBy = 1000;
constexpr int32_t kUnused = kETpuNoFormat;
constexpr const char kFailureBlock[] = "=====================================================\n"
                                       "FAILURE:  %s %s\n    EXPECTED: 0x%08X\n    FOUND:    0x%08X\n";
constexpr const char kSlideMismatch[] = "Slide Test Expected Opcode Mismatch, Format: ";
constexpr const char kCombineMismatch[] = "Combine Test Expected Opcode Mismatch, Format: ";

std::string Fields(const ETpuOpcode& op) {
    char buffer[etpu_fit::kFieldPrintSize];
    etpu_fit::FieldPrint(op, buffer, sizeof buffer);
    return buffer;
}

// Compares which fields are present, not their values; differing values show up only in the masked
// comparison of the words.
bool SameFieldsSet(const ETpuOpcode& a, const ETpuOpcode& b) {
    for (int32_t f = 1; f < kETpuFieldCount; ++f) {
        if (f == EIF_NOP || f == EIF_FORMAT_FORCED || f == EIF_FORMAT_CRACKED)
            continue;
        if (a.HasField(f) != b.HasField(f))
            return false;
    }
    return true;
}

// Forces the format unless the source fixed another one.
void ForceFormat(ETpuOpcode& op, int32_t format) {
    // A soft format is replaced; a firm one stays without notice to the caller, whose fit then
    // works with the format of the source.
    const ETpuFieldSlot& slot = op.Slot(EIF_FORMAT_FORCED);
    if (slot.present && !slot.soft)
        return;
    const char* message = nullptr;
    op.ClearField(EIF_FORMAT_FORCED);
    op.SetFieldConst(EIF_FORMAT_FORCED, static_cast<uint32_t>(format), message);
}

// A cracked word holds bits and no symbol, so the label of the original instruction is attached
// again before fitting. Each opcode gets a copy of its own, since the field is handed a
// unique_ptr.
void CopyBranchLabel(ETpuOpcode& op, const ETpuSymbolRef* label) {
    if (label && op.HasField(EIF_BAF_13_0))
        op.SetFieldSymbol(EIF_BAF_13_0, std::make_unique<ETpuSymbolRef>(*label));
}

void Crack(ETpuOpcode& op, uint32_t word, const char* failure) {
    if (op.CrackOpcode(word, false) != 0)
        TheScreen().FatalInternalError(failure, "");
}

// The fitter's message is dropped, as the callers print their own; word is of use only when this
// returns true.
bool FitWord(ETpuOpcode& op, uint32_t& word) {
    int32_t id = 0;
    const char* text = nullptr;
    const char* arg = nullptr;
    return etpu_fit::Fit(op, id, text, word, arg) == 0;
}

} // namespace

// Clears both flags along with the entries, so that data given next is checked against the
// instruction that follows it.
void Asm_Parse_Context::ResetSlideTable() {
    for (Slide_Entry& e : m_slides)
        e = Slide_Entry{};
    m_slideData = false;
    m_slideChecked = false;
}

// The constant true lets the verify methods report the failure and stop in one return; false from
// them means that the expectation was met.
bool Asm_Parse_Context::StopRun() {
    m_helper.errors += kRaisedBy;
    m_helper.stopRun = true;
    m_helper.failure = true;
    return true;
}

bool Asm_Parse_Context::VerifyWarning(int32_t id) {
    const int32_t last = m_helper.lastId;
    if (m_helper.errors == 0 && m_helper.warnings == 1 && last == id) {
        m_helper.warnings = 0;
        return false;
    }
    const char* reason = m_helper.errors != 0     ? "_error_cnt!=0"
                         : m_helper.warnings != 1 ? "_warning_cnt!=0"
                                                  : "expected ID != actual ID";
    const int32_t errors = m_helper.errors;
    const int32_t warnings = m_helper.warnings;
    Error(
        MSG_VERIFY_WARNING_FAILS,
        "#pragma verify_warning fails because %s\n   Found:     %05d\n   Expected:  %05d\n   Error Count:    "
        "%d\n   Warning Count:  %d",
        reason, static_cast<int>(last), static_cast<int>(id), static_cast<int>(errors),
        static_cast<int>(warnings));
    return StopRun();
}

bool Asm_Parse_Context::VerifyError(int32_t id) {
    const int32_t last = m_helper.lastId;
    m_helper.lastId = 0;
    if (m_helper.errors == 1 && last == id) {
        m_helper.errors = 0;
        return false;
    }
    // A single warning in place of the error gets a banner and stops the run without StopRun, so
    // the error count stays 0 here.
    if (m_helper.errors == 0 && m_helper.warnings == 1) {
        m_helper.Printf(
            "\n\n\t------------------------------------------\n\t|   On a #pragma verify_error %d      |\n"
            "\t|   found a WARNING, expected an ERROR   |\n\t------------------------------------------"
            "\n\n\n",
            static_cast<int>(id));
        m_helper.stopRun = true;
        m_helper.failure = true;
        return true;
    }
    if (m_helper.errors == 0 && last == id)
        return false; // the count is never taken below 0
    // Reached with too many errors, with one error of another id, or with none at all; the last
    // two share the second text.
    const char* reason = m_helper.errors > 1 ? "too many errors (_errorCnt!=0)" : "expected ID != actual ID";
    const int32_t errors = m_helper.errors;
    Error(
        MSG_VERIFY_ERROR_FAILS,
        "#pragma verify_error fails because %s\n   Found:    %05d  (0x%08X)\n   Expected: %05d  (0x%08X)\n   "
        "Count:    %d",
        reason, static_cast<int>(last), static_cast<unsigned>(last), static_cast<int>(id),
        static_cast<unsigned>(id), static_cast<int>(errors));
    return StopRun();
}

void Asm_Parse_Context::VerifyOpcode(uint32_t expected, uint32_t mask) {
    InitDeclarations();
    const Asm_Tag_Store& tags = m_codeTags.Tags();
    const Asm_Code_Tag* found = nullptr;
    // Walks the tags from the end back to the first opcode tag whose index is valid, which gives
    // the latest instruction.
    for (size_t i = tags.size(); i-- > 0 && !found;)
        if (tags[i].kind == TAG_OPCODE && tags[i].opcode >= 0 &&
            static_cast<size_t>(tags[i].opcode) < m_tags.size())
            found = &m_tags[static_cast<size_t>(tags[i].opcode)];
    if (!found) {
        Error(MSG_VERIFY_OPCODE_FIRST, "#pragma verify_opcode must follow an instruction");
        return;
    }
    const uint32_t word = found->word;
    if ((word & mask) == (expected & mask) || (m_verifiedWordKnown && word == m_verifiedWord))
        return;
    Error(MSG_OPCODE_VERIFICATION,
          "Opcode value fails verification.\n   Expected: 0x%08X\n   Found:    0x%08X\n", expected, word);
    m_verifiedWord = word;
    m_verifiedWordKnown = true;
}

void Asm_Parse_Context::VerifyVersion(int32_t relationToken, int32_t versionToken, int32_t messageToken) {
    const std::string relation = TokenText(relationToken);
    const std::string version = TokenText(versionToken);
    const std::string message = TokenText(messageToken);
    int major = 0;
    int minor = 0;
    char letter = 0;
    // All three parts are required, as in "2.10C"; "2.10" yields two and is refused.
    if (std::sscanf(version.c_str(), "%d.%d%c", &major, &minor, &letter) != 3) {
        Error(MSG_VERSION, "Ill-Formed version string");
        return;
    }
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    // The sign of order says whether the assembler is newer or older than the version named, and a
    // lower part counts only when the higher ones are equal. An assembler at 2.9 checked against
    // "2.10C" gives 9 - 10 = -1, so LT and LE hold.
    int order = ASM_VERSION_MAJOR - major;
    if (order == 0)
        order = ASM_VERSION_MINOR - minor;
    if (order == 0)
        order = ASM_BUILD - letter;
    bool holds = false;
    if (Text::CompareNoCase(relation.c_str(), "GE") == 0)
        holds = order >= 0;
    else if (Text::CompareNoCase(relation.c_str(), "GT") == 0)
        holds = order > 0;
    else if (Text::CompareNoCase(relation.c_str(), "EQ") == 0)
        holds = order == 0;
    else if (Text::CompareNoCase(relation.c_str(), "LE") == 0)
        holds = order <= 0;
    else if (Text::CompareNoCase(relation.c_str(), "LT") == 0)
        holds = order < 0;
    if (!holds)
        Error(MSG_VERSION, "%s", message.c_str());
}

void Asm_Parse_Context::VerifySlide(int32_t formatToken, uint32_t expected, uint32_t mask, uint32_t combine) {
    const int32_t format = TheETpuTables().FormatByName(TokenText(formatToken).c_str());
    if (format < 0 || format >= kETpuFormatCount) {
        Error(MSG_SLIDE_DATA, "Invalid #pragma verify_slide data");
        return;
    }
    // Data after a checked instruction starts the next set.
    if (m_slideChecked)
        ResetSlideTable();
    m_slides[static_cast<size_t>(format)] = {format, expected, mask, combine};
    m_slideData = true;
    if (m_helper.verbosity >= 6) {
        ETpuOpcode op;
        op.CrackOpcode(expected, false);
        m_helper.Printf("%s  0x%08X  0x%08X  0x%08X      %s\n", TheETpuTables().LookupFormatStr(format),
                        expected, mask, combine, Fields(op).c_str());
    }
}

void Asm_Parse_Context::CheckSlide(const ETpuOpcode& opcode) {
    if (!m_slideData || m_slideChecked)
        return;
    m_slideChecked = true;
    if (VerifySlide(opcode) != 0)
        Error(MSG_SLIDE_FAILS, "Verify Slide Fails");
}

// Checks in two stages. The instruction is slid into the format of each plain entry, one whose
// combine word is 0xFFFFFFFF, and the resulting word is then slid or combined into each entry in
// use. With two plain entries and one combine entry that makes two first slides and, if these
// pass, six second steps. Returns 1 if anything failed, after trying the rest.
int32_t Asm_Parse_Context::VerifySlide(const ETpuOpcode& opcode) {
    const ETpuTables& t = TheETpuTables();
    const bool verbose = m_helper.verbosity >= 6;
    uint32_t word = 0;
    if (etpu_fit::FitCracked(opcode, word) != 0)
        TheScreen().FatalInternalError(
            "Unable to crack a previously-fitted opcode\nETpuOpcode::VerifySlide();", "");
    ETpuOpcode reference;
    // The reference is cracked from the fitted word, so that the later comparison sets one cracked
    // opcode against another.
    Crack(reference, word, "Unable to crack a previously-fitted opcode\nETpuOpcode::VerifySlide();");
    t.LookupFormatStrMini(t.FormatOfOpcode(word));
    if (verbose)
        m_helper.Printf("Original:  %s\n", Fields(reference).c_str());
    const ETpuSymbolRef* label = opcode.GetFieldSymbol(EIF_BAF_13_0);
    // A format is reached from several others; this keeps its slide mismatch from being printed
    // for each of them.
    bool reported[kETpuFormatCount] = {};
    bool failed = false;

    for (const Slide_Entry& from : m_slides) {
        if (from.format == kUnused || from.combine != 0xFFFFFFFFu)
            continue;
        ETpuOpcode slid;
        Crack(slid, word, "Unable to crack a previously-fitted opcode\nETpuOpcode::VerifySlide();");
        ForceFormat(slid, from.format);
        CopyBranchLabel(slid, label);
        uint32_t w = 0;
        if (!FitWord(slid, w)) {
            m_helper.Printf("Unable to fit into format \"%s\"\n", t.LookupFormatStrMini(from.format));
            failed = true;
            continue;
        }
        // A mismatch skips the second stage, which would otherwise start from a wrong word.
        if ((w & from.mask) != (from.expected & from.mask)) {
            if (!reported[from.format]) {
                m_helper.Printf(kFailureBlock, kSlideMismatch, t.LookupFormatStr(from.format), from.expected,
                                w);
                reported[from.format] = true;
                failed = true;
            }
            continue;
        }
        ETpuOpcode again;
        Crack(again, w, "Unable to crack a previously-slid opcode\nETpuOpcode::VerifySlide();");
        // A word can match under its mask and still have lost a field, so the fields present are
        // compared as well.
        if (!SameFieldsSet(reference, again)) {
            m_helper.Printf(
                "------------------------------------------------------------\n    %s  %s\n    %s\n    %s\n",
                "Fields Mismatch, Verify Slide", t.LookupFormatStr(from.format), Fields(reference).c_str(),
                Fields(again).c_str());
            failed = true;
            continue;
        }
        // The entry the word came from takes part too, so sliding into the same format must also
        // work.
        for (const Slide_Entry& to : m_slides) {
            if (to.format == kUnused)
                continue;
            const char* fromName = t.LookupFormatStr(from.format);
            const char* toName = t.LookupFormatStr(to.format);
            if (to.combine != 0xFFFFFFFFu) {
                ETpuOpcode first;
                Crack(first, w,
                      "Unable to crack a previously-slid opcode for combining\nETpuOpcode::VerifySlide();");
                ETpuOpcode second;
                Crack(second, to.combine,
                      "Unable to crack the starting point opcode\nIn some un-quiscable "
                      "opcode\nETpuOpcode::VerifySlide();");
                ForceFormat(first, to.format);
                if (etpu_fit::CombineCracked(second, first) != 0) {
                    m_helper.Printf(
                        "FAILED COMBINE from format \"%s\" to format \"%s\"\n   COMBINE1  Fields: %s\n   "
                        "COMBINE2  Fields: %s\n",
                        fromName, toName, Fields(first).c_str(), Fields(second).c_str());
                    failed = true;
                    continue;
                }
                uint32_t combined = 0;
                if (!FitWord(first, combined)) {
                    m_helper.Printf("FAILED COMBINE-FIT from format \"%s\" to format \"%s\"\n", fromName,
                                    toName);
                    failed = true;
                    continue;
                }
                if ((combined & to.mask) != (to.expected & to.mask)) {
                    m_helper.Printf(kFailureBlock, kCombineMismatch, toName, to.expected, combined);
                    failed = true;
                    continue;
                }
                if (verbose)
                    m_helper.Printf("  pass combine from format \"%s\" to format \"%s\"\n", fromName, toName);
                continue;
            }
            ETpuOpcode next;
            Crack(next, w, "Unable to crack a previously-slid opcode\nETpuOpcode::VerifySlide();");
            ForceFormat(next, to.format);
            CopyBranchLabel(next, label);
            uint32_t nextWord = 0;
            if (!FitWord(next, nextWord)) {
                m_helper.Printf("FAILED slide from format \"%s\" to format \"%s\"\n", fromName, toName);
                failed = true;
                continue;
            }
            if (!reported[to.format] && (nextWord & to.mask) != (to.expected & to.mask)) {
                m_helper.Printf(kFailureBlock, kSlideMismatch, toName, to.expected, nextWord);
                reported[to.format] = true;
                failed = true;
                continue;
            }
            if (verbose)
                m_helper.Printf("  pass  slide  from format \"%s\" to format \"%s\"\n", fromName, toName);
        }
    }
    return failed ? 1 : 0;
}

// Builds test code from the slide data: two fixed instructions, then for each unmasked entry a
// branch to the given label followed by an instruction completed with the entry's expected word.
void Asm_Parse_Context::IterativeSlideTest(int32_t labelToken) {
    if (!m_slideData) {
        Error(MSG_ITERATIVE_WITHOUT_DATA, "Iterative Slide Test can only be called following an iteration");
        return;
    }
    const std::string label = TokenText(labelToken);
    // The generated code is no instruction of the slide data.
    m_slideChecked = true;
    // Copied first: the generated statements complete as instructions of their own.
    const std::array<Slide_Entry, kETpuFormatCount> entries = m_slides;
    ClearStatement();
    SetValue(EIV_RD_DISPATCH_JUMP);
    CompleteInstruction(false, 0);

    ClearStatement();
    SetValue(EIV_ABS_P_31_24);
    SetValue(EIV_ALU_ADD);
    SetValue(EIV_ABD_P_31_24);
    // A field already set firmly is kept and reported; a soft one may be overwritten.
    if (m_opcode.HasField(EIF_BBS) && !m_opcode.Slot(EIF_BBS).soft)
        UnnumberedError("The sub-instruction field has already been set");
    else {
        const char* message = nullptr;
        if (m_opcode.SetFieldValueAndConst(EIV_BBS_IMM, 2, message) != 0)
            UnnumberedError(message ? message : "Constant exceeds maximum allowed by field");
    }
    CompleteInstruction(false, 0);

    for (const Slide_Entry& e : entries) {
        if (e.format == kUnused)
            continue;
        // The whole expected word goes into the code, so all its bits must be specified; a masked
        // entry is reported and the others go on.
        if (e.mask != 0xFFFFFFFFu) {
            Error(MSG_ITERATIVE_MASKED, "The iterative test can only be used on non-masked opcodes");
            continue;
        }
        ClearStatement();
        SetValue(EIV_BCC_FALSE);
        SetValue(EIV_BCF_FALSE);
        SetValue(EIV_JC_GOTO);
        SetValue(EIV_FLS_NO_FLUSH);
        SetBranchLabel(label, false);
        CompleteInstruction(false, 0);
        CompleteInstruction(true, e.expected);
    }
}
