#pragma once
// The ids of a target's settings. One numbering serves the setting requests that windows, scripts and
// the project send to a target, the registers that debug information and the compiler's named-register
// variables refer to, and the keys of the project file. The engine, the debug information and the tool
// chain all read these numbers, so they are named once here, below all of them. Project files,
// scripts and executables store them; no value may change. The option and alert flags (11235 and up)
// have their own table in the settings.

#include <cstdint>

namespace setting_id {

// Answered by every target.
constexpr int32_t PROGRAM_PATH = 1;
constexpr int32_t CURRENT_TIME = 2;
constexpr int32_t TARGET_NAME = 3;
constexpr int32_t TICKS = 4;
constexpr int32_t ANGLE_OR_TICKS = 5;
constexpr int32_t CURRENT_CHANNEL = 6;
constexpr int32_t ENGINE_NAME = 7;
constexpr int32_t STEP_COUNT = 8;
constexpr int32_t CONTINUOUS_VERIFY = 9;

// MC33816 address bases: the register base, and the data base that the select bit guards.
constexpr int32_t MC33816_REGISTER_BASE = 31;
constexpr int32_t MC33816_BASE_SELECT = 65;
constexpr int32_t MC33816_DATA_BASE = 66;

// CPU32 data and address registers.
constexpr int32_t CPU32_D0 = 175;
constexpr int32_t CPU32_D1 = 176;
constexpr int32_t CPU32_D2 = 177;
constexpr int32_t CPU32_D3 = 178;
constexpr int32_t CPU32_D4 = 179;
constexpr int32_t CPU32_D5 = 180;
constexpr int32_t CPU32_D6 = 181;
constexpr int32_t CPU32_D7 = 182;
constexpr int32_t CPU32_A0 = 183;
constexpr int32_t CPU32_A1 = 184;
constexpr int32_t CPU32_A2 = 185;
constexpr int32_t CPU32_A3 = 186;
constexpr int32_t CPU32_A4 = 187;
constexpr int32_t CPU32_A5 = 188;
constexpr int32_t CPU32_A6 = 189;
constexpr int32_t CPU32_A7 = 190;

constexpr int32_t REFERENCE_CLOCK = 307;

// The debug-interface board of the CPU32 hardware target, with HW_GO_MODE and 725 to 738 below.
constexpr int32_t BDM_PORT_NAME = 369;
constexpr int32_t BDM_SEND_DELAY = 397;

// eTPU scheduler and microengine. A name without A or B is one engine's; "_A"/"_B" are the two action
// units of a channel, whose channel the request's index gives.
constexpr int32_t ETPU_SRL = 411;
constexpr int32_t ETPU_SGL = 412;
constexpr int32_t ETPU_LSR_MASK = 413;
constexpr int32_t ETPU_PENDING_REQUESTS = 414;
constexpr int32_t ETPU_TIME_SLOTS = 415;
constexpr int32_t ETPU_TCR1 = 416;
constexpr int32_t ETPU_TCR2 = 417;
constexpr int32_t ETPU_TCRCLK = 418;
// The channel the microengine had n steps ago, n the request's index.
constexpr int32_t ETPU_CHANNEL_HISTORY = 419;
constexpr int32_t ETPU_PC = 420;
constexpr int32_t ETPU_A = 427;
constexpr int32_t ETPU_DIOB = 428;
constexpr int32_t ETPU_SR = 429;
constexpr int32_t ETPU_P_31_0 = 431;
constexpr int32_t ETPU_LINK = 435;
constexpr int32_t ETPU_CHAN = 436;
constexpr int32_t ETPU_Z = 440;
constexpr int32_t ETPU_C_FLAG = 441;
constexpr int32_t ETPU_N = 442;
constexpr int32_t ETPU_V = 443;
constexpr int32_t ETPU_SAMPLED_LSR = 446;
constexpr int32_t ETPU_A_BUS = 454;
constexpr int32_t ETPU_B_BUS = 455;
constexpr int32_t ETPU_RESULT_BUS = 456;
constexpr int32_t ETPU_RAR = 457;
constexpr int32_t ETPU_OPCODE = 458;
constexpr int32_t ETPU_INPUT_PIN = 459;
constexpr int32_t ETPU_TCRCLK_USE_TEXT = 460;
constexpr int32_t ETPU_OUTPUT_PIN = 461;
constexpr int32_t ETPU_ERTA = 462;
constexpr int32_t ETPU_ERTB = 463;
constexpr int32_t ETPU_B = 464;
constexpr int32_t ETPU_C = 465;
constexpr int32_t ETPU_D = 466;
// P bits 23..0.
constexpr int32_t ETPU_P = 467;
constexpr int32_t ETPU_P_7_0 = 468;
constexpr int32_t ETPU_P_15_8 = 469;
constexpr int32_t ETPU_P_23_16 = 470;
constexpr int32_t ETPU_P_31_24 = 471;
constexpr int32_t ETPU_P_15_0 = 472;
constexpr int32_t ETPU_P_31_16 = 473;
constexpr int32_t ETPU_TPR = 474;
constexpr int32_t ETPU_TRR = 475;
constexpr int32_t ETPU_TRR_INTEGER = 476;

// eTPU angle clock.
constexpr int32_t ETPU_ANGLE_COUNTDOWN = 477;
constexpr int32_t ETPU_ANGLE_TICK_TIME_TEXT = 478;
constexpr int32_t ETPU_TOOTH_TIME_TEXT = 479;
constexpr int32_t ETPU_REVOLUTION_TIME_TEXT = 480;
constexpr int32_t ETPU_RPM_TEXT = 481;
constexpr int32_t ETPU_CLOCKS_PER_ANGLE_TICK_TEXT = 482;
constexpr int32_t ETPU_TICKS_PER_TOOTH = 483;
constexpr int32_t ETPU_ENGINE_CYCLES = 484;
constexpr int32_t ETPU_TOOTH_COUNT = 485;
constexpr int32_t ETPU_ANGLE_TICKS = 486;
constexpr int32_t ETPU_TEETH_PER_CYCLE = 487;
constexpr int32_t ETPU_DEGREES_PER_CYCLE = 488;
constexpr int32_t ETPU_ANGLE_TEXT = 489;
constexpr int32_t ETPU_DEGREES_PER_CYCLE_TEXT = 490;
constexpr int32_t ETPU_DETECTION_WINDOW_TEXT = 491;
constexpr int32_t ETPU_TOOTH_TEXT = 492;

// eTPU MAC, flags and channel state.
constexpr int32_t ETPU_MACH = 493;
constexpr int32_t ETPU_MACL = 494;
constexpr int32_t ETPU_MZ = 495;
constexpr int32_t ETPU_MC = 496;
constexpr int32_t ETPU_MN = 497;
constexpr int32_t ETPU_MV = 498;
constexpr int32_t ETPU_MBSY = 499;
constexpr int32_t ETPU_SAMPLED_MRL_A = 500;
constexpr int32_t ETPU_SAMPLED_MRL_B = 501;
constexpr int32_t ETPU_SAMPLED_TDL_A = 502;
constexpr int32_t ETPU_SAMPLED_TDL_B = 503;
// The pins of the channel that CHAN selects.
constexpr int32_t ETPU_CHAN_OUTPUT_PIN = 504;
constexpr int32_t ETPU_CHAN_INPUT_PIN = 505;
constexpr int32_t ETPU_PSS = 506;
constexpr int32_t ETPU_PRSS = 507;
constexpr int32_t ETPU_FM1 = 508;
constexpr int32_t ETPU_FM0 = 509;
constexpr int32_t ETPU_MATCH_A = 510;
constexpr int32_t ETPU_MATCH_A_TEXT = 511;
constexpr int32_t ETPU_MATCH_B = 512;
constexpr int32_t ETPU_MATCH_B_TEXT = 513;
constexpr int32_t ETPU_MATCH_TIME_BASE_A = 514;
constexpr int32_t ETPU_MATCH_TIME_BASE_B = 515;
constexpr int32_t ETPU_MATCH_EQUAL_A = 516;
constexpr int32_t ETPU_MATCH_EQUAL_B = 517;
constexpr int32_t ETPU_CAPTURE_A = 518;
constexpr int32_t ETPU_CAPTURE_A_TEXT = 519;
constexpr int32_t ETPU_CAPTURE_B = 520;
constexpr int32_t ETPU_CAPTURE_B_TEXT = 521;
constexpr int32_t ETPU_CAPTURE_TIME_BASE_A = 522;
constexpr int32_t ETPU_CAPTURE_TIME_BASE_B = 523;
constexpr int32_t ETPU_MRLE_A = 524;
constexpr int32_t ETPU_MRLE_B = 525;
constexpr int32_t ETPU_MRL_A = 526;
constexpr int32_t ETPU_MRL_B = 527;
constexpr int32_t ETPU_TDL_A = 528;
constexpr int32_t ETPU_TDL_B = 529;
constexpr int32_t ETPU_TBS_A = 530;
constexpr int32_t ETPU_TBS_B = 531;
constexpr int32_t ETPU_CHAN_BASE = 532;
constexpr int32_t ETPU_IPAC_A = 533;
constexpr int32_t ETPU_IPAC_B = 534;
constexpr int32_t ETPU_OPAC_A = 535;
constexpr int32_t ETPU_OPAC_B = 536;
constexpr int32_t ETPU_PDCM = 537;
constexpr int32_t ETPU_OUTPUT_BUFFER_ENABLE = 538;

// eTPU time bases.
constexpr int32_t ETPU_TCR1_DIVISOR_TEXT = 539;
constexpr int32_t ETPU_TCR2_DIVISOR_TEXT = 540;
constexpr int32_t ETPU_ANGLE_PLL_TEXT = 541;
constexpr int32_t ETPU_ANGLE_PLL_TEXT_2 = 542;
constexpr int32_t ETPU_TOOTH_EDGE_TEXT = 543;
constexpr int32_t ETPU_TCR1_SOURCE_TEXT = 544;

// eTPU channel modes: MSR, then the twelve mode bits in this order.
constexpr int32_t ETPU_MSR = 545;
constexpr int32_t ETPU_MODE_MCAP = 546;
constexpr int32_t ETPU_MODE_M1ET = 547;
constexpr int32_t ETPU_MODE_M1EM2 = 548;
constexpr int32_t ETPU_MODE_M1BM2 = 549;
constexpr int32_t ETPU_MODE_M2BM1 = 550;
constexpr int32_t ETPU_MODE_M2BT = 551;
constexpr int32_t ETPU_MODE_T1BM1 = 552;
constexpr int32_t ETPU_MODE_T2BM1 = 553;
constexpr int32_t ETPU_MODE_TBM2 = 554;
constexpr int32_t ETPU_MODE_T1ET2 = 555;
constexpr int32_t ETPU_MODE_TSR = 556;
constexpr int32_t ETPU_MODE_TCAP = 557;

// eTPU engine.
constexpr int32_t ETPU_SEMAPHORE = 558;
constexpr int32_t ETPU_SEMAPHORE_OWNER_TEXT = 559;
constexpr int32_t ETPU_SEMAPHORE_HELD = 560;
constexpr int32_t ETPU_PHASE_TEXT = 561;
constexpr int32_t ETPU_MODEL_TEXT = 562;
constexpr int32_t ETPU_ENTRY_TABLE_BASE = 563;
constexpr int32_t ETPU_PRIORITY_PASSING_DISABLE = 564;
constexpr int32_t ETPU_ENGINE_BASE = 565;

// eTPU threads.
constexpr int32_t ETPU_THREAD_STEPS = 566;
constexpr int32_t ETPU_THREAD_CLOCKS = 567;
constexpr int32_t ETPU_THREAD_RAMS = 568;
constexpr int32_t ETPU_CHANNEL_UTILIZATION_TEXT = 569;
constexpr int32_t ETPU_UTILIZATION_TEXT = 570;
constexpr int32_t ETPU_LONGEST_STEPS = 571;
constexpr int32_t ETPU_LONGEST_RAMS = 572;
constexpr int32_t ETPU_LONGEST_ADDRESS = 573;
constexpr int32_t ETPU_LONGEST_TIME = 574;

// eTPU part and opcodes.
constexpr int32_t ETPU_OUTPUT_PIN_VECTORING = 575;
constexpr int32_t ETPU_OFF_DATA_REGISTER = 576;
constexpr int32_t ETPU_CCS_SHIFT = 577;
constexpr int32_t ETPU_OP_SIZE = 578;
constexpr int32_t ETPU_LAST_OPCODE = 579;
constexpr int32_t ETPU_LAST_OPCODE_FIELDS = 580;
constexpr int32_t ETPU_PC_OPCODE = 581;
constexpr int32_t ETPU_PC_OPCODE_FIELDS = 582;
// The target's test instruction; also its project key.
constexpr int32_t TEST_INSTRUCTION = 583;
constexpr int32_t ETPU_TEST_INSTRUCTION_FIELDS = 584;
constexpr int32_t ETPU_FLAG0 = 590;
constexpr int32_t ETPU_FLAG1 = 591;
constexpr int32_t ETPU_MTD = 596;
constexpr int32_t ETPU_CONTINUOUS_CAPTURE = 597;
constexpr int32_t ETPU_LSR = 598;
constexpr int32_t ETPU_ME = 599;

// Target texts and versions.
constexpr int32_t CLOCK_FREQUENCY = 606;
constexpr int32_t SIMULATOR_VERSION_MAJOR = 616;
constexpr int32_t SIMULATOR_VERSION_MINOR = 617;
constexpr int32_t SIMULATOR_BUILD = 618;
constexpr int32_t BDM_PORT_ERRORS = 622;
constexpr int32_t REG_TOP_TARGET_HW_GO_MODE = 625;
constexpr int32_t FILE_TYPE = 628;
constexpr int32_t CODE_MEMORY_SIZE_TEXT = 629;
constexpr int32_t DATA_MEMORY_SIZE_TEXT = 632;
constexpr int32_t COMPILER_TARGET = 633;

// Project keys of the target's section, with REG_TOP_TARGET_HW_GO_MODE above.
constexpr int32_t REG_TOP_TARGET_TAB_SPACES = 634;
constexpr int32_t RTT_LOG_TCRCLK = 635;
constexpr int32_t RTT_LOG_COUNTERS = 636;
constexpr int32_t RTT_LOG_ANGLE_MODE = 637;
constexpr int32_t RTT_LOG_THREADS = 638;
constexpr int32_t RTT_LOG_CHAN_NODES = 639;
constexpr int32_t RTT_LOG_THREAD_GROUPS = 640;
constexpr int32_t RTT_MRU_CHAN_GROUP = 641;
constexpr int32_t RTT_ENCODED_CHAN_NODES = 642;

// The files of a target, read and written by id; also their project keys.
constexpr int32_t SCRIPT_STARTUP = 644;
constexpr int32_t CODE_NAME = 645;
constexpr int32_t SCRIPT_NAME = 646;
constexpr int32_t SCRIPT_REPORT_NAME = 647;
constexpr int32_t VECTOR_NAME = 648;
constexpr int32_t BUILD_NAME = 649;
constexpr int32_t BEHAVIOR_SAVE_NAME = 650;
constexpr int32_t MASTER_BEHAVIOR_NAME = 651;
constexpr int32_t COVERAGE_NAME = 652;
constexpr int32_t TRACE_NAME = 653;
constexpr int32_t SYM_TABLE_NAME = 654;
constexpr int32_t CODE_REPORT_NAME = 655;
constexpr int32_t DIS_ASM_NAME = 656;
constexpr int32_t SRECORD_NAME = 657;
constexpr int32_t IHEX_NAME = 658;
constexpr int32_t IMAGE_NAME = 659;
constexpr int32_t CSTRUCT_NAME = 660;

constexpr int32_t BEHAVIOR_FAILURES = 663;
constexpr int32_t SCRIPT_FAILURES = 664;
// Target memory at the request's address, in the request's address space.
constexpr int32_t MEMORY_8 = 665;
constexpr int32_t MEMORY_16 = 666;
constexpr int32_t MEMORY_32 = 667;
constexpr int32_t MEMORY_64 = 668;
constexpr int32_t MEMORY_128 = 669;

// The paths the settings hold.
constexpr int32_t PROJECT_FILE = 672;
constexpr int32_t PROGRAM_FILE = 673;
// The build script; also its project key.
constexpr int32_t VREX_BUILD_NAME = 674;
constexpr int32_t DEFAULT_SETTINGS_FILE = 675;

// Project keys of the whole system.
constexpr int32_t REG_VREX_BUILD_DEFINE = 677;
constexpr int32_t SEARCH_LIST = 678;
constexpr int32_t ACTIVE_TARGET = 679;
constexpr int32_t LAST_ADDR_BKPNT = 689;

// The run timer whose number is the request's address; the start and stop addresses are also the
// timers' project keys.
constexpr int32_t TIMER_START = 690;
constexpr int32_t TIMER_STOP = 691;
constexpr int32_t TIMER_LAST_TICKS = 692;
constexpr int32_t TIMER_TICKS = 693;
constexpr int32_t TIMER_STATE = 694;
constexpr int32_t TIMER_ELAPSED = 696;

// Project keys of the run-to-angle settings and the time's go-to prompt.
constexpr int32_t ANGLE_DELTA = 697;
constexpr int32_t ANGLE_ABS = 698;
constexpr int32_t ANGLE_LAST_CMD = 699;
constexpr int32_t GOTO_DELTA = 700;
constexpr int32_t GOTO_ABS = 701;
constexpr int32_t GOTO_OPTION = 702;

// Project keys of the memory-tool request.
constexpr int32_t INDEX = 703;
constexpr int32_t MT_FUNC_CODE = 704;
constexpr int32_t ENDIAN = 705;
constexpr int32_t ADDRESS = 706;
constexpr int32_t SIZE = 707;
constexpr int32_t IS_ADDRESS = 708;
constexpr int32_t IS_BYTES = 709;
constexpr int32_t IS_MODE = 710;
constexpr int32_t IS_SYM = 711;
constexpr int32_t IS_PRAGMA = 712;
constexpr int32_t IS_BLANKS = 713;
constexpr int32_t IMAGE_OPTION = 714;
constexpr int32_t C_STRUCT_OPTION = 715;
constexpr int32_t C_STRUCT_ADDR = 716;
constexpr int32_t C_STRUCT_HEX = 717;
constexpr int32_t FIND_OPTION = 718;
constexpr int32_t FIND_STRING = 719;
constexpr int32_t FIND_BYTE = 720;
constexpr int32_t IS_IGNORE_CASE = 721;
constexpr int32_t FILL_OPTION = 722;
constexpr int32_t VALUE = 723;
constexpr int32_t IS_VERIFY = 724;

constexpr int32_t BDM_OWN_BOARD = 725;
constexpr int32_t HW_GO_MODE = 726;
constexpr int32_t BDM_REVISION_MAJOR = 727;
constexpr int32_t BDM_REVISION_MINOR = 728;
constexpr int32_t BDM_BUILD_LETTER = 729;
constexpr int32_t BDM_BYPASS_AVAILABLE = 730;
constexpr int32_t BDM_BYPASS_READ = 731;
constexpr int32_t BDM_BYPASS_WRITE = 732;
constexpr int32_t BDM_JUMPER0 = 733;
constexpr int32_t BDM_JUMPER1 = 734;
constexpr int32_t BDM_PLD_BIT = 735;
constexpr int32_t BDM_BUS_SIZE = 736;
constexpr int32_t BDM_CLOCK = 737;
constexpr int32_t BDM_WAIT_STATES = 738;

// Project keys of a window's record.
constexpr int32_t WINDOW_STRING0_NAME = 739;
constexpr int32_t WINDOW_FILE_NAME = 740;
constexpr int32_t SCOPE_LFT_TIME = 741;
constexpr int32_t SCOPE_TIME_WIDTH = 742;
constexpr int32_t SCOPE_SEL_CHAN = 743;
constexpr int32_t SCOPE_TIME_OPTION = 744;
constexpr int32_t SCOPE_IS_SCROLL = 745;
constexpr int32_t SCOPE_FIRST_CHAN = 746;
constexpr int32_t SCOPE_LFT_CURSOR_TIME = 747;
constexpr int32_t SCOPE_RHT_CURSOR_WIDTH = 748;
constexpr int32_t SCOPE_SEL_CURSOR_NUM = 749;
constexpr int32_t BV_DISPLAY = 750;
constexpr int32_t SCOPE_ZOOM_LFT_TIME = 751;
constexpr int32_t SCOPE_ZOOM_TIME_WIDTH = 752;

// A trace record kind that is not stored.
constexpr int32_t DIS = 762;
// The enabled flag of a conditional breakpoint.
constexpr int32_t XPNT_0 = 763;

} // namespace setting_id
