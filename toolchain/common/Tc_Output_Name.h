#pragma once
// Whether a tool may write its output under a name, decided before anything is written or deleted:
// a name without a file part, a folder that does not exist, a name that stands for something other
// than a regular file (a folder, a device, a pipe), or the very file one of the inputs is, are
// refused. Files are compared as opened (device and inode), so that another spelling, a link or
// another case of the name on a folder that ignores case is seen for what it is.

#include <string>
#include <vector>

enum class Tc_Output_Refusal {
    NONE,
    NO_FILE_NAME,
    NO_FOLDER,
    NOT_REGULAR,
    IS_INPUT,
};

// `given` is the name as the command line gave it (before a default extension was added), `path`
// the name that will be written.
Tc_Output_Refusal Tc_CheckOutputName(const std::string& given, const std::string& path,
                                     const std::vector<std::string>& inputs);
