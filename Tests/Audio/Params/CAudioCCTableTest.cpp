#include "Audio/Params/CAudioCCTable.h"

#include "CollectorFixture.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

using namespace zun;
using namespace zuntest;

namespace
{

class CCTableTest : public CollectorTest
{
protected:
    void SetUp() override
    {
        CollectorTest::SetUp();
        char pattern[] = "/tmp/zun-cctable-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        const char* old = std::getenv("XDG_CONFIG_HOME");
        m_hadConfig = old != nullptr;
        if (old)
            m_oldConfig = old;
        setenv("XDG_CONFIG_HOME", m_folder.c_str(), 1);
        createAppDataStores(CString("Brelmont"), CString("Audio Plug-Ins"), CString("Quorvel"));
    }
    void TearDown() override
    {
        destroyAppDataStores();
        if (m_hadConfig)
            setenv("XDG_CONFIG_HOME", m_oldConfig.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        std::filesystem::remove_all(m_folder);
        CollectorTest::TearDown();
    }
    static void putU32(std::vector<uint8_t>& b, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    }
    void store(const std::vector<uint8_t>& b)
    {
        CByteBuffer data(int(b.size()));
        std::memcpy(data.data(), b.data(), b.size());
        ASSERT_EQ(errorText(appDataLocal()->writeData(CString("ccmap"), data, nullptr, CAppData::kTagData)),
                  "");
    }

    std::string m_folder, m_oldConfig;
    bool m_hadConfig = false;
};

TEST_F(CCTableTest, ReadsTheStoredMapAndSkipsNumbersOutsideTheTable)
{
    std::vector<uint8_t> b;
    putU32(b, 4);
    for (int32_t controller : {7, -1, 128, 100000})
    {
        putU32(b, uint32_t(controller));
        putU32(b, 2);
        b.insert(b.end(), {'p', 'c'});
    }
    store(b);
    CObject* o = nullptr;
    ASSERT_EQ(errorText(addObject(o, "audio:cctable", "cctable", {})), "");
    auto* table = objectAs<CAudioCCTable>(o);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->param(7), nullptr); // "pc" is an object but no parameter
    EXPECT_EQ(table->param(-1), nullptr);
    EXPECT_EQ(table->param(128), nullptr);
}

TEST_F(CCTableTest, BrokenMapIsAnError)
{
    std::vector<uint8_t> b;
    putU32(b, 3);
    putU32(b, 1);
    putU32(b, 0xFFFFFFFF); // a string longer than any
    store(b);
    CObject* o = nullptr;
    ASSERT_EQ(errorText(addObject(o, "audio:cctable", "cctable", {})), ""); // logged, not returned
    auto* table = objectAs<CAudioCCTable>(o);
    EXPECT_NE(errorText(table->load()), "");
}

} // namespace
