/*
 * Describes a text window of debug-hardware status by handing out one fixed template and a field
 * count; no hardware is read here.
 */
#include "engine/framework/Hardware_Partner.h"

// Adjacent literals join into a single string of fifteen CRLF-ended rows. They hold seventeen
// percent-delimited slots, not fifteen, because the revision row alone takes three.
const char* const Hardware_Partner::kTemplate = "Using %%\r\n"
                                                "BDM Port Errors: %%\r\n"
                                                "Go Mode is %%\r\n"
                                                "Is Orvanta Hardware?     %%\r\n"
                                                "Hardware Revison  %%.%% Build %%\r\n"
                                                "Bypass Mode is %%\r\n"
                                                "Bypass Mode Read is %%\r\n"
                                                "Bypass Mode Write is %%\r\n"
                                                "Jumper0 is %%\r\n"
                                                "Jumper1 is %%\r\n"
                                                "PLD Register Bit:         %%\r\n"
                                                "Data Bus Size:            %%\r\n"
                                                "Data Bus Wait States      %%\r\n"
                                                "Clock Cycles Per Second (Hex) %%\r\n"
                                                "Bdm Send Delay:  %000000%\r\n";

int32_t Hardware_Partner::vtp_GetWindowFormat(Universal_Access_Data* const*& fields, int32_t& count,
                                              const char*& text, int32_t& flags, uint32_t) {
    fields = nullptr;
    count = FIELD_COUNT;
    // This points at a string literal, which lives for the whole run, so the caller must neither
    // free nor modify it.
    text = kTemplate;
    flags = 0;
    return 0;
}
