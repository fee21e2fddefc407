/* Three nested calls for the call-stack and local-variable views: outer calls middle, middle calls
   inner. The test lays the frames as the calls would leave them. */
int table[4] = {10, 20, 30, 40};
int depth = 3;

int inner(void) {
    int doubled = depth * 2;
    {
        int nested = doubled + table[depth & 3];
        doubled = nested;
    }
    return doubled;
}

int middle(void) {
    register int held = depth + 1;
    int result = inner();
    return result + held;
}

void outer(void) {
    int total = middle();
    table[0] = total;
    for (;;) {
    }
}
