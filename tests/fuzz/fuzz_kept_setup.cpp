// Any file where the kept setup is read: the read ends, says at most one
// line, gives only usable values, and leaves the file as it was.
#include <QString>

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "KeptSetup.h"

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

const std::string& Path() {
    static const std::string path = [] {
        char dir[] = "/tmp/quinel-fuzz-kept-XXXXXX";
        if (!mkdtemp(dir)) std::abort();
        return std::string(dir) + "/quinel.conf";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(Path(), std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    int lines = 0;
    KeptSetup kept(QString::fromStdString(Path()), [&](const std::string&) { ++lines; });
    const KeptValues v = kept.Read();
    if (lines > 1) std::abort();
    if (v.velocity < 1 || v.velocity > 127) std::abort();
    for (const std::string& s : v.inputSources)
        if (s.rfind("JACK:", 0) != 0 && s.rfind("ALSA:", 0) != 0 && s.rfind("PipeWire:", 0) != 0) std::abort();
    if (size > size_t(KeptSetup::kLargest) && (lines != 1 || !(v == KeptValues{}))) std::abort();
    // Nothing changed since the read: nothing is written.
    kept.Keep(v);
    if (Slurp(Path()) != bytes) std::abort();
    return 0;
}
