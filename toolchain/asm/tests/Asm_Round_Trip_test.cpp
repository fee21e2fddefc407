// The proof that ZELT_asm's words are right: statements of both syntaxes assembled by the built
// program, cracked and disassembled by the instruction model, and the disassembly assembled again.

#include <iostream>
#include <map>
#include <random>
#include <set>

#include "toolchain/asm/Asm_Parse_Context.h"
#include "toolchain/asm/tests/Asm_Alu_Rows.h"
#include "toolchain/asm/tests/Asm_Code_Support.h"
#include "toolchain/asm/tests/Asm_Test_Fixture.h"
#include "toolchain/fitting/ETpuFit.h"

namespace {

// A case ties three texts to one word: own and fs must assemble to the same word, fields is the
// text FieldTexts must give for it, and own, after Collapsed, is also the exact text DisAsmText
// must give. A change to the spelling of the disassembly therefore needs a change to own here.
struct Form {
    const char* own; // written as the disassembler writes it, with the label Lbl
    const char* fs;
    const char* fields; // the cracked word
};

// One statement per format that needs no ALU expression, and the RAM, semaphore and flow forms.
const Form kForms[] = {
    {"chan FutureOutputPin high on matchA, ActionUnitA: tcr2 >= match, capture tcr1;;",
     "CHAN FutureOutputPin high on matchA, tbsA: tcr2 >= match, capture tcr1.",
     "FormatC1: opacA=FutureOutputPin high on matchA, tbsA=ActionUnitA: tcr2 >= match, capture tcr1"},
    {"chan detectA = rising input pin edge, detectB = falling input pin edge;;",
     "chan detectA = low_high input pin edge, detectB = high_low input pin edge.",
     "FormatC2: IPACA=detectA = rising input pin edge, IPACB=detectB = falling input pin edge"},
    {"ram p_23_0 = *((engine int24 *) 0xD); chan set ChannelFlag0;;",
     "p_access_24 p = eng0xD; chan set flag0.",
     "FormatD0: AID[6:0]Engine=0x3, RW=Read from parameter RAM, PD=p parameter RAM access, RSIZ=int24, "
     "FLC=set "
     "ChannelFlag0"},
    {"ram p_31_0 = *((global int32 *) 0x14); chan set SvcdChan ChannelIntr;;",
     "p_access_32 p31_0 = sprm0x14; chan set SvcdChan cir.",
     "FormatD1: AID[7:0]=0x5, RW=Read from parameter RAM, PD=p parameter RAM access, RSIZ=int32, CIRC=set "
     "SvcdChan "
     "ChannelIntr"},
    {"ram *((channel int8 *) 0x24) = p_31_24; chan set SvcdChan ChannelIntr;;",
     "p_access_8 prm0x24 = p31_24; chan set SvcdChan cir.",
     "FormatD2: AID[6:0]=0x9, RW=Write to parameter RAM, PD=p parameter RAM access, RSIZ=int8, CIRC=set "
     "SvcdChan "
     "ChannelIntr"},
    {"ram *((int32 *) diob++) = p_31_0; chan set ChannelFlag1;;",
     "p_access_32 *((int32 *) diob++) = p31_0; chan set flag1.",
     "FormatD3: RW=Write to parameter RAM, PD=p parameter RAM access, RSIZ=int32, STC=By diob, diob post "
     "increment, "
     "FLC=set ChannelFlag1"},
    {"ram lock semaphore 2; chan set SvcdChan ChannelIntr;;", "lock_g2; chan set SvcdChan cir.",
     "FormatD4: FL=Lock a semaphore, SMPR=Lock semaphore 2, free all others, CIRC=set SvcdChan ChannelIntr"},
    {"ram p_31_0 = *((global int32 *) 0x14); chan DisableMatchTransitionServicing;;",
     "p_access_32 p31_0 = sprm0x14; disable_mtsr.",
     "FormatD5: AID[7:0]=0x5, RW=Read from parameter RAM, PD=p parameter RAM access, RSIZ=int32, "
     "MTD=DisableMatchTransitionServicing"},
    {"ram p_31_0 = *((channel int32 *) 0x24); chan DisableMatchTransitionServicing;;",
     "p_access_32 p31_0 = prm0x24; disable_mtsr.",
     "FormatD6: AID[6:0]=0x9, RW=Read from parameter RAM, PD=p parameter RAM access, RSIZ=int32, "
     "MTD=DisableMatchTransitionServicing"},
    {"ram p_31_0 = *((int32 *) --diob); chan DisableMatchTransitionServicing;;",
     "p_access_32 p31_0 = *((int32 *) --diob); disable_mtsr.",
     "FormatD7: RW=Read from parameter RAM, PD=p parameter RAM access, RSIZ=int32, STC=By diob, diob pre "
     "decrement, "
     "MTD=DisableMatchTransitionServicing"},
    {"ram free semaphore; chan DisableMatchTransitionServicing;;", "free_g; disable_mtsr.",
     "FormatD8: FL=Free a semaphore, SMPR=Lock semaphore 3, free all others, "
     "MTD=DisableMatchTransitionServicing"},
    {"ram p_23_0 = *((engine int24 *) 0xD); chan DisableMatchTransitionServicing;;",
     "p_access_24 p = eng13; disable_mtsr.",
     "FormatD9: AID[6:0]Engine=0x3, RW=Read from parameter RAM, PD=p parameter RAM access, RSIZ=int24, "
     "MTD=DisableMatchTransitionServicing"},
    {"ram p_23_0 = *((int24 *) diob); seq if z==true then goto Lbl, flush;;",
     "p_access_24 p = *((int24 *) diob); if z == true then jump Lbl, flush.",
     "FormatE1: RW=Read from parameter RAM, PD=p parameter RAM access, RSIZ=int24, STC=By diob, no diob "
     "change, "
     "BCC=z, BCF=true, JC=goto, BAF[13:0]=0x0, FLS=flush"},
    {"ram p_23_0 = *((channel int24 *) 0xD); seq if cFlag==false then call Lbl, no_flush;;",
     "p_access_24 p = prm0xD; if C==false then call Lbl, no_flush.",
     "FormatE2: AID[6:0]=0x3, RW=Read from parameter RAM, PD=p parameter RAM access, RSIZ=int24, BCC=cFlag, "
     "BCF=false, JC=call, BAF[13:0]=0x0, FLS=no_flush"},
    {"ram lock semaphore 3; seq if n==true then goto Lbl, flush;;",
     "lock_g3; IF n==TRUE THEN JUMP Lbl, FLUSH.",
     "FormatE3: FL=Lock a semaphore, SMPR=Lock semaphore 3, free all others, BCC=n, BCF=true, JC=goto, "
     "BAF[13:0]=0x0, FLS=flush"},
    {"#pragma format FormatE4\nseq if z==true then goto Lbl, flush;;",
     "#pragma format FormatE4\nif z==true then goto Lbl, flush.",
     "FormatE4: BCC=z, BCF=true, JC=goto, BAF[13:0]=0x0, FLS=flush"},
    {"ram p_31_0 = (int32) 0; chan clear ChannelFlag1;;", "p_access_32 p31_0 = (int32) 0; chan clear flag1.",
     "FormatD2: AID[6:0]=0x7F, RW=Read from parameter RAM, PD=p parameter RAM access, RSIZ=int32, ZRO=Use 0 "
     "instead "
     "of PRAM, FLC=clear ChannelFlag1"},
    {"ram *((channel int32 *) 0x1CC) = 0;;", "p_access_32 prm0x1CC = 0.",
     "FormatD2: AID[6:0]=0x73, RW=Write to parameter RAM, PD=diob parameter RAM access, RSIZ=int32, ZRO=Use "
     "0 "
     "instead of PRAM"},
    {"ram p_23_0 = (int24) 0, --diob; chan set SvcdChan DataTransferIntr;;",
     "p_access_24 p = (int24) 0, --diob; chan set SvcdChan dtr.",
     "FormatD3: RW=Read from parameter RAM, PD=p parameter RAM access, RSIZ=int24, ZRO=Use 0 instead of "
     "PRAM, STC=By "
     "diob, diob pre decrement, CIRC=set SvcdChan DataTransferIntr"},
    {"ram diob = *((channel int24 *) 0x79); chan clear MatchEnableLatches;;",
     "p_access_24 diob = prm0x79; clr_mrle.",
     "FormatD2: AID[6:0]=0x1E, RW=Read from parameter RAM, PD=diob parameter RAM access, RSIZ=int24, "
     "MRLE=clear "
     "MatchEnableLatches"},
    {"seq return, no_flush;;", "return; no_flush.", "FormatD3: FLS=no_flush, RD=return"},
    {"seq call ProgramCounter + p_31_24, flush;;", "dispatch_call; flush.",
     "FormatD3: FLS=flush, RD=dispatch call"},
    {"seq goto Lbl, flush;;", "jump Lbl, flush.",
     "FormatE1: BCC=false, BCF=false, JC=goto, BAF[13:0]=0x0, FLS=flush"},
    {"chan CurrentOutputPin = high, matchA = ertA, set MatchEnableLatchA, clear MatchRecognitionLatchB, "
     "matchB = ertB, "
     "set MatchEnableLatchB;;",
     "pin = high; write_mera; clr_mrlb; write_merb.",
     "FormatB7: PSC/PSCS=CurrentOutputPin = high, erwA=matchA = ertA, set MatchEnableLatchA, mrlB=clear "
     "MatchRecognitionLatchB, erwB=matchB = ertB, set MatchEnableLatchB"},
    {"seq end;;", "END.", "FormatB3: END=end"},
    {"nop;;", "nop.", "FormatC1: NOP=Force the proper NOP field"},
};

// The id of the first message of the statement, or 0 when it assembled.
int32_t AssembleInMemory(const std::string& text) {
    // Runs the scanner and parser inside the test process, so the sweeps can try thousands of
    // statements one by one without starting the program for each. All state is local to the call
    // except the target version set below.
    BisonHelper helper;
    helper.syntax = ASM_SYNTAX_ORV;
    // The empty console function swallows the messages, since a refused statement is an expected
    // outcome in the sweeps and would flood the test log.
    helper.SetConsole([](std::string_view) {});
    // Version 2 agrees with the -target=etpu2 that Assemble passes to the program, so a statement
    // is judged for the same target on both paths.
    etpu_fit::SetETpuVersion(2);
    Asm_Scanner scanner(helper);
    // The scanner is built on the helper and the helper then gets the scanner as its source of
    // positions, so this link can be made only once both exist, and it has to stand before Parse
    // runs.
    helper.SetPositionSource(&scanner);
    scanner.PushText(text, "s.sta");
    Asm_Parse_Context context(helper, scanner);
    context.Parse();
    // The error count decides, not the id: with no errors the result is 0 even if lastId was set.
    // When errors were counted but no id was recorded, -1 keeps the result nonzero, so a failure
    // cannot pass for success.
    return helper.errors == 0 ? 0 : helper.lastId != 0 ? helper.lastId : -1;
}

std::string Collapsed(std::string text) {
    const size_t pragma = text.find('\n');
    if (pragma != std::string::npos)
        text = text.substr(pragma + 1);
    std::string out;
    // A space is skipped when nothing has been written yet or the last character written is a
    // space, so leading spaces vanish and inner runs keep one. A single trailing space would stay.
    for (char c : text)
        if (!(c == ' ' && (out.empty() || out.back() == ' ')))
            out += c;
    size_t at;
    // The search starts from the beginning each time, and the loop ends because the replacement
    // text does not itself contain Lbl.
    while ((at = out.find("Lbl")) != std::string::npos)
        out.replace(at, 3, "addr_0x0");
    return out;
}

// Fixture that sends a whole source through the built program and returns the opcodes of its
// object file, in contrast to AssembleInMemory, which tells only whether a statement is accepted.
class Round_Trip : public Asm_Program_Test {
protected:
    // The words of a source; the run must succeed.
    std::vector<Asm_Object_Opcode> Assemble(const std::string& source, const char* syntax) {
        // Every call writes r.sta and reads r.eao under the same names, so the words of one run
        // must be taken before the next run starts. Returning them by value takes care of that.
        Write("r.sta", source);
        const Asm_Run run = RunArgs({std::string("-syntax=") + syntax, "-target=etpu2", "r.sta"});
        // EXPECT_EQ records a failed run but does not stop the test, which is why the callers
        // check the number of words with ASSERT_EQ before they index into them.
        EXPECT_EQ(run.code, 0) << run.console;
        return ObjectOpcodes(Read("r.eao"));
    }
};

// Three legs for each form: own and fs must give the same word, the word must crack and
// disassemble to the expected texts, and the disassembly must assemble to that word again. Unlike
// the sweeps, no other encoding is accepted here.
TEST_F(Round_Trip, EveryFormInBothSyntaxes) {
    std::string own, fs;
    for (const Form& f : kForms) {
        own += std::string(f.own) + "\n";
        fs += std::string(f.fs) + "\n";
    }
    const auto ownWords = Assemble(own, "orv");
    const auto fsWords = Assemble(fs, "fs");
    ASSERT_EQ(ownWords.size(), std::size(kForms));
    ASSERT_EQ(fsWords.size(), std::size(kForms));
    std::string again;
    // Follows the source line on which the statement of the current form stands, counted from 1,
    // to check the line numbers stored in the object.
    int32_t line = 1;
    for (size_t i = 0; i < std::size(kForms); ++i) {
        const Form& f = kForms[i];
        const uint32_t word = ownWords[i].word;
        SCOPED_TRACE(f.own);
        line += std::string(f.own).find('\n') != std::string::npos ? 1 : 0;
        EXPECT_EQ(ownWords[i].line, line);
        EXPECT_EQ(FieldTexts(word), f.fields);
        // The comparison is character for character, including case, spacing and the closing
        // semicolons.
        EXPECT_EQ(DisAsmText(word), Collapsed(f.own));
        EXPECT_EQ(fsWords[i].word, word) << f.fs;
        // A forced format comes back only with its pragma.
        const std::string own = f.own;
        again += (own.find('\n') != std::string::npos ? own.substr(0, own.find('\n') + 1) : "") +
                 DisAsmText(word) + "\n";
        ++line;
    }
    const auto reassembled = Assemble(again, "orv");
    ASSERT_EQ(reassembled.size(), ownWords.size());
    for (size_t i = 0; i < reassembled.size(); ++i)
        EXPECT_EQ(reassembled[i].word, ownWords[i].word) << DisAsmText(ownWords[i].word);
}

// Goes from word to text to word, the reverse of the table test. Random words are filtered down to
// 3000 that can be assembled again, then all are assembled in one run of the program and compared.
// The fixed seed makes each run draw the same words, so a failure can be repeated.
TEST_F(Round_Trip, SweepOfCrackedWords) {
    // Words of the formats without ALU; those whose disassembly names a reserved value or that the
    // fitting refuses cannot come back, and are counted apart.
    std::mt19937 random(38);
    std::vector<uint32_t> words;
    std::map<std::string, int32_t> cannot;
    while (words.size() < 3000) {
        const uint32_t w = static_cast<uint32_t>(random());
        const int32_t format = TheETpuTables().FormatOfOpcode(w);
        // The range test relies on the order of the format enumerators, with the ALU formats
        // before EFMT_C1. Words outside the range are passed over without being counted in cannot,
        // as they are not this test's subject.
        if (format < EFMT_C1 || format >= kETpuNoFormat)
            continue;
        const std::string text = DisAsmText(w);
        if (text.find("RESERVED") != std::string::npos) {
            ++cannot["a reserved value"];
            continue;
        }
        if (format == EFMT_F1) {
            ++cannot["FormatF1, which reads as nop"];
            continue;
        }
        // What the fitting's rules refuse (an end with a return or dispatch, a diob access of another
        // size than 24 bits, ...) cannot come back; anything else the grammar must take.
        const int32_t refusal = AssembleInMemory(text);
        // A syntax error means the disassembler wrote something the grammar does not take, so it
        // fails the test. The loop goes on to the next word, so one run can report several such
        // texts.
        if (refusal == ASM_MSG_SYNTAX_ERROR) {
            ADD_FAILURE() << std::hex << w << " " << text;
            continue;
        }
        // Any other refusal is tallied under its message number, which shows in the output how
        // many words each rule turned away.
        if (refusal != 0) {
            ++cannot["refused by the fitting with " + std::to_string(refusal)];
            continue;
        }
        // Only words whose text was accepted alone are kept. A single refused statement would make
        // the run over the joined source below report an error.
        words.push_back(w);
    }
    std::string source;
    for (uint32_t w : words)
        source += DisAsmText(w) + "\n";
    // One run takes all the statements, one per line, so back[i] answers words[i] once the sizes
    // are known to agree.
    const auto back = Assemble(source, "orv");
    ASSERT_EQ(back.size(), words.size());
    int32_t same = 0, alias = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        const uint32_t original = words[i];
        const uint32_t word = back[i].word;
        // The branch destination is the linker's: the object holds 0 and the label.
        ETpuOpcode cracked;
        cracked.CrackOpcode(original, false);
        // Clears the 14 destination bits so that a branch can be compared with the object word.
        // The position comes from the placements of the word's own format: with a shift of 4, for
        // example, the mask would clear bits 4 to 17. A format without this field leaves the word
        // whole.
        uint32_t withoutDestination = original;
        const ETpuFormatRow& row = TheETpuTables().FormatRow(TheETpuTables().FormatOfOpcode(original));
        for (const ETpuPlacement& p : row.placements)
            if (p.field == EIF_BAF_13_0)
                withoutDestination &= ~(0x3FFFu << p.shift);
        // Three outcomes: the same bits, different bits that disassemble alike when the
        // destination is left out, or a failure that prints both words with their texts. Several
        // encodings can stand for the same operations, so differing bits alone are no error.
        if (word == withoutDestination)
            ++same;
        else if (DisAsmNoDestination(word) == DisAsmNoDestination(original))
            ++alias; // another encoding of the same operations
        else
            ADD_FAILURE() << std::hex << original << " " << DisAsmText(original) << "\n -> " << word << " "
                          << DisAsmText(word);
    }
    std::cout << "same word " << same << ", another encoding of the same operations " << alias << "\n";
    for (const auto& [why, n] : cannot)
        std::cout << "cannot come back: " << why << " (" << n << ")\n";
    // Aliases do not fail the test, but at least one word has to come back bit for bit.
    EXPECT_GT(same, 0);
}

