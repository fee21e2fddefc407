/*
 * Checks the DWARF 2 sections that Dwarf2FileWriter makes from a symbol model. A test typically
 * fills a fake target's model with tables, types, symbols and scopes, calls Run to write and
 * decode the sections, then finds DIEs by name or tag and compares their attributes byte by byte.
 * Fixed-size values are expected most significant byte first. The model must be complete before
 * Run, and DIE pointers from one Run don't outlast the next. Two tests also drive the abbreviation
 * writer directly, and a derived fixture cuts the opcodes out of the line program.
 */
#include "engine/debuginfo/Dwarf2FileWriter.h"

#include "common/Setting_Id.h"
#include "common/Target_Type.h"
#include "engine/debuginfo/Register_Table.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/SymbolValue.h"
#include "engine/debuginfo/tests/Dwarf_Decode.h"
#include "engine/debuginfo/tests/Fake_Save_Target.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace dwarf2;
using Bytes = std::vector<uint8_t>;
using dwarf_decode::Decoded;
using dwarf_decode::Die;

// Holds the model, the writer and the decoded result for one test. The helpers add to `t.symbols`,
// and the writer sees the model as it stands when Run is called.
class Dwarf2_Writer : public testing::Test {
protected:
    SymbolTable* File(const char* path = "src/a.c") { return t.symbols.AddTable(path); }
    SymbolType* Type(SymbolTable* table, uint32_t kind, int32_t size, const char* name = nullptr) {
        return fake_save::NewType(table, kind, size, name);
    }
    Symbol* Global(SymbolTable* table, const char* name, SymbolType* type, int32_t location = 0x40) {
        return fake_save::NewGlobal(table, name, type, location);
    }
    // Adds a function without prologue or epilogue: the start equals the entry, and the exit
    // equals the end. A test that needs them apart moves the start or the exit on the returned
    // scope.
    ScopeBlock* Function(SymbolTable* table, const char* name, uint32_t entry, uint32_t end) {
        auto* f = new Symbol(name, 0);
        f->m_location = static_cast<int32_t>(entry);
        ScopeBlock* b = table->AddFunctionScope(f);
        b->SetEntryAddr(entry);
        b->SetStartAddr(entry);
        b->SetEndAddr(end);
        b->SetExitAddr(end);
        return b;
    }
    // A fresh program record for the next case of a table.
    void Reset() {
        // The writer was built on `t` and its symbols, so it goes before they do. `t` is then
        // destroyed and constructed again in the same storage. Tables, types and symbols obtained
        // earlier belong to the old model and must be created again, and target settings such as
        // `type` or `boolForm` have to be set after this call.
        writer.reset();
        t.~Fake_Save_Target();
        new (&t) fake_save::Fake_Save_Target();
    }
    const Decoded& Run() {
        // The old writer is replaced, so Run can be called again after Reset. Sections 0 and 1 are
        // .debug_info and .debug_abbrev; the first can't be decoded without the second, which
        // tells the tag, the attributes and the forms behind each abbreviation code. The result is
        // a reference to the member, which the next Run overwrites.
        writer = std::make_unique<Dwarf2FileWriter>(t, &t.symbols);
        writer->Write();
        decoded = dwarf_decode::Decode(writer->GetSectionData(0), writer->GetSectionSize(0),
                                       writer->GetSectionData(1), writer->GetSectionSize(1));
        EXPECT_TRUE(decoded.ok);
        return decoded;
    }
    // Copies a section out of the current writer, so one must exist and have written its sections.
    // Index 2 is the line program, which Run does not decode.
    Bytes Section(int32_t index) const {
        const uint8_t* p = writer->GetSectionData(index);
        return Bytes(p, p + writer->GetSectionSize(index));
    }
    // The DIE that a ref4 attribute of a DIE names.
    const Die* Referenced(const Die& die, uint32_t code = AT_TYPE) const {
        // A ref4 value counts from the start of its own unit, so the lookup needs the unit of the
        // referring DIE as well as the value. Null when the attribute is absent.
        return die.Has(code) ? decoded.At(die.unit, die.Word(code)) : nullptr;
    }

    // Declared before the writer, which is built on it. Members are destroyed in reverse order, so
    // the writer goes first here too, as it does in Reset.
    fake_save::Fake_Save_Target t;
    std::unique_ptr<Dwarf2FileWriter> writer;
    Decoded decoded;
};

TEST_F(Dwarf2_Writer, BaseTypesCarryTheEncodingOfTheirKind) {
    struct Row {
        uint32_t kind;
        int32_t size;
        uint8_t encoding;
    };
    // Codes up to 0x08 are the standard's: 4 for floating point, 5 and 7 for signed and unsigned
    // integers, 6 and 8 for signed and unsigned characters. One-byte integers count as characters.
    // 0x80 to 0x83 lie in the range the standard leaves to vendors and stand for signed and
    // unsigned fractions, then signed and unsigned accumulators.
    const Row rows[] = {
        {KIND_SINT8, 1, 0x06},      {KIND_SCHAR, 1, 0x06},     {KIND_UINT8, 1, 0x08},
        {KIND_UCHAR, 1, 0x08},      {KIND_SINT16, 2, 0x05},    {KIND_SINT24, 3, 0x05},
        {KIND_SINT32, 4, 0x05},     {KIND_SINT64, 8, 0x05},    {KIND_UINT16, 2, 0x07},
        {KIND_UINT24, 3, 0x07},     {KIND_UINT32, 4, 0x07},    {KIND_UINT64, 8, 0x07},
        {KIND_FLOAT, 4, 0x04},      {KIND_DOUBLE, 8, 0x04},    {KIND_SFRACT8, 1, 0x80},
        {KIND_SFRACT16, 2, 0x80},   {KIND_SFRACT24, 3, 0x80},  {KIND_UFRACT8, 1, 0x81},
        {KIND_UFRACT16, 2, 0x81},   {KIND_UFRACT24, 3, 0x81},  {KIND_SACCUM8_7, 2, 0x82},
        {KIND_SACCUM8_15, 3, 0x82}, {KIND_UACCUM8_8, 2, 0x83}, {KIND_UACCUM8_16, 3, 0x83},
    };
    SymbolTable* file = File();
    // A type gets into a unit through a symbol that uses it, hence one global for each row. They
    // can share the name "v" because the check goes by tag, not by name.
    for (const Row& r : rows)
        Global(file, "v", Type(file, r.kind, r.size, SymbolType::KindName(r.kind)));
    Run();
    const auto bases = decoded.WithTag(TAG_BASE_TYPE);
    // The loop below pairs DIEs with rows by index. That rests on base types being written in the
    // order in which the globals first use them, and on no two rows sharing a DIE.
    ASSERT_EQ(bases.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].kind);
        EXPECT_EQ(bases[i]->Bytes(AT_ENCODING), Bytes{rows[i].encoding});
        EXPECT_EQ(bases[i]->Bytes(AT_BYTE_SIZE), Bytes{static_cast<uint8_t>(rows[i].size)});
        EXPECT_FALSE(bases[i]->Has(AT_BIT_SIZE));
        EXPECT_EQ(writer->GetEncoding(rows[i].kind), rows[i].encoding);
    }
    // Zero is the answer for kinds without an encoding in this table. The 32-bit fractions are
    // among them, although the 8, 16 and 24-bit ones have a code.
    for (uint32_t kind : {KIND_VOID, KIND_BOOLEAN, KIND_SFRACT32, KIND_UFRACT32, KIND_POINTER, KIND_STRUCT})
        EXPECT_EQ(writer->GetEncoding(kind), 0) << kind;
}

