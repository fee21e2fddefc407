// Declarations driven through the grammar in-process: each source is parsed with the front end's
// semantic steps, the declared types are recorded at the symbol-declaration seam, and the messages
// are read back as (id, line, text).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "toolchain/cc/frontend/Cc_Declarations.h"
#include "toolchain/cc/frontend/Cc_Parser.h"
#include "toolchain/cc/frontend/Cc_Scanner.h"
#include "toolchain/cc/frontend/Cc_Semantic_Steps.h"
#include "toolchain/cc/frontend/IntermediateNode.h"
#include "toolchain/cc/frontend/ParseHelper.h"
#include "toolchain/cc/frontend/tests/Cc_Parse_Fixture.h"

namespace {

// Parses short C snippets and checks what the front end leaves behind for each. Parse builds a new
// ParseHelper, installs a declareSymbol callback, applies the test's setup, runs the parser and
// returns a Decl_Run holding the declared types, the messages and the helper itself. The types
// belong to that helper's tables, so a type pointer taken from a run is good while the run lives.
// Tests then look names up with Find, compare the message list exactly, or read the state left in
// helper->declarations. A few tests replace the callback to delay conversion or to hand out
// symbols of their own, and the constant tests call the build functions with no parser.
struct Message {
    int32_t id;
    int32_t line;
    std::string text;
    bool operator==(const Message& o) const { return id == o.id && line == o.line && text == o.text; }
};

// Lets the test library print a message as {id, line, "text"} when a comparison of message lists
// fails, instead of dumping its bytes.
std::ostream& operator<<(std::ostream& os, const Message& m) {
    return os << "{" << m.id << ", " << m.line << ", \"" << m.text << "\"}";
}

// One call of the declaring callback that gave a usable type and name. The type and symbol
// pointers do not own anything: symbols of ordinary declarations are held by Decl_Run::symbols,
// and symbol stays null for a parameter.
struct Declared {
    std::string name;
    SymbolType* type = nullptr;
    bool typedefFlag = false;
    int32_t storageClass = 0;
    bool engine = false;
    bool parameter = false;
    bool initialized = false;
    Symbol* symbol = nullptr;
};

// Everything a test inspects after a parse. Members are destroyed in reverse order, so the symbols
// and the scanner go before the helper that they refer to; keep helper first.
struct Decl_Run {
    std::unique_ptr<ParseHelper> helper;
    std::unique_ptr<cc::BisonHelper> scanner;
    std::vector<Message> messages;
    std::vector<Declared> declared;
    std::vector<std::unique_ptr<Symbol>> symbols;
    std::string console;
    // The open prototype level when the parse ended.
    int32_t levelAtEnd = -2;

    // Gives the first record of that name in declaration order, parameters included, since they
    // share the one list. Null means the declarator was refused or never reached the callback,
    // which several tests rely on. The pointer leads into the vector, so it lasts while the run
    // does.
    const Declared* Find(const std::string& name) const {
        for (const Declared& d : declared)
            if (d.name == name)
                return &d;
        return nullptr;
    }
};

// Makes a new[] copy that includes the terminating null. Whatever record receives it takes over
// the buffer.
char* Owned(const char* text) {
    char* copy = new char[std::strlen(text) + 1];
    std::strcpy(copy, text);
    return copy;
}

// A type record entered into the run's global table, which frees it.
SymbolType* Enter(ParseHelper& helper, uint32_t kind, const char* name, int32_t size,
                  SymbolType* base = nullptr) {
    auto* t = new SymbolType(kind);
    if (name) {
        // The name is copied and flagged as owned, so a literal can be passed in. Member records
        // built by hand further down point straight at literals and leave this flag alone.
        t->m_name = Owned(name);
        t->m_ownsName = 1;
    }
    t->m_size = size;
    t->m_baseType = base;
    helper.Symbols().GetGlobalTable()->AddType(t);
    return t;
}

class Declarations : public ::testing::Test {
protected:
    using Setup = std::function<void(ParseHelper&)>;

    // Parses the text as "t.c". Every declarator is declared by converting it to a type and making a
    // symbol of the test's own, so the seam shows what the declaring step was handed.
    Decl_Run Parse(const std::string& text, const Setup& setup = nullptr) {
        Decl_Run run;
        run.helper = std::make_unique<ParseHelper>();
        std::string* console = &run.console;
        run.helper->SetConsole([console](std::string_view t) { console->append(t); });
        // The sscanf pattern further down reads the line form of this style, so the two have to
        // change together.
        run.helper->messages.style = CC_STYLE_GNU;
        Decl_Run* r = &run;
        // Installed before setup runs, so a test's setup can put its own callback in its place.
        run.helper->declarations.declareSymbol = [r](ParseHelper& helper, const NamedRegisterRow*,
                                                     ParseNode* declarator, SymbolType*& type,
                                                     bool typedefFlag, int32_t storageClass, bool engine,
                                                     bool isParameter, bool hasInitializer) -> Symbol* {
            cc::Cc_Declarator_Info info;
            // The type comes in as the specifiers' type and goes back to the caller, through the
            // reference, as the full declared type. For "int *x[2]" it arrives as int24 and leaves
            // as an array of two pointers.
            type = cc::DeclaratorToType(helper, declarator, type, isParameter, false, hasInitializer, info);
            // A refused declarator has no type and an unnamed parameter has no name. Neither is
            // recorded, but the converted type has already been written back to the caller by this
            // point.
            if (!type || !info.name)
                return nullptr;
            Declared d;
            d.name = info.name.get();
            d.type = type;
            d.typedefFlag = typedefFlag;
            d.storageClass = storageClass;
            d.engine = engine;
            d.parameter = isParameter;
            d.initialized = hasInitializer;
            auto symbol = std::make_unique<Symbol>(Owned(info.name.get()), 1);
            symbol->m_type = type;
            // Starts from the constness of the type alone. The front end may clear it after this
            // callback returns, as it does for a const object with no initializer.
            symbol->m_isCodeConstant = type->IsConst();
            // A parameter's symbol goes with its prototype level.
            d.symbol = isParameter ? nullptr : symbol.get();
            r->declared.push_back(d);
            // Ownership passes to the front end here, which is why the record above keeps no
            // pointer to a parameter's symbol.
            if (isParameter)
                return symbol.release();
            // Moving the unique_ptr leaves the Symbol where it is, so the raw pointer in the
            // record stays good as the vector grows.
            r->symbols.push_back(std::move(symbol));
            return d.symbol;
        };
        run.scanner = std::make_unique<cc::BisonHelper>(*run.helper);
        // Setup runs after the callback is in place and before any text is pushed. Typedefs it
        // enters must already exist when the text is scanned, because C cannot tell "T x;" from an
        // expression without knowing that T is a type.
        if (setup)
            setup(*run.helper);
        EXPECT_TRUE(run.scanner->PushText(text, "t.c"));
        cc::Cc_Parser parser(*run.helper, *run.scanner, semantics);
        parser.Run();
        // Read before the closing call on the next line, which would otherwise hide a prototype
        // level that the parse left open.
        run.levelAtEnd = run.helper->lookup.parameterLevel;
        cc::CloseAllParameterLevels(*run.helper);
        run.scanner->CloseAll();
        for (const std::string& l : ConsoleLines(run.console)) {
            int line = 0;
            int id = 0;
            int used = 0;
            char severity[16];
            // %n does not count toward the result, so 3 means line, severity and id were read, and
            // used > 0 shows that the match also got past the "] :" part. For "t.c:2: error: [313]
            // : text" used is 22, the offset where the text begins. Console lines of another shape
            // are skipped. The severity width of 15 leaves room for the null in its 16 bytes.
            if (std::sscanf(l.c_str(), "t.c:%d: %15[a-z]: [%d] : %n", &line, severity, &id, &used) == 3 &&
                used > 0)
                run.messages.push_back({id, line, l.substr(static_cast<size_t>(used))});
        }
        return run;
    }

