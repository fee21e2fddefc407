#pragma once
// The debug messages through which a foreign eTPU compiler names its entry table: "entry" and
// "entry_type" lines give the table's base and a function's standard or alternate entry type, and a
// "MISC signature" line the code signature. The eTPU targets and the linker's import read them alike.

class Code_Load_Target;

// Words compare by their beginning, ignoring case; a message of any other form changes nothing.
void ApplyEntryTableText(Code_Load_Target& target, char type, const char* text);
