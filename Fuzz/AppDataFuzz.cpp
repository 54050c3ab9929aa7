// Arbitrary bytes as the file of an app-data item in a store whose settings
// folder is a temporary folder. The store must read exactly what a direct read
// of the block gives (or nothing), write back what it read, and leave the file as
// it was when a write fails; a file it cannot read is set aside whole. The first byte picks the tag and the
// length of an item name taken from the next bytes, so that invalid names are tried too, and whether the
// write goes through the store's writer thread, with its bytes handed over made or to be made there.
#include "FuzzSupport.h"
#include "Core/App/CAppData.h"
#include "Core/App/CSystem.h"
#include "Core/Containers/CBuffer.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Text/CError.h"
#include "Core/Text/CString.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using zunfuzz::check;

using namespace zun;

namespace
{

constexpr uint32_t kTags[4] = {CAppData::kTagString, CAppData::kTagData, CAppData::kTagList,
                               CAppData::kTagPreset};
const char* const kScope = "Fuzz Maker/Fuzz Product/";

std::string s_home;

// The bytes to write, made when the store asks for them.
class CCopySource : public CAppDataSource
{
public:
    explicit CCopySource(const CByteBuffer& bytes) { m_bytes.assign(bytes); }
    CError* makeBytes(CByteBuffer& out) override
    {
        out.assign(m_bytes);
        return nullptr;
    }

private:
    CByteBuffer m_bytes;
};

// The settings root of every store: a temporary folder, removed at exit.
void makeSettingsRoot()
{
    if (!s_home.empty())
        return;
    std::string name = zunfuzz::scratchFolder() + "/zun-fuzz-appdata-XXXXXX";
    check(mkdtemp(name.data()) != nullptr);
    s_home = name;
    check(setenv("XDG_CONFIG_HOME", s_home.c_str(), 1) == 0);
    std::atexit(
        []
        {
            std::error_code ignored;
            std::filesystem::remove_all(s_home, ignored);
        });
}

bool same(const CByteBuffer& a, const CByteBuffer& b)
{
    return a.size() == b.size() && (a.size() == 0 || std::memcmp(a.data(), b.data(), size_t(a.size())) == 0);
}

// The copies of the item's file the store set aside: one with the body's bytes
// when expected, at most one otherwise (a block that holds no text goes aside
// too). They are removed, with the record of them, for the next input.
void checkCopies(const CString& folder, const CString& name, const uint8_t* body, size_t bodySize,
                 bool expected)
{
    const std::string prefix = std::string(CUTF8Buffer(name).c_str()) + ".damaged-";
    int copies = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(CUTF8Buffer(folder).c_str(), error))
    {
        const std::string file = entry.path().filename().string();
        if (file.rfind(prefix, 0) != 0)
            continue;
        ++copies;
        std::FILE* f = std::fopen(entry.path().c_str(), "rb");
        check(f != nullptr);
        std::vector<uint8_t> kept(bodySize + 1);
        const size_t got = std::fread(kept.data(), 1, kept.size(), f);
        std::fclose(f);
        check(got == bodySize && (bodySize == 0 || std::memcmp(kept.data(), body, bodySize) == 0));
        std::filesystem::remove(entry.path(), error);
    }
    check(expected ? copies == 1 : copies <= 1);
    CObjArray<CAppDataSetAside> recorded;
    int dropped = 0;
    takeAppDataSetAside(recorded, dropped);
    check(recorded.count() == copies && dropped == 0);
}

} // namespace

// A valid item file of three tags (one under a short name of its own), and a
// string block read as a preset.
extern "C" void zunFuzzSeeds(void (*add)(const uint8_t* data, size_t size))
{
    for (int t = 0; t < 4; ++t)
    {
        CWriteSeqBuffer payload;
        check(payload.writeString(CString("gain 0.5; caf\xE9")) == nullptr);
        CByteBuffer bytes;
        payload.getData(bytes);
        CWriteSeqBuffer file;
        const uint8_t head[3] = {uint8_t(t | (t == 1 ? 2 << 2 : 0) | (t == 2 ? 0x20 : 0)), 'p', '1'};
        check(file.write(head, t == 1 ? 3 : 1) == nullptr);
        check(file.writeCompressedData(bytes, kTags[t == 3 ? 0 : t]) == nullptr);
        CByteBuffer out;
        file.getData(out);
        add(out.data(), size_t(out.size()));
    }
}

