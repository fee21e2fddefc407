/*
 * Checks LocalVariables::output_symbol_data, which walks a symbol's type down to an element and
 * then shows it or writes to it. A test builds a tree of SymbolType nodes, puts bytes into
 * Byte_Map or register answers into Format_Target, fills in a Call and hands it to Run. The text,
 * path, type text and return code come back in an Outcome, while the typed result stays in the
 * fixture's value until the next run replaces it. Show, Write and WriteFloat are short forms of
 * Run for an element at depth 0. Without a lines object the call works in text mode and fills a
 * buffer; with one it works in window mode and writes numbered lines.
 */
#include "common/Target_Type.h"
#include "engine/framework/views/LocalVariables.h"

#include "common/Flat_Static_File.h"
#include "common/Screen.h"
#include "common/Text.h"
#include "engine/debuginfo/BaseTrans.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/SymbolValue.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/framework/run/Target_Factory.h"
#include "engine/framework/run/Top_Obj_Mgr.h"
#include "engine/framework/run/Top_Target.h"

#include "Framework_Fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// 256 KB of plain bytes; everything at or past `readable` faults, and writes fault while refused.
class Byte_Map : public Top_Mem_Map {
public:
    static constexpr uint32_t SIZE = 0x40000;
    Byte_Map(Top_Obj_Mgr& manager, int32_t target) : Top_Mem_Map(manager, target, 16, 0), bytes(SIZE) {}

    // Single accesses fault, so the values under test have to travel through the image functions
    // below.
    int32_t vmm_MemAccess(Mem_Access_Data& r) override {
        r.busFault = 1;
        return 1;
    }
    int32_t vmm_ReadImage(uint32_t address, uint32_t length, int32_t space, uint8_t* out,
                          uint8_t* faults) override {
        // Recorded before the range check, so refused reads count too and a test can see the
        // largest length that was asked for.
        longestRead = std::max(longestRead, length);
        spaces.push_back(space);
        // The sum is taken in 64 bits, so an address near the top of the range cannot wrap round
        // to a small one. A read that crosses the limit fails as a whole and leaves the output
        // untouched.
        if (uint64_t{address} + length > readable)
            return 1;
        std::memcpy(out, bytes.data() + address, length);
        std::memset(faults, 0, length);
        return 0;
    }
    int32_t vmm_WriteImage(uint8_t* in, uint32_t length, int32_t, uint32_t address, uint8_t*) override {
        // Counts attempts, including refused ones, so a count of 0 means that the code under test
        // gave up before it reached the memory map.
        ++writes;
        if (refuseWrites || uint64_t{address} + length > readable)
            return 1;
        std::memcpy(bytes.data() + address, in, length);
        return 0;
    }
    // Goes past the readable limit, the refusal and the counters, but has no bounds check of its
    // own: the data must fit below SIZE.
    void Put(uint32_t address, std::vector<uint8_t> data) {
        std::copy(data.begin(), data.end(), bytes.begin() + address);
    }
    std::vector<uint8_t> At(uint32_t address, size_t n) const {
        return {bytes.begin() + address, bytes.begin() + address + static_cast<long>(n)};
    }

    std::vector<uint8_t> bytes;
    uint32_t readable = SIZE;
    uint32_t longestRead = 0;
    bool refuseWrites = false;
    int32_t writes = 0;
    std::vector<int32_t> spaces;
};

// Answers the settings and registers the tests give it and records every request.
class Format_Target : public Top_Target {
public:
    Format_Target(Top_Obj_Mgr& manager, int32_t slot, int32_t subType)
        : Top_Target(manager, slot, target_kind::ETPU_SIM, subType, std::make_unique<Byte_Map>(manager, slot),
                     nullptr, nullptr) {}

    int32_t Step(int32_t&) override { return 1; }
    int32_t vtt_GetAddressSpaceName(int32_t, const char*& name, bool& usable) override {
        name = "";
        usable = false;
        return 1;
    }
    int32_t vtt_SettingxAccess(Setting_Access_Data& d) override {
        // Logged before it is decided, so refused and unanswered requests can be checked as well.
        requests.push_back({d.id, d.direction, d.valueKind, d.index, d.value8, d.value16, d.value24,
                            d.value32, d.value64[0], d.value64[1], d.flagBits});
        // The key alone decides; an entry with the value false would refuse too.
        if (refused.count(d.id))
            return 1;
        if (d.direction == 1) {
            // An accepted write becomes the answer to later reads of the same setting, so a test
            // can write a register and then look at the stored fields. The whole request is kept,
            // including fields that the access did not use.
            answers[d.id] = requests.back();
            return 0;
        }
        auto it = answers.find(d.id);
        // A setting without an answer fails like a refused one, so a test must supply each
        // register it wants to read.
        if (it == answers.end())
            return 1;
        const Request& a = it->second;
        d.value8 = a.value8;
        d.value16 = a.value16;
        d.value24 = a.value24;
        d.value32 = a.value32;
        d.value64[0] = a.high;
        d.value64[1] = a.low;
        d.flagBits = a.flagBits;
        return 0;
    }

    struct Request {
        int32_t id;
        int32_t direction;
        uint32_t valueKind;
        // Filled from the request's index. Register accesses without a channel carry 32 here.
        int32_t channel;
        uint8_t value8;
        uint16_t value16;
        uint32_t value24;
        uint32_t value32;
        uint32_t high;
        uint32_t low;
        uint16_t flagBits;
    };
    std::vector<Request> requests;
    std::map<int32_t, Request> answers;
    std::map<int32_t, bool> refused;
};

// Register rows of the register-name table used below.
constexpr int32_t ROW_D0 = 0;     // CPU32_D0, 32-bit
// These rows go into the address of a Call whose isRegister is 1; they are positions in the
// register table, not setting ids.
constexpr int32_t ROW_ERTA = 16;  // ETPU_ERTA, 24-bit
constexpr int32_t ROW_P15_0 = 27; // ETPU_P_15_0, 16-bit
constexpr int32_t ROW_CHAN = 40;  // ETPU_CHAN, bits 2-6
constexpr int32_t ROW_FLAG0 = 53; // ETPU_FLAG0, bit 0
constexpr int32_t ROW_NONE = 79;  // the terminator: no setting id

// The defaults describe a read in text mode at depth 0, in memory, without a channel. Tests change
// just the fields that matter to them.
struct Call {
    const char* name = "v";
    Symbol* symbol = nullptr;
    SymbolType* type = nullptr;
    uint32_t address = 0;
    uint8_t isRegister = 0;
    int32_t format = 0;
    int32_t channel = -1;
    // The index and the member name serve the step into this depth. With level and targetDepth
    // both 1, the first step down from the variable uses them.
    int32_t level = 0;
    int32_t targetDepth = 0;
    int32_t expansion = 0;
    int32_t index = 0;
    const char* member = nullptr;
    // At most one of the two write pointers is set in these tests; with both null the call is a
    // read.
    const int32_t* writeInteger = nullptr;
    const double* writeFloat = nullptr;
    // One selector per step down, ended by -1. For a structure it is the member's position, for an
    // array the index, and for a pointer it must be 0.
    const int32_t* indexList = nullptr;
    Flat_Static_File* lines = nullptr;
    int32_t firstLine = 0;
    int32_t lastLine = 0;
    int32_t textSize = 300;
    // Carried through to the memory map, where the spaces list records it; it does not change
    // which bytes are read.
    int32_t space = 5;
};

// The starting values -1 and 9 are results that no test expects, so an output that was left unset
// shows up.
struct Outcome {
    int32_t rc = -1;
    std::string text;
    std::string path;
    std::string typeText;
    uint8_t pointerFlag = 9;
    SymbolType* typeOut = nullptr;
    int32_t lineCounter = 0;
};

class FormatTest : public testing::Test {
protected:
    void SetUp() override {
        // Must come before add_target, which makes the target through this creator.
        manager.GetTargetFactory().SetCreator(
            TARGET_CLASS_ETPU_SIM, [](Top_Obj_Mgr& m, const Target_Request& r) {
                return std::make_unique<Format_Target>(m, r.slot, r.subType);
            });
        ASSERT_EQ(manager.add_target(target_kind::ETPU_SIM, target_sub_type::MCF5232_0_1, "Sim"), 0);
        target = dynamic_cast<Format_Target*>(manager.GetTarget(0));
        ASSERT_NE(target, nullptr);
        // The target owns the map. This pointer is valid as long as the manager keeps the target.
        map = &dynamic_cast<Byte_Map&>(target->GetMemMap());
    }

