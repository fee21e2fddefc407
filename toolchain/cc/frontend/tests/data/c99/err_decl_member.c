/* Member names must be unique within a structure; m appears twice. */
struct t {
    int m;
    int m;
};