TEST_F(Dwarf2_Writer, BooleanBitOffsetFollowsTheModelsForm) {
    struct Row {
        Bool_Bit_Offset form;
        int32_t size;
        int32_t offset;
        uint8_t written;
    };
    // The readers leave the DWARF offset; the linker's symbols hold the position counted from bit 0.
    for (const Row r :
         {Row{Bool_Bit_Offset::AS_DWARF, 1, 5, 5}, Row{Bool_Bit_Offset::AS_DWARF, 3, 17, 17},
          Row{Bool_Bit_Offset::FROM_LOW_BIT, 1, 2, 6}, Row{Bool_Bit_Offset::FROM_LOW_BIT, 3, 1, 23}}) {
        Reset();
        // Set after Reset, which would put back the default, and before Run, which reads it.
        t.boolForm = r.form;
        SymbolTable* file = File();
        SymbolType* b = Type(file, KIND_BIT, r.size, "_Bool");
        b->m_offset = r.offset;
        Global(file, "flag", b);
        Run();
        const auto bases = decoded.WithTag(TAG_BASE_TYPE);
        ASSERT_EQ(bases.size(), 1u);
        // Encoding 2 is the standard's boolean. The DIE describes a single bit inside storage of
        // `size` bytes, so the bit size stays 1 while the byte size follows the type.
        EXPECT_EQ(bases[0]->Bytes(AT_ENCODING), Bytes{0x02});
        EXPECT_EQ(bases[0]->Bytes(AT_BIT_OFFSET), Bytes{r.written});
        EXPECT_EQ(bases[0]->Bytes(AT_BIT_SIZE), Bytes{1});
        EXPECT_EQ(bases[0]->Bytes(AT_BYTE_SIZE), Bytes{static_cast<uint8_t>(r.size)});
    }
}

// One model with the compound kinds side by side. The expectations cover the tag, which attributes
// are left out, and the form of the sizes, since a size may be a fixed 4-byte value in one kind of
// DIE and a variable-length number in another.
TEST_F(Dwarf2_Writer, CompoundTypesAndTheirChildren) {
    SymbolTable* file = File();
    SymbolType* u8 = Type(file, KIND_UINT8, 1, "unsigned char");
    SymbolType* voidType = Type(file, KIND_VOID, 0, "void");
    SymbolType* voidPointer = Type(file, KIND_POINTER, 3);
    voidPointer->m_baseType = voidType;
    SymbolType* bytePointer = Type(file, KIND_POINTER, 3);
    bytePointer->m_baseType = u8;
    // Its length is left unset, so this is the array without a known number of elements: no byte
    // size is expected, and an upper bound of 0.
    SymbolType* empty = Type(file, KIND_ARRAY, 0, "empty");
    empty->m_baseType = u8;
    SymbolType* five = Type(file, KIND_ARRAY, 5);
    five->m_baseType = u8;
    five->m_length = 5;
    SymbolType* record = Type(file, KIND_STRUCT, 8, "rec");
    SymbolType* m = Type(file, KIND_MEMBER, 1, "m");
    m->m_baseType = u8;
    m->m_offset = 2;
    // For a bit field the size is a width in bits and the offset is a bit position in the whole
    // record. 37 is 4 * 8 + 5, so the DIE is expected to give byte 4 and bit offset 5.
    SymbolType* bits = Type(file, KIND_BITFIELD, 3, "bits");
    bits->m_baseType = u8;
    bits->m_offset = 37;
    record->AddMember(m);
    record->AddMember(bits);
    SymbolType* either = Type(file, KIND_UNION, 0, "either");
    SymbolType* e = Type(file, KIND_ENUM, 1, "colour");
    SymbolType* red = Type(file, KIND_LITERAL, 0, "red");
    red->m_literalValue = -2;
    e->AddMember(red);
    SymbolType* alias = Type(file, KIND_TYPEDEF, 0, "byte_t");
    alias->m_baseType = u8;
    SymbolType* fn = Type(file, KIND_FUNCTION, 0, "fn_t");
    fn->m_baseType = u8;
    SymbolType* p = Type(file, KIND_PARAMETER, 0, "x");
    p->m_baseType = u8;
    fn->AddParameter(p);
    SymbolType* thread = Type(file, KIND_ETPU_THREAD, 0);
    SymbolType* threadFn = Type(file, KIND_FUNCTION, 0);
    threadFn->m_baseType = thread;
    // A bit field outside a record has no member location to carry whole bytes, so its offset of 9
    // is expected unchanged, not split into byte 1 and bit 1.
    SymbolType* lone = Type(file, KIND_BITFIELD, 4, "lone");
    lone->m_offset = 9;
    lone->m_standalone = 1;
    SymbolType* bitArray = Type(file, KIND_BOOL_BIT_ARRAY, 2, "flags");
    bitArray->m_length = 12;
    // The order matters to the checks below: pointers, arrays and subroutine types are fetched by
    // tag and told apart by index. Swapping two of the same tag here swaps their expectations.
    for (SymbolType* type :
         {voidPointer, bytePointer, empty, five, record, either, e, alias, fn, threadFn, lone, bitArray})
        Global(file, "v", type);
    Run();

    const auto pointers = decoded.WithTag(TAG_POINTER);
    ASSERT_EQ(pointers.size(), 2u);
    EXPECT_FALSE(pointers[0]->Has(AT_TYPE)); // to void
    ASSERT_NE(Referenced(*pointers[1]), nullptr);
    EXPECT_EQ(Referenced(*pointers[1])->Name(), "unsigned char");

    const auto arrays = decoded.WithTag(TAG_ARRAY);
    ASSERT_EQ(arrays.size(), 2u);
    EXPECT_EQ(arrays[0]->Name(), "empty");
    EXPECT_FALSE(arrays[0]->Has(AT_BYTE_SIZE));
    EXPECT_EQ(arrays[1]->Bytes(AT_BYTE_SIZE), Bytes{5});
    EXPECT_EQ(arrays[1]->Find(AT_BYTE_SIZE)->form, FORM_UDATA);
    const auto ranges = decoded.WithTag(TAG_SUBRANGE);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0]->Bytes(AT_UPPER_BOUND), Bytes{0});
    // Five elements run from 0 to 4: the bound is the last index, not the count.
    EXPECT_EQ(ranges[1]->Bytes(AT_UPPER_BOUND), Bytes{4});
    EXPECT_EQ(ranges[1]->Find(AT_UPPER_BOUND)->form, FORM_UDATA);

    const Die* rec = decoded.Named("rec");
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->tag, TAG_STRUCTURE);
    // A record's size takes four bytes, while the array above and the enumeration below use a
    // variable-length number, which is a single byte for values this small.
    EXPECT_EQ(rec->Bytes(AT_BYTE_SIZE), (Bytes{0, 0, 0, 8}));
    const Die* member = decoded.Named("m");
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->tag, TAG_MEMBER);
    EXPECT_EQ(member->depth, rec->depth + 1);
    // The first byte is the block's length. Then comes 0x23, the operation that adds an unsigned
    // constant to the record's address, and the member's byte offset.
    EXPECT_EQ(member->Bytes(AT_DATA_MEMBER_LOCATION), (Bytes{2, 0x23, 2}));
    const Die* field = decoded.Named("bits");
    ASSERT_NE(field, nullptr);
    // The byte part of bit position 37 goes into the location, 37 / 8 = 4, and the rest into the
    // bit offset, 37 - 32 = 5.
    EXPECT_EQ(field->Bytes(AT_DATA_MEMBER_LOCATION), (Bytes{2, 0x23, 4}));
    EXPECT_EQ(field->Bytes(AT_BIT_SIZE), Bytes{3});
    EXPECT_EQ(field->Bytes(AT_BIT_OFFSET), Bytes{5});
    EXPECT_EQ(field->Find(AT_BIT_OFFSET)->form, FORM_UDATA);

    const Die* u = decoded.Named("either");
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->tag, TAG_UNION);
    EXPECT_FALSE(u->Has(AT_BYTE_SIZE));
    const Die* literal = decoded.Named("red");
    ASSERT_NE(literal, nullptr);
    EXPECT_EQ(literal->tag, TAG_ENUMERATOR);
    // An enumerator's value is written in four bytes as two's complement, so -2 keeps its sign
    // although the enumeration itself is one byte in size.
    EXPECT_EQ(literal->Bytes(AT_CONST_VALUE), (Bytes{0xFF, 0xFF, 0xFF, 0xFE}));
    EXPECT_EQ(decoded.Named("colour")->Bytes(AT_BYTE_SIZE), Bytes{1});
    EXPECT_EQ(decoded.Named("colour")->Find(AT_BYTE_SIZE)->form, FORM_UDATA);

    EXPECT_EQ(decoded.Named("byte_t")->tag, TAG_TYPEDEF);
    EXPECT_EQ(Referenced(*decoded.Named("byte_t"))->Name(), "unsigned char");
    const Die* fnDie = decoded.Named("fn_t");
    EXPECT_EQ(fnDie->tag, TAG_SUBROUTINE_TYPE);
    EXPECT_EQ(Referenced(*fnDie)->Name(), "unsigned char");
    const Die* parameter = decoded.Named("x");
    ASSERT_NE(parameter, nullptr);
    EXPECT_EQ(parameter->tag, TAG_FORMAL_PARAMETER);
    EXPECT_EQ(Referenced(*parameter)->Name(), "unsigned char");
    const auto subroutines = decoded.WithTag(TAG_SUBROUTINE_TYPE);
    ASSERT_EQ(subroutines.size(), 2u);
    EXPECT_FALSE(subroutines[1]->Has(AT_TYPE)); // a thread returns nothing

    const Die* standalone = decoded.Named("lone");
    EXPECT_EQ(standalone->tag, TAG_BASE_TYPE);
    EXPECT_FALSE(standalone->Has(AT_DATA_MEMBER_LOCATION));
    EXPECT_EQ(standalone->Bytes(AT_BIT_SIZE), Bytes{4});
    EXPECT_EQ(standalone->Bytes(AT_BIT_OFFSET), Bytes{9});
    const Die* array = decoded.Named("flags");
    // A bit array is written as an unsigned base type, not as an array: two bytes of storage, of
    // which twelve bits are in use.
    EXPECT_EQ(array->Bytes(AT_ENCODING), Bytes{7});
    EXPECT_EQ(array->Bytes(AT_BYTE_SIZE), Bytes{2});
    EXPECT_EQ(array->Bytes(AT_BIT_SIZE), Bytes{12});
}

