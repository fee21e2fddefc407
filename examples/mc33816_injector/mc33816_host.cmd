// The host's set-up of the chip, on channel 2 core 0: only register writes, so that it also becomes the
// SPI command file a host program replays. The headers come from the code loads of the project.
#include "mc33816_ch1_defines.h"
// Unlock the locked registers, then the signature of channel 1.
modify_mem_u16(MC33816_SPI_SPACE, 0x39E, 1, 0x7296);
modify_mem_u16(MC33816_SPI_SPACE, 0x20E, 1, _OV816AH_CODE_WIDTH_);
modify_mem_u16(MC33816_SPI_SPACE, 0x210, 1, _OV816AH_CHECKSUM_HIGH_);
modify_mem_u16(MC33816_SPI_SPACE, 0x212, 1, _OV816AH_CHECKSUM_LOW_);
#undef _OV816AH_CODE_WIDTH_
#undef _OV816AH_CHECKSUM_HIGH_
#undef _OV816AH_CHECKSUM_LOW_
#include "mc33816_ch2_defines.h"
modify_mem_u16(MC33816_SPI_SPACE, 0x24E, 1, _OV816AH_CODE_WIDTH_);
modify_mem_u16(MC33816_SPI_SPACE, 0x250, 1, _OV816AH_CHECKSUM_HIGH_);
modify_mem_u16(MC33816_SPI_SPACE, 0x252, 1, _OV816AH_CHECKSUM_LOW_);

// Entry points: core 0 of each channel at word 0, core 1 at word 0x20. Channel 1 core 0 starts on START1.
modify_mem_u16(MC33816_SPI_SPACE, 0x214, 1, 0x0000);
modify_mem_u16(MC33816_SPI_SPACE, 0x216, 1, 0x0020);
modify_mem_u16(MC33816_SPI_SPACE, 0x254, 1, 0x0000);
modify_mem_u16(MC33816_SPI_SPACE, 0x256, 1, 0x0020);
modify_mem_u16(MC33816_SPI_SPACE, 0x208, 1, 0x0001);

// Each core at a quarter of the system clock, the fastest dual-core mode allows; both channels enabled
// with both cores.
modify_mem_u16(MC33816_SPI_SPACE, 0x380, 1, 0x0003);
modify_mem_u16(MC33816_SPI_SPACE, 0x200, 1, 0x0018);
modify_mem_u16(MC33816_SPI_SPACE, 0x240, 1, 0x0018);
// An SPI fault raises IRQB.
modify_mem_u16(MC33816_SPI_SPACE, 0x390, 3, 0x0020);

// The same sequence as SPI calls, beside this script.
create_spi_commands_file();
