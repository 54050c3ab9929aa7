/*
 * Filters a signal with one stretch of an impulse response by multiplying spectra block by block.
 * The setup method stores a spectrum for each partition; process collects input and plays the
 * finished output block, and each full block goes through completeBlock and accumulate. The
 * accumulation list is a queue of future output blocks: its head is due next, and entry i gathers
 * what partition i contributes i blocks later. Nodes circulate between this queue, the output and
 * the free list.
 */
#include "Audio/KORVA/CFFTConvolverStage.h"

#include "Audio/Runtime/CAudioBufferPool.h"
#include "Audio/KORVA/CFFTObject.h"
#include "Core/Memory/CZunMemAllocator.h"
#include "FFT/FFT.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace zun
{

void CFFTConvolverStage::List::append(Node* node) noexcept
{
    node->next = nullptr;
    if (tail)
        tail->next = node;
    else
        head = node;
    tail = node;
}

CFFTConvolverStage::Node* CFFTConvolverStage::List::pop() noexcept
{
    Node* node = head;
    if (node)
    {
        head = node->next;
        if (!head)
            tail = nullptr;
        node->next = nullptr;
    }
    return node;
}

// A reused buffer keeps its old contents. With valid at 0, accumulate overwrites them, and setup
// fills every sample of a partition's node itself.
CFFTConvolverStage::Node* CFFTConvolverStage::takeNode() noexcept
{
    Node* node = m_freeNodes.pop();
    if (!node)
    {
        node = poolNew<Node>();
        node->next = nullptr;
        node->buffer = static_cast<double*>(
            CAudioBufferPool::acquire(m_pool, int32_t(2 * m_blockSize * sizeof(double))));
    }
    node->valid = 0;
    return node;
}

void CFFTConvolverStage::freeList(List& list) noexcept
{
    while (Node* node = list.pop())
    {
        CAudioBufferPool::release(node->buffer);
        poolDelete(node);
    }
}

void CFFTConvolverStage::setup(CAudioBufferPool* pool, uint32_t log2Block, uint32_t partitionCount,
                               const double* taps, uint32_t tapCount, uint64_t* tapCursor,
                               bool addOutput) noexcept
{
    assert(pool && log2Block >= 1 && uint32_t(log2Block + 1) <= uint32_t(kFFTMaxOrder));
    teardown();
    m_pool = pool;
    m_log2Block = log2Block;
    m_blockSize = uint32_t(1) << log2Block;
    m_partitionCount = partitionCount;
    m_fft = getFFTObject(int(log2Block + 1));
    const uint32_t L = m_blockSize;
    m_inputBlock = static_cast<double*>(CAudioBufferPool::acquire(pool, int32_t(L * sizeof(double))));
    m_frame = static_cast<double*>(CAudioBufferPool::acquire(pool, int32_t(2 * L * sizeof(double))));
    std::memset(m_inputBlock, 0, L * sizeof(double));
    std::memset(m_frame, 0, 2 * L * sizeof(double));
    m_output = takeNode();
    std::memset(m_output->buffer, 0, 2 * L * sizeof(double));
    m_addOutput = addOutput;
    m_dcSum = 0.0;

    const auto* setupRecord = static_cast<const CRealFFTSetup*>(m_fft->setup);
    auto* work = static_cast<uint8_t*>(m_fft->workBuffer);
    for (uint32_t p = 0; p < partitionCount; ++p)
    {
        Node* node = takeNode();
        double* h = node->buffer;
        const uint64_t at = *tapCursor;
        const double* cursor = taps + (at < tapCount ? at : tapCount);
        // With 100 taps and L = 64, the second partition starts at 64, takes 36 taps and is padded
        // with 92 zeros. Past the end nothing is taken and the spectrum is zero.
        const size_t taken = at < tapCount ? std::min<size_t>(size_t(tapCount - at), L) : 0;
        // The transform's 1/N goes into the spectra so that blocks need no scaling.
        for (size_t i = 0; i < taken; ++i)
            h[i] = cursor[i] * m_fft->inverseN;
        // At least the upper L values are zero, which keeps the first L results of the 2L-point
        // circular product free of wrap-around.
        std::fill(h + taken, h + 2 * L, 0.0);
        *tapCursor = at + L;
        (void)fftForwardReal(h, h, setupRecord, work);
        // Bin 0 is the sum of the partition's scaled taps, so m_dcSum ends as the sum of the
        // stage's taps divided by 2L.
        m_dcSum += h[0];
        m_partitions.append(node);
        m_accumulation.append(takeNode());
    }
    m_samplesLeft = L;
    m_primePending = 1;
}

void CFFTConvolverStage::teardown() noexcept
{
    // The pool pointer doubles as the mark of a stage that is set up, so repeated calls do
    // nothing.
    if (!m_pool)
        return;
    if (m_output)
    {
        CAudioBufferPool::release(m_output->buffer);
        poolDelete(m_output);
        m_output = nullptr;
    }
    freeList(m_freeNodes);
    freeList(m_partitions);
    freeList(m_accumulation);
    CAudioBufferPool::release(m_frame);
    CAudioBufferPool::release(m_inputBlock);
    m_frame = m_inputBlock = nullptr;
    releaseFFTObject(m_fft);
    m_fft = nullptr;
    m_pool = nullptr;
    m_partitionCount = 0;
    m_blockSize = 0;
}

// Puts the stage in the steady state of a constant input. A constant frame has only bin 0, equal
// to first · n, and m_dcSum already holds 1/n, so the output is first times the tap sum. With L =
// 16, taps summing to 0.5 and first = 2, m_primeInput is 64 and m_primeOutput is 1.
void CFFTConvolverStage::prime(double first) noexcept
{
    const uint32_t L = m_blockSize;
    const double n = double(m_fft->n);
    m_primeInput = first * n;
    m_primeOutput = first * n * m_dcSum;
    m_primeDCPending = 1;
    m_samplesLeft = L;
    std::fill(m_inputBlock, m_inputBlock + L, first);
    std::fill(m_output->buffer, m_output->buffer + L, m_primeOutput);
    for (Node* node = m_accumulation.head; node; node = node->next)
        node->valid = 0;
    m_primePending = 0;
}

void CFFTConvolverStage::process(const double* x, double* y, int count) noexcept
{
    if (count <= 0 || !m_pool)
        return;
    if (m_primePending)
        prime(x[0]);
    const uint32_t L = m_blockSize;
    uint32_t remaining = uint32_t(count);
    while (remaining)
    {
        const uint32_t n = std::min(remaining, m_samplesLeft);
        const uint32_t pos = L - m_samplesLeft;
        double* const current = m_frame + pos;
        double* const previous = m_frame + L + pos;
        double* const block = m_inputBlock + pos;
        for (uint32_t i = 0; i < n; ++i)
        {
            // The old sample must move to the frame's upper half before the new one replaces it.
            // The separate input block is needed because completeBlock transforms the frame in
            // place and so destroys its samples.
            previous[i] = block[i];
            block[i] = x[i];
            current[i] = x[i];
        }
        // Only the first L samples are played: the previous block sits in the upper half of the
        // frame, where circular convolution reads it as the samples just before the current block.
        const double* out = m_output->buffer + pos;
        if (m_addOutput)
            for (uint32_t i = 0; i < n; ++i)
                y[i] += out[i];
        else
            std::memcpy(y, out, n * sizeof(double));
        if (n == m_samplesLeft)
            completeBlock();
        else
            m_samplesLeft -= n;
        x += n;
        y += n;
        remaining -= n;
    }
}

void CFFTConvolverStage::completeBlock() noexcept
{
    const auto* setupRecord = static_cast<const CRealFFTSetup*>(m_fft->setup);
    auto* work = static_cast<uint8_t*>(m_fft->workBuffer);
    (void)fftForwardReal(m_frame, m_frame, setupRecord, work);
    accumulate();
    // The played node goes to the free list before takeNode is called, so that call finds a node
    // and does not allocate. The accumulation must be complete before its head is popped, since
    // the inverse turns that spectrum into samples.
    m_freeNodes.append(m_output);
    m_output = m_accumulation.pop();
    (void)fftInverseReal(m_output->buffer, m_output->buffer, setupRecord, work);
    m_accumulation.append(takeNode());
    m_samplesLeft = m_blockSize;
}

void CFFTConvolverStage::accumulate() noexcept
{
    const int32_t n = m_fft->n;
    const double* X = m_frame;
    Node* h = m_partitions.head;
    for (Node* acc = m_accumulation.head; acc && h; acc = acc->next, h = h->next)
    {
        double* a = acc->buffer;
        if (acc->valid)
        {
            // The packed spectrum starts with two real values, the DC and Nyquist bins, which must
            // not be multiplied as one complex number. For n = 32 the remaining 30 doubles are 15
            // complex bins.
            a[0] += X[0] * h->buffer[0];
            a[1] += X[1] * h->buffer[1];
            (void)fftComplexMulAcc(X + 2, h->buffer + 2, a + 2, n / 2 - 1);
        }
        else
        {
            acc->valid = 1;
            (void)fftMultiplySpectra(X, h->buffer, a, n);
        }
    }
    if (m_primeDCPending)
    {
        // The constant input assumed before the first block still reaches the
        // blocks ahead through every later partition; its spectrum is DC alone.
        m_primeDCPending = 0;
        // With three partitions of DC a, b and c, the first accumulator receives b + c, the second
        // c and the third nothing. This has to follow the loop above, which overwrites
        // accumulators that are not yet valid.
        double later = m_dcSum;
        Node* h0 = m_partitions.head;
        for (Node* acc = m_accumulation.head; acc && h0; acc = acc->next, h0 = h0->next)
        {
            later -= h0->buffer[0];
            acc->buffer[0] += m_primeInput * later;
        }
    }
}

} // namespace zun