    // Declarations inside a function body: a scope block stands for the open block.
    static Setup InFunction(Setup more = nullptr) {
        // The helper gets a raw pointer, so the static holder keeps the block alive after this
        // lambda returns. The next InFunction parse on the same thread replaces the block, so an
        // earlier run's currentScope must not be used after that.
        return [more](ParseHelper& helper) {
            static thread_local std::unique_ptr<ScopeBlock> block;
            block = std::make_unique<ScopeBlock>();
            helper.lookup.currentScope = block.get();
            if (more)
                more(helper);
        };
    }

    // Shared by each Parse call within one test, while the helper and scanner are made anew per
    // call.
    cc::Cc_Front_Semantics semantics;
};

// ---------------------------------------------------------------------------------------------
// Specifiers

struct Type_Case {
    const char* source;
    // Null leaves the default settings in place.
    std::function<void(Cc_Settings&)> options;
    uint32_t kind;
    int32_t size;
    // Null skips the name check, as for the array case.
    const char* name;
};

// Sizes are in bytes. Plain int has three, and long has four unless long24 cuts it to three. The
// signedChar setting decides plain char, while an explicit signed or unsigned wins over it.
// Spellings of the same kind keep their own names: "signed char" and "int8" are both KIND_SINT8.
// The constant table takes one byte per element, so two elements give size 2.
TEST_F(Declarations, BasicSpecifiersGiveKindSizeAndName) {
    auto long24 = [](Cc_Settings& s) { s.long24 = true; };
    auto signedChar = [](Cc_Settings& s) { s.signedChar = true; };
    const Type_Case cases[] = {
        {"int x;", nullptr, KIND_SINT24, 3, "int24"},
        {"unsigned x;", nullptr, KIND_UINT24, 3, "unsigned int24"},
        {"short x;", nullptr, KIND_SINT16, 2, "int16"},
        {"unsigned short int x;", nullptr, KIND_UINT16, 2, "unsigned int16"},
        {"long x;", nullptr, KIND_SINT32, 4, "int32"},
        {"long long x;", nullptr, KIND_SINT32, 4, "int32"},
        {"long x;", long24, KIND_SINT24, 3, "int24"},
        {"unsigned long long x;", long24, KIND_UINT24, 3, "unsigned int24"},
        {"char x;", nullptr, KIND_UINT8, 1, "unsigned char"},
        {"char x;", signedChar, KIND_SINT8, 1, "signed char"},
        {"signed char x;", nullptr, KIND_SINT8, 1, "signed char"},
        {"unsigned char x;", signedChar, KIND_UINT8, 1, "unsigned char"},
        {"int8 x;", nullptr, KIND_SINT8, 1, "int8"},
        {"unsigned int8 x;", nullptr, KIND_UINT8, 1, "unsigned int8"},
        {"int16 x;", nullptr, KIND_SINT16, 2, "int16"},
        {"unsigned int32 x;", nullptr, KIND_UINT32, 4, "unsigned int32"},
        {"_Bool x;", nullptr, KIND_BIT, 1, "_Bool"},
        {"_Fract x;", nullptr, KIND_SFRACT24, 3, "fract24"},
        {"unsigned short _Fract x;", nullptr, KIND_UFRACT16, 2, "unsigned fract16"},
        {"long _Fract x;", long24, KIND_SFRACT24, 3, "fract24"},
        {"fract8 x;", nullptr, KIND_SFRACT8, 1, "fract8"},
        {"unsigned fract16 x;", nullptr, KIND_UFRACT16, 2, "unsigned fract16"},
        {"_eTPU_constant_table x[2];", nullptr, KIND_ARRAY, 2, nullptr},
    };
    for (const Type_Case& c : cases) {
        Decl_Run run = Parse(c.source, [&](ParseHelper& h) {
            if (c.options)
                c.options(h.settings);
        });
        SCOPED_TRACE(c.source);
        EXPECT_TRUE(run.messages.empty()) << run.console;
        const Declared* x = run.Find("x");
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(x->type->m_kind, c.kind);
        EXPECT_EQ(x->type->m_size, c.size);
        if (c.name) {
            EXPECT_STREQ(x->type->m_name, c.name);
        }
    }
}

struct Message_Case {
    const char* source;
    std::vector<Message> messages;
};

// Compares the whole list in order, so an extra or missing message fails as well as a wrong one.
// The source in the case serves just as a label here, which lets callers pass a description such
// as "in a function".
void ExpectMessages(const Decl_Run& run, const Message_Case& c) {
    EXPECT_EQ(run.messages, c.messages) << c.source << "\n" << run.console;
}

TEST_F(Declarations, SpecifierCombinationsAreReported) {
    const Message_Case cases[] = {
        {"long long long x;", {{310, 1, "illegal type declaration"}}},
        {"short long x;", {{310, 1, "illegal type declaration"}}},
        {"unsigned signed x;", {{310, 1, "illegal type declaration"}}},
        {"int char x;", {{310, 1, "illegal type declaration"}}},
        {"void int x;", {{310, 1, "illegal type declaration"}}},
        {"_Bool short x;", {{310, 1, "illegal type declaration"}}},
        {"int8 short x;", {{310, 1, "illegal type declaration"}}},
        {"_Complex x;",
         {{310, 1, "the _Complex type is not supported on the eTPU"},
          {311, 1, "unknown or unsupported type"}}},
        {"static extern int x;", {{310, 1, "storage class specified more than once"}}},
        {"typedef static int x;", {{310, 1, "storage class specified more than once"}}},
        {"inline inline int f(void);", {{330, 1, "function specifier 'inline' specified more than once"}}},
        {"volatile volatile int x;", {{330, 1, "type qualifier 'volatile' specified more than once"}}},
        {"restrict int x;",
         {{1, 1, "the restrict qualifier is not supported at this time; it is being ignored"}}},
        {"int *\nrestrict p;",
         {{1, 2, "the restrict qualifier is not supported at this time; it is being ignored"}}},
        {"long\n_Fract x;", {{1, 2, "32 bit _Fract types not supported yet"}}},
        {"fract32 x;", {{1, 1, "32 bit _Fract types not supported yet"}}},
    };
    for (const Message_Case& c : cases)
        ExpectMessages(Parse(c.source), c);
}

// Message 1 for a 32 bit _Fract does not stop the declaration: the object still gets its own kind
// and its full four bytes.
TEST_F(Declarations, ThirtyTwoBitFractIsStillDeclared) {
    Decl_Run run = Parse("long _Fract x;");
    const Declared* x = run.Find("x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->type->m_kind, KIND_SFRACT32);
    EXPECT_EQ(x->type->m_size, 4);
}

// The check applies to objects and looks through typedefs: "F y;" is refused although float is not
// written there, while "typedef F H;" passes because it makes no object.
TEST_F(Declarations, FloatObjectsAreRefusedButTheirTypedefsAccepted) {
    auto floatTypedef = [](ParseHelper& h) {
        SymbolType* f = Enter(h, KIND_FLOAT, "float", 4);
        Enter(h, KIND_TYPEDEF, "F", 4, f);
    };
    ExpectMessages(Parse("float x;"),
                   {"float x;", {{310, 1, "the float type is not supported on the eTPU"}}});
    ExpectMessages(Parse("double x;"),
                   {"double x;", {{310, 1, "the double type is not supported on the eTPU"}}});
    ExpectMessages(Parse("typedef float G;"), {"typedef float G;", {}});
    // The same text is parsed again because this time the recorded type is inspected, not just the
    // messages.
    Decl_Run run = Parse("typedef float G;", nullptr);
    ASSERT_NE(run.Find("G"), nullptr);
    EXPECT_TRUE(run.Find("G")->typedefFlag);
    EXPECT_EQ(run.Find("G")->type->m_kind, KIND_FLOAT);
    ExpectMessages(Parse("F y;", floatTypedef),
                   {"F y;", {{310, 1, "the float type is not supported on the eTPU"}}});
    ExpectMessages(Parse("typedef F H;", floatTypedef), {"typedef F H;", {}});
}

// Each const beyond the first gives one message, so three of them give two. The repeats do not
// undo the qualifier.
TEST_F(Declarations, DoubledConstWarnsPerExtraConstAndDeclaresConst) {
    Decl_Run run = Parse("const const const int x = 1;");
    EXPECT_EQ(run.messages,
              (std::vector<Message>{{330, 1, "type qualifier 'const' specified more than once"},
                                    {330, 1, "type qualifier 'const' specified more than once"}}));
    ASSERT_NE(run.Find("x"), nullptr);
    EXPECT_TRUE(run.Find("x")->type->IsConst());
}

TEST_F(Declarations, EngineOnEtpu1IsReportedAndStillEngineRelative) {
    Decl_Run run = Parse("int a;\n_ENGINE int x;");
    EXPECT_EQ(run.messages,
              (std::vector<Message>{
                  {961, 2, "_ENGINE address space not available on specified target (eTPU2-only)"}}));
    ASSERT_NE(run.Find("x"), nullptr);
    EXPECT_TRUE(run.Find("x")->engine);
    EXPECT_FALSE(run.Find("a")->engine);

    // With this target code message 961 is not expected, which leaves the repeated qualifier as
    // the one thing reported.
    Decl_Run two = Parse("_ENGINE _ENGINE int x;", [](ParseHelper& h) { h.settings.targetCode = 4; });
    EXPECT_EQ(
        two.messages,
        (std::vector<Message>{{330, 1, "address space type qualifier '_ENGINE' specified more than once"}}));
    EXPECT_TRUE(two.Find("x")->engine);
}

// A typedef's record is shared by its users, so setting const on it directly would make each T
// const. The unqualified declaration comes after the const one, so a leak would show in it, and it
// must get the shared record itself, not a copy.
TEST_F(Declarations, QualifiersWorkOnACopyOfASharedType) {
    SymbolType* shared = nullptr;
    Decl_Run run = Parse("const T c = 1; T plain; volatile T v;", [&](ParseHelper& h) {
        SymbolType* base = Enter(h, KIND_SINT16, "int16", 2);
        shared = Enter(h, KIND_TYPEDEF, "T", 2, base);
    });
    EXPECT_TRUE(run.messages.empty()) << run.console;
    EXPECT_EQ(run.Find("plain")->type, shared);
    const SymbolType* c = run.Find("c")->type;
    EXPECT_NE(c, shared);
    EXPECT_TRUE(c->IsConst());
    EXPECT_FALSE(shared->IsConst());
    EXPECT_FALSE(shared->IsVolatile());
    EXPECT_TRUE(run.Find("v")->type->IsVolatile());
    // The copy keeps the typedef's name.
    EXPECT_STREQ(c->m_name, "T");
}

// Separate records are expected both for the typedef and for the _Bool beneath it, hence the check
// on m_baseType. One shared record could not hold size 1 for a plain _Bool and size 3 for the
// element of a bit array.
TEST_F(Declarations, EveryBoolObjectGetsItsOwnRecord) {
    SymbolType* shared = nullptr;
    Decl_Run run = Parse("B a; B b; _Bool c; _Bool d;", [&](ParseHelper& h) {
        SymbolType* b = Enter(h, KIND_BIT, "_Bool", 1);
        shared = Enter(h, KIND_TYPEDEF, "B", 1, b);
    });
    const SymbolType* a = run.Find("a")->type;
    const SymbolType* b = run.Find("b")->type;
    EXPECT_NE(a, shared);
    EXPECT_NE(a, b);
    EXPECT_NE(a->m_baseType, b->m_baseType);
    EXPECT_NE(run.Find("c")->type, run.Find("d")->type);
}

// The types form a loop: the struct's first member has a pointer type that points back at the
// struct. A copy that did not remember what it had already copied would never end. The layout is
// next at offset 0 and value at offset 3, three bytes each, which gives size 6.
TEST_F(Declarations, ConstOfASelfReferringStructCopiesEachTypeOnce) {
    SymbolType* node = nullptr;
    Decl_Run run = Parse("const struct node n; const node_t m;", [&](ParseHelper& h) {
        node = Enter(h, KIND_STRUCT, "node", 6);
        auto* pointer = new SymbolType(KIND_POINTER);
        pointer->m_size = 3;
        pointer->m_baseType = node;
        h.Symbols().GetGlobalTable()->AddType(pointer);
        auto* next = new SymbolType(KIND_MEMBER);
        next->m_name = "next";
        next->m_baseType = pointer;
        next->m_offset = 0;
        auto* value = new SymbolType(KIND_MEMBER);
        value->m_name = "value";
        value->m_baseType = Enter(h, KIND_SINT24, "int24", 3);
        value->m_offset = 3;
        // On the struct m_nextMember is the first member, and on a member it is the following one,
        // so the chain runs node, next, value.
        next->m_nextMember = value;
        node->m_nextMember = next;
        h.Symbols().GetGlobalTable()->AddType(next);
        h.Symbols().GetGlobalTable()->AddType(value);
        Enter(h, KIND_TYPEDEF, "node_t", 6, node);
    });
    EXPECT_EQ(run.messages.size(), 2u) << run.console; // both expect an initializer
    for (const char* name : {"n", "m"}) {
        const Declared* d = run.Find(name);
        ASSERT_NE(d, nullptr) << name;
        // m is declared through the typedef node_t, while n names the struct directly. Skipping
        // typedefs brings both to the copied struct.
        const SymbolType* s = SymbolType::SkipTypedefs(d->type);
        ASSERT_NE(s, nullptr);
        EXPECT_NE(s, node) << name;
        EXPECT_EQ(s->m_kind, KIND_STRUCT);
        ASSERT_NE(s->m_nextMember, nullptr);
        // The copied member points back at the copied struct, not at the shared one.
        EXPECT_EQ(s->m_nextMember->m_baseType->m_baseType, s) << name;
        ASSERT_NE(s->m_nextMember->m_nextMember, nullptr);
        EXPECT_STREQ(s->m_nextMember->m_nextMember->m_name, "value");
    }
    EXPECT_TRUE(run.Find("n")->type->IsConst());
    // The shared struct must stay unqualified although two const objects were made from it.
    EXPECT_FALSE(node->IsConst());
}

// The attributes live in the helper, not on the symbol, so they are read after the parse. The
// second run therefore shows the state after "int y;", which carries no such qualifier.
TEST_F(Declarations, EntryTableQualifiersSetTheAttributes) {
    Decl_Run run = Parse("_eTPU_alternate_ET _eTPU_outputpin_ET int x;");
    EXPECT_EQ(run.helper->declarations.entryTableType, 2);
    EXPECT_EQ(run.helper->declarations.pinDirection, 2);
    EXPECT_EQ(run.helper->declarations.cfsrValue, -2);
    Decl_Run reset = Parse("_eTPU_standard_ET int x; int y;");
    EXPECT_EQ(reset.helper->declarations.entryTableType, 0);
    EXPECT_EQ(reset.helper->declarations.pinDirection, 0);
}

// ---------------------------------------------------------------------------------------------
// Declarators

struct Array_Case {
    const char* source;
    std::function<void(ParseHelper&)> setup;
    uint32_t kind;
    int32_t size;
    // -1, with size -1 as well, for an array without a bound; 0 for a type that is not an array.
    int32_t count;
};

// The size is count times stride, and the stride can exceed the element size. A three-byte int24
// takes 4, so two of them need 8; the five-byte struct takes 8, so two need 16. Packed char
// elements take 1 byte each, but 4 under CC_FASTACCESS, so three need 12. An inner int8[3] stays
// tight: 2 times 3 is 6. Twenty-four _Bool fit in 3 bytes as bits, while ansi mode gives each one
// a byte.
TEST_F(Declarations, ArraySizesFollowTheElementStride) {
    auto fast = [](ParseHelper& h) { h.settings.packArray = CC_FASTACCESS; };
    auto ansi = [](ParseHelper& h) { h.settings.ansi = true; };
    // The struct has no members, because its size of 5 is the part the stride depends on.
    auto fiveBytes = [](ParseHelper& h) { Enter(h, KIND_TYPEDEF, "S5", 5, Enter(h, KIND_STRUCT, "s5", 5)); };
    const Array_Case cases[] = {
        {"char x[3];", nullptr, KIND_ARRAY, 3, 3},
        {"char x[3];", fast, KIND_ARRAY, 12, 3},
        {"int16 x[3];", nullptr, KIND_ARRAY, 6, 3},
        {"int16 x[3];", fast, KIND_ARRAY, 12, 3},
        {"int24 x[2];", nullptr, KIND_ARRAY, 8, 2},
        {"int32 x[2];", nullptr, KIND_ARRAY, 8, 2},
        {"S5 x[2];", fiveBytes, KIND_ARRAY, 16, 2},
        {"int8 x[2][3];", nullptr, KIND_ARRAY, 6, 2},
        {"int x['\\x02'];", nullptr, KIND_ARRAY, 8, 2},
        {"_Bool x[24];", nullptr, KIND_BOOL_BIT_ARRAY, 3, 24},
        // The inner bit array is the element of an ordinary array.
        {"_Bool x[2][12];", nullptr, KIND_ARRAY, 8, 2},
        {"_Bool x[25];", ansi, KIND_ARRAY, 25, 25},
        {"int x[];", nullptr, KIND_ARRAY, -1, -1},
        {"int8 x[2147483647];", nullptr, KIND_ARRAY, 2147483647, 2147483647},
        {"int *x[2];", nullptr, KIND_ARRAY, 8, 2},
        {"int (*x)[2];", nullptr, KIND_POINTER, 3, 0},
    };
    for (const Array_Case& c : cases) {
        SCOPED_TRACE(c.source);
        Decl_Run run = Parse(c.source, c.setup);
        EXPECT_TRUE(run.messages.empty()) << run.console;
        const Declared* x = run.Find("x");
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(x->type->m_kind, c.kind);
        EXPECT_EQ(x->type->m_size, c.size);
        EXPECT_EQ(x->type->m_length, c.count);
    }
}

// The element record holds 3, the bytes of the whole bit array, not the 1 of a plain _Bool.
TEST_F(Declarations, BoolBitArrayRecordsItsElementAsThreeBytes) {
    Decl_Run run = Parse("_Bool x[24];");
    const SymbolType* x = run.Find("x")->type;
    EXPECT_STREQ(x->m_name, "_Bool_bit_array");
    ASSERT_NE(x->m_baseType, nullptr);
    EXPECT_EQ(x->m_baseType->m_kind, KIND_BIT);
    EXPECT_EQ(x->m_baseType->m_size, 3);
}

// Two cases are about overflow. 1073741825 elements of 4 bytes make 4294967300, which would wrap
// to 4 in 32 bits, and 65536 times 32768 is 2147483648, one more than an int32 holds. int8
// x[2147483647], in the array size test, is the largest that passes. Each refused array is also
// left undeclared.
TEST_F(Declarations, ArrayBoundsAndLimitsAreReported) {
    const char* bound = "invalid array bound; bound specifier must be a positive integer constant";
    const Message_Case cases[] = {
        {"int x[0];", {{370, 1, bound}}},
        {"int32 x[1073741825];", {{370, 1, bound}}},
        {"int8 x[65536][32768];", {{370, 1, bound}}},
        {"_Bool x[25];",
         {{310, 1, "arrays of _Bool type are limited to a total element count of 24 or less"}}},
        {"_Bool x[300];",
         {{310, 1, "arrays of _Bool type are limited to a total element count of 24 or less"}}},
        {"void x[2];", {{301, 1, "storage size unknown at point where it must be known"}}},
    };
    for (const Message_Case& c : cases) {
        Decl_Run run = Parse(c.source);
        ExpectMessages(run, c);
        EXPECT_EQ(run.Find("x"), nullptr) << c.source;
    }
}

TEST_F(Declarations, EachBoundComesFromItsOwnExpression) {
    // Convert the declarators only after the whole list, newest first, as member lists are.
    struct Pending {
        ParseNode* declarator;
        SymbolType* base;
    };
    std::vector<Pending> pending;
    Decl_Run run = Parse("int8 a[2], b[3], c[0], d[4];", [&](ParseHelper& h) {
        // This callback replaces the one from Parse. It keeps the declarator and the base type,
        // and returns neither type nor symbol, so nothing is converted during the parse and the
        // four bound expressions stay on the stack.
        h.declarations.declareSymbol = [&](ParseHelper&, const NamedRegisterRow*, ParseNode* declarator,
                                           SymbolType*& type, bool, int32_t, bool, bool, bool) -> Symbol* {
            pending.push_back({declarator, type});
            type = nullptr;
            return nullptr;
        };
    });
    ASSERT_EQ(pending.size(), 4u);
    EXPECT_EQ(run.helper->declarations.expressions.Count(), 4u);
    // -9 marks an entry that the loop never filled, apart from the -1 that stands for a refused
    // declarator.
    std::vector<int32_t> counts(4, -9);
    // Counts down from 3 to 0 without the unsigned index going below zero. The order matches the
    // stack: d's 4 is on top, then c's 0, b's 3 and a's 2. A different order would pair
    // declarators with each other's bounds.
    for (size_t i = pending.size(); i-- > 0;) {
        cc::Cc_Declarator_Info info;
        SymbolType* t = cc::DeclaratorToType(*run.helper, pending[i].declarator, pending[i].base, false, true,
                                             false, info);
        counts[i] = t ? t->m_length : -1;
    }
    EXPECT_EQ(counts, (std::vector<int32_t>{2, 3, -1, 4}));
    // The refused bound went off the stack with the others.
    EXPECT_EQ(run.helper->declarations.expressions.Count(), 0u);
}

// The 0 of a's bound must leave the stack although a is refused. If it stayed, it would still be
// there when b's initializer is gathered. One request with the single value 5 shows that it did
// not.
TEST_F(Declarations, RefusedBoundLeavesNothingForTheNextDeclarator) {
    Decl_Run run = Parse("int8 a[0], b = 5;");
    ASSERT_EQ(run.helper->declarations.initializerRequests.size(), 1u);
    const auto& request = run.helper->declarations.initializerRequests[0];
    ASSERT_EQ(request.list.size(), 1u);
    EXPECT_EQ(request.list[0]->value, 5);
    EXPECT_EQ(run.helper->declarations.expressions.Count(), 0u);
}

// An array without a bound passes at file scope, in the array size test, but inside a function it
// needs an initializer to give its size. As a parameter it becomes a three-byte pointer, and the
// function's own parameter list must hold that pointer, not the array. The element must still be
// complete, hence the typedef S of size -1.
TEST_F(Declarations, UnboundedArraysByPlace) {
    const char* incomplete = "storage size unknown (incomplete type) at point where it must be known";
    ExpectMessages(Parse("int x[];", InFunction()), {"in a function", {{301, 1, incomplete}}});
    ExpectMessages(Parse("int x[] = {1, 2};", InFunction()), {"with an initializer", {}});
    Decl_Run parameter = Parse("void f(int a[]);");
    EXPECT_TRUE(parameter.messages.empty()) << parameter.console;
    const Declared* a = parameter.Find("a");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->parameter);
    EXPECT_EQ(a->type->m_kind, KIND_POINTER);
    EXPECT_EQ(a->type->m_size, 3);
    const Declared* f = parameter.Find("f");
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->type->m_nextParameter, nullptr);
    EXPECT_EQ(f->type->m_nextParameter->m_kind, KIND_POINTER);
    ExpectMessages(Parse("void f(S a[]);", [](ParseHelper& h) { Enter(h, KIND_TYPEDEF, "S", -1); }),
                   {"incomplete parameter element", {{301, 1, incomplete}}});
}

