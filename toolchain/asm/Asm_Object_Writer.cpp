/*
 * Turns one parsed Asm_Object into the text of an object file. WriteEaoFile opens a sink, builds
 * an Object_Writer over it and calls Header, Debugging, Code and Entries in that order; their
 * output gathers in one text buffer, which Spill hands to the sink's stream piece by piece. Items
 * pass through Line before they are written: it keeps the file and line directives in step and is
 * also the point where the buffer may be emptied. A refused text or a failed write sets a flag,
 * and the flags decide at the end whether the sink is closed or discarded. Inconsistent input ends
 * the run through Fatal.
 */
#include "toolchain/asm/Asm_Object_Writer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/File_Name.h"
#include "common/Screen.h"
#include "common/Text.h"
#include "engine/etpu/ETpuTables.h"
#include "platform/win/Files.h"
#include "toolchain/asm/Asm_Messages.h"
#include "toolchain/asm/Asm_Object.h"
#include "toolchain/asm/BisonHelper.h"
#include "toolchain/asm/eao/Eao_Writer.h"
#include "toolchain/common/Tc_Object_Sink.h"

// The index of a row must equal its kind, which CheckObjectKindTable enforces. The row order is
// also the order in which Debugging writes the labels of a class. Code labels have debug off
// because they get their record in the code section, from TAG_CODE_LABEL.
const Asm_Object_Kind_Row g_vadezObjTable[9] = {
    {0, "MemberFunction", true, 0},
    {1, "CodeLabel", false, 0},
    {2, "P_U24Table", true, 0},
    {3, "A_U24Table", true, 0},
    {4, "SrU24Table", true, 0},
    {5, "DiobU24Table", true, 0},
    {6, "u32", true, 5},
    {7, "u24", true, 4},
    {8, "u8", true, 2},
};

// The loop runs over nine rows whatever the pointer refers to, so a table passed here must have at
// least nine.
int32_t FirstObjectKindOutOfOrder(const Asm_Object_Kind_Row* table) {
    for (int32_t i = 0; i < 9; ++i)
        if (table[i].kind != i)
            return i;
    return -1;
}

void CheckObjectKindTable(const Asm_Object_Kind_Row* table) {
    const int32_t row = FirstObjectKindOutOfOrder(table);
    if (row >= 0)
        TheScreen().FatalInternalError("Bad table, g_vadezObjTable[i].name", table[row].name);
}

// The returned reference is to the cached text and changes with the next call for a different
// path, so a caller must not hold it across calls.
const std::string& Asm_Line_Directives::PathText(const File_Name& file) {
    // Every opcode asks for its file, which seldom changes: the path work is done once per file.
    if (m_havePath && m_pathOf == file.path())
        return m_pathText;
    // With both paths absolute the result is relative to the working directory, or the absolute
    // path itself when make_relative gives a nonzero result. An empty file name leaves the path
    // empty, and WriteLineDirective then writes no file directive.
    File_Name cwd;
    cwd.set(m_cwd.c_str());
    File_Name path;
    if (file.is_absolute() && cwd.is_absolute()) {
        if (path.make_relative(cwd, file) != 0)
            path.copy(file);
    } else if (!file.is_empty()) {
        // A name that cannot be made relative this way keeps its name and extension and loses its
        // folder part. The working directory ends in a separator, so the two parts are simply
        // joined.
        char nameExt[File_Name::BUFFER_SIZE];
        file.get_name_ext(nameExt, sizeof nameExt);
        path.set((m_cwd + nameExt).c_str());
    }
    m_pathOf = file.path();
    m_pathText = path.path();
    m_havePath = true;
    return m_pathText;
}

// Writes a file directive when the path changed and then a line directive when the line changed or
// a new file was named. A path with a character the format cannot hold returns 1 before anything
// is written, so the text never ends in half a directive.
int32_t Asm_Line_Directives::WriteLineDirective(Eao_Writer& writer, const File_Name& file, int32_t line,
                                                bool force) {
    const std::string& text = PathText(file);
    if (force || text != m_lastFile) {
        if (!text.empty()) {
            if (!Eao_Writer::IsString(text) || text.find('"') != std::string::npos)
                return 1;
            writer.Raw("\n");
            writer.Write(EAO_FILE, {Eao_Value(text, EAO_STRING)});
            writer.Raw("\n\n");
            m_lastFile = text;
            m_fileJustWritten = true;
        }
    }
    if (!force && !m_fileJustWritten && line == m_lastLine)
        return 0;
    // For line -3 the flag m_fileJustWritten stays set. Header relies on this: it names the source
    // with -3, and the first real line after it is then written whatever its number.
    if (line != -3) {
        writer.Raw("\n");
        writer.Write(EAO_LINE, {line});
        writer.Raw("\n");
        m_lastLine = line;
        m_fileJustWritten = false;
    }
    return 0;
}

