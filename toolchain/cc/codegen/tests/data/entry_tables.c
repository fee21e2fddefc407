// Entry tables of threads defined in another unit: standard and alternate encodings, both pin
// directions, the three preloads, matches enabled and disabled, a channel function number
// and none.
_eTPU_class Pwm
{
public:
    int24 period;
    _eTPU_thread Init(_eTPU_matches_disabled);
    _eTPU_thread Run(_eTPU_matches_enabled, _eTPU_preload_high);
    _eTPU_thread Stop(_eTPU_matches_disabled, _eTPU_preload_low);
    _eTPU_entry_table pwmTable;
};

// Both tables start the same thread, so what differs between them is the encoding, the pin
// direction and the function number.
_eTPU_class Cap
{
public:
    _eTPU_thread Edge(_eTPU_matches_enabled);
    _eTPU_entry_table capInputs;
    _eTPU_entry_table capPlain;
};

// The threads rotate Init, Run, Stop down the 32 rows, so neighbouring rows differ and a row put
// in its neighbour's place changes the table. The first character is the host service request:
// request 1 takes four rows, requests 2 to 7 one each, and the other 22 rows are for no request.
_eTPU_standard_ET _eTPU_outputpin_ET _eTPU_cfsr_5_ET _eTPU_entry_table Pwm::pwmTable = {
    "1xxx00x", Init,
    "1xxx01x", Run,
    "1xxx10x", Stop,
    "1xxx11x", Init,
    "2xxxxxx", Run,
    "3xxxxxx", Stop,
    "4xxxxxx", Init,
    "5xxxxxx", Run,
    "6xxxxxx", Stop,
    "7xxxxxx", Init,
    "0111x0x", Run,
    "0111x1x", Stop,
    "000100x", Init,
    "000101x", Run,
    "000110x", Stop,
    "000111x", Init,
    "001000x", Run,
    "001001x", Stop,
    "001010x", Init,
    "001011x", Run,
    "001100x", Stop,
    "001101x", Init,
    "001110x", Run,
    "001111x", Stop,
    "010000x", Init,
    "010001x", Run,
    "010010x", Stop,
    "010011x", Init,
    "0101x0x", Run,
    "0101x1x", Stop,
    "0110x0x", Init,
    "0110x1x", Run,
};

// Here a row can serve several requests, listed before the six condition characters, so the
// strings differ in length: "23xxx00x" is for 2 and 3, "145xxxxxx" for 1, 4 and 5. Requests take
// six rows and the other 26 start with 0. In the "0x" rows the last two characters run 00, 10, 01,
// 11, so sorting them would change the order.
_eTPU_alternate_ET _eTPU_inputpin_ET _eTPU_cfsr_0_ET _eTPU_entry_table Cap::capInputs = {
    "23xxx00x", Edge,
    "23xxx01x", Edge,
    "23xxx10x", Edge,
    "23xxx11x", Edge,
    "145xxxxxx", Edge,
    "67xxxxxx", Edge,
    "01000xx", Edge,
    "01001xx", Edge,
    "0x10000", Edge,
    "0x10010", Edge,
    "0x10001", Edge,
    "0x10011", Edge,
    "0x10100", Edge,
    "0x10110", Edge,
    "0x10101", Edge,
    "0x10111", Edge,
    "0x01000", Edge,
    "0x01010", Edge,
    "0x01001", Edge,
    "0x01011", Edge,
    "0x01100", Edge,
    "0x01110", Edge,
    "0x01101", Edge,
    "0x01111", Edge,
    "0x11000", Edge,
    "0x11010", Edge,
    "0x11001", Edge,
    "0x11011", Edge,
    "0x11100", Edge,
    "0x11110", Edge,
    "0x11101", Edge,
    "0x11111", Edge,
};

// The patterns and their order are those of pwmTable; the function number is left automatic.
_eTPU_standard_ET _eTPU_outputpin_ET _eTPU_cfsr_autocfsr_ET _eTPU_entry_table Cap::capPlain = {
    "1xxx00x", Edge,
    "1xxx01x", Edge,
    "1xxx10x", Edge,
    "1xxx11x", Edge,
    "2xxxxxx", Edge,
    "3xxxxxx", Edge,
    "4xxxxxx", Edge,
    "5xxxxxx", Edge,
    "6xxxxxx", Edge,
    "7xxxxxx", Edge,
    "0111x0x", Edge,
    "0111x1x", Edge,
    "000100x", Edge,
    "000101x", Edge,
    "000110x", Edge,
    "000111x", Edge,
    "001000x", Edge,
    "001001x", Edge,
    "001010x", Edge,
    "001011x", Edge,
    "001100x", Edge,
    "001101x", Edge,
    "001110x", Edge,
    "001111x", Edge,
    "010000x", Edge,
    "010001x", Edge,
    "010010x", Edge,
    "010011x", Edge,
    "0101x0x", Edge,
    "0101x1x", Edge,
    "0110x0x", Edge,
    "0110x1x", Edge,
};