// On a function record m_baseType is the return type and m_nextParameter heads the parameter list;
// (void) leaves the list empty. An unnamed parameter, as in g(int, ...), still counts.
TEST_F(Declarations, FunctionDeclaratorsCollectTheirParameterTypes) {
    Decl_Run run = Parse("int f(void);\nchar g(int, char *p, unsigned int16 q);\nint (*h(int8 a))(int16 b);");
    EXPECT_TRUE(run.messages.empty()) << run.console;
    const SymbolType* f = run.Find("f")->type;
    EXPECT_EQ(f->m_kind, KIND_FUNCTION);
    EXPECT_EQ(f->m_nextParameter, nullptr);
    EXPECT_EQ(f->m_baseType->m_kind, KIND_SINT24);
    const SymbolType* g = run.Find("g")->type;
    std::vector<uint32_t> kinds;
    // The same field that heads the list on the function links one parameter type to the next.
    for (const SymbolType* p = g->m_nextParameter; p; p = p->m_nextParameter)
        kinds.push_back(p->m_kind);
    EXPECT_EQ(kinds, (std::vector<uint32_t>{KIND_SINT24, KIND_POINTER, KIND_UINT16}));
    // h(int8) returns a pointer to a function of int16.
    const SymbolType* h = run.Find("h")->type;
    ASSERT_EQ(h->m_kind, KIND_FUNCTION);
    ASSERT_NE(h->m_nextParameter, nullptr);
    EXPECT_EQ(h->m_nextParameter->m_kind, KIND_SINT8);
    EXPECT_EQ(h->m_nextParameter->m_nextParameter, nullptr);
    ASSERT_EQ(h->m_baseType->m_kind, KIND_POINTER);
    const SymbolType* pointee = h->m_baseType->m_baseType;
    ASSERT_EQ(pointee->m_kind, KIND_FUNCTION);
    ASSERT_NE(pointee->m_nextParameter, nullptr);
    EXPECT_EQ(pointee->m_nextParameter->m_kind, KIND_SINT16);
    EXPECT_EQ(run.levelAtEnd, -1);
}

