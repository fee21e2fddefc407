#pragma once
// Turns the running script of a microcore into an SPI command file: the script's text as comments and
// one host-side SPI call per supported command, for a test program that drives the real chip.

#include <cstdint>
#include <string>

class TopScriptHelper;

class Mc33816SpiCmdExporter {
public:
    Mc33816SpiCmdExporter(const char* outputPath, int32_t subId);

    // 0 when written, 1 when a file could not be opened. The script is left at the command it was at.
    int32_t Export(TopScriptHelper& script, const char* channel1Image, const char* channel2Image,
                   int32_t channel2CoreA, int32_t channel2CoreB);

private:
    std::string m_outputPath;
    int32_t m_subId;
};
