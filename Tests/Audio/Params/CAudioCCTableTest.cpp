/*
 * Checks how a controller table reads its map from the local app-data store. Each test writes the
 * map's bytes by hand: an entry count, then per entry a controller number, a text length and the
 * text, with numbers low byte first. The bytes must be stored before the table object is added,
 * because initialising it loads them.
 */
#include "Audio/Params/CAudioCCTable.h"

#include "CollectorFixture.h"
#include "Support/ConfigFolder.h"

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
        ASSERT_TRUE(m_config.open());
    }
    void TearDown() override
    {
        m_config.close();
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

    CConfigFolder m_config;
};

TEST_F(CCTableTest, ReadsTheStoredMapAndSkipsNumbersOutsideTheTable)
{
    std::vector<uint8_t> b;
    putU32(b, 4);
    for (int32_t controller : {7, -1, 128, 100000})
    {
        // The cast stores -1 as 0xFFFFFFFF, which must be read as outside the table, like 128 and
        // 100000.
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
    // Calling load again directly gives the error that initialisation kept to the log.
    auto* table = objectAs<CAudioCCTable>(o);
    EXPECT_NE(errorText(table->load()), "");
}

} // namespace