// m_nextParameter has two uses that collide for g: in f's list it must lead on to int16 d, while
// on g's own type it must lead to char c. Both checks can hold only if f's list has a separate
// record for g.
TEST_F(Declarations, AFunctionParameterJoinsTheEnclosingList) {
    Decl_Run run = Parse("int f(int g(char c, int8 e), int16 d);");
    EXPECT_TRUE(run.messages.empty()) << run.console;
    std::vector<uint32_t> kinds;
    for (const SymbolType* p = run.Find("f")->type->m_nextParameter; p; p = p->m_nextParameter)
        kinds.push_back(p->m_kind);
    EXPECT_EQ(kinds, (std::vector<uint32_t>{KIND_FUNCTION, KIND_SINT16}));
    const Declared* g = run.Find("g");
    ASSERT_NE(g, nullptr);
    kinds.clear();
    for (const SymbolType* p = g->type->m_nextParameter; p; p = p->m_nextParameter)
        kinds.push_back(p->m_kind);
    EXPECT_EQ(kinds, (std::vector<uint32_t>{KIND_UINT8, KIND_SINT8}));
}

// A thread takes a matches type first and, if present, a preload type second; swapping them, or
// giving void or int, brings message 981. The last cases show that inline is accepted on a
// function returning int but not on one returning a pointer, nor on an object.
TEST_F(Declarations, FunctionDeclaratorChecks) {
    const char* thread =
        "eTPU_thread functions take only an _eTPU_matches_disabled or _eTPU_matches_enabled type "
        "parameter, or _eTPU_matches_disabled/_eTPU_matches_enabled and "
        "_eTPU_preload_low/_eTPU_preload_high parameters";
    const Message_Case cases[] = {
        {"_eTPU_thread t(_eTPU_matches_enabled);", {}},
        {"_eTPU_thread t(_eTPU_matches_disabled, _eTPU_preload_high);", {}},
        {"_eTPU_thread t(int x);", {{981, 1, thread}}},
        {"_eTPU_thread t(_eTPU_preload_low, _eTPU_matches_enabled);", {{981, 1, thread}}},
        {"_eTPU_thread t(void);", {{981, 1, thread}}},
        {"int f(void)[3];", {{335, 1, "invalid function return type"}}},
        {"int f(void)(int);", {{335, 1, "invalid function return type"}}},
        {"inline int *f(void);",
         {{310, 1, "inline function specifier cannot be used in this declaration type"}}},
        {"inline int f(void);", {}},
        {"inline int x;", {{310, 1, "inline function specifier cannot be used in this declaration type"}}},
    };
    for (const Message_Case& c : cases)
        ExpectMessages(Parse(c.source), c);
}