// A reference can be written before its target has an offset, and some types get no DIE at all.
// The first case has to end up with the real offset; in the second the attribute must be missing,
// as any number there would point into unrelated bytes.
TEST_F(Dwarf2_Writer, AReferenceAheadIsPatchedAndOneToNoDieIsLeftOut) {
    SymbolTable* file = File();
    SymbolType* target = Type(file, KIND_UINT16, 2, "target");
    SymbolType* pointer = Type(file, KIND_POINTER, 3, "p");
    pointer->m_baseType = target;
    SymbolType* hidden = Type(file, KIND_UINT8, 1, "hidden");
    // An internal type gets no DIE. It is reached both directly, through the global "h", and
    // through the typedef "to_hidden", and both must drop their type attribute while keeping their
    // own DIE.
    hidden->m_internal = 1;
    SymbolType* alias = Type(file, KIND_TYPEDEF, 0, "to_hidden");
    alias->m_baseType = hidden;
    SymbolType* set = Type(file, KIND_SET, 1, "set"); // a kind without a DIE
    Global(file, "ptr", pointer);
    Global(file, "h", hidden);
    Global(file, "a", alias);
    Global(file, "s", set);
    Run();
    // The pointer is collected before what it points at: its reference is written ahead and patched.
    const Die* p = decoded.WithTag(TAG_POINTER).at(0);
    // The lookup is by tag because the pointer DIE is the single one of its kind. The symbol "ptr"
    // has a DIE of its own, which refers to this one.
    const Die* pointee = decoded.Named("target");
    ASSERT_NE(pointee, nullptr);
    EXPECT_LT(p->offset, pointee->offset);
    EXPECT_EQ(p->Word(AT_TYPE), pointee->offset);
    EXPECT_EQ(decoded.Named("ptr")->Word(AT_TYPE), p->offset);
    // No reference names a type without a DIE (0 would name the unit's first bytes).
    EXPECT_EQ(decoded.Named("hidden"), nullptr);
    EXPECT_FALSE(decoded.Named("h")->Has(AT_TYPE));
    EXPECT_FALSE(decoded.Named("to_hidden")->Has(AT_TYPE));
    EXPECT_FALSE(decoded.Named("s")->Has(AT_TYPE));
    // Sweeps the whole unit, so a reference that lands between DIEs is caught even on an entry the
    // checks above don't name.
    for (const Die& d : decoded.dies) {
        if (d.Has(AT_TYPE)) {
            EXPECT_NE(Referenced(d), nullptr) << d.Name();
        }
    }
}

