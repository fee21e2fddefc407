/* Bit-field widths 20 and 30 both fit a 32-bit int, but 30 exceeds a 24-bit one. */
struct w {
    int f : 20;
    int g : 30;
};