    SymbolType* Type(uint32_t kind, int32_t size, const char* name = nullptr, SymbolType* base = nullptr) {
        // The fixture owns the nodes. They live on the heap, so the raw pointers that tests and
        // other nodes hold stay valid while the vector grows.
        types.push_back(std::make_unique<SymbolType>(kind));
        SymbolType* t = types.back().get();
        t->m_size = size;
        t->m_name = name;
        t->m_baseType = base;
        return t;
    }
    SymbolType* Array(SymbolType* element, int32_t length, const char* name = nullptr) {
        // A negative length, which stands for an unknown one, gives size 0, while m_length keeps
        // the negative number for the code under test to see.
        SymbolType* t = Type(KIND_ARRAY, element->m_size * std::max(length, 0), name, element);
        t->m_length = length;
        return t;
    }
    // The member node holds a byte offset and leaves its own size at 0; its base type says what is
    // stored there. For a built-in member the offset is a register row instead.
    SymbolType* Member(SymbolType* owner, const char* name, SymbolType* type, int32_t offset) {
        SymbolType* m = Type(KIND_MEMBER, 0, name, type);
        m->m_offset = offset;
        owner->AddMember(m);
        return m;
    }
    SymbolType* BitField(SymbolType* owner, const char* name, SymbolType* unit, int32_t bitOffset,
                         int32_t width) {
        // For a bit field the size is the width in bits, and the offset counts bits from 0 at the
        // top of the first byte. The unit type decides whether the value is signed.
        SymbolType* m = Type(KIND_BITFIELD, width, name, unit);
        m->m_offset = bitOffset;
        owner->AddMember(m);
        return m;
    }
    SymbolType* Literal(SymbolType* owner, const char* name, int32_t value) {
        SymbolType* l = Type(KIND_LITERAL, 0, name);
        l->m_literalValue = value;
        owner->AddMember(l);
        return l;
    }

    Outcome Run(const Call& c) {
        Outcome o;
        // The filler makes it visible whether the call touched the buffer at all.
        std::vector<char> text(static_cast<size_t>(c.textSize), '#');
        char path[128] = "#";
        char typeText[128] = "#";
        o.rc = LocalVariables::output_symbol_data(
            c.lines, text.data(), c.textSize, c.format, o.lineCounter, c.firstLine, c.lastLine, c.name,
            c.symbol, c.type, c.address, c.isRegister, c.channel, 0, c.level, c.targetDepth, c.expansion,
            target->GetTranslator(), c.index, c.member, *map, *target, c.space, c.writeInteger, c.writeFloat,
            &value, c.indexList, path, sizeof path, &o.pointerFlag, typeText, sizeof typeText, &o.typeOut);
        // Ends the text even if the call wrote nothing, so the conversion to a string cannot run
        // past the buffer. An untouched buffer of 300 comes out as 299 filler characters. The size
        // must be at least 1.
        text.back() = '\0';
        o.text = text.data();
        o.path = path;
        o.typeText = typeText;
        return o;
    }
    Outcome Show(SymbolType* type, uint32_t address, int32_t format = 0) {
        Call c;
        c.type = type;
        c.address = address;
        c.format = format;
        return Run(c);
    }
    int32_t Write(SymbolType* type, uint32_t address, int32_t integer) {
        Call c;
        c.type = type;
        c.address = address;
        // The address of the parameter is enough here, since the call has finished with it before
        // this function returns.
        c.writeInteger = &integer;
        return Run(c).rc;
    }
    int32_t WriteFloat(SymbolType* type, uint32_t address, double floating) {
        Call c;
        c.type = type;
        c.address = address;
        c.writeFloat = &floating;
        return Run(c).rc;
    }
    // Starts from a zeroed request, so the callback sets only the field that the register's access
    // code reads.
    void Answer(int32_t id, auto fill) {
        Format_Target::Request r{};
        r.id = id;
        fill(r);
        target->answers[id] = r;
    }

    Top_Obj_Mgr manager;
    Format_Target* target = nullptr;
    Byte_Map* map = nullptr;
    SymbolValue value;
    std::vector<std::unique_ptr<SymbolType>> types;
};

// ---- Values by kind and display format ----

struct KindCase {
    // The expected word holds the stored bits for most kinds, but a signed 24-bit value is
    // extended to 32 bits: bytes 80 00 00 give 0xFF800000.
    uint32_t kind;
    int32_t size;
    std::vector<uint8_t> bytes;
    int32_t format;
    const char* text;
    uint32_t resultKind;
    uint32_t resultWord;
};

// Format 0 gives the value and its hexadecimal form separated by a tab, 1 a shorter text without
// tabs, 2 a plain integer, 3 hexadecimal and 4 a floating number. Bytes are read with the most
// significant one first, so FF FE is 0xFFFE, or -2 as a signed 16-bit value.
TEST_F(FormatTest, ScalarKindsShowTheirTextInEveryFormat) {
    // Fixed-point texts divide the raw integer by 2 to the number of fraction bits. SFRACT16
    // 0xC000 is -16384 / 32768 = -0.5, SACCUM8_7 0xFE80 is -384 / 128 = -3, and UACCUM8_8 0x0180
    // is 384 / 256 = 1.5. Format 2 shows the raw integer, here 384. A float is cut towards zero
    // instead: -2.75 becomes -2, and format 3 shows that integer as 0xfffffffe.
    const KindCase cases[] = {
        {KIND_SINT8, 1, {0x80}, 0, "-128\t0xffffff80", KIND_SINT8, 0x80},
        {KIND_SINT8, 1, {0x80}, 3, "0xffffff80", KIND_SINT8, 0x80},
        {KIND_SINT8, 1, {0x80}, 1, "-128", KIND_SINT8, 0x80},
        {KIND_SINT8, 1, {0x80}, 4, "-128.000000", KIND_SINT8, 0x80},
        {KIND_SCHAR, 1, {65}, 0, "65\t'A'", KIND_SINT8, 65},
        {KIND_SCHAR, 1, {65}, 1, "65 'A'", KIND_SINT8, 65},
        {KIND_SCHAR, 1, {65}, 2, "65", KIND_SINT8, 65},
        {KIND_UCHAR, 1, {65}, 0, "65\t'A'", KIND_UINT8, 65},
        {KIND_UCHAR, 1, {10}, 0, "10\t0xa", KIND_UINT8, 10},
        {KIND_UCHAR, 1, {10}, 1, "10", KIND_UINT8, 10},
        {KIND_UINT8, 1, {10}, 3, "0x0a", KIND_UINT8, 10},
        {KIND_UINT8, 1, {0xC8}, 0, "200\t0xc8", KIND_UINT8, 200},
        {KIND_SINT16, 2, {0xFF, 0xFE}, 0, "-2\t0xfffe", KIND_SINT16, 0xFFFE},
        {KIND_SINT16, 2, {0xFF, 0xFE}, 3, "0xfffe", KIND_SINT16, 0xFFFE},
        {KIND_UINT16, 2, {0xFF, 0xFE}, 0, "65534\t0xfffe", KIND_UINT16, 0xFFFE},
        {KIND_UINT16, 2, {0x12, 0x34}, 4, "4660.000000", KIND_UINT16, 0x1234},
        {KIND_SINT24, 3, {0x80, 0x00, 0x00}, 0, "-8388608\t0x800000", KIND_SINT24, 0xFF800000},
        {KIND_SINT24, 3, {0xFF, 0xFF, 0xFF}, 3, "0xffffff", KIND_SINT24, 0xFFFFFFFF},
        {KIND_SINT24, 3, {0x00, 0x00, 0x10}, 3, "0x10", KIND_SINT24, 0x10},
        {KIND_UINT24, 3, {0xAB, 0xCD, 0xEF}, 0, "11259375\t0xabcdef", KIND_UINT24, 0xABCDEF},
        {KIND_SINT32, 4, {0xFF, 0xFF, 0xFF, 0xFF}, 0, "-1\t0xffffffff", KIND_SINT32, 0xFFFFFFFF},
        {KIND_UINT32, 4, {0xFF, 0xFF, 0xFF, 0xFF}, 2, "4294967295", KIND_UINT32, 0xFFFFFFFF},
        {KIND_UINT32, 4, {0x00, 0x00, 0x01, 0x00}, 0, "256\t0x100", KIND_UINT32, 0x100},
        {KIND_FLOAT, 4, {0x3F, 0xC0, 0x00, 0x00}, 0, "1.5", KIND_FLOAT, 0x3FC00000},
        {KIND_FLOAT, 4, {0xC0, 0x30, 0x00, 0x00}, 2, "-2", KIND_FLOAT, 0xC0300000},
        {KIND_FLOAT, 4, {0xC0, 0x30, 0x00, 0x00}, 3, "0xfffffffe", KIND_FLOAT, 0xC0300000},
        {KIND_FLOAT, 4, {0xC0, 0x30, 0x00, 0x00}, 4, "-2.750000", KIND_FLOAT, 0xC0300000},
        {KIND_DOUBLE, 8, {0x3F, 0xC0, 0, 0, 0, 0, 0, 0}, 1, "0.125", KIND_DOUBLE, 0},
        {KIND_SFRACT8, 1, {0x80}, 0, "-1\t(0x80)", KIND_SFRACT8, 0x80},
        {KIND_SFRACT8, 1, {0x80}, 2, "-128", KIND_SFRACT8, 0x80},
        {KIND_UFRACT8, 1, {0x80}, 0, "0.5\t(0x80)", KIND_UFRACT8, 0x80},
        {KIND_UFRACT8, 1, {0x05}, 3, "0x05", KIND_UFRACT8, 0x05},
        {KIND_SFRACT16, 2, {0x40, 0x00}, 0, "0.5\t(0x4000)", KIND_SFRACT16, 0x4000},
        {KIND_SFRACT16, 2, {0xC0, 0x00}, 0, "-0.5\t(0xc000)", KIND_SFRACT16, 0xC000},
        {KIND_SFRACT16, 2, {0xC0, 0x00}, 2, "-16384", KIND_SFRACT16, 0xC000},
        {KIND_SFRACT16, 2, {0xC0, 0x00}, 3, "0xc000", KIND_SFRACT16, 0xC000},
        {KIND_SFRACT16, 2, {0x40, 0x00}, 4, "0.5", KIND_SFRACT16, 0x4000},
        {KIND_UFRACT16, 2, {0x80, 0x00}, 0, "0.5\t(0x8000)", KIND_UFRACT16, 0x8000},
        {KIND_SACCUM8_7, 2, {0xFE, 0x80}, 0, "-3\t(0xfe80)", KIND_SACCUM8_7, 0xFE80},
        {KIND_UACCUM8_8, 2, {0x01, 0x80}, 1, "1.5", KIND_UACCUM8_8, 0x0180},
        {KIND_UACCUM8_8, 2, {0x01, 0x80}, 2, "384", KIND_UACCUM8_8, 0x0180},
        {KIND_SFRACT24, 3, {0xC0, 0x00, 0x00}, 0, "-0.5\t(0xc00000)", KIND_SFRACT24, 0xC00000},
        {KIND_UFRACT24, 3, {0x80, 0x00, 0x00}, 0, "0.5\t(0x800000)", KIND_UFRACT24, 0x800000},
        {KIND_SACCUM8_15, 3, {0xFE, 0x80, 0x00}, 0, "-3\t(0xfe8000)", KIND_SACCUM8_15, 0xFE8000},
        {KIND_UACCUM8_16, 3, {0x01, 0x80, 0x00}, 3, "0x18000", KIND_UACCUM8_16, 0x018000},
    };
    for (const KindCase& k : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << k.kind << " format " << k.format);
        map->Put(0x100, k.bytes);
        Outcome o = Show(Type(k.kind, k.size, "t"), 0x100, k.format);
        EXPECT_EQ(o.rc, 0);
        EXPECT_EQ(o.text, k.text);
        EXPECT_EQ(value.m_kind, k.resultKind);
        // A double has 64 bits and cannot be compared through the 32-bit word.
        if (k.kind != KIND_DOUBLE) {
            EXPECT_EQ(value.m_word, k.resultWord);
        }
        EXPECT_EQ(o.pointerFlag, 0);
    }
}

