// A loaded product bundle's own app-data stores, reached through its symbol
// table (a bundle exports no library symbol): what its editor and registries
// read and write, read and written by a test beside them.
#pragma once

#include "BundleSymbols.h"
#include "VSTTestHost.h"

#include "Core/App/CAppData.h"
#include "Core/Containers/CBuffer.h"
#include "Core/Text/CString.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace vst_test
{

using Bytes = std::vector<uint8_t>;
// The bundle's app-data functions. Strings passed in are built and destroyed by
// the bundle's own CString code so that no block crosses between the bundle's
// allocator and this binary's.
class BundleStore
{
public:
    // The functions' own types: a sanitizer checks calls through pointers.
    using Store = zun::CAppData;
    using Error = zun::CError;
    using String = zun::CString;
    using Buffer = zun::CByteBuffer;

    explicit BundleStore(const LoadedBundle& bundle)
        : m_symbols(reinterpret_cast<const void*>(bundle.getFactory))
    {
        m_local = m_symbols.function<zun::CAppDataLocal*()>("_ZN3zun12appDataLocalEv");
        m_global = m_symbols.function<zun::CAppDataGlobal*()>("_ZN3zun13appDataGlobalEv");
        m_stringNew = m_symbols.function<void(String*, const char*)>("_ZN3zun7CStringC1EPKc");
        m_stringDelete = m_symbols.function<void(String*)>("_ZN3zun7CStringD1Ev");
        m_readData = m_symbols.function<Error*(Store*, const String&, Buffer&, uint32_t, bool)>(
            "_ZN3zun8CAppData8readDataERKNS_7CStringERNS_11CByteBufferEjb");
        m_writeData = m_symbols.function<Error*(Store*, const String&, const Buffer&, const void*, uint32_t)>(
            "_ZN3zun8CAppData9writeDataERKNS_7CStringERKNS_11CByteBufferEPKvj");
        m_writeLater =
            m_symbols.function<Error*(Store*, const String&, const Buffer&, const void*, uint32_t)>(
                "_ZN3zun8CAppData14writeDataLaterERKNS_7CStringERKNS_11CByteBufferEPKvj");
        m_writeString = m_symbols.function<Error*(Store*, const String&, const String&, const void*)>(
            "_ZN3zun8CAppData11writeStringERKNS_7CStringES3_PKv");
        m_readScale = m_symbols.function<double()>("_ZN3zun17readStoredUIScaleEv");
    }

    bool complete() const
    {
        return m_local && m_global && m_stringNew && m_stringDelete && m_readData && m_writeData &&
               m_writeLater && m_writeString && m_readScale;
    }

    Store* store(bool global) const
    {
        return global ? static_cast<Store*>(m_global()) : static_cast<Store*>(m_local());
    }

    enum class Write
    {
        kNow,    // writeData: on disk before it returns
        kLater,  // writeDataLater: the writer thread puts it on disk
        kString, // writeString: a stream string
    };

    // Empty on success, else what failed.
    std::string write(bool global, const std::string& name, const Bytes& data, uint32_t itemTag, Write how,
                      const void* sender)
    {
        Store* s = store(global);
        if (!s)
            return "no store";
        BundleString key(*this, name.c_str());
        Error* e = nullptr;
        if (how == Write::kString)
        {
            BundleString value(*this, std::string(data.begin(), data.end()).c_str());
            e = m_writeString(s, key.get(), value.get(), sender);
        }
        else
        {
            zun::CByteBuffer buffer(int(data.size()));
            if (!data.empty())
            {
                std::memcpy(buffer.data(), data.data(), data.size());
            }
            e = (how == Write::kNow ? m_writeData : m_writeLater)(s, key.get(), buffer, sender, itemTag);
        }
        return e ? "the store refused " + name : std::string();
    }

    // The item's bytes as the sources give them (reload: not the cache). A string
    // item gives its stream string.
    bool read(bool global, const std::string& name, uint32_t itemTag, Bytes& out)
    {
        out.clear();
        Store* s = store(global);
        if (!s)
            return false;
        BundleString key(*this, name.c_str());
        zun::CByteBuffer buffer;
        if (m_readData(s, key.get(), buffer, itemTag, true))
            return false;
        out.assign(buffer.data(), buffer.data() + buffer.size());
        return true;
    }

    // The editor's own reading of the stored scale.
    double storedUIScale() const { return m_readScale(); }

private:
    class BundleString
    {
    public:
        BundleString(BundleStore& owner, const char* s)
            : m_owner(owner)
        {
            m_owner.m_stringNew(string(), s);
        }
        ~BundleString() { m_owner.m_stringDelete(string()); }
        BundleString(const BundleString&) = delete;
        BundleString& operator=(const BundleString&) = delete;
        const String& get() { return *string(); }

    private:
        String* string() { return std::launder(reinterpret_cast<String*>(m_storage)); }

        BundleStore& m_owner;
        alignas(String) unsigned char m_storage[sizeof(String)];
    };

    BundleSymbols m_symbols;
    zun::CAppDataLocal* (*m_local)() = nullptr;
    zun::CAppDataGlobal* (*m_global)() = nullptr;
    void (*m_stringNew)(String*, const char*) = nullptr;
    void (*m_stringDelete)(String*) = nullptr;
    Error* (*m_readData)(Store*, const String&, Buffer&, uint32_t, bool) = nullptr;
    Error* (*m_writeData)(Store*, const String&, const Buffer&, const void*, uint32_t) = nullptr;
    Error* (*m_writeLater)(Store*, const String&, const Buffer&, const void*, uint32_t) = nullptr;
    Error* (*m_writeString)(Store*, const String&, const String&, const void*) = nullptr;
    double (*m_readScale)() = nullptr;
};

} // namespace vst_test
