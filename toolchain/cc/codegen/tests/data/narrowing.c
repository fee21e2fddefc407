// A 32-bit value narrowed by its assignment: refused at the conversion, and the code goes on.
int24 g;
int32 w32;

void WideNarrowed(void) { g = w32; }
