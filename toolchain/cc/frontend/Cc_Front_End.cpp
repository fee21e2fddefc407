#include "toolchain/cc/frontend/Cc_Front_End.h"

#include "engine/debuginfo/Symbol.h"
#include "engine/debuginfo/SymbolType.h"
#include "platform/win/Files.h"
#include "toolchain/cc/frontend/ParseHelper.h"

Cc_Front_End::~Cc_Front_End() {
    if (m_input)
        std::fclose(m_input);
}

void Cc_Front_End::EnterBuiltInSymbols(ParseHelper&) {}

int32_t Cc_Front_End::OpenInput(ParseHelper&, const char* preprocessedPath, const char*) {
    if (m_input)
        std::fclose(m_input);
    m_input = win::OpenFile(preprocessedPath, "rb");
    return m_input ? 0 : 1;
}

void Cc_Front_End::Parse(ParseHelper&) {}

void Cc_Front_End::CloseInput(ParseHelper&) {
    if (m_input)
        std::fclose(m_input);
    m_input = nullptr;
}

BaseNode* Cc_Front_End::SyntaxRoot(ParseHelper&) {
    return nullptr;
}

uint32_t Cc_Front_End::TokensReturned() const {
    return 0;
}

void Cc_Front_End::PrintSyntaxTree(BaseNode*, FILE*) {}

bool Cc_Front_End::IsConstantTableArraySymbol(const Symbol*) const {
    return false;
}

int32_t Cc_Front_End::ElementStride(const SymbolType* element) const {
    const SymbolType* type = SymbolType::SkipTypedefs(element);
    return type ? type->m_size : -1;
}

void Cc_Front_End::AllocateGlobalVariable(ParseHelper&, Symbol*) {}

void Cc_Front_End::AllocateEngineVariable(ParseHelper&, Symbol*) {}

void Cc_Front_End::WriteSymbolDirectives(ParseHelper& helper, Symbol* symbol) {
    helper.DirectivesWritten().insert(symbol);
}

int32_t Cc_Front_End::GlobalMemoryHighWater() const {
    return 0;
}
