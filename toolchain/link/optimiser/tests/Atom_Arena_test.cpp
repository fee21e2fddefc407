// The arena that holds a link's atoms and their records: every atom it made is destroyed once with what
// it owns, records given back come back cleared, and the address checker still catches a read of an
// atom that is gone, past the end of one, of a path record removed or of a record given back.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "toolchain/link/optimiser/Atom.h"
#include "toolchain/link/optimiser/Atom_Arena.h"

namespace {

Resource_Record Flags(uint8_t read, uint8_t write, uint8_t busy) {
    Resource_Record r;
    r.read = read;
    r.write = write;
    r.busy = busy;
    return r;
}

// Atoms over several blocks, each owning what only its destructor frees: a text too long for the string
// itself, path records, variable records. A missed or second destruction shows as a leak or a double free.
TEST(AtomArena, AtomsOverManyBlocksAreDestroyedOnceWithWhatTheyOwn) {
    auto arena = std::make_unique<Atom_Arena>();
    const std::string name = "a source file name far too long for the string's own room ";
    std::vector<Atom*> atoms;
    for (int32_t i = 0; i < 3000; ++i) {
        Atom* a = arena->NewAtom();
        a->srcFile = name + std::to_string(i);
        if (!atoms.empty())
            Atom::AddPath(EP_NEXT, atoms.back(), a, 1, nullptr);
        if (i % 3 == 0)
            a->SetVarRecord(i % Atom::kRamWords, i % Atom::kVarRecordsPerWord, Flags(1, 0, 1));
        atoms.push_back(a);
    }
    ASSERT_EQ(arena->AtomCount(), atoms.size());
    // Made one after another, atoms lie side by side: a walk in the order they were made reads memory in
    // order. The first block holds over a hundred.
    const auto address = [&](size_t i) { return reinterpret_cast<uintptr_t>(atoms[i]); };
    const uintptr_t stride = address(1) - address(0);
    EXPECT_GE(stride, sizeof(Atom));
    for (size_t i = 1; i < 100; ++i)
        EXPECT_EQ(address(i) - address(i - 1), stride) << i;
    for (size_t i = 0; i < atoms.size(); ++i) {
        EXPECT_EQ(atoms[i]->srcFile.substr(name.size()), std::to_string(i));
        EXPECT_EQ(atoms[i]
                      ->GetVarRecord(static_cast<int32_t>(i) % Atom::kRamWords,
                                     static_cast<int32_t>(i) % Atom::kVarRecordsPerWord)
                      .busy,
                  i % 3 == 0 ? 1 : 0)
            << i;
    }
    arena.reset();
}

TEST(AtomArena, VariableRecordsGivenBackComeBackCleared) {
    Atom_Arena arena;
    Atom* a = arena.NewAtom();
    Atom* b = arena.NewAtom();
    const Atom blank;
    struct Case {
        int32_t word, index;
    };
    const Case marks[] = {{0, 0}, {7, 3}, {255, 5}};
    for (const Case& c : marks)
        a->SetVarRecord(c.word, c.index, Flags(1, 1, 1));
    // Copying an atom without records gives a's back (the access flags and the busy plane); b then gets
    // that memory for marks of its own.
    a->CopyVarStates(blank);
    b->SetVarRecord(100, 2, Flags(0, 1, 1));
    for (const Case& c : marks) {
        const Resource_Record r = b->GetVarRecord(c.word, c.index);
        EXPECT_EQ(r.read + r.write + r.busy + r.readUnused + r.writeUnused, 0) << c.word << ' ' << c.index;
        EXPECT_EQ(a->GetVarRecord(c.word, c.index).read, 0) << c.word;
    }
    EXPECT_EQ(b->GetVarRecord(100, 2).write, 1);
    EXPECT_EQ(b->GetVarRecord(100, 2).busy, 1);
    // A copy onto an atom of the arena takes records of its own.
    a->CopyVarStates(*b);
    b->SetVarRecord(100, 2, Flags(0, 0, 0));
    EXPECT_EQ(a->GetVarRecord(100, 2).write, 1);
    EXPECT_EQ(a->GetVarRecord(100, 2).busy, 1);
    EXPECT_EQ(b->GetVarRecord(100, 2).write + b->GetVarRecord(100, 2).busy, 0);
}

#if defined(__SANITIZE_ADDRESS__)
TEST(AtomArenaDeathTest, TheAddressCheckerCatchesReadsOfWhatIsGone) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        void (*read)();
        const char* report;
    };
    const Case cases[] = {
        {"an atom after its arena",
         [] {
             Atom* a = nullptr;
             {
                 Atom_Arena arena;
                 a = arena.NewAtom();
             }
             static_cast<void>(*static_cast<volatile int32_t*>(&a->atomNumber));
         },
         "heap-use-after-free"},
        {"past the end of an atom",
         [] {
             Atom_Arena arena;
             Atom* a = arena.NewAtom();
             arena.NewAtom();
             static_cast<void>(*(reinterpret_cast<volatile char*>(a) + sizeof(Atom)));
         },
         "use-after-poison"},
        {"a path record removed",
         [] {
             Atom_Arena arena;
             Atom* from = arena.NewAtom();
             Atom* to = arena.NewAtom();
             Atom::AddPath(EP_NEXT, from, to, 1, nullptr);
             const ExePath* path = from->OutPaths();
             Atom::RemoveRoute(to, from);
             static_cast<void>(*static_cast<const volatile int32_t*>(&path->pathSteps));
         },
         "use-after-poison"},
        {"a record given back",
         [] {
             Atom_Arena arena;
             void* record = arena.TakeRecord(192);
             arena.GiveBackRecord(record, 192);
             static_cast<void>(*(static_cast<volatile char*>(record) + 100));
         },
         "use-after-poison"},
    };
    for (const Case& c : cases)
        EXPECT_DEATH(c.read(), c.report) << c.name;
}
#endif

} // namespace
