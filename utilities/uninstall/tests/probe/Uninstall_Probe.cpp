// The uninstaller's run on a product table that names, besides the shipped row 0, the kinds of
// product the shipped table leaves as stubs: versioned and unversioned ones with long and short
// names, the engine-library product and the tool chain.

#include "common/Screen.h"
#include "engine/scripting/products/Products_Info.h"
#include "utilities/uninstall/Uninstaller.h"

#include <cstdio>

namespace {

const Product_Row kRows[kProductCount] = {
    g_productTable[0],
    {1, "Alpha Tools", "AlphaProject", "Alpha Project File", "", 0, {"ALPHA", "AlphaTools"}, 0},
    {2, "Beta Studio", "BetaProject", "Beta Project File", "", 0, {"BETA"}, 1},
    {3, "Tiny", "", "", "", 0, {"TINY"}, 0},
    {4, "Gamma Bench", "GammaProject", "Gamma Project File", "", 0, {"GAMMA"}, 0},
    {5, "", "", "", "", 3},
    {6, "", "", "", "", 3},
    {7, "", "", "", "", 3},
    {8, "", "", "", "", 3},
    {9, "", "", "", "", 3},
    {10, "", "", "", "", 3},
    {11, "", "", "", "", 3},
    {12, "", "", "", "", 3},
    {13, "", "", "", "", 3},
    {14, "", "", "", "", 3},
    {15, "Engine Pack", "", "", "", 0, {"ENGINE"}, 0},
    {16, "", "", "", "", 3},
    {17, "Compiler Kit", "", "", "", 0, {"CC"}, 0},
};

} // namespace

int main(int argc, char** argv) {
    TheScreen().SetForm(Screen_Form::Console);
    const Products_Info products(kRows);
    const int32_t code = RunUninstall(products, argc, argv);
    std::fflush(stdout);
    return code;
}
