/* The specifiers int and char do not combine into one type. */
int ok;
int char c;