// Walks through the choice of location expression. On the eTPU a register comes as a register
// number, the channel and engine flags win over the absolute flag, and a plain symbol is relative
// to the frame inside a function but an address at file level. On the CPU32 the absolute symbol
// inside a function is still expected relative to the frame.
TEST_F(Dwarf2_Writer, LocationsByTheSymbolsFlags) {
    struct Row {
        int32_t targetType;
        const char* name;
        uint8_t isRegister, channel, engine, absolute;
        int32_t location;
        bool inScope;
        Bytes expected; // empty: no location
    };
    const int32_t etpu = target_type::ETPU_SIM;
    const int32_t cpu32 = target_type::SIM32;
    // A register symbol's location holds a row of the register table, not a DWARF number. The
    // writer has to map the row for the current target, and without a number there it writes no
    // location.
    const int32_t chan = GetRegisterRowFromId(setting_id::ETPU_CHAN);
    const int32_t ipac = GetRegisterRowFromId(setting_id::ETPU_IPAC_A);
    const int32_t d3 = GetRegisterRowFromId(setting_id::CPU32_D3);
    // The first byte of a block is its length. Register n is 0x50 + n, so channel register 17
    // gives 0x61 and D3 gives 0x53. Register n plus an offset is 0x70 + n: 0x8f for channel base
    // 31, 0x8e for engine base 30. 0x91 means relative to the frame base, with a signed
    // variable-length offset in which -4 is 0x7c. 0x03 is followed by a four-byte address.
    const Row rows[] = {
        {etpu, "reg", 1, 0, 0, 0, chan, true, {1, 0x61}},
        {etpu, "noNumber", 1, 0, 0, 0, ipac, true, {}},
        {etpu, "channel", 0, 1, 0, 1, 8, true, {2, 0x8f, 8}},
        {etpu, "engine", 0, 0, 1, 1, 8, true, {2, 0x8e, 8}},
        {etpu, "both", 0, 1, 1, 1, 8, true, {2, 0x8f, 8}},
        {etpu, "stack", 0, 0, 0, 0, -4, true, {2, 0x91, 0x7c}},
        {etpu, "absolute", 0, 0, 0, 1, 0x1234, true, {5, 0x03, 0, 0, 0x12, 0x34}},
        {etpu, "global", 0, 0, 0, 0, 0x2468, false, {5, 0x03, 0, 0, 0x24, 0x68}},
        {cpu32, "absoluteCpu", 0, 0, 0, 1, 0x20, true, {2, 0x91, 0x20}},
        {cpu32, "d3", 1, 0, 0, 0, d3, true, {1, 0x53}},
        {cpu32, "chanOnCpu", 1, 0, 0, 0, chan, true, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Reset();
        t.type = r.targetType;
        SymbolTable* file = File();
        auto* s = new Symbol(r.name, 0);
        s->m_isRegister = r.isRegister;
        s->m_isChannelRelative = r.channel;
        s->m_isEngineRelative = r.engine;
        s->m_isAbsolute = r.absolute;
        s->m_location = r.location;
        // The same symbol data leads to different expressions by where it is attached: compare
        // "stack", a local, with "global", which has the same flags but belongs to the file.
        if (r.inScope)
            Function(file, "f", 0x10, 0x20)->AddLocal(s);
        else
            file->AddSymbol(s);
        Run();
        const Die* die = decoded.Named(r.name);
        ASSERT_NE(die, nullptr);
        EXPECT_EQ(die->tag, TAG_VARIABLE);
        EXPECT_EQ(die->Bytes(AT_LOCATION), r.expected);
        // The bytes alone can't tell a missing attribute from an empty block, so its presence is
        // checked separately.
        EXPECT_EQ(die->Has(AT_LOCATION), !r.expected.empty());
    }
}

// The mapping depends on the target's family as well as on the register: the same row can have a
// number on one target and none on another. -1 means no number, and the location test above relies
// on it to leave the attribute out.
TEST_F(Dwarf2_Writer, RegisterRowsMapToTheirFamilysNumbers) {
    namespace s = setting_id;
    struct Row {
        int32_t id;
        int32_t number;
    };
    // Parts of P have numbers of their own, apart from the full register. Numbers 30 and 31 belong
    // to the base pseudo-registers behind engine and channel relative locations. The last rows
    // have no number on this family, among them a CPU32 register.
    const Row etpu[] = {
        {s::ETPU_P, 0},          {s::ETPU_A, 1},
        {s::ETPU_SR, 2},         {s::ETPU_DIOB, 3},
        {s::ETPU_ERTA, 4},       {s::ETPU_ERTB, 5},
        {s::ETPU_TCR1, 6},       {s::ETPU_TCR2, 7},
        {s::ETPU_TRR, 8},        {s::ETPU_B, 9},
        {s::ETPU_D, 10},         {s::ETPU_MACH, 11},
        {s::ETPU_MACL, 12},      {s::ETPU_TPR, 13},
        {s::ETPU_RAR, 14},       {s::ETPU_C, 15},
        {s::ETPU_LINK, 16},      {s::ETPU_CHAN, 17},
        {s::ETPU_P_7_0, 18},     {s::ETPU_P_15_8, 19},
        {s::ETPU_P_23_16, 20},   {s::ETPU_P_31_24, 21},
        {s::ETPU_P_15_0, 22},    {s::ETPU_P_31_16, 23},
        {s::ETPU_P_31_0, 24},    {s::ETPU_ENGINE_BASE, 30},
        {s::ETPU_CHAN_BASE, 31}, {s::ETPU_C_FLAG, -1},
        {s::ETPU_IPAC_A, -1},    {s::ETPU_MATCH_A, -1},
        {s::CPU32_D0, -1},
    };
    for (int32_t type : {target_type::ETPU_SIM, target_type::ETPU_DBG, target_type::ETPU_TB})
        for (const Row& r : etpu)
            EXPECT_EQ(GetDwarfRegisterFromRow(type, GetRegisterRowFromId(r.id)), r.number) << r.id;
    for (int32_t type : {target_type::SIM32, target_type::BDM32, target_type::TB32}) {
        for (int32_t n = 0; n < 8; ++n) {
            // Adding `n` to the first id relies on the ids of each bank being consecutive. Data
            // registers take 0 to 7 and address registers 8 to 15, so A0 is 8.
            EXPECT_EQ(GetDwarfRegisterFromRow(type, GetRegisterRowFromId(s::CPU32_D0 + n)), n);
            EXPECT_EQ(GetDwarfRegisterFromRow(type, GetRegisterRowFromId(s::CPU32_A0 + n)), 8 + n);
        }
        EXPECT_EQ(GetDwarfRegisterFromRow(type, GetRegisterRowFromId(s::ETPU_A)), -1);
    }
    // Targets outside the two families get no number even for registers that exist in the table.
    for (int32_t type : {target_type::TPU_SIM, target_type::SIM12, target_type::SIM_PPC}) {
        EXPECT_EQ(GetDwarfRegisterFromRow(type, GetRegisterRowFromId(s::ETPU_A)), -1);
        EXPECT_EQ(GetDwarfRegisterFromRow(type, GetRegisterRowFromId(s::CPU32_D0)), -1);
    }
    // The end marker and a negative row must also give -1, so that a failed row lookup can be
    // passed on unchecked.
    EXPECT_EQ(GetDwarfRegisterFromRow(target_type::ETPU_SIM, REGISTER_TERMINATOR), -1);
    EXPECT_EQ(GetDwarfRegisterFromRow(target_type::ETPU_SIM, -1), -1);
}

// A value of a kind as the readers hold it: the low-order bytes of the value word.
SymbolValue* Raw(uint32_t kind, uint32_t word) {
    // Built as a plain unsigned value first, then given its kind and word directly, so the word
    // reaches the writer exactly as passed in.
    auto* v = new SymbolValue(static_cast<int32_t>(KIND_UINT32), 0);
    v->m_kind = kind;
    v->m_word = word;
    return v;
}

// A symbol with a value becomes a constant DIE without a location, and the kind of the value
// decides the form. One-byte and two-byte kinds use the form of their size. DWARF 2 has no
// three-byte data form, so 24-bit kinds take four bytes, extended by sign or by zero.
TEST_F(Dwarf2_Writer, ConstantsTakeTheFormOfTheirValueKind) {
    struct Row {
        const char* name;
        SymbolValue* value;
        uint32_t form;
        Bytes bytes;
    };
    auto* text = new SymbolValue("hi");
    auto* pointer = new SymbolValue(static_cast<int32_t>(KIND_POINTER), 0);
    pointer->m_kind = KIND_POINTER;
    pointer->m_word = 0x123456;
    // A record has no constant form. The row "other" fixes what comes out for such a kind: one
    // zero byte.
    auto* none = new SymbolValue(static_cast<int32_t>(KIND_UINT8), 0);
    none->m_kind = KIND_STRUCT;
    double d = 1.5;
    uint64_t dBits = 0;
    // The bits are copied into integers and taken apart by shifts, so the expected bytes come out
    // most significant first whatever the byte order of the host. For example -2.25f has the bits
    // 0xC0100000 and gives C0 10 00 00.
    std::memcpy(&dBits, &d, 8);
    float f = -2.25f;
    uint32_t fBits = 0;
    std::memcpy(&fBits, &f, 4);
    Bytes dBytes, fBytes;
    for (int i = 7; i >= 0; --i)
        dBytes.push_back(static_cast<uint8_t>(dBits >> (8 * i)));
    for (int i = 3; i >= 0; --i)
        fBytes.push_back(static_cast<uint8_t>(fBits >> (8 * i)));
    // Rows "s24" and "u24" show the widening: -5 becomes FF FF FF FB, while 0xABCDEF gets a zero
    // byte in front. A string is stored inline with its terminator.
    const Row rows[] = {
        {"b", new SymbolValue(static_cast<int32_t>(KIND_BOOLEAN), 1), FORM_DATA1, {1}},
        {"s8", new SymbolValue(SymbolValue::Signed, KIND_SINT8, -3), FORM_DATA1, {0xFD}},
        {"sc", Raw(KIND_SCHAR, 0xFF), FORM_DATA1, {0xFF}},
        {"sf8", new SymbolValue(SymbolValue::Signed, KIND_SFRACT8, 0x40), FORM_DATA1, {0x40}},
        {"u8", new SymbolValue(static_cast<int32_t>(KIND_UINT8), 200), FORM_DATA1, {200}},
        {"uc", Raw(KIND_UCHAR, 65), FORM_DATA1, {65}},
        {"uf8", new SymbolValue(static_cast<int32_t>(KIND_UFRACT8), 0x80), FORM_DATA1, {0x80}},
        {"s16", new SymbolValue(SymbolValue::Signed, KIND_SINT16, -2), FORM_DATA2, {0xFF, 0xFE}},
        {"sf16", new SymbolValue(SymbolValue::Signed, KIND_SFRACT16, 0x1234), FORM_DATA2, {0x12, 0x34}},
        {"u16", new SymbolValue(static_cast<int32_t>(KIND_UINT16), 0xBEEF), FORM_DATA2, {0xBE, 0xEF}},
        {"uf16", new SymbolValue(static_cast<int32_t>(KIND_UFRACT16), 0x8001), FORM_DATA2, {0x80, 0x01}},
        {"s24", new SymbolValue(SymbolValue::Signed, KIND_SINT24, -5), FORM_DATA4, {0xFF, 0xFF, 0xFF, 0xFB}},
        {"s32", new SymbolValue(-7), FORM_DATA4, {0xFF, 0xFF, 0xFF, 0xF9}},
        {"sf24",
         new SymbolValue(SymbolValue::Signed, KIND_SFRACT24, -0x400000),
         FORM_DATA4,
         {0xFF, 0xC0, 0, 0}},
        {"u24",
         new SymbolValue(static_cast<int32_t>(KIND_UINT24), 0xABCDEF),
         FORM_DATA4,
         {0, 0xAB, 0xCD, 0xEF}},
        {"u32", new SymbolValue(static_cast<int32_t>(KIND_UINT32), 0x7F000001), FORM_DATA4, {0x7F, 0, 0, 1}},
        {"uf24", new SymbolValue(static_cast<int32_t>(KIND_UFRACT24), 0x800000), FORM_DATA4, {0, 0x80, 0, 0}},
        {"flt", new SymbolValue(f), FORM_DATA4, fBytes},
        {"dbl", new SymbolValue(d), FORM_DATA8, dBytes},
        {"ptr", pointer, FORM_DATA4, {0, 0x12, 0x34, 0x56}},
        {"str", text, FORM_STRING, {'h', 'i', 0}},
        {"other", none, FORM_DATA1, {0}},
    };
    SymbolTable* file = File();
    for (const Row& r : rows)
        file->AddSymbol(new Symbol(r.name, 0, r.value));
    Run();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const Die* die = decoded.Named(r.name);
        ASSERT_NE(die, nullptr);
        EXPECT_EQ(die->tag, TAG_CONSTANT);
        EXPECT_FALSE(die->Has(AT_LOCATION));
        ASSERT_TRUE(die->Has(AT_CONST_VALUE));
        EXPECT_EQ(die->Find(AT_CONST_VALUE)->form, r.form);
        EXPECT_EQ(die->Bytes(AT_CONST_VALUE), r.bytes);
    }
}

