// The DWARF 2 reader over what a cross compiler writes for programs of the tests' own, checked against
// the listings that the tool chain's own readelf, objdump and nm give for the same executable.

#include "common/Target_Type.h"
#include "engine/debuginfo/Dwarf2Parser.h"

#include "engine/debuginfo/Leb128.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/tests/Dwarf_Parse_Helper.h"
#include "engine/debuginfo/tests/Tool_Listings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kDir = VREX_DWARF_FILES_DIR;
// The address of the first byte of units.image. Subtracting it from a symbol's address gives the
// symbol's index in that file.
constexpr uint32_t kImageBase = 0x1000;

// Reads raw bytes through the stream buffer, so whitespace is kept. A file that cannot be opened
// gives an empty vector and no error, which shows up later as a failed expectation on the
// contents.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

dwarf_build::Sections SectionsOf(const std::string& name) {
    dwarf_build::Sections s;
    s.info = ReadFile(kDir + "/" + name + ".info");
    s.abbrev = ReadFile(kDir + "/" + name + ".abbrev");
    s.line = ReadFile(kDir + "/" + name + ".line");
    return s;
}

// The forms the abbreviation section uses.
std::set<uint32_t> FormsOf(const std::vector<uint8_t>& abbrev) {
    // A set, so a caller's count() is 0 or 1 however many abbreviations share the form.
    std::set<uint32_t> forms;
    const uint8_t* p = abbrev.data();
    const uint8_t* end = p + abbrev.size();
    uint32_t v = 0;
    while (p < end && ReadULEB128(p, end, v)) {
        // Abbreviation code 0 closes one table, and the next may follow at once, so the walk goes
        // on until the bytes run out.
        if (v == 0)
            continue;           // end of a table
        ReadULEB128(p, end, v); // tag
        // The children flag is a single plain byte, not a LEB128 number, so it is stepped over by
        // hand.
        ++p;                    // children
        uint32_t name = 0;
        uint32_t form = 0;
        // Attributes come as name and form pairs, ended by a pair of zeros. The test reads that
        // last pair before stopping, which leaves p on the next abbreviation code.
        while (p < end && ReadULEB128(p, end, name) && ReadULEB128(p, end, form) && (name || form))
            forms.insert(form);
    }
    return forms;
}

// The versions of the line programs of a line section.
std::vector<uint32_t> LineVersions(const std::vector<uint8_t>& line) {
    std::vector<uint32_t> versions;
    // The six bytes needed for the length and the version must be inside the section before either
    // is read.
    for (size_t at = 0; at + 6 <= line.size();) {
        // The target's sections are big-endian: bytes 00 00 00 2E make a length of 46.
        const uint32_t length = (line[at] << 24) | (line[at + 1] << 16) | (line[at + 2] << 8) | line[at + 3];
        versions.push_back((line[at + 4] << 8) | line[at + 5]);
        // The length does not count its own four bytes, so a program at 0 with length 46 is
        // followed by one at 50.
        at += 4 + size_t(length);
    }
    return versions;
}

// ---- The readelf listing ------------------------------------------------------------------------

struct ListedDie {
    // One entry of the readelf listing, with attribute values kept as text. parent and children
    // are indexes into Listing::dies rather than pointers, so they stay right while that vector
    // grows. A parent of -1 marks a top-level entry.
    uint32_t offset = 0;
    std::string tag;
    std::map<std::string, std::string> at;
    int parent = -1;
    std::vector<int> children;

    bool Has(const char* name) const { return at.count(name) != 0; }
    // A missing attribute reads as the empty string. The shared static makes it possible to return
    // a reference in that case too.
    const std::string& Get(const char* name) const {
        static const std::string none;
        auto it = at.find(name);
        return it == at.end() ? none : it->second;
    }
    // Base 0 lets the text choose: "0x10" is 16 and "12" is 12. std::stoll throws on an empty
    // string, so the attribute must be present.
    int64_t Number(const char* name) const { return std::stoll(Get(name), nullptr, 0); }
    // Skips the three characters "<0x" and reads hex up to the closing bracket: "<0x4c>" becomes
    // "4c>" and gives 0x4c. Text shorter than three characters makes substr throw.
    uint32_t Ref(const char* name) const {
        return static_cast<uint32_t>(std::stoul(Get(name).substr(3), nullptr, 16));
    }
};

