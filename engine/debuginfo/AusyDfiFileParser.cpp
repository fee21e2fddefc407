/*
 * Loads a program stored as lines of sixteen binary digits into a target and builds its debug
 * information from the files around it. ParseFile either only checks the format or hands over to
 * Load, which stores the code and then reads the line map from the companion file. The steps
 * depend on each other: the line map creates the file tables, these name the sources searched for
 * labels and macros, and the state machine files refer to the symbols found there. The helpers
 * share m_symbols, which Load sets first.
 */
#include "engine/debuginfo/AusyDfiFileParser.h"

#include "common/ChildProcess.h"
#include "common/File_Name.h"
#include "common/Flat_Static_File.h"
#include "common/Screen.h"
#include "common/Text.h"
#include "engine/debuginfo/Code_Load_Target.h"
#include "engine/debuginfo/LineMap.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/SymbolValue.h"
#include "engine/debuginfo/Text_Lines.h"
#include "platform/win/Clock.h"
#include "platform/win/Files.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

constexpr const char kNoCompanion[] =
    "The executable file '%s' does not have a companion file '%s' which contains source code line to "
    "executable code address mapping information; debugging capabilitiies will be limited.";
constexpr const char kFileType[] = "AUSY DFI Assembler";
constexpr const char kOutputName[] = "__ausy.txt";
constexpr size_t kWordDigits = 16;
// Byte addresses are 32 bits wide.
constexpr size_t kMaxWords = 0x80000000u;
// Only so much of a source line is looked at for a label.
constexpr size_t kLabelLineChars = 255;
// The value from which a macro is a constant rather than an address.
constexpr int64_t kFirstConstant = 64;
constexpr size_t kOutputPiece = 128;

bool IsBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string TrimRight(std::string text) {
    while (!text.empty() && IsBlank(text.back()))
        text.pop_back();
    return text;
}

std::string Trim(const std::string& text) {
    size_t at = 0;
    while (at < text.size() && IsBlank(text[at]))
        ++at;
    return TrimRight(text.substr(at));
}

// Decimal digits, with blanks around them, as a number that fits 32 bits.
bool Decimal(const std::string& field, int64_t& value) {
    // Ten digits at most cannot overflow the 64-bit sum, so the range test at the end is reliable:
    // 4294967295 passes and 4294967296 fails. On failure value may hold a partial number, so
    // callers use it only after true.
    const std::string digits = Trim(field);
    if (digits.empty() || digits.size() > 10)
        return false;
    value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return value <= 0xFFFFFFFF;
}

// Every separator character splits on its own and empty fields are kept, so "a,,b" gives three
// fields. The result has at least one field, even for an empty line.
std::vector<std::string> SplitAt(const std::string& line, const char* separators) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t end = line.find_first_of(separators, start);
        fields.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return fields;
        start = end + 1;
    }
}

// Returns null when the name cannot be built or the file cannot be opened, which callers take as
// "no such file". The caller closes the file it gets.
FILE* OpenBeside(const char* path, const char* ext) {
    File_Name given;
    File_Name side;
    if (given.set(path) != 0 || side.replace_ext(given, ext) != 0 || side.path() == nullptr)
        return nullptr;
    return side.open("r");
}

// The name is copied to the heap and released to the Symbol as a raw pointer, so the caller's
// string may go away afterwards.
Symbol* NewSymbol(const std::string& name, SymbolValue* value) {
    return value != nullptr ? new Symbol(Text::DupString(name.c_str()).release(), 1, value)
                            : new Symbol(Text::DupString(name.c_str()).release(), 1);
}

// Each call adds a new type to the global table, even when an equal one is already there.
SymbolType* NewType(SymbolTable& global, uint32_t kind, const char* name, int32_t size) {
    auto* type = new SymbolType(kind);
    type->m_name = name;
    type->m_size = size;
    global.AddType(type);
    return type;
}

// A folder of its own for the preprocessor's output, so that no other run's file is ever read.
std::string MakeTempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; without this test dir.back() would be called on an empty
    // string.
    std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    if (dir.back() != '/')
        dir += '/';
    std::random_device device;
    uint32_t seed = device();
    // A name that is already taken makes the creation fail, and the next attempt derives another
    // one from the seed. A missing parent folder cannot be cured by a new name, so it ends the
    // loop early. An empty result means that no folder was made.
    for (int32_t attempt = 0; attempt < 100; ++attempt) {
        seed = seed * 1664525u + 1013904223u;
        char name[32];
        std::snprintf(name, sizeof name, "vrex_ausy_%08X", static_cast<unsigned>(seed));
        if (win::CreateDirectory((dir + name).c_str()))
            return dir + name;
        if (!win::DirectoryExists(dir.c_str()))
            break;
    }
    return {};
}

} // namespace

