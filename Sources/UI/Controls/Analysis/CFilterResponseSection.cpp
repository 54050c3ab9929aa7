/*
 * Evaluates the power gain of one filter stage at each point of a frequency grid and stores it as
 * power and decibels. addSectionResponse picks the path from the coefficient counts. FIR stages go
 * to addFIR, where the caller and its jobs claim chunks from one CFIRJobContext until none are
 * left. First-order and biquad stages are computed on the calling thread from the sine and 1 - cos
 * tables, which must be updated before their pointers are taken. Both paths end in store, which
 * limits the gain before taking its logarithm.
 */
#include "UI/Controls/Analysis/CFilterResponseSection.h"

#include "Audio/Filters/CAudioFilterGen.h"
#include "Core/Text/CError.h"
#include "Core/Threads/CMutex.h"
#include "Core/Threads/CWorkerThread.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace zun
{

namespace
{

// 10 / ln 10.
constexpr double kPowerDbPerNeper = 4.3429448190325175;

// Keeps the gain positive and finite, so the logarithm in store has a usable input: 0 becomes
// 1e-200 and infinity becomes 1e200.
double limitGain(double g) noexcept
{
    if (!(g >= filterresponse::kMinGain)) // NaN too
        return filterresponse::kMinGain;
    return g > filterresponse::kMaxGain ? filterresponse::kMaxGain : g;
}

void store(double* power, double* db, int32_t k, double g, bool isSet) noexcept
{
    g = limitGain(g);
    // The natural logarithm is scaled to decibels: a power of 4 gives 1.386 * 4.343 = 6.02 dB.
    const double d = std::log(g) * kPowerDbPerNeper;
    if (isSet)
    {
        power[k] = g;
        db[k] = d;
    }
    else
    {
        // Only the new factor has been limited, not the running product. The arrays must already
        // hold a set section, because this branch reads them.
        power[k] *= g;
        db[k] += d;
    }
}

struct CFIRJobContext
{
    // Guards the claim counter alone. The other fields are filled in before the jobs start and are
    // only read afterwards, so they need no lock.
    CSpinLock lock;
    int32_t chunkCount = filterresponse::kFIRChunkCount;
    int32_t nextChunk ZUN_GUARDED_BY(lock) = 0;
    const double* taps = nullptr;
    int32_t tapCount = 0;
    double* power = nullptr;
    double* db = nullptr;
    double w0 = 0.0;
    double ratio = 1.0;
    int32_t pointCount = 0;
    bool isSet = true;
};

// |sum h[m] e^(-jmw)|^2 by the Chebyshev recurrence for cos(mw) and sin(mw).
double firGain(const double* h, int32_t taps, double w) noexcept
{
    if (taps < 1)
        return 0.0;
    const double c = std::cos(w);
    const double c2 = 2.0 * c;
    // The recurrence needs the terms for m = 0 and m = -1: cos(-w) = cos w and sin(-w) = -sin w.
    // The imaginary sum has the opposite sign to the formula, which squaring removes.
    double cPrev = c, cCur = 1.0;
    double sPrev = -std::sin(w), sCur = 0.0;
    double re = 0.0, im = 0.0;
    auto take = [&](double tap)
    {
        re += tap * cCur;
        im += tap * sCur;
        const double cNext = c2 * cCur - cPrev;
        const double sNext = c2 * sCur - sPrev;
        cPrev = cCur;
        cCur = cNext;
        sPrev = sCur;
        sCur = sNext;
    };
    int32_t m = 0;
    // An odd count takes one tap first so that the loop can run in pairs: 5 taps are 1 + 2 + 2.
    // Taps must be taken in order, since each call advances the angle by w.
    if (taps & 1)
        take(h[m++]);
    for (; m + 1 < taps; m += 2)
    {
        take(h[m]);
        take(h[m + 1]);
    }
    return re * re + im * im;
}

void runChunks(CFIRJobContext& context) noexcept
{
    for (;;)
    {
        while (!context.lock.tryLock())
            spinPause();
        if (context.nextChunk >= context.chunkCount)
        {
            context.lock.unlock();
            return;
        }
        // The lock covers only the claim, so each chunk goes to one thread and the long
        // computation runs unlocked. With 100 points, chunk 0 is points 0 to 2 and chunk 31 is
        // points 96 to 99; with fewer than 32 points some chunks are empty.
        const int32_t chunk = context.nextChunk++;
        context.lock.unlock();
        const int32_t start = context.pointCount * chunk / context.chunkCount;
        const int32_t end = context.pointCount * (chunk + 1) / context.chunkCount;
        if (end <= start)
            continue;
        // Starting from the power makes a chunk independent of the others, and rounding errors of
        // the repeated multiplication build up over one chunk at most.
        double w = context.w0 * std::pow(context.ratio, start);
        for (int32_t k = start; k < end; ++k)
        {
            store(context.power, context.db, k, firGain(context.taps, context.tapCount, w), context.isSet);
            w *= context.ratio;
        }
    }
}

class CFIRThread : public CWorkerThread
{
public:
    explicit CFIRThread(CFIRJobContext& context) noexcept
        : m_context(context)
    {
    }
    CError* run() override
    {
        runChunks(m_context);
        return nullptr;
    }

private:
    CFIRJobContext& m_context; // on the caller's stack, outlives the job
};

void addFIR(double w0, double ratio, const CAudioFilterStage& stage, double* power, double* db,
            int32_t pointCount, bool isSet, uint32_t processors)
{
    CFIRJobContext context;
    context.taps = stage.first.begin();
    context.tapCount = stage.first.count();
    context.power = power;
    context.db = db;
    context.w0 = w0;
    context.ratio = ratio;
    context.pointCount = pointCount;
    context.isSet = isSet;

    const int32_t threads = filterresponse::firThreadCount(processors);
    if (threads < 2)
    {
        runChunks(context);
        return;
    }
    CWorkerThreadPool pool;
    // Starts at 1 because the caller is one of the threads: a count of 4 makes 3 jobs.
    for (int32_t i = 1; i < threads; ++i)
    {
        auto* job = new CFIRThread(context);
        if (CError* e = pool.addJob(job))
        {
            // A job that was not accepted is still owned here. Losing it costs speed only, as
            // runChunks below goes on until every chunk is claimed.
            delete job;
            reportAndDeleteErrors(e);
        }
    }
    pool.startJobs();
    runChunks(context);
    // Must come before the return: running jobs still use the context on this stack frame and may
    // be finishing chunks after the caller has run out of them.
    reportAndDeleteErrors(pool.waitAll(false));
    pool.clear();
}

} // namespace

void CFilterResponseTrigCache::update(int32_t newCount, double newW0, double newRatio)
{
    // The comparison is exact, so even the smallest change of w0 or ratio rebuilds all six tables.
    if (newCount == count && newW0 == w0 && newRatio == ratio)
        return;
    if (newCount != count)
    {
        const int32_t n = std::max<int32_t>(newCount, 0);
        for (CArray<double>* table : {&cosW, &sinW, &cos2W, &sin2W, &versW, &vers2W})
            table->setCountUninitialised(n);
        count = newCount;
    }
    w0 = newW0;
    ratio = newRatio;
    ++buildCount;
    double w = w0;
    for (int32_t k = 0; k < count; ++k)
    {
        cosW[k] = std::cos(w);
        sinW[k] = std::sin(w);
        cos2W[k] = std::cos(2.0 * w);
        sin2W[k] = std::sin(2.0 * w);
        const double half = std::sin(0.5 * w);
        const double whole = std::sin(w);
        versW[k] = 2.0 * half * half;
        vers2W[k] = 2.0 * whole * whole;
        w *= ratio;
    }
}

namespace filterresponse
{

int32_t firThreadCount(uint32_t processors) noexcept
{
    // 2 processors give 0.74, so 1 thread; 8 give 2.96, so 3. From 25 upwards the limit of 9
    // applies, and 0 is raised to 1.
    const double n = std::ceil(0.37 * double(processors));
    return int32_t(std::clamp(n, 1.0, 9.0));
}

uint32_t machineProcessorCount() noexcept
{
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? uint32_t(n) : 1u;
}

void addSectionResponse(double w0, double ratio, CFilterResponseTrigCache& cache,
                        const CAudioFilterStage& stage, double* power, double* db, int32_t pointCount,
                        bool isSet, uint32_t processors)
{
    if (pointCount < 1)
        return;
    const int32_t bCount = stage.first.count();
    const int32_t aCount = stage.second.count();
    if (aCount == 0)
    {
        addFIR(w0, ratio, stage, power, db, pointCount, isSet,
               processors ? processors : machineProcessorCount());
        return;
    }
    const bool firstOrder = aCount == 1 && bCount == 2;
    const bool biquad = aCount == 2 && bCount == 3;
    if (!firstOrder && !biquad)
    {
        // A flat section has factor 1 and 0 dB, so accumulate mode can leave the points as they
        // are.
        if (isSet)
            for (int32_t k = 0; k < pointCount; ++k)
            {
                power[k] = 1.0;
                db[k] = 0.0;
            }
        return;
    }

    double single[6];
    const double *sinW = nullptr, *sin2W = nullptr, *versW = nullptr, *vers2W = nullptr;
    if (pointCount >= 2)
    {
        // The update may resize the tables, so the pointers are fetched after it.
        cache.update(pointCount, w0, ratio);
        sinW = cache.sinW.begin();
        sin2W = cache.sin2W.begin();
        versW = cache.versW.begin();
        vers2W = cache.vers2W.begin();
    }
    else
    {
        const double half = std::sin(0.5 * w0);
        single[0] = std::sin(w0);
        single[1] = std::sin(2.0 * w0);
        single[2] = 2.0 * half * half;
        single[3] = 2.0 * single[0] * single[0];
        sinW = &single[0];
        sin2W = &single[1];
        versW = &single[2];
        vers2W = &single[3];
    }

    // With v = 1 - cos, b0 + b1 cos w + b2 cos 2w = (b0 + b1 + b2) - b1 v1 - b2 v2:
    // the same value as the closed form, without its cancellation near w = 0.
    // The coefficient sums are exact in long double.
    const double* b = stage.first.begin();
    const double* a = stage.second.begin();
    if (firstOrder)
    {
        // The denominator's leading coefficient is an implied 1, so a[0] belongs to the one-sample
        // delay. At w = 0 both v and s are 0 and the gain is (bSum / aSum)^2.
        const double bSum = double((long double)b[0] + (long double)b[1]);
        const double aSum = double(1.0L + (long double)a[0]);
        for (int32_t k = 0; k < pointCount; ++k)
        {
            const double v = versW[k], s = sinW[k];
            const double nr = bSum - b[1] * v, ni = b[1] * s;
            const double dr = aSum - a[0] * v, di = a[0] * s;
            store(power, db, k, (nr * nr + ni * ni) / (dr * dr + di * di), isSet);
        }
        return;
    }
    const double bSum = double((long double)b[0] + (long double)b[1] + (long double)b[2]);
    const double aSum = double(1.0L + (long double)a[0] + (long double)a[1]);
    for (int32_t k = 0; k < pointCount; ++k)
    {
        const double v1 = versW[k], s1 = sinW[k], v2 = vers2W[k], s2 = sin2W[k];
        const double nr = bSum - b[1] * v1 - b[2] * v2, ni = b[1] * s1 + b[2] * s2;
        const double dr = aSum - a[0] * v1 - a[1] * v2, di = a[0] * s1 + a[1] * s2;
        // For a = {-1.8, 0.81} aSum is 0.01, so the denominator at w = 0 is 0.0001. If it reaches
        // 0, the quotient is infinite or NaN and store limits it.
        store(power, db, k, (nr * nr + ni * ni) / (dr * dr + di * di), isSet);
    }
}

} // namespace filterresponse

} // namespace zun
