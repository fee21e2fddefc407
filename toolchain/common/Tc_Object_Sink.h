#pragma once
// The object file a tool writes: a temporary file beside the name while the run writes it, renamed
// over the name when the run keeps it (Close), removed when it does not (Discard), so that a failed
// or interrupted run never leaves half an object under the name.

#include <cstdio>
#include <string>
#include <string_view>

#include "common/Replaced_File.h"

class Tc_Object_Sink {
public:
    Tc_Object_Sink() = default;
    ~Tc_Object_Sink() { Discard(); }
    Tc_Object_Sink(const Tc_Object_Sink&) = delete;
    Tc_Object_Sink& operator=(const Tc_Object_Sink&) = delete;

    // False when no temporary file can be made beside path.
    bool Open(const std::string& path);
    // Null while nothing is open.
    FILE* Stream() const { return m_file.Stream(); }
    bool IsOpen() const { return Stream() != nullptr; }
    const std::string& Path() const { return m_path; }

    void Write(std::string_view text);
    // The object under its name; false (and nothing under the name from this run) when a write, the
    // close or the rename failed.
    bool Close();
    // Nothing of this run under the name.
    void Discard();

private:
    Replaced_File m_file;
    std::string m_path;
    bool m_failed = false;
};