// An item that cannot be read leaves its output empty (or the default text);
// the comparisons below hold either way. Whether there was an error is returned.
static bool dropError(zun::CError* e)
{
    if (!e)
        return true;
    zun::deleteError(e);
    return false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    makeSettingsRoot();
    const uint32_t tag = kTags[data[0] & 3];
    const size_t nameBytes = (data[0] >> 2) & 7;
    CString name("item");
    if (nameBytes > 0)
    {
        if (size < 1 + nameBytes)
            return 0;
        std::string bytes(reinterpret_cast<const char*>(data + 1), nameBytes);
        for (char& c : bytes)
            c = c == 0 ? '_' : c;
        name = CString(bytes.c_str());
    }
    const uint8_t* body = data + 1 + nameBytes;
    const size_t bodySize = size - 1 - nameBytes;

    auto* store = new CAppData(CString(kScope), CString(), CString("fuzz-default/"));
    // The store resolves its folders at its first read; no bundle, so this one.
    const CString folder = CSystem::getUserPreferencesFolder() + CString(kScope);
    check(folder.find(CString(s_home.c_str())) == 0);
    check(CSystem::createFolderPath(folder));
    const CUTF8Buffer fileName(folder + name);
    const bool validName =
        !(name == ".") && !(name == "..") && name.find(CString("/")) < 0 && name.find(CString("\\")) < 0;
    if (validName)
    {
        FILE* f = std::fopen(fileName.c_str(), "wb");
        check(f != nullptr);
        check(bodySize == 0 || std::fwrite(body, 1, bodySize, f) == bodySize);
        check(std::fclose(f) == 0);
    }

    // The store against a direct read of the block.
    CByteBuffer read;
    dropError(store->readData(name, read, tag, false));
    CByteBuffer direct;
    bool setAside = false;
    if (validName)
    {
        CMemoryReader reader(body, int32_t(bodySize));
        if (CError* e = reader.readCompressedData(direct, tag))
        {
            deleteError(e);
            direct.setSize(0);
            setAside = true;
        }
    }
    check(same(read, direct));
    // A file the store could not read went aside whole, under a name of its own.
    if (setAside)
        check(access(fileName.c_str(), F_OK) != 0);
    if (tag == CAppData::kTagString)
    {
        CString text;
        dropError(store->readString(name, CString("default"), text));
        check(read.size() > 0 || text == "default");
    }
    checkCopies(folder, name, body, bodySize, setAside);

    // What was read goes back and reads again; a refused write leaves the file.
    // Bit 5 of the first byte leaves the write to the store's writer thread,
    // whose file a fresh store reads once the store has flushed.
    // Bit 6 as well has the writer thread make the bytes from a source.
    const bool later = (data[0] & 0x20) != 0;
    const bool fromSource = later && (data[0] & 0x40) != 0;
    CError* e = fromSource ? store->writeDataFrom(name, std::make_unique<CCopySource>(read), nullptr, tag)
                : later    ? store->writeDataLater(name, read, nullptr, tag)
                           : store->writeData(name, read, nullptr, tag);
    check((e == nullptr) == validName);
    if (e)
    {
        deleteError(e);
    }
    else
    {
        CByteBuffer back;
        check(dropError(store->readData(name, back, tag, true)));
        check(same(back, read));
        if (later)
            store->flushWrites();
        auto* fresh = new CAppData(CString(kScope), CString(), CString("fuzz-default/"));
        check(dropError(fresh->readData(name, back, tag, false)));
        check(same(back, read) && fresh->primaryFolder() == folder);
        delete fresh;
        unlink(fileName.c_str());
    }
    delete store;
    return 0;
}
