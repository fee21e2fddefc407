// ZELT_link: the linker of the eTPU tool chain.

#include "platform/win/Process.h"
#include "toolchain/link/Link_Process.h"
#include "toolchain/link/Linker_Main.h"

int main(int argc, char** argv) {
    win::RemoveFilesOnInterrupt();
    Link_Process& process = TheLinkProcess();
    return LinkerMain(argc, argv, process);
}
