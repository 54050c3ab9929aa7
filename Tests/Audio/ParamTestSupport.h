// Shared object trees for the parameter tests: the project's creators, a shared
// object loaded from a readable document compiled in-process, and helpers.
#pragma once

#include "Audio/Params/CAudioParamCreators.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Core/Objects/CObject.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Support/SharedTree.h"
#include "Support/Text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zuntest
{

// Takes the chain over; "" for success.
inline std::string errorText(zun::CError* e)
{
    if (!e)
        return "";
    zun::CString text;
    zun::takeErrorText(e, text, true);
    return str(text);
}

inline void registerParamCreators()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    zun::CError* e = zun::registerCreatorTable(zun::g_audioParamCreators);
    EXPECT_EQ(e, nullptr) << errorText(e);
    if (!zun::findCreator("core:object"))
    {
        static const zun::CCreatorEntry plain[] = {
            {"core:object", &zun::CObject::createPlainObject, &zun::CObject::initHandlerTable},
            zun::kEndOfCreators};
        e = zun::registerCreatorTable(plain);
        EXPECT_EQ(e, nullptr) << errorText(e);
    }
}

inline std::vector<uint8_t> bytesOf(zun::CWriteSeqBuffer& out)
{
    std::vector<uint8_t> bytes(size_t(out.getSize()));
    out.copyTo(bytes.data());
    return bytes;
}

// A shared object for each test with the parameter creators, loaded from
// readable XML.
class SharedTreeFixture : public CSharedTreeFixture
{
protected:
    SharedTreeFixture()
        : CSharedTreeFixture(registerParamCreators)
    {
    }

    // A child of the shared object made and initialised as the reader would.
    zun::CError* addObject(zun::CObject*& out, const char* tag, const char* name,
                           std::vector<std::pair<const char*, const char*>> attrs)
    {
        out = nullptr;
        if (zun::CError* e = m_shared->addChild(out, tag, name, false))
            return e;
        for (auto [n, v] : attrs)
            if (zun::CError* e = out->setAttr(n, v, false))
                return e;
        if (zun::CError* e = out->init())
            return e;
        if (zun::CError* e = out->initAttrs())
            return e;
        return out->initChilds();
    }
};

} // namespace zuntest
