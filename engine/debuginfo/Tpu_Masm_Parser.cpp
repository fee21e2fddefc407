/*
 * Loads TPU microcode from the list file that an assembler wrote next to a .asc or .uc source.
 * ParseFile checks the path and target and opens the .lst, Load finds the assembler version and
 * the start of the body, and ReadBody sends lines starting with '+' to OpcodeLine and lines
 * starting with '$' to SourceLine. The two work in step: SourceLine keeps the include depth and
 * the stack of symbol tables, and OpcodeLine records its line numbers in the table on top. After
 * the load, CheckTpuType compares the code found with the configured memory size.
 */
#include "engine/debuginfo/Tpu_Masm_Parser.h"

#include "common/File_Name.h"
#include "common/Screen.h"
#include "common/Target_Type.h"
#include "common/Text.h"
#include "engine/debuginfo/Code_Load_Target.h"
#include "engine/debuginfo/SymbolTable.h"
#include "engine/debuginfo/SymbolTableManager.h"
#include "engine/debuginfo/Text_Lines.h"

#include <cctype>
#include <climits>
#include <cstring>

namespace {

// An assembler version recognised by its text anywhere in the first line of the list. The revision
// is printed with two digits, so 4 and 1 appear as 4.01 and 3 and 10 as 3.10.
struct Banner {
    const char* text;
    int32_t version;
    int32_t revision;
};
constexpr const char kRefusedBanner[] = "TPU Micro Assembler - Revision 0.2d";
constexpr Banner kBanners[] = {
    {"TPUMASM Micro Assembler - Revision 3.1 (Beta)", 3, 10},
    {"TPUMASM Micro Assembler - Revision 3.33 (Beta)", 3, 33},
    {"TPUMASM Micro Assembler - Revision 4.01", 4, 1},
    {"TPUMASM Micro Assembler - Revision 4.03", 4, 3},
    {"TPU MASM 4.04 (ESS release)", 4, 4},
    {"TPU MASM 5.0", 5, 0},
};

constexpr const char kRefusedWarning[] =
    "A TPUASM version 0.2 list file (.LST) has been encountered. This assembler version(s) is not "
    "supported by the RUZ Odizuvazi. Please Update your TPU assembler to freeware version 3.1, 3.33, or "
    "4.01 Or purchase an assembler from Freescale, Inc.  Sorry.";
constexpr const char kNoVersion[] = "Could not read version information for file  \"%s\".\nThe problem is "
                                    "either an unsupported assembler version\nOr a corrupted .LST file.\n";
constexpr const char kDefaultVersion[] = "\nAttempting to read source code file using default version ...";
constexpr const char kMultiple[] =
    "Multiple TPU micro-instructions have been found on a single line\nof TPU source code.\nAlthough this "
    "is correctly supported by the RUZ Odizuvazi, A bug in the Freescale\nTPU Assembler will make the "
    "micro-instruction appear at the incorrect\nline of source code.\n";
constexpr const char kBadType[] =
    "Auto TPU-type detection failure:Error encountered parsing .lst file bad %type directive.";
constexpr const char kUnknownDevice[] = "Auto TPU-type detection failure:\r\n";
constexpr const char kUnknownDeviceDetail[] =
    "Error encountered parsing .lst file, Unknown device type in directive (ex.: %type tpu2,512.)";
constexpr const char kNoSubTypes[] = "Unable to perform auto-calculation of TPU type because the active target "
                                     "does not support TPU sub types.\nIs the code being loaded into a TPU?";
constexpr const char kBeyond[] = "An opcode was found beyond the maximum expected. The default is TPU1, 512 "
                                 "instructions. Therefore, the %type is being set to TPU2, 2048 which is the "
                                 "maximum. ";
constexpr const char kFromDirective[] =
    "The TPU's type and size had been taken from a %type directive within the TPU source microcode";
constexpr const char kFromDefault[] = "The TPU's type and size had been taken from the default, TPU2, 2048 , "
                                      "because no valid %type directive was encountered in the .LST file.";

// The words at or below this byte address carry attribute flags.
constexpr uint32_t kLastFlaggedWord = 0x1FFC;
// The configuration set when code lies beyond the configured size: type 2 with 8192 bytes, which
// is 2048 instructions of 4 bytes. Its last word starts at 8188, the same address as
// kLastFlaggedWord.
constexpr int32_t kFallbackType = 2;
constexpr int32_t kFallbackSize = 8192;
// Where the version is searched, and the line after which the body begins.
constexpr int32_t kBannerLine = 1;
constexpr int32_t kBodyLine = 3;
constexpr int32_t kLastVersionLine = 9;

bool IsBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The offset just past the first n tokens (the line's length when it has fewer).
size_t AfterTokens(const std::string& line, int32_t n) {
    size_t i = 0;
    // Blanks before a token are skipped but those after the last one are not: for "$ 1  mov" and n
    // = 2 the result is 3, just behind the 1.
    for (int32_t t = 0; t < n && i < line.size(); ++t) {
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        while (i < line.size() && !IsBlank(line[i]))
            ++i;
    }
    return i;
}

std::string TextFrom(const std::string& line, size_t at) {
    while (at < line.size() && IsBlank(line[at]))
        ++at;
    // The offset must not exceed the length, or substr throws; at the length itself the result is
    // empty.
    return line.substr(at);
}

// A token of decimal digits only, as a number; false when it has any other character or overflows.
bool Decimal(const std::string& token, int32_t& value) {
    if (token.empty())
        return false;
    // The 64-bit accumulator lets the limit be tested after each digit before anything can wrap,
    // so 2147483648 is refused and value stays untouched.
    int64_t v = 0;
    for (char c : token) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
        if (v > INT32_MAX)
            return false;
    }
    value = static_cast<int32_t>(v);
    return true;
}

// Reads exactly count hex digits at a fixed column, in either letter case; "01F" gives 31. A
// failure at a bad digit leaves a partial number in value, so the caller must drop it.
bool Hex(const std::string& line, size_t at, size_t count, uint32_t& value) {
    if (line.size() < at + count)
        return false;
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        const char c = line[i];
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        value = value * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c))
                                                       ? c - '0'
                                                       : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    return true;
}

