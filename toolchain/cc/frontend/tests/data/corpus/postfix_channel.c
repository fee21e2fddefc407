/* Channel-structure fields, intrinsic calls, members and arrays in an eTPU class. Lines 29 and 30
   use fields that only the eTPU2 channel has. */
chan_struct channel;

void _AtomicBegin(void);
void _AtomicEnd(void);
void _WCTLLoopIteration(int24 count);
int24 muli16r16(int16 a, int16 b);
int24 muli24ur8(int24 a, unsigned int8 b);

struct edge { int24 time; unsigned int8 level : 1; unsigned int8 count : 7; };

_eTPU_class Capture
{
public:
    struct edge edges[4];
    int16 gain;
    unsigned int8 shift;
    _eTPU_thread Start(_eTPU_matches_disabled);
};

_eTPU_thread Capture::Start(_eTPU_matches_disabled)
{
    int24 i;
    channel.FLAG0;
    channel.PIN;
    channel.TBSA;
    channel.MRLA;
    channel.PRSS;
    channel.MRLEA;
    _AtomicBegin();
    edges[i].time;
    edges[i & 3].level;
    edges[1].count;
    muli16r16(gain, gain);
    muli24ur8(edges[0].time, shift);
    _WCTLLoopIteration(4);
    __match_enable();
    _AtomicEnd();
}
