/*
 * Gives load_code nothing to probe, so each code load fails.
 */
#include "engine/framework/Top_File_Parser.h"

std::vector<std::unique_ptr<Top_File_Parser>> MakeCodeReaders(Top_Obj_Mgr&, int32_t) {
    return {};
}
