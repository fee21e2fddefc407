// The debug-symbol records of hand-made symbols and types: storage classes in their order of
// precedence, type codes and masks, register positions, entry-table rows, the offset structure, the
// initial-value forms and the tag-type records. Every record also reads back through the object
// reader, value for value.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/debuginfo/Register_Table.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/SymbolValue.h"
#include "toolchain/asm/eao/Eao_Reader.h"
#include "toolchain/asm/eao/Eao_Writer.h"
#include "toolchain/cc/frontend/Cc_Debug_Directives.h"
#include "toolchain/cc/frontend/Cc_Declarations.h"
#include "toolchain/cc/frontend/ParseHelper.h"
#include "toolchain/cc/frontend/tests/Cc_Declare_Fixture.h"

using namespace cc;

namespace {

// Makes a heap copy with room for the terminating zero, since a symbol's m_ownerName is a
// unique_ptr to a character array and takes the buffer over. A string literal could not be handed
// to it directly.
std::unique_ptr<char[]> Owned(const char* text) {
    auto copy = std::make_unique<char[]>(std::strlen(text) + 1);
    std::strcpy(copy.get(), text);
    return copy;
}

// Types and symbols of one case, freed with it.
class World {
public:
    // Creates a type that lives as long as the World. The vector holds pointers to separately
    // allocated types, so the raw pointer returned stays valid when later calls make the vector
    // grow. Callers link these raw pointers freely, because the links own nothing.
    SymbolType* Type(uint32_t kind, int32_t size = 0, SymbolType* base = nullptr,
                     const char* name = nullptr) {
        m_types.push_back(std::make_unique<SymbolType>(kind));
        SymbolType* t = m_types.back().get();
        t->m_size = size;
        t->m_baseType = base;
        t->m_name = name;
        return t;
    }
    // Pointers are 3 bytes wide here, whatever they point to.
    SymbolType* Pointer(SymbolType* to) { return Type(KIND_POINTER, 3, to); }
    // The byte size is passed in rather than computed from the length, because the elements may be
    // padded: three 3-byte pointers are given as 12 bytes, not 9, and four int24 as 16. The record
    // is expected to repeat this number as it stands.
    SymbolType* Array(SymbolType* of, int32_t length, int32_t size) {
        SymbolType* a = Type(KIND_ARRAY, size, of);
        a->m_length = length;
        return a;
    }
    // Appends to the owner's member list, so the order of the calls is the order in which the
    // member records are expected. The member is owned by m_types like any other type. For a bit
    // field, offset and size count bits, so size 3 at offset 5 is a three-bit field.
    SymbolType* Member(SymbolType* owner, uint32_t kind, const char* name, int32_t offset, SymbolType* base,
                       int32_t size = 0) {
        SymbolType* m = Type(kind, size, base, name);
        m->m_offset = offset;
        // Walking the address of the link instead of the member lets the empty list and the append
        // share one path: with no members, the link is the owner's own m_nextMember.
        SymbolType** link = &owner->m_nextMember;
        while (*link)
            link = &(*link)->m_nextMember;
        *link = m;
        return m;
    }
    // Makes a symbol with no storage flags set. A case then sets just the flags whose precedence
    // it wants to test. The declaration line is left alone too, and the records of such symbols
    // carry no .line.
    Symbol* Variable(const char* name, SymbolType* type, int32_t location = -1) {
        m_symbols.push_back(std::make_unique<Symbol>(name, 0));
        Symbol* s = m_symbols.back().get();
        s->m_type = type;
        s->m_location = location;
        return s;
    }
    // A variable with static storage. Without a stronger rule, that flag gives storage class 2; a
    // label still becomes 6, and a symbol that is declared only becomes 5.
    Symbol* Global(const char* name, SymbolType* type, int32_t location) {
        Symbol* s = Variable(name, type, location);
        s->m_isStatic = 1;
        return s;
    }
    // Appends a value that the caller made with new; the World keeps no pointer to it, so the
    // symbol's list is what holds it from here on. Order matters, as the initialiser directives
    // follow the list.
    static void AddValue(Symbol* s, SymbolValue* v) {
        SymbolValue** link = &s->m_initialValues;
        while (*link)
            link = &(*link)->m_next;
        *link = v;
        // The count has to move together with the list, so values should be added through this
        // function and not linked by hand.
        ++s->m_initializerCount;
    }

private:
    // Members are destroyed in reverse order of declaration, so the symbols go before the types
    // they point to. Keep m_types first.
    std::vector<std::unique_ptr<SymbolType>> m_types;
    std::vector<std::unique_ptr<Symbol>> m_symbols;
};

// The message lines of a console, without their indent.
std::vector<std::string> Reported(const std::string& console) {
    // Cuts the console text at its line breaks and keeps what starts at "CC ", so "   CC ERROR
    // [517] ..." becomes "CC ERROR [517] ...". Lines without that mark are dropped, which lets the
    // cases compare messages alone.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < console.size()) {
        size_t end = console.find('\n', start);
        // A last line without a line break runs to the end of the text. The start then moves past
        // the end and the loop stops.
        if (end == std::string::npos)
            end = console.size();
        const std::string line = console.substr(start, end - start);
        start = end + 1;
        const size_t at = line.find("CC ");
        if (at != std::string::npos)
            lines.push_back(line.substr(at));
    }
    return lines;
}

// What one call gave: the record text and the messages reported along the way. They are kept apart
// because a record can be written even when an error was reported, as with an unknown register.
struct Written {
    std::string text;
    std::vector<std::string> messages;
};

