// The simulator's tests run twice: as they are, and with "--reference-stepping", under which every
// manager they make steps one microcycle a tick with nothing skipped or run ahead.

#include "engine/framework/run/Top_Obj_Mgr.h"

#include <gtest/gtest.h>

#include <cstring>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--reference-stepping") == 0) {
            Top_Obj_Mgr::SetDefaultReferenceStepping(true);
        }
    }
    return RUN_ALL_TESTS();
}
