#pragma once
// The fuzz drivers' seed corpus: every file of a folder, read whole, handed to a callback.

#include "platform/win/Files.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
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

// The plain driver of a fuzz target: every file of the corpus folder (argument 1), then as many random
// inputs as argument 2 says (1000 without it), each made by make from one generator of the seed.
template <typename Run, typename Make>
int RunCorpusAndRandomInputs(int argc, char** argv, uint32_t seed, Run&& run, Make&& make) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <corpus folder> [random inputs]\n", argv[0]);
        return 2;
    }
    int runs = ForEachCorpusFile(argv[1], run);
    const int randomRuns = argc > 2 ? std::atoi(argv[2]) : 1000;
    std::mt19937 random(seed);
    for (int i = 0; i < randomRuns; ++i) {
        run(make(random));
        ++runs;
    }
    std::printf("%d inputs run\n", runs);
    return 0;
}