// The fields of "%type <device>,<size>" as the directive's scan reads them: the keyword, up to four
// characters of device, and the size after the comma. How many fields were read.
int32_t ScanType(const std::string& text, std::string& device, int64_t& size) {
    // The scan starts behind the five characters of "%type", which the caller has already matched.
    // "%type tpu2,512." gives the device tpu2, the size 512 and the result 3; the final dot is
    // ignored. With "tpu20,512" the device stops after four characters, the next one is not a
    // comma, and the result is 2.
    size_t i = 5;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    const size_t start = i;
    while (i < text.size() && i - start < 4 && !IsBlank(text[i]))
        ++i;
    if (i == start)
        return 1;
    device = text.substr(start, i - start);
    if (i >= text.size() || text[i] != ',')
        return 2;
    ++i;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
        return 2;
    size = 0;
    // The cap keeps the next multiplication by ten within 64 bits. A capped size is still far
    // above what TypeDirective accepts, so it is refused there.
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        size = std::min<int64_t>(size * 10 + (text[i] - '0'), INT64_MAX / 100);
    if (negative)
        size = -size;
    return 3;
}

} // namespace

Tpu_Masm_Parser::Tpu_Masm_Parser(Code_Load_Target& target) : Top_File_Parser(target) {}

int32_t Tpu_Masm_Parser::ParseFile(const char* path, int32_t mode, int32_t& asmRowsPerLine) {
    asmRowsPerLine = 1;
    File_Name given;
    if (path == nullptr || given.set(path) != 0 || given.path() == nullptr ||
        (!HasExtensionNoCase(given, "asc") && !HasExtensionNoCase(given, "uc")))
        return 1;
    // A probe goes by the extension alone; the target type and the list file are first looked at
    // when loading.
    if (mode == PROBE)
        return 0;
    const int32_t type = Target().GetTargetType();
    if (!IsTpuOrETpuTarget(type))
        return 1;
    File_Name source;
    // The absolute path becomes the base against which TableFor resolves the names of included
    // files.
    AbsolutePath(given, source);
    File_Name listFile;
    if (listFile.replace_ext(source, "lst") != 0 || listFile.path() == nullptr)
        return 1;
    FILE* file = listFile.open("r");
    if (file == nullptr) {
        TheScreen().Error("Unable to open symbol list file:\n", listFile.path());
        return 1;
    }
    const int32_t result = Load(file, source, listFile);
    std::fclose(file);
    // Load gives -1 for a refused assembler, 1 when the list ends before its body and 0 after
    // reading the body. Just the refusal skips the type check and the file type text.
    if (result < 0)
        return 1;
    // ETPU_SIM and ETPU_TB skip the check of code against the TPU memory size; TPU_SIM and
    // ETPU_DBG go through it.
    if (type != target_type::ETPU_SIM && type != target_type::ETPU_TB)
        CheckTpuType();
    char text[64];
    std::snprintf(text, sizeof text, "TPUMASM version %d.%02d", m_version, m_revision);
    Target().SetFileType(text);
    return result;
}