// Rebuilds the tree of DIEs from readelf's indented text. All parsing is done in the constructor;
// afterwards dies is left alone, so the pointers that At() and TypeOf() hand out hold for the life
// of the Listing.
class Listing {
public:
    explicit Listing(const std::string& path) {
        // open[n] is the index of the latest DIE at depth n, which makes open[depth - 1] the
        // parent of a DIE just read.
        std::vector<int> open; // the last DIE of each depth
        for (const std::string& line : tool_listings::ReadLines(path)) {
            int depth = 0;
            unsigned offset = 0;
            int code = 0;
            char tag[64] = "";
            // A line such as "<1><2d>: Abbrev Number: 2 (DW_TAG_base_type)" fills all four fields.
            // The width of 63 leaves room in tag for the terminating null.
            const int fields = std::sscanf(line.c_str(), " <%d><%x>: Abbrev Number: %d (%63[^)])", &depth,
                                           &offset, &code, tag);
            // Three fields are enough, as a null entry has no tag. An attribute line whose offset
            // looks decimal, such as "<10> DW_AT_name", can fill the first field but gets no
            // further.
            if (fields >= 3) {
                // Code 0 is the null entry that ends a list of siblings. It is no DIE and must not
                // become anyone's parent or child.
                if (code == 0)
                    continue;
                ListedDie d;
                d.offset = offset;
                d.tag = tag;
                // Drops the deeper entries left by an earlier sibling's subtree and makes room for
                // this depth.
                open.resize(depth + 1);
                d.parent = depth > 0 ? open[depth - 1] : -1;
                dies.push_back(d);
                // The index is taken after push_back, and the parent is reached through its own
                // index, because push_back may move the elements.
                const int index = static_cast<int>(dies.size()) - 1;
                if (d.parent >= 0)
                    dies[d.parent].children.push_back(index);
                open[depth] = index;
                byOffset[d.offset] = index;
                continue;
            }
            // Any other line counts as an attribute of the latest DIE if it has a DW_AT_ name
            // followed by a colon. The first colon after the name is the separator; later ones, as
            // in "2 byte block: 91 7c (DW_OP_fbreg: -4)", stay in the value.
            const size_t name = line.find("DW_AT_");
            const size_t colon = name == std::string::npos ? name : line.find(':', name);
            if (dies.empty() || colon == std::string::npos)
                continue;
            std::string key = line.substr(name, colon - name);
            // readelf pads names to line up the colons, so the trailing blanks must go or lookups
            // by the bare name would miss.
            key.erase(key.find_last_not_of(' ') + 1);
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            value.erase(value.find_last_not_of(" \t") + 1);
            dies.back().at[key] = value;
        }
    }

    // Null when no DIE starts at that offset.
    const ListedDie* At(uint32_t offset) const {
        auto it = byOffset.find(offset);
        return it == byOffset.end() ? nullptr : &dies[it->second];
    }
    // The DIE a type attribute names, past const and volatile.
    const ListedDie* TypeOf(const ListedDie& d) const {
        // Null stands for void: a DIE without DW_AT_type has no type, and a const or volatile with
        // nothing beneath it ends the same way.
        const ListedDie* t = d.Has("DW_AT_type") ? At(d.Ref("DW_AT_type")) : nullptr;
        while (t && (t->tag == "DW_TAG_const_type" || t->tag == "DW_TAG_volatile_type"))
            t = t->Has("DW_AT_type") ? At(t->Ref("DW_AT_type")) : nullptr;
        return t;
    }
    const ListedDie& Unit(const ListedDie& d) const {
        const ListedDie* u = &d;
        while (u->parent >= 0)
            u = &dies[u->parent];
        return *u;
    }
    // Computes a size from the listing alone, as a check on the reader's. An array is worked out
    // from its element and its bounds: int[3][4] lists upper bounds 2 and 3, giving 4 * 3 * 4 =
    // 48. Types other than typedefs and arrays must carry DW_AT_byte_size, or Number() throws.
    int64_t SizeOf(const ListedDie* t) const {
        if (t == nullptr)
            return 0;
        if (t->tag == "DW_TAG_typedef")
            return SizeOf(TypeOf(*t));
        if (t->tag == "DW_TAG_array_type") {
            int64_t n = SizeOf(TypeOf(*t));
            // An upper bound is the last valid index, hence one more for the count.
            for (int c : t->children)
                n *= dies[c].Number("DW_AT_upper_bound") + 1;
            return n;
        }
        return t->Number("DW_AT_byte_size");
    }