// A symbol becomes an entry table DIE when it has that role and a function in its mask has a
// recorded entry type. Failing that it is written as a variable, still with the function list if
// the mask isn't empty.
TEST_F(Dwarf2_Writer, EntryTablesAndFunctionMasks) {
    SymbolTable* global = t.symbols.GetGlobalTable();
    File();
    t.entryTypes[5] = 1;
    // A recorded type of 0 differs from no record: "seven" must still become an entry table, with
    // entry type 0.
    t.entryTypes[7] = 0;
    auto entryTable = [&](const char* name, uint32_t mask, int32_t address) {
        Symbol* s = Global(global, name, nullptr, address);
        s->m_role = SYMBOL_ROLE_ENTRY_TABLE;
        s->m_functionMask = mask;
        return s;
    };
    entryTable("five", 1u << 5, 0x140);
    // Two bits are set, but the entry table is expected to name function 7 alone, the one with a
    // recorded type.
    entryTable("seven", 1u << 7 | 1u << 9, 0x1C0);
    entryTable("unrecorded", 1u << 3, 0xC0); // no entry type: a variable
    entryTable("unmasked", 0, 0x200);
    Symbol* masked = Global(global, "masked", nullptr, 0x300);
    // Without the entry table role the mask is written out in full: bits 1, 3 and 31 become a
    // count of 3 followed by the three function numbers in rising order.
    masked->m_functionMask = 1u << 1 | 1u << 3 | 1u << 31;
    Run();
    const Die* five = decoded.Named("five");
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(five->tag, TAG_ETPU_ENTRY_TABLE);
    EXPECT_EQ(five->Bytes(AT_ETPU_FUNCTIONS), (Bytes{1, 5}));
    EXPECT_EQ(five->Bytes(AT_ETPU_ENTRY_TYPE), Bytes{1});
    EXPECT_EQ(five->Bytes(AT_LOCATION), (Bytes{5, 0x03, 0, 0, 0x01, 0x40}));
    const Die* seven = decoded.Named("seven");
    EXPECT_EQ(seven->tag, TAG_ETPU_ENTRY_TABLE);
    EXPECT_EQ(seven->Bytes(AT_ETPU_FUNCTIONS), (Bytes{1, 7}));
    EXPECT_EQ(seven->Bytes(AT_ETPU_ENTRY_TYPE), Bytes{0});
    for (const char* name : {"unrecorded", "unmasked"}) {
        const Die* die = decoded.Named(name);
        ASSERT_NE(die, nullptr);
        EXPECT_EQ(die->tag, TAG_VARIABLE) << name;
        EXPECT_FALSE(die->Has(AT_ETPU_ENTRY_TYPE));
    }
    EXPECT_EQ(decoded.Named("unrecorded")->Bytes(AT_ETPU_FUNCTIONS), (Bytes{1, 3}));
    EXPECT_EQ(decoded.Named("unrecorded")->Bytes(AT_LOCATION), (Bytes{5, 0x03, 0, 0, 0, 0xC0}));
    EXPECT_EQ(decoded.Named("masked")->Bytes(AT_ETPU_FUNCTIONS), (Bytes{3, 1, 3, 31}));
    EXPECT_FALSE(decoded.Named("unmasked")->Has(AT_ETPU_FUNCTIONS));
}

