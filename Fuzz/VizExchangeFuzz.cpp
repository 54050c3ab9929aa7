// The audio side's "viz-data" and "export-slot-names" payloads of any content, read
// by the editor's visualisation exchange, which holds frames by time and hands
// them to listeners. Each input is a series of chunks: a kind byte (even:
// "viz-data", odd: "export-slot-names"), a u16 length, then that many payload
// bytes. A listener may only be handed frames that match its selectors and are
// due; nothing may crash or leak, and a good message must still read afterwards.
#include "FuzzSupport.h"

#include "Audio/Runtime/CAudioVizData.h"
#include "Core/Objects/CRootObjectInfo.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Messages/CAudioInterfaceClient.h"
#include "Messages/MessageCreators.h"
#include "UI/Controls/Analysis/CVizExchange.h"
#include "UI/Controls/Analysis/CVizListener.h"
#include "UI/Controls/Analysis/UIAnalysisCreators.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace zun;
using zunfuzz::check;

namespace
{

// Checks each frame against its own selectors and the time of the message that
// is being read.
class CCheckingListener : public CVizListener
{
public:
    CCheckingListener(int32_t slotSel, int32_t groupSel, int32_t indexSel)
        : slot(slotSel)
        , group(groupSel)
        , index(indexSel)
    {
    }
    void onVizInactive() override {}
    void onVizData(const CString&, const CAudioVizData& frame) override
    {
        check(int32_t(frame.slot) == slot);
        check(group == -1 || int32_t(frame.group) == group || int32_t(frame.slot) >= 0);
        check(index == -1 || int32_t(frame.channel) == -1 || int32_t(frame.channel) == index);
        check(!std::isfinite(*now) || !std::isfinite(frame.time) || frame.time <= *now);
        ++received;
    }

    int32_t slot, group, index;
    const double* now = nullptr;
    int received = 0;
};

struct CSetup
{
    CObject* root = nullptr;
    CVizExchange* exchange = nullptr;
    double now = 0.0;
    CCheckingListener listeners[4] = {{-1, -1, -1}, {-1, 1, 0}, {3, 2, -1}, {0, -1, 1}};
};

CObject* add(CObject* parent, const char* tag, const char* name,
             std::initializer_list<std::pair<const char*, const char*>> attrs = {})
{
    CObject* child = nullptr;
    CError* e = parent->addChild(child, tag, name, false);
    for (auto [n, v] : attrs)
        if (!e)
            e = child->setAttr(n, v, false);
    if (!e)
        e = child->init();
    if (!e)
        e = child->initAttrs();
    if (!e)
        e = child->initChilds();
    if (e)
    {
        printErrors(e);
        deleteError(e);
        std::abort();
    }
    return child;
}

CSetup& setup()
{
    static CSetup s;
    static bool made = false;
    if (made)
        return s;
    made = true;
    deleteError(registerCreatorTable(g_messageCreators));
    deleteError(registerCreatorTable(g_uiAnalysisCreators));
    CObject* shared = new CObject;
    shared->initRoot(nullptr);
    g_sharedObject = shared;
    auto* info = new CRootObjectInfo;
    info->init();
    s.root = new CObject;
    s.root->initRoot(info);
    // No base object: the client's requests are refused, which does not matter here.
    add(s.root, "other:param-interface-base-connector-uni", "base-connector");
    add(s.root, "other:param-interface-client-connector-uni", "client-connector",
        {{"base-connector", "base-connector"}});
    add(s.root, "audio:interface-client", "client", {{"client-connector", "client-connector"}});
    s.exchange = objectAs<CVizExchange>(
        add(s.root, "ui:viz-exchange", "viz-exchange", {{"interface-client", "client"}}));
    for (CCheckingListener& l : s.listeners)
    {
        l.now = &s.now;
        s.exchange->addListener(&l, CString("eq"), l.slot, l.group, l.index);
    }
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CSetup& s = setup();
    size_t at = 0;
    while (at + 3 <= size)
    {
        const uint8_t kind = data[at];
        size_t length = size_t(data[at + 1]) | size_t(data[at + 2]) << 8;
        at += 3;
        if (length > size - at)
            length = size - at;
        CMemoryReader reader(data + at, int32_t(length));
        if (kind % 2 == 0)
        {
            s.now = length >= 8 ? 0.0 : NAN;
            if (length >= 8)
                std::memcpy(&s.now, data + at, 8);
            deleteError(s.exchange->onVizData(reader));
        }
        else
        {
            deleteError(s.exchange->onExportSlotNames(reader));
            CString name;
            int32_t o1 = 0, o2 = 0;
            for (int32_t slot = -1; slot < 8; ++slot)
            {
                s.exchange->getExportSlotName(slot, name, &o1, &o2);
                check(name.find(CString("`")) < 0 || s.exchange->exportSlotText(uint32_t(slot)) != nullptr);
            }
        }
        at += length;
    }
    // Held frames do not outlive the input; a clear drops them.
    s.exchange->onClearClient();
    check(s.exchange->pendingFrameCount() == 0);

    // A good message: one due meter frame of the source, for every group and index.
    CAudioVizDataMeter frame;
    frame.time = 0.5;
    CWriteSeqBuffer good;
    const double goodNow = 1.0;
    const uint32_t one = 1;
    const uint32_t end = 0;
    check(!good.write(&goodNow, 8) && !good.write(&one, 4) && !good.writeString(CString("eq")) &&
          !frame.writeFrame(good) && !good.write(&end, 4));
    std::vector<uint8_t> bytes(size_t(good.getSize()));
    good.copyTo(bytes.data());
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    s.now = goodNow;
    const int before = s.listeners[0].received;
    check(s.exchange->onVizData(reader) == nullptr);
    check(s.listeners[0].received == before + 1);
    return 0;
}
