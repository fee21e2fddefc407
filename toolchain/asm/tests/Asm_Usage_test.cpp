// The help screen against the one its documentation gives: the head and the last line as they
// stand, then every option in its order with its text at column 25 (21 behind three blanks).

#include <gtest/gtest.h>

#include "toolchain/asm/Asm_Driver.h"
#include "toolchain/common/tests/Tc_Usage_Entries.h"

// Checks the screen from both ends first, then the entries between them by way of
// Tc_ReadUsageEntries, so a failure shows whether the frame text or one option's row changed.
TEST(Asm_Usage, TheHelpScreenAsDocumented) {
    const std::string usage = Asm_Driver::Usage();
    const std::string head =
        "\nThis ZELT Assembler creates an eTPU Annotated Object (.eao) file\nfrom an eTPU "
        "assembly source code file.\n\nExample command line:\n   ZELT_asm.exe    "
        "eTpuAsmSource.sta\n\nIn this example file \"eTpuAsmSource.sta\" is assembled.\nOn "
        "success, an output object file named \"eTpuAsmSource.eao\" is created.\n\nOptions:\n";
    // substr cuts at the end of the string, so a screen shorter than the head fails this
    // comparison instead of throwing.
    EXPECT_EQ(usage.substr(0, head.size()), head);
    const std::string last = "Hit any key to exit ...\n";
    // Must stop the test here: with a shorter screen the unsigned subtraction below would wrap to
    // a huge offset and substr would throw.
    ASSERT_GE(usage.size(), last.size());
    EXPECT_EQ(usage.substr(usage.size() - last.size()), last);

    struct Entry {
        const char* name;
        std::vector<const char*> text; // the words the text must hold
    } expected[] = {
        {"-h", {"Displays this help screen"}},
        {"-man", {"Opens the linker's manual"}},
        {"-man=<manual>", {"asmov", "asmfs", "comp", "eduzuro", "link", "vrex", "toolkit"}},
        {"-version", {"version"}},
        {"-verb=<N>", {"Console message verbosity, range: 0 (min) to 9 (max)"}},
        {"-verbSuppress=<TYPE>", {"Message Suppress: BANNER, SUMMARY, WARNING, or ERROR"}},
        {"-msgStyle=<Style>", {"Styles: ZELT (default), GNU, ECLIPSE, PSPAD, MSDEV"}},
        {"-warnDis=<Id>", {"Disable display of warning of this ID"}},
        {"-strict", {"Treat warnings as errors"}},
        {"<AsmFile>", {"Name of the assembly file to link"}},
        {"-out=<ObjFileName>", {"Overrides the default object output file name"}},
        {"-syntax=<eSyn>", {"Assembly language syntax: fs or orv"}},
        {"-target=<eTPUX>", {"eTPU target: eTPU1 or eTPU2"}},
    };
    const std::vector<Tc_Usage_Entry> entries = Tc_ReadUsageEntries(usage, "Options:\n", 3, 21);
    // A differing number of entries ends the test, because the loop uses the same index for both
    // lists and could read past expected.
    ASSERT_EQ(entries.size(), std::size(expected)) << usage;
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].name, expected[i].name);
        // Columns count from zero here: three blanks plus the 21 wide name field give 24. For
        // "-target=<eTPUX>", 15 characters, six blanks follow the name.
        EXPECT_EQ(entries[i].column, 24u) << entries[i].name;
        EXPECT_EQ(entries[i].text.find('\n'), std::string::npos) << "one line each: " << entries[i].name;
        // Each phrase is looked up on its own, so their order and the words between them are left
        // free.
        for (const char* words : expected[i].text)
            EXPECT_NE(entries[i].text.find(words), std::string::npos) << entries[i].name << ": " << words;
    }
    // After the options only the last line.
    EXPECT_NE(usage.find("   -target=<eTPUX>      eTPU target: eTPU1 or eTPU2\n" + last), std::string::npos);
}
