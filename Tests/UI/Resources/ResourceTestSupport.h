// A shared tree with the resource objects' creators, loaded from readable XML
// compiled in-process, and the product's embedded resources registered.
#pragma once

#include "Core/Files/CResourceReader.h"
#include "Core/Objects/CObject.h"
#include "UI/Resources/UIResourceCreators.h"
#include "XMLCompiler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zun
{
extern const CResourceTableEntry g_productResources[];
}

namespace restest
{

inline std::string str(const zun::CString& s)
{
    zun::CUTF8Buffer utf8(s);
    return std::string(utf8.c_str());
}

// Takes the chain over; "" for success.
inline std::string errorText(zun::CError* e)
{
    if (!e)
        return "";
    zun::CString text;
    zun::takeErrorText(e, text, true);
    return str(text);
}

inline void registerOnce()
{
    static const bool once = []
    {
        zun::registerResources(zun::g_productResources);
        EXPECT_EQ(errorText(zun::registerCreatorTable(zun::g_uiResourceCreators)), "");
        if (!zun::findCreator("core:object"))
        {
            static const zun::CCreatorEntry plain[] = {
                {"core:object", &zun::CObject::createPlainObject, &zun::CObject::initHandlerTable},
                zun::kEndOfCreators};
            EXPECT_EQ(errorText(zun::registerCreatorTable(plain)), "");
        }
        return true;
    }();
    (void)once;
}

class SharedTree : public testing::Test
{
protected:
    void SetUp() override
    {
        registerOnce();
        m_shared = zun::CObject::createPlainObject();
        m_shared->initRoot(nullptr);
        zun::g_sharedObject = m_shared;
    }
    void TearDown() override
    {
        zun::g_sharedObject = nullptr;
        m_shared->release();
    }

    // Compiles the document and loads it into the shared object.
    zun::CError* load(const std::string& xml)
    {
        const zun::CXMLCompileResult result = zun::compileXML(xml, "test.xml");
        EXPECT_TRUE(result.ok) << result.error;
        m_documents.push_back(result.bytes);
        const std::vector<uint8_t>& bytes = m_documents.back();
        return m_shared->loadXMLMemory(bytes.data(), uint32_t(bytes.size()), true, true);
    }

    template <typename T>
    T* find(const char* path)
    {
        zun::CObject* o = m_shared->findObject(path);
        EXPECT_NE(o, nullptr) << path;
        T* typed = o ? zun::objectAs<T>(o) : nullptr;
        EXPECT_NE(typed, nullptr) << path;
        return typed;
    }

    zun::CObject* m_shared = nullptr;
    std::vector<std::vector<uint8_t>> m_documents;
};

} // namespace restest
