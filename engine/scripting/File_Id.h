#pragma once
// The setting ids that name every file a target reads or writes and every file-name key of the project
// file (the values of the project file's string keys), by their bare names.

#include "common/Setting_Id.h"

using setting_id::BEHAVIOR_SAVE_NAME;
using setting_id::BUILD_NAME;
using setting_id::CODE_NAME;
using setting_id::CODE_REPORT_NAME;
using setting_id::COVERAGE_NAME;
using setting_id::CSTRUCT_NAME;
using setting_id::DIS_ASM_NAME;
using setting_id::IHEX_NAME;
using setting_id::IMAGE_NAME;
using setting_id::MASTER_BEHAVIOR_NAME;
using setting_id::REG_VREX_BUILD_DEFINE;
using setting_id::SCRIPT_NAME;
using setting_id::SCRIPT_REPORT_NAME;
using setting_id::SCRIPT_STARTUP;
using setting_id::SEARCH_LIST;
using setting_id::SRECORD_NAME;
using setting_id::SYM_TABLE_NAME;
using setting_id::TRACE_NAME;
using setting_id::VECTOR_NAME;
using setting_id::VREX_BUILD_NAME;
