/* A case label must be a constant. */
int limit, count;

void step(int value)
{
    switch (value) {
    case limit:
        count++;
    }
}
