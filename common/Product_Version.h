#pragma once
// The version of each product type and the four text forms in which window titles, registry keys,
// predefined symbols, file names and reports carry it. The Get forms speak for the running product.
//
// A text that does not fit its buffer is unrecoverable: a cut version text would name another version.
// Results are 0, or 1 (buffer emptied, internal error reported) for a product type with no version.

#include <cstddef>
#include <cstdint>

bool LookupProductVersion(int32_t productType, int32_t& major, int32_t& minor, char& build);

int32_t GetVersionStr(char* buffer, size_t size, bool withBuild);
int32_t MakeVersionStr(int32_t major, int32_t minor, char build, char* buffer, size_t size, bool withBuild);
int32_t GetTightVersionStr(char* buffer, size_t size, bool withBuild);
int32_t MakeTightVersionStr(int32_t major, int32_t minor, char build, char* buffer, size_t size,
                            bool withBuild);
int32_t GetUnderscoreVersionStr(int32_t productType, char* buffer, size_t size);
int32_t MakeUnderscoreVersionStr(int32_t major, int32_t minor, char build, char* buffer, size_t size);
int32_t GetFullVersionStr(char* buffer, size_t size);
int32_t MakeFullVersionStr(int32_t major, int32_t minor, char build, char* buffer, size_t size);

// True when (major, minor, build) is newer than the product type's version.
bool compare_version(int32_t productType, int32_t major, int32_t minor, char build);
