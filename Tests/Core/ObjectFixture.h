// Small object trees built in code for the object-model tests.
#pragma once

#include "Core/Objects/CAttrDoubler.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CRootObjectInfo.h"
#include "Support/SharedTree.h"
#include "Support/Text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace zuntest
{

// Records what happens to it in a shared journal.
class CProbe : public zun::CObject
{
public:
    // Shared by every probe, derived ones included, so entries from different objects appear in
    // the order they happened. SetUp empties it; what a test's teardown writes stays until the
    // next SetUp.
    static inline std::vector<std::string> journal;

    // The entry is written before the base destructor runs, while the name can still be read.
    ~CProbe() override { journal.push_back("delete " + str(getName())); }
    void uninit() override
    {
        journal.push_back("uninit " + str(getName()));
        CObject::uninit();
    }

    static void initHandlerTable(zun::CClassDesc& desc)
    {
        // Base handlers go in first, then the probe's own are added to the same table.
        CObject::initHandlerTable(desc);
        desc.addAttr<CProbe, &CProbe::attrX>("x");
        desc.addAttr<CProbe, &CProbe::attrY>("y");
        desc.addAttr<CProbe, &CProbe::attrZ>("z");
        desc.addAttr<CProbe, &CProbe::attrFail>("fail");
        desc.addAttr<CProbe, &CProbe::attrValue>("value");
        desc.addEvent<CProbe, &CProbe::onPing>("ping");
        // Events added this way hand their argument map to the handler, while "ping" above gets
        // none.
        desc.addEventWithArgs<CProbe, &CProbe::onPoke>("poke");
        desc.addEventWithArgs<CProbe, &CProbe::onAction>("action");
    }

    // What "action" does, for event tests that need a handler with side effects.
    std::function<zun::CError*(zun::CAttrMap&)> action;

    // Counts sets of "value" on this one object, unlike the journal, which all probes share.
    int valueSets = 0;

private:
    zun::CError* record(const char* name, zun::CAttrValue& v)
    {
        journal.push_back(std::string("set ") + name + "=" + str(v.getString()));
        return nullptr;
    }
    zun::CError* attrX(zun::CAttrValue& v) { return record("x", v); }
    zun::CError* attrY(zun::CAttrValue& v) { return record("y", v); }
    zun::CError* attrZ(zun::CAttrValue& v) { return record("z", v); }
    zun::CError* attrValue(zun::CAttrValue& v)
    {
        ++valueSets;
        return record("value", v);
    }
    zun::CError* onPing()
    {
        journal.push_back("ping " + str(getName()));
        return nullptr;
    }
    zun::CError* onPoke(zun::CAttrMap& args)
    {
        std::string line = "poke " + str(getName());
        // The fixed key list sets the order of the line, whatever order the map has, and absent
        // keys are left out. A probe p poked with only x=1 gives "poke p x=1".
        for (const char* key : {"sender", "event-name", "listener", "listener-id", "listener-proc", "x"})
            if (zun::CAttrValue* v = zun::findAttr(args, key))
                line += std::string(" ") + key + "=" + str(v->getString());
        journal.push_back(line);
        return nullptr;
    }
    zun::CError* onAction(zun::CAttrMap& args)
    {
        // Journaled before the action runs, so entries the action causes come after this one.
        journal.push_back("action " + str(getName()));
        // An empty std::function throws when called, so a probe without an action just reports
        // success.
        return action ? action(args) : nullptr;
    }
    zun::CError* attrFail(zun::CAttrValue& v)
    {
        // Only the value "no" is refused, and it leaves no journal entry. Other values are
        // recorded like those of x, y and z.
        if (v.getString() == "no")
            return zun::raiseError("@zunstr_CProbe_attrFail Refused %1.", {v.getString()});
        return record("fail", v);
    }
};

// A probe whose "x" setter replaces the base's.
class CProbeDerived : public CProbe
{
public:
    static void initHandlerTable(zun::CClassDesc& desc)
    {
        // The base table must come first: "x" is then added again and replaces the base's entry,
        // while y, z, fail, value and the events stay with CProbe.
        CProbe::initHandlerTable(desc);
        desc.addAttr<CProbeDerived, &CProbeDerived::attrX2>("x");
    }

private:
    zun::CError* attrX2(zun::CAttrValue&)
    {
        // Leaves out the value, so the entry differs from the base's "set x=..." and shows which
        // setter ran.
        journal.push_back("derived x");
        return nullptr;
    }
};

// Registers the test tags once per process; later calls return at the flag, so each fixture may
// pass this function on.
inline void registerTestCreators()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    static const zun::CCreatorEntry table[] = {
        zun::creatorEntry<CProbe>("test:probe"),
        zun::creatorEntry<CProbeDerived>("test:probe-derived"),
        zun::creatorEntry<zun::CAttrDoubler>("core:attr-doubler"),
        {"core:object", &zun::CObject::createPlainObject, &zun::CObject::initHandlerTable},
        {"ui:state-data", &zun::CObject::createPlainObject, &zun::CObject::initHandlerTable},
        zun::kEndOfCreators,
    };
    zun::CError* e = zun::registerCreatorTable(table);
    EXPECT_EQ(e, nullptr);
    zun::deleteError(e);
}

// A root with a tree record and a shared object, so that objects are writable.
class ObjectTreeFixture : public CSharedTreeFixture
{
protected:
    ObjectTreeFixture()
        : CSharedTreeFixture(registerTestCreators)
    {
    }

    void SetUp() override
    {
        CSharedTreeFixture::SetUp();
        // Drops the entries that the previous test's teardown added.
        CProbe::journal.clear();
        auto* info = new zun::CRootObjectInfo;
        info->init();
        root = new zun::CObject;
        root->initRoot(info);
    }
    void TearDown() override
    {
        // Reverse of SetUp: the tree goes before the base fixture is torn down.
        root->release();
        CSharedTreeFixture::TearDown();
    }

    // Adds and fully initialises a child, as the document reader would.
    zun::CObject* add(zun::CObject* parent, const char* tag, const char* name,
                      std::vector<std::pair<const char*, const char*>> attrs = {})
    {
        zun::CObject* child = nullptr;
        zun::CError* e = parent->addChild(child, tag, name, false);
        EXPECT_EQ(e, nullptr) << errorText(e);
        // Attributes are set before init, initAttrs and initChilds, so those steps already find
        // them in place.
        for (auto [n, v] : attrs)
            expectOk(child->setAttr(n, v, false));
        expectOk(child->init());
        expectOk(child->initAttrs());
        expectOk(child->initChilds());
        return child;
    }

    // Takes over the error, so e must not be used or deleted afterwards.
    static std::string errorText(zun::CError* e)
    {
        zun::CString text;
        zun::takeErrorText(e, text, true);
        return str(text);
    }
    // The streamed text is evaluated only when the check fails, so errorText is never called for a
    // null error here.
    static void expectOk(zun::CError* e) { EXPECT_EQ(e, nullptr) << errorText(e); }

    zun::CObject* root = nullptr;
};

} // namespace zuntest
