#pragma once
// The ten executable readers that a code load offers a file to, in their fixed order; tests and the
// programs install other creators per place.

#include "engine/debuginfo/Top_File_Parser.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class Code_Load_Target;

enum Code_Reader_Kind : int32_t {
    READER_SRECORD,   // Srecord_File
    READER_INTEL_HEX, // Intel_Hex_Parser
    READER_COFF,      // CoffFileParser
    READER_ELF,       // ElfFileParser
    READER_TPU_MASM,  // Tpu_Masm_Parser
    READER_BSTC,      // ZeveviETpuAsmParser
    READER_GENERIC,   // GenericExeParser
    READER_COD,       // CodFileParser
    READER_IEEE,      // IeeeFileParser
    READER_AUSY,      // AusyDfiFileParser
    READER_COUNT,
};

class Code_Reader_Factory {
public:
    // May give null, which the load reports as a failed allocation.
    using Creator = std::function<std::unique_ptr<Top_File_Parser>(Code_Load_Target&)>;

    Code_Reader_Factory();

    // An empty creator puts the place's own reader back.
    void SetCreator(Code_Reader_Kind kind, Creator creator);
    std::vector<std::unique_ptr<Top_File_Parser>> MakeCodeReaders(Code_Load_Target& target) const;

private:
    Creator m_creators[READER_COUNT];
};