TEST_F(Declarations, PrototypeLevelsNestTwentyDeep) {
    // Builds functions nested as each other's parameter: nested(3) gives "int f0(int f1(int f2(int
    // x)));". The innermost name is therefore depth minus one, f19 for 20.
    auto nested = [](int depth) {
        std::string text = "int f0(";
        for (int i = 1; i < depth; ++i)
            text += "int f" + std::to_string(i) + "(";
        text += "int x";
        text += std::string(static_cast<size_t>(depth), ')');
        return text + ";";
    };
    Decl_Run twenty = Parse(nested(20));
    EXPECT_TRUE(twenty.messages.empty()) << twenty.console;
    ASSERT_NE(twenty.Find("f0"), nullptr);
    ASSERT_NE(twenty.Find("f19"), nullptr);
    EXPECT_EQ(twenty.levelAtEnd, -1);

    Decl_Run deeper = Parse(nested(21));
    ASSERT_FALSE(deeper.messages.empty()) << deeper.console;
    // Just the first message is compared, since the text past the limit may lead to more.
    EXPECT_EQ(deeper.messages[0], (Message{2, 1, "function declaration depth has exceeded 20"}));
}

// The error lies two prototype levels deep. Recovery has to close what was opened, or k's
// parameter would join a stale list; k must end up with exactly one parameter, its char.
TEST_F(Declarations, SyntaxErrorInAParameterListClosesTheInnermostLevel) {
    Decl_Run run = Parse("int f(int g(int +), int b);\nint k(char c);");
    ASSERT_FALSE(run.messages.empty());
    EXPECT_EQ(run.messages[0].id, 200);
    EXPECT_EQ(run.levelAtEnd, -1);
    const Declared* k = run.Find("k");
    ASSERT_NE(k, nullptr) << run.console;
    ASSERT_NE(k->type->m_nextParameter, nullptr);
    EXPECT_EQ(k->type->m_nextParameter->m_kind, KIND_UINT8);
    EXPECT_EQ(k->type->m_nextParameter->m_nextParameter, nullptr);
}

