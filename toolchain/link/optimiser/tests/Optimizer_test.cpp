// The link-time operations that build the chain, the preload atoms, placement in code memory and the
// queries on positions and regions.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/etpu/ETpuTables.h"
#include "toolchain/link/Link_Process.h"
#include "toolchain/link/optimiser/tests/Atom_Chain_Support.h"

namespace {

using atom_test::Chain_Test;
using atom_test::Object_Opcode;

// These tests drive the optimizer's link-time calls directly and check the atoms they leave in the
// chain. The order of calls is the order of the chain, so labels, region tags and loop counts must
// be added before the opcodes they apply to. Placement then walks the finished chain and writes
// each opcode's code address, which the label lookup reports back. Region, preload and loop
// queries work from an atom's position between its neighbours. The string below assembles to six
// opcodes, the most that a placement case uses.
constexpr const char* kSix =
    "    nop;;\n    alu a = a + 1;;\n    alu a = b;;\n    nop;;\n    alu a = a + 1;;\n"
    "    seq end;;\n";

// Keeps the order of the atoms passed in, so a whole placement can be compared with one list of
// addresses.
std::vector<int32_t> Addresses(const std::vector<Atom*>& atoms) {
    std::vector<int32_t> out;
    for (const Atom* a : atoms)
        out.push_back(a->codeAddr);
    return out;
}

// Regions close in the reverse of the order they opened, and each close is given only a name. The
// kind of end tag must therefore come from the open tag: closing "V" yields AT_VOLATILE_END
// because "V" was opened with AT_VOLATILE_START.
TEST_F(Chain_Test, EachLinkTimeOperationAppendsItsAtom) {
    optimizer->AddTagAtomLinkTime("a.eao", AT_NEW_UNIT);
    optimizer->AddLabelAtomLinkTime(200, "Start", "t.sta", 3);
    AddOpcodes("    alu a = a + 1;;\n");
    optimizer->AddLoopIterationsLinkTime("t.sta", 7, 9);
    optimizer->OpenSaveRestoreRegionLinkTime("R", 2, 1);
    optimizer->OpenTaggedRegionLinkTime("C", AT_COHERENT_START, "t.sta", 10);
    optimizer->OpenTaggedRegionLinkTime("V", AT_VOLATILE_START, "t.sta", 11);
    optimizer->OpenTaggedRegionLinkTime("U", AT_UNKNOWN_REGION_START, "t.sta", 12);
    optimizer->CloseTaggedRegionLinkTime("U");
    optimizer->CloseTaggedRegionLinkTime("V");
    optimizer->CloseTaggedRegionLinkTime("C");
    optimizer->CloseTaggedRegionLinkTime("R");
    optimizer->AddOptVerifyEndLinkTime("t.sta", 13, 3, 2);
    struct Expected {
        int32_t kind;
        int32_t type;
        std::string text;
        int32_t line;
    };
    // One row for each call above, in call order. A line of -3 marks an atom whose call was given
    // no source line, which includes the closing tags. The iteration count 7 shows up twice, as
    // the tag text "7" here and as the number in loopIterations.
    const Expected expected[] = {
        {ATOM_TAG, AT_NEW_UNIT, "a.eao", -3},        {ATOM_TAG, AT_CODE_LABEL, "", 3},
        {ATOM_OPCODE, AT_INVALID, "", -3},           {ATOM_TAG, AT_LOOP_ITERATIONS, "7", 9},
        {ATOM_TAG, AT_SAVE_RESTORE_REGION, "R", -3}, {ATOM_TAG, AT_COHERENT_START, "C", 10},
        {ATOM_TAG, AT_VOLATILE_START, "V", 11},      {ATOM_TAG, AT_UNKNOWN_REGION_START, "U", 12},
        {ATOM_TAG, AT_UNKNOWN_REGION_END, "U", -3},  {ATOM_TAG, AT_VOLATILE_END, "V", -3},
        {ATOM_TAG, AT_COHERENT_END, "C", -3},        {ATOM_TAG, AT_SAVE_RESTORE_REGION, "R", -3},
        {ATOM_TAG, AT_VERIFY_END, "", 13},
    };
    const std::vector<Atom*> chain = Chain();
    // Stops the test on a wrong length, since the loop and the fixed indices after it read both
    // lists by position.
    ASSERT_EQ(chain.size(), std::size(expected));
    for (size_t i = 0; i < chain.size(); ++i) {
        EXPECT_EQ(chain[i]->atomKind, expected[i].kind) << i;
        EXPECT_EQ(chain[i]->atomType, expected[i].type) << i;
        EXPECT_EQ(chain[i]->tagText, expected[i].text) << i;
        EXPECT_EQ(chain[i]->srcLine, expected[i].line) << i;
        // The back links must mirror the forward order, and the first atom has none.
        EXPECT_EQ(chain[i]->prev, i > 0 ? chain[i - 1] : nullptr);
    }
    EXPECT_EQ(chain[1]->labelName, "Start");
    EXPECT_EQ(chain[1]->labelType, 200);
    EXPECT_EQ(chain[3]->loopIterations, 7);
    // A save/restore region's close takes the open tag's type and save/restore.
    EXPECT_EQ(chain[4]->regionOpenClose, 1);
    // The two save/restore tags share one atom type, so only this field tells the open (1) from
    // the close (2).
    EXPECT_EQ(chain[11]->regionOpenClose, 2);
    EXPECT_EQ(chain[11]->regionType, 2);
    EXPECT_EQ(chain[11]->regionSaveOrRestore, 1);
    EXPECT_EQ(chain[12]->verifyCountPre, 3);
    EXPECT_EQ(chain[12]->verifyCountPost, 2);

    // Two different failures: a name with no open tag, and then a name that is found but whose
    // type, AT_BLOCK_START, has no matching end.
    EXPECT_FATAL(optimizer->CloseTaggedRegionLinkTime("never"),
                 "closing a tagged region that was never opened???");
    optimizer->AddTagAtomLinkTime("B", AT_BLOCK_START);
    EXPECT_FATAL(optimizer->CloseTaggedRegionLinkTime("B"),
                 "Unknown tag type, Optimizer::CloseTaggedRegionLinkTime()");
}

// The call acts on the last opcode, so an empty chain is fatal instead of returning an error. The
// order matters afterwards: the unknown name has to be tried while the format is still unset,
// because a successful call fills the field for good.
TEST_F(Chain_Test, ForcingTheFormatOfTheLastOpcode) {
    const char* message = nullptr;
    EXPECT_FATAL(optimizer->ForceFormatLinkTime(message, "FormatB5"),
                 "unable to find last opcode ForceFormatLinkTime()");
    AddOpcodes("    alu a = a + 1;;\n");
    const ETpuTables& tables = TheETpuTables();
    EXPECT_EQ(optimizer->ForceFormatLinkTime(message, "NoSuchFormat"), 1);
    // An unknown format name is reported by the return value alone and leaves the message
    // untouched; a field that is already set gives both.
    EXPECT_EQ(message, nullptr);
    EXPECT_EQ(optimizer->ForceFormatLinkTime(message, "FormatB5"), 0);
    // The opcode stores the index of the format in the tables, not its name.
    EXPECT_EQ(optimizer->Last()->opcode->RawValue(EIF_FORMAT_FORCED),
              static_cast<uint32_t>(tables.FormatByName("FormatB5")));
    EXPECT_EQ(optimizer->ForceFormatLinkTime(message, "FormatA1"), 1);
    EXPECT_STREQ(message, "The sub-instruction field has already been set");
}

// The group name is taken from the reader and goes to the last opcode only, so the first nop keeps
// an empty name. A second assignment to the same opcode is fatal, even with the same name.
TEST_F(Chain_Test, AtomicGroupNamesAndProducerIds) {
    AddOpcodes("    nop;;\n");
    optimizer->reader.atomicRegionName = "Atomic1";
    AddOpcodes("    alu a = b;;\n");
    Atom* named = optimizer->Last();
    EXPECT_EQ(optimizer->AssignAtomicGroupName(), 0);
    EXPECT_EQ(named->atomicGroupName, "Atomic1");
    EXPECT_EQ(optimizer->First()->atomicGroupName, "");
    EXPECT_FATAL(optimizer->AssignAtomicGroupName(),
                 "Cannot assign an atomic group name that has already been assigned");

    struct Case {
        int32_t id;
        bool unit;
        int32_t result; // -1 fatal
    };
    // Ids 0 and 4 lie just outside the accepted range and are fatal, while 1 and 3 are its ends.
    // Id 2 is tried on an empty chain, where there is no unit to carry it, and returns 1.
    const Case cases[] = {{0, true, -1}, {4, true, -1}, {2, false, 1}, {3, true, 0}, {1, true, 0}};
    for (const Case& c : cases) {
        // A fresh chain for each case keeps an id set by one case from affecting the next.
        optimizer = std::make_unique<Optimizer>(linker, settings);
        if (c.unit) {
            optimizer->AddTagAtomLinkTime("a.eao", AT_NEW_UNIT);
            AddOpcodes("    nop;;\n");
        }
        if (c.result < 0) {
            EXPECT_FATAL(optimizer->SetUnitProducerId(c.id), "Invalid ZELT Producer ID") << c.id;
            continue;
        }
        EXPECT_EQ(optimizer->SetUnitProducerId(c.id), c.result) << c.id;
        if (c.unit) {
            // The id is stored on the new-unit tag, which is the first atom here, and not on the
            // opcode.
            EXPECT_EQ(optimizer->First()->producerId, c.id);
        }
    }
}

// All cases work on one chain, so their order matters: each row lists what has piled up before the
// label so far. The two failing calls leave the chain as it was. Preload 3 adds a HI atom and its
// spacer, and repeating it adds nothing. Preload 0 then puts a LO pair ahead of the HI pair, and
// preload 1 finds LO already there.
TEST_F(Chain_Test, PreloadAtomsBeforeAThreadLabel) {
    optimizer->AddTagAtomLinkTime("a.eao", AT_NEW_UNIT);
    optimizer->AddLabelAtomLinkTime(0, "_Cam_OV613E_Start_", "t.sta", 3);
    Atom* label = optimizer->Last();
    AddOpcodes("    nop;;\n");
    struct Case {
        const char* label;
        const char* entry;
        int32_t preload;
        int32_t result;
        std::vector<std::string> before; // the texts of the atoms before the label, from the first
    };
    const Case cases[] = {
        {"", "Cam", 3, 1, {"New Translation Unit:  a.eao"}},
        {"Missing", "Cam", 3, 1, {"New Translation Unit:  a.eao"}},
        // A mangled label names its class: the entry's own name is not used.
        {"_Cam_OV613E_Start_", "Other", 3, 0, {"New Translation Unit:  a.eao", "Cam:  Preload=HI", "&nbsp;"}},
        {"_Cam_OV613E_Start_", "cam", 3, 0, {"New Translation Unit:  a.eao", "Cam:  Preload=HI", "&nbsp;"}},
        {"_Cam_OV613E_Start_",
         "Cam",
         0,
         0,
         {"New Translation Unit:  a.eao", "Cam:  Preload=LO", "&nbsp;", "Cam:  Preload=HI", "&nbsp;"}},
        {"_Cam_OV613E_Start_",
         "Cam",
         1,
         0,
         {"New Translation Unit:  a.eao", "Cam:  Preload=LO", "&nbsp;", "Cam:  Preload=HI", "&nbsp;"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(optimizer->AddPreloadAtom(c.label, c.entry, c.preload, true), c.result)
            << c.label << c.entry;
        std::vector<std::string> before;
        // Insertion happens in front of the label atom, so the pointer taken earlier stays a valid
        // end for this walk.
        for (Atom* a = optimizer->First(); a != label; a = a->next)
            before.push_back(a->GetText(settings));
        EXPECT_EQ(before, c.before) << c.label << " " << c.entry << " " << c.preload;
    }
    EXPECT_TRUE(label->IsThreadStart());
    // The LO atom keeps the value that created it: 0, not the 1 of the later call that reused it.
    EXPECT_EQ(optimizer->First()->next->entryPreload, 0);
    // Numbered now: the preload atom and its spacer take the next two numbers.
    EXPECT_EQ(optimizer->First()->next->next->atomNumber, optimizer->First()->next->atomNumber + 1);
}

// Opcodes take four bytes each, and the chain may be split only at a breakable tag. With no room
// at 0x800 it slides down to end at the size: four opcodes and a size of 0x808 start at 0x808 -
// 0x10 = 0x7F8. Five opcodes and a size of 0x810 would start at 0x7FC, below the area's stop of
// 0x800, which is the error.
TEST_F(Chain_Test, LocatePlacesTheChainAroundTheEntryArea) {
    struct Case {
        const char* what;
        std::vector<bool> breakable; // before each opcode
        size_t opcodes;
        // The stop and the size are exclusive: an opcode may sit at areaStop itself, and the last
        // one may end exactly at size.
        uint32_t base, areaStart, areaStop, size;
        std::vector<int32_t> expected;
        bool error;
    };
    const std::vector<bool> none(6, false);
    const std::vector<bool> all(6, true);
    // In the split cases the upper part must fit between the area's stop and the size. With a size
    // of 0x50 four opcodes fill 0x40 to 0x50 and two stay at 0 and 4. With 0x4C the same four
    // would start at 0x3C, inside the area, so the case fails.
    const Case cases[] = {
        {"start 0, above the entry area", none, 4, 0, 0, 0x40, 0x4000, {0x800, 0x804, 0x808, 0x80C}, false},
        {"start 0, ends exactly at the size",
         none,
         4,
         0,
         0,
         0x40,
         0x808,
         {0x7F8, 0x7FC, 0x800, 0x804},
         false},
        {"start 0, fills to the size", none, 4, 0, 0, 0x800, 0x810, {0x800, 0x804, 0x808, 0x80C}, false},
        {"start 0, one opcode more", none, 5, 0, 0, 0x800, 0x810, {0x7FC, 0x800, 0x804, 0x808, 0x80C}, true},
        {"below the base", all, 6, 0x10, 0x0C, 0x40, 0x1000, {0, 4, 8, 0x80C, 0x810, 0x814}, false},
        {"below the area", all, 6, 0x10, 0x0C, 0x40, 0x50, {0, 4, 0x40, 0x44, 0x48, 0x4C}, false},
        {"the end of the chain", none, 6, 0x100, 0x100, 0x140, 0x1000, {0, 4, 8, 12, 16, 20}, false},
        {"too large in two parts", all, 6, 0x10, 0x0C, 0x40, 0x4C, {0, 4, 0x3C, 0x40, 0x44, 0x48}, true},
    };
    const std::vector<Object_Opcode> words = Opcodes(kSix);
    ASSERT_EQ(words.size(), 6u);
    for (const Case& c : cases) {
        optimizer = std::make_unique<Optimizer>(linker, settings);
        console.clear();
        std::vector<Atom*> ops;
        for (size_t i = 0; i < c.opcodes; ++i) {
            // The tag goes in front of its opcode, making the gap before that opcode a permitted
            // split. Cases using "none" stay in one piece.
            if (c.breakable[i])
                optimizer->AddTagAtomLinkTime(nullptr, AT_BREAKABLE);
            optimizer->AddOpcodeAtomLinkTime(words[i].word, "S", "t.sta", words[i].line, false);
            ops.push_back(optimizer->Last());
        }
        optimizer->AddTagAtomLinkTime(nullptr, AT_END_UNIT);
        // Starts at -1 to show that the count is written, which holds for failed placements too.
        int32_t count = -1;
        EXPECT_EQ(optimizer->Locate(c.base, c.areaStart, c.areaStop, c.size, count), c.error ? 1 : 0)
            << c.what;
        EXPECT_EQ(count, static_cast<int32_t>(c.opcodes)) << c.what;
        // Addresses are assigned even when the placement fails, so the error cases list them as
        // well.
        EXPECT_EQ(Addresses(ops), c.expected) << c.what;
        const std::vector<int32_t> ids = link_test::MessageIds(console);
        EXPECT_EQ(ids, c.error ? std::vector<int32_t>{55208} : std::vector<int32_t>{}) << c.what << console;
        if (c.error) {
            char size[16];
            std::snprintf(size, sizeof size, "(0x%X)", c.size);
            EXPECT_NE(console.find(size), std::string::npos) << console;
        }
    }
    int32_t count = 0;
    EXPECT_FATAL(optimizer->Locate(0, 0, 0x7F8, 0x4000, count),
                 "Invalid entryStopAddr passed to Optimizer::Locate()");
}

// Here the start is given, and the four opcodes follow it without a gap. A start of 0x1F0 ends
// exactly at 0x200 and fits; 0x1F4 ends at 0x204 and gives 55208. A needed start above the code
// start gives 61408, and a non-zero base gives 19979. The checks are independent, so the last case
// reports all three in that order, yet still returns 1.
TEST_F(Chain_Test, LocateWithAnImportedCodFile) {
    struct Case {
        uint32_t codeStart, neededStart;
        bool nonZeroBase;
        uint32_t size;
        std::vector<int32_t> ids;
    };
    const Case cases[] = {
        {0x100, 0x100, false, 0x200, {}},    {0x100, 0x104, false, 0x200, {61408}},
        {0x100, 0x80, true, 0x200, {19979}}, {0x1F4, 0x80, false, 0x200, {55208}},
        {0x1F0, 0x80, false, 0x200, {}},     {0x1F4, 0x1F8, true, 0x200, {19979, 61408, 55208}},
    };
    // One chain serves all the cases, since each call overwrites the addresses of the one before.
    const std::vector<Atom*> ops = AddOpcodes("    nop;;\n    alu a = b;;\n    nop;;\n    seq end;;\n");
    for (const Case& c : cases) {
        console.clear();
        int32_t count = -1;
        EXPECT_EQ(optimizer->LocateWithCodImport(c.codeStart, c.neededStart, c.nonZeroBase, c.size, count),
                  c.ids.empty() ? 0 : 1);
        EXPECT_EQ(count, 4);
        EXPECT_EQ(link_test::MessageIds(console), c.ids) << console;
        const int32_t s = static_cast<int32_t>(c.codeStart);
        EXPECT_EQ(Addresses(ops), (std::vector<int32_t>{s, s + 4, s + 8, s + 12}));
    }
    console.clear();
    int32_t count = -1;
    optimizer->LocateWithCodImport(0x100, 0x120, false, 0x200, count);
    EXPECT_NE(console.find("address 0x120.  Look into"), std::string::npos) << console;
    EXPECT_NE(console.find("#pragma memory ORG @ 0x120;"), std::string::npos) << console;
}

// The linker finds labels through its pointer to the process's chain. Of two labels with the same
// name the first in the chain wins, and names must match in full and in case.
TEST_F(Chain_Test, LabelPositionsThroughTheLinker) {
    Link_Process process;
    Optimizer& chain = process.optimizer;
    EXPECT_EQ(process.linker.chain, &chain);
    chain.AddLabelAtomLinkTime(0, "Start", "a.sta", 4);
    chain.AddLabelAtomLinkTime(0, "Start", "b.sta", 8);
    chain.AddLabelAtomLinkTime(0, "Startx", "c.sta", 9);
    for (const Object_Opcode& op : Opcodes("    nop;;\n"))
        chain.AddOpcodeAtomLinkTime(op.word, "", "t.sta", op.line, false);
    int32_t count = 0;
    chain.Locate(0, 0, 0x40, 0x4000, count);
    int32_t line = 0;
    int32_t address = 0;
    File_Name file;
    ASSERT_EQ(process.linker.FindLabelSrcPos(line, "Start", address, file), 0);
    EXPECT_EQ(line, 4);
    // Labels take up no code space, so the label reports the address of the nop that follows it.
    EXPECT_EQ(address, 0x800);
    EXPECT_STREQ(file.path(), "a.sta");
    EXPECT_EQ(process.linker.FindLabelSrcPos(line, "start", address, file), 1);
    // A failed lookup resets the line to -3 and does not leave the 4 found before.
    EXPECT_EQ(line, -3);
    chain.AddTagAtomLinkTime("F", AT_FUNCTION_START);
    // Set by hand because the call that adds a tag takes no source line.
    chain.Last()->srcLine = 12;
    EXPECT_EQ(chain.FindTagSrcPos(AT_FUNCTION_START, line, "F"), 0);
    EXPECT_EQ(line, 12);
    EXPECT_EQ(chain.FindTagSrcPos(AT_FUNCTION_START, line, "f"), 1);
}

// The chain grows through the test, and each block queries the atoms it has just added. A coherent
// pair is only the first two opcodes after the coherent start; the third is still in the region
// but no longer in the pair.
TEST_F(Chain_Test, RegionQueries) {
    optimizer->AddTagAtomLinkTime("a.eao", AT_NEW_UNIT);
    optimizer->OpenTaggedRegionLinkTime("C", AT_COHERENT_START, "t.sta", 1);
    const std::vector<Atom*> ops = AddOpcodes("    nop;;\n    alu a = b;;\n    nop;;\n");
    optimizer->CloseTaggedRegionLinkTime("C");
    EXPECT_TRUE(optimizer->IsInCoherentPair(ops[0]));
    EXPECT_TRUE(optimizer->IsInCoherentPair(ops[1]));
    EXPECT_FALSE(optimizer->IsInCoherentPair(ops[2]));
    EXPECT_TRUE(optimizer->IsInCoherentRegion(ops[2]));
    EXPECT_FALSE(optimizer->IsInVolatileRegion(ops[2]));
    EXPECT_FATAL(optimizer->IsInCoherentPair(optimizer->First()),
                 "Not a sub-instruction passed to the function");

    optimizer->OpenSaveRestoreRegionLinkTime("R", 1, 2);
    Atom* open = optimizer->Last();
    const std::vector<Atom*> inside = AddOpcodes("    nop;;\n");
    optimizer->CloseTaggedRegionLinkTime("R");
    Atom* close = optimizer->Last();
    const std::vector<Atom*> after = AddOpcodes("    nop;;\n");
    const Atom* c = nullptr;
    const Atom* o = nullptr;
    // The bounds are found from an opcode inside and also from either tag itself. The closing tag
    // is returned in the first output and the opening one in the second.
    for (const Atom* a : {static_cast<const Atom*>(inside[0]), static_cast<const Atom*>(open),
                          static_cast<const Atom*>(close)}) {
        ASSERT_EQ(optimizer->FindRegionBounds(a, c, o), 0);
        EXPECT_EQ(c, close);
        EXPECT_EQ(o, open);
    }
    EXPECT_TRUE(optimizer->IsInRarRestoreRegion(inside[0]));
    EXPECT_TRUE(optimizer->IsRestoreRegionOfType(inside[0], 1));
    // The type compared is the first number given on opening (1), not the second (2).
    EXPECT_FALSE(optimizer->IsRestoreRegionOfType(inside[0], 2));
    EXPECT_FALSE(optimizer->IsInRarRestoreRegion(after[0]));
    EXPECT_FALSE(optimizer->IsInCoherentRegion(inside[0]));

    // Loop iterations bind to the first join that asks.
    optimizer->AddLoopIterationsLinkTime("t.sta", 5, 20);
    const std::vector<Atom*> loop = AddOpcodes("    nop;;\n    nop;;\n    nop;;\n");
    // Steps back from the last nop over the other two and the iterations tag to the opcode before
    // the loop. With the jump back from the third nop, the first one has two incoming paths and is
    // a join. The doubled path to the second nop makes that a join as well.
    Atom::AddPath(EP_NEXT, optimizer->Last()->prev->prev->prev->prev, loop[0], 1, nullptr);
    Atom::AddPath(EP_GOTO, loop[2], loop[0], 1, nullptr);
    Atom::AddPath(EP_NEXT, loop[0], loop[1], 1, nullptr);
    Atom::AddPath(EP_GOTO, loop[0], loop[1], 1, nullptr);
    int32_t count = 0;
    ASSERT_EQ(optimizer->GetLoopIterations(loop[0], count), 0);
    EXPECT_EQ(count, 5);
    // Asking again from the same join gives the same count, so the binding is kept and not used
    // up.
    ASSERT_EQ(optimizer->GetLoopIterations(loop[0], count), 0);
    count = -1;
    EXPECT_EQ(optimizer->GetLoopIterations(loop[1], count), 1);
    // The other join gets nothing, and its output variable is left alone.
    EXPECT_EQ(count, -1);
}

} // namespace
