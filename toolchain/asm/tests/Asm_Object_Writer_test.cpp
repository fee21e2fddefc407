// The position directives of the object writer.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/File_Name.h"
#include "toolchain/asm/Asm_Object_Writer.h"
#include "toolchain/asm/eao/Eao_Writer.h"

namespace {

// Lets the tests pass literal paths where the writer's functions take a File_Name.
File_Name Named(const char* path) {
    File_Name f;
    f.set(path);
    return f;
}

} // namespace

// One Asm_Line_Directives runs through all the steps, so what a row writes depends on the file and
// line the rows before it left behind. Inserting or moving a row changes the expected text of
// those after it.
TEST(Asm_Object_Writer, LineDirectivesFollowTheItems) {
    struct Step {
        const char* file;
        int32_t line;
        // Forcing repeats both directives although neither the file nor the line has changed since
        // the row before.
        bool force;
        // The text of this step alone, since the output string is new for each step; an empty
        // string means that nothing may be written.
        const char* written;
    };
    // File names come out relative to the working folder. From /w/p, the item /w/q/b.h becomes
    // "..\q/b.h": the step up is written with a backslash while the slash further in is kept.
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
    // Built outside the loop because it remembers the last file and line; a new one for each step
    // would write .file every time.
    Asm_Line_Directives lines("/w/p\\");
    for (const Step& s : steps) {
        std::string out;
        Eao_Writer writer(out);
        EXPECT_EQ(lines.WriteLineDirective(writer, Named(s.file), s.line, s.force), 0) << s.file;
        EXPECT_EQ(out, s.written) << s.file << " " << s.line;
    }
}

