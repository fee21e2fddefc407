// ZELT_asm: the assembler of the eTPU tool chain.

#include "toolchain/asm/Asm_Driver.h"

// The tool chain's texts of the master/slave checks.
bool ETpuUsesShortMasterTexts() {
    return true;
}

int main(int argc, char** argv) {
    Asm_Driver driver;
    return driver.Main(argc, argv);
}
