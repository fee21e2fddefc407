/*
 * Checks that an object file appears under its name in one step. A sink is opened on a name,
 * written through Write or its C stream, and then closed, discarded or simply destroyed; the tests
 * compare what the name holds before and after. Every test works in a folder of its own, so
 * counting the entries there also shows whether a temporary file was left behind.
 */
#include "toolchain/common/Tc_Object_Sink.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace {

class Tc_Object_Sink_Test : public ::testing::Test {
protected:
    void SetUp() override {
        // The random number keeps test processes that run at the same time out of each other's
        // folder, which Files() relies on.
        m_dir =
            std::filesystem::temp_directory_path() / ("tc_sink_" + std::to_string(std::random_device()()));
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::string Path(const char* name) const { return (m_dir / name).string(); }
    std::string Read(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    size_t Files() const {
        size_t n = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(m_dir))
            ++n;
        return n;
    }
    std::filesystem::path m_dir;
};

} // namespace

TEST_F(Tc_Object_Sink_Test, TheNameGetsTheWholeObjectOnlyWhenClosed) {
    const std::string path = Path("o.eao");
    std::ofstream(path) << "old object";
    Tc_Object_Sink sink;
    ASSERT_TRUE(sink.Open(path));
    sink.Write("first ");
    std::fputs("second", sink.Stream());
    // Without the flush the text could still sit in the stream's buffer, and the next check would
    // pass even if the sink wrote straight to the name.
    std::fflush(sink.Stream());
    EXPECT_EQ(Read(path), "old object") << "nothing reaches the name while the run writes";
    EXPECT_TRUE(sink.Close());
    EXPECT_EQ(Read(path), "first second");
    EXPECT_FALSE(sink.IsOpen());
    EXPECT_EQ(Files(), 1u) << "no temporary file stays beside it";
}

TEST_F(Tc_Object_Sink_Test, ADiscardedOrAbandonedRunLeavesNothingOfItsOwn) {
    const std::string kept = Path("kept.eao");
    std::ofstream(kept) << "old";
    {
        Tc_Object_Sink sink;
        ASSERT_TRUE(sink.Open(kept));
        sink.Write("half");
        sink.Discard();
        EXPECT_FALSE(sink.Close()) << "nothing open to close";
    }
    EXPECT_EQ(Read(kept), "old");
    {
        // Neither Close nor Discard is called here: the destructor at the end of the block has to
        // clean up.
        Tc_Object_Sink sink;
        ASSERT_TRUE(sink.Open(Path("never.eao")));
        sink.Write("half");
    }
    EXPECT_FALSE(std::filesystem::exists(Path("never.eao")));
    // The one entry is kept.eao, so the temporary files of both blocks are gone.
    EXPECT_EQ(Files(), 1u);
}

TEST_F(Tc_Object_Sink_Test, NoFolderNoObject) {
    Tc_Object_Sink sink;
    EXPECT_FALSE(sink.Open(Path("missing/o.eao")));
    EXPECT_FALSE(sink.IsOpen());
    // Writing to a sink that did not open must do no harm, so a caller may test for failure once,
    // at Close.
    sink.Write("ignored");
    EXPECT_FALSE(sink.Close());
}

TEST_F(Tc_Object_Sink_Test, AnObjectThatCannotBeFinishedIsReported) {
    // The folder goes while the object is written: the rename can no longer place it.
    const std::filesystem::path folder = m_dir / "gone";
    std::filesystem::create_directories(folder);
    Tc_Object_Sink sink;
    ASSERT_TRUE(sink.Open((folder / "o.eao").string()));
    sink.Write("text");
    std::filesystem::remove_all(folder);
    EXPECT_FALSE(sink.Close());
    EXPECT_FALSE(std::filesystem::exists(folder / "o.eao"));
}
