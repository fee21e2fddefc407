// The preload choice on threads the assembler writes, entered by the entries of an entry table as the
// link enters them: the preload each open preload atom gets and the preload of every entry; then the
// ELF's entry words and the simulator runs of a program whose entries leave the preload open.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/debuginfo/SymbolType.h"
#include "engine/etpu/ETpuDisAsm.h"
#include "engine/etpu/ETpuOpcode.h"
#include "toolchain/fitting/EntryTableZelt.h"
#include "toolchain/link/ETpuLinker.h"
#include "toolchain/link/optimiser/Optimizer.h"
#include "toolchain/link/optimiser/tests/Pathing_Support.h"
#include "toolchain/link/optimiser/tests/Sim_Check.h"

namespace {

using atom_test::Pathing_Test;

// The preload codes of an entry as the entry table keeps them.
constexpr int32_t kNone = 0;
constexpr int32_t kLo = ENTRY_PRELOAD_FIRST_PAIR;
constexpr int32_t kHi = ENTRY_PRELOAD_SECOND_PAIR;
constexpr int32_t kDontCare = 3;
// And as the preload atom keeps them.
constexpr int32_t kAtomLo = 2;
constexpr int32_t kAtomHi = 3;
constexpr int32_t kAtomDontCare = 1;
constexpr int32_t kAtomNone = 4;

constexpr int32_t kPreloadId = 0;

// Both pairs' every kind of read, so that either pair serves what is read of it.
constexpr const char* kReadHi =
    "    ram p31_0 = *((channel int32 *) 8);;\n    ram diob = *((channel int24 *) 13);;\n";

class Preload_Test : public Pathing_Test {
protected:
    void SetUp() override {
        Pathing_Test::SetUp();
        Declare("F", KIND_VOID); // a C function when its code is there
    }

    struct Thread {
        const char* label;
        std::vector<int32_t> entries; // the preload code of each of its entries
    };
    struct Case {
        const char* name;
        std::string source;
        std::vector<int32_t> entries;    // of thread T
        std::vector<int32_t> atoms;      // the preload atoms of T after the pass, in chain order
        std::vector<int32_t> afterwards; // the entries of T after the pass
        std::string function = "";       // the C function F
        bool disableUnit = false;
        bool region = false; // T's code in an optimisation-disable region
    };