    std::vector<ListedDie> dies;
    std::map<uint32_t, int> byOffset;
};

// What an operation of a listed location block gives: "(DW_OP_fbreg: -4)" and the like.
bool LocationOperand(const std::string& text, const std::string& op, int64_t& value) {
    // Returns false and leaves value untouched when the block does not have the operation.
    size_t at = text.find("(" + op);
    if (at == std::string::npos)
        return false;
    // The search starts at the operation, so the colon after "byte block" is passed over, as is
    // any text between the operation's name and its own colon.
    at = text.find(": ", at);
    if (at == std::string::npos)
        return false;
    // The listing gives addresses in hex without a prefix, so the base has to be stated: "2010"
    // after DW_OP_addr is 0x2010. Other operands are signed decimals.
    value = std::stoll(text.substr(at + 2), nullptr, op == "DW_OP_addr" ? 16 : 10);
    return true;
}

// ---- The fixture --------------------------------------------------------------------------------

class GccDwarf2 : public ::testing::Test {
protected:
    // GoogleTest runs this once before the first test of the suite, so one parse serves them all.
    // The target's type is set before the parse starts.
    static void SetUpTestSuite() {
        listing = new Listing(kDir + "/units.readelf");
        target = new fake_load::Fake_Load_Target;
        target->type = target_type::SIM32;
        sections = new dwarf_build::Sections(SectionsOf("units"));
        result = dwarf_build::ParseSections(*target, *sections, kDir + "/units.elf");
    }
    static void TearDownTestSuite() {
        delete listing;
        delete target;
        delete sections;
    }

    // Finds a table by the last part of its path: "units.c" matches "/src/units.c" but not
    // "/src/myunits.c", because the slash is compared too. The length test keeps the start
    // position from going below zero. Returns null when no table fits. The walk's position is held
    // by target->symbols, so do not call this inside another FirstTable/NextTable loop.
    static SymbolTable* TableOf(const std::string& file) {
        for (SymbolTable* t = target->symbols.FirstTable(); t; t = target->symbols.NextTable()) {
            const std::string name = t->GetFileName() ? t->GetFileName() : "";
            if (name.size() >= file.size() + 1 &&
                name.compare(name.size() - file.size() - 1, std::string::npos, "/" + file) == 0)
                return t;
        }
        return nullptr;
    }

    // The scope of a listed DIE: its function, then one nested block per lexical block around it.
    static ScopeBlock* ScopeOf(const ListedDie& d) {
        // Climbing from d and inserting at the front puts the outermost DIE first: a variable in a
        // block of run() gives {run, block}. A DIE directly under its unit leaves the chain empty,
        // and the null returned then means file level.
        std::vector<const ListedDie*> chain;
        for (int p = d.parent; p >= 0 && listing->dies[p].tag != "DW_TAG_compile_unit";
             p = listing->dies[p].parent)
            chain.insert(chain.begin(), &listing->dies[p]);
        if (chain.empty())
            return nullptr;
        SymbolTable* table = TableOf(listing->Unit(d).Get("DW_AT_name"));
        if (table == nullptr)
            return nullptr;
        ScopeBlock* scope = table->FindScopeByName(chain[0]->Get("DW_AT_name").c_str());
        for (size_t n = 1; scope && n < chain.size(); ++n) {
            // Lexical blocks have no names, so the start address picks the child at each level.
            const uint32_t low = static_cast<uint32_t>(chain[n]->Number("DW_AT_low_pc"));
            ScopeBlock* child = scope->m_firstChild;
            while (child && child->m_startAddr != low)
                child = child->m_nextSibling;
            // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
            // returns a value.
            if (child) {
                EXPECT_EQ(child->m_endAddr, static_cast<uint32_t>(chain[n]->Number("DW_AT_high_pc")));
            }
            // With no matching child this becomes null, which ends the loop and is returned.
            scope = child;
        }
        return scope;
    }

