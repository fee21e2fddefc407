// The program's results: the CRC-32 check value of "123456789", the sorted keys' ends and middle, the
// reversed word.
load_executable("cpu32_checks.elf");
write_reg32(0x0003F000, REG_SSP);
write_reg32(0x00010000, REG_PC);
wait_time(10000);

verify_mem_u32(CPU32_SUPV_DATA_SPACE, 0x30000, 0xFFFFFFFF, 0xCBF43926);
verify_mem_u32(CPU32_SUPV_DATA_SPACE, 0x30004, 0xFFFFFFFF, 0x80007FFF);
verify_mem_u32(CPU32_SUPV_DATA_SPACE, 0x30008, 0xFFFFFFFF, 0x00050005);
#ifdef FAIL_ON_PURPOSE
verify_mem_u32(CPU32_SUPV_DATA_SPACE, 0x3000C, 0xFFFFFFFF, 0x78657257);
#else
verify_mem_u32(CPU32_SUPV_DATA_SPACE, 0x3000C, 0xFFFFFFFF, 0x78657256);
#endif

exit();
