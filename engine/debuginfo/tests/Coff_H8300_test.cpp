// The COFF reader over the H8/300 tool chain's executables, given a CPU32 magic: what it reads is checked
// against the tools' own listings of the same files (objdump -t and -g, objcopy, addr2line).

#include "engine/debuginfo/CoffFileParser.h"

#include "engine/debuginfo/Register_Table.h"
#include "engine/debuginfo/ScopeBlock.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/tests/Fake_Load_Target.h"
#include "engine/debuginfo/tests/H8300_Coff.h"
#include "engine/debuginfo/tests/Tool_Listings.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The build passes the folder in as a macro; the tests append a base name and an ending such as
// .out, .symbols or .debug to reach one executable and the tool output made from it.
const std::string kCoffDir = VREX_COFF_FILES_DIR;

// A file that cannot be opened gives an empty vector and no error, so the callers check for
// emptiness before they trust a comparison.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One entry of objdump -t, with the fields of its first auxiliary line.
struct Listed {
    // The number the tool prints in brackets, not the position in the vector: auxiliary entries
    // use up numbers too, so a tag reference has to be looked up by this field.
    uint32_t index;
    int32_t section;
    uint32_t type;
    uint32_t cls;
    uint32_t aux;
    uint32_t value;
    std::string name;
    uint32_t tag = 0;
    uint32_t size = 0;
    uint32_t totalSize = 0;
};

// A missing key gives 0, the same as a printed 0. Parsing stops at the first character that is no
// digit in the base, so the rest of the line does no harm, but std::stoul throws if no digit
// follows the key.
uint32_t FieldAfter(const std::string& line, const char* key, int base) {
    const size_t at = line.find(key);
    return at == std::string::npos ? 0
                                   : uint32_t(std::stoul(line.substr(at + std::strlen(key)), nullptr, base));
}

// Reads entry by entry: a line that matches the entry format starts a new record, and an AUX line
// fills in the record before it. Other lines are passed over.
std::vector<Listed> ListedSymbols(const std::string& path) {
    std::vector<Listed> out;
    bool auxOfLast = false;
    for (const std::string& line : tool_listings::ReadLines(path)) {
        Listed l{};
        int name = 0;
        unsigned flags = 0;
        // The %n conversion stores how far the scan got but is not counted in the result, so 7 is
        // a complete match and name is the offset at which the symbol's name begins.
        if (std::sscanf(line.c_str(), "[%u](sec %d)(fl %x)(ty %x)(scl %u) (nx %u) 0x%x %n", &l.index,
                        &l.section, &flags, &l.type, &l.cls, &l.aux, &l.value, &name) == 7 &&
            name > 0) {
            l.name = line.substr(size_t(name));
            out.push_back(l);
            // Lets only the first AUX line after an entry fill in its fields; a further one would
            // otherwise overwrite them with unrelated numbers.
            auxOfLast = true;
        } else if (line.rfind("AUX", 0) == 0 && auxOfLast && !out.empty()) {
            out.back().size = FieldAfter(line, "size 0x", 16);
            // The tag index is printed in decimal, unlike the two sizes around it, and matches the
            // bracketed index of another entry.
            out.back().tag = FieldAfter(line, "tagndx ", 10);
            out.back().totalSize = FieldAfter(line, "ttlsiz 0x", 16);
            auxOfLast = false;
        }
    }
    return out;
}

// objdump -g: each aggregate's members (name -> bit size or 0, bit position), each function's parameters
// (name, offset) in order, and the (line, address) rows.
struct Debug_Listing {
    std::map<std::string, std::map<std::string, std::pair<uint32_t, uint32_t>>> members;
    std::map<std::string, std::vector<std::pair<std::string, uint32_t>>> parameters;
    tool_listings::Line_Rows rows;
};

