// The library functions the test sources call, declared as a call needs them.
void __nop(void);
void ZELT_NOP(void);
void ZELT_SetFlag0(void);
void ZELT_ClearAllEvents(void);
void ZELT_ForceOutputPinHigh(void);
void ZELT_UserDefinedChannelMode(void);
_Bool ZELT_IsFlag0Set(void);
_Bool ZELT_IsLatchedTransitionA(void);
void _ExitThread(void);