// The _ENGINE parameter is reported twice, first for the target and then for its place in a
// parameter list.
TEST_F(Declarations, ParameterRules) {
    const Message_Case cases[] = {
        {"int f(int a, char a);", {{300, 1, "parameter of name 'a' already declared"}}},
        {"int f(static int a);", {{341, 1, "invalid storage class for parameter"}}},
        {"int f(typedef int a);", {{310, 1, "typedef not allowed in parameter list"}}},
        {"int f(_ENGINE int a);",
         {{961, 1, "_ENGINE address space not available on specified target (eTPU2-only)"},
          {310, 1, "_ENGINE address space qualifier not allowed in parameter list"}}},
        {"int f(_eTPU_constant_table *);",
         {{992, 1, "_eTPU_constant_table type can be declared global or static only"}}},
    };
    for (const Message_Case& c : cases)
        ExpectMessages(Parse(c.source), c);
    // The second a is dropped from the function's type as well: the first int stays, the char goes
    // and int16 follows directly.
    Decl_Run dropped = Parse("int f(int a, char a, int16 b);");
    std::vector<uint32_t> kinds;
    for (const SymbolType* p = dropped.Find("f")->type->m_nextParameter; p; p = p->m_nextParameter)
        kinds.push_back(p->m_kind);
    EXPECT_EQ(kinds, (std::vector<uint32_t>{KIND_SINT24, KIND_SINT16}));
}

