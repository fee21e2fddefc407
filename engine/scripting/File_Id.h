#pragma once
// The ids that name every file a target reads or writes and every file-name key of the project file
// (the values of the project file's string keys).

#include <cstdint>

enum File_Id : int32_t {
    SCRIPT_STARTUP = 644,
    CODE_NAME = 645,
    SCRIPT_NAME = 646,
    SCRIPT_REPORT_NAME = 647,
    VECTOR_NAME = 648,
    BUILD_NAME = 649,
    BEHAVIOR_SAVE_NAME = 650,
    MASTER_BEHAVIOR_NAME = 651,
    COVERAGE_NAME = 652,
    TRACE_NAME = 653,
    SYM_TABLE_NAME = 654,
    CODE_REPORT_NAME = 655,
    DIS_ASM_NAME = 656,
    SRECORD_NAME = 657,
    IHEX_NAME = 658,
    IMAGE_NAME = 659,
    CSTRUCT_NAME = 660,
    VREX_BUILD_NAME = 674,
    REG_VREX_BUILD_DEFINE = 677, // the project build define
    SEARCH_LIST = 678,
};