// Two functions show the subprogram's attributes. `f` has a prologue, a return type, a register as
// frame base and one child of each sort; `g` is a thread with a function mask and a channel
// relative frame base.
TEST_F(Dwarf2_Writer, FunctionsAndBlocksWithTheirChildrenInOrder) {
    SymbolTable* file = File();
    SymbolType* u8 = Type(file, KIND_UINT8, 1, "u8");
    SymbolType* thread = Type(file, KIND_ETPU_THREAD, 0, "thread");
    SymbolType* threadFn = Type(file, KIND_FUNCTION, 0);
    threadFn->m_baseType = thread;
    SymbolType* byteFn = Type(file, KIND_FUNCTION, 0);
    byteFn->m_baseType = u8;
    SymbolType* label = Type(file, KIND_LABEL, 4, "label");

    ScopeBlock* f = Function(file, "f", 0x100, 0x180);
    f->m_functionSymbol->m_type = byteFn;
    // Spreads out the four addresses: entry 0x100, start 0x108, end 0x180, exit 0x190. The DIE
    // must run from the entry to the exit, and its start scope is the distance from the entry to
    // the start, 8.
    f->SetStartAddr(0x108);
    f->SetExitAddr(0x190);
    auto add = [](const char* name, int32_t location) {
        auto* s = new Symbol(name, 0);
        s->m_location = location;
        return s;
    };
    f->AddParameter(add("p", -8));
    f->AddLocal(add("l", -4));
    Symbol* st = add("st", 0x500);
    // Without this flag a symbol inside a function is taken as relative to the frame; with it the
    // static gets its fixed address 0x500.
    st->m_isAbsolute = 1;
    f->AddStatic(st);
    Symbol* lab = add("lab", 0x120);
    lab->m_type = label;
    f->AddLabel(lab);
    auto* inner = new ScopeBlock();
    // A nested block is given just a start and an end, and these two make up its range, whereas
    // the function above uses its entry and exit.
    inner->SetStartAddr(0x110);
    inner->SetEndAddr(0x118);
    inner->AddLocal(add("deep", -12));
    f->AddChild(inner);
    // The frame base is itself a symbol, written with the same expressions as a variable's
    // location: register 1 gives 0x51 here, and the channel relative one in `g` gives 0x8f with
    // offset 0x20.
    auto* reg = new Symbol("__SF_REG__", 0);
    reg->m_isRegister = 1;
    reg->m_location = GetRegisterRowFromId(setting_id::ETPU_A);
    f->m_frameBase = reg;

    ScopeBlock* g = Function(file, "g", 0x200, 0x240);
    g->m_functionSymbol->m_type = threadFn;
    g->m_functionSymbol->m_functionMask = 1u << 4;
    auto* frame = new Symbol("__SF_CFVAR__", 0);
    frame->m_isChannelRelative = 1;
    frame->m_location = 0x20;
    g->m_frameBase = frame;
    Run();

    const Die* fDie = decoded.Named("f");
    ASSERT_NE(fDie, nullptr);
    EXPECT_EQ(fDie->tag, TAG_SUBPROGRAM);
    EXPECT_EQ(fDie->Word(AT_LOW_PC), 0x100u);
    EXPECT_EQ(fDie->Word(AT_HIGH_PC), 0x190u);
    EXPECT_EQ(fDie->Bytes(AT_START_SCOPE), (Bytes{0, 0, 0, 8}));
    EXPECT_EQ(fDie->Bytes(AT_DECL_FILE), Bytes{1});
    EXPECT_EQ(fDie->Bytes(AT_FRAME_BASE), (Bytes{1, 0x51}));
    EXPECT_EQ(Referenced(*fDie)->Name(), "u8");
    EXPECT_FALSE(fDie->Has(AT_ETPU_FUNCTIONS));
    EXPECT_FALSE(fDie->Has(AT_ETPU_THREAD));
    // Children in order: parameters, locals, statics, labels, then the nested blocks.
    std::vector<std::string> children;
    // The decoded DIEs lie in one flat list, parents before their children, so the subtree of `f`
    // is the run of deeper entries right after it. Going by the depth keeps out "deep", which is a
    // grandchild.
    size_t i = static_cast<size_t>(fDie - decoded.dies.data()) + 1;
    for (; i < decoded.dies.size() && decoded.dies[i].depth > fDie->depth; ++i)
        if (decoded.dies[i].depth == fDie->depth + 1)
            children.push_back(decoded.dies[i].Name() + ":" + std::to_string(decoded.dies[i].tag));
    // The tags are in decimal: 5 is a parameter, 52 a variable, 10 a label and 11 a lexical block,
    // which has no name.
    EXPECT_EQ(children, (std::vector<std::string>{"p:5", "l:52", "st:52", "lab:10", ":11"}));
    EXPECT_EQ(decoded.Named("p")->Bytes(AT_LOCATION), (Bytes{2, 0x91, 0x78}));
    EXPECT_EQ(decoded.Named("st")->Bytes(AT_LOCATION), (Bytes{5, 0x03, 0, 0, 5, 0}));
    EXPECT_EQ(decoded.Named("lab")->Word(AT_LOW_PC), 0x120u);
    // Name and address are all a label has. Its type in the model must not show up as a third
    // attribute.
    EXPECT_EQ(decoded.Named("lab")->attributes.size(), 2u);
    const Die* block = decoded.WithTag(TAG_LEXICAL_BLOCK).at(0);
    EXPECT_EQ(block->Word(AT_LOW_PC), 0x110u);
    EXPECT_EQ(block->Word(AT_HIGH_PC), 0x118u);
    EXPECT_EQ(decoded.Named("deep")->depth, block->depth + 1);

    const Die* gDie = decoded.Named("g");
    // The start equals the entry here, so the distance is zero and the attribute is left out.
    EXPECT_FALSE(gDie->Has(AT_START_SCOPE));
    EXPECT_FALSE(gDie->Has(AT_TYPE)); // a thread's return type is written nowhere else
    EXPECT_EQ(gDie->Bytes(AT_ETPU_FUNCTIONS), (Bytes{1, 4}));
    EXPECT_EQ(gDie->Bytes(AT_ETPU_THREAD), Bytes{1});
    EXPECT_EQ(gDie->Bytes(AT_FRAME_BASE), (Bytes{2, 0x8f, 0x20}));
}

// The same kind of thread function as `g` above but without a mask. The thread flag goes with the
// function list, so both must be missing.
TEST_F(Dwarf2_Writer, NoThreadFlagWithoutAFunctionMask) {
    SymbolTable* file = File();
    SymbolType* thread = Type(file, KIND_ETPU_THREAD, 0, "thread");
    SymbolType* fn = Type(file, KIND_FUNCTION, 0);
    fn->m_baseType = thread;
    Function(file, "g", 0x200, 0x240)->m_functionSymbol->m_type = fn;
    Run();
    const Die* gDie = decoded.Named("g");
    ASSERT_NE(gDie, nullptr);
    EXPECT_FALSE(gDie->Has(AT_ETPU_FUNCTIONS));
    EXPECT_FALSE(gDie->Has(AT_ETPU_THREAD));
}