TEST_F(FormatTest, KindsWithoutATextShowInvalidAndAreNotAFailure) {
    // These kinds can be read but have no formatter. The call still succeeds, and the type text
    // still names the type, unlike for an element that could not be read.
    for (uint32_t kind : {KIND_SINT64, KIND_UINT64, KIND_SFRACT32, KIND_SUBRANGE, KIND_SET, KIND_FUNCTION,
                          KIND_ETPU_CLASS, KIND_MEMBER}) {
        SCOPED_TRACE(kind);
        Outcome o = Show(Type(kind, 4, "odd"), 0x100);
        EXPECT_EQ(o.rc, 0);
        EXPECT_EQ(o.text, "Invalid");
        EXPECT_EQ(o.typeText, "odd");
    }
}

TEST_F(FormatTest, BitsOfAUnitAndGccBoolAsAWholeByte) {
    struct Case {
        int32_t unit;
        int32_t bitOffset;
        std::vector<uint8_t> bytes;
        const char* text;
    };
    // The offset counts from 1 at the unit's top bit: in one byte, offset 1 tests 0x80 and offset
    // 8 tests 0x01, so 0xFE at offset 8 is false. In a 3-byte unit, offset 24 is the lowest bit of
    // the last byte.
    const Case cases[] = {
        {1, 1, {0x80}, "1\t(TRUE)"},
        {1, 8, {0x01}, "1\t(TRUE)"},
        {1, 8, {0xFE}, "0\t(FALSE)"},
        {3, 24, {0x00, 0x00, 0x01}, "1\t(TRUE)"},
        {3, 1, {0x80, 0x00, 0x00}, "1\t(TRUE)"},
        {3, 2, {0x80, 0x00, 0x00}, "0\t(FALSE)"},
        {2, 16, {0x00, 0x01}, "0\t(FALSE)"}, // a unit of 2 bytes is not read as bits
        // gcc's _Bool: kind 3 at bit offset 0, a whole byte that is true when not zero.
        {1, 0, {0x01}, "1\t(TRUE)"},
        {1, 0, {0x02}, "1\t(TRUE)"},
        {1, 0, {0x00}, "0\t(FALSE)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "unit " << k.unit << " offset " << k.bitOffset);
        map->Put(0x100, k.bytes);
        SymbolType* bit = Type(KIND_BIT, k.unit, "_Bool");
        // A nonzero offset picks a single bit; offset 0 switches to the whole-byte reading, where
        // 0x02 is true as well.
        bit->m_offset = k.bitOffset;
        EXPECT_EQ(Show(bit, 0x100).text, k.text);
        EXPECT_EQ(value.m_kind, KIND_BIT);
    }
    SymbolType* gccBool = Type(KIND_BIT, 1, "_Bool");
    map->Put(0x100, {0x01});
    EXPECT_EQ(Show(gccBool, 0x100, 1).text, "1 (TRUE)");
    EXPECT_EQ(Write(gccBool, 0x100, 0), 0);
    EXPECT_EQ(map->At(0x100, 1), std::vector<uint8_t>{0x00});
    // The value 7 is stored as 1, so a written _Bool holds just 0 or 1.
    EXPECT_EQ(Write(gccBool, 0x100, 7), 0);
    EXPECT_EQ(map->At(0x100, 1), std::vector<uint8_t>{0x01});
    EXPECT_EQ(Show(gccBool, 0x100).text, "1\t(TRUE)");
}

TEST_F(FormatTest, EnumerationsNameTheirMatchingLiterals) {
    SymbolType* color = Type(KIND_ENUM, 1, "color");
    Literal(color, "RED", 0);
    Literal(color, "GREEN", 1);
    // Two literals share the value 1 to show what happens with duplicates: format 0 lists both in
    // the order they were added, and format 1 names a single one.
    Literal(color, "ALSO_ONE", 1);
    map->Put(0x100, {0x01});
    EXPECT_EQ(Show(color, 0x100, 0).text, "1\tGREEN\tALSO_ONE");
    EXPECT_EQ(Show(color, 0x100, 1).text, "ALSO_ONE") << "the last match wins";
    EXPECT_EQ(Show(color, 0x100, 3).text, "0x1");
    Outcome o = Show(color, 0x100, 2);
    EXPECT_EQ(o.text, "1");
    EXPECT_EQ(o.typeText, "enum color (int8)");
    // The result is handed on as a 32-bit integer, and the type class is what still tells that it
    // came from an enumeration. The type text takes its int8 from the size of 1 byte.
    EXPECT_EQ(value.m_kind, KIND_SINT32);
    EXPECT_EQ(value.TypeClass(), KIND_ENUM);
    map->Put(0x100, {0x07});
    EXPECT_EQ(Show(color, 0x100, 0).text, "7") << "no literal: the number alone";
    EXPECT_EQ(Show(color, 0x100, 1).text, "7");

    SymbolType* wide = Type(KIND_ENUM, 3, "wide");
    Literal(wide, "MINUS_TWO", -2);
    // FF FF FE is 0xFFFFFE, which extends to -2 and so matches the negative literal; without the
    // extension it would be 16777214 and match nothing.
    map->Put(0x100, {0xFF, 0xFF, 0xFE});
    EXPECT_EQ(Show(wide, 0x100, 0).text, "-2\tMINUS_TWO") << "3 bytes are sign-extended";
}

// ---- Characters through pointers and arrays ----

TEST_F(FormatTest, PointerToCharactersShowsTheString) {
    SymbolType* chr = Type(KIND_SCHAR, 1, "char");
    SymbolType* ptr = Type(KIND_POINTER, 4, nullptr, chr);
    map->Put(0x100, {0x00, 0x00, 0x02, 0x00});
    map->Put(0x200, {'w', 'o', 'r', 'd', 0});
    // The pointer's own four bytes at 0x100 give the address 0x200. Formats 2 to 4 show that
    // address without the string, and the unknown format 7 falls back to the text of format 0.
    const std::pair<int32_t, const char*> formats[] = {
        {0, "0x200\t\"word\""}, {1, "0x200 \"word\""}, {2, "512"}, {3, "0x200"}, {4, "512"},
        {7, "0x200\t\"word\""}};
    for (const auto& [format, text] : formats) {
        SCOPED_TRACE(format);
        Outcome o = Show(ptr, 0x100, format);
        EXPECT_EQ(o.text, text);
        EXPECT_EQ(o.pointerFlag, 1);
        EXPECT_EQ(o.typeText, "char*");
        const char* s = nullptr;
        uint32_t address = 0;
        // The string stays available in the result whichever format was shown, so a caller can
        // compare it even when the text is just a number.
        ASSERT_EQ(value.GetAddressAndString(address, s), 0);
        EXPECT_EQ(address, 0x200u);
        EXPECT_STREQ(s, "word");
    }
    // One control character before the zero byte makes the whole string unfit to show. The result
    // kind then changes as well, from a string to a plain pointer.
    map->Put(0x200, {'w', 'o', 0x01, 'd', 0});
    for (int32_t format : {0, 1, 2, 3}) {
        Outcome o = Show(ptr, 0x100, format);
        EXPECT_EQ(o.text, format == 2 ? "512" : "0x200") << "a control character: the bare pointer";
        EXPECT_EQ(value.m_kind, KIND_POINTER);
    }
    // No zero byte within 100: the text is cut at 100 characters.
    map->Put(0x200, std::vector<uint8_t>(150, 'a'));
    EXPECT_EQ(Show(ptr, 0x100).text, "0x200\t\"" + std::string(100, 'a') + "\"");
    // Fewer than 100 readable bytes at the pointer: no string.
    map->readable = 0x200 + 50;
    EXPECT_EQ(Show(ptr, 0x100).text, "0x200");
}

TEST_F(FormatTest, CharacterArraysAppendTheirTextAndLength) {
    SymbolType* chr = Type(KIND_UCHAR, 1, "char");
    SymbolType* name = Array(chr, 8);
    // The shown text stops at the first zero byte, after three of the eight characters, while the
    // length in the text is still the declared 8.
    map->Put(0x300, {'a', 'b', 'c', 0, 0, 0, 0, 0});
    EXPECT_EQ(Show(name, 0x300, 0).text, "0x300\t(array of length 8)\t\"abc\"");
    EXPECT_EQ(Show(name, 0x300, 1).text, "0x300 \"abc\"");
    EXPECT_EQ(Show(name, 0x300, 3).text, "0x300");
    EXPECT_EQ(value.m_kind, KIND_STRING);
    // The word of a string result is the array's address, not its first characters.
    EXPECT_EQ(value.m_word, 0x300u);
    EXPECT_EQ(Show(name, 0x300, 0).typeText, "char[]");
}

// ---- Registers, constants and channel flags ----

TEST_F(FormatTest, RegistersAreReadByAccessCodeAndNamed) {
    Answer(setting_id::ETPU_ERTA, [](auto& r) { r.value24 = 0x123456; });
    Answer(setting_id::ETPU_P_15_0, [](auto& r) { r.value16 = 0xABCD; });
    // The channel number takes five bits below the top bit of the 16-bit flags: 17 << 10 is
    // 0x4400, and shifting it back by 10 gives the 17 expected below.
    Answer(setting_id::ETPU_CHAN, [](auto& r) { r.flagBits = static_cast<uint16_t>(17u << 10); });
    Answer(setting_id::CPU32_D0, [](auto& r) { r.value32 = 0xFFFFFFF0; });
    struct Case {
        int32_t row;
        uint32_t kind;
        int32_t size;
        const char* text;
        uint32_t code;
    };
    // The last column is the access code, which also selects the field that carries the value: 7
    // uses value24, 9 uses value16, 11 a group of bits in flagBits, and 6 uses value32.
    const Case cases[] = {
        {ROW_ERTA, KIND_UINT24, 3, "1193046\t0x123456\t[register ERTA]", 7},
        {ROW_P15_0, KIND_UINT16, 2, "43981\t0xabcd\t[register P15_0]", 9},
        {ROW_CHAN, KIND_UINT8, 1, "17\t0x11\t[register CHAN]", 11},
        {ROW_D0, KIND_SINT32, 4, "-16\t0xfffffff0\t[register D0]", 6},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.row);
        target->requests.clear();
        Call c;
        c.type = Type(k.kind, k.size);
        c.address = static_cast<uint32_t>(k.row);
        c.isRegister = 1;
        c.channel = k.row == ROW_CHAN ? 5 : -1;
        Outcome o = Run(c);
        EXPECT_EQ(o.rc, 0);
        EXPECT_EQ(o.text, k.text);
        // Showing a register takes exactly one access. A second one would matter on hardware where
        // reading has an effect.
        ASSERT_EQ(target->requests.size(), 1u);
        EXPECT_EQ(target->requests[0].direction, 0);
        EXPECT_EQ(target->requests[0].valueKind, k.code);
        EXPECT_EQ(target->requests[0].channel, k.row == ROW_CHAN ? 5 : 32) << "no channel is passed as 32";
    }
}

