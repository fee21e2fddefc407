#pragma once
// The auto-struct header: typedef'd structures that mirror, byte for byte, the global data, the
// engine-relative data and each class's channel frame, so that host code can overlay them on the eTPU
// data memory (or its sign-extension mirror). Gaps are filled with unnamed bit-fields and each
// structure has an expected-size define beside it.

#include <cstdint>
#include <string>
#include <vector>

class Symbol;
struct Link_Process;

// Which data a structure shows: the non-24-bit data, or the 24-bit data (all, signed or unsigned) as
// seen through the mirror that sign-extends each word.
enum Auto_Struct_Variant : int32_t {
    AUTO_STRUCT_NON24 = 0,
    AUTO_STRUCT_PSE = 1,
    AUTO_STRUCT_SIGNED_PSE = 2,
    AUTO_STRUCT_UNSIGNED_PSE = 3,
};

struct Auto_Struct_Variable {
    const Symbol* symbol;
    std::string name; // the name its members carry
};

// Appends the members of one structure to out and gives its expected size, or -1 when a variable cannot
// be laid out (a scalar or array element wider than 4 bytes); failed names that variable.
int32_t LayOutAutoStruct(const std::vector<Auto_Struct_Variable>& variables, int32_t roundingUnit,
                         Auto_Struct_Variant variant, std::string& out, std::string& failed);

// The guard of the header: "__", the file name without directory and extension with every character
// that cannot stand in an identifier made "_", and "_H".
std::string AutoStructGuard(const char* path);

// 0, or 1 after error 59586: the file cannot be opened or written, or a structure cannot be laid out
// (the file is then deleted).
int32_t WriteAutoStructHeader(Link_Process& process, const char* path);