AusyDfiFileParser::AusyDfiFileParser(Code_Load_Target& target) : Top_File_Parser(target) {}

AusyDfiFileParser::~AusyDfiFileParser() {
    // Removing a directory works only when it is empty, which is why ReadMacroSymbols deletes each
    // output file after reading it.
    if (!m_tempFolder.empty())
        win::RemoveDirectory(m_tempFolder.c_str());
}

// Returns 0 on success and 1 on failure. The row count is set before anything can fail, so the
// caller has it in either case.
int32_t AusyDfiFileParser::ParseFile(const char* path, int32_t mode, int32_t& asmRowsPerLine) {
    asmRowsPerLine = 2;
    File_Name given;
    if (path == nullptr || given.set(path) != 0 || given.path() == nullptr)
        return 1;
    FILE* file = given.open("r");
    if (file == nullptr)
        return 1;
    int32_t result = 1;
    // Probing reads the whole file into a local image and drops it; the target is left untouched.
    if (mode == PROBE) {
        std::vector<uint8_t> image;
        result = ReadExecutable(file, image) ? 0 : 1;
    } else {
        result = Load(file, given.path());
    }
    std::fclose(file);
    return result;
}

// Each line is one word of exactly sixteen non-blank characters, so an empty line fails the file.
// Blanks may group the digits: "0100 1010 1111 1100" becomes 0x4AFC, stored as the bytes 0x4A and
// 0xFC.
bool AusyDfiFileParser::ReadExecutable(FILE* file, std::vector<uint8_t>& image) {
    image.clear();
    std::string line;
    while (ReadTextLine(file, line)) {
        uint16_t word = 0;
        size_t digits = 0;
        for (char c : line) {
            if (IsBlank(c))
                continue;
            if (++digits > kWordDigits)
                return false;
            word = static_cast<uint16_t>((word << 1) | (c == '1' ? 1 : 0));
        }
        if (digits != kWordDigits || image.size() / 2 >= kMaxWords)
            return false;
        // The high byte goes first, giving a big-endian image whose index is the byte address.
        image.push_back(static_cast<uint8_t>(word >> 8));
        image.push_back(static_cast<uint8_t>(word));
    }
    // A file without any word is not accepted as a program.
    return !image.empty();
}

int32_t AusyDfiFileParser::Load(FILE* file, const char* path) {
    m_symbols = &Target().GetSymbolTables();
    File_Name given;
    File_Name companionName;
    given.set(path);
    companionName.replace_ext(given, "asm");
    FILE* companion = companionName.path() != nullptr ? companionName.open("r") : nullptr;
    // A missing companion only costs the debug information: a warning is shown and the code is
    // still loaded.
    if (companion == nullptr) {
        const char* other = companionName.path() != nullptr ? companionName.path() : "";
        // The format and both paths together are at least as long as the finished message, as each
        // "%s" is replaced by its path. The resize then cuts the text to the length snprintf
        // reports.
        std::string text(std::strlen(kNoCompanion) + std::strlen(path) + std::strlen(other), '\0');
        text.resize(static_cast<size_t>(std::snprintf(text.data(), text.size() + 1, kNoCompanion, path, other)));
        TheScreen().Warning(text.c_str(), "");
    }

    std::vector<uint8_t> image;
    const bool loaded = ReadExecutable(file, image);
    if (loaded) {
        // Flagged only now: a file that fails leaves the loaded program's flags as they were.
        for (size_t a = 0; a < image.size(); a += 2)
            Target().SetWordFlags(static_cast<uint32_t>(a), true, false, false);
        Target().AddCodeBlock(image.data(), static_cast<int32_t>(image.size()), LOAD_SPACE_PROGRAM, 0,
                              LOAD_KIND_OPCODES);
        // The line map has to come first, because the two calls after it walk the file tables it
        // creates.
        if (companion != nullptr) {
            ReadLineMap(companion);
            FindLabels();
            ReadMacroSymbols();
        }
        // The tables and their paths as they stand before a fix-up renames any of them.
        std::vector<std::pair<SymbolTable*, std::string>> tables;
        for (int32_t i = 0; i < m_symbols->CountTables(); ++i) {
            const SymbolTable* table = m_symbols->FileTable(i);
            if (table->GetFileName() != nullptr)
                tables.emplace_back(const_cast<SymbolTable*>(table), table->GetFileName());
        }
        // The fix-up of a path is applied before its state machine file, so that lines are looked
        // up in the renumbered map. Both files are found through the saved path, which still holds
        // after ApplyFixups has renamed the table.
        for (const auto& [table, tablePath] : tables) {
            if (FILE* fixups = OpenBeside(tablePath.c_str(), "Spd816SmFixup")) {
                ApplyFixups(fixups);
                std::fclose(fixups);
            }
            if (FILE* states = OpenBeside(tablePath.c_str(), "SmDebug")) {
                ApplyStateMachine(states);
                std::fclose(states);
            }
        }
    }
    if (companion != nullptr)
        std::fclose(companion);
    Target().SetFileType(kFileType);
    return loaded ? 0 : 1;
}

