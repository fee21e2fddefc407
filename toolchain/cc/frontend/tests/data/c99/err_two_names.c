/* Two declarators need a comma between them, so b is unexpected here. */
int a b;
