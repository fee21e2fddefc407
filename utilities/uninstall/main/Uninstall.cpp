// Uninstall -p<product tag> [-v<major>.<minor><letter>]: removes one installed product of the family.

#include "common/Screen.h"
#include "engine/scripting/products/Products_Info.h"
#include "utilities/uninstall/Uninstaller.h"

#include <cstdio>

int main(int argc, char** argv) {
    TheScreen().SetForm(Screen_Form::Console);
    const Products_Info products;
    const int32_t code = RunUninstall(products, argc, argv);
    std::fflush(stdout);
    return code;
}
