/* Nests calls, subscripts and member references, passing structures by value and arrays as
   pointers. */
struct point { int x; int y; struct point *next; };
struct point origin, *cursor;
int grid[2][3];
int values[4];
int scale(int value, int factor);
void clear(int *where);
void visit(struct point p);
int pick(int index);

void step(int index)
{
    scale(values[index], grid[1][2]);
    scale(origin.x, cursor->next->y);
    clear(0);
    clear(values);
    clear(&grid[0][1]);
    visit(origin);
    visit(*cursor);
    pick(scale(1, 2));
    values[pick(index)];
    /* Subscript operands commute, so this is values[2]. */
    2[values];
    "text"[index];
}