TEST_F(FormatTest, UnknownOrRefusedRegistersAreInvalid) {
    Call c;
    c.type = Type(KIND_UINT32, 4);
    c.isRegister = 1;
    // The row has no setting id, so the lookup fails before a request can be sent. The refused row
    // below does have a name, which is why its text also carries the register.
    c.address = ROW_NONE;
    Outcome o = Run(c);
    EXPECT_EQ(o.text, "variable in unknown register 79");
    EXPECT_EQ(o.rc, 0) << "text mode at the target depth";
    EXPECT_EQ(o.typeText, "") << "an invalid element has no type text";
    EXPECT_TRUE(target->requests.empty());

    c.address = ROW_ERTA;
    target->refused[setting_id::ETPU_ERTA] = true;
    o = Run(c);
    EXPECT_EQ(o.text, "variable in unknown register 16\t[register ERTA]");
    Flat_Static_File lines;
    lines.OpenWriteableLines(1, 266);
    c.lines = &lines;
    // The same failed element reports 1 in window mode but 0 in text mode, where the text itself
    // tells of the failure.
    EXPECT_EQ(Run(c).rc, 1) << "window mode";
}

TEST_F(FormatTest, RegisterBitFieldsShiftByTheRegisterWidth) {
    Answer(setting_id::ETPU_P_15_0, [](auto& r) { r.value16 = 0xABCD; });
    SymbolType* unsignedInt = Type(KIND_UINT16, 2, "unsigned short");
    SymbolType* s = Type(KIND_STRUCT, 2, "bits");
    // Bits are counted from the top of the register's 16 bits, so the field is the second
    // hexadecimal digit: 0xABCD shifted right by 16 - 4 - 4 = 8 and masked with 15 gives 0xB, or
    // 11.
    BitField(s, "nibble", unsignedInt, 4, 4);
    Call c;
    c.name = "r";
    c.type = s;
    c.address = ROW_P15_0;
    c.isRegister = 1;
    c.member = "nibble";
    c.level = 1;
    c.targetDepth = 1;
    Outcome o = Run(c);
    EXPECT_EQ(o.rc, 0);
    EXPECT_EQ(o.text, "11\t0xb\t[register P15_0]");
    EXPECT_EQ(o.path, "r.nibble");
    EXPECT_EQ(o.typeText, "unsigned short : 4");

    // A write changes only the field's bits of the register.
    const int32_t five = 5;
    c.writeInteger = &five;
    EXPECT_EQ(Run(c).rc, 0);
    // The write reads the register first and puts back the digits A, C and D around the new 5. The
    // target stored the request under the register's setting id, where it can be read here.
    EXPECT_EQ(target->answers[472].value16, 0xA5CD);
}

TEST_F(FormatTest, BuiltInRegisterMembersReadTheirRows) {
    Answer(setting_id::ETPU_FLAG0, [](auto& r) { r.flagBits = 1; });
    SymbolType* u32 = Type(KIND_UINT32, 4, "uint32");
    SymbolType* chan = Type(KIND_STRUCT, 4, "chan_struct");
    chan->m_builtIn = 1;
    // For a built-in member the offset is the row in the register table. The value therefore comes
    // from the target, not from memory at 0x100 plus the offset.
    SymbolType* flag = Member(chan, "FLAG0", u32, ROW_FLAG0);
    flag->m_builtIn = 1;
    Call c;
    c.name = "chan";
    c.type = chan;
    c.address = 0x100;
    c.targetDepth = 1;
    c.member = "FLAG0";
    c.level = 1;
    c.channel = 4;
    Outcome o = Run(c);
    EXPECT_EQ(o.text, "1\t0x1\t[register FLAG0]");
    ASSERT_FALSE(target->requests.empty());
    EXPECT_EQ(target->requests.back().id, 590);
    // The channel of the call must reach the request, since the flag exists once per channel.
    EXPECT_EQ(target->requests.back().channel, 4);
}

