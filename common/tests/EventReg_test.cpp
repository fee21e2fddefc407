/*
 * Checks that a signal sets the registered byte flags to 1, that registering a flag twice does no
 * harm, and that destroying the register leaves the flags untouched.
 */
#include "common/EventReg.h"

#include <gtest/gtest.h>

#include "common/Screen.h"

namespace {

TEST(EventReg, SignalSetsEveryRegisteredFlag) {
    EventReg reg;
    reg.signal(); // nothing registered
    uint8_t a = 0, b = 0, untouched = 0;
    reg.add(&a);
    reg.add(&b);
    reg.add(&a);
    reg.signal();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(untouched, 0);
    // The owners clear their flags; the next write sets them again.
    a = 0;
    b = 0;
    reg.signal();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
}

TEST(EventReg, FlagsOutliveTheRegister) {
    uint8_t flag = 0;
    {
        auto reg = std::make_unique<EventReg>();
        for (int i = 0; i < 100000; ++i)
            reg->add(&flag);
    }
    EXPECT_EQ(flag, 0);
}

TEST(EventReg, NullFlagIsRefused) {
    EventReg reg;
    // Errors counted earlier may already be in there, so the test checks the difference.
    int32_t before = TheScreen().m_internalErrors;
    reg.add(nullptr);
    EXPECT_EQ(TheScreen().m_internalErrors, before + 1);
    reg.signal();
}

} // namespace
