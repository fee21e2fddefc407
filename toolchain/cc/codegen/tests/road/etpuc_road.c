// A channel function in eTPU-C form, linked and run: its parameters live in the channel frame, a host
// service request 7 doubles the first into the second and counts the runs in a global.
#pragma ETPU_function Twice, standard @ 6;

int24 runs;

void Twice(int24 step, int24 result)
{
    if (hsr == 7)
    {
        result = step + step;
        runs = runs + 1;
    }
    else
    {
        result = 0;
    }
}