// Covers how tables become units. The global table gives a unit whose DIEs stand at the top level,
// and each file gives one under a compile-unit DIE. Null entries close the children of a DIE, so
// none may appear at depth 0, where there is no parent to close.
TEST_F(Dwarf2_Writer, UnitsWithoutANullAfterTheirTopLevel) {
    SymbolTable* global = t.symbols.GetGlobalTable();
    SymbolType* u8 = Type(global, KIND_UINT8, 1, "u8");
    Global(global, "g1", u8);
    Global(global, "g2", u8);
    ScopeBlock* moved = Function(global, "fromGlobal", 0x300, 0x320);
    moved->AddLocal(new Symbol("inMoved", 0));
    // The path holds two backslashes in a row, and the unit's name is expected with one.
    SymbolTable* a = File("src\\\\a.c");
    a->AddLine(1, 0x100, -1, false);
    a->AddLine(2, 0x104, -1, false);
    // Moves the exit past the last line, which would otherwise end the unit at 0x104 + 3 = 0x107.
    // The unit's high address has to be the larger of the two, 0x140.
    Function(a, "fa", 0x100, 0x120)->SetExitAddr(0x140);
    Global(a, "va", u8);
    SymbolTable* b = File("src/b.c");
    b->SetProducer("ZELT_cc 1.0");
    b->SetCompDir("/build");
    Global(b, "vb", u8);
    // Used for the unit without a producer of its own, with a note of the conversion added.
    // "src/b.c" has set one, which must come out unchanged.
    t.fileType = "Some Compiler";
    Run();

    // Three units; the global one has no compile-unit DIE and its DIEs sit at the top level.
    ASSERT_EQ(decoded.nulls.size(), 3u);
    for (const auto& nulls : decoded.nulls)
        for (int32_t depth : nulls)
            EXPECT_GT(depth, 0); // a null entry at depth 0 is a bogus end-of-siblings marker
    EXPECT_TRUE(decoded.nulls[0].empty());
    const auto units = decoded.WithTag(TAG_COMPILE_UNIT);
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(decoded.Named("g1")->depth, 0);
    EXPECT_EQ(decoded.Named("g1")->unit, 0u);

    const Die& cuA = *units[0];
    EXPECT_EQ(cuA.Name(), "src\\a.c");
    EXPECT_EQ(cuA.Word(AT_LOW_PC), 0x100u);
    EXPECT_EQ(cuA.Word(AT_HIGH_PC), 0x140u); // the function's exit is above the last line + 3
    // Language 2 is the standard's code for C, in two bytes.
    EXPECT_EQ(cuA.Bytes(AT_LANGUAGE), (Bytes{0, 2}));
    EXPECT_EQ(cuA.Bytes(AT_PRODUCER), Bytes(std::begin("Some Compiler (ZELT converted)"),
                                            std::end("Some Compiler (ZELT converted)")));
    EXPECT_FALSE(cuA.Has(AT_COMP_DIR));
    // The global table's function goes to the first unit with a compile-unit DIE.
    const Die* fromGlobal = decoded.Named("fromGlobal");
    ASSERT_NE(fromGlobal, nullptr);
    EXPECT_EQ(fromGlobal->unit, cuA.unit);
    EXPECT_EQ(fromGlobal->depth, 1);

    const Die& cuB = *units[1];
    EXPECT_EQ(cuB.Name(), "src/b.c");
    // This unit has neither lines nor functions to give an address range, so both bounds are left
    // out, not written as zero.
    EXPECT_FALSE(cuB.Has(AT_LOW_PC));
    EXPECT_FALSE(cuB.Has(AT_HIGH_PC));
    EXPECT_EQ(cuB.Bytes(AT_PRODUCER), Bytes(std::begin("ZELT_cc 1.0"), std::end("ZELT_cc 1.0")));
    EXPECT_EQ(cuB.Bytes(AT_COMP_DIR), Bytes(std::begin("/build"), std::end("/build")));
    // The same type is written once in each unit that uses it.
    const auto bases = decoded.WithTag(TAG_BASE_TYPE);
    ASSERT_EQ(bases.size(), 3u);
    EXPECT_EQ(bases[0]->unit, 0u);
    EXPECT_EQ(bases[1]->unit, cuA.unit);
    EXPECT_EQ(bases[2]->unit, cuB.unit);
    // References count from their own unit, so the type from the global table needs a separate
    // copy in each unit that uses it; a variable can't point at a copy elsewhere.
    EXPECT_EQ(decoded.Named("va")->Word(AT_TYPE), bases[1]->offset);
    EXPECT_EQ(decoded.Named("vb")->Word(AT_TYPE), bases[2]->offset);
    // Only the units with a path have a line program.
    EXPECT_EQ(cuA.Word(AT_STMT_LIST), 0u);
    EXPECT_GT(cuB.Word(AT_STMT_LIST), 0u);
}

// Four reasons to leave a symbol out: three flags and one reserved name. All the symbols have the
// same type and location, so the flag or the name is the sole difference from "kept".
TEST_F(Dwarf2_Writer, SymbolsTheWriterLeavesOut) {
    SymbolTable* file = File();
    SymbolType* u8 = Type(file, KIND_UINT8, 1, "u8");
    Global(file, "kept", u8);
    Global(file, "hidden", u8)->m_hidden = 1;
    Global(file, "byLoad", u8)->m_addedByLoad = 1;
    Global(file, "declared", u8)->m_declarationOnly = 1;
    Global(file, "__SYM_TRASH", u8);
    Run();
    EXPECT_NE(decoded.Named("kept"), nullptr);
    for (const char* name : {"hidden", "byLoad", "declared", "__SYM_TRASH"})
        EXPECT_EQ(decoded.Named(name), nullptr) << name;
}

TEST_F(Dwarf2_Writer, AbbreviationsAreSharedBySameShapes) {
    SymbolTable* file = File();
    SymbolType* u8 = Type(file, KIND_UINT8, 1, "u8");
    Global(file, "x", u8);
    Global(file, "y", u8, 0x50);
    // Without a type the DIE lacks one attribute, which makes it a different shape and calls for
    // another abbreviation.
    Global(file, "z", nullptr, 0x60);
    Run();
    const Die* x = decoded.Named("x");
    const Die* y = decoded.Named("y");
    EXPECT_EQ(decoded.WithTag(TAG_BASE_TYPE).size(), 1u);
    EXPECT_EQ(x->Word(AT_TYPE), y->Word(AT_TYPE));
    const Bytes info = Section(0);
    auto code = [&](const char* name) {
        // A DIE starts with its abbreviation code. The code is a variable-length number, so
        // reading one byte is enough while codes stay below 128. The DIE's offset counts from its
        // unit, hence the sum.
        return info[decoded.Named(name)->unit + decoded.Named(name)->offset];
    };
    EXPECT_EQ(code("x"), code("y"));
    EXPECT_NE(code("x"), code("z"));

    // The same attributes added in another order give the same abbreviation.
    auto* first = new Dwarf2TagNode(TAG_VARIABLE);
    auto* second = new Dwarf2TagNode(TAG_VARIABLE);
    Dwarf2AttributeValue name;
    name.form = FORM_STRING;
    name.block = {'a', 0};
    Dwarf2AttributeValue location;
    location.form = FORM_BLOCK1;
    location.block = {1, 0x50};
    Dwarf2AttributeValue type;
    type.form = FORM_REF4;
    first->AddAttribute(AT_NAME, name);
    first->AddAttribute(AT_LOCATION, location);
    first->AddAttribute(AT_TYPE, type);
    second->AddAttribute(AT_TYPE, type);
    second->AddAttribute(AT_NAME, name);
    second->AddAttribute(AT_LOCATION, location);
    std::vector<uint32_t> order;
    for (const Dwarf2AttributeNode& a : second->m_attributes)
        order.push_back(a.code);
    // The node keeps its attributes sorted by code, 0x02, 0x03, 0x49, whatever the order in which
    // they are added. Without that the two nodes would need an abbreviation each.
    EXPECT_EQ(order, (std::vector<uint32_t>{AT_LOCATION, AT_NAME, AT_TYPE}));
    Dwarf2AbbrevWriter abbreviations;
    EXPECT_EQ(abbreviations.WriteTable({first, second}), 0u);
    EXPECT_EQ(first->m_abbrevCode, 1u);
    EXPECT_EQ(second->m_abbrevCode, 1u);
    // Code 1, tag 0x34 for a variable, no children, then pairs of attribute and form: location as
    // a block, name as a string, type as a reference. Two zeros close the attribute list and the
    // last zero closes the table.
    EXPECT_EQ(abbreviations.Bytes(), (Bytes{1, 0x34, 0, 0x02, 0x0a, 0x03, 0x08, 0x49, 0x13, 0, 0, 0}));
    // WriteTable sets the nodes' codes but doesn't take them over, so they are deleted here.
    delete first;
    delete second;
}