// ---------------------------------------------------------------------------------------------
// Init-declarators

TEST_F(Declarations, InitDeclaratorRules) {
    // For "extern int x\n = 1;" the expected line is 1, that of the declarator, not that of the
    // initializer. A const object needs an initializer unless it is extern, a typedef or a
    // _CHANBASE register; an _ENGINEBASE register still needs one.
    const Message_Case cases[] = {
        {"int;", {{210, 1, "init_declarator_list missing in declaration"}}},
        {"int a;\nauto int x;", {{313, 2, "invalid storage class for current scope"}}},
        {"register int x;", {{313, 1, "invalid storage class for current scope"}}},
        {"extern int x\n = 1;", {{312, 1, "an extern declaration cannot have an initializer"}}},
        {"typedef int x = 1;", {{312, 1, "an typedef declaration cannot have an initializer"}}},
        {"int a;\nconst int x;", {{317, 2, "const symbol 'x' expects an initializer"}}},
        {"extern const int x;", {}},
        {"const int x = 1;", {}},
        {"typedef const int x;", {}},
        {"register _CHANBASE const x;", {}},
        {"register _ENGINEBASE const x;", {{317, 1, "const symbol 'x' expects an initializer"}}},
        {"_eTPU_constant_table x;",
         {{992, 1,
           "The _eTPU_constant_table type declaration can only be used in conjunction with an array "
           "declaration"}}},
        {"_eTPU_constant_table *x;",
         {{992, 1,
           "The _eTPU_constant_table type declaration can only be used in conjunction with an array "
           "declaration"}}},
        {"_eTPU_constant_table x[2] = {1, 2};", {}},
    };
    for (const Message_Case& c : cases)
        ExpectMessages(Parse(c.source), c);
    // These are refused before anything is declared. A const object without an initializer is
    // different: it is reported but still declared, as a later test relies on.
    for (const char* refused : {"auto int x;", "register int x;", "extern int x = 1;", "typedef int x = 1;"})
        EXPECT_EQ(Parse(refused).Find("x"), nullptr) << refused;
}

// With a scope open, auto and register become valid, and a constant table is accepted when it is
// static or extern.
TEST_F(Declarations, InitDeclaratorRulesInsideAFunction) {
    const char* local = "An _eTPU_constant_table must be declared at global scope, or be declared static";
    const Message_Case cases[] = {
        {"auto int x;", {}},
        {"register int x;", {}},
        {"_eTPU_constant_table x[2] = {1, 2};", {{992, 1, local}}},
        {"static _eTPU_constant_table x[2] = {1, 2};", {}},
        {"extern _eTPU_constant_table x[2];", {}},
    };
    for (const Message_Case& c : cases)
        ExpectMessages(Parse(c.source, InFunction()), c);
}

TEST_F(Declarations, MissingInitializerIsReported) {
    Decl_Run run = Parse("int x = { };");
    std::vector<Message> ours;
    // The empty braces also bring messages with id 200, which this test leaves aside so that it
    // checks the declaration's own report.
    for (const Message& m : run.messages)
        if (m.id != 200)
            ours.push_back(m);
    EXPECT_EQ(ours, (std::vector<Message>{{312, 1, "invalid initializer-declarator encountered"}}))
        << run.console;
    EXPECT_EQ(run.Find("x"), nullptr);
}

