/* A field may not be wider than its type: 3 bits fit a 32-bit unsigned, 40 do not. */
struct u {
    unsigned f : 3;
    unsigned g : 40;
};
