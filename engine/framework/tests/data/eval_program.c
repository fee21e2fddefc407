/* The expression evaluator's end-to-end program: initialised globals of every shape that an expression
   reaches, and a function with a local in its frame. */
enum gear { PARK = 0, DRIVE = 2, REVERSE = -1 };

struct valve {
    unsigned int open : 3;
    unsigned int lift : 5;
    int duty;
    short trim;
};

struct valve intake = {5, 17, 1234, -3};
int table[4] = {10, -20, 30, 40};
char* label = "pump";
enum gear selected = DRIVE;
unsigned char code = 'A';
struct valve* pointer = &intake;
short level = -300;

typedef struct {
    int a;
    short b;
} pair_t;
pair_t pair = {7, 8};
pair_t* pair_ptr = &pair;

int compute(int n) {
    int scratch = n * 3;
    return scratch + table[n & 3];
}

void start(void) {
    level = (short)compute(2) + pair_ptr->b;
    for (;;) {
    }
}
