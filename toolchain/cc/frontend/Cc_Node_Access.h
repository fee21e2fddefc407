#pragma once
// Small readers of the parse tree and the scanner's place, shared by the semantic steps.

#include <cstdint>

class Cc_Position_Source;
class ParseHelper;
class ParseNode;
struct Cc_File_Ref;

namespace cc {

class BisonHelper;

// The scanner behind a position source, or null when the source is something else.
const BisonHelper* AsScanner(const Cc_Position_Source* source);

// The child at the index, or null (also for a null node).
ParseNode* ChildAt(const ParseNode* node, int32_t index);
int32_t ChildCount(const ParseNode* node);

// The scanner's place: the line being read, its text and its file.
struct Here {
    int32_t line = 0;
    const Cc_File_Ref* file = nullptr;
    const char* text = "";
};

Here Current(const ParseHelper& helper);

} // namespace cc
