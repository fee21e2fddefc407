#pragma once
// The linker as the entry-table registry sees it: messages are kept instead of printed, and code labels
// come from a table that the test fills.

#include "common/File_Name.h"
#include "toolchain/fitting/Linker_Link.h"

#include <string>
#include <vector>

namespace fit_test {

class Link_Stand_In : public Linker_Link {
public:
    struct Message {
        int32_t severity;
        int32_t id;
        std::string text;
    };
    struct Label {
        std::string name;
        int32_t address;
        std::string file;
        int32_t line;
    };

    int32_t ReportLinkText(int32_t severity, int32_t id, const char* text) override {
        messages.push_back({severity, id, text});
        return severity == LINK_ERROR || (strict && severity == LINK_WARNING) ? 1 : 0;
    }
    uint32_t EntryTableBase() const override { return base; }
    bool IsQuiet() const override { return quiet; }
    int32_t FindLabelSrcPos(int32_t& line, const char* labelName, int32_t& codeAddr,
                            File_Name& srcFile) override {
        lookups.emplace_back(labelName);
        for (const Label& label : labels) {
            if (label.name == labelName) {
                line = label.line;
                codeAddr = label.address;
                srcFile.set(label.file.c_str());
                return 0;
            }
        }
        line = kLinkNoLine;
        codeAddr = -1;
        return 1;
    }

    // The ids of the messages, in order.
    std::vector<int32_t> Ids() const {
        std::vector<int32_t> ids;
        for (const Message& m : messages)
            ids.push_back(m.id);
        return ids;
    }

    uint32_t base = 0;
    bool quiet = true;
    // Warnings count as errors.
    bool strict = false;
    std::vector<Label> labels;
    std::vector<Message> messages;
    std::vector<std::string> lookups;
};

} // namespace fit_test
