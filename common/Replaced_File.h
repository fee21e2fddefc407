#pragma once
// A file of a fixed name written through a temporary file of its own beside it and renamed over the
// name at the end, so that runs sharing a folder never write into, cut short or delete each other's
// file: each run leaves either its own whole file under the name or nothing.

#include <cstdio>
#include <string>

class Replaced_File {
public:
    Replaced_File() = default;
    ~Replaced_File() { Discard(); }
    Replaced_File(const Replaced_File&) = delete;
    Replaced_File& operator=(const Replaced_File&) = delete;

    // The stream to write, or null when no temporary file can be made beside path or path names a
    // folder. What is not a regular file (a device, a pipe) is written as it is and never replaced or
    // removed; a link is followed, so the file it names is replaced and the link stays.
    FILE* Open(const char* path);
    FILE* Stream() const { return m_stream; }
    // Flushes the file to the disk, closes it and renames it over the name; false (and the temporary
    // file removed) when a write, the flush, the close or the rename failed.
    bool Commit();
    // Closes the stream and removes the temporary file; a file already under the name stays.
    void Discard();

private:
    std::string m_path;
    std::string m_temp;
    FILE* m_stream = nullptr;
    bool m_direct = false;
};
