#include "toolchain/cc/frontend/Cc_Pragmas.h"

#include "toolchain/cc/frontend/Cc_Scanner.h"
#include "toolchain/cc/frontend/ParseHelper.h"

namespace cc {

int32_t Cc_Pragma_State::FindEtpuFunction(const std::string& name) const {
    for (size_t i = 0; i < etpuFunctions.size(); ++i)
        if (etpuFunctions[i].name == name)
            return static_cast<int32_t>(i);
    return -1;
}

int32_t HandlePragma(ParseHelper&, const char*, bool) {
    return 0;
}

namespace {

class Front_End_Pragmas : public Cc_Pragma_Handler {
public:
    explicit Front_End_Pragmas(ParseHelper& helper) : m_helper(helper) {}
    int32_t HandlePragma(const char* line, bool fromScanner) override {
        return cc::HandlePragma(m_helper, line, fromScanner);
    }

private:
    ParseHelper& m_helper;
};

} // namespace

std::unique_ptr<Cc_Pragma_Handler> MakePragmaHandler(ParseHelper& helper) {
    return std::make_unique<Front_End_Pragmas>(helper);
}

} // namespace cc
