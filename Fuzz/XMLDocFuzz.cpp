// Loads arbitrary bytes as a binary document into a fresh tree, both in place and
// as a copy, and instantiates any template the document declared.
#include "Core/Objects/CObject.h"
#include "Core/Objects/CRootObjectInfo.h"

#include "../Tests/Core/XMLDocBuilder.h"

#include <cstddef>
#include <cstdint>

using namespace zun;

extern "C" void zunFuzzSeeds(void (*add)(const uint8_t* data, size_t size))
{
    using zuntest::XmlElement;
    XmlElement top;
    top.attrs = {{"a", "1"}, {"b", "{a}x"}, {"c", "false"}};
    XmlElement child;
    child.tag = "core:object";
    child.name = "child";
    child.attrs = {{"v", "{*/^ a}"}};
    XmlElement inner;
    inner.attrs = {{"t", "2"}};
    inner.children.push_back(child);
    XmlElement tmpl;
    tmpl.tag = "template";
    tmpl.name = "tpl";
    tmpl.isTemplate = true;
    tmpl.templateTag = "core:object";
    tmpl.templated.push_back(inner);
    top.children = {child, tmpl, child};
    const std::vector<uint8_t> doc = zuntest::XmlDocBuilder().build(top);
    add(doc.data(), doc.size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    static CObject* shared = []
    {
        auto* s = new CObject;
        s->initRoot(nullptr);
        g_sharedObject = s;
        return s;
    }();
    (void)shared;
    for (bool inPlace : {true, false})
    {
        auto* info = new CRootObjectInfo;
        info->init();
        auto* root = new CObject;
        root->initRoot(info);
        deleteError(root->loadXMLMemory(data, uint32_t(size), inPlace, true));
        for (int i = 0; i < root->childCount(); ++i)
        {
            CObject* child = root->child(i);
            if (child->dataElement())
            {
                CObject* made = nullptr;
                deleteError(root->createChild(made, child->getName(), CString("made"), true, nullptr));
                break;
            }
        }
        root->release();
    }
    return 0;
}
