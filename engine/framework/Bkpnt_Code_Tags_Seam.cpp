// Stand-ins for the code-tag members until their own file lands: no tags, no timers, no resume points.
#include "engine/framework/BkpntMgr.h"

int32_t BkpntMgr::CheckOrvCmdTable() {
    return 0;
}

int32_t BkpntMgr::ScanSourceTags(int32_t /*target*/) {
    return 0;
}

void BkpntMgr::PerformTagAction(GenericBkpnt& /*tag*/, int32_t /*target*/, uint32_t /*address*/) {}

int32_t BkpntMgr::AtCodeTag(int32_t /*target*/, const char* /*tagText*/, Top_Partner* /*script*/,
                            const char* /*note*/, int32_t /*mode*/) {
    return 1;
}
