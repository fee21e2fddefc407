/* Passes one total through for, while, do, switch and goto. */
int count;

int run(int n)
{
    int total = 0;
    for (int i = 0; i < n; i++) {
        if (i % 2)
            continue;
        total += i;
    }
    while (total > 100)
        total /= 2;
    do
        total--;
    while (total > 50);
    switch (n) {
    case 1:
        total = 1;
        break;
    default:
        break;
    }
    /* A nonzero n jumps past the increment to the label. */
    if (n) goto out;
    total++;
out:
    return total;
}
