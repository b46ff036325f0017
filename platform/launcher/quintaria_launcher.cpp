// Stand-in for the launcher application: records the arguments it was
// started with beside its own executable and exits.
#include "platform/launcher/launcher_record.h"

#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    char self[4096];
    ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        return 2;
    }
    std::string folder(self, static_cast<std::size_t>(length));
    folder.erase(folder.rfind('/') + 1);
    std::string record = folder + StandInLauncher::kRecordFileName;
    std::string partial = record + ".partial";
    std::FILE* out = std::fopen(partial.c_str(), "wb");
    if (out == nullptr) {
        return 3;
    }
    for (int i = 0; i < argc; ++i) {
        std::fputs(argv[i], out);
        std::fputc('\n', out);
    }
    if (std::fclose(out) != 0 || std::rename(partial.c_str(), record.c_str()) != 0) {
        return 4;
    }
    return 0;
}