    // The type the reader made against the listed type DIE, through typedefs, pointers, arrays and members.
    static void ExpectSameType(const ListedDie* listed, const SymbolType* ours, const std::string& where,
                               int depth = 0) {
        // The traces of nested calls add up, so a failure deep in a type prints the path that led
        // there. A fatal assertion here leaves only the current call; the caller goes on with its
        // next member or variable.
        SCOPED_TRACE(where);
        // Types can be circular, as in a struct with a pointer to itself, so the comparison has to
        // stop at some depth. Each pointer, typedef, array or member step adds one.
        if (depth > 8)
            return;
        // The listing shows void as a missing type, whereas the reader must supply a real
        // SymbolType of kind KIND_VOID.
        if (listed == nullptr) {
            ASSERT_NE(ours, nullptr);
            EXPECT_EQ(ours->m_kind, uint32_t(KIND_VOID));
            return;
        }
        ASSERT_NE(ours, nullptr) << listed->tag << " at " << std::hex << listed->offset;
        const std::string& tag = listed->tag;
        // Unnamed types are left out, and so are pointers, whose names are not compared.
        if (listed->Has("DW_AT_name") && tag != "DW_TAG_pointer_type") {
            EXPECT_STREQ(ours->m_name, listed->Get("DW_AT_name").c_str());
        }
        if (tag == "DW_TAG_base_type") {
            EXPECT_EQ(ours->m_size, listed->Number("DW_AT_byte_size"));
        } else if (tag == "DW_TAG_pointer_type") {
            EXPECT_EQ(ours->m_kind, uint32_t(KIND_POINTER));
            // Addresses on the target take four bytes.
            EXPECT_EQ(ours->m_size, 4);
            ExpectSameType(listing->TypeOf(*listed), ours->m_baseType, where + " *", depth + 1);
        } else if (tag == "DW_TAG_typedef") {
            EXPECT_EQ(ours->m_kind, uint32_t(KIND_TYPEDEF));
            ExpectSameType(listing->TypeOf(*listed), ours->m_baseType, where + " typedef", depth + 1);
        } else if (tag == "DW_TAG_array_type") {
            // The listing has one array DIE with a child per dimension; the reader chains one
            // KIND_ARRAY per dimension, outermost first. For int[3][4] the loop checks lengths 3
            // and 4 and leaves dimension at int, ready for the element comparison.
            const SymbolType* dimension = ours;
            for (int c : listed->children) {
                ASSERT_NE(dimension, nullptr);
                EXPECT_EQ(dimension->m_kind, uint32_t(KIND_ARRAY));
                EXPECT_EQ(dimension->m_length, listing->dies[c].Number("DW_AT_upper_bound") + 1);
                dimension = dimension->m_baseType;
            }
            EXPECT_EQ(ours->m_size, listing->SizeOf(listed)) << "after the fix-up pass";
            ExpectSameType(listing->TypeOf(*listed), dimension, where + "[]", depth + 1);
        } else if (tag == "DW_TAG_structure_type" || tag == "DW_TAG_union_type") {
            EXPECT_EQ(ours->m_kind, uint32_t(tag == "DW_TAG_union_type" ? KIND_UNION : KIND_STRUCT));
            EXPECT_EQ(ours->m_size, listed->Number("DW_AT_byte_size"));
            // Members hang off the type itself through m_nextMember, and each member links to the
            // next by the same field. The listing's children are walked in step, so order counts
            // as well as content.
            const SymbolType* member = ours->m_nextMember;
            for (int c : listed->children) {
                const ListedDie& m = listing->dies[c];
                ASSERT_NE(member, nullptr) << m.Get("DW_AT_name");
                EXPECT_STREQ(member->m_name, m.Get("DW_AT_name").c_str());
                // Stays 0 for a member that lists no location, as the members of a union may.
                int64_t offset = 0;
                if (m.Has("DW_AT_data_member_location")) {
                    ASSERT_TRUE(
                        LocationOperand(m.Get("DW_AT_data_member_location"), "DW_OP_plus_uconst", offset));
                }
                if (m.Has("DW_AT_bit_size")) {
                    EXPECT_EQ(member->m_kind, uint32_t(KIND_BITFIELD));
                    // A bitfield's offset is in bits from the start of the struct: byte offset 4
                    // with bit offset 3 gives 4 * 8 + 3 = 35. Its size is in bits too, while a
                    // plain member's offset is in bytes.
                    EXPECT_EQ(member->m_offset, offset * 8 + m.Number("DW_AT_bit_offset"));
                    EXPECT_EQ(member->m_size, m.Number("DW_AT_bit_size"));
                } else {
                    EXPECT_EQ(member->m_kind, uint32_t(KIND_MEMBER));
                    EXPECT_EQ(member->m_offset, offset);
                }
                ExpectSameType(listing->TypeOf(m), member->m_baseType, where + "." + m.Get("DW_AT_name"),
                               depth + 1);
                member = member->m_nextMember;
            }
            EXPECT_EQ(member, nullptr) << "no more members than the listing";
        } else if (tag == "DW_TAG_enumeration_type") {
            EXPECT_EQ(ours->m_kind, uint32_t(KIND_ENUM));
            EXPECT_EQ(ours->m_size, listed->Number("DW_AT_byte_size"));
            // Enumerators use the same m_nextMember chain as struct members, with the value in
            // m_literalValue.
            const SymbolType* literal = ours->m_nextMember;
            for (int c : listed->children) {
                const ListedDie& e = listing->dies[c];
                ASSERT_NE(literal, nullptr);
                EXPECT_EQ(literal->m_kind, uint32_t(KIND_LITERAL));
                EXPECT_STREQ(literal->m_name, e.Get("DW_AT_name").c_str());
                EXPECT_EQ(literal->m_literalValue, e.Number("DW_AT_const_value"));
                literal = literal->m_nextMember;
            }
        } else {
            // A tag without a branch fails the test, so a new kind of type in the test programs
            // cannot pass uncompared.
            ADD_FAILURE() << "a type the test does not compare: " << tag;
        }
    }

