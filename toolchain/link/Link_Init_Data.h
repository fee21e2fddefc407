#pragma once
// The C files that let host code load the eTPU's memories without reading the executable: the
// init-data pair (the initial bytes of global, engine-relative and channel-frame data, written as
// macro invocations) and the code-image pair (the code memory as array initialiser items). In each
// pair the C file declares the array and includes the header, which holds only the data.

#include <cstddef>
#include <cstdint>
#include <vector>

class Symbol;
struct Define_Sink;
struct Link_Process;

inline constexpr int32_t kInitImageSize = 0x4000;

// Lays one block's initial values into image (kInitImageSize bytes, cleared first) and gives the
// lowest and highest used address; with a file in the sink, also the block's macro lines. An
// initial value that does not fit its symbol is a fatal internal diagnostic. Returns 0.
int32_t WriteInitDataMacros(Define_Sink& header, const char* macroName, const Symbol* const* symbols,
                            size_t count, uint8_t* image, int32_t& low, int32_t& high, bool data8);

// The global data variables that the init data covers, in collection order.
std::vector<Symbol*> InitDataGlobals(const Link_Process& process);

// 0, or 1 after error 22469 when a file cannot be created or written. With output off nothing is
// written and only the start of the global initialised data is worked out.
int32_t WriteInitDataFiles(Link_Process& process, const char* cPath, int32_t& initDataStart, bool data8,
                           bool output);

// 0, or 1 after error 40072 when a file cannot be created or written.
int32_t WriteScmFiles(Link_Process& process, const char* cPath, uint32_t codeSize, bool data8,
                      const uint8_t* image);
