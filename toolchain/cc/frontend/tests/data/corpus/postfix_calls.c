/* Calls of functions and intrinsics with their argument conversions, member and array references. */
struct sample { int24 value; int8 weight; struct sample *next; };

int8 narrow(int8 small, int24 wide);
int24 sum(struct sample *first, int24 count);
void store(int24 *where, int24 what);
void _OptimizationBoundaryAll(void);
fract24 muli24r16(int24 a, int16 b);

struct sample samples[8], *head;
int24 totals[2][3];
int16 level;
unsigned int8 index;

void collect(int24 limit)
{
    /* The int16 level narrows to int8 for the first parameter and widens to int24 for the second. */
    narrow(level, level);
    narrow(1, 2);
    sum(samples, limit);
    sum(head->next, samples[index].weight);
    /* The inner call passes 0 as a null pointer, and its int24 result becomes the value argument. */
    store(&totals[1][index], sum(0, 3));
    store(totals[index], head->value);
    muli24r16(limit, level);
    _OptimizationBoundaryAll();
    /* Subscript operands commute, so this is samples[3].value. */
    3[samples].value;
}
