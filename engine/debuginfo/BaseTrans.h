#pragma once
// Byte-order translators of target values. Code that moves a multi-byte value between host memory and
// target memory or a file passes it through the translator it owns and never asks which one it holds:
// BaseTrans leaves values in the order they are in, SwapTrans reverses their bytes. Each operation is
// its own inverse, so one call serves reading and writing.

#include <cstdint>

class BaseTrans {
public:
    // Virtual so that an owner may delete a SwapTrans through the base it holds.
    virtual ~BaseTrans() = default;

    virtual int8_t TransChar(int8_t value) const { return value; }
    virtual uint8_t TransUChar(uint8_t value) const { return value; }
    virtual int16_t TransShort(int16_t value) const { return value; }
    virtual uint16_t TransUShort(uint16_t value) const { return value; }
    virtual int32_t TransInt(int32_t value) const { return value; }
    virtual uint32_t TransUInt(uint32_t value) const { return value; }
    virtual int32_t TransLong(int32_t value) const { return value; }
    virtual uint32_t TransULong(uint32_t value) const { return value; }
    // The bit pattern only: no numeric conversion.
    virtual float TransFloat(float value) const { return value; }
    virtual double TransDouble(double value) const { return value; }
};

class SwapTrans : public BaseTrans {
public:
    int8_t TransChar(int8_t value) const override { return value; }
    uint8_t TransUChar(uint8_t value) const override { return value; }
    int16_t TransShort(int16_t value) const override;
    uint16_t TransUShort(uint16_t value) const override;
    int32_t TransInt(int32_t value) const override;
    uint32_t TransUInt(uint32_t value) const override;
    int32_t TransLong(int32_t value) const override;
    uint32_t TransULong(uint32_t value) const override;
    float TransFloat(float value) const override;
    double TransDouble(double value) const override;
};
