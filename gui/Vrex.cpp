// The windowed program: the window system's start-up calls the entry with the process's arguments.

#include "gui/Vrex_Start.h"

int main(int argc, char* argv[]) {
    return OwlMain(argc, argv);
}