    // A fresh chain of the source and the function, entered by the threads' entries as the link enters
    // them, prepared for the passes.
    void Prepare(const std::string& source, const std::vector<Thread>& threads, const std::string& function,
                 bool disableUnit, bool region) {
        optimizer = std::make_unique<Optimizer>(linker, settings);
        // The linker outlives the cases: each case's entries are a table of their own.
        m_table = "Table" + std::to_string(++m_cases);
        optimizer->AddTagAtomLinkTime("t.eao", AT_NEW_UNIT);
        if (disableUnit)
            optimizer->SetUnitOptDisableBit(kPreloadId);
        if (region)
            optimizer->AddTagAtomLinkTime(nullptr, AT_OPT_DISABLE_BEGIN);
        std::vector<Atom*> ops = Code(source);
        if (region)
            optimizer->AddTagAtomLinkTime(nullptr, AT_OPT_DISABLE_END);
        if (!function.empty()) {
            FnStart("F");
            for (Atom* a : Code(function))
                ops.push_back(a);
            FnEnd();
        }
        int32_t number = 0;
        for (const Thread& t : threads)
            for (int32_t code : t.entries) {
                int32_t id = 0;
                const char* text = nullptr;
                File_Name file;
                file.set("t.sta");
                ASSERT_EQ(linker.target.entryTables.AddItem("standard", "input", 3, m_table.c_str(), t.label,
                                                            number++, code, 1, file, 1, id, text, "C"),
                          0)
                    << text;
            }
        // The entry codes become the preload atoms' codes, as the link translates them.
        Entry_Record_Info info;
        for (int32_t counter = kEntryIteratorStart;
             linker.target.entryTables.GetNextEntryRecord(counter, info) == 0;) {
            if (m_table != info.tableName || info.thread == nullptr || *info.thread == '\0')
                continue;
            const int32_t atom = info.preload == kHi         ? kAtomHi
                                 : info.preload == kLo       ? kAtomLo
                                 : info.preload == kDontCare ? kAtomDontCare
                                                             : kAtomNone;
            ASSERT_EQ(optimizer->AddPreloadAtom(info.thread, info.className, atom, false), 0) << console;
        }
        for (Atom* a : ops)
            for (int32_t field : {EIF_AID_6_0, EIF_AID_7_0})
                if (a->opcode->HasField(field) && a->opcode->GetFieldSymbol(field) == nullptr)
                    a->opcode->SetFieldSymbol(field, std::make_unique<ETpuSymbolRef>(ETpuSymbolRef{
                                                         field == EIF_AID_6_0 ? "C" : "", "", 0}));
        ASSERT_EQ(optimizer->PrepareForAnalysis(), 0) << console;
        ASSERT_EQ(optimizer->RebuildResourceStates(), 0);
        ASSERT_EQ(optimizer->BuildResources(), 0);
    }
    // The preload codes of the thread's entries, in entry order.
    std::vector<int32_t> EntryCodes(const char* thread) const {
        std::vector<int32_t> out;
        Entry_Record_Info info;
        for (int32_t counter = kEntryIteratorStart;
             linker.target.entryTables.GetNextEntryRecord(counter, info) == 0;)
            if (m_table == info.tableName && info.thread != nullptr && std::string(info.thread) == thread)
                out.push_back(info.preload);
        return out;
    }
    // The codes of the preload atoms in front of the thread's label.
    std::vector<int32_t> AtomCodes(const char* thread) {
        std::vector<int32_t> out;
        const Atom* label = optimizer->FindLabelAtom(thread);
        EXPECT_NE(label, nullptr);
        for (const Atom* a = label ? label->prev : nullptr; a && (a->IsPreload() || a->IsTagOf(AT_SPACER));
             a = a->prev)
            if (a->IsPreload())
                out.insert(out.begin(), a->entryPreload);
        return out;
    }
    void RunCases(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // The entries of earlier cases are still there: each case's thread has a label of its own.
            const std::string label = "T" + std::to_string(m_cases);
            ASSERT_EQ(c.source.rfind("T:", 0), 0u);
            Prepare(label + c.source.substr(1), {{label.c_str(), c.entries}}, c.function, c.disableUnit,
                    c.region);
            if (HasFatalFailure())
                return;
            const std::vector<uint32_t> before = Words();
            EXPECT_EQ(optimizer->OptPreload(), 1);
            EXPECT_EQ(AtomCodes(label.c_str()), c.atoms);
            EXPECT_EQ(EntryCodes(label.c_str()), c.afterwards);
            EXPECT_EQ(Words(), before) << "no instruction changes";
        }
    }
    std::vector<uint32_t> Words() const {
        std::vector<uint32_t> out;
        const Atom* cursor = nullptr;
        uint32_t word = 0;
        int32_t addr = 0, line = 0;
        std::string file;
        while (optimizer->GetNextOpcodeInfo(cursor, word, addr, file, line) == 0)
            out.push_back(word);
        return out;
    }

    std::string m_table;
    int32_t m_cases = 0;
};