namespace {

constexpr int32_t kSclGlobal = 2;
constexpr int32_t kSclClassMember = 3;
constexpr int32_t kSclExternal = 5;
constexpr int32_t kSclCodeLabel = 6;
constexpr int32_t kSclBlock = 100;
constexpr int32_t kSclFunction = 101;
constexpr int32_t kSclFunctionScope = 200;
constexpr int32_t kSclClass = 201;
constexpr uint32_t kTypeClass = 0x80000006u;
constexpr uint32_t kTypeMimicFunction = 0x80000028u;
constexpr uint32_t kTypeFunctionScope = 0xEu;
// The highest PC an opcode may have. The parser advances its PC by 4 for each opcode, so 65532 is
// the last multiple of 4 that passes and 65536 is the first one refused.
constexpr int32_t kMaxAddress = 65535;

// Writes one object: the sections in order, each directive through the format's writer.
class Object_Writer {
public:
    // m_w appends to m_text and is built from it, so m_text must stay declared before m_w. The
    // reserve is 96 KiB for a spill size of 64 KiB: the buffer is emptied at the start of an item,
    // and the extra 32 KiB take the item that crosses the limit without a new allocation.
    Object_Writer(BisonHelper& helper, const Asm_Object& object, Tc_Object_Sink& sink, const std::string& cwd)
        : m_helper(helper), m_object(object), m_sink(sink), m_out(sink.Stream()), m_w(m_text), m_lines(cwd) {
        m_text.reserve(kSpillSize + kSpillSize / 2);
    }

    void Header(const File_Name& source, const std::string& cwd, bool keepDebug);
    void Debugging();
    void Code(int32_t& opcodeCount);
    void Entries();
    void Raw(std::string_view text) { m_w.Raw(text); }
    // False when a string of the format could not carry a text (reported) or a directive was refused.
    bool Carried() const { return m_carried; }
    // Writes what the buffer holds, with all of it or once it has grown past the spill size; false once a
    // write failed. A refused object is dropped, so nothing more of it is written.
    bool Spill(bool all);
    // True when 28693 was reported.
    bool TooManyOpcodes() const { return m_tooMany; }

private:
    // A large object goes out in pieces: every page it would take in memory costs a first touch.
    static constexpr size_t kSpillSize = 64 * 1024;

    // A fatal fault leaves no object: neither what this run wrote nor an older one under the name.
    [[noreturn]] void Fatal(const char* text, const char* detail) const;
    [[noreturn]] void FatalName(const char* format, const std::string& name) const;
    void Line(const std::string& file, int32_t line, bool force = false);
    // A refusal does not stop the writing. It clears m_carried, which nothing sets back to true,
    // and WriteEaoFile reads the flag once all sections have run.
    void Put(Eao_Form form, std::initializer_list<Eao_Value> values = {}) {
        if (m_w.Write(form, values.begin(), values.size()) != 0)
            m_carried = false;
    }
    // A string directive; a text with a double quote is refused with its own message.
    void PutString(Eao_Form form, std::initializer_list<Eao_Value> values);
    void Refuse(const std::string& text);
    std::string MangledLabel(const Asm_Label& label) const;
    bool SameFrameBase(const std::string& name) const;
    void Tag(const Asm_Tag& tag, int32_t& opcodeCount);
    // ".def; .ef; .scl 101; .tag <name>; .endef;" and its line end.
    void FunctionEnd(const std::string& tag) {
        Put(EAO_DEF_MARKER);
        Raw(" ");
        Put(EAO_EF);
        Raw(" ");
        Put(EAO_SCL, {kSclFunction});
        Raw(" ");
        Put(EAO_TAG, {tag});
        Raw(" ");
        Put(EAO_ENDEF);
        Raw("\n");
    }
    void Opcode(const Asm_Tag& tag, int32_t& opcodeCount);
    std::string ClassMember(const std::string& cls, const std::string& name) const;

