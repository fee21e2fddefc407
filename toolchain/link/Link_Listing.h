#pragma once
// The listing of one contributing source file: its lines interleaved with the entry-table entries and
// the disassembled opcodes that the line map places at each of them; with or without addresses, and in
// an assemblable form whose lines the assembler reads back.

#include <cstdint>
#include <string>
#include <vector>

class ETpuLinker;
class Optimizer;
class SymbolTable;
struct Link_Run;

inline constexpr int32_t kLinkMsgListingSourceMissing = 23723;
inline constexpr int32_t kLinkMsgListingNotOpened = 61000;

// The code addresses that a label names, from one walk of the placed chain, so that every listing line
// tests a label in constant time. Addresses outside 0 to 0x10000 are no label's.
class Listing_Labels {
public:
    static constexpr int32_t kHighestAddress = 0x10000;

    void Build(const Optimizer& chain);
    bool IsBuilt() const { return m_built; }
    bool IsLabelAddress(int32_t address) const;

private:
    std::vector<uint8_t> m_flags = std::vector<uint8_t>(kHighestAddress + 1, 0);
    bool m_built = false;
};

struct Listing_Image {
    const uint8_t* bytes = nullptr;
    uint32_t size = 0; // the code size: nothing past it is read
};

// 0, also when the source cannot be opened (warning 23723, no listing); 1 after error 61000 when the
// listing cannot be created.
int32_t WriteListingFiles(ETpuLinker& linker, const char* listingPath, const SymbolTable& table,
                          const Listing_Image& image, bool addresses, bool assemblable,
                          const Listing_Labels& labels);

// The listing's name for a source: ".c" becomes ".lst", any other name gets ".lst" appended; placed in
// the folder given (with its separator; empty for the current one), or beside the source without one.
std::string ListingName(const std::string& source, const std::string* folder);

// The listings of every contributing file table of the link, each placed as the run asks.
int32_t WriteLinkListings(Link_Run& run);