TEST_F(FormatTest, NamedConstantsShowTheirValue) {
    Symbol constant("LIMIT", 0, new SymbolValue(KIND_UINT32, 10));
    Call c;
    c.symbol = &constant;
    c.type = Type(KIND_UINT32, 4, "uint32");
    // Row 0 is a real register, but the symbol's constant wins: the text shows 10 without any
    // register answer being set up.
    c.isRegister = 1;
    Outcome o = Run(c);
    EXPECT_EQ(o.text, "10\t0xa\t[CONSTANT]");
    const int32_t one = 1;
    c.writeInteger = &one;
    EXPECT_EQ(Run(c).rc, 1) << "a constant cannot be written";

    Symbol other("HALF", 0, new SymbolValue(SymbolValue::Signed, KIND_SINT16, 5));
    c.symbol = &other;
    c.writeInteger = nullptr;
    EXPECT_EQ(Run(c).text, "0\t0x0\t[CONSTANT]") << "only a uint32 constant has its value";
}

TEST_F(FormatTest, ChannelFlagsAreSettings590And591) {
    Answer(setting_id::ETPU_FLAG1, [](auto& r) { r.flagBits = 1; });
    Answer(setting_id::ETPU_FLAG0, [](auto& r) { r.flagBits = 0; });
    SymbolType* flag = Type(KIND_BOOLEAN, 1, "flag");
    Call c;
    c.type = flag;
    // The flag is chosen by the address: 4 is FLAG1, setting 591, and 0 is FLAG0, setting 590.
    // Nothing is read from memory.
    c.address = 4;
    c.channel = 3;
    EXPECT_EQ(Run(c).text, "1\t(true)");
    EXPECT_EQ(target->requests.back().id, 591);
    EXPECT_EQ(target->requests.back().channel, 3);
    c.format = 1;
    c.address = 0;
    EXPECT_EQ(Run(c).text, "0 (false)");
    EXPECT_EQ(target->requests.back().id, 590);
    EXPECT_EQ(value.m_kind, KIND_BOOLEAN);

    // 3 is binary 11, and its lowest bit sets the flag.
    const int32_t three = 3;
    c.writeInteger = &three;
    EXPECT_EQ(Run(c).rc, 0);
    EXPECT_EQ(target->requests.back().direction, 1);
    EXPECT_EQ(target->requests.back().id, 590);
    EXPECT_EQ(target->requests.back().flagBits & 1u, 1u) << "bit 0 of the value";
    EXPECT_EQ(target->requests.back().channel, 3);

    // A refusal shows in two ways: a write returns 1, while a read puts Invalid in the text.
    target->refused[setting_id::ETPU_FLAG0] = true;
    EXPECT_EQ(Run(c).rc, 1);
    c.writeInteger = nullptr;
    EXPECT_EQ(Run(c).text, "Invalid");
}

// ---- Writes ----

TEST_F(FormatTest, WritesBySizeScaleFloatingValuesForFixedPoint) {
    struct Case {
        uint32_t kind;
        int32_t size;
        bool floating;
        double value;
        std::vector<uint8_t> bytes;
    };
    // A floating value is multiplied by 2 to the number of fraction bits: -0.5 * 128 = -64 is
    // stored as C0 in SFRACT8, and 1.5 * 128 = 192 as 00 C0 in SACCUM8_7. An integer goes in as
    // raw bits, so 0x40 stays 0x40. For integer types the fraction is cut off towards zero: 5.9
    // gives 5 and -3.9 gives -3.
    const Case cases[] = {
        {KIND_SINT8, 1, false, -2, {0xFE}},
        {KIND_SINT8, 1, true, 5.9, {0x05}},
        {KIND_UFRACT8, 1, true, 0.5, {0x80}},
        {KIND_SFRACT8, 1, true, -0.5, {0xC0}},
        {KIND_SFRACT8, 1, false, 0x40, {0x40}},
        {KIND_SINT16, 2, false, 0x1234, {0x12, 0x34}},
        {KIND_SFRACT16, 2, true, 0.5, {0x40, 0x00}},
        {KIND_UFRACT16, 2, true, 0.25, {0x40, 0x00}},
        {KIND_UACCUM8_8, 2, true, 1.5, {0x01, 0x80}},
        {KIND_SACCUM8_7, 2, true, 1.5, {0x00, 0xC0}},
        {KIND_UINT24, 3, false, 0x123456, {0x12, 0x34, 0x56}},
        {KIND_SFRACT24, 3, true, -0.5, {0xC0, 0x00, 0x00}},
        {KIND_UFRACT24, 3, true, 0.5, {0x80, 0x00, 0x00}},
        {KIND_UACCUM8_16, 3, true, 1.5, {0x01, 0x80, 0x00}},
        {KIND_SACCUM8_15, 3, true, 1.5, {0x00, 0xC0, 0x00}},
        {KIND_UINT32, 4, false, 0x01020304, {0x01, 0x02, 0x03, 0x04}},
        {KIND_SINT32, 4, true, -3.9, {0xFF, 0xFF, 0xFF, 0xFD}},
        {KIND_FLOAT, 4, false, 2, {0x40, 0x00, 0x00, 0x00}},
        {KIND_FLOAT, 4, true, 1.5, {0x3F, 0xC0, 0x00, 0x00}},
        {KIND_DOUBLE, 8, true, 1.5, {0x3F, 0xF8, 0, 0, 0, 0, 0, 0}},
        {KIND_DOUBLE, 8, false, 2, {0x40, 0x00, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << k.kind << " value " << k.value);
        // Filling all 16 bytes with a marker lets the check after the value catch a write that is
        // too long.
        map->Put(0x100, std::vector<uint8_t>(16, 0xEE));
        SymbolType* type = Type(k.kind, k.size);
        const int32_t rc =
            k.floating ? WriteFloat(type, 0x100, k.value) : Write(type, 0x100, static_cast<int32_t>(k.value));
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(map->At(0x100, k.bytes.size()), k.bytes);
        EXPECT_EQ(map->At(0x100 + static_cast<uint32_t>(k.bytes.size()), 1), std::vector<uint8_t>{0xEE})
            << "nothing past the variable";
    }
}

TEST_F(FormatTest, WritesWithoutARepresentationAreRefused) {
    SymbolType* point = Type(KIND_STRUCT, 4, "point");
    // Each type is tried with an integer and with a floating value, and neither may reach the
    // memory map. The 2-byte bit unit is refused here just as it is not read as bits.
    const std::pair<SymbolType*, const char*> refused[] = {
        {Type(KIND_SINT64, 8, "long long"), "an 8-byte integer"},
        {Type(KIND_UINT32, 5), "a size that has no write"},
        {Type(KIND_UINT32, 0), "no bytes"},
        {point, "a structure"},
        {Array(Type(KIND_UINT8, 1), 4), "an array"},
        {Type(KIND_BIT, 2), "a bit of a 2-byte unit"},
    };
    map->Put(0x100, std::vector<uint8_t>(8, 0xEE));
    for (const auto& [type, what] : refused) {
        SCOPED_TRACE(what);
        // Reset for each type, so that a failure is blamed on the type that caused it.
        map->writes = 0;
        EXPECT_EQ(Write(type, 0x100, 0x11223344), 1);
        EXPECT_EQ(WriteFloat(type, 0x100, 1.0), 1);
        EXPECT_EQ(map->writes, 0);
    }
    EXPECT_EQ(map->At(0x100, 8), std::vector<uint8_t>(8, 0xEE));
    // From here on the type itself is writable; the failure comes from memory and has to be passed
    // on to the caller.
    map->refuseWrites = true;
    EXPECT_EQ(Write(Type(KIND_UINT16, 2), 0x100, 1), 1) << "the memory map's refusal";
}

TEST_F(FormatTest, BitFieldWritesKeepTheNeighbouringBits) {
    SymbolType* unsignedInt = Type(KIND_UINT32, 4, "unsigned int");
    SymbolType* s = Type(KIND_STRUCT, 4, "flags");
    SymbolType* mid = BitField(s, "mid", unsignedInt, 2, 3);
    map->Put(0x100, {0xFF, 0xFF});
    // Bits 2 to 4 from the top are the mask 0x38, so clearing them turns FF into C7. The second
    // byte belongs to the same unit and must survive.
    EXPECT_EQ(Write(mid, 0x100, 0), 0);
    EXPECT_EQ(map->At(0x100, 2), (std::vector<uint8_t>{0xC7, 0xFF}));
    EXPECT_EQ(Show(mid, 0x100).text, "0\t0x0");
    // The low three bits of 0xFD are 101, which is 5. Shifted left by 3 that is 0x28, and C7 with
    // 0x28 gives EF.
    EXPECT_EQ(Write(mid, 0x100, 0xFD), 0) << "only the field's width is stored";
    EXPECT_EQ(map->At(0x100, 2), (std::vector<uint8_t>{0xEF, 0xFF}));
    EXPECT_EQ(Show(mid, 0x100).text, "5\t0x5");
}

TEST_F(FormatTest, BitFieldsReachingPast32BitsShiftIn64) {
    SymbolType* unsignedInt = Type(KIND_UINT32, 4, "unsigned int");
    SymbolType* s = Type(KIND_STRUCT, 8, "wide");
    // Bits 7 to 36 from the first byte's top bit: 7 + 30 = 37 bits of a 32-bit window.
    SymbolType* wide = BitField(s, "wide", unsignedInt, 7, 30);
    // The field takes the last bit of byte 0, all of bytes 1 to 3 and the top five bits of byte 4:
    // 1 + 24 + 5 = 30. The second pattern is the exact opposite, so a bit taken from outside the
    // field would show as a value other than 0.
    map->Put(0x100, {0x01, 0xFF, 0xFF, 0xFF, 0xF8, 0x00});
    EXPECT_EQ(Show(wide, 0x100).text, "1073741823\t0x3fffffff");
    map->Put(0x100, {0xFE, 0x00, 0x00, 0x00, 0x07, 0xFF});
    EXPECT_EQ(Show(wide, 0x100).text, "0\t0x0");
    // The pattern is 10 repeated fifteen times. Its first bit sets the end of FE, giving FF, the
    // next 24 bits are 55 55 55, and the last five, 01010, stand in front of the kept 111 and give
    // 57.
    EXPECT_EQ(Write(wide, 0x100, 0x2AAAAAAA), 0);
    EXPECT_EQ(Show(wide, 0x100).text, "715827882\t0x2aaaaaaa");
    EXPECT_EQ(map->At(0x100, 6), (std::vector<uint8_t>{0xFF, 0x55, 0x55, 0x55, 0x57, 0xFF}))
        << "the bits around the field keep their values";

    SymbolType* signedInt = Type(KIND_SINT32, 4, "int");
    SymbolType* sign = BitField(s, "sign", signedInt, 0, 4);
    // Four set bits are 15 without a sign; the signed unit makes them -1.
    map->Put(0x100, {0xF0});
    EXPECT_EQ(Show(sign, 0x100).text, "-1\t0xffffffff");
    EXPECT_EQ(value.m_word, 0xFFFFFFFFu) << "the result has the field's sign, as the text has";
    EXPECT_EQ(value.m_kind, KIND_SINT32);
}

// The value a check compares: a signed field's sign extended, an unsigned field's bits as they are.
TEST_F(FormatTest, ABitFieldsValueHasTheSignOfItsField) {
    SymbolType* signedInt = Type(KIND_SINT32, 4, "int");
    SymbolType* unsignedInt = Type(KIND_UINT32, 4, "unsigned int");
    SymbolType* s = Type(KIND_STRUCT, 4, "fields");
    // The offset and count fields hold the same bits 1101 in neighbouring halves of the first
    // byte, so their results differ just because of the sign of the unit type.
    SymbolType* offset = BitField(s, "offset", signedInt, 0, 4);
    SymbolType* count = BitField(s, "count", unsignedInt, 4, 4);
    SymbolType* wide = BitField(s, "wide", signedInt, 8, 12);
    const struct {
        SymbolType* field;
        uint32_t kind;
        int32_t value;
    } cases[] = {{offset, KIND_SINT32, -3}, {count, KIND_UINT32, 13}, {wide, KIND_SINT32, -2048}};
    // -3 in 4 bits (1101), 13 in 4 bits (1101), and the least 12-bit value (1000 0000 0000).
    map->Put(0x100, {0xDD, 0x80, 0x00, 0x00});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Show(c.field, 0x100);
        EXPECT_EQ(value.m_kind, c.kind);
        // Compared as a signed number, so a field whose sign was not extended fails here: offset
        // would give 13 instead of -3.
        EXPECT_EQ(static_cast<int32_t>(value.m_word), c.value);
    }
}

