// The position directives of the object writer.

#include <gtest/gtest.h>

#include <string>

#include "common/File_Name.h"
#include "toolchain/asm/Asm_Object_Writer.h"
#include "toolchain/asm/eao/Eao_Writer.h"

namespace {

File_Name Named(const char* path) {
    File_Name f;
    f.set(path);
    return f;
}

} // namespace

TEST(Asm_Object_Writer, LineDirectivesFollowTheItems) {
    struct Step {
        const char* file;
        int32_t line;
        bool force;
        const char* written;
    };
    const Step steps[] = {
        {"/w/p/a.sta", -3, false, "\n.file \"a.sta\";\n\n"},
        {"/w/p/a.sta", 5, false, "\n.line 5;\n"},
        {"/w/p/a.sta", 5, false, ""},
        {"/w/p/a.sta", 6, false, "\n.line 6;\n"},
        {"/w/p/a.sta", 6, true, "\n.file \"a.sta\";\n\n\n.line 6;\n"},
        // A new file writes its line even when the number is the same.
        {"/w/q/b.h", 6, false, "\n.file \"..\\q/b.h\";\n\n\n.line 6;\n"},
        {"/w/p/sub/c.h", -3, false, "\n.file \"sub/c.h\";\n\n"},
        {"/w/p/sub/c.h", -3, false, ""},
        // A relative item is taken into the working folder by its name.
        {"x/d.sta", 1, false, "\n.file \"/w/p\\d.sta\";\n\n\n.line 1;\n"},
    };
    Asm_Line_Directives lines("/w/p\\");
    for (const Step& s : steps) {
        std::string out;
        Eao_Writer writer(out);
        EXPECT_EQ(lines.Write(writer, Named(s.file), s.line, s.force), 0) << s.file;
        EXPECT_EQ(out, s.written) << s.file << " " << s.line;
    }
}

TEST(Asm_Object_Writer, APathTheFormatCannotCarryIsRefused) {
    Asm_Line_Directives lines("/w/p\\");
    std::string out;
    Eao_Writer writer(out);
    EXPECT_EQ(lines.Write(writer, Named("/w/p/a\"b.sta"), 1, false), 1);
    EXPECT_EQ(out.find(".file"), std::string::npos);
}
