/* Zero width is allowed just for an unnamed bit field, and this one has a name. */
struct z {
    int a;
    unsigned g : 0;
};
