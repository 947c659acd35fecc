// bulletml_fuzz.cpp: the input's bytes as the choices of the BulletML
// generator (tests/bulletml/bulletml_generator.h), each byte one choice, so
// that the fuzzer's mutations reach every document it can write: the
// document must run the same in the translation on the machine and in
// libbulletml, the format's reference runner, frame by frame for 120
// frames (tests/bulletml/differential.h). A difference, or a document
// either side refuses, is a finding; it names the first frame that
// differs and holds the document.
//
// Depends on the generator, the side-by-side harness and libbulletml
// (the target exists only where libbulletml is installed).
// Covers: bulletml/*.cpp
#include "fuzz/fuzz_target.h"
#include "tests/bulletml/bulletml_generator.h"
#include "tests/bulletml/differential.h"

FUZZ_TARGET(bulletml) {
    ByteChoices choices(data, size);
    const GeneratedBulletML doc = GenerateBulletML(choices);
    BulletMLOptions options;
    options.rank = doc.rank;
    options.fixedRand = doc.rand;
    const std::string why = FirstDifference(doc.xml, options, 120);
    if (why.empty()) return "";
    return why + " (rank " + std::to_string(doc.rank) + ", $rand " + std::to_string(doc.rand) +
           ")\n" + doc.xml;
}