// Writes one symbol with a ParseHelper of its own, so that no message or state from one case can
// leak into the next. The symbol may be null, and className may be null for a symbol outside a
// class.
Written WriteSymbol(const Symbol* s, const char* className = nullptr, bool parameter = false) {
    ParseHelper helper;
    std::string console;
    helper.SetConsole([&console](std::string_view t) { console.append(t); });
    Written w;
    WriteSymbolDirectives(helper, s, className, w.text, parameter);
    w.messages = Reported(console);
    return w;
}

// The base is added to the member offsets: with base 1, the union members at 0 and 2 are written
// as 0x1 and 0x3.
std::string WriteType(const SymbolType* t, int32_t base = 0) {
    std::string text;
    WriteTypeDirectives(t, text, base);
    return text;
}

// Gives a fragment such as ".tag S; .type 0x18; " that ends in a space and has no .def or .endef.
// It has to be wrapped in a record before the reader can take it.
std::string TypeCodeText(const SymbolType* t) {
    std::string text;
    WriteTypeCode(t, text);
    return text;
}

// Stores the reader's callbacks in the order they arrive, so the directives can be written again
// afterwards. A stop is kept as its line number followed directly by the detail.
class Collect : public Eao_Handler {
public:
    void OnDirective(const Eao_Directive& d) override { directives.push_back(d); }
    void OnStop(int32_t line, const char* detail) override { stops.push_back(std::to_string(line) + detail); }
    std::vector<Eao_Directive> directives;
    std::vector<std::string> stops;
};

// The reader's directives written again with the records' layout give the text back: every value
// survived the trip.
void ExpectReadsBack(const std::string& text) {
    // An empty text is a valid result, for instance for register 31 or a null type, and there is
    // nothing to read back.
    if (text.empty())
        return;
    Collect c;
    EXPECT_EQ(Eao_Reader::Read(text, c), 0) << text;
    EXPECT_TRUE(c.stops.empty()) << (c.stops.empty() ? "" : c.stops[0]) << "\n" << text;
    std::string again;
    Eao_Writer writer(again);
    for (const Eao_Directive& d : c.directives) {
        // A failed ASSERT leaves this function but not the test that called it, so the remaining
        // cases still run. It also requires the function to return void.
        ASSERT_EQ(writer.Write(d), 0) << text;
        // The writer gives the bare directive, so the separators are restored here: a line break
        // after .line, .endef and .endentry, a space after the others. The comparison below is
        // exact, so a change to the record layout must be made here as well.
        const bool ends = d.form == EAO_ENDEF || d.form == EAO_LINE || d.form == EAO_ENDENTRY;
        again += ends ? '\n' : ' ';
    }
    EXPECT_EQ(again, text);
}

// One row: how to build the symbol, the two arguments passed along with it, and the exact text and
// messages expected. The name appears when a comparison fails.
struct Record_Case {
    const char* name;
    // A function and not a finished symbol, because the table outlives the test loop's World. Each
    // row builds its types and symbols in the World it is given.
    std::function<const Symbol*(World&)> make;
    const char* className;
    bool parameter;
    std::string record;
    std::vector<std::string> messages;
};

