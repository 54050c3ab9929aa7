// An editor root with a sample-rate monitor (its rates set by the caller) and a
// response model on the product's "eq-bands" generators whose band values sit in
// plain UI parameters ("freq", "gain", "bw", "filter-type-param"). For the
// product tests and the benchmark (no test framework here). Main thread.
#pragma once

#include "ProductInstance.h"

#include "Core/Objects/CRootObjectInfo.h"
#include "Core/Threads/CWorkerThread.h"
#include "UI/Controls/Analysis/CFilterResponse.h"
#include "UI/Controls/Analysis/CSampleRateMonitor.h"
#include "UI/Controls/Analysis/UIAnalysisCreators.h"
#include "UI/Params/UIParamsCreators.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace zuntest
{

// Builds a small object tree by hand, without an XML document, and reports failures as text, where
// an empty string means success. ModelEditor::open() registers the creators, makes the root and
// "ui", then the monitor and the response model, and leaves pointers to them in public fields.
// set() and setRate() work through those fields, so they need an open() that returned "". A rate
// goes to the monitor first and the model is then told to read it again.
inline std::string registerModelCreators()
{
    std::string e = productSharedErrors();
    // Runs once per process. The text is kept and returned by later calls too, so a failed
    // registration is reported to each editor and not just to the first.
    static const std::string added = []
    {
        std::string r;
        // One known tag stands for its whole table: if "ui:ui-param" can be found, the product's
        // own registration has already brought it in.
        if (!zun::findCreator(zun::CString("ui:ui-param")))
            r += chainText(zun::registerCreatorTable(zun::g_uiParamsCreators));
        if (!zun::findCreator(zun::CString("ui:filter-response")))
            r += chainText(zun::registerCreatorTable(zun::g_uiAnalysisCreators));
        return r;
    }();
    return e + added;
}

class ModelEditor
{
public:
    std::string open(int bandCount = 1)
    {
        if (std::string e = registerModelCreators(); !e.empty())
            return e;
        auto* info = new zun::CRootObjectInfo;
        info->init();
        root = new zun::CObject;
        root->initRoot(info);
        std::string e = add(root, "core:object", "ui", {});
        zun::CObject* ui = root->findChild(zun::CString("ui"));
        e += add(ui, "ui:sample-rate-monitor", "rate", {});
        monitor = dynamic_cast<zun::CSampleRateMonitor*>(ui->findChild(zun::CString("rate")));
        // The model doesn't go through add(), because its initChilds() has to wait until the band
        // parameters below exist as its children.
        zun::CObject* made = nullptr;
        zun::CError* chain =
            ui->addChild(made, zun::CString("ui:filter-response"), zun::CString("resp"), false);
        const std::pair<const char*, const char*> attrs[] = {{"sample-rate-monitor", "ui.rate"},
                                                             {"gen-array", "shared::audio.flt.eq-bands"},
                                                             {"combo-mode", "max"},
                                                             {"combo-mode-peak", "max"}};
        // Each step runs only while chain is null, so the first error is the one reported and made
        // isn't touched after a failed addChild().
        for (auto [n, v] : attrs)
            if (!chain)
                chain = made->setAttr(zun::CString(n), zun::CString(v), false);
        if (!chain)
            chain = made->setAttr(zun::CString("filter-count"), zun::CString(bandCount), false);
        if (!chain)
            chain = made->init();
        if (!chain)
            chain = made->initAttrs();
        e += chainText(chain);
        for (const char* name : {"freq", "gain", "bw"})
            e += add(made, "ui:ui-param", name, {{"is-simple-attr", "true"}, {"genname", name}});
        e += add(made, "ui:ui-param", "filter-type-param", {{"is-simple-attr", "true"}});
        // Last step, and only for a model that was built without error; it initialises the
        // children added just above.
        if (e.empty())
            e = chainText(made->initChilds());
        model = dynamic_cast<zun::CFilterResponse*>(made);
        return e;
    }
    ~ModelEditor()
    {
        // root is still null when open() stopped at the registration. The tree goes before the
        // idle worker threads are stopped.
        if (root)
            root->release();
        zun::CWorkerThreadPool::stopIdleThreads();
    }

    // A parameter's value; "" on success.
    std::string set(const char* param, double value)
    {
        char text[64];
        // 17 significant digits bring a double back unchanged: 0.1 is written as
        // 0.10000000000000001 and parses to the same value.
        std::snprintf(text, sizeof text, "%.17g", value);
        zun::CObject* p = model->findChild(zun::CString(param));
        return chainText(p->setAttr(zun::CString("shared-attribute-value"), zun::CString(text), true));
    }
    // The rates the monitor publishes, as if the audio side had reported them.
    std::string setRate(double rate, double factor = 1.0)
    {
        monitor->sampleRate = rate;
        // setRate(48000, 2) publishes 48000 and a filter rate of 96000. Both are stored before the
        // model is notified.
        monitor->filterSampleRate = rate * factor;
        return chainText(model->onSampleRateChange());
    }

    zun::CObject* root = nullptr;
    zun::CSampleRateMonitor* monitor = nullptr;
    zun::CFilterResponse* model = nullptr;

private:
    // Takes a child through its whole start-up: create, attributes, init(), initAttrs(),
    // initChilds(). The first error ends the sequence, and its text is returned.
    static std::string add(zun::CObject* parent, const char* tag, const char* name,
                           std::vector<std::pair<const char*, const char*>> attrs)
    {
        zun::CObject* child = nullptr;
        zun::CError* e = parent->addChild(child, zun::CString(tag), zun::CString(name), false);
        for (auto [n, v] : attrs)
            if (!e)
                e = child->setAttr(zun::CString(n), zun::CString(v), false);
        if (!e)
            e = child->init();
        if (!e)
            e = child->initAttrs();
        if (!e)
            e = child->initChilds();
        return chainText(e);
    }
};

} // namespace zuntest
