/*
 * Checks how one opcode word becomes a short, rank-ordered list of sub-instruction ids together
 * with its decoded addresses and destination register. Words are given raw or built from a
 * mnemonic, CrackOpcode fills an entry for core C1, and the result is compared member by member.
 * Later tests cover cracking over an existing entry and the list itself: insertion, removal,
 * overflow and ids without a rank.
 */
#include "engine/mc33816/isa/Spd816Encoder.h"
#include "engine/mc33816/tests/Mc33816Fixture.h"

#include <initializer_list>
#include <vector>

namespace mc33816_test {
namespace {

class Crack : public Mc33816Chip {
protected:
    void SetUp() override {
        Mc33816Chip::SetUp();
        BuildChip();
        c1 = &Core("C1");
    }
    static std::vector<int32_t> Ids(const Mc33816Opcode& entry) {
        std::vector<int32_t> out;
        for (int32_t n = 0; n < entry.list.Size(); ++n) {
            out.push_back(entry.list[n]);
        }
        return out;
    }
    Mc33816SimTarget* c1 = nullptr;
};

TEST_F(Crack, OpcodesBecomeRankedListsAndDecodedAddresses) {
    // Must be a reference, because the cases compare register addresses: with a copy, &r.r[4]
    // would differ from the pointer the entry holds.
    auto& r = c1->R();
    struct Case {
        const char* what;
        uint16_t opcode;
        int32_t address;
        std::vector<int32_t> ids;
        int32_t destination, data;
        uint16_t* destinationRegister;
        uint8_t offsetMode;
    };
    // Addresses advance by two per word. A relative offset is a signed five-bit word count: 0x1F
    // is -1, so 0x010 gives 0x00E, and 0x0F gives 0x010 + 2 * 15 = 0x02E. ldjr1 does not depend on
    // its own address: 0x3FF * 2 = 0x7FE. load doubles its operand likewise, 0x21 to 0x42. An
    // unknown or unloaded word cracks to a single id that stands for that condition.
    const Case cases[] = {
        {"unloaded", 0x1401, 0x020, {SI_UNLOADED_CODE}, -1, -1, nullptr, 0},
        {"all ones is cwer back one word", 0xFFFF, 0x040, {SI_CWER}, 0x03E, -1, nullptr, 0},
        {"no row", 0x1400, 0x020, {SI_UNKNOWN_OPCODE}, -1, -1, nullptr, 0},
        {"jmpr back", Op("jmpr", {0x1F}), 0x010, {SI_JMPR}, 0x00E, -1, nullptr, 0},
        {"jmpr forward", Op("jmpr", {0x0F}), 0x010, {SI_JMPR}, 0x02E, -1, nullptr, 0},
        {"ldjr1 top", Op("ldjr1", {0x3FF}), 0x100, {SI_LDJR1}, 0x7FE, -1, nullptr, 0},
        {"swap r3", Op("swap", {3}), 0, {SI_READ_OP1 + 3, SI_SWAP, SI_WRITE_RESULT + 3}, -1, -1, nullptr, 0},
        {"add r1 r2 r4",
         Op("add", {1, 2, 4}),
         0,
         {SI_READ_OP1 + 1, SI_READ_OP2 + 2, SI_ADD, SI_WRITE_RESULT + 4},
         -1,
         -1,
         &r.r[4],
         0},
        {"and r2", Op("and", {2, 2}), 0, {SI_READ_OP1 + 2, SI_AND, SI_WRITE_RESULT + 2}, -1, -1, &r.r[2], 0},
        {"load indexed", Op("load", {0x21, 6, 1}), 0, {SI_LOAD, SI_WRITE_RESULT + 6}, -1, 0x42, &r.mh, 1},
        {"load direct", Op("load", {0x3F, 7, 0}), 0, {SI_LOAD, SI_WRITE_RESULT + 7}, -1, 0x7E, &r.ml, 0},
        {"sh32l by r1", Op("sh32l", {1}), 0, {SI_READ_OP2 + 1, SI_SH32L}, -1, -1, nullptr, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Mc33816Opcode entry;
        // Cracking returns 0 and prints nothing, even for words that no row decodes.
        std::string out = CaptureScreen([&] { EXPECT_EQ(entry.CrackOpcode(k.opcode, k.address, *c1), 0); });
        EXPECT_EQ(out, "");
        EXPECT_EQ(entry.state, 0);
        EXPECT_EQ(entry.opcode, k.opcode);
        EXPECT_EQ(Ids(entry), k.ids);
        EXPECT_EQ(entry.destinationAddress, k.destination);
        EXPECT_EQ(entry.dataAddress, k.data);
        EXPECT_EQ(entry.destinationRegister, k.destinationRegister);
        EXPECT_EQ(entry.offsetMode, k.offsetMode);
    }
}

TEST_F(Crack, ARewrittenWordKeepsOnlyTheNewListAndItsBoundaryFlags) {
    Mc33816Opcode entry;
    entry.SetStateBoundaries(true, false);
    // The indexed load fills in a data address and an offset mode. Cracking jmpr into the same
    // entry must clear both, while the boundary flags set earlier survive.
    entry.CrackOpcode(Op("load", {0x10, 9, 1}), 0x30, *c1);
    entry.CrackOpcode(Op("jmpr", {0x01}), 0x30, *c1);
    EXPECT_EQ(Ids(entry), (std::vector<int32_t>{SI_JMPR}));
    EXPECT_EQ(entry.destinationAddress, 0x32);
    EXPECT_EQ(entry.dataAddress, -1);
    EXPECT_EQ(entry.offsetMode, 0);
    EXPECT_EQ(entry.destinationRegister, nullptr);
    EXPECT_EQ(entry.stateInfoPresent, 1);
    EXPECT_EQ(entry.stateEntry, 1);
    EXPECT_EQ(entry.stateExit, 0);
}

TEST_F(Crack, ListKeepsRankOrderAndInsertionOrderWithinARank) {
    Mc33816Opcode::FuncList list;
    const Spd816TableMgr& tables = TheSpd816Tables();
    list.Insert(SI_WRITE_RESULT + 1, tables);
    list.Insert(SI_READ_OP1 + 4, tables);
    // SI_NONE is skipped, which is why five inserts give four entries.
    list.Insert(SI_NONE, tables);
    list.Insert(SI_ADD, tables);
    list.Insert(SI_READ_OP1 + 4, tables);
    ASSERT_EQ(list.Size(), 4);
    EXPECT_EQ(list[0], SI_READ_OP1 + 4);
    EXPECT_EQ(list[1], SI_READ_OP1 + 4);
    EXPECT_EQ(list[2], SI_ADD);
    EXPECT_EQ(list[3], SI_WRITE_RESULT + 1);
    // Takes out one of the two equal entries, not both.
    list.Remove(SI_READ_OP1 + 4);
    ASSERT_EQ(list.Size(), 3);
    EXPECT_EQ(list[0], SI_READ_OP1 + 4);
    EXPECT_EQ(list[1], SI_ADD);
    // The first insert fills the fourth and last place; the second is refused with a report and
    // the size stays 4.
    std::string out = CaptureScreen([&] { list.Insert(SI_STOS, tables), list.Insert(SI_STOS, tables); });
    EXPECT_NE(out.find("Too many sub-instructions for one opcode"), std::string::npos) << out;
    EXPECT_EQ(list.Size(), 4);
}

TEST_F(Crack, AnIdWithoutAnOrderRowIsAnInternalErrorAndRanksFirst) {
    Mc33816Opcode::FuncList list;
    list.Insert(SI_ADD, TheSpd816Tables());
    std::string out = CaptureScreen([&] { list.Insert(SI_COUNT + 5, TheSpd816Tables()); });
    EXPECT_NE(out.find("a simulation instruction is missing from the order table"), std::string::npos) << out;
    ASSERT_EQ(list.Size(), 2);
    // OrderRank answers 0 for an id with no row, so the stray id sorts ahead of SI_ADD.
    EXPECT_EQ(list[0], SI_COUNT + 5);
    EXPECT_EQ(list[1], SI_ADD);
    // Run, it is the operation not built: an internal error, not a call through past the table.
    out = CaptureScreen([&] { list.fns[0](*c1); });
    EXPECT_NE(out.find("This sub-instruction is not built yet"), std::string::npos) << out;
    // The functions move in step with the ids, so the one for SI_ADD has shifted to slot 1 as
    // well.
    EXPECT_EQ(list.fns[1], Mc33816SimTarget::SubInstrFn(SI_ADD));
}

} // namespace
} // namespace mc33816_test
