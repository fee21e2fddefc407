/* Two functions, each with a static constant table of one name. */
int24 result;

void first(void)
{
    static _eTPU_constant_table k[2] = { 1, 2 };
    result = k[1];
}

void second(void)
{
    {
        static _eTPU_constant_table k[3] = { 3, 4, 5 };
        result = k[2];
    }
}
