/* A program for the simulated CPU32: a CRC-32, a sort and string work, each result stored at a fixed
 * address (the section "results") for the run's script to check. It checks the CRC itself through the
 * environment's backdoor (TRAP #15 with a script block) and then spins. */

#include "engine/framework/run/Run_Time_Script_Header.h"

#include <stdint.h>

__attribute__((section(".results"))) volatile uint32_t results[4];

static Rts_Header block;
static const char verify[] = "verify_mem_u32";

static uint32_t crc32(const char* p) {
    uint32_t c = 0xFFFFFFFFu;
    while (*p) {
        c ^= (uint8_t)*p++;
        for (int b = 0; b < 8; ++b) {
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
    }
    return ~c;
}

static void sort(int16_t* k, int n) {
    for (int i = 1; i < n; ++i) {
        int16_t v = k[i];
        int j = i - 1;
        while (j >= 0 && k[j] > v) {
            k[j + 1] = k[j];
            --j;
        }
        k[j + 1] = v;
    }
}

static void reverse(char* s) {
    char* e = s;
    while (*e) {
        ++e;
    }
    while (s < --e) {
        char t = *s;
        *s++ = *e;
        *e = t;
    }
}

__attribute__((section(".text.startup"))) void start(void) {
    static int16_t keys[] = {512, -3, 77, 0, -32768, 32767, 5, 5, -1, 100};
    static char word[] = "Vrex";
    results[0] = crc32("123456789");
    sort(keys, (int)(sizeof keys / sizeof keys[0]));
    /* The smallest and the largest key. */
    results[1] = ((uint32_t)(uint16_t)keys[0] << 16) | (uint16_t)keys[9];
    /* The two equal keys, side by side in the middle. */
    results[2] = ((uint32_t)(uint16_t)keys[4] << 16) | (uint16_t)keys[5];
    reverse(word);
    results[3] = ((uint32_t)(uint8_t)word[0] << 24) | ((uint32_t)(uint8_t)word[1] << 16) |
                 ((uint32_t)(uint8_t)word[2] << 8) | (uint8_t)word[3];

    block.marker1 = RTS_MARKER_1;
    block.marker2 = RTS_MARKER_2;
    block.targetName = 0;
    block.commandName = (uint32_t)verify;
    block.args[0] = 1u << RTS_DATA_SPACE;
    block.args[1] = (uint32_t)&results[0];
    block.args[2] = 0xFFFFFFFFu;
    block.args[3] = 0xCBF43926u;
    __asm__ volatile("move.l %0,%%a0\n\ttrap #15" : : "g"(&block) : "a0", "memory");
    for (;;) {
    }
}
