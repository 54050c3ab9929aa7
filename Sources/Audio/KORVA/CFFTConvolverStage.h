// One uniformly partitioned overlap-save stage of the block convolver: P
// partitions of L = 2^B taps each, filtered with real FFTs of 2L points and
// accumulated in the frequency domain. Its output is one block (L samples) behind
// its input. Before the first input the stage acts as if the input had always
// been equal to the first input sample, so filtering starts without a transient.
#pragma once

#include <cstdint>

namespace zun
{

struct CAudioBufferPool;
class CFFTObject;

class CFFTConvolverStage
{
public:
    CFFTConvolverStage() noexcept = default;
    CFFTConvolverStage(const CFFTConvolverStage&) = delete;
    CFFTConvolverStage& operator=(const CFFTConvolverStage&) = delete;
    ~CFFTConvolverStage() { teardown(); }

    // Takes the partitionCount·2^log2Block taps from index *tapCursor of the
    // tapCount taps (zeros past their end) and advances the cursor by that
    // stretch, so that stages set up in turn cover consecutive stretches. addOutput: the stage adds
    // its result to the output instead of writing it. All blocks come from the
    // pool, which must outlive the stage; set-up allocates, processing does not.
    void setup(CAudioBufferPool* pool, uint32_t log2Block, uint32_t partitionCount, const double* taps,
               uint32_t tapCount, uint64_t* tapCursor, bool addOutput) noexcept;
    // Gives every block back to the pool and the FFT object to the cache.
    void teardown() noexcept;

    // Audio thread: no allocation, no lock. Filters count samples from x into y
    // (written or added); x and y may be the same array only for the first stage
    // of a convolver (a later stage would read its own partial output).
    void process(const double* x, double* y, int count) noexcept;
    // Audio thread: restarts as if the input had always been first (0: silence),
    // whatever came before; the next block starts at the next input.
    void restart(double first) noexcept
    {
        if (m_pool)
            prime(first);
    }

    uint32_t blockSize() const noexcept { return m_blockSize; }
    uint32_t partitionCount() const noexcept { return m_partitionCount; }

private:
    struct Node
    {
        Node* next;
        uint32_t valid; // 0: the next accumulation overwrites instead of adding
        double* buffer; // 2L doubles: a packed spectrum, or time samples after the inverse
    };
    struct List
    {
        Node* head = nullptr;
        Node* tail = nullptr;
        void append(Node* node) noexcept;
        Node* pop() noexcept;
    };

    Node* takeNode() noexcept;
    void freeList(List& list) noexcept;
    void prime(double first) noexcept;
    void completeBlock() noexcept;
    void accumulate() noexcept;

    uint8_t m_primePending = 0;
    CAudioBufferPool* m_pool = nullptr;
    uint32_t m_log2Block = 0;
    uint32_t m_blockSize = 0;
    CFFTObject* m_fft = nullptr;
    double m_primeInput = 0.0;
    double m_primeOutput = 0.0;
    double m_dcSum = 0.0;
    double* m_inputBlock = nullptr;
    double* m_frame = nullptr;
    Node* m_output = nullptr;
    uint32_t m_samplesLeft = 0;
    uint8_t m_primeDCPending = 0;
    List m_accumulation;
    List m_partitions;
    List m_freeNodes;
    bool m_addOutput = false;
    uint32_t m_partitionCount = 0;
};

} // namespace zun
