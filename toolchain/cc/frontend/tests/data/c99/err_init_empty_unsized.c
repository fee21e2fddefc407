/* Braces with nothing inside give an array of unknown size no elements. */
int empty[] = {};
