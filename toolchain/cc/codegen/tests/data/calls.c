// Threads calling C functions: three arguments in registers, a fourth in the callee's frame, a result in
// a, a call inside an argument list, a function that calls another and so saves its return address.
int24 g1, g2, g3;
int24 out1, out2, out3;

int24 Add3(int24 x, int24 y, int24 z)
{
    return x + y + z;
}

int24 Add4(int24 x, int24 y, int24 z, int24 q)
{
    return x + y + z + q;
}

int24 Twice(int24 v)
{
    return Add3(v, v, 0);
}

_eTPU_class Pulse
{
public:
    int24 width;
    _eTPU_thread Start(_eTPU_matches_disabled);
    _eTPU_entry_table table;
};

_eTPU_thread Pulse::Start(_eTPU_matches_disabled)
{
    out1 = Add3(g1, g2, g3);
    out2 = Add4(1, 2, 3, width);
    out3 = Add3(Twice(g1), g2, 5);
}
