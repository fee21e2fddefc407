// Expressions, one case a function; the tests read each function's code by its name.
int24 g, h, k;
unsigned int8 c8;
int16 s16;
int8 i8;
int32 w32, v32;
int32 *p32;
int24 arr[8];
int32 wide[4];
struct S { int24 a; int24 b; unsigned int8 x; unsigned int8 y; };
struct S s;
struct S *sp;
int24 *ptr;
// Binding this operand to a named register lets a case use a value that is already in a register,
// while the plain globals are in memory.
register _A int24 ra;
register _DIOB int24 *rp;
void Finish(void);
int24 Value(void);

void AddImmediate(void) { g = ra + 5; }
// 70000 is above 65535, so the constant needs 17 bits.
void AddLarge(void) { g = ra + 70000; }
void AddNegative(void) { g = ra + -5; }
void AndByte(void) { g = ra & 0xFF00; }
void AndOnesOutsideByte(void) { g = ra & 0xFF00FF; }
// The mask straddles two bytes, keeping the low half of one and the high half of the other.
void AndTwoBytes(void) { g = ra & 0x0FF0; }
// In 24 bits -256 is 0xFFFF00, so this clears the low byte.
void AndNegative(void) { g = ra & -256; }
void OrHighByte(void) { g = ra | 0xFF0000; }
void XorAllOnes(void) { g = ra ^ -1; }
void SubConstant(void) { g = ra - 5; }
void ConstantFirst(void) { g = 5 + ra; }
void Registers(void) { g = ra + h; }
// The right operand is worked out before the subtraction, and h must stay the minuend: h = 20, k =
// 3, ra = 4, g = 2 gives 20 - 11 = 9.
void Reversed(void) { g = h - (k + ra * g); }
void SubAssign(void) { g -= h; }
void DivAssign(void) { g /= h; }
void ModAssign(void) { g %= h; }
void ShiftAssign(void) { g <<= h; }
void AddOneAlone(void) { g += 1; }
void RegisterAddOne(void) { ra += 1; }
void PostKept(void) { h = g++; }
void PostAlone(void) { g++; }
void RegisterPostKept(void) { h = ra++; }
void PreDecrement(void) { h = --g; }
// The increment applies to the pointer, so g goes to the old address.
void StoreThroughDiob(void) { *rp++ = g; }
void LoadThroughDiob(void) { g = *rp++; }
void Minus(void) { g = -h; }
void Complement(void) { g = ~ra; }
void Wide(void) { w32 = v32; }
void WideCast(void) { w32 = (unsigned int32)v32; }
void WideAddress(void) { p32 = &w32; }
void Comma(void) { g = (h, k); }
void Member(void) { g = s.b; }
void MemberStore(void) { s.y = c8; }
void Arrow(void) { g = sp->b; }
void ArrowStore(void) { sp->b = h; }
void ElementConstant(void) { g = arr[2]; }
void ElementVariable(void) { g = arr[h]; }
// The index is signed and narrower than an address, so -1 must widen to -1, not 255.
void ElementNarrow(void) { g = arr[i8]; }
void Pointer(void) { g = *ptr; }
void Address(void) { ptr = &g; }
void CallStatement(void) { Finish(); }
void CallValue(void) { g = Value(); }
void BitTest(void) { if (c8 & 0x10) g = 1; }
void MaskTest(void) { if (ra & 0x100) g = 1; }
void Cached(void) { g = arr[h] + arr[h]; }
