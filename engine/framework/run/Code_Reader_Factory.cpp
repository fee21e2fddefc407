/*
 * Keeps one creator per reader kind and builds a fresh set of readers from them for a load target.
 * The constructor fills each place through SetCreator with the reader from OwnCreator, and later
 * calls replace single places. MakeCodeReaders then runs the creators in enum order, so the
 * position in its result is the reader kind.
 */
#include "engine/framework/run/Code_Reader_Factory.h"

#include "engine/debuginfo/AusyDfiFileParser.h"
#include "engine/debuginfo/CodFileParser.h"
#include "engine/debuginfo/CoffFileParser.h"
#include "engine/debuginfo/ElfFileParser.h"
#include "engine/debuginfo/GenericExeParser.h"
#include "engine/debuginfo/IeeeFileParser.h"
#include "engine/debuginfo/Intel_Hex_Parser.h"
#include "engine/debuginfo/Srecord_File.h"
#include "engine/debuginfo/Tpu_Masm_Parser.h"
#include "engine/debuginfo/ZeveviETpuAsmParser.h"

namespace {

Code_Reader_Factory::Creator OwnCreator(Code_Reader_Kind kind) {
    switch (kind) {
    case READER_SRECORD:
        return [](Code_Load_Target& target) { return std::make_unique<Srecord_File>(target); };
    case READER_INTEL_HEX:
        return [](Code_Load_Target& target) { return std::make_unique<Intel_Hex_Parser>(target); };
    case READER_COFF:
        return [](Code_Load_Target& target) { return std::make_unique<CoffFileParser>(target); };
    case READER_ELF:
        return [](Code_Load_Target& target) { return std::make_unique<ElfFileParser>(target); };
    case READER_TPU_MASM:
        return [](Code_Load_Target& target) { return std::make_unique<Tpu_Masm_Parser>(target); };
    case READER_BSTC:
        return [](Code_Load_Target& target) { return std::make_unique<ZeveviETpuAsmParser>(target); };
    case READER_GENERIC:
        return [](Code_Load_Target& target) { return std::make_unique<GenericExeParser>(target); };
    case READER_COD:
        return [](Code_Load_Target& target) { return std::make_unique<CodFileParser>(target); };
    case READER_IEEE:
        return [](Code_Load_Target& target) { return std::make_unique<IeeeFileParser>(target); };
    case READER_AUSY:
        return [](Code_Load_Target& target) { return std::make_unique<AusyDfiFileParser>(target); };
    default:
        // Even an unknown kind gets a callable creator, one that gives null, because calling an
        // empty std::function throws.
        return [](Code_Load_Target&) { return std::unique_ptr<Top_File_Parser>(); };
    }
}

} // namespace

Code_Reader_Factory::Code_Reader_Factory() {
    for (int32_t k = 0; k < READER_COUNT; ++k) {
        // A null creator selects the place's own reader, so no place is empty once construction is
        // done.
        SetCreator(static_cast<Code_Reader_Kind>(k), nullptr);
    }
}

void Code_Reader_Factory::SetCreator(Code_Reader_Kind kind, Creator creator) {
    // A kind outside the table is ignored without a report; READER_COUNT itself is outside.
    if (kind < 0 || kind >= READER_COUNT) {
        return;
    }
    m_creators[kind] = creator ? std::move(creator) : OwnCreator(kind);
}

std::vector<std::unique_ptr<Top_File_Parser>>
Code_Reader_Factory::MakeCodeReaders(Code_Load_Target& target) const {
    std::vector<std::unique_ptr<Top_File_Parser>> readers;
    readers.reserve(READER_COUNT);
    for (const Creator& creator : m_creators) {
        // A null reader is added too. Skipping it would shift the later readers away from their
        // kinds.
        readers.push_back(creator(target));
    }
    return readers;
}
