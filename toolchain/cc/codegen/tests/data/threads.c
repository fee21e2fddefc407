// A thread whose body begins with a user label, a fragment call with code after it, returns in a
// thread, and a statement that comes from an included file.
int24 g;

_eTPU_fragment Finish(void);

_eTPU_class Pulse
{
public:
    int24 width;
    _eTPU_thread Start(_eTPU_matches_disabled);
    _eTPU_entry_table table;
};

_eTPU_thread Pulse::Start(_eTPU_matches_disabled)
{
top:
    g = 1;
    if (g == 2)
        return;
#include "threads_body.h"
    g = 4;
    Finish();
    g = 5;
}