void AusyDfiFileParser::ReadLineMap(FILE* companion) {
    std::string line;
    while (ReadTextLine(companion, line)) {
        line = TrimRight(line);
        int64_t word = 0;
        int64_t sourceLine = 0;
        const size_t star = line.size() > 7 ? line.find('*', 7) : std::string::npos;
        // A line without its word number, its "*" or a line number is no mapping.
        if (line.size() < 5 || !Decimal(line.substr(1, 4), word) || word < 1 || star == std::string::npos ||
            !Decimal(line.substr(star + 1, 4), sourceLine) || sourceLine < 1)
            continue;
        // The length test guards substr, which throws when its start lies beyond the end of the
        // string.
        const std::string file = star + 6 <= line.size() ? line.substr(star + 6) : std::string();
        if (file.empty())
            continue;
        SymbolTable* table = m_symbols->FindTable(file.c_str());
        if (table == nullptr)
            table = m_symbols->AddTable(file.c_str());
        // Words are counted from 1 and take two bytes each, so word 1 is address 0 and word 3 is
        // address 4.
        if (table != nullptr)
            table->AddLine(static_cast<uint32_t>(sourceLine), static_cast<uint32_t>((word - 1) * 2), -1, false);
    }
}

// Looks at the source text of every mapped line for a name followed by a colon, with blanks
// allowed around the name. "  loop :" yields the label loop at the address the line map gives for
// that line. Lines that produced no code have no record, so a label standing alone on such a line
// is not found here.
void AusyDfiFileParser::FindLabels() {
    SymbolTable& global = *m_symbols->GetGlobalTable();
    for (int32_t i = 0; i < m_symbols->CountTables(); ++i) {
        const SymbolTable* table = m_symbols->FileTable(i);
        Flat_Static_File source;
        // A source that cannot be read is skipped and the remaining tables are still searched.
        if (table->GetFileName() == nullptr || source.read(table->GetFileName()) != 0 || source.line_count() < 1)
            continue;
        for (int32_t n = 0; n < table->CountLines(); ++n) {
            uint32_t lineNumber = 0;
            uint32_t address = 0;
            if (!table->GetLineByIndex(n, lineNumber, address) || lineNumber < 1)
                continue;
            // Line numbers start at 1 in the table and at 0 in the source, hence the test for a
            // number below 1 above.
            const char* text = source.get_line(static_cast<int32_t>(lineNumber - 1));
            size_t at = 0;
            // Stops the scan at the end of the line or at the length limit, whichever comes first;
            // each loop below asks it before reading a character.
            const auto ends = [&](size_t i) {
                return i >= kLabelLineChars || text[i] == '\0' || text[i] == '\n' || text[i] == '\r';
            };
            while (!ends(at) && (text[at] == ' ' || text[at] == '\t'))
                ++at;
            const size_t start = at;
            while (!ends(at) && (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '_'))
                ++at;
            const std::string name(text + start, at - start);
            while (!ends(at) && (text[at] == ' ' || text[at] == '\t'))
                ++at;
            // A name without its colon is an instruction or something else, not a label.
            if (name.empty() || ends(at) || text[at] != ':')
                continue;
            Symbol* label = NewSymbol(name, nullptr);
            label->m_location = static_cast<int32_t>(address);
            label->m_isAbsolute = 1;
            label->m_type = NewType(global, KIND_LABEL, "label", 4);
            global.AddSymbol(label);
        }
    }
}

