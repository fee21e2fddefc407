// Migrator <old project file> [-AutoRun]: converts a 2.X project file to the script form.

#include "utilities/converters/Migrator.h"

int main(int argc, char** argv) {
    return RunMigrator(argc, argv);
}
