// ZELT_asm: the assembler of the eTPU tool chain.

#include "platform/win/Process.h"
#include "toolchain/asm/Asm_Driver.h"

// The tool chain's texts of the master/slave checks.
bool ETpuUsesShortMasterTexts() {
    return true;
}

int main(int argc, char** argv) {
    // The process ends with the run: what the parse built goes back with it, not piece by piece.
    win::GuardStandardOutput("ZELT_asm", 1);
    win::RemoveFilesOnInterrupt();
    static Asm_Driver* const driver = new Asm_Driver;
    return win::StandardOutputResult(driver->Main(argc, argv));
}
