// The chip's registers seen over SPI by channel 1 core 0: SPI byte address = 2 x register word address.

// Reset values: Flash_enable, the entry points of both cores, 0x1C5, the prescalers.
verify_mem_u16(MC33816_SPI_SPACE, 0x200, 0xFFFF, 0x0000);
verify_mem_u16(MC33816_SPI_SPACE, 0x214, 0xFFFF, 0x0008);
verify_mem_u16(MC33816_SPI_SPACE, 0x216, 0xFFFF, 0x0008);
verify_mem_u16(MC33816_SPI_SPACE, 0x38A, 0xFFFF, 0x6000);
verify_mem_u16(MC33816_SPI_SPACE, 0x222, 0xFFFF, 0x0000);

// The lock drops writes of the entry point; 0 to 0x1CD does not unlock, the key does.
modify_mem_u16(MC33816_SPI_SPACE, 0x39A, 1, 0x0001);
modify_mem_u16(MC33816_SPI_SPACE, 0x214, 1, 0x0155);
verify_mem_u16(MC33816_SPI_SPACE, 0x214, 0xFFFF, 0x0008);
modify_mem_u16(MC33816_SPI_SPACE, 0x39A, 1, 0x0000);
verify_mem_u16(MC33816_SPI_SPACE, 0x39A, 0x0001, 0x0001);
modify_mem_u16(MC33816_SPI_SPACE, 0x214, 1, 0x0155);
verify_mem_u16(MC33816_SPI_SPACE, 0x214, 0xFFFF, 0x0008);
modify_mem_u16(MC33816_SPI_SPACE, 0x39E, 1, 0x7296);
verify_mem_u16(MC33816_SPI_SPACE, 0x39A, 0x0001, 0x0000);
modify_mem_u16(MC33816_SPI_SPACE, 0x214, 1, 0x0155);
verify_mem_u16(MC33816_SPI_SPACE, 0x214, 0xFFFF, 0x0155);

// Four prescaler fields, each read back as written.
modify_mem_u16(MC33816_SPI_SPACE, 0x222, 1, 0x0123);
verify_mem_u16(MC33816_SPI_SPACE, 0x222, 0xFFFF, 0x0123);

// A word of channel 1's data RAM written over SPI, read back in the core's data space.
modify_mem_u16(MC33816_SPI_SPACE, 0x004, 1, 0xBEEF);
verify_mem_u16(MC33816_DATA_SPACE, 0x004, 0xFFFF, 0xBEEF);
// Channel 2's data RAM is not channel 1's.
modify_mem_u16(MC33816_SPI_SPACE, 0x084, 1, 0x1234);
verify_mem_u16(MC33816_DATA_SPACE, 0x004, 0xFFFF, 0xBEEF);
verify_mem_u16(MC33816_SPI_SPACE, 0x084, 0xFFFF, 0x1234);

// DRVEN (signal 20) and IRQB (signal 23) are high: bits 4 and 7 of the second pin word.
verify_mem_u16(MC33816_PINS_SPACE, 0x002, 0x0090, 0x0090);
// Any gate output low.
verify_mem_u16(MC33816_PINS_SPACE, 0x000, 0x0FFF, 0x0000);

#ifdef FAIL_ON_PURPOSE
verify_mem_u16(MC33816_SPI_SPACE, 0x222, 0xFFFF, 0x0124);
#endif

exit();
