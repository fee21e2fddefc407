/*
 * Turns a constant table variable into a small eTPU function: a jump on the top byte of p,
 * followed by one instruction per element that loads the element into a and returns.
 * WriteConstantTableFunction collects the entries, forms the name, then writes the debug
 * directives, the labels of the dispatch table, the jump and the entries, in that order. The
 * entries must follow the jump directly and by rising index, because the jump adds the index to an
 * address. The checks of the table's size and of its name come before the first output, so a table
 * refused there writes nothing but its message.
 */
#include "toolchain/cc/codegen/Constant_Table_Function.h"

#include <cstring>

#include "common/Text.h"
#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "engine/debuginfo/SymbolValue.h"
#include "engine/etpu/ETpuTables.h"
#include "toolchain/cc/codegen/IntermediateNodeCodeGenAction.h"
#include "toolchain/cc/frontend/Cc_Debug_Directives.h"
#include "toolchain/cc/frontend/Cc_Messages.h"

namespace codegen {

namespace {

constexpr const char* kSuffix = "_CONSTANT_TABLE";
constexpr int32_t kFunctionClass = 101;
constexpr int32_t kBlockClass = 100;
constexpr int32_t kDispatchTableKind = 11;
constexpr int32_t kLevelLimit = 64;

const SymbolType* Skip(const SymbolType* type) {
    return SymbolType::SkipTypedefs(type);
}

// Elements over every array level, and the size of one.
void Shape(const Symbol* table, int64_t& elements, int32_t& stride) {
    elements = 1;
    stride = 3;
    const SymbolType* t = Skip(table->m_type);
    for (int32_t n = 0; t && t->m_kind == KIND_ARRAY && n < kLevelLimit; ++n) {
        // A length of zero or less counts as one element; int24 t[2][3] gives 6 elements with a
        // stride of 3.
        elements *= t->m_length > 0 ? t->m_length : 1;
        // Capping after each level keeps the next product within 64 bits, as 2^31 times a 32-bit
        // length stays below 2^63. The capped count is still far above the table limit, so such a
        // table is refused all the same.
        if (elements > (int64_t{1} << 31))
            elements = int64_t{1} << 31;
        t = Skip(t->m_baseType);
    }
    if (t && t->m_size > 0)
        stride = t->m_size;
}

} // namespace

std::string ConstantTableFunctionName(const Symbol* table, const Symbol* function) {
    const char* name = table && table->m_name ? table->m_name : "";
    if (!function || !function->m_name)
        return std::string(name) + kSuffix;
    char mangled[IntermediateNodeCodeGenAction::LABEL_SIZE];
    // The empty string tells the caller that the names could not be joined. The suffix is added
    // after this check and does not count against the label size.
    if (Text::MangleName(function->m_name, name, mangled, sizeof mangled) != 0 || mangled[0] == '\0')
        return std::string();
    return std::string(mangled) + kSuffix;
}

bool CollectConstantTable(const Symbol* table, uint32_t (&entries)[CONSTANT_TABLE_LIMIT], int32_t& count) {
    std::memset(entries, 0, sizeof entries);
    int64_t elements = 0;
    int32_t stride = 3;
    Shape(table, elements, stride);
    // A short initialiser is padded with 0 entries: an index within the array always reaches an entry.
    int64_t highest = elements;
    bool fits = elements <= CONSTANT_TABLE_LIMIT;
    for (const SymbolValue* v = table->m_initialValues; v; v = v->m_next) {
        // The byte offset in the initialiser becomes an index: with a stride of 3, offset 9 is
        // element 3. A value without a location goes to element 0.
        const int64_t position = v->m_hasLocation ? int64_t{v->m_location[1]} / stride : 0;
        if (position + 1 > highest)
            highest = position + 1;
        // Past the limit nothing is stored, but the loop goes on, so that the count in the message
        // covers the highest element.
        if (position >= CONSTANT_TABLE_LIMIT) {
            fits = false;
            continue;
        }
        // The entry loads the element's 24-bit pattern: a negative element is a valid int24 too.
        entries[position] = v->m_word & 0xFFFFFFu;
    }
    count = static_cast<int32_t>(highest > INT32_MAX ? INT32_MAX : highest);
    return fits;
}

void WriteConstantTableFunction(IntermediateNodeCodeGenAction& g, const Cc_File_Ref* file, Symbol* table,
                                const Symbol* function) {
    const int32_t line = table->m_declarationLine;
    uint32_t entries[CONSTANT_TABLE_LIMIT];
    int32_t count = 0;
    if (!CollectConstantTable(table, entries, count)) {
        g.ReportAt(992, file, line, CC_SEV_ERROR, cc_text::CONSTANT_TABLE_TOO_LARGE, static_cast<int>(count));
        return;
    }
    const std::string name = ConstantTableFunctionName(table, function);
    if (name.empty()) {
        // The name is empty only after a failed join with the function's name, so function and its
        // name are not null here.
        g.ReportAt(200, file, line, CC_SEV_ERROR, cc_text::LOCAL_LABEL_TOO_LONG,
                   static_cast<int>(std::strlen(function->m_name) + std::strlen(table->m_name)));
        return;
    }
    Object_Out& out = g.Out();

    // 1. The function symbol: a function returning int24.
    SymbolType result(KIND_SINT24);
    result.m_size = 3;
    SymbolType type(KIND_FUNCTION);
    type.m_baseType = &result;
    Symbol symbol;
    symbol.m_name = name.c_str();
    symbol.m_type = &type;
    symbol.m_declarationLine = line;
    cc::WriteSymbolDirectives(g.Helper(), &symbol, nullptr, out.File(), false);
    // Name and type point at locals of this function; the symbol gives them up before it is
    // destroyed.
    symbol.m_name = nullptr;
    symbol.m_type = nullptr;

    // 2. Function and block start.
    const std::string block = name + "_SCOPEBLOCK";
    out.Printf(".def; .bf; .scl %d; .tag %s; .endef;\n", kFunctionClass, name.c_str());
    g.DefineLabel(name.c_str());
    out.Printf(".def; .bb; .scl %d; .tag %s; .endef;\n", kBlockClass, block.c_str());

    // 3. and 4. The dispatch table's labels.
    // The entry labels hold the name twice: their buffer is sized for it, so none comes out empty.
    std::vector<std::string> labels(static_cast<size_t>(count));
    std::vector<char> label(2 * name.size() + 32);
    for (int32_t i = 0; i < count; ++i) {
        Text::MangleJumpTable(name.c_str(), name.c_str(), i, label.data(), label.size());
        labels[static_cast<size_t>(i)] = label.data();
    }
    out.Printf(".dtstart %s, %s, %d;\n", name.c_str(), name.c_str(), kDispatchTableKind);
    for (int32_t i = 0; i < count; ++i)
        out.Printf("\t.dtdst %s, %d;\n", labels[static_cast<size_t>(i)].c_str(), static_cast<int>(i));
    out.Write(".dtendlabels;\n");

    // 5. The dispatch: the next address is this one plus p[31..24].
    auto fail = [&](const char* format) {
        g.ReportAt(500, file, line, CC_SEV_ERROR, format, g.builderError1.c_str(), g.builderError2.c_str());
    };
    // The byte of p is added unscaled, so value 0 reaches the first entry and value 5 the sixth.
    // Eight bits select among 256 entries, the value of CONSTANT_TABLE_LIMIT.
    if (BuildDispatchJump(g.instruction, g.Texts(), false) != 0)
        fail("\n%s %s\n");
    else
        g.WriteInstruction();

    // 6. One entry per element: a takes the element and the function returns.
    for (int32_t i = 0; i < count; ++i) {
        g.DefineLabel(labels[static_cast<size_t>(i)].c_str());
        g.instruction.Reset();
        g.Texts().ClearErrors();
        // All four fields share one opcode, since the dispatch counts one instruction per entry.
        // The flush keeps the instruction behind it, the next element's entry, from running before
        // the return takes effect.
        if (AddField(g.instruction, EIV_ABD_A, g.Texts()) != 0 ||
            SetImmediateValue(g.instruction, entries[i], g.Texts()) != 0 ||
            AddField(g.instruction, EIV_RTN_RETURN, g.Texts()) != 0 ||
            AddField(g.instruction, EIV_FLS_FLUSH, g.Texts()) != 0) {
            fail("\n%s %s\n");
            return;
        }
        if (EmitOpcode(g.Texts(), g.instruction) != 0) {
            fail("Could not fit requested operation into a single opcode: \n%s %s\n");
            continue;
        }
        g.WriteInstruction();
    }

    // 7. Block and function end.
    out.Printf(".def; .eb; .scl %d; .tag %s; .stackUsage %d; .scratchpadUsage %d; .endef;\n", kBlockClass,
               block.c_str(), 0, 0);
    out.Printf(".def; .ef; .scl %d; .tag %s; .endef;\n", kFunctionClass, name.c_str());
    out.Write(".breakable;\n");
    out.Write("\n");
}

} // namespace codegen
