// The usage text against the one its documentation gives: the entries in their order, each name at
// the start of its line with its explanation from column 21 and wrapped beneath, holding the words
// the documentation gives; the other options stay out.

#include <gtest/gtest.h>

#include "toolchain/cc/frontend/Cc_Driver.h"
#include "toolchain/common/tests/Tc_Usage_Entries.h"

// Checks the driver's usage text in three passes: fixed phrases looked up in the whole string,
// then the option list split by Tc_ReadUsageEntries and compared position by position with a
// table, then option names that must not occur anywhere. The table fixes the order, so adding,
// removing or moving an option in the usage text needs the same edit here. Apart from the entry
// count, the checks are EXPECTs, so one run shows all the differences.
TEST(Cc_Usage, TheUsageTextAsDocumented) {
    const std::string usage = Cc_Driver::Usage();
    EXPECT_NE(usage.find("eTPU annotated object file (.eao) from an eTPU embedded C"), std::string::npos);
    EXPECT_NE(usage.find("\nExample command line:\n    ZELT_cc [Options] <SourceFileName>\n\nOptions:\n"),
              std::string::npos);
    struct Entry {
        const char* name;
        std::vector<const char*> words; // in order; the text's lines are joined with blanks first
    } expected[] = {
        {"-h", {"help listing"}},
        {"-man", {"compiler manual"}},
        {"-man=<manual>", {"toolkit", "comp", "link", "asmfs", "asmov", "eduzuro", "vrex"}},
        {"-ansi", {"ANSI", "eTPU architecture precludes it", "packing of structures"}},
        {"-d=<MACRO>", {"defines it to 1", "'name=definition' defines name to definition"}},
        {"-I=<PATH>", {"include file search path", "command-line order"}},
        {"-msgLimit=<CNT>", {"error/warning messages", "totals at compile end"}},
        {"-msgStyle=<STYLE>", {"ZELT standard (default), GNU, MSDV, DIAB"}},
        {"-msgPath=<FORMAT>", {"ASIS (default), ABS"}},
        {"-out=<FILENAME>", {"object file name", "\".eao\" is added when FILENAME has no extension"}},
        {"-packstatic=<MODE>", {"FASTACCESS", "PACKTIGHT (default)"}},
        {"-packarray=<MODE>", {"FASTACCESS", "PACKTIGHT (default)"}},
        {"-packstruct=<MODE>", {"FASTACCESS", "PACKTIGHT (default)", "LEGACY", "mimics legacy eTPU tools"}},
        {"-ppOnly", {"Preprocess only", "standard output", "-out= file"}},
        {"-signedchar", {"signed"}},
        {"-unsignedchar", {"unsigned (default)"}},
        {"-target=<TARGET>", {"ETPU1 (default), ETPU2"}},
        {"-engineScratchpad", {"instead of a stack", "engine-relative", "eTPU2 and later only"}},
        {"-globalScratchpad", {"global memory", "collide on dual-eTPU hardware"}},
        {"-verb=<N>", {"0 (no output)", "9 (full messaging)", "Default level is 5"}},
        {"-verbSuppress=<TYPE>", {"BANNER, SUMMARY, WARNING, ERROR"}},
        {"-version", {"version", "non-zero code"}},
        {"-warnDis=<WARNID>", {"3 digit decimal number"}},
        {"-strict", {"Warnings are treated as errors"}},
    };
    const std::vector<Tc_Usage_Entry> entries = Tc_ReadUsageEntries(usage, "Options:\n", 0, 20);
    // Asserted, because the loop uses one index for both lists and a surplus entry would read past
    // the end of expected.
    ASSERT_EQ(entries.size(), std::size(expected)) << usage;
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].name, expected[i].name);
        // Columns count from 0. A long name pushes its explanation right: '-h' gives max(20, 3) =
        // 20, while '-verbSuppress=<TYPE>' has 20 characters and gives 21.
        EXPECT_EQ(entries[i].column, std::max<size_t>(20, entries[i].name.size() + 1)) << entries[i].name;
        std::string text = entries[i].text;
        // A phrase may be broken by the wrapping, so each line break becomes one blank before the
        // search.
        std::replace(text.begin(), text.end(), '\n', ' ');
        size_t at = 0;
        for (const char* words : expected[i].words) {
            const size_t found = text.find(words, at);
            EXPECT_NE(found, std::string::npos) << entries[i].name << ": " << words << "\nin: " << text;
            // The next phrase is searched from where this one starts, which enforces their order.
            // After a miss the position stays, so the remaining phrases are still checked.
            at = found == std::string::npos ? at : found;
        }
    }
    // A plain substring search over the whole text: a mention inside another option's explanation
    // fails as well.
    for (const char* unlisted : {"-mode", "-pathOption", "-optDis", "-regDis", "-cppOption", "-warnError"})
        EXPECT_EQ(usage.find(unlisted), std::string::npos) << unlisted;
    EXPECT_NE(usage.find("need not be the last argument"), std::string::npos);
    EXPECT_NE(usage.find("not case sensitive"), std::string::npos);
}
