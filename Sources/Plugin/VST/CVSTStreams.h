// The host's state stream seen as the framework's streams. A short read or a
// failed write is an error, so that a host stream that fails half-way can never
// pass for a complete state.
#pragma once

#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"

#include "pluginterfaces/base/ibstream.h"

class CInputStreamVST final : public zun::CInputStream
{
public:
    // The stream stays the caller's and must outlive this object.
    explicit CInputStreamVST(Steinberg::IBStream* stream) noexcept
        : m_stream(stream)
    {
    }
    // Exactly count bytes, else an error.
    [[nodiscard]] zun::CError* read(void* data, uint32_t count) override;
    // What the host delivered; an error only when the host reports one.
    [[nodiscard]] zun::CError* readAvailable(void* data, uint32_t& count) override;

private:
    Steinberg::IBStream* m_stream;
};

class COutputStreamVST final : public zun::COutputStream
{
public:
    explicit COutputStreamVST(Steinberg::IBStream* stream) noexcept
        : m_stream(stream)
    {
    }
    [[nodiscard]] zun::CError* write(const void* data, uint32_t count) override;

private:
    Steinberg::IBStream* m_stream;
};
