// Build-time tool: makes image sets, from PNG items (see ImageSetMaker.h) or
// from readable descriptions (see ImageSetMakerDraw.h).
//
//   ImageSetMaker <output.is> <item>...
//   ImageSetMaker --describe <font folder> <output folder> <name.xml>...
//
// With descriptions every set is drawn before any is written: one refused
// description leaves every output as it was. Each output is written beside its
// place and renamed into it. Prints the time taken and each set's payload size.
#include "ImageSetMaker.h"
#include "ImageSetMakerDraw.h"

#include "Core/Containers/CBuffer.h"
#include "Core/Text/CError.h"
#include "Core/Text/CString.h"
#include "Other/Graphics/CImageSet.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{

// Ends the chain, since takeErrorText takes it over, so call this once for each error. The
// returned string is copied while the temporary UTF-8 buffer still exists.
std::string errorText(zun::CError* e)
{
    zun::CString text;
    zun::takeErrorText(e, text, true);
    return zun::CUTF8Buffer(text).c_str();
}

// Drops the folder and everything from the last ".xml" on: "art/knobs.xml" gives "knobs". A name
// without ".xml" is kept whole.
std::string baseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind(".xml");
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// Works in three passes over all sets: draw, serialise into memory, write. A failure in the first
// two returns before any output is opened; a failure in the third stops there, and the sets
// renamed before it stay replaced. Arguments from argv[4] on are descriptions, and names, sets and
// streams share one index.
int describe(int argc, char** argv)
{
    const auto start = std::chrono::steady_clock::now();
    const std::string fontDir = argv[2], outDir = argv[3];
    std::vector<std::unique_ptr<zun::CImageSet>> sets;
    std::vector<std::string> names;
    for (int i = 4; i < argc; ++i)
    {
        auto set = std::make_unique<zun::CImageSet>();
        std::string error;
        if (!imagesetmaker::drawImageSetFile(argv[i], fontDir, *set, error))
        {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        sets.push_back(std::move(set));
        names.push_back(baseName(argv[i]));
    }
    std::vector<zun::CByteBuffer> streams(sets.size());
    for (size_t i = 0; i < sets.size(); ++i)
        if (zun::CError* e = sets[i]->saveToBuffer(streams[i]))
        {
            std::fprintf(stderr, "ImageSetMaker: %s: %s", names[i].c_str(), errorText(e).c_str());
            return 1;
        }
    for (size_t i = 0; i < sets.size(); ++i)
    {
        const std::string path = outDir + "/" + names[i] + ".is";
        // The temporary lies in the output's own folder, so the rename stays within one file
        // system and swaps the file in one step. The process id keeps two runs at the same time
        // from sharing a temporary.
        const std::string temporary = path + ".tmp" + std::to_string(long(getpid()));
        std::FILE* file = std::fopen(temporary.c_str(), "wb");
        bool ok = file != nullptr;
        if (ok)
        {
            ok = std::fwrite(streams[i].data(), 1, size_t(streams[i].size()), file) ==
                 size_t(streams[i].size());
            // fclose stands first so that the file is closed even after a short write. Its result
            // counts too, because buffered bytes may fail to reach the disk only here.
            ok = std::fclose(file) == 0 && ok;
        }
        // When ok is already false the rename is not tried, so the old output stays in place.
        if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0)
        {
            std::remove(temporary.c_str());
            std::fprintf(stderr, "ImageSetMaker: cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%-14s %3d images, %8d bytes stored\n", names[i].c_str(), sets[i]->imageCount(),
                    streams[i].size());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("ImageSetMaker: %zu sets in %.2f s\n", sets.size(), seconds);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::string(argv[1]) == "--describe")
    {
        // Two folders and at least one description must follow the switch, which makes five
        // arguments with the program's name.
        if (argc < 5)
        {
            std::fprintf(stderr,
                         "usage: ImageSetMaker --describe <font folder> <output folder> <name.xml>...\n");
            return 2;
        }
        return describe(argc, argv);
    }
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: ImageSetMaker <output.is> <range:name:first:last | "
                             "image:index:kind:colour:x:y:align:file.png>...\n");
        return 2;
    }
    zun::CImageSet set;
    std::string error;
    // argv[1] is the output, so the items start at argv[2].
    if (!imagesetmaker::makeImageSet(std::vector<std::string>(argv + 2, argv + argc), set, error))
    {
        std::fprintf(stderr, "ImageSetMaker: %s\n", error.c_str());
        return 1;
    }
    if (zun::CError* e = set.saveToFile(zun::CString(argv[1])))
    {
        std::fprintf(stderr, "ImageSetMaker: %s", errorText(e).c_str());
        return 1;
    }
    return 0;
}
