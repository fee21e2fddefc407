// The table of entry_etpuc_form.c written as a class's table, its threads defined elsewhere.
_eTPU_class Flip
{
public:
    _eTPU_thread Start(_eTPU_matches_disabled, _eTPU_preload_high);
    _eTPU_thread Step(_eTPU_matches_enabled);
    _eTPU_entry_table table;
};

// clang-format off
_eTPU_standard_ET _eTPU_outputpin_ET _eTPU_cfsr_6_ET _eTPU_entry_table Flip::table = {
    "1xxx00x", Start, "1xxx01x", Start, "1xxx10x", Start, "1xxx11x", Start,
    "2xxxxxx", Step, "3xxxxxx", Step,
    "4xxxxxx", Step, "5xxxxxx", Step, "6xxxxxx", Step, "7xxxxxx", Step,
    "0111x0x", Step, "0111x1x", Step,
    "000100x", Step, "000101x", Step, "000110x", Step, "000111x", Step,
    "001000x", Step, "001001x", Step, "001010x", Step, "001011x", Step,
    "001100x", Step, "001101x", Step, "001110x", Step, "001111x", Step,
    "010000x", Step, "010001x", Step, "010010x", Step, "010011x", Step,
    "0101x0x", Step, "0101x1x", Step,
    "0110x0x", Step, "0110x1x", Step,
};
// clang-format on
