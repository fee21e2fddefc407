/* A channel function in eTPU-C form: the ETPU_function pragma announces it, and the if-else array
   at the top of its body picks a thread for every combination of host service request, link
   service request, match events, pin and flag. */
#pragma ETPU_function PwmC, standard, etpd_output @ 5;

chan_struct channel;
int24 edges;

void PwmC(int24 period, int24 duty)
{
    static int24 last;

    if (hsr == 1)
    {
        __match_disable();
        last = 0;
        channel.FLAG0 = 0;
    }
    else if (hsr == 2 || hsr == 3)
    {
        last = period;
    }
    else if (m1 == 1 && m2 == 0)
    {
        __preload_p23();
        last = last + duty;
        edges++;
    }
    else if (m2 == 1 && !m1 && __PIN__ == 1)
    {
        last = last - duty;
    }
    else if (m1 && m2 && channel.FLAG0 == 0)
    {
        channel.FLAG0 = 1;
    }
    else if (__LSR__ == 1)
    {
        edges = 0;
    }
    else
    {
        edges--;
    }
}
