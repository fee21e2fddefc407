/* Every pragma the compiler knows: settings, directives for the linker, and the ones that act at
   their place in a function. */
#pragma ETPU_function Uart, alternate, etpd_input @ 0x1F;
#pragma ETPU_function_group Uart, Spi;
#pragma verify_wctl Uart::Receive 20 steps 3 rams
#pragma verify_wctl Uart 40 steps 5 rams
#pragma force_wctl Uart::Send 12 steps 2 rams
#pragma exclude_wctl Uart::Idle
#pragma verify_memory_size DATA 10 words
#pragma verify_code_size Uart::Receive 0x40 bytes
#pragma disable_optimization 8CDD
#pragma disable_optimization 1234
#pragma verify_version GE, "2.22B", "this source needs a newer compiler"
#pragma verify_version LT, "3.00A", "this source needs an older compiler"
#pragma same_channel_frame_base Uart
#pragma write h, (uart defines; text;);
#pragma export_autodef_macro "UART_""BAUD", 9600 "8N1" \ 2
#pragma export_autodef_text "#define UART_CHANNELS 2"
#pragma private_static_channel_frame
#pragma public_static_channel_frame
#pragma atomic_begin
#pragma no_such_pragma at all

int24 count;

void step(void)
{
#pragma atomic_begin
    /* The increment is the only statement between atomic_begin and atomic_end. */
    count = count + 1;
#pragma atomic_end
#pragma optimization_boundary_all
#pragma optimization_disable_start
    count = 0;
#pragma optimization_disable_end
#pragma wctl_loop_iterations 8
}
