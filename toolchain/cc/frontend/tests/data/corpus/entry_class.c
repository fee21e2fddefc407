/* The eTPU-C channel function of entry_etpuc.c as an eTPU class: the same threads, and an entry
   table that names the condition set of each of its 32 entries. */
chan_struct channel;
/* A global outside the class: MatchA counts it up, Other counts it down and Link clears it. */
int24 edges;

_eTPU_class PwmE
{
public:
    int24 period;
    int24 duty;
    int24 last;
    _eTPU_thread Init(_eTPU_matches_disabled);
    _eTPU_thread Stop(_eTPU_matches_enabled);
    _eTPU_thread MatchA(_eTPU_matches_enabled, _eTPU_preload_high);
    _eTPU_thread MatchB(_eTPU_matches_enabled);
    _eTPU_thread Both(_eTPU_matches_enabled);
    _eTPU_thread Link(_eTPU_matches_enabled);
    _eTPU_thread Other(_eTPU_matches_enabled);
    _eTPU_entry_table table;
};

/* The one thread that runs with matches disabled, as the hsr == 1 branch of entry_etpuc.c does by
   calling __match_disable. */
_eTPU_thread PwmE::Init(_eTPU_matches_disabled)
{
    last = 0;
    channel.FLAG0 = 0;
}

_eTPU_thread PwmE::Stop(_eTPU_matches_enabled)
{
    last = period;
}

/* Moves last forward by duty, which MatchB subtracts again. The preload qualifier stands where the
   function form calls __preload_p23. */
_eTPU_thread PwmE::MatchA(_eTPU_matches_enabled, _eTPU_preload_high)
{
    last = last + duty;
    edges++;
}

_eTPU_thread PwmE::MatchB(_eTPU_matches_enabled)
{
    last = last - duty;
}

/* Sets the flag that Init clears; the matching branch in entry_etpuc.c runs only while FLAG0 is 0. */
_eTPU_thread PwmE::Both(_eTPU_matches_enabled)
{
    channel.FLAG0 = 1;
}

_eTPU_thread PwmE::Link(_eTPU_matches_enabled)
{
    edges = 0;
}

_eTPU_thread PwmE::Other(_eTPU_matches_enabled)
{
    edges--;
}

/* Each condition string is paired with the thread that serves it. The seven threads share the 32
   entries, so a new thread must replace one of these names to be reached. */
_eTPU_standard_ET _eTPU_outputpin_ET _eTPU_cfsr_5_ET _eTPU_entry_table PwmE::table = {
    "1xxx00x", Init,   "1xxx01x", Init,   "1xxx10x", Init,   "1xxx11x", Init,
    "2xxxxxx", Stop,   "3xxxxxx", Stop,
    "4xxxxxx", Other,  "5xxxxxx", Other,  "6xxxxxx", Other,  "7xxxxxx", Other,
    "0111x0x", Both,   "0111x1x", Other,
    "000100x", Link,   "000101x", Link,   "000110x", MatchB, "000111x", MatchB,
    "001000x", MatchA, "001001x", MatchA, "001010x", MatchA, "001011x", MatchA,
    "001100x", Both,   "001101x", Link,   "001110x", Both,   "001111x", Link,
    "010000x", Other,  "010001x", Other,  "010010x", Other,  "010011x", Other,
    "0101x0x", Other,  "0101x1x", Other,
    "0110x0x", MatchA, "0110x1x", MatchA,
};
