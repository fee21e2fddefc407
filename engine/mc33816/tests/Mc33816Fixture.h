/*
 * Gives tests a chip built from a script, and helpers to drive its cores. SetUp only names the
 * project file and registers the target kind; a test then calls BuildChip and reaches cores by
 * name through Core. Registers can be reached two ways: SpiRead and SpiWrite take byte addresses
 * through the memory map, Reg and SetReg take word addresses straight to the core, and both pairs
 * pass words high byte first. Words_Reader loads an Image from memory, and Op and Condition turn
 * mnemonics into numbers.
 */
#pragma once
// A whole chip built by a real build script, and the register image reached as the SPI bus does.

#include "common/Screen.h"
#include "engine/debuginfo/Code_Load_Target.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/Top_File_Parser.h"
#include "engine/framework/memory/Mem_Access_Data.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/tests/Framework_Fakes.h"
#include "engine/framework/tests/Test_Target.h"
#include "engine/mc33816/Mc33816SimTarget.h"
#include "engine/mc33816/isa/Spd816Encoder.h"
#include "engine/scripting/Settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <unistd.h>
#include <vector>

namespace mc33816_test {

using fakes::CaptureScreen;

inline std::string DataFile(const std::string& name) {
    return std::string(VREX_TEST_DATA_DIR) + "/" + name;
}

// The console sink prints to standard output; a death test needs the text on standard error.
inline void PrepareToDie() {
    // Both changes last for the rest of the process and nothing here undoes them, so this belongs
    // inside a death test. With /dev/null as input, a prompt meets end of file instead of waiting
    // for a key.
    dup2(2, 1);
    if (std::freopen("/dev/null", "r", stdin) == nullptr) {
        std::perror("stdin");
    }
}

// Builds the regular expression a death test matches: the fixed heading, then anything, then
// `text` taken literally. Each special character gets a backslash, so a.b becomes a\.b and its dot
// matches nothing but a dot.
inline std::string FatalPattern(const std::string& text) {
    std::string out = "Internal diagnostics has detected the following bug:.*";
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) {
            out += '\\';
        }
        out += c;
    }
    return out;
}

// What the test reader loads: big-endian words from address 0 and the code labels.
struct Image {
    std::vector<uint16_t> words;
    std::vector<std::pair<std::string, int32_t>> labels;
    // Returned only after code and labels are in, so a non-zero value plays a load that fails
    // late.
    int32_t loadResult = 0;
};

class Words_Reader : public Top_File_Parser {
public:
    Words_Reader(Code_Load_Target& target, const Image& image) : Top_File_Parser(target), m_image(image) {}
    int32_t ParseFile(const char*, int32_t mode, int32_t& rows) override {
        rows = 1;
        // A probe must leave the target untouched, so it returns before any code or label is
        // added.
        if (mode == PROBE) {
            return 0;
        }
        std::vector<uint8_t> bytes;
        for (uint16_t w : m_image.words) {
            bytes.push_back(static_cast<uint8_t>(w >> 8));
            bytes.push_back(static_cast<uint8_t>(w));
        }
        Target().AddCodeBlock(bytes.data(), static_cast<int32_t>(bytes.size()), LOAD_SPACE_PROGRAM, 0,
                              LOAD_KIND_OPCODES);
        SymbolTable* global = Target().GetSymbolTables().GetGlobalTable();
        for (const auto& [name, address] : m_image.labels) {
            auto* type = new SymbolType(KIND_LABEL);
            global->AddType(type);
            auto* label = new Symbol(name.c_str(), 0);
            label->m_type = type;
            label->m_location = address;
            global->AddSymbol(label);
        }
        return m_image.loadResult;
    }

private:
    // Held by reference, so the Image must outlive the reader.
    const Image& m_image;
};

// An encoded opcode; a word the encoder refuses fails the test.
inline uint16_t Op(const char* mnemonic, std::initializer_list<uint32_t> fields) {
    const int32_t opcode = Spd816Encode(mnemonic, fields);
    // EXPECT, since ASSERT cannot be used in a function that returns a value. After a refusal the
    // caller still gets a word and the test goes on, marked as failed.
    EXPECT_GE(opcode, 0) << mnemonic;
    return static_cast<uint16_t>(opcode);
}

// The condition-table number of a wait or jump condition.
inline uint32_t Condition(const char* mnemonic) {
    for (int32_t n = 0; n < kSpd816ConditionRows; ++n) {
        if (std::strcmp(g_spd816ConditionTable[n].mnemonic, mnemonic) == 0) {
            return static_cast<uint32_t>(n);
        }
    }
    // Zero is also a real row number, so the recorded failure is what tells a miss from a match.
    ADD_FAILURE() << mnemonic;
    return 0;
}

