// Loads arbitrary bytes as a binary document into a fresh tree, both in place and
// as a copy, with classes registered: typed attribute setters, events and the
// attribute doubler see the fuzzed values, and schemes and references bind across
// the tree. Every attribute of every object then goes through the typed getters
// and the path look-ups, "listen" and "send" attributes wire and send events
// (delivered through a bridge), and any template the document declared is made.
#include "Core/Objects/CAttrDoubler.h"
#include "Core/Objects/CClassDesc.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectEventBridge.h"
#include "Core/Objects/CRootObjectInfo.h"
#include "Core/Threads/CThreadId.h"

#include "../Tests/Core/XMLDocBuilder.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

using namespace zun;

namespace
{

// Reads every value it is given through the typed conversions; "fail" refuses "no".
class CFuzzTyped : public CObject
{
public:
    // The names match attributes in the seed document: b, i, d and value sit on its typed object,
    // fail on the scheme object that the typed one refers to.
    static void initHandlerTable(CClassDesc& desc)
    {
        CObject::initHandlerTable(desc);
        desc.addAttr<CFuzzTyped, &CFuzzTyped::attrBool>("b");
        desc.addAttr<CFuzzTyped, &CFuzzTyped::attrInt>("i");
        desc.addAttr<CFuzzTyped, &CFuzzTyped::attrDouble>("d");
        desc.addAttr<CFuzzTyped, &CFuzzTyped::attrText>("value");
        desc.addAttr<CFuzzTyped, &CFuzzTyped::attrFail>("fail");
        desc.addEvent<CFuzzTyped, &CFuzzTyped::onPing>("ping");
        desc.addEventWithArgs<CFuzzTyped, &CFuzzTyped::onPoke>("poke");
    }

private:
    CError* attrBool(CAttrValue& v)
    {
        m_sum += v.getBool();
        return nullptr;
    }
    CError* attrInt(CAttrValue& v)
    {
        m_sum += v.getInt();
        return nullptr;
    }
    CError* attrDouble(CAttrValue& v)
    {
        // Only the sign test enters the sum. Casting the double itself to an integer would be
        // undefined for NaN or a huge value, while the comparison gives 0 or 1, as -1.5e3 gives 0.
        m_sum += int64_t(v.getDouble() > 0);
        return nullptr;
    }
    CError* attrText(CAttrValue& v)
    {
        m_sum += v.getString().length();
        return nullptr;
    }
    CError* attrFail(CAttrValue& v)
    {
        // Exactly "no" takes the error path, so a document can make a setter fail; the seed's
        // "yes" is accepted.
        if (v.getString() == "no")
            return raiseError("@zunstr_CFuzzTyped_attrFail Refused %1.", {v.getString()});
        return nullptr;
    }
    CError* onPing()
    {
        ++m_sum;
        return nullptr;
    }
    CError* onPoke(CAttrMap& args)
    {
        // Each argument is read both as a number and as text, whatever it holds.
        for (auto& entry : args)
            m_sum += entry.value.getInt() + entry.value.getString().length();
        return nullptr;
    }

    int64_t m_sum = 0;
};

// Delivers posted events when pumped, as a run loop of the tree's thread would.
class CFuzzBridge : public CObjectEventBridge
{
public:
    CError* postEvent(CAttrMap& args) override
    {
        // At most 64 events wait between two pumps; the next one is refused with an error, so
        // events that post more events cannot grow the queue without limit.
        if (posted.size() >= 64)
            return raiseError("@zunstr_CFuzzBridge_postEvent Too many events.");
        posted.push_back(args);
        return nullptr;
    }
    void pump()
    {
        // Handlers may post again while a batch is delivered, and those events go into the next
        // round. Four rounds bound an event that keeps posting itself; what is left after them is
        // dropped below.
        for (int round = 0; round < 4 && !posted.empty(); ++round)
        {
            std::vector<CAttrMap> batch;
            // The swap empties the queue before delivery, so a postEvent from inside a handler
            // appends to another vector than the one being walked.
            batch.swap(posted);
            for (CAttrMap& args : batch)
                deleteError(handler->runBridgedEvent(args));
        }
        posted.clear();
    }

