// Intrinsic calls, one case a function; the tests give the generator the rows of the intrinsics that the
// front end does not know.
void __nop(void);
void _AtomicBegin(void);
void _AtomicEnd(void);
void _OptimizationBoundaryAll(void);
void _OptimizationDisableStart(void);
void _OptimizationDisableEnd(void);
void _WCTLLoopIteration(int24 count);
void ZELT_ClearAllEvents(void);
void ZELT_NotYet(void);
void ZELT_OtherTarget(void);
int24 g, h;

void Nop(void)
{
    __nop();
}

void Nested(void)
{
    _AtomicBegin();
    _AtomicBegin();
    h;
    _AtomicEnd();
    _AtomicEnd();
}

void EndAlone(void)
{
    _AtomicEnd();
}

void Markers(void)
{
    _OptimizationBoundaryAll();
    _OptimizationDisableStart();
    _OptimizationDisableEnd();
    _WCTLLoopIteration(5);
}

void ClearAll(void)
{
    ZELT_ClearAllEvents();
}

void NotYet(void)
{
    ZELT_NotYet();
}

void OtherTarget(void)
{
    ZELT_OtherTarget();
}

void EndInBlock(void)
{
    _AtomicBegin();
    {
        _AtomicEnd();
    }
}

void After(void)
{
    g = h;
}

// A channel function and a store do not fit one instruction.
void TooMuch(void)
{
    _AtomicBegin();
    ZELT_ClearAllEvents();
    g = 0;
    _AtomicEnd();
}