int32_t Tpu_Masm_Parser::Load(FILE* file, const File_Name& source, const File_Name& listFile) {
    Target().NewSymbolTables();
    // The pointer is fetched after NewSymbolTables because TableFor searches and extends these
    // tables during the whole load.
    m_symbols = &Target().GetSymbolTables();
    m_mainSource = source.path();
    m_version = 0;
    m_revision = 0;
    m_typeSeen = false;
    m_lastLine = 0;

    std::string line;
    for (int32_t number = 1; ReadTextLine(file, line); ++number) {
        if (number == kBodyLine && line.find(kRefusedBanner) != std::string::npos) {
            TheScreen().Warning(kRefusedWarning, "");
            return -1;
        }
        if (number == kBannerLine) {
            for (const Banner& banner : kBanners) {
                if (line.find(banner.text) != std::string::npos) {
                    m_version = banner.version;
                    m_revision = banner.revision;
                    break;
                }
            }
        }
        const bool known = m_version != 0 || m_revision != 0;
        if (!known && number == kLastVersionLine) {
            // The "%s" in the format is replaced by the path, so the sum of both lengths is two
            // more than needed. The resize then cuts the text to what snprintf wrote.
            std::string text(std::strlen(kNoVersion) + std::strlen(listFile.path()), '\0');
            text.resize(static_cast<size_t>(
                std::snprintf(text.data(), text.size() + 1, kNoVersion, listFile.path())));
            TheScreen().Error(text.c_str(), kDefaultVersion);
            m_version = 3;
            m_revision = 33;
            // With the default version the body is read from the first line again, since opcodes
            // may already have stood among the lines searched. Header lines do no harm there
            // unless they start with '+' or '$'.
            std::rewind(file);
        } else if (!known || number != kBodyLine) {
            continue;
        }
        // Memory is initialised just before the body is read, so a list that is refused or too
        // short does not get this far.
        Target().InitMemory();
        ReadBody(file);
        return 0;
    }
    return 1;
}

void Tpu_Masm_Parser::ReadBody(FILE* file) {
    m_depth = 0;
    // The bottom of the stack is the main source's table and belongs to depth 0; SourceLine does
    // not remove it, so back() is valid for each opcode.
    m_tables.assign(1, TableFor(m_mainSource));
    std::string line;
    while (ReadTextLine(file, line)) {
        if (line.empty())
            continue;
        if (line[0] == '+')
            OpcodeLine(line);
        else if (line[0] == '$')
            SourceLine(line);
    }
}

