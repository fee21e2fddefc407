// The built ZELT_cc's debug-symbol records, read back from its object through the object reader: the
// corpus's tag types, class members, globals, registers and entry tables.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "toolchain/asm/eao/Eao_Reader.h"
#include "toolchain/asm/eao/Eao_Writer.h"
#include "toolchain/cc/frontend/tests/Cc_Test_Fixture.h"

namespace {

// The object's records as the reader gives them, each written again on one line.
class Records : public Eao_Handler {
public:
    void OnDirective(const Eao_Directive& d) override {
        if (d.form == EAO_FILE || d.form == EAO_FILE_LINE || d.form == EAO_LINE || d.form == EAO_PRODUCER ||
            d.form == EAO_VERSION || d.form == EAO_TARGET || d.form == EAO_COMPDIR)
            return;
        Eao_Writer writer(m_open);
        if (writer.Write(d) != 0)
            failed.push_back(std::to_string(d.line));
        if (d.form == EAO_ENDEF || d.form == EAO_ENDENTRY) {
            list.push_back(m_open);
            m_open.clear();
        } else {
            m_open += ' ';
        }
    }
    void OnStop(int32_t line, const char* detail) override { stops.push_back(std::to_string(line) + detail); }

    std::vector<std::string> list;
    std::vector<std::string> stops;
    std::vector<std::string> failed;

private:
    std::string m_open;
};

class Debug_Records_Program : public Cc_Folder_Test {
protected:
    Records Compile(const std::string& source) {
        const Cc_Run run = Run({"-verb=9", "-target=ETPU2", source});
        Records records;
        EXPECT_EQ(
            Eao_Reader::ReadFile((m_dir + source.substr(0, source.size() - 2) + ".eao").c_str(), records), 0)
            << run.console;
        EXPECT_TRUE(records.stops.empty());
        EXPECT_TRUE(records.failed.empty());
        return records;
    }
};

// Each expected record is in the object, in this order.
void ExpectInOrder(const std::vector<std::string>& records, const std::vector<std::string>& expected) {
    size_t at = 0;
    for (const std::string& e : expected) {
        size_t found = at;
        while (found < records.size() && records[found] != e)
            ++found;
        EXPECT_LT(found, records.size()) << "missing after record " << at << ": " << e;
        if (found < records.size())
            at = found + 1;
    }
}

TEST_F(Debug_Records_Program, TheCorpusRecordsAtVerbosityNine) {
    for (const char* name : {"pwm_defs.h", "pwm_channel.c", "etpu_class.c"})
        Write(name, ReadData(std::string("corpus/") + name));
    const Records pwm = Compile("pwm_channel.c");
    ExpectInOrder(
        pwm.list,
        {
            // pwm_defs.h: an enum, a struct with bit fields
            ".def pwm_mode; .scl 15; .type 0xa; .size 1; .endef;",
            ".def PWM_CENTRE; .val 0x4; .scl 16; .type 0x4; .endef;",
            ".def; .eos; .scl 102; .endef;",
            ".def pwm_limits; .scl 10; .type 0x8; .size 8; .endef;",
            ".def period_max; .val 0x5; .scl 8; .type 0x4; .endef;",
            ".def duty_max; .val 0x1; .scl 18; .size 7; .type 0xc; .endef;",
            ".def; .eos; .scl 102; .endef;",
            ".def pwm_state; .scl 202; .type 0xa; .size 1; .endef;",
            ".def PWM_LOW; .val 0x2; .scl 16; .type 0x4; .endef;",
            // the class and its members in the channel frame
            ".def Pwm; .scl 201; .type 0x80000006; .size 16; .endef;",
            ".def _Pwm_OV613E_period_; .val 0x1; .scl 3; .etpuclass Pwm; .type 0x4; .endef;",
            ".def _Pwm_OV613E_state_; .val 0x4; .scl 3; .etpuclass Pwm; .tag pwm_state; "
            ".type 0xa; .endef;",
            ".def _Pwm_OV613E_Init_; .val 0xffffffff; .scl 5; .etpuclass Pwm; "
            ".type 0x80000022; .endef;",
            ".def _Pwm_OV613E_Reschedule_; .val 0xffffffff; .scl 5; .etpuclass Pwm; "
            ".type 0x80000029; .endef;",
            // file-scope symbols: named registers, fract, const, entry tables, engine
            ".def accumulator; .val 0x1d; .scl 4; .type 0x4; .endef;",
            ".def current_channel; .val 0x28; .scl 4; .type 0xc; .endef;",
            ".def gain; .val 0x2; .scl 2; .type 0x80000004; .init 0x00, 0x00; .endef;",
            ".def table_len; .val 0x5; .scl 2; .type 0x4; .const 0x1; .init 0x00, 0x00, 0x08; .endef;",
            ".defentry; .etpuclass OV6B2D_NAMELESS_CLASS; .ettable pwm_table; .endentry;",
            ".def engine_ticks; .val 0x1; .scl 2; .type 0x4; .engine; .endef;",
        });

    const Records sampler = Compile("etpu_class.c");
    ExpectInOrder(
        sampler.list,
        {
            ".def MODE_ON; .val 0x3; .scl 16; .type 0x4; .endef;",
            ".def Sampler; .scl 201; .type 0x80000006; .size 20; .endef;",
            ".def _Sampler_OV613E_width_; .val 0x0; .scl 3; .etpuclass Sampler; .type 0x3; "
            ".alias _OV_CHAN_ALIAS_0; .endef;",
            // A _Bool takes a word's first byte of its own, bit-packed: the members that shared its word
            // move into the holes before it.
            ".def _Sampler_OV613E_armed_; .val 0x10; .scl 3; .etpuclass Sampler; .offset 0; .type 0xb; "
            ".endef;",
            ".def _Sampler_OV613E_state_; .val 0x0; .scl 3; .etpuclass Sampler; .tag phase; .type 0xa; "
            ".alias _OV_CHAN_ALIAS_1; .endef;",
            ".def _Sampler_OV613E_Scale_; .val 0xffffffff; .scl 5; .etpuclass Sampler; .type 0x24; .endef;",
            ".def shared_count; .val 0x1; .scl 2; .type 0x4; .endef;",
            ".def engine_total; .val 0x0; .scl 2; .type 0x5; .engine; .endef;",
        });
}

} // namespace