// Built once, at the first call, and then returned by reference. The rows pin the order of
// directives inside a record as well as their values.
const std::vector<Record_Case>& RecordCases() {
    static const std::vector<Record_Case> cases = {
        {"int24 global initialised with 5",
         [](World& w) {
             Symbol* s = w.Global("x", w.Type(KIND_SINT24, 3), 0x10);
             s->m_declarationLine = 7;
             // A value without a location stands for the whole object. It is written as bytes,
             // highest first, in the width of the type: 5 in three bytes is 0x00, 0x00, 0x05.
             World::AddValue(s, new SymbolValue(5));
             return s;
         },
         nullptr,
         false,
         ".line 7;\n.def x; .val 0x10; .scl 2; .type 0x4; .init 0x00, 0x00, 0x05; .endef;\n",
         {}},
        {"a lone covering record at offset 0 is written as bytes",
         [](World& w) {
             Symbol* s = w.Global("x", w.Type(KIND_SINT24, 3), 0x10);
             s->m_declarationLine = 7;
             auto* v = new SymbolValue(-2);
             // Size 3 at offset 0 covers the whole int24, so the value falls back to the plain
             // byte form: -2 in 24 bits is 0xfffffe. Compare the four-byte symbol y further down,
             // whose two-byte value stays a part.
             v->SetLocation(3, 0);
             World::AddValue(s, v);
             return s;
         },
         nullptr,
         false,
         ".line 7;\n.def x; .val 0x10; .scl 2; .type 0x4; .init 0xff, 0xff, 0xfe; .endef;\n",
         {}},
        {"three pointers to unsigned int8 take the array's own size",
         [](World& w) {
             // The type code 0xdc reads from the low end: 0xc for unsigned int8, then two bits per
             // derivation starting with the innermost, 1 for the pointer and 3 for the array.
             SymbolType* array = w.Array(w.Pointer(w.Type(KIND_UINT8, 1)), 3, 12);
             Symbol* s = w.Global("p", array, 0x20);
             s->m_declarationLine = 2;
             return s;
         },
         nullptr,
         false,
         ".line 2;\n.def p; .val 0x20; .scl 2; .size 12; .dim 3; .type 0xdc; .endef;\n",
         {}},
        {"volatile pointer to const volatile int16",
         [](World& w) {
             // In the qualifier masks bit 0 is the target and bit 1 the pointer. The target alone
             // is const, giving 0x1; both are volatile, giving 0x3.
             SymbolType* target = w.Type(KIND_SINT16, 2);
             target->SetConst(true);
             target->SetVolatile(true);
             SymbolType* pointer = w.Pointer(target);
             pointer->SetVolatile(true);
             Symbol* s = w.Global("q", pointer, 4);
             s->m_declarationLine = 3;
             return s;
         },
         nullptr,
         false,
         ".line 3;\n.def q; .val 0x4; .scl 2; .type 0x13; .const 0x1; .volatile 0x3; .endef;\n",
         {}},
        {"extern without definition has no value",
         [](World& w) {
             // The location is set to 1 on purpose: the record must leave .val out although a
             // number is there.
             Symbol* s = w.Global("e", w.Type(KIND_SINT24, 3), 1);
             s->m_storageClass = CC_SC_EXTERN;
             s->m_declarationOnly = 1;
             s->m_declarationLine = 4;
             return s;
         },
         nullptr,
         false,
         ".line 4;\n.def e; .scl 5; .type 0x4; .endef;\n",
         {}},
        {"register 30 and 31 have no record",
         [](World& w) {
             // Register number 31 gives neither a record nor error 517, so it is handled before
             // the lookup that reports unknown registers.
             Symbol* s = w.Variable("cc", w.Type(KIND_VOID, 0), 31);
             s->m_isRegister = 1;
             s->m_isNamedRegister = 1;
             return s;
         },
         nullptr,
         false,
         "",
         {}},
        {"named register _A: its row, scl 4",
         [](World& w) {
             // The number 2 is not what gets written. It is translated to its row in the register
             // table, 29, which is the 0x1d in the record.
             Symbol* s = w.Variable("acc", w.Type(KIND_SINT24, 3), 2);
             s->m_isRegister = s->m_isNamedRegister = 1;
             s->m_storageClass = CC_SC_NAMED_REGISTER;
             return s;
         },
         nullptr,
         false,
         ".def acc; .val 0x1d; .scl 4; .type 0x4; .endef;\n",
         {}},
        {"named register _P_31_0",
         [](World& w) {
             Symbol* s = w.Variable("p32", w.Type(KIND_UINT32, 4), 25);
             s->m_isRegister = s->m_isNamedRegister = 1;
             s->m_storageClass = CC_SC_NAMED_REGISTER;
             return s;
         },
         nullptr,
         false,
         ".def p32; .val 0x15; .scl 4; .type 0xf; .endef;\n",
         {}},
        {"an unknown register reports 517 and takes _A's row",
         [](World& w) {
             // Number 12 has no entry in the register mapping. The record is still written, with
             // the fallback row 29, so the error message is the sole sign that the position is not
             // the real one.
             Symbol* s = w.Variable("odd", w.Type(KIND_SINT24, 3), 12);
             s->m_isRegister = s->m_isNamedRegister = 1;
             s->m_storageClass = CC_SC_NAMED_REGISTER;
             return s;
         },
         nullptr,
         false,
         ".def odd; .val 0x1d; .scl 4; .type 0x4; .endef;\n",
         {"CC ERROR [517] Factory Error: unknown register encountered"}},
        // Storage classes, each case one where the next rule would apply too.
        {"constant object before parameter",
         [](World& w) {
             // Marked constant and passed as a parameter of class C at once. Storage class 203
             // wins over the parameter's 9, and the class name is left out of the record.
             Symbol* s = w.Variable("k", w.Type(KIND_SINT24, 3), 6);
             s->m_isConstantObject = 1;
             return s;
         },
         "C",
         true,
         ".def k; .val 0x6; .scl 203; .type 0x4; .endef;\n",
         {}},
        {"parameter in a named register before the register rule",
         [](World& w) {
             // The parameter flag turns the register storage class 4 into 17. The location is
             // still translated: register 3 is written as row 18, or 0x12.
             Symbol* s = w.Variable("arg", w.Type(KIND_SINT24, 3), 3);
             s->m_isRegister = 1;
             s->m_storageClass = CC_SC_NAMED_REGISTER;
             return s;
         },
         "C",
         true,
         ".def arg; .val 0x12; .scl 17; .etpuclass C; .type 0x4; .endef;\n",
         {}},
        {"plain parameter",
         [](World& w) { return w.Variable("arg", w.Type(KIND_SINT8, 1), 9); },
         nullptr,
         true,
         ".def arg; .val 0x9; .scl 9; .type 0x2; .endef;\n",
         {}},
        {"named register before channel frame, with its own class name",
         [](World& w) {
             // Both the register and the channel flags are set, and the register rule gives 4
             // where the channel frame would give 3. The symbol's own m_ownerName also replaces
             // the "C" passed by the caller.
             SymbolType* s8 = w.Type(KIND_SINT8, 1);
             Symbol* s = w.Variable("cb", w.Pointer(s8), 27);
             s->m_isRegister = s->m_isNamedRegister = 1;
             s->m_isChannelRelative = 1;
             s->m_storageClass = CC_SC_NAMED_REGISTER;
             s->m_ownerName = Owned("_OV_ChanBaseVar_cb");
             return s;
         },
         "C",
         false,
         ".def cb; .val 0x3f; .scl 4; .etpuclass _OV_ChanBaseVar_cb; .type 0x12; .endef;\n",
         {}},
        {"channel frame before automatic",
         [](World& w) {
             // m_mayBeRegister is set as well, yet the record has class 3 and no .canBeRegVar: a
             // place in the channel frame rules out the automatic case.
             Symbol* s = w.Variable("frame_var", w.Type(KIND_SINT16, 2), 5);
             s->m_isChannelRelative = 1;
             s->m_mayBeRegister = 1;
             return s;
         },
         "Pwm",
         false,
         ".def frame_var; .val 0x5; .scl 3; .etpuclass Pwm; .type 0x3; .endef;\n",
         {}},
        {"automatic that may live in a register",
         [](World& w) {
             // Two bytes and a scalar type, so the flag has its effect. The next two cases keep
             // the flag and change one thing each, first the size to four bytes and then the type
             // to a structure, and .canBeRegVar disappears.
             Symbol* s = w.Variable("t", w.Type(KIND_UINT16, 2), 0);
             s->m_mayBeRegister = 1;
             return s;
         },
         nullptr,
         false,
         ".def t; .val 0x0; .scl 1; .canBeRegVar; .type 0xd; .endef;\n",
         {}},
        {"automatic of four bytes stays in memory",
         [](World& w) {
             Symbol* s = w.Variable("t", w.Type(KIND_SINT32, 4), 0);
             s->m_mayBeRegister = 1;
             return s;
         },
         nullptr,
         false,
         ".def t; .val 0x0; .scl 1; .type 0x5; .endef;\n",
         {}},
        {"automatic structure of three bytes stays in memory",
         [](World& w) {
             Symbol* s = w.Variable("t", w.Type(KIND_STRUCT, 3, nullptr, "S"), 0);
             s->m_mayBeRegister = 1;
             return s;
         },
         nullptr,
         false,
         ".def t; .val 0x0; .scl 1; .tag S; .size 3; .type 0x8; .endef;\n",
         {}},
        {"label",
         [](World& w) { return w.Global("L1", w.Type(KIND_LABEL), 0x40); },
         nullptr,
         false,
         ".def L1; .val 0x40; .scl 6; .type 0xe; .endef;\n",
         {}},
        {"declared-only function",
         [](World& w) {
             // The location -1 is written as the unsigned 32-bit value 0xffffffff. Unlike the
             // extern variable above, a function that is declared only keeps its .val.
             Symbol* s = w.Global("f", w.Type(KIND_FUNCTION, 0, w.Type(KIND_VOID)), -1);
             s->m_declarationOnly = 1;
             return s;
         },
         nullptr,
         false,
         ".def f; .val 0xffffffff; .scl 5; .type 0x21; .endef;\n",
         {}},
        {"declared-only static function",
         [](World& w) {
             // Static storage is checked before the declared-only flag, so the class is 3 and not
             // 5.
             Symbol* s = w.Global("f", w.Type(KIND_FUNCTION, 0, w.Type(KIND_SINT24, 3)), 0x80);
             s->m_declarationOnly = 1;
             s->m_storageClass = CC_SC_STATIC;
             return s;
         },
         nullptr,
         false,
         ".def f; .val 0x80; .scl 3; .type 0x24; .endef;\n",
         {}},
        {"engine-relative extern that is defined here",
         [](World& w) {
             // Defined here, but the extern storage class alone is enough for class 5 without
             // .val. The location 8 does not appear.
             Symbol* s = w.Variable("ev", w.Type(KIND_SINT24, 3), 8);
             s->m_isEngineRelative = 1;
             s->m_storageClass = CC_SC_EXTERN;
             return s;
         },
         nullptr,
         false,
         ".def ev; .scl 5; .type 0x4; .engine; .endef;\n",
         {}},
        {"global of a class",
         [](World& w) {
             Symbol* s = w.Global("g", w.Type(KIND_UINT24, 3), 0x14);
             s->m_declarationLine = 9;
             return s;
         },
         "Pwm",
         false,
         ".line 9;\n.def g; .val 0x14; .scl 2; .etpuclass Pwm; .type 0xe; .endef;\n",
         {}},
        {"thread function",
         [](World& w) {
             // The thread's base code 0x80000002 and the function derivation 0x20 combine to
             // 0x80000022. The top bit marks an eTPU code and stays set under derivations.
             Symbol* s = w.Global("_C_OV613E_T_", w.Type(KIND_FUNCTION, 0, w.Type(KIND_ETPU_THREAD)), 0x100);
             return s;
         },
         nullptr,
         false,
         ".def _C_OV613E_T_; .val 0x100; .scl 2; .type 0x80000022; .endef;\n",
         {}},
        {"alias, scratchpad and visibility",
         [](World& w) {
             // The alias is a second symbol that just lends its name to the .alias directive; no
             // record of its own is written for it here.
             Symbol* alias = w.Variable("_OV_CHAN_ALIAS_0", w.Type(KIND_UINT32, 4), 4);
             Symbol* s = w.Global("sp", w.Type(KIND_SINT8, 1), 5);
             s->m_isScratchpad = 1;
             s->m_aliasParent = alias;
             s->m_visibility = 2;
             return s;
         },
         nullptr,
         false,
         ".def sp; .val 0x5; .scl 2; .type 0x2; .alias _OV_CHAN_ALIAS_0; .scratchpad; .vis 2; .endef;\n",
         {}},
        {"entry table named as a class member",
         [](World& w) { return w.Global("_Pwm_OV613E_pwm_table_", w.Type(KIND_ENTRY_TABLE), 0); },
         "Other",
         false,
         ".defentry; .etpuclass Pwm; .ettable pwm_table; .endentry;\n",
         {}},
        {"entry table by its own name",
         [](World& w) { return w.Global("pwm_table", w.Type(KIND_ENTRY_TABLE), 0); },
         "Pwm",
         false,
         ".defentry; .etpuclass Pwm; .ettable pwm_table; .endentry;\n",
         {}},
        {"a reference to another symbol",
         [](World& w) {
             // Without a location the reference stands for the whole object and takes the short
             // form, name and offset. With a location, as in the structure case below, it takes
             // the form that starts with size and offset.
             Symbol* s = w.Global("ptr", w.Pointer(w.Type(KIND_SINT24, 3)), 0x30);
             auto* v = new SymbolValue();
             v->SetTextAndNumber("table", 6);
             World::AddValue(s, v);
             return s;
         },
         nullptr,
         false,
         ".def ptr; .val 0x30; .scl 2; .type 0x14; .initsymref table, 6; .endef;\n",
         {}},
        {"a string takes its length in bytes",
         [](World& w) {
             // Two bytes are written for a four-byte array: neither a terminating zero nor padding
             // is added to the record.
             Symbol* s = w.Global("str", w.Array(w.Type(KIND_UINT8, 1), 4, 4), 0x30);
             World::AddValue(s, new SymbolValue("ab"));
             return s;
         },
         nullptr,
         false,
         ".def str; .val 0x30; .scl 2; .size 4; .dim 4; .type 0x3c; .init 0x61, 0x62; .endef;\n",
         {}},
        {"records of parts, references and bit fields in list order",
         [](World& w) {
             // Three kinds of value in one list: a number of 3 bytes at offset 1, a reference of 3
             // bytes at offset 5, and a bit field with its triple 0, 3, 2. The output must keep
             // this order and not group them by kind.
             Symbol* s = w.Global("agg", w.Type(KIND_STRUCT, 8, nullptr, "A"), 0x40);
             auto* a = new SymbolValue(-3);
             a->SetLocation(3, 1);
             World::AddValue(s, a);
             auto* r = new SymbolValue();
             r->SetTextAndNumber("other", 2);
             r->SetLocation(3, 5);
             World::AddValue(s, r);
             auto* b = new SymbolValue(SymbolValue::Signed, KIND_UINT8, 0x5);
             b->SetTriple(0, 3, 2);
             World::AddValue(s, b);
             return s;
         },
         nullptr,
         false,
         ".def agg; .val 0x40; .scl 2; .tag A; .size 8; .type 0x8; .initSizeOffsetData 3, 1, -3; "
         ".initSizeOffsetRef 3, 5, other, 2; .initBitfieldData 0, 3, 2, 5; .endef;\n",
         {}},
        {"a record that does not cover the object is a part",
         [](World& w) {
             // Two bytes at offset 0 do not fill the four-byte object, so size and offset are
             // written and the value appears as the decimal 4660, which is 0x1234.
             Symbol* s = w.Global("y", w.Type(KIND_SINT32, 4), 0x8);
             auto* v = new SymbolValue(0x1234);
             v->SetLocation(2, 0);
             World::AddValue(s, v);
             return s;
         },
         nullptr,
         false,
         ".def y; .val 0x8; .scl 2; .type 0x5; .initSizeOffsetData 2, 0, 4660; .endef;\n",
         {}},
        {"a constant table keeps its values out of the record",
         [](World& w) {
             // A value is added so that its absence from the record is a real result. The type
             // 0x8000003a is the table's 0x8000000a with one array derivation, 0x30.
             SymbolType* table = w.Array(w.Type(KIND_CONSTANT_TABLE, 1), 2, 8);
             Symbol* s = w.Global("ct", table, 0);
             World::AddValue(s, new SymbolValue(7));
             return s;
         },
         nullptr,
         false,
         ".def ct; .val 0x0; .scl 2; .size 8; .dim 2; .type 0x8000003a; .endef;\n",
         {}},
        {"a variable in scratchpad memory has no line",
         [](World& w) {
             Symbol* s = w.Global("spv", w.Type(KIND_SINT8, 1), 1);
             s->m_isScratchpad = 1;
             s->m_declarationLine = 12;
             return s;
         },
         nullptr,
         false,
         ".def spv; .val 0x1; .scl 2; .type 0x2; .scratchpad; .endef;\n",
         {}},
    };
    return cases;
}