    BisonHelper& m_helper;
    const Asm_Object& m_object;
    Tc_Object_Sink& m_sink;
    // Borrowed from the sink, which has to outlive the writer and closes the stream itself.
    FILE* m_out;
    bool m_writeFailed = false;
    std::string m_text;
    Eao_Writer m_w;
    Asm_Line_Directives m_lines;
    bool m_carried = true;
    bool m_tooMany = false;
    // The file text that m_file was last set from. Line compares against it so that runs of items
    // from one file do not rebuild the File_Name.
    std::string m_fileOf;
    File_Name m_file;
    std::string m_memberFunction; // the label of the open member function (kinds 13 and 14)
};

void Object_Writer::Refuse(const std::string& text) {
    m_helper.ReportMessage(ASM_ERROR, false, ASM_MSG_QUOTE_IN_STRING,
                           "The object file cannot carry a text holding a double quote: %s", text.c_str());
    m_carried = false;
}

// Values of kind EAO_STRING are searched for a double quote before the directive starts, so a
// refused text leaves nothing of the directive in the buffer. Other kinds of value go straight
// through to Put.
void Object_Writer::PutString(Eao_Form form, std::initializer_list<Eao_Value> values) {
    for (const Eao_Value& v : values)
        if (v.kind == EAO_STRING && v.text.find('"') != std::string::npos) {
            Refuse(v.text);
            return;
        }
    Put(form, values);
}

// After a refusal the buffer is thrown away and the result is still true, because the result
// speaks of write failures alone. A caller that wants to know whether the object is complete must
// ask Carried as well.
bool Object_Writer::Spill(bool all) {
    if (!m_carried || m_writeFailed) {
        m_text.clear();
        return !m_writeFailed;
    }
    if (!all && m_text.size() < kSpillSize)
        return true;
    // A short count from fwrite, such as on a full disk, marks the failure for good. Line ignores
    // the result of its own call, and the flag makes the last Spill(true) return false.
    m_writeFailed = std::fwrite(m_text.data(), 1, m_text.size(), m_out) != m_text.size();
    m_text.clear();
    return !m_writeFailed;
}

// The files are removed before the message, since FatalInternalError may not come back. The abort
// keeps the noreturn promise should it return.
void Object_Writer::Fatal(const char* text, const char* detail) const {
    m_sink.Discard();
    win::DeleteFile(m_sink.Path().c_str());
    TheScreen().FatalInternalError(text, detail);
    std::abort();
}

void Object_Writer::FatalName(const char* format, const std::string& name) const {
    // The 64 extra characters have to hold the fixed part of the format and the final zero. A
    // longer format would be cut short by snprintf, not written past the end.
    std::string text(name.size() + 64, '\0');
    std::snprintf(text.data(), text.size(), format, name.c_str());
    Fatal(text.c_str(), "");
}

// Every item starts with its position: no directive is half written there, so the buffer may spill.
void Object_Writer::Line(const std::string& file, int32_t line, bool force) {
    Spill(false);
    if (m_fileOf != file || m_file.is_empty()) {
        m_file.set(file.c_str());
        m_fileOf = file;
    }
    // A path that cannot be written fails again at the next item, because m_lastFile is not
    // updated. Testing m_carried keeps the report to one message.
    if (m_lines.WriteLineDirective(m_w, m_file, line, force) != 0 && m_carried)
        Refuse(m_file.path());
}

void Object_Writer::Header(const File_Name& source, const std::string& cwd, bool keepDebug) {
    if (m_lines.WriteLineDirective(m_w, source, -3, false) != 0)
        Refuse(source.path());
    Put(EAO_PRODUCER, {"ZELT_asm"});
    Raw("\n");
    // ASM_BUILD is a single char with no terminating zero, so it is passed as a view of length 1.
    Put(EAO_VERSION, {ASM_VERSION_MAJOR, ASM_VERSION_MINOR, std::string_view(&ASM_BUILD, 1)});
    Raw("\n");
    if (m_helper.target == 1 || m_helper.target == 2)
        Put(EAO_TARGET, {m_helper.target == 1 ? "ETPU1" : "ETPU2"});
    else
        Raw(".target Unknown???;");
    Raw("\n");
    PutString(EAO_COMPDIR, {Eao_Value(cwd, EAO_STRING)});
    Raw("\n");
    if (!keepDebug) {
        Put(EAO_STRIP_DEBUG_INFO);
        Raw("\n");
    }
    // Switches that are on leave no trace in the object; a directive stands for one that is off.
    // Ids above 17 have no directive, so switching one of them off is fatal.
    for (int32_t i = 0; i < kOptimizationCount; ++i) {
        if (m_object.optEnabled[static_cast<size_t>(i)])
            continue;
        if (i > 17)
            Fatal("Bad optimization ID", "");
        Put(EAO_OPT_DISABLE, {kOptimizationDefinitions[static_cast<size_t>(i)].optCode});
        Raw("\n");
    }
}

std::string Object_Writer::MangledLabel(const Asm_Label& label) const {
    if (label.name.size() >= 1023)
        FatalName("Label too Long: %s\n", label.name);
    // A label of the global class, or a run with mangling off, keeps its plain name. Otherwise the
    // length is tested before the mangling: class and label may have 1014 characters together, so
    // 500 and 514 pass while 500 and 515 are fatal.
    if (label.cls == Asm_Parse_Context::GLOBAL_CLASS || !m_helper.mangle)
        return label.name;
    if (label.cls.size() + label.name.size() > 1014)
        FatalName("Class & Label too Long: %s\n", label.name);
    char buffer[2100];
    Text::MangleName(label.cls.c_str(), label.name.c_str(), buffer, sizeof buffer);
    return buffer;
}

void Object_Writer::Debugging() {
    Raw("\n//===========================  Debugging Information  ==========================\n");
    // Goes from the newest class down to the global one, which stands first in the vector. The
    // index is unsigned, so the test and the decrement share one expression: it stops after index
    // 0 without wrapping inside the body.
    for (size_t c = m_object.classes.size(); c-- > 0;) {
        const Asm_Class& cls = m_object.classes[c];
        const bool global = cls.name == Asm_Parse_Context::GLOBAL_CLASS;
        bool any = false;
        for (const Asm_Object_Kind_Row& kind : g_vadezObjTable) {
            if (!kind.debug)
                continue;
            for (const Asm_Label& label : m_object.labels) {
                if (label.cls != cls.name || label.kind != kind.kind)
                    continue;
                Line(label.file, label.line);
                // The record of a class is written in front of its first debug label and takes
                // that label's position. A class without such labels gets no record, and the
                // global class never has one.
                if (!any && !global) {
                    Put(EAO_DEF, {cls.name});
                    Raw(" ");
                    Put(EAO_SCL, {kSclClass});
                    Raw(" ");
                    Put(EAO_TYPE, {kTypeClass});
                    Raw(" ");
                    Put(EAO_ENDEF);
                    Raw("\n");
                }
                any = true;
                Put(EAO_DEF, {MangledLabel(label)});
                // An external label is defined elsewhere and so has no value to write. Its storage
                // class differs too: a global label gets 5 when external and 2 otherwise, while a
                // class member gets 3 either way.
                if (!label.external) {
                    Raw(" ");
                    Put(EAO_VAL, {label.value});
                }
                Raw(" ");
                Put(EAO_SCL, {global ? (label.external ? kSclExternal : kSclGlobal) : kSclClassMember});
                Raw(" ");
                Put(EAO_TYPE, {kind.debugType});
                Raw(" ");
                if (!global) {
                    Put(EAO_ETPUCLASS, {cls.name});
                    Raw(" ");
                }
                if (label.isVolatile) {
                    Put(EAO_VOLATILE, {1});
                    Raw(" ");
                }
                if (label.engine) {
                    Put(EAO_ENGINE);
                    Raw(" ");
                }
                Put(EAO_ENDEF);
                Raw("\n");
            }
        }
        if (any)
            Raw("\n");
    }
}

bool Object_Writer::SameFrameBase(const std::string& name) const {
    for (const std::string& n : m_object.sameChannelFrameBase)
        if (n == name)
            return true;
    return false;
}

// A name of a class member as label references name it: mangled unless the class is the global one.
std::string Object_Writer::ClassMember(const std::string& cls, const std::string& name) const {
    if (cls.empty() || cls == Asm_Parse_Context::GLOBAL_CLASS)
        return name;
    if (cls.size() + name.size() > 1014)
        FatalName("Class & Label too Long: %s\n", name);
    char buffer[2100];
    Text::MangleName(cls.c_str(), name.c_str(), buffer, sizeof buffer);
    return buffer;
}

void Object_Writer::Code(int32_t& opcodeCount) {
    Raw("\n//===========================  Code  ===========================================\n\n");
    for (const Asm_Tag& tag : m_object.tags)
        Tag(tag, opcodeCount);
}

void Object_Writer::Opcode(const Asm_Tag& tag, int32_t& opcodeCount) {
    // The tag holds an index into the opcode store and not the opcode itself. An index outside the
    // store means that the parse's collections disagree, which is fatal.
    if (tag.opcode < 0 || static_cast<size_t>(tag.opcode) >= m_object.opcodes.size())
        Fatal("Opcode tag without its opcode", "WriteEaoFile()");
    const Asm_Code_Tag& op = m_object.opcodes[static_cast<size_t>(tag.opcode)];
    // A forced opcode is written as its bare word. Otherwise the block text that the parser made
    // with WriteOpcodeBlock goes out unchanged.
    if (op.forced) {
        Put(EAO_OPFORCEOPCODE, {op.word});
        Raw("\n");
    } else {
        Raw(op.block.str());
        Raw("\n");
    }
    // A negative format means that the source forced none; the parser stores -1 for that.
    if (op.format >= 0) {
        if (op.format >= kETpuFormatCount)
            Fatal("Invalid format passed to ETpuTables::LookupFormatStrMini();", "");
        Put(EAO_OPFORCEFORMAT, {TheETpuTables().LookupFormatStr(op.format)});
        Raw("\n");
    }
    if (op.breakable) {
        Put(EAO_BREAKABLE);
        Raw("\n");
    }
    ++opcodeCount;
}

void Object_Writer::Tag(const Asm_Tag& tag, int32_t& opcodeCount) {
    const Asm_Tag_Detail& detail = tag.Detail();
    // An opcode beyond the code space is reported and still written. The flag makes WriteEaoFile
    // return 1 at the end.
    if (tag.kind == TAG_OPCODE && (tag.pc < 0 || tag.pc > kMaxAddress)) {
        m_helper.ReportMessage(ASM_ERROR, false, ASM_MSG_TOO_MANY_OPCODES,
                               "Maximum # of eTPU opcodes exceeded");
        m_tooMany = true;
    }
    // An opcode tag takes its file from the stored opcode, other tags from their detail. The index
    // is tested here as well because this runs before Opcode checks it.
    const std::string& file =
        tag.kind == TAG_OPCODE && tag.opcode >= 0 && static_cast<size_t>(tag.opcode) < m_object.opcodes.size()
            ? m_object.opcodes[static_cast<size_t>(tag.opcode)].file.str()
            : detail.file.str();
    Line(file, tag.line);
    char name[64];
    switch (tag.kind) {
    case TAG_ATOMIC_BEGIN:
        Raw("\n");
        Put(EAO_REGION, {"atomic", "UnusedAtomicStr"});
        Raw("\n");
        break;
    case TAG_ATOMIC_END:
        Raw("\n");
        Put(EAO_ENDREGION, {"UnusedAtomicStr"});
        Raw("\n");
        break;
    case TAG_OPT_DISABLE_BEGIN:
        Raw("\n");
        Put(EAO_OPT_DIS_START);
        Raw("\n");
        break;
    case TAG_OPT_DISABLE_END:
        Raw("\n");
        Put(EAO_OPT_DIS_END);
        Raw("\n");
        break;
    case TAG_INLINE_ASM_BEGIN:
        Raw("\n");
        Put(EAO_INLINE_ASM_START);
        Raw("\n");
        // The position is forced out again after the start marker, even when neither file nor line
        // has changed since the last directive.
        Line(file, tag.line, true);
        break;
    case TAG_INLINE_ASM_END:
        Raw("\n");
        Put(EAO_INLINE_ASM_END);
        Raw("\n\n");
        break;
    case TAG_COHERENT_BEGIN:
        std::snprintf(name, sizeof name, "coherentRam_0x%X", static_cast<unsigned>(tag.pc));
        Raw("\n");
        Put(EAO_REGION, {"coherentRam", name});
        Raw("\n");
        break;
    // Opcodes are 4 apart, so a region opened at PC 0x40 is closed by a tag with PC 0x48, and
    // subtracting 8 gives coherentRam_0x40 again. Begin and end must produce the same text.
    case TAG_COHERENT_END:
        // The region spans two opcodes: its name is that of its first one.
        std::snprintf(name, sizeof name, "coherentRam_0x%X", static_cast<unsigned>(tag.pc - 8));
        Raw("\n");
        Put(EAO_ENDREGION, {name});
        Raw("\n");
        break;
    case TAG_OPT_VERIFY_BEGIN:
        Put(EAO_OPT_VERIFY_BEGIN);
        Raw("\n");
        break;
    case TAG_OPT_VERIFY_END:
        Put(EAO_OPT_VERIFY_END, {detail.n1, detail.n2});
        Raw("\n");
        break;
    // Opens four nested records: the function, its begin marker, its scope and the block inside
    // it. TAG_MIMIC_END closes the block first and then the function, and both build the block's
    // tag by adding _SCOPEBLOCK to the label, so the suffix has to change in both places together.
    case TAG_MIMIC_BEGIN: {
        if (detail.label.empty())
            Fatal("Function end tag missing valid label", "");
        const std::string& f = detail.label;
        Raw("\n//=================================================\n"
            "//========== START Mimicked 'C' Function ==========\n");
        Put(EAO_DEF, {f});
        Raw(" ");
        Put(EAO_VAL, {0xFFFFFFFFu});
        Raw(" ");
        Put(EAO_SCL, {kSclGlobal});
        Raw(" ");
        // A nonzero n1 selects the next type number: 0x80000029 in place of 0x80000028.
        Put(EAO_TYPE, {kTypeMimicFunction + (detail.n1 != 0 ? 1u : 0u)});
        Raw(" ");
        Put(EAO_ENDEF);
        Raw("\n");
        Put(EAO_DEF_MARKER);
        Raw(" ");
        Put(EAO_BF);
        Raw(" ");
        Put(EAO_SCL, {kSclFunction});
        Raw(" ");
        Put(EAO_TAG, {f});
        Raw(" ");
        if (SameFrameBase(f)) {
            Put(EAO_SAME_CHAN_FRAME_BASE);
            Raw(" ");
        }
        Raw(" ");
        Put(EAO_ENDEF);
        Raw("\n");
        Put(EAO_DEF, {f});
        Raw(" ");
        Put(EAO_VAL, {0xFFFFFFFFu});
        Raw(" ");
        Put(EAO_SCL, {kSclFunctionScope});
        Raw(" ");
        Put(EAO_TYPE, {kTypeFunctionScope});
        Raw(" ");
        Put(EAO_ENDEF);
        Raw("\n");
        Put(EAO_DEF_MARKER);
        Raw(" ");
        Put(EAO_BB);
        Raw(" ");
        Put(EAO_SCL, {kSclBlock});
        Raw(" ");
        Put(EAO_TAG, {f + "_SCOPEBLOCK"});
        Raw(" ");
        Put(EAO_ENDEF);
        Raw("\n");
        break;
    }
    case TAG_MIMIC_END: {
        if (detail.label.empty())
            Fatal("Mimic C Function End missing name", "");
        const std::string& f = detail.label;
        Put(EAO_DEF_MARKER);
        Raw(" ");
        Put(EAO_EB);
        Raw(" ");
        Put(EAO_SCL, {kSclBlock});
        Raw(" ");
        Put(EAO_TAG, {f + "_SCOPEBLOCK"});
        Raw(" ");
        Put(EAO_STACK_USAGE, {0});
        Raw(" ");
        Put(EAO_SCRATCHPAD_USAGE, {0});
        Raw(" ");
        Put(EAO_ENDEF);
        Raw("\n");
        FunctionEnd(f);
        Raw("//========== END Mimicked 'C' Function ==========\n"
            "//===============================================\n");
        break;
    }
    // The label is kept in m_memberFunction for the end tag. A region without a name writes
    // nothing here and leaves the member empty, so that TAG_USING_END then writes nothing either.
    case TAG_USING_BEGIN: {
        if (detail.name.empty())
            break;
        m_memberFunction = m_helper.mangle ? ClassMember(detail.cls, detail.name) : detail.name;
        Put(EAO_DEF_MARKER);
        Raw(" ");
        Put(EAO_BF);
        Raw(" ");
        Put(EAO_SCL, {kSclFunction});
        Raw(" ");
        Put(EAO_TAG, {m_memberFunction});
        Raw(" ");
        if (SameFrameBase(detail.cls)) {
            Put(EAO_SAME_CHAN_FRAME_BASE);
            Raw(" ");
        }
        Put(EAO_ENDEF);
        Raw("\n");
        break;
    }
    case TAG_USING_END:
        if (m_memberFunction.empty())
            break;
        FunctionEnd(m_memberFunction);
        // Cleared so that a later end tag whose region had no name does not close this function a
        // second time.
        m_memberFunction.clear();
        break;
    case TAG_DISPATCH_BEGIN:
        for (const Asm_Dispatch_Table& table : m_object.dispatchTables) {
            // The begin tag sits on the opcode before the table, so the table's address is 4 above
            // the tag's PC: a tag at 0x100 finds the table at 0x104. Destinations are numbered
            // from 0 in their stored order.
            if (table.address != tag.pc + 4)
                continue;
            Raw("\n//==========================================\n"
                "//========== START Dispatch Table ==========\n");
            Put(EAO_DTSTART, {table.cls, table.name, table.kind});
            Raw("\n");
            int32_t index = 0;
            for (const std::string& destination : table.destinations) {
                Raw("\t");
                Put(EAO_DTDST, {destination, index++});
                Raw("\n");
            }
            Put(EAO_DTENDLABELS);
            Raw("\n");
        }
        break;
    case TAG_DISPATCH_END:
        Put(EAO_DTENDJUMPS);
        Raw("\n//========== END Dispatch Table ==========\n"
            "//========================================\n\n");
        break;
    case TAG_SAVE_RAR_BEGIN:
    case TAG_RESTORE_RAR_BEGIN:
    case TAG_SAVE_LOCAL_BEGIN:
    case TAG_RESTORE_LOCAL_BEGIN: {
        const char* kind = tag.kind == TAG_SAVE_RAR_BEGIN      ? "saveReturnAddress"
                           : tag.kind == TAG_RESTORE_RAR_BEGIN ? "restoreReturnAddress"
                           : tag.kind == TAG_SAVE_LOCAL_BEGIN  ? "storeLocalVar"
                                                               : "loadLocalVar";
        Put(EAO_REGION, {kind, detail.name});
        Raw("\n");
        break;
    }
    case TAG_SAVE_RAR_END:
    case TAG_RESTORE_RAR_END:
    case TAG_SAVE_LOCAL_END:
    case TAG_RESTORE_LOCAL_END:
        Put(EAO_ENDREGION, {detail.name});
        Raw("\n");
        break;
    case TAG_OPT_BOUNDARY:
        Raw("\n");
        Put(EAO_OPT_BOUNDARY);
        Raw("\n");
        break;
    case TAG_OPCODE:
        Opcode(tag, opcodeCount);
        break;
    case TAG_CODE_LABEL: {
        char buffer[2100];
        // Rebuilds the three-part name from class, function and label and compares it with the one
        // stored by the parser. A difference would leave branches pointing at a name that is never
        // defined, so it is fatal. The global class counts as an empty class part.
        const std::string& cls = detail.cls == Asm_Parse_Context::GLOBAL_CLASS ? std::string() : detail.cls;
        // The labels that tables make are named whole when they are parsed.
        const bool whole = detail.name.empty() && detail.buffer == detail.label;
        if (!whole && (Text::MangleName3(cls.c_str(), detail.name.c_str(), detail.label.c_str(), buffer,
                                         sizeof buffer) != 0 ||
                       detail.buffer != buffer))
            Fatal("Mangled Buf Mismatch", detail.label.c_str());
        Put(EAO_DEF, {detail.buffer});
        Raw(" ");
        Put(EAO_SCL, {kSclCodeLabel});
        Raw(" ");
        Put(EAO_ENDEF);
        Raw("\n");
        break;
    }
    case TAG_FORCE_WCTL:
    case TAG_VERIFY_WCTL: {
        const bool force = tag.kind == TAG_FORCE_WCTL;
        // An empty text2 means that no thread was named. The form with a thread has one value
        // more, so the form and the value list must be chosen together.
        if (detail.text2.empty())
            Put(force ? EAO_FORCE_WCTL : EAO_VERIFY_WCTL, {detail.text1, detail.n1, detail.n2});
        else
            Put(force ? EAO_FORCE_WCTL_THREAD : EAO_VERIFY_WCTL_THREAD,
                {detail.text1, detail.text2, detail.n1, detail.n2});
        break;
    }
    case TAG_EXCLUDE_WCTL:
        Put(EAO_EXCLUDE_WCTL, {ClassMember(detail.text1, detail.text2)});
        break;
    case TAG_VERIFY_CODE_SIZE:
        Put(EAO_VERIFY_CODE_SIZE, {ClassMember(detail.text1, detail.text2), detail.n1});
        break;
    case TAG_VERIFY_MEMORY_SIZE:
        Put(EAO_VERIFY_MEM_SIZE, {detail.text1, detail.n1});
        break;
    case TAG_LOOP_ITERATIONS:
        Put(EAO_LOOP_ITERATIONS_WCTL, {detail.n1});
        break;
    case TAG_AUTODEF_MACRO:
        // These texts are free text from the source and may hold a double quote, hence PutString
        // and not Put.
        PutString(EAO_PRAGMAAUTODEFMACRO,
                  {Eao_Value(detail.text1, EAO_STRING), Eao_Value(detail.text2, EAO_STRING)});
        break;
    case TAG_AUTODEF_TEXT:
        PutString(EAO_PRAGMAAUTODEFTEXT, {Eao_Value(detail.text1, EAO_STRING)});
        break;
    default:
        Fatal("Unrecognized tag during printing of .EAO file", "");
    }
}

// Values count from 1. A 3 is valid just for callers that pass a third word; other values are
// written as "invalid" and do not stop the run.
const char* EntryWord(int32_t value, const char* one, const char* two, const char* three = nullptr) {
    if (value == 1)
        return one;
    if (value == 2)
        return two;
    if (value == 3 && three)
        return three;
    return "invalid";
}

void Object_Writer::Entries() {
    Raw("\n//===========================  Entries  ========================================\n\n");
    // The counter belongs to GetNextEntry and starts at -1. A nonzero result ends the loop, and
    // index is the row within its own table, which is also the number written to the record.
    int32_t counter = -1;
    const Asm_Entry_Table* table = nullptr;
    int32_t index = 0;
    while (m_object.entryTables.GetNextEntry(counter, table, index) == 0) {
        const Entry_Record& entry = table->entries[static_cast<size_t>(index)];
        Line(entry.file.path(), entry.line);
        Put(EAO_DEFENTRY);
        Raw(" ");
        Put(EAO_ETTYPE, {EntryWord(table->type, "standard", "alternate")});
        Raw(" ");
        Put(EAO_ETPIN, {EntryWord(table->pin, "input", "output")});
        Raw(" ");
        Put(EAO_ETPUCLASS, {table->className});
        Raw(" ");
        Put(EAO_ETTABLE, {table->tableName});
        Raw(" ");
        Put(EAO_ETLABEL, {entry.thread});
        Raw(" ");
        Put(EAO_INDEX, {index});
        Raw(" ");
        Put(EAO_ETPRELOAD, {EntryWord(entry.preload, "lo", "hi", "dont_care")});
        Raw(" ");
        Put(EAO_ETMATCH, {EntryWord(entry.match, "enabled", "disabled")});
        Raw("  ");
        Put(EAO_ENDENTRY);
        Raw("\n");
    }
}

} // namespace

