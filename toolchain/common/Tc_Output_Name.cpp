#include "toolchain/common/Tc_Output_Name.h"

#include <sys/stat.h>

#include "platform/win/Files.h"
#include "toolchain/common/Tc_Paths.h"

namespace {

bool Stat(const std::string& name, struct stat& info) {
    return ::stat(win::HostPath(name.c_str()).c_str(), &info) == 0;
}

} // namespace

bool Tc_SameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    if (!Stat(a, first) || !Stat(b, second))
        return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

Tc_Output_Refusal Tc_CheckOutputName(const std::string& given, const std::string& path,
                                     const std::vector<std::string>& inputs) {
    if (tc::NameOf(given).empty() || tc::NameOf(path).empty())
        return Tc_Output_Refusal::NO_FILE_NAME;
    struct stat info {};
    if (Stat(path, info)) {
        if (S_ISDIR(info.st_mode))
            return Tc_Output_Refusal::NO_FILE_NAME;
        if (!S_ISREG(info.st_mode))
            return Tc_Output_Refusal::NOT_REGULAR;
        for (const std::string& input : inputs)
            if (Tc_SameFile(path, input))
                return Tc_Output_Refusal::IS_INPUT;
        return Tc_Output_Refusal::NONE;
    }
    struct stat folder {};
    if (!Stat(tc::FolderOrDot(path), folder) || !S_ISDIR(folder.st_mode))
        return Tc_Output_Refusal::NO_FOLDER;
    return Tc_Output_Refusal::NONE;
}
