// The usage text against the one its documentation gives: the entries in their order, each name at
// the start of its line with its explanation from column 21 and wrapped beneath, holding the texts
// the documentation quotes; the options it does not list stay out.

#include <gtest/gtest.h>

#include "toolchain/common/tests/Tc_Usage_Entries.h"
#include "toolchain/cpp/Cpp_Command_Line.h"

TEST(Cpp_Usage, TheUsageTextAsDocumented) {
    const std::string usage = Cpp_Command_Line::Usage();
    EXPECT_NE(usage.find("\nExample command line:\n    ZELT_cpp [Options] <SourceFileName>\n\nOptions:\n"),
              std::string::npos);
    struct Entry {
        const char* name;
        std::vector<const char*> text; // lines or pieces of lines, in order
    } expected[] = {
        {"-h", {"Prints this help listing"}},
        {"-d=<MACRO>", {"'name=definition'", "'name' to 'definition'"}},
        {"-I=<PATH>", {"include file search path", "command-line order"}},
        {"-mode=<MODE>", {"Compatibility mode", "\n  ETPUC : process legacy eTPU-C code"}},
        {"-msgLimit=<CNT>", {"\nDoes not affect the\ntotal error/warning count output at compile end"}},
        {"-msgStyle=<STYLE>",
         {"compatibility with various IDEs",
          "\n  ZELT : standard ZELT style (default)\n  GNU  : GNU Toolkit format\n"
          "  MSDV : MS Developer Studio format\n"
          "  DIAB : Diab (WindRiver) compiler format"}},
        {"-out=<FILENAME>", {"instead of standard", "output"}},
        {"-verb=<N>", {"0 (no output)", "9 (full", "Default level is 5."}},
        {"-verbSuppress=<TYPE>",
         {"\n  BANNER: tool version banner\n  SUMMARY: success/fail and warning/error totals\n"
          "  WARNING: all warning messages\n  ERROR: all error messages"}},
        {"-version", {"Output just the tool version information,\nthen exit with a non-zero code."}},
        {"-warnDis=<WARNID>", {"is a 3 digit decimal number"}},
        {"-warnError", {"Warnings are treated as errors"}},
    };
    const std::vector<Tc_Usage_Entry> entries = Tc_ReadUsageEntries(usage, "Options:\n", 0, 20);
    ASSERT_EQ(entries.size(), std::size(expected)) << usage;
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].name, expected[i].name);
        // A name as long as the column takes one blank before its text.
        EXPECT_EQ(entries[i].column, std::max<size_t>(20, entries[i].name.size() + 1)) << entries[i].name;
        size_t at = 0;
        for (const char* piece : expected[i].text) {
            const size_t found = entries[i].text.find(piece, at);
            EXPECT_NE(found, std::string::npos)
                << entries[i].name << ": " << piece << "\nin: " << entries[i].text;
            at = found == std::string::npos ? at : found;
        }
    }
    for (const char* unlisted : {"-msgPath", "-depOnly", "-macroOnly"})
        EXPECT_EQ(usage.find(unlisted), std::string::npos) << unlisted;
    EXPECT_NE(usage.find("need not be the last argument"), std::string::npos);
    EXPECT_NE(usage.find("not case sensitive"), std::string::npos);
}
