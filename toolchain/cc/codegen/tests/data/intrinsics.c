// Arithmetic intrinsics, one case a function; the tests give the generator the intrinsics' rows.
int24 __rotate_right_1(int24 v);
int24 __rotate_right_1_b7_0(int24 v);
int24 __rotate_right_2n_sf8(int24 v, int24 n);
int24 __abs(int24 v);
int24 __abs_sf24(int24 v);
// Takes no operand and returns nothing, so its case is a bare statement.
void __shift_right_SR(void);
int24 __shift_right_SR48_sf16(int24 v);
int24 __shift_left_2n(int24 v, int24 n);
int24 __shift_right_2n_sf24(int24 v, int24 n);
int24 __bit_n_update(int24 v, int24 bit, int24 bitval, int24 rev);
int24 __bit_n_update_sf16(int24 v, int24 bit, int24 bitval, int24 rev);
int24 __bit_n_exchange_C(int24 v, int24 bit, int24 rev);
int24 __bit_n_exchange_C_sf8(int24 v, int24 bit, int24 rev);
int24 __mults8(int24 a, int24 b);
int24 __mults16(int24 a, int24 b);
int24 __divu8(int24 a, int24 b);
int24 __macs(int24 a, int24 b);
register _A int24 ra;
int24 g, h;

void Rotate1(void) { g = __rotate_right_1(ra); }
void Rotate1Byte(void) { g = __rotate_right_1_b7_0(ra); }
void Rotate2n(void) { g = __rotate_right_2n_sf8(ra, 2); }
void Rotate2nVariable(void) { g = __rotate_right_2n_sf8(ra, h); }
void Abs(void) { g = __abs(h); }
void AbsSampled(void) { g = __abs_sf24(h); }
void ShiftSR(void) { __shift_right_SR(); }
void Shift48(void) { g = __shift_right_SR48_sf16(ra); }
void ShiftLeft(void) { g = __shift_left_2n(ra, 3); }
void ShiftRightVariable(void) { g = __shift_right_2n_sf24(ra, h); }
// The bit number is known at run time only, while the bit value and the reverse flag are
// constants, here 1 and 0.
void BitSet(void) { g = __bit_n_update(ra, h, 1, 0); }
void BitClearReversed(void) { g = __bit_n_update_sf16(ra, h, 0, 1); }
void BitExchange(void) { g = __bit_n_exchange_C_sf8(ra, 5, 0); }
void BitExchangeVariable(void) { g = __bit_n_exchange_C_sf8(ra, h, 1); }
// 0x105 does not fit in eight bits; its low byte is 5. The int24 result is dropped, as in the next
// three cases.
void Multiply8(void) { __mults8(ra, 0x105); }
void Multiply16(void) { __mults16(ra, 5); }
void Divide8(void) { __divu8(ra, h); }
void Mac(void) { __macs(ra, 7); }
// The bit value is a variable here, where BitSet passes a constant.
void BitNotConstant(void) { g = __bit_n_update(ra, h, h, 0); }
// A constant bit value, but neither the 0 nor the 1 of the cases above.
void BitValue(void) { g = __bit_n_update(ra, h, 2, 0); }
// The reverse flag is a constant other than 0 and 1.
void ReverseValue(void) { g = __bit_n_exchange_C(ra, h, 3); }
// The reverse flag is a variable, and the call sits inside a sum with another intrinsic after it,
// so the expression continues past that argument.
void ReverseNotConstant(void) { g = (__bit_n_exchange_C(ra, h, h) + 1) + __abs(h); }
