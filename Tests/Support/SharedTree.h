// The shared object tree ("shared::") for tests, in its two lifetimes: a fresh
// tree for each test, loaded from readable XML compiled in-process, or one tree
// per test program, loaded from embedded documents and kept. The creators a
// tree needs differ from binary to binary: each passes its own registration.
#pragma once

#include "Core/Objects/CObject.h"
#include "Core/Text/CError.h"
#include "XMLCompiler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace zuntest
{

// A plain root that is g_sharedObject while each test runs. registerCreators
// runs before every test and must tolerate running again.
class CSharedTreeFixture : public testing::Test
{
protected:
    explicit CSharedTreeFixture(void (*registerCreators)())
        : m_registerCreators(registerCreators)
    {
    }

    void SetUp() override
    {
        m_registerCreators();
        m_shared = zun::CObject::createPlainObject();
        m_shared->initRoot(nullptr);
        zun::g_sharedObject = m_shared;
    }
    void TearDown() override
    {
        zun::g_sharedObject = nullptr;
        m_shared->release();
    }

    // Compiles the document and loads it into the shared object; the bytes stay
    // for the test's life.
    zun::CError* loadShared(const std::string& xml)
    {
        const zun::CXMLCompileResult result = zun::compileXML(xml, "test.xml");
        EXPECT_TRUE(result.ok) << result.error;
        m_documents.push_back(result.bytes);
        const std::vector<uint8_t>& bytes = m_documents.back();
        return m_shared->loadXMLMemory(bytes.data(), uint32_t(bytes.size()), true, true);
    }

    // The object at path in the shared tree, of type T; a test failure when missing.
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

private:
    void (*m_registerCreators)();
};

// A tree for the whole test program. Keep the result in a function-local
// static: the tree is never released, and what it defines is immutable after
// loading.
struct CProgramSharedTree
{
    zun::CObject* root = nullptr;
    std::string errors; // registration and load errors; "" when none
};

// Runs registerCreators (it returns the text of its errors), then loads each
// embedded document into a new plain root. With makeGlobal the root becomes
// g_sharedObject before the documents load.
inline CProgramSharedTree loadProgramSharedTree(std::string (*registerCreators)(),
                                                std::initializer_list<const char*> documents,
                                                bool makeGlobal = true)
{
    CProgramSharedTree tree;
    tree.errors = registerCreators();
    tree.root = zun::CObject::createPlainObject();
    tree.root->initRoot(nullptr);
    if (makeGlobal)
        zun::g_sharedObject = tree.root;
    for (const char* document : documents)
    {
        zun::CString text;
        if (zun::takeErrorText(tree.root->loadXMLData(document, true), text, true))
            tree.errors += zun::CUTF8Buffer(text).c_str();
    }
    return tree;
}

} // namespace zuntest
