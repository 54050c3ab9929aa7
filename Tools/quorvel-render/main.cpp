// quorvel-render: see CRenderer.h.
#include "CRenderer.h"

#include <unistd.h>

#include <climits>
#include <string>

int main(int argc, char** argv)
{
    // The product's bundle sits beside the program in the build folder.
    std::string bundle = "Quorvel.vst3";
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n > 0)
    {
        self[n] = 0;
        std::string path(self);
        bundle = path.substr(0, path.find_last_of('/') + 1) + "Quorvel.vst3";
    }
    return zun::runRenderer(argc, argv, zun::CString(bundle.c_str()), stdout, stderr);
}
