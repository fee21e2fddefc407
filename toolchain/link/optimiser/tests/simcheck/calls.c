// Calls: every match toggles the pin half a period on, as the example's toggle does, and computes
// through calls of a global function and of a member function, keeping the results in the frame.

chan_struct channel;
register _ERTA int24 erta;
register _TCR1 int24 tcr1;

int24 Twice(int24 x)
{
    return x + x;
}

_eTPU_class Calls
{
public:
    int24 halfPeriod;
    int24 count;
    int24 sum;
    int24 last;
    _eTPU_thread Start(_eTPU_matches_disabled);
    _eTPU_thread Match(_eTPU_matches_disabled);
    void Keep(int24 value);
    _eTPU_entry_table CallsTable;
};

void Calls::Keep(int24 value)
{
    last = value;
}

_eTPU_thread Calls::Start(_eTPU_matches_disabled)
{
    int24 now = tcr1;
    erta = now + halfPeriod;
    channel.PDCM = 2;
    channel.OPACA = 3;
    channel.OPACB = 0;
    channel.TBSA = 0;
    channel.TBSB = 0;
    channel.MRLA = 0;
    channel.MTD = 0;
    channel.ERWA = 0;
}

_eTPU_thread Calls::Match(_eTPU_matches_disabled)
{
    erta = erta + halfPeriod;
    channel.MRLA = 0;
    channel.ERWA = 0;
    count = count + 1;
    sum = sum + Twice(count);
    Keep(Twice(sum));
}

_eTPU_standard_ET _eTPU_outputpin_ET _eTPU_cfsr_0_ET _eTPU_entry_table Calls::CallsTable = {
    "1xxx00x", Match, "1xxx01x", Match, "1xxx10x", Match, "1xxx11x", Match,
    "2xxxxxx", Match, "3xxxxxx", Match,
    "4xxxxxx", Match, "5xxxxxx", Match, "6xxxxxx", Match, "7xxxxxx", Start,
    "0111x0x", Match, "0111x1x", Match,
    "000100x", Match, "000101x", Match, "000110x", Match, "000111x", Match,
    "001000x", Match, "001001x", Match, "001010x", Match, "001011x", Match,
    "001100x", Match, "001101x", Match, "001110x", Match, "001111x", Match,
    "010000x", Match, "010001x", Match, "010010x", Match, "010011x", Match,
    "0101x0x", Match, "0101x1x", Match,
    "0110x0x", Match, "0110x1x", Match,
};

