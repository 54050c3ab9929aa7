// The window shared data's image draws: the pooled draw records of a frame and
// the per-scale cache of resampled layers with its prepare pass.
#include "UI/Windows/CWindowSharedData.h"

#include "Core/Threads/CWorkerThread.h"
#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CLayerDraw.h"

#include <algorithm>
#include <cmath>

namespace zun
{

// A draw record waiting for its layer's copy, with what its draw asked for.
struct CPendingDraw
{
    CLayerDraw* record = nullptr;
    const CColor* colour = nullptr;
    bool ignoreColorOpacity = false;
    double opacity = 1.0;
};

struct CWindowSharedData::CScaleEntry : public CZunMemAllocator
{
    double scale = 1.0;
    CTreeMap<CImageLayer*, CImageLayer*> ready; // the copies belong to their source layers
    CTreeMap<CImageLayer*, CArray<CPendingDraw>> pending;
    int64_t pixelCost = 0;
    int64_t resampleCost = 0;
};

struct CWindowSharedData::CBlitNode
{
    CLayerDraw record;
    CBlitNode* next = nullptr;
};

class CWindowSharedData::CPrepareThread : public CWorkerThread
{
public:
    CPrepareThread(CWindowSharedData& owner, CScaleEntry& entry) noexcept
        : m_owner(owner)
        , m_entry(entry)
    {
    }
    CError* run() override
    {
        while (m_owner.prepareNextLayer(m_entry))
        {
        }
        return nullptr;
    }

private:
    CWindowSharedData& m_owner;
    CScaleEntry& m_entry;
};

CWindowSharedData::~CWindowSharedData()
{
    for (CScaleEntry* entry : m_scaleCache)
        delete entry;
    m_scaleCache.clear();
    for (CBlitNode* page : m_blitPages)
        delete[] page;
    m_blitPages.clear();
}

CLayerDraw* CWindowSharedData::takeBlitRecord()
{
    if (!m_freeBlits)
    {
        if (m_blitCount % kBlitPageSize == 0)
            m_blitPages.add(new CBlitNode[kBlitPageSize]);
        CBlitNode* node = &m_blitPages[m_blitPages.count() - 1][m_blitCount % kBlitPageSize];
        ++m_blitCount;
        node->next = nullptr;
        m_freeBlits = node;
    }
    CBlitNode* node = m_freeBlits;
    m_freeBlits = node->next;
    node->next = m_usedHead;
    m_usedHead = node;
    if (!m_usedTail)
        m_usedTail = node;
    return &node->record;
}

int CWindowSharedData::usedBlitCount() const noexcept
{
    int n = 0;
    for (const CBlitNode* node = m_usedHead; node; node = node->next)
        ++n;
    return n;
}

void CWindowSharedData::prepareImageBlit(CLayerDraw& record, CImageLayer& layer, const CColor& colour,
                                         bool ignoreColorOpacity, double opacity, double scale)
{
    // An encoded layer is drawn as it is, at every scale.
    if (layer.isEncoded)
    {
        record.set(layer, colour, ignoreColorOpacity, opacity);
        return;
    }
    CScaleEntry* entry = nullptr;
    for (CScaleEntry* e : m_scaleCache)
        if (e->scale == scale)
            entry = e;
    if (!entry)
    {
        entry = new CScaleEntry;
        entry->scale = scale;
        m_scaleCache.add(entry);
    }
    if (auto* found = entry->ready.find(&layer))
    {
        record.set(*found->value, colour, ignoreColorOpacity, opacity);
        return;
    }
    entry->pending[&layer].add(CPendingDraw{&record, &colour, ignoreColorOpacity, opacity});

    const int64_t wh = int64_t(int32_t(uint32_t(layer.width) * uint32_t(layer.height)));
    if (scale == layer.scale)
    {
        entry->pixelCost += wh;
        return;
    }
    const double r = scale * layer.invScale;
    auto extent = [r](int32_t size, int32_t offset)
    {
        const double v = std::trunc(128.0 * r * (size + offset - std::floor(r * offset) / r)) / 128.0;
        const double c = std::ceil(v);
        return std::isfinite(c) ? int64_t(std::clamp(c, -1e9, 1e9)) : int64_t(0);
    };
    const int64_t outPixels = extent(layer.width, layer.offsetX) * extent(layer.height, layer.offsetY);
    entry->pixelCost += outPixels;
    entry->resampleCost += std::max(wh, outPixels) * layer.pixelKind;
}

int CWindowSharedData::preparePassWorkers(int64_t pixelCost, int64_t resampleCost, int maxThreads,
                                          int layers) noexcept
{
    const double estimate = 1.25e-6 * (35.0 * double(pixelCost) + 14.0 * double(resampleCost));
    const double rounded = estimate >= 0.0 ? std::floor(estimate + 0.5) : -std::floor(0.5 - estimate);
    int64_t workers = int64_t(std::clamp(rounded, -1e9, 1e9));
    workers = std::min<int64_t>(workers, maxThreads);
    workers = std::min<int64_t>(workers, int64_t(layers) - 1);
    return int(std::max<int64_t>(workers, 0));
}

void CWindowSharedData::runPreparePass(int maxThreads)
{
    m_lastPassJobs = 0;
    for (CScaleEntry* entry : m_scaleCache)
    {
        const int layers = entry->pending.count();
        if (layers == 0)
            continue;
        const int workers = preparePassWorkers(entry->pixelCost, entry->resampleCost, maxThreads, layers);
        entry->pixelCost = 0;
        entry->resampleCost = 0;
        if (workers < 1)
        {
            while (prepareNextLayer(*entry))
            {
            }
            continue;
        }
        CWorkerThreadPool pool;
        for (int i = 0; i < workers; ++i)
        {
            auto* job = new CPrepareThread(*this, *entry);
            if (CError* e = pool.addJob(job))
            {
                reportAndDeleteErrors(e);
                delete job;
                continue;
            }
            ++m_lastPassJobs;
        }
        pool.startJobs();
        while (prepareNextLayer(*entry))
        {
        }
        if (CError* e = pool.waitAll(true))
        {
            reportAndDeleteErrors(e);
        }
        pool.clear();
    }
    if (m_usedHead)
    {
        m_usedTail->next = m_freeBlits;
        m_freeBlits = m_usedHead;
        m_usedHead = nullptr;
        m_usedTail = nullptr;
    }
}

bool CWindowSharedData::prepareNextLayer(CScaleEntry& entry)
{
    CImageLayer* layer = nullptr;
    CArray<CPendingDraw> draws;
    bool more = false;
    {
        CScopedLock<CSpinLock> guard(m_prepareLock);
        auto* first = entry.pending.first();
        if (!first)
            return false;
        layer = first->key;
        for (const CPendingDraw& d : first->value)
            draws.add(d);
        more = entry.pending.count() >= 2;
        entry.pending.eraseNode(first);
    }
    CImageLayer* copy = layer->getScaled(entry.scale);
    {
        CScopedLock<CSpinLock> guard(m_prepareLock);
        entry.ready[layer] = copy;
    }
    for (const CPendingDraw& d : draws)
        d.record->set(*copy, *d.colour, d.ignoreColorOpacity, d.opacity);
    return more;
}

double CWindowSharedData::scaleEntryScale(int i) const noexcept
{
    return m_scaleCache[i]->scale;
}

int CWindowSharedData::scaleEntryReadyCount(int i) const noexcept
{
    return m_scaleCache[i]->ready.count();
}

int CWindowSharedData::scaleEntryPendingCount(int i) const noexcept
{
    return m_scaleCache[i]->pending.count();
}

int64_t CWindowSharedData::scaleEntryPixelCost(int i) const noexcept
{
    return m_scaleCache[i]->pixelCost;
}

int64_t CWindowSharedData::scaleEntryResampleCost(int i) const noexcept
{
    return m_scaleCache[i]->resampleCost;
}

} // namespace zun