TEST_F(Preload_Test, TheOpenPreloadServesMoreKindsOfReads) {
    RunCases({
        {"word 2 by 32 bits and word 3 by 24 bits",
         std::string("T:  ") + kReadHi + "    seq end;;\n",
         {kDontCare},
         {kAtomHi},
         {kHi}},
        {"words 0 and 2 by 32 bits each: a tie",
         "T:  ram p31_0 = *((channel int32 *) 0);;\n    ram p31_0 = *((channel int32 *) 8);;\n    seq "
         "end;;\n",
         {kDontCare},
         {kAtomLo},
         {kLo}},
        {"nothing read", "T:  seq end;;\n", {kDontCare}, {kAtomLo}, {kLo}},
        {"every kind of the first pair against two of the second",
         "T:  ram p31_0 = *((channel int32 *) 0);;\n    ram p31_24 = *((channel int8 *) 0);;\n"
         "    ram p = *((channel int24 *) 1);;\n    ram diob = *((channel int24 *) 5);;\n" +
             std::string(kReadHi) + "    seq end;;\n",
         {kDontCare},
         {kAtomLo},
         {kLo}},
        {"8 and 24 bits of word 2",
         "T:  ram p31_24 = *((channel int8 *) 8);;\n    ram p = *((channel int24 *) 9);;\n"
         "    ram p = *((channel int24 *) 1);;\n    seq end;;\n",
         {kDontCare},
         {kAtomHi},
         {kHi}},
        // Each kind counts once, however often it is read.
        {"word 0 read three times against two kinds of word 2",
         "T:  ram p31_0 = *((channel int32 *) 0);;\n    ram p31_0 = *((channel int32 *) 0);;\n"
         "    ram p31_0 = *((channel int32 *) 0);;\n    ram p31_0 = *((channel int32 *) 8);;\n"
         "    ram p31_24 = *((channel int8 *) 8);;\n    seq end;;\n",
         {kDontCare},
         {kAtomHi},
         {kHi}},
        {"word 2 read three times against two kinds of word 0",
         "T:  ram p31_0 = *((channel int32 *) 8);;\n    ram p31_0 = *((channel int32 *) 8);;\n"
         "    ram p31_0 = *((channel int32 *) 8);;\n    ram p31_0 = *((channel int32 *) 0);;\n"
         "    ram p31_24 = *((channel int8 *) 0);;\n    seq end;;\n",
         {kDontCare},
         {kAtomLo},
         {kLo}},
        {"an entry without a choice",
         std::string("T:  ") + kReadHi + "    seq end;;\n",
         {kNone},
         {kAtomHi},
         {kHi}},
        {"two entries left open",
         std::string("T:  ") + kReadHi + "    seq end;;\n",
         {kDontCare, kDontCare},
         {kAtomHi},
         {kHi, kHi}},
    });
}

TEST_F(Preload_Test, OnlyReadsOfTheThreadsOwnFrameCount) {
    RunCases({
        {"after a write of chan",
         std::string("T:  alu chan = a;;\n") + kReadHi + "    seq end;;\n",
         {kDontCare},
         {kAtomLo},
         {kLo}},
        {"before a write of chan",
         std::string("T:  ") + kReadHi + "    alu chan = a;;\n    seq end;;\n",
         {kDontCare},
         {kAtomHi},
         {kHi}},
        {"on both ways of a fork after a write of chan",
         "T:  alu chan = a;;\n    seq if z==true then goto L, flush;;\n    ram p31_0 = *((channel int32 *) "
         "8);;\n"
         "    seq end;;\nL:  ram diob = *((channel int24 *) 13);;\n    ram p31_0 = *((channel int32 *) 8);;\n"
         "    seq end;;\n",
         {kDontCare},
         {kAtomLo},
         {kLo}},
        {"on both ways of a fork",
         "T:  seq if z==true then goto L, flush;;\n    ram p31_0 = *((channel int32 *) 8);;\n"
         "    seq end;;\nL:  ram diob = *((channel int24 *) 13);;\n    ram p31_0 = *((channel int32 *) 8);;\n"
         "    seq end;;\n",
         {kDontCare},
         {kAtomHi},
         {kHi}},
        {"after the join of a fork",
         "T:  seq if z==true then goto L, flush;;\n    alu b = a;;\nL:  " + std::string(kReadHi) +
             "    seq end;;\n",
         {kDontCare},
         {kAtomHi},
         {kHi}},
        {"in a called C function",
         "T:  seq call F, flush;;\n    seq end;;\n",
         {kDontCare},
         {kAtomLo},
         {kLo},
         std::string("F:  ") + kReadHi + "    seq return, flush;;\n"},
        // The callee may write chan, and the walk does not see into it.
        {"after a call",
         std::string("T:  seq call F, flush;;\n") + kReadHi + "    seq end;;\n",
         {kDontCare},
         {kAtomLo},
         {kLo},
         "F:  alu b = a;;\n    seq return, flush;;\n"},
        // A loop head is passed with nothing known of the ways still to come.
        {"inside a loop",
         std::string("T:  alu b = a;;\nL:  ") + kReadHi +
             "    alu b = b + 1, SampleFlags;;\n    seq if z==false then goto L, flush;;\n    seq end;;\n",
         {kDontCare},
         {kAtomLo},
         {kLo}},
    });
}

