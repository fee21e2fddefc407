#pragma once
// The registry: a tree of keys holding named values, with three roots. Each root lives in one text
// file in the folder named by VREX_REGISTRY_DIR (default $HOME/.config/vrex), read afresh by every
// call, so that several processes see each other's changes as they do on Windows.
//
// Decisions:
// - Key and value names compare ignoring case (A-Z only) and keep the case they were created with.
//   A key path is a list of names separated by '\'; one trailing '\' is allowed, any other empty
//   name is refused. A null or empty value name is the key's default value.
// - Every change is a read, modify and replace of the root's file under an exclusive lock, written
//   to a temporary file of a unique name (created exclusively, never through a link) and renamed
//   over the old one: a process killed at any moment leaves the old store or the new one, never a
//   mixture. What such a process left behind is removed by the next change.
// - A store file that does not parse is corrupt: every call on that root fails with
//   ERROR_REGISTRY_CORRUPT and nothing ever writes over it. A missing file is an empty store.
// - A key with subkeys cannot be deleted (as on Windows); delete its subkeys first.
// - Opening or creating with write access fails with ERROR_ACCESS_DENIED when the store cannot be
//   written (its folder cannot be created or written).
//
// File format: a first line "VREX REGISTRY 1", then for every key a line "[path]" followed by its
// values, one a line: "name"="text" for a string with exactly one terminator, otherwise
// "name"=hex(type):41,42,00; the default value is named @. Names and texts escape '\', '"' and
// bytes outside space..tilde as \\, \" and \xHH. A last line "END" marks a complete file.

#include <cstdint>
#include <string>

namespace win {

struct RegKey;
using HKEY = RegKey*;

extern const HKEY HKEY_CLASSES_ROOT;
extern const HKEY HKEY_CURRENT_USER;
extern const HKEY HKEY_LOCAL_MACHINE;

// Results.
constexpr int32_t ERROR_SUCCESS = 0;
constexpr int32_t ERROR_FILE_NOT_FOUND = 2;
constexpr int32_t ERROR_ACCESS_DENIED = 5;
constexpr int32_t ERROR_INVALID_HANDLE = 6;
constexpr int32_t ERROR_INVALID_PARAMETER = 87;
constexpr int32_t ERROR_MORE_DATA = 234;
constexpr int32_t ERROR_REGISTRY_CORRUPT = 1015;
constexpr int32_t ERROR_REGISTRY_IO_FAILED = 1016;
constexpr int32_t ERROR_KEY_DELETED = 1018;

// Access rights.
constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
constexpr uint32_t KEY_SET_VALUE = 0x0002;
constexpr uint32_t KEY_CREATE_SUB_KEY = 0x0004;
constexpr uint32_t KEY_READ = 0x20019;
constexpr uint32_t KEY_WRITE = 0x20006;
constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;

// Value types.
constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_BINARY = 3;

// The folder that holds the store's files; empty when there is no home folder to put it in.
std::string RegistryFolder();

// Opens an existing key below parent; result is null on failure.
int32_t RegOpenKeyEx(HKEY parent, const char* subKey, uint32_t access, HKEY* result);
// Opens the key, creating it and any missing keys above it.
int32_t RegCreateKeyEx(HKEY parent, const char* subKey, uint32_t access, HKEY* result);
int32_t RegCloseKey(HKEY key);

int32_t RegSetValueEx(HKEY key, const char* valueName, uint32_t type, const void* data, uint32_t size);
// size: in, the buffer's size in bytes; out, the value's size (also on ERROR_MORE_DATA, when the
// buffer is left unchanged). A null data asks for the size only. type may be null.
int32_t RegQueryValueEx(HKEY key, const char* valueName, uint32_t* type, void* data, uint32_t* size);
int32_t RegDeleteValue(HKEY key, const char* valueName);
// Deletes a key that has no subkeys.
int32_t RegDeleteKey(HKEY parent, const char* subKey);

} // namespace win
