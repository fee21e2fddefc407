/* T is already a typedef name in this scope, so it cannot become an enumerator too. */
typedef int T;
enum E { A, T };
