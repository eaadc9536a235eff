/*
 * Builds a SoundFont 2 file in memory and, when asked, writes it to a scratch folder. Record
 * fields are appended in little-endian order to one byte string per table; Chunk puts a tag and
 * length before each, List groups them, and a RIFF chunk encloses the whole. The preset, zone and
 * generator tables refer to one another by index, so their counts must agree, and each ends in a
 * terminal record that marks where the last real entry stops.
 */
#include "TestSoundfont.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "TestSupport.h"

namespace {

// Little-endian writing, and RIFF chunks.
struct Bytes {
    std::string out;
    void U8(uint32_t v) { out.push_back(char(v & 0xFF)); }
    void U16(uint32_t v) { U8(v), U8(v >> 8); }
    void U32(uint32_t v) { U16(v & 0xFFFF), U16(v >> 16); }
    // At most size - 1 characters are kept, so a zero ends the field even when the name is too
    // long.
    void Name(const std::string& s, size_t size) {  // zero-padded, cut to fit
        std::string n = s.substr(0, size - 1);
        n.resize(size, '\0');
        out += n;
    }
    void Tag(const char* t) { out.append(t, 4); }
};

std::string Chunk(const char* id, const std::string& body) {
    Bytes b;
    b.Tag(id);
    b.U32(uint32_t(body.size()));
    b.out += body;
    // The pad byte keeps the next chunk on an even offset but is not counted in the length: a
    // 5-byte body says 5 and takes 6.
    if (body.size() % 2) b.out.push_back('\0');
    return b.out;
}

std::string List(const char* type, const std::string& chunks) {
    Bytes b;
    b.Tag(type);
    return Chunk("LIST", b.out + chunks);
}

constexpr uint16_t kInstrument = 41, kSampleId = 53, kSampleModes = 54;
constexpr uint32_t kPeriods = 48, kLength = kSquarePeriod * kPeriods, kPadding = 46;

}  // namespace

std::string TestSoundfontBytes(const std::vector<TestPreset>& presets, uint32_t presetZones, uint32_t instrumentZones) {
    const uint32_t pz = std::max(1u, presetZones), iz = std::max(1u, instrumentZones);
    Bytes ifil, isng, inam;
    ifil.U16(2), ifil.U16(1);
    isng.Name("EMU8000", 8);
    inam.Name("QUINEL test", 12);
    const std::string info = List("INFO", Chunk("ifil", ifil.out) + Chunk("isng", isng.out) + Chunk("INAM", inam.out));

    Bytes smpl;
    // Each period is 50 samples high, then 50 low.
    for (uint32_t i = 0; i < kLength; ++i) smpl.U16(uint16_t(int16_t(i % kSquarePeriod < kSquarePeriod / 2 ? 12000 : -12000)));
    for (uint32_t i = 0; i < kPadding; ++i) smpl.U16(0);
    const std::string sdta = List("sdta", Chunk("smpl", smpl.out));

    // Each preset: pz zones playing instrument 0; the instrument: iz zones
    // playing sample 0, looped.
    Bytes phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;
    const auto n = uint32_t(presets.size());
    for (uint32_t i = 0; i < n; ++i) {
        phdr.Name(presets[i].name, 20);
        // Preset i's first zone: with pz = 3, preset 2 starts at zone 6. The field holds 16 bits,
        // so presets times zones must stay below 65536.
        phdr.U16(uint32_t(presets[i].program)), phdr.U16(uint32_t(presets[i].bank)), phdr.U16(i * pz);
        phdr.U32(0), phdr.U32(0), phdr.U32(0);
        for (uint32_t k = 0; k < pz; ++k) {
            pbag.U16(i * pz + k), pbag.U16(0);
            pgen.U16(kInstrument), pgen.U16(0);
        }
    }
    // The terminal preset's zone index, n * pz, is where the last real preset's zones end.
    phdr.Name("EOP", 20);
    phdr.U16(0), phdr.U16(0), phdr.U16(n * pz), phdr.U32(0), phdr.U32(0), phdr.U32(0);
    pbag.U16(n * pz), pbag.U16(0);
    for (int i = 0; i < 10; ++i) pmod.U8(0);
    pgen.U32(0);
    inst.Name("Square", 20), inst.U16(0);
    inst.Name("EOI", 20), inst.U16(iz);
    // Each instrument zone has two generators, hence 2 * k; the extra pass at k == iz writes the
    // terminal record.
    for (uint32_t k = 0; k <= iz; ++k) ibag.U16(2 * k), ibag.U16(0);
    for (int i = 0; i < 10; ++i) imod.U8(0);
    for (uint32_t k = 0; k < iz; ++k) {
        igen.U16(kSampleModes), igen.U16(1);  // a continuous loop
        igen.U16(kSampleId), igen.U16(0);     // last in its zone
    }
    igen.U32(0);
    shdr.Name("Square", 20);
    // The loop runs from sample 800 to 4800, forty whole periods, so its end joins its start
    // without a jump.
    shdr.U32(0), shdr.U32(kLength), shdr.U32(kSquarePeriod * 8), shdr.U32(kLength), shdr.U32(kSquareRate);
    shdr.U8(69), shdr.U8(0), shdr.U16(0), shdr.U16(1);  // root key A, mono
    shdr.Name("EOS", 20);
    for (int i = 0; i < 26; ++i) shdr.U8(0);
    const std::string pdta =
        List("pdta", Chunk("phdr", phdr.out) + Chunk("pbag", pbag.out) + Chunk("pmod", pmod.out) + Chunk("pgen", pgen.out) +
                         Chunk("inst", inst.out) + Chunk("ibag", ibag.out) + Chunk("imod", imod.out) +
                         Chunk("igen", igen.out) + Chunk("shdr", shdr.out));
    Bytes riff;
    riff.Tag("sfbk");
    return Chunk("RIFF", riff.out + info + sdta + pdta);
}

std::string WriteTestSoundfont(const std::string& name, const std::vector<TestPreset>& presets, uint32_t presetZones,
                               uint32_t instrumentZones) {
    const std::filesystem::path dir = TempPath("soundfonts");
    std::filesystem::create_directories(dir);
    const std::string path = (dir / name).string();
    // The temporary stream closes at the end of this statement, before the path is returned to a
    // reader.
    std::ofstream(path, std::ios::binary) << TestSoundfontBytes(presets, presetZones, instrumentZones);
    return path;
}