TEST(Cc_Debug_Records, SymbolRecordsByStorageClassTypeAndValue) {
    for (const Record_Case& c : RecordCases()) {
        // A World for each row, declared before the symbol is made. The result holds copies of the
        // text, so nothing refers to the World once the row is done.
        World w;
        const Written got = WriteSymbol(c.make(w), c.className, c.parameter);
        EXPECT_EQ(got.text, c.record) << c.name;
        EXPECT_EQ(got.messages, c.messages) << c.name;
        // Checked in addition to the exact text: a record could match the expectation and still be
        // one the reader does not accept.
        ExpectReadsBack(got.text);
    }
}

TEST(Cc_Debug_Records, NothingForAMissingSymbolOrType) {
    World w;
    // A null symbol and a symbol without a type both end in an empty text, so callers need not
    // test for either first.
    EXPECT_EQ(WriteSymbol(nullptr).text, "");
    EXPECT_EQ(WriteSymbol(w.Global("untyped", nullptr, 0)).text, "");
}

TEST(Cc_Debug_Records, RegisterPositionsAreRowsOfTheRegisterTable) {
    // Every named register's field id has its own row; a debugger maps the row back to the id.
    const struct {
        // The register number as kept in a symbol's location, paired with the field id it has to
        // lead to. The gaps at 12 and 26 are tested below as unknown numbers.
        int32_t number;
        int32_t id;
    } known[] = {{0, 428},  {1, 467},  {2, 427},  {3, 464},  {4, 465},  {5, 466},  {6, 429},
                 {7, 493},  {8, 494},  {9, 462},  {10, 463}, {11, 457}, {13, 416}, {14, 417},
                 {15, 435}, {16, 436}, {17, 474}, {18, 475}, {19, 471}, {20, 470}, {21, 469},
                 {22, 468}, {23, 473}, {24, 472}, {25, 431}, {27, 532}, {28, 565}};
    ParseHelper helper;
    std::string console;
    helper.SetConsole([&console](std::string_view t) { console.append(t); });
    for (const auto& k : known) {
        EXPECT_EQ(RegisterFieldId(k.number), k.id) << k.number;
        const int32_t row = RegisterPosition(helper, k.number);
        // Checks the way there and back: number to row, then row to id. A row at or past the
        // terminator would lie outside the table, so the bound is tested before the row is used
        // for the lookup.
        EXPECT_LT(row, REGISTER_TERMINATOR) << k.number;
        EXPECT_EQ(GetRegisterIdFromRow(row), k.id) << k.number;
    }
    // These three rows are the ones behind the hexadecimal positions 0x1d, 0x15 and 0x3f in the
    // symbol records. If the register table is reordered, the expected records change with them.
    EXPECT_EQ(RegisterPosition(helper, 2), 29);
    EXPECT_EQ(RegisterPosition(helper, 25), 21);
    EXPECT_EQ(RegisterPosition(helper, 27), 63);
    EXPECT_TRUE(Reported(console).empty()) << console;
    for (int32_t unknown : {12, 26, 29, 32, -1}) {
        // Cleared for each number, so every unknown one has to report its own error and not pass
        // on the message of the one before.
        console.clear();
        EXPECT_EQ(RegisterFieldId(unknown), -1) << unknown;
        // RegisterFieldId says -1, but the position falls back to row 29, the same row as register
        // 2. A caller cannot tell the two apart from the return value.
        EXPECT_EQ(RegisterPosition(helper, unknown), 29) << unknown;
        EXPECT_EQ(Reported(console),
                  std::vector<std::string>{"CC ERROR [517] Factory Error: unknown register encountered"})
            << unknown;
    }
}