TEST_F(Preload_Test, AFixedOrProtectedPreloadStays) {
    const std::string hi = std::string("T:  ") + kReadHi + "    seq end;;\n";
    const std::string lo = "T:  ram p31_0 = *((channel int32 *) 0);;\n    seq end;;\n";
    RunCases({
        {"an entry with lo", hi, {kLo}, {kAtomLo}, {kLo}},
        {"an entry with hi", lo, {kHi}, {kAtomHi}, {kHi}},
        {"the unit disables it", hi, {kDontCare}, {kAtomDontCare}, {kDontCare}, "", true},
        {"an optimisation-disable region", hi, {kDontCare}, {kAtomDontCare}, {kDontCare}, "", false, true},
        // The thread's label is a join of both preloads: the open one cannot choose for the other.
        {"a hi and an open entry", hi, {kDontCare, kHi}, {kAtomHi, kAtomDontCare}, {kDontCare, kHi}},
        // An open entry shares the preload atom of a "lo" entry (a HI preload has one of its own).
        {"a lo and an open entry", lo, {kLo, kNone}, {kAtomLo}, {kLo, kNone}},
        {"an open and a lo entry", hi, {kDontCare, kLo}, {kAtomDontCare}, {kDontCare, kLo}},
    });
}

// The entries of a thread are its own by the exact label: a thread whose label differs only in case
// keeps the choice made for it.
TEST_F(Preload_Test, EachThreadsEntriesGetItsOwnChoice) {
    Prepare(std::string("T:  ") + kReadHi +
                "    seq end;;\nt:  ram p31_0 = *((channel int32 *) 0);;\n    seq end;;\n",
            {{"T", {kDontCare, kDontCare}}, {"t", {kDontCare}}}, "", false, false);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(optimizer->OptPreload(), 1);
    EXPECT_EQ(AtomCodes("T"), (std::vector<int32_t>{kAtomHi}));
    EXPECT_EQ(EntryCodes("T"), (std::vector<int32_t>{kHi, kHi}));
    EXPECT_EQ(AtomCodes("t"), (std::vector<int32_t>{kAtomLo}));
    EXPECT_EQ(EntryCodes("t"), (std::vector<int32_t>{kLo}));
}

// ---------------------------------------------------------------------------------------------------------
// The linked program.

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

sim_check::Sim_Case PreloadProgram() {
    return sim_check::ChannelProgram("preload", "preload.sta", 1);
}