    // Null until the handler object is added and initialised. pump uses it only when events are
    // waiting, so it must be set before the bridge is installed on the tree.
    CObjectEventBridgeHandler* handler = nullptr;
    std::vector<CAttrMap> posted;
};

void registerClasses()
{
    // Static, so the table outlives this call. The seed document uses three of these names as
    // tags, and the bridge handler is created by name in LLVMFuzzerTestOneInput.
    static const CCreatorEntry table[] = {
        creatorEntry<CFuzzTyped>("fuzz:typed"),
        creatorEntry<CAttrDoubler>("core:attr-doubler"),
        creatorEntry<CObjectEventBridgeHandler>("fuzz:bridge-handler"),
        {"core:object", &CObject::createPlainObject, &CObject::initHandlerTable},
        kEndOfCreators,
    };
    deleteError(registerCreatorTable(table));
}

void collect(CObject* object, std::vector<CObject*>& out)
{
    // The cap of 512 also bounds the recursion, because each level that goes deeper has added an
    // object first. Parents come before their children, and the pointers are borrowed from the
    // tree.
    if (out.size() >= 512)
        return;
    out.push_back(object);
    for (int i = 0; i < object->childCount(); ++i)
        collect(object->child(i), out);
}

// Releases objects that the walk below still holds.
const char* const kReleaseEvent = "release-child-bridged";

// Getters, look-ups and events driven by one object's attributes.
void exercise(CObject* object, CFuzzBridge& bridge)
{
    // Names and values are copied before anything runs, since setAttr and the events below can
    // change the map that is being walked. Attributes after the first 32 are left out.
    std::vector<std::pair<CString, CString>> attrs;
    for (auto& entry : object->attributes())
        if (attrs.size() < 32)
            attrs.emplace_back(entry.key, entry.value.getString());
    for (const auto& [name, value] : attrs)
    {
        const CUTF8Buffer key(name);
        (void)object->getAttrBool(key.c_str());
        (void)object->getAttrInt(key.c_str());
        (void)object->getAttrDouble(key.c_str());
        (void)object->getAttrString(key.c_str());
        (void)object->findObject(value);
        (void)object->getAbsolutePath(value);
        CString full;
        object->findObjectFullName(value, full);
        (void)object->isInside(value);
        (void)object->isWithin(value);
        (void)object->findTemplate(value);
        CObject* found = nullptr;
        // Most fuzzed paths may lead nowhere, so the result is ignored and a returned error is
        // simply freed.
        deleteError(object->findObjectChecked(found, value));
        deleteError(object->findObjectByAttr(found, name, false));
        if (name == "listen")
        {
            CObjArray<CString> parts;
            value.split(parts, ' ', true);
            if (parts.count() == 3 && !(parts[2] == kReleaseEvent))
                object->listenObject(parts[0], parts[1], parts[2]);
        }
        else if (name == "send" && !(value == kReleaseEvent))
        {
            // The same event is run directly and then sent with the flag off and on. The pump
            // afterwards delivers what reached the bridge before the next attribute is handled.
            deleteError(object->runEvent(value));
            deleteError(object->sendEvent(value, false));
            deleteError(object->sendEvent(value, true));
            bridge.pump();
        }
        else
        {
            // Again through the setter, the links and the bound objects.
            deleteError(object->setAttr(name, value, true));
        }
    }
}

} // namespace

// Builds one valid document that uses templates, references, a scheme, events and the doubler, and
// passes it to add. The bytes belong to a local vector, so add has to copy what it wants to keep.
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
    XmlElement typed;
    typed.tag = "fuzz:typed";
    typed.name = "typed";
    typed.attrs = {{"b", "true"},        {"i", "0x7f"},          {"d", "-1.5e3"},
                   {"value", "{*/^ a}"}, {"scheme", "*/scheme"}, {"listen", "*/child ping ping"},
                   {"send", "ping"}};
    XmlElement scheme;
    scheme.tag = "core:object";
    scheme.name = "scheme";
    scheme.attrs = {{"i", "3"}, {"fail", "yes"}};
    XmlElement doubler;
    doubler.tag = "core:attr-doubler";
    doubler.name = "doubler";
    doubler.attrs = {{"value", "{*/typed i}"}};
    // child goes in twice, first and last, so two siblings share one name and look-ups by name
    // meet a duplicate. A further copy sits inside the template.
    top.children = {child, tmpl, scheme, typed, doubler, child};
    const std::vector<uint8_t> doc = zuntest::XmlDocBuilder().build(top);
    add(doc.data(), doc.size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Inputs up to 1048576 bytes are taken, which also keeps the cast of size to 32 bits lossless.
    if (size > 1 << 20)
        return 0;
    // Runs once per process, on the first accepted input: the classes must be registered before a
    // document can create them, and the shared object stays for all later inputs.
    static CObject* shared = []
    {
        registerClasses();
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
        // A load error does not end the run; whatever part of the tree exists is still walked.
        deleteError(root->loadXMLMemory(data, uint32_t(size), inPlace, true));

        CFuzzBridge bridge;
        CObject* handler = nullptr;
        CError* e = root->addChild(handler, CString("fuzz:bridge-handler"), CString("fuzz-bridge"), false);
        if (!e)
            e = handler->init();
        // If the handler cannot be added or initialised, the bridge stays uninstalled and the
        // attribute walk is skipped, since an event could not be delivered.
        if (e)
            deleteError(e);
        else
            bridge.handler = static_cast<CObjectEventBridgeHandler*>(handler);
        if (bridge.handler)
            root->setOwnEventBridge(&bridge, CThreadId::current());

        std::vector<CObject*> objects;
        collect(root, objects);
        for (CObject* object : objects)
            if (bridge.handler)
                exercise(object, bridge);
        for (int i = 0; i < root->childCount(); ++i)
        {
            // A child with a data element is taken as a template and instantiated under its own
            // name. The loop stops after the first one.
            CObject* child = root->child(i);
            if (child->dataElement())
            {
                CObject* made = nullptr;
                deleteError(root->createChild(made, child->getName(), CString("made"), true, nullptr));
                break;
            }
        }
        // The order matters: pumping needs the handler, which lives in the tree, and the bridge is
        // a local that the tree must no longer point to when it is released.
        bridge.pump();
        root->setOwnEventBridge(nullptr, CThreadId::current());
        root->release();
    }
    return 0;
}
