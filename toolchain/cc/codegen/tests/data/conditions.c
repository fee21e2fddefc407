// Comparisons, logical operators and conditional expressions of eTPU C, compiled whole.
int24 g;
int24 h;
unsigned int24 u;
int8 c8;

void Equal5(void) {
    if (g == 5)
        h = 1;
}
void NotEqualWide(void) {
    if (g != 0x123456)
        h = 1;
}
void LessSigned(void) {
    if (g < h)
        h = 2;
}
void LessUnsigned(void) {
    if (u < 7)
        h = 3;
}
// An unsigned value is never below zero, so the condition is false whatever u holds and h keeps
// its value.
void UnsignedBelowZero(void) {
    if (u < 0)
        h = 4;
}
// For an unsigned value this is the same test as u != 0.
void ZeroBelowUnsigned(void) {
    if (0 < u)
        h = 5;
}
void NotByte(void) {
    if (!c8)
        h = 6;
}
void NotNotByte(void) {
    if (!!c8)
        h = 7;
}
void AndCondition(void) {
    if (g && h)
        u = 1;
}
void OrCondition(void) {
    if (g || h)
        u = 2;
}
void AndValue(void) {
    h = g && h;
}
void OrValue(void) {
    h = g || h;
}
void NotValue(void) {
    h = !g;
}
void CompareValue(void) {
    h = g >= h;
}
void Choose(void) {
    h = g ? h : g;
}
int32 w;
int32 x32;
int32 y32;
void ChooseWide(void) {
    w = g ? x32 : y32;
}
// With g = 1 and h = 5 both comparisons hold, so !u is not evaluated; with h = 9 the second fails
// and !u decides.
void Nested(void) {
    if ((g < h && h < 9) || !u)
        g = 0;
}
void Loop(void) {
    while (g > 0)
        g = g - 1;
}