class Preload_Program : public link_test::Link_Folder_Test {
protected:
    // The entry words of table 0 as the ELF loads them, linked with the options.
    std::vector<uint16_t> EntryWords(const std::vector<std::string>& options) {
        Write("t.sta", ReadFile(std::filesystem::path(VREX_SIMCHECK_DIR) / "preload.sta"));
        Run_Check(RunProgram(VREX_BIN_DIR "/ZELT_asm", {"t.sta", "-syntax=orv", "-verb=0", "-out=t.eao"}));
        std::vector<std::string> args = {"t.eao", "-out=t"};
        args.insert(args.end(), options.begin(), options.end());
        Run_Check(Link(args));
        // The entry words are the first 64 bytes of the segment loaded at address 0.
        const std::string elf = Read("t.elf");
        auto be = [&elf](size_t at, int32_t bytes) {
            uint32_t v = 0;
            for (int32_t i = 0; i < bytes && at + i < elf.size(); ++i)
                v = v << 8 | static_cast<uint8_t>(elf[at + i]);
            return v;
        };
        std::vector<uint16_t> words;
        const uint32_t phoff = be(0x1C, 4), phentsize = be(0x2A, 2), phnum = be(0x2C, 2);
        for (uint32_t i = 0; i < phnum && words.empty(); ++i) {
            const size_t ph = phoff + i * phentsize;
            if (be(ph, 4) != 1 || be(ph + 8, 4) != 0)
                continue;
            for (uint32_t e = 0; e < 32; ++e)
                words.push_back(static_cast<uint16_t>(be(be(ph + 4, 4) + 2 * e, 2)));
        }
        return words;
    }
    static void Run_Check(const link_test::Run_Result& run) { EXPECT_EQ(run.code, 0) << run.console; }
    static std::string Shown(uint16_t word, int32_t entry) {
        char text[256];
        EXPECT_EQ(ETpuOpcode::DisAsmEntryWord(word, entry, 0, text, sizeof text, ETT_STANDARD), 0);
        return text;
    }
};

// Entry 9 (host service request 7) starts Start, every other entry Match.
TEST_F(Preload_Program, EveryEntryOfADecidedThreadCarriesItsChoice) {
    const std::string hi = "p_31_0=*( (channel U32 *)  0x8), diob=*( (channel U24 *)  0xD)";
    const std::string lo = "p_31_0=*( (channel U32 *)  0x0), diob=*( (channel U24 *)  0x5)";
    struct Link_Case {
        const char* name;
        std::vector<std::string> options;
        bool matchHi; // Match's entries preload the second pair
    };
    const Link_Case cases[] = {
        {"the default link", {}, true},
        {"only the preload choice", {"-OptEn=8CDD"}, true},
        {"without optimisation", {"-opt-"}, false},
    };
    for (const Link_Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint16_t> words = EntryWords(c.options);
        ASSERT_EQ(words.size(), 32u);
        for (int32_t e = 0; e < 32; ++e) {
            SCOPED_TRACE(e);
            const std::string shown = Shown(words[e], e);
            const bool hiExpected = e != 9 && c.matchHi;
            EXPECT_EQ((words[e] & 0x8000u) != 0, hiExpected);
            EXPECT_NE(shown.find(hiExpected ? hi : lo), std::string::npos) << shown;
        }
    }
}

// With the second pair preloaded, register tracking drops Match's reads of it; the runs agree with the
// unoptimised one, where Match reads them all.
TEST(Preload_Simulated, ADecidedThreadRunsAlikeWithAndWithoutOptimisation) {
    const sim_check::Sim_Result r =
        sim_check::Check(PreloadProgram(), {sim_check::OnlyPass(0x8CDD, "Preload"), sim_check::Optimised()});
    EXPECT_EQ(r.faults, std::vector<std::string>{});
    ASSERT_EQ(r.runs.size(), 3u);
    const sim_check::Thread_Length* before = r.runs[0].Find("Pre::Match");
    const sim_check::Thread_Length* after = r.runs[2].Find("Pre::Match");
    ASSERT_NE(before, nullptr);
    ASSERT_NE(after, nullptr);
    EXPECT_TRUE(before->ran && after->ran);
    EXPECT_LT(after->rams, before->rams) << "the preload serves the reads of the second pair";
    EXPECT_EQ(r.runs[0].ram, r.runs[2].ram);
}

TEST(Preload_Simulated, TheCheckProgramsRunAlike) {
    for (const sim_check::Sim_Case& c : sim_check::Programs())
        EXPECT_EQ(sim_check::Check(c, {sim_check::OnlyPass(0x8CDD, "Preload")}).faults,
                  std::vector<std::string>{})
            << c.name;
}

} // namespace
