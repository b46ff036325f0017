// Writes the sample package (sample_package.h) to the path given: the build
// runs it to stage build/stage/samples/sample_materials.qntar.
#include "tests/kit/sample_package.h"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample_package FILE\n");
        return 2;
    }
    const TestKit::Bytes bytes = TestKit::SamplePackage::packageBytes();
    if (bytes.empty()) {
        std::fprintf(stderr, "make_sample_package: the archive could not be written\n");
        return 1;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_sample_package: %s cannot be written\n", argv[1]);
        return 1;
    }
    return 0;
}