// A unit of 1,023 distinct shapes still has its table; one more ends the process.
TEST(Dwarf2_Abbreviations, TheTableHoldsAtMost1023Shapes) {
    auto shapes = [](uint32_t count) {
        std::vector<std::unique_ptr<Dwarf2TagNode>> owned;
        std::vector<Dwarf2TagNode*> nodes;
        // Tags of no compile unit: a compile-unit DIE without attributes has no abbreviation.
        for (uint32_t tag = 0x1000; tag < 0x1000 + count; ++tag) {
            // A tag of its own makes each node a distinct shape, so the number of nodes is the
            // number of abbreviations. `owned` keeps them alive while the writer works on the bare
            // pointers.
            owned.push_back(std::make_unique<Dwarf2TagNode>(tag));
            nodes.push_back(owned.back().get());
        }
        Dwarf2AbbrevWriter writer;
        writer.WriteTable(nodes);
        return nodes.front()->m_abbrevCode;
    };
    EXPECT_EQ(shapes(1023), 1023u) << "the oldest node, last in the list, gets the last code";
    // Runs in a child process, as the writer ends the process itself; the exit code of 1 is what
    // tells the test that the limit was hit.
    EXPECT_EXIT(shapes(1024), testing::ExitedWithCode(1), "");
}

// Adds access to the raw line program, which the decoder behind Run doesn't cover. The test
// compares opcodes as bytes, so a different encoding of the same rows also fails.
class Dwarf2_Line_Program : public Dwarf2_Writer {
protected:
    // The opcodes after the header of the first program, and the header's parameters.
    Bytes Opcodes(Bytes* parameters = nullptr) {
        Run();
        const Bytes line = Section(2);
        // The header begins with a 4-byte length, a 2-byte version and a 4-byte header length, so
        // the header length is at offset 6 and counts from offset 10. The opcodes start where it
        // ends.
        const uint32_t headerLength = dwarf_decode::Be(line.data() + 6, 4);
        if (parameters)
            *parameters = Bytes(line.begin() + 10, line.begin() + 24);
        const uint32_t length = dwarf_decode::Be(line.data(), 4);
        // The length at the start doesn't count its own four bytes, so the program ends at 4 +
        // length.
        return Bytes(line.begin() + 10 + headerLength, line.begin() + 4 + length);
    }
};

TEST_F(Dwarf2_Line_Program, SpecialOpcodesOnTheTwoFamilies) {
    struct Row {
        int32_t type;
        Bytes parameters;
        Bytes opcodes;
    };
    // The eTPU header has a default statement flag of 0, so its sequence needs opcode 6 to switch
    // the flag on before the first row; the CPU32 header starts with it on. Opcode 11 adds a row
    // without moving. Both sequences end at 0x108, four bytes past the last line.
    const Row rows[] = {
        {target_type::ETPU_SIM,
         {2, 0, 0xFF, 10, 10, 0, 1, 1, 1, 1, 0, 0, 0, 1},
         {0, 5, 2, 0, 0, 1, 0, 6, 11, 32, 0, 5, 2, 0, 0, 1, 8, 0, 1, 1}},
        {target_type::SIM32,
         {1, 1, 0xFF, 10, 10, 0, 1, 1, 1, 1, 0, 0, 0, 1},
         {0, 5, 2, 0, 0, 1, 0, 11, 52, 0, 5, 2, 0, 0, 1, 8, 0, 1, 1}},
    };
    for (const Row& r : rows) {
        Reset();
        t.type = r.type;
        SymbolTable* file = File("a.c");
        file->AddLine(1, 0x100, -1, false);
        file->AddLine(2, 0x104, -1, false);
        Bytes parameters;
        EXPECT_EQ(Opcodes(&parameters), r.opcodes) << r.type;
        EXPECT_EQ(parameters, r.parameters);
        const Bytes line = Section(2);
        // One folder list (empty), one file: the unit's name.
        EXPECT_EQ(Bytes(line.begin() + 24, line.begin() + 31), (Bytes{0, 'a', '.', 'c', 0, 0, 0}));
        const Die* cu = decoded.WithTag(TAG_COMPILE_UNIT).at(0);
        EXPECT_EQ(cu->Word(AT_LOW_PC), 0x100u);
        // With no function in the table the range comes from the lines alone: the last line's
        // address plus 3.
        EXPECT_EQ(cu->Word(AT_HIGH_PC), 0x107u);
    }
}

// Covers steps that don't fit in a special opcode and the lines marked as entries by the last
// argument of AddLine, which go into a sequence of their own.
TEST_F(Dwarf2_Line_Program, LongStepsAndTheEntrySequence) {
    SymbolTable* file = File("a.c");
    file->AddLine(1, 0x100, -1, false);
    file->AddLine(2, 0x140, -1, false); // opcode 2 + 320 + 10 is too large
    // Here only the line step is too large. Opcode 3 makes that move first, and the special opcode
    // then adds the row with a line step of 0 and one unit of address: 1 + 10 + 10 = 21.
    file->AddLine(40, 0x142, -1, false);
    file->AddLine(30, 0x144, -1, false);
    file->AddLine(7, 0x20, -1, true);
    EXPECT_EQ(
        Opcodes(),
        (Bytes{0, 5,    2,  0,  0, 1, 0,    6, 11, 3, 1,    2, 32, 1, // advance_line 1, advance_pc 32, copy
               3, 38,   21, // advance_line 38, then special opcode 21
               3, 0x76, 21, // advance_line -10, special opcode 21
               0, 5,    2,  0,  0, 1, 0x48, 0, 1,  1, 0,    5, 2,  0, 0,
               0, 0x20, 6,  17, 0, 5, 2,    0, 0,  0, 0x24, 0, 1,  1}));
    Reset();
    SymbolTable* again = File("a.c");
    again->AddLine(7, 0x20, -1, true);
    // Done by hand instead of through Run, because the entry sequence has to be switched off
    // between building the writer and writing.
    writer = std::make_unique<Dwarf2FileWriter>(t, &t.symbols);
    writer->SetEntrySequence(false);
    writer->Write();
    const Bytes line = Section(2);
    const uint32_t headerLength = dwarf_decode::Be(line.data() + 6, 4);
    EXPECT_EQ(line.size(), 10u + headerLength); // no sequence at all
}

// A writer without a symbol table must write nothing and still answer queries: no sections, and
// null for data and name. With a table there are three sections, and an index past the last one
// gives a null name and a size of 0.
TEST_F(Dwarf2_Writer, NoSymbolSourceWritesNoSections) {
    Dwarf2FileWriter none(t, nullptr);
    EXPECT_EQ(none.Write(), 0);
    EXPECT_EQ(none.GetSectionCount(), 0);
    EXPECT_EQ(none.GetSectionData(0), nullptr);
    EXPECT_EQ(none.GetSectionName(0), nullptr);
    File();
    Run();
    EXPECT_EQ(writer->GetSectionCount(), 3);
    EXPECT_STREQ(writer->GetSectionName(0), ".debug_info");
    EXPECT_STREQ(writer->GetSectionName(1), ".debug_abbrev");
    EXPECT_STREQ(writer->GetSectionName(2), ".debug_line");
    EXPECT_EQ(writer->GetSectionName(3), nullptr);
    EXPECT_EQ(writer->GetSectionSize(3), 0u);
}

} // namespace