TEST(Cc_Debug_Records, BaseAndEtpuCodesOfEveryKind) {
    // Some kinds share a code, such as int24 with literals and unsigned int24 with labels, so a
    // code cannot be turned back into a kind. Kinds without a code here give 0.
    const struct {
        uint32_t kind;
        uint32_t code;
    } cases[] = {
        {KIND_VOID, 0x1},
        {KIND_BIT, 0xb},
        {KIND_SINT8, 0x2},
        {KIND_UINT8, 0xc},
        {KIND_SINT16, 0x3},
        {KIND_UINT16, 0xd},
        {KIND_SINT24, 0x4},
        {KIND_LITERAL, 0x4},
        {KIND_UINT24, 0xe},
        {KIND_LABEL, 0xe},
        {KIND_SINT32, 0x5},
        {KIND_UINT32, 0xf},
        {KIND_STRUCT, 0x8},
        {KIND_UNION, 0x9},
        {KIND_ENUM, 0xa},
        {KIND_TYPEDEF, 0x0},
        {KIND_BOOLEAN, 0x0},
        {KIND_FLOAT, 0x0},
        {KIND_ETPU_CLASS, 0x0},
        {KIND_ENTRY_TABLE, 0x0},
        {KIND_SFRACT8, 0x80000003},
        {KIND_UFRACT8, 0x8000000d},
        {KIND_SFRACT16, 0x80000004},
        {KIND_UFRACT16, 0x8000000e},
        {KIND_SFRACT24, 0x80000005},
        {KIND_UFRACT24, 0x8000000f},
        {KIND_ETPU_THREAD, 0x80000002},
        {KIND_ETPU_FRAGMENT, 0x80000009},
        {KIND_CONSTANT_TABLE, 0x8000000a},
        {KIND_BOOL_BIT_ARRAY, 0x80000007},
    };
    for (const auto& c : cases) {
        World w;
        SymbolType* base = w.Type(c.kind, 1, nullptr, "N");
        EXPECT_EQ(TypeCode(base), c.code) << c.kind;
        // The derivations stay as computed under the eTPU bit: a pointer to an array of functions.
        SymbolType* chain = w.Pointer(w.Array(w.Type(KIND_FUNCTION, 0, base), 2, 2));
        // 0x1e0 is function (2) in bits 4 and 5, array (3) in bits 6 and 7 and pointer (1) in bits
        // 8 and 9: 0x20 + 0xc0 + 0x100. It must combine with the base code unchanged, also where
        // that has the top bit set.
        EXPECT_EQ(TypeCode(chain), c.code | 0x1e0u) << c.kind;
    }
}

