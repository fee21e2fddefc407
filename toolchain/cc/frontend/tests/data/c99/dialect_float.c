/* Declares a float object after an ordinary int one. */
int ok;
float f;