    // Static because GoogleTest makes a new fixture object for each test. The suite owns the three
    // pointers, from SetUpTestSuite to TearDownTestSuite; result keeps what ParseSections
    // returned, 1 for success.
    static Listing* listing;
    static fake_load::Fake_Load_Target* target;
    static dwarf_build::Sections* sections;
    static int32_t result;
};

Listing* GccDwarf2::listing = nullptr;
fake_load::Fake_Load_Target* GccDwarf2::target = nullptr;
dwarf_build::Sections* GccDwarf2::sections = nullptr;
int32_t GccDwarf2::result = 0;

// Keeps just the address from each nm entry. The map is sorted by name, which the search for a
// function's static relies on.
std::map<std::string, uint32_t> NmSymbols() {
    std::map<std::string, uint32_t> symbols;
    for (const auto& [name, listed] : tool_listings::NmSymbols(kDir + "/units.nm"))
        symbols[name] = listed.second;
    return symbols;
}

TEST_F(GccDwarf2, TheFilesAreWhatTheReaderTakes) {
    // Two units, so two line programs, both of version 2.
    EXPECT_EQ(LineVersions(sections->line), (std::vector<uint32_t>{2, 2}));
    EXPECT_EQ(FormsOf(sections->abbrev).count(dwarf_build::FORM_STRP), 0u);
    // The strp input has the form that units must lack. This also shows that FormsOf() can find
    // it, so the zero above means something.
    EXPECT_EQ(FormsOf(SectionsOf("strp").abbrev).count(dwarf_build::FORM_STRP), 1u);
    // The tests that loop over the listing would pass on an empty one, so its size is checked
    // here.
    ASSERT_GT(listing->dies.size(), 50u);
}

