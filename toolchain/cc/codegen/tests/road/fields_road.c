// Channel-field writes of eTPU C threads, seen by the simulator: a host service request 7 sets flag 0,
// drives the pin high and raises the channel interrupt; 5 clears flag 0 and drives the pin low. Request 1
// enters by flag 0, so the thread it starts tells which way the flag was left.
chan_struct channel;

_eTPU_class Fields
{
public:
    int24 result;
    _eTPU_thread Raise(_eTPU_matches_disabled);
    _eTPU_thread Lower(_eTPU_matches_disabled);
    _eTPU_thread SawSet(_eTPU_matches_disabled);
    _eTPU_thread SawClear(_eTPU_matches_disabled);
    _eTPU_thread Other(_eTPU_matches_disabled);
    _eTPU_entry_table entries;
};

_eTPU_thread Fields::Raise(_eTPU_matches_disabled)
{
    channel.FLAG0 = 1;
    channel.PIN = 2;
    channel.CIRC = 0;
    result = 0x70;
}

_eTPU_thread Fields::Lower(_eTPU_matches_disabled)
{
    channel.FLAG0 = 0;
    channel.PIN = 4;
    result = 0x50;
}

_eTPU_thread Fields::SawSet(_eTPU_matches_disabled)
{
    result = 0x111;
}

_eTPU_thread Fields::SawClear(_eTPU_matches_disabled)
{
    result = 0x222;
}

_eTPU_thread Fields::Other(_eTPU_matches_disabled)
{
    result = 0xBAD;
}

_eTPU_standard_ET _eTPU_outputpin_ET _eTPU_cfsr_0_ET _eTPU_entry_table Fields::entries = {
    "1xxx00x", SawClear, "1xxx01x", SawSet, "1xxx10x", SawClear, "1xxx11x", SawSet,
    "2xxxxxx", Other, "3xxxxxx", Other,
    "4xxxxxx", Other, "5xxxxxx", Lower, "6xxxxxx", Other, "7xxxxxx", Raise,
    "0111x0x", Other, "0111x1x", Other,
    "000100x", Other, "000101x", Other, "000110x", Other, "000111x", Other,
    "001000x", Other, "001001x", Other, "001010x", Other, "001011x", Other,
    "001100x", Other, "001101x", Other, "001110x", Other, "001111x", Other,
    "010000x", Other, "010001x", Other, "010010x", Other, "010011x", Other,
    "0101x0x", Other, "0101x1x", Other,
    "0110x0x", Other, "0110x1x", Other,
};
