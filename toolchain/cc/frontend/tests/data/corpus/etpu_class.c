/* A channel function written as an eTPU class: members of every size, private members, threads
   and a method defined as Class::member, plain and state-switch enums, globals, engine data and
   nested blocks. */

enum mode { MODE_OFF, MODE_ON = 3, MODE_AUTO };
_eTPU_state_switch_enum phase { PHASE_IDLE, PHASE_RUN, PHASE_DONE };

int24 shared_count;
int8 shared_flag;
_ENGINE int32 engine_total;
_ENGINE int8 engine_mode;

_eTPU_class Sampler
{
public:
    int24 period;
    int8 count;
    int16 width;
    int32 total;
    int8 spare;
    _Bool armed;
    _eTPU_state_switch_enum phase state;
    _eTPU_thread Start(_eTPU_matches_disabled);
    _eTPU_thread Sample(_eTPU_matches_enabled, _eTPU_preload_high);
private:
    int16 last;
    int8 hidden;
    int24 Scale(int24 value);
};

_eTPU_thread Sampler::Start(_eTPU_matches_disabled)
{
    int24 local = 0;
    {
        int8 inner;
        {
            static int16 deep;
        }
    }
}

_eTPU_thread Sampler::Sample(_eTPU_matches_enabled, _eTPU_preload_high)
{
    enum mode m;
    {
        int24 copy;
    }
}

int24 Sampler::Scale(int24 value)
{
    int24 result;
    return result;
}

void helper_step(int24 amount, int8 *where)
{
    int16 step;
    {
        static int24 calls;
        int8 tmp;
    }
    {
        int24 other;
    }
}
