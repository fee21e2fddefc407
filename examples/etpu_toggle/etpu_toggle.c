// The example's two channel functions in eTPU C, for ZELT_cc and ZELT_link.
//   Toggle: host service request 7 starts it; it schedules match A half a period (its 24-bit parameter)
//   after now and toggles the pin at every match, moving the match on by half a period each time.
//   EdgeCounter: host service request 7 arms it for any input edge; every edge adds one to its count.
// The channel's set-up is written through its fields; each value picks the setting named beside it.

chan_struct channel;
register _ERTA int24 erta;
register _TCR1 int24 tcr1;

_eTPU_class Toggle
{
public:
    int24 halfPeriod;
    _eTPU_thread Start(_eTPU_matches_disabled);
    _eTPU_thread Match(_eTPU_matches_disabled);
    _eTPU_entry_table ToggleTable;
};

_eTPU_class EdgeCounter
{
public:
    int24 count;
    _eTPU_thread Start(_eTPU_matches_disabled);
    _eTPU_thread Edge(_eTPU_matches_disabled);
    _eTPU_entry_table EdgeTable;
};

_eTPU_thread Toggle::Start(_eTPU_matches_disabled)
{
    // Now is read in the thread's first instruction, before the parameter's load, so the first match
    // and every edge after it lie where the behaviour master has them.
    int24 now = tcr1;
    erta = now + halfPeriod;
    channel.PDCM = 2;  // either match non blocking single transition
    channel.OPACA = 3; // toggle on match A
    channel.OPACB = 0; // no change on match B
    channel.TBSA = 0;  // match on tcr1 >= match, capture tcr1
    channel.TBSB = 0;
    channel.MRLA = 0;  // clear the match recognition latch A
    channel.MTD = 0;   // enable match and transition servicing
    channel.ERWA = 0;  // match A = erta, match enable latch A set
}

_eTPU_thread Toggle::Match(_eTPU_matches_disabled)
{
    erta = erta + halfPeriod;
    channel.MRLA = 0;
    channel.ERWA = 0;
}

_eTPU_thread EdgeCounter::Start(_eTPU_matches_disabled)
{
    channel.IPACA = 3; // detect any input pin edge
    channel.IPACB = 0; // detect nothing
    channel.TBSA = 0;
    channel.TBSB = 0;
    channel.MTD = 0;
}

_eTPU_thread EdgeCounter::Edge(_eTPU_matches_disabled)
{
    count = count + 1;
    channel.TDL = 0; // clear both transition detection latches
}

// Host service request 7 starts each function; every other entry is a match or an edge.
_eTPU_standard_ET _eTPU_outputpin_ET _eTPU_cfsr_0_ET _eTPU_entry_table Toggle::ToggleTable = {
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

_eTPU_standard_ET _eTPU_inputpin_ET _eTPU_cfsr_1_ET _eTPU_entry_table EdgeCounter::EdgeTable = {
    "1xxx00x", Edge, "1xxx01x", Edge, "1xxx10x", Edge, "1xxx11x", Edge,
    "2xxxxxx", Edge, "3xxxxxx", Edge,
    "4xxxxxx", Edge, "5xxxxxx", Edge, "6xxxxxx", Edge, "7xxxxxx", Start,
    "0111x0x", Edge, "0111x1x", Edge,
    "000100x", Edge, "000101x", Edge, "000110x", Edge, "000111x", Edge,
    "001000x", Edge, "001001x", Edge, "001010x", Edge, "001011x", Edge,
    "001100x", Edge, "001101x", Edge, "001110x", Edge, "001111x", Edge,
    "010000x", Edge, "010001x", Edge, "010010x", Edge, "010011x", Edge,
    "0101x0x", Edge, "0101x1x", Edge,
    "0110x0x", Edge, "0110x1x", Edge,
};
