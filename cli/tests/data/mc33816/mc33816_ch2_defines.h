// Orvanta GENERATED AUTO HEADER FILE FOR THE MC33816.

// Write this to 'Code_width'
#define  _OV816AH_CODE_WIDTH_         0x002E

// Write this to 'Checksum_h'
#define  _OV816AH_CHECKSUM_HIGH_      0xC445

// Write this to 'Checksum_l'
#define  _OV816AH_CHECKSUM_LOW_       0xC469

// LABEL ADDRESSES
// Label addresses initialize entry points (UcX_entry_point)
// and the following Interrupt Service Routine address regisers:
//    - Diag_routine_addr
//    - Driver_disabled_routine_addr
//    - Sw_interrupt_routine_addr
// NOTE1:      labels addresses use BYTE addressing
//             whereas the registers use WORD addresses!
// THEREFORE:  right shift the addrss one bit position
//             to form the word address as follows:
// *(Uc1_entry_point_pnt) = _OV816CL_My_entry_point >> 1;
// NOTE2:      Interrupt addresses are specified with just 6 bits!
// THEREFORE:  It is recommended to check the size of the 'label define'
//             as follows:
// #if _OV816CL_My_software_interrupt_handler_ >= 0x80
// #error The ISR address is beyond the valid (first 64 instructions) range
// #endif
// ALTERNATIVELY (Simulator):
// verify_pd816_isr_valid(_OV816CL_My_software_interrupt_handler_);
#define  _OV816CL_c3_init_                                   0x0000
#define  _OV816CL_c3_low_                                    0x0008
#define  _OV816CL_c3_pump_                                   0x000A
#define  _OV816CL_c3_rest_                                   0x000E
#define  _OV816CL_c4_setup_                                  0x0040
#define  _OV816CL_c4_loop_                                   0x0044
#define  _OV816CL_c4_again_                                  0x0048
#define  _OV816CL_c4_count_                                  0x0056