TEST_F(GccDwarf2, TheParseSucceedsAndNamesTheProducer) {
    ASSERT_EQ(result, 1) << target->warning;
    // The first DIE of the listing is a compile unit, which carries the producer.
    const std::string producer = listing->dies[0].Get("DW_AT_producer");
    ASSERT_FALSE(producer.empty());
    // The expected text is cut to 258 characters, so a long producer string loses its tail, suffix
    // included.
    EXPECT_EQ(target->fileType, (producer + " : ELF/DWARF 2.0").substr(0, 258));
}

TEST_F(GccDwarf2, EveryFunctionWithItsRangeInItsUnitsTable) {
    const std::map<std::string, uint32_t> nm = NmSymbols();
    int functions = 0;
    for (const ListedDie& d : listing->dies) {
        if (d.tag != "DW_TAG_subprogram")
            continue;
        const std::string name = d.Get("DW_AT_name");
        SymbolTable* table = TableOf(listing->Unit(d).Get("DW_AT_name"));
        ASSERT_NE(table, nullptr) << name;
        ScopeBlock* scope = table->FindScopeByName(name.c_str());
        // A subprogram without DW_AT_low_pc has no code and must leave no scope in its own unit's
        // table, even if another unit defines the function.
        if (!d.Has("DW_AT_low_pc")) {
            EXPECT_EQ(scope, nullptr) << "the prototype of " << name << " makes no function";
            continue;
        }
        ++functions;
        ASSERT_NE(scope, nullptr) << name;
        const uint32_t low = static_cast<uint32_t>(d.Number("DW_AT_low_pc"));
        // In DWARF 2 the high pc is the first address past the function, so the size is a plain
        // difference: 0x1000 to 0x1040 is 64 bytes.
        const uint32_t high = static_cast<uint32_t>(d.Number("DW_AT_high_pc"));
        EXPECT_EQ(scope->m_entryAddr, low) << name;
        EXPECT_EQ(scope->m_startAddr, low) << name;
        EXPECT_EQ(scope->m_endAddr, high) << name;
        EXPECT_EQ(scope->m_codeSize, int32_t(high - low)) << name;
        EXPECT_EQ(scope->m_functionSymbol->m_location, int32_t(low)) << name;
        // nm reads the symbol table rather than the debug sections, so it confirms the address
        // independently.
        ASSERT_TRUE(nm.count(name)) << name;
        EXPECT_EQ(nm.at(name), low) << name;
        EXPECT_EQ(scope->m_frameBase, nullptr) << name << ": gcc's frame base is a location list";
        // The function symbol's type is the function type, and its base type is what the function
        // returns. A void function passes null as the listed type.
        ExpectSameType(listing->TypeOf(d), scope->m_functionSymbol->m_type->m_baseType, name + " returns");
    }
    // The exact count keeps the loop from passing when it has matched too little.
    EXPECT_EQ(functions, 5) << "twice, run, _start, scale, offset_of";
}