// Changes one setting for a scope. The old value is read in the initialiser list, before the body
// overwrites it, and guards on the same setting may nest because they unwind in reverse order.
class Setting_Guard {
public:
    Setting_Guard(uint32_t id, int32_t value) : m_id(id), m_old(TheSettings().is(id)) {
        TheSettings().SetIs(id, value);
    }
    ~Setting_Guard() { TheSettings().SetIs(m_id, m_old); }

private:
    uint32_t m_id;
    int32_t m_old;
};

class Mc33816Chip : public testing::Test {
protected:
    // A fixture that overrides this calls it before BuildChip, because the script needs the target
    // kind registered.
    void SetUp() override {
        TheSettings().SetProjectFileName(folder.File("Chip.old").c_str());
        RegisterMc33816SimTarget(manager.GetTargetFactory());
    }
    // The settings outlive the fixture, while the folder goes with it.
    void TearDown() override { TheSettings().SetProjectFileName(""); }

    // Builds the whole chip and resets it; the screen output is kept.
    void BuildChip() {
        int32_t result = -1;
        screen = CaptureScreen([&] {
            result = manager.RunBuildScriptFile(DataFile("Mc33816Chip.VrexBuild").c_str());
            if (result == 0) {
                manager.ResetAll();
            }
        });
        ASSERT_EQ(result, 0) << screen;
    }
    Mc33816SimTarget& Core(const char* name) {
        const int32_t slot = manager.FindTargetByName(name);
        EXPECT_NE(slot, NO_TARGET) << name;
        return dynamic_cast<Mc33816SimTarget&>(*manager.GetTarget(slot));
    }
    // SPI words through a core's memory map: the bus's view.
    uint16_t SpiRead(Mc33816SimTarget& core, uint32_t byteAddress,
                     int32_t space = Mc33816SimTarget::SPI_SPACE) {
        uint8_t bytes[2] = {};
        uint8_t faults[2] = {};
        EXPECT_EQ(core.GetMemMap().vmm_ReadImage(byteAddress, 2, space, bytes, faults), 0);
        return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
    }
    void SpiWrite(Mc33816SimTarget& core, uint32_t byteAddress, uint16_t value,
                  int32_t space = Mc33816SimTarget::SPI_SPACE) {
        uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
        uint8_t faults[2] = {};
        EXPECT_EQ(core.GetMemMap().vmm_WriteImage(bytes, 2, space, byteAddress, faults), 0);
    }
    // A register by its word address, straight through the core's image operations.
    uint16_t Reg(Mc33816SimTarget& core, uint32_t word) {
        uint8_t bytes[2] = {};
        uint8_t invalid[2] = {};
        // Register word 0x80 is byte 0 of the image, so word 0x81 becomes 2 * 0x81 - 0x100 = 2.
        // `word` must be at least 0x80, or the unsigned subtraction wraps round.
        EXPECT_EQ(
            core.vtt_ReadInternalImage(2 * word - 0x100, 2, Mc33816SimTarget::SPI_SPACE, bytes, invalid), 0);
        return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
    }
    void SetReg(Mc33816SimTarget& core, uint32_t word, uint16_t value) {
        uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
        uint8_t invalid[2] = {};
        EXPECT_EQ(
            core.vtt_WriteInternalImage(bytes, 2, Mc33816SimTarget::SPI_SPACE, 2 * word - 0x100, invalid), 0);
    }
    // A code label of the core's global symbols.
    void AddLabel(Mc33816SimTarget& core, const char* name, int32_t address) {
        SymbolTable* global = core.GetSymbolTables().GetGlobalTable();
        auto* type = new SymbolType(KIND_LABEL);
        global->AddType(type);
        auto* label = new Symbol(name, 0);
        label->m_type = type;
        label->m_location = address;
        global->AddSymbol(label);
    }
    Setting_Access_Data Read(Mc33816SimTarget& core, int32_t id, int32_t index = 0, uint32_t address = 0) {
        Setting_Access_Data d(id, 0);
        d.index = index;
        d.address = address;
        core.vtt_SettingxAccess(d);
        return d;
    }

    // Declared before the manager, so it is destroyed after it and the folder exists for the
    // manager's whole life.
    test_target::Temp_Folder folder;
    Top_Obj_Mgr manager;
    std::string screen;
};

} // namespace mc33816_test
