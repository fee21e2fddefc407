/* Every statement form, labels, jumps and the operators. */

int flags;
int values[8];
struct node { int value; struct node *next; };

int walk(struct node *head)
{
    int count = 0;
    struct node *p;
    for (p = head; p; p = p->next)
        count++;
    /* Halves until at most 8 is left: 20 goes to 10, then 5. */
    while (count > 8)
        count >>= 1;
    do {
        count--;
    } while (count > 0 && !(flags & 4));
    switch (count) {
    case 0:
        flags |= 1;
        break;
    case 1:
    case 2:
        flags ^= 2;
        /* falls through */
    default:
        /* Clears bits 0 and 1, including the bit that cases 1 and 2 have just toggled. */
        flags &= ~3;
    }
    /* The else belongs to the inner if, so -1 is set only when count and flags are both 0. */
    if (count == 0)
        if (flags != 0)
            goto done;
        else
            count = -1;
    for (;;) {
        if (count++ >= 3)
            break;
        continue;
    }
done:
    values[count % 8] = (count << 2) | (flags >> 1);
    count = count ? count * 2 / 3 - 1 : ~count;
    count = (count, flags), count;
    /* In ASCII this is 97 + 10 + 65 + 65 = 237, so the return below yields 1. */
    count = 'a' + '\n' + '\x41' + '\101';
    return count <= 0 || count >= 10;
}