TEST_F(GccDwarf2, EveryVariableAndParameterWhereTheListingPutsIt) {
    const std::map<std::string, uint32_t> nm = NmSymbols();
    int placed = 0;
    for (const ListedDie& d : listing->dies) {
        if (d.tag != "DW_TAG_variable" && d.tag != "DW_TAG_formal_parameter")
            continue;
        const std::string name = d.Get("DW_AT_name");
        if (!d.Has("DW_AT_location")) {
            EXPECT_TRUE(name.empty()) << "only the prototypes' parameters have no location";
            continue;
        }
        const std::string& location = d.Get("DW_AT_location");
        // Null for a variable at file level, which sends the lookup below to the global table.
        ScopeBlock* scope = ScopeOf(d);
        Symbol* symbol = nullptr;
        int64_t value = 0;
        // DW_OP_addr marks a variable with a fixed address, either a global or a static inside a
        // function. The other operations give an offset from a frame or register.
        if (LocationOperand(location, "DW_OP_addr", value)) {
            symbol = scope ? scope->FindStatic(name.c_str())
                           : target->symbols.GetGlobalTable()->FindGlobal(name.c_str());
            ASSERT_NE(symbol, nullptr) << name;
            EXPECT_TRUE(symbol->m_isAbsolute) << name;
            // nm names a function's static "name.N".
            auto it = nm.lower_bound(name);
            // lower_bound gives the name itself if nm has it, otherwise the next in order: "count"
            // finds "count.0". The prefix test rejects an unrelated neighbour.
            ASSERT_TRUE(it != nm.end() && it->first.compare(0, name.size(), name) == 0) << name;
            EXPECT_EQ(it->second, uint32_t(value)) << name;
        } else {
            ASSERT_TRUE(LocationOperand(location, "DW_OP_fbreg", value) ||
                        LocationOperand(location, "DW_OP_breg14", value))
                << location;
            ASSERT_NE(scope, nullptr) << name;
            // Parameters and locals are looked up separately, so a symbol filed as the wrong kind
            // is not found.
            symbol = d.tag == "DW_TAG_formal_parameter" ? scope->FindParameter(name.c_str())
                                                        : scope->FindLocal(name.c_str());
            ASSERT_NE(symbol, nullptr) << name;
            // With both flags clear, m_location is a signed offset such as -4 and not an address
            // or a register number.
            EXPECT_FALSE(symbol->m_isAbsolute || symbol->m_isRegister) << name;
        }
        EXPECT_EQ(symbol->m_location, int32_t(value)) << name;
        ExpectSameType(listing->TypeOf(d), symbol->m_type, name);
        ++placed;
    }
    // A lower limit, so that a loop which skipped nearly everything would fail.
    EXPECT_GE(placed, 20);
}

TEST_F(GccDwarf2, EveryLineRowInTheFileItNames) {
    // Rows are grouped by source file, and each group must equal the table's rows as a whole, so
    // extra rows fail as well as lost ones.
    const auto rows = tool_listings::ListedLineRows(kDir + "/units.lines");
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& [file, listed] : rows) {
        SymbolTable* table = TableOf(file);
        ASSERT_NE(table, nullptr) << file;
        EXPECT_EQ(tool_listings::LineRowsOf(*table), listed) << file;
        EXPECT_EQ(table->GetLineListHead(true), nullptr);
    }
}

TEST_F(GccDwarf2, TheImageStatesTheSizesTheTypesHave) {
    // The program stores its own sizes and offsets in the array sizes. Reading them from the image
    // compares the reader's types with what the compiler itself used, without going through a
    // listing.
    const std::vector<uint8_t> image = ReadFile(kDir + "/units.image");
    SymbolTable* global = target->symbols.GetGlobalTable();
    Symbol* sizes = global->FindGlobal("sizes");
    ASSERT_NE(sizes, nullptr);
    const uint32_t at = static_cast<uint32_t>(sizes->m_location) - kImageBase;
    // Seven words of four bytes, read below as word(0) to word(6), must lie inside the image.
    ASSERT_LE(at + 28, image.size());
    // Puts together the n-th big-endian word: with n = 2 it reads the bytes at + 8 to at + 11.
    auto word = [&](int n) {
        const uint8_t* p = &image[at + 4 * n];
        return int32_t((p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3]);
    };
    const SymbolType* grid = global->FindGlobal("grid")->m_type;
    // The typedefs are removed first because FindMember() is called on the struct itself further
    // down.
    const SymbolType* flags = SymbolType::SkipTypedefs(global->FindGlobal("fl")->m_type);
    const SymbolType* word_ = global->FindGlobal("w")->m_type;
    const SymbolType* mode = global->FindGlobal("state")->m_type;
    ASSERT_TRUE(grid && flags && word_ && mode);
    EXPECT_EQ(word(0), grid->m_size);
    // The base type of a two-dimensional array is one row, so this word is the size of a row and
    // the one before it that of the whole grid.
    EXPECT_EQ(word(1), grid->m_baseType->m_size);
    EXPECT_EQ(word(2), flags->m_size);
    EXPECT_EQ(word(3), word_->m_size);
    EXPECT_EQ(word(4), flags->FindMember("wide")->m_offset);
    EXPECT_EQ(word(5), flags->FindMember("on")->m_offset);
    EXPECT_EQ(word(6), mode->m_size);
}

