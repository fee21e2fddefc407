/*
 * Turns a product type into its version through one constant table and prints versions into
 * buffers of the caller. The Get functions take the running product's type from the screen
 * settings, or a type passed in, look it up through VersionOf and hand the numbers to a private
 * Make helper. The public Make functions enter the same helpers with the caller's own numbers, so
 * both routes give the same text. Printing ends in Format, which enforces the buffer size; the
 * operation name travels along for the error messages. Nothing is kept between calls.
 */
#include "common/Product_Version.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "common/Screen.h"

namespace {

// The row field repeats the entry's position so that RowsNumbered can check it. Lookups go by
// productType, which can differ from it: row 4 holds type 7.
struct Version_Row {
    int32_t row;
    int32_t productType;
    int32_t major;
    int32_t minor;
    char build;
};

// A product type belongs in one row only, because the scan stops at the first match and a second
// row would never be reached.
constexpr Version_Row VERSION_TABLE[] = {
    {0, 0, 4, 82, 'B'},   {1, 1, 0, 82, 'B'},   {2, 2, 0, 82, 'B'},   {3, 3, 0, 82, 'B'},
    {4, 7, 4, 82, 'B'},   {5, 8, 4, 82, 'B'},   {6, 9, 4, 82, 'B'},   {7, 5, 4, 82, 'B'},
    {8, 4, 4, 82, 'B'},   {9, 10, 4, 82, 'B'},  {10, 6, 4, 82, 'B'},  {11, 11, 4, 82, 'B'},
    {12, 12, 4, 82, 'B'}, {13, 13, 4, 82, 'B'}, {14, 14, 4, 82, 'B'}, {15, 15, 4, 82, 'B'},
    {16, 17, 2, 22, 'B'}, {17, 16, 2, 10, 'A'},
};

constexpr bool RowsNumbered() {
    int32_t i = 0;
    for (const Version_Row& row : VERSION_TABLE)
        if (row.row != i++)
            return false;
    // The total is fixed here too, so adding or dropping a row stops the build until this number
    // is changed with it.
    return i == 18;
}
static_assert(RowsNumbered(), "version table rows out of order");

// toupper is undefined for negative values other than EOF, so a char above 127 has to pass through
// unsigned char first.
char Upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// Without a settings link the product type is 0, which has its own table row, so the Get forms
// then give 4.82B instead of failing.
int32_t RunningProduct() {
    Screen_Settings_Link* settings = TheScreen().GetSettingsLink();
    return settings ? settings->GetRunningProduct() : 0;
}

void Empty(char* buffer, size_t size) {
    if (buffer && size > 0)
        buffer[0] = 0;
}

// The attribute lets the compiler check the arguments from the fifth on against the format in the
// fourth; both numbers must follow any change to the parameters.
__attribute__((format(printf, 4, 5))) int32_t Format(const char* operation, char* buffer, size_t size,
                                                     const char* format, ...) {
    // Stays -1 for a null or zero-sized buffer, so that case ends in the same error as a text that
    // is too long.
    int length = -1;
    if (buffer && size > 0) {
        va_list args;
        va_start(args, format);
        length = std::vsnprintf(buffer, size, format, args);
        va_end(args);
    }
    // vsnprintf returns the full length without the terminator, so a length equal to size is
    // already cut. "Version 4.82B" has 13 characters and needs 14 bytes.
    if (length < 0 || static_cast<size_t>(length) >= size) {
        Empty(buffer, size);
        TheScreen().Unrecoverable((std::string("Buffer overrun, ") + operation).c_str(), "");
    }
    return 0;
}

// The minor number is padded to two digits: 4, 5 and 'B' give "Version 4.05B", or "Version 4.05"
// without the build.
int32_t MakeVersion(const char* operation, int32_t major, int32_t minor, char build, char* buffer,
                    size_t size, bool withBuild) {
    if (withBuild)
        return Format(operation, buffer, size, "Version %d.%02d%c", major, minor, build);
    return Format(operation, buffer, size, "Version %d.%02d", major, minor);
}

int32_t MakeTight(const char* operation, int32_t major, int32_t minor, char build, char* buffer, size_t size,
                  bool withBuild) {
    if (withBuild)
        return Format(operation, buffer, size, "V%d.%02d%c", major, minor, build);
    return Format(operation, buffer, size, "V%d.%02d", major, minor);
}

// Uses an underscore where the tight form has a dot, and the build letter is not optional: 4, 82
// and 'B' give "V4_82B".
int32_t MakeUnderscore(const char* operation, int32_t major, int32_t minor, char build, char* buffer,
                       size_t size) {
    return Format(operation, buffer, size, "V%d_%02d%c", major, minor, build);
}

int32_t MakeFull(const char* operation, int32_t major, int32_t minor, char build, char* buffer, size_t size) {
    return Format(operation, buffer, size, "Version %d.%02d Build %c", major, minor, Upper(build));
}

// The running product's (or the given type's) version; false after reporting when it has none.
bool VersionOf(const char* operation, int32_t productType, int32_t& major, int32_t& minor, char& build,
               char* buffer, size_t size) {
    // On failure the three outputs are left unset, so callers must return before using them.
    if (LookupProductVersion(productType, major, minor, build))
        return true;
    Empty(buffer, size);
    TheScreen().InternalError("Product type without a version,", operation);
    return false;
}

} // namespace

