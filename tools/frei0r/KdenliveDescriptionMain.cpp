// Writes the Kdenlive description of the frei0r effect for the module named
// on the command line: vl_kdenlive_description MODULE OUTPUT.xml
#include <cstdio>
#include <exception>
#include <fstream>

#include "tools/effect/EffectSession.h"
#include "tools/frei0r/KdenliveDescription.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vl_kdenlive_description MODULE OUTPUT.xml\n");
    return 2;
  }
  try {
    vltool::EffectSession session(argv[1]);
    const std::string text =
        vlfrei0r::KdenliveDescription(vltool::SettableParameters(session.definitions()));
    std::ofstream out(argv[2], std::ios::binary);
    out << text;
    out.close();
    if (!out) {
      std::fprintf(stderr, "vl_kdenlive_description: %s: cannot write\n", argv[2]);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vl_kdenlive_description: %s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
