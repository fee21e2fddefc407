#pragma once
// The fuzz drivers' seed corpus: every file of a folder, read whole, handed to a callback.

#include "platform/win/Files.h"

#include <cstdio>
#include <string>

// Calls run(bytes) for each readable file of the folder; returns how many it read.
template <typename Run> int ForEachCorpusFile(const std::string& folder, Run&& run) {
    int files = 0;
    std::string name;
    if (win::FindHandle h = win::FindFirstFile((folder + "/*").c_str(), name)) {
        do {
            if (name == "." || name == "..")
                continue;
            FILE* f = win::OpenFile((folder + "/" + name).c_str(), "rb");
            if (!f)
                continue;
            std::string data;
            char buffer[4096];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
                data.append(buffer, n);
            std::fclose(f);
            run(data);
            ++files;
        } while (win::FindNextFile(h, name));
        win::FindClose(h);
    }
    return files;
}