TEST(Cc_Debug_Records, TypeCodeDirectivesAroundTheCode) {
    World w;
    SymbolType* boolean = w.Type(KIND_BIT, 1);
    // For a single bit, m_offset is written ahead of the type as .offset 3.
    boolean->m_offset = 3;
    SymbolType* bits = w.Type(KIND_BOOL_BIT_ARRAY, 3);
    // The five bits become .dim, while the size of 3 is left out of the text.
    bits->m_length = 5;
    SymbolType* s = w.Type(KIND_STRUCT, 6, nullptr, "S");
    SymbolType* anonymous = w.Type(KIND_UNION, 2);
    SymbolType* e = w.Type(KIND_ENUM, 1, nullptr, "mode");
    SymbolType* td = w.Type(KIND_TYPEDEF, 3, w.Type(KIND_SINT24, 3), "count_t");
    // Two rows of four int24, 16 bytes to a row. The dimensions are listed from the outermost, "2,
    // 4", and .size is the outer 32. Behind a pointer the dimensions stay but the size goes, as it
    // does for a structure.
    SymbolType* grid = w.Array(w.Array(w.Type(KIND_SINT24, 3), 4, 16), 2, 32);
    SymbolType* cv = w.Pointer(w.Pointer(w.Type(KIND_SINT8, 1)));
    // Masks count from the outside, unlike the type code: the outer pointer is bit 1, giving
    // .const 0x2, and the inner one bit 2, giving .volatile 0x4.
    cv->SetConst(true);
    cv->m_baseType->SetVolatile(true);
    const struct {
        const SymbolType* type;
        const char* text;
    } cases[] = {
        {boolean, ".offset 3; .type 0xb; "},
        {bits, ".dim 5; .type 0x80000007; "},
        {s, ".tag S; .size 6; .type 0x8; "},
        {w.Pointer(s), ".tag S; .type 0x18; "},
        {w.Array(s, 2, 12), ".size 12; .dim 2; .tag S; .type 0x38; "},
        {w.Type(KIND_FUNCTION, 0, s), ".tag S; .size 6; .type 0x28; "},
        {anonymous, ".tag _OV_ANONYMOUS_; .size 2; .type 0x9; "},
        {e, ".tag mode; .type 0xa; "},
        {td, ".tag count_t; .type 0x0; "},
        {grid, ".size 32; .dim 2, 4; .type 0xf4; "},
        {w.Pointer(grid), ".dim 2, 4; .type 0x1f4; "},
        {cv, ".type 0x52; .const 0x2; .volatile 0x4; "},
    };
    for (const auto& c : cases) {
        const std::string text = TypeCodeText(c.type);
        EXPECT_EQ(text, c.text);
        // The fragment is wrapped in a record of a made-up symbol v, so the reader gets something
        // complete.
        ExpectReadsBack(".def v; " + text + ".endef;\n");
    }
}

