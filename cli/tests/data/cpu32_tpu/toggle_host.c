/* The CPU32's side of the TPU toggler: it points the TPU's channel 2 interrupt at its handler (level 5,
 * vectors from 0x40), enables it and waits. The handler counts each interrupt in the section "results"
 * and clears the channel's flag. */

#include <stdint.h>

#define TPU_HOST 0x00FFFE00u
#define TPUMCR (*(volatile uint16_t*)(TPU_HOST + 0x00))
#define TICR (*(volatile uint16_t*)(TPU_HOST + 0x08))
#define CIER (*(volatile uint16_t*)(TPU_HOST + 0x0A))
#define CISR (*(volatile uint16_t*)(TPU_HOST + 0x20))

#define CHANNEL 2
#define VECTOR_BASE 0x40
#define LEVEL 5

/* The interrupt count and the flags as the handler found them. */
__attribute__((section(".results"))) volatile uint32_t results[2];

__attribute__((interrupt_handler)) static void tpu_channel(void) {
    const uint16_t flags = CISR;
    results[0] = results[0] + 1;
    results[1] = flags;
    CISR = (uint16_t)(flags & ~(1u << CHANNEL));
}

__attribute__((section(".text.startup"))) void start(void) {
    *(void (*volatile*)(void))(uintptr_t)(4u * (VECTOR_BASE + CHANNEL)) = tpu_channel;
    TPUMCR = (uint16_t)((TPUMCR & ~0xFu) | 0x7u);
    TICR = (uint16_t)((LEVEL << 8) | VECTOR_BASE);
    CIER = (uint16_t)(CIER | (1u << CHANNEL));
    __asm__ volatile("move.w #0x2000,%%sr" : : : "memory");
    for (;;) {
    }
}
