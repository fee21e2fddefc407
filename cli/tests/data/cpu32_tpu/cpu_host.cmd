// The CPU's program sets up the TPU's channel interrupt and counts each one in its handler, which also
// clears the channel's flag. Sixteen matches in 2 ms (one each 2048 clocks); the count is at 0x30000,
// the flags the handler found last at 0x30004.
load_executable("toggle_host.elf");
write_reg32(0x0003F000, REG_SSP);
write_reg32(0x00010000, REG_PC);
wait_time(2000);
verify_mem_u32(CPU32_SUPV_DATA_SPACE, 0x30000, 0xFFFFFFFF, 16);
verify_mem_u32(CPU32_SUPV_DATA_SPACE, 0x30004, 0xFFFFFFFF, 0x0004);
exit();
