/* A small freestanding program whose image the code-load tests read back from the target's memory. */
static const char message[] = "load me";
volatile int counter;
int table[8] = {1, 2, 3, 4, 5, 6, 7, 8};

void start(void) {
    for (int i = 0; i < 8; ++i) {
        counter += table[i] * message[i];
    }
    for (;;) {
    }
}
