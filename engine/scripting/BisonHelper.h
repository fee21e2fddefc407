#pragma once
// The link between the generated parser, the scanner and the parser object whose file is being read.
// Only one parse runs at a time, so the scanner and the grammar actions reach that object through
// this one process-wide reference, set for the length of ScriptHelperParser::ParseFile.

#include <cstdint>

class ScriptHelperParser;

class BisonHelper {
public:
    static ScriptHelperParser* Current();
    static void SetCurrent(ScriptHelperParser* parser);
    // At the end of a file: 0 when an including file continues, 1 when no file remains.
    static int32_t PopFile();
};

// Parses the current parser's input to its end; 0 when the end was reached, non-zero when the parse
// stopped early (end of input during error recovery, or parser stack overflow).
int32_t ScriptParse();