// Both symbols leave the callback with the flag set, because both types are const. The front end
// then clears it for a, which has no value to stand for. It also fills in the declaration line,
// which the callback never sets.
TEST_F(Declarations, ConstWithoutInitializerLosesTheCodeConstantFlag) {
    Decl_Run run = Parse("const int a; const int b = 2;");
    ASSERT_NE(run.Find("a"), nullptr);
    EXPECT_EQ(run.Find("a")->symbol->m_isCodeConstant, 0);
    EXPECT_EQ(run.Find("b")->symbol->m_isCodeConstant, 1);
    EXPECT_EQ(run.Find("a")->symbol->m_declarationLine, 1);
}

// c has no initializer and so makes no request. The list for b is flat, with start and end nodes
// marking the nesting, and it is checked by writing it out as text: 'c' appears as 99, giving "{{1
// 2 }{3 99 }}".
TEST_F(Declarations, InitializerListsReachTheInitializerStep) {
    Decl_Run run = Parse("int a = 7;\nint b[2][2] = {{1, 2}, {3, 'c'}}, c;", nullptr);
    const auto& requests = run.helper->declarations.initializerRequests;
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].symbol, run.Find("a")->symbol);
    EXPECT_TRUE(requests[0].staticStorage);
    ASSERT_EQ(requests[0].list.size(), 1u);
    EXPECT_EQ(requests[0].list[0]->value, 7);
    std::string shape;
    for (const IntermediateNode* n : requests[1].list)
        shape += n->kind == IN_INITIALIZER_LIST_START ? "{"
                 : n->kind == IN_INITIALIZER_LIST_END ? "}"
                                                      : std::to_string(n->value) + " ";
    EXPECT_EQ(shape, "{{1 2 }{3 99 }}");
    // Counts the initializer once, although it holds four values.
    EXPECT_EQ(run.Find("b")->symbol->m_initializerCount, 1);
    EXPECT_EQ(run.Find("c")->symbol->m_initializerCount, 0);

    Decl_Run local = Parse("int a = 1; static int b = 2;", InFunction());
    ASSERT_EQ(local.helper->declarations.initializerRequests.size(), 2u);
    // Inside a function an object has static storage only when it is declared static; at file
    // scope, as for a above, it has it without the keyword.
    EXPECT_FALSE(local.helper->declarations.initializerRequests[0].staticStorage);
    EXPECT_TRUE(local.helper->declarations.initializerRequests[1].staticStorage);
}

TEST_F(Declarations, FunctionPrototypesBecomeDeclarationsUnlessDefined) {
    // Declared before the run so that the symbols outlive the helper that was handed pointers to
    // them.
    std::vector<std::unique_ptr<Symbol>> symbols;
    Decl_Run run = Parse("void f(void); void g(void);", [&](ParseHelper& h) {
        h.declarations.declareSymbol = [&](ParseHelper& helper, const NamedRegisterRow*,
                                           ParseNode* declarator, SymbolType*& type, bool, int32_t, bool,
                                           bool, bool) -> Symbol* {
            cc::Cc_Declarator_Info info;
            type = cc::DeclaratorToType(helper, declarator, type, false, false, false, info);
            symbols.push_back(std::make_unique<Symbol>(Owned(info.name.get()), 1));
            // f stands for a function defined before its prototype: defined at address 0.
            if (std::strcmp(info.name.get(), "f") == 0)
                symbols.back()->m_location = 0;
            return symbols.back().get();
        };
    });
    ASSERT_EQ(symbols.size(), 2u);
    EXPECT_EQ(symbols[0]->m_location, 0);
    EXPECT_EQ(symbols[0]->m_declarationOnly, 0);
    // g never got an address, so its location is -1 and it is marked as a declaration. Address 0
    // is a real location, so the test for "defined" must be against negative values, not zero.
    EXPECT_EQ(symbols[1]->m_location, -1);
    EXPECT_EQ(symbols[1]->m_declarationOnly, 1);
}

// ---------------------------------------------------------------------------------------------
// Constants

TEST_F(Declarations, IntegerConstantsTakeTheNarrowestRawType) {
    ParseHelper helper;
    struct Case {
        int32_t value;
        int32_t raw;
    };
    // The type is the narrowest whose signed or unsigned range holds the value, although the names
    // are all signed. Eight bits take -128 to 255, so 256 and -129 move up to 16; 65536 and -32769
    // need 24; 16777216 and -8388609 need 32.
    const Case cases[] = {{0, RT_S8},         {255, RT_S8},       {-128, RT_S8},      {256, RT_S16},
                          {-129, RT_S16},     {40000, RT_S16},    {65536, RT_S24},    {-32769, RT_S24},
                          {16777215, RT_S24}, {16777216, RT_S32}, {-8388609, RT_S32}, {-8388608, RT_S24}};
    for (const Case& c : cases) {
        ParseNode node(ParsePosition{nullptr, 4}, PN_INTEGER_CONST, c.value);
        cc::BuildIntegerConstant(helper, &node);
        ASSERT_NE(node.intermediate, nullptr);
        EXPECT_EQ(node.intermediate->kind, IN_CONST);
        EXPECT_EQ(node.intermediate->rawType, c.raw) << c.value;
        EXPECT_EQ(node.intermediate->value, c.value);
        EXPECT_EQ(node.intermediate->line, 4);
        // The new node is also left on top of the expression stack, which is where array bounds
        // and initializers are taken from.
        EXPECT_EQ(helper.declarations.expressions.Top(), node.intermediate);
    }
}

// The byte is read as signed whatever plain char is: 0xff becomes -1 and 0x80 becomes -128,
// although the default settings make a char object unsigned.
TEST_F(Declarations, CharacterConstantsAreSignExtended) {
    ParseHelper helper;
    for (const auto& [c, value] :
         std::vector<std::pair<char, int32_t>>{{'a', 97}, {'\xff', -1}, {'\x80', -128}}) {
        ParseNode node(ParsePosition{nullptr, 1}, c);
        cc::BuildCharacterConstant(helper, &node);
        ASSERT_NE(node.intermediate, nullptr);
        EXPECT_EQ(node.intermediate->rawType, RT_S8);
        EXPECT_EQ(node.intermediate->value, value);
    }
}

} // namespace
