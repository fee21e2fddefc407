#pragma once
// The call shapes of the ColdFire debug cable's library, as this system binds them by name. Addresses
// are 32-bit bus addresses; a nonzero check_critical_error means a cable or target error happened since
// the previous check.

#include <cstdint>

extern "C" {
using Cfz_Open_Port = int32_t (*)(int32_t port, int32_t speed);
using Cfz_Close_Port = void (*)();
using Cfz_Go_To_Background = void (*)();
using Cfz_Check_Critical_Error = int32_t (*)();
using Cfz_Write_Debug_Module = void (*)(uint32_t reg, uint32_t value);
using Cfz_Read_Debug_Module = uint32_t (*)(uint32_t reg);
using Cfz_Read_Data_Byte = uint8_t (*)(uint32_t address);
using Cfz_Read_Data_Word = uint16_t (*)(uint32_t address);
using Cfz_Read_Data_Long = uint32_t (*)(uint32_t address);
using Cfz_Write_Data_Byte = void (*)(uint32_t address, uint8_t value);
using Cfz_Write_Data_Word = void (*)(uint32_t address, uint16_t value);
using Cfz_Write_Data_Long = void (*)(uint32_t address, uint32_t value);
using Cfz_Put_Data_Byte_Block = void (*)(uint32_t address, uint32_t count, const uint8_t* bytes);
using Cfz_Get_Data_Byte_Block_With_Errors = void (*)(uint32_t address, uint32_t count, uint8_t* bytes,
                                                     uint8_t* errors);
}