TEST_F(FormatTest, RegisterWritesUseTheAccessCodesField) {
    Call c;
    c.isRegister = 1;
    // One digit wider than the 24-bit register, so that the cut to 0x234567 can be seen.
    const int32_t integer = 0x1234567;
    const double floating = 1.5;

    c.type = Type(KIND_UINT24, 3);
    c.address = ROW_ERTA;
    c.writeInteger = &integer;
    EXPECT_EQ(Run(c).rc, 0);
    EXPECT_EQ(target->requests.back().direction, 1);
    EXPECT_EQ(target->requests.back().id, 462);
    // The access code is the one used for reading this register, so reads and writes agree on the
    // field that carries the value.
    EXPECT_EQ(target->requests.back().valueKind, 7u);
    EXPECT_EQ(target->requests.back().value24, 0x234567u);

    c.type = Type(KIND_FLOAT, 4);
    c.address = ROW_D0;
    c.writeInteger = nullptr;
    c.writeFloat = &floating;
    EXPECT_EQ(Run(c).rc, 0);
    // The bits of 1.5 as a 32-bit float are stored in the integer register. The variable's type
    // decides this, since the next case writes the same number to the same register as 1.
    EXPECT_EQ(target->requests.back().value32, 0x3FC00000u) << "a float variable writes a 32-bit float";

    c.type = Type(KIND_UINT32, 4);
    EXPECT_EQ(Run(c).rc, 0);
    EXPECT_EQ(target->requests.back().value32, 1u) << "a floating value for an integer field is truncated";

    // A row without a setting id and a register that the target refuses both make the write return
    // 1, so a caller does not take the value as stored.
    c.address = ROW_NONE;
    EXPECT_EQ(Run(c).rc, 1);
    c.address = ROW_D0;
    target->refused[setting_id::CPU32_D0] = true;
    EXPECT_EQ(Run(c).rc, 1);
}

// ---- The walk ----

TEST_F(FormatTest, StructureInWindowModeGivesOneLinePerElement) {
    SymbolType* i16 = Type(KIND_SINT16, 2, "int16");
    SymbolType* point = Type(KIND_STRUCT, 4, "point");
    Member(point, "x", i16, 0);
    Member(point, "y", i16, 2);
    map->Put(0x400, {0x00, 0x05, 0xFF, 0xFF});
    Flat_Static_File lines;
    // One line more than the structure needs, to show that nothing is written after its last
    // element.
    lines.OpenWriteableLines(4, 266);
    Call c;
    c.name = "pt";
    c.type = point;
    c.address = 0x400;
    // Depth 1 takes in the members; at depth 0 the structure's own line would be the whole output.
    c.targetDepth = 1;
    c.lines = &lines;
    c.firstLine = 0;
    c.lastLine = 3;
    Outcome o = Run(c);
    EXPECT_EQ(o.rc, 0);
    // The structure counts as one line and its two members as two more.
    EXPECT_EQ(o.lineCounter, 3);
    EXPECT_EQ(std::string(lines.GetWriteableLine(0)), "pt" + std::string(38, ' ') + "= 0x400");
    // An element is indented by one space per depth, and the name is padded to column 40. The
    // indent counts towards it: five characters here and 35 spaces.
    EXPECT_EQ(std::string(lines.GetWriteableLine(1)), " pt.x" + std::string(35, ' ') + "= 5\t0x5");
    EXPECT_EQ(std::string(lines.GetWriteableLine(2)), " pt.y" + std::string(35, ' ') + "= -1\t0xffff");
    EXPECT_EQ(std::string(lines.GetWriteableLine(3)), "");
    EXPECT_EQ(o.text, std::string(299, '#')) << "window mode leaves the text buffer alone";

    // Only the lines of the window are written, each at its place; the counter still counts all.
    Flat_Static_File window;
    window.OpenWriteableLines(1, 266);
    c.lines = &window;
    c.firstLine = 2;
    c.lastLine = 2;
    EXPECT_EQ(Run(c).lineCounter, 3);
    EXPECT_EQ(std::string(window.GetWriteableLine(0)), " pt.y" + std::string(35, ' ') + "= -1\t0xffff");

    // Names are cut at column 40, and the line at the text object's width.
    Flat_Static_File narrow;
    narrow.OpenWriteableLines(1, 45);
    c.lines = &narrow;
    c.firstLine = 0;
    c.lastLine = 0;
    c.name = "a_very_long_name_that_does_not_fit_in_forty_columns";
    Run(c);
    // 40 characters of the name and the five of the value fill the 45 columns, so the address
    // 0x400 is cut after its first digit.
    EXPECT_EQ(std::string(narrow.GetWriteableLine(0)), "a_very_long_name_that_does_not_fit_in_fo= 0x4");
}

