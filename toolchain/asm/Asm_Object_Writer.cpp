#include "toolchain/asm/Asm_Object_Writer.h"

#include <cstdio>

#include "common/File_Name.h"
#include "common/Screen.h"
#include "platform/win/Files.h"
#include "toolchain/asm/Asm_Messages.h"
#include "toolchain/asm/BisonHelper.h"
#include "toolchain/asm/eao/Eao_Writer.h"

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

int32_t FirstObjectKindOutOfOrder() {
    for (int32_t i = 0; i < 9; ++i)
        if (g_vadezObjTable[i].kind != i)
            return i;
    return -1;
}

const std::string& Asm_Line_Directives::PathText(const File_Name& file) {
    // Every opcode asks for its file, which seldom changes: the path work is done once per file.
    if (m_havePath && m_pathOf == file.path())
        return m_pathText;
    File_Name cwd;
    cwd.set(m_cwd.c_str());
    File_Name path;
    if (file.is_absolute() && cwd.is_absolute()) {
        if (path.make_relative(cwd, file) != 0)
            path.copy(file);
    } else if (!file.is_empty()) {
        char nameExt[File_Name::BUFFER_SIZE];
        file.get_name_ext(nameExt, sizeof nameExt);
        path.set((m_cwd + nameExt).c_str());
    }
    m_pathOf = file.path();
    m_pathText = path.path();
    m_havePath = true;
    return m_pathText;
}

int32_t Asm_Line_Directives::Write(Eao_Writer& writer, const File_Name& file, int32_t line, bool force) {
    const std::string text = PathText(file);
    if (force || text != m_lastFile) {
        if (!text.empty()) {
            writer.Raw("\n");
            if (writer.Write(EAO_FILE, {Eao_Value(text, EAO_STRING)}) != 0)
                return 1;
            writer.Raw("\n\n");
            m_lastFile = text;
            m_fileJustWritten = true;
        }
    }
    if (!force && !m_fileJustWritten && line == m_lastLine)
        return 0;
    if (line != -3) {
        writer.Raw("\n");
        writer.Write(EAO_LINE, {line});
        writer.Raw("\n");
        m_lastLine = line;
        m_fileJustWritten = false;
    }
    return 0;
}

int32_t WriteEaoFile(BisonHelper& helper, const File_Name& object, const File_Name& source,
                     int32_t& opcodeCount, bool keepDebug) {
    opcodeCount = 0;
    FILE* f = win::OpenFile(object.path(), "w+t");
    if (!f)
        TheScreen().FatalInternalError("Unable to open the following object file", object.path());

    File_Name cwd;
    cwd.set(win::GetCurrentDirectory().c_str());
    cwd.add_trailing_slash();
    std::string text;
    Eao_Writer writer(text);
    Asm_Line_Directives lines(cwd.path());
    bool carried = lines.Write(writer, source, -3, false) == 0;

    writer.Write(EAO_PRODUCER, {"ZELT_asm"});
    writer.Raw("\n");
    writer.Write(EAO_VERSION, {ASM_VERSION_MAJOR, ASM_VERSION_MINOR, std::string_view(&ASM_BUILD, 1)});
    writer.Raw("\n");
    if (helper.target == 1 || helper.target == 2)
        writer.Write(EAO_TARGET, {helper.target == 1 ? "ETPU1" : "ETPU2"});
    else
        writer.Raw(".target Unknown???;");
    writer.Raw("\n");
    carried = carried && writer.Write(EAO_COMPDIR, {Eao_Value(cwd.path(), EAO_STRING)}) == 0;
    writer.Raw("\n");
    if (!keepDebug) {
        writer.Write(EAO_STRIP_DEBUG_INFO);
        writer.Raw("\n");
    }
    writer.Raw("\n//===========================  Debugging Information  ==========================\n");
    writer.Raw("\n//===========================  Code  ===========================================\n\n");
    // Until the symbol records come, each opcode is written with its word only.
    File_Name file;
    const std::string* lastFile = nullptr;
    for (const Asm_Code_Word& code : helper.code) {
        if (!lastFile || *lastFile != code.file)
            file.set(code.file.c_str());
        lastFile = &code.file;
        carried = carried && lines.Write(writer, file, code.line, false) == 0;
        writer.Raw("\n");
        writer.Write(EAO_OPSTART, {code.word});
        writer.Raw(" ");
        writer.Write(EAO_OPEND);
        writer.Raw("\n");
        ++opcodeCount;
    }
    writer.Raw("\n//===========================  Entries  ========================================\n\n");
    writer.Raw("\n");

    const bool written = carried && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        win::DeleteFile(object.path());
        helper.ReportMessage(ASM_ERROR, false, ASM_MSG_OBJECT_NOT_WRITTEN,
                             "Unable to write the object file '%s'", object.path());
        return 1;
    }
    return 0;
}
