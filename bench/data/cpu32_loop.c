/* A loop kernel for the CPU32 benchmark: a table-driven CRC-32 and an insertion sort, round after round.
 * The round count and the rounds done lie at fixed addresses (the section "counts"), so that the
 * simulator can make the loop endless and count its rounds; under a Linux host it exits with 0 when
 * done, after no rounds at all when it is given an argument (to time the host's start-up). */

#include <stdint.h>

__attribute__((section(".counts"))) volatile uint32_t rounds = 6000000;
__attribute__((section(".counts"))) volatile uint32_t done = 0;

static uint32_t table[256];
static uint8_t data[256];
static int16_t keys[32];

static uint32_t crc32(const uint8_t* p, uint32_t n) {
    uint32_t c = 0xFFFFFFFFu;
    while (n--) {
        c = table[(c ^ *p++) & 0xFF] ^ (c >> 8);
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

/* The host's entry: the argument count lies at the stack pointer. */
__asm__(".globl _start\n_start:\n\tmove.l (%sp),-(%sp)\n\tjsr kernel\n");

void kernel(uint32_t argc) {
    if (argc > 1) {
        rounds = 0;
    }
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int b = 0; b < 8; ++b) {
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        table[i] = c;
        data[i] = (uint8_t)(i * 7 + 3);
    }
    uint32_t sum = 0;
    while (done != rounds) {
        sum += crc32(data, sizeof data);
        for (int i = 0; i < 32; ++i) {
            keys[i] = (int16_t)((sum >> (i & 15)) ^ (uint32_t)(i * 2654435761u));
        }
        sort(keys, 32);
        data[sum & 0xFF] ^= (uint8_t)keys[0];
        done = done + 1;
    }
    __asm__ volatile("move.l %0,%%d2\n\tmoveq #1,%%d0\n\tmoveq #0,%%d1\n\ttrap #0" : : "g"(sum) : "d0", "d1", "d2");
    for (;;) {
    }
}