TEST_F(FormatTest, MembersBySelectionNameOrPosition) {
    SymbolType* i16 = Type(KIND_SINT16, 2, "int16");
    SymbolType* point = Type(KIND_STRUCT, 4, "point");
    Member(point, "x", i16, 0);
    Member(point, "y", i16, 2);
    map->Put(0x400, {0x00, 0x05, 0x00, 0x07});
    Call c;
    c.name = "pt";
    c.type = point;
    c.address = 0x400;
    c.level = 1;
    c.targetDepth = 1;
    c.member = "y";
    // The name is looked up at the step from the structure into depth 1, and the result describes
    // that member alone.
    Outcome o = Run(c);
    EXPECT_EQ(o.rc, 0);
    EXPECT_EQ(o.text, "7\t0x7");
    EXPECT_EQ(o.path, "pt.y");
    EXPECT_EQ(o.typeText, "int16");
    // The type handed back is the member's own type, not the member node that links to it.
    EXPECT_EQ(o.typeOut, i16);
    EXPECT_EQ(o.pointerFlag, 0);

    c.member = "z";
    o = Run(c);
    // An unknown name is an error even in text mode, unlike an element at the target depth that
    // could not be read.
    EXPECT_EQ(o.rc, 1);
    EXPECT_EQ(o.text, "Member z not found");

    // Positions count from 0, so 1 is the member y. With level 0 the first entry serves the first
    // step down.
    const int32_t second[] = {1, -1};
    const int32_t missing[] = {5, -1};
    c.member = nullptr;
    c.level = 0;
    c.indexList = second;
    o = Run(c);
    EXPECT_EQ(o.text, "7\t0x7");
    EXPECT_EQ(o.path, "pt.y");
    c.indexList = missing;
    EXPECT_EQ(Run(c).rc, 1);

    // The structure itself at the target depth: its address, shown as an address.
    c.indexList = nullptr;
    c.targetDepth = 0;
    o = Run(c);
    EXPECT_EQ(o.text, "0x400");
    EXPECT_EQ(o.pointerFlag, 1);
    EXPECT_EQ(o.typeText, "struct point");
    // The structure's value is its address, so the kind is a pointer. Its type class still says
    // structure, which lets a caller tell the two apart.
    EXPECT_EQ(value.m_kind, KIND_POINTER);
    EXPECT_EQ(value.TypeClass(), KIND_STRUCT);
}

TEST_F(FormatTest, ArrayElementsByIndexAndTheirRange) {
    SymbolType* i16 = Type(KIND_SINT16, 2, "int16");
    SymbolType* a = Array(i16, 4);
    map->Put(0x500, {0, 1, 0, 2, 0, 3, 0, 4});
    Call c;
    c.name = "a";
    c.type = a;
    c.address = 0x500;
    c.level = 1;
    c.targetDepth = 1;
    // Element 2 lies at 0x500 + 2 * 2 = 0x504, where the bytes 00 03 are.
    c.index = 2;
    Outcome o = Run(c);
    EXPECT_EQ(o.rc, 0);
    EXPECT_EQ(o.text, "3\t0x3");
    EXPECT_EQ(o.path, "a[2]");

    // 4 is the first index past the end. The least 32-bit number is tried as well because
    // multiplying it by the element size would overflow, so the range has to be checked before the
    // address is worked out.
    for (int32_t index : {4, -1, INT32_MIN}) {
        SCOPED_TRACE(index);
        c.index = index;
        o = Run(c);
        EXPECT_EQ(o.rc, 1);
        EXPECT_EQ(o.text, "Array index out of range");
    }
    c.index = 4;
    // Room for five characters and the closing zero.
    c.textSize = 6;
    EXPECT_EQ(Run(c).text, "Array") << "cut to the buffer's length - 1";

    SymbolType* empty = Array(i16, 0);
    c.type = empty;
    c.textSize = 300;
    c.index = 0;
    EXPECT_EQ(Run(c).text, "Array index out of range") << "an array of no elements";
    // A length of -1 means that the size is not known, and then even index 0 is refused.
    SymbolType* unknown = Array(i16, -1);
    c.type = unknown;
    EXPECT_EQ(Run(c).rc, 1);

    // An index list overrides the index argument at and after the level.
    const int32_t list[] = {3, -1};
    c.type = a;
    c.level = 0;
    // Entry 3 wins although the index is still 0, so the result is the last element, 4.
    c.indexList = list;
    EXPECT_EQ(Run(c).text, "4\t0x4");
}

TEST_F(FormatTest, ExpandedArraysShowTheirFirstElements) {
    SymbolType* u8 = Type(KIND_UINT8, 1, "uint8");
    SymbolType* a = Array(u8, 4);
    map->Put(0x500, {200, 201, 202, 203});
    Flat_Static_File lines;
    lines.OpenWriteableLines(6, 266);
    Call c;
    c.name = "a";
    c.type = a;
    c.address = 0x500;
    c.targetDepth = 1;
    c.lines = &lines;
    c.lastLine = 5;
    // More than the array holds, so the output is limited by its length of 4. The later 2 is below
    // the length and gives the array's line and two elements.
    c.expansion = 10;
    Outcome o = Run(c);
    EXPECT_EQ(o.rc, 0);
    EXPECT_EQ(o.lineCounter, 5) << "the array and its four elements";
    EXPECT_EQ(std::string(lines.GetWriteableLine(4)), " a[3]" + std::string(35, ' ') + "= 203\t0xcb");
    c.expansion = 2;
    EXPECT_EQ(Run(c).lineCounter, 3);
}

TEST_F(FormatTest, BitArraysShowTheirBitsAndElements) {
    SymbolType* bits = Type(KIND_BOOL_BIT_ARRAY, 3, "_Bool_bit_array");
    bits->m_length = 24;
    map->Put(0x600, {0x00, 0x00, 0x05});
    Outcome o = Show(bits, 0x600, 0);
    EXPECT_EQ(o.text, "0x600 (bits=0x000005)");
    EXPECT_EQ(o.typeText, "_Bool[]");
    // In the integer format the array is just its address: 0x600 is 1536.
    EXPECT_EQ(Show(bits, 0x600, 2).text, "1536");
    Call c;
    c.name = "b";
    c.type = bits;
    c.address = 0x600;
    c.level = 1;
    c.targetDepth = 1;
    // Elements count from the lowest bit of the last byte, the other way round from the bit fields
    // above. 0x05 is binary 101, so elements 0 and 2 are true and element 1 is false.
    for (const auto& [index, text] : std::vector<std::pair<int32_t, const char*>>{
             {2, "1\t(TRUE)"}, {1, "0\t(FALSE)"}, {0, "1\t(TRUE)"}}) {
        c.index = index;
        EXPECT_EQ(Run(c).text, text) << index;
    }
    c.index = 24;
    EXPECT_EQ(Run(c).text, "Array index out of range");
}

TEST_F(FormatTest, PointersAreFollowedToTheirTarget) {
    SymbolType* i16 = Type(KIND_SINT16, 2, "int");
    SymbolType* p = Type(KIND_POINTER, 4, nullptr, i16);
    // The two pointers differ in size to show that the width read follows the pointer's type: 07
    // 10 is a whole address here, while p takes four bytes.
    SymbolType* pp = Type(KIND_POINTER, 2, nullptr, p);
    map->Put(0x700, {0x07, 0x10});             // pp -> 0x710 (a 2-byte pointer)
    map->Put(0x710, {0x00, 0x00, 0x07, 0x20}); // p -> 0x720
    map->Put(0x720, {0x00, 0x2A});
    Call c;
    c.name = "pp";
    c.type = pp;
    c.address = 0x700;
    Outcome o = Run(c);
    EXPECT_EQ(o.text, "0x710");
    EXPECT_EQ(o.typeText, "int**");
    // Each pointer followed uses up one depth, so 2 passes pp and p and ends at the integer. The
    // path gains one star per step.
    c.targetDepth = 2;
    o = Run(c);
    EXPECT_EQ(o.rc, 0);
    EXPECT_EQ(o.text, "42\t0x2a");
    EXPECT_EQ(o.path, "*(*pp)");
    EXPECT_EQ(o.pointerFlag, 0);

    const int32_t zero[] = {0, 0, -1};
    // The first step accepts 0; the second entry then asks for an element beside the target, which
    // a pointer does not offer.
    const int32_t one[] = {0, 1, -1};
    c.indexList = zero;
    EXPECT_EQ(Run(c).text, "42\t0x2a");
    c.indexList = one;
    EXPECT_EQ(Run(c).rc, 1) << "a pointer takes only selector 0";
}

