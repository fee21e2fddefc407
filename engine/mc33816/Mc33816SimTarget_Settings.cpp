// The core's registers, the chip's signals and the analog models read and written by setting id, as
// the register windows, the evaluator and the scripts ask for them.

#include "common/Screen.h"
#include "common/Units.h"
#include "engine/framework/memory/Top_Mem_Map.h"
#include "engine/framework/run/Setting_Access_Data.h"
#include "engine/mc33816/Mc33816SimTarget.h"
#include "engine/mc33816/isa/Spd816Tables.h"

#include <cstdio>

namespace {

// Narrows the single-bit value to the type in which pin levels are passed to SetPinState.
uint8_t Bit0(const Setting_Access_Data& d) {
    return static_cast<uint8_t>(d.Bit1());
}

} // namespace

// The text lives in m_label, which the label and percentage texts share, so it holds only until
// the next one is made. A caller that needs two texts at once must copy the first.
const char* Mc33816SimTarget::UnitsText(double value, int32_t unit) {
    GetUnitsBuf(value, m_label, sizeof m_label, unit, true);
    return m_label;
}

// Registers hold word addresses while the label lookup takes bytes, hence the doubling: word 0x10
// is looked up as 0x20. The result shares m_label with UnitsText.
const char* Mc33816SimTarget::LabelText(uint32_t wordAddress) {
    GetLabelName(2 * wordAddress, m_label, sizeof m_label);
    return m_label;
}

uint32_t Mc33816SimTarget::LoadedCodeBytes() {
    return GetMemMap().GetCodeExtent();
}

// Direction 0 reads and 1 writes; any other direction goes straight to the base. The helpers clear
// handled when they have no answer, and valid, not the return value, tells the caller whether the
// setting has a value.
int32_t Mc33816SimTarget::vtt_SettingxAccess(Setting_Access_Data& d) {
    d.valid = 1;
    bool handled = true;
    int32_t result = 0;
    if (d.direction == 0) {
        result = ReadSetting(d, handled);
    } else if (d.direction == 1) {
        result = WriteSetting(d, handled);
    } else {
        handled = false;
    }
    // The base answers what every target has (file names, the clock, the name); an id it does not know
    // either has no value.
    if (!handled && Top_Target::vtt_SettingxAccess(d) != 0) {
        d.valid = 0;
    }
    return result;
}