// What GCC writes at -O2: an inlined function's abstract DIE with a block, its out-of-line copy, which
// names neither file nor name, and a definition that names only its declaration.
TEST(GccDwarf2Optimised, InlinedFunctionsAndDefinitionsByDeclarationRead) {
    // This program has its own target, apart from the one the fixture shares.
    fake_load::Fake_Load_Target target;
    target.type = target_type::SIM32;
    ASSERT_EQ(dwarf_build::ParseSections(target, SectionsOf("inlined"), kDir + "/inlined.elf"), 1)
        << target.warning;
    const auto nm = tool_listings::NmSymbols(kDir + "/inlined.nm");
    // Checked up front, since nm.at() below throws on a name that is missing.
    for (const char* name : {"shared", "twice", "keep", "use", "_start"})
        ASSERT_TRUE(nm.count(name)) << name;

    Symbol* shared = target.symbols.GetGlobalTable()->FindGlobal("shared");
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(uint32_t(shared->m_location), nm.at("shared").second);
    ASSERT_NE(shared->m_type, nullptr);
    EXPECT_EQ(shared->m_type->m_kind, uint32_t(KIND_ARRAY));
    // Three elements of four bytes make the 12 expected as the size.
    EXPECT_EQ(shared->m_type->m_length, 3);
    EXPECT_EQ(shared->m_type->m_size, 12);
    Symbol* keep = target.symbols.GetGlobalTable()->FindGlobal("keep");
    ASSERT_NE(keep, nullptr);
    EXPECT_EQ(uint32_t(keep->m_location), nm.at("keep").second);

    // The copy of twice() is a function of inlined.c's table at nm's address.
    SymbolTable* table = nullptr;
    ScopeBlock* scope = nullptr;
    // Found by address because the copy's DIE has no name of its own. The call fills table and
    // scope, which are then checked.
    ASSERT_TRUE(target.symbols.FindInnermostScopeByAddress(nm.at("twice").second, table, scope));
    ASSERT_NE(table, nullptr);
    const std::string file = table->GetFileName() ? table->GetFileName() : "";
    // "/inlined.c" is ten characters long, so the last ten of the path are compared; a shorter
    // path is compared whole.
    EXPECT_EQ(file.substr(file.size() >= 10 ? file.size() - 10 : 0), "/inlined.c") << file;
    ASSERT_NE(scope, nullptr);
    EXPECT_EQ(scope->m_entryAddr, nm.at("twice").second);
    ASSERT_TRUE(target.symbols.FindInnermostScopeByAddress(nm.at("_start").second, table, scope));
    ASSERT_NE(scope->m_functionSymbol, nullptr);
    // The definition names only its declaration, so this name must have been taken from there.
    EXPECT_STREQ(scope->m_functionSymbol->m_name, "_start");
}

TEST(GccDwarf2Refused, LaterVersionsAndStringSectionsAreRefusedWithAReason) {
    // file is the base name of the input, and words is text that the warning must contain.
    struct Case {
        const char* file;
        const char* words;
    };
    const Case cases[] = {
        {"units4", "DWARF version 4; only version 2 is read"},
        {"units5", "DWARF version 5; only version 2 is read"},
        {"strp", "DW_FORM_strp"},
    };
    for (const Case& c : cases) {
        // A new target for each case, so a warning left by one cannot satisfy the next.
        fake_load::Fake_Load_Target target;
        target.type = target_type::SIM32;
        // 0 is the result for a refused file, where a good parse gives 1.
        EXPECT_EQ(dwarf_build::ParseSections(target, SectionsOf(c.file), kDir + "/" + c.file + ".elf"), 0)
            << c.file;
        EXPECT_NE(target.warning.find(c.words), std::string::npos) << c.file << ": " << target.warning;
        // Besides the reason, the warning has to say where in .debug_info the reader stopped.
        EXPECT_NE(target.warning.find(".debug_info offset 0x"), std::string::npos) << target.warning;
    }
}

} // namespace
