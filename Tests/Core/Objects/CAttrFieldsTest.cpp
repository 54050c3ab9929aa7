#include "Core/Objects/CAttrFields.h"
#include "Core/Objects/CObject.h"

#include <gtest/gtest.h>

#include <string>

using namespace zun;

namespace
{

struct CFieldsProbe : CObject
{
    bool flag = false;
    int32_t count = -1;
    double level = -1.0;
    double mapped = -1.0;
};

double tenfold(CAttrValue& value)
{
    return value.getDouble() * 10.0;
}

// The field an attribute stores into, as a double.
double fieldOf(const CFieldsProbe& probe, const std::string& attr)
{
    if (attr == "flag")
        return probe.flag ? 1.0 : 0.0;
    if (attr == "count")
        return double(probe.count);
    if (attr == "level")
        return probe.level;
    return probe.mapped;
}

struct FieldCase
{
    const char* attr;
    const char* text;
    double expected; // the CAttrValue conversion of the text, 10-fold for "mapped"
};

const FieldCase kFieldCases[] = {
    {"flag", "true", 1.0},  {"flag", "1", 1.0},      {"flag", "no", 0.0},     {"count", "48", 48.0},
    {"count", "-7", -7.0},  {"count", "many", 0.0},  {"level", "0.25", 0.25}, {"level", "3", 3.0},
    {"mapped", "0.5", 5.0}, {"mapped", "-2", -20.0},
};

// Each case sets one attribute on a fresh object: its field takes the value and
// the other fields keep their starting values.
TEST(AttrFieldsTest, EachAttributeStoresItsConvertedValueInItsOwnField)
{
    CClassDesc desc;
    addFieldAttr<&CFieldsProbe::flag>(desc, "flag");
    addFieldAttr<&CFieldsProbe::count>(desc, "count");
    addFieldAttr<&CFieldsProbe::level>(desc, "level");
    addFieldAttr<&CFieldsProbe::mapped, &tenfold>(desc, "mapped");
    CFieldsProbe fresh;
    for (const FieldCase& c : kFieldCases)
    {
        SCOPED_TRACE(std::string(c.attr) + " = " + c.text);
        CFieldsProbe probe;
        const auto* setter = desc.attrSetters.find(CString(c.attr));
        ASSERT_NE(setter, nullptr);
        CAttrValue value;
        value.setText(c.text);
        EXPECT_EQ(setter->value(&probe, value), nullptr);
        for (const char* attr : {"flag", "count", "level", "mapped"})
        {
            EXPECT_EQ(fieldOf(probe, attr), attr == std::string(c.attr) ? c.expected : fieldOf(fresh, attr))
                << attr;
        }
    }
}

} // namespace