// Tries the runs of consecutive ids first and the single ids in the switch afterwards. It clears
// handled for an unknown id and also for a known one that has no value at the moment, and both
// cases are then offered to the base.
int32_t Mc33816SimTarget::ReadSetting(Setting_Access_Data& d, bool& handled) {
    Mc33816RegisterFile& f = *m_regs;
    // Clamped to 0 to 7, because the reference below is formed for every id, including those that
    // have no injector: -3 becomes 0 and 12 becomes 7.
    const int32_t injectorIndex = d.index < 0 ? 0 : d.index > 7 ? 7 : d.index;
    InjectorModel& injector = *m_models->injectors[static_cast<size_t>(injectorIndex)];
    DcDcConverter& converter = m_models->converter;
    const int32_t id = d.id;
    // Registers by id, in the order of their codes.
    uint16_t* const words[] = {&m_r.r[0], &m_r.r[1], &m_r.r[2], &m_r.r[3],
                               &m_r.r[4], &m_r.ir,   &m_r.mh,   &m_r.ml};
    // Id 26 is r[0], 31 is ir, 32 is mh and 33 is ml. WriteSetting holds the same table, and the
    // two must stay in step.
    if (id >= 26 && id <= 33) {
        d.value16 = *words[id - 26];
        return 0;
    }
    if (id >= 38 && id <= 41) {
        d.value16 = m_r.cnt[static_cast<size_t>(id - 38)];
        return 0;
    }
    if (id >= 42 && id <= 45) {
        d.value16 = m_r.eoc[static_cast<size_t>(id - 42)];
        return 0;
    }
    if (id >= 50 && id <= 53) {
        d.value8 = static_cast<uint8_t>(BlockView(id - 50).dacCode);
        return 0;
    }
    // Indexes the cores of the whole chip, so one core's window can show the rxtx value of
    // another.
    if (id >= 57 && id <= 60) {
        d.value16 = f.Core(id - 57).rxtx;
        return 0;
    }
    if (id >= 79 && id <= 82) {
        d.text = UnitsText(f.sense[static_cast<size_t>(id - 79)].resistance, UNIT_OHM);
        return 0;
    }
    if (id >= 115 && id <= 119) {
        d.SetBit1(GetPinState(id - 115));
        return 0;
    }
    if (id >= 120 && id <= 124) {
        d.text = UnitsText(f.highSideSource[static_cast<size_t>(id - 120)], UNIT_V);
        return 0;
    }
    // These seven ids are nodes 5 to 11, following the five nodes 0 to 4 of the ids above: 125 is
    // node 5 and 131 is node 11.
    if (id >= 125 && id <= 131) {
        d.SetBit1(GetPinState(id - 125 + 5));
        return 0;
    }
    if (id >= 132 && id <= 137) {
        d.text = UnitsText(f.lowSideDrain[static_cast<size_t>(id - 132)], UNIT_V);
        return 0;
    }
    // Ids 143 to 151 are the pin states of nodes 32 to 40.
    if (id >= 143 && id <= 151) {
        d.SetBit1(GetPinState(id - 143 + 32));
        return 0;
    }
    // The ids come in pairs for each channel, first the voltage across the resistor, then the
    // current. Id 157 is offset 5, so it shows the current of sense[2].
    if (id >= 152 && id <= 159) {
        const SenseChannel& s = f.sense[static_cast<size_t>((id - 152) / 2)];
        d.text =
            (id - 152) % 2 == 0 ? UnitsText(s.resistance * s.current, UNIT_V) : UnitsText(s.current, UNIT_A);
        return 0;
    }
    if (id >= 160 && id <= 164) {
        const int32_t row = id - 160;
        const int32_t destination = m_waitTable->RowDestination(row);
        char label[256] = {};
        // A row with a negative destination has no label to look up and is shown with an empty
        // one.
        if (destination >= 0) {
            GetLabelName(static_cast<uint32_t>(destination), label, sizeof label);
        }
        d.text = m_waitTable->GetRowText(row, label, GetPinState(SIGNAL_WAITING) != 0);
        return 0;
    }
    switch (id) {
    case 20:
        d.SetBit1(GetPinState(SIGNAL_DRVEN));
        return 0;
    case 25:
        // A counter of -1 means there is no current address, so no value is given instead of
        // 0xFFFF.
        if (m_pc == -1) {
            handled = false;
            return 0;
        }
        d.value16 = static_cast<uint16_t>(m_pc);
        return 0;
    case 34:
        // Bits 7 and 8 are not kept up to date but derived here from ml and mh being nonzero, and
        // the read stores them back. With ml 5 and mh 0, 0x103 becomes 0x083.
        m_r.ar = static_cast<uint16_t>((m_r.ar & ~0x180u) | (m_r.ml != 0 ? 0x80u : 0u) |
                                       (m_r.mh != 0 ? 0x100u : 0u));
        d.value16 = m_r.ar;
        return 0;
    case 35:
        d.value16 = m_r.aux;
        return 0;
    case 36:
        d.value16 = m_r.jr1;
        return 0;
    case 37:
        d.value16 = m_r.jr2;
        return 0;
    case 46:
        d.value16 = m_r.flag;
        return 0;
    case 47:
        d.value16 = m_core->cr;
        return 0;
    case 48:
        d.value16 = m_core->sr;
        return 0;
    case 49:
        d.value16 = m_r.spiData;
        return 0;
    case 54:
        d.value8 = m_r.dac4h4n;
        return 0;
    case 55:
        d.value16 = m_r.spiAdd;
        return 0;
    case 56:
        // Packs the service flag into bit 13, the kind into bits 10 to 12 and the return address
        // into bits 0 to 9. An active service of kind 3 returning to 0x25 reads as 0x2C25.
        d.value16 = static_cast<uint16_t>(m_core->serviceActive << 13 | (m_core->activeKind & 7u) << 10 |
                                          (m_core->returnAddress & 0x3FFu));
        return 0;
    case 61:
        d.text = LabelText(m_r.aux);
        return 0;
    case 62:
        d.text = LabelText(m_core->returnAddress & 0x3FFu);
        return 0;
    case 63:
        d.text = LabelText(m_r.jr1);
        return 0;
    case 64:
        d.text = LabelText(m_r.jr2);
        return 0;
    case 65:
        d.SetBit1(static_cast<uint32_t>(m_indexSelect));
        return 0;
    case 66:
        // With the index selected, the address comes from ir, doubled and cut to an even value
        // below 0x80: 0x45 gives 0x8A and then 0x0A. Otherwise the stored base is used.
        d.value16 = static_cast<uint16_t>(m_indexSelect == 1 ? (2u * m_r.ir) & 0x7Eu
                                                             : static_cast<uint32_t>(m_addressBase) & 0x7Eu);
        // Filled in both widths, so a caller may read either field.
        d.value32 = d.value16;
        return 0;
    case 67:
        d.SetBits2(static_cast<uint32_t>(f.sense[3].gainCode));
        return 0;
    case 74:
        d.SetBits2(static_cast<uint32_t>(m_dacMode));
        return 0;
    case 75: {
        const bool async = GetPinState(SIGNAL_DCDC_ASYNC) != 0;
        // The mode decides which addresses exist: 25 has no value in asynchronous mode, and 15 and
        // 16 have none outside it.
        if ((d.address == 25 && async) || ((d.address == 15 || d.address == 16) && !async)) {
            handled = false;
            return 0;
        }
        uint32_t words4[4];
        ReadSignalWords(words4);
        for (size_t w = 0; w < 4; ++w) {
            d.value128[w] = words4[w];
        }
        return 0;
    }
    case 76:
        d.text = UnitsText(f.batteryVoltage, UNIT_V);
        return 0;
    case 77:
        d.text = UnitsText(f.boostCapacitance, UNIT_F);
        return 0;
    case 78:
        d.text = UnitsText(f.boostVoltage, UNIT_V);
        return 0;
    case 83:
        d.text = UnitsText(injector.inductance, UNIT_H);
        return 0;
    case 84:
        d.text = UnitsText(injector.current, UNIT_A);
        return 0;
    case 85:
        d.text = UnitsText(injector.sourceVoltage, UNIT_V);
        return 0;
    case 86:
        d.text = UnitsText(injector.lowSideVoltage, UNIT_V);
        return 0;
    case 87:
    case 89:
    case 91:
    case 96:
    case 88:
    case 90:
    case 92:
    case 99: {
        // Eight ids share this choice of node. Ids 87, 89, 91 and 96 give the name of the
        // connected pin, while 90, 88, 92 and 99 give the level of the same connections in that
        // order.
        const int32_t node = id == 87 || id == 90   ? injector.batteryHighSide
                             : id == 89 || id == 88 ? injector.boostHighSide
                             : id == 91 || id == 92 ? injector.lowSide
                                                    : injector.sensePin;
        // An injector that has not been placed has no pin to name or read, so the id has no value.
        if (node == InjectorModel::UNCONNECTED) {
            handled = false;
            return 0;
        }
        if (id == 87 || id == 89 || id == 91 || id == 96) {
            d.text = TheSpd816Tables().PinName(TheSpd816Tables().PinFromNode(node));
        } else {
            d.SetBit1(GetPinState(node));
        }
        return 0;
    }
    case 93:
    case 94:
    case 95:
    case 97:
    case 98:
    case 100:
    case 101: {
        if (injector.sensePin == InjectorModel::UNCONNECTED) {
            handled = false;
            return 0;
        }
        const int32_t channel = TheSpd816Tables().PinFromNode(injector.sensePin) - 12;
        // Guards the array access below. This is the one path on which ReadSetting returns
        // nonzero, and handled stays true, so the base is not asked.
        if (channel < 0 || channel > 3) {
            TheScreen().InternalError("Bad pin value found, inductor resistance stuff", "");
            return 1;
        }
        const SenseChannel& s = f.sense[static_cast<size_t>(channel)];
        switch (id) {
        case 93:
            d.text = UnitsText(s.resistance, UNIT_OHM);
            break;
        case 94:
            d.text = UnitsText(s.current, UNIT_A);
            break;
        case 95:
            d.text = UnitsText(s.senseVoltage, UNIT_V);
            break;
        case 97:
            d.SetBits2(static_cast<uint32_t>(s.gainCode));
            break;
        case 98:
            d.text = UnitsText(s.amplified, UNIT_V);
            break;
        case 100:
            d.value8 = static_cast<uint8_t>(s.dacCode);
            break;
        // Only id 101 gets here, since the outer cases admit no other.
        default:
            d.text = UnitsText(s.threshold, UNIT_V);
            break;
        }
        return 0;
    }
    case 102:
        d.SetBit1(GetPinState(SIGNAL_DCDC_ASYNC));
        return 0;
    case 103:
        d.text = UnitsText(converter.inductance, UNIT_H);
        return 0;
    case 104:
        d.text = UnitsText(converter.loadCurrent, UNIT_A);
        return 0;
    case 105:
        d.text = UnitsText(converter.inductorCurrent, UNIT_A);
        return 0;
    case 106:
        d.text = UnitsText(converter.capacitorCurrent, UNIT_A);
        return 0;
    case 107:
        d.text = UnitsText(converter.anodeVoltage, UNIT_V);
        return 0;
    case 108:
        // Computed from the converter's currents, not from the channel's stored one: 5 A in the
        // inductor and 2 A of load across 0.01 ohm give 0.03 V. Id 109 is the same difference as a
        // current.
        d.text =
            UnitsText((converter.inductorCurrent - converter.loadCurrent) * f.sense[3].resistance, UNIT_V);
        return 0;
    case 109:
        d.text = UnitsText(converter.inductorCurrent - converter.loadCurrent, UNIT_A);
        return 0;
    case 110:
        d.text = UnitsText(converter.anodeVoltage, UNIT_V);
        return 0;
    case 111:
    case 112:
    case 114:
        // Ids 111 and 112 exist only in asynchronous mode and 114 only outside it, so the two
        // groups are never shown together.
        if ((id != 114 && !GetPinState(SIGNAL_DCDC_ASYNC)) || (id == 114 && GetPinState(SIGNAL_DCDC_ASYNC))) {
            handled = false;
            return 0;
        }
        // An 8-bit code is scaled to 5 V at 255, so 51 gives 1 V. Ids 111 and 114 show the same
        // register, each in its own mode.
        d.text = id == 112 ? UnitsText(BlockView(1).dacCode * 5.0 / 255, UNIT_V)
                           : UnitsText(m_r.dac4h4n * 5.0 / 255, UNIT_V);
        return 0;
    case 113:
        // Shown as one thirty-second of the boost voltage, so 64 V reads as 2 V.
        d.text = UnitsText(f.boostVoltage / 32, UNIT_V);
        return 0;
    case 138:
        d.SetBit1(GetPinState(16));
        return 0;
    case 139:
        d.SetBit1(GetPinState(15));
        return 0;
    case 140:
        d.SetBit1(GetPinState(25));
        return 0;
    case 141:
        d.SetBit1(GetPinState(SIGNAL_DRVEN));
        return 0;
    case 142:
        d.SetBit1(GetPinState(SIGNAL_IRQB));
        return 0;
    case 165:
    case 166: {
        const int32_t count = id == 165 ? TheSpd816Tables().CrackRowCount() : TheSpd816Tables().TallyCount();
        std::snprintf(m_label, sizeof m_label, "%d/%d (%0.1f Percent)", count, kSpd816InstructionSetSize,
                      count * 100.0 / kSpd816InstructionSetSize);
        d.text = m_label;
        return 0;
    }
    case 167:
        d.value32 = static_cast<uint32_t>(TheSpd816Tables().CoveragePercent());
        return 0;
    case 566: {
        // Falls back to the saved count while the running one is zero. If neither is positive, the
        // id has no value.
        const int32_t count = m_instructionCounter > 0 ? m_instructionCounter : m_savedInstructionCounter;
        if (count < 1) {
            handled = false;
            return 0;
        }
        d.value32 = static_cast<uint32_t>(count);
        return 0;
    }
    case 629:
        std::snprintf(m_label, sizeof m_label, "%1.1fK", 2.0);
        d.text = m_label;
        return 0;
    case 630:
        // The extent is in bytes, so 1536 prints as 1.5K.
        std::snprintf(m_label, sizeof m_label, "%1.1fK", LoadedCodeBytes() / 1024.0);
        d.text = m_label;
        return 0;
    case 631:
        // The divisor is the 2K capacity shown by id 629: 512 bytes print as 25.0%.
        std::snprintf(m_label, sizeof m_label, "%1.1f%%", LoadedCodeBytes() * 100.0 / 2048);
        d.text = m_label;
        return 0;
    case 632:
        std::snprintf(m_label, sizeof m_label, "%0.2fK", 0.125);
        d.text = m_label;
        return 0;
    default:
        handled = false;
        return 0;
    }
}