TEST_F(Round_Trip, SweepOfAluWords) {
    // Words of the formats with an ALU or MDU operation, every format from A1 to B7 alike: their
    // disassembly goes through the expression reduction and must come back as the same word, or as
    // another encoding with the same disassembly.
    std::mt19937 random(39);
    std::vector<uint32_t> words;
    std::map<std::string, int32_t> cannot;
    std::map<int32_t, int32_t> perFormat;
    // Bounds the search, because many draws are dropped here. Draws of other formats count as
    // tries too, so the loop may end with fewer than 3000 words; the check per format below then
    // shows whether the coverage is still sufficient.
    int32_t tries = 0;
    while (words.size() < 3000 && ++tries < 200000) {
        const uint32_t w = static_cast<uint32_t>(random());
        const int32_t format = TheETpuTables().FormatOfOpcode(w);
        if (format < EFMT_A1 || format > EFMT_B7)
            continue;
        const std::string text = DisAsmText(w);
        if (text.find("RESERVED") != std::string::npos || text.find("!!!") != std::string::npos ||
            text.find("???") != std::string::npos) {
            ++cannot["a reserved value"];
            continue;
        }
        const int32_t refusal = AssembleInMemory(text);
        // Some forms of the disassembly lose the word or are no expression: an inverted immediate with
        // carry reads "max", an immediate in a bit position or a fractional factor folds, "|a~b|",
        // "-p-1 * (1<<16)". An
        // immediate or inversion that fails is counted apart; a plain register form must come back.
        const bool lossy =
            text.find("max") != std::string::npos || text.find("~0x") != std::string::npos ||
            text.find("(1<<0x") != std::string::npos ||
            (text.find("0x") != std::string::npos && text.find(" * (1<<") != std::string::npos);
        // Marks texts with an immediate, an inversion or a shifted minus one. Unlike the lossy
        // forms these may come back, so they are dropped only if the assembler refuses them.
        const bool special = text.find("0x") != std::string::npos || text.find('~') != std::string::npos ||
                             text.find("-1 * (1<<") != std::string::npos;
        // A lossy text is dropped even when it assembles, since the result could be a different
        // word. A special text is dropped only for the two messages named here. So a text with
        // "max" and refusal 0 goes, while a text with "0x5" and refusal 0 is kept if it is not
        // lossy.
        if (lossy || (special && (refusal == ASM_MSG_ALU_UNRESOLVED || refusal == ASM_MSG_SYNTAX_ERROR))) {
            ++cannot[lossy ? "a form that loses its immediate"
                           : "an immediate or inverted form no row takes"];
            continue;
        }
        // Only texts that are neither lossy nor special get here with these messages, that is,
        // plain register forms, and for them a refusal is a failure.
        if (refusal == ASM_MSG_SYNTAX_ERROR || refusal == ASM_MSG_ALU_UNRESOLVED) {
            ADD_FAILURE() << std::hex << w << " " << FieldTexts(w) << "\n  " << text << " -> " << std::dec
                          << refusal;
            continue;
        }
        if (refusal != 0) {
            ++cannot["refused with " + std::to_string(refusal)];
            continue;
        }
        // Counted only after all filters, so the number stands for words that really take the
        // round trip and not for words merely drawn.
        ++perFormat[format];
        words.push_back(w);
    }
    // Every format from A1 to B7 needs at least one kept word. Indexing the map gives 0 for a
    // format that was never counted, so a missing format fails here under its name.
    for (int32_t f = EFMT_A1; f <= EFMT_B7; ++f)
        EXPECT_GT(perFormat[f], 0) << TheETpuTables().FormatRow(f).name;
    std::string source;
    for (uint32_t w : words)
        source += DisAsmText(w) + "\n";
    const auto back = Assemble(source, "orv");
    ASSERT_EQ(back.size(), words.size());
    int32_t same = 0, alias = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        const uint32_t original = words[i];
        const uint32_t word = back[i].word;
        // The destination is masked as in SweepOfCrackedWords, by the placements of the original
        // word's format, before the exact comparison.
        uint32_t withoutDestination = original;
        const ETpuFormatRow& row = TheETpuTables().FormatRow(TheETpuTables().FormatOfOpcode(original));
        for (const ETpuPlacement& p : row.placements)
            if (p.field == EIF_BAF_13_0)
                withoutDestination &= ~(0x3FFFu << p.shift);
        // The same three outcomes as in the other sweep: equal bits, equal disassembly without
        // destination, or a failure.
        if (word == withoutDestination)
            ++same;
        else if (DisAsmNoDestination(word) == DisAsmNoDestination(original))
            ++alias;
        else
            ADD_FAILURE() << std::hex << original << " " << DisAsmText(original) << "\n -> " << word << " "
                          << DisAsmText(word);
    }
    std::cout << "ALU words: same word " << same << ", another encoding of the same operations " << alias
              << "\n";
    for (const auto& [why, n] : cannot)
        std::cout << "cannot come back: " << why << " (" << n << ")\n";
    EXPECT_GT(same, 0);
}