// A double quote would end the quoted name of a .file directive early, so the call returns 1 and
// leaves no .file text in the output.
TEST(Asm_Object_Writer, APathTheFormatCannotCarryIsRefused) {
    Asm_Line_Directives lines("/w/p\\");
    std::string out;
    Eao_Writer writer(out);
    EXPECT_EQ(lines.WriteLineDirective(writer, Named("/w/p/a\"b.sta"), 1, false), 1);
    EXPECT_EQ(out.find(".file"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------------------
// Whole objects from hand-built collections.

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "engine/etpu/ETpuOpcode.h"
#include "platform/win/Files.h"
#include "toolchain/asm/Asm_Object.h"
#include "toolchain/asm/BisonHelper.h"
#include "toolchain/asm/eao/Eao_Opcode_Block.h"
#include "toolchain/asm/eao/Eao_Reader.h"
#include "toolchain/fitting/ETpuFit.h"

namespace {

// Class name for what belongs to no class. Labels under it are written without .etpuclass, and
// their names are not mangled.
constexpr const char* kGlobal = Asm_Parse_Context::GLOBAL_CLASS;

// What one run of the object writer left behind. The two numbers start at -1 so that a value never
// set differs from a real 0, and the text stays empty when there is no file to read back.
struct Written {
    int32_t result = -1;
    int32_t opcodes = -1;
    std::string text;
    std::string console;
};

// The working folder with its trailing separator, so that a file name can be appended directly.
// The same string is expected after .compdir.
std::string Cwd() {
    File_Name cwd;
    cwd.set(win::GetCurrentDirectory().c_str());
    cwd.add_trailing_slash();
    return cwd.path();
}

// Runs WriteEaoFile into a temporary file, reads the file back and deletes it, which lets one test
// call this several times with the same path. The helper gets a shared pointer with an empty
// owner, so destroying the helper does not delete the caller's object.
Written WriteObject(const Asm_Object& object, bool keepDebug = true, int32_t target = 1, bool mangle = true,
                    const std::string& sourceName = "w.sta") {
    BisonHelper helper;
    Written w;
    helper.SetConsole([&](std::string_view t) { w.console.append(t); });
    helper.target = target;
    helper.mangle = mangle;
    // The collections stay the caller's.
    helper.object =
        std::shared_ptr<Asm_Object>(std::shared_ptr<Asm_Object>(), const_cast<Asm_Object*>(&object));
    // The process id keeps test processes that run at the same time from writing to one file.
    const std::string path = "/tmp/asm_writer_test_" + std::to_string(::getpid()) + ".eao";
    File_Name out = Named(path.c_str());
    // The source is placed in the working folder, which is why the header can name it as plain
    // "w.sta".
    File_Name source = Named((Cwd() + sourceName).c_str());
    w.result = WriteEaoFile(helper, out, source, w.opcodes, keepDebug);
    // A file that cannot be opened is no failure here: the text just stays empty, and the tests of
    // refused texts check for exactly that.
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            w.text.append(buffer, n);
        std::fclose(f);
        std::remove(path.c_str());
    }
    return w;
}

// The starting point of the whole-object tests: a collection that holds the class for global items
// and nothing else. Tests that need more classes append them after it.
Asm_Object WithGlobalClass() {
    Asm_Object o;
    o.classes.push_back({kGlobal, true, {}});
    return o;
}

// Places the label in w.sta in the working folder, the same file that WriteObject names as the
// source by default. The volatile, engine and external flags are left for the caller to set.
Asm_Label MakeLabel(const std::string& cls, int32_t kind, int32_t value, const std::string& name,
                    int32_t line) {
    Asm_Label l;
    l.cls = cls;
    l.kind = kind;
    l.value = value;
    l.name = name;
    l.file = Cwd() + "w.sta";
    l.line = line;
    return l;
}

// A tag with only its kind, address and position filled in. Names, texts and numbers are added by
// the caller through EditDetail.
Asm_Tag MakeTag(int32_t kind, int32_t pc, int32_t line) {
    Asm_Tag t;
    t.kind = kind;
    t.pc = pc;
    t.line = line;
    t.EditDetail().file = Cwd() + "w.sta";
    return t;
}

// Appends an opcode tag with a forced word (no block needed).
void AddForced(Asm_Object& o, int32_t pc, uint32_t word, int32_t line, int32_t format = -1) {
    // The word and its position live in the opcode record, and the tag pushed further down only
    // points to it. Both are needed, because the writer goes through the tags to place opcodes
    // among the other items.
    Asm_Code_Tag op;
    op.pc = static_cast<uint32_t>(pc);
    op.word = word;
    op.file = Cwd() + "w.sta";
    op.line = line;
    op.forced = true;
    op.format = format;
    o.opcodes.push_back(op);
    Asm_Tag t = MakeTag(TAG_OPCODE, pc, line);
    // MakeTag filled in a file, but for these opcodes the file is kept in the opcode record alone.
    t.EditDetail().file.clear();
    // The index of the record just pushed, so the opcode must be appended before this line runs.
    t.opcode = static_cast<int32_t>(o.opcodes.size() - 1);
    o.tags.push_back(t);
}

// True when the reader gets through the text without reporting a stop. It shows that the syntax is
// accepted and says nothing about the content, as the directives are dropped.
bool Reads(const std::string& text) {
    struct Stop : Eao_Handler {
        void OnDirective(const Eao_Directive&) override {}
        void OnStop(int32_t, const char*) override { stopped = true; }
        bool stopped = false;
    } h;
    Eao_Reader::Read(text, h);
    return !h.stopped;
}

// Fatal diagnostics go to standard output; a death test reads standard error.
void ToStderr() {
    // Flushed first so that text already buffered goes to the old standard output; after the
    // descriptor is replaced it would land in standard error and mix with the message under test.
    std::fflush(stdout);
    ::dup2(2, 1);
}

// The search resumes one character after the start of a match, so overlapping matches count too:
// "aa" is found twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(Asm_Object_Writer, AnEmptyObjectHasTheHeaderTheBannersAndTheFinalLineEnd) {
    const std::string banners =
        "\n//===========================  Debugging Information  ==========================\n"
        "\n//===========================  Code  ===========================================\n\n"
        "\n//===========================  Entries  ========================================\n\n"
        "\n";
    const Written w = WriteObject(WithGlobalClass());
    EXPECT_EQ(w.result, 0);
    EXPECT_EQ(w.opcodes, 0);
    // The whole text is compared, so one blank line more or less in the header or around the
    // banners fails the test.
    EXPECT_EQ(w.text,
              "\n.file \"w.sta\";\n\n.producer ZELT_asm;\n.version 2, 22, B;\n.target ETPU1;\n.compdir \"" +
                  Cwd() + "\";\n" + banners);
    EXPECT_TRUE(Reads(w.text));

    // No debug information, target 2, two optimisations off (their codes, in table order).
    Asm_Object o = WithGlobalClass();
    o.optEnabled[17] = false;
    o.optEnabled[0] = false;
    // With keepDebug false, .StripDebugInfo comes between .compdir and the .optDisable lines. The
    // expected text runs on into the first banner, so nothing else may stand in between.
    const Written off = WriteObject(o, false, 2);
    EXPECT_NE(off.text.find(".target ETPU2;\n.compdir \"" + Cwd() +
                            "\";\n.StripDebugInfo;\n.optDisable 0x8CDD;\n"
                            ".optDisable 0x661A;\n\n//====="),
              std::string::npos)
        << off.text;
    // A target number such as 3, with no name of its own, still gives a .target line. Only that
    // text is checked, not the result.
    EXPECT_EQ(WriteObject(o, true, 3).text.find(".target Unknown???;\n") != std::string::npos, true);
}

// Classes come out in the reverse of their declaration order, Newer before Older, and the labels
// of the global class follow after them. Within a class the kind decides first and the declaration
// order second, so b, declared first as a u8, ends up behind w and w2.
TEST(Asm_Object_Writer, TheDebugSectionOrder) {
    Asm_Object o = WithGlobalClass();
    o.classes.push_back({"Older", false, {}});
    o.classes.push_back({"Newer", false, {}});
    // Declared out of kind order: the records follow the kind table (u32, u24, u8), labels in declaration
    // order within a kind; code labels carry no record.
    o.labels.push_back(MakeLabel("Older", OBJ_U8, 8, "b", 3));
    o.labels.push_back(MakeLabel("Older", OBJ_U32, 0, "w", 4));
    o.labels.push_back(MakeLabel("Older", OBJ_U32, 4, "w2", 5));
    o.labels.push_back(MakeLabel("Newer", OBJ_MEMBER_FUNCTION, 0x20, "Run", 6));
    o.labels.push_back(MakeLabel("Newer", OBJ_CODE_LABEL, 0x24, "Inner", 7));
    // The two flags add .volatile 0x1 and .engine at the end of the record, in that order and
    // ahead of .endef.
    Asm_Label vol = MakeLabel("Newer", OBJ_U24, 0x11, "v", 8);
    vol.isVolatile = true;
    vol.engine = true;
    o.labels.push_back(vol);
    // An external label has no address yet, so its record leaves out .val and takes storage class
    // 5, where the defined global g has 2.
    Asm_Label ext = MakeLabel(kGlobal, OBJ_U24, 0, "ext", 9);
    ext.external = true;
    o.labels.push_back(ext);
    o.labels.push_back(MakeLabel(kGlobal, OBJ_U32, 0x40, "g", 10));

    const Written w = WriteObject(o);
    ASSERT_EQ(w.result, 0);
    const char* order[] = {
        ".def Newer; .scl 201; .type 0x80000006; .endef;\n",
        ".def _Newer_OV613E_Run_; .val 0x20; .scl 3; .type 0x0; .etpuclass Newer; .endef;\n",
        ".def _Newer_OV613E_v_; .val 0x11; .scl 3; .type 0x4; .etpuclass Newer; .volatile 0x1; .engine; "
        ".endef;\n",
        ".def Older; .scl 201; .type 0x80000006; .endef;\n",
        ".def _Older_OV613E_w_; .val 0x0; .scl 3; .type 0x5; .etpuclass Older; .endef;\n",
        ".def _Older_OV613E_w2_; .val 0x4; .scl 3; .type 0x5; .etpuclass Older; .endef;\n",
        ".def _Older_OV613E_b_; .val 0x8; .scl 3; .type 0x2; .etpuclass Older; .endef;\n",
        ".def g; .val 0x40; .scl 2; .type 0x5; .endef;\n",
        ".def ext; .scl 5; .type 0x4; .endef;\n",
    };
    // Each search starts where the previous line was found, so a line standing too early in the
    // text is missed and the assertion fails. Starting at the match and not behind it is enough,
    // as no two expected lines are equal.
    size_t at = 0;
    for (const char* line : order) {
        const size_t next = w.text.find(line, at);
        ASSERT_NE(next, std::string::npos) << line << "\n" << w.text;
        at = next;
    }
    EXPECT_EQ(w.text.find("Inner"), std::string::npos);
    // Three classes are in the object but only two get a class record: the global class has none.
    EXPECT_EQ(Count(w.text, ".scl 201;"), 2u);
    EXPECT_TRUE(Reads(w.text));

    // Without mangling a member keeps its name, its storage class and its class.
    const Written plain = WriteObject(o, true, 1, false);
    EXPECT_NE(plain.text.find(".def w; .val 0x0; .scl 3; .type 0x5; .etpuclass Older; .endef;"),
              std::string::npos);
}

// Each case is the only tag of its own object, so its text cannot come from a neighbour and no
// earlier tag influences it.
TEST(Asm_Object_Writer, EveryTagKindWithItsText) {
    struct Case {
        int32_t kind;
        const char* cls;
        const char* name;
        const char* label;
        const char* text1;
        const char* text2;
        int32_t n1, n2;
        // The text that must follow directly on the tag's .line directive; leading line ends
        // belong to it.
        const char* written;
    };
    // Class and name are joined as _Class_OV613E_Name_, so Pwm and Run give _Pwm_OV613E_Run_,
    // while Main in the global class stays as it is. The .verifyWCTL row shows the other style,
    // with class and name as separate arguments.
    const Case cases[] = {
        {TAG_ATOMIC_BEGIN, "", "", "", "", "", 0, 0, "\n.region atomic, UnusedAtomicStr;\n"},
        {TAG_ATOMIC_END, "", "", "", "", "", 0, 0, "\n.endregion UnusedAtomicStr;\n"},
        {TAG_OPT_DISABLE_BEGIN, "", "", "", "", "", 0, 0, "\n.optDisStart;\n"},
        {TAG_OPT_DISABLE_END, "", "", "", "", "", 0, 0, "\n.optDisEnd;\n"},
        {TAG_INLINE_ASM_END, "", "", "", "", "", 0, 0, "\n.inlineAsmEnd;\n\n"},
        {TAG_OPT_VERIFY_BEGIN, "", "", "", "", "", 0, 0, ".optVerifyBegin;\n"},
        {TAG_OPT_VERIFY_END, "", "", "", "", "", 3, -1, ".optVerifyEnd 3,-1;\n"},
        {TAG_SAVE_RAR_BEGIN, "", "keep", "", "", "", 0, 0, ".region saveReturnAddress, keep;\n"},
        {TAG_SAVE_RAR_END, "", "keep", "", "", "", 0, 0, ".endregion keep;\n"},
        {TAG_RESTORE_RAR_BEGIN, "", "r", "", "", "", 0, 0, ".region restoreReturnAddress, r;\n"},
        {TAG_SAVE_LOCAL_BEGIN, "", "s", "", "", "", 0, 0, ".region storeLocalVar, s;\n"},
        {TAG_RESTORE_LOCAL_BEGIN, "", "l", "", "", "", 0, 0, ".region loadLocalVar, l;\n"},
        {TAG_RESTORE_LOCAL_END, "", "l", "", "", "", 0, 0, ".endregion l;\n"},
        {TAG_OPT_BOUNDARY, "", "", "", "", "", 0, 0, "\n.optBoundary;\n"},
        {TAG_FORCE_WCTL, "", "", "", "Pwm", "", 20, 2, ".forceWCTL Pwm, 20, 2;"},
        {TAG_VERIFY_WCTL, "", "", "", "Pwm", "Run", 9, 1, ".verifyWCTL Pwm, Run, 9, 1;"},
        {TAG_EXCLUDE_WCTL, "", "", "", "Pwm", "Run", 0, 0, ".excludeWCTL _Pwm_OV613E_Run_;"},
        {TAG_EXCLUDE_WCTL, "", "", "", kGlobal, "Main", 0, 0, ".excludeWCTL Main;"},
        {TAG_VERIFY_CODE_SIZE, "", "", "", "Pwm", "Run", 36, 0, ".verifyCodeSize _Pwm_OV613E_Run_, 36;"},
        {TAG_VERIFY_MEMORY_SIZE, "", "", "", "Pwm", "", 12, 0, ".verifyMemSize Pwm, 12;"},
        {TAG_LOOP_ITERATIONS, "", "", "", "", "", 7, 0, ".loopIterationsWCTL 7;"},
        {TAG_AUTODEF_MACRO, "", "", "", "N", "v 1", 0, 0, ".pragmaautodefmacro \"N\" , \"v 1\";"},
        {TAG_AUTODEF_TEXT, "", "", "", "a text", "", 0, 0, ".pragmaautodeftext \"a text\";"},
        {TAG_CODE_LABEL, "Pwm", "Run", "Odd", "", "", 0, 0,
         ".def __Pwm_OV613E_Run__OV613E_Odd_; .scl 6; .endef;\n"},
        {TAG_MIMIC_END, "Pwm", "", "F", "", "", 0, 0,
         ".def; .eb; .scl 100; .tag F_SCOPEBLOCK; .stackUsage 0; .scratchpadUsage 0; .endef;\n"
         ".def; .ef; .scl 101; .tag F; .endef;\n//========== END Mimicked 'C' Function ==========\n"
         "//===============================================\n"},
        {TAG_DISPATCH_END, "", "", "", "", "", 0, 0,
         ".dtendjumps;\n//========== END Dispatch Table "
         "==========\n//========================================\n\n"},
    };
    for (const Case& c : cases) {
        Asm_Object o = WithGlobalClass();
        Asm_Tag t = MakeTag(c.kind, 8, 5);
        t.EditDetail().cls = c.cls;
        t.EditDetail().name = c.name;
        t.EditDetail().label = c.label;
        t.EditDetail().text1 = c.text1;
        t.EditDetail().text2 = c.text2;
        t.EditDetail().n1 = c.n1;
        t.EditDetail().n2 = c.n2;
        // A code label also carries its finished name, which has to agree with the one the writer
        // builds or the program ends. Here the mangling is applied twice: Run in Pwm gives
        // _Pwm_OV613E_Run_, and Odd within that gives __Pwm_OV613E_Run__OV613E_Odd_.
        if (c.kind == TAG_CODE_LABEL)
            t.EditDetail().buffer = "__Pwm_OV613E_Run__OV613E_Odd_";
        o.tags.push_back(t);
        const Written w = WriteObject(o);
        EXPECT_EQ(w.result, 0) << c.kind;
        EXPECT_NE(w.text.find("\n.line 5;\n" + std::string(c.written)), std::string::npos) << c.kind << "\n"
                                                                                           << w.text;
        EXPECT_TRUE(Reads(w.text)) << c.kind;
    }
}

TEST(Asm_Object_Writer, FunctionsRegionsAndDispatchTables) {
    Asm_Object o = WithGlobalClass();
    // Holds a mangled function name and a class name. The first matches the label of the mimicked
    // function, the second the class of the member Init, so both ways of earning
    // .sameChanFrameBase are covered.
    o.sameChannelFrameBase = {"_Pwm_OV613E_Run_", "Pwm"};
    Asm_Tag begin = MakeTag(TAG_MIMIC_BEGIN, 0x40, 3);
    begin.EditDetail().label = "_Pwm_OV613E_Run_";
    begin.EditDetail().n1 = 1;
    o.tags.push_back(begin);
    Asm_Tag member = MakeTag(TAG_USING_BEGIN, 0x40, 4);
    member.EditDetail().cls = "Pwm";
    member.EditDetail().name = "Init";
    o.tags.push_back(member);
    // A coherent region made of the two opcodes from 0x40: both edges carry the name of 0x40.
    o.tags.push_back(MakeTag(TAG_COHERENT_BEGIN, 0x40, 5));
    AddForced(o, 0x40, 0x4FFFFFFF, 6);
    AddForced(o, 0x44, 0x4FFFFFFF, 6);
    // The end tag stands at the address after the last opcode, 0x44 + 4 = 0x48, yet its text must
    // name the start of the region, 0x40.
    o.tags.push_back(MakeTag(TAG_COHERENT_END, 0x48, 7));
    // This tag has no class or name, but the expected .ef line names Init, so the name has to be
    // carried over from the begin tag.
    o.tags.push_back(MakeTag(TAG_USING_END, 0x48, 8));
    // Two tables recorded at the address after the dispatch-start tag, one elsewhere.
    o.dispatchTables.push_back({"Pwm", "J", 0x4C, {"a", "b"}, DISPATCH_JUMP_TABLE});
    o.dispatchTables.push_back({kGlobal, "T", 0x80, {"x"}, DISPATCH_CONSTANT_TABLE});
    o.dispatchTables.push_back({"Pwm", "_DT_Pwm_4c_", 0x4C, {"c"}, DISPATCH_LIST});
    // Tables are picked by address: the tag at 0x48 brings in the two recorded at 0x4C, one step
    // of 4 further on, and leaves out the one at 0x80.
    o.tags.push_back(MakeTag(TAG_DISPATCH_BEGIN, 0x48, 9));
    const Written w = WriteObject(o);
    ASSERT_EQ(w.result, 0);
    EXPECT_EQ(w.opcodes, 2);
    EXPECT_NE(w.text.find("\n//=================================================\n"
                          "//========== START Mimicked 'C' Function ==========\n"
                          ".def _Pwm_OV613E_Run_; .val 0xffffffff; .scl 2; .type 0x80000029; .endef;\n"
                          ".def; .bf; .scl 101; .tag _Pwm_OV613E_Run_; .sameChanFrameBase;  .endef;\n"
                          ".def _Pwm_OV613E_Run_; .val 0xffffffff; .scl 200; .type 0xe; .endef;\n"
                          ".def; .bb; .scl 100; .tag _Pwm_OV613E_Run__SCOPEBLOCK; .endef;\n"),
              std::string::npos)
        << w.text;
    // Spacing is part of the comparison: one blank before .endef here, two in the matching line of
    // the mimicked function above.
    EXPECT_NE(w.text.find(".def; .bf; .scl 101; .tag _Pwm_OV613E_Init_; .sameChanFrameBase; .endef;\n"),
              std::string::npos);
    EXPECT_NE(w.text.find(".def; .ef; .scl 101; .tag _Pwm_OV613E_Init_; .endef;\n"), std::string::npos);
    EXPECT_NE(w.text.find("\n.region coherentRam, coherentRam_0x40;\n"), std::string::npos);
    EXPECT_NE(w.text.find("\n.endregion coherentRam_0x40;\n"), std::string::npos);
    EXPECT_NE(w.text.find("\n//==========================================\n//========== START Dispatch Table "
                          "==========\n.dtstart Pwm,J,12;\n\t.dtdst a, 0;\n\t.dtdst b, 1;\n.dtendlabels;\n"),
              std::string::npos)
        << w.text;
    EXPECT_NE(w.text.find(".dtstart Pwm,_DT_Pwm_4c_,14;\n\t.dtdst c, 0;\n.dtendlabels;\n"),
              std::string::npos);
    EXPECT_EQ(w.text.find(".dtstart OV6B2D_NAMELESS_CLASS,T"), std::string::npos);
    // Two opcodes on one line of one file: one .line.
    EXPECT_EQ(Count(w.text, "\n.line 6;\n"), 1u);
    EXPECT_TRUE(Reads(w.text));

    // Without mangling the member function keeps its name.
    EXPECT_NE(WriteObject(o, true, 1, false)
                  .text.find(".def; .bf; .scl 101; .tag Init; .sameChanFrameBase; .endef;"),
              std::string::npos);
}

TEST(Asm_Object_Writer, ForcedOpcodesFormatsAndBreakableOpcodes) {
    Asm_Object o = WithGlobalClass();
    // The word is written in upper-case hex behind .opforceopcode, and format 14 adds an
    // .opforceformat line with the name FormatD1.
    AddForced(o, 0, 0xE010001C, 2, 14);
    ETpuOpcode op;
    op.CrackOpcode(0x0FFFFFFF, false); // END "end": ends the thread
    Asm_Code_Tag end;
    end.pc = 4;
    end.word = 0x0FFFFFFF;
    end.file = Cwd() + "w.sta";
    end.line = 3;
    end.breakable = true;
    // The block has to be filled before the record is pushed, because push_back stores a copy.
    ASSERT_EQ(WriteOpcodeBlock(op, end.block), 0);
    o.opcodes.push_back(end);
    Asm_Tag t = MakeTag(TAG_OPCODE, 4, 3);
    // Index 1, since AddForced already put its own record at index 0.
    t.opcode = 1;
    o.tags.push_back(t);
    const Written w = WriteObject(o);
    ASSERT_EQ(w.result, 0);
    EXPECT_EQ(w.opcodes, 2);
    EXPECT_NE(w.text.find("\n.line 2;\n.opforceopcode 0xE010001C;\n.opforceformat FormatD1;\n\n.line 3;\n"),
              std::string::npos)
        << w.text;
    // A forced opcode is written without an .opstart, so the single one belongs to the second
    // opcode.
    EXPECT_EQ(Count(w.text, ".opstart"), 1u);
    EXPECT_NE(w.text.find(".opstart 0x0fffffff; .opend;\n.breakable;\n"), std::string::npos) << w.text;
    EXPECT_TRUE(Reads(w.text));
}

TEST(Asm_Object_Writer, OpcodeBlocksNameTheirLabelledFields) {
    // Format E2 carries AID[2:0], which the block names as the 7-bit field (a crack reads it as AID[6:0]).
    ETpuOpcode op;
    op.CrackOpcode(0xE7D0000Du, false);
    ASSERT_TRUE(op.HasField(EIF_AID_6_0));
    // The crack filled the 7-bit form of the field. It is cleared so that the opcode holds only
    // the 3-bit form set next.
    op.ClearField(EIF_AID_6_0);
    const char* message = nullptr;
    ASSERT_EQ(op.SetFieldConst(EIF_AID_2_0, 5, message), 0);
    // The parts of a symbol are class, name and offset, and they reappear in that order in
    // .oplabel. An empty class, as for Imm below, is written as OV6B2D_NAMELESS_CLASS.
    op.SetFieldSymbol(EIF_AID_2_0, std::make_unique<ETpuSymbolRef>(ETpuSymbolRef{"Pwm", "width", 1}));
    op.SetFieldSymbol(EIF_BAF_13_0, std::make_unique<ETpuSymbolRef>(ETpuSymbolRef{"Pwm", "Top", 0}));
    // A label-valued immediate leaves its label alone in the BBS slot; other label-only slots are skipped.
    op.SetFieldSymbol(EIF_BBS, std::make_unique<ETpuSymbolRef>(ETpuSymbolRef{"", "Imm", 4}));
    op.SetFieldSymbol(EIF_ABD, std::make_unique<ETpuSymbolRef>(ETpuSymbolRef{"", "Never", 0}));
    std::string block;
    ASSERT_EQ(WriteOpcodeBlock(op, block), 0);
    uint32_t word = 0;
    // The expected word is computed from the same fields, so the test does not depend on a
    // hand-encoded number.
    ASSERT_EQ(etpu_fit::FitCracked(op, word), 0);
    char start[32];
    // The leading line end ties .opstart to the start of a line. It is also the end of the last
    // comment line, so the position found marks where the comments stop.
    std::snprintf(start, sizeof start, "\n.opstart 0x%08x;", word);
    EXPECT_EQ(block.rfind("// ", 0), 0u) << block;
    const size_t at = block.find(start);
    ASSERT_NE(at, std::string::npos) << block;
    // The labels follow the writer's own field order, BBS, AID, BAF, and not the order in which
    // they were set above.
    EXPECT_EQ(block.substr(at + std::strlen(start)),
              " .oplabel BBS,OV6B2D_NAMELESS_CLASS,Imm,4;  .oplabel AID_6_0_,Pwm,width,1;  "
              ".oplabel BAF_13_0_,Pwm,Top,0;  .opend;");
    // Each line ahead of the opcode is a comment.
    for (size_t line = 0; line < at;) {
        EXPECT_EQ(block.compare(line, 3, "// "), 0) << block;
        line = block.find('\n', line) + 1;
    }
    EXPECT_TRUE(Reads(block));
}

TEST(Asm_Object_Writer, EntryRowsWithInvalidValues) {
    Asm_Object o = WithGlobalClass();
    File_Name file = Named((Cwd() + "w.sta").c_str());
    Asm_Entry_Table& table =
        o.entryTables.GetOrCreateEntryTable("PwmTable", "Pwm", file, ENTRY_TABLE_ALTERNATE);
    table.pin = ENTRY_PIN_OUTPUT;
    // The position in the table becomes the .index value, so slot 3 gives .index 3.
    Entry_Record& e = table.entries[3];
    e.set = true;
    e.file = file;
    e.line = 12;
    e.thread = "Idle";
    // Preload 3 is written as dont_care and match 7 as invalid; the row is still written in full,
    // and the reader accepts it.
    e.preload = 3;
    e.match = 7;
    const Written w = WriteObject(o);
    EXPECT_NE(
        w.text.find(
            "\n.line 12;\n.defentry; .ettype alternate; .etpin output; .etpuclass Pwm; .ettable PwmTable; "
            ".etlabel Idle; .index 3; .etpreload dont_care; .etmatch invalid;  .endentry;\n"),
        std::string::npos)
        << w.text;
    EXPECT_TRUE(Reads(w.text));
}

TEST(Asm_Object_Writer, OpcodesBeyondTheCodeSpaceAreCountedOnOpcodeTagsOnly) {
    Asm_Object o = WithGlobalClass();
    // The dispatch start one step back from address 0 is no opcode.
    o.tags.push_back(MakeTag(TAG_DISPATCH_BEGIN, -4, 1));
    // The last address that fits: 65532 / 4 = 16383, the final one of 16384 opcode places.
    AddForced(o, 65532, 0x4FFFFFFF, 2);
    // Just past the end but not an opcode, so it adds no error. The two errors expected below come
    // from the opcodes at 65536 and 65540.
    o.tags.push_back(MakeTag(TAG_OPT_BOUNDARY, 65536, 3));
    AddForced(o, 65536, 0x4FFFFFFF, 4);
    AddForced(o, 65540, 0x4FFFFFFF, 5);
    const Written w = WriteObject(o);
    EXPECT_EQ(w.result, 1);
    EXPECT_EQ(Count(w.console, "28693"), 2u) << w.console;
    EXPECT_EQ(Count(w.console, "Maximum # of eTPU opcodes exceeded"), 2u);
    // Writing went on.
    EXPECT_EQ(w.opcodes, 3);

    // The counterpart without the two excess opcodes. Its result of 0 shows that neither the tag
    // at -4 nor the opcode at 65532 raises an error.
    Asm_Object fits = WithGlobalClass();
    fits.tags.push_back(MakeTag(TAG_DISPATCH_BEGIN, -4, 1));
    AddForced(fits, 65532, 0x4FFFFFFF, 2);
    EXPECT_EQ(WriteObject(fits).result, 0);
}

TEST(Asm_Object_Writer, ATextWithADoubleQuoteIsRefused) {
    Asm_Object o = WithGlobalClass();
    Asm_Tag t = MakeTag(TAG_AUTODEF_TEXT, 0, 2);
    // The text itself holds a backslash before each quote, so escaping a quote does not make it
    // acceptable.
    t.EditDetail().text1 = "say \\\"hi\\\"";
    o.tags.push_back(t);
    const Written w = WriteObject(o);
    EXPECT_EQ(w.result, 1);
    EXPECT_NE(w.console.find("31855"), std::string::npos) << w.console;
    EXPECT_EQ(w.text, ""); // no object is left

    // The same refusal for a quote in the source name, which goes into the header and not into a
    // tag.
    const Written path = WriteObject(WithGlobalClass(), true, 1, true, "a\"b.sta");
    EXPECT_EQ(path.result, 1);
    EXPECT_NE(path.console.find("31855"), std::string::npos);
    EXPECT_EQ(path.text, "");
}

TEST(Asm_Object_Writer_Death, ABrokenKindTableEndsTheProgram) {
    // A copy of the table, so that changing a row leaves the global one intact for the other
    // tests.
    Asm_Object_Kind_Row broken[9];
    for (int32_t i = 0; i < 9; ++i)
        broken[i] = g_vadezObjTable[i];
    EXPECT_EQ(FirstObjectKindOutOfOrder(broken), -1);
    broken[6].kind = 7;
    EXPECT_EQ(FirstObjectKindOutOfOrder(broken), 6);
    // The statement runs in a child process, so neither its exit nor the redirected output touches
    // this one.
    EXPECT_EXIT(
        {
            ToStderr();
            CheckObjectKindTable(broken);
        },
        ::testing::ExitedWithCode(1), "Bad table, g_vadezObjTable\\[i\\].name u32");
}

TEST(Asm_Object_Writer_Death, AMangledNameThatChangedEndsTheProgram) {
    Asm_Object o = WithGlobalClass();
    Asm_Tag t = MakeTag(TAG_CODE_LABEL, 0, 2);
    t.EditDetail().cls = "Pwm";
    t.EditDetail().label = "L";
    // Class Pwm and label L would give _Pwm_OV613E_L_, so this stored name disagrees with the one
    // the writer builds.
    t.EditDetail().buffer = "_Other_OV613E_L_";
    o.tags.push_back(t);
    EXPECT_EXIT(
        {
            ToStderr();
            WriteObject(o);
        },
        ::testing::ExitedWithCode(1), "Mangled Buf Mismatch");
}

TEST(Asm_Object_Writer_Death, AFatalFaultLateInALargeObjectLeavesNoObject) {
    // Far more text than the writer holds at once goes before the fault.
    Asm_Object o = WithGlobalClass();
    // The addresses run from 0 to 31996, well within the code space, so the mismatch at 32000 is
    // the only error of the run.
    for (int32_t i = 0; i < 8000; ++i)
        AddForced(o, 4 * i, 0x4FFFFFFF, i + 2);
    Asm_Tag t = MakeTag(TAG_CODE_LABEL, 4 * 8000, 8002);
    t.EditDetail().label = "L";
    t.EditDetail().buffer = "_Other_OV613E_L_";
    o.tags.push_back(t);
    // A folder of its own, so that the check for emptiness also catches leftovers under another
    // name, such as a temporary file.
    const std::string folder = "/tmp/asm_writer_fatal_" + std::to_string(::getpid()) + "/";
    ASSERT_TRUE(std::filesystem::create_directories(folder));
    const std::string path = folder + "w.eao";
    // The unnamed stream closes at the end of the statement, so the old object is on disk before
    // the child process starts.
    std::ofstream(path) << "old object";
    EXPECT_EXIT(
        {
            ToStderr();
            BisonHelper helper;
            helper.SetConsole([](std::string_view) {});
            helper.object = std::shared_ptr<Asm_Object>(std::shared_ptr<Asm_Object>(), &o);
            int32_t opcodes = 0;
            WriteEaoFile(helper, Named(path.c_str()), Named((Cwd() + "w.sta").c_str()), opcodes, true);
        },
        ::testing::ExitedWithCode(1), "Mangled Buf Mismatch");
    // Neither the old object nor any of what the run wrote.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    std::filesystem::remove_all(folder);
}

TEST(Asm_Object_Writer, AWrittenPathLeadsBackToTheFile) {
    // The working folder ends in a backslash and the item lies beside it: "..\" steps through the reader
    // and the path object find the real file again.
    const std::string root = "/tmp/asm_paths_" + std::to_string(::getpid());
    ASSERT_TRUE(win::CreateDirectory(root.c_str()));
    ASSERT_TRUE(win::CreateDirectory((root + "/p").c_str()));
    ASSERT_TRUE(win::CreateDirectory((root + "/q").c_str()));
    const std::string real = root + "/q/b.h";
    FILE* f = std::fopen(real.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // Ends in a backslash after forward slashes, the same mixture that the relative name
    // "..\q/b.h" then contains.
    const std::string cwd = root + "/p\\";
    Asm_Line_Directives lines(cwd);
    std::string out;
    Eao_Writer writer(out);
    ASSERT_EQ(lines.WriteLineDirective(writer, Named(real.c_str()), 3, false), 0);
    // Keeps the path of the last .file directive; the text read here has just one.
    struct File : Eao_Handler {
        void OnDirective(const Eao_Directive& d) override {
            if (d.form == EAO_FILE)
                path = d.arguments[0].text;
        }
        void OnStop(int32_t, const char*) override {}
        std::string path;
    } read;
    ASSERT_EQ(Eao_Reader::Read(out, read), 0);
    EXPECT_EQ(read.path.rfind("..\\", 0), 0u) << read.path;
    File_Name base = Named(cwd.c_str());
    File_Name relative = Named(read.path.c_str());
    File_Name found;
    ASSERT_EQ(found.make_absolute(base, relative), 0) << read.path;
    EXPECT_TRUE(found.exists()) << found.path();
    // The file goes first and the root last, as a folder must be empty before it can be removed.
    std::remove(real.c_str());
    win::RemoveDirectory((root + "/q").c_str());
    win::RemoveDirectory((root + "/p").c_str());
    win::RemoveDirectory(root.c_str());
}

#include <thread>

#include "toolchain/asm/tests/Asm_Source_Fixture.h"

namespace {

// The blocks of the opcodes that a source assembles to, in their order.
std::vector<std::string> Blocks(const std::string& source) {
    // A failed parse is only recorded here, and the blocks gathered so far are still returned; the
    // size checks of the caller then stop the test.
    Asm_Source_Run run;
    EXPECT_EQ(run.Parse(source), 0) << run.out;
    EXPECT_EQ(run.helper.errors, 0) << run.out;
    Asm_Object object;
    run.context->TakeObject(object);
    std::vector<std::string> blocks;
    for (const Asm_Code_Tag& opcode : object.opcodes)
        blocks.push_back(opcode.block);
    return blocks;
}

// Puts the name in place of the first @. The text must contain one: without it the position is
// npos and replace throws.
std::string Replaced(std::string text, const std::string& name) {
    const size_t at = text.find('@');
    return text.replace(at, 1, name);
}

} // namespace

// One program holds all pairs of statement and name, 4 x 17 = 68 opcodes after the 17 of the
// labels. Each of these blocks is compared with the one from a small program that has the same
// labels and just that statement.
TEST(Asm_Object_Writer, ALabelledOpcodeBlockNamesItsOwnLabelAfterOthersOfItsWordAndLength) {
    // A first block of a word may be kept for the opcodes after it: each must still be the one a
    // program holding that opcode alone writes, which a thread of its own (with nothing kept) shows.
    const std::vector<std::string> statements = {
        "seq goto @, flush;;",
        "seq if z==true then goto @, flush;;",
        "seq call @, no_flush;;",
        "ram p_23_0 = *((int24 *) diob); seq if z==true then goto @, flush;;",
    };
    const std::vector<std::string> names = {
        "L1",
        "L2",
        "aa",
        "bb",
        "ab",
        "seq1",
        "gotox",
        "flush_",
        "_$x",
        "a_long_label_name_that_pushes_the_line",
        "a_long_label_name_that_pushes_the_line_a_long_label_name_that_wraps_it",
        std::string(70, 'q'),
        std::string(70, 'r'),
        // Mangled names print demangled: the first two and the third share both lengths.
        "_Pwm_OV613E_Loop_",
        "_Pwm_OV613E_Done_",
        "_Ab_OV613E_Loop1_",
        "_Pwm_OV613E_Top_OV613E_x_",
    };
    // Every label gets an opcode of its own, so no two share an address. The small programs start
    // with the same text, which puts each label at the same address and gives a statement the same
    // word in both.
    std::string labels;
    for (const std::string& name : names)
        labels += name + ":\nseq end;;\n";
    std::string program = labels;
    std::vector<std::string> alone;
    // Names vary fastest, so pair i uses name i % 17: pair 18 is the second statement with L2. The
    // checks below rely on this order.
    for (const std::string& statement : statements)
        for (const std::string& name : names) {
            program += Replaced(statement, name) + "\n";
            alone.push_back(labels + Replaced(statement, name) + "\n");
        }
    const std::vector<std::string> blocks = Blocks(program);
    ASSERT_EQ(blocks.size(), names.size() + alone.size());
    for (size_t i = 0; i < alone.size(); ++i) {
        std::vector<std::string> own;
        // Joined at once, so the result is complete before it is read and only one such thread
        // runs at a time.
        std::thread([&] { own = Blocks(alone[i]); }).join();
        ASSERT_EQ(own.size(), names.size() + 1);
        // The blocks of the label opcodes come first in the large program and are skipped; in the
        // small one the statement is the last block.
        EXPECT_EQ(blocks[names.size() + i], own.back()) << alone[i];
        // Guards against both blocks being equal but naming the wrong label. Only the first 60
        // characters of a name are looked for, which shortens the check for the longest ones.
        EXPECT_NE(own.back().find(names[i % names.size()].substr(0, 60)), std::string::npos) << own.back();
    }
}
