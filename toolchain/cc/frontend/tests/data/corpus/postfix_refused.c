/* Refused calls, member and array references: each is reported once, at its own line, and the
   expression around it reports nothing more. */
struct sample { int24 value; int8 weight; };

int24 sum(struct sample *first, int24 count);
int24 muli8r8(int8 a);
_eTPU_thread Start(_eTPU_matches_disabled);
int24 (*hook)(int24 value);

struct sample one, *head;
int24 plain, values[4];
int32 wide;
chan_struct channel;

void refuse(void)
{
    plain + sum(one, 1);
    sum(head) * 2;
    sum(head, 1, 2) - plain;
    muli8r8(plain) + 1;
    Start(plain);
    hook(1);
    plain(1);
    head->next + plain;
    plain.value;
    one->value;
    values[wide] + 1;
    plain[2];
    channel.NONE;
}