TEST(Cc_Debug_Records, FourteenDerivationsFillTheWordAndNoMoreAreShiftedIn) {
    World w;
    SymbolType* t = w.Type(KIND_SINT8, 1);
    // Four bits of base code and fourteen derivations of two bits fill the 32 bits exactly. Each
    // pointer adds 01, which repeats as the digit 5 above the base code 2.
    for (int i = 0; i < 14; ++i)
        t = w.Pointer(t);
    EXPECT_EQ(TypeCode(t), 0x55555552u);
    // A fifteenth level has no room: the inner fourteen stay as they were.
    EXPECT_EQ(TypeCode(w.Array(t, 2, 6)), 0x55555552u);
    // Fifteen levels now, one more than the type code can hold. The outermost const still lands in
    // bit 1, because the mask is counted from the outer end.
    SymbolType* masked = w.Pointer(t);
    masked->SetConst(true);
    EXPECT_EQ(ConstMask(masked), 0x2u);
}

TEST(Cc_Debug_Records, TheOffsetStructureOfABaseRegisterPointer) {
    World w;
    SymbolType* frame = w.Type(KIND_STRUCT, 4, nullptr, "Frame");
    // A structure that starts at byte 1 of its word. Seen from the base register, its members move
    // by that start: a from 0 to 0x1 and b from 3 to 0x4. The record therefore needs a tag of its
    // own, __offset_Frame, written ahead of the variable that names it.
    frame->m_structStart = 1;
    w.Member(frame, KIND_MEMBER, "a", 0, w.Type(KIND_SINT24, 3));
    w.Member(frame, KIND_MEMBER, "b", 3, w.Type(KIND_UINT8, 1));
    SymbolType* pointer = w.Pointer(frame);
    pointer->SetConst(true);
    Symbol* base = w.Variable("fp", pointer, 27);
    base->m_isRegister = base->m_isNamedRegister = 1;
    base->m_storageClass = CC_SC_NAMED_REGISTER;
    const Written got = WriteSymbol(base);
    EXPECT_EQ(got.text, ".def __offset_Frame; .scl 10; .type 0x8; .size 4; .align 1; .endef;\n"
                        ".def a; .val 0x1; .scl 8; .type 0x4; .endef;\n"
                        ".def b; .val 0x4; .scl 8; .type 0xc; .endef;\n"
                        ".def; .eos; .scl 102; .endef;\n"
                        ".def fp; .val 0x3f; .scl 4; .tag __offset_Frame; .type 0x18; .const 0x2; .endef;\n");
    EXPECT_TRUE(got.messages.empty());
    ExpectReadsBack(got.text);
    // The symbol keeps its own type; only the record sees the copy.
    EXPECT_EQ(base->m_type, pointer);
    // The engine-base register too; another register, or a structure from its first byte, does not.
    base->m_location = 28;
    EXPECT_NE(WriteSymbol(base).text.find("__offset_Frame"), std::string::npos);
    base->m_location = 2;
    EXPECT_EQ(WriteSymbol(base).text.find("__offset_"), std::string::npos);
    base->m_location = 27;
    // The pointer refers to this same structure object, so changing the start here is enough. With
    // start 0 no offsets need moving, and the variable goes back to the plain tag Frame with no
    // structure record before it.
    frame->m_structStart = 0;
    EXPECT_EQ(WriteSymbol(base).text,
              ".def fp; .val 0x3f; .scl 4; .tag Frame; .type 0x18; .const 0x2; .endef;\n");
}