void Tpu_Masm_Parser::OpcodeLine(const std::string& line) {
    uint32_t word = 0;
    uint32_t opcode = 0;
    // Counting columns from 0, the word number stands in columns 2 to 4 and the opcode in columns
    // 6 to 13. A line without hex digits there is skipped.
    if (!Hex(line, 2, 3, word) || !Hex(line, 6, 8, opcode))
        return;
    const std::vector<std::string> tokens = SplitTokens(line);
    int32_t sourceLine = 0;
    // Nothing behind the second token means a further instruction of the same source line, so it
    // takes the line number of the last instruction that had one. That is 0 when there was none,
    // and the word then counts as having no line.
    if (TextFrom(line, AfterTokens(line, 2)).empty()) {
        TheScreen().Warning(kMultiple, "");
        sourceLine = m_lastLine;
    } else if (int32_t third = 0; tokens.size() > 2 && Decimal(tokens[2], third) && third > 0) {
        // In the main source the third token is the line number. Inside an include the third must
        // still be a positive number, but the line within the included file is the fourth.
        if (m_depth == 0)
            sourceLine = third;
        else if (int32_t fourth = 0; tokens.size() > 3 && Decimal(tokens[3], fourth))
            sourceLine = fourth;
    }
    // The list counts 4-byte words while the target takes byte addresses: word 01F lands at 0x7C.
    // Three hex digits reach up to 0x3FFC, beyond the range that carries flags.
    const uint32_t address = word * 4;
    const bool hasLine = sourceLine > 0;
    if (hasLine) {
        m_lastLine = sourceLine;
        SymbolTable* table = m_tables.back();
        if (table == nullptr || table->AddLine(static_cast<uint32_t>(sourceLine), address, -1, false) == 0)
            TheScreen().InternalError("Unable to add a line number entry", "");
    }
    // The most significant byte goes to the lowest address, whatever the byte order of the host:
    // 0x12345678 is stored as 12 34 56 78.
    const uint8_t bytes[4] = {static_cast<uint8_t>(opcode >> 24), static_cast<uint8_t>(opcode >> 16),
                              static_cast<uint8_t>(opcode >> 8), static_cast<uint8_t>(opcode)};
    Target().AddCodeBlock(bytes, 4, LOAD_SPACE_PROGRAM, address, hasLine ? LOAD_KIND_OPCODES : LOAD_KIND_ENTRIES);
    if (address > kLastFlaggedWord)
        return;
    // A word with a source line is flagged at its own address; one without is loaded as an entry,
    // and both of its 16-bit halves are flagged.
    if (hasLine) {
        Target().SetWordFlags(address, true, false, false);
    } else {
        Target().SetWordFlags(address, false, false, true);
        Target().SetWordFlags(address + 2, false, false, true);
    }
}

void Tpu_Masm_Parser::SourceLine(const std::string& line) {
    const std::vector<std::string> tokens = SplitTokens(line);
    int32_t level = 0;
    // The second token is compared with the include depth below; a line where it is missing, zero
    // or not a decimal number is ignored.
    if (tokens.size() < 2 || !Decimal(tokens[1], level) || level == 0)
        return;
    size_t textAt = AfterTokens(line, 2);
    // Inside an include a further non-zero number may stand before the source text and must be
    // skipped, or the directives behind it would not be recognised.
    if (int32_t number = 0; m_depth > 0 && tokens.size() > 2 && Decimal(tokens[2], number) && number != 0)
        textAt = AfterTokens(line, 3);
    const std::string text = TextFrom(line, textAt);
    if (!m_typeSeen && Text::StartsWithNoCase(text.c_str(), "%type"))
        TypeDirective(text);
    // A line of another level ends the include sections down to its own; it then goes on in the
    // section it ends in.
    while (m_depth > 0 && level != m_depth) {
        // The stack has one table for depth 0 and one for each include down to MAX_INCLUDE_DEPTH,
        // so deeper levels have none to remove. From depth 2, a line of level 1 ends one include,
        // while a line of level 7 ends both and returns to the main source.
        if (static_cast<size_t>(m_depth) < m_tables.size())
            m_tables.pop_back();
        --m_depth;
    }
    if (!Text::StartsWithNoCase(text.c_str(), "%include"))
        return;
    // The name starts behind the eight characters of "%include" and ends at the first blank or
    // closing quote: "%include 'std.uc'." gives std.uc.
    std::string name = TextFrom(text, 8);
    name = name.substr(0, AfterTokens(name, 1));
    if (!name.empty() && name[0] == '\'')
        name.erase(0, 1);
    name = name.substr(0, name.find('\''));
    if (m_depth == INT32_MAX)
        return;
    // The depth is counted even beyond MAX_INCLUDE_DEPTH so that the levels of later lines still
    // match. Opcodes from there are recorded in the deepest table on the stack.
    ++m_depth;
    if (m_depth <= MAX_INCLUDE_DEPTH)
        m_tables.push_back(TableFor(name));
}

