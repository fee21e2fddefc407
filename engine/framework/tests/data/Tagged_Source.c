/* A channel function with simulator commands in its comments. */
#include "etpu_std.h"

int24 period;
int24 count;

void Pwm_Thread(void)
{
    /* @ORV@timer_start("Period"); */
    count = count + 1;            // @ORV@print("count is %d", count);
    // @ORV@print_pass("pass %d", count);
    // @ORV@print_to_trace("trace \"quoted\" %d" , count) ;
    period = 100;                 // @ORV@write_val("period", "count + 1");
    // @ORV@write_val_int("count", 0x1FF);
    // @ORV@write_val_fp( "period" , 2.5 );
    /* @orv@print("lower-case marker"); */
    // @ORV@print("no semicolon")
    // @ORV@printf("not a keyword");
    /* @ORV@timer_stop("Period"); */
}
