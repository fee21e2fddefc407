/* Every statement kind: if and if/else, switch with case and default labels, the state switch, for
   in its forms (with a declaration too), while, do/while, break, continue, goto and labels, return
   with and without a value, empty and compound statements. */

_eTPU_state_switch_enum phase { IDLE, RUN, HALT };

int24 counter;
int8 samples[4];

int8 clamp(int24 value)
{
    if (value < 0)
        return 0;
    else if (value > 100)
        return 100;
    return value;
}

void walk(_eTPU_state_switch_enum phase state)
{
    int24 i;
    for (i = 0; i < 4; i++)
        samples[i] = clamp(i);
    for (int24 j = 0; j < 4; ) {
        if (samples[j] == 0)
            break;
        j++;
    }
    for (;;) {
        if (counter++ > 10)
            break;
        continue;
    }
    while (counter > 0)
        counter--;
    do {
        counter += 2;
    } while (counter < 8);
    switch (counter) {
    case 0:
        counter = 1;
        break;
    case 1:
    case 2:
        ;
    default:
        counter = 0;
    }
    _eTPU_state_switch (state) {
    case IDLE:
        goto done;
    case RUN:
        counter++;
        break;
    case HALT:
        break;
    }
    {
        int8 inner = 3;
        counter += inner;
    }
done:
    return;
}
