#include "toolchain/cc/frontend/Cc_Pragmas.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolTable.h"
#include "toolchain/cc/frontend/Cc_Node_Access.h"
#include "toolchain/cc/frontend/Cc_Scanner.h"
#include "toolchain/cc/frontend/CodeGenerator.h"
#include "toolchain/cc/frontend/IntermediateNode.h"
#include "toolchain/cc/frontend/ParseHelper.h"

namespace cc {

// Linear search by exact, case-sensitive name. The result is an index into etpuFunctions, which
// EtpuFunctionPragma uses to replace an entry in place, or -1 when the name is new.
int32_t Cc_Pragma_State::FindEtpuFunction(const std::string& name) const {
    for (size_t i = 0; i < etpuFunctions.size(); ++i)
        if (etpuFunctions[i].name == name)
            return static_cast<int32_t>(i);
    return -1;
}

namespace {

using cc::Current;
using cc::Here;

// Applies separately to the name and the value of export_autodef_macro, counted after escaping.
// The error text in AutodefMacroPragma spells out the same number, so the two must change
// together.
constexpr size_t kMaxEscapedValue = 4093;
// Limits class plus function name without the decoration. Mangled adds 10 characters ("_",
// "_OV613E_" and "_"), so the longest result is 2046.
constexpr size_t kMaxMangledParts = 2036;

// The attribute makes the compiler check the arguments against the format, which is the second
// parameter, with the values starting at the third.
void Write(ParseHelper& helper, const char* format, ...) __attribute__((format(printf, 2, 3)));

void Write(ParseHelper& helper, const char* format, ...) {
    FILE* object = helper.ObjectFile();
    if (!object)
        return;
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(object, format, arguments);
    va_end(arguments);
}

// Ties the directive that follows to the current source line, so it has to be written before that
// directive.
void WriteLine(ParseHelper& helper) {
    Write(helper, ".line %d;\n", Current(helper).line);
}

bool StartsWith(const char* text, const char* word) {
    return std::strncmp(text, word, std::strlen(word)) == 0;
}

bool Contains(const char* text, const char* word) {
    return std::strstr(text, word) != nullptr;
}

// Splits "class::function"; false when the name has no "::".
bool SplitScoped(const std::string& name, std::string& cls, std::string& function) {
    // The first "::" decides: "A::B::C" gives "A" and "B::C".
    const size_t at = name.find("::");
    if (at == std::string::npos)
        return false;
    cls = name.substr(0, at);
    function = name.substr(at + 2);
    return true;
}

// "_class_OV613E_function_", or empty when the parts are too long for the linker's name buffer.
std::string Mangled(const std::string& name) {
    std::string cls;
    std::string function;
    if (!SplitScoped(name, cls, function))
        return name;
    // Example: "Motor::Init" has parts of 5 and 4 characters and becomes "_Motor_OV613E_Init_". A
    // name without "::" has already been returned unchanged.
    if (cls.size() + function.size() > kMaxMangledParts)
        return {};
    return "_" + cls + "_OV613E_" + function + "_";
}

// A whole-text match of a scanf format whose last conversion is %n.
template <class... T> bool Matches(const char* text, const char* format, T*... values) {
    // sscanf stores into end only if it gets as far as the final %n, so -1 means that something
    // before it failed. Its return value would not do, because literal text after the last
    // conversion, such as "rams", is not counted there. On failure the earlier outputs may already
    // have been overwritten.
    int end = -1;
    std::sscanf(text, format, values..., &end);
    return end >= 0;
}

// A scoped name is written as two operands, class and function, not in the mangled form:
// "Motor::Init" with 40 steps and 8 rams ends in "Motor, Init, 40, 8;".
void WctlPragma(ParseHelper& helper, const char* directive, const char* name, int steps, int rams) {
    WriteLine(helper);
    std::string cls;
    std::string function;
    if (SplitScoped(name, cls, function))
        Write(helper, ".%s %s, %s, %d, %d;\n", directive, cls.c_str(), function.c_str(), steps, rams);
    else
        Write(helper, ".%s %s, %d, %d;\n", directive, name, steps, rams);
}

// The unit word of a size pragma: 4 for words, 1 for bytes, 0 for anything else (reported).
int32_t SizeUnit(ParseHelper& helper, const char* unit) {
    if (std::strcmp(unit, "word") == 0 || std::strcmp(unit, "words") == 0)
        return 4;
    if (std::strcmp(unit, "byte") == 0 || std::strcmp(unit, "bytes") == 0)
        return 1;
    helper.ReportMessage(971, nullptr, CC_SEV_ERROR, 0,
                         "verify_memory_size size type must be 'bytes' or 'words'");
    return 0;
}

// The format must convert a name, a size and a unit in that order, with widths that fit the two
// buffers (1023 and 31), and end in %n. The size is written in bytes: since %i also takes
// hexadecimal, "0x10 words" gives 16 * 4 = 64.
bool SizePragma(ParseHelper& helper, const char* text, const char* format, const char* directive,
                bool mangle) {
    char name[1024];
    int size = 0;
    char unit[32];
    if (!Matches(text, format, name, &size, unit))
        return false;
    const int32_t factor = SizeUnit(helper, unit);
    // SizeUnit has already reported the bad unit. Returning true keeps the text from also being
    // reported as unrecognised.
    if (factor == 0)
        return true;
    WriteLine(helper);
    const std::string written = mangle ? Mangled(name) : std::string(name);
    Write(helper, ".%s %s, %d;\n", directive, written.c_str(), size * factor);
    return true;
}

// 1 when a holds, 0 when not; the operator compared without regard to case.
bool VersionHolds(const char* op, int major, int minor, char build) {
    const int ours[3] = {ParseHelper::VERSION_MAJOR, ParseHelper::VERSION_MINOR, ParseHelper::VERSION_BUILD};
    const int given[3] = {major, minor, static_cast<unsigned char>(build)};
    // Compares major, minor and build in turn and stops at the first difference: 2.10B against
    // 2.09C gives 1 from the minor number, and the build letters are not looked at.
    int order = 0; // ours against given
    for (int i = 0; i < 3 && order == 0; ++i)
        order = ours[i] < given[i] ? -1 : ours[i] > given[i] ? 1 : 0;
    // The second letter is read only if there is a first, so an empty operator stays an empty
    // string and matches none of the names below.
    char upper[3] = {static_cast<char>(std::toupper(static_cast<unsigned char>(op[0]))),
                     op[0] ? static_cast<char>(std::toupper(static_cast<unsigned char>(op[1]))) : '\0', '\0'};
    if (std::strcmp(upper, "GE") == 0)
        return order >= 0;
    if (std::strcmp(upper, "GT") == 0)
        return order > 0;
    if (std::strcmp(upper, "EQ") == 0)
        return order == 0;
    if (std::strcmp(upper, "LE") == 0)
        return order <= 0;
    if (std::strcmp(upper, "LT") == 0)
        return order < 0;
    // An unknown operator counts as a condition that does not hold, so VerifyVersionPragma then
    // reports the user's message.
    return false;
}

// False when the line does not have the whole form: it then goes on as an unrecognised pragma.
bool VerifyVersionPragma(ParseHelper& helper, const char* text) {
    char op[3] = {};
    int major = 0;
    char minor[2] = {};
    char build = 0;
    // Callers must have checked that the word occurs in the text; the result is used without a
    // null test.
    const char* at = std::strstr(text, "verify_version");
    if (!Matches(at, "verify_version%2s , \"%d.%c%c%c\" ,%n", op, &major, &minor[0], &minor[1], &build))
        return false;
    // The minor number needs exactly two digits, read as characters so that a leading zero is
    // required: '0' and '9' give 9, while "2.9B" does not fit.
    if (!std::isdigit(static_cast<unsigned char>(minor[0])) ||
        !std::isdigit(static_cast<unsigned char>(minor[1])))
        return false;
    // Scans the same text again with every conversion suppressed, only to learn where the message
    // starts, as Matches does not hand back its offset. The two formats must stay in step, or end
    // would no longer point just past the comma.
    int end = -1;
    std::sscanf(at, "verify_version%*2s , \"%*d.%*c%*c%*c\" ,%n", &end);
    const char* rest = at + end;
    // The message runs from the first quote to the last, so quotes inside it are kept. With no
    // quote, or just one, the form does not fit.
    const char* open = std::strchr(rest, '"');
    const char* close = std::strrchr(rest, '"');
    if (!open || close == open)
        return false;
    const std::string message(open + 1, close);
    if (!VersionHolds(op, major, (minor[0] - '0') * 10 + (minor[1] - '0'), build))
        helper.ReportMessage(970, nullptr, CC_SEV_ERROR, 0, "%s", message.c_str());
    return true;
}

// Appends to out without clearing it, so the caller passes an empty string. Characters other than
// the five handled here are copied unchanged.
void Escape(const std::string& in, std::string& out) {
    for (char c : in) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
}

// Newline is left out on purpose of the set, so a trailing one is not trimmed from a value and
// Escape writes it as \n.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The quoted pieces of a macro name, joined; false unless the text is nothing else.
bool QuotedName(const char* begin, const char* end, std::string& name) {
    // Reads up to end, not to a terminator. "ab" "cd" gives abcd, and a doubled quote inside a
    // piece stands for one quote, so "a""b" gives a"b. A backslash has no special meaning here.
    const char* p = begin;
    bool any = false;
    while (true) {
        while (p < end && IsBlank(*p))
            ++p;
        if (p == end)
            return any;
        if (*p != '"')
            return false;
        ++p;
        while (true) {
            // A piece still open at the end makes the whole name invalid. The name may then hold a
            // partial result, which the caller must not use.
            if (p == end)
                return false;
            if (*p == '"') {
                if (p + 1 < end && p[1] == '"') {
                    name += '"';
                    p += 2;
                    continue;
                }
                ++p;
                break;
            }
            name += *p++;
        }
        any = true;
    }
}

// False when the form does not fit (the text goes on to export_autodef_text).
bool AutodefMacroPragma(ParseHelper& helper, const char* text) {
    const char* word = std::strstr(text, "export_autodef_macro");
    const char* after = word + std::strlen("export_autodef_macro");
    // The first comma ends the name even inside quotes, so a name with a comma leaves QuotedName
    // with an open piece and the form does not fit.
    const char* comma = std::strchr(after, ',');
    if (!comma)
        return false;
    std::string name;
    if (!QuotedName(after, comma, name))
        return false;
    std::string value(comma + 1);
    // Only trailing blanks are removed; those after the comma remain part of the value. A value of
    // nothing but blanks becomes empty and is refused.
    while (!value.empty() && IsBlank(value.back()))
        value.pop_back();
    if (value.empty())
        return false;
    std::string escapedName;
    std::string escapedValue;
    Escape(name, escapedName);
    Escape(value, escapedValue);
    // Checked after escaping because each escaped character takes two places: 2047 quotes become
    // 4094 characters and are refused.
    if (escapedValue.size() > kMaxEscapedValue || escapedName.size() > kMaxEscapedValue) {
        helper.ReportMessage(
            110, nullptr, CC_SEV_ERROR, 0,
            "export_autodef_macro text longer than 4093 characters once escaped; it is ignored");
        return true;
    }
    WriteLine(helper);
    Write(helper, ".pragmaautodefmacro \"%s\" , \"%s\";\n", escapedName.c_str(), escapedValue.c_str());
    return true;
}

// Expects the word to be present, as HandlePragma has checked. The text between the outer quotes
// is written as it stands, without Escape.
bool AutodefTextPragma(ParseHelper& helper, const char* text) {
    const char* p = std::strstr(text, "export_autodef_text") + std::strlen("export_autodef_text");
    while (IsBlank(*p))
        ++p;
    if (*p != '"')
        return false;
    const char* last = p + std::strlen(p);
    while (last > p && IsBlank(last[-1]))
        --last;
    // The length test stops a lone quote from serving as both opening and closing quote, which
    // would give a negative length below. For "ab" last - p is 4 and the printed length is 2.
    if (last - p < 2 || last[-1] != '"')
        return false;
    WriteLine(helper);
    Write(helper, ".pragmaautodeftext \"%.*s\";\n", static_cast<int>(last - 1 - (p + 1)), p + 1);
    return true;
}

// The kind lets EtpuFunctionPragma accept the two optional words in either order while refusing
// two of the same kind.
enum Word_Kind { WORD_TYPE, WORD_ETPD, WORD_REJECTED };

// The second or third word of ETPU_function applied to the entry; its kind.
Word_Kind ApplyWord(const char* word, Cc_Etpu_Function& entry) {
    // "standard" sets tableType to 1 and "alternate" to 0. A word that is not recognised leaves
    // the entry untouched.
    if (std::strcmp(word, "standard") == 0 || std::strcmp(word, "alternate") == 0) {
        entry.tableType = word[0] == 's' ? 1 : 0;
        return WORD_TYPE;
    }
    if (std::strcmp(word, "etpd_input") == 0 || std::strcmp(word, "etpd_output") == 0) {
        entry.etpdMode = std::strcmp(word, "etpd_input") == 0 ? 1 : 2;
        return WORD_ETPD;
    }
    return WORD_REJECTED;
}

// Classifies a word on a throwaway entry, so the real one is not changed before the word is known
// to be acceptable.
Word_Kind KindOf(const char* word) {
    Cc_Etpu_Function scratch;
    return ApplyWord(word, scratch);
}

void MalformedWord(ParseHelper& helper, const char* word) {
    helper.ReportMessage(949, nullptr, CC_SEV_ERROR, 0,
                         "malformed #pragma ETPU_function found, with unknown text '%s'", word);
}

// Parses a name, up to two option words and an optional "@number", then adds or replaces the
// entry. For "ETPU_function Pwm, alternate @ 0x5;" the line becomes " Pwm  alternate " and the
// number " 0x5;", giving tableType 0 and functionNumber 5.
void EtpuFunctionPragma(ParseHelper& helper, const char* text) {
    std::string line(text + std::strlen("ETPU_function"));
    std::string number;
    bool numbered = false;
    if (const size_t at = line.find('@'); at != std::string::npos) {
        number = line.substr(at + 1);
        line.resize(at);
        numbered = true;
    }
    for (char& c : line)
        if (c == ',' || c == ';')
            c = ' ';
    char name[200] = {};
    char second[100] = {};
    char third[100] = {};
    char fourth[100] = {};
    const int words = std::sscanf(line.c_str(), "%199s %99s %99s %99s", name, second, third, fourth);
    if (words < 1) {
        helper.ReportMessage(943, nullptr, CC_SEV_ERROR, 0, "invalid eTPU function name specified");
        return;
    }
    if (words == 4) {
        MalformedWord(helper, fourth);
        return;
    }
    Cc_Pragma_State& state = helper.pragmas;
    const int32_t row = state.FindEtpuFunction(name);
    // The limit holds only for new names; a full table still accepts a redefinition, because that
    // replaces an existing row.
    if (row < 0 && state.etpuFunctions.size() >= static_cast<size_t>(ETPU_FUNCTION_LIMIT)) {
        helper.ReportMessage(955, nullptr, CC_SEV_ERROR, 0,
                             "more than 32 eTPU functions (entry tables) not allowed");
        return;
    }
    Cc_Etpu_Function entry;
    entry.name = name;
    if (words >= 2) {
        const Word_Kind kind = ApplyWord(second, entry);
        // A bad option word is reported, but parsing goes on and the entry is still recorded with
        // whatever was valid.
        if (kind == WORD_REJECTED)
            MalformedWord(helper, second);
        if (words >= 3) {
            // "standard alternate" is refused here, since both words are of the same kind and the
            // second would silently undo the first. "standard etpd_input" passes.
            const Word_Kind next = KindOf(third);
            if (next == WORD_REJECTED || next == kind)
                MalformedWord(helper, third);
            else
                ApplyWord(third, entry);
        }
    }
    if (numbered) {
        const char* p = number.c_str();
        while (IsBlank(*p))
            ++p;
        char* end = nullptr;
        // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal, so "010" is 8. Conversion
        // stops at the first other character, such as a closing ';'. If no digits are found or the
        // value is outside 0 to 31, functionNumber keeps its default.
        const long value = std::strtol(p, &end, 0);
        if (end == p)
            helper.ReportMessage(931, nullptr, CC_SEV_WARNING, 0,
                                 "@ found but no valid function number found");
        else if (value < 0 || value > 31)
            helper.ReportMessage(931, nullptr, CC_SEV_ERROR, 0, "invalid function number %d specified",
                                 static_cast<int>(value));
        else
            entry.functionNumber = static_cast<int32_t>(value);
    }
    if (row < 0) {
        state.etpuFunctions.push_back(entry);
        // Needed only for a new name; a redefinition goes past this point with its name already
        // inserted.
        helper.declaring.etpuFunctionNames.insert(entry.name);
        return;
    }
    Cc_Etpu_Function& previous = state.etpuFunctions[static_cast<size_t>(row)];
    if (previous.tableType != entry.tableType || previous.etpdMode != entry.etpdMode ||
        previous.functionNumber != entry.functionNumber)
        helper.ReportMessage(
            936, nullptr, CC_SEV_WARNING, 0,
            "previous ETPU_function definition found that does not match this one; overriding "
            "previous");
    // The whole entry is replaced, not merged: an option given earlier but left out this time
    // returns to its default.
    previous = entry;
}

struct Statement_Pragma {
    const char* word;
    const char* function;
};

// Each word is searched for anywhere in the text. No word here contains another, so the order of
// the rows does not matter; a new word that overlaps one of these would make it matter.
constexpr Statement_Pragma kStatementPragmas[] = {
    {"atomic_begin", "_AtomicBegin"},
    {"atomic_end", "_AtomicEnd"},
    {"optimization_boundary_all", "_OptimizationBoundaryAll"},
    {"optimization_disable_start", "_OptimizationDisableStart"},
    {"optimization_disable_end", "_OptimizationDisableEnd"},
};

// The library call in statement order, on the statement list of the function being compiled.
void AppendLibraryCall(ParseHelper& helper, const char* function, bool withCount, int count) {
    if (!helper.declaring.currentFunction) {
        helper.ReportMessage(112, nullptr, CC_SEV_WARNING, 0,
                             "this pragma must be used in a function scope (it is ignored)");
        return;
    }
    const Here here = Current(helper);
    const auto stamp = [&here](IntermediateNode* node) {
        node->SetSourceText(here.text);
        node->line = here.line;
        node->sourceFile = here.file;
        return node;
    };
    const int32_t id = helper.Generator().LookupLibraryFunction(function);
    IntermediateNode* call = stamp(helper.Nodes().New<IntermediateNode>(IN_FUNCTION_CALL, id));
    if (SymbolTable* global = helper.Symbols().GetGlobalTable())
        call->symbol = global->FindGlobal(function);
    call->SetLabelText(function);
    // Only wctl_loop_iterations passes a count; it becomes the call's single constant operand.
    if (withCount) {
        IntermediateNode* operand = stamp(helper.Nodes().New<IntermediateNode>(IN_CONST, RT_S24));
        operand->value = count;
        call->AddChild(operand);
    }
    // The finished tree is statement, sequence point, call and, if there is one, the count.
    // Pushing it on the list last puts the call after the statements already there.
    IntermediateNode* point = stamp(helper.Nodes().New<IntermediateNode>(IN_SEQUENCE_POINT, RT_VOID));
    point->AddChild(call);
    IntermediateNode* statement = stamp(helper.Nodes().New<IntermediateNode>(IN_STATEMENT));
    statement->AddChild(point);
    helper.declaring.function.statements.Push(statement);
}

} // namespace

int32_t HandlePragma(ParseHelper& helper, const char* line, bool fromScanner) {
    // A null line is treated as empty text, which fits no form and ends in the unrecognised
    // warning.
    const char* text = line ? line : "";
    while (IsBlank(*text))
        ++text;
    if (StartsWith(text, "#pragma")) {
        text += std::strlen("#pragma");
        while (IsBlank(*text))
            ++text;
    }

    if (Contains(text, "ETPU_function_group")) {
        helper.ReportMessage(
            941, nullptr, CC_SEV_WARNING, 0,
            "the ETPU_function_group #pragma is not supported; consider using ZELT enhanced mode "
            "classes to get similar functionality");
        return 0;
    }
    if (StartsWith(text, "ETPU_function")) {
        EtpuFunctionPragma(helper, text);
        return 0;
    }
    char name[1024];
    int steps = 0;
    int rams = 0;
    if (Matches(text, "verify_wctl %1023s %d steps %d rams%n", name, &steps, &rams)) {
        WctlPragma(helper, "verifyWCTL", name, steps, rams);
        return 0;
    }
    if (Matches(text, "force_wctl %1023s %d steps %d rams%n", name, &steps, &rams)) {
        WctlPragma(helper, "forceWCTL", name, steps, rams);
        return 0;
    }
    // Unlike the two WCTL forms above, this one writes the mangled name.
    if (Matches(text, "exclude_wctl %1023s%n", name)) {
        WriteLine(helper);
        Write(helper, ".excludeWCTL %s;\n", Mangled(name).c_str());
        return 0;
    }
    // Memory sizes keep the name as written, while code sizes use the mangled one.
    if (SizePragma(helper, text, "verify_memory_size %1023s %i %31s%n", "verifyMemSize", false) ||
        SizePragma(helper, text, "verify_code_size %1023s %i %31s%n", "verifyCodeSize", true))
        return 0;
    unsigned int code = 0;
    if (Matches(text, "disable_optimization %x%n", &code)) {
        int32_t id = -1;
        // A result other than 0 means the code is unknown. The id filled in here is what the
        // optimization table is switched by, while the directive carries the code the user wrote.
        if (Optimization_Table::LookupOptimizationId(static_cast<int32_t>(code), id) != 0) {
            helper.ReportMessage(
                111, nullptr, CC_SEV_WARNING, 0,
                "unknown optimization ID specified in #pragma disable_optimization; it is being "
                "ignored");
            return 0;
        }
        helper.pragmas.optimizations.DisableOptimization(id);
        Write(helper, ".optDisable 0x%X;\n", code);
        return 0;
    }
    if (Contains(text, "verify_version") && VerifyVersionPragma(helper, text))
        return 0;
    if (Matches(text, "same_channel_frame_base %1023s%n", name)) {
        // Names are appended as they come, without a check for duplicates, so a repeated name also
        // counts towards the limit.
        auto& names = helper.pragmas.sameChannelFrameBases;
        if (names.size() >= static_cast<size_t>(SAME_CHANNEL_FRAME_BASE_LIMIT))
            helper.ReportMessage(
                955, nullptr, CC_SEV_ERROR, 0,
                "more than 32 eTPU functions (entry tables) not allowed, thus there cannot be more "
                "than 32 same_channel_frame_base pragmas");
        else
            names.emplace_back(name);
        return 0;
    }
    // The space test keeps longer words such as "write_x" out, and the length test asks for at
    // least one character after the space: "write " has length 6 and is refused. The text from
    // offset 6 is passed on unchanged.
    if (StartsWith(text, "write") && std::isspace(static_cast<unsigned char>(text[5])) &&
        std::strlen(text) > 6) {
        WriteLine(helper);
        // The scanner hands the line without its end; the directive keeps one.
        Write(helper, ".pragmawrite %s\n", text + 6);
        return 0;
    }
    if (Contains(text, "export_autodef_macro") && AutodefMacroPragma(helper, text))
        return 0;
    if (Contains(text, "export_autodef_text") && AutodefTextPragma(helper, text))
        return 0;
    // Sets a flag rather than writing anything; the public form below clears it again.
    if (Contains(text, "private_static_channel_frame")) {
        helper.declaring.privateStaticFrame = true;
        return 0;
    }
    if (Contains(text, "public_static_channel_frame")) {
        helper.declaring.privateStaticFrame = false;
        return 0;
    }
    for (const Statement_Pragma& p : kStatementPragmas) {
        if (!Contains(text, p.word))
            continue;
        // Leaves before touching the statement list, because the call must take its place in
        // statement order.
        if (fromScanner)
            return 1;
        AppendLibraryCall(helper, p.function, false, 0);
        return 0;
    }
    int iterations = 0;
    if (Matches(text, "wctl_loop_iterations %i%n", &iterations)) {
        if (fromScanner)
            return 1;
        AppendLibraryCall(helper, "_WCTLLoopIteration", true, iterations);
        return 0;
    }
    helper.ReportMessage(110, nullptr, CC_SEV_WARNING, Current(helper).line + 1,
                         "unrecognized #pragma token sequence encountered (it is ignored)");
    return 0;
}

namespace {

// Adapter that lets code knowing only the Cc_Pragma_Handler interface reach HandlePragma with the
// right helper.
class Front_End_Pragmas : public Cc_Pragma_Handler {
public:
    explicit Front_End_Pragmas(ParseHelper& helper) : m_helper(helper) {}
    int32_t HandlePragma(const char* line, bool fromScanner) override {
        // The qualifier is required: inside the class the plain name finds this member, which
        // hides the free function.
        return cc::HandlePragma(m_helper, line, fromScanner);
    }

private:
    ParseHelper& m_helper;
};

} // namespace

// The caller owns the handler, but the handler keeps only a reference to the helper, which must
// therefore outlive it.
std::unique_ptr<Cc_Pragma_Handler> MakePragmaHandler(ParseHelper& helper) {
    return std::make_unique<Front_End_Pragmas>(helper);
}

} // namespace cc
