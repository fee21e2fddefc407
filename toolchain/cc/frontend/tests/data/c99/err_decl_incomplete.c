/* Defines an object whose structure type has no body, so its size is unknown. */
struct later;
struct later x;