// Accepts a subset of the ids that ReadSetting knows. Ids that are read as text, such as voltages
// and labels, have no case here and fall to the base.
int32_t Mc33816SimTarget::WriteSetting(Setting_Access_Data& d, bool& handled) {
    Mc33816RegisterFile& f = *m_regs;
    const int32_t id = d.id;
    uint16_t* const words[] = {&m_r.r[0], &m_r.r[1], &m_r.r[2], &m_r.r[3],
                               &m_r.r[4], &m_r.ir,   &m_r.mh,   &m_r.ml};
    if (id >= 26 && id <= 33) {
        *words[id - 26] = d.value16;
        return 0;
    }
    if (id >= 38 && id <= 41) {
        m_r.cnt[static_cast<size_t>(id - 38)] = d.value16;
        return 0;
    }
    if (id >= 42 && id <= 45) {
        m_r.eoc[static_cast<size_t>(id - 42)] = d.value16;
        // Records that the register was written, which its value alone could not show if the same
        // number is stored again.
        m_r.eocWritten[static_cast<size_t>(id - 42)] = 1;
        return 0;
    }
    if (id >= 50 && id <= 53) {
        // Goes through SetDac instead of assigning dacCode, so the block handles the change
        // itself.
        BlockView(id - 50).SetDac(d.value8);
        return 0;
    }
    if (id >= 57 && id <= 60) {
        f.Core(id - 57).rxtx = d.value16;
        return 0;
    }
    if (id >= 115 && id <= 119) {
        SetPinState(Bit0(d), id - 115);
        return 0;
    }
    if (id >= 125 && id <= 131) {
        SetPinState(Bit0(d), id - 125 + 5);
        return 0;
    }
    switch (id) {
    case 34:
        // Bits 7 and 8 of the written value are ignored and derived from ml and mh, as on a read:
        // 0x1FF with both at zero stores 0x07F.
        m_r.ar = static_cast<uint16_t>((d.value16 & ~0x180u) | (m_r.ml != 0 ? 0x80u : 0u) |
                                       (m_r.mh != 0 ? 0x100u : 0u));
        return 0;
    case 35:
        // Code addresses have 10 bits, and so do jr1 and jr2 below: 0x0C05 is stored as 0x005.
        m_r.aux = d.value16 & 0x3FFu;
        return 0;
    case 36:
        m_r.jr1 = d.value16 & 0x3FFu;
        return 0;
    case 37:
        m_r.jr2 = d.value16 & 0x3FFu;
        return 0;
    case 46:
        m_r.flag = d.value16;
        return 0;
    case 47:
        m_core->cr = d.value16;
        return 0;
    case 48:
        m_core->sr = d.value16;
        return 0;
    case 49:
        m_r.spiData = d.value16;
        return 0;
    case 54:
        m_r.dac4h4n = d.value8;
        return 0;
    case 55:
        m_r.spiAdd = d.value16;
        return 0;
    case 56:
        // Takes apart the layout that the read of this id packs, so 0x2C25 gives address 0x25,
        // kind 3 and an active service. Bits 14 and 15 are dropped, and the two layouts must
        // change together.
        m_core->returnAddress = d.value16 & 0x3FFu;
        m_core->activeKind = (d.value16 >> 10) & 7u;
        m_core->serviceActive = static_cast<uint8_t>((d.value16 >> 13) & 1u);
        return 0;
    case 65:
        m_indexSelect = static_cast<int32_t>(Bit0(d));
        return 0;
    case 66:
        // Bit 0 is dropped, so 0x33 is stored as 0x32. The base is stored even while the index is
        // selected, but a read then still shows the address from ir.
        m_addressBase = static_cast<int32_t>(d.value16 & 0x7Eu);
        return 0;
    case 67:
        // Changes the gain of the fourth channel, the one whose gainCode this id reads.
        f.sense[3].SetGain(static_cast<int32_t>(d.Bits2()));
        return 0;
    case 74:
        m_dacMode = static_cast<int32_t>(d.Bits2());
        return 0;
    case 75: {
        uint32_t words4[4];
        // All four words are collected first and written in one call. Unlike the read, this does
        // not depend on the address or on the asynchronous mode.
        for (size_t w = 0; w < 4; ++w) {
            words4[w] = d.value128[w];
        }
        WriteSignalWords(words4);
        return 0;
    }
    case 102:
        SetPinState(Bit0(d), SIGNAL_DCDC_ASYNC);
        return 0;
    case 138:
        // The bare node numbers here and in the next two cases match those ReadSetting uses for
        // the same ids.
        SetPinState(Bit0(d), 16);
        return 0;
    case 139:
        SetPinState(Bit0(d), 15);
        return 0;
    case 140:
        SetPinState(Bit0(d), 25);
        return 0;
    default:
        handled = false;
        return 0;
    }
}
