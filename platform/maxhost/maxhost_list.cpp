// Loads the plug-in named on the command line as the host does, initialises
// it, lists its classes and shuts it down. Exit code 0 when it loaded and
// initialised.
#include "plugin_module.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: maxhost_list PLUGIN\n");
        return 2;
    }
    std::u16string path;
    for (const char* p = argv[1]; *p != 0; ++p) {
        path += *p == '/' ? u'\\' : static_cast<char16_t>(static_cast<unsigned char>(*p));
    }
    MaxHost::PluginModule plugin;
    if (!plugin.Load(path)) {
        std::fprintf(stderr, "maxhost_list: %s\n", plugin.Error().c_str());
        return 1;
    }
    int initialised = plugin.Initialize();
    std::printf("%s (version 0x%lX, initialised %d)\n", plugin.Description().ToCStr().data(),
                static_cast<unsigned long>(plugin.Version()), initialised);
    for (ClassDesc* desc : plugin.Classes()) {
        std::printf("  %s  super 0x%lX  class (0x%lX, 0x%lX)%s\n", WStr(desc->ClassName()).ToCStr().data(),
                    static_cast<unsigned long>(desc->SuperClassID()), static_cast<unsigned long>(desc->ClassID().PartA()),
                    static_cast<unsigned long>(desc->ClassID().PartB()), desc->IsPublic() ? "  public" : "");
    }
    plugin.Shutdown();
    return initialised ? 0 : 1;
}