TEST_F(FormatTest, UnreadableMemoryIsInvalid) {
    SymbolType* i16 = Type(KIND_SINT16, 2, "int");
    SymbolType* p = Type(KIND_POINTER, 4, nullptr, i16);
    map->readable = 0x1000;
    // Put ignores the readable limit, but the pointer itself still lies below it and can be read.
    // The address it holds, 0x2000, cannot.
    map->Put(0x100, {0x00, 0x00, 0x20, 0x00}); // points past the readable memory
    Call c;
    c.name = "p";
    c.type = i16;
    c.address = 0x2000;
    Outcome o = Run(c);
    EXPECT_EQ(o.text, "Invalid");
    EXPECT_EQ(o.rc, 0) << "text mode at the target depth";
    // A failed read resets the typed result to void, so the value of an earlier call cannot be
    // taken for this one.
    EXPECT_EQ(value.m_kind, KIND_VOID);

    c.type = p;
    c.address = 0x100;
    c.targetDepth = 1;
    o = Run(c);
    EXPECT_EQ(o.text, "Invalid");
    EXPECT_EQ(o.rc, 0) << "the pointed-to value lies at the target depth";
    // Failing above the target depth means that the element asked for was never reached, and that
    // returns 1 even in text mode.
    c.address = 0x2000;
    EXPECT_EQ(Run(c).rc, 1) << "the pointer itself cannot be read, above the target depth";
}

// ---- Types, chains and sizes ----

TEST_F(FormatTest, TypeTextsAreCLike) {
    SymbolType* point = Type(KIND_STRUCT, 4, "point");
    SymbolType* either = Type(KIND_UNION, 4, "either");
    SymbolType* color = Type(KIND_ENUM, 2, "color");
    SymbolType* odd = Type(KIND_ENUM, 8, "odd");
    SymbolType* i32 = Type(KIND_SINT32, 4, "int");
    SymbolType* anon = Type(KIND_STRUCT, 4);
    // The rules for the text: a star per pointer after the innermost name, brackets per array
    // dimension without the length, and parentheses where a pointer leads to a named array. Void
    // and label ignore the name they carry. An enumeration of an unusual size is called int, and a
    // type without a name gives an empty text.
    const std::pair<SymbolType*, const char*> cases[] = {
        {Type(KIND_POINTER, 4, nullptr, point), "struct point*"},
        {Type(KIND_POINTER, 4, nullptr, either), "union either*"},
        {Type(KIND_POINTER, 4, nullptr, Type(KIND_POINTER, 4, nullptr, color)), "enum color**"},
        {Type(KIND_POINTER, 4, nullptr, Array(i32, 2, "row")), "(row[])*"},
        {Type(KIND_POINTER, 4, nullptr, anon), ""},
        {Array(point, 2), "struct point[]"},
        {Array(Array(i32, 2), 3), "int[][]"},
        {color, "enum color (int16)"},
        {odd, "enum odd (int)"},
        {either, "union either"},
        {Type(KIND_VOID, 0, "anything"), "void"},
        {Type(KIND_LABEL, 0, "anything"), "[code address]"},
        {Type(KIND_UINT8, 1, "unsigned char"), "unsigned char"},
        {Type(KIND_UINT8, 1), ""},
    };
    for (const auto& [type, text] : cases) {
        // Only the type text is compared, so the bytes at 0x100 do not matter.
        EXPECT_EQ(Show(type, 0x100).typeText, text);
    }
}

TEST_F(FormatTest, TypedefsAndTagsAreLookedThrough) {
    SymbolType* u16 = Type(KIND_UINT16, 2, "unsigned short");
    SymbolType* alias = Type(KIND_TYPEDEF, 0, "uint16_t", u16);
    SymbolType* alias2 = Type(KIND_TYPEDEF, 0, "word", alias);
    map->Put(0x100, {0x01, 0x00});
    Outcome o = Show(alias2, 0x100);
    EXPECT_EQ(o.text, "256\t0x100");
    // Both aliases are passed and the type handed back is the one below them. They use up no depth
    // either, since the call works at depth 0.
    EXPECT_EQ(o.typeOut, u16);
    EXPECT_EQ(o.lineCounter, 1) << "a typedef has no line of its own";

    SymbolType* point = Type(KIND_STRUCT, 4, "point");
    Member(point, "x", u16, 0);
    // The tag stands between the variable and its structure, and the member must still be found at
    // depth 1 as if the tag were not there.
    SymbolType* tag = Type(KIND_TAG, 0, "point", point);
    Call c;
    c.name = "pt";
    c.type = tag;
    c.address = 0x100;
    c.level = 1;
    c.targetDepth = 1;
    c.member = "x";
    EXPECT_EQ(Run(c).text, "256\t0x100") << "a tag is followed below the target depth";
}

TEST_F(FormatTest, LoopingTypeChainsEndAsInvalid) {
    SymbolType* a = Type(KIND_TYPEDEF, 0, "a");
    SymbolType* b = Type(KIND_TYPEDEF, 0, "b", a);
    // Closes the loop from a to b and back. Following base types without a limit would not end
    // here.
    a->m_baseType = b;
    Call c;
    c.type = a;
    c.address = 0x100;
    Outcome o = Run(c);
    EXPECT_EQ(o.text, "Invalid");
    // This is a failure even at the target depth in text mode, because no real type was found to
    // show.
    EXPECT_EQ(o.rc, 1);

    SymbolType* tag = Type(KIND_TAG, 0, "t");
    // The shortest loop, a tag that leads to itself. It is asked for at depth 1 because tags are
    // followed on the way down.
    tag->m_baseType = tag;
    c.type = tag;
    c.targetDepth = 1;
    EXPECT_EQ(Run(c).rc, 1);

    // A pointer to itself: the walk ends at the target depth, the type text at its bound.
    SymbolType* self = Type(KIND_POINTER, 4, "self");
    self->m_baseType = self;
    // The pointer stored at 0x100 is 0x100 itself, so all five steps read the same bytes and the
    // last one shows the same address again.
    map->Put(0x100, {0x00, 0x00, 0x01, 0x00});
    c.type = self;
    c.targetDepth = 5;
    o = Run(c);
    EXPECT_EQ(o.rc, 0);
    EXPECT_EQ(o.text, "0x100");
    EXPECT_EQ(o.typeText, "");
}

TEST_F(FormatTest, ASymbolWithoutTypeOrValueFails) {
    Symbol loose("loose", 0);
    Call c;
    c.symbol = &loose;
    Outcome o = Run(c);
    // A symbol that was given but has neither type nor value is an error. Without any symbol the
    // same empty element returns 0 below.
    EXPECT_EQ(o.rc, 1);
    EXPECT_EQ(o.text, "Invalid");
    c.symbol = nullptr;
    EXPECT_EQ(Run(c).rc, 0) << "an element without a type at the target depth in text mode";
    const int32_t one = 1;
    c.writeInteger = &one;
    // Text mode forgives an empty element on a read, but a write must not report success when
    // nothing was stored.
    EXPECT_EQ(Run(c).rc, 1) << "nothing was written";
}

TEST_F(FormatTest, ElementsTooLargeForTheBufferAreNotRead) {
    // The screen object is shared by the whole program, so the count is compared with what earlier
    // tests left there.
    const int32_t before = TheScreen().m_internalErrors;
    std::string shown = fakes::CaptureScreen([&] {
        // One byte above the largest size that is read. The call reports an internal error on the
        // screen instead of filling the buffer.
        Outcome o = Show(Type(KIND_STRUCT, 131071, "huge"), 0);
        EXPECT_EQ(o.text, "Invalid");
    });
    EXPECT_EQ(TheScreen().m_internalErrors, before + 1);
    EXPECT_NE(shown.find("Maximum Symbol Sized exceeded, LocalVariables::output_symbol_data()"),
              std::string::npos);
    SymbolType* wide = Type(KIND_BITFIELD, 8);
    // A narrow field can be too far away as well: its offset of 131071 * 8 bits puts it at byte
    // 131071, so the end of the field counts and not just its width.
    wide->m_offset = 131071 * 8;
    fakes::CaptureScreen([&] { EXPECT_EQ(Show(wide, 0).text, "Invalid"); });
    EXPECT_EQ(TheScreen().m_internalErrors, before + 2);
    EXPECT_LE(map->longestRead, 131072u);

    EXPECT_EQ(Show(Type(KIND_STRUCT, 131070, "large"), 0).text, "0x0") << "the largest size that fits";
    // The largest structure is read in one piece, and the error count does not move.
    EXPECT_EQ(map->longestRead, 131070u);
    EXPECT_EQ(TheScreen().m_internalErrors, before + 2);
}

TEST_F(FormatTest, PathsOfMangledNamesAreDemangled) {
    char mangled[128];
    // The name is built by the same text helper that defines the mangled form, so the test does
    // not depend on its spelling. The path keeps the variable's name and drops the scope.
    ASSERT_EQ(Text::MangleScopedName("PwmFunc", "period", mangled, sizeof mangled), 0);
    map->Put(0x100, {0x2A});
    Call c;
    c.name = mangled;
    c.type = Type(KIND_UINT8, 1);
    c.address = 0x100;
    Outcome o = Run(c);
    EXPECT_EQ(o.path, "period");
    // 0x2A is 42 and a printable character, so format 0 shows the character in place of the
    // hexadecimal form.
    EXPECT_EQ(o.text, "42\t'*'");
    EXPECT_EQ(map->spaces.back(), 5) << "the address space given";
}

} // namespace