void Tpu_Masm_Parser::TypeDirective(const std::string& text) {
    std::string device;
    int64_t size = 0;
    if (ScanType(text, device, size) < 3) {
        TheScreen().Error(kBadType, "");
        return;
    }
    // Set as soon as the fields could be read, even if the device or size is refused below, so
    // later directives are ignored. After a malformed directive the flag stays clear and the next
    // one is tried.
    m_typeSeen = true;
    int32_t tpu = 0;
    for (int32_t n = 1; n <= 3; ++n) {
        const char name[] = {'t', 'p', 'u', static_cast<char>('0' + n), '\0'};
        if (Text::CompareNoCase(device.c_str(), name) == 0)
            tpu = n;
    }
    if (tpu == 0) {
        TheScreen().Error(kUnknownDevice, kUnknownDeviceDetail);
        return;
    }
    // A size the code memory cannot have is no size at all.
    if (size <= 0 || size > INT32_MAX / 4) {
        TheScreen().Error(kBadType, "");
        return;
    }
    // The directive counts instructions of 4 bytes, so "%type tpu2,512." configures type 2 with
    // 2048 bytes. The limit above keeps this product within 32 bits.
    Target().SetMemoryConfig(tpu, static_cast<int32_t>(size * 4));
}

void Tpu_Masm_Parser::CheckTpuType() {
    int32_t type = 0;
    int32_t size = 0;
    if (Target().GetMemoryConfig(type, size) != 0) {
        TheScreen().Warning(kNoSubTypes, "");
        return;
    }
    int64_t highest = -1;
    // The scan goes upward and keeps the last hit, so highest ends as the top executable address,
    // or -1 when there is none.
    for (uint32_t a = 0; a <= kLastFlaggedWord; a += 4)
        if (Target().IsWordExecutable(a))
            highest = a;
    // The word's last byte must lie within the size.
    if (highest >= 0 && highest + 4 > size) {
        TheScreen().Error(kBeyond, m_typeSeen ? kFromDirective : kFromDefault);
        Target().SetMemoryConfig(kFallbackType, kFallbackSize);
    }
}

SymbolTable* Tpu_Masm_Parser::TableFor(const std::string& name) {
    File_Name main;
    File_Name given;
    File_Name full;
    main.set(m_mainSource.c_str());
    given.set(name.c_str());
    // Include names are resolved against the main source, even for an include inside another
    // include. If no path results, the name is used as it stands.
    full.make_absolute(main, given);
    const char* path = full.path() != nullptr ? full.path() : name.c_str();
    for (int32_t i = 0; i < m_symbols->CountTables(); ++i) {
        const char* table = m_symbols->FileTable(i)->GetFileName();
        // An existing table is reused, so a file included twice, or spelled in another letter
        // case, collects its lines in one table.
        if (table != nullptr && Text::CompareNoCase(table, path) == 0)
            return const_cast<SymbolTable*>(m_symbols->FileTable(i));
    }
    return m_symbols->AddTable(path);
}
