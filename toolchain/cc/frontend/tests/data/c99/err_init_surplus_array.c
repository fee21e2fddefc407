/* More values than the array has elements. */
int pair[2] = { 1, 2, 3 };