// Returns 0 when the object is in place. The count is zeroed first, so it is defined on the early
// return too.
int32_t WriteEaoFile(BisonHelper& helper, const File_Name& object, const File_Name& source,
                     int32_t& opcodeCount, bool keepDebug) {
    opcodeCount = 0;
    // Written beside the name and renamed over it at the end: a run cut short leaves the old object.
    Tc_Object_Sink sink;
    if (!sink.Open(object.path())) {
        helper.ReportMessage(ASM_ERROR, false, ASM_MSG_OBJECT_NOT_WRITTEN,
                             "Unable to write the object file '%s'", object.path());
        return 1;
    }

    File_Name cwd;
    cwd.set(win::GetCurrentDirectory().c_str());
    cwd.add_trailing_slash();
    // Without a parsed object the header is still written, from an empty one whose optimisation
    // switches are all on.
    static const Asm_Object empty;
    const Asm_Object& parsed = helper.object ? *helper.object : empty;
    Object_Writer writer(helper, parsed, sink, cwd.path());
    writer.Header(source, cwd.path(), keepDebug);
    writer.Debugging();
    writer.Code(opcodeCount);
    writer.Entries();
    writer.Raw("\n");

    // Both tests are needed: Spill answers for the disk and Carried for the texts. The last Spill
    // has to come before Close, or the rest of the buffer would be lost.
    const bool written = writer.Spill(true) && writer.Carried();
    if (!written)
        sink.Discard();
    if (!written || !sink.Close()) {
        // A refused text already has its own message, so the general one is kept for failures of
        // the file itself.
        if (writer.Carried())
            helper.ReportMessage(ASM_ERROR, false, ASM_MSG_OBJECT_NOT_WRITTEN,
                                 "Unable to write the object file '%s'", object.path());
        return 1;
    }
    // The run fails; the driver removes the file.
    return writer.TooManyOpcodes() ? 1 : 0;
}
