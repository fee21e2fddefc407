/* The PWM's period thread: both match times move one period on. */
void Pwm_Period(void)
{
    nop();
    erta = erta + period;         // @ORV@timer_start("Period");
    nop();                        // @ORV@print("period thread, line %d", __LINE__);
    ertb = ertb + period;
    nop();
    write_erts(); end();          // @ORV@timer_stop("Period");
}