// Runs the external preprocessor once per source that has lines and turns the definitions it
// writes into global symbols. It returns quietly when the program is not installed, so macros are
// an optional extra.
void AusyDfiFileParser::ReadMacroSymbols() {
    File_Name running;
    if (Target().GetProgramPath(running) != 0)
        return;
    File_Name program;
    program.combine(running, "ZELT_cpp.exe");
    // The Windows name first, then the program as installed here.
    std::string found = program.path() != nullptr ? program.path() : "";
    if (found.empty() || !program.exists()) {
        File_Name bare;
        // The four characters dropped are ".exe"; the length test makes sure that something is
        // left of the name.
        if (found.size() <= 4 || bare.set(found.substr(0, found.size() - 4).c_str()) != 0 || !bare.exists())
            return;
        found = bare.path();
    }
    for (int32_t i = 0; i < m_symbols->CountTables(); ++i) {
        const SymbolTable* table = m_symbols->FileTable(i);
        if (table->HasNoLines() || table->GetFileName() == nullptr)
            continue;
        // The folder is made at the first source that needs it and kept for the others until the
        // destructor runs.
        if (m_tempFolder.empty())
            m_tempFolder = MakeTempFolder();
        if (m_tempFolder.empty())
            return;
        const std::string output = m_tempFolder + "/" + kOutputName;
        if (!RunPreprocessor(found, output, table->GetFileName()))
            continue;
        File_Name outputName;
        outputName.set(output.c_str());
        if (FILE* definitions = outputName.open("r")) {
            ReadDefinitions(definitions);
            std::fclose(definitions);
            win::DeleteFile(output.c_str());
        }
    }
}

// True means only that the child was started and has ended, not that it succeeded. The caller
// finds out by opening the output file, which is missing if nothing was written.
bool AusyDfiFileParser::RunPreprocessor(const std::string& program, const std::string& output,
                                        const char* source) {
    // A file of an earlier table that the child did not replace must not be read for this one.
    win::DeleteFile(output.c_str());
    ChildProcess child;
    child.setArguments({program, "-macroOnly", "-mode=AUSY", "-verb=0", "-out=" + output, source});
    if (child.runPiped(false) != 0)
        return false;
    char piece[kOutputPiece];
    for (;;) {
        // The state is taken before the pipe is drained. Output written just before the child
        // ended is therefore still read in this pass, whereas the opposite order could leave some
        // behind. Draining also keeps the child from blocking on a full pipe.
        const bool ended = child.checkProcess(0) != 0;
        while (child.getOutput(piece, sizeof piece) > 0) {
        }
        if (ended)
            return true;
        win::Sleep(10);
    }
}

// Takes lines of the form name=value; and passes over those without both marks. "LIMIT=40h;" is 64
// and becomes a constant, while "PORT=10;" is below the limit and becomes an address symbol at
// byte 20.
void AusyDfiFileParser::ReadDefinitions(FILE* file) {
    SymbolTable& global = *m_symbols->GetGlobalTable();
    std::string line;
    while (ReadTextLine(file, line)) {
        const size_t equals = line.find('=');
        const size_t semicolon = equals == std::string::npos ? std::string::npos : line.find(';', equals + 1);
        if (semicolon == std::string::npos)
            continue;
        const std::string name = line.substr(0, equals);
        std::string value = Trim(line.substr(equals + 1, semicolon - equals - 1));
        int64_t number = -1;
        if (!value.empty()) {
            const bool hex = value.back() == 'h' || value.back() == 'H';
            if (hex)
                value.pop_back();
            // Hexadecimal letters without the suffix are no number of this form.
            const char* digits = hex ? "0123456789abcdefABCDEF" : "0123456789";
            // With ten digits at most, strtoull cannot overflow in either base.
            if (value.empty() || value.size() > 10 || value.find_first_not_of(digits) != std::string::npos)
                continue;
            number = static_cast<int64_t>(std::strtoull(value.c_str(), nullptr, hex ? 16 : 10));
            // Both the constant and the location are stored as 32-bit signed values, so larger
            // numbers are left out.
            if (number > INT32_MAX)
                continue;
        }
        SymbolType* type = NewType(global, KIND_UINT16, "uint16", 2);
        Symbol* symbol = nullptr;
        if (number >= kFirstConstant) {
            symbol = NewSymbol(name, new SymbolValue(KIND_UINT16, static_cast<int32_t>(number)));
            symbol->m_isConstant = 1;
        } else {
            symbol = NewSymbol(name, nullptr);
            // The number counts words here, and doubling it gives the byte address used by the
            // other symbols.
            symbol->m_location = static_cast<int32_t>(number * 2);
            symbol->m_isAbsolute = 1;
        }
        symbol->m_type = type;
        global.AddSymbol(symbol);
    }
}

