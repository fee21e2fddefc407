/*
 * Decides whether an output name may be used, going by what already stands at the path.
 */
#include "toolchain/common/Tc_Output_Name.h"

#include "platform/win/Files.h"
#include "toolchain/common/Tc_Paths.h"

Tc_Output_Refusal Tc_CheckOutputName(const std::string& given, const std::string& path,
                                     const std::vector<std::string>& inputs) {
    // Both names are tested because an added extension can hide a missing name: "out/" would
    // become "out/.x", which does have a file part.
    if (tc::NameOf(given).empty() || tc::NameOf(path).empty())
        return Tc_Output_Refusal::NO_FILE_NAME;
    switch (win::GetPathKind(path.c_str())) {
    case win::PathKind::Directory:
        return Tc_Output_Refusal::NO_FILE_NAME;
    case win::PathKind::Other:
        return Tc_Output_Refusal::NOT_REGULAR;
    case win::PathKind::File:
        for (const std::string& input : inputs)
            if (win::IsSameFile(path.c_str(), input.c_str()))
                return Tc_Output_Refusal::IS_INPUT;
        return Tc_Output_Refusal::NONE;
    case win::PathKind::Missing:
        break;
    }
    // Nothing exists under the name yet, so only its folder matters; a bare name is checked
    // against ".".
    return win::DirectoryExists(tc::FolderOrDot(path).c_str()) ? Tc_Output_Refusal::NONE
                                                               : Tc_Output_Refusal::NO_FOLDER;
}
