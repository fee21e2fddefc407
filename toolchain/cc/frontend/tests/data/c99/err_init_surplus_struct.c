/* More values than the structure has members. */
struct point { int x, y; };
struct point corner = { 1, 2, 3 };
