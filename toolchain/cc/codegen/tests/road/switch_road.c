// Switch statements of each form and conversions, computed by one thread on a host service request from a
// channel-frame value; each switch records the case it reached. The script writes the value and reads the
// results back.
_eTPU_state_switch_enum Phase{IDLE, RISING, HIGH, FALLING};
_eTPU_state_switch_enum Phase phase;

_eTPU_class Switches {
public:
    int24 x;
    int24 chain;
    int24 apart;
    int24 table;
    int24 shifted;
    int24 negative;
    int24 bytes;
    int24 shiftedBytes;
    int24 s8;
    int24 u8;
    int24 s16;
    int24 u16;
    int24 truth;
    int24 sum16;
    int24 state;
    int24 compound8;
    int24 compound16;
    int24 counted;
    _eTPU_thread Compute(_eTPU_matches_disabled);
    _eTPU_entry_table entries;
};

_eTPU_thread Switches::Compute(_eTPU_matches_disabled) {
    int24 v = x;
    unsigned int8 b = (unsigned int8)v;
    // Four cases: a compare chain.
    switch (v) {
    case 0:
        chain = 10;
        break;
    case 1:
        chain = 11;
        break;
    case 2:
        chain = 12;
        break;
    case 3:
        chain = 13;
        break;
    default:
        chain = -1;
        break;
    }
    // Far apart: a compare chain.
    switch (v) {
    case 1:
        apart = 1;
        break;
    case 300:
        apart = 300;
        break;
    case -7:
        apart = -7;
        break;
    default:
        apart = -1;
    }
    // Ten values from 0: a dispatch table; 4 falls through to 5.
    switch (v) {
    case 0:
        table = 20;
        break;
    case 1:
        table = 21;
        break;
    case 2:
        table = 22;
        break;
    case 3:
        table = 23;
        break;
    case 4:
    case 5:
        table = 25;
        break;
    case 6:
        table = 26;
        break;
    case 7:
        table = 27;
        break;
    case 8:
        table = 28;
        break;
    case 9:
        table = 29;
        break;
    default:
        table = -1;
        break;
    }
    // Ten values from 5: a dispatch table whose index is the value less 5; 9 has no case.
    switch (v) {
    case 5:
        shifted = 35;
        break;
    case 6:
        shifted = 36;
        break;
    case 7:
        shifted = 37;
        break;
    case 8:
        shifted = 38;
        break;
    case 10:
        shifted = 40;
        break;
    case 11:
        shifted = 41;
        break;
    case 12:
        shifted = 42;
        break;
    case 13:
        shifted = 43;
        break;
    case 14:
        shifted = 44;
        break;
    default:
        shifted = -1;
        break;
    }
    // From -5: no default, so a value out of range leaves the result.
    negative = -1;
    switch (v) {
    case -5:
        negative = 45;
        break;
    case -4:
        negative = 46;
        break;
    case -3:
        negative = 47;
        break;
    case -2:
        negative = 48;
        break;
    case -1:
        negative = 49;
        break;
    case 0:
        negative = 50;
        break;
    case 1:
        negative = 51;
        break;
    case 2:
        negative = 52;
        break;
    case 3:
        negative = 53;
        break;
    case 4:
        negative = 54;
        break;
    }
    // An 8-bit value: the byte form.
    switch (b) {
    case 0:
        bytes = 60;
        break;
    case 1:
        bytes = 61;
        break;
    case 2:
        bytes = 62;
        break;
    case 3:
        bytes = 63;
        break;
    case 4:
        bytes = 64;
        break;
    case 5:
        bytes = 65;
        break;
    case 6:
        bytes = 66;
        break;
    case 7:
        bytes = 67;
        break;
    case 8:
        bytes = 68;
        break;
    case 9:
        bytes = 69;
        break;
    default:
        bytes = -1;
        break;
    }
    // The byte form from 3: below 3 must not reach the table.
    switch (b) {
    case 3:
        shiftedBytes = 73;
        break;
    case 4:
        shiftedBytes = 74;
        break;
    case 5:
        shiftedBytes = 75;
        break;
    case 6:
        shiftedBytes = 76;
        break;
    case 7:
        shiftedBytes = 77;
        break;
    case 8:
        shiftedBytes = 78;
        break;
    case 9:
        shiftedBytes = 79;
        break;
    case 10:
        shiftedBytes = 80;
        break;
    case 11:
        shiftedBytes = 81;
        break;
    case 12:
        shiftedBytes = 82;
        break;
    default:
        shiftedBytes = -1;
        break;
    }
    // A state switch dispatches on the value the linker gives each state, whatever it is.
    if (v == 0)
        phase = IDLE;
    else if (v == 1)
        phase = RISING;
    else if (v == 2)
        phase = HIGH;
    else
        phase = FALLING;
    _eTPU_state_switch(phase) {
    case IDLE:
        state = 90;
        break;
    case RISING:
        state = 91;
        break;
    case HIGH:
        state = 92;
        break;
    case FALLING:
        state = 93;
        break;
    }
    s8 = (int8)v;
    u8 = b;
    s16 = (int16)v;
    u16 = (unsigned int16)v;
    truth = (_Bool)v;
    sum16 = (unsigned int16)(v + v);
    // Compound assignments and increments work in 24 bits and convert back to the narrow variable.
    {
        unsigned int8 c = b;
        int16 h = (int16)v;
        int8 n = (int8)v;
        c += 200;
        c -= b >> 1;
        compound8 = c;
        h -= 1000;
        h <<= 3;
        h += (int8)b;
        compound16 = h;
        n++;
        ++n;
        n--;
        counted = n;
    }
}

// One row per group of entries.
// clang-format off
_eTPU_standard_ET _eTPU_outputpin_ET _eTPU_cfsr_0_ET _eTPU_entry_table Switches::entries = {
    "1xxx00x", Compute, "1xxx01x", Compute, "1xxx10x", Compute, "1xxx11x", Compute,
    "2xxxxxx", Compute, "3xxxxxx", Compute,
    "4xxxxxx", Compute, "5xxxxxx", Compute, "6xxxxxx", Compute, "7xxxxxx", Compute,
    "0111x0x", Compute, "0111x1x", Compute,
    "000100x", Compute, "000101x", Compute, "000110x", Compute, "000111x", Compute,
    "001000x", Compute, "001001x", Compute, "001010x", Compute, "001011x", Compute,
    "001100x", Compute, "001101x", Compute, "001110x", Compute, "001111x", Compute,
    "010000x", Compute, "010001x", Compute, "010010x", Compute, "010011x", Compute,
    "0101x0x", Compute, "0101x1x", Compute,
    "0110x0x", Compute, "0110x1x", Compute,
};
// clang-format on