// The value text of a cracked field, or "" when the word has none; an immediate as "0x%X".
std::string CrackedText(const ETpuOpcode& op, int32_t field) {
    // A nonzero result of GetFieldValue means the word has no value for the field, which becomes
    // the empty text, so callers can compare without a separate test.
    int32_t value = 0;
    if (op.GetFieldValue(field, value) != 0)
        return "";
    // For an immediate B operand the cracked value says only that it is one; the number itself is
    // in the raw field. A raw value of 18 gives "0x12". The buffer of 16 holds the longest case,
    // two characters of prefix, eight digits and the terminator.
    if (field == EIF_BBS && value == EIV_BBS_IMM) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%X", op.RawValue(EIF_BBS));
        return text;
    }
    const char* text = TheETpuTables().ValueText(value);
    // A std::string must not be built from a null pointer, so a value without text becomes the
    // empty text.
    return text ? text : "";
}

// SweepOfCrackedWords sets FormatF1 words aside because they read as nop, so this is where the
// format is covered, from a word given directly instead of through its disassembly.
TEST_F(Round_Trip, FormatF1OnlyByItsWord) {
    // F1 holds reserved bits alone: no statement asks for it, a forced word keeps it.
    const auto words = Assemble("ForceOpcode(0xE010001C);;\n", "orv");
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].word, 0xE010001Cu);
    EXPECT_EQ(FormatName(words[0].word), "FormatF1");
}