// The first line gives the new file name and then the present one; each later line describes a
// region by its second and third fields, the start line and the line count. Tables with the
// present name are renamed, and their line numbers are mapped back to the file before its
// expansion.
void AusyDfiFileParser::ApplyFixups(FILE* file) {
    std::string line;
    if (!ReadTextLine(file, line))
        return;
    // Splitting at the line end characters as well keeps them out of the second name, which is
    // compared exactly below.
    const std::vector<std::string> head = SplitAt(line, ",\r\n");
    if (head.size() < 2 || head[0].empty() || head[1].empty())
        return;
    struct Region {
        int64_t start;
        int64_t count;
    };
    std::vector<Region> regions;
    while (ReadTextLine(file, line)) {
        const std::vector<std::string> fields = SplitAt(line, ",");
        Region r{};
        // A region of no lines has no place to map onto.
        if (fields.size() >= 3 && Decimal(fields[1], r.start) && Decimal(fields[2], r.count) && r.count >= 1)
            regions.push_back(r);
    }
    for (int32_t i = 0; i < m_symbols->CountTables(); ++i) {
        auto* table = const_cast<SymbolTable*>(m_symbols->FileTable(i));
        if (table->GetFileName() == nullptr || head[1] != table->GetFileName())
            continue;
        table->SetFileName(Text::DupString(head[0].c_str()).release());
        // Renumbered records may change their order: the map is rebuilt from them.
        struct Record {
            uint32_t line;
            uint32_t address;
            int16_t column;
            bool entry;
        };
        std::vector<Record> records;
        // The records are copied out first because ClearLines empties the lists being walked. The
        // entry flag travels along so that each record returns to its own list.
        for (bool entry : {false, true})
            for (const LineRecord* r = table->GetLineListHead(entry); r != nullptr; r = r->m_next)
                records.push_back({r->m_line, r->m_address, r->m_column, entry});
        table->ClearLines();
        for (Record& record : records) {
            // Entry records keep their line numbers; only the ordinary ones are renumbered.
            if (!record.entry) {
                int64_t l = record.line;
                for (const Region& region : regions) {
                    if (l <= region.start)
                        break;
                    if (l < region.start + region.count) {
                        l = region.start;
                        break;
                    }
                    l -= region.count - 1;
                }
                record.line = static_cast<uint32_t>(l);
            }
            table->AddLine(record.line, record.address, record.column, record.entry);
        }
    }
}

// The first line names the state machine and each later one pairs a state with a source line. The
// state's symbol gives the start of an address range, and the source line gives its end.
void AusyDfiFileParser::ApplyStateMachine(FILE* file) {
    std::string line;
    if (!ReadTextLine(file, line))
        return;
    StateMachineDebugTable* machine = m_symbols->GetStateMachineTable(TrimRight(line).c_str());
    if (machine == nullptr)
        return;
    while (ReadTextLine(file, line)) {
        const size_t comma = line.find(',');
        int64_t sourceLine = 0;
        if (comma == std::string::npos || !Decimal(line.substr(comma + 1), sourceLine))
            continue;
        // States are looked up among the global symbols, where FindLabels and ReadMacroSymbols put
        // theirs; an unknown state is skipped.
        const Symbol* state = m_symbols->FindGlobalByName(Trim(line.substr(0, comma)).c_str());
        if (state == nullptr)
            continue;
        const uint32_t location = static_cast<uint32_t>(state->m_location);
        for (int32_t i = 0; i < m_symbols->CountTables(); ++i) {
            const SymbolTable* table = m_symbols->FileTable(i);
            // The table is chosen by whether the state's address falls between its lowest and
            // highest line addresses. Only the first match is used, even if the source line has no
            // address there.
            if (location < table->LowestLineAddress(false) || location > table->HighestLineAddress(false))
                continue;
            // There is room for every line record of the table, and the extra element keeps the
            // buffer from being empty.
            std::vector<uint32_t> addresses(static_cast<size_t>(table->CountLines()) + 1);
            const int32_t n = table->LineToAddresses(static_cast<uint32_t>(sourceLine), addresses.data(),
                                                     static_cast<int32_t>(addresses.size()), false);
            // A source line may have several addresses; the last one returned closes the range.
            if (n > 0)
                machine->AddRange(state->m_name, location, addresses[static_cast<size_t>(n - 1)]);
            break;
        }
    }
}
