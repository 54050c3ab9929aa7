// Loads the generator test document (and the product's shared document) into a
// shared object, and evaluates designed stages.
#pragma once

#include "Audio/Filters/AudioFilterCreators.h"
#include "Audio/Filters/CAudioFilterGen.h"
#include "Core/Files/CResourceReader.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CRootObjectInfo.h"
#include "Support/SharedTree.h"

#include <gtest/gtest.h>

#include <complex>
#include <string>
#include <utility>
#include <vector>

namespace zun
{
extern const CResourceTableEntry testFilterResources[];
extern const CResourceTableEntry g_productResources[];
} // namespace zun

namespace zuntest
{

// Copies the message into a std::string, since t and its characters end with this call.
inline std::string text(zun::CError* e)
{
    zun::CString t;
    zun::takeErrorText(e, t, true);
    return t.c_str();
}

inline void registerFilterCreators()
{
    // The lambda runs on the first call only; later calls find the static set and register nothing
    // again.
    static const bool done = []
    {
        static const zun::CCreatorEntry plain[] = {
            {"core:object", &zun::CObject::createPlainObject, &zun::CObject::initHandlerTable},
            zun::kEndOfCreators,
        };
        zun::deleteError(zun::registerCreatorTable(plain));
        zun::CError* e = zun::registerCreatorTable(zun::g_audioFilterCreators);
        // gtest evaluates the streamed text(e) only when the check fails, so a null e never
        // reaches text().
        EXPECT_EQ(e, nullptr) << text(e);
        zun::registerResources(zun::testFilterResources);
        zun::registerResources(zun::g_productResources);
        return true;
    }();
    (void)done;
}

// One shared tree per test program: the generators are immutable after loading.
inline zun::CObject* sharedTree()
{
    static zun::CObject* shared = []
    {
        const CProgramSharedTree tree = loadProgramSharedTree(
            []
            {
                registerFilterCreators();
                return std::string();
            },
            {"FilterGens.xml", "SharedData.xml"});
        EXPECT_EQ(tree.errors, "");
        return tree.root;
    }();
    return shared;
}

template <typename T = zun::CAudioFilterGen>
T* gen(const char* path)
{
    // A null result is recorded as a failure but still returned, because ASSERT_NE needs a void
    // function.
    T* g = zun::objectAs<T>(sharedTree()->findObject(path));
    EXPECT_NE(g, nullptr) << path;
    return g;
}

// Named design values, as a filter module hands them to a generator.
class CValues
{
public:
    explicit CValues(std::vector<std::pair<const char*, double>> entries)
    {
        for (auto& [name, value] : entries)
        {
            // The index is the size before the push, so the first entry gets 0. A repeated name
            // points to its later value.
            m_names[name] = int(m_data.size());
            m_data.push_back(value);
        }
        // Set after the loop, because push_back may move the storage that data() points to.
        m_values = {uint32_t(m_data.size()), m_data.data()};
    }
    // The result points into this object, which must outlive its use.
    zun::CAudioFilterGenParams params() const { return {&m_names, &m_values, nullptr}; }
    // Changes the name's index only; no value is added and the range is not checked.
    void setIndex(const char* name, int index) { m_names[name] = index; }

private:
    zun::CTreeMap<zun::CString, int> m_names;
    std::vector<double> m_data;
    zun::CAudioFilterValues m_values;
};

// H(e^jw) of a biquad or first-order stage from its lists.
inline std::complex<double> response(const zun::CAudioFilterStage& s, double w)
{
    const std::complex<double> z1 = std::polar(1.0, -w);
    std::complex<double> num = 0, den = 1, zk = 1;
    for (int i = 0; i < s.first.count(); ++i, zk *= z1)
        num += s.first[i] * zk;
    // The leading 1 of the denominator is not stored, so second[0] belongs to z^-1. With first
    // {1}, second {-0.5} and w = 0 the result is 1 / (1 - 0.5) = 2.
    zk = z1;
    for (int i = 0; i < s.second.count(); ++i, zk *= z1)
        den += s.second[i] * zk;
    return num / den;
}

} // namespace zuntest