// Takes each row of kRows as a statement. Refused rows must give exactly their listed message in
// memory; the others are assembled in one run, their cracked fields are compared with the row, and
// their disassembly is assembled once more. The three tables below hold the exceptions and are
// keyed by the exact expression text of the row, spaces included.
TEST_F(Round_Trip, EveryAluPatternRow) {
    // Rows whose shape the fitting refuses as an instruction, with its message: a signed MDU operation
    // takes the B operand plain or negated, an unsigned one never inverted; the bit exchange ignores
    // the carry in; the absolute value takes no B register.
    const std::map<std::string, int32_t> refused = {
        {"diob * ((s8) sr + 1)", 65213},
        {"diob * ((s8) -sr-1)", 65213},
        {"diob * ((s16) sr + 1)", 65213},
        {"diob * ((s16) -sr-1)", 65213},
        {"diob * ((s24) sr + 1)", 65213},
        {"diob * ((s24) -sr-1)", 65213},
        {"diob * ((u8) -sr-1)", 11723},
        {"diob * ((u8) -sr)", 11723},
        {"diob * ((u16) -sr-1)", 11723},
        {"diob * ((u16) -sr)", 11723},
        {"diob * ((u24) -sr-1)", 11723},
        {"diob * ((u24) -sr)", 11723},
        {"diob * ((s8) -sr * (1<<16))", 11723},
        {"diob * ((u8) -sr * (1<<16))", 11723},
        {"diob * ((s16) -sr * 256)", 11723},
        {"diob * ((u16) -sr * 256)", 11723},
        {"diob.bit(sr + 1)", 29882},
        {"|diob + sr|", 46014},
    };
    // Rows whose carry and inversion the repairs before the fit take apart: a carry into an absent B
    // operand becomes the immediate 1, the inverted carried max folds into the immediate, and a shift
    // by a register keeps only the inversion.
    const std::set<std::string> repaired = {
        "diob + 1",
        "diob * ((s16) 256)",
        "diob * ((u16) 256)",
        "diob - max + cFlag",
        "diob << (2^^(sr+1))",
        "diob >> (2^^(sr+1))",
        "diob >>R (2^^(sr+1))",
    };
    // The disassembly of a shift by an inverted register reads as the plain form.
    const std::map<std::string, std::string> readsAs = {
        {"diob << (2^^(~sr+1))", "diob << (2^^(sr+1))"},
        {"diob >> (2^^(~sr+1))", "diob >> (2^^(sr+1))"},
        {"diob >>R (2^^(~sr+1))", "diob >>R (2^^(sr+1))"},
    };
    std::string source;
    // Refused rows yield no word, so this maps a word's index back to its row. If kRows[2] were
    // the first one refused, rows would begin 0, 1, 3 and words[2] would belong to kRows[3].
    std::vector<size_t> rows;
    for (size_t i = 0; i < std::size(kRows); ++i) {
        const Row_Case& r = kRows[i];
        const std::string alu = r.alu;
        // An operation with a multiplication sign anywhere, or whose name begins with Div or MAC,
        // gets mac as its destination, and the rest get a. Calling rfind with position 0 tests for
        // a prefix.
        const bool mdu =
            alu.find('*') != std::string::npos || alu.rfind("Div", 0) == 0 || alu.rfind("MAC", 0) == 0;
        const std::string statement = std::string("alu ") + (mdu ? "mac" : "a") + " = " + r.expression + ";;";
        const auto refusal = refused.find(r.expression);
        if (refusal != refused.end()) {
            EXPECT_EQ(AssembleInMemory(statement), refusal->second) << statement;
            continue;
        }
        source += statement + "\n";
        rows.push_back(i);
    }
    const auto words = Assemble(source, "orv");
    ASSERT_EQ(words.size(), rows.size());
    // Keeps the word of every assembled row by its expression, because the last loop may need the
    // word of another row than the one it is checking.
    std::map<std::string, uint32_t> wordOf;
    std::string again;
    for (size_t k = 0; k < rows.size(); ++k) {
        const Row_Case& r = kRows[rows[k]];
        const uint32_t word = words[k].word;
        wordOf[r.expression] = word;
        SCOPED_TRACE(std::string(r.expression) + " -> " + FieldTexts(word));
        ETpuOpcode op;
        op.CrackOpcode(word, false);
        EXPECT_EQ(CrackedText(op, EIF_ALU), r.alu);
        // An empty abs in the row makes no claim about the field, so it is not compared.
        if (*r.abs) {
            EXPECT_EQ(CrackedText(op, EIF_ABS), r.abs);
        }
        // An empty bbs is likewise skipped, and so is one that starts with 0; for those rows the
        // immediate itself is not compared here.
        if (*r.bbs && r.bbs[0] != '0') {
            EXPECT_EQ(CrackedText(op, EIF_BBS), r.bbs);
        }
        // For a repaired row both carry in and inversion are expected to be off, whatever the row
        // says. The remaining fields of such a row are still checked.
        const bool repairs = repaired.count(r.expression) != 0;
        EXPECT_EQ(op.HasValue(EIV_CIN_1), r.cin && !repairs);
        EXPECT_EQ(op.HasValue(EIV_BINV_INVERTED), r.binv && !repairs);
        // Both size flags are checked for each row: "8" demands the first and forbids the second,
        // "16" the reverse, and any other text forbids both.
        EXPECT_EQ(op.HasValue(EIV_ASCE_SIZE8), std::string(r.asce) == "8");
        EXPECT_EQ(op.HasValue(EIV_ASCE_SIZE16), std::string(r.asce) == "16");
        EXPECT_EQ(op.HasValue(EIV_SEXT_SIGNED), std::string(r.sext) == "s");
        again += DisAsmText(word) + "\n";
    }
    const auto back = Assemble(again, "orv");
    ASSERT_EQ(back.size(), words.size());
    for (size_t k = 0; k < back.size(); ++k) {
        const std::string expression = kRows[rows[k]].expression;
        const auto plain = readsAs.find(expression);
        // A row normally has to return its own word. A row in readsAs must return the word of the
        // plain form it reads as, so that form has to be an assembled row of kRows; otherwise the
        // lookup would add a 0 and expect that.
        const uint32_t expected = plain == readsAs.end() ? words[k].word : wordOf[plain->second];
        EXPECT_EQ(back[k].word, expected) << expression << ": " << DisAsmText(words[k].word);
    }
}

} // namespace
