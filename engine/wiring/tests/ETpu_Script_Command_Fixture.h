#pragma once
// An eTPU target built from the answer build script, with the console program's script creators, and
// the screen output of script commands handed straight to it.

#include "engine/etpu/sim/tests/ETpuSimFixture.h"
#include "engine/framework/run/Script_Factory.h"
#include "engine/scripting/ScriptHelperParser.h"

#include <gtest/gtest.h>

#include <string>

namespace etpu_sim_test {

class ETpuScriptCommands : public ETpuSim {
protected:
    void SetUp() override {
        ETpuSim::SetUp();
        // The console program runs every command, the behaviour commands too.
        manager.GetScriptFactory().SetCreators({}, {}, Script_Program::VREX_CL);
        ASSERT_EQ(Build(DataFile("ETpu_Answer.VrexBuild")), 0) << screen;
        target = &Engine();
    }
    // The screen output of the commands of the text (an eTPU script), written as name.VrexScript.
    std::string Run(const std::string& text, const std::string& name) {
        const std::string path = WriteScript(name + ".VrexScript", text);
        ScriptHelperParser parser(5, 0, nullptr, 0, target->GetTargetIndex());
        File_Name script;
        File_Name report;
        script.set(path.c_str());
        report.set(folder.File(name + ".Report").c_str());
        return CaptureScreen([&] {
            EXPECT_EQ(parser.ParseFile(script, report), 0) << text;
            int32_t line = 0;
            while (parser.NextInstruction(line) == 0) {
                target->DoScriptCommand(parser, parser.GetCommandId());
            }
        });
    }

    ETpu_Sim_Target* target = nullptr;
};

} // namespace etpu_sim_test
