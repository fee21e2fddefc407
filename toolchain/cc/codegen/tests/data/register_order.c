// Function shapes for the order in which the prologue gives registers to variables, and locals bound by
// their use counts.
int24 g, h;
void Callee(void);
_eTPU_fragment Tail(void);

_eTPU_class Shape
{
public:
    int24 width;
    _eTPU_thread Plain(_eTPU_matches_disabled);
    _eTPU_thread Jumps(_eTPU_matches_disabled);
    _eTPU_entry_table table;
};

_eTPU_thread Shape::Plain(_eTPU_matches_disabled)
{
    int24 rare = g;
    int24 often = h;
    often = often + often + rare;
    width = often + often;
}

_eTPU_thread Shape::Jumps(_eTPU_matches_disabled)
{
    Tail();
}

void Calls(void)
{
    Callee();
}

void Multiplies(void)
{
    g = g * h;
}

void Indirect(int24 *q)
{
    *q = 1;
}

void Simple(void)
{
    g = h;
}