TEST(Cc_Debug_Records, TagTypeRecordsWithTheirMemberLists) {
    World w;
    SymbolType* s = w.Type(KIND_STRUCT, 3, nullptr, nullptr);
    w.Member(s, KIND_MEMBER, "lo", 1, w.Type(KIND_UINT8, 1));
    w.Member(s, KIND_BITFIELD, "flag", 5, w.Type(KIND_UINT8, 1), 3);
    // The reserved name marks a bit field that had none in the source. It is left out of the
    // member list, so the expected text goes from flag straight to hi.
    w.Member(s, KIND_BITFIELD, "_OV_UNNAMED_BITFIELD_0", 2, w.Type(KIND_UINT8, 1), 2);
    w.Member(s, KIND_MEMBER, "hi", 2, w.Type(KIND_SINT8, 1));
    SymbolType* u = w.Type(KIND_UNION, 4, nullptr, "U");
    w.Member(u, KIND_MEMBER, "word", 0, w.Type(KIND_UINT32, 4));
    w.Member(u, KIND_MEMBER, "half", 2, w.Type(KIND_UINT16, 2));
    SymbolType* states = w.Type(KIND_ENUM, 1, nullptr, "phase");
    // This flag alone changes the storage class of an enumeration from 15 to 202; the literals
    // keep class 16 either way.
    states->m_isStateSwitch = 1;
    SymbolType* idle = w.Member(states, KIND_LITERAL, "IDLE", 0, nullptr);
    idle->m_literalValue = 0;
    SymbolType* run = w.Member(states, KIND_LITERAL, "RUN", 0, nullptr);
    run->m_literalValue = 1;
    SymbolType* plain = w.Type(KIND_ENUM, 3, nullptr, "mode");
    // A literal's .val comes from m_literalValue and not from its offset, and a negative value is
    // written as 32 bits: -5 becomes 0xfffffffb.
    w.Member(plain, KIND_LITERAL, "NEG", 0, nullptr)->m_literalValue = -5;
    SymbolType* cls = w.Type(KIND_ETPU_CLASS, 9, nullptr, "Pwm");
    // The class has a member so that the test can show it is not listed: a class record ends
    // without a member list and without the .eos record that closes the other aggregates.
    w.Member(cls, KIND_MEMBER, "period", 0, w.Type(KIND_SINT24, 3));
    // A typedef's record describes the type behind it, here size 12, dimension 3 and code 0xdc, as
    // for a variable of that array type.
    SymbolType* td = w.Type(KIND_TYPEDEF, 12, w.Array(w.Pointer(w.Type(KIND_UINT8, 1)), 3, 12), "ptrs");
    SymbolType* shifted = w.Type(KIND_STRUCT, 8, nullptr, "Shifted");
    shifted->m_structStart = 2;
    const struct {
        const SymbolType* type;
        // Added to the member offsets. The union appears twice, with 0 and with 1, to show that
        // its own line stays the same while the members move.
        int32_t base;
        std::string text;
    } cases[] = {
        {s, 0,
         ".def _OV_ANONYMOUS_; .scl 10; .type 0x8; .size 3; .align 1; .endef;\n"
         ".def lo; .val 0x1; .scl 8; .type 0xc; .endef;\n"
         ".def flag; .val 0x5; .scl 18; .size 3; .type 0xc; .endef;\n"
         ".def hi; .val 0x2; .scl 8; .type 0x2; .endef;\n"
         ".def; .eos; .scl 102; .endef;\n"},
        {u, 0,
         ".def U; .scl 12; .type 0x9; .size 4; .endef;\n"
         ".def word; .val 0x0; .scl 11; .type 0xf; .endef;\n"
         ".def half; .val 0x2; .scl 11; .type 0xd; .endef;\n"
         ".def; .eos; .scl 102; .endef;\n"},
        {states, 0,
         ".def phase; .scl 202; .type 0xa; .size 1; .endef;\n"
         ".def IDLE; .val 0x0; .scl 16; .type 0x4; .endef;\n"
         ".def RUN; .val 0x1; .scl 16; .type 0x4; .endef;\n"
         ".def; .eos; .scl 102; .endef;\n"},
        {plain, 0,
         ".def mode; .scl 15; .type 0xa; .size 3; .endef;\n"
         ".def NEG; .val 0xfffffffb; .scl 16; .type 0x4; .endef;\n"
         ".def; .eos; .scl 102; .endef;\n"},
        {cls, 0, ".def Pwm; .scl 201; .type 0x80000006; .size 9; .endef;\n"},
        {td, 0, ".def ptrs; .scl 13; .size 12; .dim 3; .type 0xdc; .endef;\n"},
        {shifted, 0,
         ".def Shifted; .scl 10; .type 0x8; .size 8; .align 2; .endef;\n.def; .eos; .scl 102; .endef;\n"},
        {u, 1,
         ".def U; .scl 12; .type 0x9; .size 4; .endef;\n"
         ".def word; .val 0x1; .scl 11; .type 0xf; .endef;\n"
         ".def half; .val 0x3; .scl 11; .type 0xd; .endef;\n"
         ".def; .eos; .scl 102; .endef;\n"},
        {w.Type(KIND_SINT24, 3), 0, ""},
        {w.Pointer(s), 0, ""},
        {nullptr, 0, ""},
    };
    for (const auto& c : cases) {
        const std::string text = WriteType(c.type, c.base);
        EXPECT_EQ(text, c.text);
        // The rows for a plain int24, a pointer to a structure and a null type expect an empty
        // text, which this check accepts without reading.
        ExpectReadsBack(text);
    }
}

} // namespace
