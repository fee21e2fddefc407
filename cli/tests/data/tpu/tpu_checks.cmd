// Channel 3's interrupt script is loaded, the channel is enabled in CIER and flagged in CISR; the
// script runs once and clears the flag.
load_isr("tpu_isr.cmd", 3);
modify_mem_u16(TPU_DATA_SPACE, 0x0A, 3, 0x0008);
modify_mem_u16(TPU_DATA_SPACE, 0x20, 3, 0x0008);
wait_time(100);
#ifdef FAIL_ON_PURPOSE
verify_mem_u16(TPU_DATA_SPACE, 0x20, 0xFFFF, 0x0008);
#else
verify_mem_u16(TPU_DATA_SPACE, 0x20, 0xFFFF, 0x0000);
#endif
exit();