bool LookupProductVersion(int32_t productType, int32_t& major, int32_t& minor, char& build) {
    for (const Version_Row& row : VERSION_TABLE) {
        if (row.productType == productType) {
            major = row.major;
            minor = row.minor;
            build = row.build;
            return true;
        }
    }
    return false;
}

int32_t GetVersionStr(char* buffer, size_t size, bool withBuild) {
    const char* operation = "GetVersionStr()";
    int32_t major, minor;
    char build;
    if (!VersionOf(operation, RunningProduct(), major, minor, build, buffer, size))
        return 1;
    return MakeVersion(operation, major, minor, build, buffer, size, withBuild);
}

int32_t MakeVersionStr(int32_t major, int32_t minor, char build, char* buffer, size_t size, bool withBuild) {
    return MakeVersion("MakeVersionStr()", major, minor, build, buffer, size, withBuild);
}

int32_t GetTightVersionStr(char* buffer, size_t size, bool withBuild) {
    const char* operation = "GetTightVersionStr()";
    int32_t major, minor;
    char build;
    if (!VersionOf(operation, RunningProduct(), major, minor, build, buffer, size))
        return 1;
    return MakeTight(operation, major, minor, build, buffer, size, withBuild);
}

int32_t MakeTightVersionStr(int32_t major, int32_t minor, char build, char* buffer, size_t size,
                            bool withBuild) {
    return MakeTight("MakeTightVersionStr()", major, minor, build, buffer, size, withBuild);
}

int32_t GetUnderscoreVersionStr(int32_t productType, char* buffer, size_t size) {
    const char* operation = "GetUnderscoreVersionStr()";
    int32_t major, minor;
    char build;
    if (!VersionOf(operation, productType, major, minor, build, buffer, size))
        return 1;
    return MakeUnderscore(operation, major, minor, build, buffer, size);
}

int32_t MakeUnderscoreVersionStr(int32_t major, int32_t minor, char build, char* buffer, size_t size) {
    return MakeUnderscore("MakeUnderscoreVersionStr()", major, minor, build, buffer, size);
}

int32_t GetFullVersionStr(char* buffer, size_t size) {
    const char* operation = "GetFullVersionStr()";
    int32_t major, minor;
    char build;
    if (!VersionOf(operation, RunningProduct(), major, minor, build, buffer, size))
        return 1;
    return MakeFull(operation, major, minor, build, buffer, size);
}

int32_t MakeFullVersionStr(int32_t major, int32_t minor, char build, char* buffer, size_t size) {
    return MakeFull("MakeFullVersionStr()", major, minor, build, buffer, size);
}

bool compare_version(int32_t productType, int32_t major, int32_t minor, char build) {
    int32_t ownMajor, ownMinor;
    char ownBuild;
    if (!LookupProductVersion(productType, ownMajor, ownMinor, ownBuild)) {
        TheScreen().InternalError("Product type without a version,", "compare_version()");
        return false;
    }
    // The first part that differs decides, so a higher minor never outweighs a lower major.
    // Against type 16 at 2.10A, 2.9Z is not newer because 9 is below 10.
    if (major != ownMajor)
        return major > ownMajor;
    if (minor != ownMinor)
        return minor > ownMinor;
    // Case is ignored and equal builds are not newer: against 2.10A, 2.10b gives true and 2.10a
    // gives false.
    return static_cast<unsigned char>(Upper(build)) > static_cast<unsigned char>(Upper(ownBuild));
}
