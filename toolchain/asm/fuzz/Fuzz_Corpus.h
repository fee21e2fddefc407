#pragma once
// The corpus folder of a fuzz driver: every file's bytes, in the folder's order.

#include <cstdio>
#include <string>

#include "platform/win/Files.h"

// Calls run with each file's content; the number of files run.
template <typename Run> int32_t RunCorpus(const std::string& corpus, Run&& run) {
    int32_t runs = 0;
    std::string name;
    if (win::FindHandle h = win::FindFirstFile((corpus + "/*").c_str(), name)) {
        do {
            if (name == "." || name == "..")
                continue;
            FILE* f = win::OpenFile((corpus + "/" + name).c_str(), "rb");
            if (!f)
                continue;
            std::string data;
            char buffer[4096];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
                data.append(buffer, n);
            std::fclose(f);
            run(data);
            ++runs;
        } while (win::FindNextFile(h, name));
        win::FindClose(h);
    }
    return runs;
}
