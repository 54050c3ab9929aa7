// A KORVA context with pooled blocks for kernel tests.
#pragma once

#include "Audio/Runtime/CAudioBufferPool.h"
#include "Audio/KORVA/CKORVAContextTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace zuntest
{

class KORVAFixture : public testing::Test
{
protected:
    void TearDown() override
    {
        for (void* b : m_blocks)
            zun::CAudioBufferPool::release(b);
        m_blocks.clear();
        context.clear();
    }

    // A pooled block of n doubles, filled with the values (zeros past them).
    double* block(size_t n, const std::vector<double>& values = {})
    {
        void* b = zun::CAudioBufferPool::acquire(context.getPool(0), int32_t(n * sizeof(double)));
        std::memset(b, 0, n * sizeof(double));
        if (!values.empty())
            std::memcpy(b, values.data(), values.size() * sizeof(double));
        m_blocks.push_back(b);
        return static_cast<double*>(b);
    }

    // Runs a process kernel over input in pieces of the given sizes (cycled).
    std::vector<double> run(const zun::CKORVAKernelRecord& record, double* state,
                            const std::vector<double>& input, const std::vector<size_t>& pieces = {})
    {
        std::vector<double> result;
        size_t at = 0, p = 0;
        while (at < input.size())
        {
            size_t n = pieces.empty() ? input.size() : pieces[p++ % pieces.size()];
            if (n > input.size() - at)
                n = input.size() - at;
            double* in =
                block(n ? n : 1, std::vector<double>(input.begin() + long(at), input.begin() + long(at + n)));
            double* out = block(n ? n : 1);
            context.runSignalKernel(&record, uint32_t(n), out, state, in);
            result.insert(result.end(), out, out + n);
            at += n;
        }
        return result;
    }

    zun::CKORVAContextTable context;

private:
    std::vector<void*> m_blocks;
};

} // namespace zuntest
