// Build-time tool: encodes PNG artwork into an image set (see ImageSetMaker.h).
//
//   ImageSetMaker <output.is> <item>...
#include "ImageSetMaker.h"

#include "Core/Text/CError.h"
#include "Core/Text/CString.h"
#include "Other/Graphics/CImageSet.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: ImageSetMaker <output.is> <range:name:first:last | "
                             "image:index:kind:colour:x:y:align:file.png>...\n");
        return 2;
    }
    zun::CImageSet set;
    std::string error;
    if (!imagesetmaker::makeImageSet(std::vector<std::string>(argv + 2, argv + argc), set, error))
    {
        std::fprintf(stderr, "ImageSetMaker: %s\n", error.c_str());
        return 1;
    }
    if (zun::CError* e = set.saveToFile(zun::CString(argv[1])))
    {
        zun::CString text;
        zun::takeErrorText(e, text, true);
        zun::CUTF8Buffer utf8(text);
        std::fprintf(stderr, "ImageSetMaker: %s", utf8.c_str());
        return 1;
    }
    return 0;
}
