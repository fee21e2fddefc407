/* Repeats compatible declarations, completes a forward structure and leaves extern types
   incomplete. */
extern int e;
int e = 1;
int two;
int two;
struct fwd;
/* The unnamed zero-width field makes c start in a new storage unit. */
struct fwd { int a; unsigned b : 3; unsigned : 0; unsigned c : 2; };
struct fwd inst;
extern struct fwd ext_inst;
extern struct missing ext_missing;
typedef int T;
T t1;
typedef float real;
static int f(int);
static int f(int x) { return x; }
union mix { int i; char c[3]; } m;
struct { char a; struct fwd inner; } anonymous;
int grid[2][3];
extern int open[];