bool IsNameChar(char c) {
    // The cast is needed because std::isalnum is undefined for negative values, which a plain char
    // may hold.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The identifier that ends before position at, passing over spaces, brackets and parentheses.
std::string NameBefore(const std::string& text, size_t at) {
    // Works backwards in two steps: first over everything that cannot be in a name, then over the
    // name itself. For "int _n " it passes the space and returns "_n"; with no name before the
    // position the result is empty.
    size_t end = at;
    while (end > 0 && !IsNameChar(text[end - 1]))
        --end;
    size_t begin = end;
    while (begin > 0 && IsNameChar(text[begin - 1]))
        --begin;
    return text.substr(begin, end - begin);
}

// Reads the listing as a small state machine: current holds the aggregate whose body is open and
// is empty outside one. The order of the branches matters, since a member line is recognised only
// while an aggregate is open and the later branches take what is left.
Debug_Listing ListedDebug(const std::string& path) {
    Debug_Listing out;
    std::string current;
    for (std::string line : tool_listings::ReadLines(path)) {
        unsigned number = 0, address = 0;
        if ((line.rfind("struct _", 0) == 0 || line.rfind("union _", 0) == 0) &&
            line.find(" { /* size") != std::string::npos) {
            const size_t begin = line.find('_');
            current = line.substr(begin, line.find(' ', begin) - begin);
            // The lookup alone creates the entry, so an aggregate without members still counts.
            out.members[current];
        } else if (line == "};") {
            current.clear();
        } else if (!current.empty() && line.find("; /* ") != std::string::npos) {
            // The trailing comment and any array bounds are cut off first. Without that,
            // NameBefore would return "3" for a member written as "_v[3]".
            std::string declarator = line.substr(0, line.find("; /* "));
            declarator = declarator.substr(0, declarator.find('['));
            // An ordinary member has no "bitsize " in its comment, so its bit size becomes 0,
            // which the member test relies on to tell it from a bit field.
            out.members[current][NameBefore(declarator, declarator.size())] = {
                FieldAfter(line, "bitsize ", 10), FieldAfter(line, "bitpos ", 10)};
        } else if (size_t file = line.find("/* file "); file != std::string::npos) {
            // The starred %s is skipped without being counted, so two conversions mean that both
            // the line and the address were read.
            if (std::sscanf(line.c_str() + file, "/* file %*s line %u addr 0x%x", &number, &address) == 2)
                out.rows.insert({number, address});
        } else if (!line.empty() && line[0] != ' ' && line.back() == ')' && line.rfind("typedef", 0) != 0) {
            // What is left is a function header: it starts in the first column, ends with a
            // parenthesis and is no typedef. The text after " (" holds the parameters.
            const size_t open = line.find(" (");
            const std::string function = NameBefore(line, open);
            std::string params = line.substr(open + 2);
            // A parameter that points to a function carries this marker after its name. If it
            // stayed, NameBefore would stop at the word "unknown" and not at the parameter's name.
            for (size_t u; (u = params.find("(/* unknown */)")) != std::string::npos;)
                params.erase(u, std::strlen("(/* unknown */)"));
            // Taking the reference registers the function even when it has no parameters, so the
            // number of functions can be checked.
            auto& list = out.parameters[function];
            // Each parameter is followed by a comment with its number. The name is the identifier
            // before the comment, and skipping the marker's five characters puts the hexadecimal
            // digits first.
            for (size_t at = params.find("/* 0x"); at != std::string::npos; at = params.find("/* 0x", at + 1))
                list.emplace_back(NameBefore(params, at),
                                  uint32_t(std::stoul(params.substr(at + 5), nullptr, 16)));
        }
    }
    return out;
}

// addr2line's line of each function address (the rows a function's entry gets).
tool_listings::Line_Rows ListedEntries(const std::string& path) {
    tool_listings::Line_Rows out;
    for (const std::string& line : tool_listings::ReadLines(path)) {
        std::istringstream in(line);
        std::string address, where;
        if (!(in >> address >> where))
            continue;
        // The last colon is used, so a path that contains colons itself still gives the line
        // number.
        const uint32_t number = uint32_t(std::stoul(where.substr(where.rfind(':') + 1)));
        if (number != 0)
            out.insert({number, uint32_t(std::stoul(address, nullptr, 16))});
    }
    return out;
}

// Owns a folder of its own for one test and deletes it with everything inside. It is passed by
// reference, since the destructor of a copy would delete the folder as well.
class Temp_Dir {
public:
    Temp_Dir() {
        // mkdtemp replaces the six X characters in place, which is why the pattern is a modifiable
        // string.
        std::string pattern = (std::filesystem::temp_directory_path() / "coff_h8300_XXXXXX").string();
        m_path = mkdtemp(pattern.data());
    }
    ~Temp_Dir() { std::filesystem::remove_all(m_path); }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// The converted file, with that time stamp.
std::string AsCpu32(const Temp_Dir& dir, const std::string& name, uint32_t stamp) {
    const std::vector<uint8_t> bytes = h8300_coff::AsCpu32(ReadBytes(kCoffDir + "/" + name), stamp);
    EXPECT_FALSE(bytes.empty()) << name;
    // The stamp is part of the file name, so copies of one file with different stamps can exist
    // side by side in the same folder.
    const std::string path = dir.File(name + "." + std::to_string(stamp));
    // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
    // before the path is handed to the reader.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// Runs the reader twice over the file: once with mode 0 and, only if that returns 0, again with
// mode 1. The result is that of the last run, and errors receives what both runs wrote to standard
// error.
int32_t Load(fake_load::Fake_Load_Target& target, const std::string& path, std::string& errors) {
    CoffFileParser reader(target);
    int32_t rows = 0;
    testing::internal::CaptureStderr();
    int32_t result = reader.ParseFile(path.c_str(), 0, rows);
    if (result == 0)
        result = reader.ParseFile(path.c_str(), 1, rows);
    errors = testing::internal::GetCapturedStderr();
    // Checked whatever the result was, so a refused file has to report the same count as a loaded
    // one.
    EXPECT_EQ(rows, 50);
    return result;
}

// Turns the symbol model into text, so that two loads can be compared with a single string
// comparison.
std::string Dump(SymbolTableManager& symbols) {
    std::ostringstream out;
    symbols.Dump(out, 3);
    return out.str();
}

// The parameter is the base name shared by an executable and its listings. Each test gets a new
// folder for its converted files.
class H8300Coff : public testing::TestWithParam<const char*> {
protected:
    std::string Name() const { return GetParam(); }
    Temp_Dir dir;
};

TEST_P(H8300Coff, SymbolsTypesAndScopesAreThoseTheToolsList) {
    fake_load::Fake_Load_Target target;
    target.type = 6;
    std::string errors;
    ASSERT_EQ(Load(target, AsCpu32(dir, Name() + ".out", 0), errors), 0) << errors;
    EXPECT_EQ(errors, "");
    EXPECT_EQ(target.fileType, "Standard COFF");
    SymbolTableManager& symbols = target.symbols;
    // Both base names lead to the same source file name, as both executables describe shapes.c.
    SymbolTable* file = symbols.FindTable("shapes.c");
    ASSERT_NE(file, nullptr);
    SymbolTable* global = symbols.GetGlobalTable();

    const std::vector<Listed> listed = ListedSymbols(kCoffDir + "/" + Name() + ".symbols");
    // Guards the loop below: if the listing could not be read or its format did not match, the
    // loop would check next to nothing and still pass.
    ASSERT_GT(listed.size(), 40u);
    // Holds pointers into the listed vector, which therefore must not grow or be reordered after
    // this.
    std::map<uint32_t, const Listed*> byIndex;
    for (const Listed& l : listed)
        byIndex[l.index] = &l;
    int32_t functions = 0;
    // The structure or union tag seen last. COFF lists members after their tag, so the member
    // cases look their names up in this type.
    SymbolType* aggregate = nullptr;
    for (const Listed& l : listed) {
        SCOPED_TRACE(l.name);
        // A COFF type keeps the basic type in its low four bits and the outermost derivation in
        // the next two: 1 pointer, 2 function, 3 array. For 0x24 the shift leaves 2, a function
        // returning int.
        const bool function = ((l.type >> 4) & 3) == 2;
        switch (l.cls) {
        // Classes 2 and 3 are external and static symbols. Functions become scopes of the file's
        // table, while variables are looked up in the global table even when they are static.
        case 2:
        case 3:
            if (function) {
                ScopeBlock* scope = file->FindScopeByName(l.name.c_str());
                ASSERT_NE(scope, nullptr);
                EXPECT_EQ(scope->m_entryAddr, l.value);
                EXPECT_EQ(scope->m_startAddr, l.value + 2) << ".bf at the function's address";
                EXPECT_EQ(uint32_t(scope->m_codeSize), l.totalSize);
                ++functions;
            } else if (l.name[0] != '.') {
                Symbol* s = global->FindGlobal(l.name.c_str());
                ASSERT_NE(s, nullptr);
                EXPECT_EQ(uint32_t(s->m_location), l.value);
                // For a variable, this field holds the number of the section it lies in.
                EXPECT_EQ(s->m_pendingRef2, uint32_t(l.section));
                // Type 0 means that the entry carries no type information; such a symbol is kept
                // as a constant whose value is its address.
                if (l.type == 0) {
                    ASSERT_TRUE(s->m_isConstant);
                    EXPECT_EQ(s->m_constantValue->m_word, l.value);
                } else {
                    ASSERT_NE(s->m_type, nullptr);
                }
                // Basic type 8 is a structure. A type of 0x38, for example, is an array of
                // structures, so the tag's name is found only below the array levels.
                if ((l.type & 15) == 8 && l.tag) {
                    // Arrays of structures: the innermost level names the tag.
                    const SymbolType* t = s->m_type;
                    while (t && t->m_baseType)
                        t = t->m_baseType;
                    ASSERT_NE(t, nullptr);
                    EXPECT_EQ(std::string(t->m_name), byIndex.at(l.tag)->name);
                }
                if (((l.type >> 4) & 3) == 3) {
                    EXPECT_EQ(uint32_t(s->m_type->m_size), l.size) << "the array's size";
                }
            }
            break;
        // Classes 10 and 12 are structure and union tags. Remembering the type in aggregate gives
        // the members that follow their owner.
        case 10:
        case 12: {
            SymbolType* t =
                file->FindTypeByNameAndKind(l.name.c_str(), l.cls == 10 ? KIND_STRUCT : KIND_UNION);
            ASSERT_NE(t, nullptr);
            aggregate = t;
            EXPECT_EQ(uint32_t(t->m_size), l.size);
            break;
        }
        case 15:
            EXPECT_NE(file->FindTypeByNameAndKind(l.name.c_str(), KIND_ENUM), nullptr);
            break;
        // Classes 8 and 11 are members of structures and unions, and 18 is a bit field, whose
        // auxiliary size is a width in bits.
        case 8:
        case 11:
        case 18: {
            ASSERT_NE(aggregate, nullptr);
            SymbolType* t = aggregate->FindMember(l.name.c_str());
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->m_kind, uint32_t(l.cls == 18 ? KIND_BITFIELD : KIND_MEMBER));
            if (l.cls == 18) {
                EXPECT_EQ(uint32_t(t->m_size), l.size);
            }
            // Basic types 8 to 10 are structures, unions and enumerations, and a type below 16 has
            // no derivation, so the member's base is the tagged type itself. For a pointer or an
            // array only the presence of a base type is checked.
            if ((l.type & 15) >= 8 && (l.type & 15) <= 10 && l.tag && l.type < 16) {
                ASSERT_NE(t->m_baseType, nullptr);
                EXPECT_EQ(std::string(t->m_baseType->m_name), byIndex.at(l.tag)->name);
            } else {
                EXPECT_NE(t->m_baseType, nullptr);
            }
            break;
        }
        case 13:
            EXPECT_NE(file->FindTypeByNameAndKind(l.name.c_str(), KIND_TYPEDEF), nullptr);
            break;
        // Other classes, such as 16 for the members of an enumeration, are not compared here.
        default:
            break;
        }
    }
    EXPECT_EQ(functions, 5);
    // A typedef of a function pointer: pointer, function, int.
    SymbolType* handler = file->FindTypeByNameAndKind("_handler_t", KIND_TYPEDEF);
    ASSERT_NE(handler, nullptr);
    ASSERT_NE(handler->m_baseType, nullptr);
    EXPECT_EQ(handler->m_baseType->m_kind, uint32_t(KIND_POINTER));
    ASSERT_NE(handler->m_baseType->m_baseType, nullptr);
    EXPECT_EQ(handler->m_baseType->m_baseType->m_kind, uint32_t(KIND_FUNCTION));
    // Two dimensions, of which the compiler records the first only (objdump shows "[3][]"): the outer
    // array keeps the entry's size, the inner one of length 0 takes its element's.
    Symbol* grid = global->FindGlobal("_grid");
    ASSERT_TRUE(grid && grid->m_type && grid->m_type->m_baseType);
    EXPECT_EQ(grid->m_type->m_length, 3);
    // 24 bytes over 3 rows leave 8 bytes, or four 2-byte elements, for each row, although the
    // inner array's own length reads 0.
    EXPECT_EQ(grid->m_type->m_size, 24);
    EXPECT_EQ(grid->m_type->m_baseType->m_length, 0);
    EXPECT_EQ(grid->m_type->m_baseType->m_size, 2);
    // The function's static.
    EXPECT_NE(global->FindGlobal("_calls"), nullptr);
}

TEST_P(H8300Coff, FunctionsParametersMembersAndLinesAreThoseObjdumpGives) {
    fake_load::Fake_Load_Target target;
    target.type = 6;
    std::string errors;
    ASSERT_EQ(Load(target, AsCpu32(dir, Name() + ".out", 0), errors), 0) << errors;
    SymbolTable* file = target.symbols.FindTable("shapes.c");
    ASSERT_NE(file, nullptr);
    const Debug_Listing listing = ListedDebug(kCoffDir + "/" + Name() + ".debug");
    // Counts the aggregates, not their members, so that a listing that was misread cannot make the
    // loop pass by being empty.
    ASSERT_EQ(listing.members.size(), 4u);
    for (const auto& [aggregate, members] : listing.members) {
        SCOPED_TRACE(aggregate);
        SymbolType* t = file->FindTypeByName(aggregate.c_str());
        ASSERT_NE(t, nullptr);
        size_t count = 0;
        for (SymbolType* m = t->m_nextMember; m; m = m->m_nextMember, ++count) {
            // Each member read must be in the listing, and the count after the loop must agree, so
            // neither side can hold a member that the other lacks.
            ASSERT_TRUE(members.count(m->m_name)) << m->m_name;
            const auto [bits, position] = members.at(m->m_name);
            if (m->m_kind == KIND_BITFIELD) {
                EXPECT_EQ(uint32_t(m->m_size), bits);
                EXPECT_EQ(uint32_t(m->m_offset), position);
            } else {
                EXPECT_EQ(bits, 0u);
                // The model keeps an ordinary member's offset in bytes and the listing gives bits:
                // byte 4 has to match position 32. Bit fields are in bits on both sides.
                EXPECT_EQ(uint32_t(m->m_offset) * 8, position);
            }
        }
        EXPECT_EQ(count, members.size());
    }
    ASSERT_EQ(listing.parameters.size(), 5u);
    for (const auto& [function, parameters] : listing.parameters) {
        SCOPED_TRACE(function);
        ScopeBlock* scope = file->FindScopeByName(function.c_str());
        ASSERT_NE(scope, nullptr);
        std::vector<std::pair<std::string, uint32_t>> read;
        for (Symbol* p = scope->m_parameters; p; p = p->m_next) {
            EXPECT_TRUE(p->m_isRegister) << "the compiler passes them in registers";
            // 175 is the identifier of D0, so subtracting it turns the row's identifier into the
            // register number that the listing prints: 0 for D0, 1 for the next one. The
            // comparison below covers the order of the parameters too.
            read.emplace_back(p->m_name, uint32_t(GetRegisterIdFromRow(p->m_location) - 175));
        }
        EXPECT_EQ(read, parameters);
    }
    // The rows are objdump's and, for a function whose first row is after its entry, the entry's.
    const tool_listings::Line_Rows entries = ListedEntries(kCoffDir + "/" + Name() + ".entries");
    ASSERT_EQ(entries.size(), 5u);
    tool_listings::Line_Rows expected = listing.rows;
    expected.insert(entries.begin(), entries.end());
    EXPECT_EQ(tool_listings::LineRowsOf(*file), expected);
}

TEST_P(H8300Coff, TheSectionsAreTheBlocksObjcopyWrites) {
    fake_load::Fake_Load_Target target;
    target.type = 6;
    std::string errors;
    ASSERT_EQ(Load(target, AsCpu32(dir, Name() + ".out", 0), errors), 0) << errors;
    const std::vector<uint8_t> text = ReadBytes(kCoffDir + "/" + Name() + ".text");
    const std::vector<uint8_t> data = ReadBytes(kCoffDir + "/" + Name() + ".data");
    ASSERT_FALSE(text.empty());
    ASSERT_FALSE(data.empty());
    ASSERT_EQ(target.blocks.size(), 2u) << "the empty and the bss sections load nothing";
    EXPECT_EQ(target.blocks[0].bytes, text);
    EXPECT_EQ(target.blocks[0].address, 0x100u);
    EXPECT_EQ(target.blocks[0].kind, LOAD_KIND_OPCODES);
    EXPECT_EQ(target.blocks[0].space, LOAD_SPACE_PROGRAM);
    EXPECT_EQ(target.blocks[1].bytes, data);
    // The data block has to start where the variable _seed lies, which ties the block's address to
    // the symbol table's.
    EXPECT_EQ(target.blocks[1].address, target.symbols.FindGlobalByName("_seed")->m_location);
    EXPECT_EQ(target.blocks[1].kind, LOAD_KIND_DATA);
}

TEST_P(H8300Coff, AStampedCopyReadsTheSameAndAnObjectFileIsRefused) {
    fake_load::Fake_Load_Target gnu;
    fake_load::Fake_Load_Target diab;
    gnu.type = diab.type = 6;
    std::string errors;
    ASSERT_EQ(Load(gnu, AsCpu32(dir, Name() + ".out", 0), errors), 0) << errors;
    // The two copies differ in their time stamp only, so the symbols read from them must be the
    // same down to the last character of the dump.
    ASSERT_EQ(Load(diab, AsCpu32(dir, Name() + ".out", 0x5A5A0001), errors), 0) << errors;
    EXPECT_EQ(Dump(gnu.symbols), Dump(diab.symbols));
    // Two empty dumps would be equal as well; this makes sure that there was something to compare.
    EXPECT_GT(Dump(gnu.symbols).size(), 1000u);

    fake_load::Fake_Load_Target object;
    // The object file is refused with result 1 and an exact message, and no block may have reached
    // the target by then.
    EXPECT_EQ(Load(object, AsCpu32(dir, Name() + ".o", 0), errors), 1);
    EXPECT_EQ(errors, "COFF file contains unresolved external references.\n");
    EXPECT_TRUE(object.blocks.empty());
}

// The same file is read for four target types. The parameter must exist for each of them; only the
// register it is placed in depends on the type.
TEST_P(H8300Coff, TheRegisterArgumentIsD0OnACpu32AndNoRegisterOnAnEtpu) {
    for (const auto& [type, id] : {std::pair{6, 175}, std::pair{8, 175}, std::pair{3, 0}, std::pair{10, 0}}) {
        SCOPED_TRACE(type);
        fake_load::Fake_Load_Target target;
        target.type = type;
        std::string errors;
        ASSERT_EQ(Load(target, AsCpu32(dir, Name() + ".out", 0), errors), 0) << errors;
        ScopeBlock* keep = target.symbols.FindTable("shapes.c")->FindScopeByName("_keep");
        ASSERT_TRUE(keep && keep->m_parameters);
        EXPECT_STREQ(keep->m_parameters->m_name, "_n");
        EXPECT_EQ(keep->m_parameters->m_location, GetRegisterRowFromId(id));
        // Identifier 0 belongs to no register, so looking it up gives the terminator row: the
        // parameter is kept, but names no register.
        if (id == 0) {
            EXPECT_EQ(keep->m_parameters->m_location, REGISTER_TERMINATOR);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, H8300Coff, testing::Values("shapes", "shapes_h"));

} // namespace
