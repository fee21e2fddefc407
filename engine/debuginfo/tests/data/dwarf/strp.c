/* A name long enough and used twice, so the compiler keeps it in the string section. */
struct first {
    int a_rather_long_member_name;
};
struct second {
    int a_rather_long_member_name;
};
struct first one;
struct second two;

void _start(void) {
    for (;;) {
    }
}
