/*
 * Keeps the linked image as a list of code blocks with their own bytes, and answers the executable
 * writers' queries for blocks by index, entry-table kinds and symbol addresses.
 */
#include "toolchain/link/LinkImage.h"

#include "toolchain/link/Symbol_Queries.h"

#include <cstddef>

void LinkImage::AppendBlock(int32_t space, int32_t kind, uint32_t start, int32_t length,
                            const uint8_t* image) {
    Code_Block block;
    block.space = space;
    block.kind = kind;
    block.start = start;
    block.length = length;
    block.loadAddress = start;
    // The start address itself indexes the image: start 0x100 with length 4 copies bytes 0x100 to
    // 0x103, so the image must reach that far.
    block.bytes.assign(image + start, image + start + length);
    blocks.push_back(std::move(block));
}

void LinkImage::ResetEntryTableRecord(int32_t base) {
    entryTableBase = base;
    entryTableKinds.fill(-1);
}

int32_t LinkImage::GetSaveBlock(int32_t n, const uint8_t*& bytes, uint32_t& address, int32_t& length,
                                int32_t& kind) const {
    if (n < 0 || static_cast<size_t>(n) >= blocks.size())
        return 1;
    const Code_Block& b = blocks[static_cast<size_t>(n)];
    // This points into the block's own vector and stays valid only while that block is unchanged.
    bytes = b.bytes.data();
    address = b.loadAddress;
    length = b.length;
    kind = b.kind;
    return 0;
}

int32_t LinkImage::GetEntryTableType(int32_t function) const {
    if (function < 0 || function >= static_cast<int32_t>(entryTableKinds.size()))
        return -1;
    return entryTableKinds[static_cast<size_t>(function)];
}

uint32_t LinkImage::GetSymbolAddress(const Symbol& symbol) const {
    return static_cast<uint32_t>(SymbolAddress(&symbol));
}
