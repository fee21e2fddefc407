#pragma once
// A generated register's value in the simulator after a run, by the code generator's register id.

#include <gtest/gtest.h>

#include <cstdint>

#include "engine/etpu/sim/Top_ETpu_Target.h"
#include "toolchain/cc/codegen/Register_Table.h"

namespace codegen_test {

// p as its full 32 bits.
inline uint32_t RegisterValue(const ETpuRegisterImage& r, int32_t id) {
    switch (id) {
    case codegen::reg::DIOB:
        return r.diob;
    case codegen::reg::P:
        return r.p;
    case codegen::reg::A:
        return r.a;
    case codegen::reg::B:
        return r.b;
    case codegen::reg::C:
        return r.cReg;
    case codegen::reg::D:
        return r.d;
    case codegen::reg::SR:
        return r.sr;
    case codegen::reg::ERTA:
        return r.ertA;
    case codegen::reg::ERTB:
        return r.ertB;
    default:
        ADD_FAILURE() << "no register " << id;
        return 0;
    }
}

} // namespace codegen_test
