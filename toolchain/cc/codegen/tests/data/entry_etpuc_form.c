// A channel function in eTPU-C form: a host service request 1 starts one thread (matches disabled, the
// second preload), everything else the other.
#pragma ETPU_function Flip, standard, etpd_output @ 6;

int24 count;

void Flip(int24 step)
{
    if (hsr == 1)
    {
        __match_disable();
        __preload_p23();
        count = step;
    }
    else
    {
        count = count + 1;
    }
}
