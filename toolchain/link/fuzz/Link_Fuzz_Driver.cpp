// Runs the linker's fuzz target without libFuzzer: over every file of a corpus folder, then over random
// inputs built from whole directives, the object format's words and its lexical pieces. Fails on a
// crash (the sanitizers abort) or on an end of the process that is not the fatal hook's.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "common/Corpus_Files.h"
#include "toolchain/asm/eao/Eao_Format.h"

// Declared by hand because no libFuzzer header or runtime is used here. The definition in
// Link_Fuzz.cpp must keep this exact signature: with C linkage, the linker would not notice a
// difference.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Picks are independent, so openers such as .def or .region often arrive without their closers, or
// in the wrong order. The last row joins a complete entry from .defentry to .endentry, because
// separate picks would seldom line up those seven directives.
constexpr const char* kDirectives[] = {
    ".file \"a.sta\";",
    ".file \"src/b.sta\", 1;",
    ".compdir \"C:\\work\\\";",
    ".compdir \"/p/\";",
    ".line 3;",
    ".producer ZELT_asm;",
    ".producer ZELT_cc;",
    ".version 2, 22, B;",
    ".target ETPU1;",
    ".StripDebugInfo;",
    ".def f;",
    ".def;",
    ".tag f;",
    ".bf;",
    ".ef;",
    ".bb;",
    ".eb;",
    ".endef;",
    ".scl 6;",
    ".scl 5;",
    ".type -14;",
    ".sameChanFrameBase;",
    ".opstart 0x4FFFFFFF;",
    ".opforceopcode 0x12345678;",
    ".opforceformat F1;",
    ".oplabel BAF, _GLOBAL, L, 0;",
    ".opend;",
    ".breakable;",
    ".region atomic, G;",
    ".region coherentRam, C;",
    ".region saveStackFrame, S;",
    ".region odd, U;",
    ".endregion G;",
    ".endregion C;",
    ".endregion S;",
    ".endregion U;",
    ".dtstart T, L, 1;",
    ".dtdst A, 0;",
    ".dtendlabels;",
    ".dtendjumps;",
    ".optVerifyBegin;",
    ".optVerifyEnd 1, 2;",
    ".optDisable 0x8469;",
    ".optDisStart;",
    ".defentry;",
    ".ettype standard;",
    ".ettable NOTABLENAME;",
    ".etpuclass NOCLASSNAME;",
    ".etlabel _C_OV613E_T_;",
    ".index 0;",
    ".index 40;",
    ".etpreload hi;",
    ".etmatch enabled;",
    ".etcfsr 3;",
    ".endentry;",
    ".pragmawrite a, (x);\n",
    ".init 1, 2, 3;",
    ".dim 4;",
    ".initsymref s, 1;",
    ".initSizeOffsetRef 1, 2, s, 3;",
    ".forceWCTL F, 1, 2;",
    ".verifyWCTL C, T, 3, 4;",
    ".loopIterationsWCTL 5;",
    ".verifyCodeSize f, 9;",
    ".pragmaautodeftext \"a\\n\";",
    ".pragmaautodefmacro \"N\", \"1\";",
    ".userThreadLabel C, T;",
    ".defentry; .ettype standard; .ettable T; .etpuclass C; .etlabel _C_OV613E_T_; .index 40; .endentry;",
};

// Through a const char* the "\0" row reads as an empty string; the generator below turns it back
// into one NUL byte.
constexpr const char* kPieces[] = {
    " ",  "\t", "\n",   "\r\n", "\r", ";", ",",    "//",     "/*", "*/",   "\"",
    "\\", "0x", "0x1F", "-5",   "12", "/", "name", "a/b\\c", "\0", "\x80",
};

// The size is passed explicitly, since an input may hold NUL bytes in its middle.
void Run(const std::string& input) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

} // namespace

int main(int argc, char** argv) {
    return RunCorpusAndRandomInputs(argc, argv, 20261217u, Run, [](std::mt19937& random) {
        std::string input;
        // Between 0 and 59 pieces, so an empty input is among the cases.
        const int32_t pieces = static_cast<int32_t>(random() % 60);
        for (int32_t p = 0; p < pieces; ++p) {
            // Of eight values, 0 to 4 give a whole directive on its own line, 5 a dotted format
            // word, 6 one arbitrary byte and 7 a lexical piece.
            const uint32_t pick = random() % 8;
            if (pick < 5) {
                input += kDirectives[random() % (sizeof kDirectives / sizeof kDirectives[0])];
                input += '\n';
            } else if (pick == 5) {
                // No space, semicolon or newline follows the word, so the next piece runs straight
                // into it.
                input += '.';
                input += Eao_Format::Word(static_cast<Eao_Word>(random() % EAO_WORD_COUNT)).text;
            } else if (pick == 6) {
                input.push_back(static_cast<char>(random() & 0xFF));
            } else {
                const char* piece = kPieces[random() % (sizeof kPieces / sizeof kPieces[0])];
                input += *piece ? std::string(piece) : std::string(1, '\0');
            }
        }
        return input;
    });
}
