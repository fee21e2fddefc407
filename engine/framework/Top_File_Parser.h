#pragma once
// An executable reader, offered a file by a target's code load. The readers of the executable formats
// derive from it; MakeCodeReaders gives them in the order in which they are offered a file.

#include <cstdint>
#include <memory>
#include <vector>

class Top_Obj_Mgr;

class Top_File_Parser {
public:
    enum Parse_Mode : int32_t { PROBE = 0, LOAD = 1 };

    virtual ~Top_File_Parser() = default;
    // 0 when the reader recognises (probe) or has loaded (load) the file.
    virtual int32_t ParseFile(const char* path, int32_t mode, int32_t& sourcePriority) = 0;
    // The warning the reader leaves for the end of a load, or null.
    virtual const char* GetLoadWarning() const { return nullptr; }
};

// The readers for a target, in offering order; no reader is linked yet, so the list is empty.
std::vector<std::unique_ptr<Top_File_Parser>> MakeCodeReaders(Top_Obj_Mgr& manager, int32_t slot);
