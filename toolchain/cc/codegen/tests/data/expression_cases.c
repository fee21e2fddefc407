// Expressions that need more than memory and registers: intrinsic names, entry conditions, channel fields,
// widened compound assignments, constant tables, bit arrays and link-time enumerators.
int24 __abs(int24 v);
int24 (*fp)(int24);
int24 g, h;
chan_struct channel;
unsigned int8 c8;
int24 x;
register _B int24 rb;
int24 *pointer;
_Bool bits[8];
_eTPU_constant_table table[4] = { 1, 2, 3, 4 };
_eTPU_state_switch_enum Phase { IDLE, RUN, DONE };
_eTPU_state_switch_enum Phase phase;

void TakeIntrinsic(void) { fp = __abs; }
void TakeIntrinsicInSum(void) { g = h + ((int24)__abs + 1); }
void EntryCondition(void) { g = hsr; }
void UnreadableField(void) { g = channel.TBSA + 1; }
void TestedField(void) { g = channel.MRLA + 1; }
void ModeField(void) { if (channel.FM0) g = 1; }
void Widened(void) { c8 /= x; }
void TableConstant(void) { g = table[2]; }
void TableVariable(void) { g = table[h]; }
void BlockTable(void) { static _eTPU_constant_table local[2] = { 5, 6 }; g = local[h]; }
void BitConstant(void) { bits[3] = 1; }
void BitVariable(void) { g = bits[h]; }
void Enumerator(void) { phase = RUN; }
void AddressOfRegister(void) { pointer = &rb; }
